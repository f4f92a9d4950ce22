// The status line: the time and date in the locale's formats, each read from
// the clock on its own, redrawn only when its text changes, and following a
// change of the locale from the next tick.
#include "platform/Fonts.h"
#include "controls/Label.h"
#include "controls/Timer.h"
#include "support/Fixtures.h"
#include "support/Watchers.h"
#include "viewer/ClockFormat.h"
#include "viewer/Unit1.h"

#include <QTemporaryDir>
#include <QtTest>
#include <QScopeGuard>
#include <QFile>
#include <QProcess>

using namespace vsu;


namespace {

// The main window at a fixed moment in a given locale, its help pages in a
// folder of its own.
struct ClockForm {
    ClockForm(const QString &locale, const QDateTime &now)
    {
        Form1Dependencies deps;
        deps.limits = test::quickLimits();
        deps.clock = [now] { return now; };
        deps.locale = [locale] { return QLocale(locale); };
        form = std::make_unique<TForm1>(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    }
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

} // namespace

class tst_Clock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void labelsReadTheClockSeparately();
    void localeChangeAppliesAtNextTick();
    void labelsRedrawOnlyOnChange();
    void systemShortDate_data();
    void systemShortDate();
    void strftimePatterns_data();
    void strftimePatterns();

private:
    QTemporaryDir m_noLocales;   // the system's locale data, as a machine without any has it
    QTemporaryDir m_locales;     // es_ES, en_GB and de_DE, made with localedef
};

void tst_Clock::initTestCase()
{
    installFontSubstitutes();
    // The C library reads locales from LOCPATH alone when it is set: the
    // tables below do not depend on which locales this machine has.
    qputenv("LOCPATH", QFile::encodeName(m_noLocales.path()));
    for (const char *name : {"es_ES", "en_GB", "de_DE"}) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QString::fromLatin1(name), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"),
                                                      m_locales.filePath(QString::fromLatin1(name) + QStringLiteral(".UTF-8"))});
        QVERIFY(localedef.waitForFinished(60000));
        QVERIFY2(localedef.exitCode() == 0, localedef.readAllStandardError().constData());
    }
}

// Catches: the locale's own time pattern used instead of the three settings
// (minutes without seconds, a time zone), a lost leading zero or designator,
// the designator on the wrong side, a multi-character separator kept.
void tst_Clock::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("timeText");
    QTest::addColumn<QString>("dateText");
    const QTime morning(9, 5, 7), evening(21, 5, 7), midnight(0, 0, 0);
    QTest::newRow("es_ES morning") << "es_ES" << morning << "9:05:07" << "9/1/26";
    QTest::newRow("es_ES evening") << "es_ES" << evening << "21:05:07" << "9/1/26";
    QTest::newRow("es_ES midnight") << "es_ES" << midnight << "0:00:00" << "9/1/26";
    QTest::newRow("en_US morning") << "en_US" << morning << "9:05:07 AM" << "1/9/26";
    QTest::newRow("en_US evening") << "en_US" << evening << "9:05:07 PM" << "1/9/26";
    QTest::newRow("en_US midnight") << "en_US" << midnight << "12:00:00 AM" << "1/9/26";
    QTest::newRow("de_DE morning") << "de_DE" << morning << "09:05:07" << "09.01.26";
    QTest::newRow("de_DE midnight") << "de_DE" << midnight << "00:00:00" << "09.01.26";
    QTest::newRow("ko_KR morning") << "ko_KR" << morning << "오전 9:05:07" << "26/1/9.";
    QTest::newRow("ko_KR evening") << "ko_KR" << evening << "오후 9:05:07" << "26/1/9.";
    QTest::newRow("ja_JP evening") << "ja_JP" << evening << "21:05:07" << "2026/01/09";
    QTest::newRow("fi_FI dot separator") << "fi_FI" << morning << "9.05.07" << "9.1.2026";
    QTest::newRow("fr_CA ' h ' separator") << "fr_CA" << morning << "09:05:07" << "2026-01-09";
    // No locale set: the program is Spanish, so are its formats.
    QTest::newRow("C") << "C" << evening << "21:05:07" << "9/1/26";
    QTest::newRow("POSIX") << "POSIX" << morning << "9:05:07" << "9/1/26";
    QTest::newRow("ar_EG marked separator") << "ar_EG" << evening << "9:05:07 م" << "9/1/2026";
}

