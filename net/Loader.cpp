#include "net/Loader.h"

#include "net/HttpGet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace vsu {

namespace {

// An HTTP date in any of the three forms servers use.
QDateTime httpDate(const QByteArray &value)
{
    const QString text = QString::fromLatin1(value).simplified();
    for (const char *format : {"ddd, dd MMM yyyy hh:mm:ss 'GMT'", "dddd, dd-MMM-yy hh:mm:ss 'GMT'",
                               "ddd MMM d hh:mm:ss yyyy"}) {
        QDateTime time = QLocale::c().toDateTime(text, QString::fromLatin1(format));
        if (time.isValid()) {
            if (time.date().year() < 1970)
                time = time.addYears(100);
            time.setTimeSpec(Qt::UTC);
            return time;
        }
    }
    return {};
}

LoadError errorOf(LoadFailure kind, qint64 limit = 0)
{
    LoadError error;
    error.kind = kind;
    error.limit = limit;
    return error;
}

} // namespace

bool mayFollow(const QUrl &address, const QUrl &next)
{
    // Only to the web, and from https never down to plain http.
    const QString scheme = next.scheme().toLower();
    const bool secure = address.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    return next.isValid() && !next.host().isEmpty() && (scheme == u"https" || (scheme == u"http" && !secure));
}

// What a worker thread makes of a body: the interpretation, and a page's
// digest (so that an unchanged page is not laid out again).
struct Interpreted {
    Interpretation what;
    QByteArray pageDigest;
};

namespace {

Interpreted interpret(const Response &response, const FetchLimits &limits, QSize fitWithin)
{
    Interpreted done;
    done.what = interpretResponse(response, limits, fitWithin);
    if (done.what.kind == Interpretation::Page)
        done.pageDigest = QCryptographicHash::hash(response.body, QCryptographicHash::Sha1);
    return done;
}

// A local page or picture is a file of the help folder: read whole, up to
// the body cap, and only if it is a plain file (a pipe or a device could
// keep a thread waiting forever).
Interpreted readLocal(const QUrl &url, const FetchLimits &limits, QSize fitWithin)
{
    const QString path = url.toLocalFile();
    QFile file(path);
    Interpreted done;
    done.what.kind = Interpretation::Failed;
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        done.what.error = errorOf(LoadFailure::MissingFile);
        return done;
    }
    if (file.size() > limits.maxBodyBytes) {
        done.what.error = errorOf(LoadFailure::TooLargeBody, limits.maxBodyBytes);
        return done;
    }
    return interpret(Response{url, 0, {}, file.read(limits.maxBodyBytes + 1), {}}, limits, fitWithin);
}

} // namespace

struct Loader::Fetch {
    ~Fetch() { cancelled->store(true); } // a decode not started is skipped, one under way ends

    LoadRequest request;
    // Read by the worker: nobody wants this load's result any more.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    quint64 serial = 0;
    QElapsedTimer started;
    std::unique_ptr<QObject> asking; // alive while this load waits for the proxy's answer
    std::unique_ptr<HttpGet> get;
    // Decoding runs on a worker thread, so that no picture or page the
    // limits allow holds the window; a load that ends first drops its result.
    std::unique_ptr<QFutureWatcher<Interpreted>> interpreting;
    QByteArray etag;
    QByteArray lastModified;
    QUrl hop;                     // the address asked now: the load's own, or a redirect's
    int hops = 0;                 // redirects followed
};

Loader::Loader(FetchLimits limits, QObject *parent, ProxyFinder proxies)
    : QObject(parent), m_limits(limits), m_proxies(std::move(proxies))
{
    qRegisterMetaType<LoadResult>();
    if (!m_proxies)
        m_proxies = &findSystemProxy;
    m_inactivity.setSingleShot(true);
    m_inactivity.setTimerType(Qt::PreciseTimer);
    connect(&m_inactivity, &QTimer::timeout, this, [this] {
        LoadError error = errorOf(LoadFailure::Timeout);
        if (m_fetch && m_fetch->get)
            error = m_fetch->get->silenceError();
        fail(error);
    });
    m_proxyWait.setSingleShot(true);
    m_proxyWait.setTimerType(Qt::PreciseTimer);
    connect(&m_proxyWait, &QTimer::timeout, this, [this] { fail(errorOf(LoadFailure::ProxyLookup)); });
}

