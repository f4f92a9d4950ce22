// A server's text bytes read in the encoding the server or the page names,
// as the web reads encoding labels: ISO-8859-1 and ASCII mean windows-1252,
// a byte-order mark wins over any label, and a page with no label (or one
// that is not known, or not one a page may use) reads as UTF-8 where its
// bytes are UTF-8, else as windows-1252.
#pragma once

#include <QByteArray>
#include <QString>

namespace vsu {

// contentType: the header as sent. html: the page's own <meta> is looked
// for in its first 1024 bytes when the header names no encoding.
QString decodePageBytes(const QByteArray &body, const QByteArray &contentType, bool html);

// The encoding a label names, in Qt's spelling: "UTF-8", "UTF-16LE",
// "UTF-16BE", "windows-1252", or another the web knows; empty if none.
QByteArray encodingForLabel(QByteArray label);

} // namespace vsu
