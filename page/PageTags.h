// What a tag of a server's page is to the builder: the few kinds it keeps a
// shape or a look for, everything else text around it; and the one rule
// for the address a link may keep.
#pragma once

#include <QString>

namespace vsu {

enum class Tag {
    Other, Block, Heading, Br, List, OrderedList, Item, Pre, Table, Row, Cell, HeaderCell,
    Bold, Italic, Underline, Fixed, Link, Image, Skipped, Title, TextArea, Xmp, PlainText,
};

// name: the tokenizer's, in lower case.
Tag tagOf(const QString &name);

// An address a link may keep: the web, mail, or a place in the page; empty
// for any other.
QString safeHref(const QString &raw);

} // namespace vsu
