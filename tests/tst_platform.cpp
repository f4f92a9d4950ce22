// The platform proper: the 96-dpi rule, how text is measured and drawn, and
// Qt's own texts in Spanish.
#include "platform/DesignScale.h"
#include "platform/DesignText.h"
#include "platform/Fonts.h"
#include "platform/Placement.h"
#include "platform/Spanish.h"
#include "platform/TextFaces.h"
#include "about/Unit2.h"
#include "support/Fixtures.h"
#include "viewer/Unit1.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <array>

using namespace vsu;

class tst_Platform : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }

    void designScaleRule();
    void designedSizesAtOtherDpi_data();
    void designedSizesAtOtherDpi();
    void windowsExtentOfFaces_data();
    void windowsExtentOfFaces();
    void aboutDialogAtOtherDpi_data();
    void aboutDialogAtOtherDpi();
    void boldIsDrawnBold();
    void glyphsAtWholePixelAdvances_data();
    void glyphsAtWholePixelAdvances();
    void spanishStandardButtons();
    void frameKeptOnScreen_data();
    void frameKeptOnScreen();
    void windowsStayOnScreen();
    void codePointSets_data();
    void codePointSets();
    void cmapTablesRead_data();
    void cmapTablesRead();
    void faceCoverageIsTheFontsOwn_data();
    void faceCoverageIsTheFontsOwn();
};

// Catches: scaling at 96 dpi, or a scale that ignores the height of "0".
void tst_Platform::designScaleRule()
{
    int askedFor = 0;
    const auto zero = [&askedFor](int pixels) { askedFor = pixels; return pixels + 2; };
    const DesignScale same = designScale(96, 11, zero);
    QVERIFY(same.isIdentity());
    QCOMPARE(same.px(441), 441);
    QCOMPARE(askedFor, 0); // not even measured

    const DesignScale large = designScale(120, 11, zero);
    QCOMPARE(askedFor, 14); // 11 × 120 ÷ 96 = 13.75
    QCOMPARE(large.numerator(), 16);
    QCOMPARE(large.px(441), 543); // 441 × 16 ÷ 13 = 542.77
    QCOMPARE(large.px(QPoint(229, 163)), QPoint(282, 201));
    QCOMPARE(large.fontPx(11), 14);

    const DesignScale exact = designScale(144, 11, [](int) { return 13; });
    QVERIFY(exact.isIdentity());
}

void tst_Platform::designedSizesAtOtherDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QPoint>("place");
    // Tahoma at 11 × dpi ÷ 96 pixels, the Windows height of "0" at that size
    // (13, 17, 21, 27), and every designed length times that ÷ 13.
    QTest::newRow("96") << 96 << QSize(441, 377) << QPoint(229, 163);
    QTest::newRow("120") << 120 << QSize(577, 493) << QPoint(299, 213);
    QTest::newRow("144") << 144 << QSize(712, 609) << QPoint(370, 263);
    QTest::newRow("192") << 192 << QSize(916, 783) << QPoint(476, 339);
}

// Catches: the 96-dpi rule measuring "0" with the font's own line height
// rather than the Windows one (which gave 14/13 at 120 dpi), or rounding the
// scaled font the wrong way.
void tst_Platform::designedSizesAtOtherDpi()
{
    QFETCH(int, dpi);
    QFETCH(QSize, client);
    QFETCH(QPoint, place);
    const DesignScale scale = designScale(dpi, 11, [](int pixels) {
        return designLineHeight(designFont(QStringLiteral("Tahoma"), pixels));
    });
    QCOMPARE(scale.px(QSize(441, 377)), client);
    QCOMPARE(scale.px(QPoint(229, 163)), place);
}

void tst_Platform::aboutDialogAtOtherDpi_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QPoint>("place");
    // MS Sans Serif's stand-in has bitmap sizes only (its "0" is 13 at every
    // size): the designed 13 grows with the font instead, 17 at 120 dpi and
    // 20 at 144, and the dialog with it.
    QTest::newRow("96") << 96 << QSize(532, 281) << QPoint(192, 114);
    QTest::newRow("120") << 120 << QSize(696, 367) << QPoint(251, 149);
    QTest::newRow("144") << 144 << QSize(818, 432) << QPoint(295, 175);
}

