#include "viewer/Loader.h"

#include "platform/FreeMemory.h"
#include "platform/ServerSockets.h"
#include "viewer/FailureText.h"

#include <QCryptographicHash>
#include <QHash>
#include <QNetworkReply>

namespace vsu {

namespace {

QByteArray userAgent()
{
    return QByteArrayLiteral("Vistaurbe/1.0 (Madrid traffic camera viewer)");
}

LoadError networkFailure(const QNetworkReply &reply)
{
    LoadError error;
    switch (reply.error()) {
    case QNetworkReply::HostNotFoundError:
        error.kind = LoadFailure::HostNotFound;
        break;
    case QNetworkReply::ConnectionRefusedError:
        error.kind = LoadFailure::ConnectionRefused;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        error.kind = LoadFailure::Timeout;
        break;
    case QNetworkReply::TooManyRedirectsError:
        error.kind = LoadFailure::TooManyRedirects;
        break;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        error.kind = LoadFailure::BadRedirect;
        error.detail = QStringLiteral("protocolo no admitido");
        break;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentAccessDenied:
        error.kind = reply.url().isLocalFile() ? LoadFailure::MissingFile : LoadFailure::Network;
        break;
    case QNetworkReply::RemoteHostClosedError:
        error.kind = LoadFailure::Network;
        error.detail = QStringLiteral("la conexión se cerró antes de tiempo");
        break;
    default:
        error.kind = LoadFailure::Network;
        break;
    }
    return error;
}

// An HTTP answer that QNetworkReply reports as an error (404, 500...) is
// judged by its status; a transport error is judged by the error itself.
bool judgedByStatus(const QNetworkReply &reply, int status)
{
    const int error = reply.error();
    return status > 0
        && (error == QNetworkReply::NoError || (error >= 201 && error <= 299) || (error >= 401 && error <= 499));
}

quint16 portOf(const QUrl &url)
{
    return quint16(url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

struct Loader::Fetch {
    LoadRequest request;
    QNetworkReply *reply = nullptr;
    QByteArray body;
    int redirects = 0;
    qint64 bytesIn = 0;                 // body bytes of the current reply so far
    bool headersIn = false;             // the current reply's header has arrived
    bool headerSuspect = false;         // over the header cap at the last look
    qint64 headerBytes = 0;             // header bytes seen on the socket so far
    QHash<int, qint64> receivedAtSend;  // the server's sockets when it was asked
};

Loader::Loader(FetchLimits limits, QObject *parent) : QObject(parent), m_limits(limits)
{
    qRegisterMetaType<LoadResult>();
    m_network.setAutoDeleteReplies(false);
    m_inactivity.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] { fail(LoadError{LoadFailure::Timeout, 0, {}, {}}); });
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // Still receiving when the time was up: the server did answer.
        if (m_fetch && (m_fetch->bytesIn > 0 || m_fetch->headersIn || m_fetch->headerBytes > 0))
            fail(LoadError{LoadFailure::TooSlow, 0, QString::number(m_limits.deadlineMs / 1000), {}});
        else
            fail(LoadError{LoadFailure::Timeout, 0, {}, {}});
    });
    m_returnMemory.setSingleShot(true);
    m_returnMemory.setInterval(kReturnMemoryMs);
    connect(&m_returnMemory, &QTimer::timeout, this, &returnFreeMemory);
    m_headerWatch.setInterval(kHeaderWatchMs);
    connect(&m_headerWatch, &QTimer::timeout, this, &Loader::watchHeader);
}

Loader::~Loader()
{
    if (m_fetch && m_fetch->reply) {
        abandon(*m_fetch->reply);
        delete m_fetch->reply;
    }
}

void Loader::load(const LoadRequest &request)
{
    if (m_fetch) {
        LoadResult superseded;
        superseded.url = m_fetch->request.url;
        superseded.isRefresh = m_fetch->request.isRefresh;
        superseded.superseded = true;
        end(std::move(superseded));
    }
    m_fetch = std::make_unique<Fetch>();
    m_fetch->request = request;
    report([this] { emit began(); });
    m_inactivity.start(m_limits.inactivityMs);
    m_deadline.start(m_limits.deadlineMs);
    send(request.url, !request.etag.isEmpty() || !request.lastModified.isEmpty());
}

