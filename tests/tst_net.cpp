// The network room without a window: who is named when a download fails,
// the desktop's proxy, libcurl's presence.
#include "net/Curl.h"
#include "net/FetchLimits.h"
#include "net/HttpGet.h"
#include "net/Loader.h"
#include "net/Response.h"
#include "net/SystemProxy.h"
#include "support/DesktopProxy.h"
#include "support/FaultCases.h"
#include "support/Fixtures.h"
#include "support/TestServer.h"
#include "viewer/FailureText.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace vsu;

class tst_Net : public QObject {
    Q_OBJECT
private slots:
    void failureWords();
    void eachRedirectGetsItsOwnProxy();
    void secureFailureNamesTheRule_data();
    void secureFailureNamesTheRule();
    void secureFailureWordsFromLiveCertificates();
    void noStepDownAlongAChain();
    void desktopProxyInLibcurlsForm_data();
    void desktopProxyInLibcurlsForm();
    void libcurlVersion();
    void serverNames_data();
    void serverNames();
    void withoutLibcurl();
};

// Catches: words that blame the wrong party: the server for what its proxy
// did, the first server for what the one it redirected to did, a redirect
// for an answer that was not HTTP, the server for a proxy lookup that never
// ended; and a compressed body waited for to its end.
void tst_Net::failureWords()
{
    using test::Reply;
    test::TestServer first;
    test::TestServer second;
    const QString refusing = QStringLiteral("127.0.0.1:%1").arg(test::closedPort());
    const QString secondName = QStringLiteral("127.0.0.1:%1").arg(QUrl(second.base()).port());
    const QString firstName = QStringLiteral("127.0.0.1:%1").arg(QUrl(first.base()).port());
    const QByteArray behindProxy = "http://127.0.0.1:9/c.jpg"; // never reached: the proxy answers
    const QByteArray behindSecure = "https://127.0.0.1:9/c.jpg";
    const QByteArray tunnelTo = "127.0.0.1:9";              // what the proxy is asked to connect to
    auto reply = [](int status, Reply::Mode mode = Reply::Mode::Normal) {
        Reply r;
        r.status = status;
        r.body = QByteArray(5000, 'x');
        r.mode = mode;
        return r;
    };
    Reply compressed = reply(200, Reply::Mode::StallMidBody);
    compressed.headers = {{"Content-Encoding", "gzip"}};
    Reply hiddenCompression = compressed; // a later line or a list cannot hide it
    hiddenCompression.headers = {{"Content-Encoding", "identity"}, {"Content-Encoding", "gzip"}};
    Reply notHttpLine = reply(200, Reply::Mode::Garbage); // what an SSH server says first
    notHttpLine.body = "SSH-2.0-OpenSSH_9.2\r\n";
    Reply listedCompression = compressed;
    listedCompression.headers = {{"Content-Encoding", "identity, br"}};

    struct Case {
        const char *name;
        QByteArray path;         // on the first server
        Reply answer;
        QString address;
        QByteArray proxy;        // libcurl's form; "never" for a lookup that never answers
        QString words;
    };
    const QList<Case> cases = {
        {"proxy asks for credentials", behindProxy, reply(407), QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("Error de red con el proxy «%1» (el proxy pide una identificación).").arg(firstName)},
        {"server silent behind the proxy", behindProxy, reply(200, Reply::Mode::StallBeforeHeaders),
         QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("El servidor «127.0.0.1» no ha respondido a tiempo.")},
        {"proxy's own 502 to a GET", behindProxy, reply(502), QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("El proxy «%1» ha respondido con el código 502 (pasarela incorrecta).").arg(firstName)},
        {"server's 404 through the proxy", behindProxy, reply(404), QString::fromLatin1(behindProxy),
         first.base().toLatin1(), QStringLiteral("El servidor ha respondido con el código 404 (no encontrado).")},
        {"cut after the server's header", behindProxy, reply(200, Reply::Mode::LongerLength),
         QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("Error de red con el servidor «127.0.0.1» (la conexión se cerró antes de tiempo).")},
        {"proxy closes without a word", behindProxy, reply(200, Reply::Mode::Close), QString::fromLatin1(behindProxy),
         first.base().toLatin1(),
         QStringLiteral("Error de red con el proxy «%1» (la conexión se cerró antes de tiempo).").arg(firstName)},
        {"proxy drips", behindProxy, reply(200, Reply::Mode::Drip), QString::fromLatin1(behindProxy),
         first.base().toLatin1(), QStringLiteral("La descarga a través del proxy «%1» no terminó en 1 segundos.").arg(firstName)},
        {"proxy's 502 to a tunnel", tunnelTo, reply(502), QString::fromLatin1(behindSecure), first.base().toLatin1(),
         QStringLiteral("El proxy «%1» ha respondido con el código 502 (pasarela incorrecta).").arg(firstName)},
        {"proxy's junk to a tunnel", tunnelTo, notHttpLine, QString::fromLatin1(behindSecure),
         first.base().toLatin1(), QStringLiteral("Error de red con el proxy «%1» (la respuesta no es HTTP).").arg(firstName)},
        {"proxy closes a tunnel unanswered", tunnelTo, reply(200, Reply::Mode::Close), QString::fromLatin1(behindSecure),
         first.base().toLatin1(),
         QStringLiteral("Error de red con el proxy «%1» (la conexión se cerró antes de tiempo).").arg(firstName)},
        {"proxy silent to a tunnel", tunnelTo, reply(200, Reply::Mode::StallBeforeHeaders),
         QString::fromLatin1(behindSecure), first.base().toLatin1(),
         QStringLiteral("El proxy «%1» no ha respondido a tiempo.").arg(firstName)},
        {"proxy answers junk", behindProxy, reply(200, Reply::Mode::Garbage), QString::fromLatin1(behindProxy),
         first.base().toLatin1(), QStringLiteral("Error de red con el proxy «%1» (la respuesta no es HTTP).").arg(firstName)},
        {"proxy refuses", {}, Reply{}, QString::fromLatin1(behindProxy), "http://" + refusing.toLatin1(),
         QStringLiteral("El proxy «%1» ha rechazado la conexión.").arg(refusing)},
        {"redirect to a server that refuses", "/c.jpg", test::redirectTo("http://" + refusing.toLatin1() + "/x.jpg"),
         first.url(QStringLiteral("/c.jpg")), {}, QStringLiteral("El servidor «%1» ha rechazado la conexión.").arg(refusing)},
        {"redirect then not HTTP", "/c.jpg", test::redirectTo(second.url(QStringLiteral("/x.jpg")).toLatin1()),
         first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("Error de red con el servidor «%1» (la respuesta no es HTTP).").arg(secondName)},
        {"redirect then silence", "/c.jpg", test::redirectTo(second.url(QStringLiteral("/silent.jpg")).toLatin1()),
         first.url(QStringLiteral("/c.jpg")), {}, QStringLiteral("El servidor «%1» no ha respondido a tiempo.").arg(secondName)},
        {"redirect then an error status", "/c.jpg", test::redirectTo(second.url(QStringLiteral("/gone.jpg")).toLatin1()),
         first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor «%1» ha respondido con el código 404 (no encontrado).").arg(secondName)},
        {"an error status of the server itself", "/c.jpg", reply(404), first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha respondido con el código 404 (no encontrado).")},
        {"redirect to no address", "/c.jpg", test::redirectTo("http://"), first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha redirigido a una dirección no válida.")},
        {"redirect to a broken address", "/c.jpg", test::redirectTo("http://[::1/x.jpg"), first.url(QStringLiteral("/c.jpg")),
         {}, QStringLiteral("El servidor ha redirigido a una dirección no válida.")},
        {"redirect to a refused kind", "/c.jpg", test::redirectTo("ftp://127.0.0.1/x.jpg"), first.url(QStringLiteral("/c.jpg")),
         {}, QStringLiteral("El servidor ha redirigido a una dirección no permitida (ftp).")},
        {"compressed body", "/c.jpg", compressed, first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha enviado datos comprimidos en lugar de una imagen JPEG.")},
        {"compression after identity", "/c.jpg", hiddenCompression, first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha enviado datos comprimidos en lugar de una imagen JPEG.")},
        {"compression in a list", "/c.jpg", listedCompression, first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("El servidor ha enviado datos comprimidos en lugar de una imagen JPEG.")},
        {"proxy lookup never ends", {}, Reply{}, first.url(QStringLiteral("/c.jpg")), "never",
         QStringLiteral("No se ha podido leer a tiempo la configuración del proxy del escritorio.")},
    };
    second.setReply("/x.jpg", reply(200, Reply::Mode::Garbage));
    second.setReply("/silent.jpg", reply(200, Reply::Mode::StallBeforeHeaders));
    second.setReply("/gone.jpg", reply(404));
    for (const Case &c : cases) {
        if (!c.path.isEmpty())
            first.setReply(c.path, c.answer);
        FetchLimits limits = test::quickLimits();
        limits.inactivityMs = 400;
        limits.proxyLookupMs = 300;
        const QByteArray proxy = c.proxy;
        Loader loader(limits, nullptr, [proxy](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
            if (proxy != "never")
                answer({proxy, std::nullopt});
        });
        QSignalSpy finished(&loader, &Loader::finished);
        LoadRequest request;
        request.url = QUrl(c.address);
        loader.load(request);
        QVERIFY2(finished.wait(3000), c.name);
        const LoadResult result = finished.at(0).at(0).value<LoadResult>();
        QCOMPARE(result.what.kind, Interpretation::Failed);
        QVERIFY2(failureText(result.what.error, request.url) == c.words,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), failureText(result.what.error, request.url))));
    }
}

// Catches: a redirect to another host sent through the first address's proxy
// (a desktop rule that routes hosts differently not applied to it), or the
// redirect's own limits lost now that the loader follows redirects itself.
void tst_Net::eachRedirectGetsItsOwnProxy()
{
    test::TestServer first;
    test::TestServer second;
    second.setReply("/x.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    first.setReply("/c.jpg", test::redirectTo(second.url(QStringLiteral("/x.jpg")).toLatin1()));
    first.setReply("/loop.jpg", test::redirectTo("/loop.jpg"));
    first.setReply("/down.jpg", test::redirectTo("http://127.0.0.1:1/x.jpg"));
    QList<QUrl> asked;
    Loader loader(test::quickLimits(), nullptr, [&asked](const QUrl &url, int, QObject *, std::function<void(ProxyAnswer)> answer) {
        asked << url;
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    const auto load = [&](const QUrl &url) {
        LoadRequest request;
        request.url = url;
        loader.load(request);
        if (!finished.wait(3000))
            return LoadResult{};
        return finished.takeFirst().at(0).value<LoadResult>();
    };

    const LoadResult redirected = load(QUrl(first.url(QStringLiteral("/c.jpg"))));
    QCOMPARE(redirected.what.kind, Interpretation::Image);
    QCOMPARE(asked, (QList<QUrl>{QUrl(first.url(QStringLiteral("/c.jpg"))), QUrl(second.url(QStringLiteral("/x.jpg")))}));

    asked.clear();
    const LoadResult loop = load(QUrl(first.url(QStringLiteral("/loop.jpg"))));
    QCOMPARE(loop.what.error.kind, LoadFailure::TooManyRedirects);
    QCOMPARE(first.count("/loop.jpg"), test::quickLimits().maxRedirects + 1);

    // Where a redirect may lead.
    const struct {
        const char *from;
        const char *to;
        bool follows;
    } rules[] = {
        {"http://a.example/c.jpg", "http://b.example/x.jpg", true},
        {"http://a.example/c.jpg", "https://b.example/x.jpg", true},
        {"https://a.example/c.jpg", "https://b.example/x.jpg", true},
        {"https://a.example/c.jpg", "http://a.example/c.jpg", false},
        {"HTTPS://a.example/c.jpg", "HTTP://b.example/x.jpg", false},
        {"http://a.example/c.jpg", "file:///etc/hostname", false},
        {"http://a.example/c.jpg", "ftp://a.example/c.jpg", false},
        {"http://a.example/c.jpg", "http:///sin-servidor", false},
    };
    for (const auto &rule : rules)
        QVERIFY2(mayFollow(QUrl(QLatin1String(rule.from)), QUrl(QLatin1String(rule.to))) == rule.follows, rule.to);
}

// Catches: every failed secure connection read as the same vague words.
void tst_Net::secureFailureNamesTheRule_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<long>("verify");
    QTest::addColumn<QString>("words");
    const int peer = CURLE_PEER_FAILED_VERIFICATION;
    QTest::newRow("expired") << peer << 10L << "el certificado del servidor ha caducado";
    QTest::newRow("not yet valid") << peer << 9L << "el certificado del servidor aún no es válido";
    QTest::newRow("self-signed") << peer << 18L << "el certificado del servidor no es de una autoridad de confianza";
    QTest::newRow("unknown issuer") << peer << 20L << "el certificado del servidor no es de una autoridad de confianza";
    QTest::newRow("another name, by OpenSSL") << peer << 62L << "el certificado del servidor es de otro nombre";
    QTest::newRow("another name, by libcurl") << peer << 1L << "el certificado del servidor es de otro nombre";
    QTest::newRow("nothing said") << peer << 0L << "no se ha podido establecer una conexión segura";
    QTest::newRow("handshake failed") << int(CURLE_SSL_CONNECT_ERROR) << 0L << "no se ha podido establecer una conexión segura";
    QTest::newRow("weak key") << peer << 66L << "no se ha podido establecer una conexión segura";
}

void tst_Net::secureFailureNamesTheRule()
{
    QFETCH(int, code);
    QFETCH(long, verify);
    QFETCH(QString, words);
    LoadError error;
    error.kind = LoadFailure::Network;
    error.breakage = secureBreakage(CURLcode(code), verify);
    QCOMPARE(failureText(error, QUrl(QStringLiteral("https://camaras.example.net/c.jpg"))),
             QStringLiteral("Error de red con el servidor «camaras.example.net» (%1).").arg(words));
}

// Catches: the certificate's rule read from values libcurl never gives
// (its own check of the name, say), so that a real certificate for another
// name or from an unknown authority gets vague or wrong words. The
// certificates are made here, by OpenSSL's own tool, and served over TLS by
// a small server; an authority of the test's own is trusted through
// SSL_CERT_FILE, so that each rule is the one that fails.
namespace {

// Certificates made by OpenSSL's own tool in dir: an authority of the test's
// own (ca.pem) and, signed by it for 127.0.0.1 unless named otherwise,
// good, expired, future (not yet valid), othername (for otro.example) and
// selfsigned; each NAME.pem with its NAME.key.
bool makeCertificates(const QTemporaryDir &dir)
{
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    };
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    if (!write("ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                         "default_md = sha256\npolicy = anything\nunique_subject = no\ncopy_extensions = copy\n"
                         "[anything]\ncommonName = supplied\n")
        || !write("index.txt", "") || !write("serial", "1000\n"))
        return false;
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
              "-subj", "/CN=Vistaurbe test authority"}))
        return false;
    struct Certificate {
        const char *name;
        const char *host;                  // the name it is for
        const char *from, *until;          // empty: 30 days from now
        bool selfSigned = false;
    };
    const QList<Certificate> made = {
        {"good", "127.0.0.1", "", ""},
        {"expired", "127.0.0.1", "20200101000000Z", "20210101000000Z"},
        {"future", "127.0.0.1", "20990101000000Z", "21000101000000Z"},
        {"othername", "otro.example", "", ""},
        {"selfsigned", "127.0.0.1", "", "", true},
    };
    for (const Certificate &c : made) {
        const QString name = QLatin1String(c.name);
        const QString host = QLatin1String(c.host);
        const QString alt = QStringLiteral("subjectAltName=%1:%2").arg(host == u"127.0.0.1" ? u"IP" : u"DNS", host);
        const QString subject = QStringLiteral("/CN=%1").arg(host);
        if (c.selfSigned) {
            if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                      "-days", "30", "-subj", subject, "-addext", alt}))
                return false;
            continue;
        }
        QStringList sign = {"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                            "-in", name + ".csr", "-out", name + ".pem"};
        if (*c.from)
            sign << "-startdate" << QLatin1String(c.from) << "-enddate" << QLatin1String(c.until);
        else
            sign << "-days" << "30";
        if (!run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                  "-subj", subject, "-addext", alt})
            || !run(sign))
            return false;
    }
    return true;
}

