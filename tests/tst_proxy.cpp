// The desktop's proxy as the real loader meets it: libproxy asked in its
// helper process, with proxy scripts really fetched and run, served by the
// local test server, and loads through local forwarding proxies.
#include "net/FetchLimits.h"
#include "net/Loader.h"
#include "net/ProxyLookups.h"
#include "net/SystemProxy.h"
#include "support/DesktopProxy.h"
#include "support/FaultCases.h"
#include "support/Fixtures.h"
#include "support/ForwardProxy.h"
#include "support/ProxyScripts.h"
#include "support/TestServer.h"
#include "viewer/FailureText.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace vsu;
using namespace vsu::test;

class tst_Proxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hungScriptDoesNotHoldTheNextLoad();
    void loopingScriptIsEnded();
    void scriptRoutesEachHostThroughItsProxy();
    void answerKeptForAMinute();
    void scriptAnswers_data();
    void scriptAnswers();
    void proxyListTriedInOrder_data();
    void proxyListTriedInOrder();
    void stoppedHelperIsNamed();
    void helperHoldsNothingOfOurs();
    void helperKeptOnlyForAScript_data();
    void helperKeptOnlyForAScript();

private:
    QByteArray m_jpeg;
};

void tst_Proxy::initTestCase()
{
    QVERIFY2(!proxyHelperProgram().isEmpty(), "the proxy helper is built beside the program");
    m_jpeg = test::makeJpeg(test::testPicture(64, 48));
}
// Catches: one lookup that never ends holding every later one (libproxy has
// no limit of its own: the helper must be ended and a fresh one asked), or
// a script that never came worded like one that loops.
void tst_Proxy::hungScriptDoesNotHoldTheNextLoad()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    int asked = 0;
    scripts.setHandler("/proxy.pac", [&asked](const test::Request &) {
        test::Reply reply = script("function FindProxyForURL(url, host) { return \"DIRECT\"; }");
        if (asked++ == 0)
            reply.mode = test::Reply::Mode::StallBeforeHeaders; // the first fetch never gets an answer
        return reply;
    });
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own; // its clock stands still: the words' back-off is whole
    Loader loader(proxyLimits(), nullptr, own.finder());

    QElapsedTimer clock;
    clock.start();
    const LoadResult first = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(first), QStringLiteral("El script de configuración del proxy del escritorio no ha llegado a tiempo: "
                                          "su servidor no responde.") + retryIn30());
    QVERIFY2(clock.elapsed() < kLookupMs + 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(camera.count("/c.jpg"), 0);

    clock.restart();
    own.now += proxyRetryDelayMs(1); // past the back-off
    const LoadResult second = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(second.what.kind, Interpretation::Image);
    QCOMPARE(camera.count("/c.jpg"), 1);
    QCOMPARE(asked, 2);
}

