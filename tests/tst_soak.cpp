// Hours of watching in one go: ten thousand refresh cycles against the local
// server, alternating new pictures, "not modified" answers and faults, with
// endless bodies and endless headers mixed in. Memory
// must stay flat and every cycle must pair its notifications. Run under
// AddressSanitizer, its leak check covers the whole run.
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "controls/Timer.h"
#include "catalogue/Catalogue.h"
#include "support/FaultCases.h"
#include "support/Fixtures.h"
#include "support/Memory.h"
#include "support/TestServer.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vsu;
using test::Reply;
using test::memoryInUse;
using test::residentBytes;

namespace {

// Lets the event loop run until count reaches n, without sleeping between
// checks (a soak of ten thousand cycles cannot afford a poll interval each).
// Objects given up with deleteLater go as they would in the program's own
// event loop: a test that never returns to one would keep them all.
bool waitForCount(const int &count, int n, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (count < n && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return count == n;
}

int cyclesWanted(const char *variable = "VSU_SOAK_CYCLES", int otherwise = 10000)
{
    const int fromEnv = qEnvironmentVariableIntValue(variable);
    return fromEnv > 0 ? fromEnv : otherwise;
}

// The main window on the test server, with plain counts of the loads it
// began and ended: a spy would keep a record of every one of them.
struct CountedWindow {
    explicit CountedWindow(const QString &server)
        : form(test::testSettings(server, test::installHelpPages(dir)), {test::quickLimits()})
    {
        QObject::connect(form.WebBrowser1, &WebBrowser::downloadBegin, &form, [this] { ++begins; });
        QObject::connect(form.WebBrowser1, &WebBrowser::downloadComplete, &form, [this] { ++completes; });
    }
    QTemporaryDir dir;
    TForm1 form;
    int begins = 0;
    int completes = 0;
};

} // namespace

class tst_Soak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
    void tenThousandRefreshes();
    void switchingAmongServers();
};

// Catches: memory that grows with every refresh (pictures, replies, timers or
// pages kept), and pairing that slips after thousands of cycles.
void tst_Soak::tenThousandRefreshes()
{
    const int cycles = cyclesWanted();
    const QList<QByteArray> pictures{test::makeJpeg(test::testPicture(704, 576, QColor(40, 90, 160))),
                                     test::makeJpeg(test::testPicture(704, 576, QColor(160, 90, 40)))};
    const QByteArray truncated = pictures[0].left(pictures[0].size() / 3);
    int served = 0;
    test::TestServer server;
    server.setHandler("/camaras/images/real/Camara00028.jpg", [&](const test::Request &request) {
        const int n = served++;
        Reply r;
        // Now and then a hostile answer: a body or a header without end.
        if (n % 250 == 125) {
            r.mode = Reply::Mode::HugeHeader;
            return r;
        }
        if (n % 50 == 20) {
            r.mode = Reply::Mode::Endless;
            return r;
        }
        switch (n % 6) {
        case 0: case 3: // a new picture
            r.body = pictures[n % 2];
            r.headers = {{"ETag", "\"" + QByteArray::number(n) + "\""}};
            break;
        case 1: case 4: // unchanged
            r.status = request.headers.contains("if-none-match") ? 304 : 200;
            r.body = r.status == 200 ? pictures[0] : QByteArray();
            r.headers = {{"ETag", request.headers.value("if-none-match", "\"x\"")}};
            break;
        case 2:
            r.status = 503;
            r.contentType = "text/html";
            r.body = "<html><body>Busy</body></html>";
            break;
        default:
            r.body = (n / 6) % 2 ? truncated : QByteArray(2000, 'g');
            break;
        }
        return r;
    });
    CountedWindow window(server.base());
    TForm1 &form = window.form;
    const int &begins = window.begins, &completes = window.completes;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(completes, 1);
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(completes, 2);
    form.Timer1->setInterval(24 * 3600 * 1000); // the test ticks by hand

    qint64 baseline = 0, residentAt100 = 0;
    for (int i = 0; i < cycles; ++i) {
        server.clearRequests();
        if (i % 10 == 9)
            form.CameraClick(cameras()[48]); // now and then the user picks the camera again
        else
            form.Timer1Timer();
        QVERIFY2(waitForCount(completes, i + 3), qPrintable(QStringLiteral("cycle %1").arg(i)));
        QCOMPARE(form.Gauge1->progress(), 100);
        if (i == 99) {
            baseline = memoryInUse();
            residentAt100 = residentBytes();
        }
    }
    QCoreApplication::processEvents();
    QCOMPARE(begins, completes);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    const qint64 end = memoryInUse();
    qInfo("resident memory: %.1f MB after 100 cycles, %.1f MB after %d",
          residentAt100 / 1048576.0, residentBytes() / 1048576.0, cycles);
    if (test::measuresLiveHeap())
        qInfo("live heap: %.2f MB after 100 cycles, %.2f MB after %d", baseline / 1048576.0, end / 1048576.0, cycles);
    QVERIFY2(end - baseline < 5 * 1024 * 1024,
             qPrintable(QStringLiteral("grew by %1 bytes").arg(end - baseline)));
}

