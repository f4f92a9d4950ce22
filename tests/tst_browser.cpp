// The browser view against a local HTTP server: every begin is followed by
// exactly one complete whatever the server does, what the view shows for
// pictures, pages and failures, conditional refresh, and refused addresses.
#include "imaging/PictureGeometry.h"
#include "controls/Failure.h"
#include "platform/DesignScale.h"
#include "platform/Fonts.h"
#include "platform/ShellOpen.h"
#include "support/FaultCases.h"
#include "support/FloodServer.h"
#include "support/DesktopProxy.h"
#include "support/ForwardProxy.h"
#include "support/Memory.h"
#include "support/FontMatchRecorder.h"
#include "support/OpenRecorder.h"
#include "support/Fixtures.h"
#include "support/Watchers.h"
#include "support/TestServer.h"
#include "viewer/ImageCanvas.h"
#include "viewer/PageView.h"
#include "net/Loader.h"
#include "net/SystemProxy.h"
#include "viewer/WebBrowser.h"
#include "viewer/FailureText.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QtConcurrent>
#include <QFontInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QSet>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QClipboard>
#include <QtTest>

#include <unistd.h>

using namespace vsu;
using test::Reply;
using test::TestServer;
using test::htmlReply;
using test::jpegReply;
using test::UrlCatcher;


namespace {

using test::quickLimits;

// Records the notifications in order, so doubled or missing ones show.
struct Journal {
    explicit Journal(WebBrowser &view)
    {
        QObject::connect(&view, &WebBrowser::downloadBegin, [this] { text += u'B'; });
        QObject::connect(&view, &WebBrowser::downloadComplete, [this] { text += u'C'; });
    }
    bool paired() const
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) != (i % 2 == 0 ? u'B' : u'C'))
                return false;
        }
        return text.size() % 2 == 0;
    }
    QString text;
};

} // namespace

class tst_Browser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void faults_data();
    void faults();

    void loaderWithoutAWidget();
    void loaderSupersedesAndStops();
    void notificationsComeFromTheEventLoop();
    void navigateDuringFetchReplacesIt();
    void stopEndsTheFetchOnce();
    void refusedAddresses_data();
    void refusedAddresses();

    void pictureFitsTheView_data();
    void pictureFitsTheView();
    void fitRule();
    void conditionalRefresh();
    void failedRefreshKeepsPictureWithNotice();
    void staleNoticeFollowsTheScale();
    void staleNoticeIsOpaque();
    void validatorsOnlyWhereTheyCameFrom();
    void refreshOfUnchangedPageKeepsPlace();

    void remotePageReadsNoLocalFiles();
    void programStartedMeanwhileHoldsNoConnection();
    void openerGetsOnlyTheStandardThree();
    void openerStartedAsTheDesktopWould();
    void hostileDownloadIsReallyOver_data();
    void hostileDownloadIsReallyOver();
    void whatArrivedInstead_data();
    void whatArrivedInstead();
    void links();
    void serverPageShownRebuilt();
    void pageTextDrawnAsLaidOut_data();
    void pageTextDrawnAsLaidOut();
    void pageLinesKeepTheirLength_data();
    void pageLinesKeepTheirLength();
    void clicksLandOnTheDrawnText_data();
    void clicksLandOnTheDrawnText();
    void tabFocusedLinkIsFramedNotSelected();
    void keysReachThePageShownAfterTheView();
    void selectedAllInTheSelectionsInk();
    void selectedPartLeavesTheRestInItsInk();
    void serverPageCopiedAsItsText();
    void serverPageWithoutFontFiles();
    void pagesAfterTheLooksMatchNoFont_data();
    void pagesAfterTheLooksMatchNoFont();
    void noProxyHelperSaidOnce();

private:
    QByteArray m_jpeg;
};

void tst_Browser::initTestCase()
{
    // tst_browser_nofonts: a system with no font file at all, not even the
    // stand-ins the program would add.
    if (!qEnvironmentVariableIsSet("VSU_TEST_NO_FONT_FILES"))
        installFontSubstitutes();
    m_jpeg = test::makeJpeg(test::testPicture(320, 240));
}

// Catches: a fault that loses or doubles the complete notification, crashes,
// or shows the wrong thing.
void tst_Browser::faults_data()
{
    QTest::addColumn<int>("index");
    const QList<test::FaultCase> cases = test::faultCases();
    for (int i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << i;
}

void tst_Browser::faults()
{
    QFETCH(int, index);
    const test::FaultCase c = test::faultCases().at(index);
    TestServer server;
    server.setReply(test::kFaultPath, c.reply);
    server.setReply(test::kGoodPath, jpegReply(m_jpeg));
    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    Journal journal(view);

    view.navigate(test::faultAddress(c, server));
    QTRY_COMPARE_WITH_TIMEOUT(journal.text, QStringLiteral("BC"), 5000);
    QCOMPARE(view.shows(), c.shows);
    QCOMPARE(view.lastError().kind, c.failure);
    if (c.shows == WebBrowser::Shows::ErrorPage) {
        QVERIFY(view.pageText().contains(QStringLiteral("No se ha podido cargar")));
        QVERIFY(view.pageText().contains(failureText(view.lastError(), view.address())));
    }
    if (c.shows == WebBrowser::Shows::Image)
        QVERIFY(!view.image().isNull());

    // A refresh of whatever came of it pairs up just the same.
    view.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(journal.text, QStringLiteral("BCBC"), 5000);
    QVERIFY(!view.isLoading());
    QCoreApplication::processEvents();
    QVERIFY(journal.paired());
}

// Catches: a notification delivered inside the command that caused it.
void tst_Browser::notificationsComeFromTheEventLoop()
{
    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    view.stop();
    QCOMPARE(journal.text, QString()); // nothing yet, not even the complete of the stop
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    view.stop(); // idle: nothing happens
    QCoreApplication::processEvents();
    QCOMPARE(journal.text, QStringLiteral("BC"));
}

// Catches: a superseded fetch that completes twice, never, or later paints
// over the new page.
void tst_Browser::navigateDuringFetchReplacesIt()
{
    TestServer server;
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    server.setReply("/slow.jpg", stall);
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    FetchLimits limits = quickLimits();
    limits.inactivityMs = 300;
    WebBrowser view(nullptr, limits);
    Journal journal(view);

    view.navigate(server.url(QStringLiteral("/slow.jpg")));
    QTRY_COMPARE(server.count("/slow.jpg"), 1);
    view.navigate(server.url(QStringLiteral("/slow.jpg"))); // same address: goes out again
    QTRY_COMPARE(server.count("/slow.jpg"), 2);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Image);
    // Well past the old fetches' time limits nothing else arrives.
    QTest::qWait(600);
    QCOMPARE(journal.text, QStringLiteral("BCBCBC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Image);
}

// The loader on its own, no widget anywhere. Catches: a report delivered
// inside load() instead of from the event loop, a picture whose validators
// are lost, a conditional request that is not sent as one.
void tst_Browser::loaderWithoutAWidget()
{
    TestServer server;
    Reply picture = jpegReply(m_jpeg);
    picture.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:04:30 GMT"}};
    server.setReply("/c.jpg", picture);
    Loader loader(quickLimits());
    QSignalSpy began(&loader, &Loader::began);
    QSignalSpy finished(&loader, &Loader::finished);

    LoadRequest request;
    request.url = QUrl(server.url(QStringLiteral("/c.jpg")));
    request.showIn = {QSize(160, 120)};
    loader.load(request);
    QCOMPARE(began.count(), 0); // not yet: from the event loop
    QVERIFY(loader.isLoading());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(began.count(), 1);
    QVERIFY(!loader.isLoading());
    const LoadResult first = finished.at(0).at(0).value<LoadResult>();
    QCOMPARE(first.what.kind, Interpretation::Image);
    QCOMPARE(first.what.image.size(), QSize(160, 120)); // decoded to the area asked for
    QCOMPARE(first.what.pictureSize, QSize(320, 240));
    QCOMPARE(first.etag, QByteArray("\"v1\""));
    QCOMPARE(first.serverTime, QDateTime(QDate(2026, 12, 15), QTime(10, 4, 30), Qt::UTC));

    // The same picture asked for with its validators: the server says 304.
    Reply unchanged;
    unchanged.status = 304;
    unchanged.contentType.clear();
    server.setReply("/c.jpg", unchanged);
    request.isRefresh = true;
    request.etag = first.etag;
    request.lastModified = first.lastModified;
    request.validatorsFrom = first.finalUrl;
    QCOMPARE(first.finalUrl, request.url);
    loader.load(request);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).at(0).value<LoadResult>().what.kind, Interpretation::NotModified);
    QCOMPARE(server.requests().last().headers.value("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(began.count(), 2);
}

// Catches: a replaced or stopped load that reports twice, never, or out of
// order, or whose result is shown as if it had ended by itself.
void tst_Browser::loaderSupersedesAndStops()
{
    TestServer server;
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    server.setReply("/slow.jpg", stall);
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    Loader loader(quickLimits());
    QStringList order;
    connect(&loader, &Loader::began, this, [&] { order << QStringLiteral("began"); });
    connect(&loader, &Loader::finished, this, [&](const LoadResult &result) {
        order << (result.superseded ? QStringLiteral("superseded")
                  : result.what.kind == Interpretation::Failed && result.what.error.kind == LoadFailure::Stopped
                      ? QStringLiteral("stopped")
                      : QStringLiteral("finished"));
    });

    LoadRequest slow;
    slow.url = QUrl(server.url(QStringLiteral("/slow.jpg")));
    LoadRequest quick;
    quick.url = QUrl(server.url(QStringLiteral("/c.jpg")));
    loader.load(slow);
    QTRY_COMPARE(server.count("/slow.jpg"), 1);
    loader.load(quick);
    QTRY_COMPARE(order.size(), 4);
    loader.load(slow);
    QTRY_COMPARE(server.count("/slow.jpg"), 2);
    loader.stop();
    loader.stop(); // nothing loads any more: harmless
    QTRY_COMPARE(order.size(), 6);
    QTest::qWait(300);
    QCOMPARE(order, QStringList({QStringLiteral("began"), QStringLiteral("superseded"), QStringLiteral("began"),
                                 QStringLiteral("finished"), QStringLiteral("began"), QStringLiteral("stopped")}));
}

// Catches: stop that leaves a fetch running, completes twice, or wipes a
// picture during a reload.
void tst_Browser::stopEndsTheFetchOnce()
{
    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    const qint64 key = view.image().cacheKey();

    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    server.setReply("/c.jpg", stall);
    view.refresh();
    QTRY_COMPARE(server.count("/c.jpg"), 2);
    view.stop();
    view.stop();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    QCOMPARE(view.image().cacheKey(), key); // the picture stays, without notice
    QVERIFY(!view.isStale());

    // Stopping a new address shows that the load was halted.
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(server.count("/c.jpg"), 3);
    view.stop();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
    QCOMPARE(view.lastError().kind, LoadFailure::Stopped);
    QVERIFY(view.pageText().contains(QStringLiteral("Se ha detenido la carga")));
}

// Catches: an address the view cannot load at all being accepted (and never
// completing) instead of refused through the failure path.
void tst_Browser::refusedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("ftp") << "ftp://127.0.0.1/c.jpg";
    QTest::newRow("javascript") << "javascript:alert(1)";
    QTest::newRow("data") << "data:text/html,<p>x</p>";
    QTest::newRow("mailto") << "mailto:a@example.com";
    QTest::newRow("no host") << "http:///c.jpg";
    QTest::newRow("relative") << "camara.jpg";
}

void tst_Browser::refusedAddresses()
{
    QFETCH(QString, address);
    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    bool refused = false;
    try {
        view.navigate(address);
    } catch (const Failure &failure) {
        refused = true;
        QVERIFY(!failure.message().isEmpty());
    }
    QVERIFY(refused);
    QCoreApplication::processEvents();
    QCOMPARE(journal.text, QString());
    QVERIFY(!view.isLoading());
}

// Catches: a small picture enlarged, a large one cropped or stretched out of
// its aspect, anything not centred.
void tst_Browser::pictureFitsTheView_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<QRect>("target");
    QTest::newRow("small: centred, own size") << QSize(64, 48) << QSize(400, 300) << QRect(168, 126, 64, 48);
    QTest::newRow("wide: full width") << QSize(1280, 720) << QSize(425, 329) << QRect(0, 45, 425, 239);
    QTest::newRow("camera: full height") << QSize(704, 576) << QSize(425, 329) << QRect(11, 0, 402, 329);
}

