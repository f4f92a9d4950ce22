// The status line: the time and date in the formats of the system's time
// locale, read from the C library, each label reading the clock on its own,
// redrawn only when its text changes, and following a change of the locale
// from the next tick.
#include "platform/Fonts.h"
#include "controls/Label.h"
#include "controls/Timer.h"
#include "support/Fixtures.h"
#include "support/Watchers.h"
#include "viewer/ClockFormat.h"
#include "viewer/ImageCanvas.h"
#include "viewer/Unit1.h"

#include <QTemporaryDir>
#include <QtTest>
#include <QScopeGuard>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

using namespace vsu;

Q_DECLARE_METATYPE(vsu::TimeLocaleStrings)

namespace {

const QDateTime kMorning(QDate(2027, 1, 5), QTime(9, 5, 7));   // a Tuesday
const QDateTime kEvening(QDate(2027, 1, 5), QTime(21, 5, 7));

// The locales the tests read through the C library, made with localedef.
struct BuiltLocale {
    const char *source;
    const char *charmap;
    const char *name;
};
const BuiltLocale kBuiltLocales[] = {
    {"es_ES", "UTF-8", "es_ES.UTF-8"}, {"en_US", "UTF-8", "en_US.UTF-8"}, {"ja_JP", "UTF-8", "ja_JP.UTF-8"},
    {"ko_KR", "UTF-8", "ko_KR.UTF-8"}, {"zh_CN", "UTF-8", "zh_CN.UTF-8"}, {"de_DE", "UTF-8", "de_DE.UTF-8"},
    {"tr_TR", "UTF-8", "tr_TR.UTF-8"}, {"ar_EG", "UTF-8", "ar_EG.UTF-8"}, {"th_TH", "UTF-8", "th_TH.UTF-8"},
    {"ja_JP", "EUC-JP", "ja_JP.EUC-JP"}, {"de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"},
};

// The main window at a fixed moment, its help pages in a folder of its own,
// its clock formats as given (the environment's when none are).
struct ClockForm {
    explicit ClockForm(std::function<QDateTime()> clock, std::function<ClockFormat()> formats = {})
    {
        Form1Dependencies deps;
        deps.limits = test::quickLimits();
        deps.clock = std::move(clock);
        if (formats)
            deps.clockFormat = std::move(formats);
        form = std::make_unique<TForm1>(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    }
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

// Strings as the C library gives them, the rest Spanish (Spain)'s.
TimeLocaleStrings strings(const QByteArray &timeFormat, const QByteArray &amPmFormat, const QByteArray &am,
                          const QByteArray &pm, const QByteArray &dateFormat)
{
    TimeLocaleStrings s = spanishTimeLocale();
    s.timeFormat = timeFormat;
    s.timeFormatAmPm = amPmFormat;
    s.am = am;
    s.pm = pm;
    s.dateFormat = dateFormat;
    return s;
}

QByteArray eucJp(const char *utf8)
{
    // Made by the C library's own converter, as localedef would store it.
    const iconv_t cd = iconv_open("EUC-JP", "UTF-8");
    QByteArray in(utf8);
    QByteArray out(in.size() * 2 + 8, '\0');
    char *from = in.data(), *to = out.data();
    size_t fromLeft = size_t(in.size()), toLeft = size_t(out.size());
    const size_t result = iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    return result == size_t(-1) ? QByteArray() : out.first(to - out.data());
}

// The date as the C library itself writes the locale's d_fmt.
QString cLibraryDate(const QByteArray &name, QDate date)
{
    const locale_t data = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, name.constData(), locale_t(nullptr));
    if (!data)
        return {};
    std::tm tm {};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_wday = date.dayOfWeek() % 7;
    tm.tm_yday = date.dayOfYear() - 1;
    char out[256];
    const size_t n = strftime_l(out, sizeof out, "%x", &tm, data);
    freelocale(data);
    return QString::fromUtf8(out, qsizetype(n));
}

} // namespace

class tst_Clock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void clockFromStrings_data();
    void clockFromStrings();
    void dateForms_data();
    void dateForms();
    void unreadableLocales_data();
    void unreadableLocales();
    void localeName_data();
    void localeName();
    void systemLocales_data();
    void systemLocales();
    void windowInLocale_data();
    void windowInLocale();
    void labelsReadTheClockSeparately();
    void localeChangeAppliesAtNextTick();
    void labelsRedrawOnlyOnChange();
    void staleNoticeInTheClockFormats();

private:
    void needLocales();
    QTemporaryDir m_locales;   // LOCPATH: the C library reads these locales and no others
    QString m_localedefMissing;
};

