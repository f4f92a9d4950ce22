// The local camera server: serves each catalogue camera's current picture at
// the address the viewer asks for, a new one every 30 seconds aligned to the
// wall clock, with validators and 304 answers, as a real camera server does.
// Each picture is drawn and encoded once per period and its bytes are
// served to everyone.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHttpServer>
#include <QPointer>
#include <QTimeZone>

#include "camsim/ConnectionGuard.h"

#include <functional>

namespace camsim {

struct Answer;

struct Picture {
    qint64 period = -1;
    QByteArray jpeg;
    QByteArray etag;          // strong: the camera and the period
    QByteArray lastModified;  // HTTP date of the period's start
};

class CameraServer {
public:
    using Clock = std::function<QDateTime()>;
    explicit CameraServer(Clock clock = &QDateTime::currentDateTimeUtc, GuardLimits limits = {});

    // Listens on 127.0.0.1 only; port 0 takes a free one. Returns the port,
    // or 0 when it cannot listen.
    quint16 listen(quint16 port);

    // The picture of a camera now; null jpeg for a number not in the catalogue.
    const Picture &picture(unsigned number);
    int encodings() const { return m_encodings; }
    int notModified() const { return m_notModified; } // 304 answers given
    int refused() const;                              // connections closed with an error status

    static constexpr qint64 kPeriodSeconds = 30;

private:
    Answer answerCamera(const QString &file, const QHttpServerRequest &request);

    Clock m_clock;
    // The captions' time zone, read once: converting through the C library's
    // local time would look at /etc/localtime on every picture.
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    GuardLimits m_limits;
    QHttpServer m_http;
    QPointer<GuardedListener> m_listener;
    QHash<unsigned, Picture> m_pictures;
    int m_encodings = 0;
    int m_notModified = 0;
};

} // namespace camsim