CurlDriver &Loader::driver()
{
    if (!m_driver) {
        m_driver = std::make_unique<CurlDriver>();
        // Bytes waiting on any of the transfer's sockets: a header that is
        // still on its way counts as much as the body.
        connect(m_driver.get(), &CurlDriver::readable, this, [this] {
            if (!m_fetch)
                return;
            m_inactivity.start();
            if (m_fetch->get)
                m_fetch->get->bytesArriving();
        });
    }
    return *m_driver;
}

Loader::~Loader()
{
    m_fetch.reset(); // its transfer is cancelled before the driver goes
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
    m_fetch->serial = ++m_serial;
    m_fetch->started.start();
    report([this] { emit began(); });
    if (request.url.isLocalFile()) {
        const QUrl url = request.url;
        const QSize fit = request.fitWithin;
        interpretElsewhere([url, fit](const FetchLimits &limits) { return readLocal(url, limits, fit); });
        return;
    }
    m_fetch->hop = request.url;
    ask();
}

void Loader::ask()
{
    // The desktop's proxy for this address's host first, within its own
    // time: a lookup that never answers fails the load in its own words,
    // the server never having been asked.
    m_inactivity.stop();
    const int limitMs = std::max(1, std::min(m_limits.proxyLookupMs, m_limits.deadlineMs - int(m_fetch->started.elapsed())));
    m_proxyWait.start(limitMs);
    const quint64 serial = m_fetch->serial;
    const int hops = m_fetch->hops;
    // Gone with the load, or when it moves on: a question nobody waits for
    // is dropped.
    m_fetch->asking = std::make_unique<QObject>();
    m_proxies(m_fetch->hop, limitMs, m_fetch->asking.get(), [this, serial, hops](const ProxyAnswer &answer) {
        if (!(m_fetch && m_fetch->serial == serial && m_fetch->hops == hops && !m_fetch->get))
            return;
        m_proxyWait.stop();
        m_fetch->asking.reset();
        if (answer.trouble) {
            LoadError error = errorOf(LoadFailure::ProxyLookup);
            error.proxyTrouble = *answer.trouble;
            fail(error);
            return;
        }
        m_inactivity.start(m_limits.inactivityMs);
        send(answer.proxy);
    });
}

bool Loader::followed(const HttpGet &get)
{
    const int status = get.status();
    const QByteArray location = get.header("Location");
    if (!(status == 301 || status == 302 || status == 303 || status == 307 || status == 308) || location.isEmpty())
        return false;
    if (++m_fetch->hops > m_limits.maxRedirects) {
        fail(errorOf(LoadFailure::TooManyRedirects));
        return true;
    }
    const QUrl next = m_fetch->hop.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode));
    const QString nextScheme = next.scheme().toLower();
    if (!next.isValid() || ((nextScheme == u"http" || nextScheme == u"https") && next.host().isEmpty())) {
        // Not an address at all: said as such, not as a refused kind.
        fail(errorOf(LoadFailure::InvalidRedirect));
        return true;
    }
    // Each hop is judged against the one it leaves: once https, always https.
    if (!mayFollow(m_fetch->hop, next)) {
        LoadError error = errorOf(LoadFailure::BadRedirect);
        error.scheme = next.scheme().toLower();
        fail(error);
        return true;
    }
    m_fetch->hop = next;
    ask();
    return true;
}

void Loader::stop()
{
    fail(errorOf(LoadFailure::Stopped));
}

