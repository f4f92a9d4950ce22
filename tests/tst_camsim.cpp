// The local camera server, spoken to over HTTP as the viewer speaks to it:
// each catalogue camera answers a JPEG of its own, a new one each 30-second
// period and the same bytes within it, with validators that give 304; other
// paths give 404, other methods 405.
#include "camsim/CameraServer.h"
#include "camsim/Scene.h"
#include "catalogue/Catalogue.h"
#include "platform/Jpeg.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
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

} // namespace

class tst_Camsim : public QObject {
    Q_OBJECT
private slots:
    void camerasAnswerPicturesOfTheirOwn();
    void onePicturePerPeriodWithValidators();
    void otherPathsAndMethods_data();
    void otherPathsAndMethods();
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
    QVERIFY(camsim::captionText(28, now).endsWith(QStringLiteral(" CAMARA 00028")));
    QVERIFY(camsim::captionText(28, now).startsWith(QStringLiteral("15/12/2026 ")));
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

QTEST_MAIN(tst_Camsim)
#include "tst_camsim.moc"
