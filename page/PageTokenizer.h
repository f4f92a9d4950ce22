// A server's page read as the web's tokenizer reads it: a machine of states,
// each character looked at once, so the work is linear in the page whatever
// it holds. Of the markup only tag names survive, and of the attributes only
// a link's address and a picture's words; comments, doctypes and processing
// instructions are passed over, and a tag cut off by the page's end is
// dropped.
#pragma once

#include <QString>
#include <QStringView>

namespace vsu {

struct PageToken {
    enum Kind : quint8 { End, Text, StartTag, EndTag };
    Kind kind = End;
    QString text;   // Text: its characters, references decoded (not in raw text)
    QString name;   // a tag's name in lower case; empty when too long to be one we know
    QString href;   // <a href="...">, references decoded; empty when absent or too long
    QString alt;    // <img alt="...">, references decoded, cut to kMaxAlt
};

class PageTokenizer {
public:
    static constexpr qsizetype kMaxTagName = 10;
    static constexpr qsizetype kMaxHref = 2048;
    static constexpr qsizetype kMaxAlt = 200;

    explicit PageTokenizer(QStringView page) : m_in(page) {}

    PageToken next();

    // What follows a start tag when its content is not markup: up to its own
    // end tag, text as written (script, style) or with references decoded
    // (title, textarea); or the rest of the page (plaintext).
    enum class Content { RawText, EscapableRawText, PlainText };
    void readContentOf(const QString &name, Content content);

private:
    enum class State {
        Data, TagOpen, EndTagOpen, TagName, BeforeAttributeName, AttributeName, AfterAttributeName,
        BeforeAttributeValue, AttributeValueQuoted, AttributeValueUnquoted, AfterAttributeValueQuoted,
        SelfClosingStartTag, MarkupDeclarationOpen, Comment, BogusComment, RawText, PlainText,
    };
    enum class Keep { Nothing, Href, Alt };

    bool atEnd() const { return m_pos >= m_in.size(); }
    PageToken data();
    PageToken rawText();
    void beginTag(PageToken::Kind kind);
    void appendToName(QChar c);
    void endAttributeName();
    void appendToValue(QStringView characters);
    void appendReference(QString &to, bool inAttribute);
    PageToken finishTag();

    QStringView m_in;
    qsizetype m_pos = 0;
    State m_state = State::Data;

    PageToken m_tag;              // the tag being read
    bool m_nameTooLong = false;
    QString m_attribute;          // its current attribute's name, cut short
    Keep m_keep = Keep::Nothing;  // what the current attribute's value is kept as
    bool m_hrefSeen = false;
    bool m_altSeen = false;
    QChar m_quote;

    QString m_rawEndName;          // the end tag that ends raw text
    bool m_rawReferences = false;
};

} // namespace vsu