void tst_Clock::initTestCase()
{
    installFontSubstitutes();
    // The C library reads locales from LOCPATH alone when it is set: what the
    // tests read does not depend on which locales this machine has.
    qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty()) {
        m_localedefMissing = QStringLiteral("localedef is not installed (Debian package libc-bin): no locales to read");
        return;
    }
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const BuiltLocale &l : kBuiltLocales) {
        auto run = std::make_unique<QProcess>();
        run->start(QStringLiteral("localedef"), {QStringLiteral("-i"), QString::fromLatin1(l.source), QStringLiteral("-f"),
                                                 QString::fromLatin1(l.charmap), m_locales.filePath(QString::fromLatin1(l.name))});
        runs.push_back(std::move(run));
    }
    for (auto &run : runs) {
        QVERIFY(run->waitForFinished(120000));
        QVERIFY2(run->exitCode() == 0, run->readAllStandardError().constData());
    }
}

void tst_Clock::init()
{
    // Each test chooses its locale for itself.
    for (const char *name : {"LC_ALL", "LC_TIME", "LANG"})
        qunsetenv(name);
}

void tst_Clock::needLocales()
{
    if (!m_localedefMissing.isEmpty())
        QSKIP(qPrintable(m_localedefMissing));
}

// Catches: the locale's own time pattern written instead of the three
// settings (words between the fields, a time zone), a lost or invented
// leading zero, a 12-hour clock missed or its designator on the wrong side,
// a multi-character separator kept, a date decoded byte by byte, an era's
// year miscounted.
void tst_Clock::clockFromStrings_data()
{
    QTest::addColumn<TimeLocaleStrings>("locale");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");
    QTest::addColumn<QString>("date");
    const QByteArray none;
    QTest::newRow("es_ES") << strings("%T", none, none, none, "%d/%m/%y") << "09:05:07" << "21:05:07" << "05/01/27";
    QTest::newRow("en_US %r") << strings("%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y") << "09:05:07 AM"
                              << "09:05:07 PM" << "01/05/2027";
    QTest::newRow("ja_JP words") << strings("%H時%M分%S秒", "%p%I時%M分%S秒", "午前", "午後", "%Y年%m月%d日")
                                 << "09:05:07" << "21:05:07" << "2027年01月05日";
    TimeLocaleStrings euc = strings(eucJp("%H時%M分%S秒"), eucJp("%p%I時%M分%S秒"), eucJp("午前"), eucJp("午後"),
                                    eucJp("%Y年%m月%d日"));
    euc.codeset = "EUC-JP";
    QTest::newRow("ja_JP in EUC-JP") << euc << "09:05:07" << "21:05:07" << "2027年01月05日";
    QTest::newRow("ko_KR") << strings("%H시 %M분 %S초", "%p %I시 %M분 %S초", "오전", "오후", "%Y년 %m월 %d일")
                           << "09:05:07" << "21:05:07" << "2027년 01월 05일";
    QTest::newRow("zh_HK before") << strings("%p %I時%M分%S秒 %Z", "%p %I:%M:%S", "上午", "下午", "%Y年%m月%d日 %A")
                                  << "上午 09:05:07" << "下午 09:05:07" << "2027年01月05日 martes";
    QTest::newRow("ta_IN before, zone after") << strings("%p %I:%M:%S %Z", "%p %I:%M:%S", "காலை", "மாலை", "%-d/%-m/%Y")
                                              << "காலை 09:05:07" << "மாலை 09:05:07" << "5/1/2027";
    QTest::newRow("ar_EG zone before") << strings("%Z %I:%M:%S %p", "%Z %I:%M:%S %p", "ص", "م", "%d %b, %Y")
                                       << "09:05:07 ص" << "09:05:07 م" << "05 ene, 2027";
    QTest::newRow("am_ET %l") << strings("%l:%M:%S %p", "%l:%M:%S %p", "ጡዋት", "ከሰዓት", "%d/%m/%Y")
                              << "9:05:07 ጡዋት" << "9:05:07 ከሰዓት" << "05/01/2027";
    QTest::newRow("ar_SA %k") << strings("%k:%M:%S", "%k:%M:%S", none, none, "%A %e %B %Y") << "9:05:07"
                              << "21:05:07" << "martes 5 enero 2027";
    QTest::newRow("%-H") << strings("%-H:%M:%S", none, none, none, "%d/%m/%y") << "9:05:07" << "21:05:07" << "05/01/27";
    QTest::newRow("fi_FI dots") << strings("%H.%M.%S", none, none, none, "%d.%m.%Y") << "09.05.07" << "21.05.07"
                                << "05.01.2027";
    QTest::newRow("gd_GB %r, no t_fmt_ampm") << strings("%r", none, "m", "f", "%d/%m/%y") << "09:05:07 m"
                                            << "09:05:07 f" << "05/01/27";
    QTest::newRow("12-hour from t_fmt_ampm") << strings(none, "%I:%M:%S %p", "AM", "PM", "%d/%m/%y")
                                             << "09:05:07 AM" << "09:05:07 PM" << "05/01/27";
    QTest::newRow("designator placed by t_fmt_ampm") << strings("%I:%M:%S", "%p %I:%M:%S", "AM", "PM", "%d/%m/%y")
                                                     << "AM 09:05:07" << "PM 09:05:07" << "05/01/27";
    QTest::newRow("two-character separators") << strings("%H::%M::%S", none, none, none, "%d. %m. %Y")
                                              << "09:05:07" << "21:05:07" << "05/01/2027";
    QTest::newRow("the same word between") << strings("%Hh%Mh%S", none, none, none, "%d de %m de %Y")
                                           << "09:05:07" << "21:05:07" << "05 de 01 de 2027";
    QTest::newRow("unknown forms dropped") << strings("%Q%H:%M:%S%", none, none, none, "%d/%m/%y%Q%")
                                           << "09:05:07" << "21:05:07" << "05/01/27";
    TimeLocaleStrings thai = strings("%H:%M:%S", "%I:%M:%S %p", "AM", "PM", "%d/%m/%Ey");
    thai.era = "+:1:-543/01/01:+*:พ.ศ.:%EC %Ey";
    QTest::newRow("th_TH Buddhist era") << thai << "09:05:07" << "21:05:07" << "05/01/2570";
    TimeLocaleStrings reiwa = strings("%H時%M分%S秒", none, none, none, "%Ex");
    reiwa.era = "+:2:2020/01/01:+*:令和:%EC%Ey年;+:1:2019/05/01:2019/12/31:令和:%EC元年";
    reiwa.eraDateFormat = "%EY%m月%d日";
    QTest::newRow("ja_JP era date") << reiwa << "09:05:07" << "21:05:07" << "令和9年01月05日";
    TimeLocaleStrings noEra = reiwa;
    noEra.era = "+:1:1989/01/08:1989/12/31:平成:%EC元年";
    QTest::newRow("no era for the date") << noEra << "09:05:07" << "21:05:07" << "202701月05日";
}

