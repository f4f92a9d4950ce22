/*
 * Turns a page into tokens, one for each call of next(), with a state machine that walks m_in by
 * m_pos. Runs of text and raw text are taken in one go by data() and rawText(), while a tag is
 * gathered in m_tag over several states, from beginTag() to finishTag(). A state can hand the
 * current character on unread by changing only m_state. The caller has to announce special content
 * with readContentOf() after it gets the start tag and before it asks for the next token.
 */
#include "page/PageTokenizer.h"

#include "page/PageEntities.h"

#include <utility>

namespace vsu {

namespace {

// Narrower than QChar::isSpace(): a no-break space or a vertical tab does not separate attributes
// here.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Folds ASCII letters only, so a character such as the Kelvin sign cannot turn into a plain "k"
// and complete a name.
QChar lowered(QChar c)
{
    return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c;
}

} // namespace

// Must come after the start tag was returned, since finishTag() has just set the state to Data and
// this overrides it. For PlainText the end name is stored but not consulted.
void PageTokenizer::readContentOf(const QString &name, Content content)
{
    m_state = content == Content::PlainText ? State::PlainText : State::RawText;
    m_rawEndName = name;
    m_rawReferences = content == Content::EscapableRawText;
}

// Decodes the reference at m_pos, which must stand on '&'. Where none is recognised, the '&'
// itself becomes text and one character is consumed, so the callers' loops still move on.
void PageTokenizer::appendReference(QString &to, bool inAttribute)
{
    const Reference reference = readReference(m_in, m_pos, inAttribute);
    if (reference.length == 0) {
        to += u'&';
        ++m_pos;
        return;
    }
    to += reference.characters;
    m_pos += reference.length;
}

// Collects text up to the next '<'. With text in hand it returns without consuming the '<', so the
// following call meets it at once with nothing collected and enters TagOpen. The End token it then
// returns means "no text here" and not the end of the page.
PageToken PageTokenizer::data()
{
    PageToken token{PageToken::Text, {}, {}, {}, {}};
    while (!atEnd()) {
        const QChar c = m_in[m_pos];
        if (c == u'<') {
            // Text so far goes out before the markup that ends it.
            if (!token.text.isEmpty())
                return token;
            ++m_pos;
            m_state = State::TagOpen;
            return {};
        }
        if (c == u'&')
            appendReference(token.text, false);
        else
            token.text += c, ++m_pos;
    }
    return token.text.isEmpty() ? PageToken{} : token;
}

PageToken PageTokenizer::rawText()
{
    // Raw text ends at "</name" followed by a space, '/' or '>'.
    const qsizetype size = m_in.size();
    const qsizetype length = m_rawEndName.size();
    qsizetype end = size;
    // The name must match whole: inside a title, "</titles>" is still text. An end name that stops
    // exactly at the page's end counts too, and without a match everything left is raw text.
    for (qsizetype at = m_in.indexOf(u"</", m_pos); at >= 0; at = m_in.indexOf(u"</", at + 2)) {
        const qsizetype after = at + 2 + length;
        if (after <= size && m_in.sliced(at + 2, length).compare(m_rawEndName, Qt::CaseInsensitive) == 0
            && (after == size || isSpace(m_in[after]) || m_in[after] == u'/' || m_in[after] == u'>')) {
            end = at;
            break;
        }
    }
    PageToken token{PageToken::Text, {}, {}, {}, {}};
    if (m_rawReferences) {
        while (m_pos < end) {
            if (m_in[m_pos] == u'&' && m_pos + 1 < end)
                appendReference(token.text, false);
            else
                token.text += m_in[m_pos++];
        }
    } else {
        token.text = m_in.sliced(m_pos, end - m_pos).toString();
    }
    // Stops in front of the "</", so the ordinary states read the end tag and next() returns it as
    // a token of its own.
    m_pos = end;
    m_state = State::Data;
    return token;
}

// Clears what the previous tag left behind, including m_tag itself, which finishTag() has moved
// from. The name's first letter is not consumed yet; TagName reads it.
void PageTokenizer::beginTag(PageToken::Kind kind)
{
    m_tag = PageToken{kind, {}, {}, {}, {}};
    m_nameTooLong = false;
    m_hrefSeen = m_altSeen = false;
    m_keep = Keep::Nothing;
}

void PageTokenizer::appendToName(QChar c)
{
    // Ten characters are kept, so "blockquote" just fits. An eleventh sets the flag, and
    // finishTag() then empties the name so that the cut form cannot pass for a known tag.
    if (m_tag.name.size() < kMaxTagName)
        m_tag.name += lowered(c);
    else
        m_nameTooLong = true;
}

// Decides what happens to the value before it is read. m_keep outlives spaces around '=', so href
// = "x" is kept as well. The seen flags are set by the name alone: in <a href href="x"> the second
// href is ignored although the first had no value.
void PageTokenizer::endAttributeName()
{
    // Only the first href of a link and the first alt of a picture are kept.
    m_keep = Keep::Nothing;
    if (m_tag.kind != PageToken::StartTag)
        return;
    if (m_tag.name == u"a" && m_attribute == u"href" && !m_hrefSeen) {
        m_keep = Keep::Href;
        m_hrefSeen = true;
    } else if (m_tag.name == u"img" && m_attribute == u"alt" && !m_altSeen) {
        m_keep = Keep::Alt;
        m_altSeen = true;
    }
}

void PageTokenizer::appendToValue(QStringView characters)
{
    if (m_keep == Keep::Href) {
        m_tag.href += characters;
        // m_hrefSeen stays set, so a later href of the same tag does not step in for the one given
        // up.
        if (m_tag.href.size() > kMaxHref) {
            m_tag.href.clear(); // an address this long is no link
            m_keep = Keep::Nothing;
        }
    } else if (m_keep == Keep::Alt && m_tag.alt.size() < 4 * kMaxAlt) {
        m_tag.alt += characters;
    }
}

PageToken PageTokenizer::finishTag()
{
    m_state = State::Data;
    if (m_nameTooLong)
        m_tag.name.clear();
    m_tag.alt = m_tag.alt.simplified().left(kMaxAlt);
    return std::move(m_tag);
}

// Loops until a token is complete. Each pass either consumes input or moves to another state that
// will. Text can arrive in pieces: "1 < 2" gives "1 ", "<" and " 2", so a caller must not take one
// Text token for a whole run.
PageToken PageTokenizer::next()
{
    while (true) {
        if (atEnd()) {
            // Resetting the state makes further calls at the end return End, and lets a lone "<"
            // or "</" come out as text just once.
            const State state = std::exchange(m_state, State::Data);
            if (state == State::TagOpen)
                return PageToken{PageToken::Text, QStringLiteral("<"), {}, {}, {}};
            if (state == State::EndTagOpen)
                return PageToken{PageToken::Text, QStringLiteral("</"), {}, {}, {}};
            return {}; // a tag or comment cut off by the page's end is dropped
        }
        const QChar c = m_in[m_pos];
        switch (m_state) {
        case State::Data: {
            PageToken token = data();
            if (token.kind != PageToken::End)
                return token;
            break;
        }
        case State::RawText:
            // Empty raw text, as in <script></script>, yields no token; the state is Data by now,
            // and the loop goes on to the end tag.
            if (PageToken token = rawText(); !token.text.isEmpty())
                return token;
            break;
        case State::PlainText:
        {
            PageToken token{PageToken::Text, m_in.sliced(m_pos).toString(), {}, {}, {}};
            m_pos = m_in.size();
            return token;
        }
        case State::TagOpen:
            if (c == u'!') {
                ++m_pos;
                m_state = State::MarkupDeclarationOpen;
            } else if (c == u'/') {
                ++m_pos;
                m_state = State::EndTagOpen;
            } else if (isAsciiLetter(c)) {
                beginTag(PageToken::StartTag);
                m_state = State::TagName;
            } else if (c == u'?') {
                m_state = State::BogusComment;
            } else {
                // The '<' was consumed on entry, so it is given back as text here; c is left for
                // data() to read.
                m_state = State::Data;
                return PageToken{PageToken::Text, QStringLiteral("<"), {}, {}, {}};
            }
            break;
        case State::EndTagOpen:
            if (isAsciiLetter(c)) {
                beginTag(PageToken::EndTag);
                m_state = State::TagName;
            } else if (c == u'>') {
                // "</>" vanishes without a token, whereas "</3>" is skipped as a bogus comment.
                ++m_pos;
                m_state = State::Data;
            } else {
                m_state = State::BogusComment;
            }
            break;
        case State::TagName:
            ++m_pos;
            if (isSpace(c))
                m_state = State::BeforeAttributeName;
            else if (c == u'/')
                m_state = State::SelfClosingStartTag;
            else if (c == u'>')
                return finishTag();
            else
                appendToName(c);
            break;
        case State::BeforeAttributeName:
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == u'/' || c == u'>') {
                m_state = State::AfterAttributeName;
            } else {
                m_attribute.clear();
                // A leading '=' belongs to the name. Left unread, it would make AttributeName end
                // an empty name and take what follows as its value.
                if (c == u'=') {
                    m_attribute += c;
                    ++m_pos;
                }
                m_state = State::AttributeName;
            }
            break;
        case State::AttributeName:
            if (isSpace(c) || c == u'/' || c == u'>') {
                endAttributeName();
                m_state = State::AfterAttributeName;
            } else if (c == u'=') {
                ++m_pos;
                endAttributeName();
                m_state = State::BeforeAttributeValue;
            } else {
                ++m_pos;
                // Nine characters at most are kept. That is longer than "href" and "alt", so a
                // name cut short cannot equal either of them.
                if (m_attribute.size() <= 8)
                    m_attribute += lowered(c);
            }
            break;
        case State::AfterAttributeName:
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == u'/') {
                ++m_pos;
                m_state = State::SelfClosingStartTag;
            } else if (c == u'=') {
                ++m_pos;
                m_state = State::BeforeAttributeValue;
            } else if (c == u'>') {
                ++m_pos;
                return finishTag();
            } else {
                // Another attribute starts, the last one having had no value. c stays unread and
                // becomes the first character of the new name.
                m_attribute.clear();
                m_state = State::AttributeName;
            }
            break;
        case State::BeforeAttributeValue:
            if (isSpace(c)) {
                ++m_pos;
            } else if (c == u'"' || c == u'\'') {
                m_quote = c;
                ++m_pos;
                m_state = State::AttributeValueQuoted;
            } else if (c == u'>') {
                // In <a href=> the '>' closes the tag and href stays empty.
                ++m_pos;
                return finishTag();
            } else {
                m_state = State::AttributeValueUnquoted;
            }
            break;
        case State::AttributeValueQuoted:
        case State::AttributeValueUnquoted: {
            const bool quoted = m_state == State::AttributeValueQuoted;
            // Only the quote that opened the value closes it; spaces, '>' and the other quote are
            // part of it.
            if (quoted && c == m_quote) {
                ++m_pos;
                m_state = State::AfterAttributeValueQuoted;
            } else if (!quoted && isSpace(c)) {
                ++m_pos;
                m_state = State::BeforeAttributeName;
            } else if (!quoted && c == u'>') {
                ++m_pos;
                return finishTag();
            } else if (c == u'&' && m_keep != Keep::Nothing) {
                QString reference;
                appendReference(reference, true);
                appendToValue(reference);
            } else {
                ++m_pos;
                if (m_keep != Keep::Nothing)
                    appendToValue(QStringView(&c, 1));
            }
            break;
        }
        case State::AfterAttributeValueQuoted:
            if (isSpace(c)) {
                ++m_pos;
                m_state = State::BeforeAttributeName;
            } else if (c == u'/') {
                ++m_pos;
                m_state = State::SelfClosingStartTag;
            } else if (c == u'>') {
                ++m_pos;
                return finishTag();
            } else {
                m_state = State::BeforeAttributeName;
            }
            break;
        case State::SelfClosingStartTag:
            if (c == u'>') {
                ++m_pos;
                return finishTag();
            }
            // A '/' without '>' after it acts like a space. Nothing records a self-closing tag, so
            // <br/> and <br> give the same token.
            m_state = State::BeforeAttributeName;
            break;
        case State::MarkupDeclarationOpen:
            if (m_in.sliced(m_pos).startsWith(u"--")) {
                m_pos += 2;
                m_state = State::Comment;
            } else {
                // A doctype takes this way too and is skipped up to its first '>'.
                m_state = State::BogusComment;
            }
            break;
        case State::Comment: {
            // "<!-->" and "<!--->" are whole comments; else up to "-->" or "--!>".
            const QStringView rest = m_in.sliced(m_pos);
            if (rest.startsWith(u'>') || rest.startsWith(u"->")) {
                m_pos += rest.startsWith(u'>') ? 1 : 2;
                m_state = State::Data;
                break;
            }
            qsizetype at = m_in.indexOf(u"--", m_pos);
            while (at >= 0) {
                const QStringView after = m_in.sliced(at + 2);
                if (after.startsWith(u'>') || after.startsWith(u"!>")) {
                    // at stands on the first hyphen, so 3 steps past "-->" and 4 past "--!>".
                    at += after.startsWith(u'>') ? 3 : 4;
                    break;
                }
                // Advances by one and not two, because the pairs may overlap: in "--->" the
                // closing "-->" begins at the second hyphen.
                at = m_in.indexOf(u"--", at + 1);
            }
            // A comment that is never closed swallows the rest of the page.
            m_pos = at < 0 ? m_in.size() : at;
            m_state = State::Data;
            break;
        }
        case State::BogusComment: {
            const qsizetype end = m_in.indexOf(u'>', m_pos);
            m_pos = end < 0 ? m_in.size() : end + 1;
            m_state = State::Data;
            break;
        }
        }
    }
}

} // namespace vsu
