// Environment variables a test sets for its own duration, and the desktop's
// proxy setting among them: http_proxy (libproxy reads the environment as
// one of the desktop's settings), with the proxy helper's kept answers and
// process forgotten on the way in and out, so no answer of another test's
// setting is used.
#pragma once

#include <QByteArray>

namespace vsu::test {

// Sets (or, given a null value, unsets) a variable; the one before comes back
// with the object's end.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    QByteArray m_before;
    bool m_had = false;
};

class DesktopProxy {
public:
    // "http://127.0.0.1:PORT", "pac+http://127.0.0.1:PORT/proxy.pac"...
    explicit DesktopProxy(const QByteArray &setting);
    ~DesktopProxy();
    DesktopProxy(const DesktopProxy &) = delete;
    DesktopProxy &operator=(const DesktopProxy &) = delete;

private:
    ScopedEnvironment m_setting;
};

} // namespace vsu::test
