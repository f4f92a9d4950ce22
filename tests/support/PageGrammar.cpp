/*
 * Builds an HTML page by random recursive choice and cuts it to a byte limit. One generator,
 * seeded once, drives all the draws, so adding, removing or reordering a draw changes the pages
 * that existing seeds give. Small helpers return fragments such as values, attributes and words,
 * while the recursive step appends to one shared buffer and checks its size to decide when to
 * stop. End tags are often left out, so what follows may land inside an element that was meant to
 * be over.
 */
#include "support/PageGrammar.h"

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <iterator>

namespace vsu::test {

namespace {

class Grammar {
public:
    Grammar(quint32 seed, qsizetype maxBytes, bool unicode) : m_random(seed), m_max(maxBytes), m_unicode(unicode) {}

    QByteArray page()
    {
        m_out = pick({"", "<!DOCTYPE html>", "<html>", "<html><head><title>" + words(3) + "</title></head>"});
        if (chance(50))
            m_out += "<body" + attributes() + ">";
        // Each pass appends at least one byte while there is room, so the loop ends. A limit of 64
        // or less skips it and leaves only the opening tags.
        while (room(64))
            content(0);
        // The size checks are only estimates, since a single word can take 3000 bytes. The cut may
        // fall inside a tag or a UTF-8 sequence.
        return m_out.left(m_max);
    }

private:
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }
    // The choices are all evaluated, left to right, before one is taken, so a nested call such as
    // number() spends its draws even when its text is not used. The list must not be empty.
    QByteArray pick(std::initializer_list<QByteArray> choices) { return *(choices.begin() + below(int(choices.size()))); }
    char32_t pickChar(std::initializer_list<char32_t> choices) { return *(choices.begin() + below(int(choices.size()))); }
    bool room(qsizetype need) const { return m_out.size() + need < m_max; }

    // Adds 0 to 2 to a boundary value: 65535 can become 65537, past 16 bits, and 2147483647 can
    // become 2147483649, past a signed 32-bit int. The sum is made in 64 bits so that it does not
    // wrap.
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

