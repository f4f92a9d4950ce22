#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
extern char **environ;
#endif

namespace vsu {

namespace {

#ifdef Q_OS_UNIX
// Starts the desktop's opener with the address, as the desktop would: our
// environment, a session of its own, the standard three descriptors and no
// other (libcurl's own socket pairs, our connections, whatever we were
// handed ourselves), and not waited for; a thread of ours only reaps it
// when it ends.
bool spawnOpener(const QString &program, const QByteArray &address)
{
    QByteArray path = QFile::encodeName(program);
    QByteArray argument = address;
    char *argv[] = {path.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults; // what a program of ours may ignore, the opener gets as usual
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    pid_t pid = 0;
    const bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
        && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
        && posix_spawnattr_setsigmask(&attributes, &none) == 0
        && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0;
    const bool started = ready && posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// The desktop's own opener for the address: xdg-email for mail, xdg-open
// for the rest; empty where the desktop has neither.
QString openerFor(const QUrl &url)
{
    if (url.scheme().compare(u"mailto", Qt::CaseInsensitive) == 0) {
        const QString mail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (!mail.isEmpty())
            return mail;
    }
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}
#endif

} // namespace

bool isShellOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

void shellOpen(const QUrl &url)
{
    if (isShellOpenable(url))
        QDesktopServices::openUrl(url);
}

bool DesktopOpener::open(const QUrl &url)
{
#ifdef Q_OS_UNIX
    QString opener = openerFor(url);
    if (opener.isEmpty() && url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0)
        opener = QStandardPaths::findExecutable(qEnvironmentVariable("BROWSER"));
    return !opener.isEmpty() && spawnOpener(opener, url.toEncoded());
#else
    Q_UNUSED(url);
    return false;
#endif
}

void installDesktopOpener(QObject *owner)
{
#ifdef Q_OS_UNIX
    auto *opener = new DesktopOpener(owner);
    for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")})
        QDesktopServices::setUrlHandler(scheme, opener, "open");
#else
    Q_UNUSED(owner);
#endif
}

QUrl mailAddress(const QString &address)
{
    return QUrl(QStringLiteral("mailto:") + address);
}

} // namespace vsu
