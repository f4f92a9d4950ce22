// Legible on the users' desktops: in the light and dark palettes of GNOME and
// KDE, a high-contrast one and one whose text and background are the same
// colour, every text the windows show (menus, pages, status line, notice,
// About dialog) is read from the real widgets' pixels and stands out from what
// is behind it by at least 4.5:1. The "desktop" rows take the palette the
// platform gives, so that the same cases run under a real desktop theme.
#include "about/Unit2.h"
#include "controls/Colours.h"
#include "controls/Label.h"
#include "platform/Fonts.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"
#include "viewer/ClockFormat.h"
#include "viewer/ImageCanvas.h"
#include "viewer/MenuSkin.h"
#include "viewer/PageView.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <map>

using namespace vsu;

namespace {

// A desktop's colours for the roles the windows read.
struct Scheme {
    QColor window, windowText, base, text, button, buttonText, highlight, highlightedText, link, disabledText;
};

QPalette paletteOf(const Scheme &s)
{
    QPalette p(s.windowText, s.button, s.button.lighter(150), s.button.darker(150), s.button.darker(120), s.text,
               s.highlightedText, s.base, s.window);
    p.setColor(QPalette::ButtonText, s.buttonText);
    p.setColor(QPalette::Highlight, s.highlight);
    p.setColor(QPalette::HighlightedText, s.highlightedText);
    p.setColor(QPalette::Link, s.link);
    p.setColor(QPalette::Shadow, s.windowText);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, s.disabledText);
    return p;
}

// The palettes of the desktops users have. Adwaita-dark as Qt's GTK platform
// theme gives it; Breeze and Breeze Dark from KDE Plasma 5.27's colour
// schemes (window, view, button and selection sets); Windows' high-contrast
// black.
const QColor kGrey(128, 128, 128);
const std::map<QString, Scheme> &schemes()
{
    static const std::map<QString, Scheme> all = {
        {QStringLiteral("Adwaita-dark"),
         {QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0), QColor(0x24, 0x24, 0x24), QColor(0xf0, 0xf0, 0xf0),
          QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0), QColor(0x30, 0x8c, 0xc6), QColor(0xf0, 0xf0, 0xf0),
          QColor(0x30, 0x8c, 0xc6), QColor(0x82, 0x82, 0x82)}},
        {QStringLiteral("Breeze"),
         {QColor(239, 240, 241), QColor(35, 38, 41), QColor(255, 255, 255), QColor(35, 38, 41), QColor(252, 252, 252),
          QColor(35, 38, 41), QColor(61, 174, 233), QColor(255, 255, 255), QColor(41, 128, 185),
          QColor(112, 125, 138)}},
        {QStringLiteral("Breeze Dark"),
         {QColor(32, 35, 38), QColor(252, 252, 252), QColor(20, 22, 24), QColor(252, 252, 252), QColor(41, 44, 48),
          QColor(252, 252, 252), QColor(61, 174, 233), QColor(252, 252, 252), QColor(29, 153, 243),
          QColor(161, 169, 177)}},
        {QStringLiteral("high contrast"),
         {Qt::black, Qt::white, Qt::black, Qt::white, Qt::black, Qt::white, QColor(0x1a, 0xeb, 0xff), Qt::black,
          QColor(0xff, 0xff, 0x00), QColor(0x3f, 0xf2, 0x3f)}},
        {QStringLiteral("text as background"), {kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey, kGrey}},
    };
    return all;
}

QPalette g_desktop; // the platform's own palette, as the program started with it

void addPaletteRows()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("desktop") << g_desktop;
    for (const auto &[name, scheme] : schemes())
        QTest::newRow(qPrintable(name)) << paletteOf(scheme);
}

// The ink of a text in rect: behind each pixel is the colour most of its row
// in the rect has (a button's face is a gradient from top to bottom); the
// ink is the pixel that stands out most from what is behind it.
struct Ink {
    QColor background;
    QColor ink;
    double contrast = 1;
};