void tst_Browser::pictureFitsTheView()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, viewSize);
    QFETCH(QRect, target);
    QCOMPARE(fitRect(picture, viewSize), target);

    TestServer server;
    QImage red(picture, QImage::Format_RGB32);
    red.fill(QColor(200, 30, 30));
    server.setReply("/c.jpg", jpegReply(test::makeJpeg(red)));
    WebBrowser view(nullptr, quickLimits());
    view.setContentsMargins(0, 0, 0, 0); // no frame: the picture has the whole view
    view.resize(viewSize);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QCOMPARE(view.image().size(), target.size()); // decoded at the size it is shown

    const QImage shot = view.grab().toImage();
    auto isRed = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; };
    QVERIFY(isRed(shot.pixel(target.center())));
    QVERIFY(isRed(shot.pixel(target.topLeft() + QPoint(1, 1))));
    QVERIFY(isRed(shot.pixel(target.bottomRight() - QPoint(1, 1))));
    const QRect inside = QRect(QPoint(0, 0), viewSize);
    for (const QPoint outside : {QPoint(target.left() - 2, target.center().y()), QPoint(target.right() + 2, target.center().y()),
                                 QPoint(target.center().x(), target.top() - 2), QPoint(target.center().x(), target.bottom() + 2)}) {
        if (inside.contains(outside))
            QCOMPARE(QColor(shot.pixel(outside)), QColor(Qt::white));
    }
}

// Catches: the fit rule enlarging, cropping or collapsing a picture.
void tst_Browser::fitRule()
{
    QCOMPARE(fitRect(QSize(5000, 1), QSize(425, 329)), QRect(0, 164, 425, 1));
    QCOMPARE(fitRect(QSize(1, 5000), QSize(425, 329)), QRect(212, 0, 1, 329));
    QVERIFY(fitRect(QSize(), QSize(425, 329)).isEmpty());
    QVERIFY(fitRect(QSize(100, 100), QSize()).isEmpty());
}

