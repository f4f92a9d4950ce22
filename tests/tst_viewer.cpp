// The main window as a user meets it: its designed geometry and menus, the
// start-up navigate, the gauge and refresh cycle driven by the view, and the
// commands of the Archivo and Ayuda menus.
#include "about/Unit2.h"
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "imaging/Jpeg.h"
#include "imaging/PictureGeometry.h"
#include "controls/Label.h"
#include "controls/Timer.h"
#include "support/Fixtures.h"
#include "support/Watchers.h"
#include "support/WindowSystem.h"
#include "support/TestServer.h"
#include "viewer/ClockFormat.h"
#include "viewer/ImageCanvas.h"
#include "viewer/Unit1.h"
#include "viewer/WebBrowser.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vsu;
using test::Reply;
using test::TestServer;

namespace {
// Where the accessibility test's update handler (a plain function) records.
QObject *s_gauge = nullptr;
QObject *s_view = nullptr;
QList<QAccessible::Event> *s_gaugeEvents = nullptr;
QList<QAccessible::Event> *s_viewEvents = nullptr;
} // namespace

namespace {

struct MenuRow {
    QString name;
    QString caption;
    bool separator;
    bool enabled;
};

QList<MenuRow> rowsOf(const QMenu *menu)
{
    QList<MenuRow> rows;
    for (const QAction *a : menu->actions())
        rows.append({a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text(), a->isSeparator(), a->isEnabled()});
    return rows;
}

// Records the gauge's value at every paint, to see the 55 step.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(Gauge *gauge) : m_gauge(gauge) { gauge->installEventFilter(this); }
    QList<int> values;
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            values.append(m_gauge->progress());
        return false;
    }
private:
    Gauge *m_gauge;
};

} // namespace

class tst_Viewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void designedWindow();
    void fontsAreDesignedOrCompatible();
    void menuBar();
    void startPageLoadsAndArmsTheCycle();
    void missingHelpFolderStillRuns();
    void failureInFormCreateIsReported();
    void closeBoxEndsWithoutQuestion();

    void screenReaderReadsTheWindow();
    void cycleGaugeAndStopItem();
    void refreshTimerIsNotRestarted();
    void tickReloadsWhatIsShown();
    void noReloadWhileOutOfSight();
    void noRoadRestartsALoad_data();
    void noRoadRestartsALoad();
    void previousPictureMarkedWhileAnotherComes();
    void noMarkForTheCameraInView_data();
    void noMarkForTheCameraInView();
    void cameraPictureDecodedAtShownSize();
    void sharpAtScaleTwo_data();
    void sharpAtScaleTwo();
    void stopLeavesGaugeAtFiftyUntilComplete();
    void failedFetchStillEndsAtHundred();

    void exitQuestion_data();
    void exitQuestion();
    void exitQuestionOnlyAnswersSiOrNo();
    void exitQuestionCannotBeMinimised();
    void exitQuestionOwnedByTheWindow();
    void exitQuestionHasNoTaskbarEntry();
    void tickLetsALoadFinish();
    void helpAndLinkCommands();

private:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_help;
    QByteArray m_jpeg;
};

void tst_Viewer::initTestCase()
{
    installFontSubstitutes();
    m_jpeg = test::makeJpeg(test::testPicture(352, 288));
}

void tst_Viewer::init()
{
    m_server = std::make_unique<TestServer>();
    m_server->setHandler("/camaras/images/real/Camara00028.jpg", [this](const test::Request &) {
        Reply r;
        r.body = m_jpeg;
        return r;
    });
    m_dir = std::make_unique<QTemporaryDir>();
    m_help = test::installHelpPages(*m_dir);
}

