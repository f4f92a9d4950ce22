// Vistaurbe: live pictures of Madrid's road-traffic cameras.
// The entry point: the application, its two windows in their fixed order,
// and the event loop. It reads no command line and writes nothing.
#include "platform/Application.h"
#include "platform/Fonts.h"
#include "platform/Settings.h"
#include "about/Unit2.h"
#include "viewer/Unit1.h"

#include <QApplication>
#include <QNetworkProxyFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vistaurbe"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    vsu::installFontSubstitutes();

    const vsu::Settings settings = vsu::Settings::fromBuild();
    vsu::TForm1 form1(settings);
    vsu::TForm2 form2(settings, &form1); // hidden until the About command
    form1.setAboutCommand([&form2] { form2.showModal(); });
    QApplication::setWindowIcon(form1.windowIcon());
    form1.show();
    return QApplication::exec();
}
