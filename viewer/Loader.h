// Loading, apart from showing: fetches one address at a time over HTTP or
// from a local file, follows and checks redirects itself, holds both time
// limits, the body and header caps and the picture's validators, and turns
// what arrived into a result. It reports each load with began and finished,
// exactly one finished per began, both delivered from the event loop in the
// order they happened. It is not a widget; the view decides what to show.
#pragma once

#include "viewer/FetchLimits.h"
#include "viewer/Response.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace vsu {

struct LoadRequest {
    QUrl url;
    bool isRefresh = false;
    // The validators of the picture the view shows, for a conditional
    // request; empty for a plain one.
    QByteArray etag;
    QByteArray lastModified;
    QSize fitWithin;              // the view's area in device pixels
};

struct LoadResult {
    QUrl url;
    bool isRefresh = false;
    bool superseded = false;      // replaced by another load before it ended: nothing to show
    Interpretation what;          // a picture, a page, not modified, or a failure
    QByteArray etag;              // of a picture
    QByteArray lastModified;
    QDateTime serverTime;         // the picture's Last-Modified, when given
    QByteArray pageDigest;        // of a page's bytes
};

class Loader : public QObject {
    Q_OBJECT
public:
    explicit Loader(FetchLimits limits = {}, QObject *parent = nullptr);
    ~Loader() override;

    // Starts a load; one under way ends first, as superseded.
    void load(const LoadRequest &request);
    // Ends the load under way as stopped; harmless when nothing loads.
    void stop();
    bool isLoading() const { return m_fetch != nullptr; }
    const FetchLimits &limits() const { return m_limits; }

signals:
    void began();
    void finished(const vsu::LoadResult &result);

private:
    struct Fetch;

    void send(const QUrl &url, bool conditional);
    void onReadyRead();
    void onMetaData();
    void onFinished();
    void watchHeader();
    void follow(const QUrl &target);
    void fail(LoadError error);
    void end(LoadResult result);
    void abandon(QNetworkReply &reply);
    void report(const std::function<void()> &signal);

    FetchLimits m_limits;
    QNetworkAccessManager m_network;
    std::unique_ptr<Fetch> m_fetch;
    QTimer m_inactivity;          // no byte moved for too long
    QTimer m_deadline;            // the whole load took too long
    QTimer m_headerWatch;         // how much header has arrived, while none is through
    static constexpr int kHeaderWatchMs = 250;
    QTimer m_returnMemory;        // after a large body is freed
    static constexpr int kReturnMemoryMs = 200;
    static constexpr qsizetype kLargeBody = 4 * 1024 * 1024;
};

} // namespace vsu

Q_DECLARE_METATYPE(vsu::LoadResult)
