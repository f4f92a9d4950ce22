/*
 * Builds the table of server behaviours that fetching tests run through, each paired with what the
 * view must show. Small builders make a Reply, withMode changes how it is delivered, and
 * faultCases combines them with an address and an expected outcome. A test then asks faultAddress
 * where to send the view for a case on its own server. Several bodies and delays are chosen
 * against the values in quickLimits, so the two have to change together.
 */
#include "support/FaultCases.h"

#include "support/Fixtures.h"

namespace vsu::test {

// Status and content type stay at Reply's defaults; callers that need another label overwrite it
// afterwards.
Reply jpegReply(const QByteArray &body)
{
    Reply r;
    r.body = body;
    return r;
}

Reply htmlReply(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = body;
    return r;
}

// The location goes out exactly as given, so a case can name a relative path, another scheme or
// its own address.
Reply redirectTo(const QByteArray &location, int status)
{
    Reply r;
    r.status = status;
    r.contentType.clear();
    r.headers.append({"Location", location});
    return r;
}

namespace {

// Tables in tables: laid out as sent, each level would cost several times the
// one inside it, and forty levels would hold the window for good.
QByteArray nestedTables(int depth)
{
    // Forty levels come to 40 × 33 + 1 = 1321 bytes, far below the page cap, so the case exercises
    // the nesting and not the size.
    return QByteArray("<table><tr><td>").repeated(depth) + "x" + QByteArray("</td></tr></table>").repeated(depth);
}

// Takes the reply by value, so the caller's own stays unchanged.
Reply withMode(Reply r, Reply::Mode mode)
{
    r.mode = mode;
    return r;
}

} // namespace

// Builds the list anew at each call, with its fixtures. Replies used once are written in the
// table; those needing a further field set are prepared first.
QList<FaultCase> faultCases()
{
    using S = WebBrowser::Shows;
    using F = LoadFailure;
    using M = Reply::Mode;
    const QString path = QString::fromLatin1(kFaultPath);
    const QByteArray jpeg = makeJpeg(testPicture(320, 240));
    const QImage picture = testPicture(200, 150);
    // Pauses of 10 ms stay far below the 500 ms inactivity limit, so the 1500 ms deadline is what
    // should end this load. That is why the case expects TooSlow, while the stalled ones expect
    // Timeout.
    Reply drip = withMode(jpegReply(jpeg.left(400)), M::Drip);
    drip.dripMs = 10;
    // The PNG and the GIF carry their true content types and are still expected to fail as
    // NotImage: JPEG is the only picture format these cases expect to be shown.
    Reply png = jpegReply(tinyPng());
    png.contentType = "image/png";
    Reply gif = jpegReply(tinyGif());
    gif.contentType = "image/gif";
    // Compressed although no encoding was asked for.
    Reply unaskedGzip = jpegReply(gzipped(jpeg));
    // The same bytes are also sent without this header in "gzip as image/jpeg". Both expect
    // NotImage, so announcing the encoding must not get the body unpacked and shown.
    unaskedGzip.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    Reply unaskedGzipPage = htmlReply(200, gzipped("<html><body>Mantenimiento</body></html>"));
    unaskedGzipPage.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    // A 304 has no picture of its own, and the view has none to keep for it, so this expects a
    // failure of its own kind.
    Reply notModified;
    notModified.status = 304;
    notModified.contentType.clear();

    // The makeJpeg options read progressive, grayscale, CMYK, quality. Sizes decide which limit a
    // case meets: 600 KiB exceeds the 512 KiB body cap and 100 KiB the 64 KiB page cap, while 2100
    // paragraphs of 8 bytes are only 16800 bytes and pass as a page. A body cut short with an
    // honest length is Corrupt; one shorter than its announced length is a Network failure. The
    // loop redirects kFaultPath to itself. The refused connection and missing files never reach
    // the test server, so their Reply is a placeholder.
    return {
        {"good picture", jpegReply(jpeg), path, S::Image, F::None},
        {"progressive", jpegReply(makeJpeg(picture, {true, false, false, 85})), path, S::Image, F::None},
        {"grayscale", jpegReply(makeJpeg(picture, {false, true, false, 85})), path, S::Image, F::None},
        {"cmyk", jpegReply(makeJpeg(picture, {false, false, true, 85})), path, S::Image, F::None},
        {"chunked", withMode(jpegReply(jpeg), M::Chunked), path, S::Image, F::None},
        {"301 to a good picture", redirectTo(kGoodPath, 301), path, S::Image, F::None},
        {"302 to a good picture", redirectTo(kGoodPath), path, S::Image, F::None},
        {"connection refused", Reply{}, QStringLiteral("http://127.0.0.1:%1%2").arg(closedPort()).arg(path), S::ErrorPage, F::ConnectionRefused},
        {"closed without a word", withMode(Reply{}, M::Close), path, S::ErrorPage, F::Network},
        {"stall before headers", withMode(Reply{}, M::StallBeforeHeaders), path, S::ErrorPage, F::Timeout},
        {"stall mid-body", withMode(jpegReply(jpeg), M::StallMidBody), path, S::ErrorPage, F::Timeout},
        {"drip past the deadline", drip, path, S::ErrorPage, F::TooSlow},
        {"length shorter than body", withMode(jpegReply(jpeg), M::ShorterLength), path, S::ErrorPage, F::Corrupt},
        {"length longer than body", withMode(jpegReply(jpeg), M::LongerLength), path, S::ErrorPage, F::Network},
        {"truncated jpeg", jpegReply(jpeg.left(jpeg.size() / 2)), path, S::ErrorPage, F::Corrupt},
        {"corrupt entropy data", jpegReply(jpegWithCorruptData()), path, S::ErrorPage, F::Corrupt},
        {"zero-length body", jpegReply({}), path, S::ErrorPage, F::Empty},
        {"garbage as image/jpeg", jpegReply(QByteArray(3000, '\x7f')), path, S::ErrorPage, F::NotImage},
        {"png", png, path, S::ErrorPage, F::NotImage},
        {"gzip as image/jpeg", jpegReply(gzipped(jpeg)), path, S::ErrorPage, F::NotImage},
        {"gzip sent unasked", unaskedGzip, path, S::ErrorPage, F::NotImage},
        {"gzip page sent unasked", unaskedGzipPage, path, S::ErrorPage, F::NotImage},
        {"html as image/jpeg", jpegReply("<!DOCTYPE html><html><body>Mantenimiento</body></html>"), path, S::ErrorPage, F::NotImage},
        {"bytes that are not http", withMode(jpegReply(QByteArray(3000, '\x7f')), M::Garbage), path, S::ErrorPage, F::Network},
        {"gif", gif, path, S::ErrorPage, F::NotImage},
        {"html for a picture", htmlReply(200, "<html><body><p>Mantenimiento</p></body></html>"), path, S::Page, F::None},
        {"404 with html", htmlReply(404, "<html><body>Not here</body></html>"), path, S::ErrorPage, F::HttpStatus},
        {"500 with html", htmlReply(500, "<html><body>Boom</body></html>"), path, S::ErrorPage, F::HttpStatus},
        {"503 with html", htmlReply(503, "<html><body>Busy</body></html>"), path, S::ErrorPage, F::HttpStatus},
        {"304 without validator", notModified, path, S::ErrorPage, F::NotModifiedWithoutImage},
        {"60000 x 60000", jpegReply(jpegClaimingSize(60000, 60000)), path, S::ErrorPage, F::TooLargeImage},
        {"body over the cap", jpegReply(jpeg + QByteArray(600 * 1024, '\0')), path, S::ErrorPage, F::TooLargeBody},
        {"endless body", withMode(Reply{}, M::Endless), path, S::ErrorPage, F::TooLargeBody},
        {"endless header", withMode(Reply{}, M::HugeHeader), path, S::ErrorPage, F::TooLargeHeader},
        {"chunked over the cap", withMode(jpegReply(QByteArray(600 * 1024, 'x')), M::Chunked), path, S::ErrorPage, F::TooLargeBody},
        {"nested tables", htmlReply(200, "<html><body>" + nestedTables(40) + "</body></html>"), path, S::Page, F::None},
        {"page of too many elements", htmlReply(200, "<html><body>" + QByteArray("<p>a</p>").repeated(2100) + "</body></html>"), path, S::Page, F::None},
        {"page over the page cap", htmlReply(200, "<html><body>" + QByteArray(100 * 1024, 'a') + "</body></html>"), path, S::ErrorPage, F::TooLargeBody},
        {"redirect loop", redirectTo(kFaultPath), path, S::ErrorPage, F::TooManyRedirects},
        {"redirect to file", redirectTo("file:///etc/hostname"), path, S::ErrorPage, F::BadRedirect},
        {"redirect to ftp", redirectTo("ftp://127.0.0.1/c.jpg", 301), path, S::ErrorPage, F::BadRedirect},
        {"missing local file", Reply{}, QStringLiteral("file:///nonexistent/VsU 1.0 - Ayuda/InicioVsU.htm"), S::ErrorPage, F::MissingFile},
        {"missing bare path", Reply{}, QStringLiteral("/nonexistent/VsU 1.0 - Ayuda/Ayuda.htm"), S::ErrorPage, F::MissingFile},
    };
}

// The test is for the /camaras/ prefix and not for a leading slash, because "/nonexistent/..." is
// a local path that must reach the view unchanged. A new case served by the test server needs a
// target under that prefix.
QString faultAddress(const FaultCase &c, const TestServer &server)
{
    return c.target.startsWith(QLatin1String("/camaras/")) ? server.url(c.target) : c.target;
}

} // namespace vsu::test
