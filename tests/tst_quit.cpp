// The program ended right at its start, while what it reads ahead (the faces
// a server's text is drawn in) is still being read off the window's thread:
// each case runs in a process of its own, whose application ends at once.
#include "about/Unit2.h"
#include "page/PageRebuild.h"
#include "platform/Fonts.h"
#include "platform/Settings.h"
#include "platform/TextFaces.h"
#include "viewer/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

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

} // namespace

class tst_Quit : public QObject {
    Q_OBJECT
private slots:
    void endsAtOnce_data();
    void endsAtOnce();
};

void tst_Quit::endsAtOnce_data()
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
void tst_Quit::endsAtOnce()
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

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argv[2], 1, argv);
    QApplication app(argc, argv);
    tst_Quit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit.moc"
