// A text label that sizes itself to its text, as the windows' labels do: the
// text is measured with tabs expanded, no word wrap and a new line at each
// CR LF; the label's left and top edges stay put while it grows or shrinks
// to the right. An opaque label fills its whole box before drawing the text.
#pragma once

#include <QColor>
#include <QWidget>

namespace vsu {

// Each line of a label text: "\r\n" separates lines; an empty text measures
// as one space, so an empty label keeps the height of a line.
QStringList labelLines(const QString &text);
// Extent of a label text in a font: the widest line by the number of lines
// times the font's line height. Widths are measured as the text is drawn at
// that device pixel ratio, and given in window pixels.
QSize labelTextExtent(const QFont &font, const QString &text, qreal ratio = 1.0);

// Where a label's underline goes in window pixels: its first row below the
// baseline and its thickness.
struct LabelUnderline {
    int offset = 0;
    int thickness = 1;
};
LabelUnderline labelUnderline(const QFont &font);

class Label;

// A label as the windows place them: object name, font and colours set.
Label *makeLabel(QWidget *parent, const QString &name, const QFont &font, const QColor &background,
                 const QColor &textColor);

class Label : public QWidget {
    Q_OBJECT
public:
    explicit Label(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(const QColor &background);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    bool centred() const { return m_centred; }
    void setCentred(bool centred);
    // The address a link label opens, for assistive technology; empty for
    // plain text.
    QString linkAddress() const { return m_linkAddress; }
    void setLinkAddress(const QString &address) { m_linkAddress = address; }
    // A line height the design gives in pixels, where the face standing in
    // for the designed one measures differently; 0 measures the face.
    void setLineHeight(int pixels);

signals:
    // A press and release of the left mouse button on the label.
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void adjustToText();

    QString m_text;
    QColor m_color = Qt::lightGray;
    QColor m_textColor = Qt::black;
    bool m_centred = false;
    QString m_linkAddress;
    bool m_pressed = false;
    int m_lineHeight = 0;
};

} // namespace vsu