void tst_Clock::clockFromStrings()
{
    QFETCH(TimeLocaleStrings, locale);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    QFETCH(QString, date);
    const std::optional<ClockFormat> clock = ClockFormat::parse(locale);
    QVERIFY(clock);
    QCOMPARE(clock->timeText(kMorning.time()), morning);
    QCOMPARE(clock->timeText(kEvening.time()), evening);
    QCOMPARE(clock->dateText(kMorning.date()), date);
}

// Catches: a C library date format misread: a field lost or doubled, its
// literal text read as fields, an era or alternative-digit form lost.
void tst_Clock::dateForms_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("iso") << QByteArray("%Y-%m-%d") << "2027-01-05";
    QTest::newRow("%D") << QByteArray("%D") << "01/05/27";
    QTest::newRow("%F") << QByteArray("%F") << "2027-01-05";
    QTest::newRow("%e unpadded") << QByteArray("%e/%m/%Y") << "5/01/2027";
    QTest::newRow("era forms without an era") << QByteArray("%Ey.%Om.%Od") << "27.01.05";
    QTest::newRow("letters as text") << QByteArray("dia %d de %m") << "dia 05 de 01";
    QTest::newRow("names, upper case") << QByteArray("%a %d %^b") << "mar 05 ENE";
    QTest::newRow("day of year, weekdays") << QByteArray("%j %u %w") << "005 2 2";
    QTest::newRow("widths read past") << QByteArray("%10d/%_5m/%Y") << "05/1/2027";
}

