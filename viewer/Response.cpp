/*
 * An address passes through browserUrl before it is loaded, and what comes back goes to
 * interpretResponse, which settles on one Interpretation. The checks run in a fixed order: HTTP
 * status, empty body, JPEG signature, HTML, then a JPEG merely claimed by type or suffix. The
 * first that applies decides, so moving one changes the outcome. Nothing is kept between calls.
 */
#include "viewer/Response.h"

#include "imaging/Jpeg.h"
#include "viewer/FailureText.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

namespace vsu {

namespace {

bool isDrivePath(const QString &address)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(address).hasMatch();
}

QByteArray mediaType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
}

// Only the path counts, not the query: "/cam.JPG?t=5" gives "jpg", while "/show?f=cam.jpg" gives
// an empty suffix.
QString suffixOf(const QUrl &url)
{
    return QFileInfo(url.path()).suffix().toLower();
}

bool isJpegSuffix(const QString &suffix)
{
    return suffix == u"jpg" || suffix == u"jpeg";
}

// The 512 bytes are cut before trimming, so leading blanks use up part of them. Looking for
// "<body" anywhere in that stretch catches pages that open with a comment or a bare head.
bool sniffsAsHtml(const QByteArray &body)
{
    const QByteArray head = body.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html") || head.contains("<body");
}

