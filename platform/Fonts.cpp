#include "platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace vsu {

namespace {

bool hasFamily(const QString &family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// Debian's fonts-wine ships Tahoma and MS Sans Serif faces outside the
// system's font paths; they are metric-compatible with the originals.
void addWineFace(const QString &family, const QStringList &files)
{
    if (hasFamily(family))
        return;
    for (const QString &file : files) {
        const QString path = QStringLiteral("/usr/share/wine/fonts/") + file;
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}

} // namespace

void installFontSubstitutes()
{
    addWineFace(QStringLiteral("Tahoma"), {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")});
    addWineFace(QStringLiteral("MS Sans Serif"), {QStringLiteral("ms_sans_serif.ttf")});

    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans")};
    if (!hasFamily(QStringLiteral("Verdana")))
        QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")});
    if (!hasFamily(QStringLiteral("Arial")))
        QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    if (!hasFamily(QStringLiteral("Tahoma")))
        QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans")});
    if (!hasFamily(QStringLiteral("MS Sans Serif")))
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
}

QFont designFont(const QString &family, int pixelHeight, bool bold, bool underline)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace vsu
