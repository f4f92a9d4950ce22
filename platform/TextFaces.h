// The few faces a server's text is drawn in, chosen once: the view's own
// face, one broad face and one fixed-width face. With Qt's font merging off
// and each character given a face of this set that has it, Qt never searches
// the system's fonts for a character, so what a page costs to show depends
// on its size alone, whatever fonts are installed.
#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QString>

#include <array>

namespace vsu {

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

    void setFace(TextFace face, const QString &family, QBitArray coverage);
    QString family(TextFace face) const { return m_faces[index(face)].family; }
    // Whether every style of the face (regular, bold, italic, bold italic)
    // has a glyph for c.
    bool covers(TextFace face, char32_t c) const
    {
        const QBitArray &map = m_faces[index(face)].coverage;
        return c < char32_t(map.size()) && map.testBit(qsizetype(c));
    }

private:
    static int index(TextFace face) { return static_cast<int>(face); }
    struct Face {
        QString family;
        QBitArray coverage;
    };
    std::array<Face, kTextFaceCount> m_faces;
};

// The code points a face's character map (its 'cmap' table, formats 4 and
// 12) gives a glyph other than the missing-glyph mark.
QBitArray cmapCoverage(const QByteArray &cmap);

} // namespace vsu
