#include "platform/ShellOpen.h"

#include <QDesktopServices>

namespace vsu {

bool isShellOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"mailto");
}

void shellOpen(const QUrl &url)
{
    if (isShellOpenable(url))
        QDesktopServices::openUrl(url);
}

QUrl mailAddress(const QString &address)
{
    return QUrl(QStringLiteral("mailto:") + address);
}

} // namespace vsu
