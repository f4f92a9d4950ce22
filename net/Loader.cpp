#include "net/Loader.h"

#include "net/ExchangeRules.h"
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

// What a worker thread makes of a body: the interpretation, and a page's
// digest (so that an unchanged page is not laid out again).
struct Interpreted {
    Interpretation what;
    QByteArray pageDigest;
};

namespace {

Interpreted interpret(const Response &response, const FetchLimits &limits, const ShowArea &showIn)
{
    Interpreted done;
    done.what = interpretResponse(response, limits, showIn);
    if (done.what.kind == Interpretation::Page)
        done.pageDigest = QCryptographicHash::hash(response.body, QCryptographicHash::Sha1);
    return done;
}

// A local page or picture is a file of the help folder: read whole, up to
// the body cap, and only if it is a plain file (a pipe or a device could
// keep a thread waiting forever).
Interpreted readLocal(const QUrl &url, const FetchLimits &limits, const ShowArea &showIn)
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
    return interpret(Response{url, {}, file.read(limits.maxBodyBytes + 1)}, limits, showIn);
}

// The finder is given a little longer than its limit before the load gives
// up on it, so that its own words on why it took so long come first.
constexpr int kLookupGraceMs = 250;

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
    Exchange exchange;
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
        if (m_fetch && m_fetch->get)
            hopEnded(HopRecord::End::Silent);
        else
            fail(errorOf(LoadFailure::Timeout));
    });
    m_proxyWait.setSingleShot(true);
    m_proxyWait.setTimerType(Qt::PreciseTimer);
    connect(&m_proxyWait, &QTimer::timeout, this, [this] { hopEnded(HopRecord::End::LookupSlow); });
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
        const ShowArea fit = request.showIn;
        interpretElsewhere([url, fit](const FetchLimits &limits) { return readLocal(url, limits, fit); });
        return;
    }
    m_fetch->exchange.address = request.url;
    m_fetch->exchange.etag = request.etag;
    m_fetch->exchange.lastModified = request.lastModified;
    m_fetch->exchange.validatorsFrom = request.validatorsFrom;
    begin(hopTo(m_fetch->exchange, request.url));
    ask();
}

void Loader::begin(HopRecord hop)
{
    hop.startedMs = m_fetch->started.elapsed();
    m_fetch->exchange.hops.append(std::move(hop));
}

void Loader::ask()
{
    // The desktop's proxy for this address's host first, within its own
    // time: a lookup that never answers fails the load in its own words,
    // the server never having been asked.
    m_inactivity.stop();
    const int limitMs = std::max(1, std::min(m_limits.proxyLookupMs, m_limits.deadlineMs - int(m_fetch->started.elapsed())));
    m_proxyWait.start(limitMs + kLookupGraceMs);
    const quint64 serial = m_fetch->serial;
    const qsizetype hop = m_fetch->exchange.hops.size();
    // Gone with the load, or when it moves on: a question nobody waits for
    // is dropped.
    m_fetch->asking = std::make_unique<QObject>();
    m_proxies(m_fetch->exchange.last().url, limitMs, m_fetch->asking.get(), [this, serial, hop](const ProxyAnswer &answer) {
        if (!(m_fetch && m_fetch->serial == serial && m_fetch->exchange.hops.size() == hop && !m_fetch->get))
            return;
        m_proxyWait.stop();
        m_fetch->asking.reset();
        HopRecord &asked = m_fetch->exchange.hops.last();
        if (answer.trouble) {
            asked.lookupTrouble = *answer.trouble;
            asked.lookupRetryMs = answer.retryInMs;
            hopEnded(HopRecord::End::LookupFailed);
            return;
        }
        asked.proxy = answer.proxy;
        asked.untried = answer.fallbacks;
        asked.proxyFromEnvironment = answer.fromEnvironment;
        m_fetch->exchange.desktopProxyUnread |= answer.newlyUnread;
        send();
    });
}

void Loader::stop()
{
    // A hop under way ends in the record; a body already being decoded, or
    // a local file, is simply dropped.
    if (m_fetch && !m_fetch->exchange.hops.isEmpty() && !m_fetch->interpreting)
        hopEnded(HopRecord::End::Stopped);
    else
        fail(errorOf(LoadFailure::Stopped));
}

void Loader::send()
{
    m_inactivity.start(m_limits.inactivityMs);
    // The deadline counts from the click, the proxy look-up included.
    const int deadlineMs = m_limits.deadlineMs - int(m_fetch->started.elapsed());
    m_fetch->get = std::make_unique<HttpGet>(
        driver(), m_limits, m_fetch->exchange.last(), deadlineMs, m_fetch->started, [this] { m_inactivity.start(); },
        [this] { hopEnded(HopRecord::End::Answered); });
}

// The last hop has ended: its record is complete, and the rules read from
// the whole record say what comes next.
void Loader::hopEnded(HopRecord::End how)
{
    HopRecord &hop = m_fetch->exchange.hops.last();
    if (m_fetch->get)
        hop = m_fetch->get->record();
    hop.end = how;
    if (hop.endedMs < 0 || how != HopRecord::End::Answered)
        hop.endedMs = m_fetch->started.elapsed();
    conclude();
}

void Loader::conclude()
{
    const Verdict verdict = judge(m_fetch->exchange, m_limits);
    switch (verdict.step) {
    case Verdict::Failed:
        fail(verdict.error);
        return;
    case Verdict::NextProxy:
        m_fetch->get.reset();
        begin(nextProxyHop(m_fetch->exchange));
        send();
        return;
    case Verdict::Follow:
        m_fetch->get.reset();
        begin(hopTo(m_fetch->exchange, verdict.next));
        ask();
        return;
    case Verdict::Confirmed: {
        LoadResult result;
        result.url = m_fetch->request.url;
        result.isRefresh = m_fetch->request.isRefresh;
        result.what.kind = Interpretation::NotModified;
        end(std::move(result));
        return;
    }
    case Verdict::Interpret:
        received();
        return;
    }
}

void Loader::received()
{
    m_inactivity.stop(); // all of it is here
    const std::unique_ptr<HttpGet> get = std::move(m_fetch->get);
    const HopRecord &hop = m_fetch->exchange.last();
    const Response response{m_fetch->request.url, hop.header("Content-Type"), get->body()};
    const ShowArea fit = m_fetch->request.showIn;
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
        LoadResult result;
        result.url = m_fetch->request.url;
        result.isRefresh = m_fetch->request.isRefresh;
        result.what = std::move(done.what);
        result.pageDigest = std::move(done.pageDigest);
        if (result.what.kind == Interpretation::Image && !m_fetch->exchange.hops.isEmpty()) {
            const HopRecord &gave = m_fetch->exchange.last();
            result.etag = gave.header("ETag");
            result.lastModified = gave.header("Last-Modified");
            result.finalUrl = gave.url;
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
    if (m_fetch)
        result.exchange = std::move(m_fetch->exchange);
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