void tst_Clock::formats()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, timeText);
    QFETCH(QString, dateText);
    ClockForm clock(locale, QDateTime(QDate(2026, 1, 9), time));
    TForm1 &form = *clock.form;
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
    QTemporaryDir dir;
    Form1Dependencies deps;
    deps.clock = [&readings] { return readings.takeFirst(); };
    deps.locale = [] { return QLocale(QStringLiteral("es_ES")); };
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("23:59:59"));
    QCOMPARE(form.Label2->text(), QStringLiteral("1/1/27"));
    QVERIFY(readings.isEmpty());
}

// Catches: formats read once for ever, or re-read on every tick.
void tst_Clock::localeChangeAppliesAtNextTick()
{
    QString current = QStringLiteral("es_ES");
    int reads = 0;
    QTemporaryDir dir;
    Form1Dependencies deps;
    deps.clock = [] { return QDateTime(QDate(2026, 1, 9), QTime(21, 5, 7)); };
    deps.locale = [&] { ++reads; return QLocale(current); };
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
    form.Timer2Timer();
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("21:05:07"));
    QCOMPARE(reads, 1);

    current = QStringLiteral("en_US");
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&form, &change);
    QCOMPARE(form.Label1->text(), QStringLiteral("21:05:07")); // not before the tick
    form.Timer2Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("9:05:07 PM"));
    QCOMPARE(form.Label2->text(), QStringLiteral("1/9/26"));
    QCOMPARE(reads, 2);
}

// Catches: labels redrawn every second although their text is the same.
void tst_Clock::labelsRedrawOnlyOnChange()
{
    QDateTime now(QDate(2026, 12, 15), QTime(10, 0, 0));
    QTemporaryDir dir;
    Form1Dependencies deps;
    deps.limits = test::quickLimits();
    deps.clock = [&now] { return now; };
    deps.locale = [] { return QLocale(QStringLiteral("es_ES")); };
    TForm1 form(test::testSettings(QStringLiteral("http://127.0.0.1:1"), test::installHelpPages(dir)), deps);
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

// Catches: a date in Qt's own idea of a locale's short form ("5/1/27")
// instead of the system's ("05/01/27"), or C not read as Spanish (Spain).
void tst_Clock::systemShortDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("es_ES") << "es_ES" << "05/01/27";
    QTest::newRow("en_GB") << "en_GB" << "05/01/27";
    QTest::newRow("de_DE") << "de_DE" << "05.01.2027";
    QTest::newRow("C") << "C" << "05/01/27";
}

void tst_Clock::systemShortDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, dateText);
    qputenv("LOCPATH", QFile::encodeName(m_locales.path()));
    const auto restore = qScopeGuard([this] { qputenv("LOCPATH", QFile::encodeName(m_noLocales.path())); });
    ClockForm clock(locale, QDateTime(QDate(2027, 1, 5), QTime(9, 5, 7)));
    clock.form->Timer2Timer();
    QCOMPARE(clock.form->Label2->text(), dateText);
}

// Catches: a C library date format misread: a field lost or doubled, its
// literal text read as pattern letters.
void tst_Clock::strftimePatterns_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("day month year") << QByteArray("%d/%m/%y") << "05/01/27";
    QTest::newRow("dots, full year") << QByteArray("%d.%m.%Y") << "05.01.2027";
    QTest::newRow("iso") << QByteArray("%Y-%m-%d") << "2027-01-05";
    QTest::newRow("%D") << QByteArray("%D") << "01/05/27";
    QTest::newRow("%F") << QByteArray("%F") << "2027-01-05";
    QTest::newRow("space-padded day") << QByteArray("%e/%m/%Y") << "5/01/2027";
    QTest::newRow("era forms") << QByteArray("%Ey.%Om.%Od") << "27.01.05";
    QTest::newRow("letters as text") << QByteArray("dia %d de %m") << "dia 05 de 01";
}

void tst_Clock::strftimePatterns()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, dateText);
    QCOMPARE(QLocale::c().toString(QDate(2027, 1, 5), datePatternFromStrftime(format)), dateText);
}

QTEST_MAIN(tst_Clock)
#include "tst_clock.moc"