// Catches: a gauge a screen reader cannot read or that speaks more often than
// it repaints, a clock line with no names or no text, a view that does not
// say which camera it shows, from when, or whether the picture is current,
// and a new picture that is not announced.
void tst_Viewer::screenReaderReadsTheWindow()
{
    m_server->setHandler("/camaras/images/real/Camara00028.jpg", [this](const test::Request &) {
        Reply r;
        r.body = m_jpeg;
        r.headers = {{"Last-Modified", "Tue, 15 Dec 2026 10:04:05 GMT"}, {"ETag", "\"a\""}};
        return r;
    });
    QList<QAccessible::Event> gaugeEvents, viewEvents;
    QAccessible::installUpdateHandler([](QAccessibleEvent *event) {
        if (s_gauge && event->object() == s_gauge && event->type() == QAccessible::ValueChanged)
            s_gaugeEvents->append(event->type());
        if (s_view && event->object() == s_view)
            s_viewEvents->append(event->type());
    });
    s_gaugeEvents = &gaugeEvents;
    s_viewEvents = &viewEvents;
    // Qt hands out events only while assistive technology listens: on a
    // desktop's accessibility bus (the a11y_bus test runs this there); the
    // event counts are checked then.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        (void)QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000); // the bridge connects to the bus
    const bool listening = QAccessible::isActive();

    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    s_gauge = form.Gauge1;
    s_view = form.WebBrowser1;
    QTRY_VERIFY(form.Timer1->enabled());

    QAccessibleInterface *gauge = QAccessible::queryAccessibleInterface(form.Gauge1);
    QCOMPARE(gauge->role(), QAccessible::ProgressBar);
    QCOMPARE(gauge->text(QAccessible::Name), QStringLiteral("Descarga"));
    QCOMPARE(gauge->valueInterface()->currentValue().toInt(), 100); // the start page is in
    QCOMPARE(gauge->valueInterface()->maximumValue().toInt(), 100);
    QCOMPARE(gauge->text(QAccessible::Value), QStringLiteral("100%"));

    form.Timer2Timer();
    for (auto [label, name] : {std::pair{form.Label1, "Hora"}, std::pair{form.Label2, "Fecha"}}) {
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(label);
        QCOMPARE(text->role(), QAccessible::StaticText);
        QCOMPARE(text->text(QAccessible::Name), QString::fromUtf8(name));
        QVERIFY(text->textInterface());
        QCOMPARE(text->textInterface()->text(0, text->textInterface()->characterCount()), label->text());
    }

    gaugeEvents.clear();
    viewEvents.clear();
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    if (listening)
        QCOMPARE(gaugeEvents.size(), 3); // 50, 55, 100: the moments it repaints
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(form.WebBrowser1);
    QCOMPARE(view->role(), QAccessible::Graphic);
    const QString time = QDateTime(QDate(2026, 12, 15), QTime(10, 4, 5), Qt::UTC).toLocalTime().toString(QStringLiteral("hh:mm:ss"));
    QCOMPARE(view->text(QAccessible::Name), QStringLiteral("Pza. Cibeles — imagen de las %1").arg(time));
    // The description gives the picture's time in Spanish, even with no locale set.
    const QDateTime pictureTime = QDateTime(QDate(2026, 12, 15), QTime(10, 4, 5), Qt::UTC).toLocalTime();
    QCOMPARE(view->text(QAccessible::Description),
             QStringLiteral("Imagen del servidor de %1")
                 .arg(displayLocale(QLocale::system()).toString(pictureTime, QLocale::ShortFormat)));
    if (QLocale::system().language() == QLocale::C)
        QVERIFY(view->text(QAccessible::Description).contains(QStringLiteral("/12/26")));
    if (listening)
        QCOMPARE(viewEvents.count(QAccessible::NameChanged), 1);

    // A reload that finds the server failing: the same picture, now stale.
    Reply broken;
    broken.status = 500;
    m_server->setReply("/camaras/images/real/Camara00028.jpg", broken);
    viewEvents.clear();
    form.Timer1Timer();
    QTRY_VERIFY(form.WebBrowser1->isStale());
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QVERIFY(view->text(QAccessible::Description).contains(QStringLiteral("Imagen no actualizada")));
    if (listening) {
        QCOMPARE(viewEvents.count(QAccessible::NameChanged), 0); // the same picture
        QCOMPARE(viewEvents.count(QAccessible::DescriptionChanged), 1);
    }

    // A page: a document named by its title.
    form.Ayuda2Click();
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Page);
    QCOMPARE(view->role(), QAccessible::Document);
    QVERIFY(!view->text(QAccessible::Name).isEmpty());

    s_gauge = nullptr;
    s_view = nullptr;
    QAccessible::installUpdateHandler(nullptr);
    if (!listening)
        qInfo("no accessibility bus: event counts not checked here");
}

// Catches: any designed place, size, colour or initial state gone astray.
void tst_Viewer::designedWindow()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QCOMPARE(form.Gauge1->progress(), 0); // before the first notification
    QVERIFY(!form.Timer1->enabled());      // until the start page has loaded
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Vistaurbe - Madrid 1.0"));
    QCOMPARE(form.pos(), QPoint(229, 163));
    QCOMPARE(form.centralWidget()->size(), QSize(441, 377));
    QCOMPARE(form.centralWidget()->mapTo(&form, QPoint(0, 0)), QPoint(0, form.menuBar()->height()));
    QCOMPARE(form.minimumSize(), form.maximumSize()); // cannot be resized
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);

    QCOMPARE(form.WebBrowser1->geometry(), QRect(8, 8, 425, 329));
    QCOMPARE(form.Gauge1->geometry(), QRect(8, 344, 425, 12));
    const QSize underscore = labelTextExtent(form.Label1->font(), QStringLiteral("_"));
    QCOMPARE(form.Label1->geometry(), QRect(QPoint(8, 360), underscore));
    QCOMPARE(form.Label2->geometry(), QRect(QPoint(352, 360), underscore));
    QCOMPARE(form.Label1->text(), QStringLiteral("_"));
    QCOMPARE(form.Label1->font().pixelSize(), 11);
    QVERIFY(form.Label1->font().bold());
    QCOMPARE(form.Label1->textColor(), QColor(0, 0, 128));
    QCOMPARE(form.Label1->color(), QColor(192, 192, 192));
    QCOMPARE(form.Timer1->interval(), 30000);
    QVERIFY(form.Timer2->enabled());
    QCOMPARE(form.Timer2->interval(), 1000);
    QVERIFY(form.Timer2->isTicking());

    // Silver background between the controls; the view is the focus holder.
    const QImage client = form.centralWidget()->grab().toImage();
    QCOMPARE(QColor(client.pixel(3, 3)), QColor(192, 192, 192));
    QCOMPARE(QColor(client.pixel(200, 340)), QColor(192, 192, 192));
    QCOMPARE(QColor(client.pixel(436, 370)), QColor(192, 192, 192));
    QVERIFY(form.WebBrowser1->focusPolicy() != Qt::NoFocus);
    QCOMPARE(form.Gauge1->focusPolicy(), Qt::NoFocus);
}

