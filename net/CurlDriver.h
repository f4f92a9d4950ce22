// libcurl's multi-socket interface run by this thread's event loop: a socket
// notifier for each socket libcurl wants watched and one timer for its
// timeouts. libcurl is called only from the event loop, never from inside one
// of its own callbacks, and a socket's notifier is gone before libcurl can
// close that socket and hand its number to another.
#pragma once

#include "net/Curl.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <set>
#include <memory>

class QSocketNotifier;

namespace vsu {

class CurlDriver : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(CURLcode)>;

    explicit CurlDriver(QObject *parent = nullptr);
    ~CurlDriver() override;
    CurlDriver(const CurlDriver &) = delete;
    CurlDriver &operator=(const CurlDriver &) = delete;

    // Runs a prepared easy handle; done is called from the event loop when
    // it ends by itself, after the handle has left the driver. The caller
    // keeps the handle and cleans it up. A handle whose preparation failed
    // (refused) ends at once with that code, from the event loop too.
    void start(CURL *easy, Done done, CURLcode refused = CURLE_OK);
    // Ends a running transfer now: its connection is closed, done is not
    // called. Harmless for a handle that is not running.
    void cancel(CURL *easy);
    // The library's functions; nullptr when libcurl cannot be loaded.
    const Curl *api() const { return m_api; }

signals:
    // Data (or the end of it) is waiting on socket, before libcurl reads it.
    void readable(qintptr socket);

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *driver, void *);
    static int timerCallback(CURLM *multi, long timeoutMs, void *driver);
    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    void act(curl_socket_t socket, int events);
    void collect();

    const Curl *m_api = nullptr;
    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::map<curl_socket_t, Watch> m_watches;
    std::map<CURL *, Done> m_running;
    std::set<CURL *> m_added;     // in the multi handle
    int m_depth = 0; // inside a libcurl call
};

} // namespace vsu
