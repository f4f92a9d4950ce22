/*
 * Rebuilds HTML as a page of plain blocks, styled runs, lists and tables in one forward pass, so
 * the result holds only what this code wrote into it. rebuildPage turns away input that looks
 * binary, then Rebuilder::run alternates the text before each '<' with the markup that starts
 * there. Tags write little themselves: they change shared state (a block wanted, style counters,
 * the link, open lists, the open grid), and a block is made only when a character arrives for it.
 * Characters pass through put, append, roomForOne and add, where the caps apply; once m_full is
 * set, reading stops.
 */
#include "net/PageRebuild.h"

#include <QHash>

#include <algorithm>

namespace vsu {

namespace {

constexpr char16_t kLineBreak = 0x2028;  // a break inside a block
constexpr char16_t kBreakHere = 0x200B;  // a break opportunity inside a long word
// These limits count UTF-16 units of decoded text. The raw input is cut at eight times the limit
// before decoding, since a reference such as "&#8217;" takes seven units to give one.
constexpr qsizetype kMaxTitle = 200;
constexpr qsizetype kMaxHref = 2048;
constexpr qsizetype kMaxAlt = 200;
constexpr qsizetype kMaxTagName = 16;
constexpr qsizetype kMaxEntityName = 32;

// What a tag means to the rebuilder, many names sharing one value. Other changes nothing, and the
// text inside it is kept. From Skipped on, the content is not read as markup, so startTag has to
// find its end itself.
enum class Tag {
    Other, Block, Heading, Br, List, OrderedList, Item, Pre, Table, Row, Cell, HeaderCell,
    Bold, Italic, Underline, Fixed, Link, Image, Skipped, Title, TextArea, Xmp, PlainText,
};

// Expects a lower-case name. The table is built on the first call, once even if several threads
// arrive together, and is only read afterwards.
Tag tagOf(QStringView lowered)
{
    static const QHash<QString, Tag> tags = [] {
        QHash<QString, Tag> t;
        for (const char *name : {"p", "div", "address", "article", "aside", "blockquote", "center", "dd", "dl",
                                 "dt", "fieldset", "figcaption", "figure", "footer", "form", "header", "hr",
                                 "main", "nav", "section", "summary", "details", "caption", "legend", "body",
                                 "html", "head", "menu", "dir", "hgroup", "option", "tbody", "thead", "tfoot"})
            t.insert(QString::fromLatin1(name), Tag::Block);
        for (const char *name : {"h1", "h2", "h3", "h4", "h5", "h6"})
            t.insert(QString::fromLatin1(name), Tag::Heading);
        t.insert(QStringLiteral("br"), Tag::Br);
        t.insert(QStringLiteral("ul"), Tag::List);
        t.insert(QStringLiteral("ol"), Tag::OrderedList);
        t.insert(QStringLiteral("li"), Tag::Item);
        t.insert(QStringLiteral("pre"), Tag::Pre);
        t.insert(QStringLiteral("listing"), Tag::Pre);
        t.insert(QStringLiteral("table"), Tag::Table);
        t.insert(QStringLiteral("tr"), Tag::Row);
        t.insert(QStringLiteral("td"), Tag::Cell);
        t.insert(QStringLiteral("th"), Tag::HeaderCell);
        for (const char *name : {"b", "strong"})
            t.insert(QString::fromLatin1(name), Tag::Bold);
        for (const char *name : {"i", "em", "cite", "var", "dfn"})
            t.insert(QString::fromLatin1(name), Tag::Italic);
        for (const char *name : {"u", "ins"})
            t.insert(QString::fromLatin1(name), Tag::Underline);
        for (const char *name : {"code", "tt", "kbd", "samp"})
            t.insert(QString::fromLatin1(name), Tag::Fixed);
        t.insert(QStringLiteral("a"), Tag::Link);
        t.insert(QStringLiteral("img"), Tag::Image);
        for (const char *name : {"script", "style", "template", "iframe", "noembed", "noframes", "object", "svg", "math"})
            t.insert(QString::fromLatin1(name), Tag::Skipped);
        t.insert(QStringLiteral("title"), Tag::Title);
        t.insert(QStringLiteral("textarea"), Tag::TextArea);
        t.insert(QStringLiteral("xmp"), Tag::Xmp);
        t.insert(QStringLiteral("plaintext"), Tag::PlainText);
        return t;
    }();
    return tags.value(lowered.toString(), Tag::Other);
}

// Case matters here: "Aacute" and "aacute" are different letters. Zero means unknown, which no
// entry uses, so the caller can leave the reference as written.
char32_t namedEntity(QStringView name)
{
    static const QHash<QString, char32_t> entities = [] {
        static const struct { const char *name; char32_t value; } table[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0},
            {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122}, {"euro", 0x20AC}, {"pound", 0xA3},
            {"laquo", 0xAB}, {"raquo", 0xBB}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
            {"rdquo", 0x201D}, {"middot", 0xB7}, {"bull", 0x2022}, {"ndash", 0x2013}, {"mdash", 0x2014},
            {"hellip", 0x2026}, {"iexcl", 0xA1}, {"iquest", 0xBF}, {"deg", 0xB0}, {"ordf", 0xAA},
            {"ordm", 0xBA}, {"sect", 0xA7}, {"para", 0xB6}, {"times", 0xD7}, {"divide", 0xF7},
            {"shy", 0xAD}, {"aacute", 0xE1}, {"eacute", 0xE9}, {"iacute", 0xED}, {"oacute", 0xF3},
            {"uacute", 0xFA}, {"Aacute", 0xC1}, {"Eacute", 0xC9}, {"Iacute", 0xCD}, {"Oacute", 0xD3},
            {"Uacute", 0xDA}, {"ntilde", 0xF1}, {"Ntilde", 0xD1}, {"uuml", 0xFC}, {"Uuml", 0xDC},
            {"ccedil", 0xE7}, {"Ccedil", 0xC7}, {"agrave", 0xE0}, {"egrave", 0xE8}, {"ograve", 0xF2},
            {"Agrave", 0xC0}, {"Egrave", 0xC8}, {"Ograve", 0xD2}, {"acirc", 0xE2}, {"ecirc", 0xEA},
            {"ocirc", 0xF4}, {"auml", 0xE4}, {"ouml", 0xF6}, {"iuml", 0xEF}, {"euml", 0xEB},
        };
        QHash<QString, char32_t> e;
        for (const auto &entry : table)
            e.insert(QString::fromLatin1(entry.name), entry.value);
        return e;
    }();
    return entities.value(name.toString(), 0);
}

// The white space that collapses in HTML. U+00A0 is not among it, so a "&nbsp;" goes through as an
// ordinary character and is neither merged nor dropped.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// A control character: never text, and left out of it.
bool isControl(QChar c)
{
    return (c.unicode() < 0x20 && !isSpace(c)) || c.unicode() == 0x7F;
}

// A control character or an undecodable byte: what binary data turns into.
bool isNoise(QChar c)
{
    return isControl(c) || c == QChar::ReplacementCharacter;
}

// Replaces character references; what is not one stays as written. Linear:
// each reference is read once and its name or digits are bounded.
QString decodeEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        char32_t value = 0;
        if (j < size && text[j] == u'#') {
            ++j;
            const bool hex = j < size && (text[j] == u'x' || text[j] == u'X');
            if (hex)
                ++j;
            const qsizetype digitsFrom = j;
            quint64 number = 0;
            // Eight digits at most keep the number within 0xFFFFFFFF, so it cannot overflow before
            // the range test below.
            while (j < size && j - digitsFrom < 8) {
                const QChar d = text[j];
                int digit = -1;
                if (d >= u'0' && d <= u'9')
                    digit = d.unicode() - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    digit = d.unicode() - u'a' + 10;
                else if (hex && d >= u'A' && d <= u'F')
                    digit = d.unicode() - u'A' + 10;
                if (digit < 0)
                    break;
                number = number * (hex ? 16 : 10) + quint64(digit);
                ++j;
            }
            // "&#" or "&#x" without a digit is no reference: only the ampersand is written here,
            // and the loop reads the rest again as plain text.
            if (j == digitsFrom) {
                out += c;
                continue;
            }
            // Zero, surrogates and anything beyond Unicode become U+FFFD, so fromUcs4 is given
            // only valid code points. "&#65;" gives 65, which is 'A'.
            value = (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
                ? char32_t(QChar::ReplacementCharacter) : char32_t(number);
        } else {
            while (j < size && j - i <= kMaxEntityName && isAsciiAlnum(text[j]))
                ++j;
            // A named reference needs its semicolon: "&copy;" is decoded while "&copy=1" stays as
            // written, which leaves the parameters of an address alone. Numeric ones do without
            // it.
            value = j < size && text[j] == u';' ? namedEntity(text.sliced(i + 1, j - i - 1)) : 0;
            if (value == 0) {
                out += c;
                continue;
            }
        }
        if (j < size && text[j] == u';')
            ++j;
        out += QString::fromUcs4(&value, 1);
        // Steps back by one because the loop's own ++i follows. For "&#65;" at 0, j is 5, i
        // becomes 4 and the next character read is at 5.
        i = j - 1;
    }
    return out;
}

