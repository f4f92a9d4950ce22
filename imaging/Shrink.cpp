#include "imaging/Shrink.h"

#include <algorithm>
#include <cstring>

// The SSE2 and AVX2 paths use GCC and Clang's per-function target attribute
// and CPU check; any other compiler, or another processor, builds the plain
// path alone.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VSU_X86 1
#endif

namespace vsu {

namespace {

// Weights are in 64ths: fine enough that no step shows, and small enough for
// the byte multiplies of the AVX2 path.
constexpr int WeightBits = 6;
constexpr unsigned WeightOne = 1u << WeightBits;
constexpr unsigned WeightHalf = WeightOne / 2;
// Spare pixels after each row, so that the AVX2 path can read eight pixels
// from any column.
constexpr int RowSpare = 8;

// Where each output sample falls on the source, as the upper-left source
// index and the weight of the next one: pixel centres map onto pixel centres,
// as in any bilinear scaler. Every position is kept at or after the first
// centre and at or before the last, so an enlarged picture's edge pixels
// repeat the source's own.
void samplePositions(int from, int to, std::vector<int> &index, std::vector<std::uint8_t> &weight)
{
    index.resize(static_cast<size_t>(to));
    weight.resize(static_cast<size_t>(to));
    for (int o = 0; o < to; ++o) {
        const qint64 num = (2 * qint64(o) + 1) * from * WeightOne - qint64(WeightOne) * to;
        const qint64 pos = std::max<qint64>(0, num / (2 * qint64(to)));
        int i = static_cast<int>(pos >> WeightBits);
        unsigned f = static_cast<unsigned>(pos) & (WeightOne - 1);
        if (i >= from - 1) {
            i = from - 1;
            f = 0;
        }
        index[static_cast<size_t>(o)] = i;
        weight[static_cast<size_t>(o)] = static_cast<std::uint8_t>(f);
    }
}

// A picture made taller has fewer source rows than output rows: each source
// row is resized across once and the output rows blended from those, instead
// of resizing across at every output row. Either order rounds a little
// differently, so both the fast paths and the reference follow this rule.
bool acrossFirst(QSize from, QSize to)
{
    return to.height() > from.height();
}

inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, unsigned f)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
        out |= ((ca * (WeightOne - f) + cb * f + WeightHalf) >> WeightBits) << shift;
    }
    return out;
}

// out[i] = a[i] blended with b[i], weight f on b, for i >= from.
void blendRowsPlain(const std::uint32_t *a, const std::uint32_t *b, unsigned f, std::uint32_t *out, int from, int n)
{
    for (int i = from; i < n; ++i)
        out[i] = mix(a[i], b[i], f);
}

// Each output pixel from its two source pixels along the row, for o >= from.
void shrinkRowPlain(const std::uint32_t *src, const int *index, const std::uint8_t *weight, std::uint32_t *out,
                    int from, int n)
{
    for (int o = from; o < n; ++o)
        out[o] = mix(src[index[o]], src[index[o] + 1], weight[o]);
}

#if defined(VSU_X86)

void blendRowsSse2(const std::uint32_t *a, const std::uint32_t *b, unsigned f, std::uint32_t *out, int n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(WeightOne - f));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(f));
    const __m128i half = _mm_set1_epi16(WeightHalf);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), wa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), wb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), wa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), wb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, half), WeightBits);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, half), WeightBits);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(lo, hi));
    }
    blendRowsPlain(a, b, f, out, i, n);
}

void shrinkRowSse2(const std::uint32_t *src, const int *index, const std::uint8_t *weight, std::uint32_t *out, int n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(WeightHalf);
    const __m128i one = _mm_set1_epi16(WeightOne);
    int o = 0;
    for (; o + 2 <= n; o += 2) {
        const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + index[o]));
        const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + index[o + 1]));
        // The left pixel's four channels weigh one - f, the right one's f.
        const __m128i f0 = _mm_set1_epi16(weight[o]);
        const __m128i f1 = _mm_set1_epi16(weight[o + 1]);
        const __m128i w0 = _mm_unpacklo_epi64(_mm_sub_epi16(one, f0), f0);
        const __m128i w1 = _mm_unpacklo_epi64(_mm_sub_epi16(one, f1), f1);
        const __m128i a = _mm_mullo_epi16(_mm_unpacklo_epi8(p0, zero), w0);
        const __m128i b = _mm_mullo_epi16(_mm_unpacklo_epi8(p1, zero), w1);
        __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        sum = _mm_srli_epi16(_mm_add_epi16(sum, half), WeightBits);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + o), _mm_packus_epi16(sum, sum));
    }
    shrinkRowPlain(src, index, weight, out, o, n);
}

