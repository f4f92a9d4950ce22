// The picture side of the view: one camera picture, centred and shrunk to
// fit as it is drawn; and a notice over it when it is not what it seems:
// since when it is not current, when refreshing it fails, or that another
// camera is on its way. A picture whose device pixels are not the ones it
// covers on the screen (decoded before the view changed size or screen) is
// resized once for the screen and kept, not scaled again at every paint.
#pragma once

#include "platform/DesignScale.h"
#include "viewer/ClockFormat.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QWidget>

namespace vsu {

// The notice over a picture that could not be refreshed: since when it is not
// current, in the status line's formats (the time alone when lastLoaded is
// from today).
QString staleNoticeText(const QDateTime &lastLoaded, const QDate &today, const ClockFormat &format);
// The picture's time, as its tooltip gives it.
QString imageTimeText(const QDateTime &time, bool fromServer, const QLocale &locale);
// The notice over a picture while another camera's is on its way.
QString loadingNoticeText(const QString &caption);

class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget *parent = nullptr);
    // The window's scale, which the notice's font and margins follow.
    void setDesignScale(const DesignScale &scale);

    // The picture as decoded (in device pixels) and its own size, which
    // decides where it goes in the view.
    const QImage &image() const { return m_image; }
    void setImage(QImage image, QSize pictureSize = {});
    QRect target() const { return m_target; }
    void clear();

    bool isStale() const { return m_stale; }
    // The notice over the picture, or none when stale is false.
    void setStale(bool stale, const QString &notice = {});
    QString staleText() const { return m_stale ? m_notice : QString(); }
    // The picture is the previous one: another is on its way (empty: not).
    // While it is, its notice takes the stale notice's place.
    void setLoadingNotice(const QString &notice);
    QString loadingText() const { return m_loading; }
    // The notice drawn over the picture, if any.
    QString noticeText() const { return !m_loading.isEmpty() ? m_loading : staleText(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();
    const QImage &resizedFor(QSize devicePixels);

    QImage m_image;
    QImage m_resized; // m_image at the device size of m_target, when that differs
    QSize m_pictureSize;
    QRect m_target;
    bool m_stale = false;
    QString m_notice;
    QString m_loading;
    DesignScale m_scale;
};

} // namespace vsu
