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
    quint64 inode = 0;   // which socket the descriptor held when found
};

// TCP sockets whose peer is port on host; when host is a name rather than an
// address, every peer on that port.
QList<ServerSocket> socketsTo(const QString &host, quint16 port);

// Ends the connections at once, whatever they still hold; their owner sees
// its socket fail. The descriptors stay open: they are Qt's to close.
void cutSockets(const QList<ServerSocket> &sockets);

} // namespace vsu
