/*
 * Fits and centres a picture in window pixels first, then scales the fitted size to device pixels.
 */
#include "imaging/PictureGeometry.h"

namespace vsu {

QSize fittedSize(QSize size, QSize area)
{
    if (size.isEmpty() || area.isEmpty() || (size.width() <= area.width() && size.height() <= area.height()))
        return size;
    // A 1000×1 picture in a 100×100 area scales to 100×0; the floor keeps it one pixel high.
    return size.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QRect fitRect(QSize image, QSize area)
{
    if (image.isEmpty() || area.isEmpty())
        return {};
    const QSize size = fittedSize(image, area);
    return {QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size};
}

QSize shownPixels(QSize picture, const ShowArea &area)
{
    if (area.isEmpty())
        return picture;
    const QSize placed = fitRect(picture, area.size).size();
    if (placed.isEmpty())
        return {};
    // 800×600 in a 400×400 area is placed at 400×300; ratio 1.5 gives 600×450.
    return (QSizeF(placed) * area.devicePixelRatio).toSize().expandedTo(QSize(1, 1));
}

} // namespace vsu