// Catches: a control falling back to whatever face the system picks instead
// of the designed face or its metric-compatible stand-in.
void tst_Viewer::fontsAreDesignedOrCompatible()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    TForm2 about(Settings::fromBuild(), &form);
    const QMap<QString, QStringList> faces{
        {"Tahoma", {"Tahoma", "DejaVu Sans"}},
        {"Verdana", {"Verdana", "DejaVu Sans"}},
        {"Arial", {"Arial", "Liberation Sans", "Arimo"}},
    };
    const std::vector<std::pair<QWidget *, const char *>> controls{
        {form.Gauge1, "Verdana"}, {form.Label1, "Verdana"}, {form.Label2, "Verdana"},
        {form.MainMenu1, "Tahoma"}, {about.Label1, "Tahoma"}, {about.Button1, "Tahoma"},
        {about.Label2, "Arial"}, {about.Label3, "Arial"}};
    for (const auto &[widget, designed] : controls) {
        const QFontInfo info(widget->font());
        QVERIFY2(faces[QString::fromLatin1(designed)].contains(info.family()),
                 qPrintable(widget->objectName() + QStringLiteral(" got ") + info.family()));
        QCOMPARE(info.pixelSize(), 11);
    }
}

// Catches: wrong names, captions, order, separators, shortcuts or states.
void tst_Viewer::menuBar()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QStringList bar;
    for (const QAction *a : form.MainMenu1->actions())
        bar << a->objectName() + u'=' + a->text();
    QCOMPARE(bar, (QStringList{"Archivo1=Archivo", "Cmaras1=Cámaras", "Accesos1=Accesos", "Ayuda1=Ayuda"}));

    auto menu = [&form](const char *name) { return form.findChild<QMenu *>(QString::fromLatin1(name)); };
    auto names = [](const QList<MenuRow> &rows) {
        QStringList out;
        for (const MenuRow &r : rows)
            out << r.name + u'=' + r.caption + (r.enabled ? QString() : QStringLiteral(" (off)"));
        return out;
    };
    QCOMPARE(names(rowsOf(menu("Archivo1"))),
             (QStringList{"DetenerImagendeCmara1=Detener Imagen de Cámara (off)", "N4=-", "Salir1=Salir"}));
    QCOMPARE(names(rowsOf(menu("Cmaras1"))),
             (QStringList{"Avenidas1=Avenidas", "Calles1=Vías", "Glorietas1=Glorietas", "Plazas1=Plazas"}));
    const Settings s = Settings::fromBuild();
    QCOMPARE(names(rowsOf(menu("Ayuda1"))),
             (QStringList{"Ayuda2=Ayuda General", "N5=-", "WebAutoridad1=" + s.authorityCaption,
                          "WebProveedor1=" + s.providerCaption, "N1=-",
                          "ContactarconQuindel1=Contactar con Quindel", "Acercade1=Acerca de..."}));
    for (const char *sub : {"Avenidas1", "Calles1", "Glorietas1", "Plazas1"})
        QVERIFY(menu(sub)->menuAction()->menu() == menu(sub));

    // No access keys, no shortcuts, no pictures, no checks anywhere.
    for (const QAction *a : form.findChildren<QAction *>()) {
        QVERIFY2(!a->text().contains(u'&'), qPrintable(a->text()));
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(a->icon().isNull());
        QVERIFY(!a->isCheckable());
    }
}

// Catches: a start page not requested from creation, or a cycle that does
// not start with it.
void tst_Viewer::startPageLoadsAndArmsTheCycle()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QCOMPARE(form.WebBrowser1->address(), QUrl::fromLocalFile(m_help + QStringLiteral("InicioVsU.htm")));
    QTRY_VERIFY(form.Timer1->enabled());
    QCOMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.DetenerImagendeCmara1->isEnabled());
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Page);
    QVERIFY(form.WebBrowser1->pageText().contains(QStringLiteral("Bienvenido a Vistaurbe")));
}

// Catches: a missing help folder that stops the window or the cycle.
void tst_Viewer::missingHelpFolderStillRuns()
{
    test::ModalWatcher watcher;
    TForm1 form(test::testSettings(m_server->base(), QStringLiteral("/nonexistent/VsU 1.0 - Ayuda/")),
                {test::quickLimits()});
    form.show();
    QTRY_VERIFY(form.Timer1->enabled());
    QCOMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::ErrorPage);
    QCOMPARE(form.WebBrowser1->lastError().kind, LoadFailure::MissingFile);
    QVERIFY(watcher.seen().isEmpty()); // nothing is reported for it
}

// Catches: a failure in the creation handler that stops start-up instead of
// being shown in the error box.
void tst_Viewer::failureInFormCreateIsReported()
{
    test::ModalWatcher watcher;
    TForm1 form(test::testSettings(m_server->base(), QStringLiteral("ftp://127.0.0.1/")), {test::quickLimits()});
    QCOMPARE(watcher.seen().size(), 1);
    QCOMPARE(watcher.seen().front().title, QStringLiteral("Vistaurbe 1.0"));
    QCOMPARE(watcher.seen().front().icon, QMessageBox::Critical);
    QVERIFY(watcher.seen().front().text.contains(QStringLiteral("ftp://127.0.0.1/InicioVsU.htm")));
    // The window is whole and works on.
    QVERIFY(form.MainMenu1 != nullptr);
    QVERIFY(form.Timer2->isTicking());
    form.CameraClick(cameras()[48]);
    QTRY_VERIFY(form.Timer1->enabled());
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
}

// Catches: the close box asking the exit question.
void tst_Viewer::closeBoxEndsWithoutQuestion()
{
    test::ModalWatcher watcher;
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCoreApplication::processEvents();
    QVERIFY(watcher.seen().isEmpty());
}

