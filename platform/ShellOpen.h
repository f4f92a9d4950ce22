// Hands a web or mail address to the user's default browser or mail program.
// The result is not looked at: a desktop without a browser simply opens
// nothing.
#pragma once

#include <QObject>
#include <QUrl>

namespace vsu {

// Only web and mail addresses ever leave the program this way.
bool isShellOpenable(const QUrl &url);
void shellOpen(const QUrl &url);

// The address that starts an e-mail to someone: "mailto:" and the address.
QUrl mailAddress(const QString &address);

// The desktop's opener (xdg-open, xdg-email, else $BROWSER for the web),
// started with the program's environment, in a session of its own, not
// waited for, and with none of the program's descriptors but the standard
// three: Qt's own way hands it every descriptor not marked close-on-exec,
// libcurl's socket pairs among them.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    bool open(const QUrl &url);
};

// Makes the desktop opener the program's way to open web and mail
// addresses (Qt's URL handlers for http, https and mailto).
void installDesktopOpener(QObject *owner);

} // namespace vsu
