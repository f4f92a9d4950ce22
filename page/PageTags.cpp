/*
 * Sorts tag names into the builder's kinds and decides which link addresses are kept. Both answers
 * come from fixed lists, and what is not on them gets a neutral result: Tag::Other for a name, an
 * empty string for an address with another scheme.
 */
#include "page/PageTags.h"

#include <QHash>

namespace vsu {

// The table is built on the first call and only read after that. The lookup is exact, so "BR"
// would give Tag::Other.
Tag tagOf(const QString &name)
{
    static const QHash<QString, Tag> tags = [] {
        QHash<QString, Tag> t;
        const auto add = [&t](std::initializer_list<const char *> list, Tag tag) {
            for (const char *entry : list)
                t.insert(QString::fromLatin1(entry), tag);
        };
        add({"p", "div", "address", "article", "aside", "blockquote", "center", "dd", "dl", "dt", "fieldset",
             "figcaption", "figure", "footer", "form", "header", "hr", "main", "nav", "section", "summary",
             "details", "caption", "legend", "body", "html", "head", "menu", "dir", "hgroup", "option",
             "tbody", "thead", "tfoot"}, Tag::Block);
        add({"h1", "h2", "h3", "h4", "h5", "h6"}, Tag::Heading);
        add({"br"}, Tag::Br);
        add({"ul"}, Tag::List);
        add({"ol"}, Tag::OrderedList);
        add({"li"}, Tag::Item);
        add({"pre", "listing"}, Tag::Pre);
        add({"table"}, Tag::Table);
        add({"tr"}, Tag::Row);
        add({"td"}, Tag::Cell);
        add({"th"}, Tag::HeaderCell);
        add({"b", "strong"}, Tag::Bold);
        add({"i", "em", "cite", "var", "dfn"}, Tag::Italic);
        add({"u", "ins"}, Tag::Underline);
        add({"code", "tt", "kbd", "samp"}, Tag::Fixed);
        add({"a"}, Tag::Link);
        add({"img"}, Tag::Image);
        add({"script", "style", "template", "iframe", "noembed", "noframes", "object", "svg", "math"}, Tag::Skipped);
        add({"title"}, Tag::Title);
        add({"textarea"}, Tag::TextArea);
        add({"xmp"}, Tag::Xmp);
        add({"plaintext"}, Tag::PlainText);
        return t;
    }();
    return tags.value(name, Tag::Other);
}

namespace {

bool isAsciiAlnum(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString safeHref(const QString &raw)
{
    const QString href = raw.trimmed();
    if (href.isEmpty())
        return {};
    qsizetype at = 0;
    while (at < href.size() && (isAsciiAlnum(href[at]) || href[at] == u'+' || href[at] == u'-' || href[at] == u'.'))
        ++at;
    // A scheme is a run of the characters above that starts with a letter and ends at a ':'.
    // "page:2" has one; "a/b:c" has none, as the scan stops at the '/', and neither has "#top".
    const bool hasScheme = at > 0 && at < href.size() && href[at] == u':' && href[0].isLetter();
    if (!hasScheme)
        return href.contains(u'\\') ? QString() : href; // relative to the page's own address
    const QString scheme = href.left(at).toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" ? href : QString();
}

} // namespace vsu