// An address a link may keep: the web, mail, or a place in the page.
QString safeHref(QStringView raw)
{
    const QString href = raw.trimmed().left(kMaxHref).toString();
    if (href.isEmpty())
        return {};
    // Finds a scheme: letters, digits, '+', '-' and '.' up to a colon, starting with a letter.
    // "mailto:x" stops at 6 on the colon and has one; "docs/a:b" stops at the slash and is
    // relative.
    qsizetype at = 0;
    while (at < href.size() && (isAsciiAlnum(href[at]) || href[at] == u'+' || href[at] == u'-' || href[at] == u'.'))
        ++at;
    const bool hasScheme = at > 0 && at < href.size() && href[at] == u':' && isAsciiLetter(href[0]);
    if (!hasScheme)
        return href.contains(u'\\') ? QString() : href; // relative to the page's own address
    // Only the three listed schemes pass. Any other gives an empty address, so the link's words
    // stay in the page but lead nowhere.
    const QString scheme = href.left(at).toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" ? href : QString();
}

// One rebuild of one page. It keeps a view of the text and a reference to the caps, so both must
// outlive it, and run() moves the result out, so it is called once.
class Rebuilder {
public:
    Rebuilder(QStringView html, const PageCaps &caps) : m_in(html), m_caps(caps) {}

