// A forwarding HTTP proxy on 127.0.0.1, on threads of its own, as a desktop's
// proxy would be: it takes "GET http://127.0.0.1:PORT/path", opens its own
// connection to that server (loopback only) and relays both ways as fast as
// the two sides take, closing each side when the other closes.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vsu::test {

class ForwardProxy {
public:
    ForwardProxy();
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy &) = delete;
    ForwardProxy &operator=(const ForwardProxy &) = delete;

    QString address() const; // "http://127.0.0.1:PORT"
    // The absolute addresses asked for, in order.
    QStringList requests() const;

private:
    void acceptLoop();
    void relay(int client);

    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    QStringList m_requests;
};

} // namespace vsu::test
