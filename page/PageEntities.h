// Character references in a server's page (&amp;, &eacute;, &#233;, &#x20AC;)
// read as the web reads them: the named ones a reader meets, the legacy ones
// also without their ';', and numbers in the C1 range as windows-1252 has
// them. Each reference is read with bounded look-ahead.
#pragma once

#include <QString>
#include <QStringView>

namespace vsu {

struct Reference {
    QString characters;   // what the reference stands for
    qsizetype length = 0; // how much of the text it took; 0: not a reference
};

// Reads the reference that starts at text[at] ('&'). In an attribute value a
// legacy name without ';' followed by a letter, digit or '=' is left as written.
Reference readReference(QStringView text, qsizetype at, bool inAttribute);

// The character a windows-1252 byte stands for.
char32_t windows1252(uchar byte);

} // namespace vsu
