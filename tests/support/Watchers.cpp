/*
 * Both watchers hook themselves in on construction: one as Qt's URL handler for its schemes, the
 * other as a widget's event filter.
 */
#include "support/Watchers.h"

#include <QDesktopServices>
#include <QEvent>
#include <QWidget>

namespace vsu::test {

UrlCatcher::UrlCatcher(QStringList schemes) : m_schemes(std::move(schemes))
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

UrlCatcher::~UrlCatcher()
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

PaintCounter::PaintCounter(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++paints;
    // False passes the event on, so the widget still paints.
    return false;
}

} // namespace vsu::test