// Catches: an About dialog that keeps its 96-dpi size on a larger setting
// while the main window grows, because its face measures the same at every
// size.
void tst_Platform::aboutDialogAtOtherDpi()
{
    QFETCH(int, dpi);
    QFETCH(QSize, client);
    QFETCH(QPoint, place);
    const QString family = QStringLiteral("MS Sans Serif");
    const DesignScale scale = designScale(dpi, 11, [&](int pixels) { return designZeroHeight(family, 11, pixels); });
    QCOMPARE(scale.px(QSize(532, 281)), client);
    QCOMPARE(scale.px(QPoint(192, 114)), place);
}

void tst_Platform::windowsExtentOfFaces_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("height");
    QTest::newRow("Tahoma") << QStringLiteral("Tahoma") << false << 13;
    QTest::newRow("Tahoma bold") << QStringLiteral("Tahoma") << true << 13;
    QTest::newRow("Verdana bold") << QStringLiteral("Verdana") << true << 13;
}

// Catches: text measured with the face's typographic metrics (11 for the
// Tahoma stand-in, which sets "use typo metrics") instead of its Windows
// ascent and descent, which the designed windows used.
void tst_Platform::windowsExtentOfFaces()
{
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(int, height);
    QCOMPARE(designLineHeight(designFont(family, 11, bold)), height);
    // Tahoma's own figures: ascent 2049, descent 423 in 2048 units.
    QCOMPARE(windowsExtent(2049, 423, 2048, 11).ascent, 11);
    QCOMPARE(windowsExtent(2049, 423, 2048, 11).height(), 13);
    QCOMPARE(windowsExtent(2049, 423, 2048, 14).height(), 17);
    QCOMPARE(windowsExtent(2049, 423, 0, 11).height(), 0);
}

// Catches: bold designed texts that come out as thin as the regular face
// (smoothed glyphs of the Tahoma stand-in have one-pixel grey stems; its
// grid-fitting table asks for whole pixels at this size).
void tst_Platform::boldIsDrawnBold()
{
    const auto stroke = [](const QFont &font) { // mean width of the dark runs along each row
        QImage image(200, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(4, 20, QStringLiteral("Aceptar Derechos"));
        }
        int runs = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            bool inside = false;
            for (int x = 0; x < image.width(); ++x) {
                const bool ink = qGray(image.pixel(x, y)) < 128;
                dark += ink;
                runs += ink && !inside;
                inside = ink;
            }
        }
        return runs == 0 ? 0.0 : double(dark) / runs;
    };
    const double regular = stroke(designFont(QStringLiteral("Tahoma"), 11));
    const double bold = stroke(designFont(QStringLiteral("Tahoma"), 11, true));
    QVERIFY2(bold >= regular * 1.4, qPrintable(QStringLiteral("%1 against %2").arg(bold).arg(regular)));
    QVERIFY(!gaspSmooths(QByteArray::fromHex("00010003" "00080000" "00100001" "ffff0003"), 11));
    QVERIFY(gaspSmooths(QByteArray::fromHex("00010003" "00080000" "00100001" "ffff0003"), 17));
    QVERIFY(gaspSmooths(QByteArray(), 11));
}

