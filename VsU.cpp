// Vistaurbe: live pictures of Madrid's road-traffic cameras.
// The entry point: the application, its two windows in their fixed order,
// and the event loop. It reads no command line and writes nothing.
#include "platform/Application.h"
#include "platform/FirstFrame.h"
#include "platform/Fonts.h"
#include "platform/Memory.h"
#include "platform/Settings.h"
#include "platform/ShellOpen.h"
#include "platform/Spanish.h"
#include "about/Unit2.h"
#include "viewer/Unit1.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <memory>

int main(int, char *argv[])
{
    vsu::returnLargeBlocksAtOnce();
    // What the desktop gave us, for the programs we start for it (a browser,
    // the mail program): none of what is set here for Qt.
    const QStringList startEnvironment = QProcessEnvironment::systemEnvironment().toStringList();
    // One scaling rule: the windows follow the display's dpi by their own
    // designed rule, so Qt must not scale them again from the same dpi. Qt's
    // device pixel ratio is then left only to an explicit scale factor, and
    // decides how many device pixels each window pixel gets.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The program takes no arguments: not even Qt's own options are read.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Vistaurbe"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.quindel.Vistaurbe"));
    vsu::installFontSubstitutes();
    vsu::installSpanishTranslation(app);
    vsu::installDesktopOpener(&app, startEnvironment);

    const vsu::Settings settings = vsu::Settings::fromBuild();
    vsu::TForm1 form1(settings);
    // The About dialog, hidden until its command, is made second: once the
    // main window's first frame is on the screen (nothing of it is in that
    // frame), or by its command if that comes first.
    std::unique_ptr<vsu::TForm2> form2;
    const auto makeForm2 = [&] {
        if (!form2)
            form2 = std::make_unique<vsu::TForm2>(settings, &form1);
        return form2.get();
    };
    form1.setAboutCommand([makeForm2] { makeForm2()->showModal(); });
    vsu::afterFirstFrame(&form1, [makeForm2] { (void)makeForm2(); });
    form1.show();
    return QApplication::exec();
}
