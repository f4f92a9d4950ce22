#include "page/PageEncoding.h"

#include "page/PageEntities.h"

#include <QStringDecoder>

namespace vsu {

namespace {

constexpr qsizetype kMetaWindow = 1024;

QByteArray charsetOf(const QByteArray &contentType)
{
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at < 0)
        return {};
    QByteArray name = contentType.mid(at + 8);
    const qsizetype semicolon = name.indexOf(';');
    if (semicolon >= 0)
        name.truncate(semicolon);
    name = name.trimmed();
    if (name.size() >= 2 && (name.startsWith('"') || name.startsWith('\'')))
        name = name.mid(1, name.size() - 2);
    return name.trimmed();
}

// The page's own label: a <meta charset=...> or <meta http-equiv content=
// "...; charset=...">, among its first bytes.
QByteArray metaCharset(const QByteArray &body)
{
    const QByteArray head = body.left(kMetaWindow).toLower();
    for (qsizetype meta = head.indexOf("<meta"); meta >= 0; meta = head.indexOf("<meta", meta + 5)) {
        const qsizetype close = head.indexOf('>', meta);
        const QByteArray tag = head.mid(meta, close < 0 ? -1 : close - meta);
        const qsizetype at = tag.indexOf("charset");
        if (at < 0)
            continue;
        qsizetype from = at + 7;
        while (from < tag.size() && (tag[from] == ' ' || tag[from] == '='))
            ++from;
        while (from < tag.size() && (tag[from] == '"' || tag[from] == '\''))
            ++from;
        qsizetype to = from;
        while (to < tag.size() && tag[to] != '"' && tag[to] != '\'' && tag[to] != ';' && tag[to] != ' '
               && tag[to] != '/' && tag[to] != '>')
            ++to;
        if (to > from)
            return tag.mid(from, to - from);
    }
    return {};
}

QString fromWindows1252(const QByteArray &body)
{
    QString text;
    text.reserve(body.size());
    for (const char byte : body)
        text += QChar(char16_t(windows1252(uchar(byte))));
    return text;
}

// Whether the bytes are UTF-8, a sequence cut off by the end (a page cut at
// its size cap) allowed.
bool isUtf8(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body); // decodes only when read
    return !decoder.hasError();
}

} // namespace

QByteArray encodingForLabel(QByteArray label)
{
    label = label.trimmed().toLower();
    if (label.isEmpty())
        return {};
    static const char *const utf8[] = {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"};
    for (const char *name : utf8) {
        if (label == name)
            return "UTF-8";
    }
    if (label == "utf-16" || label == "utf-16le" || label == "unicode" || label == "ucs-2" || label == "csunicode")
        return "UTF-16LE";
    if (label == "utf-16be" || label == "unicodefffe")
        return "UTF-16BE";
    static const char *const western[] = {"iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987",
                                          "latin1", "l1", "cp819", "ibm819", "iso-ir-100", "csisolatin1",
                                          "ascii", "us-ascii", "ansi_x3.4-1968", "cp1252", "windows-1252",
                                          "x-cp1252"};
    for (const char *name : western) {
        if (label == name)
            return "windows-1252";
    }
    // Other single-byte and East Asian encodings the web knows, read by Qt's
    // own decoders; labels outside these (UTF-7 and the like) read as UTF-8.
    static const char *const others[] = {
        "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6", "iso-8859-7", "iso-8859-8",
        "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16", "windows-1250",
        "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
        "windows-1258", "koi8-r", "koi8-u", "macintosh", "gbk", "gb2312", "gb18030", "big5", "euc-jp",
        "shift_jis", "euc-kr", "iso-2022-jp", "windows-874",
    };
    for (const char *name : others) {
        if (label == name)
            return QByteArray(name);
    }
    if (label == "latin2" || label == "l2")
        return "iso-8859-2";
    if (label == "latin9" || label == "l9")
        return "iso-8859-15";
    if (label == "sjis" || label == "ms_kanji" || label == "windows-31j")
        return "shift_jis";
    return {};
}

QString decodePageBytes(const QByteArray &body, const QByteArray &contentType, bool html)
{
    QByteArray encoding;
    if (body.startsWith("\xEF\xBB\xBF"))
        encoding = "UTF-8";
    else if (body.startsWith("\xFF\xFE"))
        encoding = "UTF-16LE";
    else if (body.startsWith("\xFE\xFF"))
        encoding = "UTF-16BE";
    if (encoding.isEmpty())
        encoding = encodingForLabel(charsetOf(contentType));
    if (encoding.isEmpty() && html) {
        encoding = encodingForLabel(metaCharset(body));
        // A page cannot say it is UTF-16 in bytes that are not.
        if (encoding.startsWith("UTF-16"))
            encoding = "UTF-8";
    }
    // No label the web knows: UTF-8 where the bytes are UTF-8, else what
    // a browser in a Western locale reads (ISO-8859-1 pages above all).
    if (encoding.isEmpty())
        encoding = isUtf8(body) ? "UTF-8" : "windows-1252";
    if (encoding == "windows-1252")
        return fromWindows1252(body);
    QStringDecoder decoder(encoding.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(body);
}

} // namespace vsu
