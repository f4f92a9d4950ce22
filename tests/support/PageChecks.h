// Checks on a server's page as rebuilt: the promises the rebuilt page makes,
// and the same caps and the face rule on the document the view really fills
// from it and lays out. Each returns the first promise broken, in words, or
// an empty string.
#pragma once

#include "page/PageCaps.h"
#include "page/RebuiltPage.h"

#include <QByteArray>
#include <QFont>
#include <QString>

namespace vsu::test {

// The page's text as a reader meets it: one line per block, "|" for a break
// inside a block, the invisible break opportunities left out.
QString readable(const RebuiltPage &page);

QString brokenCap(const RebuiltPage &page, const PageCaps &caps);

QString brokenInDocument(const RebuiltPage &page, const PageCaps &caps, const QFont &viewFont);

// A page fuzz input read as the fuzz target reads it: its first byte picks the
// label the server sends and, with its high bit, caps so tight that every
// input reaches them; the rest is the page's bytes. The first promise the
// rebuilt page or its document breaks, in words.
QString brokenByFuzzInput(const QByteArray &input);

} // namespace vsu::test
