// A server's page rebuilt into a small, safe document before anything lays
// it out. The page is read by a tokenizer of our own (page/PageTokenizer) in
// one pass, linear in its length whatever it holds, and a builder
// (page/PageBuilder) keeps only its text in a handful of shapes whose layout
// cost grows with their size alone. No attribute of the page (a size, a
// span, a spacing, a style, a picture) reaches the view, every character is
// one a face of the fixed set draws (page/PageText), and the result holds to
// PageCaps whatever was sent.
#pragma once

#include "page/PageCaps.h"
#include "page/RebuiltPage.h"

#include <QStringView>

namespace vsu {

// The page's text, rebuilt within caps; readable == false (and an empty
// page) when the text is not a page at all (binary bytes).
struct PageRebuildResult {
    bool readable = true;
    RebuiltPage page;
};
PageRebuildResult rebuildPage(QStringView html, const PageCaps &caps,
                              const TextFaces &faces = TextFaces::installed());

// Reads the faces' coverage on a worker, so that neither the first page
// nor the first failure shown reads it on the window's thread. The reading
// ends with the application at the latest (TextFaces::installed).
void readTextFacesAhead();

// A text/plain reply: wrapped fixed-width text within the same caps.
PageRebuildResult rebuildPlainText(QStringView text, const PageCaps &caps,
                                   const TextFaces &faces = TextFaces::installed());

} // namespace vsu
