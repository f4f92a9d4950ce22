// The desktop's proxy for an address, in the form libcurl takes. libcurl
// itself reads only the environment; the desktop's settings (and a proxy
// auto-configuration script, which may have to be fetched) are asked for on
// a worker thread, so that a slow answer never holds the window.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>

namespace vsu {

// libcurl's proxy string for the first proxy the desktop names for url:
// "http://host:port" or "socks5h://host:port", or empty for a direct
// connection. Blocking: call it off the GUI thread.
QByteArray systemProxyFor(const QUrl &url);

// Looks the proxy up on a worker thread; answer runs on context's thread,
// unless context is gone by then.
void findSystemProxy(const QUrl &url, QObject *context, std::function<void(QByteArray)> answer);

} // namespace vsu
