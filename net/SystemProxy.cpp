#include "net/SystemProxy.h"

#include <QFutureWatcher>
#include <QNetworkProxyFactory>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vsu {

QByteArray systemProxyFor(const QUrl &url)
{
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy &proxy : proxies) {
        QByteArray scheme;
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
        case QNetworkProxy::DefaultProxy:
            return {};
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            scheme = "http";
            break;
        case QNetworkProxy::Socks5Proxy:
            scheme = "socks5h"; // names are looked up by the proxy, as a browser does
            break;
        default:
            continue;
        }
        QUrl address;
        address.setScheme(QString::fromLatin1(scheme));
        address.setHost(proxy.hostName());
        address.setPort(proxy.port());
        address.setUserName(proxy.user());
        address.setPassword(proxy.password());
        return address.toEncoded();
    }
    return {};
}

namespace {

// Lookups have threads of their own: one held by a proxy script that never
// arrives must not hold up the pool the pictures are decoded on, nor the
// program's exit (the pool is never torn down).
QThreadPool &lookupThreads()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(4);
        threads->setExpiryTimeout(5000);
        return threads;
    }();
    return *pool;
}

} // namespace

void findSystemProxy(const QUrl &url, QObject *context, std::function<void(QByteArray)> answer)
{
    auto *watcher = new QFutureWatcher<QByteArray>(context);
    QObject::connect(watcher, &QFutureWatcher<QByteArray>::finished, context,
                     [watcher, answer = std::move(answer)] {
                         const QByteArray proxy = watcher->result();
                         watcher->deleteLater();
                         answer(proxy);
                     });
    watcher->setFuture(QtConcurrent::run(&lookupThreads(), [url] { return systemProxyFor(url); }));
}

} // namespace vsu
