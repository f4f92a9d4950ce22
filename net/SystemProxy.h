// The desktop's proxy for an address, in the form libcurl takes. libcurl
// itself reads only the environment; the desktop's settings (and a proxy
// auto-configuration script, which may have to be fetched) are asked of
// libproxy on a thread of our own, so that a slow answer never holds the
// window, and one that never comes never holds the program's exit.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace vsu {

// libcurl's proxy string for the first usable one of libproxy's answers
// ("direct://", "http://host:port", "socks5://host:port"...).
QByteArray curlProxyFor(const QList<QByteArray> &proxies);

// Looks the proxy up on the lookup thread; answer (libcurl's proxy string,
// empty for a direct connection) runs on the GUI thread,
// unless context is gone by then. It may never run: the caller keeps its own
// time limit.
void findSystemProxy(const QUrl &url, QObject *context, std::function<void(QByteArray)> answer);

} // namespace vsu