// Catches: a refresh that does not send the validators, or that decodes
// and repaints a picture the server says is unchanged.
void tst_Browser::conditionalRefresh()
{
    TestServer server;
    server.setHandler("/c.jpg", [this](const test::Request &request) {
        if (request.headers.value("if-none-match") == "\"v1\"")
            return Reply{304, "", {{"ETag", "\"v1\""}}, {}, Reply::Mode::Normal, 20};
        Reply r = jpegReply(m_jpeg);
        r.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Dec 2026 09:05:07 GMT"}};
        return r;
    });
    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QVERIFY(!server.requests().back().headers.contains("if-none-match")); // a navigate asks afresh
    const qint64 key = view.image().cacheKey();

    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    const test::Request &second = server.requests().back();
    QCOMPARE(second.headers.value("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(second.headers.value("if-modified-since"), QByteArray("Tue, 15 Dec 2026 09:05:07 GMT"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Image);
    QCOMPARE(view.image().cacheKey(), key); // the very same picture, not decoded again
    QVERIFY(!view.isStale());
}

// Catches: a picture's validators sent on to another host after a redirect:
// a placeholder there answering 304 to them passes the old picture off as
// current. They go to the address that gave them, and the new picture shows.
void tst_Browser::validatorsOnlyWhereTheyCameFrom()
{
    TestServer camera;
    TestServer placeholder;
    Reply first = jpegReply(m_jpeg);
    first.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Dec 2026 09:05:07 GMT"}};
    camera.setReply("/c.jpg", first);
    QImage other(320, 240, QImage::Format_RGB32);
    other.fill(QColor(20, 160, 20));
    const QByteArray otherJpeg = test::makeJpeg(other);
    placeholder.setHandler("/p.jpg", [&](const test::Request &request) {
        if (request.headers.contains("if-none-match") || request.headers.contains("if-modified-since"))
            return Reply{304, "", {}, {}, Reply::Mode::Normal, 0};
        return jpegReply(otherJpeg);
    });
    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    view.navigate(camera.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    const qint64 key = view.image().cacheKey();

    Reply moved{302, "", {{"Location", placeholder.url(QStringLiteral("/p.jpg")).toUtf8()}}, {}, Reply::Mode::Normal, 0};
    camera.setReply("/c.jpg", moved);
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    QCOMPARE(camera.requests().back().headers.value("if-none-match"), QByteArray("\"v1\"")); // where they came from
    QVERIFY(!placeholder.requests().back().headers.contains("if-none-match"));
    QVERIFY(!placeholder.requests().back().headers.contains("if-modified-since"));
    QVERIFY(view.image().cacheKey() != key); // the placeholder's picture, not the old one as current
    QVERIFY(!view.isStale());

    // The placeholder's own validators go back to it through the redirect.
    Reply tagged = jpegReply(otherJpeg);
    tagged.headers = {{"ETag", "\"p1\""}};
    placeholder.setReply("/p.jpg", tagged);
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBCBC"));
    QVERIFY(!camera.requests().back().headers.contains("if-none-match"));
    QCOMPARE(placeholder.requests().back().headers.value("if-none-match"), QByteArray("\"p1\""));
}

// Catches: a failed reload that throws the last good picture away or hides
// that it is old; a notice that stays after a good reload.
void tst_Browser::failedRefreshKeepsPictureWithNotice()
{
    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    // No Last-Modified came: the picture's time is when it arrived.
    QVERIFY(view.findChild<ImageCanvas *>()->toolTip().startsWith(QStringLiteral("Imagen recibida a ")));
    const QImage before = view.grab().toImage();

    server.setReply("/c.jpg", htmlReply(503, "<html><body>Busy</body></html>"));
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Image);
    QVERIFY(view.isStale());
    QVERIFY(view.staleText().contains(QStringLiteral("Imagen no actualizada")));
    QVERIFY(view.staleText().contains(QStringLiteral("Última carga correcta")));
    QVERIFY(view.grab().toImage() != before); // the notice is on screen

    server.setReply("/c.jpg", jpegReply(m_jpeg));
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
    QVERIFY(!view.isStale());
    QCOMPARE(view.grab().toImage(), before);
}

// Catches: the 30-second reload of a help page throwing the reader back to
// the top.
void tst_Browser::refreshOfUnchangedPageKeepsPlace()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/VsU 1.0 - Ayuda XXXXXX"));
    QVERIFY(dir.isValid());
    QString body = QStringLiteral("<html><body>");
    for (int i = 0; i < 200; ++i)
        body += QStringLiteral("<p>Línea %1 de la ayuda</p>").arg(i);
    body += QStringLiteral("</body></html>");
    QFile file(dir.filePath(QStringLiteral("Ayuda.htm")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
    file.close();

    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Journal journal(view);
    view.navigate(dir.filePath(QStringLiteral("Ayuda.htm"))); // a bare path with spaces
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Page);
    QVERIFY(view.pageText().contains(QStringLiteral("Línea 199 de la ayuda")));
    auto *page = view.findChild<PageView *>();
    QVERIFY(page->verticalScrollBar()->maximum() > 100);
    page->verticalScrollBar()->setValue(100);
    view.refresh();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    QCOMPARE(page->verticalScrollBar()->value(), 100);
}

// Catches: a page from the network that makes the program open local files,
// by any of the ways HTML can name one: pictures, backgrounds, style sheets,
// absolute and relative paths, file: and UNC forms. Nothing may reach the
// screen and, what no screenshot shows, nothing may even be opened; the same
// page from the help folder still shows its own pictures.
void tst_Browser::remotePageReadsNoLocalFiles()
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QVERIFY(red.save(dir.filePath(QStringLiteral("secret.png"))));
    QFile css(dir.filePath(QStringLiteral("secret.css")));
    QVERIFY(css.open(QIODevice::WriteOnly));
    css.write("p { color: red; }");
    css.close();

    const QString fileUrl = QUrl::fromLocalFile(folder).toString();
    const QByteArray page = QStringLiteral(
        "<html><head><link rel='stylesheet' href='%1/secret.css'>"
        "<link rel='stylesheet' href='secret.css'></head>"
        "<body background='%1/secret.png'>"
        "<p style=\"background-image: url(%1/secret.png)\">texto</p>"
        "<img src='%1/secret.png'><img src='%2/secret.png'><img src='secret.png'>"
        "<img src='%2/secret'><img src='file:///etc/passwd'><img src='/etc/hostname'>"
        "<img src='file://localhost%2/secret.png'><img src='file://servidor/recurso/x.png'>"
        "<img src='\\\\servidor\\recurso\\x.png'>"
        "<table background='%2/secret.png'><tr><td>celda</td></tr></table>"
        "<a href='%1/secret.png'>enlace</a></body></html>")
        .arg(fileUrl, folder).toUtf8();

    TestServer server;
    server.setReply("/hostil.html", htmlReply(200, page));
    server.setReply("/normal.html", htmlReply(200, "<html><body><p>texto</p><table><tr><td>celda</td></tr></table>"
                                                   "<a href='x'>enlace</a></body></html>"));
    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Journal journal(view);
    // Fonts and styles are loaded on first use; a harmless page first, so
    // that what is recorded below is the hostile page's doing alone.
    view.navigate(server.url(QStringLiteral("/normal.html")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    view.grab();

    QStringList opened;
    {
        test::OpenRecorder recorder;
        view.navigate(server.url(QStringLiteral("/hostil.html")));
        QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
        QCOMPARE(view.shows(), WebBrowser::Shows::Page);
        const QImage shown = view.grab().toImage();
        view.refresh();
        QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
        view.grab();
        opened = recorder.paths();
        QVERIFY(!shown.isNull());
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                QVERIFY2(shown.pixelColor(x, y) != QColor(255, 0, 0), "a local picture is on screen");
        }
    }
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(u'\n')));

    // The same page from a local folder may show local pictures: the recorder
    // sees the picture opened and the screen shows it.
    QFile local(dir.filePath(QStringLiteral("local.html")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("<html><body><img src='secret.png'></body></html>");
    local.close();
    {
        test::OpenRecorder recorder;
        view.navigate(local.fileName());
        QTRY_COMPARE(journal.text, QStringLiteral("BCBCBCBC"));
        const QImage shown = view.grab().toImage();
        QVERIFY(recorder.paths().contains(dir.filePath(QStringLiteral("secret.png"))));
        bool seen = false;
        for (int y = 0; y < shown.height() && !seen; ++y) {
            for (int x = 0; x < shown.width() && !seen; ++x)
                seen = shown.pixelColor(x, y) == QColor(255, 0, 0);
        }
        QVERIFY2(seen, "the local page's own picture is not shown");
    }
}

// Catches: a connection inherited by a program started while a camera loads
// (a browser or mail program from the Ayuda menu), which would keep the
// server's connection open for as long as that program runs.
void tst_Browser::programStartedMeanwhileHoldsNoConnection()
{
    TestServer server;
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    server.setReply("/c.jpg", stall);
    WebBrowser view(nullptr, FetchLimits{});
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(server.count("/c.jpg"), 1);

    // The child lists the sockets it was given, then the system's TCP
    // connections; none of the first may be among the second. (libcurl
    // keeps a socket pair of its own for waking its loop; that pair is no
    // connection to anyone.)
    QProcess child;
    child.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("for f in /proc/$$/fd/*; do readlink \"$f\"; done; echo ---; cat /proc/net/tcp /proc/net/tcp6")});
    QVERIFY(child.waitForFinished(5000));
    const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(u'\n');
    const qsizetype split = lines.indexOf(QStringLiteral("---"));
    QVERIFY(split > 0);
    QSet<QString> held, tcp;
    static const QRegularExpression socket(QStringLiteral("^socket:\\[(\\d+)\\]$"));
    for (qsizetype i = 0; i < split; ++i) {
        const QRegularExpressionMatch match = socket.match(lines[i]);
        if (match.hasMatch())
            held.insert(match.captured(1));
    }
    for (qsizetype i = split + 1; i < lines.size(); ++i) {
        const QStringList fields = lines[i].simplified().split(u' ');
        if (fields.size() > 9 && fields[0] != u"sl")
            tcp.insert(fields[9]);
    }
    QVERIFY(tcp.size() >= 3); // the server's listener and both ends of the connection
    QVERIFY2(!held.intersects(tcp), qPrintable(lines.mid(0, split).join(u", ")));
    QVERIFY(view.isLoading());
    view.stop();
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
}

// Catches: a browser or mail program started from the program holding
// descriptors of ours: libcurl's socket pair for waking its loop (there
// from the first download on), a camera's connection while it loads.
void tst_Browser::openerGetsOnlyTheStandardThree()
{
    QTemporaryDir bin;
    for (const char *name : {"xdg-open", "xdg-email"})
        QVERIFY(QFile::copy(QStringLiteral(VSU_FDLIST), bin.filePath(QLatin1String(name))));
    const QString report = bin.filePath(QStringLiteral("report"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    qputenv("VSU_FD_REPORT", QFile::encodeName(report));
    QObject owner;
    installDesktopOpener(&owner);
    const auto openAndRead = [&](const QUrl &url) -> QStringList {
        QFile::remove(report);
        shellOpen(url);
        QFile file(report);
        if (!QTest::qWaitFor([&] { return file.exists(); }, 5000) || !file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    };
    const auto onlyStandard = [](const QStringList &lines) {
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].toInt() > 2)
                return false;
        }
        return lines.size() >= 1;
    };

    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    server.setReply("/slow.jpg", stall);
    WebBrowser view(nullptr, FetchLimits{});
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/c.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QStringList got = openAndRead(QUrl(QStringLiteral("http://www.example.org/")));
    QVERIFY2(onlyStandard(got), qPrintable(got.join(u' ')));
    QCOMPARE(got.last(), QStringLiteral("http://www.example.org/"));

    view.navigate(server.url(QStringLiteral("/slow.jpg")));
    QTRY_COMPARE(server.count("/slow.jpg"), 1);
    got = openAndRead(mailAddress(QStringLiteral("vsu@quindel.example")));
    QVERIFY2(onlyStandard(got), qPrintable(got.join(u' ')));
    QCOMPARE(got.last(), QStringLiteral("mailto:vsu@quindel.example"));
    QVERIFY(view.isLoading());
    view.stop();
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    qputenv("PATH", path);
    qunsetenv("VSU_FD_REPORT");
}

