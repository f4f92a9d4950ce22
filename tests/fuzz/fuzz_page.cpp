// libFuzzer target: a server's page, from its bytes to the document the view
// lays out. The input's first byte picks the label the server sends; the
// rest is the page. Whatever it holds, the rebuilt page and the filled
// document keep every cap, and every glyph comes from a face of the set.
#include "page/PageCaps.h"
#include "page/PageEncoding.h"
#include "page/PageRebuild.h"
#include "support/PageChecks.h"

#include "FuzzApplication.h"
#include "platform/Fonts.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vsu::test::ensureFuzzApplication();
    if (size < 1)
        return 0;
    static const char *const labels[] = {"text/html", "text/html; charset=windows-1252", "text/html; charset=utf-16",
                                         "text/html; charset=shift_jis", "text/plain", "text/html; charset=x-nada"};
    const char *label = labels[data[0] % 6];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    vsu::PageCaps caps;
    if (data[0] & 0x80) { // tight caps, so that every one of them is reached
        caps.maxCharacters = 300;
        caps.maxLines = 12;
        caps.maxTableLines = 6;
        caps.maxRunsPerBlock = 4;
        caps.maxTableCharacters = 100;
        caps.maxWordCharacters = 6;
        caps.maxTables = 1;
        caps.maxTableRows = 3;
        caps.maxTableColumns = 2;
    }
    const bool plain = label == labels[4];
    const QString text = vsu::decodePageBytes(body, label, !plain);
    const vsu::PageRebuildResult result = plain ? vsu::rebuildPlainText(text, caps) : vsu::rebuildPage(text, caps);
    QString broken = vsu::test::brokenCap(result.page, caps);
    if (broken.isEmpty())
        broken = vsu::test::brokenInDocument(result.page, caps, vsu::designFont(QStringLiteral("Tahoma"), 11));
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(broken));
        __builtin_trap();
    }
    return 0;
}
