// libFuzzer target: the view's handling of a response body. The input is
// split into two unused bytes (the stored corpus keeps its layout), a content type, a
// file-or-web flag and the body; whatever they are, the answer is a picture,
// a page or a failure.
#include "net/Response.h"
#include "viewer/FailureText.h"

#include "FuzzApplication.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    vsu::test::ensureFuzzApplication();
    if (size < 4)
        return 0;
    const size_t typeLength = data[2] % 48;
    const bool local = data[3] & 1;
    data += 4;
    size -= 4;
    const size_t take = typeLength < size ? typeLength : size;
    vsu::Response response;
    response.url = local ? QUrl::fromLocalFile(QStringLiteral("/ayuda/p.htm"))
                         : QUrl(QStringLiteral("http://127.0.0.1/camaras/images/real/Camara00028.jpg"));
    response.contentType = QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(take));
    response.body = QByteArray(reinterpret_cast<const char *>(data + take), static_cast<qsizetype>(size - take));
    vsu::FetchLimits limits;
    limits.jpeg.maxSide = 2048;
    limits.jpeg.maxPixels = 2'000'000;
    limits.maxPageBytes = 256 * 1024;
    const vsu::Interpretation result = vsu::interpretResponse(response, limits);
    if (result.kind == vsu::Interpretation::Failed) {
        // Every failure has words for the user.
        if (vsu::failureText(result.error, response.url).isEmpty())
            __builtin_trap();
        (void)vsu::errorPageHtml(response.url, result.error);
    }
    return 0;
}
