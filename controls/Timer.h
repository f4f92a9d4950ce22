// An interval timer with the semantics the windows rely on: Enabled and
// Interval may be set freely, and setting either to the value it already has
// restarts nothing, so a running period runs on undisturbed (a plain
// QTimer::start() would restart it). Periods missed while the GUI thread was
// busy are not made up.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace vsu {

class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int interval() const { return m_interval; }
    void setInterval(int ms);
    // The handler is run inside the program's failure path on each tick.
    void setHandler(QWidget *errorParent, std::function<void()> handler);

    // Milliseconds until the next tick, or -1 when the timer does not tick.
    int remainingTime() const;
    bool isTicking() const { return m_timer.isActive(); }

private:
    void update();
    void tick();

    QTimer m_timer;
    bool m_enabled = true;
    int m_interval = 1000;
    QWidget *m_errorParent = nullptr;
    std::function<void()> m_handler;
};

} // namespace vsu
