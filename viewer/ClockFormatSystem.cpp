// The clock's locale as the C library has it: chosen as every C program
// chooses it, its strings read as they stand.
#include "viewer/ClockFormat.h"

#include <cstdlib>

#include <langinfo.h>
#include <locale.h>

namespace vsu {

QLocale displayLocale(const QLocale &given)
{
    return given.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : given;
}

QByteArray timeLocaleName(const QByteArray &lcAll, const QByteArray &lcTime, const QByteArray &lang)
{
    for (const QByteArray &name : {lcAll, lcTime, lang}) {
        if (!name.isEmpty())
            return name;
    }
    return QByteArrayLiteral("C");
}

QByteArray timeLocaleName()
{
    return timeLocaleName(qgetenv("LC_ALL"), qgetenv("LC_TIME"), qgetenv("LANG"));
}

bool isCLocaleName(const QByteArray &name)
{
    const qsizetype end = name.indexOf('.');
    const QByteArray language = end < 0 ? name : name.first(end);
    return language == "C" || language == "POSIX";
}

std::optional<TimeLocaleStrings> readTimeLocale(const QByteArray &name)
{
    if (name.isEmpty()) // to the C library, "" means the environment's
        return std::nullopt;
    // The character set is the locale's own: its strings are written in it,
    // whatever this process's LC_CTYPE is.
    const locale_t data = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, name.constData(), locale_t(nullptr));
    if (!data)
        return std::nullopt;
    const auto item = [data](nl_item what) { return QByteArray(nl_langinfo_l(what, data)); };
    TimeLocaleStrings s;
    s.codeset = item(CODESET);
    s.timeFormat = item(T_FMT);
    s.timeFormatAmPm = item(T_FMT_AMPM);
    s.am = item(AM_STR);
    s.pm = item(PM_STR);
    s.dateFormat = item(D_FMT);
    s.era = item(ERA);
    s.eraDateFormat = item(ERA_D_FMT);
    for (int i = 0; i < 7; ++i) {
        s.dayNames[size_t(i)] = item(DAY_1 + i);
        s.shortDayNames[size_t(i)] = item(ABDAY_1 + i);
    }
    for (int i = 0; i < 12; ++i) {
        s.monthNames[size_t(i)] = item(MON_1 + i);
        s.shortMonthNames[size_t(i)] = item(ABMON_1 + i);
    }
    freelocale(data);
    return s;
}

ClockFormat ClockFormat::fromLocaleName(const QByteArray &name)
{
    // No locale chosen, or one the system does not have (a C program then
    // stays in C): the program is Spanish, so are its formats.
    std::optional<TimeLocaleStrings> strings;
    if (!isCLocaleName(name))
        strings = readTimeLocale(name);
    return fromStrings(strings ? *strings : spanishTimeLocale());
}

ClockFormat ClockFormat::system()
{
    return fromLocaleName(timeLocaleName());
}

} // namespace vsu
