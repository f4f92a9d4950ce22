/*
 * Answers HTTP requests for camera pictures on the loopback address. A request passes from a route
 * to a handler that builds an Answer, and send() writes it out. For a picture, answerCamera()
 * turns the file name into a number, takes the cached entry from picture(), and decides between
 * the full image and a 304. The cache holds one entry per camera and is redrawn on the first
 * request of a new period, so nothing is drawn while nobody asks.
 */
#include "camsim/CameraServer.h"

#include "camsim/ConnectionGuard.h"
#include "camsim/Scene.h"
#include "catalogue/Catalogue.h"
#include "imaging/Jpeg.h"

#include <QLocale>
#include <QRegularExpression>


namespace camsim {

using Status = QHttpServerResponse::StatusCode;

// Kept apart from Qt's response type so that send() can write the same answer in full, without its
// body for HEAD, or as a bare 304.
struct Answer {
    Status status = Status::Ok;
    QByteArray contentType;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

namespace {

// The C locale gives English day and month names whatever the system's language. The format writes
// GMT as literal text, so the time must be converted to UTC first.
QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// Built in UTC from its parts: going through local time would make the C
// library look at /etc/localtime on every request.
QDateTime parseHttpDate(const QByteArray &text)
{
    const QString trimmed = QString::fromLatin1(text.trimmed());
    // The fixed form has 29 characters: 16 for the date, a space, 8 for the time and 4 for " GMT".
    // Anything else gives an invalid time, which answerCamera() treats as no condition at all.
    if (!trimmed.endsWith(QLatin1String(" GMT")) || trimmed.size() != 29)
        return {};
    const QDate date = QLocale::c().toDate(trimmed.left(16), QStringLiteral("ddd, dd MMM yyyy"));
    const QTime time = QLocale::c().toTime(trimmed.mid(17, 8), QStringLiteral("hh:mm:ss"));
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

// picture() asks this before touching its cache, so requests for made-up numbers cannot add
// entries to it.
bool inCatalogue(unsigned number)
{
    for (const vsu::Camera &camera : vsu::cameras()) {
        if (camera.number == number)
            return true;
    }
    return false;
}

Answer htmlAnswer(const QString &html, Status status)
{
    return {status, "text/html; charset=utf-8", html.toUtf8(), {}};
}

// Sends an answer; to HEAD, the same status and headers without the body.
// A 304 has neither body nor length.
void send(const Answer &answer, const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const bool bodiless = answer.status == Status::NotModified;
    if (bodiless || request.method() == QHttpServerRequest::Method::Head) {
        responder.writeStatusLine(answer.status);
        if (!answer.contentType.isEmpty())
            responder.writeHeader("Content-Type", answer.contentType);
        for (const auto &[name, value] : answer.headers)
            responder.writeHeader(name, value);
        // HEAD reports the length that GET would send, although no body follows.
        if (!bodiless)
            responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
        responder.writeBody(QByteArray());
        return;
    }
    // The type is always given: left out, Qt would guess it from the mime
    // database on disk.
    QHttpServerResponse response(answer.contentType, answer.body, answer.status);
    for (const auto &[name, value] : answer.headers)
        response.setHeader(name, value);
    response.write(std::move(responder));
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
        // Both values go into one arg() call, so a "%1" inside a caption would stay as it is
        // instead of being replaced by the number.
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

CameraServer::CameraServer(Clock clock, GuardLimits limits) : m_clock(std::move(clock)), m_limits(limits)
{
    using Method = QHttpServerRequest::Method;
    const auto readOnly = Method::Get | Method::Head;
    m_http.route(QStringLiteral("/"), readOnly,
                 [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     send(htmlAnswer(homePage(), Status::Ok), request, std::move(responder));
                 });
    m_http.route(QStringLiteral("/camaras/images/real/<arg>"), readOnly,
                 [this](const QString &file, const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                     send(answerCamera(file, request), request, std::move(responder));
                 });
    // The routes accept only GET and HEAD, so another method ends up here even on a known path and
    // gets 405; an unknown path gets 404.
    m_http.setMissingHandler([](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        if (request.method() == Method::Get || request.method() == Method::Head) {
            send(htmlAnswer(notFoundPage(), Status::NotFound), request, std::move(responder));
            return;
        }
        send({Status::MethodNotAllowed, "text/plain; charset=utf-8", "Método no permitido.\n", {{"Allow", "GET, HEAD"}}},
             request, std::move(responder));
    });
}

quint16 CameraServer::listen(quint16 port)
{
    // The HTTP server is the parent and frees the listener with itself. On failure it is deleted
    // at once, and m_listener stays as it was.
    auto *listener = new GuardedListener(m_limits, &m_http);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        delete listener;
        return 0;
    }
    m_listener = listener;
    // The listener must already be listening when it is bound.
    m_http.bind(listener);
    return listener->serverPort();
}

int CameraServer::refused() const
{
    return m_listener ? m_listener->refused() : 0;
}

// The reference points into m_pictures: use it before the next call, which may insert another
// camera and move the entries, or redraw this one.
const Picture &CameraServer::picture(unsigned number)
{
    static const Picture none;
    if (!inCatalogue(number))
        return none;
    const QDateTime now = m_clock();
    const qint64 period = now.toSecsSinceEpoch() / kPeriodSeconds;
    Picture &picture = m_pictures[number];
    // A new entry has period -1 and so is drawn at once. Testing for a difference, not for a later
    // period, also redraws when the clock is set back.
    if (picture.period != period) {
        // At 1000 s after the epoch the period is 33 and its start 990 s, so requests from 990 to
        // 1019 s share one picture, tag and date.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(period * kPeriodSeconds, Qt::UTC);
        picture.period = period;
        picture.jpeg = vsu::encodeJpeg(renderScene(number, period, start.toTimeZone(m_zone)), {80});
        // The quotes belong to the tag, as matchesTag() compares it with the header's text, quotes
        // included.
        picture.etag = '"' + vsu::cameraNumberText(number).toLatin1() + '-' + QByteArray::number(period) + '"';
        picture.lastModified = httpDate(start);
        ++m_encodings;
    }
    return picture;
}

namespace {

// The header may list several tags. "*" matches whatever is current, and a weak "W/" form counts
// as equal to the strong tag.
bool matchesTag(const QByteArray &ifNoneMatch, const QByteArray &etag)
{
    for (const QByteArray &tag : ifNoneMatch.split(',')) {
        const QByteArray trimmed = tag.trimmed();
        if (trimmed == "*" || trimmed == etag || trimmed == "W/" + etag)
            return true;
    }
    return false;
}

} // namespace

Answer CameraServer::answerCamera(const QString &file, const QHttpServerRequest &request)
{
    const std::optional<unsigned> number = vsu::cameraNumberOf(file);
    // The two branches yield a temporary Picture that the reference keeps alive, so this is a copy
    // sharing the cached bytes, not the cache entry itself.
    const Picture &shown = number ? picture(*number) : Picture{};
    // Covers both a name without a camera number and a number outside the catalogue.
    if (shown.jpeg.isEmpty())
        return htmlAnswer(notFoundPage(), Status::NotFound);

    // If-None-Match wins over If-Modified-Since when both are sent.
    const QByteArray ifNoneMatch = request.value("If-None-Match");
    const QDateTime ifModifiedSince = parseHttpDate(request.value("If-Modified-Since"));
    // A tag that does not match sends the picture even if the date alone would have given a 304.
    // The stored date is parsed back from its text, so both sides are in whole seconds and an
    // equal date counts as unchanged.
    const bool unchanged = !ifNoneMatch.isEmpty()
        ? matchesTag(ifNoneMatch, shown.etag)
        : (ifModifiedSince.isValid() && ifModifiedSince >= parseHttpDate(shown.lastModified));
    // The empty type makes send() leave out Content-Type on a 304. "no-cache" lets a client keep
    // the picture but makes it ask again before each use, which is when the tag and date serve.
    Answer answer{unchanged ? Status::NotModified : Status::Ok, unchanged ? QByteArray() : "image/jpeg",
                  unchanged ? QByteArray() : shown.jpeg,
                  {{"ETag", shown.etag}, {"Last-Modified", shown.lastModified}, {"Cache-Control", "no-cache"}}};
    if (unchanged)
        ++m_notModified;
    return answer;
}

} // namespace camsim