// Pairs the bytes of two pixels channel by channel and multiplies each pair
// by its two byte weights in one instruction. f is never 0 here, so neither
// weight exceeds the signed byte range.
__attribute__((target("avx2"))) void blendRowsAvx2(const std::uint32_t *a, const std::uint32_t *b, unsigned f,
                                                   std::uint32_t *out, int n)
{
    const __m256i w = _mm256_set1_epi16(static_cast<short>((f << 8) | (WeightOne - f)));
    const __m256i half = _mm256_set1_epi16(WeightHalf);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(pa, pb), w);
        __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(pa, pb), w);
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), WeightBits);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), WeightBits);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(lo, hi));
    }
    blendRowsPlain(a, b, f, out, i, n);
}

// Four output pixels at a time: their eight source pixels are loaded at
// once, each output's pair picked out, its channels paired byte by byte and
// weighed in one multiply-add.
__attribute__((target("avx2"))) void shrinkRowAvx2(const std::uint32_t *src, const int *base, const std::int32_t *pick,
                                                   const std::int8_t *weights, const int *index,
                                                   const std::uint8_t *weight, std::uint32_t *out, int n)
{
    const __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                                  0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i half = _mm256_set1_epi16(WeightHalf);
    int o = 0;
    for (int g = 0; o + 4 <= n; o += 4, ++g) {
        const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + base[g]));
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pick + 8 * g));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weights + 32 * g));
        const __m256i pairs = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(window, order), pairChannels);
        __m256i sum = _mm256_maddubs_epi16(pairs, w);
        sum = _mm256_srli_epi16(_mm256_add_epi16(sum, half), WeightBits);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), _mm256_castsi256_si128(packed));
    }
    shrinkRowPlain(src, index, weight, out, o, n);
}

#endif

} // namespace

bool canRun(ShrinkInstructions instructions)
{
    switch (instructions) {
    case ShrinkInstructions::Plain:
        return true;
#if defined(VSU_X86)
    case ShrinkInstructions::Sse2:
        return __builtin_cpu_supports("sse2");
    case ShrinkInstructions::Avx2:
        return __builtin_cpu_supports("avx2");
#else
    default:
        return false;
#endif
    }
    return false;
}

ShrinkInstructions bestShrinkInstructions()
{
    static const ShrinkInstructions best = canRun(ShrinkInstructions::Avx2)   ? ShrinkInstructions::Avx2
                                           : canRun(ShrinkInstructions::Sse2) ? ShrinkInstructions::Sse2
                                                                              : ShrinkInstructions::Plain;
    return best;
}

RowShrinker::RowShrinker(QSize from, QSize to, ShrinkInstructions instructions)
    : m_from(from), m_to(to), m_instructions(canRun(instructions) ? instructions : ShrinkInstructions::Plain),
      m_acrossFirst(acrossFirst(from, to))
{
    samplePositions(from.height(), to.height(), m_srcY, m_fy);
    samplePositions(from.width(), to.width(), m_srcX, m_fx);

    // The AVX2 path takes four outputs from eight source pixels: always so
    // unless shrunk to less than half, which decoding for the view never
    // does, and always when enlarging.
    const int groups = to.width() / 4;
    for (int g = 0; g < groups && m_instructions == ShrinkInstructions::Avx2; ++g) {
        if (m_srcX[size_t(4 * g + 3)] - m_srcX[size_t(4 * g)] + 1 > 7)
            m_instructions = ShrinkInstructions::Sse2;
    }
    if (m_instructions == ShrinkInstructions::Avx2) {
        m_groupBase.resize(static_cast<size_t>(groups));
        m_groupPick.resize(static_cast<size_t>(groups) * 8);
        m_groupWeights.resize(static_cast<size_t>(groups) * 32);
        for (size_t g = 0; g < size_t(groups); ++g) {
            const int base = m_srcX[4 * g];
            m_groupBase[g] = base;
            for (size_t k = 0; k < 4; ++k) {
                const size_t o = 4 * g + k;
                m_groupPick[8 * g + 2 * k] = m_srcX[o] - base;
                m_groupPick[8 * g + 2 * k + 1] = m_srcX[o] - base + 1;
                for (size_t c = 0; c < 4; ++c) {
                    m_groupWeights[32 * g + 8 * k + 2 * c] = static_cast<std::int8_t>(WeightOne - m_fx[o]);
                    m_groupWeights[32 * g + 8 * k + 2 * c + 1] = static_cast<std::int8_t>(m_fx[o]);
                }
            }
        }
    }

    // The source rows kept and the blended row, each with spare pixels after
    // it. The source rows start one pixel past a 16-byte boundary:
    // libjpeg-turbo writes aligned rows with non-temporal stores, which
    // bypass the cache, and these rows are read again at once.
    const size_t stride = (static_cast<size_t>(from.width()) + RowSpare + 3) / 4 * 4;
    const size_t wideStride = (static_cast<size_t>(to.width()) + RowSpare + 3) / 4 * 4;
    const size_t words = (KeptRows + 1) * stride + (m_acrossFirst ? 2 * wideStride : 0) + 4;
    m_storage = std::make_unique<std::uint32_t[]>(words);
    std::memset(m_storage.get(), 0, words * sizeof(std::uint32_t));
    std::uint32_t *first = m_storage.get() + 1;
    while (reinterpret_cast<std::uintptr_t>(first) % 16 != 4)
        ++first;
    for (int i = 0; i < KeptRows; ++i)
        m_rows[i] = first + static_cast<size_t>(i) * stride;
    m_blend = first + KeptRows * stride;
    if (m_acrossFirst) {
        m_across[0] = m_blend + stride;
        m_across[1] = m_across[0] + wideStride;
    }
}

