// The one fixture for everything that fetches: an HTTP server inside the test
// process, bound to 127.0.0.1 on a free port, that answers each path as told
// and can misbehave on request (stall, drip, cut the body short, lie about
// its length, chunk). It records every request it receives.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace vsu::test {

struct Request {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
};

struct Reply {
    enum class Mode {
        Normal,
        StallBeforeHeaders, // accept, read the request, never answer
        StallMidBody,       // headers and half the body, then silence
        Drip,               // everything, one byte every dripMs
        LongerLength,       // Content-Length larger than the body, then close
        ShorterLength,      // Content-Length smaller than the body
        Chunked,            // Transfer-Encoding: chunked, in small chunks
        Close,              // close the connection without a word
        Endless,            // chunked, as fast as the client takes it, never ending
        Garbage,            // the body's bytes instead of a status line, then close
        HugeHeader,         // a status line and an endless header, as fast as taken
    };
    int status = 200;
    QByteArray contentType = "image/jpeg";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Mode::Normal;
    int dripMs = 20;
    QByteArray interim = {};  // sent as it stands before the status line (1xx responses)
};

class TestServer : public QObject {
    Q_OBJECT
public:
    TestServer();
    ~TestServer() override;

    quint16 port() const { return m_server.serverPort(); }
    QString base() const;                 // "http://127.0.0.1:PORT"
    QString url(const QString &path) const { return base() + path; }

    void setReply(const QByteArray &path, Reply reply);
    void setHandler(const QByteArray &path, std::function<Reply(const Request &)> handler);

    const QList<Request> &requests() const { return m_requests; }
    int count(const QByteArray &path) const;
    void clearRequests()
    {
        m_requests.clear();
        m_events.clear();
    }

    // What happened, in order: "request N PATH" when a request arrives on
    // connection N, "closed N" when the client closes connection N.
    const QStringList &events() const { return m_events; }
    int openConnections() const;

    static QByteArray statusLine(int status);

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Reply &reply);

    QTcpServer m_server;
    QMap<QByteArray, std::function<Reply(const Request &)>> m_handlers;
    QList<Request> m_requests;
    QMap<QTcpSocket *, QByteArray> m_pending;
    void pour(QTcpSocket *socket, const QByteArray &piece);
    void noteClosedConnections();

    QList<QPointer<QTcpSocket>> m_sockets;
    QStringList m_events;
    QMap<QTcpSocket *, int> m_ids;
    QSet<QTcpSocket *> m_closed;
    int m_nextId = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace vsu::test