void tst_Clock::dateForms()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, dateText);
    const std::optional<ClockFormat> clock = ClockFormat::parse(strings("%T", {}, {}, {}, format));
    QVERIFY(clock);
    QCOMPARE(clock->dateText(kMorning.date()), dateText);
}

// Catches: a replacement mark from decoding, a crash or a clock nobody can
// read (no time, no date, a label past the window) on a locale's strings
// that make no clock: the whole clock is then Spanish (Spain)'s.
void tst_Clock::unreadableLocales_data()
{
    QTest::addColumn<TimeLocaleStrings>("locale");
    const QByteArray none;
    QTest::newRow("not UTF-8") << strings("%T", none, none, none, "%Y\xE5\xB9%m/%d");
    TimeLocaleStrings cut = strings("%T", none, none, none, "%Y/%m/%d\xE5\xB9");
    QTest::newRow("cut-off character") << cut;
    TimeLocaleStrings badName = strings("%T", none, none, none, "%d %b %Y");
    badName.shortMonthNames[0] = "\xFF\xFE";
    QTest::newRow("a name not UTF-8") << badName;
    TimeLocaleStrings euc = strings("%T", none, none, none, "%Y\xA4%m");
    euc.codeset = "EUC-JP";
    QTest::newRow("not EUC-JP") << euc;
    TimeLocaleStrings unknown = strings("%T", none, none, none, "%d/%m/%Y");
    unknown.codeset = "NO-SUCH-CHARSET";
    QTest::newRow("unknown character set") << unknown;
    QTest::newRow("1,000-character t_fmt") << strings("%H:%M:%S" + QByteArray(992, 'x'), none, none, none, "%d/%m/%Y");
    QTest::newRow("1,000-character d_fmt") << strings("%T", none, none, none, "%d/%m/%Y" + QByteArray(992, 'x'));
    QTest::newRow("a date past the label") << strings("%T", none, none, none, "%A %A %A %A %A %A");
    QTest::newRow("a designator past the label") << strings("%r", "%I:%M:%S %p", QByteArray(40, 'a'), "PM", "%d/%m/%Y");
    QTest::newRow("no hour") << strings("%M:%S", "%M:%S %p", "AM", "PM", "%d/%m/%Y");
    QTest::newRow("no date") << strings("%T", none, none, none, "%H %Z %Q");
    QTest::newRow("all empty") << strings(none, none, none, none, none);
}

void tst_Clock::unreadableLocales()
{
    QFETCH(TimeLocaleStrings, locale);
    QVERIFY(!ClockFormat::parse(locale));
    const ClockFormat clock = ClockFormat::fromStrings(locale);
    QCOMPARE(clock.timeText(kEvening.time()), QStringLiteral("21:05:07"));
    QCOMPARE(clock.dateText(kEvening.date()), QStringLiteral("05/01/27"));
}

// Catches: the locale chosen by another rule than the C library's (LC_TIME
// before LC_ALL, an empty value taken as a name), C.UTF-8 not seen as C.
void tst_Clock::localeName_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isC");
    QTest::newRow("LC_ALL first") << QByteArray("ja_JP.UTF-8") << QByteArray("es_ES.UTF-8") << QByteArray("en_US.UTF-8")
                                  << QByteArray("ja_JP.UTF-8") << false;
    QTest::newRow("then LC_TIME") << QByteArray() << QByteArray("es_ES.UTF-8") << QByteArray("en_US.UTF-8")
                                  << QByteArray("es_ES.UTF-8") << false;
    QTest::newRow("then LANG") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << QByteArray("en_US.UTF-8")
                               << false;
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray("C") << true;
    QTest::newRow("C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << QByteArray("de_DE.UTF-8")
                             << QByteArray("C.UTF-8") << true;
    QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray() << QByteArray() << QByteArray("POSIX") << true;
}

