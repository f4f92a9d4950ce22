#include "platform/ServerSockets.h"

#include <QDir>
#include <QHostAddress>

#ifdef Q_OS_LINUX
#include <linux/tcp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vsu {

#ifdef Q_OS_LINUX

QList<ServerSocket> socketsTo(const QString &host, quint16 port)
{
    const QHostAddress wanted(host);
    QList<ServerSocket> found;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : descriptors) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        int type = 0;
        socklen_t length = sizeof type;
        if (!ok || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer{};
        length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0
            || (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
            continue;
        const QHostAddress address(reinterpret_cast<const sockaddr *>(&peer));
        const quint16 peerPort = ntohs(peer.ss_family == AF_INET
                                           ? reinterpret_cast<const sockaddr_in *>(&peer)->sin_port
                                           : reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        if (peerPort != port || (!wanted.isNull() && !address.isEqual(wanted, QHostAddress::ConvertV4MappedToIPv4)))
            continue;
        tcp_info info{};
        length = sizeof info;
        const qint64 received = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
                && length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received
            ? qint64(info.tcpi_bytes_received)
            : 0;
        struct stat status {};
        fstat(fd, &status);
        found.append({fd, received, quint64(status.st_ino)});
    }
    return found;
}

void cutSockets(const QList<ServerSocket> &sockets)
{
    // Shutting a socket down is not enough: what the system has already
    // received is still read, one byte a call, before the end shows. So the
    // descriptor is pointed at a fresh, unconnected socket instead. Qt's next
    // read fails and Qt closes it; the connection itself, its last reference
    // gone, is reset at once with all it held. The descriptor is checked to
    // be the same socket right before, so that a number Qt closed and the
    // system handed out again is left alone.
    for (const ServerSocket &socket : sockets) {
        struct stat status {};
        if (fstat(socket.descriptor, &status) != 0 || quint64(status.st_ino) != socket.inode)
            continue;
        const int blank = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (blank < 0) {
            shutdown(socket.descriptor, SHUT_RDWR);
            continue;
        }
        dup3(blank, socket.descriptor, O_CLOEXEC);
        ::close(blank);
    }
}

#else

QList<ServerSocket> socketsTo(const QString &, quint16)
{
    return {};
}

void cutSockets(const QList<ServerSocket> &) {}

#endif

} // namespace vsu
