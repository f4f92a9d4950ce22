// The hostile-server cases every fetching test runs through: what the server
// does, where the view is sent, and what it must show afterwards.
#pragma once

#include "support/TestServer.h"
#include "net/Response.h"
#include "viewer/WebBrowser.h"

#include <QList>
#include <QString>

namespace vsu::test {

struct FaultCase {
    const char *name;
    Reply reply;            // what the server answers at kFaultPath
    QString target;         // kFaultPath, or a full address or local path
    WebBrowser::Shows shows;
    LoadFailure failure;
};

inline constexpr char kFaultPath[] = "/camaras/images/real/Camara00028.jpg";
// Where good redirects end up.
inline constexpr char kGoodPath[] = "/good.jpg";

// Answers: a JPEG body; an HTML page with a status; a redirect.
Reply jpegReply(const QByteArray &body);
Reply htmlReply(int status, const QByteArray &body);
Reply redirectTo(const QByteArray &location, int status = 302);

// All cases, for a view whose limits are quickLimits().
QList<FaultCase> faultCases();

// The address the case sends the view to, on this server.
QString faultAddress(const FaultCase &c, const TestServer &server);

} // namespace vsu::test
