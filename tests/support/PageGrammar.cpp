#include "support/PageGrammar.h"

#include <QRandomGenerator>
#include <QStringList>

namespace vsu::test {

namespace {

class Grammar {
public:
    Grammar(quint32 seed, qsizetype maxBytes) : m_random(seed), m_max(maxBytes) {}

    QByteArray page()
    {
        m_out = pick({"", "<!DOCTYPE html>", "<html>", "<html><head><title>" + words(3) + "</title></head>"});
        if (chance(50))
            m_out += "<body" + attributes() + ">";
        while (room(64))
            content(0);
        return m_out.left(m_max);
    }

private:
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }
    QByteArray pick(std::initializer_list<QByteArray> choices) { return *(choices.begin() + below(int(choices.size()))); }
    bool room(qsizetype need) const { return m_out.size() + need < m_max; }

    QByteArray number()
    {
        return QByteArray::number(pick({"0", "1", "3", "50", "999", "20480", "65535", "2147483647", "-1", "1e9"}).toLongLong()
                                  + below(3));
    }

    QByteArray length()
    {
        return pick({number(), number() + "px", number() + "%", number() + "em", number() + "pt", "auto", "-5px"});
    }

    QByteArray cssProperty()
    {
        return pick({"width", "height", "min-width", "max-width", "margin", "margin-left", "padding", "padding-top",
                     "border-spacing", "text-indent", "line-height", "font-size", "letter-spacing", "word-spacing",
                     "border-width", "top", "left", "column-count", "white-space", "font-family", "position",
                     "display", "float", "background-image"})
            + ":" + pick({length(), "nowrap", "pre", "absolute", "table-cell", "inline-block", "url(file:///etc/passwd)",
                          "'Tahoma', serif", "huge"});
    }

    QByteArray attributes()
    {
        QByteArray out;
        const int count = below(5);
        for (int i = 0; i < count; ++i) {
            const QByteArray name = pick({"colspan", "rowspan", "width", "height", "cellpadding", "cellspacing",
                                          "border", "size", "style", "align", "valign", "nowrap", "class", "id",
                                          "face", "background", "href", "src", "alt", "start", "value"});
            QByteArray value = name == "style" ? cssProperty() + ";" + cssProperty()
                : name == "href" || name == "src" || name == "background"
                    ? pick({"http://example.org/x", "file:///etc/passwd", "javascript:alert(1)", "../secret",
                            "mailto:a@example.org", "#top", "data:text/html,x", "\\\\server\\share"})
                    : length();
            out += " " + name + pick({"=\"" + value + "\"", "='" + value + "'", "=" + value.replace(' ', '_'), ""});
        }
        return out;
    }

    QByteArray word()
    {
        static const QByteArray letters = "abcdefghijklmnopqrstuvwxyzñáéíóú";
        switch (below(12)) {
        case 0:
            return QByteArray(1 + below(3000), "xyzW"[below(4)]); // a very long word
        case 1:
            return pick({"&amp;", "&lt;", "&nbsp;", "&aacute;", "&#241;", "&#x1F600;", "&#0;", "&#99999999;",
                         "&unknown;", "&", "&#", "&#x;"});
        case 2:
            return QByteArray::number(below(100000));
        default: {
            QByteArray w;
            const int size = 1 + below(10);
            for (int i = 0; i < size; ++i)
                w += letters.mid(below(26), 1);
            return chance(10) ? "Cámara" : w;
        }
        }
    }

    QByteArray words(int count)
    {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += (i ? pick({" ", "  ", "\n", "\t"}) : QByteArray()) + word();
        return out;
    }

    void content(int depth)
    {
        if (!room(64))
            return;
        const int choice = depth > 60 ? 0 : below(24);
        switch (choice) {
        case 0: case 1: case 2:
            m_out += words(1 + below(30));
            return;
        case 3:
            m_out += "<br" + attributes() + ">";
            return;
        case 4:
            // Markup left open to the end of the page ends what is read of it: rare.
            m_out += chance(3) ? pick({"<!--", "<p style='", "<td colspan=\"9999", "<script>"})
                               : pick({"<!-- " + words(3) + " -->", "<!DOCTYPE x>", "<?xml ?>", "</p>", "</table>",
                                       "</td>", "</ul>", "< notatag", "<", "<a", "<!-->"});
            return;
        case 5: {
            const QByteArray tag = pick({"script", "style", "title", "textarea", "xmp"});
            m_out += "<" + tag + attributes() + ">" + words(5) + "<p><table><td></" + tag.toUpper() + ">";
            return;
        }
        case 6: case 7: { // a table, perhaps inside another
            m_out += "<table" + attributes() + ">";
            const int rows = chance(20) ? below(400) : below(6);
            for (int r = 0; r < rows && room(64); ++r) {
                if (chance(90))
                    m_out += "<tr" + attributes() + ">";
                const int cells = chance(20) ? below(300) : below(6);
                for (int c = 0; c < cells && room(64); ++c) {
                    m_out += pick({"<td", "<th", "<TD"}) + attributes() + ">";
                    if (chance(60))
                        content(depth + 1);
                    if (chance(70))
                        m_out += "</td>";
                }
            }
            if (chance(80))
                m_out += "</table>";
            return;
        }
        case 8: case 9: { // lists, as deep as it comes
            const QByteArray tag = pick({"ul", "ol", "menu"});
            m_out += "<" + tag + attributes() + ">";
            const int items = below(8);
            for (int i = 0; i < items && room(64); ++i) {
                m_out += "<li" + attributes() + ">";
                content(depth + 1);
            }
            if (chance(70))
                m_out += "</" + tag + ">";
            return;
        }
        case 10:
            m_out += "<pre" + attributes() + ">" + words(1 + below(20)) + (chance(80) ? "</pre>" : "");
            return;
        case 11:
            m_out += "<img" + attributes() + pick({"", " alt='una imagen'"}) + ">";
            return;
        default: { // an element around more content
            const QByteArray tag = pick({"p", "div", "span", "b", "i", "u", "em", "strong", "font", "h1", "h3", "h6",
                                         "a", "center", "blockquote", "code", "small", "big", "sub", "sup", "dl",
                                         "dd", "hr", "nobr", "marquee", "object", "svg", "form", "select"});
            m_out += "<" + tag + attributes() + ">";
            const int parts = 1 + below(4);
            for (int i = 0; i < parts; ++i)
                content(depth + 1);
            if (chance(75))
                m_out += "</" + tag + ">";
            return;
        }
        }
    }

    QRandomGenerator m_random;
    const qsizetype m_max;
    QByteArray m_out;
};

} // namespace

QByteArray randomPage(quint32 seed, qsizetype maxBytes)
{
    return Grammar(seed, maxBytes).page();
}

} // namespace vsu::test
