#include "platform/TextFaces.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QRawFont>
#include <QThread>
#include <QMutex>
#include <QWaitCondition>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace vsu {

namespace {

constexpr char32_t kCodeSpace = 0x110000;

class TableReader {
public:
    explicit TableReader(const QByteArray &table) : m_table(table) {}
    quint32 u16(qint64 at) const { return at >= 0 && at + 2 <= m_table.size() ? qFromBigEndian<quint16>(bytes(at)) : 0; }
    quint32 u32(qint64 at) const { return at >= 0 && at + 4 <= m_table.size() ? qFromBigEndian<quint32>(bytes(at)) : 0; }
    qint64 size() const { return m_table.size(); }

private:
    const uchar *bytes(qint64 at) const { return reinterpret_cast<const uchar *>(m_table.constData()) + at; }
    const QByteArray &m_table;
};

// A group maps a run of code points to a run of glyphs, of which at most
// one is glyph 0 (the missing-glyph mark): where the glyph number wraps.
void readFormat12(const TableReader &cmap, qint64 at, QList<CodePoints::Range> &covered)
{
    const quint32 groups = cmap.u32(at + 12);
    for (quint32 g = 0; g < groups && at + 16 + 12 * qint64(g) + 12 <= cmap.size(); ++g) {
        const qint64 group = at + 16 + 12 * qint64(g);
        const quint64 first = cmap.u32(group);
        const quint64 last = std::min<quint64>(cmap.u32(group + 4), kCodeSpace - 1);
        const quint64 glyph = cmap.u32(group + 8);
        const quint64 missing = glyph == 0 ? first : first + ((quint64(1) << 32) - glyph);
        const auto add = [&](quint64 from, quint64 to) {
            if (from <= to)
                covered.append({char32_t(from), char32_t(to)});
        };
        if (missing < first || missing > last) {
            add(first, last);
        } else {
            if (missing > first)
                add(first, missing - 1);
            add(missing + 1, last);
        }
    }
}

void readFormat4(const TableReader &cmap, qint64 at, QList<CodePoints::Range> &covered)
{
    const qint64 segments = cmap.u16(at + 6) / 2;
    const qint64 ends = at + 14;
    const qint64 starts = ends + 2 * segments + 2;
    const qint64 deltas = starts + 2 * segments;
    const qint64 offsets = deltas + 2 * segments;
    for (qint64 s = 0; s < segments; ++s) {
        const quint32 last = cmap.u16(ends + 2 * s);
        const quint32 first = cmap.u16(starts + 2 * s);
        const quint32 delta = cmap.u16(deltas + 2 * s);
        const quint32 offset = cmap.u16(offsets + 2 * s);
        for (quint32 c = first; c <= last && c < 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (offset == 0) {
                glyph = (c + delta) & 0xFFFF;
            } else {
                glyph = cmap.u16(offsets + 2 * s + offset + 2 * qint64(c - first));
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph == 0)
                continue;
            if (!covered.isEmpty() && covered.last().second + 1 == c)
                covered.last().second = c;
            else
                covered.append({c, c});
        }
    }
}

// Qt's font database lives as long as the application object: a reading
// still under way when the application ends is stopped between two styles
// and waited for (a style is one face opened and its map read), so that the
// end comes at once and nothing reads fonts after it.
struct Reading {
    QMutex mutex;
    QWaitCondition done;
    bool reading = false;
    bool read = false;
    const QCoreApplication *watched = nullptr; // whose end stops the reading
    const QCoreApplication *ended = nullptr;   // whose end has stopped it
    std::atomic_bool stop = false;
    TextFaces faces;
};

Reading &reading()
{
    static Reading r;
    return r;
}

void stopReading()
{
    Reading &r = reading();
    QMutexLocker lock(&r.mutex);
    r.stop = true;
    while (r.reading)
        r.done.wait(&r.mutex);
    r.stop = false;
    // Nothing is read for this application any more, even by a worker that
    // only starts now; a later application reads again.
    r.ended = r.watched;
    r.watched = nullptr;
}

// Empty when the reading was stopped.
std::optional<CodePoints> coverageOfEveryStyle(const QString &family, QString *resolved)
{
    std::optional<CodePoints> all;
    for (const bool bold : {false, true}) {
        for (const bool italic : {false, true}) {
            if (reading().stop)
                return std::nullopt;
            QFont font(family);
            font.setPixelSize(13);
            font.setBold(bold);
            font.setItalic(italic);
            font.setStyleStrategy(QFont::NoFontMerging);
            const QRawFont raw = QRawFont::fromFont(font);
            // With no font file at all Qt gives a face of empty boxes that
            // has no family and no character map (and QRawFont::familyName()
            // of it crashes): a face that has no character.
            const QString found = QFontInfo(font).family();
            if (!raw.isValid() || found.isEmpty())
                return CodePoints();
            if (!bold && !italic)
                *resolved = found;
            const CodePoints style = cmapCoverage(raw.fontTable("cmap"));
            all = all ? all->intersected(style) : style;
        }
    }
    return all;
}

std::optional<TextFaces> readFaces()
{
    TextFaces set;
    // The view's face is the window's; the broad and fixed faces come
    // with fonts-dejavu-core, which the program depends on.
    const struct {
        TextFace face;
        const char *family;
    } chosen[] = {{TextFace::View, "Tahoma"}, {TextFace::Broad, "DejaVu Sans"}, {TextFace::Fixed, "DejaVu Sans Mono"}};
    for (const auto &entry : chosen) {
        QString resolved = QString::fromLatin1(entry.family);
        std::optional<CodePoints> coverage = coverageOfEveryStyle(resolved, &resolved);
        if (!coverage)
            return std::nullopt;
        set.setFace(entry.face, resolved, std::move(*coverage));
    }
    return set;
}

} // namespace

