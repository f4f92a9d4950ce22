#include "viewer/Unit1.h"

#include "controls/Accessible.h"
#include "net/Curl.h"
#include "page/PageRebuild.h"

#include "platform/Application.h"
#include "controls/Colours.h"
#include "controls/Failure.h"
#include "platform/FirstFrame.h"
#include "platform/Fonts.h"
#include "controls/Gauge.h"
#include "controls/Label.h"
#include "platform/Placement.h"
#include "platform/WindowManager.h"
#include "platform/ShellOpen.h"
#include "controls/Timer.h"
#include "viewer/MenuSkin.h"
#include "viewer/ReloadRule.h"
#include "viewer/WebBrowser.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

namespace vsu {

namespace {

const QColor kGaugeFill = QColor::fromRgb(storedColour(14996418));

constexpr int kRefreshPeriodMs = 30000; // Timer1: the view reloads
constexpr int kClockPeriodMs = 1000;    // Timer2: the clock line
// The gauge's steps through a download: begun, then almost and done.
constexpr int kGaugeBegun = 50;
constexpr int kGaugeAlmost = 55;
constexpr int kGaugeDone = 100;

QString groupCaption(CameraGroup group)
{
    switch (group) {
    case CameraGroup::Avenidas: return QStringLiteral("Avenidas");
    case CameraGroup::Vias: return QStringLiteral("Vías");
    case CameraGroup::Glorietas: return QStringLiteral("Glorietas");
    case CameraGroup::Plazas: return QStringLiteral("Plazas");
    case CameraGroup::Accesos: return QStringLiteral("Accesos");
    }
    return {};
}

} // namespace

TForm1::TForm1(Settings settings, Dependencies deps, QWidget *parent)
    : QMainWindow(parent), m_settings(std::move(settings)), m_deps(std::move(deps))
{
    installControlsAccessibility();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(caption());
    // A taskbar button shows the application's title, not the caption.
    setWindowIconText(applicationTitle());
    // The icon is not in the window's first frame, and reading it loads
    // every picture plugin Qt has: it comes once the window is up. It is the
    // application's icon too, the taskbar's and the message boxes'.
    afterFirstFrame(this, [this] {
        QIcon icon;
        icon.addFile(QStringLiteral(":/icon16.png"), QSize(16, 16));
        icon.addFile(QStringLiteral(":/icon32.png"), QSize(32, 32));
        setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    });
    // Fixed single border: system menu, minimise and close; no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_scale = screenDesignScale(QStringLiteral("Tahoma"), 11);
    setFont(designFont(QStringLiteral("Tahoma"), m_scale.fontPx(11)));

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(m_scale.px(QSize(441, 377)));
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, clSilver);
    client->setPalette(palette);
    setCentralWidget(client);

    buildControls(client);
    buildMenus();
    XPMenu1 = new XPMenu(this, designedMenuSkin(QApplication::palette()));
    XPMenu1->apply(MainMenu1);
    layout()->setSizeConstraint(QLayout::SetFixedSize); // the user cannot resize it
    ensurePolished();
    layout()->activate(); // the final size first: a later resize would drop the frame placement
    placeFrameAt(this, m_scale.px(QPoint(229, 163)));

    Timer1 = new Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setEnabled(false);
    Timer1->setInterval(kRefreshPeriodMs);
    Timer1->setHandler(this, [this] { Timer1Timer(); });
    Timer2 = new Timer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kClockPeriodMs);
    Timer2->setHandler(this, [this] { Timer2Timer(); });

    readClockFormat();
    connect(WebBrowser1, &WebBrowser::downloadBegin, this,
            [this] { runHandler(this, [this] { WebBrowser1DownloadBegin(); }); });
    connect(WebBrowser1, &WebBrowser::downloadComplete, this,
            [this] { runHandler(this, [this] { WebBrowser1DownloadComplete(); }); });

    runHandler(this, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildControls(QWidget *client)
{
    const DesignScale &s = m_scale;
    const QFont verdanaBold = designFont(QStringLiteral("Verdana"), s.fontPx(11), true);

    WebBrowser1 = new WebBrowser(client, m_deps.limits,
                                 {m_deps.clock, m_deps.locale, [this] { return m_clockFormat; }, m_deps.steadyMs});
    WebBrowser1->setDesignScale(s);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(s.px(QRect(8, 8, 425, 329)));

    Gauge1 = new Gauge(client);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(s.px(QRect(8, 344, 425, 12)));
    Gauge1->setForeColor(kGaugeFill);
    Gauge1->setBackColor(clWhite);
    Gauge1->setFont(verdanaBold);

    Label1 = makeLabel(client, QStringLiteral("Label1"), verdanaBold, clSilver, clNavy);
    Label2 = makeLabel(client, QStringLiteral("Label2"), verdanaBold, clSilver, clNavy);
    Label1->setText(QStringLiteral("_"));
    Label2->setText(QStringLiteral("_"));
    Label1->move(s.px(QPoint(8, 360)));
    Label2->move(s.px(QPoint(352, 360)));
    // What a screen reader calls them.
    Gauge1->setAccessibleName(QStringLiteral("Descarga"));
    Label1->setAccessibleName(QStringLiteral("Hora"));
    Label2->setAccessibleName(QStringLiteral("Fecha"));
}

QMenu *TForm1::addMenu(QWidget *parentMenu, const char *name, const QString &caption)
{
    // A bar entry or a submenu: the menu and the item that opens it carry
    // the designed name.
    auto *menu = new QMenu(caption, parentMenu);
    parentMenu->addAction(menu->menuAction());
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction *TForm1::addItem(QMenu *menu, const char *name, const QString &caption, void (TForm1::*handler)())
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, handler] { runHandler(this, [this, handler] { (this->*handler)(); }); });
    return action;
}

