// What stands between a client and the HTTP server: the listening socket
// hands each new connection a guard that watches what the client sends
// before the HTTP server reads it. A request whose head grows past a limit,
// one left unfinished for too long, or one the HTTP server cannot make
// sense of gets an error status and the connection is closed, so no client
// can make the server hold unbounded data or a connection forever.
#pragma once

#include <QTcpServer>

#include <chrono>

class QTcpSocket;

namespace camsim {

struct GuardLimits {
    qint64 maxRequestBytes = 64 * 1024;             // head and any body, unanswered
    std::chrono::milliseconds unfinished{10'000};  // a request must be complete by then
};

class GuardedListener : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedListener(GuardLimits limits, QObject *parent = nullptr);

    // How many connections the guards have closed with an error status.
    int refused() const { return m_refused; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConnectionGuard;
    GuardLimits m_limits;
    int m_refused = 0;
};

} // namespace camsim
