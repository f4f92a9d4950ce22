// The network room without a window: who is named when a download fails,
// the desktop's proxy, libcurl's presence.
#include "net/Curl.h"
#include "net/FetchLimits.h"
#include "net/Blame.h"
#include "net/CurlDriver.h"
#include "net/ExchangeRules.h"
#include "net/HttpGet.h"
#include "net/Loader.h"
#include "net/Response.h"
#include "net/SystemProxy.h"
#include "support/DesktopProxy.h"
#include "support/FaultCases.h"
#include "support/Certificates.h"
#include "support/Fixtures.h"
#include "support/ForwardProxy.h"
#include "support/TestServer.h"
#include "viewer/FailureText.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vsu;

class tst_Net : public QObject {
    Q_OBJECT
private slots:
    void failureWords();
    void wordsFromTheRecord_data();
    void wordsFromTheRecord();
    void exchangesAgainstTheServer();
    void proxyListInOrder_data();
    void proxyListInOrder();
    void noDescriptorLeft();
    void bodyNeverMovedAsItGrows_data();
    void bodyNeverMovedAsItGrows();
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
    void addressesTheViewLoads_data();
    void addressesTheViewLoads();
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
        {"proxy silent to a forwarded request", behindProxy, reply(200, Reply::Mode::StallBeforeHeaders),
         QString::fromLatin1(behindProxy), first.base().toLatin1(),
         QStringLiteral("El proxy «%1» no ha respondido a tiempo.").arg(firstName)},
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
         first.base().toLatin1(),
         QStringLiteral("La descarga desde el servidor «127.0.0.1» a través del proxy «%1» no terminó en 1 segundos.").arg(firstName)},
        {"server drips", "/c.jpg", reply(200, Reply::Mode::Drip), first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("La descarga desde el servidor «127.0.0.1» no terminó en 1 segundos.")},
        {"endless body", "/c.jpg", reply(200, Reply::Mode::Endless), first.url(QStringLiteral("/c.jpg")), {},
         QStringLiteral("La respuesta del servidor «127.0.0.1» supera el tamaño máximo permitido (524288 bytes).")},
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

// Catches: words that name the wrong party or none, read from the record
// of a load alone: a silent proxy blamed on the server, our own machine's
// lack of descriptors read as a lost connection, a slow download or an
// endless body that names no server, a certificate's fault worded as a
// network error, a hung and a looping script alike, a stopped helper blamed
// on the desktop's settings, a 304 from a hop that was never asked taken as
// "unchanged", and a proxy list's failure naming an entry other than the
// last one tried.
namespace {

using End = HopRecord::End;

HopRecord hop(const char *url, CURLcode code = CURLE_OK, int status = 0, const char *proxy = "")
{
    HopRecord h;
    h.url = QUrl(QLatin1String(url));
    h.proxy = proxy;
    h.end = End::Answered;
    h.code = code;
    h.status = status;
    h.anyByte = status != 0;
    return h;
}

HopRecord redirectHop(const char *url, const char *to)
{
    HopRecord h = hop(url, CURLE_OK, 302);
    h.fields = {{"Location", to}};
    return h;
}

} // namespace

