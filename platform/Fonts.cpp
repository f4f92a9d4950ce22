#include "platform/Fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QRawFont>
#include <QtEndian>

#include <cmath>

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

namespace {

quint16 bigEndian16(const QByteArray &table, int offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(table.constData()) + offset);
}

} // namespace

bool gaspSmooths(const QByteArray &gasp, int pixelSize)
{
    if (gasp.size() < 4)
        return true;
    const int ranges = bigEndian16(gasp, 2);
    for (int i = 0; i < ranges && 4 + 4 * i + 4 <= gasp.size(); ++i) {
        if (pixelSize <= bigEndian16(gasp, 4 + 4 * i))
            return (bigEndian16(gasp, 6 + 4 * i) & 0x0002) != 0; // GASP_DOGRAY
    }
    return true;
}

QFont designFont(const QString &family, int pixelHeight, bool bold, bool underline)
{
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setUnderline(underline);
    font.setStyleHint(QFont::SansSerif);
    // The designed text output places each glyph at its whole-pixel hinted
    // advance, with no kerning and no ligatures: fractional advances would
    // be rounded glyph by glyph into uneven gaps ("Cám aras"), and shaping
    // would turn "fi" into one glyph the design never draws.
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    // The face says at which sizes its glyphs are meant to be smoothed;
    // Tahoma, for one, is drawn in whole pixels up to 16, which is what makes
    // its bold stems two pixels wide. FreeType does not read that table, so
    // it is honoured here. Its sizes are device pixels: where each window
    // pixel is two device pixels, an 11-pixel font is drawn at 22.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int devicePixels = static_cast<int>(std::lround(pixelHeight * ratio));
    const QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid() && !gaspSmooths(raw.fontTable("gasp"), devicePixels))
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping));
    return font;
}

WindowsExtent windowsExtent(int winAscent, int winDescent, int unitsPerEm, int pixelSize)
{
    if (unitsPerEm <= 0)
        return {};
    const auto scaled = [&](int units) {
        return static_cast<int>(std::lround(static_cast<double>(units) * pixelSize / unitsPerEm));
    };
    return {scaled(winAscent), scaled(winDescent)};
}

namespace {

WindowsExtent extentOf(const QFont &font)
{
    // Measured once per face, size and style.
    static QHash<QString, WindowsExtent> cache;
    const QString key = font.key();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    const QByteArray head = raw.isValid() ? raw.fontTable("head") : QByteArray();
    WindowsExtent extent;
    if (os2.size() >= 78 && head.size() >= 20) {
        const auto u16 = [](const QByteArray &table, int offset) { return int(bigEndian16(table, offset)); };
        const int pixelSize = static_cast<int>(std::lround(raw.pixelSize()));
        extent = windowsExtent(u16(os2, 74), u16(os2, 76), u16(head, 18), pixelSize);
    }
    if (extent.height() <= 0) {
        const QFontMetrics fm(font);
        extent = {fm.ascent(), fm.height() - fm.ascent()};
    }
    cache.insert(key, extent);
    return extent;
}

} // namespace

int designLineHeight(const QFont &font)
{
    return extentOf(font).height();
}

int designAscent(const QFont &font)
{
    return extentOf(font).ascent;
}

} // namespace vsu