// An HTTPS server on 127.0.0.1 with one of those certificates, answering
// with a little text or a redirect; ended with the object.
class TlsServer {
public:
    TlsServer(const QTemporaryDir &dir, const QString &certificate, const QString &redirectTo = {})
    {
        const QString portFile = dir.filePath(certificate + QStringLiteral(".port"));
        QFile::remove(portFile);
        QStringList arguments = {QStringLiteral(VSU_SOURCE_DIR "/tests/support/tls_server.py"),
                                 dir.filePath(certificate + QStringLiteral(".pem")),
                                 dir.filePath(certificate + QStringLiteral(".key")), portFile};
        if (!redirectTo.isEmpty())
            arguments << redirectTo;
        m_process.start(QStringLiteral("python3"), arguments);
        if (!m_process.waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(portFile); }, 10000))
            return;
        QFile port(portFile);
        if (port.open(QIODevice::ReadOnly))
            m_port = port.readAll().toInt();
    }
    ~TlsServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace

void tst_Net::secureFailureWordsFromLiveCertificates()
{
    QTemporaryDir dir;
    QVERIFY(makeCertificates(dir));
    const auto file = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    struct Case {
        const char *certificate;
        bool trusted;                      // the test's authority is trusted
        const char *words;                 // empty: the connection is made
    };
    const QList<Case> cases = {
        {"good", true, ""},
        {"expired", true, "el certificado del servidor ha caducado"},
        {"future", true, "el certificado del servidor aún no es válido"},
        {"othername", true, "el certificado del servidor es de otro nombre"},
        {"good", false, "el certificado del servidor no es de una autoridad de confianza"},
        {"selfsigned", false, "el certificado del servidor no es de una autoridad de confianza"},
    };
    for (const Case &c : cases) {
        const QString name = QLatin1String(c.certificate);
        TlsServer server(dir, name);
        QVERIFY(server.port() > 0);
        const QUrl address(QStringLiteral("https://127.0.0.1:%1/c.jpg").arg(server.port()));
        const test::ScopedEnvironment trusted("SSL_CERT_FILE", c.trusted ? QFile::encodeName(file("ca.pem")) : QByteArray());

        Loader loader(test::quickLimits(), nullptr, [](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
            answer({});
        });
        QSignalSpy finished(&loader, &Loader::finished);
        LoadRequest request;
        request.url = address;
        loader.load(request);
        QVERIFY(finished.wait(5000));
        const LoadResult result = finished.at(0).at(0).value<LoadResult>();
        const QString said = failureText(result.what.error, address);
        const QString expected = *c.words
            ? QStringLiteral("Error de red con el servidor «127.0.0.1» (%1).").arg(QString::fromUtf8(c.words))
            : QString(); // the server's text, shown as a page
        QVERIFY2(said == expected, qPrintable(QStringLiteral("%1: %2 (%3)").arg(name, said, result.what.error.detail)));
        QCOMPARE(result.what.kind == Interpretation::Page, !*c.words);
    }
}

