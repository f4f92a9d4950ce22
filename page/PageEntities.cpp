/*
 * Turns one character reference in a page's text into its character and tells how many UTF-16
 * units it took. What follows the '&' picks the way: a '#' leads to numeric, anything else to a
 * search in the name table, which is built on first use and then only read. Either way a default
 * Reference, of length 0, means that nothing was read. Numbers from 0x80 to 0x9F and bare bytes go
 * through the same windows-1252 table.
 */
#include "page/PageEntities.h"

#include <QHash>

namespace vsu {

namespace {

// Also bounds the scan in readReference: a longer name added to a table would never be found.
constexpr qsizetype kLongestName = 8;   // "thetasym"
// Enough for 0x10FFFF (six digits) and 1114111 (seven); eight hex digits still fit in 32 bits.
constexpr qsizetype kMostDigits = 8;

// ISO-8859-1's upper half, in order from U+00A0: every one of these is also
// read without its ';', as old pages write them.
const char *const kLatin1Names[96] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo",
    "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",
    "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute",
    "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash",
    "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde",
    "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc",
    "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave",
    "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};

// Read only with their ';'. Case counts: "dagger" is U+2020, "Dagger" is U+2021.
const struct {
    const char *name;
    char32_t value;
} kOtherNames[] = {
    {"apos", 0x27}, {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161},
    {"Yuml", 0x178}, {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC}, {"thetasym", 0x3D1},
    {"upsih", 0x3D2}, {"piv", 0x3D6}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009},
    {"zwnj", 0x200C}, {"zwj", 0x200D}, {"lrm", 0x200E}, {"rlm", 0x200F}, {"ndash", 0x2013},
    {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},
    {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032}, {"Prime", 0x2033}, {"lsaquo", 0x2039},
    {"rsaquo", 0x203A}, {"oline", 0x203E}, {"frasl", 0x2044}, {"euro", 0x20AC}, {"image", 0x2111},
    {"weierp", 0x2118}, {"real", 0x211C}, {"trade", 0x2122}, {"alefsym", 0x2135}, {"larr", 0x2190},
    {"uarr", 0x2191}, {"rarr", 0x2192}, {"darr", 0x2193}, {"harr", 0x2194}, {"crarr", 0x21B5},
    {"lArr", 0x21D0}, {"uArr", 0x21D1}, {"rArr", 0x21D2}, {"dArr", 0x21D3}, {"hArr", 0x21D4},
    {"forall", 0x2200}, {"part", 0x2202}, {"exist", 0x2203}, {"empty", 0x2205}, {"nabla", 0x2207},
    {"isin", 0x2208}, {"notin", 0x2209}, {"ni", 0x220B}, {"prod", 0x220F}, {"sum", 0x2211},
    {"minus", 0x2212}, {"lowast", 0x2217}, {"radic", 0x221A}, {"prop", 0x221D}, {"infin", 0x221E},
    {"ang", 0x2220}, {"and", 0x2227}, {"or", 0x2228}, {"cap", 0x2229}, {"cup", 0x222A}, {"int", 0x222B},
    {"there4", 0x2234}, {"sim", 0x223C}, {"cong", 0x2245}, {"asymp", 0x2248}, {"ne", 0x2260},
    {"equiv", 0x2261}, {"le", 0x2264}, {"ge", 0x2265}, {"sub", 0x2282}, {"sup", 0x2283},
    {"nsub", 0x2284}, {"sube", 0x2286}, {"supe", 0x2287}, {"oplus", 0x2295}, {"otimes", 0x2297},
    {"perp", 0x22A5}, {"sdot", 0x22C5}, {"lceil", 0x2308}, {"rceil", 0x2309}, {"lfloor", 0x230A},
    {"rfloor", 0x230B}, {"lang", 0x27E8}, {"rang", 0x27E9}, {"loz", 0x25CA}, {"spades", 0x2660},
    {"clubs", 0x2663}, {"hearts", 0x2665}, {"diams", 0x2666},
};

// The C1 range of windows-1252; the other bytes are ISO-8859-1's.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct Named {
    char32_t value = 0;
    bool legacy = false;   // also read without ';'
};

