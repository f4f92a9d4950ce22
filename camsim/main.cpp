// camsim: a local stand-in for the camera provider's image server, so that
// the viewer shows live-looking cameras on a machine without internet.
// Usage: camsim [PORT]   (no port: a free one). It listens on 127.0.0.1 only.
#include "camsim/CameraServer.h"

#include <QCoreApplication>
#include <QTextStream>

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
    camsim::CameraServer server;
    const quint16 bound = server.listen(quint16(port));
    if (bound == 0) {
        err << "No se puede escuchar en 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream(stdout) << "Servidor de cámaras en http://127.0.0.1:" << bound << Qt::endl;
    return app.exec();
}
