/*
 * Runs single loads with limits fitted to a proxy lookup, and reads /proc to see what other
 * processes are doing. The lookup object made here takes its time from a plain field, so a test
 * can step past a waiting period without sleeping. The /proc readers treat a process that has gone
 * as an ordinary case and return a neutral value.
 */
#include "support/ProxyScripts.h"

#include "support/Fixtures.h"
#include "viewer/FailureText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace vsu::test {

QString retryIn30()
{
    return QStringLiteral(" La configuración del proxy se volverá a consultar dentro de 30 segundos.");
}

Reply script(const QByteArray &text)
{
    Reply reply;
    reply.contentType = "application/x-ns-proxy-autoconfig";
    reply.body = text;
    return reply;
}

FetchLimits proxyLimits()
{
    FetchLimits limits = quickLimits();
    limits.proxyLookupMs = kLookupMs;
    // Leaves 3 seconds for the fetch after a lookup that uses up its own 2, so the lookup limit is
    // reached before the whole deadline of 5 seconds.
    limits.deadlineMs = kLookupMs + 3000;
    limits.inactivityMs = 1500;
    return limits;
}

LoadResult loadOnce(Loader &loader, const QString &address, const FetchLimits &limits)
{
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(address);
    loader.load(request);
    if (!finished.wait(limits.deadlineMs + 3000))
        return {};
    return finished.takeFirst().at(0).value<LoadResult>();
}

QString words(const LoadResult &result)
{
    return result.what.kind == Interpretation::Failed ? failureText(result.what.error, result.url) : QString();
}

qint64 helpersCpuTicks()
{
    qint64 ticks = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // The name stands in parentheses and may itself hold spaces or a parenthesis, hence the
        // search for the last one. Linux keeps only 15 bytes of a process name, so a prefix is
        // compared.
        if (close < 0 || !line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1).startsWith("vistaurbe-prox"))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state, ppid, ... utime is the 12th, stime the 13th.
        if (fields.size() > 12 && fields.at(1) == self.toLatin1())
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

OwnLookups::OwnLookups(const QString &program)
    : lookups([program] { return program; }, [this] { return now; })
{
}

ProxyFinder OwnLookups::finder()
{
    // The finder holds this, so the OwnLookups must outlive it.
    return [this](const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer) {
        lookups.find(url, limitMs, context, std::move(answer));
    };
}

QByteArray procField(pid_t pid, const char *file, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed();
    }
    return {};
}

char procState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // In "12 (a b) S 1" the last parenthesis is at 7 and the state at 9. With no parenthesis, -1 +
    // 2 gives 1, which the next line turns away.
    const qsizetype at = line.lastIndexOf(')') + 2;
    return at > 1 && at < line.size() ? line.at(at) : '?';
}

} // namespace vsu::test