// Catches: Qt's own buttons and dialogs left in English on a non-Spanish
// system.
void tst_Platform::spanishStandardButtons()
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm")))
        QSKIP("Qt's Spanish translation is not installed here");
    QVERIFY(installSpanishTranslation(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Sí"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("No"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));
}

// Catches: text in the design's faces set at fractional advances, which the
// whole-pixel glyphs then round unevenly ("Cám aras": two letters touching,
// then a gap), or shaped with ligatures the design never draws ("fi" in
// "Tráfico"); and, where a window pixel is two device pixels, glyphs drawn
// at 22 pixels but placed at twice the 11-pixel advances (gaps of 2 and 5
// device pixels in "Cámaras"). Each glyph must be the character's own, at
// the face's hinted whole-pixel advance for the device's pixel size.
void tst_Platform::glyphsAtWholePixelAdvances_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<qreal>("ratio");
    const struct {
        const char *name, *family, *text;
        bool bold;
    } rows[] = {
        {"menu bar", "Tahoma", "Cámaras", false},
        {"menu item", "Tahoma", "Sta. Engracia/José Abascal", false},
        {"bold notice", "Tahoma", "Tráfico", true},
        {"notice", "Tahoma", "de las cámaras", false},
        {"ligature pairs", "Tahoma", "fi fl ffi", false},
        {"gauge", "Verdana", "100%", true},
    };
    for (const qreal ratio : {1.0, 2.0}) {
        for (const auto &row : rows) {
            QTest::addRow("%s at %g", row.name, ratio)
                << QString::fromUtf8(row.family) << QString::fromUtf8(row.text) << row.bold << ratio;
        }
    }
}

void tst_Platform::glyphsAtWholePixelAdvances()
{
    QFETCH(QString, family);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(qreal, ratio);
    const QFont font = designFont(family, 11, bold);
    const int devicePixels = int(11 * ratio);
    // The face alone at the device pixel size, as FreeType hints it for the
    // way it is drawn there (whole pixels or smoothed): its own advances.
    QFont atDeviceSize = designFont(family, devicePixels, bold);
    atDeviceSize.setStyleStrategy(font.styleStrategy());
    const QRawFont reference = QRawFont::fromFont(atDeviceSize);
    QVERIFY(reference.isValid());
    if (!QFontInfo(atDeviceSize).family().contains(family == u"Verdana" ? u"DejaVu" : u"Tahoma"))
        QSKIP(qPrintable(QStringLiteral("the stand-in face is not installed: %1").arg(QFontInfo(atDeviceSize).family())));
    const QList<quint32> own = reference.glyphIndexesForString(text);
    const QList<QPointF> advances = reference.advancesForGlyphIndexes(own);

    // One glyph per character, its own (no ligature), at those advances.
    QTextLayout layout(text, deviceFont(font, ratio));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs.first().glyphIndexes(), own);
    QList<int> expected;
    int x = 0;
    for (const QPointF &advance : advances) {
        expected << x;
        x += int(advance.x());
    }
    QCOMPARE(deviceGlyphPositions(font, text, ratio), expected);

    // Drawn from window pixels onto a device of that ratio, the line is the
    // face drawn by itself at the device size (at the weight the face has
    // there): the same pixels.
    const QSize window(200, 20);
    QImage drawn(window * ratio, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        p.setFont(font);
        p.setPen(Qt::black);
        drawDesignText(&p, QPoint(3, 15), text);
    }
    QImage alone(window * ratio, QImage::Format_RGB32);
    alone.fill(Qt::white);
    {
        QPainter p(&alone);
        p.setFont(atDeviceSize);
        p.setPen(Qt::black);
        drawDesignText(&p, QPoint(int(3 * ratio), int(15 * ratio)), text);
    }
    drawn.setDevicePixelRatio(1);
    QVERIFY(drawn == alone);
}

// Catches: a window moved although it fits, moved further than it needs,
// or, larger than the screen, pushed past its top-left corner (the caption
// out of reach).
void tst_Platform::frameKeptOnScreen_data()
{
    QTest::addColumn<QPoint>("designed");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect desktop(0, 0, 1024, 768);
    QTest::newRow("fits") << QPoint(229, 163) << QSize(443, 421) << desktop << QPoint(229, 163);
    QTest::newRow("fits to the pixel") << QPoint(229, 163) << QSize(795, 605) << desktop << QPoint(229, 163);
    QTest::newRow("one pixel over") << QPoint(229, 163) << QSize(796, 606) << desktop << QPoint(228, 162);
    QTest::newRow("640x480") << QPoint(229, 163) << QSize(443, 421) << QRect(0, 0, 640, 480) << QPoint(197, 59);
    QTest::newRow("only across") << QPoint(192, 114) << QSize(534, 302) << QRect(0, 0, 640, 480) << QPoint(106, 114);
    QTest::newRow("taller than the screen") << QPoint(476, 339) << QSize(917, 817) << QRect(0, 0, 1280, 800)
                                            << QPoint(363, 0);
    QTest::newRow("larger both ways") << QPoint(229, 163) << QSize(2000, 2000) << QRect(0, 0, 640, 480)
                                      << QPoint(0, 0);
    QTest::newRow("under a top panel") << QPoint(229, 10) << QSize(443, 421) << QRect(0, 32, 1024, 736)
                                       << QPoint(229, 32);
    QTest::newRow("before the area") << QPoint(-50, -20) << QSize(443, 421) << desktop << QPoint(0, 0);
    QTest::newRow("second screen") << QPoint(3100, 100) << QSize(443, 421) << QRect(1920, 0, 1280, 1024)
                                   << QPoint(2757, 100);
}

