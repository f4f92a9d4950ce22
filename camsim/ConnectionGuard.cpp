#include "camsim/ConnectionGuard.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace camsim {

namespace {

QByteArray errorAnswer(int status, const char *reason, const QByteArray &text)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(text.size())
        + "\r\nConnection: close\r\n\r\n" + text;
}

} // namespace

// Watches one connection. Its slots are connected before the HTTP server's,
// so it sees each chunk the client sent before the server reads it.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket *socket, GuardedListener *listener)
        : QObject(socket), m_socket(socket), m_listener(listener)
    {
        m_unfinished.setSingleShot(true);
        m_unfinished.setInterval(listener->m_limits.unfinished);
        connect(&m_unfinished, &QTimer::timeout, this, [this] {
            refuse(408, "Request Timeout", "La petición no se ha completado a tiempo.\n");
        });
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::received);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::answered);
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                m_peerGone = true;
        });
        // The HTTP server closes a connection whose request it cannot parse,
        // without a word; the client is told why before the close goes out.
        connect(socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ClosingState && !m_closing && !m_peerGone && m_unanswered > 0) {
                m_closing = true;
                ++m_listener->m_refused;
                m_socket->write(errorAnswer(400, "Bad Request", "Petición mal formada.\n"));
            }
        });
    }

private:
    void received()
    {
        if (m_closing) {
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        const QByteArray chunk = m_socket->peek(m_socket->bytesAvailable());
        if (m_unanswered == 0)
            m_unfinished.start();
        m_unanswered += chunk.size();
        if (!m_headEnded) {
            m_head += chunk.left(m_listener->m_limits.maxRequestBytes + 1 - m_head.size());
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end >= 0) {
                m_headEnded = true;
                m_closeAfterAnswer = wantsClose(m_head.left(end));
            }
        }
        if (m_unanswered > m_listener->m_limits.maxRequestBytes) {
            m_socket->skip(chunk.size()); // the HTTP server never sees it
            if (m_headEnded)
                refuse(413, "Content Too Large", "La petición es demasiado grande.\n");
            else
                refuse(431, "Request Header Fields Too Large", "Las cabeceras de la petición son demasiado grandes.\n");
        }
    }

    // The HTTP server keeps every connection open; a client that asked for
    // the connection to end with the answer ("Connection: close") waits for
    // that close, and so does an HTTP/1.0 client, as the server's answers
    // never say "keep-alive". It is done here once the whole answer is out.
    void answered()
    {
        m_unanswered = 0;
        m_headEnded = false;
        m_head.clear();
        m_unfinished.stop();
        if (m_closeAfterAnswer && m_socket->bytesToWrite() == 0 && !m_closing) {
            m_closing = true;
            m_socket->disconnectFromHost();
        }
    }

    static bool wantsClose(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.toLower().split('\n');
        if (lines.first().trimmed().endsWith("http/1.0"))
            return true;
        for (const QByteArray &line : lines) {
            if (!line.startsWith("connection:"))
                continue;
            for (const QByteArray &token : line.mid(11).split(',')) {
                if (token.trimmed() == "close")
                    return true;
            }
        }
        return false;
    }

    void refuse(int status, const char *reason, const QByteArray &text)
    {
        if (m_closing)
            return;
        m_closing = true;
        m_unfinished.stop();
        ++m_listener->m_refused;
        m_socket->write(errorAnswer(status, reason, text));
        m_socket->disconnectFromHost();
    }

    QTcpSocket *m_socket;
    QPointer<GuardedListener> m_listener;
    QTimer m_unfinished;
    qint64 m_unanswered = 0;
    QByteArray m_head; // the request's head so far, up to the limit
    bool m_headEnded = false;
    bool m_closeAfterAnswer = false;
    bool m_peerGone = false;
    bool m_closing = false;
};

GuardedListener::GuardedListener(GuardLimits limits, QObject *parent) : QTcpServer(parent), m_limits(limits) {}

void GuardedListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new ConnectionGuard(socket, this);
    addPendingConnection(socket);
}

} // namespace camsim