void tst_Net::wordsFromTheRecord_data()
{
    QTest::addColumn<Exchange>("exchange");
    QTest::addColumn<QString>("words");
    const char *camera = "http://camaras.example.net/c.jpg";
    const auto one = [&](HopRecord h) {
        Exchange x;
        x.address = QUrl(QLatin1String(camera));
        x.hops = {std::move(h)};
        return x;
    };
    HopRecord silentProxy = hop(camera, CURLE_OK, 0, "http://proxy.example:3128");
    silentProxy.end = End::Silent;
    silentProxy.connected = true;
    QTest::newRow("proxy silent to a forwarded request") << one(silentProxy)
        << "El proxy «proxy.example:3128» no ha respondido a tiempo.";
    HopRecord silentTunnel = hop("https://camaras.example.net/c.jpg", CURLE_OK, 0, "http://proxy.example:3128");
    silentTunnel.end = End::Silent;
    silentTunnel.connected = true;
    silentTunnel.connectCode = 200;
    Exchange tunnel = one(silentTunnel);
    tunnel.address = silentTunnel.url;
    QTest::newRow("server silent in an open tunnel") << tunnel << "El servidor «camaras.example.net» no ha respondido a tiempo.";
    HopRecord noDescriptors = hop(camera, CURLE_COULDNT_CONNECT);
    noDescriptors.socketErrno = EMFILE;
    QTest::newRow("no descriptor left") << one(noDescriptors)
        << "No se ha podido abrir la conexión: este programa ya tiene abiertos todos los archivos que el sistema "
           "le permite. No se ha llegado a contactar con el servidor.";
    HopRecord noneInTheSystem = noDescriptors;
    noneInTheSystem.socketErrno = ENFILE;
    QTest::newRow("none left in the system") << one(noneInTheSystem)
        << "No se ha podido abrir la conexión: el sistema ya tiene abiertos todos los archivos que admite. "
           "No se ha llegado a contactar con el servidor.";
    HopRecord unreachable = hop(camera, CURLE_COULDNT_CONNECT);
    unreachable.osErrno = EHOSTUNREACH;
    QTest::newRow("no route to the server") << one(unreachable) << "No se puede llegar al servidor «camaras.example.net».";
    HopRecord slow = hop(camera, CURLE_OPERATION_TIMEDOUT, 200);
    QTest::newRow("too slow") << one(slow) << "La descarga desde el servidor «camaras.example.net» no terminó en 25 segundos.";
    HopRecord slowProxy = slow;
    slowProxy.proxy = "http://proxy.example:3128";
    QTest::newRow("too slow through a proxy") << one(slowProxy)
        << "La descarga desde el servidor «camaras.example.net» a través del proxy «proxy.example:3128» no terminó en 25 segundos.";
    HopRecord endless = hop(camera, CURLE_WRITE_ERROR, 200);
    endless.cut = HopRecord::Cut::BodyTooLarge;
    QTest::newRow("endless body") << one(endless)
        << "La respuesta del servidor «camaras.example.net» supera el tamaño máximo permitido (16 MiB).";
    HopRecord headers = hop(camera, CURLE_WRITE_ERROR, 200);
    headers.cut = HopRecord::Cut::HeaderTooLarge;
    QTest::newRow("header over the cap") << one(headers) << "El servidor «camaras.example.net» ha enviado unas cabeceras demasiado grandes.";
    HopRecord expired = hop("https://camaras.example.net/c.jpg", CURLE_PEER_FAILED_VERIFICATION, 0, "http://proxy.example:3128");
    expired.verifyResult = 10;
    expired.connectCode = 200;
    QTest::newRow("expired certificate through a tunnel") << one(expired)
        << "El certificado del servidor «camaras.example.net» ha caducado.";
    HopRecord weak = hop("https://camaras.example.net/c.jpg", CURLE_PEER_FAILED_VERIFICATION);
    weak.verifyResult = 66;
    QTest::newRow("weak key") << one(weak)
        << "El certificado del servidor «camaras.example.net» tiene una clave demasiado débil para una conexión segura.";
    const auto lookup = [&](ProxyTrouble trouble) {
        HopRecord h = hop(camera);
        h.end = End::LookupFailed;
        h.lookupTrouble = trouble;
        return one(h);
    };
    QTest::newRow("looping script") << lookup(ProxyTrouble::ScriptLooping)
        << "El script de configuración del proxy del escritorio no termina: sigue calculando sin dar ninguna respuesta.";
    QTest::newRow("hung script") << lookup(ProxyTrouble::ScriptHung)
        << "El script de configuración del proxy del escritorio no ha llegado a tiempo: su servidor no responde.";
    QTest::newRow("stopped helper") << lookup(ProxyTrouble::HelperStopped)
        << "El programa auxiliar vistaurbe-proxy, que consulta el proxy del escritorio, está detenido y no responde.";
    HopRecord slowLookup = hop(camera);
    slowLookup.end = End::LookupSlow;
    QTest::newRow("lookup without an answer") << one(slowLookup)
        << "No se ha podido leer a tiempo la configuración del proxy del escritorio.";

    // A picture from A, then A redirects to B, and B answers 304 though it
    // was never sent the picture's validators.
    Exchange unasked;
    unasked.address = QUrl(QLatin1String(camera));
    unasked.etag = "\"v1\"";
    unasked.validatorsFrom = unasked.address;
    unasked.hops = {redirectHop(camera, "http://otro.example:8080/c.jpg"), hop("http://otro.example:8080/c.jpg", CURLE_OK, 304)};
    unasked.hops[0].sentEtag = "\"v1\"";
    QTest::newRow("304 from a hop never asked") << unasked
        << "El servidor «otro.example:8080» ha respondido «sin cambios» (304) sin que se le preguntara si la imagen había cambiado.";
    QTest::newRow("304 to a first load") << one(hop(camera, CURLE_OK, 304))
        << "El servidor ha respondido «sin cambios» (304) sin que se le preguntara si la imagen había cambiado.";
    Exchange stepDown;
    stepDown.address = QUrl(QLatin1String(camera));
    stepDown.hops = {redirectHop(camera, "https://b.example/c.jpg"), redirectHop("https://b.example/c.jpg", "http://c.example/c.jpg")};
    QTest::newRow("down to http after https") << stepDown << "El servidor ha redirigido a una dirección no permitida (http).";
    Exchange redirectedStatus;
    redirectedStatus.address = QUrl(QLatin1String(camera));
    redirectedStatus.hops = {redirectHop(camera, "http://otro.example/x.jpg"), hop("http://otro.example/x.jpg", CURLE_OK, 503)};
    QTest::newRow("an error status after a redirect") << redirectedStatus
        << "El servidor «otro.example» ha respondido con el código 503 (servicio no disponible).";

    // A proxy list: the first refuses, the second cannot be named; the
    // words are the last one's.
    Exchange list;
    list.address = QUrl(QLatin1String(camera));
    HopRecord first = hop(camera, CURLE_COULDNT_CONNECT, 0, "http://127.0.0.1:9499");
    first.osErrno = ECONNREFUSED;
    first.untried = {"http://nadie.invalid:3128"};
    list.hops = {first, hop(camera, CURLE_COULDNT_RESOLVE_PROXY, 0, "http://nadie.invalid:3128")};
    QTest::newRow("a proxy list, all failed") << list << "No se encuentra el proxy «nadie.invalid:3128».";
    Exchange refusedLast = one(first);
    refusedLast.hops[0].untried.clear();
    QTest::newRow("the list's only proxy refuses") << refusedLast << "El proxy «127.0.0.1:9499» ha rechazado la conexión.";
}