// Catches: memory that creeps while the user goes from camera to camera
// among servers that answer, fail, redirect to another host, or stall and
// are left behind for the next camera (transfers cancelled, decodes
// dropped, connections closed on every kind of ending).
void tst_Soak::switchingAmongServers()
{
    const int cycles = cyclesWanted("VSU_SOAK_SWITCHES", 3000);
    const QList<QByteArray> pictures{test::makeJpeg(test::testPicture(704, 576, QColor(40, 90, 160))),
                                     test::makeJpeg(test::testPicture(704, 576, QColor(160, 90, 40)))};
    test::TestServer elsewhere;
    elsewhere.setReply("/x.jpg", test::jpegReply(pictures[1]));
    test::TestServer server;
    int served = 0;
    // Four cameras, four kinds of server behind them.
    const QList<int> chosen{48, 10, 20, 30};
    QList<QByteArray> paths;
    for (int index : chosen)
        paths << QUrl(imageAddress(server.base(), cameras()[index].number)).path().toLatin1();
    server.setHandler(paths[0], [&](const test::Request &) { return test::jpegReply(pictures[served++ % 2]); });
    server.setHandler(paths[1], [&](const test::Request &) {
        Reply r;
        if (served++ % 2) {
            r.mode = Reply::Mode::Close;
        } else {
            r.status = 503;
            r.contentType = "text/html";
            r.body = "<html><body><h1>Servicio no disponible</h1><p>Vuelva a intentarlo.</p></body></html>";
        }
        return r;
    });
    server.setHandler(paths[2], [&](const test::Request &) {
        ++served;
        return test::redirectTo(elsewhere.url(QStringLiteral("/x.jpg")).toLatin1());
    });
    server.setHandler(paths[3], [&](const test::Request &) {
        ++served;
        Reply r = test::jpegReply(pictures[0]);
        r.mode = Reply::Mode::StallMidBody; // left behind for the next camera
        return r;
    });
    CountedWindow window(server.base());
    TForm1 &form = window.form;
    const int &begins = window.begins, &completes = window.completes;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(completes, 1);
    form.Timer1->setInterval(24 * 3600 * 1000); // only the user's choices load

    qint64 residentEarly = 0, heapEarly = 0;
    for (int i = 0; i < cycles; ++i) {
        const int kind = i % int(chosen.size());
        server.clearRequests(); // the servers' records are the test's, not the program's
        elsewhere.clearRequests();
        const int before = served;
        form.CameraClick(cameras()[chosen[kind]]);
        if (kind == 3) {
            QVERIFY2(waitForCount(served, before + 1), qPrintable(QStringLiteral("cycle %1").arg(i)));
        } else {
            // This load's end: every earlier one (a stalled one left behind
            // included) ends before it.
            QVERIFY2(waitForCount(completes, i + 2),
                     qPrintable(QStringLiteral("cycle %1: %2 begun, %3 ended").arg(i).arg(begins).arg(completes)));
        }
        if (i == 299) {
            residentEarly = residentBytes();
            heapEarly = memoryInUse();
        }
    }
    form.CameraClick(cameras()[chosen[0]]);
    QVERIFY(waitForCount(completes, cycles + 2));
    QCOMPARE(begins, completes);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    const qint64 residentEnd = residentBytes();
    const qint64 heapEnd = memoryInUse();
    qInfo("resident memory: %.1f MB after 300 camera changes, %.1f MB after %d", residentEarly / 1048576.0,
          residentEnd / 1048576.0, cycles);
    qInfo("in use: %.2f MB after 300, %.2f MB after %d", heapEarly / 1048576.0, heapEnd / 1048576.0, cycles);
    QVERIFY2(heapEnd - heapEarly < 2 * 1024 * 1024,
             qPrintable(QStringLiteral("grew by %1 bytes").arg(heapEnd - heapEarly)));
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