void tst_Platform::frameKeptOnScreen()
{
    QFETCH(QPoint, designed);
    QFETCH(QSize, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(fitFrameCorner(designed, frame, available), placed);
}

// Catches: a window shown at its designed corner although its frame then
// runs off the screen (a small screen, scale 2), or moved where it fits.
// Run on the designed desktop, on a small screen and at scale 2.
void tst_Platform::windowsStayOnScreen()
{
    QTemporaryDir dir;
    const Settings settings = test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir));
    TForm1 form(settings);
    TForm2 about(settings, &form);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const std::pair<QWidget *, QPoint> windows[] = {{&form, QPoint(229, 163)}, {&about, QPoint(192, 114)}};
    for (const auto &[window, designed] : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QRect frame = window->frameGeometry();
        qInfo() << window->objectName() << "frame" << frame << "on" << available;
        // Where it was designed wherever it fits there; else against the
        // edge it ran past; larger than the screen, at its start.
        const auto least = [](int at, int designedAt, int length, int areaStart, int areaLength) {
            if (length > areaLength)
                return at == areaStart;
            if (designedAt >= areaStart && designedAt + length <= areaStart + areaLength)
                return at == designedAt;
            return designedAt < areaStart ? at == areaStart : at + length == areaStart + areaLength;
        };
        QVERIFY(least(frame.x(), designed.x(), frame.width(), available.x(), available.width()));
        QVERIFY(least(frame.y(), designed.y(), frame.height(), available.y(), available.height()));
        if (frame.width() <= available.width() && frame.height() <= available.height())
            QVERIFY(available.contains(frame));
        window->hide();
    }
    // The window reads the faces for servers' text on a pool thread once it
    // is shown; ending the program before that is done would leave the
    // thread asking a font database that is gone.
    (void)TextFaces::installed();
}

namespace {

using Ranges = QList<CodePoints::Range>;

QByteArray be16(quint32 v)
{
    QByteArray bytes;
    bytes.append(char(v >> 8)).append(char(v));
    return bytes;
}
QByteArray be32(quint32 v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// A 'cmap' table holding one Unicode subtable (platform 3, encoding 10).
QByteArray cmapWith(const QByteArray &subtable)
{
    return be16(0) + be16(1) + be16(3) + be16(10) + be32(12) + subtable;
}

// Format 12: groups of (first, last, first glyph).
QByteArray format12(const QList<std::array<quint32, 3>> &groups)
{
    QByteArray table = be16(12) + be16(0) + be32(16 + 12 * quint32(groups.size())) + be32(0) + be32(quint32(groups.size()));
    for (const auto &group : groups)
        table += be32(group[0]) + be32(group[1]) + be32(group[2]);
    return table;
}

// Format 4: segments of (first, last, delta), each given its own glyph list
// when glyphs is not empty (the idRangeOffset form), and the closing 0xFFFF.
struct Segment {
    quint16 first, last, delta;
    QList<quint16> glyphs;
};
QByteArray format4(QList<Segment> segments)
{
    segments << Segment{0xFFFF, 0xFFFF, 1, {}};
    const qsizetype n = segments.size();
    QByteArray ends, starts, deltas, offsets, glyphs;
    qsizetype glyphsBefore = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ends += be16(segments[i].last);
        starts += be16(segments[i].first);
        deltas += be16(segments[i].delta);
        // From this segment's offset word to its glyphs after all the offsets.
        offsets += be16(segments[i].glyphs.isEmpty() ? 0 : quint32(2 * (n - i) + 2 * glyphsBefore));
        for (const quint16 glyph : segments[i].glyphs)
            glyphs += be16(glyph);
        glyphsBefore += segments[i].glyphs.size();
    }
    const QByteArray body = ends + be16(0) + starts + deltas + offsets + glyphs;
    return be16(4) + be16(quint32(14 + body.size())) + be16(0) + be16(quint32(2 * n)) + be16(0) + be16(0) + be16(0) + body;
}

} // namespace

