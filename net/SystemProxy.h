// The desktop's proxy for an address, in the form libcurl takes. libcurl
// itself reads only the environment; the desktop's settings, and a proxy
// auto-configuration script that may have to be fetched and run, are asked
// of libproxy in a small process of ours (vistaurbe-proxy, net/ProxyHelper),
// one question at a time (net/ProxyLookups). libproxy has no time limit of
// its own, so a question that overstays its limit ends that process and the
// next question starts a fresh one.
#pragma once

#include "net/ProxyAnswer.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace vsu {

// Looks the proxy up in the helper process; answer runs on the GUI thread
// unless context is gone by then, at most once, and within limitMs of the
// call, a question waiting behind another one included: when it overstays,
// with why (ScriptLooping, ScriptHung, HelperStopped; Timeout for one that
// never got its turn; one that joins a question already out for the same
// address gets that one's answer, at that one's limit at the latest). The
// helper is started with the first question.
// Answers are kept for a minute for their scheme, host and port; a failed
// or overstayed lookup is answered with its trouble, at once, until its
// back-off has passed (retryInMs). A question nobody waits for any more
// (its context gone) is abandoned, its helper ended, as soon as another
// question needs the helper.
void findSystemProxy(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer);

// Forgets the answers kept and ends the helper: the next question reads the
// desktop's settings and the environment afresh.
void forgetSystemProxy();

// The helper program: beside the program's own library folder when
// installed (<prefix>/lib/vistaurbe/), beside the program in a build tree.
QString proxyHelperProgram();
// Another helper program (a test's), or empty for the usual one.
void useProxyHelper(const QString &program);

} // namespace vsu
