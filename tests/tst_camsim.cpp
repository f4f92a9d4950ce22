// The local camera server, spoken to over HTTP as the viewer speaks to it:
// each catalogue camera answers a JPEG of its own, a new one each 30-second
// period and the same bytes within it, with validators that give 304; other
// paths give 404, other methods 405.
#include "camsim/CameraServer.h"
#include "camsim/Scene.h"
#include "catalogue/Catalogue.h"
#include "controls/Gauge.h"
#include "imaging/Jpeg.h"
#include "imaging/PictureGeometry.h"
#include "controls/Timer.h"
#include "support/Fixtures.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest>

namespace {

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
};

Answer ask(QNetworkAccessManager &network, const QUrl &url, const QByteArray &method = "GET",
           QList<QPair<QByteArray, QByteArray>> headers = {})
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(5000))
        return {};
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                  reply->rawHeader("ETag"), reply->rawHeader("Last-Modified")};
    reply->deleteLater();
    return answer;
}

// Speaks raw bytes to the server, as a broken or hostile client would: sends
// what it is given, then `flood` more bytes of header in 64 KiB pieces while
// the server keeps the connection, and returns all the server said until it
// closed or the wait ran out.
QByteArray rawExchange(quint16 port, const QByteArray &data, qint64 flood = 0, int waitMs = 5000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return "not connected";
    socket.write(data);
    const QByteArray piece(64 * 1024, 'a');
    for (qint64 sent = 0; sent < flood && socket.state() == QAbstractSocket::ConnectedState; sent += piece.size()) {
        socket.write(piece);
        QTest::qWait(1);
    }
    QByteArray said;
    QDeadlineTimer deadline(waitMs);
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QTest::qWait(5);
        said += socket.readAll();
    }
    return said + socket.readAll();
}

} // namespace

class tst_Camsim : public QObject {
    Q_OBJECT
private slots:
    void camerasAnswerPicturesOfTheirOwn();
    void onePicturePerPeriodWithValidators();
    void otherPathsAndMethods_data();
    void otherPathsAndMethods();
    void headAnswersWithoutTheBody();
    void connectionEndsWhenTheClientAsks_data();
    void connectionEndsWhenTheClientAsks();
    void hostileClients_data();
    void hostileClients();
    void mainWindowShowsACameraAndRefreshesWith304();
};

// Catches: a camera of the catalogue that is not served, pictures that are
// not JPEGs or not of the camera's size, two cameras that look the same, a
// caption that does not name the camera.
void tst_Camsim::camerasAnswerPicturesOfTheirOwn()
{
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 4, 35), Qt::UTC);
    camsim::CameraServer server([&] { return now; });
    const quint16 port = server.listen(0);
    QVERIFY(port != 0);
    QNetworkAccessManager network;
    QSet<QByteArray> seen;
    for (const vsu::Camera &camera : vsu::cameras()) {
        const Answer answer = ask(network, QUrl(vsu::imageAddress(QStringLiteral("http://127.0.0.1:%1").arg(port), camera.number)));
        QCOMPARE(answer.status, 200);
        const vsu::JpegResult decoded = vsu::decodeJpeg(answer.body, {});
        QVERIFY2(decoded.ok(), camera.caption);
        QCOMPARE(decoded.image.size(), camsim::cameraSize(camera.number));
        QVERIFY2(!seen.contains(answer.body), camera.caption);
        seen.insert(answer.body);
    }
    QCOMPARE(camsim::captionText(28, now), QStringLiteral("15/12/2026 10:04:35 CAMARA 00028"));
    QCOMPARE(camsim::captionText(314, now.addSecs(30)), QStringLiteral("15/12/2026 10:05:05 CAMARA 00314"));
}