// Catches: the browser given what the program set for Qt (a Qt-based
// browser then ignores the display's scaling), a thread or a child of ours
// kept for each opener that stays running, and Ayuda items that do nothing
// without a word when no opener is installed.
void tst_Browser::openerStartedAsTheDesktopWould()
{
    QTemporaryDir bin;
    QVERIFY(QFile::copy(QStringLiteral(VSU_FDLIST), bin.filePath(QStringLiteral("xdg-open"))));
    const QString report = bin.filePath(QStringLiteral("report"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    qputenv("VSU_FD_REPORT", QFile::encodeName(report));
    qputenv("VSU_FD_LINGER_MS", "4000"); // each stays running, as a browser does
    const QStringList started = QProcessEnvironment::systemEnvironment().toStringList();
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0"); // what the program sets for itself after it starts
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qunsetenv("VSU_FD_REPORT");
        qunsetenv("VSU_FD_LINGER_MS");
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    });
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const auto childrenOfOurs = [] {
        const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
        int count = 0;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            count += fields.size() > 1 && fields.at(1) == self && fields.at(0) != "Z"
                && line.contains("(xdg-open)") ? 1 : 0;
        }
        return count;
    };
    {
        QObject owner;
        installDesktopOpener(&owner, started);
        const qsizetype before = threads();
        for (int i = 0; i < 20; ++i) {
            QFile::remove(report);
            shellOpen(QUrl(QStringLiteral("http://www.example.org/%1").arg(i)));
            QTRY_VERIFY(QFile::exists(report));
        }
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.last(), QStringLiteral("http://www.example.org/19"));
        QVERIFY2(lines.contains(QStringLiteral("scaling:unset")), qPrintable(lines.join(u' ')));
        QVERIFY2(threads() <= before + 2, qPrintable(QStringLiteral("%1 threads, %2 before").arg(threads()).arg(before)));
        QCOMPARE(childrenOfOurs(), 0);
    }

    // No opener at all: one line on standard error says so.
    qputenv("PATH", QFile::encodeName(QDir::tempPath() + QStringLiteral("/vsu-no-such-folder")));
    const QByteArray browser = qgetenv("BROWSER");
    qunsetenv("BROWSER");
    QTemporaryFile said;
    QVERIFY(said.open());
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(said.handle(), STDERR_FILENO);
    {
        QObject owner;
        installDesktopOpener(&owner, started);
        shellOpen(QUrl(QStringLiteral("http://www.example.org/")));
    }
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    if (!browser.isEmpty())
        qputenv("BROWSER", browser);
    said.seek(0);
    const QList<QByteArray> lines = said.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and its end
    QVERIFY2(lines.first().contains("no hay xdg-open (paquete xdg-utils)"), lines.first().constData());
}

// Catches: a download given up (cut at a cap, refused for an endless header,
// stopped by the user) that goes on underneath: its connection left open,
// still read and buffered for, the next request queued behind it, and the
// memory it took never given back; the same through the desktop's proxy
// (here the environment's, as libproxy reads it), where the connection
// that must close is the one to the proxy. The servers run on threads of
// their own and flood as fast as the network takes; the test judges by the
// order of events at the server, not by timing.
void tst_Browser::hostileDownloadIsReallyOver_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("stopByHand");
    QTest::addColumn<bool>("viaProxy");
    QTest::addColumn<LoadFailure>("failure");
    const QString body = QStringLiteral("/sin-fin.jpg"), line = QStringLiteral("/cabecera.jpg"),
                  lines = QStringLiteral("/cabeceras.jpg"), paced = QStringLiteral("?lento");
    QTest::newRow("endless body, cut at 16 MiB") << body << false << false << LoadFailure::TooLargeBody;
    QTest::newRow("endless header line") << line << false << false << LoadFailure::TooLargeHeader;
    QTest::newRow("endless header of short lines") << lines << false << false << LoadFailure::TooLargeHeader;
    QTest::newRow("endless body, stopped") << body + paced << true << false << LoadFailure::Stopped;
    QTest::newRow("endless header, stopped") << lines + paced << true << false << LoadFailure::Stopped;
    QTest::newRow("proxy: endless body") << body << false << true << LoadFailure::TooLargeBody;
    QTest::newRow("proxy: endless header of short lines") << lines << false << true << LoadFailure::TooLargeHeader;
    QTest::newRow("proxy: endless body, stopped") << body + paced << true << true << LoadFailure::Stopped;
}

