// The flat skin of the main menu bar and all its drop-down menus: white items
// with a tinted icon column, a light-blue selection box with a dark-blue
// frame, grey disabled text, thin separators, and a raised, shadowed look for
// the bar entry whose menu is open. The values live in one struct; the style
// only reads them. Only the main menu wears it: dialogs, message boxes and
// context menus keep the normal look.
#pragma once

#include <map>

class QPainter;

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QProxyStyle>

class QMenu;
class QStyleOptionMenuItem;
class QMenuBar;

namespace vsu {

// A frame of one colour, `width` window pixels wide, drawn as fills: at any
// scale each window pixel of it is whole device pixels of that colour (a
// pen would draw one device pixel and leave the rest to whatever is inside).
void fillFrame(QPainter *painter, const QRect &rect, const QColor &colour, int width = 1);

struct MenuSkin {
    QFont font;                 // "Tahoma", height -11, every item text
    // clMenuText, each on the background it is written on: the desktop's
    // colour where it stands out from that background, else black or white.
    QColor textColor;           // on `color`
    QColor selectFontColor;     // on `selectColor`
    QColor barTextColor;        // on `menuBarColor`
    QColor openBarTextColor;    // on `iconBackColor`, the open bar entry
    QColor disabledColor;       // clGray
    QColor color;               // clWhite: items right of the icon column
    QColor iconBackColor;       // icon column, and the open bar entry
    int iconWidth = 24;
    QColor menuBarColor;        // clBtnFace: bar entries
    QColor selectColor;         // the selection box
    QColor selectBorderColor;   // its 1-pixel frame
    QColor separatorColor;      // clBtnFace
    bool drawSelect = true;
    QColor menuFrameColor;      // the drop-down windows' 1-pixel frame

    // Sizes and places, in pixels.
    int captionMargin = 10;     // an item is its caption plus this (plus the icon column)
    double heightFactor = 1.75; // an item is its text height times this, at least
    int separatorHeight = 4;
    int separatorIndent = 31;   // the separator line starts this far right
    int textGap = 5;            // between the icon column (or a bar entry's edge) and the text
    int barShadow = 7;          // the open bar entry's shadow, right of its box
    int barFrameDarkness = 160; // the open bar entry's frame: its fill darkened by this
};

// The designed skin, with the desktop's colours for the named roles.
MenuSkin designedMenuSkin(const QPalette &desktop);

// Pure sizing rules.
int roundHalfEven(double value);
QSize menuItemSize(const MenuSkin &skin, QSize platform, int captionWidth, int textHeight, bool separator);
// A bar entry: its box is the caption plus 10, and the open entry's shadow
// lies right of the box, so neither its frame nor its shadow reaches the
// caption; as tall as a drop-down item (23 pixels at 96 dpi).
QSize menuBarItemSize(const MenuSkin &skin, QSize platform, int captionWidth, int textHeight);
// Where the caption of a drop-down item starts: one space after a gap of 5
// pixels right of the icon column.
int menuTextLeft(const MenuSkin &skin, int itemLeft);

class XPMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit XPMenuStyle(MenuSkin skin);

    const MenuSkin &skin() const { return m_skin; }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;

private:
    void drawMenuItem(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const;
    void drawBarItem(const QStyleOptionMenuItem &item, QPainter *painter) const;
    void drawSelectionBox(QPainter *painter, const QRect &item) const;
    const QPalette &arrowPalette(const QColor &color) const;

    MenuSkin m_skin;
    mutable std::map<QRgb, QPalette> m_arrowPalettes; // the skin's few text colours
};

// The skin component of the main window: puts the style and font on the bar
// and on every menu and submenu below it.
class XPMenu : public QObject {
    Q_OBJECT
public:
    XPMenu(QObject *owner, const MenuSkin &skin);
    XPMenuStyle *style() const { return m_style; }
    void apply(QMenuBar *bar);

private:
    void applyTo(QWidget *menuWidget); // the bar, a menu or a submenu
    XPMenuStyle *m_style;
};

} // namespace vsu