// Catches: a script that loops forever left running (a core kept busy for
// the rest of the run), its load not ended at the lookup's limit, or words
// that do not say the script is at fault.
void tst_Proxy::loopingScriptIsEnded()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    scripts.setReply("/loop.pac", script("function FindProxyForURL(url, host) { while (true) {} }"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/loop.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own; // its clock stands still: the words' back-off is whole
    Loader loader(proxyLimits(), nullptr, own.finder());

    QElapsedTimer clock;
    clock.start();
    const LoadResult looped = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(looped), QStringLiteral("El script de configuración del proxy del escritorio no termina: "
                                           "sigue calculando sin dar ninguna respuesta.") + retryIn30());
    QVERIFY2(clock.elapsed() < kLookupMs + 1000, qPrintable(QString::number(clock.elapsed())));

    // The looping helper is ended: no helper of ours uses the processor
    // any more (a looping one takes a whole core: 100 ticks a second).
    QTest::qWait(200);
    const qint64 before = helpersCpuTicks();
    QTest::qWait(1000);
    const qint64 after = helpersCpuTicks();
    QVERIFY2(after - before < 20, qPrintable(QStringLiteral("%1 ticks in a second").arg(after - before)));
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: one host's answer used for another (the answer kept per host
// mixed up, or the script asked about the wrong address).
void tst_Proxy::scriptRoutesEachHostThroughItsProxy()
{
    test::TestServer first;
    test::TestServer second;
    first.setReply("/a.jpg", test::jpegReply(m_jpeg));
    second.setReply("/b.jpg", test::jpegReply(m_jpeg));
    test::ForwardProxy viaOne;
    test::ForwardProxy viaTwo;
    const auto hostPort = [](const QString &address) { return QUrl(address).authority().toLatin1(); };
    test::TestServer scripts;
    scripts.setReply("/route.pac", script(
        "function FindProxyForURL(url, host) {\n"
        "  if (url.indexOf(\":" + QByteArray::number(first.port()) + "/\") >= 0) return \"PROXY " + hostPort(viaOne.address()) + "\";\n"
        "  return \"PROXY " + hostPort(viaTwo.address()) + "; DIRECT\";\n"
        "}\n"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/route.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    Loader loader(proxyLimits());

    for (int round = 0; round < 2; ++round) {
        QCOMPARE(loadOnce(loader, first.url(QStringLiteral("/a.jpg"))).what.kind, Interpretation::Image);
        QCOMPARE(loadOnce(loader, second.url(QStringLiteral("/b.jpg"))).what.kind, Interpretation::Image);
    }
    QCOMPARE(viaOne.requests(), QStringList(2, first.url(QStringLiteral("/a.jpg"))));
    QCOMPARE(viaTwo.requests(), QStringList(2, second.url(QStringLiteral("/b.jpg"))));
}

// Catches: every 30-s reload asking the desktop again (a script run each
// time), or a failed lookup asked again at once (its back-off is
// failingLookupBacksOff's).
void tst_Proxy::answerKeptForAMinute()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    camera.setReply("/d.jpg", test::jpegReply(m_jpeg));
    test::TestServer other;
    other.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    // Each run of the script keeps the processor busy for 300 ms (30 clock
    // ticks): the helper's processor time tells whether it was asked.
    scripts.setReply("/busy.pac", script(
        "function FindProxyForURL(url, host) {\n"
        "  var end = Date.now() + 300; while (Date.now() < end) {}\n"
        "  if (url.indexOf(\":" + QByteArray::number(other.port()) + "/\") >= 0) throw \"no\";\n"
        "  return \"DIRECT\";\n"
        "}\n"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/busy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own; // its clock stands still: the words' back-off is whole
    Loader loader(proxyLimits(), nullptr, own.finder());

    QCOMPARE(loadOnce(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    const qint64 asked = helpersCpuTicks();
    QVERIFY2(asked >= 20, qPrintable(QString::number(asked)));
    QCOMPARE(loadOnce(loader, camera.url(QStringLiteral("/d.jpg"))).what.kind, Interpretation::Image); // same host
    QCOMPARE(loadOnce(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    QVERIFY2(helpersCpuTicks() - asked < 10, qPrintable(QString::number(helpersCpuTicks() - asked)));

    const QString failed = QStringLiteral("El script de configuración del proxy del escritorio no ha dado una respuesta válida.");
    QCOMPARE(words(loadOnce(loader, other.url(QStringLiteral("/c.jpg")))), failed + retryIn30());
    const qint64 once = helpersCpuTicks();
    QCOMPARE(words(loadOnce(loader, other.url(QStringLiteral("/c.jpg")))), failed + retryIn30());
    QVERIFY2(helpersCpuTicks() - once < 10, "a failed lookup is not asked again at once");
}

// Catches: a proxy script that could not be fetched, that failed or that
// answered nonsense taken for "go direct" without a word, and the script's
// own answers (DIRECT, a SOCKS proxy, a list) not followed.
void tst_Proxy::scriptAnswers_data()
{
    QTest::addColumn<QByteArray>("body");   // empty: the script is not there
    QTest::addColumn<QString>("expected");  // the failure's words; empty: the picture shows
    const QString failed = QStringLiteral("El script de configuración del proxy del escritorio no ha dado una respuesta válida.") + retryIn30();
    QTest::newRow("DIRECT") << QByteArray("function FindProxyForURL(u, h) { return \"DIRECT\"; }") << QString();
    QTest::newRow("direct in lower case, spaced")
        << QByteArray("function FindProxyForURL(u, h) { return \"  direct \"; }") << QString();
    QTest::newRow("a dead proxy, then DIRECT")
        << QByteArray("function FindProxyForURL(u, h) { return \"DIRECT; PROXY 127.0.0.1:1\"; }") << QString();
    QTest::newRow("not there") << QByteArray() << QStringLiteral("No se ha podido descargar el script de configuración del proxy del escritorio.") + retryIn30();
    QTest::newRow("throws") << QByteArray("function FindProxyForURL(u, h) { throw \"no\"; }") << failed;
    QTest::newRow("answers nonsense") << QByteArray("function FindProxyForURL(u, h) { return \"BANANA\"; }") << failed;
    QTest::newRow("answers a number") << QByteArray("function FindProxyForURL(u, h) { return 42; }") << failed;
    QTest::newRow("not JavaScript") << QByteArray("<html>this is a page</html>") << failed;
    QTest::newRow("no such function") << QByteArray("var x = 1;") << failed;
    QTest::newRow("a SOCKS proxy that refuses")
        << QByteArray("function FindProxyForURL(u, h) { return \"SOCKS 127.0.0.1:1\"; }")
        << QStringLiteral("El proxy «127.0.0.1:1» ha rechazado la conexión.");
    QTest::newRow("huge") << QByteArray("var pad = \"") + QByteArray(2 * 1024 * 1024, 'x')
            + QByteArray("\";\nfunction FindProxyForURL(u, h) { return \"DIRECT\"; }") << QString();
}

void tst_Proxy::scriptAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    if (!body.isEmpty())
        scripts.setReply("/proxy.pac", script(body));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own; // its clock stands still: the words' back-off is whole
    Loader loader(proxyLimits(), nullptr, own.finder());
    const LoadResult result = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(result), expected);
    QCOMPARE(camera.count("/c.jpg"), expected.isEmpty() ? 1 : 0);
}

// Catches: a proxy list whose first entry refuses ending the load there
// (the next entries never tried, as browsers do), DIRECT taken where the
// list does not say it, and words that name an entry other than the last
// one tried. The script is really run by libproxy; "REFUSING" and
// "WORKING" stand for a port where nothing listens and a forwarding proxy.
void tst_Proxy::proxyListTriedInOrder_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("throughProxy"); // the picture came through the working proxy
    QTest::addColumn<bool>("direct");       // the picture came directly
    QTest::newRow("refusing, working, direct") << QByteArray("PROXY REFUSING; PROXY WORKING; DIRECT") << true << false;
    QTest::newRow("refusing, direct") << QByteArray("PROXY REFUSING; DIRECT") << false << true;
    QTest::newRow("refusing, refusing") << QByteArray("PROXY REFUSING; PROXY REFUSING2") << false << false;
    QTest::newRow("working first") << QByteArray("PROXY WORKING; PROXY REFUSING") << true << false;
}

void tst_Proxy::proxyListTriedInOrder()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, throughProxy);
    QFETCH(bool, direct);
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::ForwardProxy working;
    const QByteArray refusing = "127.0.0.1:" + QByteArray::number(test::closedPort());
    const QByteArray refusing2 = "127.0.0.1:1";
    list.replace("REFUSING2", refusing2).replace("REFUSING", refusing)
        .replace("WORKING", QUrl(working.address()).authority().toLatin1());
    test::TestServer scripts;
    scripts.setReply("/list.pac", script("function FindProxyForURL(url, host) { return \"" + list + "\"; }"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/list.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    Loader loader(proxyLimits());

    const LoadResult result = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    const bool shown = throughProxy || direct;
    QCOMPARE(words(result), shown ? QString() : QStringLiteral("El proxy «%1» ha rechazado la conexión.").arg(QLatin1String(refusing2)));
    QCOMPARE(result.what.kind, shown ? Interpretation::Image : Interpretation::Failed);
    QCOMPARE(working.requests(), throughProxy ? QStringList{camera.url(QStringLiteral("/c.jpg"))} : QStringList());
    QCOMPARE(camera.count("/c.jpg"), shown ? 1 : 0);
}

// Catches: a helper that was stopped (a signal, a debugger) blamed on the
// desktop's settings or on the script.
void tst_Proxy::stoppedHelperIsNamed()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    test::Reply never = script("function FindProxyForURL(url, host) { return \"DIRECT\"; }");
    never.mode = test::Reply::Mode::StallBeforeHeaders;
    scripts.setReply("/proxy.pac", never);
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own; // its clock stands still: the words' back-off is whole
    Loader loader(proxyLimits(), nullptr, own.finder());
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(camera.url(QStringLiteral("/c.jpg")));
    loader.load(request);
    QTRY_COMPARE(scripts.count("/proxy.pac"), 1); // the helper is at it
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    pid_t helper = -1;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (line.contains("(vistaurbe-proxy)") && fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z")
            helper = pid_t(pid.toInt());
    }
    QVERIFY(helper > 0);
    QCOMPARE(::kill(helper, SIGSTOP), 0);
    QVERIFY(finished.wait(proxyLimits().deadlineMs + 3000));
    QCOMPARE(words(finished.at(0).at(0).value<LoadResult>()),
             QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, está detenido y no responde.") + retryIn30());
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: the helper started holding descriptors of ours (a camera's
// connection, libcurl's socket pair), which would keep a connection open
// for as long as a hung script keeps the helper.
void tst_Proxy::helperHoldsNothingOfOurs()
{
    test::TestServer camera;
    test::Reply stall;
    stall.mode = test::Reply::Mode::StallBeforeHeaders;
    camera.setReply("/slow.jpg", stall);
    test::TestServer scripts;
    scripts.setReply("/proxy.pac", script("function FindProxyForURL(url, host) { return \"DIRECT\"; }"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    Loader loader(proxyLimits());
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(camera.url(QStringLiteral("/slow.jpg")));
    loader.load(request); // held open by the camera while the next question is asked
    QTRY_COMPARE(camera.count("/slow.jpg"), 1);
    forgetSystemProxy(); // the next question starts a helper while the connection is open
    LoadRequest other;
    other.url = QUrl(QStringLiteral("http://127.0.0.1:1/x.jpg"));
    Loader second(proxyLimits());
    QSignalSpy secondFinished(&second, &Loader::finished);
    second.load(other); // a new host: the helper is asked while our connection is open
    QVERIFY(secondFinished.wait(5000));

    // Each descriptor's target as the kernel names it ("socket:[1234]"),
    // with its number.
    const auto targets = [](const QString &pid) {
        QList<QPair<int, QByteArray>> found;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            char target[512];
            const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
            if (length > 0)
                found.append({fd.toInt(), QByteArray(target, length)});
        }
        return found;
    };
    QSet<QByteArray> ours;
    for (const auto &[fd, target] : targets(QStringLiteral("self")))
        ours << target;
    QString helper;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (line.contains("(vistaurbe-proxy)") && fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z")
                helper = pid;
        }
    }
    QVERIFY2(!helper.isEmpty(), "a helper is running");
    // Beyond its socket and standard error, nothing it holds is ours
    // (what it opened itself, libproxy's and its script runner's, is not).
    QStringList shared;
    for (const auto &[fd, target] : targets(helper)) {
        if (fd > 2 && (target.startsWith("socket:") || target.startsWith("pipe:")) && ours.contains(target))
            shared << QStringLiteral("%1 -> %2").arg(fd).arg(QString::fromLatin1(target));
    }
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(u", ")));
    loader.stop();
}
// Catches: a helper left holding libproxy's modules (JavaScriptCore and ICU
// among them, about 10 MB resident) when no proxy script is configured, or
// one ended while a script's answer is still worth keeping it for.
void tst_Proxy::helperKeptOnlyForAScript_data()
{
    QTest::addColumn<bool>("scripted");
    QTest::newRow("a proxy in the settings") << false;
    QTest::newRow("a proxy script") << true;
}

void tst_Proxy::helperKeptOnlyForAScript()
{
    QFETCH(bool, scripted);
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::ForwardProxy via;
    test::TestServer scripts;
    scripts.setReply("/proxy.pac", script("function FindProxyForURL(url, host) { return \"PROXY "
                                          + QUrl(via.address()).authority().toLatin1() + "\"; }"));
    test::DesktopProxy desktop(scripted ? scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1()
                                        : via.address().toLatin1());
    OwnLookups own;
    Loader loader(proxyLimits(), nullptr, own.finder());
    QCOMPARE(loadOnce(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    QCOMPARE(via.requests(), QStringList{camera.url(QStringLiteral("/c.jpg"))});
    QCOMPARE(own.lookups.helperPid() > 0, scripted);
}
QTEST_MAIN(tst_Proxy)
#include "tst_proxy.moc"
