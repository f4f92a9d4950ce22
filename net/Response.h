// What the view makes of an address and of a response, as plain functions:
// which addresses it accepts, and what a response body turns into (a
// picture, a page, or a failure). The words for each failure are in
// FailureText.
#pragma once

#include "imaging/PictureGeometry.h"
#include "net/FetchLimits.h"
#include "page/PageRebuild.h"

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
    Unreachable,        // no way to the host (no route, network down): no connection was made
    NoSocket,           // this machine could not make a socket (osError says why): no one was asked
    Timeout,
    TooSlow,
    Network,
    HttpStatus,
    NotModifiedWithoutImage, // a 304 from a hop that was not asked whether the picture changed
    Empty,
    NotImage,
    Corrupt,
    TooLargeBody,
    UnreadablePage,
    TooLargeHeader,
    TooLargeImage,
    TooManyScans,
    OutOfMemory,
    BadRedirect,
    TooManyRedirects,
    MissingFile,
    Stopped,
    ProxyLookup,        // the desktop's proxy for the address is not known (see ProxyTrouble)
    NoNetworkLibrary,   // libcurl is missing, broken or too old
    NetworkSetup,       // libcurl refused our setting up of the transfer: no server was asked
    InvalidRedirect,    // the server redirected to an address that is not one
};

// What arrived where a JPEG picture was expected.
enum class Arrival { Unknown, Compressed, Png, Gif, WebP, Pdf, Html, OtherType };

struct WhatArrived {
    Arrival kind = Arrival::Unknown;
    QByteArray mediaType;  // the server's type, for OtherType
};

// Why the desktop's proxy for an address is not known (ProxyLookup).
enum class ProxyTrouble {
    Timeout,            // no answer within the lookup's limit, and no word on why
    ScriptUnfetched,    // the proxy script could not be fetched
    ScriptUnrunnable,   // nothing installed can run a proxy script
    ScriptFailed,       // the script failed, or answered nothing usable
    ScriptLooping,      // the lookup overstayed computing: the script runs without end
    ScriptHung,         // the lookup overstayed waiting: the script (or its server) never came
    HelperStopped,      // the helper process is stopped (a signal): it cannot answer
    HelperEnded,        // the helper process ended without answering
    ScriptMemory,       // the script took more memory than the helper may have
    Unusable,           // only proxies of kinds that cannot be used
    Unavailable,        // the lookup itself could not be made
};

// How a connection let the load down, where that is known.
enum class Breakage {
    Unknown, ClosedEarly, NotHttp, Proxy, ProxyAuthentication,
    Secure, SecureExpired, SecureNotYetValid, SecureWrongName, SecureUntrusted,
    SecureWeakKey, SecureWeakSignature,
};

// Why a load failed, in facts; FailureText turns them into words.
struct LoadError {
    LoadFailure kind = LoadFailure::None;
    int status = 0;         // HttpStatus: the server's code
    QSize size;             // TooLargeImage: the picture's declared size
    qint64 limit = 0;       // the limit passed: bytes (TooLargeBody), seconds (TooSlow), scans (TooManyScans)
    WhatArrived arrived;    // NotImage
    QString scheme;         // BadRedirect: where the redirect went, empty for no scheme
    int osError = 0;        // NoSocket: the system's error number
    Breakage breakage = Breakage::Unknown; // Network
    ProxyTrouble proxyTrouble = ProxyTrouble::Timeout; // ProxyLookup
    qint64 retryInMs = 0;   // ProxyLookup: when the desktop's proxy will be asked again (0: at once)
    QString server;         // host[:port] that failed, when not the address's own (after a redirect)
    QString proxy;          // host:port of the proxy, when the failure is the proxy's
    QString detail;         // libcurl's own words, for the curious (a tooltip)
};

// A server as named in words: its host, IPv6 in brackets, and its port
// when the address gives one ("[::1]:8076", "camaras.example.net").
QString serverName(const QUrl &url);

// What a body that is not a JPEG picture is: a PNG, compressed data...
WhatArrived whatArrived(const QByteArray &body, const QByteArray &contentType);
// "imagen" for picture addresses, "página" for the rest.
bool looksLikeImageAddress(const QUrl &url);

// A body to make something of: a local file's, or a server's 2xx answer
// (what any other status means is decided from the exchange's record).
struct Response {
    QUrl url;
    QByteArray contentType;    // as the server sent it
    QByteArray body;
};

struct Interpretation {
    enum Kind { Image, Page, NotModified, Failed };
    Kind kind = Failed;
    QImage image;       // decoded at the device pixels it covers in the view
    QSize pictureSize;  // the picture's own size
    QString html;       // a local help page, shown as written
    RebuiltPage page;   // a server's page, rebuilt (html is then empty)
    LoadError error;
};

// showIn: the area a picture will be shown in, so that it is decoded at the
// size it is drawn (see decodeJpeg).
Interpretation interpretResponse(const Response &response, const FetchLimits &limits, const ShowArea &showIn = {});

} // namespace vsu
