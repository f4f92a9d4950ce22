// The main window: the browser view, the progress gauge, the clock line and
// the menu bar with every camera, plus the two timers. Its handlers carry the
// names of the events they answer (FormCreate, Timer1Timer, ...); each runs
// inside the program's failure path.
#pragma once

#include "catalogue/Catalogue.h"
#include "platform/DesignScale.h"
#include "platform/Settings.h"
#include "viewer/ClockFormat.h"
#include "net/FetchLimits.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace vsu {

class Gauge;
class Label;
class Timer;
class WebBrowser;
class XPMenu;

// What the main window takes from outside; tests put in clocks, a locale,
// the clock line's formats and short time limits of their own.
struct Form1Dependencies {
    FetchLimits limits;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::function<qint64()> steadyMs = [] { return QDeadlineTimer::current().deadline(); }; // only goes forward
    std::function<QLocale()> locale = [] { return QLocale::system(); };
    std::function<ClockFormat()> clockFormat = [] { return ClockFormat::system(); };
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    using Dependencies = Form1Dependencies;

    explicit TForm1(Settings settings, Dependencies deps = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    // The About command shows a dialog that lives outside this window.
    void setAboutCommand(std::function<void()> command) { m_about = std::move(command); }

    // Designed controls and components.
    WebBrowser *WebBrowser1 = nullptr;
    Gauge *Gauge1 = nullptr;
    Label *Label1 = nullptr;
    Label *Label2 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    XPMenu *XPMenu1 = nullptr;
    QAction *DetenerImagendeCmara1 = nullptr;
    Timer *Timer1 = nullptr;
    Timer *Timer2 = nullptr;

    // Handlers.
    void FormCreate();
    void WebBrowser1DownloadBegin();
    void WebBrowser1DownloadComplete();
    void Timer1Timer();
    void Timer2Timer();
    void DetenerImagendeCmara1Click();
    void CameraClick(const Camera &camera);
    void Salir1Click();
    void Ayuda2Click();
    void WebAutoridad1Click();
    void WebProveedor1Click();
    void ContactarconQuindel1Click();
    void Acercade1Click();


    static QString caption() { return QStringLiteral("Vistaurbe - Madrid 1.0"); }

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls(QWidget *client);
    void buildMenus();
    QMenu *addMenu(QWidget *parentMenu, const char *name, const QString &caption); // the bar or a menu
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, void (TForm1::*handler)());
    void addSeparator(QMenu *menu, const char *name);
    void addCameras(QMenu *menu, CameraGroup group);
    void readClockFormat();
    bool outOfSight() const;
    void reloadByItself(bool tick);

    Settings m_settings;
    Dependencies m_deps;
    DesignScale m_scale;
    ClockFormat m_clockFormat;
    std::function<void()> m_about;
    bool m_asking = false;  // the exit question is up
    bool m_shown = false;        // the window has been on screen
    bool m_refreshDue = false;   // a reload was skipped while nobody could see it
};

} // namespace vsu
