// The proxy helper as a process: started with nothing of ours but one end
// of a socket pair (its standard input and output) and standard error,
// asked one line at a time, watched through /proc, and ended with SIGKILL.
// A socket rather than a pipe, so that a question written after the helper
// has gone fails with EPIPE (send's MSG_NOSIGNAL) instead of raising SIGPIPE
// in the whole program, without touching the program's own signal handling.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace vsu {

// The helper as the kernel sees it: its state letter and the processor
// time it has used, in milliseconds.
struct HelperUse {
    char state = '?';
    qint64 cpuMs = 0;
};
HelperUse helperUse(pid_t pid);

class ProxyHelper {
public:
    ProxyHelper() = default;
    ~ProxyHelper() { end(); }
    ProxyHelper(const ProxyHelper &) = delete;
    ProxyHelper &operator=(const ProxyHelper &) = delete;

    // False when it could not be started (missing, not executable, no
    // process left): errno-like reason in startError().
    bool start(const QString &program);
    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    int channel() const { return m_channel; } // to read its answers from
    int startError() const { return m_startError; }

    // The whole line, or false (the helper is gone, or its socket is full:
    // it reads nothing).
    bool ask(const QByteArray &line);
    // Ended at once, reaped from the event loop later.
    void end();

private:
    pid_t m_pid = -1;
    int m_channel = -1;
    int m_startError = 0;
};

} // namespace vsu
