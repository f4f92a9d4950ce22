/*
 * Turns a typed address into a URL the view can load, and a response body into a picture, a page
 * or a failure with its facts. interpretResponse trusts the bytes before the labels: a body that
 * looks like a JPEG is decoded whatever its type, and only then do media type and suffix choose
 * between page, picture and plain text. What fits none of these goes to whatArrived, which names
 * it for the error. The functions share no changing state, so they can be called in any order.
 */
#include "net/Response.h"

#include "imaging/Jpeg.h"
#include "page/PageEncoding.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace vsu {

namespace {

// "C:\" or "C:/": a letter, a colon and a separator. (Written out: a
// regular expression would load and compile a pattern engine for it.)
bool isDrivePath(const QString &address)
{
    // Guards the three indexes read below; a bare "C:" is too short to count as a path.
    if (address.size() < 3)
        return false;
    const char16_t letter = address[0].unicode();
    const bool ascii = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
    return ascii && address[1] == u':' && (address[2] == u'\\' || address[2] == u'/');
}

QByteArray mediaType(const QByteArray &contentType)
{
    // Parameters are dropped and case is levelled, so "Text/HTML; charset=UTF-8" compares equal to
    // "text/html".
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

QString suffixOf(const QUrl &url)
{
    // Only the URL's path is looked at, so a query does not hide the suffix: "/foto.JPG?t=1" gives
    // "jpg".
    return QFileInfo(url.path()).suffix().toLower();
}

bool isJpegSuffix(const QString &suffix)
{
    return suffix == u"jpg" || suffix == u"jpeg";
}

bool sniffsAsHtml(const QByteArray &body)
{
    // Only the first 512 bytes count. A "<body" anywhere among them is enough, which catches pages
    // that open with a comment instead of a doctype.
    const QByteArray head = body.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html") || head.contains("<body");
}


Interpretation failed(LoadFailure kind)
{
    Interpretation result;
    result.kind = Interpretation::Failed;
    result.error.kind = kind;
    return result;
}

Interpretation notImage(WhatArrived arrived)
{
    Interpretation result = failed(LoadFailure::NotImage);
    result.error.arrived = std::move(arrived);
    return result;
}

Interpretation tooLarge(qint64 limit)
{
    Interpretation result = failed(LoadFailure::TooLargeBody);
    result.error.limit = limit;
    return result;
}

Interpretation decodePicture(const QByteArray &body, const FetchLimits &limits, const ShowArea &showIn)
{
    JpegResult decoded = decodeJpeg(body, limits.jpeg, showIn);
    if (decoded.ok()) {
        Interpretation result;
        result.kind = Interpretation::Image;
        result.image = std::move(decoded.image);
        result.pictureSize = decoded.declaredSize;
        return result;
    }
    switch (decoded.error) {
    case JpegError::TooLarge: {
        Interpretation result = failed(LoadFailure::TooLargeImage);
        result.error.size = decoded.declaredSize;
        return result;
    }
    case JpegError::TooManyScans: {
        Interpretation result = failed(LoadFailure::TooManyScans);
        result.error.limit = limits.jpeg.maxScans;
        return result;
    }
    case JpegError::OutOfMemory:
        return failed(LoadFailure::OutOfMemory);
    case JpegError::Cancelled:
        return failed(LoadFailure::Stopped);
    case JpegError::NotJpeg:
        // Without a media type whatArrived judges by the bytes alone, so the error never carries
        // OtherType from here.
        return notImage(whatArrived(body, {}));
    default:
        return failed(LoadFailure::Corrupt);
    }
}

} // namespace

std::optional<QUrl> browserUrl(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Paths must be caught before QUrl parses them: it would take the "C" of "C:/fotos/a.jpg" for
    // a scheme, and the address would be refused below.
    if (isDrivePath(trimmed) || trimmed.startsWith(u'/') || trimmed.startsWith(QStringLiteral("\\\\")))
        return QUrl::fromLocalFile(trimmed);
    const QUrl url(trimmed, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return std::nullopt;
    if (scheme == u"file")
        return url.toLocalFile().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    // A host is required, so "http:foto.jpg", which parses as a scheme and a path, is refused.
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

bool looksLikeImageAddress(const QUrl &url)
{
    return isJpegSuffix(suffixOf(url));
}

QString serverName(const QUrl &url)
{
    // QUrl gives an IPv6 host without its brackets; a colon in the host is what tells it apart.
    // The port is -1 when the address names none, and no default is filled in.
    const QString host = url.host().contains(u':') ? u'[' + url.host() + u']' : url.host();
    return url.port() < 0 ? host : QStringLiteral("%1:%2").arg(host).arg(url.port());
}

Interpretation interpretResponse(const Response &response, const FetchLimits &limits, const ShowArea &showIn)
{
    const bool local = response.url.isLocalFile();
    if (response.body.isEmpty())
        return failed(LoadFailure::Empty);
    if (looksLikeJpeg(response.body))
        return decodePicture(response.body, limits, showIn);
    const QByteArray type = mediaType(response.contentType);
    const QString suffix = suffixOf(response.url);
    // A local file is judged by suffix or content. For a server its declared type decides, and the
    // body is sniffed only when no type was sent: HTML sent as text/plain is shown as text.
    const bool html = local ? (suffix == u"htm" || suffix == u"html" || sniffsAsHtml(response.body))
                            : (type == "text/html" || type == "application/xhtml+xml"
                               || (type.isEmpty() && sniffsAsHtml(response.body)));
    if (html) {
        // Checked before decoding, so that no text is made of a body over the cap; one of exactly
        // maxPageBytes still passes.
        if (response.body.size() > limits.maxPageBytes)
            return tooLarge(limits.maxPageBytes);
        Interpretation result;
        result.kind = Interpretation::Page;
        const QString text = decodePageBytes(response.body, response.contentType, true);
        // Our own help pages are trusted as written; a server's page is
        // only ever shown rebuilt.
        if (local) {
            result.html = text;
            return result;
        }
        PageRebuildResult rebuilt = rebuildPage(text, limits.page);
        if (!rebuilt.readable)
            return failed(LoadFailure::UnreadablePage);
        result.page = std::move(rebuilt.page);
        return result;
    }
    // The body did not look like a JPEG but is labelled as one. It goes to the decoder all the
    // same, whose error then decides between NotImage, Corrupt and the rest.
    if (type == "image/jpeg" || type == "image/pjpeg" || (local && isJpegSuffix(suffix)))
        return decodePicture(response.body, limits, showIn);
    if (type == "text/plain" && !local) {
        // A server's words as plain text: shown as they are, wrapped, in
        // fixed-width letters, within the page's caps.
        if (response.body.size() > limits.maxPageBytes)
            return tooLarge(limits.maxPageBytes);
        PageRebuildResult rebuilt = rebuildPlainText(decodePageBytes(response.body, response.contentType, false), limits.page);
        if (!rebuilt.readable)
            return failed(LoadFailure::UnreadablePage);
        Interpretation result;
        result.kind = Interpretation::Page;
        result.page = std::move(rebuilt.page);
        return result;
    }
    return notImage(whatArrived(response.body, response.contentType));
}

WhatArrived whatArrived(const QByteArray &body, const QByteArray &contentType)
{
    // Signatures are tried before the HTML sniff and the server's type, so a PNG labelled text/css
    // is still reported as Png. The xz literal is split because "\xfd7" would be read as one
    // longer hex escape.
    static const struct {
        QByteArrayView magic;
        Arrival kind;
    } kinds[] = {
        {"\x1f\x8b", Arrival::Compressed},          // gzip
        {"PK\x03\x04", Arrival::Compressed},        // zip
        {"BZh", Arrival::Compressed},                // bzip2
        {"\xfd" "7zXZ", Arrival::Compressed},        // xz
        {"\x28\xb5\x2f\xfd", Arrival::Compressed},  // zstd
        {"\x89PNG", Arrival::Png},
        {"GIF8", Arrival::Gif},
        {"%PDF", Arrival::Pdf},
    };
    for (const auto &kind : kinds) {
        if (body.startsWith(kind.magic))
            return {kind.kind, {}};
    }
    // RIFF is a container shared with other formats: bytes 4 to 7 hold a length, and only "WEBP"
    // at byte 8 settles it.
    if (body.size() >= 12 && body.startsWith("RIFF") && body.mid(8, 4) == "WEBP")
        return {Arrival::WebP, {}};
    if (sniffsAsHtml(body))
        return {Arrival::Html, {}};
    const QByteArray type = mediaType(contentType);
    // A JPEG label is left out, since naming it would not explain why the body is no JPEG; the
    // kind stays Unknown. Other types are cut to 60 bytes, as the server may send any length.
    if (!type.isEmpty() && type != "image/jpeg" && type != "image/pjpeg")
        return {Arrival::OtherType, type.left(60)};
    return {};
}

} // namespace vsu