void Loader::send(const QByteArray &proxy)
{
    HttpRequest request;
    request.url = m_fetch->hop;
    request.origin = m_fetch->request.url;
    // A picture's validators go only to the address that gave them: another
    // host answering 304 to them would pass an old picture off as current.
    if (m_fetch->hop == m_fetch->request.validatorsFrom) {
        request.ifNoneMatch = m_fetch->request.etag;
        request.ifModifiedSince = m_fetch->request.lastModified;
    }
    request.proxy = proxy;
    // The deadline counts from the click, the proxy look-up included.
    request.deadlineMs = m_limits.deadlineMs - int(m_fetch->started.elapsed());
    m_fetch->get = std::make_unique<HttpGet>(
        driver(), m_limits, request, [this] { m_inactivity.start(); }, [this] { received(); });
}

void Loader::received()
{
    std::unique_ptr<HttpGet> get = std::move(m_fetch->get);
    if (get->error().kind != LoadFailure::None) {
        fail(get->error());
        return;
    }
    if (followed(*get))
        return;
    m_inactivity.stop(); // all of it is here
    m_fetch->etag = get->header("ETag");
    m_fetch->lastModified = get->header("Last-Modified");
    const Response response{m_fetch->request.url, get->status(), get->header("Content-Type"), get->body(),
                            get->header("Content-Encoding")};
    const QSize fit = m_fetch->request.fitWithin;
    interpretElsewhere([response, fit](const FetchLimits &limits) { return interpret(response, limits, fit); });
}

void Loader::interpretElsewhere(std::function<Interpreted(const FetchLimits &)> work)
{
    m_fetch->interpreting = std::make_unique<QFutureWatcher<Interpreted>>();
    const quint64 serial = m_fetch->serial;
    connect(m_fetch->interpreting.get(), &QFutureWatcher<Interpreted>::finished, this, [this, serial] {
        if (!m_fetch || m_fetch->serial != serial)
            return;
        Interpreted done = m_fetch->interpreting->result();
        // After a redirect, an error status is that server's: it is named.
        if (done.what.kind == Interpretation::Failed && done.what.error.kind == LoadFailure::HttpStatus
            && (m_fetch->hop.host().compare(m_fetch->request.url.host(), Qt::CaseInsensitive) != 0
                || m_fetch->hop.port() != m_fetch->request.url.port()))
            done.what.error.server = serverName(m_fetch->hop);
        LoadResult result;
        result.url = m_fetch->request.url;
        result.isRefresh = m_fetch->request.isRefresh;
        result.what = std::move(done.what);
        result.pageDigest = std::move(done.pageDigest);
        if (result.what.kind == Interpretation::Image) {
            result.etag = m_fetch->etag;
            result.lastModified = m_fetch->lastModified;
            result.finalUrl = m_fetch->hop;
            result.serverTime = httpDate(result.lastModified);
        }
        end(std::move(result));
    });
    // The worker skips a load given up before its turn, and stops decoding
    // one given up on the way.
    FetchLimits limits = m_limits;
    limits.jpeg.cancelled = m_fetch->cancelled.get();
    m_fetch->interpreting->setFuture(QtConcurrent::run(
        [work = std::move(work), limits, cancelled = m_fetch->cancelled] {
            if (cancelled->load())
                return Interpreted{};
            return work(limits);
        }));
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

void Loader::end(LoadResult result)
{
    m_inactivity.stop();
    m_proxyWait.stop();
    // A transfer still running is cancelled here and its connection closed,
    // so that the next download leaves at once on a fresh one.
    m_fetch.reset();
    report([this, result = std::move(result)] { emit finished(result); });
}

void Loader::report(const std::function<void()> &signal)
{
    // Queued, so every report reaches its listeners from the event loop, in
    // the order the loads began and ended.
    QMetaObject::invokeMethod(this, signal, Qt::QueuedConnection);
}

} // namespace vsu
