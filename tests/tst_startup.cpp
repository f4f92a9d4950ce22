// The program's start, each case in a process of its own: ended right at
// its start, while what it reads ahead (the faces a server's text is drawn
// in) is still being read off the window's thread; and the font files it
// opens on the way to its first window and its first page.
#include "about/Unit2.h"
#include "page/PageRebuild.h"
#include "platform/Fonts.h"
#include "platform/Settings.h"
#include "platform/TextFaces.h"
#include "viewer/Unit1.h"
#include "support/OpenRecorder.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace vsu;

namespace {

// What each case does before its application ends.
int runChild(const QByteArray &which, int argc, char *argv[])
{
    QApplication app(argc, argv);
    installFontSubstitutes();
    if (which == "ahead") {
        readTextFacesAhead();
        return 0; // the application ends while the faces are read
    }
    if (which == "worker") {
        // A worker of its own asks for the faces, as the page view and the
        // loader do; the application ends without waiting for it.
        (void)QtConcurrent::run([] { (void)TextFaces::installed(); });
        return 0;
    }
    if (which == "window") {
        // The real windows, shown; the program quits at its first turn.
        TForm1 form1(Settings::fromBuild());
        TForm2 form2(Settings::fromBuild(), &form1);
        form1.show();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return QApplication::exec();
    }
    if (which == "read") {
        // Read to the end first: the set is kept, and an application that
        // ends afterwards has nothing to wait for.
        (void)TextFaces::installed();
        readTextFacesAhead();
        return TextFaces::installed().family(TextFace::Broad).isEmpty() ? 3 : 0;
    }
    return 2;
}

// Every font file the process opened while making the window's fonts, drawing
// with them and reading the faces' coverage on a worker, with how often.
int runOpens(int argc, char *argv[])
{
    QApplication app(argc, argv);
    test::OpenRecorder recorder;
    installFontSubstitutes();
    QImage image(200, 40, QImage::Format_RGB32);
    for (const bool bold : {false, true}) {
        QPainter painter(&image);
        painter.setFont(designFont(QStringLiteral("Tahoma"), 11, bold));
        painter.drawText(2, 20, QStringLiteral("Cámaras"));
    }
    (void)QtConcurrent::run([] { return TextFaces::installed().family(TextFace::View); }).result();
    QMap<QString, int> opened;
    for (const QString &path : recorder.paths()) {
        if (path.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive) || path.endsWith(QLatin1String(".otf"), Qt::CaseInsensitive))
            ++opened[path];
    }
    for (auto it = opened.cbegin(); it != opened.cend(); ++it)
        std::printf("%d %s\n", it.value(), qPrintable(it.key()));
    return 0;
}

} // namespace

class tst_Startup : public QObject {
    Q_OBJECT
private slots:
    void endsAtOnce_data();
    void endsAtOnce();
    void designedFacesOpenedOnce();
};

void tst_Startup::endsAtOnce_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("faces read ahead") << QStringLiteral("ahead");
    QTest::newRow("faces asked by a worker") << QStringLiteral("worker");
    QTest::newRow("main window shown") << QStringLiteral("window");
    QTest::newRow("faces already read") << QStringLiteral("read");
}

// Catches: a reading of the faces that outlives the application (Qt's font
// database aborts the process: "Must construct a QGuiApplication"), or an
// end that waits for the whole reading instead of stopping it.
void tst_Startup::endsAtOnce()
{
    QFETCH(QString, which);
    for (int round = 0; round < 5; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), which});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(!output.contains("QFontDatabase"), output.constData());
    }
}

// Catches: a stand-in face of our own opened again to register it, for
// each thread that draws it or to read a table of it (Tahoma's file was
// opened three times before the first page).
void tst_Startup::designedFacesOpenedOnce()
{
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QSKIP("no fonts-wine faces here");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--opens")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QMap<QString, int> opened;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            opened.insert(QString::fromUtf8(line.mid(space + 1)), line.left(space).toInt());
    }
    for (const char *face : {"tahoma.ttf", "tahomabd.ttf", "ms_sans_serif.ttf"}) {
        const QString path = QStringLiteral("/usr/share/wine/fonts/") + QLatin1String(face);
        QVERIFY2(opened.value(path) == 1, qPrintable(path + QStringLiteral(" opened %1 times").arg(opened.value(path))));
    }
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], 1, argv);
    if (argc == 2 && std::strcmp(argv[1], "--opens") == 0)
        return runOpens(1, argv);
    QApplication app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
