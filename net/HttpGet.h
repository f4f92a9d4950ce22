// One HTTP request through libcurl, with the limits of one exchange held by
// libcurl's own options and callbacks: the header block and body caps, the
// deadline. It follows no redirect (the loader does, each with its own
// proxy), asks for no compressed encoding and refuses a body announced as
// one, keeps the response's status, header and body, and says in typed
// words how it failed.
#pragma once

#include "net/CurlDriver.h"
#include "net/FetchLimits.h"
#include "net/Response.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

namespace vsu {

struct HttpRequest {
    QUrl url;
    QUrl origin;            // the load's own address, when this is a redirect's
    QByteArray ifNoneMatch;
    QByteArray ifModifiedSince;
    QByteArray proxy;       // libcurl's proxy string; empty for none
    int deadlineMs = 0;     // what is left of the fetch's time
};

// Which rule a secure connection broke, from libcurl's result and OpenSSL's
// verification result.
Breakage secureBreakage(CURLcode code, long verifyResult);

class HttpGet {
public:
    // activity: a byte of this transfer arrived (called from inside
    // libcurl's callbacks: it must not call libcurl). done: the transfer
    // ended by itself, from the event loop.
    HttpGet(CurlDriver &driver, const FetchLimits &limits, const HttpRequest &request,
            std::function<void()> activity, std::function<void()> done);
    ~HttpGet(); // a running transfer is cancelled and its connection closed
    HttpGet(const HttpGet &) = delete;
    HttpGet &operator=(const HttpGet &) = delete;

    // Bytes are waiting on the transfer's connection (seen by the event
    // loop before libcurl reads them): even an unfinished status line counts.
    void bytesArriving() { m_anyByte = true; }
    // Why the transfer is given up when nothing moved for too long: the
    // server, or the proxy before it passed the request on, did not answer
    // in time.
    LoadError silenceError() const;

    // After done: a failure, or kind None with what the server answered.
    const LoadError &error() const { return m_error; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    QByteArray header(const QByteArray &name) const; // of the final response
    QUrl finalUrl() const;
    bool encoded() const;     // a body announced compressed, in any of its Content-Encoding lines

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static curl_socket_t onOpenSocket(void *, curlsocktype purpose, curl_sockaddr *address);
    void finish(CURLcode code);
    LoadError failure(CURLcode code) const;
    LoadError failureOf(CURLcode code) const;
    QString proxyName() const;
    QString redirectedServer() const;
    bool tunnelled() const;
    bool proxyPassedOn() const;
    bool proxyFailed(CURLcode code, const LoadError &error) const;

    CurlDriver &m_driver;
    const Curl *m_curl;
    const FetchLimits m_limits;
    const HttpRequest m_request;
    std::function<void()> m_activity;
    std::function<void()> m_done;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    bool m_anyByte = false;
    bool m_setupFailed = false;                       // libcurl refused our setting up of the transfer
    bool m_headerComplete = false;                    // the final response's header ended
    bool m_headerTooLarge = false;
    bool m_bodyTooLarge = false;
    bool m_compressed = false;                        // announced a content encoding
    char m_errorText[CURL_ERROR_SIZE] = {};           // libcurl's words for a failure
    qint64 m_headerBytes = 0;                         // of the response being read
    int m_lastStatus = 0;
    QList<QPair<QByteArray, QByteArray>> m_fields;   // the response's header fields
    QByteArray m_body;
    int m_status = 0;
    LoadError m_error;
};

} // namespace vsu
