// The anchor for the viewer's memory with a picture shown: a bare Qt Widgets
// window that fetches one picture with libcurl (on a thread of its own, so
// the window stays live), decodes it with Qt's own reader and shows it. Its
// title gains " (mostrada)" once the picture is on screen.
// Usage: bare_fetch TITLE URL
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>

#include <curl/curl.h>

#include <thread>

namespace {

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const QString title = QString::fromLocal8Bit(argv[1]);
    QMainWindow window;
    window.setWindowTitle(title);
    window.menuBar()->addMenu(QStringLiteral("Cámaras"));
    auto *picture = new QLabel;
    picture->setScaledContents(true);
    window.setCentralWidget(picture);
    window.resize(441, 396);
    window.move(229, 163);
    window.show();

    const QByteArray url = argv[2];
    std::thread fetcher([&window, picture, title, url] {
        QByteArray body;
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        QMetaObject::invokeMethod(picture, [&window, picture, title, body] {
            picture->setPixmap(QPixmap::fromImage(QImage::fromData(body)));
            window.setWindowTitle(title + QStringLiteral(" (mostrada)"));
        });
    });
    const int result = app.exec();
    fetcher.join();
    curl_global_cleanup();
    return result;
}
