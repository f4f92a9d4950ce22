// The About dialog: its designed geometry and texts, the banner, the links,
// the keyboard (Enter closes, Escape does not), its place kept between
// showings, and the main window going on while it is up.
#include "about/Notice.h"
#include "about/Unit2.h"
#include "platform/DesignScale.h"
#include "platform/DesignText.h"
#include "platform/Fonts.h"
#include "controls/Label.h"
#include "support/Fixtures.h"
#include "support/Watchers.h"
#include "support/WindowSystem.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QAccessible>
#include <QtTest>

using namespace vsu;

namespace {

Settings aboutSettings()
{
    Settings s = Settings::fromBuild();
    s.noticeFirstLine = QStringLiteral("© 2026 Quindel. Todos los derechos reservados.");
    s.providerCaption = QStringLiteral("camaras.example.net");
    s.makerWebShown = QStringLiteral("www.quindel.example.com");
    s.makerWebSite = QStringLiteral("http://www.quindel.example.com/vistaurbe/");
    s.makerEmail = QStringLiteral("vistaurbe@quindel.example.com");
    return s;
}

// Runs check while the dialog is up, then lets the test go on.
void whileShown(TForm2 &dialog, const std::function<void()> &check)
{
    QTimer::singleShot(0, &dialog, [&dialog, check] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        check();
        if (dialog.isVisible())
            dialog.Button1->click();
    });
}

// The 96-dpi rule's scale for the dialog at a dpi.
DesignScale dialogScaleAt(int dpi)
{
    return designScale(dpi, 11, [](int pixels) { return designZeroHeight(QStringLiteral("MS Sans Serif"), 11, pixels); });
}

