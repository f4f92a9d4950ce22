// The few faces a server's text is drawn in, chosen once: the view's own
// face, one broad face and one fixed-width face. With Qt's font merging off
// and each character given a face of this set that has it, Qt never searches
// the system's fonts for a character, so what a page costs to show depends
// on its size alone, whatever fonts are installed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <utility>

namespace vsu {

// A set of code points as sorted, disjoint, non-adjacent closed ranges: a
// face's few thousand characters in a few hundred ranges, not a bit for
// each of the 1.1 million code points.
class CodePoints {
public:
    using Range = std::pair<char32_t, char32_t>; // first, last
    // Ranges in any order, overlapping or not.
    static CodePoints fromRanges(QList<Range> ranges);
    bool contains(char32_t c) const;
    CodePoints intersected(const CodePoints &other) const;
    const QList<Range> &ranges() const { return m_ranges; }
    bool operator==(const CodePoints &other) const = default;

private:
    QList<Range> m_ranges;
};

enum class TextFace : quint8 { View, Broad, Fixed };
constexpr int kTextFaceCount = 3;

class TextFaces {
public:
    // The set as this system has it, read once from the faces themselves
    // (safe to call from any thread; the first call reads the fonts, others
    // wait for it). The application's end stops a reading under way and
    // waits for it; without an application, or once it is ending, the set
    // is empty (no face covers anything).
    static const TextFaces &installed();

    void setFace(TextFace face, const QString &family, CodePoints coverage);
    QString family(TextFace face) const { return m_faces[index(face)].family; }
    // Whether every style of the face (regular, bold, italic, bold italic)
    // has a glyph for c.
    bool covers(TextFace face, char32_t c) const { return m_faces[index(face)].coverage.contains(c); }
    const CodePoints &coverage(TextFace face) const { return m_faces[index(face)].coverage; }

private:
    static int index(TextFace face) { return static_cast<int>(face); }
    struct Face {
        QString family;
        CodePoints coverage;
    };
    std::array<Face, kTextFaceCount> m_faces;
};

// The code points a face's character map (its 'cmap' table, formats 4 and
// 12) gives a glyph other than the missing-glyph mark.
CodePoints cmapCoverage(const QByteArray &cmap);

} // namespace vsu
