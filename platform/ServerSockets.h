// The sockets this process has open to one server, seen from below Qt's
// network layer: how much each has received, and a way to cut them.
//
// Qt's HTTP thread reads a response header one byte at a time, keeps all of
// it, and looks at an abort only once that header has ended; a server that
// never ends its header holds that thread, and with it every later download,
// for as long as it likes. Watching the socket's byte count and shutting the
// socket down are the only handles on that from outside. Where the system
// offers neither (anything but Linux) these find nothing and cut nothing.
#pragma once

#include <QList>
#include <QString>

namespace vsu {

struct ServerSocket {
    int descriptor = -1;
    qint64 received = 0; // bytes received on it so far
};

// TCP sockets whose peer is port on host; when host is a name rather than an
// address, every peer on that port.
QList<ServerSocket> socketsTo(const QString &host, quint16 port);

// Shuts the sockets down both ways; their owner sees the server close. The
// descriptors stay open: they are Qt's to close.
void cutSockets(const QList<ServerSocket> &sockets);

} // namespace vsu
