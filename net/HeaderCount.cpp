/*
 * Builds a hop's status and fields from header lines taken in order. blockOpen carries the state
 * between calls: the first non-blank line opens a block, a blank one closes it. The closing line
 * of a 2xx block is where announcesEncoding is asked, once all its fields are known.
 */
#include "net/HeaderCount.h"

#include <algorithm>

namespace vsu {

bool announcesEncoding(const HeaderFields &fields)
{
    for (const auto &[field, value] : fields) {
        if (field.compare("Content-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &coding : value.split(',')) {
            const QByteArray name = coding.trimmed().toLower();
            if (!name.isEmpty() && name != "identity")
                return true;
        }
    }
    return false;
}

HeaderLine takeHeaderLine(HopRecord &hop, QByteArrayView line, qint64 maxHeaderBytes)
{
    hop.anyByte = true;
    hop.headerBytes += line.size();
    if (hop.headerBytes > maxHeaderBytes)
        return HeaderLine::TooLarge;
    const QByteArrayView trimmed = line.trimmed();
    if (!hop.blockOpen) {
        // The first line of a response: its status line. An interim
        // response before it counts with it.
        if (trimmed.isEmpty())
            return HeaderLine::Taken;
        // status still holds the previous response's code here, so this must run before it is
        // overwritten.
        if (hop.status >= 100 && hop.status < 200)
            ++hop.interim;
        hop.blockOpen = true;
        hop.fields.clear();
        const qsizetype space = trimmed.indexOf(' ');
        // "HTTP/1.1 200 OK" gives 200; the min keeps first() within a shorter line, and text that
        // is no number gives 0.
        hop.status = space < 0 ? 0 : trimmed.sliced(space + 1).first(std::min<qsizetype>(3, trimmed.size() - space - 1)).toInt();
        return HeaderLine::Taken;
    }
    if (trimmed.isEmpty()) {
        hop.blockOpen = false;
        // An unreadable status, kept as 0, counts as final too.
        const bool final = hop.status >= 200 || hop.status < 100;
        hop.headerEnded = final;
        // No encoding was asked for: a body announced compressed is refused
        // before any of it is read.
        if (final && hop.status >= 200 && hop.status < 300 && announcesEncoding(hop.fields))
            return HeaderLine::Compressed;
        return HeaderLine::Taken;
    }
    const qsizetype colon = trimmed.indexOf(':');
    // A line with no colon, or with nothing before it, is counted in headerBytes but not kept as a
    // field.
    if (colon > 0)
        hop.fields.append({trimmed.first(colon).trimmed().toByteArray(), trimmed.sliced(colon + 1).trimmed().toByteArray()});
    return HeaderLine::Taken;
}

} // namespace vsu
