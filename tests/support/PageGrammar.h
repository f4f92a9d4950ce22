// Random HTML pages from a small grammar of elements, attributes and style
// properties chosen to be costly or awkward to show: spans, sizes, spacings,
// margins, fonts, deep nesting, long words and lines, entities, comments,
// scripts, broken markup; and, when asked, text from the whole of Unicode
// (every plane, structure characters, noncharacters, stacks of marks, deep
// bidi nesting, emoji sequences, scripts no face has). The same seed gives
// the same page.
#pragma once

#include <QByteArray>

namespace vsu::test {

// A page of at most maxBytes bytes (UTF-8).
QByteArray randomPage(quint32 seed, qsizetype maxBytes = 64 * 1024, bool wholeUnicode = false);

} // namespace vsu::test
