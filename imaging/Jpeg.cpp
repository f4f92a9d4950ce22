#include "imaging/Jpeg.h"

#include "imaging/PictureGeometry.h"
#include "imaging/Shrink.h"

#include <algorithm>
#include <cstdio> // jpeglib.h needs FILE
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace vsu {

namespace {

// Lives in memory for the whole decode, so nothing that longjmp skips over
// holds state in registers.
struct DecodeContext {
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    int maxScans = 0;
    const std::atomic<bool> *cancelled = nullptr;
    JpegError error = JpegError::None;
    char message[JMSG_LENGTH_MAX] = {};
    QImage image;
    std::unique_ptr<RowShrinker> shrinker; // when the picture is resized as it is decoded
};

DecodeContext *contextOf(j_common_ptr cinfo)
{
    return reinterpret_cast<DecodeContext *>(cinfo->err);
}

[[noreturn]] void fail(j_common_ptr cinfo, JpegError error)
{
    DecodeContext *ctx = contextOf(cinfo);
    ctx->error = error;
    (*cinfo->err->format_message)(cinfo, ctx->message);
    std::longjmp(ctx->jump, 1);
}

void onError(j_common_ptr cinfo)
{
    const int code = cinfo->err->msg_code;
    fail(cinfo, code == JERR_NO_SOI ? JpegError::NotJpeg
                : code == JERR_OUT_OF_MEMORY ? JpegError::OutOfMemory
                                             : JpegError::Corrupt);
}

void onMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return; // trace messages
    // A warning means libjpeg is making up data it could not read (premature
    // end, bad Huffman code...): such a picture is not shown. Stray bytes
    // before a marker are harmless and common in camera pictures.
    if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    fail(cinfo, JpegError::Corrupt);
}

void onProgress(j_common_ptr cinfo)
{
    auto *dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    DecodeContext *ctx = contextOf(cinfo);
    if (ctx->cancelled && ctx->cancelled->load(std::memory_order_relaxed)) {
        ctx->error = JpegError::Cancelled;
        std::snprintf(ctx->message, sizeof ctx->message, "given up");
        std::longjmp(ctx->jump, 1);
    }
    if (dinfo->is_decompressor && dinfo->input_scan_number > ctx->maxScans) {
        ctx->error = JpegError::TooManyScans;
        std::snprintf(ctx->message, sizeof ctx->message, "more than %d scans", ctx->maxScans);
        std::longjmp(ctx->jump, 1);
    }
}

void convertCmykRow(const JSAMPLE *cmyk, QRgb *out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// Rows asked of libjpeg per call: with 2×2 colour subsampling it upsamples
// two rows at once, and two rows a call make the whole decode several per
// cent cheaper than one.
constexpr int RowsPerRead = 2;

// The decode proper. Kept free of C++ objects with destructors, as longjmp
// would skip them.
bool decodeInto(DecodeContext &ctx, jpeg_decompress_struct &cinfo, const QByteArrayView data,
                const JpegLimits &limits, const ShowArea &area, QSize &declared, JSAMPLE *volatile *cmykRows)
{
    if (setjmp(ctx.jump) != 0)
        return false;

    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.data()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    declared = QSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    const qint64 w = cinfo.image_width, h = cinfo.image_height;
    if (w > limits.maxSide || h > limits.maxSide || w * h > limits.maxPixels) {
        ctx.error = JpegError::TooLarge;
        return false;
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
#else
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
    // The fast integer IDCT: at most a few levels from the exact one on any
    // channel, which nobody sees, for a tenth less decoding time.
    cinfo.dct_method = JDCT_IFAST;
    const QSize shown = shownPixels(declared, area);
    cinfo.scale_num = static_cast<unsigned>(jpegScaleEighths(declared, shown));
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);

    const QSize decoded(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    if (shown != decoded)
        ctx.shrinker = std::make_unique<RowShrinker>(decoded, shown);
    ctx.image = QImage(shown, QImage::Format_RGB32);
    if (ctx.image.isNull()) {
        ctx.error = JpegError::OutOfMemory;
        return false;
    }
    if (cmyk) {
        *cmykRows = static_cast<JSAMPLE *>(std::malloc(static_cast<size_t>(cinfo.output_width) * 4 * RowsPerRead));
        if (*cmykRows == nullptr) {
            ctx.error = JpegError::OutOfMemory;
            return false;
        }
    }
    const bool inverted = cinfo.saw_Adobe_marker;
    const size_t rowBytes = static_cast<size_t>(cinfo.output_width) * 4;
    uchar *const pixels = ctx.image.bits();
    const qsizetype stride = ctx.image.bytesPerLine();
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = static_cast<int>(cinfo.output_scanline);
        const int wanted = std::min(RowsPerRead, decoded.height() - first);
        QRgb *lines[RowsPerRead] = {};
        JSAMPROW targets[RowsPerRead] = {};
        for (int i = 0; i < wanted; ++i) {
            lines[i] = ctx.shrinker ? reinterpret_cast<QRgb *>(ctx.shrinker->rowBuffer(first + i))
                                    : reinterpret_cast<QRgb *>(pixels + stride * (first + i));
            targets[i] = cmyk ? *cmykRows + rowBytes * static_cast<size_t>(i) : reinterpret_cast<JSAMPLE *>(lines[i]);
        }
        const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, targets, static_cast<JDIMENSION>(wanted)));
        if (got < 1) {
            ctx.error = JpegError::Corrupt;
            return false;
        }
        for (int i = 0; i < got; ++i) {
            if (cmyk)
                convertCmykRow(targets[i], lines[i], decoded.width(), inverted);
            if (ctx.shrinker)
                ctx.shrinker->rowDone(first + i, ctx.image);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

int jpegScaleEighths(QSize size, QSize shown)
{
    if (size.isEmpty() || shown.isEmpty() || (shown.width() >= size.width() && shown.height() >= size.height()))
        return 8;
    // Halvings only: libjpeg-turbo has fast IDCTs for 1/8, 1/4 and 1/2; the
    // other eighths are two to four times slower than decoding at full size.
    // A halving may fall short of the shown size by a twentieth, made up by
    // the bilinear resize (the detail lost is under what the resize blurs).
    for (int eighths : {1, 2, 4}) {
        const qint64 w = (qint64(size.width()) * eighths + 7) / 8;
        const qint64 h = (qint64(size.height()) * eighths + 7) / 8;
        if (20 * w >= 19 * qint64(shown.width()) && 20 * h >= 19 * qint64(shown.height()))
            return eighths;
    }
    return 8;
}

bool looksLikeJpeg(QByteArrayView data)
{
    return data.size() >= 3 && static_cast<unsigned char>(data[0]) == 0xFF
        && static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF;
}

JpegResult decodeJpeg(QByteArrayView data, const JpegLimits &limits, const ShowArea &area)
{
    JpegResult result;
    if (!looksLikeJpeg(data)) {
        result.error = JpegError::NotJpeg;
        return result;
    }

    DecodeContext ctx;
    ctx.maxScans = limits.maxScans;
    ctx.cancelled = limits.cancelled;
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = onError;
    ctx.err.emit_message = onMessage;
    ctx.progress.progress_monitor = onProgress;
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &ctx.progress;
    // Bounds libjpeg's own buffers (a progressive picture keeps all its
    // coefficients); over this it fails instead of allocating.
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;

    JSAMPLE *volatile cmykRows = nullptr;
    QSize declared;
    const bool ok = decodeInto(ctx, cinfo, data, limits, area, declared, &cmykRows);
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRows);

    result.declaredSize = declared;
    if (ok) {
        result.image = std::move(ctx.image);
    } else {
        result.error = ctx.error == JpegError::None ? JpegError::Corrupt : ctx.error;
        result.detail = QString::fromLatin1(ctx.message);
    }
    return result;
}

namespace {

// libjpeg's own handler prints its message and ends the process; here a
// failure only ends the encoding.
struct EncodeContext {
    jpeg_error_mgr err{};
    std::jmp_buf jump{};
};

[[noreturn]] void onEncodeError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<EncodeContext *>(cinfo->err)->jump, 1);
}

void onEncodeMessage(j_common_ptr, int) {}

// Kept free of C++ objects with destructors, as longjmp skips them.
bool encodeInto(EncodeContext &ctx, jpeg_compress_struct &info, const QImage &rgb, const JpegWriteOptions &options,
                unsigned char **buffer, unsigned long *size)
{
    if (setjmp(ctx.jump) != 0)
        return false;
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = static_cast<JDIMENSION>(rgb.width());
    info.image_height = static_cast<JDIMENSION>(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.grayscale)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (options.fullChroma && !options.grayscale) {
        for (int i = 0; i < info.num_components; ++i)
            info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    }
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

} // namespace

QByteArray encodeJpeg(const QImage &image, const JpegWriteOptions &options)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    EncodeContext ctx;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&ctx.err);
    ctx.err.error_exit = onEncodeError;
    ctx.err.emit_message = onEncodeMessage;
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeInto(ctx, info, rgb, options, &buffer, &size);
    jpeg_destroy_compress(&info);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    std::free(buffer);
    return bytes;
}

} // namespace vsu