// Catches: a chain that goes from http up to https and then back down to
// plain http followed (each hop judged against the first address, not
// against the hop it leaves).
void tst_Net::noStepDownAlongAChain()
{
    QTemporaryDir dir;
    QVERIFY(makeCertificates(dir));
    test::TestServer plain;
    plain.setReply("/x.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    TlsServer secure(dir, QStringLiteral("good"), plain.url(QStringLiteral("/x.jpg")));
    QVERIFY(secure.port() > 0);
    plain.setReply("/c.jpg", test::redirectTo(QStringLiteral("https://127.0.0.1:%1/up.jpg").arg(secure.port()).toLatin1()));
    const test::ScopedEnvironment trusted("SSL_CERT_FILE", QFile::encodeName(dir.filePath(QStringLiteral("ca.pem"))));
    Loader loader(test::quickLimits(), nullptr, [](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(plain.url(QStringLiteral("/c.jpg")));
    loader.load(request);
    QVERIFY(finished.wait(5000));
    const LoadResult result = finished.at(0).at(0).value<LoadResult>();
    QCOMPARE(failureText(result.what.error, request.url),
             QStringLiteral("El servidor ha redirigido a una dirección no permitida (http)."));
    QCOMPARE(plain.count("/x.jpg"), 0);
}

// Catches: the desktop's proxy lost or mistranslated on its way to libcurl
// (a SOCKS proxy whose names would be looked up here, a direct connection
// read as a proxy, a list of unusable kinds or a failed script read as
// "go direct"), from libproxy's list or from the helper's answer line.
void tst_Net::desktopProxyInLibcurlsForm_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("proxy");
    QTest::addColumn<int>("trouble"); // -1: none
    const int none = -1;
    QTest::newRow("direct") << QByteArray("ok direct://") << QByteArray() << none;
    QTest::newRow("http") << QByteArray("ok http://proxy.example:3128") << QByteArray("http://proxy.example:3128") << none;
    QTest::newRow("https") << QByteArray("ok https://proxy.example:443") << QByteArray("https://proxy.example:443") << none;
    QTest::newRow("with credentials") << QByteArray("ok http://ana:s%40l@proxy.example:8080/")
                                      << QByteArray("http://ana:s%40l@proxy.example:8080") << none;
    QTest::newRow("socks") << QByteArray("ok socks://s.example:1080") << QByteArray("socks5h://s.example:1080") << none;
    QTest::newRow("socks4") << QByteArray("ok socks4://s.example:1080") << QByteArray("socks4a://s.example:1080") << none;
    QTest::newRow("unusable first") << QByteArray("ok ftp://f.example:21 http://p.example:80")
                                    << QByteArray("http://p.example:80") << none;
    QTest::newRow("proxy then direct") << QByteArray("ok http://p.example:80 direct://") << QByteArray("http://p.example:80")
                                       << none;
    QTest::newRow("only unusable kinds") << QByteArray("ok ftp://f.example:21 gopher://g.example") << QByteArray()
                                         << int(ProxyTrouble::Unusable);
    QTest::newRow("proxy without a host") << QByteArray("ok http://") << QByteArray() << int(ProxyTrouble::Unusable);
    QTest::newRow("nothing") << QByteArray("ok") << QByteArray() << int(ProxyTrouble::Unavailable);
    QTest::newRow("script not fetched") << QByteArray("fail unfetched") << QByteArray()
                                        << int(ProxyTrouble::ScriptUnfetched);
    QTest::newRow("no script runner") << QByteArray("fail unrunnable") << QByteArray()
                                      << int(ProxyTrouble::ScriptUnrunnable);
    QTest::newRow("script failed") << QByteArray("fail script") << QByteArray() << int(ProxyTrouble::ScriptFailed);
    QTest::newRow("lookup failed") << QByteArray("fail lookup") << QByteArray() << int(ProxyTrouble::Unavailable);
    QTest::newRow("not an answer") << QByteArray("\x01garbage") << QByteArray() << int(ProxyTrouble::Unavailable);
}

void tst_Net::desktopProxyInLibcurlsForm()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, proxy);
    QFETCH(int, trouble);
    const ProxyAnswer answer = proxyAnswerFromLine(line);
    QCOMPARE(answer.proxy, proxy);
    QCOMPARE(answer.trouble ? int(*answer.trouble) : -1, trouble);
}