void tst_Browser::hostileDownloadIsReallyOver()
{
    QFETCH(QString, path);
    QFETCH(bool, stopByHand);
    QFETCH(bool, viaProxy);
    QFETCH(LoadFailure, failure);
    test::FloodServer server(m_jpeg);
    test::ForwardProxy proxy;
    std::optional<test::DesktopProxy> desktopProxy;
    if (viaProxy)
        desktopProxy.emplace(proxy.address().toLatin1());
    WebBrowser view(nullptr, FetchLimits{}); // the real limits
    view.resize(425, 329);
    Journal journal(view);
    QString expected;

    const auto round = [&](int i) {
        const int asked = server.requestsFor(path);
        view.navigate(server.url(path));
        expected += QStringLiteral("BC");
        if (stopByHand) {
            QTRY_COMPARE(server.requestsFor(path), asked + 1);
            view.stop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(journal.text, expected, 20000);
        QCOMPARE(view.lastError().kind, failure);
        view.navigate(server.url(QStringLiteral("/buena.jpg")));
        expected += QStringLiteral("BC");
        QTRY_COMPARE_WITH_TIMEOUT(journal.text, expected, 20000);
        QCOMPARE(view.shows(), WebBrowser::Shows::Image);

        // The hostile connection was closed before the next request came
        // (through a proxy: closed at all, the proxy's own timing aside).
        const QStringList events = server.events();
        qsizetype hostileAt = -1, goodAt = -1;
        for (qsizetype k = events.size() - 1; k >= 0 && hostileAt < 0; --k) {
            if (events[k].endsWith(u' ' + path))
                hostileAt = k;
            else if (events[k].endsWith(QLatin1String(" /buena.jpg")))
                goodAt = k;
        }
        QVERIFY(hostileAt >= 0 && goodAt > hostileAt);
        const QString closed = QStringLiteral("closed ") + events[hostileAt].section(u' ', 1, 1);
        if (viaProxy) {
            QTRY_VERIFY(server.events().indexOf(closed, hostileAt) > hostileAt);
            return;
        }
        const qsizetype closedAt = events.indexOf(closed, hostileAt);
        QVERIFY2(closedAt > hostileAt && closedAt < goodAt,
                 qPrintable(QStringLiteral("round %1: %2").arg(i).arg(events.mid(hostileAt).join(u", "))));
    };

    round(-1); // the first round brings in what any download brings in once
    QTRY_COMPARE(server.openConnections(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 before = test::memoryInUse();
    for (int i = 0; i < 10; ++i) {
        round(i);
        if (QTest::currentTestFailed())
            return;
    }
    if (viaProxy)
        QCOMPARE(proxy.requests().size(), 22); // every request went through it
    QTRY_COMPARE(server.openConnections(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 after = test::memoryInUse();
    qInfo("memory before: %.1f MB, after ten rounds: %.1f MB", before / 1048576.0, after / 1048576.0);
    QVERIFY2(after - before < 10 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(after - before)));
}

// Catches: a failure text that names the wrong thing, such as "not a valid
// JPEG (type image/jpeg)" for a PNG or a gzip file the server mislabelled.
void tst_Browser::whatArrivedInstead_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("text");
    const QString png = QStringLiteral("El servidor ha enviado una imagen PNG en lugar de una imagen JPEG.");
    QTest::newRow("png as jpeg") << test::tinyPng() << QByteArray("image/jpeg") << png;
    QTest::newRow("png as png") << test::tinyPng() << QByteArray("image/png") << png;
    QTest::newRow("gif") << test::tinyGif() << QByteArray("image/jpeg")
                         << QStringLiteral("El servidor ha enviado una imagen GIF en lugar de una imagen JPEG.");
    QTest::newRow("gzip") << test::gzipped("hola") << QByteArray("image/jpeg")
                          << QStringLiteral("El servidor ha enviado datos comprimidos en lugar de una imagen JPEG.");
    QTest::newRow("html labelled jpeg") << QByteArray("<html><body>x</body></html>") << QByteArray("image/jpeg")
                                        << QStringLiteral("El servidor ha enviado una página HTML en lugar de una imagen JPEG.");
    QTest::newRow("pdf") << QByteArray("%PDF-1.4 ...") << QByteArray("application/pdf")
                         << QStringLiteral("El servidor ha enviado un documento PDF en lugar de una imagen JPEG.");
    QTest::newRow("css") << QByteArray("p{}") << QByteArray("text/css; charset=utf-8")
                         << QStringLiteral("El servidor ha enviado datos de tipo «text/css» en lugar de una imagen JPEG.");
    QTest::newRow("noise labelled jpeg") << QByteArray(3000, '\x7f') << QByteArray("image/jpeg")
                                         << QStringLiteral("El servidor ha enviado datos que no son una imagen JPEG.");
    QTest::newRow("noise, no type") << QByteArray(3000, '\x7f') << QByteArray()
                                    << QStringLiteral("El servidor ha enviado datos que no son una imagen JPEG.");
}

void tst_Browser::whatArrivedInstead()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(QString, text);
    const QUrl url(QStringLiteral("http://127.0.0.1/camaras/images/real/Camara00028.jpg"));
    const Interpretation result = interpretResponse({url, type, body}, quickLimits());
    QCOMPARE(result.kind, Interpretation::Failed);
    QCOMPARE(result.error.kind, LoadFailure::NotImage);
    QCOMPARE(failureText(result.error, url), text);
}

// Catches: a stale notice drawn at its 96-dpi size in a window that the dpi
// rule has made larger (its text then reads small beside everything else).
void tst_Browser::staleNoticeFollowsTheScale()
{
    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    const auto noticeHeight = [&](int numerator) {
        WebBrowser view(nullptr, quickLimits());
        view.setDesignScale(DesignScale(numerator, 13));
        view.resize(DesignScale(numerator, 13).px(QSize(425, 329)));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return -1;
        Journal journal(view);
        view.navigate(server.url(QStringLiteral("/c.jpg")));
        if (!QTest::qWaitFor([&] { return journal.text == QStringLiteral("BC"); }))
            return -1;
        server.setReply("/c.jpg", htmlReply(503, "<html><body>Busy</body></html>"));
        view.refresh();
        if (!QTest::qWaitFor([&] { return journal.text == QStringLiteral("BCBC"); }) || !view.isStale())
            return -1;
        server.setReply("/c.jpg", jpegReply(m_jpeg));
        // The notice's fill, down a column inside it.
        const QImage shot = view.grab().toImage();
        const int x = shot.width() / 2;
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y)
            rows += QColor(shot.pixel(x, y)).red() > 240 && QColor(shot.pixel(x, y)).blue() < 190 ? 1 : 0;
        return rows;
    };
    const int designed = noticeHeight(13);
    const int larger = noticeHeight(21); // 144 dpi: Tahoma's "0" is 21 pixels
    QVERIFY2(designed > 0 && larger > 0, qPrintable(QStringLiteral("%1 %2").arg(designed).arg(larger)));
    QVERIFY2(larger * 13 >= designed * 19, qPrintable(QStringLiteral("%1 rows at 96 dpi, %2 at 144").arg(designed).arg(larger)));
}

// Catches: a stale notice that lets the picture under it (its burnt-in
// caption) show through as ghost text.
void tst_Browser::staleNoticeIsOpaque()
{
    ImageCanvas canvas;
    canvas.resize(425, 329);
    QImage picture(704, 576, QImage::Format_RGB32);
    picture.fill(Qt::black);
    canvas.setImage(picture, picture.size());
    canvas.setStale(true, QStringLiteral("x"));
    const QImage shot = canvas.grab().toImage();
    // Inside the notice's fill, right of its one-letter text, below its frame.
    const QColor fill = shot.pixelColor(shot.width() - 20, 8);
    QCOMPARE(fill, QColor(255, 236, 140));
}

// Catches: a server's page reaching the view's document as sent: a cell
// spanning thousands of columns, a font size or a margin of the page's, a
// picture; or its text and links lost on the way.
void tst_Browser::serverPageShownRebuilt()
{
    QByteArray cells;
    for (int i = 0; i < 200; ++i)
        cells += "<td colspan=20480 rowspan=99 width=99999 style='padding:900px'>c" + QByteArray::number(i) + "</td>";
    const QByteArray page = "<html><head><title>Aviso</title></head><body>"
                            "<h1 style='font-size:400px;margin:999px'>Grande</h1><table cellspacing=9999><tr>" + cells
        + "</tr></table><img src='http://127.0.0.1:1/x.png' width=5000 height=5000>"
          "<p><a href='http://www.example.org/'>enlace</a></p></body></html>";
    TestServer server;
    server.setReply("/aviso.jpg", htmlReply(200, page));
    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/aviso.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Page);
    QCOMPARE(view.spokenName(), QStringLiteral("Aviso"));
    QVERIFY(view.pageText().contains(QStringLiteral("Grande")));
    QVERIFY(view.pageText().contains(QStringLiteral("c199")));

    const QTextDocument *doc = view.findChild<PageView *>()->document();
    const PageCaps caps;
    int tables = 0;
    int links = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QVERIFY(block.blockFormat().topMargin() <= 8 && block.blockFormat().bottomMargin() <= 12);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY2(!format.isImageFormat(), "a picture of the page reached the view");
            QVERIFY(format.intProperty(QTextFormat::FontPixelSize) < 40);
            QVERIFY(!format.hasProperty(QTextFormat::FontPointSize));
            links += format.anchorHref() == u"http://www.example.org/";
        }
        if (auto *table = qobject_cast<QTextTable *>(QTextCursor(block).currentTable()); table && block == table->cellAt(0, 0).firstCursorPosition().block()) {
            ++tables;
            QVERIFY(table->columns() <= caps.maxTableColumns && table->rows() <= caps.maxTableRows);
            QVERIFY(table->format().cellSpacing() <= 0 && table->format().cellPadding() <= 2);
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    QCOMPARE(cell.rowSpan(), 1);
                    QCOMPARE(cell.columnSpan(), 1);
                }
            }
        }
    }
    QCOMPARE(tables, 1);
    QCOMPARE(links, 1);
}

// Catches: links that open local files from a remote page, that leave the
// program for anything but web and mail, or that do not follow a local page.
void tst_Browser::links()
{
    UrlCatcher catcher({QStringLiteral("http"), QStringLiteral("mailto"), QStringLiteral("file")});

    QTemporaryDir dir;
    for (const char *name : {"InicioVsU.htm", "Ayuda.htm"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>" + QByteArray(name) + "</p><a href=\"Ayuda.htm\">ayuda</a></body></html>");
    }
    TestServer server;
    server.setReply("/p.html", htmlReply(200, "<html><body><a href=\"file:///etc/hostname\">x</a></body></html>"));

    WebBrowser view(nullptr, quickLimits());
    Journal journal(view);
    view.navigate(dir.filePath(QStringLiteral("InicioVsU.htm")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    auto *page = view.findChild<PageView *>(); // made with the first page
    QVERIFY(page);
    emit page->anchorClicked(QUrl(QStringLiteral("Ayuda.htm")));
    QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    QVERIFY(view.pageText().contains(QStringLiteral("Ayuda.htm")));
    emit page->anchorClicked(QUrl(QStringLiteral("http://www.example.org/")));
    emit page->anchorClicked(QUrl(QStringLiteral("mailto:alguien@example.org")));
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("http://www.example.org/")),
                                        QUrl(QStringLiteral("mailto:alguien@example.org"))}));

    view.navigate(server.url(QStringLiteral("/p.html")));
    QTRY_COMPARE(journal.text, QStringLiteral("BCBCBC"));
    emit page->anchorClicked(QUrl(QStringLiteral("file:///etc/hostname")));
    emit page->anchorClicked(QUrl(QStringLiteral("ftp://127.0.0.1/x")));
    QCoreApplication::processEvents();
    QCOMPARE(journal.text, QStringLiteral("BCBCBC"));
    QCOMPARE(catcher.urls.size(), 2);
}

namespace {

// The columns where ink starts and ends along a band of rows: where glyphs
// sit and how wide the gaps between them are.
QList<int> inkEdges(const QImage &image, int top, int bottom, const QColor &paper, const QColor &page)
{
    QList<int> edges;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = std::max(0, top); y < std::min(bottom, image.height()) && !ink; ++y)
            ink = image.pixelColor(x, y) != paper && image.pixelColor(x, y) != page;
        if (ink != inside)
            edges << x;
        inside = ink;
    }
    return edges;
}

} // namespace

