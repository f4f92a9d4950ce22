/*
 * Runs the helper as a child process joined to the program by one socket pair, and reads its state
 * and processor time from /proc. start() leaves a pid and a non-blocking channel, ask() writes to
 * that channel, and end() gives both up. The pid stays set if the helper dies by itself, so
 * running() holds until end() is called; a failed ask() or the channel's end of file tells of the
 * death.
 */
#include "net/ProxyHelper.h"

#include "platform/Reaper.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

namespace vsu {

HelperUse helperUse(pid_t pid)
{
    HelperUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return use;
    const QByteArray line = stat.read(1024);
    // The program's name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from after the last ')', the state being 0.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) {
        use.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
        const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime, stime
        // At 100 ticks a second, 250 ticks make 2500 ms; the lower bound of 1 keeps a failing
        // sysconf (-1) from being the divisor.
        use.cpuMs = ticks * 1000 / std::max(1L, sysconf(_SC_CLK_TCK));
    }
    return use;
}

bool ProxyHelper::start(const QString &program)
{
    end();
    m_startError = 0;
    if (program.isEmpty()) {
        m_startError = ENOENT;
        return false;
    }
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_startError = errno;
        return false;
    }
    QByteArray path = QFile::encodeName(program);
    QByteArray parent = QByteArray::number(qint64(getpid()));
    char *argv[] = {path.data(), parent.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec, so the child gets an empty mask and
    // default handling of these two.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    // The copies come before the closing: closefrom then drops the original descriptors, while 0
    // and 1, which dup2 leaves without close-on-exec, stay open.
    const bool ready = posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO) == 0
        && posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO) == 0
        && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
        && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
        && posix_spawnattr_setsigmask(&attributes, &none) == 0
        && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0;
    pid_t started = -1;
    // posix_spawn returns its error number rather than setting errno.
    const int spawned = ready ? posix_spawn(&started, path.constData(), &actions, &attributes, argv, environ) : EINVAL;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        m_startError = spawned;
        return false;
    }
    m_pid = started;
    m_channel = ends[0];
    fcntl(m_channel, F_SETFL, fcntl(m_channel, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ProxyHelper::ask(const QByteArray &line)
{
    if (m_pid <= 0)
        return false;
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t wrote = ::send(m_channel, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false; // EPIPE: it has gone; EAGAIN: it reads nothing
        // A send may take only part of the line; after a false, part of it may already be with the
        // helper.
        sent += wrote;
    }
    return true;
}

void ProxyHelper::end()
{
    if (m_pid <= 0)
        return;
    ::close(m_channel);
    ::kill(m_pid, SIGKILL);
    // Clearing the pid afterwards makes a second end(), such as the destructor's, do nothing.
    reapWhenEnded(m_pid);
    m_pid = -1;
    m_channel = -1;
}

} // namespace vsu