// Catches: an IPv6 server written so that its address and port run
// together ("::1:8076"), or a port dropped.
void tst_Net::serverNames_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("named");
    QTest::newRow("name") << "http://camaras.example.net/c.jpg" << "camaras.example.net";
    QTest::newRow("name and port") << "http://camaras.example.net:8080/c.jpg" << "camaras.example.net:8080";
    QTest::newRow("IPv4 and port") << "http://127.0.0.1:8076/c.jpg" << "127.0.0.1:8076";
    QTest::newRow("IPv6 and port") << "http://[::1]:8076/c.jpg" << "[::1]:8076";
    QTest::newRow("IPv6") << "https://[2001:db8::7]/c.jpg" << "[2001:db8::7]";
}

void tst_Net::serverNames()
{
    QFETCH(QString, address);
    QFETCH(QString, named);
    QCOMPARE(serverName(QUrl(address)), named);
}

// Catches: a libcurl older than the options every download sets taken as usable.
void tst_Net::libcurlVersion()
{
    QVERIFY(!isUsableCurlVersion(0x074a00)); // 7.74
    QVERIFY(!isUsableCurlVersion(0x075600)); // 7.86
    QVERIFY(isUsableCurlVersion(0x075700));  // 7.87
    QVERIFY(isUsableCurlVersion(0x080b00));  // 8.11
}