void tst_Clock::localeName()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QByteArray, name);
    QFETCH(bool, isC);
    QCOMPARE(timeLocaleName(lcAll, lcTime, lang), name);
    QCOMPARE(isCLocaleName(name), isC);
}

// Catches: the strings read from another category than the time's, in
// another character set than the locale's, or a locale that is not
// installed taken for something else than C.
void tst_Clock::systemLocales_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("evening");
    QTest::addColumn<QString>("date");
    QTest::newRow("es_ES") << QByteArray("es_ES.UTF-8") << "09:05:07" << "21:05:07" << "05/01/27";
    QTest::newRow("en_US") << QByteArray("en_US.UTF-8") << "09:05:07 AM" << "09:05:07 PM" << "01/05/2027";
    QTest::newRow("ja_JP") << QByteArray("ja_JP.UTF-8") << "09:05:07" << "21:05:07" << "2027年01月05日";
    QTest::newRow("ja_JP EUC-JP") << QByteArray("ja_JP.EUC-JP") << "09:05:07" << "21:05:07" << "2027年01月05日";
    QTest::newRow("ko_KR") << QByteArray("ko_KR.UTF-8") << "09:05:07" << "21:05:07" << "2027년 01월 05일";
    QTest::newRow("zh_CN") << QByteArray("zh_CN.UTF-8") << "09:05:07" << "21:05:07" << "2027年01月05日";
    QTest::newRow("de_DE") << QByteArray("de_DE.UTF-8") << "09:05:07" << "21:05:07" << "05.01.2027";
    QTest::newRow("de_DE Latin-1") << QByteArray("de_DE.ISO-8859-1") << "09:05:07" << "21:05:07" << "05.01.2027";
    QTest::newRow("tr_TR") << QByteArray("tr_TR.UTF-8") << "09:05:07" << "21:05:07" << "05-01-2027";
    QTest::newRow("ar_EG") << QByteArray("ar_EG.UTF-8") << "09:05:07 ص" << "09:05:07 م" << "05 ينا, 2027";
    QTest::newRow("th_TH") << QByteArray("th_TH.UTF-8") << "09:05:07" << "21:05:07" << "05/01/2570";
    QTest::newRow("C") << QByteArray("C") << "09:05:07" << "21:05:07" << "05/01/27";
    QTest::newRow("not installed") << QByteArray("xx_XX.UTF-8") << "09:05:07" << "21:05:07" << "05/01/27";
}

void tst_Clock::systemLocales()
{
    needLocales();
    QFETCH(QByteArray, name);
    QFETCH(QString, morning);
    QFETCH(QString, evening);
    QFETCH(QString, date);
    const ClockFormat clock = ClockFormat::fromLocaleName(name);
    QCOMPARE(clock.timeText(kMorning.time()), morning);
    QCOMPARE(clock.timeText(kEvening.time()), evening);
    QCOMPARE(clock.dateText(kMorning.date()), date);
    // Where the separator rule changes nothing, the date is the C library's
    // own (an era's year included).
    if (name.endsWith(".UTF-8") && !isCLocaleName(name) && name != "xx_XX.UTF-8")
        QCOMPARE(clock.dateText(kMorning.date()), cLibraryDate(name, kMorning.date()));
}

// Catches: the real window's labels following another locale than the one
// a C program's time follows (Qt's choice, LANG before LC_TIME), or not the
// C library's strings.
void tst_Clock::windowInLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("ja_JP") << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << "09:05:07"
                           << "2027年01月05日";
    QTest::newRow("en_US") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << "09:05:07 AM"
                           << "01/05/2027";
    QTest::newRow("es_ES") << QByteArray() << QByteArray() << QByteArray("es_ES.UTF-8") << "09:05:07" << "05/01/27";
    QTest::newRow("LC_TIME over LANG") << QByteArray() << QByteArray("es_ES.UTF-8") << QByteArray("en_US.UTF-8")
                                       << "09:05:07" << "05/01/27";
    QTest::newRow("LC_ALL over LC_TIME") << QByteArray("ja_JP.UTF-8") << QByteArray("en_US.UTF-8")
                                         << QByteArray("en_US.UTF-8") << "09:05:07" << "2027年01月05日";
    QTest::newRow("not installed") << QByteArray() << QByteArray() << QByteArray("xx_XX.UTF-8") << "09:05:07"
                                   << "05/01/27";
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << "09:05:07" << "05/01/27";
}