// Catches: the gauge or the stop item not following the notifications,
// or the 55 step missing.
void tst_Viewer::cycleGaugeAndStopItem()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QCOMPARE(form.Gauge1->progress(), 0);
    QVERIFY(!form.DetenerImagendeCmara1->isEnabled());

    QList<QPair<int, bool>> atBegin;
    QList<int> atComplete;
    connect(form.WebBrowser1, &WebBrowser::downloadBegin, this,
            [&] { atBegin.append({form.Gauge1->progress(), form.DetenerImagendeCmara1->isEnabled()}); });
    connect(form.WebBrowser1, &WebBrowser::downloadComplete, this, [&] { atComplete.append(form.Gauge1->progress()); });

    QTRY_COMPARE(atComplete.size(), 1); // the start page
    QCOMPARE(atBegin, (QList<QPair<int, bool>>{{50, true}}));
    QCOMPARE(atComplete, QList<int>{100});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();

    PaintRecorder paints(form.Gauge1);
    form.CameraClick(cameras()[48]); // Pza. Cibeles, 00028
    QTRY_COMPARE(atComplete.size(), 2);
    QCOMPARE(atBegin.back(), qMakePair(50, true));
    QCOMPARE(atComplete.back(), 100);
    QCOMPARE(paints.values, (QList<int>{50, 55, 100}));
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
}

// Catches: a later completion restarting the 30-second period.
void tst_Viewer::refreshTimerIsNotRestarted()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QTRY_VERIFY(form.Timer1->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(form.Timer1->remainingTime() < 29700, 2000);
    const int before = form.Timer1->remainingTime();
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    QCOMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.Timer1->remainingTime() <= before);
}

// Catches: a tick that does not reload, or that reloads something else.
void tst_Viewer::tickReloadsWhatIsShown()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QTRY_VERIFY(form.Timer1->enabled());
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(m_server->count("/camaras/images/real/Camara00028.jpg"), 1);
    QTRY_COMPARE(form.Gauge1->progress(), 100);

    QSignalSpy begins(form.WebBrowser1, &WebBrowser::downloadBegin);
    form.Timer1Timer();
    QTRY_COMPARE(m_server->count("/camaras/images/real/Camara00028.jpg"), 2);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(begins.count(), 1);

    // A tick while a download runs lets it run; once it has ended, the next
    // tick reloads.
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    m_server->setReply("/camaras/images/real/Camara00028.jpg", stall);
    form.Timer1Timer();
    QTRY_COMPARE(m_server->count("/camaras/images/real/Camara00028.jpg"), 3);
    QCOMPARE(form.Gauge1->progress(), 50);
    m_server->setReply("/camaras/images/real/Camara00028.jpg", Reply{200, "image/jpeg", {}, m_jpeg, Reply::Mode::Normal, 20});
    form.Timer1Timer();
    QTest::qWait(100);
    QCOMPARE(m_server->count("/camaras/images/real/Camara00028.jpg"), 3);
    form.DetenerImagendeCmara1Click();
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    form.Timer1Timer();
    QTRY_COMPARE(m_server->count("/camaras/images/real/Camara00028.jpg"), 4);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);

    // The help page is reloaded too.
    form.Ayuda2Click();
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Page);
    begins.clear();
    form.Timer1Timer();
    QTRY_COMPARE(begins.count(), 1);
    QCOMPARE(form.WebBrowser1->address(), QUrl::fromLocalFile(m_help + QStringLiteral("Ayuda.htm")));
}

// Catches: a picture fetched every 30 seconds for a minimised or hidden
// window that nobody sees, or a window that comes back showing an old
// picture until the next tick.
void tst_Viewer::noReloadWhileOutOfSight()
{
    const QByteArray path = "/camaras/images/real/Camara00028.jpg";
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(m_server->count(path), 1);
    QTRY_COMPARE(form.Gauge1->progress(), 100);

    form.setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(form.isMinimized());
    form.Timer1Timer();
    form.Timer1Timer();
    QTest::qWait(300);
    QCOMPARE(m_server->count(path), 1);
    QVERIFY(form.Timer1->enabled()); // the rhythm goes on
    form.setWindowState(Qt::WindowNoState);
    QTRY_COMPARE(m_server->count(path), 2); // at once, once
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    form.Timer1Timer();
    QTRY_COMPARE(m_server->count(path), 3);
    // A tick while that load is under way lets it finish, in sight or not,
    // and owes nothing after: hide the window only once it has ended.
    QTRY_COMPARE(form.Gauge1->progress(), 100);

    form.hide();
    form.Timer1Timer();
    QTest::qWait(300);
    QCOMPARE(m_server->count(path), 3);
    form.show();
    QTRY_COMPARE(m_server->count(path), 4);
    QTest::qWait(300);
    QCOMPARE(m_server->count(path), 4);
}

namespace {

// The ways a window leaves sight and comes back: under Qt's own platform, or
// asked of a real window manager as the user's minimise box, taskbar and
// pager ask it.
enum class Road { Tick, Unminimised, ShownAgain, RestoredByTheWindowManager, BackFromAnotherWorkspace };

bool needsWindowManager(Road road)
{
    return road == Road::RestoredByTheWindowManager || road == Road::BackFromAnotherWorkspace;
}

void leaveSight(TForm1 &form, Road road)
{
    switch (road) {
    case Road::Tick:
        return;
    case Road::Unminimised:
        form.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(form.isMinimized());
        return;
    case Road::ShownAgain:
        form.hide();
        return;
    case Road::RestoredByTheWindowManager:
        test::minimiseAsTheUserWould(&form);
        QTRY_VERIFY(form.isMinimized());
        QTRY_VERIFY(!form.windowHandle()->isExposed());
        return;
    case Road::BackFromAnotherWorkspace:
        test::showWorkspace(1);
        QTRY_VERIFY(!form.windowHandle()->isExposed());
        return;
    }
}

void comeBack(TForm1 &form, Road road)
{
    switch (road) {
    case Road::Tick:
        return;
    case Road::Unminimised:
        form.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!form.isMinimized());
        return;
    case Road::ShownAgain:
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        return;
    case Road::RestoredByTheWindowManager:
        test::restoreAsTheUserWould(&form);
        QTRY_VERIFY(!form.isMinimized());
        QTRY_VERIFY(form.windowHandle()->isExposed());
        return;
    case Road::BackFromAnotherWorkspace:
        test::showWorkspace(0);
        QTRY_VERIFY(form.windowHandle()->isExposed());
        return;
    }
}

} // namespace

