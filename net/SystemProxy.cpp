/*
 * Passes proxy questions to a single ProxyLookups, made at first use, and finds the helper program
 * that it starts. A program set through useProxyHelper takes precedence over the installed and
 * built ones.
 */
#include "net/SystemProxy.h"

#include "net/ProxyLookups.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace vsu {

namespace {

QString &chosenHelper()
{
    static QString program;
    return program;
}

ProxyLookups &lookups()
{
    // The application owns the object and deletes it; the QPointer then turns null instead of
    // dangling.
    static QPointer<ProxyLookups> lookups;
    if (!lookups)
        lookups = new ProxyLookups(&proxyHelperProgram, {}, QCoreApplication::instance());
    return *lookups;
}

} // namespace

QString proxyHelperProgram()
{
    if (!chosenHelper().isEmpty())
        return chosenHelper();
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList candidates = {dir + QStringLiteral("/../lib/vistaurbe/vistaurbe-proxy"),
                              dir + QStringLiteral("/vistaurbe-proxy")};
#ifdef VSU_BUILT_PROXY_HELPER
    candidates << QStringLiteral(VSU_BUILT_PROXY_HELPER);
#endif
    // The first executable file wins, its ".." and links resolved; an empty result means no helper
    // was found.
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

void useProxyHelper(const QString &program)
{
    chosenHelper() = program;
}

void findSystemProxy(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer)
{
    lookups().find(url, limitMs, context, std::move(answer));
}

void forgetSystemProxy()
{
    lookups().forget();
}

} // namespace vsu
