// The formats of the status line, from the user's locale: the short date
// pattern as the system's C library gives it for that locale (Qt's own data
// where the system has none), with the locale's date separator, and a long time assembled from
// three settings (leading zero on the hour, the time separator, 12- or
// 24-hour clock with the designator before or after). Separators longer than
// one character fall back to "/" and ":".
#pragma once

#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace vsu {

// The locale the program writes dates and times in: the given one, except
// that C or POSIX (no locale set) counts as Spanish (Spain).
QLocale displayLocale(const QLocale &given);

// A C library date format (strftime's, as LC_TIME's d_fmt gives it) as a
// QDate pattern, its literal text quoted.
QString datePatternFromStrftime(const QByteArray &format);

// The short date pattern of a locale as the system's C library has it
// (LC_TIME's d_fmt), as a QDate pattern; empty when the system has no data
// for that locale.
QString systemShortDatePattern(const QString &localeName);

struct ClockFormat {
    QString datePattern;            // a QDate pattern, separators already applied
    bool namedDateFields = false;   // month or day names: format with the locale
    QLocale locale;
    bool hourLeadingZero = false;
    QChar timeSeparator = u':';
    bool twelveHour = false;
    bool designatorBefore = false;
    QString amText;
    QString pmText;

    // The C/POSIX locale counts as Spanish (Spain); any other as it is.
    static ClockFormat fromLocale(const QLocale &locale);

    QString timeText(QTime time) const;
    QString dateText(QDate date) const;
};

} // namespace vsu
