#include "viewer/ClockFormat.h"

#include <utility>

#include <QList>

#include <langinfo.h>
#include <locale.h>

namespace vsu {

namespace {

struct Token {
    bool field;     // a run of one pattern letter, else literal text
    QString text;   // the letters, or the literal's unquoted text
};

// Splits a QLocale date or time pattern into fields and literals.
QList<Token> tokenize(const QString &pattern, const QString &fieldLetters)
{
    QList<Token> tokens;
    auto literal = [&tokens](QChar c) {
        if (tokens.isEmpty() || tokens.back().field)
            tokens.push_back({false, {}});
        tokens.back().text += c;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'\'') {
            qsizetype j = i + 1;
            if (j < pattern.size() && pattern.at(j) == u'\'') { // '' is a quote
                literal(u'\'');
                i = j + 1;
                continue;
            }
            while (j < pattern.size() && pattern.at(j) != u'\'')
                literal(pattern.at(j++));
            i = j + 1;
        } else if (fieldLetters.contains(c)) {
            qsizetype j = i;
            while (j < pattern.size() && pattern.at(j) == c)
                ++j;
            tokens.push_back({true, pattern.mid(i, j - i)});
            i = j;
        } else {
            literal(c);
            ++i;
        }
    }
    return tokens;
}

QString quoted(const QString &literal)
{
    QString out = QStringLiteral("'");
    for (QChar c : literal)
        out += (c == u'\'') ? QStringLiteral("''") : QString(c);
    return out + u'\'';
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

QLocale displayLocale(const QLocale &given)
{
    // A machine with no locale set (C or POSIX) would write "15 Dec 2026"
    // under a Spanish window; it gets the formats of Spanish (Spain).
    return given.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : given;
}

QString datePatternFromStrftime(const QByteArray &format)
{
    QString pattern;
    QString literal;
    const auto field = [&](const char *letters) {
        if (!literal.isEmpty())
            pattern += quoted(std::exchange(literal, QString()));
        pattern += QLatin1String(letters);
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            literal += QString::fromUtf8(format.sliced(i, 1));
            continue;
        }
        char c = format[++i];
        if ((c == 'E' || c == 'O') && i + 1 < format.size())
            c = format[++i]; // an era or alternative-digit form: the plain one
        switch (c) {
        case 'd': field("dd"); break;
        case 'e': field("d"); break;
        case 'm': field("MM"); break;
        case 'y': field("yy"); break;
        case 'Y': case 'C': case 'G': field("yyyy"); break;
        case 'b': case 'h': field("MMM"); break;
        case 'B': field("MMMM"); break;
        case 'a': field("ddd"); break;
        case 'A': field("dddd"); break;
        case 'D': field("MM"); literal += u'/'; field("dd"); literal += u'/'; field("yy"); break;
        case 'F': field("yyyy"); literal += u'-'; field("MM"); literal += u'-'; field("dd"); break;
        case 'n': case 't': literal += u' '; break;
        case '%': literal += u'%'; break;
        default: break; // nothing a date's short form needs
        }
    }
    if (!literal.isEmpty())
        pattern += quoted(literal);
    return pattern;
}

QString systemShortDatePattern(const QString &localeName)
{
    // The names a system gives an installed locale, its own encoding first.
    const QByteArray name = localeName.toLatin1();
    for (const QByteArray &candidate : {name + ".UTF-8", name + ".utf8", name}) {
        const locale_t data = newlocale(LC_TIME_MASK, candidate.constData(), locale_t(nullptr));
        if (!data)
            continue;
        const QByteArray format = nl_langinfo_l(D_FMT, data);
        freelocale(data);
        if (!format.isEmpty())
            return datePatternFromStrftime(format);
    }
    return {};
}

ClockFormat ClockFormat::fromLocale(const QLocale &given)
{
    const QLocale locale = displayLocale(given);
    ClockFormat format;
    format.locale = locale;

    // Date: the short pattern the system gives the locale (else Qt's), each
    // separator between two fields replaced by the locale's date separator.
    QString shortDate = systemShortDatePattern(locale.name());
    if (shortDate.isEmpty())
        shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QList<Token> date = tokenize(shortDate, QStringLiteral("dMy"));
    QString separator;
    for (qsizetype i = 1; i + 1 < date.size(); ++i) {
        if (!date[i].field && date[i - 1].field && date[i + 1].field) {
            separator = date[i].text;
            break;
        }
    }
    const QString dateSeparator = separator.size() == 1 ? separator : QStringLiteral("/");
    for (qsizetype i = 0; i < date.size(); ++i) {
        const Token &t = date[i];
        if (t.field) {
            format.datePattern += t.text;
            if (t.text.size() >= 3 && (t.text.front() == u'M' || t.text.front() == u'd'))
                format.namedDateFields = true;
        } else {
            const bool between = i > 0 && i + 1 < date.size() && date[i - 1].field && date[i + 1].field;
            format.datePattern += quoted(between && t.text == separator ? dateSeparator : t.text);
        }
    }

    // Time: only three settings are taken from the locale's pattern.
    const QList<Token> time = tokenize(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hHmsaApPtz"));
    qsizetype hourAt = -1, designatorAt = -1;
    for (qsizetype i = 0; i < time.size(); ++i) {
        if (!time[i].field)
            continue;
        const QChar c = time[i].text.front().toLower();
        if (c == u'h' && hourAt < 0)
            hourAt = i;
        if ((c == u'a' || c == u'p') && designatorAt < 0)
            designatorAt = i;
    }
    if (hourAt >= 0) {
        format.hourLeadingZero = time[hourAt].text.size() >= 2;
        if (hourAt + 1 < time.size() && !time[hourAt + 1].field) {
            const QString sep = time[hourAt + 1].text;
            format.timeSeparator = sep.size() == 1 ? sep.front() : QChar(u':');
        }
    }
    format.twelveHour = designatorAt >= 0;
    format.designatorBefore = format.twelveHour && hourAt >= 0 && designatorAt < hourAt;
    format.amText = locale.amText();
    format.pmText = locale.pmText();
    return format;
}

QString ClockFormat::timeText(QTime time) const
{
    int hour = time.hour();
    QString designator;
    if (twelveHour) {
        designator = hour < 12 ? amText : pmText;
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = hourLeadingZero ? twoDigits(hour) : QString::number(hour);
    text += timeSeparator + twoDigits(time.minute()) + timeSeparator + twoDigits(time.second());
    if (!designator.isEmpty())
        text = designatorBefore ? designator + u' ' + text : text + u' ' + designator;
    return text;
}

QString ClockFormat::dateText(QDate date) const
{
    // Digits stay Western as the window system writes them; names, where the
    // pattern has any, come from the locale.
    return (namedDateFields ? locale : QLocale::c()).toString(date, datePattern);
}

} // namespace vsu
