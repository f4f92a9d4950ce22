// The menu skin, read from the menus' own pixels: icon column, selection box
// that spares the top row, disabled items without a box, 4-pixel separators,
// item sizes from the captions, and the open bar entry's raised look. Only
// the main menu wears it.
#include "controls/Colours.h"
#include "platform/Fonts.h"
#include "support/Fixtures.h"
#include "viewer/MenuSkin.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QCommonStyle>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace vsu;

namespace {


QImage shot(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool contains(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

} // namespace

class tst_MenuSkin : public QObject {
    Q_OBJECT
private slots:
    void designedColours();
    void initTestCase();
    void cleanupTestCase() { m_form.reset(); }
    void sizingRules_data();
    void sizingRules();
    void dropDownItems();
    void selectionBoxSparesTopRow();
    void selectionBoxInDevicePixels_data();
    void selectionBoxInDevicePixels();
    void framesInWholeDevicePixels_data();
    void framesInWholeDevicePixels();
    void keyboardReachesTheBar_data();
    void keyboardReachesTheBar();
    void tallMenusScrollInOneColumn();
    void disabledItemUnderPointer();
    void separators();
    void barEntries();
    void onlyTheMainMenu();
    void submenuArrowsCachedOnce();
    void captionsAtDeviceAdvances_data();
    void captionsAtDeviceAdvances();

private:
    QMenu *openMenu(const char *name);
    QTemporaryDir m_dir;
    std::unique_ptr<TForm1> m_form;
};

void tst_MenuSkin::initTestCase()
{
    installFontSubstitutes();
    m_form = std::make_unique<TForm1>(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(m_dir)),
                                      Form1Dependencies{test::quickLimits()});
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

QMenu *tst_MenuSkin::openMenu(const char *name)
{
    QMenu *menu = m_form->findChild<QMenu *>(QString::fromLatin1(name));
    menu->popup(m_form->mapToGlobal(QPoint(20, 30)));
    if (!QTest::qWaitForWindowExposed(menu))
        return nullptr;
    return menu;
}

// Catches: rounding half away from zero, separators that grow with the font,
// widths that leave no room for the icon column.
void tst_MenuSkin::sizingRules_data()
{
    QTest::addColumn<QSize>("platform");
    QTest::addColumn<int>("caption");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("Tahoma at 96 dpi") << QSize(10, 10) << 100 << 13 << false << QSize(134, 23);
    QTest::newRow("half to even down") << QSize(10, 10) << 100 << 2 << false << QSize(134, 10);
    QTest::newRow("18 x 1.75 = 31.5 -> 32") << QSize(10, 10) << 50 << 18 << false << QSize(84, 32);
    QTest::newRow("platform larger stands") << QSize(300, 40) << 100 << 13 << false << QSize(300, 40);
    QTest::newRow("separator is 4") << QSize(10, 9) << 0 << 13 << true << QSize(34, 4);
    QTest::newRow("separator large font") << QSize(10, 30) << 0 << 40 << true << QSize(34, 4);
}

void tst_MenuSkin::sizingRules()
{
    QFETCH(QSize, platform);
    QFETCH(int, caption);
    QFETCH(int, textHeight);
    QFETCH(bool, separator);
    QFETCH(QSize, expected);
    const MenuSkin skin; // the designed sizes: icon column 24, caption plus 10, 1.75 lines, separators of 4
    QCOMPARE(menuItemSize(skin, platform, caption, textHeight, separator), expected);
    QCOMPARE(roundHalfEven(2.5), 2);
    QCOMPARE(roundHalfEven(3.5), 4);
    QCOMPARE(menuBarItemSize(skin, QSize(20, 18), 50, 13), QSize(67, 23));
    QCOMPARE(menuBarItemSize(skin, QSize(90, 30), 50, 13), QSize(90, 30)); // the platform's larger size stands
}

// Catches: a wrong background, icon column colour or width, item sizes that
// ignore the captions.
void tst_MenuSkin::dropDownItems()
{
    QMenu *menu = openMenu("Ayuda1");
    QVERIFY(menu);
    menu->setActiveAction(nullptr);
    const QImage image = shot(menu);
    const QFontMetrics fm(m_form->XPMenu1->style()->skin().font);
    for (QAction *a : menu->actions()) {
        const QRect r = menu->actionGeometry(a);
        for (int x = 0; x < 24; ++x)
            QCOMPARE(QColor(image.pixel(r.left() + x, r.center().y())), m_form->XPMenu1->style()->skin().iconBackColor);
        QCOMPARE(QColor(image.pixel(r.left() + 24, r.center().y())), clWhite);
        QCOMPARE(QColor(image.pixel(r.right() - 1, r.center().y())), clWhite);
        if (a->isSeparator())
            continue;
        QCOMPARE(r.height(), 23); // 13-pixel Tahoma text and three quarters of it
        QVERIFY(r.width() >= fm.horizontalAdvance(QStringLiteral(" ") + a->text()) + 34);
        // Text starts 5 pixels right of the column, after one space.
        QRect textArea(r.left() + 24, r.top() + 1, 5 + fm.horizontalAdvance(u' '), r.height() - 2);
        QVERIFY(!contains(image, textArea, m_form->XPMenu1->style()->skin().textColor));
        QVERIFY(contains(image, QRect(r.left() + 29, r.top(), fm.horizontalAdvance(a->text()) + 10, r.height()),
                         m_form->XPMenu1->style()->skin().textColor));
    }
    menu->close();
}

// Catches: a selection box over the top pixel row, without its frame, or
// leaving the icon column out.
void tst_MenuSkin::selectionBoxSparesTopRow()
{
    QMenu *menu = openMenu("Archivo1");
    QVERIFY(menu);
    QAction *salir = m_form->findChild<QAction *>(QStringLiteral("Salir1"));
    menu->setActiveAction(salir);
    const QImage image = shot(menu);
    const QRect r = menu->actionGeometry(salir);
    QCOMPARE(QColor(image.pixel(r.left() + 5, r.top())), m_form->XPMenu1->style()->skin().iconBackColor);      // top row untouched
    QCOMPARE(QColor(image.pixel(r.left() + 40, r.top())), clWhite);
    QCOMPARE(QColor(image.pixel(r.left() + 5, r.top() + 1)), m_form->XPMenu1->style()->skin().selectBorderColor);
    QCOMPARE(QColor(image.pixel(r.left(), r.center().y())), m_form->XPMenu1->style()->skin().selectBorderColor);
    QCOMPARE(QColor(image.pixel(r.right(), r.center().y())), m_form->XPMenu1->style()->skin().selectBorderColor);
    QCOMPARE(QColor(image.pixel(r.left() + 5, r.bottom())), m_form->XPMenu1->style()->skin().selectBorderColor);
    QCOMPARE(QColor(image.pixel(r.left() + 10, r.top() + 3)), m_form->XPMenu1->style()->skin().selectColor); // icon column included
    QCOMPARE(QColor(image.pixel(r.right() - 3, r.top() + 3)), m_form->XPMenu1->style()->skin().selectColor);
    menu->close();
}

// Catches: a selection box drawn half a window pixel off where each window
// pixel is several device pixels: the item's top row partly covered, a strip
// of selection colour below the bottom frame.
void tst_MenuSkin::selectionBoxInDevicePixels_data()
{
    QTest::addColumn<int>("ratio");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

void tst_MenuSkin::selectionBoxInDevicePixels()
{
    QFETCH(int, ratio);
    const XPMenuStyle *style = m_form->XPMenu1->style();
    const MenuSkin &skin = style->skin();
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.state = QStyle::State_Enabled | QStyle::State_Selected;
    item.text = QStringLiteral("Salir");
    item.rect = QRect(0, 0, 120, 23);
    item.palette = m_form->palette();
    QImage image(120 * ratio, 23 * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        style->drawControl(QStyle::CE_MenuItem, &item, &painter, nullptr);
    }
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    const int last = 23 * ratio - 1;
    for (int y = 0; y < ratio; ++y) { // the top window row keeps its unselected colours
        QCOMPARE(at(5 * ratio, y), skin.iconBackColor);
        QCOMPARE(at(60 * ratio, y), clWhite);
    }
    for (int y = ratio; y < 2 * ratio; ++y) // then the frame, one window pixel
        QCOMPARE(at(60 * ratio, y), skin.selectBorderColor);
    QCOMPARE(at(60 * ratio, 2 * ratio), skin.selectColor);
    for (int y = last - ratio + 1; y <= last; ++y) // the bottom frame ends the item: no fill below it
        QCOMPARE(at(60 * ratio, y), skin.selectBorderColor);
    QCOMPARE(at(60 * ratio, last - ratio), skin.selectColor);
    for (int x = 0; x < ratio; ++x) {
        QCOMPARE(at(x, 12 * ratio), skin.selectBorderColor);
        QCOMPARE(at(120 * ratio - 1 - x, 12 * ratio), skin.selectBorderColor);
    }
    QCOMPARE(at(ratio, 12 * ratio), skin.selectColor);
}

// Catches: a frame drawn with a pen, one device pixel of its colour at a
// finer scale and a seam of another colour beside it: the drop-downs' frame
// and the view's, each one window pixel of one colour at every ratio.
void tst_MenuSkin::framesInWholeDevicePixels_data()
{
    selectionBoxInDevicePixels_data();
}

void tst_MenuSkin::framesInWholeDevicePixels()
{
    QFETCH(int, ratio);
    const auto check = [ratio](const QImage &image, const QColor &frame, const QString &what) {
        const int w = image.width(), h = image.height();
        for (int d = 0; d < ratio; ++d) {
            for (const QPoint p : {QPoint(d, h / 2), QPoint(w - 1 - d, h / 2), QPoint(w / 2, d), QPoint(w / 2, h - 1 - d)}) {
                if (image.pixel(p) != frame.rgb())
                    return QStringLiteral("%1: %2 at %3,%4").arg(what, image.pixelColor(p).name()).arg(p.x()).arg(p.y());
            }
        }
        for (const QPoint p : {QPoint(ratio, h / 2), QPoint(w - 1 - ratio, h / 2), QPoint(w / 2, ratio), QPoint(w / 2, h - 1 - ratio)}) {
            if (image.pixel(p) == frame.rgb())
                return QStringLiteral("%1: frame colour inside, at %2,%3").arg(what).arg(p.x()).arg(p.y());
        }
        return QString();
    };

    const XPMenuStyle *style = m_form->XPMenu1->style();
    QMenu menu;
    QStyleOption option;
    option.rect = QRect(0, 0, 80, 40);
    QImage dropDown(80 * ratio, 40 * ratio, QImage::Format_RGB32);
    dropDown.setDevicePixelRatio(ratio);
    dropDown.fill(Qt::white);
    {
        QPainter painter(&dropDown);
        style->drawPrimitive(QStyle::PE_FrameMenu, &option, &painter, &menu);
    }
    QCOMPARE(check(dropDown, style->skin().menuFrameColor, QStringLiteral("drop-down")), QString());

    WebBrowser view(nullptr, test::quickLimits());
    view.resize(80, 40);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QImage shown(view.width() * ratio, view.height() * ratio, QImage::Format_RGB32);
    shown.setDevicePixelRatio(ratio);
    shown.fill(Qt::black);
    view.render(&shown);
    QCOMPARE(check(shown, shown.pixelColor(0, shown.height() / 2), QStringLiteral("view")), QString());
    QCOMPARE(shown.pixelColor(2 * ratio, shown.height() / 2), QColor(Qt::white));
}

// Catches: a menu bar the keyboard cannot reach: F10 and Alt alone must
// select the first entry and show it selected, Down open its drop-down, and
// Escape leave the bar.
void tst_MenuSkin::keyboardReachesTheBar_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("F10") << int(Qt::Key_F10);
    QTest::newRow("Alt") << int(Qt::Key_Alt);
    QTest::newRow("F10 again") << int(Qt::Key_F10);
}

void tst_MenuSkin::keyboardReachesTheBar()
{
    QFETCH(int, key);
    QMenuBar *bar = m_form->MainMenu1;
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QAction *archivo = m_form->findChild<QMenu *>(QStringLiteral("Archivo1"))->menuAction();
    QCOMPARE(bar->activeAction(), nullptr);
    QTest::keyClick(m_form.get(), Qt::Key(key), key == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier);
    QTRY_COMPARE(bar->activeAction(), archivo);
    QVERIFY(!archivo->menu()->isVisible());
    const QRect r = bar->actionGeometry(archivo);
    const QImage selected = shot(bar);
    const qreal ratio = selected.devicePixelRatio();
    const auto at = [&](int x, int y) { return QColor(selected.pixel(int(x * ratio), int(y * ratio))); };
    QCOMPARE(at(r.left() + 3, r.center().y()), m_form->XPMenu1->style()->skin().selectColor);
    QCOMPARE(at(r.left(), r.center().y()), m_form->XPMenu1->style()->skin().selectBorderColor);

    QTest::keyClick(bar, Qt::Key_Down);
    QTRY_VERIFY(archivo->menu()->isVisible());
    QTest::keyClick(archivo->menu(), Qt::Key_Escape);
    QTRY_VERIFY(!archivo->menu()->isVisible());
    QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_COMPARE(bar->activeAction(), nullptr);
}

// Catches: a menu taller than the screen split into columns by the toolkit,
// the last ones cut off at the screen's edge: every camera of every menu
// must be reachable, in one column that scrolls.
void tst_MenuSkin::tallMenusScrollInOneColumn()
{
    for (QMenu *menu : m_form->findChildren<QMenu *>()) {
        const QList<QAction *> items = menu->actions();
        if (items.size() < 30)
            continue;
        menu->popup(m_form->mapToGlobal(QPoint(20, 30)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QRect screen = menu->screen()->availableGeometry();
        QVERIFY2(menu->height() <= screen.height(), qPrintable(menu->objectName()));
        int left = -1;
        for (QAction *item : items) {
            const QRect place = menu->actionGeometry(item);
            if (left < 0)
                left = place.left();
            QVERIFY2(place.left() == left, qPrintable(item->text())); // one column
        }
        // The last item can be brought into view and chosen.
        QAction *lastItem = items.last();
        menu->setActiveAction(lastItem);
        QTRY_VERIFY(menu->rect().contains(menu->actionGeometry(lastItem)));
        menu->close();
    }
}

// Catches: a disabled item (a letter heading) boxed under the pointer, or
// drawn in the normal text colour.
void tst_MenuSkin::disabledItemUnderPointer()
{
    QMenu *menu = openMenu("Calles1");
    QVERIFY(menu);
    QAction *heading = m_form->findChild<QAction *>(QStringLiteral("B1"));
    QVERIFY(!heading->isEnabled());
    const QRect r = menu->actionGeometry(heading);
    menu->setActiveAction(nullptr);
    const QImage before = shot(menu).copy(r);
    QTest::mouseMove(menu, r.center());
    menu->setActiveAction(heading);
    const QImage image = shot(menu);
    QCOMPARE(image.copy(r), before);
    QVERIFY(!contains(image, r, m_form->XPMenu1->style()->skin().selectColor));
    QVERIFY(contains(image, r, QColor(128, 128, 128)));
    QCOMPARE(QColor(image.pixel(r.left() + 5, r.center().y())), m_form->XPMenu1->style()->skin().iconBackColor);
    menu->close();
}

// Catches: a separator of the platform's height, a line in the wrong row or
// starting at the wrong column, or no icon column through it.
void tst_MenuSkin::separators()
{
    QMenu *menu = openMenu("Ayuda1");
    QVERIFY(menu);
    menu->setActiveAction(nullptr);
    const QImage image = shot(menu);
    const QColor line = m_form->XPMenu1->style()->skin().separatorColor;
    for (const char *name : {"N5", "N1"}) {
        QAction *separator = m_form->findChild<QAction *>(QString::fromLatin1(name));
        const QRect r = menu->actionGeometry(separator);
        QCOMPARE(r.height(), 4);
        QCOMPARE(QColor(image.pixel(r.left() + 31, r.top() + 2)), line);
        QCOMPARE(QColor(image.pixel(r.right(), r.top() + 2)), line);
        QCOMPARE(QColor(image.pixel(r.left() + 30, r.top() + 2)), clWhite);
        QCOMPARE(QColor(image.pixel(r.left() + 31, r.top() + 1)), clWhite);
        QCOMPARE(QColor(image.pixel(r.left() + 31, r.top() + 3)), clWhite);
        QCOMPARE(QColor(image.pixel(r.left() + 3, r.top() + 2)), m_form->XPMenu1->style()->skin().iconBackColor);
    }
    menu->close();
}

// Catches: bar entries widened by the icon column or shorter than the item
// rule's 23 pixels, a caption drawn without its leading space, closed
// entries not in the bar colour, or an open entry without its fill, frame
// and shadow.
void tst_MenuSkin::barEntries()
{
    QMenuBar *bar = m_form->MainMenu1;
    const QFontMetrics fm(m_form->XPMenu1->style()->skin().font);
    for (QAction *a : bar->actions()) {
        const int caption = fm.horizontalAdvance(a->text());
        const QRect r = bar->actionGeometry(a);
        QVERIFY(r.width() >= caption + 10);
        QVERIFY2(r.width() < caption + 34, qPrintable(a->text()));
        QCOMPARE(r.height(), 23);
    }
    QAction *archivo = m_form->findChild<QMenu *>(QStringLiteral("Archivo1"))->menuAction();
    const QRect r = bar->actionGeometry(archivo);
    const QColor face = m_form->XPMenu1->style()->skin().menuBarColor;
    QImage closed = shot(bar);
    QCOMPARE(QColor(closed.pixel(r.left() + 2, r.center().y())), face);
    // The text is one space and the caption, 5 pixels from the entry's left
    // edge: no ink before the space's width has passed, ink just after.
    int firstInk = -1;
    for (int x = r.left(); x <= r.right() && firstInk < 0; ++x) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            if (QColor(closed.pixel(x, y)).lightness() < 100) {
                firstInk = x;
                break;
            }
        }
    }
    const int textStart = r.left() + 5 + fm.horizontalAdvance(QLatin1Char(' '));
    QVERIFY2(firstInk >= textStart && firstInk <= textStart + 2, qPrintable(QString::number(firstInk - r.left())));

    QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
    QMenu *menu = archivo->menu();
    QTRY_VERIFY(menu->isVisible());
    const QImage open = shot(bar);
    QCOMPARE(QColor(open.pixel(r.left() + 2, r.center().y())), m_form->XPMenu1->style()->skin().iconBackColor);
    const QColor leftFrame(open.pixel(r.left(), r.center().y()));
    const QColor topFrame(open.pixel(r.left() + 3, r.top()));
    QVERIFY(leftFrame.lightness() < m_form->XPMenu1->style()->skin().iconBackColor.lightness());
    QCOMPARE(leftFrame, topFrame);
    const QColor shadow(open.pixel(r.right() - 3, r.bottom() - 2));
    QVERIFY(shadow.lightness() < face.lightness());
    QVERIFY(shadow != m_form->XPMenu1->style()->skin().iconBackColor);
    // The raised box spans the whole caption: neither its right frame nor the
    // shadow lies over the last letter.
    const int captionRight = r.left() + 5 + fm.horizontalAdvance(QStringLiteral(" ") + archivo->text());
    for (int x = r.left() + 1; x <= captionRight + 1; ++x)
        QCOMPARE(QColor(open.pixel(x, r.top() + 1)), m_form->XPMenu1->style()->skin().iconBackColor);

    // The drop-down has a 1-pixel frame that shows against a white page.
    const QImage dropDown = shot(menu);
    const QColor frame = m_form->XPMenu1->style()->skin().menuFrameColor;
    QVERIFY(frame.lightness() < 160);
    for (const QPoint &p : {QPoint(0, dropDown.height() / 2), QPoint(dropDown.width() - 1, dropDown.height() / 2),
                            QPoint(dropDown.width() / 2, 0), QPoint(dropDown.width() / 2, dropDown.height() - 1)})
        QCOMPARE(QColor(dropDown.pixel(p)).rgb(), frame.rgb());
    menu->close();
    QTRY_VERIFY(!menu->isVisible());
}

// Catches: the skin leaking onto other menus, message boxes or the window.
void tst_MenuSkin::onlyTheMainMenu()
{
    QStyle *skin = m_form->XPMenu1->style();
    QCOMPARE(m_form->MainMenu1->style(), skin);
    for (const char *name : {"Archivo1", "Cmaras1", "Avenidas1", "Calles1", "Glorietas1", "Plazas1", "Accesos1", "Ayuda1"})
        QCOMPARE(m_form->findChild<QMenu *>(QString::fromLatin1(name))->style(), skin);
    QVERIFY(m_form->style() != skin);
    QVERIFY(m_form->WebBrowser1->style() != skin);
    QMenu other;
    QVERIFY(other.style() != skin);
    QMessageBox box;
    QVERIFY(box.style() != skin);
}

// Catches: a skin colour taken from the wrong stored number, a stored number
// read in the wrong byte order, or the light desktop's menu text replaced.
void tst_MenuSkin::designedColours()
{
    const MenuSkin skin = designedMenuSkin(QPalette());
    QCOMPARE(skin.iconBackColor, QColor(173, 184, 203));
    QCOMPARE(skin.selectColor, QColor(219, 238, 253));
    QCOMPARE(skin.selectBorderColor, QColor(67, 78, 150));
    QCOMPARE(skin.color, QColor(255, 255, 255));
    QCOMPARE(skin.disabledColor, QColor(128, 128, 128));
    QCOMPARE(QColor::fromRgb(storedColour(14996418)), QColor(194, 211, 228));
    // On the light desktop its menu text stands on every background.
    for (const QColor &text : {skin.textColor, skin.selectFontColor, skin.barTextColor, skin.openBarTextColor})
        QCOMPARE(text, QPalette().color(QPalette::WindowText));
}

// Catches: each paint of a submenu's arrow handed to the base style with a
// palette made afresh: the base style caches the arrow under the palette's
// identity, so every paint of every submenu item added an entry to the
// application's pixmap cache (memory that crept up for as long as the
// program ran, to the cache's whole limit).
void tst_MenuSkin::submenuArrowsCachedOnce()
{
    class ArrowRecorder : public QCommonStyle {
    public:
        QList<qint64> palettes;
        void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const override
        {
            if (element == PE_IndicatorArrowRight)
                const_cast<ArrowRecorder *>(this)->palettes << option->palette.cacheKey();
            QCommonStyle::drawPrimitive(element, option, painter, widget);
        }
    };
    XPMenuStyle style(m_form->XPMenu1->style()->skin());
    auto *recorder = new ArrowRecorder;
    style.setBaseStyle(recorder); // the style owns it
    QMenu menu;
    menu.setStyle(&style);
    QMenu *sub = menu.addMenu(QStringLiteral("Plazas"));
    sub->addAction(QStringLiteral("Pza. Cibeles"));
    menu.addAction(QStringLiteral("Ayuda"));
    for (int i = 0; i < 5; ++i) {
        menu.setActiveAction(i % 2 ? sub->menuAction() : nullptr); // plain and selected colours
        (void)menu.grab();
    }
    QVERIFY(recorder->palettes.size() >= 5);
    const QSet<qint64> distinct(recorder->palettes.cbegin(), recorder->palettes.cend());
    QVERIFY2(distinct.size() <= 2, qPrintable(QStringLiteral("%1 palettes for %2 paints").arg(distinct.size()).arg(recorder->palettes.size())));
}

namespace {

// The widths of the ink and of the gaps along a caption, left to right,
// right of column `from`: how evenly its glyphs are spaced.
QList<int> inkSpans(const QImage &image, int from, const QColor &paper)
{
    QList<int> edges;
    bool inside = false;
    for (int x = from; x < image.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < image.height() && !ink; ++y)
            ink = image.pixelColor(x, y) != paper;
        if (ink != inside)
            edges << x;
        inside = ink;
    }
    QList<int> spans;
    for (qsizetype i = 1; i < edges.size(); ++i)
        spans << edges[i] - edges[i - 1];
    return spans;
}

} // namespace

// Catches: bar and drop-down captions placed at their window-pixel advances
// scaled up where a window pixel is two device pixels ("Cám aras": gaps of
// 2 and 5 device pixels): the caption's ink and gaps must be those of the
// face drawn by itself at the device size.
void tst_MenuSkin::captionsAtDeviceAdvances_data()
{
    QTest::addColumn<bool>("bar");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("ratio");
    for (const int ratio : {1, 2}) {
        QTest::addRow("bar at %d", ratio) << true << QStringLiteral("Cámaras") << ratio;
        QTest::addRow("item at %d", ratio) << false << QStringLiteral("Bravo Murillo/General Rafael") << ratio;
    }
}

void tst_MenuSkin::captionsAtDeviceAdvances()
{
    QFETCH(bool, bar);
    QFETCH(QString, caption);
    QFETCH(int, ratio);
    const XPMenuStyle *style = m_form->XPMenu1->style();
    const MenuSkin &skin = style->skin();
    QStyleOptionMenuItem item;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.state = QStyle::State_Enabled;
    item.text = caption;
    item.rect = QRect(0, 0, 240, 23);
    item.palette = m_form->palette();
    QImage drawn(240 * ratio, 23 * ratio, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(ratio);
    {
        QPainter painter(&drawn);
        style->drawControl(bar ? QStyle::CE_MenuBarItem : QStyle::CE_MenuItem, &item, &painter, nullptr);
    }
    const QColor paper = bar ? skin.menuBarColor : skin.color;
    const int from = bar ? 0 : skin.iconWidth * ratio;

    QImage alone(drawn.size(), QImage::Format_RGB32);
    alone.fill(paper);
    {
        QFont font = designFont(skin.font.family(), skin.font.pixelSize() * ratio);
        font.setStyleStrategy(skin.font.styleStrategy());
        QPainter painter(&alone);
        painter.setFont(font);
        painter.setPen(skin.textColor);
        painter.drawText(QPoint(from + 10 * ratio, 16 * ratio), caption);
    }
    drawn.setDevicePixelRatio(1);
    const QList<int> spans = inkSpans(drawn, from, paper);
    QVERIFY(!spans.isEmpty());
    QCOMPARE(spans.mid(1), inkSpans(alone, from, paper).mid(1)); // from the first glyph on
}

QTEST_MAIN(tst_MenuSkin)
#include "tst_menuskin.moc"
