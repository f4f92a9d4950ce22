// The Spanish words the view shows when a load fails: one sentence per
// failure, the short error page, and size limits as the user reads them.
#pragma once

#include "net/Response.h"

#include <QString>
#include <QUrl>

namespace vsu {

// A size limit as the user reads it: "16 MiB", or bytes when not whole MiB.
QString sizeWords(qint64 bytes);

// One sentence in Spanish saying why the address could not be shown.
QString failureText(const LoadError &error, const QUrl &url);
// The heading of that page: the picture or the page could not be loaded.
QString errorPageTitle(const QUrl &url);
// Said once when no proxy helper can be started and only the proxy
// variables are followed.
QString desktopProxyUnreadText();
// The short page the view shows for a failed load.
QString errorPageHtml(const QUrl &url, const LoadError &error);

} // namespace vsu
