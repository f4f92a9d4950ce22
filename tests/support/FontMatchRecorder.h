// Counts the font matches Qt asks of fontconfig (FcFontMatch, and FcFontSort
// for a font's fallbacks): the two calls whose cost grows with the fonts
// installed. fontconfig's functions are wrapped here, below Qt. While a
// recorder lives, the calls made on any thread are counted.
#pragma once

namespace vsu::test {

class FontMatchRecorder {
public:
    FontMatchRecorder();
    ~FontMatchRecorder();
    FontMatchRecorder(const FontMatchRecorder &) = delete;
    FontMatchRecorder &operator=(const FontMatchRecorder &) = delete;

    int matches() const; // FcFontMatch
    int sorts() const;   // FcFontSort
};

} // namespace vsu::test
