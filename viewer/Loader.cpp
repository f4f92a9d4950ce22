#include "viewer/Loader.h"

#include "platform/SystemProxy.h"
#include "viewer/HttpGet.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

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

struct Loader::Fetch {
    LoadRequest request;
    quint64 serial = 0;
    QElapsedTimer started;
    std::unique_ptr<HttpGet> get;
};

Loader::Loader(FetchLimits limits, QObject *parent, ProxyFinder proxies)
    : QObject(parent), m_limits(limits), m_proxies(std::move(proxies))
{
    qRegisterMetaType<LoadResult>();
    if (!m_proxies)
        m_proxies = &findSystemProxy;
    m_inactivity.setSingleShot(true);
    connect(&m_inactivity, &QTimer::timeout, this, [this] { fail(errorOf(LoadFailure::Timeout)); });
    // Bytes waiting on any of the transfer's sockets: a header that is still
    // on its way counts as much as the body.
    connect(&m_driver, &CurlDriver::readable, this, [this] {
        if (m_fetch)
            m_inactivity.start();
    });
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
        readFile();
        return;
    }
    m_inactivity.start(m_limits.inactivityMs);
    const quint64 serial = m_fetch->serial;
    m_proxies(request.url, this, [this, serial](const QByteArray &proxy) {
        if (m_fetch && m_fetch->serial == serial && !m_fetch->get)
            send(proxy);
    });
}

void Loader::stop()
{
    fail(errorOf(LoadFailure::Stopped));
}

// A local page or picture is a file of the help folder: read whole, up to
// the body cap, and only if it is a plain file (a pipe or a device could
// keep the window waiting forever).
void Loader::readFile()
{
    const QString path = m_fetch->request.url.toLocalFile();
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        fail(errorOf(LoadFailure::MissingFile));
        return;
    }
    if (file.size() > m_limits.maxBodyBytes) {
        fail(errorOf(LoadFailure::TooLargeBody, m_limits.maxBodyBytes));
        return;
    }
    const Response response{m_fetch->request.url, 0, {}, file.read(m_limits.maxBodyBytes + 1), {}};
    LoadResult result;
    result.url = m_fetch->request.url;
    result.isRefresh = m_fetch->request.isRefresh;
    result.what = interpretResponse(response, m_limits, m_fetch->request.fitWithin);
    if (result.what.kind == Interpretation::Page)
        result.pageDigest = QCryptographicHash::hash(response.body, QCryptographicHash::Sha1);
    end(std::move(result));
}

void Loader::send(const QByteArray &proxy)
{
    HttpRequest request;
    request.url = m_fetch->request.url;
    request.ifNoneMatch = m_fetch->request.etag;
    request.ifModifiedSince = m_fetch->request.lastModified;
    request.proxy = proxy;
    // The deadline counts from the click, the proxy look-up included.
    request.deadlineMs = m_limits.deadlineMs - int(m_fetch->started.elapsed());
    m_fetch->get = std::make_unique<HttpGet>(
        m_driver, m_limits, request, [this] { m_inactivity.start(); }, [this] { received(); });
}

void Loader::received()
{
    const HttpGet &get = *m_fetch->get;
    if (get.error().kind != LoadFailure::None) {
        fail(get.error());
        return;
    }
    const Response response{m_fetch->request.url, get.status(), get.header("Content-Type"), get.body(),
                            get.header("Content-Encoding")};
    LoadResult result;
    result.url = m_fetch->request.url;
    result.isRefresh = m_fetch->request.isRefresh;
    result.what = interpretResponse(response, m_limits, m_fetch->request.fitWithin);
    if (result.what.kind == Interpretation::Image) {
        result.etag = get.header("ETag");
        result.lastModified = get.header("Last-Modified");
        result.serverTime = httpDate(result.lastModified);
    } else if (result.what.kind == Interpretation::Page) {
        result.pageDigest = QCryptographicHash::hash(get.body(), QCryptographicHash::Sha1);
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

void Loader::end(LoadResult result)
{
    m_inactivity.stop();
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
