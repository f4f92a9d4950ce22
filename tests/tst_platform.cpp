// The platform pieces every window stands on: the failure path, the gauge,
// self-sizing labels, the timer, the 96-dpi rule and the JPEG decoder.
#include "platform/DesignScale.h"
#include "platform/Failure.h"
#include "platform/Fonts.h"
#include "platform/Gauge.h"
#include "platform/Jpeg.h"
#include "platform/Label.h"
#include "platform/Shrink.h"
#include "platform/Spanish.h"
#include "platform/Timer.h"
#include "support/Fixtures.h"

#include <QLibraryInfo>
#include <QPainter>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace vsu;

namespace {

class CountingGauge : public Gauge {
public:
    int paints = 0;
protected:
    void paintEvent(QPaintEvent *e) override { ++paints; Gauge::paintEvent(e); }
};

class CountingLabel : public Label {
public:
    int paints = 0;
protected:
    void paintEvent(QPaintEvent *e) override { ++paints; Label::paintEvent(e); }
};

const QColor kFill(194, 211, 228);
const QColor kFillInverted(61, 44, 27);

QFont gaugeFont() { return designFont(QStringLiteral("Verdana"), 11, true); }

void setUpGauge(Gauge &gauge)
{
    gauge.resize(425, 12);
    gauge.setForeColor(kFill);
    gauge.setBackColor(Qt::white);
    gauge.setFont(gaugeFont());
}

} // namespace

class tst_Platform : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }

    void errorMessage_data();
    void errorMessage();
    void finalPeriod_data();
    void finalPeriod();
    void handlerFailureShowsErrorBox();

    void gaugePixels_data();
    void gaugePixels();
    void gaugeRepaintsOncePerChange();
    void gaugeSharpAtDevicePixelRatio();

    void labelSizesToText_data();
    void labelSizesToText();
    void labelRepaintsOnlyOnChange();

    void timerDoesNotRestart();
    void timerTicksOnlyWhenOnWithHandler();

    void designScaleRule();
    void designedSizesAtOtherDpi_data();
    void designedSizesAtOtherDpi();
    void windowsExtentOfFaces_data();
    void windowsExtentOfFaces();
    void boldIsDrawnBold();

    void spanishStandardButtons();

    void jpegDecode_data();
    void jpegDecode();
    void jpegColours();
    void jpegDecodesAtShownSize_data();
    void jpegDecodesAtShownSize();
    void shrinkFastPathsMatchReference_data();
    void shrinkFastPathsMatchReference();
    void shrinkSamplesAtPixelCentres();
};

// Catches: trailing periods kept, the system text or the OLE fallback skipped
// or formatted in lower case.
void tst_Platform::errorMessage_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("description") << "Acceso denegado" << "ignored" << 5u << "Acceso denegado";
    QTest::newRow("trailing dots and spaces") << "Acceso denegado. . " << "" << 5u << "Acceso denegado";
    QTest::newRow("inner dots kept") << "v1.0 falló." << "" << 1u << "v1.0 falló";
    QTest::newRow("system text") << "" << "No such file or directory" << 2u << "No such file or directory";
    QTest::newRow("only dots falls back") << " . ." << "Sistema" << 2u << "Sistema";
    QTest::newRow("OLE fallback") << "" << "" << 0x80004005u << "OLE error 80004005";
    QTest::newRow("OLE padded upper") << "" << "" << 0xabcdefu << "OLE error 00ABCDEF";
}

void tst_Platform::errorMessage()
{
    QFETCH(QString, description);
    QFETCH(QString, systemText);
    QFETCH(quint32, code);
    QFETCH(QString, expected);
    QCOMPARE(composeErrorMessage(description, systemText, code), expected);
}

