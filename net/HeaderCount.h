// The header accounting of one hop's answer, as libcurl hands it over line by
// line. Every byte counts against the cap over the whole answer, interim
// (1xx) responses included, and nothing restarts the count; a status line is
// the first line of a response, never a field that merely begins "HTTP/".
#pragma once

#include "net/Exchange.h"

#include <QByteArrayView>

namespace vsu {

enum class HeaderLine {
    Taken,
    TooLarge,    // the answer's header bytes passed the cap: the transfer ends
    Compressed,  // a final 2xx block announced a compressed body, none having been asked for
};

// Takes one line (with its line end) into the hop's record.
HeaderLine takeHeaderLine(HopRecord &hop, QByteArrayView line, qint64 maxHeaderBytes);

// Any encoding other than identity, in any Content-Encoding field or in a
// list in one: a later field cannot hide an earlier one.
bool announcesEncoding(const HeaderFields &fields);

} // namespace vsu
