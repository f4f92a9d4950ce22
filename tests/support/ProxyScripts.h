// What the proxy tests share: a proxy script as the test server serves it,
// the limits and one load through the real loader, the helpers' processor
// time and /proc fields, and a finder of a test's own with a clock it moves.
#pragma once

#include "net/FetchLimits.h"
#include "net/Loader.h"
#include "net/ProxyLookups.h"
#include "net/SystemProxy.h"
#include "support/TestServer.h"

#include <QString>

namespace vsu::test {

constexpr int kLookupMs = 2000;
// The words' end after a first failed lookup.
QString retryIn30();

Reply script(const QByteArray &text);
FetchLimits proxyLimits();
// One load to its end (a default result if it never ends).
LoadResult loadOnce(Loader &loader, const QString &address, const FetchLimits &limits = proxyLimits());
QString words(const LoadResult &result);

// The processor time used by the helper processes this process started and
// has not reaped, in clock ticks.
qint64 helpersCpuTicks();
// A field of /proc/PID/FILE ("VmHWM:" of status), as written.
QByteArray procField(pid_t pid, const char *file, const QByteArray &name);
char procState(pid_t pid);

// A finder of its own, with a clock the test moves.
struct OwnLookups {
    explicit OwnLookups(const QString &program = proxyHelperProgram());
    ProxyFinder finder();
    qint64 now = 1'000'000;
    ProxyLookups lookups;
};

} // namespace vsu::test