// Catches: a period added after punctuation that sorts before '.', or missing
// after letters and digits.
void tst_Platform::finalPeriod_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("letter") << "Sin red" << "Sin red.";
    QTest::newRow("digit") << "Error 5" << "Error 5.";
    QTest::newRow("accented") << "Cámara" << "Cámara.";
    QTest::newRow("slash sorts after") << "ruta/" << "ruta/.";
    QTest::newRow("bang") << "¡Ay!" << "¡Ay!";
    QTest::newRow("paren") << "(x)" << "(x)";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("space") << "a " << "a ";
    QTest::newRow("period") << "fin." << "fin.";
    QTest::newRow("empty") << "" << "";
}

void tst_Platform::finalPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(withFinalPeriod(message), expected);
}

// Catches: an exception escaping a handler, or an error box with the wrong
// caption, icon, button or text.
void tst_Platform::handlerFailureShowsErrorBox()
{
    test::ModalWatcher watcher;
    bool after = false;
    const bool ok = runHandler(nullptr, [&] {
        throw Failure(QStringLiteral("No se puede abrir la dirección «x»"));
        after = true; // never reached
    });
    QVERIFY(!ok);
    QVERIFY(!after);
    QCOMPARE(watcher.seen().size(), 1);
    const test::SeenBox &box = watcher.seen().front();
    QCOMPARE(box.title, QStringLiteral("Vistaurbe 1.0"));
    QCOMPARE(box.text, QStringLiteral("No se puede abrir la dirección «x»."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("Aceptar")});

    QVERIFY(runHandler(nullptr, [] {}));
    QCOMPARE(watcher.seen().size(), 1);
}

// Catches: wrong fill columns, a fill over the border, text not inverted.
void tst_Platform::gaugePixels_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fillColumns");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << 0 << "0%";
    QTest::newRow("50") << 50 << 211 << "50%";
    QTest::newRow("55") << 55 << 232 << "55%";
    QTest::newRow("100") << 100 << 423 << "100%";
    QTest::newRow("150 clamps") << 150 << 423 << "100%";
    QTest::newRow("-5 clamps") << -5 << 0 << "0%";
}

void tst_Platform::gaugePixels()
{
    QFETCH(int, value);
    QFETCH(int, fillColumns);
    QFETCH(QString, text);
    Gauge gauge;
    setUpGauge(gauge);
    gauge.setProgress(value);
    const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), QSize(425, 12));

    // The border is black all round.
    for (int x = 0; x < 425; ++x) {
        QCOMPARE(QColor(image.pixel(x, 0)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(x, 11)), QColor(Qt::black));
    }
    for (int y = 0; y < 12; ++y) {
        QCOMPARE(QColor(image.pixel(0, y)), QColor(Qt::black));
        QCOMPARE(QColor(image.pixel(424, y)), QColor(Qt::black));
    }

    // Inside, every pixel is fill or white, or the inverse of one under the
    // text; fill pixels are exactly columns 1..fillColumns.
    QRect textBox;
    bool textOverFill = false, textOverWhite = false;
    for (int y = 1; y <= 10; ++y) {
        for (int x = 1; x <= 423; ++x) {
            const QColor c(image.pixel(x, y));
            const bool fill = c == kFill || c == kFillInverted;
            const bool white = c == QColor(Qt::white) || c == QColor(Qt::black);
            QVERIFY2(fill || white, qPrintable(QStringLiteral("odd colour at %1,%2").arg(x).arg(y)));
            QCOMPARE(fill, x <= fillColumns);
            if (c == kFillInverted || c == QColor(Qt::black)) {
                textBox |= QRect(x, y, 1, 1);
                textOverFill |= c == kFillInverted;
                textOverWhite |= c == QColor(Qt::black);
            }
        }
    }
    QVERIFY(!textBox.isEmpty());
    QCOMPARE(textOverFill, fillColumns > textBox.left());
    QCOMPARE(textOverWhite, fillColumns < textBox.right());
    // Centred: (width - 1 - text width) div 2, within the glyphs' side bearings.
    QFont aliased = gaugeFont();
    aliased.setStyleStrategy(QFont::NoAntialias);
    const int expectedLeft = (424 - QFontMetrics(aliased).horizontalAdvance(text)) / 2;
    QVERIFY2(qAbs(textBox.left() - expectedLeft) <= 2, qPrintable(QString::number(textBox.left())));
    QVERIFY(qAbs((textBox.left() + textBox.right()) / 2 - 212) <= 2);
}

