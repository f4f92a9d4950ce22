/*
 * Answers a screen reader's questions about gauges and labels from the live widgets. Qt calls
 * controlsFactory for an object, which wraps a Gauge or a Label in the matching class here. The
 * wrappers store no text or value of their own: each answer is worked out from the widget when
 * asked, so it can't go stale.
 */
#include "controls/Accessible.h"

#include "controls/Gauge.h"
#include "controls/Label.h"

#include <QAccessibleWidget>

#include <mutex>

namespace vsu {

namespace {

// Offers the percentage twice, as text with the percent sign and as a number through the value
// interface.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(Gauge *gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller gets a void pointer and treats it as the interface asked for. The cast must
        // name that base, because with two base classes its address differs from that of the whole
        // object.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return gaugeText(gauge()->percent());
        return QAccessibleWidget::text(t);
    }

    // The value is the percentage shown, 0 to 100, whatever the bounds.
    QVariant currentValue() const override { return gauge()->percent(); }
    void setCurrentValue(const QVariant &) override {} // shows, never takes input
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The cast holds because controlsFactory makes this object only for a Gauge.
    Gauge *gauge() const { return static_cast<Gauge *>(widget()); }
};

// Static text, read through the text interface; a label that opens an
// address is a link, its address the description.
class LabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LabelAccessible(Label *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QAccessible::Role role() const override
    {
        // Decided at each call, so the role follows a link address set after this object was made;
        // the constructor's StaticText is only the starting role.
        return label()->linkAddress().isEmpty() ? QAccessible::StaticText : QAccessible::Link;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // A name set on the widget goes before the label's own text.
            return widget()->accessibleName().isEmpty() ? shown() : widget()->accessibleName();
        case QAccessible::Value:
            return shown();
        case QAccessible::Description:
            return label()->linkAddress().isEmpty() ? QAccessibleWidget::text(t) : label()->linkAddress();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The text interface: the label's text as shown, nothing selectable.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // Offsets count in the text from shown(), as characterCount does, with end excluded: 0 to
    // characterCount() is the whole text.
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as one run without attributes, whatever the offset.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    Label *label() const { return static_cast<Label *>(widget()); }
    // What the user sees: "&" marks an access key and is not shown, "&&" is one.
    QString shown() const
    {
        QString text = label()->text();
        // Pairs are set aside as \x01 first; otherwise removing the single marks would delete them
        // too. "A && &B" becomes "A \x01 &B", then "A \x01 B" and finally "A & B".
        text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
        text.remove(u'&');
        text.replace(u'\x01', u'&');
        // A line end then counts as one character in the offsets.
        return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
};

QAccessibleInterface *controlsFactory(const QString &, QObject *object)
{
    if (auto *gauge = qobject_cast<Gauge *>(object))
        return new GaugeAccessible(gauge);
    if (auto *label = qobject_cast<Label *>(object))
        return new LabelAccessible(label);
    // Null tells Qt that this factory does not serve the object, so it goes on to others.
    return nullptr;
}

} // namespace

void installControlsAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(&controlsFactory); });
}

} // namespace vsu