void tst_Net::wordsFromTheRecord()
{
    QFETCH(Exchange, exchange);
    QFETCH(QString, words);
    QCOMPARE(failureText(failureOf(exchange, FetchLimits{}), exchange.address), words);
}

// Catches: an old picture passed off as current (a 304 from a hop that was
// not sent the picture's validators, or validators sent to another host),
// interim responses breaking the reading of the one after them, and the
// header cap passed by a block of a shape it does not expect: many
// "HTTP/..." lines, an interim block before the final one, many short
// lines. Each case runs the real loader against the test servers: a first
// load for the picture and its validators, then the reload.
void tst_Net::exchangesAgainstTheServer()
{
    using test::Reply;
    test::TestServer a;
    test::TestServer b;
    const QByteArray jpeg = test::makeJpeg(test::testPicture(64, 48));
    Reply picture = test::jpegReply(jpeg);
    picture.headers = {{"ETag", "\"v1\""}};
    Reply unchanged;
    unchanged.status = 304;
    unchanged.contentType.clear();
    const QByteArray toB = b.url(QStringLiteral("/c.jpg")).toLatin1();
    const QString bName = serverName(QUrl(b.base()));
    const auto padded = [&](const QByteArray &name, int bytes) {
        Reply r = test::jpegReply(jpeg);
        for (int at = 0; at < bytes; at += 100)
            r.headers.append({name, QByteArray(100 - name.size() - 4, 'x')});
        return r;
    };
    const QByteArray interimBlock = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x.css>; rel=preload\r\n\r\n";
    Reply afterInterim = test::jpegReply(jpeg);
    afterInterim.interim = interimBlock;
    Reply bigInterim = test::jpegReply(jpeg);
    bigInterim.interim = "HTTP/1.1 103 Early Hints\r\n";
    for (int at = 0; at < 40 * 1024; at += 100)
        bigInterim.interim += "Link: <" + QByteArray(88, 'l') + ">\r\n";
    bigInterim.interim += "\r\n";
    for (int at = 0; at < 30 * 1024; at += 100)
        bigInterim.headers.append({"X-Pad", QByteArray(93, 'p')});
    Reply tinyLines = test::jpegReply(jpeg);
    for (int i = 0; i < 14000; ++i)
        tinyLines.headers.append({QByteArray("a"), QByteArray()});
    Reply interimThenUnasked = unchanged;
    interimThenUnasked.interim = interimBlock;
    const QString tooLarge = QStringLiteral("El servidor «%1» ha enviado unas cabeceras demasiado grandes.")
                                 .arg(QUrl(a.base()).host());
    const QString unaskedByB = QStringLiteral("El servidor «%1» ha respondido «sin cambios» (304) sin que se le preguntara "
                                              "si la imagen había cambiado.").arg(bName);

    struct Case {
        const char *name;
        Reply first;              // A's answer to the first load; status 0: no first load
        bool firstViaB;           // the first load's picture came from B, behind a redirect from A
        Reply aAgain;             // A's answer to the reload
        Reply bAgain;             // B's answer to the reload, if asked
        Interpretation::Kind kind;
        QString words;            // of a failure
        bool bSentValidators;     // B's reload request carried If-None-Match
    };
    const QList<Case> cases = {
        {"A's 304 to its own picture", picture, false, unchanged, {}, Interpretation::NotModified, {}, false},
        {"A redirects to B, B's unasked 304", picture, false, test::redirectTo(toB), unchanged, Interpretation::Failed, unaskedByB, false},
        {"B's 304 to the picture it gave", picture, true, test::redirectTo(toB), unchanged, Interpretation::NotModified, {}, true},
        {"B gave it, now A's unasked 304", picture, true, unchanged, {}, Interpretation::Failed,
         QStringLiteral("El servidor ha respondido «sin cambios» (304) sin que se le preguntara si la imagen había cambiado."), false},
        {"304 to a first load", Reply{0, {}, {}, {}, Reply::Mode::Normal, 20}, false, unchanged, {}, Interpretation::Failed,
         QStringLiteral("El servidor ha respondido «sin cambios» (304) sin que se le preguntara si la imagen había cambiado."), false},
        {"interim responses, then the picture", picture, false, afterInterim, {}, Interpretation::Image, {}, false},
        {"interim responses, then an unasked 304", picture, false, test::redirectTo(toB), interimThenUnasked,
         Interpretation::Failed, unaskedByB, false},
        {"60 KiB of fields", picture, false, padded("X-Pad", 60 * 1024), {}, Interpretation::Image, {}, false},
        {"70 KiB of fields", picture, false, padded("X-Pad", 70 * 1024), {}, Interpretation::Failed, tooLarge, false},
        {"250 KiB of HTTP/ lines", picture, false, padded("HTTP/1.1 200 x", 250 * 1024), {}, Interpretation::Failed, tooLarge, false},
        {"70 KiB of HTTP/ lines", picture, false, padded("HTTP/1.1 200 x", 70 * 1024), {}, Interpretation::Failed, tooLarge, false},
        {"1 MiB of HTTP/ lines", picture, false, padded("HTTP/1.1 200 x", 1024 * 1024), {}, Interpretation::Failed, tooLarge, false},
        {"40 KiB interim, 30 KiB final", picture, false, bigInterim, {}, Interpretation::Failed, tooLarge, false},
        {"14000 short lines", picture, false, tinyLines, {}, Interpretation::Failed, tooLarge, false},
    };
    for (const Case &c : cases) {
        Loader loader(test::quickLimits(), nullptr, [](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
            answer({});
        });
        QSignalSpy finished(&loader, &Loader::finished);
        LoadRequest request;
        request.url = QUrl(a.url(QStringLiteral("/c.jpg")));
        if (c.first.status != 0) {
            if (c.firstViaB) {
                a.setReply("/c.jpg", test::redirectTo(toB));
                b.setReply("/c.jpg", c.first);
            } else {
                a.setReply("/c.jpg", c.first);
            }
            loader.load(request);
            QVERIFY2(finished.wait(3000), c.name);
            const LoadResult shown = finished.takeFirst().at(0).value<LoadResult>();
            QVERIFY2(shown.what.kind == Interpretation::Image, c.name);
            request.isRefresh = true;
            request.etag = shown.etag;
            request.lastModified = shown.lastModified;
            request.validatorsFrom = shown.finalUrl;
        }
        a.clearRequests();
        b.clearRequests();
        a.setReply("/c.jpg", c.aAgain);
        b.setReply("/c.jpg", c.bAgain);
        loader.load(request);
        QVERIFY2(finished.wait(3000), c.name);
        const LoadResult result = finished.takeFirst().at(0).value<LoadResult>();
        const QString said = result.what.kind == Interpretation::Failed ? failureText(result.what.error, request.url) : QString();
        QVERIFY2(result.what.kind == c.kind && said == c.words, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.name), said)));
        // The validators went to the address that gave them, and nowhere else.
        const bool aSent = !a.requests().isEmpty() && a.requests().first().headers.contains("if-none-match");
        QVERIFY2(aSent == (c.first.status != 0 && !c.firstViaB), c.name);
        const bool bSent = !b.requests().isEmpty() && b.requests().first().headers.contains("if-none-match");
        QVERIFY2(bSent == c.bSentValidators, c.name);
        // The count covers interim responses, and the transfer ends at the
        // first line past the cap, whatever the lines say.
        const qint64 counted = result.exchange.last().headerBytes;
        const qint64 cap = test::quickLimits().maxHeaderBytes;
        QVERIFY2(c.words == tooLarge ? counted > cap && counted < cap + 1024 : counted <= cap, c.name);
        if (c.aAgain.interim == interimBlock && c.kind == Interpretation::Image)
            QCOMPARE(result.exchange.last().interim, 2);
    }
}

