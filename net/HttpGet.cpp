#include "net/HttpGet.h"

#include "net/HeaderCount.h"

#include <QByteArrayView>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace vsu {

namespace {

constexpr char kUserAgent[] = "Vistaurbe/1.0 (Madrid traffic camera viewer)";
constexpr qint64 kFirstBodyBlock = 1024 * 1024;
constexpr long kReadSlice = 16 * 1024;

} // namespace

HttpGet::HttpGet(CurlDriver &driver, const FetchLimits &limits, HopRecord hop, int deadlineMs, QElapsedTimer clock,
                 std::function<void()> activity, std::function<void()> done)
    : m_driver(driver), m_curl(driver.api()), m_limits(limits), m_clock(clock), m_hop(std::move(hop)),
      m_activity(std::move(activity)), m_done(std::move(done))
{
    m_hop.sentMs = m_clock.elapsed();
    if (!m_curl) { // libcurl could not be loaded: fails like any download
        m_hop.noLibrary = true;
        m_driver.start(nullptr, [this](CURLcode code) { finish(code); });
        return;
    }
    m_easy = m_curl->easy_init();
    if (!m_easy) {
        m_hop.setupFailed = true;
        m_driver.start(nullptr, [this](CURLcode code) { finish(code); }, CURLE_FAILED_INIT);
        return;
    }
    CURLcode refused = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        const CURLcode code = m_curl->easy_setopt(m_easy, option, value);
        if (refused == CURLE_OK)
            refused = code;
    };
    const QByteArray url = m_hop.url.toEncoded();
    m_errorText[0] = '\0';
    set(CURLOPT_ERRORBUFFER, m_errorText);
    set(CURLOPT_URL, url.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the loader, so that each address gets the
    // desktop's proxy for its own host.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, long(std::max(1, deadlineMs)));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    set(CURLOPT_USERAGENT, kUserAgent);
    // What one turn of the event loop may read of a transfer: one buffer of
    // this size per socket that is ready (libcurl's default, written down).
    set(CURLOPT_BUFFERSIZE, kReadSlice);
    // The desktop's answer, a direct connection included, rules; libcurl's
    // own reading of the environment comes into it only where the desktop's
    // settings cannot be read at all.
    if (!m_hop.proxyFromEnvironment)
        set(CURLOPT_PROXY, m_hop.proxy.constData());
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
    set(CURLOPT_OPENSOCKETDATA, static_cast<void *>(this));
    set(CURLOPT_HEADERFUNCTION, &HttpGet::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(this));
    set(CURLOPT_WRITEFUNCTION, &HttpGet::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(this));
    if (!m_hop.sentEtag.isEmpty())
        m_headers = m_curl->slist_append(m_headers, ("If-None-Match: " + m_hop.sentEtag).constData());
    if (!m_hop.sentLastModified.isEmpty())
        m_headers = m_curl->slist_append(m_headers, ("If-Modified-Since: " + m_hop.sentLastModified).constData());
    if (m_headers)
        set(CURLOPT_HTTPHEADER, m_headers);
    m_hop.setupFailed = refused != CURLE_OK;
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

void HttpGet::arrived()
{
    if (m_hop.firstByteMs < 0)
        m_hop.firstByteMs = m_clock.elapsed();
    m_hop.anyByte = true;
}

void HttpGet::bytesArriving()
{
    arrived();
}

const HopRecord &HttpGet::record()
{
    if (m_easy) {
        m_curl->easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &m_hop.osErrno);
        m_curl->easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &m_hop.connectCode);
        m_curl->easy_getinfo(m_easy, CURLINFO_SSL_VERIFYRESULT, &m_hop.verifyResult);
        m_curl->easy_getinfo(m_easy, CURLINFO_HEADER_SIZE, &m_hop.curlHeaderBytes);
        curl_off_t connected = 0;
        m_curl->easy_getinfo(m_easy, CURLINFO_CONNECT_TIME_T, &connected);
        m_hop.connected = connected > 0;
    }
    m_hop.curlWords = QString::fromLocal8Bit(m_errorText).trimmed();
    return m_hop;
}

// Sockets are made close-on-exec from the start, so that a browser or mail
// program started from the Ayuda menu holds none of our connections. A
// socket that cannot be made is our own machine's failure, kept as such.
curl_socket_t HttpGet::onOpenSocket(void *self, curlsocktype, curl_sockaddr *address)
{
    const int made = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (made < 0)
        static_cast<HttpGet *>(self)->m_hop.socketErrno = errno;
    return made < 0 ? CURL_SOCKET_BAD : made;
}

size_t HttpGet::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *get = static_cast<HttpGet *>(self);
    const size_t length = size * count;
    get->arrived();
    get->m_activity();
    switch (takeHeaderLine(get->m_hop, QByteArrayView(data, qsizetype(length)), get->m_limits.maxHeaderBytes)) {
    case HeaderLine::Taken:
        return length;
    case HeaderLine::TooLarge:
        get->m_hop.cut = HopRecord::Cut::HeaderTooLarge;
        return 0; // ends the transfer
    case HeaderLine::Compressed:
        get->m_hop.cut = HopRecord::Cut::Compressed;
        return 0;
    }
    return 0;
}

size_t HttpGet::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *get = static_cast<HttpGet *>(self);
    const size_t length = size * count;
    get->arrived();
    get->m_activity();
    // Chunked or of unknown length, a body is cut as soon as it passes the
    // cap; a declared length over it never starts (the maximum file size).
    if (get->m_body.size() + qint64(length) > get->m_limits.maxBodyBytes) {
        get->m_hop.cut = HopRecord::Cut::BodyTooLarge;
        return 0;
    }
    if (get->m_body.isEmpty()) {
        // Room, once, for all the body can be: the declared length, or the
        // cap when none is declared (chunked, or until the close). A body
        // grown by doubling would be copied whole in one turn of the event
        // loop as it passed each size, 8 MiB at a time near the cap. What is
        // reserved and never written costs address space only; and never
        // less than a block the heap maps on its own, since a body grown
        // from a small block at the heap's top would stay there, resident,
        // after it is freed.
        curl_off_t declared = -1;
        get->m_curl->easy_getinfo(get->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        const qint64 room = declared < 0 ? get->m_limits.maxBodyBytes : declared;
        get->m_body.reserve(qsizetype(std::clamp<qint64>(room, kFirstBodyBlock, get->m_limits.maxBodyBytes)));
    }
    get->m_body.append(data, qsizetype(length));
    get->m_hop.bodyBytes = get->m_body.size();
    return length;
}

void HttpGet::finish(CURLcode code)
{
    m_hop.end = HopRecord::End::Answered;
    m_hop.endedMs = m_clock.elapsed();
    m_hop.code = m_hop.noLibrary ? CURLE_FAILED_INIT : code;
    record();
    // Whoever is told may delete this object: nothing of it is used after.
    const std::function<void()> done = m_done;
    done();
}

} // namespace vsu
