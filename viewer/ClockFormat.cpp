/*
 * Turns the strings a C locale gives for its time and date (strftime formats, names, era list)
 * into a ClockFormat, and writes times and dates with it. The strings are first decoded to
 * Unicode, then walkFormat splits each format into literal text and % forms. The time format is
 * reduced to a few settings, while the date format becomes a list of pieces that is rendered for
 * each date. Parsing refuses strings it cannot decode, formats without an hour or a date field,
 * and texts that would be too wide; fromStrings then falls back on built-in Spanish strings. Eras
 * have to be read before the width check, which measures their names and year forms.
 */
#include "viewer/ClockFormat.h"

#include <QStringView>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <iconv.h>

namespace vsu {

namespace {

using Piece = ClockFormat::DatePiece;

// No string of a real locale comes near it; a longer one is no locale's.
constexpr qsizetype kMaxLocaleBytes = 256;

// Whole strings from a locale's character set, through the C library's own
// converters (every character set a locale can be built in has one). A
// string that is not valid in it gives nothing, never a replacement mark.
class Decoder {
public:
    // An empty codeset, or one iconv does not know, leaves kNone here. Nothing is reported until
    // the first call, which then gives nullopt even for empty input.
    explicit Decoder(const QByteArray &codeset)
        : m_cd(codeset.isEmpty() ? kNone : iconv_open("UTF-8", codeset.constData()))
    {
    }
    ~Decoder()
    {
        if (m_cd != kNone)
            iconv_close(m_cd);
    }
    // The descriptor has one owner; a copy would close it a second time.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Const only on the surface: the descriptor carries conversion state between iconv calls, so
    // one Decoder must not be used by two threads at once.
    std::optional<QString> operator()(const QByteArray &bytes) const
    {
        if (m_cd == kNone || bytes.size() > kMaxLocaleBytes)
            return std::nullopt;
        // An earlier call may have stopped in the middle of a bad sequence and left its state
        // behind.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // the initial shift state
        // The extra 16 bytes give empty input a buffer too, so the final flush has somewhere to
        // write. The size is only a first guess, as the loop grows it on demand.
        QByteArray out(bytes.size() * 4 + 16, Qt::Uninitialized);
        char *in = const_cast<char *>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        size_t done = 0;
        for (;;) {
            // Worked out afresh each round because the resize below can move the buffer; only the
            // offset in done survives it.
            char *to = out.data() + done;
            size_t outLeft = size_t(out.size()) - done;
            // The input first, then the return to the initial state.
            const bool input = inLeft > 0;
            const size_t result = input ? iconv(m_cd, &in, &inLeft, &to, &outLeft)
                                        : iconv(m_cd, nullptr, nullptr, &to, &outLeft);
            // Taken before the error test: with E2BIG, iconv has already written part of the
            // output and moved in and inLeft on, and the next round continues from there.
            done = size_t(to - out.data());
            if (result == size_t(-1)) {
                if (errno != E2BIG)
                    return std::nullopt; // an invalid or cut-off sequence
                out.resize(out.size() * 2); // a byte may stand for several characters
                continue;
            }
            // The flush has gone through, so the output is complete. A round that used up the
            // input comes back once more for that flush.
            if (!input)
                break;
        }
        out.truncate(qsizetype(done));
        return QString::fromUtf8(out);
    }

private:
    // The value iconv_open returns on failure. It is const and not constexpr because a
    // reinterpret_cast is not allowed in a constant expression.
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t m_cd;
};

// One % form of a strftime format.
struct Conversion {
    char pad = 0;        // '-' none, '_' spaces, '0' zeros; 0 as the form has it
    bool upper = false;  // '^'
    char modifier = 0;   // 'E' era, 'O' alternative digits
    char letter = 0;     // 0: not an ASCII letter, or the format ended
};

// Walks a format: runs of literal text and % forms, in order. Widths are
// read past: a label's text is not laid out in columns.
template <typename Literal, typename Form>
void walkFormat(QStringView format, Literal literal, Form form)
{
    // Literal characters collect here and are handed over just before the next form, so the two
    // callbacks see the format in its written order.
    QString run;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        if (format[i] != u'%') {
            run += format[i++];
            continue;
        }
        Conversion c;
        qsizetype j = i + 1;
        // Flags may repeat, and the last padding flag wins. '#' is accepted and dropped.
        for (; j < n && QStringView(u"-_0^#").contains(format[j]); ++j) {
            if (format[j] == u'^')
                c.upper = true;
            else if (format[j] != u'#')
                c.pad = char(format[j].unicode());
        }
        // A leading zero was already taken as a flag, so "%02d" gives pad '0', skips the width 2
        // and ends with letter 'd'.
        while (j < n && format[j] >= u'0' && format[j] <= u'9')
            ++j;
        // Both modifiers are recorded, but parseTime looks at neither and parseDate only at 'E',
        // so "%Od" reads as "%d".
        if (j < n && (format[j] == u'E' || format[j] == u'O'))
            c.modifier = char(format[j++].unicode());
        // A character outside ASCII is not consumed: letter stays 0, and the character opens the
        // next literal run. Callbacks must therefore cope with letter 0, which their default cases
        // do.
        if (j < n && format[j].unicode() < 0x80) // anything else stays text
            c.letter = char(format[j++].unicode());
        if (!run.isEmpty())
            literal(std::exchange(run, QString()));
        form(c);
        i = j;
    }
    if (!run.isEmpty())
        literal(run);
}

// ---- Time ----

struct TimePiece {
    // Other keeps the place of a form that is no part of the time, so that textBetween does not
    // take the text on its two sides for one separator.
    enum Kind { Text, Hour24, Hour12, Minute, Second, Designator, Other } kind;
    // Read for the hour only; timeText pads minutes and seconds whatever the format says.
    bool zero = true;
    QString text;
};

// nested is set while the 12-hour format itself is being read. A %r inside it becomes Other, so
// the expansion goes one level deep.
QList<TimePiece> parseTime(QStringView format, QStringView amPmFormat, bool nested = false)
{
    QList<TimePiece> pieces;
    const auto text = [&pieces](const QString &t) { pieces.push_back({TimePiece::Text, true, t}); };
    const auto add = [&pieces](TimePiece::Kind kind, bool zero = true) { pieces.push_back({kind, zero, {}}); };
    walkFormat(format, text, [&](const Conversion &c) {
        // Both '-' and '_' turn the zero off: "%_H" gives a bare 9, not a space and a 9.
        const bool zero = c.pad == 0 || c.pad == '0';
        switch (c.letter) {
        case 'H': add(TimePiece::Hour24, zero); break;
        // %k and %l pad with spaces in strftime, so they count as having no leading zero unless
        // the '0' flag asks for one.
        case 'k': add(TimePiece::Hour24, c.pad == '0'); break;
        case 'I': add(TimePiece::Hour12, zero); break;
        case 'l': add(TimePiece::Hour12, c.pad == '0'); break;
        case 'M': add(TimePiece::Minute); break;
        case 'S': add(TimePiece::Second); break;
        case 'p': case 'P': add(TimePiece::Designator); break;
        // Written out as its parts, so that readTime finds the separators as it would in
        // "%H:%M:%S".
        case 'T':
            add(TimePiece::Hour24); text(QStringLiteral(":")); add(TimePiece::Minute);
            text(QStringLiteral(":")); add(TimePiece::Second);
            break;
        case 'R': add(TimePiece::Hour24); text(QStringLiteral(":")); add(TimePiece::Minute); break;
        case 'r':
            // A locale without a 12-hour time of its own has the C library's.
            if (nested)
                add(TimePiece::Other);
            else
                pieces.append(parseTime(amPmFormat.isEmpty() ? u"%I:%M:%S %p" : amPmFormat, {}, true));
            break;
        case 'n': case 't': text(QStringLiteral(" ")); break;
        case '%': text(QStringLiteral("%")); break;
        default: add(TimePiece::Other); break; // a zone, a date, a form of its own: not the time's
        }
    });
    return pieces;
}

// Gives the index of the first piece at or after from whose kind is listed, or -1.
qsizetype firstOf(const QList<TimePiece> &pieces, std::initializer_list<TimePiece::Kind> kinds, qsizetype from = 0)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < pieces.size(); ++i) {
        if (std::find(kinds.begin(), kinds.end(), pieces[i].kind) != kinds.end())
            return i;
    }
    return -1;
}