void TForm1::addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

void TForm1::addCameras(QMenu *menu, CameraGroup group)
{
    const auto headings = headingItems(group);
    std::size_t nextHeading = 0;
    char letter = '\0';
    for (const Camera &camera : cameras()) {
        if (camera.group != group)
            continue;
        if (camera.heading != '\0' && camera.heading != letter && nextHeading < headings.size()) {
            letter = camera.heading;
            QAction *heading = menu->addAction(QString(QLatin1Char(letter)));
            heading->setObjectName(QString::fromLatin1(headings[nextHeading++]));
            heading->setEnabled(false);
        }
        QAction *item = menu->addAction(QString::fromUtf8(camera.caption));
        item->setObjectName(QString::fromLatin1(camera.item));
        const Camera *entry = &camera;
        connect(item, &QAction::triggered, this, [this, entry] { runHandler(this, [this, entry] { CameraClick(*entry); }); });
    }
}

void TForm1::buildMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);

    // F10 selects the bar's first entry for the keyboard, as Alt alone does
    // (the skin asks the bar for Alt navigation): the bar is handed the
    // events of an Alt tap, the one way into its keyboard mode.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent alt(type, Qt::Key_Alt, Qt::AltModifier);
            QCoreApplication::sendEvent(target, &alt);
        }
    });

    QMenu *archivo = addMenu(MainMenu1, "Archivo1", QStringLiteral("Archivo"));
    DetenerImagendeCmara1 = addItem(archivo, "DetenerImagendeCmara1", QStringLiteral("Detener Imagen de Cámara"),
                                    &TForm1::DetenerImagendeCmara1Click);
    DetenerImagendeCmara1->setEnabled(false);
    addSeparator(archivo, "N4");
    addItem(archivo, "Salir1", QStringLiteral("Salir"), &TForm1::Salir1Click);

    QMenu *camaras = addMenu(MainMenu1, "Cmaras1", QStringLiteral("Cámaras"));
    addCameras(addMenu(camaras, "Avenidas1", groupCaption(CameraGroup::Avenidas)), CameraGroup::Avenidas);
    addCameras(addMenu(camaras, "Calles1", groupCaption(CameraGroup::Vias)), CameraGroup::Vias);
    addCameras(addMenu(camaras, "Glorietas1", groupCaption(CameraGroup::Glorietas)), CameraGroup::Glorietas);
    addCameras(addMenu(camaras, "Plazas1", groupCaption(CameraGroup::Plazas)), CameraGroup::Plazas);

    addCameras(addMenu(MainMenu1, "Accesos1", groupCaption(CameraGroup::Accesos)), CameraGroup::Accesos);

    QMenu *ayuda = addMenu(MainMenu1, "Ayuda1", QStringLiteral("Ayuda"));
    addItem(ayuda, "Ayuda2", QStringLiteral("Ayuda General"), &TForm1::Ayuda2Click);
    addSeparator(ayuda, "N5");
    addItem(ayuda, "WebAutoridad1", m_settings.authorityCaption, &TForm1::WebAutoridad1Click);
    addItem(ayuda, "WebProveedor1", m_settings.providerCaption, &TForm1::WebProveedor1Click);
    addSeparator(ayuda, "N1");
    addItem(ayuda, "ContactarconQuindel1", QStringLiteral("Contactar con Quindel"), &TForm1::ContactarconQuindel1Click);
    addItem(ayuda, "Acercade1", QStringLiteral("Acerca de..."), &TForm1::Acercade1Click);
}

void TForm1::readClockFormat()
{
    m_clockFormat = m_deps.clockFormat();
}