void RowShrinker::rowDone(int row, QImage &out)
{
    if (m_acrossFirst)
        shrinkRow(m_rows[row % KeptRows], m_across[row & 1]);
    while (m_nextOut < m_to.height()) {
        const int upper = m_srcY[static_cast<size_t>(m_nextOut)];
        const bool needsLower = m_fy[static_cast<size_t>(m_nextOut)] != 0;
        if ((needsLower ? upper + 1 : upper) > row)
            return;
        writeRow(m_nextOut++, out);
    }
}

void RowShrinker::writeRow(int y, QImage &out)
{
    const int upper = m_srcY[static_cast<size_t>(y)];
    const unsigned f = m_fy[static_cast<size_t>(y)];
    auto *line = reinterpret_cast<std::uint32_t *>(out.scanLine(y));
    if (m_acrossFirst) {
        // Both source rows are already across at the output's width.
        if (f == 0)
            std::memcpy(line, m_across[upper & 1], static_cast<size_t>(m_to.width()) * sizeof(std::uint32_t));
        else
            blendRows(m_across[upper & 1], m_across[(upper + 1) & 1], f, line, m_to.width());
        return;
    }
    const std::uint32_t *src = m_rows[upper % KeptRows];
    if (f != 0) {
        blendRows(src, m_rows[(upper + 1) % KeptRows], f, m_blend, m_from.width());
        src = m_blend;
    }
    shrinkRow(src, line);
}

void RowShrinker::blendRows(const std::uint32_t *a, const std::uint32_t *b, unsigned f, std::uint32_t *out, int n) const
{
    switch (m_instructions) {
#if defined(VSU_X86)
    case ShrinkInstructions::Avx2:
        return blendRowsAvx2(a, b, f, out, n);
    case ShrinkInstructions::Sse2:
        return blendRowsSse2(a, b, f, out, n);
#endif
    default:
        return blendRowsPlain(a, b, f, out, 0, n);
    }
}

void RowShrinker::shrinkRow(const std::uint32_t *src, std::uint32_t *out) const
{
    const int n = m_to.width();
    switch (m_instructions) {
#if defined(VSU_X86)
    case ShrinkInstructions::Avx2:
        return shrinkRowAvx2(src, m_groupBase.data(), m_groupPick.data(), m_groupWeights.data(), m_srcX.data(),
                             m_fx.data(), out, n);
    case ShrinkInstructions::Sse2:
        return shrinkRowSse2(src, m_srcX.data(), m_fx.data(), out, n);
#endif
    default:
        return shrinkRowPlain(src, m_srcX.data(), m_fx.data(), out, 0, n);
    }
}

QImage shrinkImage(const QImage &image, QSize to, ShrinkInstructions instructions)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage out(to, QImage::Format_RGB32);
    if (source.isNull() || out.isNull())
        return {};
    RowShrinker shrinker(source.size(), to, instructions);
    const size_t bytes = static_cast<size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y) {
        std::memcpy(shrinker.rowBuffer(y), source.constScanLine(y), bytes);
        shrinker.rowDone(y, out);
    }
    return out;
}

QImage shrinkImageReference(const QImage &image, QSize to)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage out(to, QImage::Format_RGB32);
    std::vector<int> sx, sy;
    std::vector<std::uint8_t> fx, fy;
    samplePositions(source.width(), to.width(), sx, fx);
    samplePositions(source.height(), to.height(), sy, fy);
    const int last = source.width() - 1;
    const bool across = acrossFirst(source.size(), to);
    for (int y = 0; y < to.height(); ++y) {
        const auto *a = reinterpret_cast<const std::uint32_t *>(source.constScanLine(sy[size_t(y)]));
        const auto *b = reinterpret_cast<const std::uint32_t *>(
            source.constScanLine(std::min(sy[size_t(y)] + 1, source.height() - 1)));
        auto *line = reinterpret_cast<std::uint32_t *>(out.scanLine(y));
        for (int x = 0; x < to.width(); ++x) {
            const int left = sx[size_t(x)], right = std::min(left + 1, last);
            if (across) {
                const std::uint32_t upper = mix(a[left], a[right], fx[size_t(x)]);
                const std::uint32_t lower = mix(b[left], b[right], fx[size_t(x)]);
                line[x] = mix(upper, lower, fy[size_t(y)]);
                continue;
            }
            const std::uint32_t l = mix(a[left], b[left], fy[size_t(y)]);
            const std::uint32_t r = mix(a[right], b[right], fy[size_t(y)]);
            line[x] = mix(l, r, fx[size_t(x)]);
        }
    }
    return out;
}

} // namespace vsu
