#include "viewer/WebBrowser.h"

#include "platform/Failure.h"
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
};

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

    const auto timedOut = [this] { fail(LoadError{LoadFailure::Timeout, 0, {}, {}}); };
    m_inactivity.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, timedOut);
    connect(&m_deadline, &QTimer::timeout, this, timedOut);
}

WebBrowser::~WebBrowser()
{
    if (m_fetch && m_fetch->reply) {
        m_fetch->reply->disconnect(this);
        m_fetch->reply->abort();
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
    m_fetch->reply = m_network.get(request);
    QNetworkReply *reply = m_fetch->reply;
    // Without a limit Qt's network thread reads as fast as the server sends
    // and queues it all for this thread; a flooding server then fills memory
    // and keeps that thread busy long after the fetch was given up.
    reply->setReadBufferSize(m_limits.readAheadBytes);
    connect(reply, &QNetworkReply::readyRead, this, &WebBrowser::onReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &WebBrowser::onMetaData);
    connect(reply, &QNetworkReply::downloadProgress, this, [this] { m_inactivity.start(); });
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
    m_inactivity.start();
    const QVariant length = m_fetch->reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBodyBytes)
        fail(LoadError{LoadFailure::TooLargeBody, 0, sizeWords(m_limits.maxBodyBytes), {}});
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
    apply(interpretResponse(response, m_limits, contentsRect().size()));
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
        m_canvas->setImage(result.image);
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
    // abort() delivers finished() synchronously; cut the reply off first so
    // this fetch ends here and only here.
    m_fetch->reply->disconnect(this);
    m_fetch->reply->abort();
    showFailure(error, m_fetch->url, m_fetch->isRefresh);
    close();
}

void WebBrowser::close()
{
    if (!m_fetch)
        return;
    std::unique_ptr<Fetch> fetch = std::move(m_fetch);
    m_inactivity.stop();
    m_deadline.stop();
    fetch->reply->disconnect(this);
    fetch->reply->abort();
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