// Catches: a proxy list that stops at its first entry when that entry
// refuses or its connection is never made (a name not found is the
// record's table: looking one up would ask a server off this machine), one
// that goes on past an entry that answered (a proxy's own error is its
// answer), DIRECT taken where the list does not say so, and a record that
// loses an entry tried or its order.
namespace {

// A port on 127.0.0.1 whose connections are never made: it listens with
// its queue already full, so the kernel drops every further SYN, as a
// proxy behind a firewall that drops packets would.
class UnansweredPort {
public:
    UnansweredPort()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listen, 0);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int &filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
    }
    ~UnansweredPort()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listen);
    }
    UnansweredPort(const UnansweredPort &) = delete;
    UnansweredPort &operator=(const UnansweredPort &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    int m_fillers[3] = {-1, -1, -1};
    quint16 m_port = 0;
};

} // namespace

void tst_Net::proxyListInOrder_data()
{
    // "refusing", "unanswered" (no connection is ever made), "answering502",
    // "working", "direct"
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("words");     // empty: the picture is shown
    QTest::addColumn<int>("serverRequests");
    QTest::newRow("refusing, working") << QStringList{"refusing", "working"} << QString() << 1;
    QTest::newRow("refusing, direct") << QStringList{"refusing", "direct"} << QString() << 1;
    QTest::newRow("refusing, refusing") << QStringList{"refusing", "refusing"} << QStringLiteral("REFUSING") << 0;
    QTest::newRow("answering 502, working") << QStringList{"answering502", "working"} << QStringLiteral("502") << 0;
    QTest::newRow("refusing only") << QStringList{"refusing"} << QStringLiteral("REFUSING") << 0;
    QTest::newRow("unanswered, working") << QStringList{"unanswered", "working"} << QString() << 1;
    QTest::newRow("refusing, unanswered") << QStringList{"refusing", "unanswered"} << QStringLiteral("UNANSWERED") << 0;
}