// Catches: a page's text drawn elsewhere than its layout puts it (a second
// pass at other advances where a window pixel is two device pixels, glyphs
// drifting away from where the page is selected and clicked), uneven gaps
// where the face's hinted window-pixel advances are scaled up ("Bra vo
// Murillo"), text lost, misplaced or left uncoloured where the page is
// selected, a line spaced apart where its look changes (a word in another
// colour), or an underline drawn where no underlined piece is. Each line's
// glyphs must stand where the line's face, measured as the page measures
// it, puts them when drawn by itself at the same device pixel ratio.
void tst_Browser::pageTextDrawnAsLaidOut_data()
{
    QTest::addColumn<QString>("html");
    LoadError error;
    error.kind = LoadFailure::HttpStatus;
    error.status = 404;
    QTest::newRow("error page") << errorPageHtml(QUrl(QStringLiteral("http://127.0.0.1/camaras/Bravo_Murillo.jpg")), error);
    QTest::newRow("one line in three pieces")
        << QStringLiteral("<p>Bravo Murillo<span style=\"color: #000001;\">/General</span> Rafael Calvo</p>"
                          "<p><span style=\"color: #000001;\">Cámaras</span> de tráfico de Madrid</p>");
    QTest::newRow("a link, underlined")
        << QStringLiteral("<p>Si necesita más información, abra <a href=\"Ayuda.htm\">Ayuda General</a> en el menú.</p>");
}

// Catches: lines of one length on a page that needs the scroll bar and of
// another on a page that does not, the change that makes Qt lay a long page
// out twice on its first showing (it lays out from the top, finds the page
// taller than the view, shows the bar and lays out again all it had at the
// narrower width). The lines are as long as the view leaves them beside its
// bar, on a server's page and on our own, whether it needs the bar or not,
// at every step of their layout; and no text is hidden under the bar.
void tst_Browser::pageLinesKeepTheirLength_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<bool>("tall");
    QTest::newRow("server's page, taller than the view") << true << true;
    QTest::newRow("server's page of one line") << true << false;
    QTest::newRow("help page, taller than the view") << false << true;
    QTest::newRow("help page of one line") << false << false;
}

void tst_Browser::pageLinesKeepTheirLength()
{
    QFETCH(bool, server);
    QFETCH(bool, tall);
    QString html = QStringLiteral("<p>C\u00e1mara fuera de servicio</p>");
    if (tall) {
        for (int i = 0; i < 60; ++i)
            html += QStringLiteral("<p>L\u00ednea %1 del aviso, que llega de un lado a otro de la vista y sigue en otra</p>").arg(i);
    }
    PageView page;
    page.setFont(designFont(QStringLiteral("Tahoma"), 11));
    page.resize(420, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!page.verticalScrollBar()->isVisible());
    const auto show = [&page, server](const QString &text) {
        if (server)
            page.showRebuilt(rebuildPage(text, PageCaps()).page, QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
        else
            page.showHtml(text, QUrl());
    };
    // Every width the page is laid out at while it comes in and settles.
    QList<qreal> widths;
    QTextDocument *doc = page.document();
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, &page,
            [&widths, doc] { widths << doc->pageSize().width(); });
    show(html);
    QTRY_COMPARE(page.verticalScrollBar()->isVisible(), tall);
    QTRY_VERIFY(doc->documentLayout()->documentSize().height() > 0);
    QVERIFY(!page.horizontalScrollBar()->isVisible());
    // One length whether the bar is there or not: the view's beside it.
    const qreal laidOut = page.width() - page.verticalScrollBar()->sizeHint().width();
    for (const qreal width : widths)
        QCOMPARE(width, laidOut);
    QCOMPARE(doc->pageSize().width(), laidOut);
    if (tall)
        QCOMPARE(laidOut, qreal(page.viewport()->width()));
    const QTextBlock first = doc->begin();
    QVERIFY(doc->documentLayout()->blockBoundingRect(first).right() <= laidOut);
}

void tst_Browser::pageTextDrawnAsLaidOut()
{
    QFETCH(QString, html);
    PageView page;
    page.setFont(designFont(QStringLiteral("Tahoma"), 11));
    // Selected text in a colour of its own, told apart from the page.
    QPalette palette = page.palette();
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    page.setPalette(palette);
    page.resize(420, 300);
    page.showHtml(html, QUrl());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const qreal ratio = page.viewport()->devicePixelRatioF();
    QTextDocument *doc = page.document();
    const QColor paper = page.palette().color(QPalette::Base);

    for (const bool selected : {false, true}) {
        if (selected)
            page.selectAll();
        const QImage shot = page.viewport()->grab().toImage();
        QCOMPARE(shot.devicePixelRatio(), ratio);
        int lines = 0;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QTextLayout *layout = block.layout();
            const QRectF box = doc->documentLayout()->blockBoundingRect(block);
            const QPointF origin = box.topLeft() - layout->boundingRect().topLeft();
            const QTextCharFormat format = block.begin().fragment().charFormat();
            const QColor ink = selected ? page.palette().color(QPalette::HighlightedText)
                : format.foreground().style() == Qt::NoBrush ? page.palette().color(QPalette::Text)
                                                             : format.foreground().color();
            const QColor under = selected ? page.palette().color(QPalette::Highlight) : paper;
            for (int i = 0; i < layout->lineCount(); ++i, ++lines) {
                const QTextLine line = layout->lineAt(i);
                const QString text = block.text().mid(line.textStart(), line.textLength()).trimmed();
                if (text.isEmpty())
                    continue;
                const int top = int(std::round((origin.y() + line.y()) * ratio));
                const int bottom = int(std::round((origin.y() + line.y() + line.height()) * ratio));
                const QPointF start(origin.x() + line.x(), origin.y() + line.y() + line.ascent());
                const int baseline = int(std::round(start.y() * ratio));
                // The face the page's line is in, by itself, measured as the
                // page measures it, drawn by Qt at this device pixel ratio.
                const QList<QGlyphRun> runs = line.glyphRuns();
                QVERIFY(!runs.isEmpty());
                const QRawFont face = runs.first().rawFont();
                QFont font = designFont(QFontInfo(format.font()).family(), int(std::round(face.pixelSize())),
                                        face.weight() >= QFont::Bold);
                const QFont laidOut = format.font().resolve(doc->defaultFont());
                font.setStyleStrategy(laidOut.styleStrategy());
                font.setHintingPreference(laidOut.hintingPreference());
                const QFontMetricsF alongLine(font);
                QImage alone(shot.size(), QImage::Format_RGB32);
                alone.setDevicePixelRatio(ratio);
                alone.fill(under);
                {
                    QPainter p(&alone);
                    p.setFont(font);
                    p.setPen(ink);
                    p.drawText(start, text);
                }
                QImage band = shot.copy(0, top, shot.width(), bottom - top);
                band.setDevicePixelRatio(1);
                // Ink is what is neither the page nor the selection behind
                // it; the glyphs are compared above the baseline, where no
                // underline is.
                const int body = baseline - top;
                const QList<int> edges = inkEdges(band, 0, body, under, paper);
                QVERIFY2(edges.size() >= 2, qPrintable(text));
                QCOMPARE(edges, inkEdges(alone.copy(0, top, alone.width(), bottom - top), 0, body, under, paper));
                // An underlined piece of the line: one row below the
                // baseline inked along the middle of its glyphs. Below the
                // baseline and a window pixel past the line, away from those
                // pieces, only the glyphs' own ink (descenders): no line
                // drawn anywhere else, nothing left of Qt's own glyphs.
                const int past = bottom - top - body + int(ratio);
                QImage belowDrawn = shot.copy(0, top + body, shot.width(), past);
                belowDrawn.setDevicePixelRatio(1);
                QImage belowAlone = alone.copy(0, top + body, alone.width(), past);
                belowAlone.setDevicePixelRatio(1);
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment piece = it.fragment();
                    const int from = std::max(piece.position() - block.position(), line.textStart());
                    const int to = std::min(piece.position() + piece.length() - block.position(),
                                            line.textStart() + line.textLength());
                    if (!piece.charFormat().fontUnderline() || to <= from)
                        continue;
                    // Where the face alone puts the piece along the line.
                    const QString lineText = block.text().mid(line.textStart(), line.textLength());
                    const qreal x0 = (start.x() + alongLine.horizontalAdvance(lineText.left(from - line.textStart()))) * ratio;
                    const qreal x1 = (start.x() + alongLine.horizontalAdvance(lineText.left(to - line.textStart()))) * ratio;
                    bool underlined = false;
                    for (int y = body; y < band.height() && !underlined; ++y) {
                        underlined = true;
                        for (int x = int(x0 + (x1 - x0) / 5); x < int(x1 - (x1 - x0) / 5) && underlined; ++x) {
                            const QColor c = band.pixelColor(x, y);
                            underlined = c != under && c != paper;
                        }
                    }
                    QVERIFY2(underlined, qPrintable(piece.text()));
                    const QRect piecesColumns(int(x0) - 2 * int(ratio), 0, int(x1 - x0) + 4 * int(ratio), belowDrawn.height());
                    for (QImage *below : {&belowDrawn, &belowAlone}) {
                        QPainter blank(below);
                        blank.fillRect(piecesColumns, under);
                    }
                }
                QCOMPARE(inkEdges(belowDrawn, 0, belowDrawn.height(), under, paper),
                         inkEdges(belowAlone, 0, belowAlone.height(), under, paper));
            }
        }
        QVERIFY(lines >= 1);
    }
}

