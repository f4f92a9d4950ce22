#include "viewer/WebBrowser.h"

#include "controls/Failure.h"
#include "platform/FreeMemory.h"
#include "platform/ServerSockets.h"
#include "platform/ShellOpen.h"
#include "viewer/ImageCanvas.h"
#include "viewer/PageView.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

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

} // namespace

struct WebBrowser::Fetch {
    QUrl url;
    bool isRefresh = false;
    QNetworkReply *reply = nullptr;
    QByteArray body;
    int redirects = 0;
    qint64 bytesIn = 0;                 // body bytes of the current reply so far
    bool headersIn = false;             // the current reply's header has arrived
    bool headerSuspect = false;         // over the header cap at the last look
    qint64 headerBytes = 0;             // header bytes seen on the socket so far
    QHash<int, qint64> receivedAtSend;  // the server's sockets when it was asked
};

namespace {

quint16 portOf(const QUrl &url)
{
    return quint16(url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80));
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent, FetchLimits limits)
    : QFrame(parent), m_limits(limits)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_network.setAutoDeleteReplies(false);

    m_stack = new QStackedWidget(this);
    m_canvas = new ImageCanvas(m_stack);
    m_page = new PageView(m_stack);
    m_stack->addWidget(m_canvas);
    m_stack->addWidget(m_page);
    m_stack->setCurrentWidget(m_canvas);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    setFocusProxy(m_page);
    setFocusPolicy(Qt::StrongFocus);

    connect(m_page, &QTextBrowser::anchorClicked, this, &WebBrowser::followLink);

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
    connect(&m_headerWatch, &QTimer::timeout, this, &WebBrowser::watchHeader);
}

WebBrowser::~WebBrowser()
{
    if (m_fetch && m_fetch->reply) {
        abandon(*m_fetch->reply);
        delete m_fetch->reply;
    }
}

void WebBrowser::navigate(const QString &address)
{
    const std::optional<QUrl> url = browserUrl(address);
    if (!url) {
        throw Failure(address.trimmed().isEmpty()
                          ? QStringLiteral("No se ha indicado ninguna dirección")
                          : QStringLiteral("No se puede abrir la dirección «%1»").arg(address),
                      0x80070057u /* E_INVALIDARG */);
    }
    supersede();
    m_address = *url;
    start(*url, false);
}

void WebBrowser::refresh()
{
    if (m_address.isEmpty())
        return;
    supersede();
    start(m_address, true);
}

void WebBrowser::stop()
{
    if (!m_fetch)
        return;
    fail(LoadError{LoadFailure::Stopped, 0, {}, {}});
}

void WebBrowser::supersede()
{
    if (m_fetch)
        close(); // ends with its complete; nothing on screen changes
}

void WebBrowser::start(const QUrl &url, bool isRefresh)
{
    m_fetch = std::make_unique<Fetch>();
    m_fetch->url = url;
    m_fetch->isRefresh = isRefresh;
    post(Note::Begin);
    m_inactivity.start(m_limits.inactivityMs);
    m_deadline.start(m_limits.deadlineMs);
    const bool conditional = isRefresh && m_shows == Shows::Image && m_shownUrl == url;
    send(url, conditional);
}

void WebBrowser::send(const QUrl &url, bool conditional)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Redirects are followed here, not by Qt, so that each one is checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (conditional) {
        if (!m_etag.isEmpty())
            request.setRawHeader("If-None-Match", m_etag);
        if (!m_lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", m_lastModified);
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
    // and keeps that thread busy long after the fetch was given up.
    reply->setReadBufferSize(m_limits.readAheadBytes);
    connect(reply, &QNetworkReply::readyRead, this, &WebBrowser::onReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &WebBrowser::onMetaData);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received) {
        m_inactivity.start();
        if (m_fetch)
            m_fetch->bytesIn = received;
    });
    connect(reply, &QNetworkReply::finished, this, &WebBrowser::onFinished);
}

void WebBrowser::onReadyRead()
{
    if (!m_fetch)
        return;
    m_inactivity.start();
    m_fetch->body += m_fetch->reply->readAll();
    if (m_fetch->body.size() > m_limits.maxBodyBytes)
        fail(LoadError{LoadFailure::TooLargeBody, 0, sizeWords(m_limits.maxBodyBytes), {}});
}

void WebBrowser::onMetaData()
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
void WebBrowser::watchHeader()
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

void WebBrowser::follow(const QUrl &target)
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

void WebBrowser::onFinished()
{
    if (!m_fetch)
        return;
    QNetworkReply &reply = *m_fetch->reply;
    m_fetch->body += reply.readAll();
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool local = m_fetch->url.isLocalFile();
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
    Response response{m_fetch->url, local ? 0 : status,
                      reply.header(QNetworkRequest::ContentTypeHeader).toByteArray(), m_fetch->body};
    if (response.contentType.isEmpty())
        response.contentType = reply.rawHeader("Content-Type");
    // Decoded for the view's device pixels, so that a picture stays sharp
    // where each window pixel is several device pixels.
    const QSize deviceArea = (QSizeF(contentsRect().size()) * devicePixelRatioF()).toSize();
    apply(interpretResponse(response, m_limits, deviceArea));
    close();
}

