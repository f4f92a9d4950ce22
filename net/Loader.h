// Loading, apart from showing: fetches one address at a time over HTTP (an
// HttpGet for it and for each redirect it follows, up to the limit, each
// through the desktop's proxy for its own host, and through the next entry
// of the proxy list when one cannot be reached) or from a local file. It
// keeps the load's record (net/Exchange) and does what the rules read from
// it say (net/ExchangeRules); it holds the time limits (the proxy lookup's,
// no byte for too long, the whole fetch's), and turns what arrived into a
// result on a worker thread. It reports each load with began and finished,
// exactly one finished per began, both delivered from the event loop in the
// order they happened. It is not a widget; the view decides what to show.
#pragma once

#include "net/CurlDriver.h"
#include "net/Exchange.h"
#include "net/FetchLimits.h"
#include "net/Response.h"
#include "net/SystemProxy.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace vsu {

class HttpGet;
struct Interpreted;

struct LoadRequest {
    QUrl url;
    bool isRefresh = false;
    // The validators of the picture the view shows, for a conditional
    // request; empty for a plain one.
    QByteArray etag;
    QByteArray lastModified;
    QUrl validatorsFrom;          // the address that gave them: they go there and nowhere else
    ShowArea showIn;              // the view's area, which a picture is decoded for
};

struct LoadResult {
    QUrl url;
    bool isRefresh = false;
    bool superseded = false;      // replaced by another load before it ended: nothing to show
    Interpretation what;          // a picture, a page, not modified, or a failure
    QByteArray etag;              // of a picture
    QByteArray lastModified;
    QUrl finalUrl;                // the address, after any redirects, that gave the picture
    QDateTime serverTime;         // the picture's Last-Modified, when given
    QByteArray pageDigest;        // of a page's bytes
    Exchange exchange;            // the load's record, hop by hop
};

// The proxy for an address, meant to answer within limitMs (the loader gives
// up on it a little after); answers through the callback, which may come
// later from the event loop, unless context is gone by then.
using ProxyFinder = std::function<void(const QUrl &, int limitMs, QObject *context, std::function<void(ProxyAnswer)>)>;

class Loader : public QObject {
    Q_OBJECT
public:
    // Without a finder the desktop's proxy settings are followed.
    explicit Loader(FetchLimits limits = {}, QObject *parent = nullptr, ProxyFinder proxies = {});
    ~Loader() override;

    // Starts a load; one under way ends first, as superseded.
    void load(const LoadRequest &request);
    // Ends the load under way as stopped; harmless when nothing loads.
    void stop();
    bool isLoading() const { return m_fetch != nullptr; }

signals:
    void began();
    void finished(const vsu::LoadResult &result);

private:
    struct Fetch;

    void begin(HopRecord hop);
    void ask();
    void send();
    void hopEnded(HopRecord::End how);
    void conclude();
    CurlDriver &driver();
    void received();
    void interpretElsewhere(std::function<Interpreted(const FetchLimits &)> work);
    void fail(LoadError error);
    void end(LoadResult result);
    void report(const std::function<void()> &signal);

    FetchLimits m_limits;
    ProxyFinder m_proxies;
    std::unique_ptr<CurlDriver> m_driver; // made with the first download
    std::unique_ptr<Fetch> m_fetch;
    quint64 m_serial = 0;         // which load a late proxy answer belongs to
    QTimer m_inactivity;          // no byte moved for too long
    QTimer m_proxyWait;           // the desktop's proxy settings are slow to come
};

} // namespace vsu

Q_DECLARE_METATYPE(vsu::LoadResult)