void tst_Clock::windowInLocale()
{
    needLocales();
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, timeText);
    QFETCH(QString, dateText);
    // Set, and set empty: an empty variable counts as not set.
    qputenv("LC_ALL", lcAll);
    qputenv("LC_TIME", lcTime);
    qputenv("LANG", lang);
    ClockForm clock([] { return kMorning; });
    TForm1 &form = *clock.form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Label1->text(), QStringLiteral("_"));
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), timeText);
    QCOMPARE(form.Label2->text(), dateText);
    // Each label exactly as wide as its text, from its designed left edge.
    QCOMPARE(form.Label1->geometry(), QRect(QPoint(8, 360), labelTextExtent(form.Label1->font(), timeText)));
    QCOMPARE(form.Label2->geometry(), QRect(QPoint(352, 360), labelTextExtent(form.Label2->font(), dateText)));
}

// Catches: one clock reading shared by both labels.
void tst_Clock::labelsReadTheClockSeparately()
{
    QList<QDateTime> readings{QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)),
                              QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 1))};
    ClockForm clock([&readings] { return readings.takeFirst(); });
    clock.form->Timer2Timer();
    QCOMPARE(clock.form->Label1->text(), QStringLiteral("23:59:59"));
    QCOMPARE(clock.form->Label2->text(), QStringLiteral("01/01/27"));
    QVERIFY(readings.isEmpty());
}

// Catches: formats read once for ever, or re-read on every tick.
void tst_Clock::localeChangeAppliesAtNextTick()
{
    TimeLocaleStrings current = spanishTimeLocale();
    int reads = 0;
    ClockForm clock([] { return kEvening; }, [&] { ++reads; return ClockFormat::fromStrings(current); });
    TForm1 &form = *clock.form;
    form.Timer2Timer();
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("21:05:07"));
    QCOMPARE(reads, 1);

    current = strings("%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y");
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&form, &change);
    QCOMPARE(form.Label1->text(), QStringLiteral("21:05:07")); // not before the tick
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("09:05:07 PM"));
    QCOMPARE(form.Label2->text(), QStringLiteral("01/05/2027"));
    QCOMPARE(reads, 2);
}

// Catches: labels redrawn every second although their text is the same.
void tst_Clock::labelsRedrawOnlyOnChange()
{
    QDateTime now(QDate(2026, 12, 15), QTime(10, 0, 0));
    ClockForm clock([&now] { return now; });
    TForm1 &form = *clock.form;
    form.Timer2->setEnabled(false); // the test ticks by hand
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Timer2Timer();
    QCoreApplication::processEvents();
    test::PaintCounter time(form.Label1), date(form.Label2);

    now = now.addSecs(1);
    form.Timer2Timer();
    QTRY_COMPARE(time.paints, 1);
    QCOMPARE(date.paints, 0);
    form.Timer2Timer(); // same second again
    QCoreApplication::processEvents();
    QCOMPARE(time.paints, 1);
    QCOMPARE(date.paints, 0);

    now = QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0));
    form.Timer2Timer();
    QTRY_COMPARE(date.paints, 1);
    QCOMPARE(form.Label2->text(), QStringLiteral("16/12/26"));
}

// Catches: the notice over a picture that could not be refreshed telling its
// time in other formats than the status line under it.
void tst_Clock::staleNoticeInTheClockFormats()
{
    const ClockFormat us = ClockFormat::fromStrings(strings("%r", "%I:%M:%S %p", "AM", "PM", "%m/%d/%Y"));
    QCOMPARE(staleNoticeText(kEvening, kEvening.date(), us),
             QStringLiteral("Imagen no actualizada: el servidor no responde bien. Última carga correcta: las 09:05:07 PM."));
    QCOMPARE(staleNoticeText(kEvening, kEvening.date().addDays(1), us),
             QStringLiteral("Imagen no actualizada: el servidor no responde bien. Última carga correcta: 01/05/2027 09:05:07 PM."));
}

QTEST_MAIN(tst_Clock)
#include "tst_clock.moc"