const QHash<QString, Named> &names()
{
    static const QHash<QString, Named> table = [] {
        QHash<QString, Named> t;
        // A name's place gives its value: "eacute", at index 73, is 0xA0 + 73 = 0xE9. A name put
        // in or taken out would shift those after it.
        for (int i = 0; i < 96; ++i)
            t.insert(QString::fromLatin1(kLatin1Names[i]), {char32_t(0xA0 + i), true});
        for (const auto &entry : kOtherNames)
            t.insert(QString::fromLatin1(entry.name), {entry.value, false});
        // Read in lower and in upper case, but not mixed: "&Amp;" is not found.
        for (const auto &entry : {std::pair{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}}) {
            t.insert(QString::fromLatin1(entry.first), {entry.second, true});
            t.insert(QString::fromLatin1(entry.first).toUpper(), {entry.second, true});
        }
        t.insert(QStringLiteral("COPY"), {0xA9, true});
        t.insert(QStringLiteral("REG"), {0xAE, true});
        return t;
    }();
    return table;
}

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

int digitValue(QChar c, bool hex)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (hex && c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Expects "&#" at text[at]. In "&#x20AC;" the digits start at at + 3, and the length comes to 8
// with the ';', which may also be absent.
Reference numeric(QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    qsizetype j = at + 2;
    const bool hex = j < size && (text[j] == u'x' || text[j] == u'X');
    if (hex)
        ++j;
    const qsizetype from = j;
    quint64 number = 0;
    // Digits past the eighth are still taken, so that they don't stay behind as text, but no
    // longer multiplied in: number is held at 0x110000, which the range check below refuses, and
    // cannot overflow.
    while (j < size && digitValue(text[j], hex) >= 0) {
        if (j - from < kMostDigits)
            number = number * (hex ? 16 : 10) + quint64(digitValue(text[j], hex));
        else
            number = 0x110000; // too long to be a character
        ++j;
    }
    if (j == from)
        return {};
    if (j < size && text[j] == u';')
        ++j;
    char32_t value = char32_t(number);
    // Zero, surrogates and values past Unicode's end become U+FFFD. "&#146;" is 0x92, entry 18 of
    // the table: U+2019.
    if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF))
        value = U'\uFFFD';
    else if (number >= 0x80 && number <= 0x9F)
        value = kWindows1252High[number - 0x80];
    return {QString::fromUcs4(&value, 1), j - at};
}

} // namespace

// 0x80 gives U+20AC and 0xE9 stays 0xE9; bytes that windows-1252 leaves undefined, such as 0x81,
// keep their own value.
char32_t windows1252(uchar byte)
{
    return byte >= 0x80 && byte <= 0x9F ? char32_t(kWindows1252High[byte - 0x80]) : char32_t(byte);
}

Reference readReference(QStringView text, qsizetype at, bool inAttribute)
{
    const qsizetype size = text.size();
    if (at + 1 >= size)
        return {};
    if (text[at + 1] == u'#')
        return numeric(text, at);
    qsizetype end = at + 1;
    while (end < size && end - at - 1 < kLongestName && isAsciiAlnum(text[end]))
        ++end;
    // The longest name that is known: "&notit;" reads as "¬it;", as browsers do.
    for (qsizetype stop = end; stop > at + 1; --stop) {
        // For "&notit;" this looks up "notit", "noti" and then "not", which gives a length of 4.
        // The scan above keeps it to eight lookups at most.
        const auto found = names().constFind(text.sliced(at + 1, stop - at - 1).toString());
        if (found == names().constEnd())
            continue;
        const bool semicolon = stop < size && text[stop] == u';';
        // A shorter name may still do: "&notin" without its ';' goes on to "not" and leaves "in"
        // as text.
        if (!semicolon && !found->legacy)
            continue;
        // Keeps the query in href="?a=1&copy=2" whole. This ends the search instead of trying
        // shorter names; a name that ends the value is still read.
        if (!semicolon && inAttribute && stop < size && (isAsciiAlnum(text[stop]) || text[stop] == u'='))
            return {};
        return {QString::fromUcs4(&found->value, 1), stop - at + (semicolon ? 1 : 0)};
    }
    return {};
}

} // namespace vsu
