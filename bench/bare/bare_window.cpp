// The anchor for the viewer's start-up and memory: a bare Qt Widgets window
// of the same size with a menu bar, titled as asked, and nothing else.
// Usage: bare_window TITLE
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("bare window"));
    window.menuBar()->addMenu(QStringLiteral("Cámaras"));
    window.setCentralWidget(new QLabel(QStringLiteral("_")));
    window.resize(441, 396);
    window.move(229, 163);
    window.show();
    return app.exec();
}
