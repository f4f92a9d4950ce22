// A server's page, as rebuilt by the loader, set into a text document piece
// by piece with the cursor: no markup is read, so nothing of what the server
// wrote can ask for a size, a span or a spacing. The document's layout cost
// then follows the rebuilt page's caps alone.
#pragma once

#include "page/PageRebuild.h"
#include "viewer/PageLooks.h"

#include <QColor>

class QTextDocument;

namespace vsu {

// Replaces doc's content with page, in one edit (one layout pass). Text is in
// doc's default font; headings grow from its pixel size, links take linkColour;
// text is measured as metrics says (viewer/PageLooks).
void fillDocument(QTextDocument *doc, const RebuiltPage &page, const QColor &linkColour,
                  PageMetrics metrics = PageMetrics::WholePixels);

} // namespace vsu
