// The desktop's proxy setting for a test's duration: http_proxy (libproxy
// reads the environment as one of the desktop's settings), with the proxy
// helper's kept answers and process forgotten on the way in and out, so no
// answer of another test's setting is used.
#pragma once

#include <QByteArray>

namespace vsu::test {

class DesktopProxy {
public:
    // "http://127.0.0.1:PORT", "pac+http://127.0.0.1:PORT/proxy.pac"...
    explicit DesktopProxy(const QByteArray &setting);
    ~DesktopProxy();
    DesktopProxy(const DesktopProxy &) = delete;
    DesktopProxy &operator=(const DesktopProxy &) = delete;

private:
    QByteArray m_before;
    bool m_had = false;
};

} // namespace vsu::test