    // Gives 0 to 4 attributes, each with a leading space so that the result can follow a tag name
    // directly. Names can repeat within one tag.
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
            // The quoted forms are built before replace() changes value in place. The unquoted
            // form needs that change, since a space would end the value there. A style that holds
            // 'Tahoma' ends the single-quoted form early, and the empty choice leaves a bare
            // attribute name.
            out += " " + name + pick({"=\"" + value + "\"", "='" + value + "'", "=" + value.replace(' ', '_'), ""});
        }
        return out;
    }

    static QByteArray utf8(char32_t c)
    {
        return QString::fromUcs4(&c, 1).toUtf8();
    }

    // A code point from anywhere in Unicode: every plane, assigned or not.
    char32_t anyCodePoint()
    {
        // Half the draws fall in plane 0, surrogates included, 20% in plane 1, and 10% each in
        // planes 2 to 3, 4 to 13 and 14 to 16. The last range stops at 0x10FFFF, since 0xE0000 +
        // 0x30000 is 0x110000 and below() excludes its bound.
        const int plane = below(100);
        if (plane < 50)
            return char32_t(below(0x10000));
        if (plane < 70)
            return char32_t(0x10000 + below(0x10000));
        if (plane < 80)
            return char32_t(0x20000 + below(0x20000));
        if (plane < 90)
            return char32_t(0x40000 + below(0xA0000));
        return char32_t(0xE0000 + below(0x30000));
    }

    // Text from the whole of Unicode and the characters that are costly or
    // awkward to show: structure characters, noncharacters, stacks of marks,
    // deep bidi nesting, emoji sequences, scripts no face here has.
    QByteArray unicodeWord()
    {
        QByteArray w;
        switch (below(8)) {
        case 0: {
            const int size = 1 + below(40);
            for (int i = 0; i < size; ++i) {
                const char32_t c = anyCodePoint();
                // A lone surrogate has no valid UTF-8 form, so it goes in either as the raw bytes
                // ED A0 80, which a strict decoder rejects, or as a hexadecimal reference to the
                // value drawn.
                if (c >= 0xD800 && c <= 0xDFFF)
                    w += chance(50) ? QByteArray("\xED\xA0\x80") : "&#x" + QByteArray::number(uint(c), 16) + ";";
                else
                    w += chance(20) ? "&#" + QByteArray::number(uint(c)) + ";" : utf8(c);
            }
            return w;
        }
        case 1:
            for (int i = 1 + below(60); i > 0; --i)
                w += utf8(pickChar({U'\u2028', U'\u2029', U'\uFDD0', U'\uFDD1', U'\uFFFC', U'\u0085', U'\uFFFE', U'\U0010FFFF',
                                U'\u000B', U'x'}));
            return w;
        case 2:
            w = utf8(pickChar({U'a', U'\u0915', U'\u0627', U'\u4E00', U' '}));
            for (int i = 1 + below(300); i > 0; --i)
                w += utf8(pickChar({U'\u0301', U'\u0308', U'\u036F', U'\u093F', U'\u0651', U'\u20DD', U'\U0001D167'}));
            return w;
        case 3: {
            // Up to 200 openers, past the 125 levels that the Unicode bidirectional algorithm
            // allows.
            const int depth = 1 + below(200);
            for (int i = 0; i < depth; ++i)
                w += utf8(pickChar({U'\u202A', U'\u202B', U'\u202D', U'\u202E', U'\u2066', U'\u2067', U'\u2068'}));
            w += "abc " + utf8(U'\u05D0') + utf8(U'\u0628');
            // Gives 0 to depth + 4 closers: at depth 10, 3 leave levels open and 14 are more than
            // were opened. U+202C ends embeddings and overrides, U+2069 ends isolates, so a closer
            // may not match its opener.
            for (int i = below(depth + 5); i > 0; --i)
                w += utf8(pickChar({U'\u202C', U'\u2069'}));
            return w;
        }
        case 4:
            // The first four are sequences that a font may draw as one glyph, such as people
            // joined by U+200D or two regional letters forming a flag. The last is a run of twenty
            // separate emoji after a letter.
            return pick({utf8(U'\U0001F469') + utf8(U'\u200D') + utf8(U'\U0001F469') + utf8(U'\u200D') + utf8(U'\U0001F467'),
                         utf8(U'\U0001F1EA') + utf8(U'\U0001F1F8'), utf8(U'\U0001F44D') + utf8(U'\U0001F3FD'),
                         utf8(U'\u00A9') + utf8(U'\uFE0F'), QByteArray("a") + utf8(U'\U0001F600').repeated(20)});
        case 5: {
            // One letter from each of many scripts, most of which no face here has.
            static const char32_t letters[] = {0x0915, 0x0995, 0x0A15, 0x0A95, 0x0B15, 0x0B95, 0x0C15, 0x0C95, 0x0D15,
                                               0x0D85, 0x0E01, 0x0F40, 0x1000, 0x10D0, 0x1200, 0x13A0, 0x1780, 0x1820,
                                               0x3042, 0x30A2, 0x4E00, 0xAC00, 0xA000, 0x10900, 0x1E900, 0x11005, 0x0627,
                                               0x05D0, 0x0710, 0x0780, 0x07C0, 0x0800, 0x1B05, 0xA840, 0x16A0, 0x2D30};
            for (int i = 1 + below(30); i > 0; --i)
                w += utf8(letters[below(int(std::size(letters)))]);
            return w;
        }
        default:
            // HTML reads references 128 to 159 as Windows-1252, so 0x92, written as decimal 146,
            // becomes a closing quote, and a surrogate becomes U+FFFD. Some of the names that
            // follow lack their semicolon.
            return "&#" + QByteArray::number(uint(pickChar({0x80, 0x92, 0x9F, 0x0B, 0x2028, 0xFDD0, 0xD800})))
                + ";" + pick({QByteArray("&rarr;"), "&ge;", "&copy", "&amp", "&notin;", "&euro;"});
        }
    }

    QByteArray word()
    {
        static const QByteArray letters = "abcdefghijklmnopqrstuvwxyzñáéíóú";
        if (m_unicode && chance(40))
            return unicodeWord();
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
            // An index below 26 takes a one-byte letter. The accented letters after z are two
            // bytes each in UTF-8, and mid() would split them.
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
        // Past depth 60 only text is produced, which bounds the recursion. Otherwise 12 of the 24
        // values reach the default, so half the choices wrap more content in an element.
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
            // A parser takes the tags inside these elements as text until the matching end tag,
            // which is in upper case so that finding it needs a comparison that ignores case.
            m_out += "<" + tag + attributes() + ">" + words(5) + "<p><table><td></" + tag.toUpper() + ">";
            return;
        }
        case 6: case 7: { // a table, perhaps inside another
            m_out += "<table" + attributes() + ">";
            // Usually 0 to 5 rows, but one table in five draws from 0 to 399, and a row's cells go
            // up to 299 with the same odds. room(64) stops both loops once the page is nearly
            // full.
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
    const bool m_unicode;
    QByteArray m_out;
};

} // namespace

QByteArray randomPage(quint32 seed, qsizetype maxBytes, bool wholeUnicode)
{
    // A fresh Grammar for each call carries no state from one page to the next, so a page does not
    // depend on the calls before it.
    return Grammar(seed, maxBytes, wholeUnicode).page();
}

} // namespace vsu::test