// The text between two pieces when only text stands there.
std::optional<QString> textBetween(const QList<TimePiece> &pieces, qsizetype from, qsizetype to)
{
    // Accepts the -1 of a failed firstOf, so callers need not test each index first. Neighbouring
    // pieces give an empty string, which is different from nullopt.
    if (from < 0 || to < 0)
        return std::nullopt;
    QString between;
    for (qsizetype i = from + 1; i < to; ++i) {
        if (pieces[i].kind != TimePiece::Text)
            return std::nullopt;
        between += pieces[i].text;
    }
    return between;
}

// Fills in the clock's time settings; false means neither format has an hour. Only the first hour
// found counts, and its kind decides between 12 and 24 hours.
bool readTime(ClockFormat &clock, const QString &timeFormat, const QString &amPmFormat)
{
    QList<TimePiece> pieces = parseTime(timeFormat, amPmFormat);
    qsizetype hour = firstOf(pieces, {TimePiece::Hour24, TimePiece::Hour12});
    if (hour < 0) { // no time of its own: the 12-hour one
        pieces = parseTime(amPmFormat, {}, true);
        hour = firstOf(pieces, {TimePiece::Hour24, TimePiece::Hour12});
    }
    if (hour < 0)
        return false;
    clock.hourLeadingZero = pieces[hour].zero;
    clock.twelveHour = pieces[hour].kind == TimePiece::Hour12;

    // A separator is one mark that stands between the hour and the minutes
    // and, where there are seconds, between those too: "%H時%M分" has
    // words, not a separator.
    const qsizetype minute = firstOf(pieces, {TimePiece::Minute}, hour + 1);
    // Without minutes this searches from the start. That does no harm, since textBetween refuses
    // the negative minute index and the separator becomes ':'.
    const qsizetype second = firstOf(pieces, {TimePiece::Second}, minute + 1);
    const std::optional<QString> first = textBetween(pieces, hour, minute);
    const std::optional<QString> then = textBetween(pieces, minute, second);
    const bool mark = first && first->size() == 1 && !first->front().isLetterOrNumber();
    // "%H.%M.%S" finds "." twice and keeps it. "%H.%M:%S" finds two different marks and falls back
    // to ':'. "%H.%M" has no second gap to compare, so "." stands.
    clock.timeSeparator = mark && (second < 0 || then == first) ? first->front() : QChar(u':');

    // The designator's side: where the time has one, else where the
    // locale's 12-hour time puts it; after, where neither says.
    qsizetype designator = firstOf(pieces, {TimePiece::Designator});
    // Has to be an index into the same list as designator; both are replaced together when the
    // 12-hour format is consulted.
    qsizetype designatorHour = hour;
    // For example, "%I:%M" says nothing about the side. With a 12-hour format of "%p %I:%M:%S" the
    // designator is piece 0 and the hour piece 2, so it goes before.
    if (designator < 0 && clock.twelveHour) {
        pieces = parseTime(amPmFormat, {}, true);
        designator = firstOf(pieces, {TimePiece::Designator});
        designatorHour = firstOf(pieces, {TimePiece::Hour24, TimePiece::Hour12});
    }
    clock.designatorBefore = clock.twelveHour && designator >= 0 && designator < designatorHour;
    return true;
}

