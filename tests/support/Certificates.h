// Real certificates for the secure-connection tests, made by OpenSSL's own
// tool, and a small HTTPS server (tls_server.py) that serves with one.
#pragma once

#include <QProcess>
#include <QString>

class QTemporaryDir;

namespace vsu::test {

// Certificates made by OpenSSL's own tool in dir: an authority of the test's
// own (ca.pem) and, signed by it for 127.0.0.1 unless named otherwise,
// good, expired, future (not yet valid), othername (for otro.example),
// selfsigned and weak (a 1024-bit key); each NAME.pem with its NAME.key.
bool makeCertificates(const QTemporaryDir &dir);

// An HTTPS server on 127.0.0.1 with one of those certificates, answering
// with a little text or a redirect; ended with the object.
class TlsServer {
public:
    TlsServer(const QTemporaryDir &dir, const QString &certificate, const QString &redirectTo = {});
    ~TlsServer();
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;
    int port() const { return m_port; } // 0 when it did not start

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace vsu::test
