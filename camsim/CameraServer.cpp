#include "camsim/CameraServer.h"

#include "camsim/Scene.h"
#include "catalogue/Catalogue.h"

#include <QLocale>
#include <QRegularExpression>

#include <cstdio>
#include <jpeglib.h>

namespace camsim {

namespace {

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QDateTime parseHttpDate(const QByteArray &text)
{
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    time.setTimeSpec(Qt::UTC);
    return time;
}

bool inCatalogue(unsigned number)
{
    for (const vsu::Camera &camera : vsu::cameras()) {
        if (camera.number == number)
            return true;
    }
    return false;
}

QHttpServerResponse htmlResponse(const QString &html, QHttpServerResponse::StatusCode status)
{
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
    return response;
}

QString notFoundPage()
{
    return QStringLiteral("<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>No encontrado</title>"
                          "</head><body><h1>No encontrado</h1><p>No hay ninguna cámara en esta dirección.</p>"
                          "<p><a href=\"/\">Lista de cámaras</a></p></body></html>");
}

QString homePage()
{
    QString items;
    for (const vsu::Camera &camera : vsu::cameras()) {
        const QString number = vsu::cameraNumberText(camera.number);
        items += QStringLiteral("<li><a href=\"/camaras/images/real/Camara%1.jpg\">%2</a> (cámara %1)</li>")
                     .arg(number, QString::fromUtf8(camera.caption).toHtmlEscaped());
    }
    return QStringLiteral("<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">"
                          "<title>Cámaras de tráfico (servidor local)</title></head><body>"
                          "<h1>Cámaras de tráfico de Madrid</h1>"
                          "<p>Servidor local de prueba: cada cámara muestra una imagen nueva cada 30 segundos.</p>"
                          "<ul>%1</ul></body></html>")
        .arg(items);
}

} // namespace

QByteArray encodeJpeg(const QImage &image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return bytes;
}

CameraServer::CameraServer(Clock clock) : m_clock(std::move(clock))
{
    using Method = QHttpServerRequest::Method;
    const auto readOnly = Method::Get | Method::Head;
    m_http.route(QStringLiteral("/"), readOnly, [] {
        return htmlResponse(homePage(), QHttpServerResponse::StatusCode::Ok);
    });
    m_http.route(QStringLiteral("/camaras/images/real/<arg>"), readOnly,
                 [this](const QString &file, const QHttpServerRequest &request) {
                     return answerCamera(file, request);
                 });
    m_http.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const bool readable = request.method() == Method::Get || request.method() == Method::Head;
        QHttpServerResponse response = readable
            ? htmlResponse(notFoundPage(), QHttpServerResponse::StatusCode::NotFound)
            : QHttpServerResponse(QHttpServerResponse::StatusCode::MethodNotAllowed);
        if (!readable)
            response.setHeader("Allow", "GET, HEAD");
        response.write(std::move(responder));
    });
}

quint16 CameraServer::listen(quint16 port)
{
    return m_http.listen(QHostAddress::LocalHost, port);
}

const Picture &CameraServer::picture(unsigned number)
{
    static const Picture none;
    if (!inCatalogue(number))
        return none;
    const QDateTime now = m_clock();
    const qint64 period = now.toSecsSinceEpoch() / kPeriodSeconds;
    Picture &picture = m_pictures[number];
    if (picture.period != period) {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(period * kPeriodSeconds, Qt::UTC);
        picture.period = period;
        picture.jpeg = encodeJpeg(renderScene(number, period, start.toLocalTime()));
        picture.etag = '"' + vsu::cameraNumberText(number).toLatin1() + '-' + QByteArray::number(period) + '"';
        picture.lastModified = httpDate(start);
        ++m_encodings;
    }
    return picture;
}

QHttpServerResponse CameraServer::answerCamera(const QString &file, const QHttpServerRequest &request)
{
    static const QRegularExpression name(QStringLiteral("^Camara(\\d{5})\\.jpg$"));
    const QRegularExpressionMatch match = name.match(file);
    const Picture &shown = match.hasMatch() ? picture(match.captured(1).toUInt()) : Picture{};
    if (shown.jpeg.isEmpty())
        return htmlResponse(notFoundPage(), QHttpServerResponse::StatusCode::NotFound);

    const QByteArray ifNoneMatch = request.value("If-None-Match");
    const QDateTime ifModifiedSince = parseHttpDate(request.value("If-Modified-Since"));
    const bool unchanged = !ifNoneMatch.isEmpty()
        ? (ifNoneMatch.trimmed() == "*" || ifNoneMatch.split(',').contains(shown.etag)
           || ifNoneMatch.split(',').contains(' ' + shown.etag))
        : (ifModifiedSince.isValid() && ifModifiedSince >= parseHttpDate(shown.lastModified));
    QHttpServerResponse response = unchanged
        ? QHttpServerResponse(QHttpServerResponse::StatusCode::NotModified)
        : QHttpServerResponse(QByteArrayLiteral("image/jpeg"), shown.jpeg);
    response.setHeader("ETag", shown.etag);
    response.setHeader("Last-Modified", shown.lastModified);
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

} // namespace camsim
