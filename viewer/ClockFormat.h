// The formats of the status line, from the system's time locale as the C
// library gives it: the short date is the locale's d_fmt (its era forms
// from the locale's era), the long time is assembled from three settings
// read off its t_fmt (leading zero on the hour, the time separator, 12- or
// 24-hour clock with the designator before or after). Separators longer
// than one character fall back to "/" and ":". No locale set (C or POSIX),
// one that is not installed, or one whose strings make no readable clock:
// Spanish (Spain).
#pragma once

#include <QChar>
#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

namespace vsu {

// A time locale's strings as the C library gives them: bytes in the
// locale's own character set.
struct TimeLocaleStrings {
    QByteArray codeset;         // CODESET of the same locale
    QByteArray timeFormat;      // T_FMT
    QByteArray timeFormatAmPm;  // T_FMT_AMPM
    QByteArray am, pm;          // AM_STR, PM_STR
    QByteArray dateFormat;      // D_FMT
    QByteArray era;             // ERA: entries separated by ';'
    QByteArray eraDateFormat;   // ERA_D_FMT
    std::array<QByteArray, 7> dayNames, shortDayNames;        // Sunday first
    std::array<QByteArray, 12> monthNames, shortMonthNames;
};

// Spanish (Spain)'s strings, as the C library has them.
const TimeLocaleStrings &spanishTimeLocale();

// The locale a C program's dates and times follow: the first of LC_ALL,
// LC_TIME and LANG that is set and not empty, else "C".
QByteArray timeLocaleName(const QByteArray &lcAll, const QByteArray &lcTime, const QByteArray &lang);
// The same, from this process's environment.
QByteArray timeLocaleName();
// C and POSIX, in any character set: no locale chosen.
bool isCLocaleName(const QByteArray &name);

// The strings of an installed locale, read from the C library; none when
// it has no locale of that name.
std::optional<TimeLocaleStrings> readTimeLocale(const QByteArray &name);

// The Qt locale the program writes other times in (a picture's): the given
// one, except that C or POSIX (no locale set) counts as Spanish (Spain).
QLocale displayLocale(const QLocale &given);

struct ClockFormat {
    // The longest text either label may take from a locale: the longest of
    // the system's locales stays well within it.
    static constexpr int kMaxText = 40;

    // A locale's strings as a clock; none when they make no readable clock
    // (not valid in their character set, no hour or no date in their
    // formats, a label that could pass kMaxText).
    static std::optional<ClockFormat> parse(const TimeLocaleStrings &strings);
    // The same, Spanish (Spain) where they make none.
    static ClockFormat fromStrings(const TimeLocaleStrings &strings);
    // The clock of the named locale: C, POSIX and a locale that is not
    // installed count as Spanish (Spain).
    static ClockFormat fromLocaleName(const QByteArray &name);
    // The clock of the locale this process's environment names.
    static ClockFormat system();

    QString timeText(QTime time) const;
    QString dateText(QDate date) const;

    // A piece of the date: literal text or one field.
    struct DatePiece {
        enum Kind : quint8 {
            Text, Day, Month, Year, ShortYear, Century, DayOfYear, WeekdayFromMonday, WeekdayFromSunday,
            DayName, ShortDayName, MonthName, ShortMonthName, EraName, EraYear, EraFull,
        };
        Kind kind = Text;
        bool zeroPadded = true;     // numbers: two digits (three for the day of the year)
        bool upperCase = false;     // names
        QString text;
    };
    // One era of the locale: its dates (as astronomical years, start after
    // end for an era counted backwards), name and year form.
    struct Era {
        bool forward = true;
        int offset = 1;
        std::array<int, 3> start {};
        std::array<int, 3> end {};
        QString name;
        QList<DatePiece> format;    // Text, EraName, EraYear and plain fields
    };

    bool hourLeadingZero = true;
    QChar timeSeparator = u':';
    bool twelveHour = false;
    bool designatorBefore = false;
    QString amText;
    QString pmText;

    QList<DatePiece> datePieces;
    QList<Era> eras;
    std::array<QString, 7> dayNames, shortDayNames;
    std::array<QString, 12> monthNames, shortMonthNames;
};

} // namespace vsu
