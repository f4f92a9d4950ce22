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
#include "support/TestServer.h"
#include "viewer/FailureText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace vsu;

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
    void helperGoneBeforeTheQuestion();
    void allocatingScriptIsStopped();
    void failingLookupBacksOff();
    void changedScriptIsReadAgain();
    void queuedQuestionHasItsLimit();
    void noHelperFollowsTheEnvironment_data();
    void noHelperFollowsTheEnvironment();
    void helperKeptOnlyForAScript_data();
    void helperKeptOnlyForAScript();

private:
    QByteArray m_jpeg;
};

namespace {

constexpr int kLookupMs = 2000;
const QString kRetry30 = QStringLiteral(" La configuración del proxy se volverá a consultar dentro de 30 segundos.");

test::Reply script(const QByteArray &text)
{
    test::Reply reply;
    reply.contentType = "application/x-ns-proxy-autoconfig";
    reply.body = text;
    return reply;
}

FetchLimits limits()
{
    FetchLimits limits = test::quickLimits();
    limits.proxyLookupMs = kLookupMs;
    limits.deadlineMs = kLookupMs + 3000;
    limits.inactivityMs = 1500;
    return limits;
}

LoadResult load(Loader &loader, const QString &address)
{
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(address);
    loader.load(request);
    if (!finished.wait(limits().deadlineMs + 3000))
        return {};
    return finished.takeFirst().at(0).value<LoadResult>();
}

QString words(const LoadResult &result)
{
    return result.what.kind == Interpretation::Failed ? failureText(result.what.error, result.url) : QString();
}

// The processor time used by the helper processes this process started and
// has not reaped, in clock ticks.
qint64 helpersCpuTicks()
{
    qint64 ticks = 0;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1).startsWith("vistaurbe-prox"))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state, ppid, ... utime is the 12th, stime the 13th.
        if (fields.size() > 12 && fields.at(1) == self.toLatin1())
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
    }
    return ticks;
}

// A finder of its own, with a clock the test moves.
struct OwnLookups {
    explicit OwnLookups(const QString &program = proxyHelperProgram())
        : lookups([program] { return program; }, [this] { return now; })
    {
    }
    ProxyFinder finder()
    {
        return [this](const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer) {
            lookups.find(url, limitMs, context, std::move(answer));
        };
    }
    qint64 now = 1'000'000;
    ProxyLookups lookups;
};

QByteArray procField(pid_t pid, const char *file, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed();
    }
    return {};
}

