// Small watchers the tests attach to the program: one that receives the
// addresses handed to the desktop, one that counts a widget's paints.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace vsu::test {

// Stands in for the desktop's browser and mail program while it lives:
// every web or mail address the program opens is recorded, none leaves.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    explicit UrlCatcher(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")});
    ~UrlCatcher() override;
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }

private:
    QStringList m_schemes;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget);
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace vsu::test
