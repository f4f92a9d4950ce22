#include "net/HttpGet.h"

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace vsu {

namespace {

constexpr char kUserAgent[] = "Vistaurbe/1.0 (Madrid traffic camera viewer)";
constexpr qint64 kFirstBodyBlock = 1024 * 1024;

bool isSecure(Breakage breakage)
{
    switch (breakage) {
    case Breakage::Secure:
    case Breakage::SecureExpired:
    case Breakage::SecureNotYetValid:
    case Breakage::SecureWrongName:
    case Breakage::SecureUntrusted:
        return true;
    default:
        return false;
    }
}

bool isSecureFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpGet::HttpGet(CurlDriver &driver, const FetchLimits &limits, const HttpRequest &request,
                 std::function<void()> activity, std::function<void()> done)
    : m_driver(driver), m_curl(driver.api()), m_limits(limits), m_request(request),
      m_activity(std::move(activity)), m_done(std::move(done))
{
    if (!m_curl) { // libcurl could not be loaded: fails like any download
        m_driver.start(nullptr, [this](CURLcode code) { finish(code); });
        return;
    }
    m_easy = m_curl->easy_init();
    if (!m_easy) {
        m_setupFailed = true;
        m_driver.start(nullptr, [this](CURLcode code) { finish(code); }, CURLE_FAILED_INIT);
        return;
    }
    CURLcode refused = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        const CURLcode code = m_curl->easy_setopt(m_easy, option, value);
        if (refused == CURLE_OK)
            refused = code;
    };
    const QByteArray url = request.url.toEncoded();
    m_errorText[0] = '\0';
    set(CURLOPT_ERRORBUFFER, m_errorText);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loader, so that each address gets the
    // desktop's proxy for its own host.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, long(std::max(1, request.deadlineMs)));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    set(CURLOPT_USERAGENT, kUserAgent);
    // The desktop's answer, a direct connection included, rules; libcurl's
    // own reading of the environment does not come into it.
    set(CURLOPT_PROXY, request.proxy.constData());
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The certificate bundle alone, without the folder beside it: libcurl
    // then reads and parses the bundle once and keeps it for every later
    // connection, instead of again for each one. The bundle holds the same
    // authorities as the folder.
    set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    // Another bundle where the user names one, as for other programs that
    // use OpenSSL (a company's own authority).
    const QByteArray authorities = qgetenv("SSL_CERT_FILE");
    if (!authorities.isEmpty())
        set(CURLOPT_CAINFO, authorities.constData());
    // A load given up while a name is being looked up must not wait for the
    // lookup: the resolver thread is left to end on its own.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_OPENSOCKETFUNCTION, &HttpGet::onOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, static_cast<void *>(nullptr));
    set(CURLOPT_HEADERFUNCTION, &HttpGet::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(this));
    set(CURLOPT_WRITEFUNCTION, &HttpGet::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(this));
    if (!request.ifNoneMatch.isEmpty())
        m_headers = m_curl->slist_append(m_headers, ("If-None-Match: " + request.ifNoneMatch).constData());
    if (!request.ifModifiedSince.isEmpty())
        m_headers = m_curl->slist_append(m_headers, ("If-Modified-Since: " + request.ifModifiedSince).constData());
    if (m_headers)
        set(CURLOPT_HTTPHEADER, m_headers);
    m_setupFailed = refused != CURLE_OK;
    m_driver.start(m_easy, [this](CURLcode code) { finish(code); }, refused);
}

HttpGet::~HttpGet()
{
    m_driver.cancel(m_easy);
    if (m_easy)
        m_curl->easy_cleanup(m_easy);
    if (m_headers)
        m_curl->slist_free_all(m_headers);
}

QByteArray HttpGet::header(const QByteArray &name) const
{
    for (const auto &[field, value] : m_fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Any encoding other than identity, in any Content-Encoding line or in a
// list in one: a later line cannot hide an earlier one.
bool HttpGet::encoded() const
{
    for (const auto &[field, value] : m_fields) {
        if (field.compare("Content-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &coding : value.split(',')) {
            const QByteArray name = coding.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                return true;
        }
    }
    return false;
}

QUrl HttpGet::finalUrl() const
{
    char *effective = nullptr;
    if (m_easy)
        m_curl->easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
    return effective ? QUrl::fromEncoded(effective) : m_request.url;
}

// Sockets are made close-on-exec from the start, so that a browser or mail
// program started from the Ayuda menu holds none of our connections.
curl_socket_t HttpGet::onOpenSocket(void *, curlsocktype, curl_sockaddr *address)
{
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t HttpGet::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *get = static_cast<HttpGet *>(self);
    const size_t length = size * count;
    const QByteArrayView line(data, qsizetype(length));
    get->m_anyByte = true;
    get->m_activity();
    if (line.startsWith("HTTP/")) {
        // A new response; an interim one (1xx) counts with the one it precedes.
        if (get->m_lastStatus < 100 || get->m_lastStatus >= 200)
            get->m_headerBytes = 0;
        const qsizetype space = line.indexOf(' ');
        get->m_lastStatus = space < 0 ? 0 : line.sliced(space + 1, std::min<qsizetype>(3, line.size() - space - 1)).toInt();
        get->m_fields.clear();
        get->m_body.clear();
        get->m_headerComplete = false;
    }
    get->m_headerBytes += qint64(length);
    if (get->m_headerBytes > get->m_limits.maxHeaderBytes) {
        get->m_headerTooLarge = true;
        return 0; // ends the transfer
    }
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        get->m_headerComplete = get->m_lastStatus >= 200;
        // No encoding was asked for: a body announced compressed is refused
        // before any of it is read.
        if (get->m_lastStatus >= 200 && get->m_lastStatus < 300 && get->encoded()) {
            get->m_compressed = true;
            return 0;
        }
        return length;
    }
    const qsizetype colon = trimmed.indexOf(':');
    if (colon > 0) {
        const QByteArray name = trimmed.first(colon).trimmed().toByteArray();
        const QByteArray value = trimmed.sliced(colon + 1).trimmed().toByteArray();
        get->m_fields.append({name, value});
    }
    return length;
}

size_t HttpGet::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *get = static_cast<HttpGet *>(self);
    const size_t length = size * count;
    get->m_anyByte = true;
    get->m_activity();
    // Chunked or of unknown length, a body is cut as soon as it passes the
    // cap; a declared length over it never starts (the maximum file size).
    if (get->m_body.size() + qint64(length) > get->m_limits.maxBodyBytes) {
        get->m_bodyTooLarge = true;
        return 0;
    }
    if (get->m_body.isEmpty()) {
        // Room for the declared length, and never less than a block the
        // heap maps on its own: a body grown from a small block at the
        // heap's top would stay there, resident, after it is freed.
        curl_off_t declared = -1;
        get->m_curl->easy_getinfo(get->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        get->m_body.reserve(qsizetype(std::clamp<qint64>(declared, kFirstBodyBlock, get->m_limits.maxBodyBytes)));
    }
    get->m_body.append(data, qsizetype(length));
    return length;
}

void HttpGet::finish(CURLcode code)
{
    if (!m_curl) {
        m_error.kind = LoadFailure::NoNetworkLibrary;
    } else {
        long status = 0;
        if (m_easy && m_curl->easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
            m_status = int(status);
        if (m_setupFailed || code == CURLE_FAILED_INIT) {
            // Our own setting up of the transfer failed: no server was asked.
            m_error.kind = LoadFailure::NetworkSetup;
        } else if (code != CURLE_OK) {
            m_error = failure(code);
        } else if (m_status == 407 && !m_request.proxy.isEmpty()) {
            // Through a proxy, only the proxy asks for proxy credentials.
            m_error.kind = LoadFailure::Network;
            m_error.breakage = Breakage::ProxyAuthentication;
            m_error.proxy = proxyName();
        } else if ((m_status == 502 || m_status == 504) && !m_request.proxy.isEmpty() && !tunnelled()) {
            // A forwarding proxy's own word on the server it could not
            // reach or that did not answer it.
            m_error.kind = LoadFailure::HttpStatus;
            m_error.status = m_status;
            m_error.proxy = proxyName();
        }
    }
    if (m_error.kind != LoadFailure::None)
        m_body.clear();
    // Whoever is told may delete this object: nothing of it is used after.
    const std::function<void()> done = m_done;
    done();
}

// After a redirect, the server that let the load down is named, not the
// first: its host and port ("" when it is the load's own server).
QString HttpGet::redirectedServer() const
{
    const QUrl final = finalUrl();
    const QUrl first = m_request.origin.isEmpty() ? m_request.url : m_request.origin;
    if (final.host().compare(first.host(), Qt::CaseInsensitive) == 0 && final.port() == first.port())
        return {};
    return serverName(final);
}

LoadError HttpGet::silenceError() const
{
    LoadError error;
    error.kind = LoadFailure::Timeout;
    error.server = redirectedServer();
    if (!m_request.proxy.isEmpty() && !proxyPassedOn())
        error.proxy = proxyName();
    return error;
}

// The way to the server goes through the proxy as a tunnel (a CONNECT for
// https, or a SOCKS proxy) rather than a request the proxy forwards.
bool HttpGet::tunnelled() const
{
    const QString proxy = QUrl::fromEncoded(m_request.proxy).scheme().toLower();
    return proxy.startsWith(u"socks") || m_request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// The proxy has done its part: the tunnel is open, or the request it
// forwards has been handed to it. From then on, silence or a cut is the
// server's.
bool HttpGet::proxyPassedOn() const
{
    if (!m_easy)
        return false;
    if (QUrl::fromEncoded(m_request.proxy).scheme().startsWith(u"socks", Qt::CaseInsensitive)) {
        curl_off_t connected = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
        return connected > 0;
    }
    if (tunnelled()) {
        long connectCode = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        return connectCode >= 200 && connectCode < 300;
    }
    long requestBytes = 0;
    m_curl->easy_getinfo(m_easy, CURLINFO_REQUEST_SIZE, &requestBytes);
    return requestBytes > 0;
}

// Whether the proxy is the one that let the load down: its name or its
// connection failed, it answered the tunnel's request with an error, junk
// or nothing, or it closed before any answer came. Silence after it has
// passed the request on, and a cut after the server's header, are the
// server's; a secure connection's failure is the server's (it is made
// through the proxy).
bool HttpGet::proxyFailed(CURLcode code, const LoadError &error) const
{
    switch (error.kind) {
    case LoadFailure::HostNotFound:
        return code == CURLE_COULDNT_RESOLVE_PROXY;
    case LoadFailure::ConnectionRefused:
        return true; // the proxy is the only one connected to
    case LoadFailure::Timeout:
        return !proxyPassedOn();
    case LoadFailure::TooSlow:
        return true; // the words name the way the bytes came, not a culprit
    case LoadFailure::HttpStatus:
        return true; // set here only for the proxy's own answers
    case LoadFailure::Network:
        if (isSecure(error.breakage))
            return false;
        if (code == CURLE_PROXY || error.breakage == Breakage::ProxyAuthentication)
            return true;
        return tunnelled() ? !proxyPassedOn() : m_lastStatus == 0;
    default:
        return false;
    }
}

QString HttpGet::proxyName() const
{
    return serverName(QUrl::fromEncoded(m_request.proxy));
}

LoadError HttpGet::failure(CURLcode code) const
{
    LoadError error = failureOf(code);
    error.detail = QString::fromLocal8Bit(m_errorText).trimmed();
    error.server = redirectedServer();
    if (!m_request.proxy.isEmpty() && proxyFailed(code, error))
        error.proxy = proxyName();
    return error;
}

LoadError HttpGet::failureOf(CURLcode code) const
{
    LoadError error;
    error.kind = LoadFailure::Network;
    if (m_compressed) {
        error.kind = LoadFailure::NotImage;
        error.arrived.kind = Arrival::Compressed;
        return error;
    }
    if (m_headerTooLarge) {
        error.kind = LoadFailure::TooLargeHeader;
        error.limit = m_limits.maxHeaderBytes;
        return error;
    }
    if (m_bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        error.kind = LoadFailure::TooLargeBody;
        error.limit = m_limits.maxBodyBytes;
        return error;
    }
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        error.kind = LoadFailure::HostNotFound;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        error.kind = LoadFailure::HostNotFound; // the proxy's name, as failure() says
        break;
    case CURLE_PROXY: {
        long connectCode = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        error.breakage = connectCode == 407 ? Breakage::ProxyAuthentication : Breakage::Proxy;
        break;
    }
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            error.kind = LoadFailure::ConnectionRefused;
        break;
    }
    case CURLE_RECV_ERROR: {
        // The tunnel's request refused by the proxy: its status, junk, or
        // a close with nothing.
        long connectCode = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407) {
            error.breakage = Breakage::ProxyAuthentication;
        } else if (connectCode >= 300) {
            error.kind = LoadFailure::HttpStatus;
            error.status = int(connectCode);
        } else if (!m_request.proxy.isEmpty() && tunnelled() && !proxyPassedOn()) {
            long headerBytes = 0;
            m_curl->easy_getinfo(m_easy, CURLINFO_HEADER_SIZE, &headerBytes);
            error.breakage = headerBytes > 0 ? Breakage::NotHttp : Breakage::ClosedEarly;
        }
        break;
    }
    case CURLE_OPERATION_TIMEDOUT:
        // Still receiving when the time was up, a status line in drips
        // included: the server did answer.
        if (m_anyByte) {
            error.kind = LoadFailure::TooSlow;
            error.limit = m_limits.deadlineMs / 1000;
        } else {
            error.kind = LoadFailure::Timeout;
        }
        break;
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer in HTTP/0.9, or none at all
        error.breakage = Breakage::NotHttp;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
        error.breakage = Breakage::NotHttp;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        error.breakage = Breakage::ClosedEarly;
        break;
    case CURLE_OUT_OF_MEMORY:
        // libcurl's own cap on one header line ends the transfer this way.
        if (!m_headerComplete) {
            error.kind = LoadFailure::TooLargeHeader;
            error.limit = m_limits.maxHeaderBytes;
        } else {
            error.kind = LoadFailure::OutOfMemory;
        }
        break;
    default:
        if (isSecureFailure(code)) {
            long verify = 0;
            m_curl->easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &verify);
            error.breakage = secureBreakage(code, verify);
        }
        break;
    }
    return error;
}

Breakage secureBreakage(CURLcode code, long verifyResult)
{
    // OpenSSL's verification results (X509_V_ERR_*).
    switch (verifyResult) {
    case 9:   // certificate is not yet valid
        return Breakage::SecureNotYetValid;
    case 10:  // certificate has expired
        return Breakage::SecureExpired;
    case 2:   // unable to get issuer certificate
    case 18:  // self-signed certificate
    case 19:  // self-signed certificate in certificate chain
    case 20:  // unable to get local issuer certificate
    case 21:  // unable to verify the first certificate
        return Breakage::SecureUntrusted;
    case 62:  // hostname mismatch
        return Breakage::SecureWrongName;
    case 1:
        // The chain was good and libcurl's own check of the name failed:
        // libcurl 7.88 then reports "unspecified".
        return code == CURLE_PEER_FAILED_VERIFICATION ? Breakage::SecureWrongName : Breakage::Secure;
    default:
        return Breakage::Secure;
    }
}

} // namespace vsu
