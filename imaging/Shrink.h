// Shrinking a 32-bit picture with bilinear filtering while it is being
// decoded: source rows arrive in order, a few at a time, and each finished
// row of the smaller picture is written as soon as its two source rows are
// in. Only four source rows are ever kept, on this thread, with no full-size
// copy.
// The same arithmetic enlarges a picture too (each output row still needs
// only two source rows), which the view uses for a small picture at a device
// pixel ratio above 1.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

namespace vsu {

// The instructions the shrinking runs on; all give the same pixels.
enum class ShrinkInstructions { Plain, Sse2, Avx2 };
ShrinkInstructions bestShrinkInstructions();
bool canRun(ShrinkInstructions instructions);

class RowShrinker {
public:
    // from and to are non-empty. Each sample blends two source pixels a side,
    // so shrinking to less than half skips source pixels: callers shrink
    // that far only after decoding at 1/2, 1/4 or 1/8.
    RowShrinker(QSize from, QSize to, ShrinkInstructions instructions = bestShrinkInstructions());

    // Where source row `row` is to be written: the source's width in pixels.
    // The last KeptRows rows asked for are all kept, so that several can be
    // written before rowDone is called for each in turn.
    static constexpr int KeptRows = 4;
    std::uint32_t *rowBuffer(int row) { return m_rows[row % KeptRows]; }
    // Source row `row` has been written, and so have all rows before it.
    // Writes into out (Format_RGB32, of the target size) every output row
    // that no longer waits for a later source row. At most KeptRows - 2 rows
    // may be written ahead of the one passed here.
    void rowDone(int row, QImage &out);

private:
    void writeRow(int y, QImage &out);
    void blendRows(const std::uint32_t *a, const std::uint32_t *b, unsigned f, std::uint32_t *out, int n) const;
    void shrinkRow(const std::uint32_t *src, std::uint32_t *out) const;

    QSize m_from;
    QSize m_to;
    ShrinkInstructions m_instructions;
    bool m_acrossFirst = false;       // taller: each source row resized across as it comes
    int m_nextOut = 0;
    std::vector<int> m_srcY;          // per output row: its upper source row
    std::vector<std::uint8_t> m_fy;   // ... and the lower one's weight, in 64ths
    std::vector<int> m_srcX;          // per output column: its left source column
    std::vector<std::uint8_t> m_fx;   // ... and the right one's weight, in 64ths
    // Per four output columns, for the AVX2 path: the first source column, the
    // eight source pixels to pick from there, and the byte weights.
    std::vector<int> m_groupBase;
    std::vector<std::int32_t> m_groupPick;
    std::vector<std::int8_t> m_groupWeights;
    std::unique_ptr<std::uint32_t[]> m_storage;
    std::uint32_t *m_rows[KeptRows] = {};
    std::uint32_t *m_blend = nullptr;
    std::uint32_t *m_across[2] = {};  // the last two source rows resized across, when taller
};

// The whole picture shrunk or enlarged to `to` in one go, the same way.
QImage shrinkImage(const QImage &image, QSize to, ShrinkInstructions instructions = bestShrinkInstructions());

// The plain per-pixel form of the same arithmetic, which the fast ones must
// match exactly.
QImage shrinkImageReference(const QImage &image, QSize to);

} // namespace vsu
