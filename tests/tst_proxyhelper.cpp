// The proxy helper's own limits, as the real loader meets them: a helper
// gone before it is asked, a script that allocates, one that loops (and the
// back-off, on a clock the test moves), a script changed, a question queued
// behind another, and no helper at all.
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

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace vsu;
using namespace vsu::test;

class tst_ProxyHelper : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helperGoneBeforeTheQuestion();
    void allocatingScriptIsStopped();
    void failingLookupBacksOff();
    void changedScriptIsReadAgain();
    void queuedQuestionHasItsLimit();
    void noHelperFollowsTheEnvironment_data();
    void noHelperFollowsTheEnvironment();

private:
    QByteArray m_jpeg;
};

void tst_ProxyHelper::initTestCase()
{
    QVERIFY2(!proxyHelperProgram().isEmpty(), "the proxy helper is built beside the program");
    m_jpeg = test::makeJpeg(test::testPicture(64, 48));
}
// Catches: a question written to a helper that has already ended raising
// SIGPIPE, which ends the whole program (exit status 141), or words that
// do not say the helper is gone.
void tst_ProxyHelper::helperGoneBeforeTheQuestion()
{
    OwnLookups own(QStringLiteral("/bin/true")); // ends at once, as a crashed helper would
    own.lookups.startAhead();
    const pid_t helper = own.lookups.helperPid();
    QVERIFY(helper > 0);
    // Ended, before the event loop has heard of it: no event is handled
    // while it is waited for.
    for (int i = 0; i < 2000 && procState(helper) != 'Z'; ++i)
        ::usleep(1000);
    QCOMPARE(procState(helper), 'Z');
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    Loader loader(proxyLimits(), nullptr, own.finder());
    const LoadResult result = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(result), QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, "
                                           "ha terminado sin responder.") + retryIn30());
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: a script that allocates as fast as it can taking the helper past
// its memory limit (2 GB in four seconds, before the lookup's limit), on the
// first lookup or on any later one, or words that do not say why.
void tst_ProxyHelper::allocatingScriptIsStopped()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    scripts.setReply("/greedy.pac", script(
        "function FindProxyForURL(url, host) {\n"
        "  var kept = []; while (true) kept.push(new Array(1000000).fill(1.5));\n"
        "}\n"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/greedy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own;
    FetchLimits lookupLimits = proxyLimits();
    lookupLimits.proxyLookupMs = 8000; // room to allocate far past the limit
    lookupLimits.deadlineMs = 10000;
    Loader loader(lookupLimits, nullptr, own.finder());
    // The helper's peak resident size, read while it runs.
    qint64 peakKiB = 0;
    QTimer sample;
    sample.setInterval(5);
    connect(&sample, &QTimer::timeout, this, [&] {
        if (own.lookups.helperPid() > 0)
            peakKiB = std::max(peakKiB, procField(own.lookups.helperPid(), "status", "VmHWM:").split(' ').front().toLongLong());
    });
    sample.start();
    for (int round = 0; round < 3; ++round) {
        QSignalSpy finished(&loader, &Loader::finished);
        LoadRequest request;
        request.url = QUrl(camera.url(QStringLiteral("/c.jpg")));
        loader.load(request);
        QVERIFY(finished.wait(lookupLimits.deadlineMs + 3000));
        const LoadResult result = finished.takeFirst().at(0).value<LoadResult>();
        const QString retry = round == 0 ? retryIn30() : round == 1 ? QStringLiteral(" La configuración del proxy se volverá a consultar dentro de 1 minuto.")
                                                                 : QStringLiteral(" La configuración del proxy se volverá a consultar dentro de 2 minutos.");
        QCOMPARE(words(result), QStringLiteral("El script de configuración del proxy del escritorio ocupa demasiada memoria "
                                               "y se ha detenido.") + retry);
        own.now += proxyRetryDelayMs(round + 1);
    }
    QVERIFY2(peakKiB > 100 * 1024, qPrintable(QStringLiteral("peak %1 KiB: the script did not run").arg(peakKiB)));
    QVERIFY2(peakKiB <= 256 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peakKiB)));
    QCOMPARE(scripts.count("/greedy.pac"), 3);
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: a looping script run again by every reload (a third of a core
// for as long as it is configured), a back-off that does not grow or has
// no cap, a try that costs more than about a second of processor time, and
// words that do not say when the script will be tried again.
void tst_ProxyHelper::failingLookupBacksOff()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    scripts.setReply("/loop.pac", script("function FindProxyForURL(url, host) { while (true) {} }"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/loop.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own;
    FetchLimits lookupLimits = proxyLimits();
    lookupLimits.proxyLookupMs = 8000;
    lookupLimits.deadlineMs = 10000;
    Loader loader(lookupLimits, nullptr, own.finder());
    const QString looping = QStringLiteral("El script de configuración del proxy del escritorio no termina: "
                                           "sigue calculando sin dar ninguna respuesta. La configuración del proxy se volverá a consultar dentro de ");
    const QString address = camera.url(QStringLiteral("/c.jpg"));
    // A load a moment before the back-off's end is asked (reloads on a
    // fixed period must not miss it by milliseconds and wait a period more).
    struct Step {
        qint64 advanceMs;   // the clock moved before the load
        bool asked;         // the script was run for it
        const char *when;   // the words' "dentro de ..."
    };
    const Step steps[] = {
        {0, true, "30 segundos"},      {0, false, "30 segundos"},  {10'000, false, "20 segundos"},
        {20'000, true, "1 minuto"},    {58'000, false, "2 segundos"}, {1'500, true, "2 minutos"},
        {120'000, true, "5 minutos"},  {300'000, true, "5 minutos"},
    };
    int fetched = 0;
    for (const Step &step : steps) {
        own.now += step.advanceMs;
        QElapsedTimer clock;
        clock.start();
        const LoadResult result = loadOnce(loader, address);
        QCOMPARE(words(result), looping + QLatin1String(step.when) + u'.');
        fetched += step.asked ? 1 : 0;
        QCOMPARE(scripts.count("/loop.pac"), fetched);
        // A try is ended at about a second of the processor's time, long
        // before the lookup's limit (a busy machine may take a few seconds
        // to give it that second); a back-off's answer costs nothing.
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(step.asked ? tookMs < lookupLimits.proxyLookupMs - 3000 : tookMs < 500, qPrintable(QString::number(tookMs)));
    }
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: a proxy script that was changed never read again (the helper
// keeps the first one it fetched for as long as it lives).
void tst_ProxyHelper::changedScriptIsReadAgain()
{
    test::TestServer scripts;
    const auto route = [](const char *proxy) {
        return script(QByteArray("function FindProxyForURL(url, host) { return \"PROXY ") + proxy + "\"; }");
    };
    scripts.setReply("/proxy.pac", route("127.0.0.1:3001"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own;
    const auto ask = [&own] {
        std::optional<ProxyAnswer> got;
        QObject context;
        own.lookups.find(QUrl(QStringLiteral("http://camaras.example.net/c.jpg")), kLookupMs, &context,
                         [&got](const ProxyAnswer &answer) { got = answer; });
        if (!QTest::qWaitFor([&got] { return got.has_value(); }, kLookupMs + 1000))
            return QByteArray("none");
        return got->proxy;
    };
    QCOMPARE(ask(), QByteArray("http://127.0.0.1:3001"));
    scripts.setReply("/proxy.pac", route("127.0.0.1:3002"));
    own.now += kProxyKeptMs; // the answer kept has expired; the helper still holds the first script
    QCOMPARE(ask(), QByteArray("http://127.0.0.1:3001"));
    own.now += kProxyHelperLifetimeMs - kProxyKeptMs;
    QCOMPARE(ask(), QByteArray("http://127.0.0.1:3002"));
    QCOMPARE(scripts.count("/proxy.pac"), 2);
    QVERIFY(kProxyHelperLifetimeMs + kProxyKeptMs <= 4 * 60'000); // read again within four minutes
}

// Catches: a question waiting behind another one (a script that never
// arrives, for another host) left without an answer until the one out
// ends, past its own limit.
void tst_ProxyHelper::queuedQuestionHasItsLimit()
{
    test::TestServer scripts;
    test::Reply never = script("function FindProxyForURL(url, host) { return \"DIRECT\"; }");
    never.mode = test::Reply::Mode::StallBeforeHeaders;
    scripts.setReply("/proxy.pac", never);
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/proxy.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own;
    QObject context;
    std::optional<ProxyAnswer> first;
    std::optional<ProxyAnswer> second;
    own.lookups.find(QUrl(QStringLiteral("http://a.example.net/")), 4000, &context, [&](const ProxyAnswer &a) { first = a; });
    QElapsedTimer clock;
    clock.start();
    own.lookups.find(QUrl(QStringLiteral("http://b.example.net/")), 500, &context, [&](const ProxyAnswer &a) { second = a; });
    QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 2000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!first.has_value());
    QCOMPARE(second->trouble, std::optional(ProxyTrouble::Timeout));
    QCOMPARE(second->retryInMs, 0); // it was never asked: no back-off for it
}

// Catches: no download ever when the helper cannot be started although no
// desktop proxy is needed (the proxy variables not followed either), or
// the trouble said on every load, or never.
void tst_ProxyHelper::noHelperFollowsTheEnvironment_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/vistaurbe-proxy");
    QTest::newRow("not executable") << QStringLiteral("NOEXEC");
}

void tst_ProxyHelper::noHelperFollowsTheEnvironment()
{
    QFETCH(QString, program);
    QTemporaryDir dir;
    if (program == u"NOEXEC") {
        program = dir.filePath(QStringLiteral("vistaurbe-proxy"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::ForwardProxy environment;
    test::ScopedEnvironment variable("http_proxy", environment.address().toLatin1());
    test::ScopedEnvironment none("no_proxy", QByteArray());
    OwnLookups own(program);
    Loader loader(proxyLimits(), nullptr, own.finder());
    const LoadResult first = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(first.what.kind, Interpretation::Image);
    QVERIFY(first.exchange.desktopProxyUnread);
    const LoadResult second = loadOnce(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(second.what.kind, Interpretation::Image);
    QVERIFY(!second.exchange.desktopProxyUnread); // said once
    QCOMPARE(environment.requests(), QStringList(2, camera.url(QStringLiteral("/c.jpg"))));
    QCOMPARE(camera.count("/c.jpg"), 2);
}
QTEST_MAIN(tst_ProxyHelper)
#include "tst_proxyhelper.moc"
