// The designed controls every window stands on: the failure path and its
// error box, the gauge, self-sizing labels and the timer.
#include "controls/Failure.h"
#include "controls/Gauge.h"
#include "controls/Label.h"
#include "controls/Timer.h"
#include "platform/Fonts.h"
#include "support/Fixtures.h"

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

class tst_Controls : public QObject {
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
    void labelSizesToText_data();
    void labelSizesToText();
    void labelRepaintsOnlyOnChange();
    void timerDoesNotRestart();
    void timerTicksOnlyWhenOnWithHandler();
    void gaugeSharpAtDevicePixelRatio();
};

// Catches: trailing periods kept, the system text or the OLE fallback skipped
// or formatted in lower case.
void tst_Controls::errorMessage_data()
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

void tst_Controls::errorMessage()
{
    QFETCH(QString, description);
    QFETCH(QString, systemText);
    QFETCH(quint32, code);
    QFETCH(QString, expected);
    QCOMPARE(composeErrorMessage(description, systemText, code), expected);
}

// Catches: a period added after punctuation that sorts before '.', or missing
// after letters and digits.
void tst_Controls::finalPeriod_data()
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

void tst_Controls::finalPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(withFinalPeriod(message), expected);
}

// Catches: an exception escaping a handler, or an error box with the wrong
// caption, icon, button or text.
void tst_Controls::handlerFailureShowsErrorBox()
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
void tst_Controls::gaugePixels_data()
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

void tst_Controls::gaugePixels()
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
void tst_Controls::gaugeRepaintsOncePerChange()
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
void tst_Controls::labelSizesToText_data()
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

void tst_Controls::labelSizesToText()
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
void tst_Controls::labelRepaintsOnlyOnChange()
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
void tst_Controls::timerDoesNotRestart()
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
void tst_Controls::timerTicksOnlyWhenOnWithHandler()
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
void tst_Controls::gaugeSharpAtDevicePixelRatio()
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

QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
