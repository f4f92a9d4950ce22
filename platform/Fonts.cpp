#include "platform/Fonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QHash>
#include <QRawFont>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace vsu {

namespace {

// A face registered from its file's bytes, with what the designed fonts
// read of it: so that no font is matched against the system's fonts only to
// read its table.
struct RegisteredFace {
    QString family; // case-folded
    bool bold = false;
    bool italic = false;
    QByteArray gasp; // empty: the face has none
};

// Read on the window's thread only: filled once before the first window.
struct FamilySetup {
    // Every family, as Qt lists it: asked a few times, so not folded and
    // hashed whole (a thousand names and more on a desktop with many fonts).
    QStringList installed;
    QHash<QString, QString> standIn; // designed family -> the face it is drawn in
    QList<RegisteredFace> registered;
};

FamilySetup &familySetup()
{
    static FamilySetup setup;
    return setup;
}

quint16 bigEndian16(const QByteArray &table, int offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(table.constData()) + offset);
}

quint32 bigEndian32(const QByteArray &table, qsizetype offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(table.constData()) + offset);
}

// A table of a TrueType or OpenType file (not a collection), sharing its
// bytes; empty when the file has none.
QByteArray sfntTable(const QByteArray &file, const char tag[4])
{
    if (file.size() < 12)
        return {};
    const quint32 tables = bigEndian16(file, 4);
    for (quint32 i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        if (record + 16 > file.size())
            break;
        if (std::memcmp(file.constData() + record, tag, 4) != 0)
            continue;
        const qsizetype offset = bigEndian32(file, record + 8);
        const qsizetype length = bigEndian32(file, record + 12);
        if (offset > file.size() || length > file.size() - offset)
            return {};
        return QByteArray::fromRawData(file.constData() + offset, length);
    }
    return {};
}

bool hasFamily(const QString &family)
{
    return familySetup().installed.contains(family, Qt::CaseInsensitive);
}

// The font files are mapped for the program's life: Qt registers each face
// and draws from these bytes, so that no file is opened twice (once to
// register it, again for each thread that draws it).
// (Kept to the process's very end: Qt's font engines may outlive the
// application object.)
QList<QFile *> &mappedFaces()
{
    static auto *files = new QList<QFile *>;
    return *files;
}

// Debian's fonts-wine ships Tahoma and MS Sans Serif faces outside the
// system's font paths; they are metric-compatible with the originals.
void addWineFace(const QString &family, const QStringList &files)
{
    if (hasFamily(family))
        return;
    for (const QString &file : files) {
        auto *face = new QFile(QStringLiteral("/usr/share/wine/fonts/") + file);
        uchar *bytes = face->open(QIODevice::ReadOnly) ? face->map(0, face->size()) : nullptr;
        if (bytes == nullptr) {
            delete face;
            continue;
        }
        mappedFaces() << face;
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(face->size()));
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QByteArray head = sfntTable(data, "head");
        const quint16 macStyle = head.size() >= 46 ? bigEndian16(head, 44) : 0;
        for (const QString &added : QFontDatabase::applicationFontFamilies(id)) {
            familySetup().installed.append(added);
            familySetup().registered.append(
                {added.toCaseFolded(), (macStyle & 1) != 0, (macStyle & 2) != 0, sfntTable(data, "gasp")});
        }
    }
}

} // namespace