// ---- Date ----

// Where a date format stands: the locale's date, the era date it names
// (%Ex), or an era's own year form (%EY).
enum class DateContext { Date, EraDate, EraYear };

// Forms that are not a date's are dropped. context limits the nesting: %Ex is expanded only in
// Date, so an era date that names itself cannot recurse.
QList<Piece> parseDate(QStringView format, QStringView eraDateFormat, DateContext context = DateContext::Date)
{
    QList<Piece> pieces;
    // Joins neighbouring text into one piece, including text from %%, %n or an expanded %Ex,
    // because applyDateSeparator compares whole pieces.
    const auto text = [&pieces](const QString &t) {
        if (!pieces.isEmpty() && pieces.back().kind == Piece::Text)
            pieces.back().text += t;
        else
            pieces.push_back({Piece::Text, true, false, t});
    };
    walkFormat(format, text, [&](const Conversion &c) {
        // The caller's zero is the form's own habit, and a '-' or '_' flag overrides it: "%d"
        // writes 05, "%-d" writes 5.
        const auto add = [&](Piece::Kind kind, bool zero = true) {
            pieces.push_back({kind, zero && c.pad != '-' && c.pad != '_', c.upper, {}});
        };
        if (c.modifier == 'E') {
            switch (c.letter) {
            case 'C': add(Piece::EraName); return;
            case 'y': add(Piece::EraYear); return;
            // Inside an era's own format this must not become EraFull: render would then enter
            // that format again from within itself, without end.
            case 'Y': add(context == DateContext::EraYear ? Piece::Year : Piece::EraFull); return;
            case 'x':
                if (context == DateContext::Date) {
                    // Text goes through the joining helper, so the first and last words of the era
                    // date merge with the text around the %Ex.
                    for (const Piece &p : parseDate(eraDateFormat, {}, DateContext::EraDate)) {
                        if (p.kind == Piece::Text)
                            text(p.text);
                        else
                            pieces.push_back(p);
                    }
                }
                return;
            default: break; // the plain form
            }
        }
        switch (c.letter) {
        // Space padding is a terminal's columns; a label writes the number.
        case 'd': add(Piece::Day); break;
        // strftime pads %e with a space, so the zero appears only for "%0e".
        case 'e': add(Piece::Day, c.pad == '0'); break;
        case 'm': add(Piece::Month); break;
        case 'y': case 'g': add(Piece::ShortYear); break;
        case 'Y': case 'G': add(Piece::Year); break;
        case 'C': add(Piece::Century); break;
        case 'j': add(Piece::DayOfYear); break;
        case 'u': add(Piece::WeekdayFromMonday); break;
        case 'w': add(Piece::WeekdayFromSunday); break;
        case 'a': add(Piece::ShortDayName); break;
        case 'A': add(Piece::DayName); break;
        case 'b': case 'h': add(Piece::ShortMonthName); break;
        case 'B': add(Piece::MonthName); break;
        case 'D':
            add(Piece::Month); text(QStringLiteral("/")); add(Piece::Day); text(QStringLiteral("/"));
            add(Piece::ShortYear);
            break;
        case 'F':
            add(Piece::Year); text(QStringLiteral("-")); add(Piece::Month); text(QStringLiteral("-"));
            add(Piece::Day);
            break;
        case 'n': case 't': text(QStringLiteral(" ")); break;
        case '%': text(QStringLiteral("%")); break;
        default: break; // nothing a short date is written with
        }
    });
    return pieces;
}