// Faults caught: ranges kept unsorted, overlapping or adjacent, so that a
// code point is found in the wrong range or not at all; an intersection that
// drops the end of a range or keeps what only one set has.
void tst_Platform::codePointSets_data()
{
    QTest::addColumn<Ranges>("a");
    QTest::addColumn<Ranges>("b");
    QTest::addColumn<Ranges>("normalA");
    QTest::addColumn<Ranges>("both");
    QTest::newRow("empty") << Ranges{} << Ranges{{0x41, 0x5A}} << Ranges{} << Ranges{};
    QTest::newRow("unsorted, overlapping and adjacent merged")
        << Ranges{{0x61, 0x7A}, {0x41, 0x50}, {0x51, 0x5A}, {0x45, 0x48}, {0x100, 0x100}}
        << Ranges{{0x00, 0x10FFFF}}
        << Ranges{{0x41, 0x5A}, {0x61, 0x7A}, {0x100, 0x100}}
        << Ranges{{0x41, 0x5A}, {0x61, 0x7A}, {0x100, 0x100}};
    QTest::newRow("ends cut by the other")
        << Ranges{{0x20, 0x7E}, {0x391, 0x3C9}, {0x10000, 0x1FFFF}}
        << Ranges{{0x30, 0x39}, {0x3A0, 0x400}, {0x1F600, 0x10FFFF}}
        << Ranges{{0x20, 0x7E}, {0x391, 0x3C9}, {0x10000, 0x1FFFF}}
        << Ranges{{0x30, 0x39}, {0x3A0, 0x3C9}, {0x1F600, 0x1FFFF}};
    QTest::newRow("one range across several")
        << Ranges{{0x00, 0xFFFF}} << Ranges{{0x10, 0x20}, {0x30, 0x30}, {0xFFFF, 0x10000}}
        << Ranges{{0x00, 0xFFFF}} << Ranges{{0x10, 0x20}, {0x30, 0x30}, {0xFFFF, 0xFFFF}};
    QTest::newRow("a reversed range is nothing") << Ranges{{0x50, 0x40}, {0x60, 0x60}} << Ranges{{0x40, 0x60}}
                                                 << Ranges{{0x60, 0x60}} << Ranges{{0x60, 0x60}};
}

void tst_Platform::codePointSets()
{
    QFETCH(Ranges, a);
    QFETCH(Ranges, b);
    QFETCH(Ranges, normalA);
    QFETCH(Ranges, both);
    const CodePoints setA = CodePoints::fromRanges(a);
    const CodePoints setB = CodePoints::fromRanges(b);
    QCOMPARE(setA.ranges(), normalA);
    QCOMPARE(setA.intersected(setB).ranges(), both);
    QCOMPARE(setB.intersected(setA).ranges(), both);
    // Membership agrees with the ranges as written, at and around every edge.
    const auto inAny = [](const Ranges &ranges, char32_t c) {
        return std::any_of(ranges.cbegin(), ranges.cend(), [c](const CodePoints::Range &r) { return r.first <= c && c <= r.second; });
    };
    for (const Ranges &edges : {a, b}) {
        for (const auto &[first, last] : edges) {
            for (const char32_t c : std::initializer_list<char32_t>{first - 1, first, first + 1, last - 1, last, last + 1}) {
                QCOMPARE(setA.contains(c), inAny(a, c));
                QCOMPARE(setA.intersected(setB).contains(c), inAny(a, c) && inAny(b, c));
            }
        }
    }
}