// The width of a vertical stem in a picture of text: the run of ink across
// the row at a height (0 top, 1 bottom) of the ink found in columns [from,
// to) of a band of rows, starting at the first ink of that row there.
int stemWidth(const QImage &image, int bandTop, int bandHeight, int from, int to, qreal height,
              const std::function<bool(QRgb)> &ink)
{
    int top = -1, bottom = -1;
    for (int y = bandTop; y < bandTop + bandHeight; ++y) {
        for (int x = std::max(0, from); x < std::min(to, image.width()); ++x) {
            if (ink(image.pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    if (top < 0)
        return 0;
    const int y = top + static_cast<int>(std::lround((bottom - top) * height));
    int x = std::max(0, from);
    while (x < to && !ink(image.pixel(x, y)))
        ++x;
    int width = 0;
    while (x + width < image.width() && ink(image.pixel(x + width, y)))
        ++width;
    return width;
}

// Where the glyph at index k of a line drawn in a box of boxWidth window
// pixels with alignment starts and ends, in device pixels.
std::pair<int, int> glyphSpan(const QFont &font, const QString &line, int k, int boxWidth, int alignment, qreal ratio)
{
    const QFont device = deviceFont(font, ratio);
    const QRect box(0, 0, static_cast<int>(std::lround(boxWidth * ratio)), 1000);
    const int left = QFontMetrics(device).boundingRect(box, alignment | Qt::TextSingleLine, line).left();
    const QList<int> at = deviceGlyphPositions(font, line, ratio);
    const int end = k + 1 < at.size() ? at[k + 1] : QFontMetrics(device).horizontalAdvance(line);
    return {left + at[k] - 1, left + end};
}

// The bold stems of the notice and of "Aceptar", in pictures of them at the
// dialog's device pixel ratio: the design's two pixels at 11, at least two
// device pixels at any size, and grown with the font as the 96-dpi rule grows
// it; at the designed 96 dpi exactly two.
void checkBoldStems(const TForm2 &dialog, const QImage &notice, const QImage &button, bool atDesign)
{
    const qreal ratio = dialog.devicePixelRatioF();
    const int pixels = deviceFont(dialog.Label1->font(), ratio).pixelSize();
    const int designed = std::max(2, 2 * pixels / 11);

    // The notice, red on navy: the "D" of "Derechos", the "l" of "los" and
    // of "las" at half their height.
    const auto red = [](QRgb p) { return qRed(p) >= 128; };
    const QStringList lines = noticeLines(aboutSettings().noticeFirstLine, aboutSettings().providerCaption);
    const struct {
        int line;
        QString letters; // the glyph is the first of these
    } glyphs[] = {{3, QStringLiteral("Derechos")}, {3, QStringLiteral("los")}, {10, QStringLiteral("las")}};
    const int band = notice.height() / 11;
    for (const auto &glyph : glyphs) {
        const QString &line = lines[glyph.line];
        const auto [from, to] = glyphSpan(dialog.Label1->font(), line, int(line.indexOf(glyph.letters)),
                                          dialog.Label1->width(), Qt::AlignHCenter, ratio);
        const int stem = stemWidth(notice, glyph.line * band, band, from, to, 0.5, red);
        const QString where = QStringLiteral("\"%1\" of \"%2\" at %3 pixels: %4")
                                  .arg(glyph.letters.front()).arg(line).arg(pixels).arg(stem);
        QVERIFY2(atDesign ? stem == 2 : stem >= designed, qPrintable(where));
    }

    // "Aceptar" in the button's text colour: its "p", in the descender.
    const QPalette palette = dialog.Button1->palette();
    const int text = qGray(palette.color(QPalette::ButtonText).rgb());
    const int face = qGray(palette.color(QPalette::Button).rgb());
    const auto ink = [=](QRgb p) { return std::abs(qGray(p) - text) < std::abs(qGray(p) - face); };
    const QString caption = dialog.Button1->text();
    const QFontMetrics device(deviceFont(dialog.Button1->font(), ratio));
    const int captionLeft = (button.width() - device.horizontalAdvance(caption)) / 2;
    const QList<int> at = deviceGlyphPositions(dialog.Button1->font(), caption, ratio);
    const int p = int(caption.indexOf(u'p'));
    const int inset = static_cast<int>(4 * ratio);
    const int stem = stemWidth(button, inset, button.height() - 2 * inset, captionLeft + at[p] - 2,
                               captionLeft + at[p + 1] + 1, 0.85, ink);
    QVERIFY2(atDesign ? stem == 2 : stem >= designed, qPrintable(QStringLiteral("\"p\" of \"Aceptar\": %1").arg(stem)));
}

} // namespace

class tst_About : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
    void designedDialog();
    void notice();
    void banner();
    void bannerLetteringIsClear();
    void bannerInWholePixels();
    void boldKeepsItsWeight_data();
    void boldKeepsItsWeight();
    void boldOnTheScreen();
    void linkUnderlineInWholeWindowPixels();
    void links();
    void keyboard_data();
    void keyboard();
    void keepsItsPlace();
    void keepsItsPlaceToTheDevicePixel();
    void noTaskbarEntry();
    void mainWindowGoesOnWhileShown();
    void minimisingIsUndone();
};

// Catches: a wrong caption, frame, size, place or control layout.
void tst_About::designedDialog()
{
    TForm2 dialog(aboutSettings());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Acerca de..."));
    QVERIFY(dialog.isHidden()); // created hidden
    QCOMPARE(dialog.size(), QSize(532, 281));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.pos(), QPoint(192, 114));
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(dialog.Image1->geometry(), QRect(0, 0, 532, 89));
    QCOMPARE(dialog.Label1->pos(), QPoint(56, 96));
    // The links are one line of 14 pixels, the design's figure, whatever
    // the stand-in face measures.
    const int webWidth = labelTextExtent(dialog.Label2->font(), "www.quindel.example.com").width();
    QCOMPARE(dialog.Label2->geometry(), QRect(56, 248, webWidth, 14));
    QCOMPARE(dialog.Label3->pos(), QPoint(360, 248));
    QCOMPARE(dialog.Label3->height(), 14);
    QCOMPARE(dialog.Button1->geometry(), QRect(224, 248, 97, 25));
    QCOMPARE(dialog.Button1->text(), QStringLiteral("Aceptar"));
    QVERIFY(!dialog.Button1->isDefault());
    for (Label *link : {dialog.Label2, dialog.Label3}) {
        QVERIFY(link->font().underline());
        QVERIFY(link->font().bold());
        QCOMPARE(link->textColor(), QColor(0, 0, 255));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(dialog.Label1->textColor(), QColor(255, 0, 0));
    QCOMPARE(dialog.Label1->color(), QColor(0, 0, 128));
}

// Catches: lines lost or out of order, the box wider or narrower than the
// longest line, lines not centred.
void tst_About::notice()
{
    const QStringList lines = noticeLines(QStringLiteral("© 2026 Quindel"), QStringLiteral("camaras.example.net"));
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines[1], QString(46, u'_'));
    QCOMPARE(lines[3], QStringLiteral("Derechos de los Medios:"));
    QCOMPARE(lines[5], QStringLiteral(" "));
    QCOMPARE(lines[7], QStringLiteral("General de Tráfico, y son expuestas en la web \"camaras.example.net\"."));
    QCOMPARE(lines[10], QStringLiteral("de las cámaras sin previo aviso."));

    TForm2 dialog(aboutSettings());
    const QFontMetrics fm(dialog.Label1->font());
    int longest = 0;
    for (const QString &line : noticeLines(aboutSettings().noticeFirstLine, aboutSettings().providerCaption))
        longest = std::max(longest, fm.horizontalAdvance(line));
    QCOMPARE(dialog.Label1->size(), QSize(longest, 143)); // 11 lines of 13

    // Navy all over the box; each line's red pixels centred in it.
    const QImage shot = dialog.Label1->grab().toImage();
    QCOMPARE(QColor(shot.pixel(0, 0)), QColor(0, 0, 128));
    QCOMPARE(QColor(shot.pixel(shot.width() - 1, shot.height() - 1)), QColor(0, 0, 128));
    for (int line : {1, 3, 10}) { // underscores, heading, last line
        int left = shot.width(), right = -1;
        for (int y = line * 13; y < (line + 1) * 13; ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c(shot.pixel(x, y));
                if (c.red() > 128 && c.blue() < 100) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        QVERIFY2(right > left, qPrintable(QString::number(line)));
        QVERIFY2(qAbs(left - (shot.width() - 1 - right)) <= 3, qPrintable(QStringLiteral("line %1: %2..%3").arg(line).arg(left).arg(right)));
    }
}

// Catches: a banner decoded before it is needed, at the wrong size, or
// painted stretched.
void tst_About::banner()
{
    TForm2 dialog(aboutSettings());
    QVERIFY(!dialog.Image1->isDecoded()); // nothing decoded before the first paint
    const QImage shot = dialog.Image1->grab().toImage();
    QVERIFY(dialog.Image1->isDecoded());
    const QImage banner = dialog.Image1->picture();
    QCOMPARE(banner.size(), QSize(532, 84));
    QCOMPARE(shot.pixel(100, 10), banner.pixel(100, 10));
    QCOMPARE(shot.pixel(531, 83), banner.pixel(531, 83));
    // The five rows under the picture show the dialog's background.
    QCOMPARE(QColor(shot.pixel(10, 86)), dialog.palette().color(QPalette::Window));
}

// Catches: a banner blurred where each window pixel is a whole number of
// device pixels (filtered up instead of drawn in blocks of its pixels), or
// blown up in blocks between whole ratios. Run at ratios 1, 2 and 1.5.
void tst_About::bannerInWholePixels()
{
    TForm2 dialog(aboutSettings());
    const QImage shot = dialog.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage banner = dialog.Image1->picture().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = shot.devicePixelRatio();
    const int n = static_cast<int>(ratio);
    if (n == ratio) {
        for (int y = 0; y < banner.height(); ++y) {
            for (int x = 0; x < banner.width(); ++x) {
                for (int v = 0; v < n * n; ++v) {
                    const QPoint at(x * n + v % n, y * n + v / n);
                    if (shot.pixel(at) != banner.pixel(x, y))
                        QFAIL(qPrintable(QStringLiteral("picture pixel %1,%2 at device %3,%4").arg(x).arg(y).arg(at.x()).arg(at.y())));
                }
            }
        }
    } else {
        // Filtered: colours between neighbours that the picture has not.
        QSet<QRgb> own;
        for (int y = 0; y < banner.height(); ++y)
            for (int x = 0; x < banner.width(); ++x)
                own.insert(banner.pixel(x, y));
        int foreign = 0;
        for (int y = 0; y < int(banner.height() * ratio); ++y)
            for (int x = 0; x < int(banner.width() * ratio); ++x)
                foreign += !own.contains(shot.pixel(x, y));
        QVERIFY(foreign > banner.width() * banner.height() / 10);
    }
}

// Catches: a lit window of the banner's skyline on or against its lettering,
// where it reads as a stroke ("1.0" as "1:0").
void tst_About::bannerLetteringIsClear()
{
    TForm2 dialog(aboutSettings());
    const QImage banner = dialog.Image1->picture();
    const int horizon = 58; // lights below it are the street's
    auto lettering = [](QRgb p) { // white, or the line's bluish white
        return qRed(p) >= 190 && qGreen(p) >= 190 && qBlue(p) >= 190 && qBlue(p) + 12 >= qRed(p);
    };
    auto lit = [](QRgb p) { return qRed(p) >= 180 && qGreen(p) >= 150 && qBlue(p) + 50 <= qRed(p); };
    int letteringPixels = 0, lights = 0;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < banner.width(); ++x) {
            letteringPixels += lettering(banner.pixel(x, y));
            if (!lit(banner.pixel(x, y)))
                continue;
            ++lights;
            for (int v = std::max(0, y - 3); v <= std::min(horizon - 1, y + 3); ++v) {
                for (int u = std::max(0, x - 3); u <= std::min(banner.width() - 1, x + 3); ++u)
                    QVERIFY2(!lettering(banner.pixel(u, v)),
                             qPrintable(QStringLiteral("light at %1,%2 beside lettering at %3,%4").arg(x).arg(y).arg(u).arg(v)));
            }
        }
    }
    QVERIFY(letteringPixels > 500); // the name and its line are there
    QVERIFY(lights > 20);           // and so is the lit skyline
}