// The date separator: the marks between two fields, where the same marks
// stand between every two; longer than one character, they become "/".
// Where fields are followed by words ("%Y年%m月%d日", "%d de %m") there
// is no separator, and the words stand as the locale gives them.
void applyDateSeparator(QList<Piece> &pieces)
{
    // Only text with a field on both sides counts, which leaves out leading and trailing words
    // such as the last one of "%Y年%m月%d日".
    QList<qsizetype> between;
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
        if (pieces[i].kind == Piece::Text && pieces[i - 1].kind != Piece::Text && pieces[i + 1].kind != Piece::Text)
            between.push_back(i);
    }
    if (between.isEmpty())
        return;
    // "%d. %m. %Y" has ". " in both gaps, so each becomes "/". "%a %d/%m" has " " and "/", which
    // differ, so the format stays as it is.
    const QString separator = pieces[between.front()].text;
    for (qsizetype i : between) {
        if (pieces[i].text != separator)
            return;
    }
    if (std::any_of(separator.cbegin(), separator.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return;
    if (separator.size() > 1) {
        for (qsizetype i : between)
            pieces[i].text = QStringLiteral("/");
    }
}

// Reads year/month/day into an array whose built-in comparison, year first, is also the order in
// time. Month and day are not checked against the calendar.
std::optional<std::array<int, 3>> eraDate(QStringView text)
{
    const QList<QStringView> parts = text.split(u'/');
    if (parts.size() != 3)
        return std::nullopt;
    std::array<int, 3> date {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        date[size_t(i)] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    // So "-44/3/15" becomes {-43, 3, 15}, the same count that astronomical gives for a QDate.
    if (date[0] < 0)
        ++date[0]; // -1 is 1 BC, the year before 1
    return date;
}

// One era entry: direction:offset:start:end:name:format.
std::optional<ClockFormat::Era> parseEra(QStringView entry)
{
    QList<QStringView> parts;
    qsizetype from = 0;
    // Only the first five colons split, so the format at the end may hold colons of its own while
    // the name may not. "+:1:2000/01/01:+*:X:%EC %Ey" ends with the name X and the format "%EC
    // %Ey".
    for (int i = 0; i < 5; ++i) {
        const qsizetype colon = entry.indexOf(u':', from);
        if (colon < 0)
            return std::nullopt;
        parts.push_back(entry.sliced(from, colon - from));
        from = colon + 1;
    }
    parts.push_back(entry.sliced(from));
    ClockFormat::Era era;
    if (parts[0] != u"+" && parts[0] != u"-")
        return std::nullopt;
    era.forward = parts[0] == u"+";
    bool ok = false;
    era.offset = parts[1].toInt(&ok);
    const std::optional<std::array<int, 3>> start = eraDate(parts[2]);
    if (!ok || !start)
        return std::nullopt;
    era.start = *start;
    // Open ends become extreme years, so eraOf can compare them like any other date. "-*" puts the
    // end before the start, which eraOf allows for.
    if (parts[3] == u"+*")
        era.end = {INT_MAX, 12, 31};
    else if (parts[3] == u"-*")
        era.end = {INT_MIN, 1, 1};
    else if (const std::optional<std::array<int, 3>> end = eraDate(parts[3]))
        era.end = *end;
    else
        return std::nullopt;
    era.name = parts[4].toString();
    era.format = parseDate(parts[5], {}, DateContext::EraYear);
    return era;
}

// digits is a minimum and counts only with zero set: 5 with two digits gives 05, while 2024 stays
// whole.
QString number(qint64 n, int digits, bool zero)
{
    return zero ? QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0')) : QString::number(n);
}

// The date's year as eras count them: no year 0, 1 BC is 0.
std::array<int, 3> astronomical(QDate date)
{
    // Without the shift, counting from 1 BC to year 1 would give two years instead of one.
    return {date.year() < 0 ? date.year() + 1 : date.year(), date.month(), date.day()};
}

// Both end dates belong to the era, and they may stand in either order. Where eras overlap, the
// first in the list wins. The pointer leads into the list, so it is good only while the list is
// unchanged.
const ClockFormat::Era *eraOf(const QList<ClockFormat::Era> &eras, QDate date)
{
    const std::array<int, 3> d = astronomical(date);
    for (const ClockFormat::Era &era : eras) {
        if ((era.start <= d && d <= era.end) || (era.end <= d && d <= era.start))
            return &era;
    }
    return nullptr;
}

qint64 eraYear(const ClockFormat::Era &era, QDate date)
{
    // offset is the number of the start year. Forward from 2000 with offset 1, 2024 is 1 + 24 =
    // 25. Backward from 1 BC, held as 0, 44 BC is held as -43 and gives 1 + 43 = 44. The 64-bit
    // type keeps extreme start years from overflowing.
    const qint64 delta = qint64(astronomical(date)[0]) - era.start[0];
    return era.offset + (era.forward ? delta : -delta);
}

qsizetype longest(const auto &names)
{
    qsizetype most = 0;
    for (const QString &name : names)
        most = std::max(most, name.size());
    return most;
}

// The most characters the pieces can come to on any date of the clock's
// years (four-digit, an era's year at most eleven).
qsizetype widest(const ClockFormat &clock, const QList<Piece> &pieces, bool inEra = false)
{
    qsizetype width = 0;
    for (const Piece &p : pieces) {
        switch (p.kind) {
        case Piece::Text: width += p.text.size(); break;
        case Piece::Day: case Piece::Month: case Piece::ShortYear: case Piece::Century: width += 2; break;
        case Piece::DayOfYear: width += 3; break;
        case Piece::WeekdayFromMonday: case Piece::WeekdayFromSunday: width += 1; break;
        case Piece::Year: width += 4; break;
        case Piece::DayName: width += longest(clock.dayNames); break;
        case Piece::ShortDayName: width += longest(clock.shortDayNames); break;
        case Piece::MonthName: width += longest(clock.monthNames); break;
        case Piece::ShortMonthName: width += longest(clock.shortMonthNames); break;
        case Piece::EraName: {
            // Not 0, because a date outside every era gets the two digits of the century here.
            qsizetype most = 2;
            for (const ClockFormat::Era &era : clock.eras)
                most = std::max(most, era.name.size());
            width += most;
            break;
        }
        // Ten digits and a sign: the offset and the start year are both ints, so their sum with a
        // four-digit year fits.
        case Piece::EraYear: width += 11; break;
        case Piece::EraFull: {
            // The four digits cover the plain year, written when no era fits or the era has no
            // format.
            qsizetype most = 4;
            for (const ClockFormat::Era &era : clock.eras)
                most = std::max(most, inEra ? 4 : widest(clock, era.format, true));
            width += most;
            break;
        }
        }
    }
    return width;
}

// era may be null. The same era is passed down into its own format, so name and year inside it
// agree with the date.
QString render(const ClockFormat &clock, const QList<Piece> &pieces, QDate date, const ClockFormat::Era *era)
{
    QString out;
    const int year = date.year();
    for (const Piece &p : pieces) {
        QString field;
        switch (p.kind) {
        case Piece::Text: field = p.text; break;
        case Piece::Day: field = number(date.day(), 2, p.zeroPadded); break;
        case Piece::Month: field = number(date.month(), 2, p.zeroPadded); break;
        case Piece::Year: field = QString::number(year); break;
        // The C++ remainder keeps the sign: -44 gives -44, then 56, and 56 stays. The result lies
        // between 0 and 99 for any year.
        case Piece::ShortYear: field = number((year % 100 + 100) % 100, 2, p.zeroPadded); break;
        case Piece::Century: field = number(year / 100, 2, p.zeroPadded); break;
        case Piece::DayOfYear: field = number(date.dayOfYear(), 3, p.zeroPadded); break;
        case Piece::WeekdayFromMonday: field = QString::number(date.dayOfWeek()); break;
        // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0. The name lists
        // below start with Sunday and rely on the same step.
        case Piece::WeekdayFromSunday: field = QString::number(date.dayOfWeek() % 7); break;
        case Piece::DayName: field = clock.dayNames[size_t(date.dayOfWeek() % 7)]; break;
        case Piece::ShortDayName: field = clock.shortDayNames[size_t(date.dayOfWeek() % 7)]; break;
        case Piece::MonthName: field = clock.monthNames[size_t(date.month() - 1)]; break;
        case Piece::ShortMonthName: field = clock.shortMonthNames[size_t(date.month() - 1)]; break;
        // Without an era for the date, the plain forms.
        case Piece::EraName: field = era ? era->name : number(year / 100, 2, true); break;
        case Piece::EraYear: field = era ? QString::number(eraYear(*era, date)) : number((year % 100 + 100) % 100, 2, true); break;
        case Piece::EraFull:
            field = era && !era->format.isEmpty() ? render(clock, era->format, date, era) : QString::number(year);
            break;
        }
        // Applied to the finished field, so "%^EY" also raises the era name and words inside it.
        out += p.upperCase ? field.toUpper() : field;
    }
    return out;
}

template <size_t N>
bool decodeAll(const Decoder &decode, const std::array<QByteArray, N> &bytes, std::array<QString, N> &out)
{
    // Stops at the first name that does not decode and leaves out partly filled; parse then drops
    // the whole clock.
    for (size_t i = 0; i < N; ++i) {
        const std::optional<QString> text = decode(bytes[i]);
        if (!text)
            return false;
        out[i] = *text;
    }
    return true;
}

} // namespace

// The set fromStrings falls back on, built at first use and kept until the program ends. It has to
// stay acceptable to parse, as fromStrings dereferences that result without a test.
const TimeLocaleStrings &spanishTimeLocale()
{
    static const TimeLocaleStrings spanish = [] {
        TimeLocaleStrings s;
        s.codeset = "UTF-8";
        s.timeFormat = "%T";
        s.dateFormat = "%d/%m/%y";
        // Sunday comes first, as render indexes the names with Sunday as 0.
        s.dayNames = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
        s.shortDayNames = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
        s.monthNames = {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
                        "octubre", "noviembre", "diciembre"};
        s.shortMonthNames = {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};
        return s;
    }();
    return spanish;
}

// One string that does not decode refuses the whole locale, even if the formats never use it, so a
// clock never mixes good and missing names.
std::optional<ClockFormat> ClockFormat::parse(const TimeLocaleStrings &s)
{
    const Decoder decode(s.codeset);
    const std::optional<QString> timeFormat = decode(s.timeFormat), amPmFormat = decode(s.timeFormatAmPm),
                                 am = decode(s.am), pm = decode(s.pm), dateFormat = decode(s.dateFormat),
                                 eraList = decode(s.era), eraDateFormat = decode(s.eraDateFormat);
    if (!timeFormat || !amPmFormat || !am || !pm || !dateFormat || !eraList || !eraDateFormat)
        return std::nullopt;
    ClockFormat clock;
    if (!decodeAll(decode, s.dayNames, clock.dayNames) || !decodeAll(decode, s.shortDayNames, clock.shortDayNames)
        || !decodeAll(decode, s.monthNames, clock.monthNames)
        || !decodeAll(decode, s.shortMonthNames, clock.shortMonthNames))
        return std::nullopt;

    if (!readTime(clock, *timeFormat, *amPmFormat))
        return std::nullopt;
    clock.amText = *am;
    clock.pmText = *pm;

    // Era entries are treated more leniently than the strings: a malformed one is skipped, and its
    // dates fall to another era or to the plain forms.
    for (QStringView entry : QStringView(*eraList).split(u';', Qt::SkipEmptyParts)) {
        if (std::optional<Era> era = parseEra(entry))
            clock.eras.push_back(*era);
    }
    clock.datePieces = parseDate(*dateFormat, *eraDateFormat);
    // Also true for an empty list, so an empty date format is refused as well.
    if (std::all_of(clock.datePieces.cbegin(), clock.datePieces.cend(), [](const Piece &p) { return p.kind == Piece::Text; }))
        return std::nullopt; // no date in it
    // Before the width check, since it can shorten the separators that are measured there.
    applyDateSeparator(clock.datePieces);

    // Two digits each for hour, minute and second plus two separators make 8. A designator adds a
    // space and its longer text: five characters give 8 + 1 + 5 = 14.
    const qsizetype timeWidth =
        8 + (clock.twelveHour ? 1 + std::max(clock.amText.size(), clock.pmText.size()) : 0);
    // The limit is enforced here, once; timeText and dateText do not cut what they write.
    if (timeWidth > kMaxText || widest(clock, clock.datePieces) > kMaxText)
        return std::nullopt;
    return clock;
}

ClockFormat ClockFormat::fromStrings(const TimeLocaleStrings &strings)
{
    if (std::optional<ClockFormat> clock = parse(strings))
        return *std::move(clock);
    return *parse(spanishTimeLocale());
}

QString ClockFormat::timeText(QTime time) const
{
    int hour = time.hour();
    QString designator;
    // 00:07:09 takes the am text and its hour 0 becomes 12; 13:00:00 takes the pm text and hour 1.
    // The designator is chosen first, while the hour still runs to 23.
    if (twelveHour) {
        designator = hour < 12 ? amText : pmText;
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = number(hour, 2, hourLeadingZero);
    text += timeSeparator + number(time.minute(), 2, true) + timeSeparator + number(time.second(), 2, true);
    // A 24-hour clock, or a locale with no designator text, gets no stray space.
    if (!designator.isEmpty())
        text = designatorBefore ? designator + u' ' + text : text + u' ' + designator;
    return text;
}

QString ClockFormat::dateText(QDate date) const
{
    // An invalid date has month 0, which render would turn into an index far outside the month
    // names.
    if (!date.isValid())
        return {};
    // Digits stay Western, as the window system writes them.
    return render(*this, datePieces, date, eraOf(eras, date));
}

} // namespace vsu
