// What the desktop's proxy for an address is, in the form libcurl takes,
// read from the proxy helper's answer line; and the address a question is
// asked and an answer kept for. Pure functions: no process, no clock.
#pragma once

#include "net/Response.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace vsu {

struct ProxyAnswer {
    QByteArray proxy;                     // libcurl's form; empty for a direct connection
    std::optional<ProxyTrouble> trouble;  // set when there is no answer to follow
    // The list's next usable entries, in order, tried when the one before
    // cannot be reached; "" for a direct connection, which ends the list.
    QList<QByteArray> fallbacks = {};
    // With trouble: how long until the desktop is asked again for this
    // address; until then the same trouble is answered at once.
    qint64 retryInMs = 0;
    // The desktop's settings cannot be read at all (no helper can be
    // started): libcurl is left to read the proxy variables itself.
    bool fromEnvironment = false;
    bool newlyUnread = false;             // the first such answer since a helper last started
    // Read from the desktop's settings alone, no proxy script involved.
    bool unscripted = false;
};

// libcurl's proxy strings for libproxy's answers ("direct://",
// "http://host:port", "socks5://host:port"...): the first usable one, and
// the usable ones after it up to a direct connection; Unusable when none is
// a kind libcurl can use.
ProxyAnswer curlProxyFor(const QList<QByteArray> &proxies);

// What the helper's answer line says.
ProxyAnswer proxyAnswerFromLine(const QByteArray &line);

// The address that stands for every address of its scheme, host and port:
// what the helper is asked, and what an answer is kept for.
QByteArray proxyQuestionFor(const QUrl &url);

} // namespace vsu
