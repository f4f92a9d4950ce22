#include "platform/FirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace vsu {

namespace {

// Watches the top-level widget until it has a native window, then that
// window until it is exposed.
class FirstFrameWatch : public QObject {
public:
    FirstFrameWatch(QWidget *widget, std::function<void()> work)
        : QObject(widget), m_widget(widget), m_work(std::move(work))
    {
        m_widget->window()->installEventFilter(this);
        watchNative();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget->window() && event->type() == QEvent::Show)
            watchNative();
        else if (watched == m_native && event->type() == QEvent::Expose && m_native->isExposed())
            done();
        return QObject::eventFilter(watched, event);
    }

private:
    void watchNative()
    {
        QWindow *native = m_widget->window()->windowHandle();
        if (native == nullptr || native == m_native)
            return;
        if (m_native)
            m_native->removeEventFilter(this);
        m_native = native;
        if (m_native->isExposed())
            done();
        else
            m_native->installEventFilter(this);
    }

    // The exposure is handled (and the frame drawn) after the filters have
    // seen it: the work comes at the next turn.
    void done()
    {
        if (m_native)
            m_native->removeEventFilter(this);
        m_widget->window()->removeEventFilter(this);
        QTimer::singleShot(0, m_widget, std::move(m_work));
        deleteLater();
    }

    QWidget *m_widget;
    QPointer<QWindow> m_native;
    std::function<void()> m_work;
};

} // namespace

void afterFirstFrame(QWidget *widget, std::function<void()> work)
{
    new FirstFrameWatch(widget, std::move(work));
}

} // namespace vsu