Q_DECLARE_METATYPE(Road)

void tst_Viewer::noRoadRestartsALoad_data()
{
    QTest::addColumn<Road>("road");
    QTest::newRow("the tick") << Road::Tick;
    QTest::newRow("unminimised") << Road::Unminimised;
    QTest::newRow("shown again") << Road::ShownAgain;
    QTest::newRow("restored by the window manager") << Road::RestoredByTheWindowManager;
    QTest::newRow("back from another workspace") << Road::BackFromAnotherWorkspace;
}

// Catches: a road by which a load starts by itself (the tick, the window
// back in sight) that restarts a download under way, throwing its request
// away (two requests for one picture, its time begun again); or one that,
// once nothing loads, does not make the reload let pass while out of sight.
// The window manager's roads run under openbox (tst_viewer_x11).
void tst_Viewer::noRoadRestartsALoad()
{
    QFETCH(Road, road);
    if (needsWindowManager(road) && !test::onX11())
        QSKIP("needs a window manager: run by tst_viewer_x11");
    const QByteArray path = "/camaras/images/real/Camara00028.jpg";
    FetchLimits patient = test::quickLimits();
    patient.inactivityMs = 60000; // the slow server's load runs until it is stopped
    patient.deadlineMs = 120000;
    TForm1 form(test::testSettings(m_server->base(), m_help), {patient});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(m_server->count(path), 1);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    form.Timer1->setInterval(24 * 3600 * 1000); // the test ticks by hand

    // The server turns slow: the reload is under way when the window goes.
    Reply slow;
    slow.mode = Reply::Mode::StallBeforeHeaders;
    m_server->setReply(path, slow);
    form.Timer1Timer();
    QTRY_COMPARE(m_server->count(path), 2);
    QVERIFY(form.WebBrowser1->isLoading());
    QSignalSpy begins(form.WebBrowser1, &WebBrowser::downloadBegin);
    leaveSight(form, road);
    form.Timer1Timer();
    comeBack(form, road);
    form.Timer1Timer();
    QCoreApplication::processEvents(); // a reload the return asked for, and its downloadBegin
    QCoreApplication::processEvents();
    QCOMPARE(begins.count(), 0);
    QVERIFY(form.WebBrowser1->isLoading());
    QCOMPARE(m_server->count(path), 2);

    // Once it has ended, a tick out of sight is made on the way back, once.
    form.DetenerImagendeCmara1Click();
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QVERIFY(!form.WebBrowser1->isLoading());
    m_server->setReply(path, Reply{200, "image/jpeg", {}, m_jpeg, Reply::Mode::Normal, 20});
    leaveSight(form, road);
    form.Timer1Timer();
    comeBack(form, road);
    QTRY_COMPARE(m_server->count(path), 3);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(begins.count(), 1);
    QCOMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
}

