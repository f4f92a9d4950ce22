/*
 * Runs a server's reply through the tokenizer and the builder, one token at a time, until the text
 * ends or the builder is full. Text that looks binary is turned away before either is made; plain
 * text skips the tokenizer.
 */
#include "page/PageRebuild.h"

#include "page/PageBuilder.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vsu {

namespace {

// A control character or an undecodable byte: what binary data turns into.
bool isNoise(QChar c)
{
    const char16_t u = c.unicode();
    const bool space = u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
    return (u < 0x20 && !space) || u == 0x7F || u == QChar::ReplacementCharacter;
}

// More than one noise character in twenty: of 100, five still pass and six don't. Empty text is
// not binary.
bool looksBinary(QStringView text)
{
    return std::count_if(text.begin(), text.end(), isNoise) * 20 > text.size();
}

} // namespace

PageRebuildResult rebuildPage(QStringView html, const PageCaps &caps, const TextFaces &faces)
{
    if (looksBinary(html))
        return {false, {}};
    PageTokenizer tokenizer(html);
    PageBuilder builder(caps, faces);
    while (!builder.full()) {
        const PageToken token = tokenizer.next();
        if (token.kind == PageToken::End)
            break;
        if (token.kind == PageToken::Text) {
            builder.text(token.text);
        } else if (token.kind == PageToken::EndTag) {
            builder.endTag(token);
        } else if (const auto content = builder.startTag(token)) {
            // The tag decides how its content is read, so the tokenizer must be told before the
            // next token is asked for.
            tokenizer.readContentOf(token.name, *content);
        }
    }
    return {true, builder.finish()};
}

void readTextFacesAhead()
{
    (void)QtConcurrent::run([] { (void)TextFaces::installed(); });
}

PageRebuildResult rebuildPlainText(QStringView text, const PageCaps &caps, const TextFaces &faces)
{
    if (looksBinary(text))
        return {false, {}};
    PageBuilder builder(caps, faces);
    builder.preformatted(text);
    return {true, builder.finish()};
}

} // namespace vsu
