// Small fixtures the tests make for themselves: JPEG files of every kind the
// viewer meets (baseline, progressive, grayscale, CMYK, damaged, lying about
// their size), and a watcher that answers modal boxes the way a person would.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace vsu::test {

struct JpegOptions {
    bool progressive = false;
    bool grayscale = false;
    bool cmyk = false;
    int quality = 90;
};

// A picture with a bright block and stripes, so a wrong decode shows.
QImage testPicture(int width, int height, QColor base = QColor(40, 90, 160));
QByteArray makeJpeg(const QImage &image, const JpegOptions &options = {});
// A valid small JPEG whose frame header claims width × height.
QByteArray jpegClaimingSize(int width, int height);
// A JPEG with its entropy-coded data scrambled after the scan header.
QByteArray jpegWithCorruptData();
QByteArray tinyPng();
QByteArray tinyGif();
QByteArray gzipped(const QByteArray &data);

// What a modal message box looked like when it came up.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString objectName;
};

// Watches for modal message boxes and answers each with the button whose
// text is answer (or the first button when answer is empty).
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(QString answer = {});
    const QList<SeenBox> &seen() const { return m_seen; }
    void setAnswer(const QString &answer) { m_answer = answer; }

private:
    void poll();
    QTimer m_timer;
    QString m_answer;
    QList<SeenBox> m_seen;
};

} // namespace vsu::test

#include "platform/Settings.h"
#include "net/FetchLimits.h"

class QTemporaryDir;

namespace vsu::test {

// Settings for a main window under test: the image server and the help
// folder are the test's own; the rest are the build's.
Settings testSettings(const QString &imageServer, const QString &helpFolder);
// Copies the program's two help pages into dir; returns the folder with its
// trailing separator, as the program expects it.
QString installHelpPages(const QTemporaryDir &dir);
// Short time limits, so fault tests end quickly.
FetchLimits quickLimits();

} // namespace vsu::test
