// Hands a web or mail address to the user's default browser or mail program.
// The result is not looked at: a desktop without a browser simply opens
// nothing.
#pragma once

#include <QUrl>

namespace vsu {

// Only web and mail addresses ever leave the program this way.
bool isShellOpenable(const QUrl &url);
void shellOpen(const QUrl &url);

// The address that starts an e-mail to someone: "mailto:" and the address.
QUrl mailAddress(const QString &address);

} // namespace vsu