// Catches: a picture drawn again for every client, one that never changes,
// vehicles that do not move, validators that do not give 304 or that give it
// for a new picture.
void tst_Camsim::onePicturePerPeriodWithValidators()
{
    QDateTime now(QDate(2026, 12, 15), QTime(10, 4, 31), Qt::UTC);
    camsim::CameraServer server([&] { return now; });
    const quint16 port = server.listen(0);
    QNetworkAccessManager network;
    const QUrl url(vsu::imageAddress(QStringLiteral("http://127.0.0.1:%1").arg(port), 28));

    const Answer first = ask(network, url);
    QCOMPARE(first.status, 200);
    QVERIFY(first.etag.startsWith('"') && first.etag.endsWith('"'));
    QCOMPARE(first.lastModified, QByteArray("Tue, 15 Dec 2026 10:04:30 GMT"));
    now = now.addSecs(20); // same period: same bytes, drawn once
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ask(network, url).body, first.body);
    QCOMPARE(server.encodings(), 1);
    QCOMPARE(ask(network, url, "GET", {{"If-None-Match", first.etag}}).status, 304);
    QCOMPARE(ask(network, url, "GET", {{"If-Modified-Since", first.lastModified}}).status, 304);

    now = now.addSecs(10); // the next period
    const Answer second = ask(network, url, "GET", {{"If-None-Match", first.etag}});
    QCOMPARE(second.status, 200);
    QVERIFY(second.etag != first.etag);
    QVERIFY(second.body != first.body);
    QCOMPARE(ask(network, url, "GET", {{"If-Modified-Since", first.lastModified}}).status, 200);
    QCOMPARE(server.encodings(), 2);
}

void tst_Camsim::otherPathsAndMethods_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::newRow("home page") << QStringLiteral("/") << QByteArray("GET") << 200;
    QTest::newRow("camera not in the catalogue") << QStringLiteral("/camaras/images/real/Camara99999.jpg") << QByteArray("GET") << 404;
    QTest::newRow("number of four digits") << QStringLiteral("/camaras/images/real/Camara0028.jpg") << QByteArray("GET") << 404;
    QTest::newRow("other file") << QStringLiteral("/camaras/images/real/../../etc/passwd") << QByteArray("GET") << 404;
    QTest::newRow("over-long path") << QStringLiteral("/") + QString(20000, u'a') << QByteArray("GET") << 404;
    QTest::newRow("post") << QStringLiteral("/camaras/images/real/Camara00028.jpg") << QByteArray("POST") << 405;
    QTest::newRow("delete") << QStringLiteral("/") << QByteArray("DELETE") << 405;
}

// Catches: answers that expose anything but the cameras, and methods the
// server should refuse.
void tst_Camsim::otherPathsAndMethods()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    camsim::CameraServer server;
    const quint16 port = server.listen(0);
    QNetworkAccessManager network;
    const Answer answer = ask(network, QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)), method);
    QCOMPARE(answer.status, status);
    if (path == u"/")
        QVERIFY(answer.body.contains("Camara00028.jpg") || status != 200);
}

// Catches: HEAD answered with the picture's bytes, or with headers that
// differ from GET's.
void tst_Camsim::headAnswersWithoutTheBody()
{
    camsim::CameraServer server;
    const quint16 port = server.listen(0);
    const QByteArray get = rawExchange(port, "GET /camaras/images/real/Camara00028.jpg HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 0, 1500);
    const QByteArray head = rawExchange(port, "HEAD /camaras/images/real/Camara00028.jpg HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 0, 1500);
    const qsizetype getHeadEnd = get.indexOf("\r\n\r\n");
    QVERIFY(head.startsWith("HTTP/1.1 200 "));
    QVERIFY(head.endsWith("\r\n\r\n")); // and nothing after it
    const auto lines = [](const QByteArray &text) {
        QList<QByteArray> list = text.split('\n');
        for (QByteArray &line : list)
            line = line.trimmed().toLower();
        std::sort(list.begin(), list.end());
        return list;
    };
    QCOMPARE(lines(head.trimmed()), lines(get.left(getHeadEnd)));
    QVERIFY(get.mid(getHeadEnd + 4).startsWith("\xff\xd8"));
}

void tst_Camsim::connectionEndsWhenTheClientAsks_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("closed");
    QTest::newRow("HTTP/1.1") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << false;
    QTest::newRow("HTTP/1.1, close") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n\r\n") << true;
    QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << true;
    QTest::newRow("HTTP/1.0, keep-alive asked") << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true;
}

// Catches: a client that asked for the connection to end with the answer
// left waiting for a close that never comes (so it never knows the answer is
// whole), or a kept-alive connection closed under a client that reuses it.
void tst_Camsim::connectionEndsWhenTheClientAsks()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, closed);
    camsim::CameraServer server;
    const quint16 port = server.listen(0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(2000));
    socket.write(request);
    QByteArray said;
    QTRY_VERIFY((said += socket.readAll()).contains("</html>"));
    QVERIFY(said.startsWith("HTTP/1.1 200 "));
    if (closed) {
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    } else {
        QTest::qWait(300);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.write(request); // and the connection serves another request
        said.clear();
        QTRY_VERIFY((said += socket.readAll()).contains("</html>"));
    }
    QCOMPARE(server.refused(), 0);
}

