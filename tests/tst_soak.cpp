// Hours of watching in one go: ten thousand refresh cycles against the local
// server, alternating new pictures, "not modified" answers and faults, with
// endless bodies and endless headers mixed in. Memory
// must stay flat and every cycle must pair its notifications. Run under
// AddressSanitizer, its leak check covers the whole run.
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "controls/Timer.h"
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
bool waitForCount(const int &count, int n, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (count < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return count == n;
}

int cyclesWanted()
{
    const int fromEnv = qEnvironmentVariableIntValue("VSU_SOAK_CYCLES");
    return fromEnv > 0 ? fromEnv : 10000;
}

} // namespace

class tst_Soak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installFontSubstitutes(); }
    void tenThousandRefreshes();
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
    QTemporaryDir dir;
    TForm1 form(test::testSettings(server.base(), test::installHelpPages(dir)), {test::quickLimits()});
    // Plain counters: a spy would keep a record of every one of them.
    int begins = 0, completes = 0;
    connect(form.WebBrowser1, &WebBrowser::downloadBegin, this, [&begins] { ++begins; });
    connect(form.WebBrowser1, &WebBrowser::downloadComplete, this, [&completes] { ++completes; });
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

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
