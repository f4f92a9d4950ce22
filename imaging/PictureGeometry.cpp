#include "imaging/PictureGeometry.h"

namespace vsu {

QSize fittedSize(QSize size, QSize area)
{
    if (size.isEmpty() || area.isEmpty() || (size.width() <= area.width() && size.height() <= area.height()))
        return size;
    return size.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QRect fitRect(QSize image, QSize area)
{
    if (image.isEmpty() || area.isEmpty())
        return {};
    const QSize size = fittedSize(image, area);
    return {QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

} // namespace vsu
