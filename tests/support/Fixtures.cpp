/*
 * Makes the inputs and settings that tests share: pictures, well-formed and damaged image files,
 * message-box answers, help pages and short limits. The damaged JPEGs start as good ones from
 * makeJpeg and have selected bytes overwritten, so the rest of the file stays valid. Byte fixtures
 * are built in memory, while the help pages are copied into a directory the caller owns.
 * ModalWatcher works from a timer, so it needs a running event loop.
 */
#include "support/Fixtures.h"

#include "imaging/Jpeg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QPainter>

#include <cstdio>
#include <jpeglib.h>

namespace vsu::test {

// The bars are drawn last and cross the rectangle. At 320 × 240 the rectangle is 160 × 120 at (80,
// 60), with 20 bars, one every 16 pixels.
QImage testPicture(int width, int height, QColor base)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(base);
    QPainter p(&image);
    p.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(250, 240, 60));
    for (int x = 0; x < width; x += 16)
        p.fillRect(QRect(x, 0, 4, height), QColor(20, 20, 20));
    return image;
}

QByteArray makeJpeg(const QImage &source, const JpegOptions &options)
{
    if (!options.cmyk)
        return encodeJpeg(source, {options.quality, options.progressive, options.grayscale});

    // CMYK, which the program never writes, is built here: Adobe-style
    // inverted values as they come, with K = 255 (no black): C = R, M = G, Y = B.
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no failure is returned
    // from here.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 makes libjpeg allocate the buffer itself and enlarge it as needed;
    // the caller then has to free it.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width());
    cinfo.image_height = static_cast<JDIMENSION>(image.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // This reads in_color_space, so the input format is set before it, and it resets the other
    // parameters, so quality and colour space are set after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(image.width()) * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uchar *rgb = image.constScanLine(static_cast<int>(cinfo.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            row[x * 4 + 0] = rgb[x * 3 + 0];
            row[x * 4 + 1] = rgb[x * 3 + 1];
            row[x * 4 + 2] = rgb[x * 3 + 2];
            row[x * 4 + 3] = 255;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and size are final only after jpeg_finish_compress; the bytes are copied here
    // before the buffer is freed.
    QByteArray result(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return result;
}

// Only the frame header's dimensions change; the coded data remains that of a 16 × 16 picture. The
// fields are 16 bits wide, so a side can be 65535 at most.
QByteArray jpegClaimingSize(int width, int height)
{
    QByteArray jpeg = makeJpeg(testPicture(16, 16));
    for (qsizetype i = 0; i + 8 < jpeg.size(); ++i) {
        const auto b = static_cast<unsigned char>(jpeg[i + 1]);
        // C0 starts a baseline frame and C2 a progressive one. Two length bytes and one precision
        // byte follow, then height before width, high byte first: 60000 is written as EA 60.
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (b == 0xC0 || b == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

QByteArray jpegWithCorruptData()
{
    QByteArray jpeg = makeJpeg(testPicture(64, 48));
    // With three components the scan header takes 14 bytes, marker included, so an offset of 20
    // lies a little way into the coded data.
    const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    // Past the scan header: overwrite the coded data with bytes that are no
    // valid Huffman codes, leaving the end marker in place.
    for (qsizetype i = sos + 20; i < jpeg.size() - 2; ++i)
        jpeg[i] = (i % 3 == 0) ? char(0xFF) : char(0x00);
    return jpeg;
}

QByteArray tinyPng()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A gzip file (RFC 1952) of data: zlib's deflate stream from qCompress in
// gzip's wrapping, as a server that forgets Content-Encoding sends it.
QByteArray gzipped(const QByteArray &data)
{
    const QByteArray zlib = qCompress(data).mid(4); // drop Qt's length prefix
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // This is CRC-32 one bit at a time. The subtraction gives a mask of all ones when the low
        // bit is set and zero otherwise, so the polynomial is applied only when needed.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // The length is given because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // Removes zlib's 2-byte header and 4-byte checksum, 6 bytes in all; gzip has its own of each.
    gz += zlib.mid(2, zlib.size() - 6); // the raw deflate data
    // The trailer is the checksum, then the uncompressed length, low byte first: 300 becomes 2C 01
    // 00 00.
    for (const quint32 word : {crc, quint32(data.size())}) {
        for (int k = 0; k < 4; ++k)
            gz += char((word >> (8 * k)) & 0xFF);
    }
    return gz;
}

QByteArray tinyGif()
{
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    return QByteArray(reinterpret_cast<const char *>(gif), sizeof gif);
}

// A modal box blocks the code that opened it but runs its own event loop, so the timer still fires
// and can answer it.
ModalWatcher::ModalWatcher(QString answer) : m_answer(std::move(answer))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::poll);
    m_timer.start(10);
}

// An empty answer picks the first button listed. If no button has the wanted text, the box is
// rejected so that the test does not hang.
void ModalWatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->objectName()};
    QAbstractButton *chosen = nullptr;
    for (QAbstractButton *button : box->buttons()) {
        seen.buttons << button->text();
        if (chosen == nullptr && (m_answer.isEmpty() || button->text() == m_answer))
            chosen = button;
    }
    // Recorded before the click, which can close the box and let the waiting code continue.
    m_seen.append(seen);
    if (chosen != nullptr)
        chosen->click();
    else
        box->reject();
}

} // namespace vsu::test

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vsu::test {

Settings testSettings(const QString &imageServer, const QString &helpFolder)
{
    Settings settings = Settings::fromBuild();
    settings.imageServer = imageServer;
    settings.helpFolder = helpFolder;
    return settings;
}

// The returned path ends in a slash, so a page name can be appended directly. A failed copy is not
// reported here.
QString installHelpPages(const QTemporaryDir &dir)
{
    const QString folder = dir.path() + QStringLiteral("/VsU 1.0 - Ayuda/");
    QDir().mkpath(folder);
    for (const char *page : {"InicioVsU.htm", "Ayuda.htm"}) {
        const QString name = QString::fromLatin1(page);
        QFile::copy(QStringLiteral(VSU_SOURCE_DIR "/resources/help/") + name, folder + name);
    }
    return folder;
}

// Limits not set here keep FetchLimits' defaults.
FetchLimits quickLimits()
{
    FetchLimits limits;
    limits.inactivityMs = 500;
    limits.deadlineMs = 1500;
    limits.maxBodyBytes = 512 * 1024;
    limits.maxPageBytes = 64 * 1024;
    return limits;
}

} // namespace vsu::test