char procState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    const qsizetype at = line.lastIndexOf(')') + 2;
    return at > 1 && at < line.size() ? line.at(at) : '?';
}

} // namespace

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
    Loader loader(limits());

    QElapsedTimer clock;
    clock.start();
    const LoadResult first = load(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(first), QStringLiteral("El script de configuración del proxy del escritorio no ha llegado a tiempo: "
                                          "su servidor no responde.") + kRetry30);
    QVERIFY2(clock.elapsed() < kLookupMs + 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(camera.count("/c.jpg"), 0);

    clock.restart();
    forgetSystemProxy(); // past the back-off
    const LoadResult second = load(loader, camera.url(QStringLiteral("/c.jpg")));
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
    Loader loader(limits());

    QElapsedTimer clock;
    clock.start();
    const LoadResult looped = load(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(looped), QStringLiteral("El script de configuración del proxy del escritorio no termina: "
                                           "sigue calculando sin dar ninguna respuesta.") + kRetry30);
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
    Loader loader(limits());

    for (int round = 0; round < 2; ++round) {
        QCOMPARE(load(loader, first.url(QStringLiteral("/a.jpg"))).what.kind, Interpretation::Image);
        QCOMPARE(load(loader, second.url(QStringLiteral("/b.jpg"))).what.kind, Interpretation::Image);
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
    Loader loader(limits());

    QCOMPARE(load(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    const qint64 asked = helpersCpuTicks();
    QVERIFY2(asked >= 20, qPrintable(QString::number(asked)));
    QCOMPARE(load(loader, camera.url(QStringLiteral("/d.jpg"))).what.kind, Interpretation::Image); // same host
    QCOMPARE(load(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    QVERIFY2(helpersCpuTicks() - asked < 10, qPrintable(QString::number(helpersCpuTicks() - asked)));

    const QString failed = QStringLiteral("El script de configuración del proxy del escritorio no ha dado una respuesta válida.");
    QCOMPARE(words(load(loader, other.url(QStringLiteral("/c.jpg")))), failed + kRetry30);
    const qint64 once = helpersCpuTicks();
    QCOMPARE(words(load(loader, other.url(QStringLiteral("/c.jpg")))), failed + kRetry30);
    QVERIFY2(helpersCpuTicks() - once < 10, "a failed lookup is not asked again at once");
}

// Catches: a proxy script that could not be fetched, that failed or that
// answered nonsense taken for "go direct" without a word, and the script's
// own answers (DIRECT, a SOCKS proxy, a list) not followed.
void tst_Proxy::scriptAnswers_data()
{
    QTest::addColumn<QByteArray>("body");   // empty: the script is not there
    QTest::addColumn<QString>("expected");  // the failure's words; empty: the picture shows
    const QString failed = QStringLiteral("El script de configuración del proxy del escritorio no ha dado una respuesta válida.") + kRetry30;
    QTest::newRow("DIRECT") << QByteArray("function FindProxyForURL(u, h) { return \"DIRECT\"; }") << QString();
    QTest::newRow("direct in lower case, spaced")
        << QByteArray("function FindProxyForURL(u, h) { return \"  direct \"; }") << QString();
    QTest::newRow("a dead proxy, then DIRECT")
        << QByteArray("function FindProxyForURL(u, h) { return \"DIRECT; PROXY 127.0.0.1:1\"; }") << QString();
    QTest::newRow("not there") << QByteArray() << QStringLiteral("No se ha podido descargar el script de configuración del proxy del escritorio.") + kRetry30;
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
    Loader loader(limits());
    const LoadResult result = load(loader, camera.url(QStringLiteral("/c.jpg")));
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
    Loader loader(limits());

    const LoadResult result = load(loader, camera.url(QStringLiteral("/c.jpg")));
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
    Loader loader(limits());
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
    QVERIFY(finished.wait(limits().deadlineMs + 3000));
    QCOMPARE(words(finished.at(0).at(0).value<LoadResult>()),
             QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, está detenido y no responde.") + kRetry30);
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
    Loader loader(limits());
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(camera.url(QStringLiteral("/slow.jpg")));
    loader.load(request); // held open by the camera while the next question is asked
    QTRY_COMPARE(camera.count("/slow.jpg"), 1);
    forgetSystemProxy(); // the next question starts a helper while the connection is open
    LoadRequest other;
    other.url = QUrl(QStringLiteral("http://127.0.0.1:1/x.jpg"));
    Loader second(limits());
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

// Catches: a question written to a helper that has already ended raising
// SIGPIPE, which ends the whole program (exit status 141), or words that
// do not say the helper is gone.
void tst_Proxy::helperGoneBeforeTheQuestion()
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
    Loader loader(limits(), nullptr, own.finder());
    const LoadResult result = load(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(words(result), QStringLiteral("El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, "
                                           "ha terminado sin responder.") + kRetry30);
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: a script that allocates as fast as it can taking the helper past
// its memory limit (2 GB in four seconds, before the lookup's limit), on the
// first lookup or on any later one, or words that do not say why.
void tst_Proxy::allocatingScriptIsStopped()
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
    FetchLimits lookupLimits = limits();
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
        const QString retry = round == 0 ? kRetry30 : round == 1 ? QStringLiteral(" La configuración del proxy se volverá a consultar dentro de 1 minuto.")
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
void tst_Proxy::failingLookupBacksOff()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(m_jpeg));
    test::TestServer scripts;
    scripts.setReply("/loop.pac", script("function FindProxyForURL(url, host) { while (true) {} }"));
    test::DesktopProxy desktop(scripts.url(QStringLiteral("/loop.pac")).prepend(QStringLiteral("pac+")).toLatin1());
    OwnLookups own;
    FetchLimits lookupLimits = limits();
    lookupLimits.proxyLookupMs = 8000;
    lookupLimits.deadlineMs = 10000;
    Loader loader(lookupLimits, nullptr, own.finder());
    const QString looping = QStringLiteral("El script de configuración del proxy del escritorio no termina: "
                                           "sigue calculando sin dar ninguna respuesta. La configuración del proxy se volverá a consultar dentro de ");
    const QString address = camera.url(QStringLiteral("/c.jpg"));
    struct Step {
        qint64 advanceMs;   // the clock moved before the load
        bool asked;         // the script was run for it
        const char *when;   // the words' "dentro de ..."
    };
    const Step steps[] = {
        {0, true, "30 segundos"},      {0, false, "30 segundos"},  {10'000, false, "20 segundos"},
        {20'000, true, "1 minuto"},    {59'000, false, "1 segundo"}, {1'000, true, "2 minutos"},
        {120'000, true, "5 minutos"},  {300'000, true, "5 minutos"},
    };
    int fetched = 0;
    for (const Step &step : steps) {
        own.now += step.advanceMs;
        QElapsedTimer clock;
        clock.start();
        const LoadResult result = load(loader, address);
        QCOMPARE(words(result), looping + QLatin1String(step.when) + u'.');
        fetched += step.asked ? 1 : 0;
        QCOMPARE(scripts.count("/loop.pac"), fetched);
        // A try is ended at about a second of the processor's time, long
        // before the lookup's limit; no try costs nothing.
        const qint64 tookMs = clock.elapsed();
        QVERIFY2(step.asked ? tookMs < kScriptCpuMs + 1000 : tookMs < 500, qPrintable(QString::number(tookMs)));
    }
    QCOMPARE(camera.count("/c.jpg"), 0);
}

// Catches: a proxy script that was changed never read again (the helper
// keeps the first one it fetched for as long as it lives).
void tst_Proxy::changedScriptIsReadAgain()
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
void tst_Proxy::queuedQuestionHasItsLimit()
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
void tst_Proxy::noHelperFollowsTheEnvironment_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("missing") << QStringLiteral("/nonexistent/vistaurbe-proxy");
    QTest::newRow("not executable") << QStringLiteral("NOEXEC");
}

void tst_Proxy::noHelperFollowsTheEnvironment()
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
    Loader loader(limits(), nullptr, own.finder());
    const LoadResult first = load(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(first.what.kind, Interpretation::Image);
    QVERIFY(first.exchange.desktopProxyUnread);
    const LoadResult second = load(loader, camera.url(QStringLiteral("/c.jpg")));
    QCOMPARE(second.what.kind, Interpretation::Image);
    QVERIFY(!second.exchange.desktopProxyUnread); // said once
    QCOMPARE(environment.requests(), QStringList(2, camera.url(QStringLiteral("/c.jpg"))));
    QCOMPARE(camera.count("/c.jpg"), 2);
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
    Loader loader(limits(), nullptr, own.finder());
    QCOMPARE(load(loader, camera.url(QStringLiteral("/c.jpg"))).what.kind, Interpretation::Image);
    QCOMPARE(via.requests(), QStringList{camera.url(QStringLiteral("/c.jpg"))});
    QCOMPARE(own.lookups.helperPid() > 0, scripted);
}

QTEST_MAIN(tst_Proxy)
#include "tst_proxy.moc"
