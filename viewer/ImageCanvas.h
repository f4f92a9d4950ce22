// The picture side of the view: one camera picture, centred and shrunk to
// fit as it is drawn; and, when refreshing it fails, a notice over it saying
// since when it is not current.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QWidget>

namespace vsu {

QString staleNoticeText(const QDateTime &lastLoaded);
QString imageTimeText(const QDateTime &time, bool fromServer);

class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget *parent = nullptr);

    // The picture as decoded (in device pixels) and its own size, which
    // decides where it goes in the view.
    const QImage &image() const { return m_image; }
    void setImage(QImage image, QSize pictureSize = {});
    QRect target() const { return m_target; }
    void clear();

    bool isStale() const { return m_stale; }
    // The notice over the picture, or none when stale is false.
    void setStale(bool stale, const QDateTime &lastLoaded = {});
    QString staleText() const { return m_stale ? staleNoticeText(m_lastLoaded) : QString(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rescale();

    QImage m_image;
    QSize m_pictureSize;
    QRect m_target;
    bool m_stale = false;
    QDateTime m_lastLoaded;
};

} // namespace vsu
