/*
 * Builds the About dialog's notice from two settings; TForm2 hands the joined text to Label1.
 */
#include "about/Notice.h"

namespace vsu {

QStringList noticeLines(const QString &firstLine, const QString &providerSite)
{
    // Empty entries count as lines: join keeps them, so dropping one moves the text below up.
    return {
        firstLine,
        QString(46, u'_'),
        QString(),
        QStringLiteral("Derechos de los Medios:"),
        QString(),
        QStringLiteral(" "),
        QStringLiteral(" "),
        QStringLiteral("General de Tráfico, y son expuestas en la web \"%1\".").arg(providerSite),
        QString(),
        QString(),
        QStringLiteral("de las cámaras sin previo aviso."),
    };
}

QString noticeText(const QString &firstLine, const QString &providerSite)
{
    // Eleven lines give ten breaks, none after the last.
    return noticeLines(firstLine, providerSite).join(QStringLiteral("\r\n"));
}

} // namespace vsu
