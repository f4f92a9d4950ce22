// One HTTP request through libcurl: the transfer's set-up, with the limits of
// one exchange held by libcurl's own options and callbacks (the header block
// and body caps, the deadline). It follows no redirect (the loader does, each
// with its own proxy) and asks for no compressed encoding. Whatever happens
// is written into the hop's record (net/Exchange); what it means is decided
// from the record, not here.
#pragma once

#include "net/CurlDriver.h"
#include "net/Exchange.h"
#include "net/FetchLimits.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>

namespace vsu {

class HttpGet {
public:
    // hop: the address, proxy and validators to send; deadlineMs: what is
    // left of the fetch's time; clock: the load's, for the record's times.
    // activity: a byte of this transfer arrived (called from inside
    // libcurl's callbacks: it must not call libcurl). done: the transfer
    // ended by itself, from the event loop.
    HttpGet(CurlDriver &driver, const FetchLimits &limits, HopRecord hop, int deadlineMs, QElapsedTimer clock,
            std::function<void()> activity, std::function<void()> done);
    ~HttpGet(); // a running transfer is cancelled and its connection closed
    HttpGet(const HttpGet &) = delete;
    HttpGet &operator=(const HttpGet &) = delete;

    // Bytes are waiting on the transfer's connection (seen by the event
    // loop before libcurl reads them): even an unfinished status line counts.
    void bytesArriving();
    // The record as it stands, with what libcurl knows of the connection
    // now: after done, or when the load gives the transfer up.
    const HopRecord &record();
    const QByteArray &body() const { return m_body; }

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static curl_socket_t onOpenSocket(void *self, curlsocktype purpose, curl_sockaddr *address);
    void arrived();
    void finish(CURLcode code);

    CurlDriver &m_driver;
    const Curl *m_curl;
    const FetchLimits m_limits;
    const QElapsedTimer m_clock;
    HopRecord m_hop;
    std::function<void()> m_activity;
    std::function<void()> m_done;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {}; // libcurl's words for a failure
    QByteArray m_body;
};

} // namespace vsu