void WebBrowser::apply(const Interpretation &result)
{
    const Fetch &fetch = *m_fetch;
    const bool sameImage = m_shows == Shows::Image && m_shownUrl == fetch.url;
    switch (result.kind) {
    case Interpretation::Image: {
        QNetworkReply &reply = *fetch.reply;
        m_etag = reply.rawHeader("ETag");
        m_lastModified = reply.rawHeader("Last-Modified");
        const QDateTime serverTime = reply.header(QNetworkRequest::LastModifiedHeader).toDateTime();
        m_lastLoaded = QDateTime::currentDateTime();
        m_canvas->setImage(result.image, result.pictureSize);
        m_canvas->setStale(false);
        m_canvas->setToolTip(serverTime.isValid() ? imageTimeText(serverTime, true)
                                                  : imageTimeText(m_lastLoaded, false));
        m_stack->setCurrentWidget(m_canvas);
        m_shows = Shows::Image;
        m_shownUrl = fetch.url;
        m_pageDigest.clear();
        m_lastError = {};
        break;
    }
    case Interpretation::Page:
        showPage(result.html, fetch.url, fetch.isRefresh,
                 QCryptographicHash::hash(fetch.body, QCryptographicHash::Sha1));
        m_lastError = {};
        break;
    case Interpretation::NotModified:
        if (sameImage) {
            m_lastLoaded = QDateTime::currentDateTime();
            m_canvas->setStale(false);
            m_lastError = {};
        } else {
            showFailure(LoadError{LoadFailure::NotModifiedWithoutImage, 304, {}, {}}, fetch.url, fetch.isRefresh);
        }
        break;
    case Interpretation::Failed:
        showFailure(result.error, fetch.url, fetch.isRefresh);
        break;
    }
}

void WebBrowser::showPage(const QString &html, const QUrl &url, bool isRefresh, const QByteArray &digest)
{
    const bool samePage = m_shows == Shows::Page && m_shownUrl == url;
    if (isRefresh && samePage && digest == m_pageDigest)
        return; // unchanged: keep the reader's place and selection
    const int scroll = samePage ? m_page->verticalScrollBar()->value() : 0;
    m_page->showHtml(html, url);
    m_page->verticalScrollBar()->setValue(scroll);
    m_stack->setCurrentWidget(m_page);
    m_shows = Shows::Page;
    m_shownUrl = url;
    m_pageDigest = digest;
    m_canvas->clear();
}

void WebBrowser::showFailure(const LoadError &error, const QUrl &url, bool isRefresh)
{
    m_lastError = error;
    const bool sameImage = m_shows == Shows::Image && m_shownUrl == url;
    if (error.kind == LoadFailure::Stopped && isRefresh)
        return; // the user halted a reload: what is shown stays as it was
    if (isRefresh && sameImage) {
        m_canvas->setStale(true, m_lastLoaded);
        return;
    }
    m_page->showHtml(errorPageHtml(url, error), QUrl());
    m_stack->setCurrentWidget(m_page);
    m_shows = Shows::ErrorPage;
    m_shownUrl = url;
    m_pageDigest.clear();
    m_canvas->clear();
}

void WebBrowser::fail(LoadError error)
{
    if (!m_fetch)
        return;
    abandon(*m_fetch->reply);
    showFailure(error, m_fetch->url, m_fetch->isRefresh);
    close();
}

void WebBrowser::abandon(QNetworkReply &reply)
{
    const bool unfinished = !reply.isFinished();
    // abort() delivers finished() synchronously; cut the reply off first so
    // the fetch ends where its caller says and only there.
    reply.disconnect(this);
    reply.abort();
    // Qt's network thread may be deep in reading what the server sends and
    // see the abort only when the server pauses; cutting the connection under
    // it ends that now, so that the next download does not wait behind it.
    if (unfinished && !reply.url().isLocalFile())
        cutSockets(socketsTo(reply.url().host(), portOf(reply.url())));
}

void WebBrowser::close()
{
    if (!m_fetch)
        return;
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
    post(Note::Complete);
}

void WebBrowser::followLink(const QUrl &link)
{
    const QUrl url = m_shownUrl.resolved(link);
    const QString scheme = url.scheme().toLower();
    if (url.matches(m_shownUrl, QUrl::RemoveFragment) && url.hasFragment()) {
        m_page->scrollToAnchor(url.fragment());
        return;
    }
    if (isShellOpenable(url)) {
        shellOpen(url);
        return;
    }
    // A local page may lead to another local page; a page from the network
    // never reaches local files.
    if (url.isLocalFile() && m_shownUrl.isLocalFile() && m_shows == Shows::Page)
        runHandler(window(), [&] { navigate(url.toString()); });
}

QImage WebBrowser::image() const
{
    return m_shows == Shows::Image ? m_canvas->image() : QImage();
}

bool WebBrowser::isStale() const
{
    return m_shows == Shows::Image && m_canvas->isStale();
}

QString WebBrowser::staleText() const
{
    return isStale() ? m_canvas->staleText() : QString();
}

QString WebBrowser::pageText() const
{
    return (m_shows == Shows::Page || m_shows == Shows::ErrorPage) ? m_page->toPlainText() : QString();
}

void WebBrowser::post(Note note)
{
    m_notes.push_back(note);
    if (!m_dispatchPosted) {
        m_dispatchPosted = true;
        QMetaObject::invokeMethod(this, &WebBrowser::dispatch, Qt::QueuedConnection);
    }
}

void WebBrowser::dispatch()
{
    m_dispatchPosted = false;
    while (!m_notes.empty()) {
        const Note note = m_notes.front();
        m_notes.pop_front();
        if (note == Note::Begin)
            emit downloadBegin();
        else
            emit downloadComplete();
    }
}

} // namespace vsu
