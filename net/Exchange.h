// One load as it happened, in one place: each hop (an address asked, the
// proxy it went through, the validators it was sent) and what came back
// (status, header bytes so far, how and when it ended). The transfer fills
// it in; every rule of a load is read from it (net/ExchangeRules): whether a
// 304 confirms the picture, where a redirect may lead, whether the next entry
// of a proxy list is tried, and who failed.
#pragma once

#include "net/Response.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace vsu {

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

struct HopRecord {
    // How the hop ended.
    enum class End {
        Running,
        LookupSlow,    // the desktop's proxy for it did not come in time
        LookupFailed,  // the desktop's proxy for it is not known (lookupTrouble)
        Answered,      // the transfer ended by itself (code says how)
        Silent,        // no byte moved for too long: given up
        Stopped,       // the user stopped it
    };
    // What the cut that ended the transfer from our side was, if any.
    enum class Cut { None, HeaderTooLarge, BodyTooLarge, Compressed };

    // What was asked, and how.
    QUrl url;
    QByteArray proxy;               // libcurl's form; empty for a direct connection
    QList<QByteArray> untried;      // the proxy list's entries after this one ("" for a direct connection)
    bool proxyFromEnvironment = false; // the desktop's settings unreadable: libcurl reads the proxy variables
    QByteArray sentEtag;            // the validators sent with the request
    QByteArray sentLastModified;

    // What came back.
    int status = 0;                 // of the response being read: the last status line's code
    int interim = 0;                // interim (1xx) responses before it
    bool blockOpen = false;         // a header block is being read
    bool headerEnded = false;       // the block of a final (non-1xx) response has ended
    qint64 headerBytes = 0;         // over the whole answer, interim responses included
    HeaderFields fields;            // of the response being read
    bool anyByte = false;           // a byte of the answer arrived, an unfinished status line included
    qint64 bodyBytes = 0;

    // How it ended.
    End end = End::Running;
    ProxyTrouble lookupTrouble = ProxyTrouble::Timeout; // LookupFailed
    qint64 lookupRetryMs = 0;       // LookupFailed: when it will be asked again
    Cut cut = Cut::None;
    CURLcode code = CURLE_OK;       // libcurl's result, for Answered
    bool noLibrary = false;         // libcurl could not be loaded
    bool setupFailed = false;       // libcurl refused our setting up of the transfer
    int socketErrno = 0;            // a socket could not be made (EMFILE...): our side, no server asked
    long osErrno = 0;               // of a failed connection
    long connectCode = 0;           // the proxy's answer to a tunnel's CONNECT
    long verifyResult = 0;          // OpenSSL's verification result
    long curlHeaderBytes = 0;       // what libcurl counted as header, the proxy's own answer included
    bool connected = false;         // the connection (to the proxy, if any) was made
    QString curlWords;              // libcurl's words for a failure

    // Milliseconds from the load's start; -1 until it happened.
    qint64 startedMs = -1;          // the hop began (its proxy asked for)
    qint64 sentMs = -1;             // its transfer started
    qint64 firstByteMs = -1;
    qint64 endedMs = -1;

    QByteArray header(const QByteArray &name) const; // the first field of that name
    bool redirects() const;         // a redirect status with somewhere to go
};

struct Exchange {
    QUrl address;                   // the load's own
    // The validators of the picture the view shows, for the address that
    // gave them; they are sent there and nowhere else.
    QByteArray etag;
    QByteArray lastModified;
    QUrl validatorsFrom;
    QList<HopRecord> hops;          // in order; a proxy list's next entry is a hop of its own
    // The desktop's proxy settings could not be read, for the first time
    // since they last could: to be said once.
    bool desktopProxyUnread = false;

    const HopRecord &last() const { return hops.back(); }
};

} // namespace vsu