// Catches: a repaint left for later, or repaints for an unchanged value.
void tst_Platform::gaugeRepaintsOncePerChange()
{
    CountingGauge gauge;
    setUpGauge(gauge);
    gauge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();
    gauge.paints = 0;

    gauge.setProgress(50);
    QCOMPARE(gauge.paints, 1); // painted inside the setter
    gauge.setProgress(50);
    QCOMPARE(gauge.paints, 1);
    gauge.setProgress(150);
    QCOMPARE(gauge.progress(), 100);
    QCOMPARE(gauge.paints, 2);
    gauge.setProgress(200);
    QCOMPARE(gauge.paints, 2);
    gauge.setProgress(-5);
    QCOMPARE(gauge.progress(), 0);
    QCOMPARE(gauge.paints, 3);
}

// Catches: labels that keep their old size, move their left edge, wrap, or
// ignore CR LF and tabs.
void tst_Platform::labelSizesToText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("initial") << "_" << QStringList{"_"};
    QTest::newRow("time") << "21:05:07" << QStringList{"21:05:07"};
    QTest::newRow("long date") << "martes, 15 de diciembre de 2026" << QStringList{"martes, 15 de diciembre de 2026"};
    QTest::newRow("two lines") << "ab\r\nlonger line" << QStringList{"ab", "longer line"};
    QTest::newRow("empty line inside") << "x\r\n\r\nyy" << QStringList{"x", "", "yy"};
    QTest::newRow("empty measures a space") << "" << QStringList{" "};
}

void tst_Platform::labelSizesToText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QWidget parent;
    Label label(&parent);
    label.setFont(designFont(QStringLiteral("Verdana"), 11, true));
    label.move(8, 360);
    label.setText(QStringLiteral("something else first"));
    label.setText(text);
    const QFontMetrics fm(label.font());
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    // Lines of 13 pixels: the designed height of Verdana bold at -11.
    QCOMPARE(label.geometry(), QRect(8, 360, width, 13 * int(lines.size())));

    // A tab is expanded, not measured as a narrow glyph.
    label.setText(QStringLiteral("a\tb"));
    QVERIFY(label.width() > fm.horizontalAdvance(QStringLiteral("ab")) + fm.horizontalAdvance(u' '));
}

// Catches: a label that repaints although its text did not change.
void tst_Platform::labelRepaintsOnlyOnChange()
{
    QWidget parent;
    parent.resize(200, 50);
    auto *label = new CountingLabel;
    label->setParent(&parent);
    label->setText(QStringLiteral("_"));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCoreApplication::processEvents();
    label->paints = 0;
    label->setText(QStringLiteral("_"));
    QCoreApplication::processEvents();
    QCOMPARE(label->paints, 0);
    label->setText(QStringLiteral("10:00:00"));
    QTRY_COMPARE(label->paints, 1);
}

// Catches: switching on a timer that is already on restarting its period
// (what a plain QTimer::start() would do).
void tst_Platform::timerDoesNotRestart()
{
    Timer timer;
    int ticks = 0;
    timer.setEnabled(false);
    timer.setInterval(2000);
    timer.setHandler(nullptr, [&] { ++ticks; });
    QCOMPARE(timer.remainingTime(), -1);
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(timer.remainingTime() < 1800, 3000);
    const int before = timer.remainingTime();
    timer.setEnabled(true);
    timer.setInterval(2000);
    QVERIFY(timer.remainingTime() <= before);

    // Off and on again starts a fresh period.
    timer.setEnabled(false);
    timer.setEnabled(true);
    QVERIFY(timer.remainingTime() > 1900);
    QCOMPARE(ticks, 0);
}