void Loader::stop()
{
    fail(LoadError{LoadFailure::Stopped, 0, {}, {}});
}

void Loader::send(const QUrl &url, bool conditional)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Redirects are followed here, not by Qt, so that each one is checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (conditional) {
        if (!m_fetch->request.etag.isEmpty())
            request.setRawHeader("If-None-Match", m_fetch->request.etag);
        if (!m_fetch->request.lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", m_fetch->request.lastModified);
    }
    m_fetch->body.clear();
    m_fetch->bytesIn = 0;
    m_fetch->headersIn = false;
    m_fetch->headerSuspect = false;
    m_fetch->headerBytes = 0;
    m_fetch->receivedAtSend.clear();
    if (!url.isLocalFile()) {
        for (const ServerSocket &socket : socketsTo(url.host(), portOf(url)))
            m_fetch->receivedAtSend.insert(socket.descriptor, socket.received);
        m_headerWatch.start();
    }
    m_fetch->reply = m_network.get(request);
    QNetworkReply *reply = m_fetch->reply;
    // Without a limit Qt's network thread reads as fast as the server sends
    // and queues it all for this thread; a flooding server then fills memory
    // and keeps that thread busy long after the load was given up.
    reply->setReadBufferSize(m_limits.readAheadBytes);
    connect(reply, &QNetworkReply::readyRead, this, &Loader::onReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &Loader::onMetaData);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received) {
        m_inactivity.start();
        if (m_fetch)
            m_fetch->bytesIn = received;
    });
    connect(reply, &QNetworkReply::finished, this, &Loader::onFinished);
}

void Loader::onReadyRead()
{
    if (!m_fetch)
        return;
    m_inactivity.start();
    m_fetch->body += m_fetch->reply->readAll();
    if (m_fetch->body.size() > m_limits.maxBodyBytes)
        fail(LoadError{LoadFailure::TooLargeBody, 0, sizeWords(m_limits.maxBodyBytes), {}});
}

void Loader::onMetaData()
{
    if (!m_fetch)
        return;
    m_fetch->headersIn = true;
    m_headerWatch.stop();
    m_inactivity.start();
    const QVariant length = m_fetch->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes)
        fail(LoadError{LoadFailure::TooLargeBody, 0, sizeWords(m_limits.maxBodyBytes), {}});
}

// Qt sets no limit on a response header and reports nothing until it ends,
// so its size is read off the socket: what arrived since the request went
// out, while no header has come through. Over the cap at two looks in a row
// (a header that fits but whose news is still on its way here is through by
// the second), the server is sending a header no camera sends.
void Loader::watchHeader()
{
    if (!m_fetch || m_fetch->headersIn) {
        m_headerWatch.stop();
        return;
    }
    const QUrl url = m_fetch->reply->url();
    qint64 most = 0;
    for (const ServerSocket &socket : socketsTo(url.host(), portOf(url))) {
        const qint64 before = m_fetch->receivedAtSend.value(socket.descriptor, 0);
        most = std::max(most, socket.received >= before ? socket.received - before : socket.received);
    }
    if (most > m_fetch->headerBytes) {
        m_fetch->headerBytes = most;
        m_inactivity.start(); // a header on its way is a server answering
    }
    if (most <= m_limits.maxHeaderBytes) {
        m_fetch->headerSuspect = false;
        return;
    }
    if (!m_fetch->headerSuspect) {
        m_fetch->headerSuspect = true;
        return;
    }
    fail(LoadError{LoadFailure::TooLargeHeader, 0, sizeWords(m_limits.maxHeaderBytes), {}});
}

