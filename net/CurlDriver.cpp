#include "net/CurlDriver.h"

#include <QSocketNotifier>

#include <vector>

namespace vsu {

namespace {

// A notifier being dropped may be the one whose signal is being handled:
// it is switched off at once, so it reports nothing more, and deleted later.
void retire(std::unique_ptr<QSocketNotifier> notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier.release()->deleteLater();
}

} // namespace

CurlDriver::CurlDriver(QObject *parent) : QObject(parent), m_api(curl())
{
    if (m_api)
        m_multi = m_api->multi_init();
    if (m_multi) {
        const bool set = m_api->multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlDriver::socketCallback) == CURLM_OK
            && m_api->multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this) == CURLM_OK
            && m_api->multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlDriver::timerCallback) == CURLM_OK
            && m_api->multi_setopt(m_multi, CURLMOPT_TIMERDATA, this) == CURLM_OK;
        if (!set) { // a library that cannot be driven is as good as none
            m_api->multi_cleanup(m_multi);
            m_multi = nullptr;
        }
    }
    if (!m_multi)
        m_api = nullptr;
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // libcurl's deadlines, to the millisecond
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlDriver::~CurlDriver()
{
    while (!m_running.empty())
        cancel(m_running.begin()->first);
    ++m_depth;
    if (m_multi)
        m_api->multi_cleanup(m_multi); // closes the connections it kept alive
    --m_depth;
    for (auto &[socket, watch] : m_watches) {
        Q_UNUSED(socket);
        watch.read.reset();
        watch.write.reset();
    }
}

void CurlDriver::start(CURL *easy, Done done, CURLcode refused)
{
    Q_ASSERT(m_depth == 0);
    m_running[easy] = std::move(done);
    CURLMcode added = CURLM_INTERNAL_ERROR;
    if (refused == CURLE_OK && easy && m_multi) {
        ++m_depth;
        added = m_api->multi_add_handle(m_multi, easy);
        --m_depth;
    }
    if (added != CURLM_OK) {
        // Reported like any other ending, from the event loop, unless the
        // transfer is cancelled first; a handle that never ran is not removed.
        m_added.erase(easy);
        const CURLcode code = refused != CURLE_OK ? refused : CURLE_FAILED_INIT;
        QMetaObject::invokeMethod(this, [this, easy, code] {
            const auto found = m_running.find(easy);
            if (found == m_running.end())
                return;
            Done failed = std::move(found->second);
            m_running.erase(found);
            if (failed)
                failed(code);
        }, Qt::QueuedConnection);
        return;
    }
    m_added.insert(easy);
}

void CurlDriver::cancel(CURL *easy)
{
    Q_ASSERT(m_depth == 0);
    m_running.erase(easy);
    if (m_added.erase(easy) == 0 || !m_multi)
        return;
    // Removing an unfinished transfer closes its connection: nothing more
    // is read for it and nothing of it is kept for the next request.
    ++m_depth;
    m_api->multi_remove_handle(m_multi, easy);
    --m_depth;
}

int CurlDriver::socketCallback(CURL *, curl_socket_t socket, int what, void *driver, void *)
{
    auto *self = static_cast<CurlDriver *>(driver);
    if (what == CURL_POLL_REMOVE)
        self->unwatch(socket);
    else
        self->watch(socket, what);
    return 0;
}

int CurlDriver::timerCallback(CURLM *, long timeoutMs, void *driver)
{
    auto *self = static_cast<CurlDriver *>(driver);
    // Even a timeout of zero waits for the event loop: libcurl is not to be
    // called from inside its own callback.
    if (timeoutMs < 0)
        self->m_timer.stop();
    else
        self->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlDriver::watch(curl_socket_t socket, int what)
{
    Watch &watch = m_watches[socket];
    const auto want = [&](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type, bool wanted,
                          int event) {
        if (!wanted) {
            retire(std::move(notifier));
            return;
        }
        if (notifier)
            return;
        notifier = std::make_unique<QSocketNotifier>(socket, type);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, socket, event] {
            if (event == CURL_CSELECT_IN)
                emit readable(socket);
            act(socket, event);
        });
    };
    want(watch.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    want(watch.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
}

void CurlDriver::unwatch(curl_socket_t socket)
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end())
        return;
    retire(std::move(found->second.read));
    retire(std::move(found->second.write));
    m_watches.erase(found);
}

void CurlDriver::act(curl_socket_t socket, int events)
{
    if (m_depth != 0)
        return;
    int running = 0;
    ++m_depth;
    const CURLMcode code = m_api->multi_socket_action(m_multi, socket, events, &running);
    --m_depth;
    // A socket libcurl has just let go of may still report once: harmless.
    // Anything else means the multi handle itself is broken.
    if (code != CURLM_OK && code != CURLM_BAD_SOCKET)
        qWarning("libcurl: multi_socket_action failed (%d)", int(code));
    collect();
}

void CurlDriver::collect()
{
    std::vector<std::pair<Done, CURLcode>> ended;
    int left = 0;
    ++m_depth;
    while (CURLMsg *message = m_api->multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        m_api->multi_remove_handle(m_multi, easy);
        m_added.erase(easy);
        const auto found = m_running.find(easy);
        if (found != m_running.end()) {
            ended.emplace_back(std::move(found->second), code);
            m_running.erase(found);
        }
    }
    --m_depth;
    // Told after libcurl has returned: whoever is told may start or cancel
    // transfers, or delete this driver with the rest of its owner.
    for (auto &[done, code] : ended) {
        if (done)
            done(code);
    }
}

} // namespace vsu