// Catches: a timer that ticks while off, with period 0, or without handler.
void tst_Platform::timerTicksOnlyWhenOnWithHandler()
{
    Timer timer;
    int ticks = 0;
    timer.setInterval(10);
    QVERIFY(!timer.isTicking()); // no handler yet
    timer.setHandler(nullptr, [&] { ++ticks; });
    QVERIFY(timer.isTicking());
    QTRY_VERIFY(ticks >= 2);
    timer.setInterval(0);
    QVERIFY(!timer.isTicking());
    timer.setInterval(10);
    timer.setEnabled(false);
    QVERIFY(!timer.isTicking());

    // A failing handler goes through the error box and the timer keeps ticking.
    test::ModalWatcher watcher;
    timer.setHandler(nullptr, [&] { ++ticks; throw Failure(QStringLiteral("falla")); });
    timer.setEnabled(true);
    QTRY_VERIFY(watcher.seen().size() >= 2);
    QCOMPARE(watcher.seen().front().text, QStringLiteral("falla."));
}

// Catches: a gauge painted at one device pixel per gauge pixel and blown up,
// so that its percentage reads blocky where each window pixel is two device
// pixels; and a fill edge that moves when it is drawn finer.
void tst_Platform::gaugeSharpAtDevicePixelRatio()
{
    const QFont font = designFont(QStringLiteral("Verdana"), 11, true);
    const QImage fine = renderGauge(QSize(425, 12), 55, kFill, Qt::white, font, 2.0);
    QCOMPARE(fine.size(), QSize(850, 24));
    QCOMPARE(fine.devicePixelRatio(), 2.0);
    // 55%: the fill covers gauge columns 1 to 232, device columns 2 to 465.
    QCOMPARE(QColor(fine.pixel(465, 4)), kFill);
    QCOMPARE(QColor(fine.pixel(466, 4)), QColor(Qt::white));
    QCOMPARE(QColor(fine.pixel(0, 4)), QColor(Qt::black));
    QCOMPARE(QColor(fine.pixel(1, 4)), QColor(Qt::black));
    QCOMPARE(QColor(fine.pixel(2, 4)), kFill);

    // The text's glyph edges fall between the halves of gauge pixels: some
    // 2×2 blocks of the text are not of one colour.
    int mixed = 0;
    for (int y = 2; y + 1 < 22; y += 2) {
        for (int x = 300; x + 1 < 550; x += 2) {
            const QRgb a = fine.pixel(x, y);
            mixed += a != fine.pixel(x + 1, y) || a != fine.pixel(x, y + 1) || a != fine.pixel(x + 1, y + 1);
        }
    }
    QVERIFY2(mixed > 10, qPrintable(QString::number(mixed)));
}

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

// Catches: a decoder that crashes, accepts damaged data, or allocates for a
// picture larger than the limits.
void tst_Platform::jpegDecode_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("maxScans");
    QTest::addColumn<int>("error");
    QTest::addColumn<QSize>("size");
    const QImage picture = test::testPicture(704, 576);
    const QByteArray baseline = test::makeJpeg(picture);
    using E = JpegError;
    QTest::newRow("baseline") << baseline << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("progressive") << test::makeJpeg(picture, {true, false, false, 90}) << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("grayscale") << test::makeJpeg(picture, {false, true, false, 90}) << 100 << int(E::None) << QSize(704, 576);
    QTest::newRow("cmyk") << test::makeJpeg(test::testPicture(64, 48), {false, false, true, 90}) << 100 << int(E::None) << QSize(64, 48);
    QTest::newRow("truncated") << baseline.left(baseline.size() / 2) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("header only") << baseline.left(200) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("corrupt data") << test::jpegWithCorruptData() << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("garbage") << QByteArray(5000, 'x') << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("empty") << QByteArray() << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("magic only") << QByteArray("\xFF\xD8\xFF", 3) << 100 << int(E::Corrupt) << QSize();
    QTest::newRow("png") << test::tinyPng() << 100 << int(E::NotJpeg) << QSize();
    QTest::newRow("60000 x 60000") << test::jpegClaimingSize(60000, 60000) << 100 << int(E::TooLarge) << QSize();
    QTest::newRow("one side too long") << test::jpegClaimingSize(9000, 16) << 100 << int(E::TooLarge) << QSize();
    QTest::newRow("too many scans") << test::makeJpeg(picture, {true, false, false, 90}) << 3 << int(E::TooManyScans) << QSize();
}