namespace {

const Camera &cameraNamed(const char *caption)
{
    for (const Camera &camera : cameras()) {
        if (qstrcmp(camera.caption, caption) == 0)
            return camera;
    }
    qFatal("no camera %s", caption);
}

QByteArray pathOf(const Camera &camera)
{
    return QUrl(imageAddress(QStringLiteral("http://h"), camera.number)).path().toLatin1();
}

// The notice box as the view paints it over a picture, in the stale notice's
// colours: its frame at the corner, its fill just inside, and some of its
// text's black in its first line.
bool noticeBoxPainted(const QImage &view)
{
    const int margin = 6, padding = 4;
    if (view.pixelColor(margin, margin) != QColor(160, 110, 0) || view.pixelColor(margin + 2, margin + 2) != QColor(255, 236, 140))
        return false;
    for (int x = 2 * margin; x < view.width() / 2; ++x) {
        for (int y = margin + padding; y < margin + padding + 12; ++y) {
            if (qGray(view.pixel(x, y)) < 60)
                return true;
        }
    }
    return false;
}

// What the view's picture side paints, inside the view's frame.
QImage painted(WebBrowser *view)
{
    return view->findChild<ImageCanvas *>()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Catches: another camera's picture slow to come while the previous one
// stays in view unmarked (for up to 25 s, the gauge at 50); a mark before
// the designed second, or one that outlives the new picture or the failure;
// a picture named by its number instead of its camera's caption.
void tst_Viewer::previousPictureMarkedWhileAnotherComes()
{
    const Camera &castilla = cameraNamed("Pza. Castilla (1)");
    const Camera &cibeles = cameraNamed("Pza. Cibeles");
    const Camera &colon = cameraNamed("Pza. De Colón");
    const Camera &espana = cameraNamed("Pza. De España");
    Reply first;
    first.body = m_jpeg;
    first.headers = {{"Last-Modified", "Tue, 15 Dec 2026 19:05:46 GMT"}};
    m_server->setReply(pathOf(castilla), first);
    Reply second;
    second.body = test::makeJpeg(test::testPicture(352, 288, QColor(160, 90, 40)));
    second.headers = {{"Last-Modified", "Tue, 15 Dec 2026 19:06:16 GMT"}};
    m_server->setReply(pathOf(cibeles), second);
    Reply failing;
    failing.status = 503;
    m_server->setReply(pathOf(colon), failing);
    m_server->setReply(pathOf(espana), failing);

    // The load's time is the injected clock's: the moments below pass
    // before the event loop has run at all, the load still under way.
    qint64 now = 1'000'000;
    Form1Dependencies deps{test::quickLimits()};
    deps.steadyMs = [&now] { return now; };
    TForm1 form(test::testSettings(m_server->base(), m_help), deps);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    WebBrowser *view = form.WebBrowser1;
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(view);
    const auto timeOf = [](QTime utc) {
        return QDateTime(QDate(2026, 12, 15), utc, Qt::UTC).toLocalTime().toString(QStringLiteral("hh:mm:ss"));
    };
    form.CameraClick(castilla);
    QTRY_COMPARE(view->shows(), WebBrowser::Shows::Image);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Pza. Castilla (1) — imagen de las %1").arg(timeOf(QTime(19, 5, 46))));
    const QImage castillaPicture = view->image();
    QVERIFY(!noticeBoxPainted(painted(view)));

    auto *mark = view->findChild<QTimer *>(QStringLiteral("LoadingMarkTimer"));
    QVERIFY(mark);
    const auto wake = [mark] { QVERIFY(QMetaObject::invokeMethod(mark, "timeout")); };
    form.CameraClick(cibeles);
    QVERIFY(mark->isActive());
    QCOMPARE(mark->interval(), 1000);
    now += 999; // a moment: nothing yet
    wake();
    QCOMPARE(view->loadingText(), QString());
    QVERIFY(!noticeBoxPainted(painted(view)));
    QVERIFY(mark->isActive()); // for the millisecond that is left
    now += 1;
    wake();
    QCOMPARE(view->loadingText(), QStringLiteral("Cargando «Pza. Cibeles»…"));
    QVERIFY(noticeBoxPainted(painted(view)));
    QCOMPARE(view->image(), castillaPicture);
    // What a screen reader hears: the picture in view, and what is coming.
    QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Pza. Castilla (1) — imagen de las %1").arg(timeOf(QTime(19, 5, 46))));
    QVERIFY(spoken->text(QAccessible::Description).endsWith(QStringLiteral(". Cargando «Pza. Cibeles»…")));

    // The mark goes with the new picture.
    QTRY_VERIFY(view->shows() == WebBrowser::Shows::Image && view->image() != castillaPicture);
    QCOMPARE(view->loadingText(), QString());
    QVERIFY(!noticeBoxPainted(painted(view)));
    QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("Pza. Cibeles — imagen de las %1").arg(timeOf(QTime(19, 6, 16))));
    QVERIFY(!spoken->text(QAccessible::Description).contains(QStringLiteral("Cargando")));
    QTRY_COMPARE(form.Gauge1->progress(), 100);

    // Marked again for Pza. De Colón; the camera chosen again while the mark
    // is up keeps it, another takes it over; it goes with the failure.
    form.CameraClick(colon);
    now += 1000;
    wake();
    QCOMPARE(view->loadingText(), QStringLiteral("Cargando «Pza. De Colón»…"));
    form.CameraClick(colon); // chosen again: still coming, still marked
    QCOMPARE(view->loadingText(), QStringLiteral("Cargando «Pza. De Colón»…"));
    form.CameraClick(espana); // another: the mark is its own at once
    QCOMPARE(view->loadingText(), QStringLiteral("Cargando «Pza. De España»…"));
    QTRY_COMPARE(view->shows(), WebBrowser::Shows::ErrorPage);
    QCOMPARE(view->loadingText(), QString());
    QVERIFY(!mark->isActive());
}

void tst_Viewer::noMarkForTheCameraInView_data()
{
    QTest::addColumn<bool>("byTheTick"); // else the same camera chosen again
    QTest::newRow("the tick's reload") << true;
    QTest::newRow("the camera in view chosen again") << false;
}

// Catches: a picture marked as the previous one while its own camera is
// what is loading (a reload, the same camera chosen again), or another
// camera's mark left up when the camera in view is chosen again.
void tst_Viewer::noMarkForTheCameraInView()
{
    QFETCH(bool, byTheTick);
    const Camera &cibeles = cameraNamed("Pza. Cibeles");
    const Camera &colon = cameraNamed("Pza. De Colón");
    qint64 now = 0;
    Form1Dependencies deps{test::quickLimits()};
    deps.limits.inactivityMs = 60000;
    deps.limits.deadlineMs = 120000;
    deps.steadyMs = [&now] { return now; };
    TForm1 form(test::testSettings(m_server->base(), m_help), deps);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    WebBrowser *view = form.WebBrowser1;
    auto *mark = view->findChild<QTimer *>(QStringLiteral("LoadingMarkTimer"));
    form.CameraClick(cibeles);
    QTRY_COMPARE(view->shows(), WebBrowser::Shows::Image);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    Reply stalled;
    stalled.mode = Reply::Mode::StallBeforeHeaders;
    m_server->setReply(pathOf(cibeles), stalled);
    m_server->setReply(pathOf(colon), stalled);
    if (!byTheTick) {
        form.CameraClick(colon); // marked as the previous picture...
        now += 1000;
        QVERIFY(QMetaObject::invokeMethod(mark, "timeout"));
        QCOMPARE(view->loadingText(), QStringLiteral("Cargando «Pza. De Colón»…"));
        form.CameraClick(cibeles); // ...until its own camera is chosen again
    } else {
        form.Timer1Timer();
    }
    QTRY_COMPARE(m_server->count(pathOf(cibeles)), 2);
    QVERIFY(view->isLoading());
    QVERIFY(!mark->isActive());
    now += 5000;
    QVERIFY(QMetaObject::invokeMethod(mark, "timeout"));
    QCOMPARE(view->loadingText(), QString());
    QVERIFY(!noticeBoxPainted(painted(view)));
    form.DetenerImagendeCmara1Click();
}

// Catches: the window's view deciding the picture's size from another area
// than the one it paints, so that every new picture is scaled a second time
// (and blurred) when drawn.
void tst_Viewer::cameraPictureDecodedAtShownSize()
{
    m_jpeg = test::makeJpeg(test::testPicture(704, 576));
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    const auto *canvas = form.WebBrowser1->findChild<ImageCanvas *>();
    QVERIFY(canvas);
    QCOMPARE(form.WebBrowser1->image().size(), fittedSize(QSize(704, 576), canvas->size()));
    QCOMPARE(form.WebBrowser1->image().height(), canvas->height());
}

void tst_Viewer::sharpAtScaleTwo_data()
{
    QTest::addColumn<QSize>("picture");
    // Shrunk to the view's device pixels, not to its window pixels.
    QTest::newRow("1280×720") << QSize(1280, 720);
    // Smaller than the view's device pixels: enlarged to them as decoded,
    // not drawn at window pixels and blown up.
    QTest::newRow("704×576") << QSize(704, 576);
}

// Run with QT_SCALE_FACTOR=2 (its own CTest entry). Catches: a camera
// picture decoded to the view's window pixels and blown up, a picture that
// moves or changes size in the window when drawn finer, a picture resized a
// second time when drawn, and a gauge painted at window pixels.
void tst_Viewer::sharpAtScaleTwo()
{
    QFETCH(QSize, picture);
    m_jpeg = test::makeJpeg(test::testPicture(picture.width(), picture.height()));
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    if (form.devicePixelRatioF() != 2.0)
        QSKIP("needs QT_SCALE_FACTOR=2");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.CameraClick(cameras()[48]);
    QTRY_COMPARE(form.WebBrowser1->shows(), WebBrowser::Shows::Image);
    auto *canvas = form.WebBrowser1->findChild<ImageCanvas *>();
    QCOMPARE(canvas->target(), fitRect(picture, canvas->size())); // the same place as at scale 1
    const QRect place(canvas->target().topLeft() * 2, canvas->target().size() * 2);
    QCOMPARE(form.WebBrowser1->image().size(), place.size());
    QCOMPARE(form.WebBrowser1->image().size(), shownPixels(picture, {canvas->size(), 2.0}));
    // Drawn as decoded, pixel for pixel.
    const QImage drawn = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(place);
    QVERIFY(drawn == form.WebBrowser1->image());

    const QImage gauge = form.Gauge1->grab().toImage();
    QCOMPARE(gauge.size(), QSize(850, 24));

    // Tahoma's smoothing table is read at device pixels: 11 window pixels are
    // 22 device pixels here, where the face asks to be smoothed (above 16),
    // so its bold texts are not drawn in thin whole-pixel strokes.
    QVERIFY(!(form.Label1->font().styleStrategy() & QFont::NoAntialias));
    QVERIFY(designFont(QStringLiteral("Tahoma"), 11, true).styleStrategy() != QFont::NoAntialias);
}

// Catches: stop that moves the gauge itself, or a stop item that disables.
void tst_Viewer::stopLeavesGaugeAtFiftyUntilComplete()
{
    Reply stall;
    stall.mode = Reply::Mode::StallBeforeHeaders;
    m_server->setReply("/camaras/images/real/Camara00001.jpg", stall);
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    QTRY_VERIFY(form.Timer1->enabled());
    form.DetenerImagendeCmara1->trigger(); // nothing loads: harmless
    form.CameraClick(cameras()[46]);        // Pza. Castilla (1), 00001
    QTRY_COMPARE(form.Gauge1->progress(), 50);
    QTRY_COMPARE(m_server->count("/camaras/images/real/Camara00001.jpg"), 1);
    form.DetenerImagendeCmara1->trigger();
    QCOMPARE(form.Gauge1->progress(), 50); // the complete has not arrived yet
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.DetenerImagendeCmara1->isEnabled());
    QVERIFY(form.Timer1->isTicking());
}

