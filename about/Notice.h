// The About dialog's media-rights notice: eleven lines, each centred.
#pragma once

#include <QString>
#include <QStringList>

namespace vsu {

QStringList noticeLines(const QString &firstLine, const QString &providerSite);
// The lines joined with CR LF, as the notice label takes them.
QString noticeText(const QString &firstLine, const QString &providerSite);

} // namespace vsu
