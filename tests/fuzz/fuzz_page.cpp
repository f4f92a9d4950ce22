// libFuzzer target: a server's page, from its bytes to the document the view
// lays out. The input's first byte picks the label the server sends and the
// caps (the program's, or tight ones every input reaches); the rest is the
// page. Whatever it holds, the rebuilt page and the filled document keep
// every cap, and every glyph comes from a face of the set.
#include "support/PageChecks.h"

#include "FuzzApplication.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vsu::test::ensureFuzzApplication();
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString broken = vsu::test::brokenByFuzzInput(input);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        __builtin_trap();
    }
    return 0;
}