// Catches: a failed fetch that leaves the gauge at 50 or the timer off.
void tst_Viewer::failedFetchStillEndsAtHundred()
{
    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    TForm1 form(test::testSettings(dead, QStringLiteral("/nonexistent/")), {test::quickLimits()});
    QTRY_VERIFY(form.Timer1->enabled());
    form.CameraClick(cameras()[0]);
    QTRY_COMPARE(form.WebBrowser1->lastError().kind, LoadFailure::ConnectionRefused);
    QTRY_COMPARE(form.Gauge1->progress(), 100);
    QVERIFY(form.Timer1->isTicking());
}

// Catches: the wrong question, caption, icon or buttons, or an answer that
// does the opposite.
void tst_Viewer::exitQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("yes") << "Sí" << true;
    QTest::newRow("no") << "No" << false;
}

void tst_Viewer::exitQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, closes);
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.Timer1->enabled());
    const int gauge = form.Gauge1->progress();
    test::ModalWatcher watcher(answer);
    form.findChild<QAction *>(QStringLiteral("Salir1"))->trigger();
    QCOMPARE(watcher.seen().size(), 1);
    const test::SeenBox &box = watcher.seen().front();
    QCOMPARE(box.title, QStringLiteral("Vistaurbe 1.0"));
    QCOMPARE(box.text, QStringLiteral("¿ Realmente Deseas Salir ?"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("Sí"), QStringLiteral("No")}));
    QCOMPARE(form.isVisible(), !closes);
    QCOMPARE(form.Gauge1->progress(), gauge);
    QVERIFY(form.Timer1->enabled());
}