// Catches: a crash, or a silent nothing, where libcurl is missing or broken.
// Run by CTest against a folder whose libcurl.so.4 is a stand-in without
// libcurl's functions.
void tst_Net::withoutLibcurl()
{
    if (qEnvironmentVariableIsEmpty("VSU_FAKE_LIBCURL"))
        QSKIP("run with a stand-in libcurl (CTest: tst_net_without_libcurl)");
    QVERIFY(curl() == nullptr);
    test::TestServer server;
    Loader loader(test::quickLimits(), nullptr, [](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    for (int i = 0; i < 2; ++i) { // and again: nothing is left broken
        LoadRequest request;
        request.url = QUrl(server.url(QStringLiteral("/c.jpg")));
        loader.load(request);
        QVERIFY(finished.wait(3000));
        const LoadResult result = finished.takeFirst().at(0).value<LoadResult>();
        QCOMPARE(result.what.error.kind, LoadFailure::NoNetworkLibrary);
        QCOMPARE(failureText(result.what.error, request.url),
                 QStringLiteral("No se puede descargar nada: falta la biblioteca de red libcurl (7.87 o posterior) o no funciona."));
    }
    QCOMPARE(server.count("/c.jpg"), 0);
}

QTEST_MAIN(tst_Net)
#include "tst_net.moc"
