#include "page/PageText.h"


#include <algorithm>

namespace vsu {

namespace {

bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Scripts whose letters stand alone, one glyph each: set without shaping.
bool standsAlone(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
        return true;
    default:
        return false;
    }
}

} // namespace

CharKind charKind(char32_t c)
{
    switch (c) {
    case u' ':
    case u'\t':
    case u'\f':
    case u'\r':
        return CharKind::Space;
    case u'\n':
        return CharKind::Newline;
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return CharKind::Break;
    case 0x200B:
        return CharKind::Opportunity;
    case 0x00AD: // a soft hyphen: a place to hyphenate, drawn by the face when used
        return CharKind::Text;
    case 0x200C: case 0x200D:            // non-joiner, joiner
    case 0x200E: case 0x200F: case 0x061C: // marks of direction
        return CharKind::Joiner;
    case 0x202A: case 0x202B: case 0x202D: case 0x202E: // embeddings, overrides
    case 0x2066: case 0x2067: case 0x2068:              // isolates
        return CharKind::BidiOpen;
    case 0x202C: case 0x2069:
        return CharKind::BidiClose;
    case 0xFFFC: // Qt's object marker
    case 0xFFFD:
        return CharKind::Replace;
    default:
        break;
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || isNoncharacter(c))
        return CharKind::Replace;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return CharKind::Joiner; // variation selectors
    switch (QChar::category(c)) {
    case QChar::Other_Control:
        return CharKind::Drop;
    case QChar::Other_Format:
        return CharKind::Drop; // invisible, and nothing a reader needs
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
        return CharKind::Replace;
    default:
        return CharKind::Text;
    }
}

FaceOrder faceOrder(bool fixedWidth)
{
    return fixedWidth ? FaceOrder{TextFace::Fixed, TextFace::Broad} : FaceOrder{TextFace::View, TextFace::Broad};
}

Grapheme drawable(QStringView grapheme, FaceOrder order, const TextFaces &faces)
{
    // Most of a page is one Latin letter at a time.
    if (grapheme.size() == 1 && grapheme[0].unicode() < 0x80) {
        for (const TextFace face : {order.first, order.second}) {
            if (faces.covers(face, grapheme[0].unicode()))
                return {grapheme.toString(), face, false};
        }
    }
    for (const TextFace face : {order.first, order.second}) {
        bool all = true;
        bool any = false;
        forEachCodePointOf(grapheme, [&](char32_t c) {
            if (charKind(c) == CharKind::Joiner)
                return; // a joiner the face lacks is left out below, not a reason to refuse it
            any = true;
            all = all && faces.covers(face, c);
        });
        if (!all)
            continue;
        Grapheme drawn{QString(), face, false};
        int codePoints = 0;
        forEachCodePointOf(grapheme, [&](char32_t c) {
            if (!faces.covers(face, c))
                return;
            drawn.text += QStringView(QString::fromUcs4(&c, 1));
            drawn.shaped = drawn.shaped || !standsAlone(c);
            ++codePoints;
        });
        drawn.shaped = drawn.shaped || codePoints > 1;
        if (any || !drawn.text.isEmpty())
            return drawn;
        return {QString(), face, false}; // a lone joiner no face has: nothing
    }
    const TextFace mark = faces.covers(order.first, kReplacementMark) ? order.first : TextFace::Broad;
    return {QString(QChar(kReplacementMark)), mark, false};
}

QString shownServerText(QStringView text, qsizetype maxCharacters, const TextFaces &faces)
{
    maxCharacters = std::max<qsizetype>(maxCharacters, 1);
    QString shown;
    bool space = false;
    // Every character through the rule, up to one past the cap: only what
    // is shown tells whether the text is cut.
    for (qsizetype i = 0; i < text.size() && shown.size() <= maxCharacters; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (charKind(c)) {
        case CharKind::Space:
        case CharKind::Newline:
        case CharKind::Break:
            space = !shown.isEmpty();
            continue;
        case CharKind::Drop:
        case CharKind::Opportunity:
        case CharKind::BidiOpen:
        case CharKind::BidiClose:
            continue;
        case CharKind::Replace:
            c = kReplacementMark;
            break;
        case CharKind::Text:
        case CharKind::Joiner:
            if (!faces.covers(TextFace::View, c) && !faces.covers(TextFace::Broad, c))
                c = kReplacementMark;
            break;
        }
        if (space)
            shown += u' ';
        space = false;
        shown += QString::fromUcs4(&c, 1);
    }
    if (shown.size() > maxCharacters) {
        // The last place is "…", and a pair of surrogates is never split.
        qsizetype keep = maxCharacters - 1;
        if (keep > 0 && QChar::isHighSurrogate(shown[keep - 1].unicode()))
            --keep;
        shown.truncate(keep);
        if (shown.endsWith(u' '))
            shown.chop(1);
        shown += u'…';
    }
    return shown;
}

} // namespace vsu