Ink inkIn(const QImage &image, const QRect &logical)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect rect = QRect((QRectF(logical).topLeft() * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize())
                           .intersected(image.rect());
    Ink found;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        std::map<QRgb, int> counts;
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
        const auto behind = std::max_element(counts.begin(), counts.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
        const QColor background = QColor::fromRgb(behind->first);
        if (y == rect.top())
            found.background = found.ink = background;
        for (const auto &[rgb, count] : counts) {
            const double c = contrastRatio(QColor::fromRgb(rgb), background);
            if (c > found.contrast) {
                found = {background, QColor::fromRgb(rgb), c};
            }
        }
    }
    return found;
}

QImage shot(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What one row measured: each text, its ink and the least it must reach.
struct Reading {
    QString what;
    Ink ink;
    double least = kLegibleContrast;
};

// Prints every reading (the figures are wanted whether or not they pass),
// then asserts them.
void check(const QList<Reading> &readings)
{
    for (const Reading &r : readings) {
        qInfo().noquote() << QStringLiteral("%1 | %2: %3:1 (%4 on %5)")
                                 .arg(QString::fromLatin1(QTest::currentDataTag()), r.what)
                                 .arg(r.ink.contrast, 0, 'f', 2)
                                 .arg(r.ink.ink.name(), r.ink.background.name());
    }
    for (const Reading &r : readings) {
        QVERIFY2(r.ink.contrast >= r.least - 0.01,
                 qPrintable(QStringLiteral("%1: %2:1, %3 on %4, below %5:1")
                                .arg(r.what)
                                .arg(r.ink.contrast, 0, 'f', 2)
                                .arg(r.ink.ink.name(), r.ink.background.name())
                                .arg(r.least)));
    }
}

// The texts of a page in sight, as rectangles of the view: each piece of a
// line, as heading, link or body text.
struct PagePiece {
    QString kind;
    QRect rect;
};

QList<PagePiece> pagePieces(PageView *view)
{
    QList<PagePiece> pieces;
    QTextDocument *doc = view->document();
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const QPoint scroll(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    const QRect sight = view->viewport()->rect();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *text = block.layout();
        if (text == nullptr)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft() - text->boundingRect().topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            const QString kind = block.blockFormat().headingLevel() > 0 ? QStringLiteral("heading")
                : fragment.charFormat().isAnchor()                      ? QStringLiteral("link")
                                                                        : QStringLiteral("text");
            for (int i = 0; i < text->lineCount(); ++i) {
                const QTextLine line = text->lineAt(i);
                const int a = std::max(from, line.textStart());
                const int b = std::min(to, line.textStart() + line.textLength());
                // A lone mark may stand a pixel or two off the layout's place
                // where glyphs are set at the device's own advances.
                if (b <= a || block.text().mid(a, b - a).trimmed().size() < 2)
                    continue;
                const qreal left = line.cursorToX(a), right = line.cursorToX(b);
                const QRect rect = QRectF(origin.x() + left, origin.y() + line.y(), right - left, line.height())
                                       .toAlignedRect()
                                       .translated(-scroll);
                if (rect.width() >= 4 && sight.contains(rect))
                    pieces.append({kind, rect});
            }
        }
    }
    return pieces;
}

// The least contrast of each kind of text of the page in sight, from its top
// to its end.
QList<Reading> readPage(const QString &page, PageView *view)
{
    std::map<QString, Ink> least;
    QScrollBar *bar = view->verticalScrollBar();
    for (const int at : {bar->minimum(), bar->maximum()}) {
        bar->setValue(at);
        const QImage image = shot(view->viewport());
        for (const PagePiece &piece : pagePieces(view)) {
            const Ink ink = inkIn(image, piece.rect);
            const auto found = least.find(piece.kind);
            if (found == least.end() || ink.contrast < found->second.contrast)
                least[piece.kind] = ink;
        }
    }
    bar->setValue(bar->minimum());
    QList<Reading> readings;
    for (const auto &[kind, ink] : least)
        readings.append({page + QStringLiteral(" ") + kind, ink});
    return readings;
}

// A designed pair of fixed colours keeps its own contrast on every desktop.
double designedPair(const QColor &text, const QColor &background)
{
    return std::min(kLegibleContrast, contrastRatio(text, background));
}

} // namespace