void tst_Net::proxyListInOrder()
{
    QFETCH(QStringList, list);
    QFETCH(QString, words);
    QFETCH(int, serverRequests);
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    test::TestServer answering502;
    test::Reply gateway;
    gateway.status = 502;
    answering502.setReply(camera.url(QStringLiteral("/c.jpg")).toLatin1(), gateway);
    test::ForwardProxy working;
    const QByteArray refusing = "http://127.0.0.1:" + QByteArray::number(test::closedPort());
    const UnansweredPort dropping;
    const QByteArray unanswered = "http://127.0.0.1:" + QByteArray::number(dropping.port());
    QList<QByteArray> entries;
    for (const QString &entry : list) {
        entries << (entry == u"refusing" ? refusing
                    : entry == u"unanswered" ? unanswered
                    : entry == u"answering502" ? answering502.base().toLatin1()
                    : entry == u"working" ? working.address().toLatin1()
                    : QByteArray());
    }
    Loader loader(test::quickLimits(), nullptr, [entries](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
        answer({entries.front(), std::nullopt, entries.mid(1)});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(camera.url(QStringLiteral("/c.jpg")));
    loader.load(request);
    QVERIFY(finished.wait(3000));
    const LoadResult result = finished.at(0).at(0).value<LoadResult>();
    const QString said = result.what.kind == Interpretation::Failed ? failureText(result.what.error, request.url) : QString();
    const QString refusingName = serverName(QUrl::fromEncoded(refusing));
    const QString expected = words == u"REFUSING" ? QStringLiteral("El proxy «%1» ha rechazado la conexión.").arg(refusingName)
        : words == u"UNANSWERED" ? QStringLiteral("El proxy «%1» no ha respondido a tiempo.").arg(serverName(QUrl::fromEncoded(unanswered)))
        : words == u"502" ? QStringLiteral("El proxy «%1» ha respondido con el código 502 (pasarela incorrecta).")
                                .arg(serverName(QUrl(answering502.base())))
                          : QString();
    QCOMPARE(said, expected);
    QCOMPARE(camera.count("/c.jpg"), serverRequests);
    QCOMPARE(working.requests().size(), list.contains(QStringLiteral("working")) && serverRequests == 1 ? 1 : 0);
    // The record holds each entry tried, in the list's order, one after the
    // other.
    const QList<HopRecord> &hops = result.exchange.hops;
    QVERIFY(!hops.isEmpty() && hops.size() <= entries.size());
    for (qsizetype i = 0; i < hops.size(); ++i) {
        QCOMPARE(hops[i].proxy, entries[i]);
        QVERIFY(hops[i].startedMs >= 0 && hops[i].startedMs <= hops[i].sentMs && hops[i].sentMs <= hops[i].endedMs);
        if (i > 0)
            QVERIFY(hops[i].startedMs >= hops[i - 1].endedMs);
    }
}

// Catches: a socket this machine cannot make (no descriptor left) worded
// as a connection to the server that was lost, when none was ever made.
void tst_Net::noDescriptorLeft()
{
    test::TestServer camera;
    camera.setReply("/c.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    Loader loader(test::quickLimits(), nullptr, [](const QUrl &, int, QObject *, std::function<void(ProxyAnswer)> answer) {
        answer({});
    });
    QSignalSpy finished(&loader, &Loader::finished);
    LoadRequest request;
    request.url = QUrl(camera.url(QStringLiteral("/c.jpg")));
    loader.load(request); // libcurl and its driver are set up while descriptors are left
    QVERIFY(finished.wait(3000));
    QCOMPARE(finished.takeFirst().at(0).value<LoadResult>().what.kind, Interpretation::Image);

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few = before;
    few.rlim_cur = std::min<rlim_t>(before.rlim_cur, 1024);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &few), 0);
    QList<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;)
        held << fd;
    const int why = errno;
    loader.load(request);
    const bool ended = finished.wait(3000);
    for (int fd : std::as_const(held))
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &before);
    QCOMPARE(why, EMFILE);
    QVERIFY(ended);
    const LoadResult result = finished.takeFirst().at(0).value<LoadResult>();
    QCOMPARE(failureText(result.what.error, request.url),
             QStringLiteral("No se ha podido abrir la conexión: este programa ya tiene abiertos todos los archivos "
                            "que el sistema le permite. No se ha llegado a contactar con el servidor."));
    QCOMPARE(camera.count("/c.jpg"), 1);
}