CodePoints CodePoints::fromRanges(QList<Range> ranges)
{
    std::sort(ranges.begin(), ranges.end());
    CodePoints set;
    for (const Range &range : std::as_const(ranges)) {
        if (range.first > range.second)
            continue;
        if (!set.m_ranges.isEmpty() && range.first <= set.m_ranges.last().second + 1)
            set.m_ranges.last().second = std::max(set.m_ranges.last().second, range.second);
        else
            set.m_ranges.append(range);
    }
    set.m_ranges.squeeze();
    return set;
}

bool CodePoints::contains(char32_t c) const
{
    // The first range that ends at c or after it.
    const auto after = std::lower_bound(m_ranges.cbegin(), m_ranges.cend(), c,
                                        [](const Range &range, char32_t point) { return range.second < point; });
    return after != m_ranges.cend() && after->first <= c;
}

CodePoints CodePoints::intersected(const CodePoints &other) const
{
    QList<Range> both;
    auto a = m_ranges.cbegin();
    auto b = other.m_ranges.cbegin();
    while (a != m_ranges.cend() && b != other.m_ranges.cend()) {
        const char32_t first = std::max(a->first, b->first);
        const char32_t last = std::min(a->second, b->second);
        if (first <= last)
            both.append({first, last});
        (a->second < b->second ? a : b)++;
    }
    return fromRanges(std::move(both));
}

CodePoints cmapCoverage(const QByteArray &table)
{
    QList<CodePoints::Range> covered;
    const TableReader cmap(table);
    // The fullest Unicode map the face has: format 12 (every plane) before
    // format 4 (the basic plane).
    qint64 format12 = -1;
    qint64 format4 = -1;
    const quint32 subtables = cmap.u16(2);
    for (quint32 i = 0; i < subtables; ++i) {
        const quint32 platform = cmap.u16(4 + 8 * qint64(i));
        const quint32 encoding = cmap.u16(6 + 8 * qint64(i));
        const qint64 at = cmap.u32(8 + 8 * qint64(i));
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode || at <= 0 || at >= cmap.size())
            continue;
        const quint32 format = cmap.u16(at);
        if (format == 12 && format12 < 0)
            format12 = at;
        else if (format == 4 && format4 < 0)
            format4 = at;
    }
    if (format12 >= 0)
        readFormat12(cmap, format12, covered);
    else if (format4 >= 0)
        readFormat4(cmap, format4, covered);
    return CodePoints::fromRanges(std::move(covered));
}

void TextFaces::setFace(TextFace face, const QString &family, CodePoints coverage)
{
    m_faces[index(face)] = {family, std::move(coverage)};
}

const TextFaces &TextFaces::installed()
{
    static const TextFaces none;
    Reading &r = reading();
    QMutexLocker lock(&r.mutex);
    while (r.reading)
        r.done.wait(&r.mutex);
    if (r.read)
        return r.faces;
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || app == r.ended || QCoreApplication::closingDown())
        return none; // no application, or it is ending: no fonts to read
    if (r.watched != app) {
        qAddPostRoutine(stopReading); // among the first things the application's end does
        r.watched = app;
    }
    r.reading = true;
    lock.unlock();
    // Read on a thread of its own that ends with the reading: Qt keeps a
    // thread's fonts (their engines, their files mapped) as long as the
    // thread lives, and the faces opened here are wanted nowhere else.
    std::optional<TextFaces> faces;
    const std::unique_ptr<QThread> reader(QThread::create([&faces] { faces = readFaces(); }));
    reader->start();
    reader->wait();
    lock.relock();
    r.reading = false;
    if (faces) {
        r.faces = std::move(*faces);
        r.read = true;
    }
    r.done.wakeAll();
    return r.read ? r.faces : none;
}

} // namespace vsu
