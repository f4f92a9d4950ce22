#include "platform/ShellOpen.h"

#include "platform/Reaper.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <vector>
extern char **environ;
#endif

namespace vsu {

namespace {

#ifdef Q_OS_UNIX
// Starts the desktop's opener with the address, as the desktop would: the
// given environment, a session of its own, the standard three descriptors
// and no other (libcurl's own socket pairs, our connections, whatever we
// were handed ourselves). A shell starts it in the background and ends at
// once: the opener is then nobody's child of ours, and only the shell is
// reaped. The address reaches the opener as an argument, never as
// anything the shell reads.
bool spawnOpener(const QString &program, const QByteArray &address, const QList<QByteArray> &environment)
{
    QByteArray shell = "/bin/sh";
    QByteArray dashC = "-c";
    QByteArray script = "\"$0\" \"$1\" &";
    QByteArray path = QFile::encodeName(program);
    QByteArray argument = address;
    char *argv[] = {shell.data(), dashC.data(), script.data(), path.data(), argument.data(), nullptr};
    std::vector<char *> envp;
    for (const QByteArray &entry : environment)
        envp.push_back(const_cast<char *>(entry.constData()));
    envp.push_back(nullptr);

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
    const bool started = ready && posix_spawn(&pid, shell.constData(), &actions, &attributes, argv, envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (started)
        reapWhenEnded(pid);
    return started;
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

DesktopOpener::DesktopOpener(QStringList environment, QObject *parent)
    : QObject(parent), m_ownEnvironment(!environment.isEmpty())
{
    for (const QString &entry : std::as_const(environment))
        m_environment << entry.toLocal8Bit();
}

DesktopOpener::~DesktopOpener()
{
    for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")})
        QDesktopServices::unsetUrlHandler(scheme);
}

void DesktopOpener::open(const QUrl &url)
{
#ifdef Q_OS_UNIX
    QString opener = openerFor(url);
    if (opener.isEmpty() && url.scheme().compare(u"mailto", Qt::CaseInsensitive) != 0)
        opener = QStandardPaths::findExecutable(qEnvironmentVariable("BROWSER"));
    QList<QByteArray> environment = m_environment;
    if (!m_ownEnvironment) {
        for (char **entry = environ; *entry; ++entry)
            environment << QByteArray(*entry);
    }
    if (!opener.isEmpty() && spawnOpener(opener, url.toEncoded(), environment))
        return;
    // Nothing on screen can say it better: the menu item simply did nothing.
    std::fprintf(stderr, "vistaurbe: no se puede abrir %s: %s\n", url.toEncoded().constData(),
                 opener.isEmpty() ? "no hay xdg-open (paquete xdg-utils) ni navegador en $BROWSER"
                                  : "no se ha podido iniciar el programa que lo abre");
#else
    Q_UNUSED(url);
#endif
}

void installDesktopOpener(QObject *owner, const QStringList &startEnvironment)
{
#ifdef Q_OS_UNIX
    auto *opener = new DesktopOpener(startEnvironment, owner);
    for (const QString &scheme : {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")})
        QDesktopServices::setUrlHandler(scheme, opener, "open");
#else
    Q_UNUSED(owner);
    Q_UNUSED(startEnvironment);
#endif
}

QUrl mailAddress(const QString &address)
{
    return QUrl(QStringLiteral("mailto:") + address);
}

} // namespace vsu