void tst_Net::bodyNeverMovedAsItGrows_data()
{
    using Mode = test::Reply::Mode;
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("bodyBytes");  // what the server sends; 0: without end
    QTest::addColumn<bool>("cut");       // passes the cap
    QTest::newRow("endless, chunked") << int(Mode::Endless) << 0 << true;
    QTest::newRow("chunked, ending") << int(Mode::Chunked) << 3 * 1024 * 1024 << false;
    QTest::newRow("declared length") << int(Mode::Normal) << 3 * 1024 * 1024 << false;
}

// Catches: a body grown by doubling as it comes, so that each time it passes
// a size the whole of it is copied in one turn of the window's event loop
// (16 MiB at the cap).
void tst_Net::bodyNeverMovedAsItGrows()
{
    QFETCH(int, mode);
    QFETCH(int, bodyBytes);
    QFETCH(bool, cut);
    test::TestServer server;
    test::Reply reply;
    reply.mode = test::Reply::Mode(mode);
    reply.body = bodyBytes > 0 ? QByteArray(bodyBytes, 'j') : QByteArray();
    server.setReply("/c.jpg", reply);
    FetchLimits limits;
    limits.maxBodyBytes = 8 * 1024 * 1024;
    CurlDriver driver;
    HopRecord hop;
    hop.url = QUrl(server.url(QStringLiteral("/c.jpg")));
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<HttpGet> get;
    QSet<const char *> places; // where the body's bytes were, each time more came
    bool done = false;
    get = std::make_unique<HttpGet>(driver, limits, hop, 20000, clock, [&] {
        if (get && !get->body().isEmpty())
            places.insert(get->body().constData());
    }, [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    const HopRecord &record = get->record();
    QCOMPARE(record.cut == HopRecord::Cut::BodyTooLarge, cut);
    QVERIFY(get->body().size() >= (cut ? limits.maxBodyBytes - 64 * 1024 : bodyBytes));
    places.insert(get->body().constData());
    QCOMPARE(places.size(), 1);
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

// Catches: every failed secure connection read as the same vague words, or
// worded as a network fault rather than the certificate's.
void tst_Net::secureFailureNamesTheRule_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<long>("verify");
    QTest::addColumn<QString>("words");
    const int peer = CURLE_PEER_FAILED_VERIFICATION;
    const QString generic = QStringLiteral("No se ha podido establecer una conexión segura con el servidor «camaras.example.net».");
    QTest::newRow("expired") << peer << 10L << "El certificado del servidor «camaras.example.net» ha caducado.";
    QTest::newRow("not yet valid") << peer << 9L << "El certificado del servidor «camaras.example.net» aún no es válido.";
    QTest::newRow("self-signed") << peer << 18L
                                 << "El certificado del servidor «camaras.example.net» no es de una autoridad de confianza.";
    QTest::newRow("unknown issuer") << peer << 20L
                                    << "El certificado del servidor «camaras.example.net» no es de una autoridad de confianza.";
    QTest::newRow("another name, by OpenSSL") << peer << 62L << "El certificado del servidor «camaras.example.net» es de otro nombre.";
    QTest::newRow("another name, by libcurl") << peer << 1L << "El certificado del servidor «camaras.example.net» es de otro nombre.";
    QTest::newRow("nothing said") << peer << 0L << generic;
    QTest::newRow("handshake failed") << int(CURLE_SSL_CONNECT_ERROR) << 0L << generic;
    QTest::newRow("weak key") << peer << 66L
                              << "El certificado del servidor «camaras.example.net» tiene una clave demasiado débil para una conexión segura.";
    QTest::newRow("weak authority key") << peer << 67L
                              << "El certificado del servidor «camaras.example.net» tiene una clave demasiado débil para una conexión segura.";
    QTest::newRow("weak signature") << peer << 68L
                              << "El certificado del servidor «camaras.example.net» está firmado con un algoritmo demasiado débil.";
}

void tst_Net::secureFailureNamesTheRule()
{
    QFETCH(int, code);
    QFETCH(long, verify);
    QFETCH(QString, words);
    LoadError error;
    error.kind = LoadFailure::Network;
    error.breakage = secureBreakage(CURLcode(code), verify);
    QCOMPARE(failureText(error, QUrl(QStringLiteral("https://camaras.example.net/c.jpg"))), words);
}

// Catches: the certificate's rule read from values libcurl never gives
// (its own check of the name, say), so that a real certificate for another
// name or from an unknown authority gets vague or wrong words. The
// certificates are made by OpenSSL's own tool and served over TLS by a
// small server (support/Certificates); an authority of the test's own is
// trusted through SSL_CERT_FILE, so that each rule is the one that fails.
void tst_Net::secureFailureWordsFromLiveCertificates()
{
    QTemporaryDir dir;
    QVERIFY(test::makeCertificates(dir));
    const auto file = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    struct Case {
        const char *certificate;
        bool trusted;                      // the test's authority is trusted
        const char *words;                 // empty: the connection is made
    };
    const QList<Case> cases = {
        {"good", true, ""},
        {"expired", true, "ha caducado"},
        {"future", true, "aún no es válido"},
        {"othername", true, "es de otro nombre"},
        {"good", false, "no es de una autoridad de confianza"},
        {"selfsigned", false, "no es de una autoridad de confianza"},
        {"weak", true, "tiene una clave demasiado débil para una conexión segura"},
    };
    for (const Case &c : cases) {
        const QString name = QLatin1String(c.certificate);
        test::TlsServer server(dir, name);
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
            ? QStringLiteral("El certificado del servidor «127.0.0.1» %1.").arg(QString::fromUtf8(c.words))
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
    QVERIFY(test::makeCertificates(dir));
    test::TestServer plain;
    plain.setReply("/x.jpg", test::jpegReply(test::makeJpeg(test::testPicture(64, 48))));
    test::TlsServer secure(dir, QStringLiteral("good"), plain.url(QStringLiteral("/x.jpg")));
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
// "go direct"), from libproxy's list or from the helper's answer line; a
// list's later entries lost, or kept past its DIRECT.
void tst_Net::desktopProxyInLibcurlsForm_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("proxy");
    QTest::addColumn<int>("trouble"); // -1: none
    QTest::addColumn<QList<QByteArray>>("fallbacks");
    const int none = -1;
    QTest::newRow("direct") << QByteArray("ok direct://") << QByteArray() << none << QList<QByteArray>{};
    QTest::newRow("from the settings alone") << QByteArray("plain http://p.example:80 direct://") << QByteArray("http://p.example:80")
                                             << none << QList<QByteArray>{""};
    QTest::newRow("script over its memory") << QByteArray("fail memory") << QByteArray() << int(ProxyTrouble::ScriptMemory)
                                            << QList<QByteArray>{};
    QTest::newRow("http") << QByteArray("ok http://proxy.example:3128") << QByteArray("http://proxy.example:3128") << none << QList<QByteArray>{};
    QTest::newRow("https") << QByteArray("ok https://proxy.example:443") << QByteArray("https://proxy.example:443") << none << QList<QByteArray>{};
    QTest::newRow("with credentials") << QByteArray("ok http://ana:s%40l@proxy.example:8080/")
                                      << QByteArray("http://ana:s%40l@proxy.example:8080") << none << QList<QByteArray>{};
    QTest::newRow("socks") << QByteArray("ok socks://s.example:1080") << QByteArray("socks5h://s.example:1080") << none << QList<QByteArray>{};
    QTest::newRow("socks4") << QByteArray("ok socks4://s.example:1080") << QByteArray("socks4a://s.example:1080") << none << QList<QByteArray>{};
    QTest::newRow("unusable first") << QByteArray("ok ftp://f.example:21 http://p.example:80")
                                    << QByteArray("http://p.example:80") << none << QList<QByteArray>{};
    QTest::newRow("proxy then direct") << QByteArray("ok http://p.example:80 direct://") << QByteArray("http://p.example:80")
                                       << none << QList<QByteArray>{QByteArray()};
    QTest::newRow("a list, up to DIRECT")
        << QByteArray("ok http://a.example:1 ftp://f.example:21 socks://b.example:2 direct:// http://c.example:3")
        << QByteArray("http://a.example:1") << none
        << QList<QByteArray>{QByteArray("socks5h://b.example:2"), QByteArray()};
    QTest::newRow("only unusable kinds") << QByteArray("ok ftp://f.example:21 gopher://g.example") << QByteArray()
                                         << int(ProxyTrouble::Unusable) << QList<QByteArray>{};
    QTest::newRow("proxy without a host") << QByteArray("ok http://") << QByteArray() << int(ProxyTrouble::Unusable) << QList<QByteArray>{};
    QTest::newRow("nothing") << QByteArray("ok") << QByteArray() << int(ProxyTrouble::Unavailable) << QList<QByteArray>{};
    QTest::newRow("script not fetched") << QByteArray("fail unfetched") << QByteArray()
                                        << int(ProxyTrouble::ScriptUnfetched) << QList<QByteArray>{};
    QTest::newRow("no script runner") << QByteArray("fail unrunnable") << QByteArray()
                                      << int(ProxyTrouble::ScriptUnrunnable) << QList<QByteArray>{};
    QTest::newRow("script failed") << QByteArray("fail script") << QByteArray() << int(ProxyTrouble::ScriptFailed) << QList<QByteArray>{};
    QTest::newRow("lookup failed") << QByteArray("fail lookup") << QByteArray() << int(ProxyTrouble::Unavailable) << QList<QByteArray>{};
    QTest::newRow("not an answer") << QByteArray("\x01garbage") << QByteArray() << int(ProxyTrouble::Unavailable) << QList<QByteArray>{};
}

void tst_Net::desktopProxyInLibcurlsForm()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, proxy);
    QFETCH(int, trouble);
    const ProxyAnswer answer = proxyAnswerFromLine(line);
    QCOMPARE(answer.proxy, proxy);
    QCOMPARE(answer.trouble ? int(*answer.trouble) : -1, trouble);
    QFETCH(QList<QByteArray>, fallbacks);
    QCOMPARE(answer.fallbacks, fallbacks);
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

// Catches: a drive path ("C:\..." or "c:/...") read as a URL whose scheme is
// the letter, and so refused; something else taken for a drive (a digit, a
// letter beyond ASCII, no separator); a scheme other than http, https and
// file accepted.
void tst_Net::addressesTheViewLoads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("loaded"); // empty: refused
    QTest::newRow("drive, backslashes") << "C:\\Ayuda\\index.htm" << QUrl::fromLocalFile("C:\\Ayuda\\index.htm").toString();
    QTest::newRow("drive, small letter, slash") << " c:/ayuda/a.htm " << QUrl::fromLocalFile("c:/ayuda/a.htm").toString();
    QTest::newRow("drive alone") << "C:\\" << QUrl::fromLocalFile("C:\\").toString();
    QTest::newRow("letter and colon only") << "C:" << "";
    QTest::newRow("letter, colon, no separator") << "C:ayuda" << "";
    QTest::newRow("digit for a letter") << "1:\\ayuda" << "";
    QTest::newRow("letter beyond ASCII") << QStringLiteral("É:\\ayuda") << "";
    QTest::newRow("absolute path") << "/usr/share/ayuda/a.htm" << "file:///usr/share/ayuda/a.htm";
    QTest::newRow("share") << "\\\\servidor\\ayuda" << QUrl::fromLocalFile("\\\\servidor\\ayuda").toString();
    QTest::newRow("http") << "http://camaras.example.net/c.jpg" << "http://camaras.example.net/c.jpg";
    QTest::newRow("file URL") << "file:///tmp/a.htm" << "file:///tmp/a.htm";
    QTest::newRow("ftp") << "ftp://camaras.example.net/c.jpg" << "";
    QTest::newRow("http without host") << "http:///c.jpg" << "";
    QTest::newRow("empty") << "  " << "";
}

void tst_Net::addressesTheViewLoads()
{
    QFETCH(QString, address);
    QFETCH(QString, loaded);
    const std::optional<QUrl> url = browserUrl(address);
    QCOMPARE(url ? url->toString() : QString(), loaded);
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

Q_DECLARE_METATYPE(vsu::Exchange)

QTEST_MAIN(tst_Net)
#include "tst_net.moc"