// Catches: bold text drawn with the stand-in face's regular-weight stems
// (one pixel wide above 96 dpi and at scale 2, where only its hinting at 11
// pixels made it bold), or emboldening that changes the designed 96-dpi look.
void tst_About::boldKeepsItsWeight_data()
{
    QTest::addColumn<int>("dpi");
    QTest::newRow("96 dpi") << 96;
    QTest::newRow("120 dpi") << 120;
    QTest::newRow("144 dpi") << 144;
}

void tst_About::boldKeepsItsWeight()
{
    QFETCH(int, dpi);
    TForm2 dialog(aboutSettings(), nullptr, dialogScaleAt(dpi));
    checkBoldStems(dialog, dialog.Label1->grab().toImage(), dialog.Button1->grab().toImage(),
                   dpi == 96 && dialog.devicePixelRatioF() == 1.0);
}

// Catches: the same on a real display, at the dpi the desktop sets (Xft.dpi)
// and its scale, read from the screen's own pixels. Run on X11 at 120 and
// 144 dpi and at scale 2.
void tst_About::boldOnTheScreen()
{
    if (!test::onX11())
        QSKIP("needs an X11 display");
    TForm2 dialog(aboutSettings());
    QImage notice, button;
    whileShown(dialog, [&] {
        QScreen *screen = dialog.screen();
        const auto shot = [&](const QWidget *widget) {
            const QRect r(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
            QImage image = screen->grabWindow(dialog.winId(), r.x(), r.y(), r.width(), r.height()).toImage();
            image.setDevicePixelRatio(dialog.devicePixelRatioF());
            return image.convertToFormat(QImage::Format_RGB32);
        };
        QTRY_VERIFY(qRed(shot(dialog.Label1).pixel(0, 0)) == 0); // painted: navy
        notice = shot(dialog.Label1);
        button = shot(dialog.Button1);
    });
    dialog.showModal();
    QVERIFY(!notice.isNull() && !button.isNull());
    const int dpi = qRound(dialog.screen()->logicalDotsPerInch());
    checkBoldStems(dialog, notice, button, dpi == 96 && dialog.devicePixelRatioF() == 1.0);
}

// Catches: a link's underline drawn as the face at the device size draws
// it (3 device pixels at scale 2 for one window pixel), or off the window
// row where Qt draws it at 96 dpi. Run at ratios 1 and 2.
void tst_About::linkUnderlineInWholeWindowPixels()
{
    TForm2 dialog(aboutSettings());
    for (Label *link : {dialog.Label2, dialog.Label3}) {
        const QImage shot = link->grab().toImage();
        const int ratio = static_cast<int>(shot.devicePixelRatio());
        QList<int> rows;
        for (int y = 0; y < shot.height(); ++y) {
            int inked = 0;
            for (int x = 0; x < shot.width(); ++x)
                inked += shot.pixel(x, y) == link->textColor().rgb();
            if (inked * 10 >= shot.width() * 9)
                rows << y;
        }
        const LabelUnderline underline = labelUnderline(link->font());
        QCOMPARE(underline.thickness, 1); // one window pixel, as at 96 dpi
        const int top = designAscent(link->font()) + underline.offset;
        QList<int> expected;
        for (int y = top * ratio; y < (top + underline.thickness) * ratio; ++y)
            expected << y;
        QCOMPARE(rows, expected);
    }
}

// Catches: the web link opening its shown text instead of the site setting,
// a mail link to anything but its own text, or a link that closes the dialog.
void tst_About::links()
{
    test::UrlCatcher catcher;
    TForm2 dialog(aboutSettings());
    // To a screen reader the two are links, with the addresses they open.
    for (auto [label, address] : {std::pair{dialog.Label2, aboutSettings().makerWebSite},
                                  std::pair{dialog.Label3, QStringLiteral("mailto:") + aboutSettings().makerEmail}}) {
        QAccessibleInterface *link = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(link->role(), QAccessible::Link);
        QCOMPARE(link->text(QAccessible::Name), label->text());
        QCOMPARE(link->text(QAccessible::Description), address);
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(dialog.Label1)->role(), QAccessible::StaticText);
    whileShown(dialog, [&] {
        QTest::mouseClick(dialog.Label2, Qt::LeftButton, {}, QPoint(4, 13)); // its lowest row
        QTest::mouseClick(dialog.Label3, Qt::LeftButton);
        QTest::mouseClick(dialog.Label3, Qt::RightButton); // not a click
        QVERIFY(dialog.isVisible());
    });
    QCOMPARE(dialog.showModal(), TForm2::mrCancel);
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("http://www.quindel.example.com/vistaurbe/")),
                                        QUrl(QStringLiteral("mailto:") + dialog.Label3->text())}));
}

