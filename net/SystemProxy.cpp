#include "net/SystemProxy.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <proxy.h>

namespace vsu {

QByteArray curlProxyFor(const QList<QByteArray> &proxies)
{
    for (const QByteArray &entry : proxies) {
        const QUrl proxy = QUrl::fromEncoded(entry);
        const QString scheme = proxy.scheme().toLower();
        if (scheme == u"direct")
            return {};
        QString curlScheme;
        if (scheme == u"http")
            curlScheme = QStringLiteral("http");
        else if (scheme == u"socks" || scheme == u"socks5")
            curlScheme = QStringLiteral("socks5h"); // names are looked up by the proxy, as a browser does
        else if (scheme == u"socks4")
            curlScheme = QStringLiteral("socks4a");
        else
            continue; // a kind libcurl cannot use here: the next one
        if (proxy.host().isEmpty())
            continue;
        QUrl address = proxy;
        address.setScheme(curlScheme);
        address.setPath({});
        return address.toEncoded();
    }
    return {};
}

namespace {

// One thread of our own asks libproxy, one address at a time, and is never
// joined: a proxy script that never arrives holds it, and nothing else. The
// program's end does not wait for it (Qt's own proxy query would: its
// thread is joined at exit). Its state is never freed, so that nothing it
// waits on is destroyed under it at exit.
struct Lookups {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
};

constexpr std::size_t kMaxQueued = 16; // older questions' askers have given up by then

Lookups &lookups()
{
    static Lookups *const state = [] {
        auto *created = new Lookups;
        std::thread([created] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(created->mutex);
                    created->wake.wait(lock, [created] { return !created->queue.empty(); });
                    job = std::move(created->queue.front());
                    created->queue.pop_front();
                }
                job();
            }
        }).detach();
        return created;
    }();
    return *state;
}

QByteArray askLibproxy(const QUrl &url)
{
    static pxProxyFactory *const factory = px_proxy_factory_new(); // asked from the lookup thread alone
    if (!factory)
        return {};
    char **answer = px_proxy_factory_get_proxies(factory, url.toEncoded().constData());
    QList<QByteArray> proxies;
    for (char **entry = answer; entry && *entry; ++entry)
        proxies << QByteArray(*entry);
    if (answer)
        px_proxy_factory_free_proxies(answer);
    return curlProxyFor(proxies);
}

} // namespace

void findSystemProxy(const QUrl &url, QObject *context, std::function<void(QByteArray)> answer)
{
    QPointer<QObject> target(context);
    Lookups &state = lookups();
    std::lock_guard lock(state.mutex);
    if (state.queue.size() >= kMaxQueued)
        state.queue.pop_front();
    state.queue.push_back([url, target, answer = std::move(answer)]() mutable {
        const QByteArray proxy = askLibproxy(url);
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [target, answer = std::move(answer), proxy] {
                if (target)
                    answer(proxy);
            }, Qt::QueuedConnection);
        }
    });
    state.wake.notify_one();
}

} // namespace vsu