class tst_Contrast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { QApplication::setPalette(g_desktop); }
    void legibleColour_data();
    void legibleColour();
    void menus_data() { addPaletteRows(); }
    void menus();
    void pages_data() { addPaletteRows(); }
    void pages();
    void statusLineAndNotice_data() { addPaletteRows(); }
    void statusLineAndNotice();
    void aboutDialog_data() { addPaletteRows(); }
    void aboutDialog();

private:
    std::unique_ptr<TForm1> makeForm(const QPalette &palette);
    QTemporaryDir m_dir;
    QString m_help;
};

void tst_Contrast::initTestCase()
{
    installFontSubstitutes();
    g_desktop = QApplication::palette();
    m_help = test::installHelpPages(m_dir);
    // Under a dark GTK theme the desktop rows must really be dark: a missing
    // platform theme would let them pass on the light default.
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QStringLiteral("gtk3")
        && qEnvironmentVariable("GTK_THEME").endsWith(QStringLiteral(":dark")))
        QVERIFY2(g_desktop.color(QPalette::Window).lightness() < 100, qPrintable(g_desktop.color(QPalette::Window).name()));
}

std::unique_ptr<TForm1> tst_Contrast::makeForm(const QPalette &palette)
{
    QApplication::setPalette(palette);
    auto form = std::make_unique<TForm1>(test::testSettings(QStringLiteral("http://127.0.0.1:1"), m_help),
                                         Form1Dependencies{test::quickLimits()});
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

// Catches: a desktop colour kept on a fixed background it does not stand out
// from, a legible one replaced (the designed desktop must not change), or a
// fallback that is not the better of black and white.
void tst_Contrast::legibleColour_data()
{
    QTest::addColumn<QColor>("wanted");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<double>("contrast");
    QTest::newRow("black on white stands") << QColor(Qt::black) << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("Adwaita-dark text on white") << QColor(0xf0, 0xf0, 0xf0) << QColor(Qt::white) << QColor(Qt::black) << 1.14;
    QTest::newRow("Adwaita-dark text on the selection") << QColor(0xf0, 0xf0, 0xf0) << QColor(219, 238, 253)
                                                        << QColor(Qt::black) << 1.04;
    QTest::newRow("blue link on Adwaita-dark face") << QColor(0, 0, 255) << QColor(0x32, 0x32, 0x32)
                                                    << QColor(Qt::white) << 1.49;
    QTest::newRow("blue link on the light face stands") << QColor(0, 0, 255) << QColor(0xef, 0xef, 0xef)
                                                        << QColor(0, 0, 255) << 7.47;
    QTest::newRow("navy on silver stands") << QColor(0, 0, 128) << QColor(192, 192, 192) << QColor(0, 0, 128) << 8.80;
    QTest::newRow("same colour, mid grey") << QColor(128, 128, 128) << QColor(128, 128, 128) << QColor(Qt::black) << 1.0;
    QTest::newRow("same colour, dark") << QColor(40, 40, 40) << QColor(40, 40, 40) << QColor(Qt::white) << 1.0;
    // #767676 on white is 4.54:1, just legible; #777777 is 4.48:1.
    QTest::newRow("just above the line stands") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white)
                                                << QColor(0x76, 0x76, 0x76) << 4.54;
    QTest::newRow("just below the line goes") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << QColor(Qt::black)
                                              << 4.48;
    // Near the grey where black and white stand out alike: white by a little.
    QTest::newRow("the worst background for both") << QColor(0x75, 0x75, 0x75) << QColor(0x75, 0x75, 0x75)
                                                   << QColor(Qt::white) << 1.0;
}

void tst_Contrast::legibleColour()
{
    QFETCH(QColor, wanted);
    QFETCH(QColor, background);
    QFETCH(QColor, expected);
    QFETCH(double, contrast);
    QCOMPARE(qRound(contrastRatio(wanted, background) * 100), qRound(contrast * 100));
    QCOMPARE(contrastRatio(background, wanted), contrastRatio(wanted, background));
    const QColor chosen = legibleOn(wanted, background);
    QCOMPARE(chosen, expected);
    QVERIFY(contrastRatio(chosen, background) >= 4.5);
}

