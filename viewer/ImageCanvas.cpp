#include "viewer/ImageCanvas.h"

#include "platform/DesignText.h"
#include "platform/Fonts.h"
#include "viewer/ClockFormat.h"
#include "viewer/MenuSkin.h"
#include "imaging/PictureGeometry.h"
#include "imaging/Shrink.h"

#include <QLocale>
#include <QPainter>

namespace vsu {

QString staleNoticeText(const QDateTime &lastLoaded, const QDate &today, const ClockFormat &format)
{
    const QString time = format.timeText(lastLoaded.time());
    const QString when = lastLoaded.date() == today
        ? QStringLiteral("las %1").arg(time)
        : QStringLiteral("%1 %2").arg(format.dateText(lastLoaded.date()), time);
    return QStringLiteral("Imagen no actualizada: el servidor no responde bien. "
                          "Última carga correcta: %1.").arg(when);
}

QString imageTimeText(const QDateTime &time, bool fromServer, const QLocale &locale)
{
    const QString when = displayLocale(locale).toString(time.toLocalTime(), QLocale::ShortFormat);
    return fromServer ? QStringLiteral("Imagen del servidor de %1").arg(when)
                      : QStringLiteral("Imagen recibida a %1").arg(when);
}

QString loadingNoticeText(const QString &caption)
{
    return QStringLiteral("Cargando «%1»…").arg(caption);
}

ImageCanvas::ImageCanvas(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(designFont(QStringLiteral("Tahoma"), 11, true));
}

void ImageCanvas::setDesignScale(const DesignScale &scale)
{
    m_scale = scale;
    setFont(designFont(QStringLiteral("Tahoma"), scale.fontPx(11), true));
    update();
}

void ImageCanvas::setImage(QImage image, QSize pictureSize)
{
    m_pictureSize = pictureSize.isValid() ? pictureSize : image.size();
    m_image = std::move(image);
    m_resized = QImage();
    rescale();
    update();
}

void ImageCanvas::clear()
{
    m_image = QImage();
    m_resized = QImage();
    m_pictureSize = QSize();
    m_target = QRect();
    m_stale = false;
    m_loading.clear();
    update();
}

void ImageCanvas::setLoadingNotice(const QString &notice)
{
    if (notice == m_loading)
        return;
    m_loading = notice;
    update();
}

void ImageCanvas::setStale(bool stale, const QString &notice)
{
    if (stale == m_stale && notice == m_notice)
        return;
    m_stale = stale;
    m_notice = notice;
    update();
}

void ImageCanvas::rescale()
{
    m_target = fitRect(m_pictureSize, size());
}

const QImage &ImageCanvas::resizedFor(QSize devicePixels)
{
    // Bilinear filtering blends two source pixels a side: exact for any
    // enlargement, and for shrinking down to half. Past that Qt's own
    // scaling draws it (the decoder's fitted pictures never go there).
    const bool twoTaps = 2 * devicePixels.width() >= m_image.width() && 2 * devicePixels.height() >= m_image.height();
    if (m_resized.size() != devicePixels)
        m_resized = twoTaps ? shrinkImage(m_image, devicePixels) : QImage();
    return m_resized;
}

void ImageCanvas::resizeEvent(QResizeEvent *event)
{
    rescale();
    QWidget::resizeEvent(event);
}

void ImageCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_image.isNull() || m_target.isEmpty()) {
        p.fillRect(rect(), Qt::white);
    } else {
        // Only the margins around the picture; the picture covers the rest.
        const QRegion margins = QRegion(rect()).subtracted(m_target);
        for (const QRect &margin : margins)
            p.fillRect(margin, Qt::white);
        // The decoder already brings a picture to the device pixels it
        // covers here, so this is a plain copy; a picture decoded for
        // another size (the view resized, or moved to a screen of another
        // pixel ratio, after the decode) is resized for them once and kept.
        const QSize devicePixels = shownPixels(m_pictureSize, {size(), devicePixelRatioF()});
        const QImage &shown = devicePixels == m_image.size() ? m_image : resizedFor(devicePixels);
        p.setRenderHint(QPainter::SmoothPixmapTransform, shown.isNull());
        p.drawImage(m_target, shown.isNull() ? m_image : shown);
    }
    const QString text = noticeText();
    if (!text.isEmpty()) {
        const int margin = m_scale.px(6), padding = m_scale.px(4);
        const QRect area = rect().adjusted(margin, margin, -margin, -margin);
        const QRect inside = area.adjusted(margin, padding, -margin, -padding);
        QRect box = designTextBounds(p.font(), inside, Qt::TextWordWrap, text, devicePixelRatioF());
        box = QRect(area.left(), area.top(), area.width(), box.height() + 2 * padding);
        p.fillRect(box, QColor(255, 236, 140)); // opaque: the picture's caption never shows through
        fillFrame(&p, box, QColor(160, 110, 0)); // whole device pixels at any scale
        p.setPen(Qt::black);
        drawDesignText(&p, box.adjusted(margin, padding, -margin, -padding), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

} // namespace vsu