// Catches: Escape closing the dialog (a plain QDialog does), or Enter and
// Space not pressing the focused button.
void tst_About::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << false;
}

void tst_About::keyboard()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    TForm2 dialog(aboutSettings());
    bool stillShown = false;
    bool focusOnButton = false;
    whileShown(dialog, [&] {
        QTRY_VERIFY(dialog.Button1->hasFocus());
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target, Qt::Key(key));
        stillShown = dialog.isVisible();
        focusOnButton = dialog.Button1->hasFocus();
    });
    QCOMPARE(dialog.showModal(), TForm2::mrCancel);
    QCOMPARE(stillShown, !closes);
    if (!closes)
        QVERIFY(focusOnButton);
    QVERIFY(dialog.isHidden());
}

// Catches: a dialog recentred or reset to its designed place after the user
// moved it.
void tst_About::keepsItsPlace()
{
    TForm2 dialog(aboutSettings());
    QPoint first;
    whileShown(dialog, [&] {
        first = dialog.pos();
        dialog.move(300, 200);
    });
    dialog.showModal();
    QCOMPARE(first, QPoint(192, 114));
    QPoint second;
    whileShown(dialog, [&] { second = dialog.pos(); });
    dialog.showModal();
    QCOMPARE(second, QPoint(300, 200));
}