// Catches: drop-down items, the selected item, the letter headings or the
// bar entries (closed, selected from the keyboard, open) in a desktop text colour on
// the skin's fixed white, selection or icon colours that hides them, or in
// the desktop's text colour on its button face where the two are alike.
void tst_Contrast::menus()
{
    QFETCH(QPalette, palette);
    const std::unique_ptr<TForm1> form = makeForm(palette);
    QVERIFY(form);
    const MenuSkin &skin = form->XPMenu1->style()->skin();
    QList<Reading> readings;
    const auto textArea = [&skin](const QRect &r) {
        return QRect(menuTextLeft(skin, r.left()), r.top() + 2, r.right() - menuTextLeft(skin, r.left()), r.height() - 3);
    };
    const auto openMenu = [&form](const char *name) {
        QMenu *menu = form->findChild<QMenu *>(QString::fromLatin1(name));
        menu->popup(form->mapToGlobal(QPoint(20, 30)));
        return QTest::qWaitForWindowExposed(menu) ? menu : nullptr;
    };

    QMenu *ayuda = openMenu("Ayuda1");
    QVERIFY(ayuda);
    ayuda->setActiveAction(nullptr);
    QImage image = shot(ayuda);
    QAction *general = form->findChild<QAction *>(QStringLiteral("Ayuda2"));
    readings.append({QStringLiteral("drop-down item"), inkIn(image, textArea(ayuda->actionGeometry(general)))});
    ayuda->setActiveAction(general);
    image = shot(ayuda);
    readings.append({QStringLiteral("selected drop-down item"), inkIn(image, textArea(ayuda->actionGeometry(general)))});
    ayuda->close();

    QMenu *calles = openMenu("Calles1");
    QVERIFY(calles);
    QAction *heading = form->findChild<QAction *>(QStringLiteral("B1"));
    calles->setActiveAction(nullptr);
    image = shot(calles);
    // Grey on white, as designed, whatever the desktop.
    readings.append({QStringLiteral("letter heading (disabled)"), inkIn(image, textArea(calles->actionGeometry(heading))),
                     designedPair(skin.disabledColor, skin.color)});
    calles->close();

    QMenuBar *bar = form->MainMenu1;
    QAction *archivo = form->findChild<QMenu *>(QStringLiteral("Archivo1"))->menuAction();
    const QRect entry = bar->actionGeometry(archivo);
    const QRect caption(entry.left() + 2, entry.top() + 2, entry.width() - skin.barShadow - 4, entry.height() - 4);
    readings.append({QStringLiteral("bar entry"), inkIn(shot(bar), caption)});
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F10);
    QTRY_COMPARE(bar->activeAction(), archivo);
    image = shot(bar);
    QCOMPARE(inkIn(image, caption).background, skin.selectColor);
    readings.append({QStringLiteral("bar entry selected"), inkIn(image, caption)});
    QTest::keyClick(bar, Qt::Key_Down);
    QTRY_VERIFY(archivo->menu()->isVisible());
    image = shot(bar);
    QCOMPARE(inkIn(image, caption).background, skin.iconBackColor);
    readings.append({QStringLiteral("open bar entry"), inkIn(image, caption)});
    QTest::keyClick(archivo->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!archivo->menu()->isVisible());
    QTest::keyClick(bar, Qt::Key_Escape);
    check(readings);
}

