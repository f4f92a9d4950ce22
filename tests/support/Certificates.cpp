/*
 * Runs the openssl and python3 command-line tools to give secure-connection tests their
 * certificates and a live server. makeCertificates has to succeed in a directory before a
 * TlsServer is built on it, since the server is handed NAME.pem and NAME.key from there. The
 * server process reports its port back through a third file, NAME.port. Failure is told by value,
 * as false or as port 0.
 */
#include "support/Certificates.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace vsu::test {

bool makeCertificates(const QTemporaryDir &dir)
{
    // Commands run inside dir, so the bare file names in their arguments and in ca.cnf resolve
    // there. A command that hangs for 60 seconds, crashes or exits with another code than 0 counts
    // as failed.
    const auto run = [&](const QStringList &arguments) {
        QProcess openssl;
        openssl.setWorkingDirectory(dir.path());
        openssl.start(QStringLiteral("openssl"), arguments);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    };
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    if (!write("ca.cnf", "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                         "default_md = sha256\npolicy = anything\nunique_subject = no\ncopy_extensions = copy\n"
                         "[anything]\ncommonName = supplied\n")
        || !write("index.txt", "") || !write("serial", "1000\n"))
        return false;
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "30",
              "-subj", "/CN=Vistaurbe test authority"}))
        return false;
    struct Certificate {
        const char *name;
        const char *host;                  // the name it is for
        const char *from, *until;          // empty: 30 days from now
        bool selfSigned = false;
        int bits = 2048;
    };
    const QList<Certificate> made = {
        {"good", "127.0.0.1", "", ""},
        {"expired", "127.0.0.1", "20200101000000Z", "20210101000000Z"},
        {"future", "127.0.0.1", "20990101000000Z", "21000101000000Z"},
        {"othername", "otro.example", "", ""},
        {"selfsigned", "127.0.0.1", "", "", true},
        {"weak", "127.0.0.1", "", "", false, 1024},
    };
    for (const Certificate &c : made) {
        const QString name = QLatin1String(c.name);
        const QString host = QLatin1String(c.host);
        const QString alt = QStringLiteral("subjectAltName=%1:%2").arg(host == u"127.0.0.1" ? u"IP" : u"DNS", host);
        const QString subject = QStringLiteral("/CN=%1").arg(host);
        if (c.selfSigned) {
            if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".pem",
                      "-days", "30", "-subj", subject, "-addext", alt}))
                return false;
            continue;
        }
        QStringList sign = {"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                            "-in", name + ".csr", "-out", name + ".pem"};
        // An empty from selects the 30-day validity; otherwise both ends are passed, so an entry
        // with a start date needs an end date too.
        if (*c.from)
            sign << "-startdate" << QLatin1String(c.from) << "-enddate" << QLatin1String(c.until);
        else
            sign << "-days" << "30";
        // The request comes first because signing reads the NAME.csr it writes.
        if (!run({"req", "-newkey", QStringLiteral("rsa:%1").arg(c.bits), "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                  "-subj", subject, "-addext", alt})
            || !run(sign))
            return false;
    }
    return true;
}

TlsServer::TlsServer(const QTemporaryDir &dir, const QString &certificate, const QString &redirectTo)
{
    const QString portFile = dir.filePath(certificate + QStringLiteral(".port"));
    // A port file left by an earlier server with the same certificate would end the wait below at
    // once and give a stale port.
    QFile::remove(portFile);
    QStringList arguments = {QStringLiteral(VSU_SOURCE_DIR "/tests/support/tls_server.py"),
                             dir.filePath(certificate + QStringLiteral(".pem")),
                             dir.filePath(certificate + QStringLiteral(".key")), portFile};
    if (!redirectTo.isEmpty())
        arguments << redirectTo;
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(portFile); }, 10000))
        return;
    QFile port(portFile);
    if (port.open(QIODevice::ReadOnly))
        m_port = port.readAll().toInt();
}

TlsServer::~TlsServer()
{
    // Waiting after the kill lets the child end before m_process is destroyed.
    m_process.kill();
    m_process.waitForFinished();
}

} // namespace vsu::test
