#include "controls/ButtonText.h"

#include "platform/DesignText.h"

#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>

namespace vsu {

namespace {

// The application's style, with its item texts drawn by drawDesignText. The
// caller's palette is already in the button's state (a disabled button's
// colours), as the style's own drawing expects.
class DesignTextStyle : public QProxyStyle {
public:
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        if (text.isEmpty())
            return;
        painter->save();
        if (textRole != QPalette::NoRole)
            painter->setPen(QPen(palette.brush(textRole), painter->pen().widthF()));
        drawDesignText(painter, rect, flags, text);
        painter->restore();
    }
};

} // namespace

void drawCaptionAsDesigned(QPushButton *button)
{
    auto *style = new DesignTextStyle;
    style->setParent(button);
    button->setStyle(style);
}

} // namespace vsu