void TForm1::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        readClockFormat(); // the next tick uses the new formats
    QMainWindow::changeEvent(event);
    // Minimised while the exit question is up (a window manager may iconify
    // the window and its question together): both come back, so that the
    // question can be answered and the window is there after "No".
    if (m_asking)
        undoMinimise(this, event);
    if (event->type() == QEvent::WindowStateChange)
        reloadByItself(false); // restored from minimised
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        // Once the window is up, what the first download and the first page
        // need is made ready off this thread: the faces for servers' text
        // and libcurl once its first frame is drawn. The proxy helper waits
        // for the first question: the start page is a local file, and
        // libproxy's modules (a script runner among them) hold memory for as
        // long as the helper lives.
        afterFirstFrame(this, [] {
            readTextFacesAhead();
            loadCurlAhead();
        });
        // Whether the window is on the screen at all (not on another
        // workspace, not minimised) is its native window's exposure.
        if (QWindow *native = windowHandle())
            native->installEventFilter(this);
    }
    m_shown = true;
    reloadByItself(false);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        QTimer::singleShot(0, this, [this] { reloadByItself(false); }); // once the exposure is settled
    return QMainWindow::eventFilter(watched, event);
}

// Minimised, on another workspace, or taken off the screen after it was on
// it: nobody can see the view, so a reload would fetch a picture for nobody.
bool TForm1::outOfSight() const
{
    if (isMinimized())
        return true;
    if (!m_shown)
        return false;
    const QWindow *native = windowHandle();
    return !isVisible() || (native && !native->isExposed());
}

// The tick, or the window back in sight: the one rule decides. A reload let
// pass while out of sight is made as soon as the window is back, and the
// refresh timer's rhythm goes on as before.
void TForm1::reloadByItself(bool tick)
{
    const ReloadStep step = reloadStep(tick || m_refreshDue, !outOfSight(), WebBrowser1->isLoading());
    m_refreshDue = step == ReloadStep::WhenBackInSight;
    if (step != ReloadStep::Reload)
        return;
    if (tick)
        WebBrowser1->refresh(); // already inside the timer's failure path
    else
        runHandler(this, [this] { WebBrowser1->refresh(); });
}

namespace {

// The exit question is answered with Sí or No and nothing else: Qt would
// otherwise take Escape and a close request as No.
class ExitQuestion : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(event);
    }
    // The question cannot be put out of sight either: hidden, it would
    // leave the main window blocked behind it.
    void changeEvent(QEvent *event) override
    {
        QMessageBox::changeEvent(event);
        undoMinimise(this, event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (!clickedButton()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

} // namespace

// ---- Handlers ----

void TForm1::FormCreate()
{
    WebBrowser1->navigate(m_settings.startPage());
}

void TForm1::WebBrowser1DownloadBegin()
{
    DetenerImagendeCmara1->setEnabled(true);
    Gauge1->setProgress(kGaugeBegun);
}

void TForm1::WebBrowser1DownloadComplete()
{
    Gauge1->setProgress(kGaugeAlmost);
    Gauge1->setProgress(kGaugeDone);
    Timer1->setEnabled(true); // already on: its period runs on undisturbed
}

void TForm1::Timer1Timer()
{
    reloadByItself(true);
}

void TForm1::Timer2Timer()
{
    Label1->setText(m_clockFormat.timeText(m_deps.clock().time()));
    Label2->setText(m_clockFormat.dateText(m_deps.clock().date()));
}

void TForm1::DetenerImagendeCmara1Click()
{
    WebBrowser1->stop();
}

void TForm1::CameraClick(const Camera &camera)
{
    WebBrowser1->navigate(imageAddress(m_settings.imageServer, camera.number));
}

void TForm1::Salir1Click()
{
    // Owned by the main window (transient for it): a window manager then
    // treats the two as one, and never leaves the window out of sight
    // behind a question it cannot see.
    ExitQuestion box(QMessageBox::Question, applicationTitle(), QStringLiteral("¿ Realmente Deseas Salir ?"),
                     QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ExitQuestion"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no close box
    // No icon in its caption, as the About dialog: an empty one, since Qt
    // gives a window without an icon of its own the program's.
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    box.setWindowIcon(QIcon(blank));
    keepOffTaskbar(&box);
    const QScopedValueRollback asking(m_asking, true);
    QPushButton *yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    keepFrameOnScreen(&box);
    box.exec();
    if (box.clickedButton() == yes)
        close();
}

void TForm1::Ayuda2Click()
{
    WebBrowser1->navigate(m_settings.generalHelpPage());
}

void TForm1::WebAutoridad1Click()
{
    shellOpen(QUrl(m_settings.authoritySite()));
}

void TForm1::WebProveedor1Click()
{
    shellOpen(QUrl(m_settings.providerSite()));
}

void TForm1::ContactarconQuindel1Click()
{
    shellOpen(mailAddress(m_settings.makerEmail));
}

void TForm1::Acercade1Click()
{
    if (m_about)
        m_about();
}

} // namespace vsu
