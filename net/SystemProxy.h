// The desktop's proxy for an address, in the form libcurl takes. libcurl
// itself reads only the environment; the desktop's settings, and a proxy
// auto-configuration script that may have to be fetched and run, are asked
// of libproxy in a small process of ours (vistaurbe-proxy). libproxy has no
// time limit of its own, so a question that overstays its limit ends that
// process and the next question starts a fresh one: a hung or looping
// script costs a load its lookup limit and nothing after it.
#pragma once

#include "net/Response.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vsu {

struct ProxyAnswer {
    QByteArray proxy;                     // libcurl's form; empty for a direct connection
    std::optional<ProxyTrouble> trouble;  // set when there is no answer to follow
    // The list's next usable entries, in order, tried when the one before
    // cannot be reached; "" for a direct connection, which ends the list.
    QList<QByteArray> fallbacks = {};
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

// Looks the proxy up in the helper process; answer runs on the GUI thread
// unless context is gone by then, at most once, and within limitMs (then
// with why it overstayed: ScriptLooping, ScriptHung or HelperStopped)
// unless the helper answers first. Answers are
// kept for a minute for their scheme, host and port; failures are not kept.
// A question nobody waits for any more (its context gone) is abandoned,
// its helper ended, as soon as another question needs the helper.
void findSystemProxy(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer);

// Starts the helper now, so that the first download does not wait for it.
void startSystemProxyAhead();

// Forgets the answers kept and ends the helper: the next question reads the
// desktop's settings and the environment afresh.
void forgetSystemProxy();

// The helper program: beside the program's own library folder when
// installed (<prefix>/lib/vistaurbe/), beside the program in a build tree.
QString proxyHelperProgram();
// Another helper program (a test's), or empty for the usual one.
void useProxyHelper(const QString &program);

} // namespace vsu
