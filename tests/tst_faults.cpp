// The fault matrix at the level of the whole main window: for every way a
// server can misbehave, a camera click and then a refresh tick must end with
// exactly one complete per begin, the gauge at 100, the refresh timer armed,
// the right thing on screen, and the clock line ticking all along.
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "controls/Label.h"
#include "controls/Timer.h"
#include "support/FaultCases.h"
#include "support/Fixtures.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

using namespace vsu;
using test::Reply;

namespace {

const Camera &cibeles()
{
    return cameras()[48]; // Pza. Cibeles, 00028
}

// Counts clock readings and the longest pause between two ticks.
struct ClockWatch {
    QElapsedTimer elapsed;
    qint64 last = -1;
    qint64 longestGap = 0;
    int ticks = 0;
    bool second = false;

    QDateTime read()
    {
        if (!second) { // the first of the tick's two readings
            const qint64 now = elapsed.elapsed();
            if (last >= 0)
                longestGap = std::max(longestGap, now - last);
            last = now;
            ++ticks;
        }
        second = !second;
        return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)).addSecs(ticks);
    }
};

} // namespace

class tst_Faults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
    void matrix_data();
    void matrix();
    void failedReloadOfAPicture_data();
    void failedReloadOfAPicture();
    void unknownHost();
    void lookupThatNeverAnswers_data();
    void lookupThatNeverAnswers();
};

void tst_Faults::matrix_data()
{
    QTest::addColumn<int>("index");
    const QList<test::FaultCase> cases = test::faultCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

// Catches: any server behaviour that crashes the window, loses or doubles a
// notification, leaves the gauge short of 100 or the timer off, blocks the
// event loop, or has a click or a tick ask the server more than once (a
// request resent behind the user's back when a connection broke before any
// answer).
void tst_Faults::matrix()
{
    QFETCH(int, index);
    const test::FaultCase c = test::faultCases().at(index);
    test::TestServer server;
    server.setReply(test::kFaultPath, c.reply);
    server.setReply(test::kGoodPath, Reply{200, "image/jpeg", {}, test::makeJpeg(test::testPicture(64, 48)), Reply::Mode::Normal, 20});

    // Camera cases go through the camera item; local ones through the help
    // command, with the help folder where the case says.
    QTemporaryDir dir;
    const QString address = test::faultAddress(c, server);
    const bool local = !address.startsWith(QLatin1String("http"));
    QString imageServer = server.base();
    QString helpFolder = test::installHelpPages(dir);
    if (!local)
        imageServer = address.left(address.indexOf(QLatin1String("/camaras/")));
    else
        helpFolder = QFileInfo(QUrl::fromUserInput(address).toLocalFile()).path() + u'/';

    ClockWatch clock;
    clock.elapsed.start();
    Form1Dependencies deps;
    deps.limits = test::quickLimits();
    deps.clock = [&clock] { return clock.read(); };
    TForm1 form(test::testSettings(imageServer, helpFolder), deps);
    form.Timer2->setInterval(100);
    QSignalSpy begins(form.WebBrowser1, &WebBrowser::downloadBegin);
    QSignalSpy completes(form.WebBrowser1, &WebBrowser::downloadComplete);
    QTRY_COMPARE(completes.count(), 1); // the start page, whatever became of it

    if (local)
        form.Ayuda2Click();
    else
        form.CameraClick(cibeles());
    QTRY_COMPARE_WITH_TIMEOUT(completes.count(), 2, 5000);
    QCOMPARE(begins.count(), 2);
    QCOMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.Timer1->enabled() && form.Timer1->isTicking());
    const bool redirected = c.reply.status >= 300 && c.reply.status < 400 && c.reply.status != 304;
    const bool asksServer = !local && address.startsWith(server.base());
    if (asksServer && !redirected)
        QCOMPARE(server.count(test::kFaultPath), 1);
    QCOMPARE(form.WebBrowser1->shows(), c.shows);
    QCOMPARE(form.WebBrowser1->lastError().kind, c.failure);

    form.Timer1Timer(); // the refresh tick
    QTRY_COMPARE_WITH_TIMEOUT(completes.count(), 3, 5000);
    QCOMPARE(begins.count(), 3);
    if (asksServer && !redirected)
        QCOMPARE(server.count(test::kFaultPath), 2);
    QCOMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.Timer1->isTicking());
    QCOMPARE(form.WebBrowser1->shows(), c.shows);
    if (c.shows == WebBrowser::Shows::Image)
        QCOMPARE(form.WebBrowser1->isStale(), c.failure != LoadFailure::None);

    // The clock line went on throughout: it ticks again, and no pause
    // between ticks came anywhere near a second.
    const int ticks = clock.ticks;
    QTRY_VERIFY(clock.ticks > ticks);
    QVERIFY2(clock.longestGap < 1000, qPrintable(QString::number(clock.longestGap)));
    QCOMPARE(form.Label1->text().isEmpty(), false);
    QCoreApplication::processEvents();
    QCOMPARE(begins.count(), completes.count());
}

void tst_Faults::failedReloadOfAPicture_data()
{
    QTest::addColumn<int>("index");
    const QList<test::FaultCase> cases = test::faultCases();
    for (int i = 0; i < cases.size(); ++i) {
        if (cases[i].failure != LoadFailure::None && cases[i].target == QLatin1String(test::kFaultPath))
            QTest::newRow(cases[i].name) << i;
    }
}

