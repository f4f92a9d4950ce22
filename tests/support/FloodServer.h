// A hostile camera server on a thread of its own, so that it sends as fast
// as the network allows while the program's thread is busy, the way a real
// server in another process does. Paths:
//   /sin-fin.jpg    chunked JPEG body that never ends
//   /cabecera.jpg   a status line, then one header line that never ends
//   /cabeceras.jpg  a status line, then short header lines without end
//   (either flood paced to a piece every 20 ms with "?lento" after the path)
//   /basura.jpg     bytes that are not HTTP, then the connection closed
//   anything else   the good picture it was given, then closed
// It records what happened in order, asking the system on each request
// whether the client has closed any earlier connection.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vsu::test {

class FloodServer {
public:
    explicit FloodServer(QByteArray picture);
    ~FloodServer();
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString &path) const;

    // "request N PATH" and "closed N", in the order they happened.
    QStringList events() const;
    int requestsFor(const QString &path) const;
    int openConnections() const;

private:
    void acceptLoop();
    void serve(int fd, int id);
    void sweepLocked();
    void closedLocked(int id);

    QByteArray m_picture;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    QStringList m_events;
    std::map<int, int> m_open; // connection id → descriptor
    int m_nextId = 0;
};

} // namespace vsu::test
