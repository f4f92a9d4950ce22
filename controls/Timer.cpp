/*
 * Setters funnel into update(), which lets the QTimer run only while the timer is enabled, its
 * interval is positive and a handler is set.
 */
#include "controls/Timer.h"

#include "controls/Failure.h"

namespace vsu {

Timer::Timer(QObject *parent) : QObject(parent)
{
    // Precise timing: a 30-second refresh should not drift by whole seconds.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::tick);
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    update();
}

void Timer::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    update();
}

void Timer::setHandler(QWidget *errorParent, std::function<void()> handler)
{
    m_errorParent = errorParent;
    m_handler = std::move(handler);
    // No equality check as in the other setters: two std::function objects cannot be compared, so
    // setting a handler always begins a new period.
    update();
}

int Timer::remainingTime() const
{
    return m_timer.isActive() ? m_timer.remainingTime() : -1;
}

void Timer::update()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0 && m_handler)
        m_timer.start(m_interval); // a fresh period
}

void Timer::tick()
{
    if (m_handler)
        runHandler(m_errorParent, m_handler);
}

} // namespace vsu