// Catches: a reload failure that wipes the picture the user was watching, or
// hides that it is no longer current (a 304 to a reload that sent no
// validators among them); a notice that outlives a good reload.
void tst_Faults::failedReloadOfAPicture()
{
    QFETCH(int, index);
    const test::FaultCase c = test::faultCases().at(index);
    const Reply good{200, "image/jpeg", {}, test::makeJpeg(test::testPicture(64, 48)), Reply::Mode::Normal, 20};
    test::TestServer server;
    server.setReply(test::kFaultPath, good);
    server.setReply(test::kGoodPath, good);
    QTemporaryDir dir;
    TForm1 form(test::testSettings(server.base(), test::installHelpPages(dir)), {test::quickLimits()});
    QSignalSpy completes(form.WebBrowser1, &WebBrowser::downloadComplete);
    form.CameraClick(cibeles());
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    QTRY_COMPARE(completes.count(), 2);
    const QImage picture = form.WebBrowser1->image();

    server.setReply(test::kFaultPath, c.reply);
    form.Timer1Timer();
    QTRY_COMPARE_WITH_TIMEOUT(completes.count(), 3, 5000);
    QCOMPARE(form.Gauge1->progress(), 100);
    if (c.shows == WebBrowser::Shows::Page) {
        QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Page); // the server sent a page: it is shown
        return;
    }
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    QCOMPARE(form.WebBrowser1->image(), picture);
    QVERIFY(form.WebBrowser1->isStale());
    QVERIFY(form.WebBrowser1->staleText().contains(QStringLiteral("Imagen no actualizada")));

    server.setReply(test::kFaultPath, good);
    form.Timer1Timer();
    QTRY_COMPARE_WITH_TIMEOUT(completes.count(), 4, 5000);
    QVERIFY(!form.WebBrowser1->isStale());
}

// Catches: a name that does not resolve leaving the download open, the gauge
// short of 100 or the timer off. Looking a name up would send a query off
// this machine, so this case runs only inside a network namespace of its own
// (tests/support/isolated.sh), where the lookup fails at once.
void tst_Faults::unknownHost()
{
    if (qEnvironmentVariable("VSU_ISOLATED_NETWORK") != QLatin1String("1"))
        QSKIP("needs a network namespace of its own: see the isolated CTest entry");
    QTemporaryDir dir;
    TForm1 form(test::testSettings(QStringLiteral("http://camaras.invalid"), test::installHelpPages(dir)),
                {test::quickLimits()});
    QSignalSpy completes(form.WebBrowser1, &WebBrowser::downloadComplete);
    QTRY_COMPARE(completes.count(), 1);
    form.CameraClick(cibeles());
    QTRY_COMPARE(completes.count(), 2);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::ErrorPage);
    QCOMPARE(form.WebBrowser1->lastError().kind, LoadFailure::HostNotFound);
    QVERIFY(form.WebBrowser1->pageText().contains(QStringLiteral("No se encuentra el servidor «camaras.invalid»")));
    QCOMPARE(form.Gauge1->progress(), 100);
    form.Timer1Timer();
    QTRY_COMPARE(completes.count(), 3);
    QCOMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.Timer1->isTicking());
}

void tst_Faults::lookupThatNeverAnswers_data()
{
    QTest::addColumn<bool>("stopByHand");
    QTest::newRow("Detener") << true;
    QTest::newRow("no answer in time") << false;
}

// Catches: a load given up while its server's name is still being looked up
// that waits for the lookup to end, freezing the window for as long as the
// name server keeps silent (the C library's retries take ten seconds and
// more); a load that never ends. Runs only with a silent name server of
// its own (tests/support/silent_dns.sh).
void tst_Faults::lookupThatNeverAnswers()
{
    QFETCH(bool, stopByHand);
    if (qEnvironmentVariable("VSU_SILENT_DNS") != QLatin1String("1"))
        QSKIP("needs a silent name server: see the silent_dns CTest entry");
    QUdpSocket nameServer; // takes every query, answers none
    QVERIFY(nameServer.bind(QHostAddress::LocalHost, 53));
    QTemporaryDir dir;
    ClockWatch clock;
    clock.elapsed.start();
    Form1Dependencies deps;
    deps.limits = test::quickLimits();
    deps.limits.inactivityMs = 1000;
    deps.limits.deadlineMs = 2000;
    deps.clock = [&clock] { return clock.read(); };
    TForm1 form(test::testSettings(QStringLiteral("http://camaras.invalid"), test::installHelpPages(dir)), deps);
    form.Timer2->setInterval(50);
    QSignalSpy completes(form.WebBrowser1, &WebBrowser::downloadComplete);
    QTRY_COMPARE(completes.count(), 1);
    form.CameraClick(cibeles());
    QTRY_VERIFY(nameServer.hasPendingDatagrams()); // the lookup is under way
    if (stopByHand)
        form.DetenerImagendeCmara1Click();
    QTRY_COMPARE_WITH_TIMEOUT(completes.count(), 2, 4000);
    QCOMPARE(form.WebBrowser1->lastError().kind, stopByHand ? LoadFailure::Stopped : LoadFailure::Timeout);
    QCOMPARE(form.Gauge1->progress(), 100);
    const int ticks = clock.ticks;
    QTRY_VERIFY(clock.ticks > ticks + 2);
    QVERIFY2(clock.longestGap < 500, qPrintable(QString::number(clock.longestGap)));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