namespace {

// A page of two lines of 28 letters H with a space between, so that each
// letter's ink stands apart: plain letters, then each a link of its own
// ("#0" to "#27").
constexpr int kLetters = 28;

QString lettersHtml()
{
    QString plain, links;
    for (int i = 0; i < kLetters; ++i) {
        plain += QStringLiteral("H ");
        links += QStringLiteral("<a href=\"#%1\">H</a> ").arg(i);
    }
    return QStringLiteral("<html><body><p>%1</p><p>%2</p></body></html>").arg(plain, links);
}

// Shows the page as a help page (Qt reads its HTML) or as a server's page
// (rebuilt, then set into the document piece by piece).
void showLetters(PageView &page, bool rebuilt)
{
    if (rebuilt)
        page.showRebuilt(rebuildPage(lettersHtml(), PageCaps()).page, QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
    else
        page.showHtml(lettersHtml(), QUrl());
}

struct Ink {
    QList<int> edges; // device columns where each letter's ink starts and ends
    int row = 0;      // a row through the letters' middle, in window pixels
};

// A page view in the design's face and a small window, its selection
// drawn in colours of its own so that its pixels can be told apart.
void colourSelection(PageView &page, const QColor &highlight, const QColor &highlighted)
{
    page.setFont(designFont(QStringLiteral("Tahoma"), 11));
    QPalette palette = page.palette();
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlighted);
    page.setPalette(palette);
    page.resize(420, 120);
}

// The letters' ink on screen, line by line: from what is drawn, not from
// the document's layout.
QList<Ink> inkOfLines(const QImage &shot, const QColor &paper)
{
    QList<Ink> lines;
    int top = -1;
    for (int y = 0; y <= shot.height(); ++y) {
        bool ink = false;
        for (int x = 0; y < shot.height() && x < shot.width() && !ink; ++x)
            ink = shot.pixelColor(x, y) != paper;
        if (ink && top < 0)
            top = y;
        if (!ink && top >= 0 && y - top <= 2 * shot.devicePixelRatio()) {
            top = -1; // a link's underline
        } else if (!ink && top >= 0) {
            // The middle rows of the letters, above any underline.
            const int from = top + (y - top) / 4, to = top + (y - top) / 2;
            lines.append({inkEdges(shot, from, to + 1, paper, paper), int(((from + to) / 2) / shot.devicePixelRatio())});
            top = -1;
        }
    }
    return lines;
}

} // namespace

// Catches: clicks, selection and link areas that land elsewhere than the
// text is drawn (a caret set a letter or three early at the end of a line, a
// click on one link opening its neighbour, a selection painted off its
// letters), at any device pixel ratio. Each letter is found by its ink on
// screen and clicked there.
void tst_Browser::clicksLandOnTheDrawnText_data()
{
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("help page") << false;
    QTest::newRow("server's page") << true;
}

void tst_Browser::clicksLandOnTheDrawnText()
{
    QFETCH(bool, rebuilt);
    PageView page;
    colourSelection(page, QColor(0, 200, 0), QColor(255, 255, 255));
    showLetters(page, rebuilt);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QColor paper = page.palette().color(QPalette::Base);
    const QImage shot = page.viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QList<Ink> lines = inkOfLines(shot, paper);
    QCOMPARE(lines.size(), 2);
    const Ink &ink = lines[0], &links = lines[1];
    QCOMPARE(ink.edges.size(), 2 * kLetters);
    QCOMPARE(links.edges.size(), 2 * kLetters);
    const int linksStart = page.document()->findBlockByNumber(1).position();
    const auto windowX = [ratio](qreal device) { return int(std::lround(device / ratio)); };
    QSignalSpy opened(&page, &QTextBrowser::anchorClicked);

    for (int k = 0; k < kLetters; ++k) {
        const int left = ink.edges[2 * k], right = ink.edges[2 * k + 1];
        const int width = right - left;
        // In the left part of a letter's ink the caret goes before it, in
        // the right part after it.
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, QPoint(windowX(left + width / 4.0), ink.row));
        QCOMPARE(page.textCursor().position(), 2 * k);
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, QPoint(windowX(right - width / 4.0), ink.row));
        QCOMPARE(page.textCursor().position(), 2 * k + 1);
        // A click on a link's letter opens that link, and marks it.
        const int middle = windowX((links.edges[2 * k] + links.edges[2 * k + 1]) / 2.0);
        QTest::mouseClick(page.viewport(), Qt::LeftButton, {}, QPoint(middle, links.row));
        QCOMPARE(opened.size(), k + 1);
        QCOMPARE(opened.last().first().toUrl(), QUrl(QStringLiteral("#%1").arg(k)));
        QCOMPARE(page.textCursor().selectionStart(), linksStart + 2 * k);
    }

    // From before letter 3 to after letter 20, by a click and a shift-click:
    // the selection is painted over exactly those letters' ink.
    const int first = 3, last = 20;
    QTest::mouseClick(page.viewport(), Qt::LeftButton, {},
                      QPoint(windowX(ink.edges[2 * first] + 1), ink.row));
    QTest::mouseClick(page.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(windowX(ink.edges[2 * last + 1] - 1), ink.row));
    QCOMPARE(page.textCursor().selectionStart(), 2 * first);
    QCOMPARE(page.textCursor().selectionEnd(), 2 * last + 1);
    const QImage selected = page.viewport()->grab().toImage();
    const int y = int(ink.row * ratio);
    const auto highlighted = [&](int x) { return selected.pixelColor(x, y) == page.palette().color(QPalette::Highlight); };
    // The space after each letter: marked for the letters selected but the
    // last (the selection ends after that letter, before its space).
    for (int k = 0; k + 1 < kLetters; ++k) {
        const int gap = (ink.edges[2 * k + 1] + ink.edges[2 * k + 2]) / 2;
        QVERIFY2(highlighted(gap) == (k >= first && k < last), qPrintable(QString::number(k)));
    }
}

// Catches: a link reached with Tab painted as a selection (the highlight
// over it, as if the user had selected it) rather than framed as the focus,
// or not shown at all.
void tst_Browser::tabFocusedLinkIsFramedNotSelected()
{
    for (const bool rebuilt : {false, true}) {
        PageView page;
        page.setFont(designFont(QStringLiteral("Tahoma"), 11));
        QPalette palette = page.palette();
        palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
        page.setPalette(palette);
        page.resize(420, 120);
        showLetters(page, rebuilt);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QApplication::setActiveWindow(&page);
        page.setFocus();
        QTRY_VERIFY(page.hasFocus());
        const QImage before = page.viewport()->grab().toImage();
        QTest::keyClick(&page, Qt::Key_Tab);
        QCOMPARE(page.textCursor().selectedText(), QStringLiteral("H"));
        const QImage focused = page.viewport()->grab().toImage();
        int highlight = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x)
                highlight += focused.pixelColor(x, y) == QColor(0, 200, 0);
        }
        QCOMPARE(highlight, 0);
        QVERIFY2(focused != before, "the focused link is not shown as focused");
    }
}

// Catches: the keyboard left nowhere when the first page comes after the
// view was given the focus while it showed no page: PageDown and Ctrl+A
// would then reach nothing.
void tst_Browser::keysReachThePageShownAfterTheView()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Ayuda.htm")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 200; ++i)
        file.write(QStringLiteral("<p>Línea %1 de la ayuda</p>").arg(i).toUtf8());
    file.close();

    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::setActiveWindow(&view);
    view.setFocus();
    view.navigate(file.fileName());
    QTRY_COMPARE(view.shows(), WebBrowser::Shows::Page);
    auto *page = view.findChild<PageView *>();
    QVERIFY(page);
    QCOMPARE(QApplication::focusWidget(), page);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QVERIFY(page->verticalScrollBar()->value() > 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(page->textCursor().selectedText().contains(QStringLiteral("Línea 199")));
}

