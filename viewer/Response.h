// What the view makes of an address and of a response, as plain functions:
// which addresses it accepts, and what a response body turns into (a
// picture, a page, or a failure). The words for each failure are in
// FailureText.
#pragma once

#include "viewer/FetchLimits.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QUrl>

#include <optional>

namespace vsu {

// An address the view can load: http, https or file URLs, or a bare local
// path (on Windows with drive letter and backslashes). Anything else, the
// empty address included, gives nullopt.
std::optional<QUrl> browserUrl(const QString &address);

enum class LoadFailure {
    None,
    HostNotFound,
    ConnectionRefused,
    Timeout,
    TooSlow,
    Network,
    HttpStatus,
    NotModifiedWithoutImage,
    Empty,
    NotImage,
    Corrupt,
    TooLargeBody,
    TooLargeHeader,
    TooLargeImage,
    TooManyScans,
    OutOfMemory,
    BadRedirect,
    TooManyRedirects,
    MissingFile,
    Stopped,
};

struct LoadError {
    LoadFailure kind = LoadFailure::None;
    int status = 0;        // HTTP status, for HttpStatus
    QString detail;        // what arrived instead, redirect scheme, size limit...
    QSize size;            // declared picture size, for TooLargeImage
};

// What a body that is not a JPEG picture is, in words for the user ("una
// imagen PNG", "datos comprimidos"...), or empty when nothing can be said.
QString whatArrived(const QByteArray &body, const QByteArray &contentType);
// "imagen" for picture addresses, "página" for the rest.
bool looksLikeImageAddress(const QUrl &url);

struct Response {
    QUrl url;
    int status = 0;            // HTTP status; 0 for a local file
    QByteArray contentType;    // as the server sent it
    QByteArray body;
};

struct Interpretation {
    enum Kind { Image, Page, NotModified, Failed };
    Kind kind = Failed;
    QImage image;       // decoded no larger than the view's device pixels
    QSize pictureSize;  // the picture's own size
    QString html;
    LoadError error;
};

// fitWithin: the area a picture will be shown in, in device pixels, so that
// a large one is decoded no larger than needed (see decodeJpeg).
Interpretation interpretResponse(const Response &response, const FetchLimits &limits, QSize fitWithin = {});

} // namespace vsu