// Catches: an exit question that Escape or a close box answers (as No) for
// the user, where the designed box offers Sí and No only.
void tst_Viewer::exitQuestionOnlyAnswersSiOrNo()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool stayed = false, closeBox = true;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        closeBox = box->windowFlags() & Qt::WindowCloseButtonHint;
        QTest::keyClick(box, Qt::Key_Escape);
        box->close(); // what the window manager's close box asks for
        QCoreApplication::processEvents();
        stayed = box->isVisible();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"No")
                button->click();
        }
    });
    form.Salir1Click();
    QVERIFY(stayed);
    QVERIFY(!closeBox);
    QVERIFY(form.isVisible()); // No was the answer
}

// Catches: an exit question that a window manager's minimise box (openbox
// draws one) puts out of sight, leaving the main window blocked behind it.
void tst_Viewer::exitQuestionCannotBeMinimised()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool restored = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        box->setWindowState(box->windowState() | Qt::WindowMinimized);
        restored = QTest::qWaitFor([&] { return !(box->windowState() & Qt::WindowMinimized) && box->isVisible(); }, 2000);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"No")
                button->click();
        }
    });
    form.Salir1Click();
    QVERIFY(restored);
}

// Catches: an exit question with a taskbar button of its own (Qt never
// sets the skip-taskbar state). Run on X11.
void tst_Viewer::exitQuestionHasNoTaskbarEntry()
{
    if (!test::onX11())
        QSKIP("needs an X11 display");
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QByteArrayList states;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        states = test::windowStates(box);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"No")
                button->click();
        }
    });
    form.Salir1Click();
    QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR"), states.join(' ').constData());
}

// Catches: an exit question that belongs to no window (a window manager then
// minimises the main window alone and leaves an empty screen after "No"),
// the main window left minimised while the question waits, or the program's
// icon in the question's caption.
void tst_Viewer::exitQuestionOwnedByTheWindow()
{
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    bool owned = false, blankIcon = false, restored = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        owned = box->parentWidget() == &form && box->windowHandle()
            && box->windowHandle()->transientParent() == form.windowHandle();
        const QImage icon = box->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        blankIcon = !icon.isNull();
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x)
                blankIcon = blankIcon && qAlpha(icon.pixel(x, y)) == 0;
        }
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        restored = QTest::qWaitFor([&] { return !(form.windowState() & Qt::WindowMinimized); }, 2000);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == u"No")
                button->click();
        }
    });
    form.Salir1Click();
    QVERIFY(owned);
    QVERIFY(blankIcon);
    QVERIFY(restored);
    QVERIFY(form.isVisible());
    // Out of the question, a minimise is the user's and stays.
    form.setWindowState(form.windowState() | Qt::WindowMinimized);
    QTest::qWait(50);
    QVERIFY(form.windowState() & Qt::WindowMinimized);
}

// Catches: a 30-second tick that throws away a load still under way (a
// camera chosen just before it, a slow server) and asks again, restarting
// its time; the rhythm goes on and the next tick reloads.
void tst_Viewer::tickLetsALoadFinish()
{
    Reply slow;
    slow.mode = Reply::Mode::StallBeforeHeaders;
    m_server->setReply("/lento.jpg", slow);
    TForm1 form(test::testSettings(m_server->base(), m_help), {test::quickLimits()});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.Timer1->enabled());
    form.WebBrowser1->navigate(m_server->url(QStringLiteral("/lento.jpg")));
    QTRY_COMPARE(m_server->count("/lento.jpg"), 1);
    QVERIFY(form.WebBrowser1->isLoading());
    form.Timer1Timer();
    QTest::qWait(200);
    QCOMPARE(m_server->count("/lento.jpg"), 1);
    QVERIFY(form.WebBrowser1->isLoading());
    form.WebBrowser1->stop();
    QVERIFY(!form.WebBrowser1->isLoading());
    form.Timer1Timer(); // nothing under way: the tick reloads
    QTRY_COMPARE(m_server->count("/lento.jpg"), 2);
    form.WebBrowser1->stop();
}

// Catches: the help page not loaded into the view, or a link command that
// opens the wrong address.
void tst_Viewer::helpAndLinkCommands()
{
    test::UrlCatcher catcher;
    Settings settings = test::testSettings(m_server->base(), m_help);
    settings.authorityHost = QStringLiteral("www.dgt.es");
    settings.makerEmail = QStringLiteral("vistaurbe@quindel.example.com");
    TForm1 form(settings, {test::quickLimits()});
    QTRY_VERIFY(form.Timer1->enabled());

    form.findChild<QAction *>(QStringLiteral("Ayuda2"))->trigger();
    QTRY_VERIFY(form.WebBrowser1->pageText().contains(QStringLiteral("Ayuda General")));
    QCOMPARE(form.WebBrowser1->address(), QUrl::fromLocalFile(m_help + QStringLiteral("Ayuda.htm")));

    for (const char *item : {"WebAutoridad1", "WebProveedor1", "ContactarconQuindel1"})
        form.findChild<QAction *>(QString::fromLatin1(item))->trigger();
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(QStringLiteral("http://www.dgt.es")), QUrl(m_server->base()),
                                        QUrl(QStringLiteral("mailto:vistaurbe@quindel.example.com"))}));
    // The provider's site is the host that serves the pictures.
    QCOMPARE(catcher.urls[1].host(), QUrl(imageAddress(settings.imageServer, 28)).host());
}

QTEST_MAIN(tst_Viewer)
#include "tst_viewer.moc"
