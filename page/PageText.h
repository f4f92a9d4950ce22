// What a server's characters may become before anything lays them out:
// text in a face of the fixed set that has it, a space, a break the caps
// count, or one visible replacement mark. Nothing Qt reads as structure
// (paragraph and line separators, its frame and object markers), no control,
// noncharacter, unpaired surrogate or unassigned code point, and no
// character that the set's faces lack ever reaches the view.
#pragma once

#include "platform/TextFaces.h"

#include <QString>
#include <QStringView>

namespace vsu {

enum class CharKind : quint8 {
    Text,         // drawn, if a face of the set has it
    Space,        // collapses with its neighbours (kept as written in preformatted text)
    Newline,      // a line feed: a break in preformatted text, else a space
    Break,        // a line or paragraph separator: a break the caps count, or a space
    Opportunity,  // a place to break a line, drawn as nothing
    Joiner,       // shapes its neighbours (joiners, marks of direction, variation selectors)
    BidiOpen,     // opens an embedding, override or isolate
    BidiClose,    // closes one
    Replace,      // shown as the replacement mark
    Drop,         // left out
};
CharKind charKind(char32_t c);

constexpr char16_t kReplacementMark = 0xFFFD;
constexpr char16_t kLineBreak = 0x2028;      // a break inside a block, inserted by us alone
constexpr char16_t kBreakHere = 0x200B;      // a place to break a long word, inserted by us alone
constexpr int kMaxBidiDepth = 4;             // embeddings, overrides and isolates open at once
constexpr int kMaxGraphemeCodePoints = 8;    // a base and its marks; more marks are left out

// The faces text of a look is drawn in, first choice first.
struct FaceOrder {
    TextFace first;
    TextFace second;
};
FaceOrder faceOrder(bool fixedWidth);

// One user-perceived character, ready to be drawn: its text (surrogate pairs
// and marks together) and the face of the set that has all of it. Where no
// face has it, it is the replacement mark in a face that has that.
struct Grapheme {
    QString text;
    TextFace face = TextFace::View;
    bool shaped = false;  // a script or marks that only shaping draws right (Arabic joining, marks placed)
};
Grapheme drawable(QStringView grapheme, FaceOrder order, const TextFaces &faces);

// Splits text of CharKind::Text and Joiner characters into graphemes
// (QTextBoundaryFinder), each at most kMaxGraphemeCodePoints long.
template <typename Visit>
void forEachGrapheme(QStringView text, Visit visit);

// Calls visit(c) for each code point of text.
template <typename Visit>
void forEachCodePointOf(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        visit(c);
    }
}

// A string a server controls, shown outside a page (a host name, libcurl's
// words about the server, a page title): the same character rule, a
// character that neither the view's nor the broad face has shown as the
// replacement mark, runs of space collapsed, at most maxCharacters
// characters with "…" where cut.
QString shownServerText(QStringView text, qsizetype maxCharacters, const TextFaces &faces = TextFaces::installed());

} // namespace vsu

#include <QTextBoundaryFinder>

template <typename Visit>
void vsu::forEachGrapheme(QStringView text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        const qsizetype to = next < 0 || next <= from ? text.size() : next;
        qsizetype end = from;
        int codePoints = 0;
        while (end < to && codePoints < kMaxGraphemeCodePoints) {
            end += QChar::isHighSurrogate(text[end].unicode()) && end + 1 < to ? 2 : 1;
            ++codePoints;
        }
        visit(text.sliced(from, end - from));
        from = to;
    }
}