// Faults caught: a code point that maps to glyph 0 (the missing-glyph mark)
// read as covered; a group whose glyph numbers wrap past 0 read whole; a
// format 4 segment's glyph list or delta misread; a group past the last code
// point kept.
void tst_Platform::cmapTablesRead_data()
{
    QTest::addColumn<QByteArray>("cmap");
    QTest::addColumn<Ranges>("covered");
    QTest::newRow("format 12") << cmapWith(format12({{0x20, 0x7E, 3}, {0x1F600, 0x1F64F, 200}}))
                               << Ranges{{0x20, 0x7E}, {0x1F600, 0x1F64F}};
    QTest::newRow("format 12, a group from glyph 0")
        << cmapWith(format12({{0x41, 0x43, 0}})) << Ranges{{0x42, 0x43}};
    QTest::newRow("format 12, glyph numbers wrapping to 0")
        << cmapWith(format12({{0x100, 0x105, 0xFFFFFFFE}})) << Ranges{{0x100, 0x101}, {0x103, 0x105}};
    QTest::newRow("format 12, past the code space")
        << cmapWith(format12({{0x10FFF0, 0x7FFFFFFF, 5}, {0x110000, 0x120000, 9}})) << Ranges{{0x10FFF0, 0x10FFFF}};
    QTest::newRow("format 4, deltas")
        << cmapWith(format4({{0x20, 0x7E, quint16(-0x1D), {}}, {0x391, 0x3A9, 100, {}}}))
        << Ranges{{0x20, 0x7E}, {0x391, 0x3A9}};
    QTest::newRow("format 4, a delta landing on glyph 0")
        << cmapWith(format4({{0x41, 0x45, quint16(-0x43), {}}})) << Ranges{{0x41, 0x42}, {0x44, 0x45}};
    QTest::newRow("format 4, glyph lists with holes")
        << cmapWith(format4({{0x61, 0x65, 0, {7, 0, 9, 10, 0}}, {0x100, 0x101, 2, {5, 0xFFFE}}}))
        << Ranges{{0x61, 0x61}, {0x63, 0x64}, {0x100, 0x100}};
    QTest::newRow("no Unicode subtable") << QByteArray(be16(0) + be16(1) + be16(1) + be16(0) + be32(12) + format12({{0x20, 0x7E, 3}}))
                                         << Ranges{};
    QTest::newRow("cut short") << cmapWith(format12({{0x20, 0x7E, 3}})).left(30) << Ranges{};
}

void tst_Platform::cmapTablesRead()
{
    QFETCH(QByteArray, cmap);
    QFETCH(Ranges, covered);
    QCOMPARE(cmapCoverage(cmap).ranges(), covered);
}

// Fault caught: the faces' coverage, read from their own tables, differing
// from what the font gives a glyph for (Qt's own lookup), anywhere in the
// code space, for the three faces of the set.
void tst_Platform::faceCoverageIsTheFontsOwn_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("Tahoma") << QStringLiteral("Tahoma");
    QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
    QTest::newRow("DejaVu Sans Mono") << QStringLiteral("DejaVu Sans Mono");
}

void tst_Platform::faceCoverageIsTheFontsOwn()
{
    QFETCH(QString, family);
    QFont font(family);
    font.setPixelSize(13);
    font.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());
    const CodePoints covered = cmapCoverage(raw.fontTable("cmap"));
    QVERIFY(covered.ranges().size() > 10);
    qsizetype count = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Qt gives a tab and a no-break space the space's glyph where the
        // face has none of their own.
        if (c == u'\t' || c == 0xA0)
            continue;
        const bool has = raw.supportsCharacter(c);
        if (has != covered.contains(c))
            QFAIL(qPrintable(QStringLiteral("U+%1: the font %2 it").arg(uint(c), 4, 16, QLatin1Char('0')).arg(has ? "has" : "lacks")));
        count += has;
    }
    QVERIFY(count > 200);
}

QTEST_MAIN(tst_Platform)
#include "tst_platform.moc"