QString decodeHtml(const QByteArray &body, const QByteArray &contentType)
{
    // Lowering changes ASCII letters only and keeps the length, so a position found in the copy
    // holds in the original. In 'text/html; Charset="ISO-8859-1"; a=b' the match is at 11, the
    // name starts at 19, and cutting at the semicolon and dropping the quotes leaves ISO-8859-1.
    const QByteArray lowered = contentType.toLower();
    const qsizetype at = lowered.indexOf("charset=");
    if (at >= 0) {
        QByteArray name = contentType.mid(at + 8).trimmed();
        name = name.left(name.indexOf(';') < 0 ? name.size() : name.indexOf(';')).trimmed();
        if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
            name = name.mid(1, name.size() - 2);
        // A name Qt has no decoder for gives an invalid decoder, and control falls through to the
        // page's own declaration.
        QStringDecoder decoder(name.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // No usable charset from the server: the page's own <meta>, else UTF-8.
    QStringDecoder decoder(QStringConverter::encodingForHtml(body).value_or(QStringConverter::Utf8));
    return decoder.decode(body);
}

// Sets only kind and detail; callers add the status or the size where the failure has one.
Interpretation failed(LoadFailure kind, QString detail = {})
{
    Interpretation result;
    result.kind = Interpretation::Failed;
    result.error.kind = kind;
    result.error.detail = std::move(detail);
    return result;
}

Interpretation decodePicture(const QByteArray &body, const FetchLimits &limits, QSize fitWithin)
{
    JpegResult decoded = decodeJpeg(body, limits.jpeg, fitWithin);
    if (decoded.ok()) {
        Interpretation result;
        result.kind = Interpretation::Image;
        result.image = std::move(decoded.image);
        // The size declared in the picture, which can be larger than the image just decoded to fit
        // the view.
        result.pictureSize = decoded.declaredSize;
        return result;
    }
    switch (decoded.error) {
    case JpegError::TooLarge: {
        Interpretation result = failed(LoadFailure::TooLargeImage);
        result.error.size = decoded.declaredSize;
        return result;
    }
    case JpegError::TooManyScans:
        return failed(LoadFailure::TooManyScans, QString::number(limits.jpeg.maxScans));
    case JpegError::OutOfMemory:
        return failed(LoadFailure::OutOfMemory);
    case JpegError::NotJpeg:
        return failed(LoadFailure::NotImage, whatArrived(body, {}));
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
    // Paths come before URL parsing, which would read the "C" of "C:\fotos" as a scheme. A leading
    // double slash is taken as a path too.
    if (isDrivePath(trimmed) || trimmed.startsWith(u'/') || trimmed.startsWith(QStringLiteral("\\\\")))
        return QUrl::fromLocalFile(trimmed);
    const QUrl url(trimmed, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid())
        return std::nullopt;
    if (scheme == u"file")
        return url.toLocalFile().isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url;
    return std::nullopt;
}

bool looksLikeImageAddress(const QUrl &url)
{
    return isJpegSuffix(suffixOf(url));
}

Interpretation interpretResponse(const Response &response, const FetchLimits &limits, QSize fitWithin)
{
    const bool local = response.url.isLocalFile();
    if (!local) {
        // Must precede the range check, which would report 304 as an HTTP failure. Local files
        // skip both, since their status is 0.
        if (response.status == 304) {
            Interpretation result;
            result.kind = Interpretation::NotModified;
            return result;
        }
        if (response.status < 200 || response.status >= 300) {
            Interpretation result = failed(LoadFailure::HttpStatus);
            result.error.status = response.status;
            return result;
        }
    }
    if (response.body.isEmpty())
        return failed(LoadFailure::Empty);
    // The bytes outrank the declared type: a JPEG sent as text/html is still shown as a picture.
    if (looksLikeJpeg(response.body))
        return decodePicture(response.body, limits, fitWithin);

    const QByteArray type = mediaType(response.contentType);
    const QString suffix = suffixOf(response.url);
    // A server's declared type is final, and the body is sniffed only when there is none; HTML
    // sent as text/plain therefore ends as NotImage. For a local file the suffix or the content
    // decides.
    const bool html = local ? (suffix == u"htm" || suffix == u"html" || sniffsAsHtml(response.body))
                            : (type == "text/html" || type == "application/xhtml+xml"
                               || (type.isEmpty() && sniffsAsHtml(response.body)));
    if (html) {
        // Measured on the raw bytes before decoding; a page of exactly the limit passes.
        if (response.body.size() > limits.maxPageBytes)
            return failed(LoadFailure::TooLargeBody, sizeWords(limits.maxPageBytes));
        Interpretation result;
        result.kind = Interpretation::Page;
        result.html = decodeHtml(response.body, response.contentType);
        return result;
    }
    // Claimed as JPEG but without its signature: the decoder is still run, so that its error picks
    // the failure.
    if (type == "image/jpeg" || type == "image/pjpeg" || (local && isJpegSuffix(suffix)))
        return decodePicture(response.body, limits, fitWithin);
    return failed(LoadFailure::NotImage, whatArrived(response.body, response.contentType));
}

QString whatArrived(const QByteArray &body, const QByteArray &contentType)
{
    // Matched against the start of the body, first hit wins. The xz entry is split in two literals
    // because the hex escape would otherwise swallow the 7.
    static const struct {
        QByteArrayView magic;
        const char *words;
    } kinds[] = {
        {"\x1f\x8b", "datos comprimidos"},          // gzip
        {"PK\x03\x04", "datos comprimidos"},        // zip
        {"BZh", "datos comprimidos"},                // bzip2
        {"\xfd" "7zXZ", "datos comprimidos"},        // xz
        {"\x28\xb5\x2f\xfd", "datos comprimidos"},  // zstd
        {"\x89PNG", "una imagen PNG"},
        {"GIF8", "una imagen GIF"},
        {"%PDF", "un documento PDF"},
    };
    for (const auto &kind : kinds) {
        if (body.startsWith(kind.magic))
            return QString::fromUtf8(kind.words);
    }
    // RIFF is a container shared with other formats; bytes 4 to 7 hold a length and the format's
    // name follows at 8.
    if (body.size() >= 12 && body.startsWith("RIFF") && body.mid(8, 4) == "WEBP")
        return QStringLiteral("una imagen WebP");
    if (sniffsAsHtml(body))
        return QStringLiteral("una página HTML");
    const QByteArray type = mediaType(contentType);
    // A declared JPEG type is left out, as it would contradict the failure being explained. The
    // cut at 60 keeps a long header from filling the message.
    if (!type.isEmpty() && type != "image/jpeg" && type != "image/pjpeg")
        return QStringLiteral("datos de tipo «%1»").arg(QString::fromLatin1(type.left(60)));
    return {};
}

} // namespace vsu
