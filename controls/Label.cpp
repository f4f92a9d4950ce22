#include "controls/Label.h"

#include "platform/DesignText.h"
#include "platform/Fonts.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace vsu {

namespace {
constexpr int kTextFlags = Qt::TextExpandTabs | Qt::TextShowMnemonic | Qt::TextSingleLine;
}  // namespace

QStringList labelLines(const QString &text)
{
    if (text.isEmpty())
        return {QStringLiteral(" ")};
    return text.split(QStringLiteral("\r\n"));
}

namespace {

// Width of one line as it is drawn: "&x" shows x underlined, "&&" shows one
// ampersand, and a tab moves on to the next stop of eight average characters.
int lineWidth(const QFontMetrics &fm, const QString &line)
{
    const int tabStop = std::max(1, 8 * fm.averageCharWidth());
    int x = 0;
    QString run;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'&' && i + 1 < line.size()) {
            run += line.at(++i);
        } else if (c == u'\t') {
            x += fm.horizontalAdvance(run);
            run.clear();
            x = (x / tabStop + 1) * tabStop;
        } else if (c != u'&') {
            run += c;
        }
    }
    return x + fm.horizontalAdvance(run);
}

} // namespace

QSize labelTextExtent(const QFont &font, const QString &text, qreal ratio)
{
    // Measured as drawn: with the face at the device's pixel size.
    const QFontMetrics fm(deviceFont(font, ratio));
    const QStringList lines = labelLines(text);
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, lineWidth(fm, line));
    return {static_cast<int>(std::ceil(width / ratio)), static_cast<int>(lines.size()) * designLineHeight(font)};
}

Label *makeLabel(QWidget *parent, const QString &name, const QFont &font, const QColor &background,
                 const QColor &textColor)
{
    auto *label = new Label(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setColor(background);
    label->setTextColor(textColor);
    return label;
}

Label::Label(QWidget *parent) : QWidget(parent)
{
    adjustToText();
}

void Label::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    adjustToText();
    update();
}

void Label::setColor(const QColor &background)
{
    if (background == m_color)
        return;
    m_color = background;
    update();
}

void Label::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    update();
}

void Label::setCentred(bool centred)
{
    if (centred == m_centred)
        return;
    m_centred = centred;
    update();
}

void Label::adjustToText()
{
    QSize extent = labelTextExtent(font(), m_text, devicePixelRatioF());
    if (m_lineHeight > 0)
        extent.setHeight(int(labelLines(m_text).size()) * m_lineHeight);
    resize(extent);
}

void Label::setLineHeight(int pixels)
{
    if (pixels == m_lineHeight)
        return;
    m_lineHeight = pixels;
    adjustToText();
    update();
}

void Label::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        adjustToText();
        update();
    }
    QWidget::changeEvent(event);
}

LabelUnderline labelUnderline(const QFont &font)
{
    // As Qt draws it in window pixels: its line a whole pixel below the
    // face's underline position, within the descent.
    const QFontMetricsF fm(font);
    int offset = static_cast<int>(std::ceil(fm.underlinePos()));
    if (fm.underlinePos() <= fm.descent())
        offset = std::min(offset, static_cast<int>(std::ceil(fm.descent())) - 1);
    return {offset, std::max(1, static_cast<int>(std::lround(fm.lineWidth())))};
}

void Label::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    p.setPen(m_textColor);
    // Where a window pixel is several device pixels, Qt would draw the
    // underline of the face at the device size (3 device pixels for 1 window
    // pixel at 2): it is drawn here in whole window pixels instead.
    const qreal ratio = p.device()->devicePixelRatioF();
    const bool ownUnderline = font().underline() && ratio != 1.0;
    QFont drawn = font();
    drawn.setUnderline(font().underline() && !ownUnderline);
    p.setFont(drawn);
    // Each line's baseline sits the Windows ascent below the line's top.
    const QFontMetrics fm(font());
    const int lineHeight = designLineHeight(font());
    const int shift = designAscent(font()) - fm.ascent();
    const QStringList lines = labelLines(m_text);
    const int align = (m_centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop;
    const LabelUnderline underline = labelUnderline(font());
    for (int i = 0; i < lines.size(); ++i) {
        const QRect box(0, i * lineHeight + shift, width(), fm.height());
        drawDesignText(&p, box, align | kTextFlags, lines.at(i));
        if (!ownUnderline)
            continue;
        const auto device = [ratio](qreal v) { return std::round(v * ratio); };
        const qreal advance = QFontMetrics(deviceFont(font(), ratio)).horizontalAdvance(lines.at(i));
        const qreal left = m_centred ? std::floor((device(width()) - advance) / 2) : 0;
        const int top = box.top() + fm.ascent() + underline.offset;
        p.save();
        p.scale(1 / ratio, 1 / ratio);
        p.fillRect(QRectF(left, device(top), advance, device(top + underline.thickness) - device(top)), m_textColor);
        p.restore();
    }
}

void Label::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

} // namespace vsu
