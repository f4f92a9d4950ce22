// camsim: a local stand-in for the camera provider's image server, so that
// the viewer shows live-looking cameras on a machine without internet.
// Usage: camsim [PORT]   (no port: a free one). It listens on 127.0.0.1 only
// and ends cleanly on SIGINT or SIGTERM.
#include "camsim/CameraServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the server closes its socket
// and returns from main like any other ending.
bool quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = true;
    const uint port = args.size() > 1 ? args.at(1).toUInt(&ok) : 0;
    QTextStream err(stderr);
    if (!ok || port > 65535 || args.size() > 2) {
        err << "Uso: camsim [PUERTO]\n";
        return 2;
    }
    if (!quitOnSignals(app)) {
        err << "No se pueden atender las señales de fin.\n";
        return 1;
    }
    camsim::CameraServer server;
    const quint16 bound = server.listen(quint16(port));
    if (bound == 0) {
        err << "No se puede escuchar en 127.0.0.1:" << port << " (¿el puerto está ocupado?)\n";
        return 1;
    }
    QTextStream(stdout) << "Servidor de cámaras en http://127.0.0.1:" << bound << Qt::endl;
    return app.exec();
}