    RebuiltPage run()
    {
        const qsizetype size = m_in.size();
        qsizetype i = 0;
        while (i < size && !m_full) {
            const qsizetype lt = m_in.indexOf(u'<', i);
            const qsizetype textEnd = lt < 0 ? size : lt;
            // References are decoded only after the text has been cut out between tags, so a
            // "&lt;" becomes a visible '<' and can never start markup.
            if (textEnd > i)
                text(decodeEntities(m_in.sliced(i, textEnd - i)));
            if (lt < 0)
                break;
            // markup() returns a position past lt in every case, which is what keeps this loop
            // moving.
            i = markup(lt);
        }
        // A table left open by the page, or by a cap that stopped reading, still needs its unused
        // rows trimmed.
        if (m_grid >= 0)
            endGrid();
        m_out.cut = m_full;
        return std::move(m_out);
    }

private:
    // Reads the markup that starts at '<' and returns where reading goes on.
    qsizetype markup(qsizetype lt)
    {
        const qsizetype size = m_in.size();
        const QStringView rest = m_in.sliced(lt);
        // A comment that is never closed takes the rest of the page with it; the same goes for the
        // declarations below.
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = m_in.indexOf(u"-->", lt + 4);
            return end < 0 ? size : end + 3;
        }
        if (rest.startsWith(u"<!") || rest.startsWith(u"<?")) {
            const qsizetype end = m_in.indexOf(u'>', lt + 2);
            return end < 0 ? size : end + 1;
        }
        const bool closing = rest.startsWith(u"</");
        qsizetype at = lt + (closing ? 2 : 1);
        // A '<' not followed by a name is text, as in "a < b". Only that one character is
        // consumed, so whatever follows is read afresh.
        if (at >= size || !isAsciiLetter(m_in[at])) {
            text(QStringLiteral("<"));
            return lt + 1;
        }
        const qsizetype nameFrom = at;
        while (at < size && !isSpace(m_in[at]) && m_in[at] != u'/' && m_in[at] != u'>')
            ++at;
        // One character more than the limit is enough to look up, so an endless name is never
        // copied whole. A name over 16 characters counts as Other without a look-up.
        const QString name = m_in.sliced(nameFrom, std::min(at - nameFrom, kMaxTagName + 1)).toString().toLower();
        const Tag tag = at - nameFrom > kMaxTagName ? Tag::Other : tagOf(name);

