#include "platform/Reaper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <sys/wait.h>

namespace vsu {

namespace {

constexpr int kLookEveryMs = 50;

class Reaper : public QObject {
public:
    explicit Reaper(QObject *parent) : QObject(parent)
    {
        m_timer.setInterval(kLookEveryMs);
        connect(&m_timer, &QTimer::timeout, this, &Reaper::reap);
    }

    void add(pid_t pid)
    {
        m_children.push_back(pid);
        reap();
        // While the application closes down (its objects going, a helper
        // ended by one of them) no event loop runs again and no timer can
        // be started: what has not ended yet is the system's to reap once
        // the program is gone.
        if (!m_children.empty() && !m_timer.isActive() && !QCoreApplication::closingDown())
            m_timer.start();
    }

private:
    void reap()
    {
        std::erase_if(m_children, [](pid_t pid) {
            const pid_t result = waitpid(pid, nullptr, WNOHANG);
            return result == pid || (result < 0 && errno != EINTR);
        });
        if (m_children.empty())
            m_timer.stop();
    }

    std::vector<pid_t> m_children;
    QTimer m_timer;
};

} // namespace

void reapWhenEnded(pid_t pid)
{
    static QPointer<Reaper> reaper;
    if (!reaper && QCoreApplication::instance())
        reaper = new Reaper(QCoreApplication::instance());
    if (reaper)
        reaper->add(pid);
}

} // namespace vsu