void tst_Platform::jpegDecode()
{
    QFETCH(QByteArray, data);
    QFETCH(int, maxScans);
    QFETCH(int, error);
    QFETCH(QSize, size);
    JpegLimits limits;
    limits.maxScans = maxScans;
    const JpegResult result = decodeJpeg(data, limits);
    QCOMPARE(int(result.error), error);
    if (size.isValid())
        QCOMPARE(result.image.size(), size);
    else
        QVERIFY(result.image.isNull());
    if (result.error == JpegError::TooLarge)
        QVERIFY(result.declaredSize.width() > 8192 || result.declaredSize.height() > 8192);
}

// Catches: channels swapped, grayscale or CMYK decoded to the wrong colours.
void tst_Platform::jpegColours()
{
    const QImage picture = test::testPicture(64, 48, QColor(40, 90, 160));
    const QPoint flat(8, 2);   // base colour, between two stripes
    const QPoint block(30, 20); // the yellow block
    auto near = [](QRgb a, QColor b) {
        return qAbs(qRed(a) - b.red()) <= 10 && qAbs(qGreen(a) - b.green()) <= 10 && qAbs(qBlue(a) - b.blue()) <= 10;
    };
    const QImage rgb = decodeJpeg(test::makeJpeg(picture)).image;
    QVERIFY(near(rgb.pixel(flat), QColor(40, 90, 160)));
    QVERIFY(near(rgb.pixel(block), QColor(250, 240, 60)));
    const QImage cmyk = decodeJpeg(test::makeJpeg(picture, {false, false, true, 95})).image;
    QVERIFY(near(cmyk.pixel(flat), QColor(40, 90, 160)));
    QVERIFY(near(cmyk.pixel(block), QColor(250, 240, 60)));
    const QImage gray = decodeJpeg(test::makeJpeg(picture, {false, true, false, 95})).image;
    const QRgb g = gray.pixel(flat);
    QVERIFY(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g));
    QVERIFY(near(g, QColor(qGray(40, 90, 160), qGray(40, 90, 160), qGray(40, 90, 160))));

    // The same colours when each is shrunk as it is decoded.
    const QSize half(32, 24);
    for (const test::JpegOptions &options : {test::JpegOptions{}, test::JpegOptions{false, false, true, 95}}) {
        const QImage small = decodeJpeg(test::makeJpeg(picture, options), {}, half).image;
        QCOMPARE(small.size(), half);
        QVERIFY(near(small.pixel(flat / 2), QColor(40, 90, 160)));
        QVERIFY(near(small.pixel(block / 2), QColor(250, 240, 60)));
    }
}

// Catches: a picture decoded at another size than it is shown (blurred by a
// second scaling, or enlarged), a scale chosen for pictures that fit already.
void tst_Platform::jpegDecodesAtShownSize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("eighths");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("704x576 in the view") << QSize(704, 576) << QSize(423, 327) << 8 << QSize(399, 327);
    QTest::newRow("1280x720 in the view") << QSize(1280, 720) << QSize(423, 327) << 4 << QSize(423, 237);
    QTest::newRow("1920x1080 in the view") << QSize(1920, 1080) << QSize(423, 327) << 2 << QSize(423, 237);
    QTest::newRow("fits already") << QSize(352, 288) << QSize(423, 327) << 8 << QSize(352, 288);
    QTest::newRow("just too wide") << QSize(430, 100) << QSize(423, 327) << 8 << QSize(423, 98);
    QTest::newRow("a thread of a picture") << QSize(1000, 3) << QSize(423, 327) << 4 << QSize(423, 1);
    QTest::newRow("no area") << QSize(1280, 720) << QSize() << 8 << QSize(1280, 720);
    QTest::newRow("huge") << QSize(8000, 6000) << QSize(423, 327) << 1 << QSize(423, 317);
}

