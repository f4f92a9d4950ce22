#include "viewer/MenuSkin.h"

#include "controls/Colours.h"
#include "platform/DesignText.h"
#include "platform/Fonts.h"

#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include <cmath>

namespace vsu {

MenuSkin designedMenuSkin(const QPalette &desktop)
{
    MenuSkin skin;
    skin.font = designFont(QStringLiteral("Tahoma"), 11);
    skin.disabledColor = clGray;
    skin.color = clWhite;
    skin.iconBackColor = QColor::fromRgb(storedColour(13351085));
    skin.iconWidth = 24;
    skin.menuBarColor = desktop.color(QPalette::Active, QPalette::Button);
    skin.selectColor = QColor::fromRgb(storedColour(16641755));
    skin.selectBorderColor = QColor::fromRgb(storedColour(9850435));
    skin.separatorColor = skin.menuBarColor;
    // Left to us: a frame that shows on a white page behind the menu.
    skin.menuFrameColor = desktop.color(QPalette::Active, QPalette::Shadow);
    // The one text colour, paired with each background it is written on: a
    // dark desktop's light menu text would vanish on the skin's white.
    const QColor menuText = desktop.color(QPalette::Active, QPalette::WindowText);
    skin.textColor = legibleOn(menuText, skin.color);
    skin.selectFontColor = legibleOn(menuText, skin.selectColor);
    skin.barTextColor = legibleOn(menuText, skin.menuBarColor);
    skin.openBarTextColor = legibleOn(menuText, skin.iconBackColor);
    return skin;
}

int roundHalfEven(double value)
{
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode: to even
}

QSize menuItemSize(const MenuSkin &skin, QSize platform, int captionWidth, int textHeight, bool separator)
{
    const int width = std::max(platform.width(), captionWidth + skin.iconWidth + skin.captionMargin);
    if (separator)
        return {width, skin.separatorHeight};
    return {width, std::max(platform.height(), roundHalfEven(textHeight * skin.heightFactor))};
}

QSize menuBarItemSize(const MenuSkin &skin, QSize platform, int captionWidth, int textHeight)
{
    return {std::max(platform.width(), captionWidth + skin.captionMargin + skin.barShadow),
            std::max(platform.height(), roundHalfEven(textHeight * skin.heightFactor))};
}

int menuTextLeft(const MenuSkin &skin, int itemLeft)
{
    return itemLeft + skin.iconWidth + skin.textGap;
}

namespace {

// One line of text, left-aligned and centred vertically as the designed
// windows centre it: a line as tall as the font's Windows extent, with the
// baseline at its Windows ascent.
void drawCentredLine(QPainter *painter, const QRect &area, const QString &text)
{
    const QFont &font = painter->font();
    const QFontMetrics fm(font);
    const int top = area.top() + (area.height() - designLineHeight(font)) / 2 + designAscent(font) - fm.ascent();
    drawDesignText(painter, QRect(area.left(), top, area.width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextHideMnemonic, text);
}

QString captionOf(const QStyleOptionMenuItem &item)
{
    QString text = item.text;
    const qsizetype tab = text.indexOf(u'\t');
    if (tab >= 0)
        text.truncate(tab);
    return text;
}

} // namespace

XPMenuStyle::XPMenuStyle(MenuSkin skin) : m_skin(std::move(skin)) {}

QSize XPMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                    const QWidget *widget) const
{
    const QSize platform = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (item == nullptr)
        return platform;
    const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
    const int caption = designTextWidth(m_skin.font, QStringLiteral(" ") + captionOf(*item), ratio);
    if (type == CT_MenuItem) {
        return menuItemSize(m_skin, platform, caption, designLineHeight(m_skin.font),
                            item->menuItemType == QStyleOptionMenuItem::Separator);
    }
    if (type == CT_MenuBarItem)
        return menuBarItemSize(m_skin, platform, caption, designLineHeight(m_skin.font));
    return platform;
}

void XPMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (item != nullptr && element == CE_MenuItem) {
        drawMenuItem(*item, painter, widget);
        return;
    }
    if (item != nullptr && element == CE_MenuBarItem) {
        drawBarItem(*item, painter);
        return;
    }
    if (element == CE_MenuBarEmptyArea) { // the bar outside its entries: flat, like them
        painter->fillRect(option->rect, m_skin.menuBarColor);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void fillFrame(QPainter *painter, const QRect &rect, const QColor &colour, int width)
{
    const QRect r = rect;
    painter->fillRect(QRect(r.left(), r.top(), r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), colour);
    painter->fillRect(QRect(r.left(), r.top() + width, width, r.height() - 2 * width), colour);
    painter->fillRect(QRect(r.right() - width + 1, r.top() + width, width, r.height() - 2 * width), colour);
}

void XPMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == PE_PanelMenuBar) { // no line under the bar between its entries
        painter->fillRect(option->rect, m_skin.menuBarColor);
        return;
    }
    if (element == PE_FrameMenu && qobject_cast<const QMenu *>(widget) != nullptr) {
        fillFrame(painter, option->rect, m_skin.menuFrameColor);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int XPMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_MenuPanelWidth)
        return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void XPMenuStyle::drawMenuItem(const QStyleOptionMenuItem &item, QPainter *painter, const QWidget *widget) const
{
    const QRect r = item.rect;
    painter->save();
    painter->fillRect(r, m_skin.color);
    painter->fillRect(QRect(r.left(), r.top(), m_skin.iconWidth, r.height()), m_skin.iconBackColor);

    if (item.menuItemType == QStyleOptionMenuItem::Separator) {
        painter->fillRect(QRect(r.left() + m_skin.separatorIndent, r.top() + 2, r.width() - m_skin.separatorIndent, 1),
                          m_skin.separatorColor);
        painter->restore();
        return;
    }

    const bool enabled = item.state & State_Enabled;
    const bool selected = enabled && (item.state & State_Selected) && m_skin.drawSelect;
    if (selected)
        drawSelectionBox(painter, r);
    const QColor text = !enabled ? m_skin.disabledColor : selected ? m_skin.selectFontColor : m_skin.textColor;
    painter->setFont(m_skin.font);
    painter->setPen(text);
    const QRect textRect(menuTextLeft(m_skin, r.left()), r.top(), r.width() - m_skin.iconWidth - m_skin.textGap,
                         r.height());
    drawCentredLine(painter, textRect, QStringLiteral(" ") + captionOf(item));

    if (item.menuItemType == QStyleOptionMenuItem::SubMenu) {
        QStyleOption arrow(item);
        const int size = 9;
        arrow.rect = QRect(r.right() - size - 4, r.top() + (r.height() - size) / 2, size, size);
        arrow.palette = arrowPalette(text);
        QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
    }
    painter->restore();
}

// The palette a submenu's arrow is drawn with, one per colour and kept: the
// base style caches each arrow it draws under its palette's identity, and a
// palette made afresh for every paint would add an entry to that cache at
// every paint of every submenu item, until the cache's whole limit is used.
const QPalette &XPMenuStyle::arrowPalette(const QColor &color) const
{
    const auto found = m_arrowPalettes.find(color.rgba());
    if (found != m_arrowPalettes.end())
        return found->second;
    QPalette palette;
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
        palette.setColor(role, color);
    return m_arrowPalettes.emplace(color.rgba(), palette).first->second;
}

// The box leaves the item's top pixel row as it was. Every edge is a filled
// rectangle of whole window pixels, so that at any scale the box covers the
// same device pixels as its rows and columns (a drawn outline would sit half
// a window pixel off).
void XPMenuStyle::drawSelectionBox(QPainter *painter, const QRect &item) const
{
    const QRect box(item.left(), item.top() + 1, item.width(), item.height() - 1);
    painter->fillRect(box, m_skin.selectColor);
    const QColor frame = m_skin.selectBorderColor;
    painter->fillRect(QRect(box.left(), box.top(), box.width(), 1), frame);
    painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), frame);
    painter->fillRect(QRect(box.left(), box.top(), 1, box.height()), frame);
    painter->fillRect(QRect(box.right(), box.top(), 1, box.height()), frame);
}

int XPMenuStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                           QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_Menu_Scrollable:
        return 1; // a menu taller than the screen scrolls, in one column, as on the design's desktop
    case SH_MenuBar_AltKeyNavigation:
        return 1; // Alt alone selects the first bar entry
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void XPMenuStyle::drawBarItem(const QStyleOptionMenuItem &item, QPainter *painter) const
{
    const QRect r = item.rect;
    painter->save();
    painter->fillRect(r, m_skin.menuBarColor);
    const bool open = (item.state & State_Sunken) && (item.state & State_Enabled);
    // Selected with its drop-down closed (from the keyboard, or under the
    // pointer): the drop-down items' selection box.
    const bool selected = !open && (item.state & State_Selected) && (item.state & State_Enabled) && m_skin.drawSelect;
    if (selected)
        drawSelectionBox(painter, r);
    if (open) {
        // Raised look: icon-colour fill with a darker frame on the left, top
        // and right sides, and a soft shadow in darker shades of the bar on
        // its right.
        const int shadow = m_skin.barShadow;
        const QRect fill(r.left(), r.top(), r.width() - shadow, r.height());
        painter->fillRect(fill, m_skin.iconBackColor);
        const QColor frame = m_skin.iconBackColor.darker(m_skin.barFrameDarkness);
        painter->fillRect(QRect(fill.left(), fill.top(), 1, fill.height()), frame);
        painter->fillRect(QRect(fill.left(), fill.top(), fill.width(), 1), frame);
        painter->fillRect(QRect(fill.right(), fill.top(), 1, fill.height()), frame);
        for (int i = 0; i < shadow; ++i) {
            const int darkness = 100 + (shadow - i) * 40 / shadow;
            painter->fillRect(QRect(fill.right() + 1 + i, r.top() + 3, 1, r.height() - 3),
                              m_skin.menuBarColor.darker(darkness));
        }
    }
    painter->setFont(m_skin.font);
    painter->setPen(open ? m_skin.openBarTextColor : selected ? m_skin.selectFontColor : m_skin.barTextColor);
    // As in a drop-down: one space, then the caption.
    drawCentredLine(painter, r.adjusted(m_skin.textGap, 0, 0, 0), QStringLiteral(" ") + captionOf(item));
    painter->restore();
}

XPMenu::XPMenu(QObject *owner, const MenuSkin &skin) : QObject(owner), m_style(new XPMenuStyle(skin))
{
    setObjectName(QStringLiteral("XPMenu1"));
    m_style->setParent(this);
}

void XPMenu::apply(QMenuBar *bar)
{
    applyTo(bar);
}

void XPMenu::applyTo(QWidget *menuWidget)
{
    menuWidget->setStyle(m_style);
    menuWidget->setFont(m_style->skin().font);
    for (QAction *action : menuWidget->actions()) {
        if (QMenu *menu = action->menu())
            applyTo(menu);
    }
}

} // namespace vsu