void installFontSubstitutes()
{
    FamilySetup &setup = familySetup();
    setup.installed = QFontDatabase::families();
    setup.standIn.clear();

    addWineFace(QStringLiteral("Tahoma"), {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")});
    addWineFace(QStringLiteral("MS Sans Serif"), {QStringLiteral("ms_sans_serif.ttf")});

    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans")};
    const QStringList dejaVu = {QStringLiteral("DejaVu Sans")};
    const std::pair<QString, QStringList> designed[] = {
        {QStringLiteral("Verdana"), dejaVu},
        {QStringLiteral("Arial"), sans},
        {QStringLiteral("Tahoma"), dejaVu},
        {QStringLiteral("MS Sans Serif"), sans},
    };
    for (const auto &[family, substitutes] : designed) {
        if (hasFamily(family))
            continue;
        // Any font that names the face finds its stand-in; the designed
        // fonts name the stand-in itself, so that Qt never searches the
        // system's fonts for a face it does not have (a sort of every
        // installed font per request).
        QFont::insertSubstitutions(family, substitutes);
        for (const QString &substitute : substitutes) {
            if (hasFamily(substitute)) {
                setup.standIn.insert(family, substitute);
                break;
            }
        }
    }
}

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

namespace {

// A face's smoothing table, read once per face: a font of its own for each
// size would be matched against the system's fonts once more. Empty when the
// face has none; nothing when Qt has no face at all.
std::optional<QByteArray> gaspOf(const QFont &font)
{
    static QHash<QString, std::optional<QByteArray>> tables;
    const QString key = font.family() + QLatin1Char('/') + QString::number(font.weight())
        + QLatin1Char('/') + QString::number(int(font.style()));
    if (const auto found = tables.constFind(key); found != tables.constEnd())
        return *found;
    // A face of our own: its table from its bytes, the face of the same
    // style first (Qt draws a style a family lacks from another face).
    const QString family = font.family().toCaseFolded();
    const bool bold = font.weight() >= QFont::Bold;
    const bool italic = font.style() != QFont::StyleNormal;
    const RegisteredFace *own = nullptr;
    for (const RegisteredFace &face : familySetup().registered) {
        if (face.family == family && (own == nullptr || (face.bold == bold && face.italic == italic)))
            own = &face;
    }
    if (own != nullptr) {
        tables.insert(key, own->gasp);
        return own->gasp;
    }
    const QRawFont raw = QRawFont::fromFont(font);
    const std::optional<QByteArray> table = raw.isValid() ? std::optional(raw.fontTable("gasp")) : std::nullopt;
    tables.insert(key, table);
    return table;
}

} // namespace

QFont designFont(const QString &family, int pixelHeight, bool bold, bool underline)
{
    QFont font(familySetup().standIn.value(family, family));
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
    // Tahoma, for one, is drawn in whole pixels up to 16. FreeType does not
    // read that table, so it is honoured here. Its sizes are device pixels:
    // where each window pixel is two device pixels, an 11-pixel font is
    // drawn at 22.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const int devicePixels = static_cast<int>(std::lround(pixelHeight * ratio));
    const std::optional<QByteArray> gasp = gaspOf(font);
    if (gasp && !gaspSmooths(*gasp, devicePixels))
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferNoShaping));
    return font;
}

namespace {

constexpr int kDesignedBoldStem = 2;    // pixels, at
constexpr int kDesignedBoldHeight = 11; // this character height

// The width of a face's "l", a bare stem in the faces the windows use, in
// its outline (no grid fitting) at a large size.
qreal outlineStem(QFont font, bool bold)
{
    font.setPixelSize(256);
    font.setBold(bold);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(QStringLiteral("l")) : QList<quint32>();
    if (glyphs.size() != 1 || glyphs.first() == 0)
        return 0;
    return raw.pathForGlyph(glyphs.first()).boundingRect().width();
}

// The width of the same stem as the font draws it: its first run of dark
// pixels across the middle of the glyph.
int drawnStem(const QFont &font)
{
    const int size = std::max(8, QFontInfo(font).pixelSize());
    QImage image(2 * size, 2 * size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(size / 2, 3 * size / 2), QStringLiteral("l"));
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    if (top < 0)
        return 0;
    const int middle = (top + bottom) / 2;
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
        if (qGray(image.pixel(x, middle)) < 128)
            ++run;
        else if (run > 0)
            break;
    }
    return run;
}

} // namespace

int boldColumns(const QFont &font)
{
    if (!font.bold())
        return 0;
    static QHash<QString, int> cache;
    const QString key = font.key() + QLatin1Char('/') + QString::number(int(font.styleStrategy()));
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    int columns = 0;
    const qreal bold = outlineStem(font, true);
    const qreal regular = outlineStem(font, false);
    if (bold > 0 && regular > 0 && bold < regular * 1.1) {
        const int pixels = QFontInfo(font).pixelSize();
        const int designed = kDesignedBoldStem * pixels / kDesignedBoldHeight;
        columns = std::max(0, designed - drawnStem(font));
    }
    cache.insert(key, columns);
    return columns;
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