// Catches: our own pages (the start page, the general help, the error page)
// or a server's with their text, headings or links in a fixed colour on the
// desktop's background, or in the desktop's colours on a fixed one; selected
// text in the desktop's selection colours where they are alike.
void tst_Contrast::pages()
{
    QFETCH(QPalette, palette);
    const std::unique_ptr<TForm1> form = makeForm(palette);
    QVERIFY(form);
    WebBrowser *view = form->WebBrowser1;
    QList<Reading> readings;
    QTRY_COMPARE(view->shows(), WebBrowser::Shows::Page);
    auto *page = view->findChild<PageView *>(); // made with the first page
    QVERIFY(page);
    readings += readPage(QStringLiteral("start page"), page);
    view->navigate(m_help + QStringLiteral("Ayuda.htm"));
    QTRY_VERIFY(view->shows() == WebBrowser::Shows::Page && view->pageText().contains(QStringLiteral("Ayuda General")));
    readings += readPage(QStringLiteral("help page"), page);
    page->selectAll();
    readings += readPage(QStringLiteral("help page selected"), page);
    page->moveCursor(QTextCursor::Start);
    view->navigate(QStringLiteral("http://127.0.0.1:1/camaras/Bravo_Murillo.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(view->shows(), WebBrowser::Shows::ErrorPage, 10000);
    readings += readPage(QStringLiteral("error page"), page);
    // A server's page, whose own colours are never read, in the view's.
    test::TestServer server;
    test::Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><body style='color: #808080; background: #808080'><h1>Tráfico</h1>"
                 "<p>Texto de la página y <a href='/otra.html'>un enlace</a>.</p></body></html>";
    server.setReply("/pagina.html", reply);
    view->navigate(server.url(QStringLiteral("/pagina.html")));
    QTRY_VERIFY_WITH_TIMEOUT(view->shows() == WebBrowser::Shows::Page && view->pageText().contains(QStringLiteral("enlace")),
                             10000);
    readings += readPage(QStringLiteral("server page"), page);
    QVERIFY(readings.size() >= 9); // text and headings of each page, links of the help and server pages
    check(readings);
}

// Catches: the clock line or the stale notice losing their designed pairs to
// the desktop's colours.
void tst_Contrast::statusLineAndNotice()
{
    QFETCH(QPalette, palette);
    const std::unique_ptr<TForm1> form = makeForm(palette);
    QVERIFY(form);
    form->Label1->setText(QStringLiteral("9:05:07"));
    form->Label2->setText(QStringLiteral("05/01/2027"));
    QList<Reading> readings;
    readings.append({QStringLiteral("time"), inkIn(shot(form->Label1), form->Label1->rect())});
    readings.append({QStringLiteral("date"), inkIn(shot(form->Label2), form->Label2->rect())});

    ImageCanvas canvas;
    canvas.resize(425, 329);
    QImage picture(704, 576, QImage::Format_RGB32);
    picture.fill(QColor(30, 30, 30));
    canvas.setImage(picture, picture.size());
    canvas.setStale(true, staleNoticeText(QDateTime(QDate(2027, 1, 5), QTime(9, 5, 7)), QDate(2027, 1, 5),
                                          ClockFormat::fromLocaleName("C")));
    const QImage image = shot(&canvas);
    // The notice's box: the rows down its middle column that are not the picture.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (QColor(image.pixel(image.width() / 2, y)).lightness() > 120) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    }
    QVERIFY(top >= 0 && bottom - top > 10);
    readings.append({QStringLiteral("stale notice"), inkIn(image, QRect(14, top + 2, image.width() - 28, bottom - top - 3))});
    check(readings);
}

// Catches: the About links in their fixed blue on a dark desktop's face, or
// the button's text lost on its face; the notice keeps its designed pair.
void tst_Contrast::aboutDialog()
{
    QFETCH(QPalette, palette);
    QApplication::setPalette(palette);
    Settings settings = Settings::fromBuild();
    settings.makerWebShown = QStringLiteral("www.quindel.example.com");
    settings.makerEmail = QStringLiteral("vistaurbe@quindel.example.com");
    TForm2 dialog(settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.Button1->setFocus();
    const QImage image = shot(&dialog);
    QList<Reading> readings;
    readings.append({QStringLiteral("notice (designed red on navy)"), inkIn(image, dialog.Label1->geometry()),
                     designedPair(clRed, clNavy)});
    readings.append({QStringLiteral("web link"), inkIn(image, dialog.Label2->geometry())});
    readings.append({QStringLiteral("mail link"), inkIn(image, dialog.Label3->geometry())});
    readings.append({QStringLiteral("button"), inkIn(image, dialog.Button1->geometry().adjusted(5, 5, -5, -5))});
    check(readings);
}

QTEST_MAIN(tst_Contrast)
#include "tst_contrast.moc"
