// Hands a web or mail address to the user's default browser or mail program.
// A desktop without one opens nothing, and standard error says why.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace vsu {

// Only web and mail addresses ever leave the program this way.
bool isShellOpenable(const QUrl &url);
void shellOpen(const QUrl &url);

// The address that starts an e-mail to someone: "mailto:" and the address.
QUrl mailAddress(const QString &address);

// The desktop's opener (xdg-open, xdg-email, else $BROWSER for the web),
// started as the desktop would start it: with the environment the program
// was started with (none of what it set for Qt), in a session of its own,
// with none of the program's descriptors but the standard three (Qt's own
// way hands it every descriptor not marked close-on-exec, libcurl's socket
// pairs among them), and not the program's child: a short-lived shell
// starts it and ends at once, so no opener that stays running holds
// anything of the program's. When none can be started, one line on
// standard error says so.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    // environment: "NAME=value" entries; empty for the current environment.
    explicit DesktopOpener(QStringList environment = {}, QObject *parent = nullptr);
    ~DesktopOpener() override;
public slots:
    void open(const QUrl &url);

private:
    QList<QByteArray> m_environment;
    bool m_ownEnvironment = false;
};

// Makes the desktop opener the program's way to open web and mail
// addresses (Qt's URL handlers for http, https and mailto) until owner goes.
void installDesktopOpener(QObject *owner, const QStringList &startEnvironment = {});

} // namespace vsu