        // Attributes: only a link's address and a picture's words are kept.
        QString href;
        QString alt;
        bool hasHref = false;
        // Takes one attribute per pass. End tags go through it too, since their '>' has to be
        // found by the same quoting rules.
        while (at < size) {
            while (at < size && (isSpace(m_in[at]) || m_in[at] == u'/'))
                ++at;
            if (at >= size)
                return size; // a tag cut off by the end of the page is dropped
            if (m_in[at] == u'>') {
                ++at;
                break;
            }
            const qsizetype attrFrom = at;
            while (at < size && !isSpace(m_in[at]) && m_in[at] != u'/' && m_in[at] != u'>' && m_in[at] != u'=')
                ++at;
            const QStringView attr = m_in.sliced(attrFrom, at - attrFrom);
            // Without this step a stray '=' would be neither skipped nor part of a name, and the
            // loop would stand still.
            if (at == attrFrom)
                ++at; // a lone '=' or the like
            while (at < size && isSpace(m_in[at]))
                ++at;
            QStringView value;
            if (at < size && m_in[at] == u'=') {
                ++at;
                while (at < size && isSpace(m_in[at]))
                    ++at;
                if (at < size && (m_in[at] == u'"' || m_in[at] == u'\'')) {
                    // A quoted value runs to the same quote, so the '>' in title="a>b" does not
                    // end the tag. With no closing quote the rest of the page is dropped.
                    const qsizetype close = m_in.indexOf(m_in[at], at + 1);
                    if (close < 0)
                        return size;
                    value = m_in.sliced(at + 1, close - at - 1);
                    at = close + 1;
                } else {
                    const qsizetype valueFrom = at;
                    // A slash does not end an unquoted value, so href=a/b is read whole.
                    while (at < size && !isSpace(m_in[at]) && m_in[at] != u'>')
                        ++at;
                    value = m_in.sliced(valueFrom, at - valueFrom);
                }
            }
            if (closing)
                continue;
            // The first href counts, as in HTML. The flag is needed because a refused address
            // leaves href empty, and a second one must not take its place.
            if (tag == Tag::Link && attr.compare(u"href", Qt::CaseInsensitive) == 0 && !hasHref) {
                hasHref = true;
                href = safeHref(decodeEntities(value.left(kMaxHref * 8)));
            } else if (tag == Tag::Image && attr.compare(u"alt", Qt::CaseInsensitive) == 0 && alt.isEmpty()) {
                alt = decodeEntities(value.left(kMaxAlt * 8)).simplified().left(kMaxAlt);
            }
        }
        if (closing)
            endTag(tag, name);
        else
            at = startTag(tag, name, at, href, alt);
        return at;
    }

    // Where the text of an element whose content is not markup ends.
    qsizetype rawEnd(qsizetype from, QStringView name) const
    {
        const qsizetype size = m_in.size();
        for (qsizetype at = m_in.indexOf(u"</", from); at >= 0; at = m_in.indexOf(u"</", at + 2)) {
            // The name must end where the tag's does: "</scripts>" does not close a script. The
            // position returned is that of the "</", so the end tag itself is then read by
            // markup() like any other.
            const qsizetype after = at + 2 + name.size();
            if (after <= size && m_in.sliced(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (after == size || isSpace(m_in[after]) || m_in[after] == u'>' || m_in[after] == u'/'))
                return at;
        }
        return size;
    }

    // Applies an opening tag and returns where reading goes on: at itself, or further along for
    // elements whose content is consumed here.
    qsizetype startTag(Tag tag, const QString &name, qsizetype at, const QString &href, const QString &alt)
    {
        switch (tag) {
        case Tag::Other:
            break;
        case Tag::Block:
            blockBreak();
            break;
        case Tag::Heading:
            blockBreak();
            // Only h1 to h6 map to Heading, so the second character is always a digit: "h3" gives
            // 3.
            m_heading = quint8(name[1].unicode() - u'0');
            break;
        case Tag::Br:
            lineBreak();
            break;
        case Tag::List:
        case Tag::OrderedList:
            blockBreak();
            // The -1 says this list has no entry in the output yet; ensureBlock adds one with the
            // first item that has text, so empty lists leave no trace.
            m_lists.append(qMakePair(tag == Tag::OrderedList, -1));
            break;
        case Tag::Item:
            blockBreak();
            // An item outside any list is read as a plain block, so m_item always means that
            // m_lists has an entry.
            m_item = !m_lists.isEmpty();
            break;
        case Tag::Pre:
            blockBreak();
            ++m_pre;
            m_skipNewline = true;
            break;
        case Tag::Table:
            blockBreak();
            // Every table counts here so that end tags pair up, but only one grid is open at a
            // time. A table inside it, or past the cap on tables, is read as plain blocks.
            ++m_tableDepth;
            if (m_grid < 0 && m_out.tables.size() < m_caps.maxTables) {
                m_out.tables.append(PageTable{});
                m_grid = int(m_out.tables.size() - 1);
                m_gridDepth = m_tableDepth;
                m_gridCharacters = 0;
                m_gridLines = 0;
                m_gridRowsUsed = 0;
                m_row = -1;
                m_column = -1;
            }
            break;
        case Tag::Row:
            if (inGrid())
                nextRow();
            blockBreak();
            break;
        case Tag::Cell:
        case Tag::HeaderCell:
            if (inGrid()) {
                const int before = m_column;
                nextCell();
                // Set after nextCell(), because a row begun there clears it.
                m_headerCell = tag == Tag::HeaderCell;
                // An unchanged column means the row is full. With three columns, a fourth cell
                // finds m_column at 2 and leaves it there, so its text joins the third cell after
                // a space.
                if (m_column != before || m_row < 0)
                    blockBreak();
                else
                    m_pendingSpace = !m_needBlock; // a cell past the last column joins it
            } else {
                m_pendingSpace = true;
            }
            break;
        case Tag::Bold:
            // Styles are counted, not switched, so in nested bold the inner end tag does not end
            // the outer one.
            ++m_bold;
            break;
        case Tag::Italic:
            ++m_italic;
            break;
        case Tag::Underline:
            ++m_underline;
            break;
        case Tag::Fixed:
            ++m_fixed;
            break;
        case Tag::Link:
            setLink(href);
            break;
        case Tag::Image:
            // A picture is replaced by its words. They were decoded with the attributes, so they
            // go in directly and are not decoded twice.
            if (!alt.isEmpty())
                text(alt);
            break;
        case Tag::Skipped:
            return rawEnd(at, name);
        case Tag::Title: {
            const qsizetype end = rawEnd(at, name);
            if (m_out.title.isEmpty())
                m_out.title = decodeEntities(m_in.sliced(at, std::min(end - at, kMaxTitle * 8))).simplified().left(kMaxTitle);
            return end;
        }
        case Tag::TextArea:
        case Tag::Xmp: {
            const qsizetype end = rawEnd(at, name);
            const QStringView raw = m_in.sliced(at, end - at);
            // References are decoded in a textarea but stay literal in xmp.
            preformatted(tag == Tag::TextArea ? decodeEntities(raw) : raw.toString());
            return end;
        }
        case Tag::PlainText:
            preformatted(m_in.sliced(at).toString());
            // Nothing ends this element, so the remaining input is its text and reading stops
            // here.
            return m_in.size();
        }
        return at;
    }

    void endTag(Tag tag, const QString &)
    {
        switch (tag) {
        case Tag::Cell:
        case Tag::HeaderCell:
            m_headerCell = false;
            // While another column is free, what follows starts its own block. At the last one
            // only a space is asked for, because the next cell will join this one.
            if (inGrid() && m_column + 1 < m_caps.maxTableColumns)
                blockBreak();
            else
                m_pendingSpace = !m_needBlock; // cells outside a grid, or past its last column, read on
            break;
        case Tag::Block:
        case Tag::Row:
            blockBreak();
            break;
        case Tag::Heading:
            m_heading = 0;
            blockBreak();
            break;
        case Tag::Br:
            lineBreak(); // browsers read </br> as <br>
            break;
        case Tag::List:
        case Tag::OrderedList:
            // Either kind of end tag closes the innermost list, and one too many is ignored.
            if (!m_lists.isEmpty())
                m_lists.removeLast();
            // An item that had no text must not pass its marker on to the text after it.
            m_item = false;
            blockBreak();
            break;
        case Tag::Item:
            m_item = false;
            blockBreak();
            break;
        case Tag::Pre:
            if (m_pre > 0)
                --m_pre;
            blockBreak();
            break;
        case Tag::Table:
            // A stray end tag is ignored, so the depth never drops below zero. The grid has to be
            // closed before the depth is lowered, since inGrid() compares the two.
            if (m_tableDepth == 0)
                break;
            if (inGrid())
                endGrid();
            --m_tableDepth;
            blockBreak();
            break;
        case Tag::Bold:
            m_bold = std::max(0, m_bold - 1);
            break;
        case Tag::Italic:
            m_italic = std::max(0, m_italic - 1);
            break;
        case Tag::Underline:
            m_underline = std::max(0, m_underline - 1);
            break;
        case Tag::Fixed:
            m_fixed = std::max(0, m_fixed - 1);
            break;
        case Tag::Link:
            setLink({});
            break;
        default:
            break;
        }
    }

    // The serial tells apart two neighbouring links to the same address: the end tag between them
    // clears the address, so each change gives a new number and add() starts a new run.
    void setLink(const QString &href)
    {
        if (href != m_href) {
            m_href = href;
            ++m_linkSerial;
        }
    }

    // True only for the grid's own rows and cells. Inside a nested table m_grid is still set but
    // the depth is greater, so its tags do not move the grid's position.
    bool inGrid() const { return m_grid >= 0 && m_tableDepth == m_gridDepth; }

    // Needs an open grid, and may close it when the rows are used up, so callers must look at
    // m_grid again afterwards.
    void nextRow()
    {
        PageTable &table = m_out.tables[m_grid];
        if (table.rows >= m_caps.maxTableRows) {
            endGrid(); // the rest of the table reads on as plain blocks
            return;
        }
        m_row = table.rows++;
        m_column = -1;
        m_headerCell = false;
    }

    void nextCell()
    {
        if (m_row < 0)
            nextRow();
        if (m_grid < 0)
            return;
        PageTable &table = m_out.tables[m_grid];
        if (m_column + 1 < m_caps.maxTableColumns)
            ++m_column; // cells past the last column join it
        // The widest row decides: rows of two and then three cells give three columns.
        table.columns = std::max(table.columns, m_column + 1);
    }

    void endGrid()
    {
        // Rows begun but given nothing before the grid ended are not kept.
        PageTable &table = m_out.tables[m_grid];
        // If five rows were begun and the last with a block is the third, three are kept; empty
        // rows before it stay. The table itself is never removed, so the indexes in blocks remain
        // valid.
        table.rows = std::min(table.rows, m_gridRowsUsed);
        m_grid = -1;
        m_gridDepth = 0;
        m_headerCell = false;
        // Otherwise the text after the grid would run on in its last cell.
        blockBreak();
    }

    // Only asks for a block. Several breaks in a row therefore make one, no block is ever empty,
    // and a space waiting at the end of a block is dropped.
    void blockBreak()
    {
        m_needBlock = true;
        m_pendingSpace = false;
        m_wordLength = 0;
    }

    quint8 style() const
    {
        quint8 s = PageRun::Plain;
        if (m_bold > 0 || m_headerCell)
            s |= PageRun::Bold;
        if (m_italic > 0)
            s |= PageRun::Italic;
        if (m_underline > 0)
            s |= PageRun::Underline;
        if (m_fixed > 0 || m_pre > 0)
            s |= PageRun::Fixed;
        return s;
    }

    int listDepth() const { return int(std::min<qsizetype>(m_lists.size(), m_caps.maxListDepth)); }

    // Makes the block that text goes into, as the page's place calls for.
    bool ensureBlock()
    {
        if (!m_needBlock)
            return true;
        // Comes before m_grid is looked at below, because taking a line can close the grid.
        if (!takeLine()) {
            // No more lines: what follows reads on in the last block, unless
            // that is a grid's, which has had its share.
            if (m_out.blocks.isEmpty() || m_out.blocks.last().table >= 0) {
                m_full = true;
                return false;
            }
            m_needBlock = false;
            return append(u' ', PageRun::Plain);
        }
        // Text in a table before any cell opens one for itself: a caption goes to row 0, column 0,
        // and the first row tag after it begins row 1.
        if (m_grid >= 0 && (m_row < 0 || m_column < 0))
            nextCell();
        PageBlock block;
        // The order matters for a heading inside an item: the heading takes this block, m_item
        // stays set, and the next block of the item gets the marker.
        if (m_heading > 0) {
            block.kind = PageBlock::Heading;
            block.level = m_heading;
        } else if (m_pre > 0) {
            block.kind = PageBlock::Preformatted;
        } else if (m_item) {
            block.kind = PageBlock::ListItem;
            block.level = quint8(listDepth());
            // The lists kept are the outer ones: deeper items join the deepest.
            const qsizetype index = std::min<qsizetype>(m_lists.size(), m_caps.maxListDepth) - 1;
            // With a depth cap of 3 and five lists open, the index is 2, so the item goes to the
            // third list, which gets its output entry now if it has none.
            if (m_lists[index].second < 0) {
                m_out.lists.append(PageList{m_lists[index].first, int(index) + 1});
                m_lists[index].second = int(m_out.lists.size() - 1);
            }
            block.list = m_lists[index].second;
            // Only the first block of an item is a list item; later ones in it are plain blocks at
            // the same list depth.
            m_item = false;
        } else {
            block.level = quint8(listDepth());
        }
        // Everything read while a grid is open belongs to its cell, a table
        // inside the cell included: a grid's blocks follow each other.
        if (m_grid >= 0) {
            // Rows only go forward, so the last one to get a block is also the highest.
            m_gridRowsUsed = m_row + 1;
            block.table = m_grid;
            block.row = m_row;
            block.column = m_column;
        }
        m_out.blocks.append(std::move(block));
        m_needBlock = false;
        return true;
    }

    // Room for one more character: in the page, and in the grid it goes to.
    bool roomForOne()
    {
        if (m_out.characters >= m_caps.maxCharacters) {
            m_full = true;
            return false;
        }
        if (m_grid >= 0 && m_gridCharacters >= m_caps.maxTableCharacters) {
            // A grid is laid out several times over to find its columns:
            // past its share of the text, the rest reads on below it.
            endGrid();
            // endGrid() asked for a new block, and add() writes to the last one, so it has to be
            // made here before the character goes in.
            return ensureBlock();
        }
        return true;
    }

    void add(QChar c, quint8 style, int link, const QString &href)
    {
        QList<PageRun> &runs = m_out.blocks.last().runs;
        // Compares link serials rather than addresses. m_runLink changes only along with a new
        // run, so once the runs are used up it still describes the last one.
        const bool other = !runs.isEmpty() && (runs.last().style != style || m_runLink != link);
        // Past the last run a block may have, its text goes on in that run's look.
        if (runs.isEmpty() || (other && runs.size() < m_caps.maxRunsPerBlock)) {
            runs.append({QString(), style, href});
            m_runLink = link;
        }
        runs.last().text += c;
        m_wordLength = c == u' ' || c == u'\t' || c == kLineBreak || c == kBreakHere ? 0 : m_wordLength + 1;
        ++m_out.characters;
        if (m_grid >= 0)
            ++m_gridCharacters;
    }

    bool append(char16_t c, quint8 style)
    {
        if (!roomForOne())
            return false;
        add(c, style, m_linkSerial, m_href);
        return true;
    }

    // The space between two words goes where the page had it: inside a link
    // or outside it, bold or not.
    bool appendSpace()
    {
        if (!roomForOne())
            return false;
        add(u' ', m_spaceStyle, m_spaceLink, m_spaceHref);
        return true;
    }

    // One character of text, with long words given places to break.
    bool put(char16_t c, quint8 style)
    {
        if (!ensureBlock())
            return false;
        // With a cap of 40, a word of 100 characters gets a break opportunity before its 41st and
        // 81st. Adding it sets the word length back to zero.
        if (m_wordLength >= m_caps.maxWordCharacters && c != u' ' && c != u'\t' && !append(kBreakHere, style))
            return false;
        return append(c, style);
    }

    void text(const QString &chunk)
    {
        // Taken once, because no tag can come in the middle of a chunk.
        const quint8 s = style();
        for (const QChar c : chunk) {
            if (m_full)
                return;
            if (m_pre > 0) {
                preChar(c, s);
                continue;
            }
            if (isSpace(c)) {
                // White space is only noted, with the look it had, and written when a visible
                // character follows. A run of spaces gives one, and those at the start of a block
                // give none.
                if (!m_needBlock && !m_pendingSpace) {
                    m_pendingSpace = true;
                    m_spaceStyle = s;
                    m_spaceLink = m_linkSerial;
                    m_spaceHref = m_href;
                }
                continue;
            }
            // The page's own U+200B is dropped, so one found in a run was put there by put().
            if (isControl(c) || c.unicode() == kBreakHere)
                continue;
            if (m_pendingSpace && !m_needBlock) {
                if (!appendSpace())
                    return;
            }
            m_pendingSpace = false;
            // The result can be ignored: each failure sets m_full, which the loop tests before the
            // next character.
            put(c.unicode(), s);
        }
    }

    void preChar(QChar c, quint8 s)
    {
        // Dropping the carriage return makes CR LF a single break.
        if (c == u'\r')
            return;
        if (c == u'\n') {
            // The newline directly after the opening tag is not shown, as in HTML. Any other
            // character clears the flag, so a later newline counts.
            if (m_skipNewline && m_needBlock) {
                m_skipNewline = false;
                return;
            }
            m_skipNewline = false;
            breakLine(s);
            return;
        }
        m_skipNewline = false;
        if (isControl(c) || c.unicode() == kBreakHere)
            return;
        put(c == u'\f' ? u' ' : c.unicode(), s);
    }

    void preformatted(const QString &raw)
    {
        blockBreak();
        ++m_pre;
        m_skipNewline = true;
        text(raw);
        --m_pre;
        blockBreak();
    }

    // Each block and each break inside one is a line for the layout to place:
    // a page has so many, and a grid a smaller share, past which the rest of
    // the grid reads on below it.
    bool takeLine()
    {
        // The grid's share is tested first: when it is used up the grid closes, and the line is
        // counted for the page alone.
        if (m_grid >= 0 && m_gridLines >= m_caps.maxTableLines)
            endGrid();
        if (m_lines >= m_caps.maxLines)
            return false;
        ++m_lines;
        if (m_grid >= 0)
            ++m_gridLines;
        return true;
    }

    // A break inside a block while lines remain, else a space.
    bool breakLine(quint8 s)
    {
        // A break where no block is open makes one first, so repeated br tags leave blank lines
        // instead of vanishing.
        if (!ensureBlock())
            return false;
        const int grid = m_grid;
        const bool line = takeLine();
        if (grid != m_grid)
            return true; // the grid is over: what follows starts below it
        return append(line ? kLineBreak : u' ', s);
    }

    void lineBreak()
    {
        breakLine(style());
        // A space that was waiting before the break must not turn up at the start of the next
        // line.
        m_pendingSpace = false;
    }

    const QStringView m_in;
    const PageCaps &m_caps;
    RebuiltPage m_out;
    // Set when the page runs out of characters or lines, and never cleared.
    bool m_full = false;

    // True from the start, so the first character makes the first block.
    bool m_needBlock = true;
    bool m_pendingSpace = false;
    quint8 m_spaceStyle = PageRun::Plain;  // where the pending space was
    int m_spaceLink = 0;
    QString m_spaceHref;
    qsizetype m_wordLength = 0;
    quint8 m_heading = 0;
    bool m_item = false;
    int m_pre = 0;
    bool m_skipNewline = false;
    int m_bold = 0;
    int m_italic = 0;
    int m_underline = 0;
    int m_fixed = 0;
    QString m_href;
    int m_linkSerial = 0;    // changes with every link start and end
    int m_runLink = -1;      // the link serial of the last run
    QList<QPair<bool, int>> m_lists;  // open lists, outermost first: ordered, and the kept list once it has an item

    int m_tableDepth = 0;
    // The open grid's index in m_out.tables, or -1 for none. m_row and m_column mean something
    // only while it is set.
    int m_grid = -1;
    int m_gridDepth = 0;
    qsizetype m_gridCharacters = 0;
    qsizetype m_gridLines = 0;
    int m_gridRowsUsed = 0;  // rows up to the last that has a block
    qsizetype m_lines = 0;
    int m_row = -1;
    int m_column = -1;
    bool m_headerCell = false;
};

} // namespace

// Judges the text as it came, before any reference is decoded. Empty input is readable and gives
// an empty page.
PageRebuildResult rebuildPage(QStringView html, const PageCaps &caps)
{
    PageRebuildResult result;
    const qsizetype noise = std::count_if(html.begin(), html.end(), isNoise);
    // More than one character in twenty is too many: of 1000, 50 bad ones still pass and 51 do
    // not.
    if (noise * 20 > html.size()) {
        result.readable = false;
        return result;
    }
    result.page = Rebuilder(html, caps).run();
    return result;
}

} // namespace vsu