void Loader::follow(const QUrl &target)
{
    const QUrl url = m_fetch->reply->url().resolved(target);
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        fail(LoadError{LoadFailure::BadRedirect, 0, scheme.isEmpty() ? QStringLiteral("sin protocolo") : scheme.left(20), {}});
        return;
    }
    if (++m_fetch->redirects > m_limits.maxRedirects) {
        fail(LoadError{LoadFailure::TooManyRedirects, 0, {}, {}});
        return;
    }
    m_inactivity.start();
    QNetworkReply *old = m_fetch->reply;
    old->disconnect(this);
    old->deleteLater();
    send(url, false);
}

void Loader::onFinished()
{
    if (!m_fetch)
        return;
    QNetworkReply &reply = *m_fetch->reply;
    m_fetch->body += reply.readAll();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool local = m_fetch->request.url.isLocalFile();
    const QByteArray location = reply.rawHeader("Location");
    if (!local && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        && !location.isEmpty()) {
        follow(QUrl::fromEncoded(location, QUrl::TolerantMode));
        return;
    }
    if ((local && reply.error() != QNetworkReply::NoError) || (!local && !judgedByStatus(reply, status))) {
        fail(networkFailure(reply));
        return;
    }
    if (m_fetch->body.size() > m_limits.maxBodyBytes) {
        fail(LoadError{LoadFailure::TooLargeBody, 0, sizeWords(m_limits.maxBodyBytes), {}});
        return;
    }
    Response response{m_fetch->request.url, local ? 0 : status,
                      reply.header(QNetworkRequest::ContentTypeHeader).toByteArray(), m_fetch->body};
    if (response.contentType.isEmpty())
        response.contentType = reply.rawHeader("Content-Type");

    LoadResult result;
    result.url = m_fetch->request.url;
    result.isRefresh = m_fetch->request.isRefresh;
    result.what = interpretResponse(response, m_limits, m_fetch->request.fitWithin);
    if (result.what.kind == Interpretation::Image) {
        result.etag = reply.rawHeader("ETag");
        result.lastModified = reply.rawHeader("Last-Modified");
        result.serverTime = reply.header(QNetworkRequest::LastModifiedHeader).toDateTime();
    } else if (result.what.kind == Interpretation::Page) {
        result.pageDigest = QCryptographicHash::hash(m_fetch->body, QCryptographicHash::Sha1);
    }
    end(std::move(result));
}

void Loader::fail(LoadError error)
{
    if (!m_fetch)
        return;
    LoadResult result;
    result.url = m_fetch->request.url;
    result.isRefresh = m_fetch->request.isRefresh;
    result.what.kind = Interpretation::Failed;
    result.what.error = std::move(error);
    end(std::move(result));
}

void Loader::abandon(QNetworkReply &reply)
{
    const bool unfinished = !reply.isFinished();
    // abort() delivers finished() synchronously; cut the reply off first so
    // the load ends where its caller says and only there.
    reply.disconnect(this);
    reply.abort();
    // Qt's network thread may be deep in reading what the server sends and
    // see the abort only when the server pauses; cutting the connection under
    // it ends that now, so that the next download does not wait behind it.
    if (unfinished && !reply.url().isLocalFile())
        cutSockets(socketsTo(reply.url().host(), portOf(reply.url())));
}

void Loader::end(LoadResult result)
{
    std::unique_ptr<Fetch> fetch = std::move(m_fetch);
    m_inactivity.stop();
    m_deadline.stop();
    m_headerWatch.stop();
    abandon(*fetch->reply);
    // A large body leaves large free blocks behind, in this thread's heap and
    // in the network thread's; once the reply is gone too, give them back.
    if (fetch->body.capacity() > kLargeBody)
        connect(fetch->reply, &QObject::destroyed, &m_returnMemory, qOverload<>(&QTimer::start));
    fetch->reply->deleteLater();
    report([this, result = std::move(result)] { emit finished(result); });
}

void Loader::report(const std::function<void()> &signal)
{
    // Queued, so every report reaches its listeners from the event loop, in
    // the order the loads began and ended.
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
}

} // namespace vsu