void tst_Platform::jpegDecodesAtShownSize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(int, eighths);
    QFETCH(QSize, shown);
    QCOMPARE(jpegScaleEighths(picture, area), eighths);
    QCOMPARE(fittedSize(picture, area), shown);
    if (picture.width() > 2000)
        return;
    const JpegResult result = decodeJpeg(test::makeJpeg(test::testPicture(picture.width(), picture.height())), {}, area);
    QVERIFY(result.ok());
    QCOMPARE(result.declaredSize, picture);
    QCOMPARE(result.image.size(), shown);
}

// Catches: the fast shrinking paths drifting from the plain arithmetic
// (channels swapped, a column or row off by one, the last pixels of a row
// left unwritten, reads past the row), at sizes that fill their vector
// widths exactly, leave remainders, or have a single row or column.
void tst_Platform::shrinkFastPathsMatchReference_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::newRow("camera into the view") << QSize(704, 576) << QSize(399, 327);
    QTest::newRow("half-decoded wide camera") << QSize(640, 360) << QSize(423, 238);
    QTest::newRow("odd sizes") << QSize(37, 23) << QSize(29, 13);
    QTest::newRow("just under half") << QSize(101, 51) << QSize(51, 26);
    QTest::newRow("a third: wider steps than the fast path takes") << QSize(300, 30) << QSize(100, 10);
    QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17);
    QTest::newRow("one column") << QSize(1, 9) << QSize(1, 5);
    QTest::newRow("one row") << QSize(9, 1) << QSize(5, 1);
    QTest::newRow("one pixel") << QSize(7, 7) << QSize(1, 1);
    QTest::newRow("three columns") << QSize(5, 4) << QSize(3, 3);
}

void tst_Platform::shrinkFastPathsMatchReference()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QImage noise(from, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < from.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < from.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = seed | 0xff000000u;
        }
    }
    const QImage expected = shrinkImageReference(noise, to);
    QCOMPARE(expected.size(), to);
    for (ShrinkInstructions set : {ShrinkInstructions::Plain, ShrinkInstructions::Sse2, ShrinkInstructions::Avx2}) {
        if (!canRun(set))
            continue;
        const QImage shrunk = shrinkImage(noise, to, set);
        QVERIFY2(shrunk == expected, qPrintable(QStringLiteral("instructions %1").arg(int(set))));
    }
}

// Catches: samples taken half a pixel off (the picture shifted), a channel
// weighed with another's weight, the rows and columns mixed up. Red rises by
// one per column and green per row, so a shrunk pixel's red and green say
// where it sampled; blue is flat and must stay so.
void tst_Platform::shrinkSamplesAtPixelCentres()
{
    QImage ramp(256, 200, QImage::Format_RGB32);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(x, y, 77));
    const QSize to(150, 130);
    const QImage shrunk = shrinkImage(ramp, to);
    // Each sample is its position rounded; on average, the position itself.
    double drift = 0;
    for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
            const double sx = (x + 0.5) * 256 / to.width() - 0.5;
            const double sy = (y + 0.5) * 200 / to.height() - 0.5;
            const QRgb c = shrunk.pixel(x, y);
            drift += (qRed(c) - sx) + (qGreen(c) - sy);
            if (qAbs(qRed(c) - sx) > 0.55 || qAbs(qGreen(c) - sy) > 0.55 || qBlue(c) != 77)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) sampled (%3, %4, %5), expected about (%6, %7, 77)")
                                     .arg(x).arg(y).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).arg(sx).arg(sy)));
        }
    }
    QVERIFY2(qAbs(drift / (2.0 * to.width() * to.height())) < 0.05, qPrintable(QString::number(drift)));
}

QTEST_MAIN(tst_Platform)
#include "tst_platform.moc"