// Catches: a page selected whole (Ctrl+A) drawn with its text, links or
// plain, in their own ink over the selection's colour, or the selection not
// drawn; on a server's page, which the view draws selected itself, and on
// our own, which Qt draws.
void tst_Browser::selectedAllInTheSelectionsInk()
{
    for (const bool rebuilt : {false, true}) {
        PageView page;
        const QColor highlight(0, 200, 0), highlighted(255, 255, 0);
        colourSelection(page, highlight, highlighted);
        showLetters(page, rebuilt);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QColor paper = page.palette().color(QPalette::Base);
        const QList<Ink> lines = inkOfLines(page.viewport()->grab().toImage(), paper);
        QCOMPARE(lines.size(), 2);
        page.selectAll();
        const QImage shot = page.viewport()->grab().toImage();
        const QColor ink = page.palette().color(QPalette::Text), link = page.palette().color(QPalette::Link);
        for (const Ink &line : lines) {
            const int y = int(line.row * shot.devicePixelRatio());
            int marked = 0, inked = 0;
            for (int x = line.edges.first(); x <= line.edges.last(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                marked += pixel == highlight;
                inked += pixel.red() > 160 && pixel.green() > 160 && pixel.blue() < 96; // the ink, as drawn over the green
                QVERIFY2(pixel != ink && pixel != link && pixel != paper, qPrintable(QStringLiteral("%1 at %2").arg(pixel.name()).arg(x)));
            }
            QVERIFY(marked > 0);
            QVERIFY(inked > 0);
        }
    }
}

// Catches: a page selected in part drawn as if selected whole (the text
// after the selection in the selection's ink or over its colour), or the
// part selected not drawn so; on a server's page and on our own.
void tst_Browser::selectedPartLeavesTheRestInItsInk()
{
    const QString html = QStringLiteral("<p>H H H H H H H H</p><p>H H H H H H H H</p>");
    for (const bool rebuilt : {false, true}) {
        for (const int chosen : {0, 1}) {
            PageView page;
            const QColor highlight(0, 200, 0), highlighted(255, 255, 0);
            colourSelection(page, highlight, highlighted);
            if (rebuilt)
                page.showRebuilt(rebuildPage(html, PageCaps()).page, QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
            else
                page.showHtml(html, QUrl());
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            const QColor paper = page.palette().color(QPalette::Base);
            const QList<Ink> lines = inkOfLines(page.viewport()->grab().toImage(), paper);
            QCOMPARE(lines.size(), 2);
            QTextCursor cursor(page.document()->findBlockByNumber(chosen));
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            QVERIFY(cursor.hasSelection());
            page.setTextCursor(cursor);
            const QImage shot = page.viewport()->grab().toImage();
            for (int i = 0; i < 2; ++i) {
                const bool selected = i == chosen;
                const int y = int(lines[i].row * shot.devicePixelRatio());
                int marked = 0, inked = 0, plain = 0;
                for (int x = lines[i].edges.first(); x <= lines[i].edges.last(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    marked += pixel == highlight;
                    inked += pixel.red() > 160 && pixel.green() > 160 && pixel.blue() < 96; // the selection's ink
                    plain += pixel.value() < 128; // the page's dark ink on its light paper
                }
                QVERIFY2(selected ? marked > 0 && inked > 0 && plain == 0 : marked == 0 && inked == 0 && plain > 0,
                         qPrintable(QStringLiteral("%1, line %2 of %3 chosen: %4 marked, %5 in the selection's ink, %6 in the page's")
                                        .arg(rebuilt ? "server's page" : "help page").arg(i).arg(chosen)
                                        .arg(marked).arg(inked).arg(plain)));
            }
        }
    }
}

// Catches: a server's page copied with the places to break we put into its
// long words (invisible characters that a pasted address or word would
// carry), or without its lines.
void tst_Browser::serverPageCopiedAsItsText()
{
    PageView page;
    const QString word = QStringLiteral("Camaradelapuertadelsoldemadrid");
    page.showRebuilt(rebuildPage(QStringLiteral("<h1>Aviso</h1><p>") + word + QStringLiteral(" <a href=#x>enlace</a>"), PageCaps()).page,
                     QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
    page.selectAll();
    page.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Aviso\n") + word + QStringLiteral(" enlace"));
}

// Catches: a crash where the system has no font file at all (the faces read
// on a worker, as at start), or a server's character drawn in a face that is
// not there rather than as the replacement mark. Runs as tst_browser_nofonts,
// where fontconfig knows no font and no stand-in is added.
void tst_Browser::serverPageWithoutFontFiles()
{
    if (!qEnvironmentVariableIsSet("VSU_TEST_NO_FONT_FILES"))
        QSKIP("tst_browser_nofonts runs this on a system without fonts");
    const TextFaces faces = QtConcurrent::run([] { return TextFaces::installed(); }).result();
    for (const TextFace face : {TextFace::View, TextFace::Broad, TextFace::Fixed}) {
        for (const char32_t c : {U'a', U'0', U'\uFFFD'})
            QVERIFY(!faces.covers(face, c));
    }

    const QByteArray page = "<html><head><title>C\xC3\xA1mara \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D</title></head>"
                            "<body><h1>Aviso</h1><p>C\xC3\xA1mara <b>1</b> \xE6\x9D\xB1\xE4\xBA\xAC "
                            "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 <a href='#x'>enlace</a></p>"
                            "<ul><li>uno<li>dos</ul><table><tr><td>a<td>b</table></body></html>";
    TestServer server;
    server.setReply("/aviso.jpg", htmlReply(200, page));
    WebBrowser view(nullptr, quickLimits());
    view.resize(425, 329);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    Journal journal(view);
    view.navigate(server.url(QStringLiteral("/aviso.jpg")));
    QTRY_COMPARE(journal.text, QStringLiteral("BC"));
    QCOMPARE(view.shows(), WebBrowser::Shows::Page);
    // Every character of the page and its title the replacement mark.
    const auto allMarks = [](const QString &text) {
        const QString marks = QString(text).remove(QRegularExpression(QStringLiteral("[\\s\u200B]")));
        return !marks.isEmpty() && marks == QString(marks.size(), QChar(0xFFFD));
    };
    QVERIFY2(allMarks(view.pageText()), qPrintable(view.pageText()));
    QVERIFY2(allMarks(view.spokenName()), qPrintable(view.spokenName()));
    // Drawn, scrolled and selected.
    view.grab();
    QTest::keyClick(view.findChild<PageView *>(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view.findChild<PageView *>(), Qt::Key_PageDown);
    view.grab();
}

// Catches: no picture when no proxy helper can be started, or the trouble
// said on every reload (an error box each 30 s), or never.
void tst_Browser::noProxyHelperSaidOnce()
{
    TestServer server;
    server.setReply("/c.jpg", jpegReply(m_jpeg));
    useProxyHelper(QStringLiteral("/nonexistent/vistaurbe-proxy"));
    forgetSystemProxy();
    test::ModalWatcher watcher;
    {
        WebBrowser view(nullptr, quickLimits());
        Journal journal(view);
        view.navigate(server.url(QStringLiteral("/c.jpg")));
        QTRY_COMPARE(journal.text, QStringLiteral("BC"));
        QCOMPARE(view.shows(), WebBrowser::Shows::Image);
        view.refresh();
        QTRY_COMPARE(journal.text, QStringLiteral("BCBC"));
    }
    useProxyHelper({});
    forgetSystemProxy();
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen().front().text, desktopProxyUnreadText() + u'.');
    QCOMPARE(server.count("/c.jpg"), 2);
}

// Catches: a server's page that still makes Qt match a font through
// fontconfig on the window's thread once the view's looks are resolved (a
// look, a script or the document's own font left out of the set), each match
// a few milliseconds with a desktop's fonts installed. Every look (headings,
// bold, italic, fixed-width, shaped and not) in every script the faces draw.
void tst_Browser::pagesAfterTheLooksMatchNoFont_data()
{
    QTest::addColumn<QString>("html");
    // A word of each script, shaped (Arabic, marks on letters) and not.
    const QString words = QStringLiteral("Cámara Ωμέγα Жук Հայ שלום مرحبا ქართ ລາວ ⴰⵣ ᐊᐃ ᚁᚂ ⠁⠃ 0,9 e\u0301 ");
    QString looks;
    for (const QString &block : {QStringLiteral("p"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                 QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6")}) {
        looks += QStringLiteral("<%1>%2<b>%2</b><i>%2</i><b><i>%2</i></b><tt>%2<b>%2</b><i>%2<b>%2</b></i></tt></%1>")
                     .arg(block, words);
    }
    QTest::newRow("every look, every script") << QStringLiteral("<html><body>%1</body></html>").arg(looks);
    QTest::newRow("lists, a grid and fixed-width text")
        << QStringLiteral("<html><body><ul><li>uno<li><b>dos</b></ul><ol><li>%1</ol><table><tr><th>%1<td><i>%1</i>"
                          "</table><pre>%1\n<b>%1</b></pre></body></html>").arg(words);
}

void tst_Browser::pagesAfterTheLooksMatchNoFont()
{
    QFETCH(QString, html);
    PageView view;
    view.setFont(designFont(QStringLiteral("Tahoma"), 11));
    view.resize(423, 327);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.resolveLooks();
    const RebuiltPage page = rebuildPage(html, PageCaps()).page;
    test::FontMatchRecorder recorder;
    view.showRebuilt(page, QUrl(QStringLiteral("http://127.0.0.1/x.jpg")));
    (void)view.grab();
    (void)view.document()->documentLayout()->documentSize(); // laid out whole
    view.selectAll();
    (void)view.grab();
    QCOMPARE(recorder.matches(), 0);
    QCOMPARE(recorder.sorts(), 0);
}

QTEST_MAIN(tst_Browser)
#include "tst_browser.moc"