// Catches: a dialog the user left at an odd device pixel (where a window
// pixel is two) coming back one device pixel beside it: Qt keeps the place
// in window pixels. Run on X11 with a window manager, at scale 2.
void tst_About::keepsItsPlaceToTheDevicePixel()
{
    if (!test::onX11())
        QSKIP("needs an X11 display with a window manager");
    QWidget owner;
    owner.show();
    TForm2 dialog(aboutSettings(), &owner);
    QPoint left;
    whileShown(dialog, [&] {
        QTRY_VERIFY(test::deviceClientCorner(&dialog) != QPoint());
        left = test::deviceClientCorner(&dialog) + QPoint(101, 51); // odd device pixels
        // Asked again until the window manager, busy framing the window, takes it.
        QTRY_VERIFY((test::moveAsTheUserWould(&dialog, left), test::deviceClientCorner(&dialog) == left));
        QTRY_VERIFY(dialog.pos() != QPoint(192, 114)); // and Qt has heard of it
    });
    dialog.showModal();
    for (int showing = 2; showing <= 3; ++showing) {
        QPoint again;
        whileShown(dialog, [&] { QTRY_COMPARE(test::deviceClientCorner(&dialog), left); again = test::deviceClientCorner(&dialog); });
        dialog.showModal();
        QCOMPARE(again, left);
    }
}