void tst_Camsim::hostileClients_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<qint64>("flood");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("not HTTP") << QByteArray("GARBAGE\r\n\r\n") << qint64(0) << QByteArray("400");
    QTest::newRow("binary") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16) << qint64(0) << QByteArray("400");
    QTest::newRow("not the HTTP protocol") << QByteArray("GET / HTTX/1.1\r\nHost: a\r\n\r\n") << qint64(0) << QByteArray("400");
    QTest::newRow("endless header") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Relleno: ") << qint64(8 << 20) << QByteArray("431");
    QTest::newRow("endless request line") << QByteArray("GET /") << qint64(8 << 20) << QByteArray("431");
    QTest::newRow("large body") << QByteArray("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 9000000\r\n\r\n") << qint64(8 << 20) << QByteArray("413");
    QTest::newRow("never finished") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << qint64(0) << QByteArray("408");
}

// Catches: a client that makes the server hold everything it sends, keep a
// connection forever, or drop it without a status; and a server that stops
// serving others after one of these.
void tst_Camsim::hostileClients()
{
    QFETCH(QByteArray, request);
    QFETCH(qint64, flood);
    QFETCH(QByteArray, status);
    camsim::GuardLimits limits;
    limits.unfinished = std::chrono::milliseconds(400);
    camsim::CameraServer server(&QDateTime::currentDateTimeUtc, limits);
    const quint16 port = server.listen(0);

    const QByteArray said = rawExchange(port, request, flood);
    QVERIFY2(said.startsWith("HTTP/1.1 " + status + ' '), said.left(80).constData());
    QCOMPARE(server.refused(), 1);

    QNetworkAccessManager network;
    const Answer after = ask(network, QUrl(vsu::imageAddress(QStringLiteral("http://127.0.0.1:%1").arg(port), 28)));
    QCOMPARE(after.status, 200);
    QVERIFY(vsu::decodeJpeg(after.body, {}).ok());
}

// Catches: a viewer and a local server that do not understand each other:
// the picture not shown, the refresh not asking with the picture's
// validators, or a 304 that loses the picture or leaves the gauge short.
void tst_Camsim::mainWindowShowsACameraAndRefreshesWith304()
{
    QDateTime now(QDate(2026, 12, 15), QTime(10, 4, 31), Qt::UTC);
    camsim::CameraServer server([&] { return now; });
    const quint16 port = server.listen(0);
    QTemporaryDir dir;
    vsu::TForm1 form(vsu::test::testSettings(QStringLiteral("http://127.0.0.1:%1").arg(port), vsu::test::installHelpPages(dir)),
                {vsu::test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.Timer1->enabled());

    // Chosen as the user does: the camera's item in its menu.
    const vsu::Camera &camera = vsu::cameras()[48];
    QAction *item = form.findChild<QAction *>(QString::fromLatin1(camera.item));
    QVERIFY(item);
    item->trigger();
    QTRY_COMPARE(form.WebBrowser1->shows(), vsu::WebBrowser::Shows::Image);
    QCOMPARE(form.Gauge1->progress(), 100);
    const QImage first = form.WebBrowser1->image();
    QCOMPARE(first.size(), vsu::fittedSize(camsim::cameraSize(camera.number), form.WebBrowser1->size()));

    form.Timer1Timer(); // same period: the server answers 304
    QTRY_COMPARE(server.notModified(), 1);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(form.WebBrowser1->shows(), vsu::WebBrowser::Shows::Image);
    QCOMPARE(form.WebBrowser1->image(), first);
    QVERIFY(form.WebBrowser1->staleText().isEmpty());

    now = now.addSecs(30); // the next period: a new picture
    form.Timer1Timer();
    QTRY_VERIFY(form.WebBrowser1->image() != first);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(server.notModified(), 1);
    QCOMPARE(server.encodings(), 2);
}

QTEST_MAIN(tst_Camsim)
#include "tst_camsim.moc"