// Catches: an About dialog with a taskbar button of its own (Qt never sets
// the skip-taskbar state), at its first showing or a later one (the window
// manager drops the state of a hidden window). Run on X11.
void tst_About::noTaskbarEntry()
{
    if (!test::onX11())
        QSKIP("needs an X11 display");
    TForm2 dialog(aboutSettings());
    for (int showing = 1; showing <= 2; ++showing) {
        QByteArrayList states;
        whileShown(dialog, [&] { states = test::windowStates(&dialog); });
        dialog.showModal();
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR"), states.join(' ').constData());
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_PAGER"), states.join(' ').constData());
    }
}

// Catches: a modal loop that stops the clock or the refresh, or leaves the
// main window's input open.
void tst_About::mainWindowGoesOnWhileShown()
{
    QTemporaryDir dir;
    Form1Dependencies deps;
    deps.limits = test::quickLimits();
    int second = 0;
    deps.clock = [&second] { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)).addSecs(second++); };
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    TForm2 dialog(aboutSettings(), &form);
    form.setAboutCommand([&dialog] { dialog.showModal(); });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QString timeSeenFirst, timeSeenLater;
    bool inputBlocked = false;
    whileShown(dialog, [&] {
        timeSeenFirst = form.Label1->text();
        QTRY_VERIFY_WITH_TIMEOUT(form.Label1->text() != timeSeenFirst, 3000); // Timer2 ticks on
        timeSeenLater = form.Label1->text();
        inputBlocked = QApplication::activeModalWidget() == &dialog && !form.isActiveWindow();
        QTRY_VERIFY(form.WebBrowser1->shows() != WebBrowser::Shows::Nothing);
    });
    form.findChild<QAction *>(QStringLiteral("Acercade1"))->trigger();
    QVERIFY(timeSeenLater != timeSeenFirst);
    QVERIFY(inputBlocked);
    QVERIFY(dialog.isHidden());
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
}

// Catches: a dialog that a window manager's own minimise box (openbox draws
// one on every dialog) hides together with the main window, leaving the
// program out of sight with no taskbar to bring it back.
void tst_About::minimisingIsUndone()
{
    TForm2 dialog(aboutSettings());
    bool restored = false;
    whileShown(dialog, [&] {
        dialog.setWindowState(dialog.windowState() | Qt::WindowMinimized);
        restored = QTest::qWaitFor([&] { return !(dialog.windowState() & Qt::WindowMinimized); }, 2000);
    });
    dialog.showModal();
    QVERIFY(restored);
}

QTEST_MAIN(tst_About)
#include "tst_about.moc"
