#include "net/Blame.h"

#include <cerrno>

namespace vsu {

namespace {

bool isSecure(Breakage breakage)
{
    switch (breakage) {
    case Breakage::Secure:
    case Breakage::SecureExpired:
    case Breakage::SecureNotYetValid:
    case Breakage::SecureWrongName:
    case Breakage::SecureUntrusted:
    case Breakage::SecureWeakKey:
    case Breakage::SecureWeakSignature:
        return true;
    default:
        return false;
    }
}

bool isSecureFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

bool socksProxy(const HopRecord &hop)
{
    return QUrl::fromEncoded(hop.proxy).scheme().startsWith(u"socks", Qt::CaseInsensitive);
}

// The way to the server goes through the proxy as a tunnel (a CONNECT for
// https, or a SOCKS proxy) rather than a request the proxy forwards.
bool tunnelled(const HopRecord &hop)
{
    return socksProxy(hop) || hop.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// The proxy has done its part: the tunnel is open, or an answer to the
// request it forwards has begun. From then on, silence or a cut is the
// server's; before it, the proxy owes us an answer (a proxy that cannot
// reach the server says so with its own status).
bool proxyPassedOn(const HopRecord &hop)
{
    if (socksProxy(hop))
        return hop.connected;
    if (tunnelled(hop))
        return hop.connectCode >= 200 && hop.connectCode < 300;
    return hop.status != 0;
}

// Whether the proxy is the one that let the hop down: its name or its
// connection failed, it answered the tunnel's request with an error, junk
// or nothing, or it closed or stayed silent before any answer came. A
// secure connection's failure is the server's (it is made through the proxy).
bool proxyFailed(const HopRecord &hop, const LoadError &error)
{
    switch (error.kind) {
    case LoadFailure::HostNotFound:
        return hop.code == CURLE_COULDNT_RESOLVE_PROXY;
    case LoadFailure::ConnectionRefused:
    case LoadFailure::Unreachable:
        return true; // the proxy is the only one connected to
    case LoadFailure::Timeout:
        return !proxyPassedOn(hop);
    case LoadFailure::TooSlow:
        return true; // the words name the way the bytes came, and the server
    case LoadFailure::HttpStatus:
        return true; // set here only for the proxy's own answers
    case LoadFailure::Network:
        if (isSecure(error.breakage))
            return false;
        if (hop.code == CURLE_PROXY || error.breakage == Breakage::ProxyAuthentication)
            return true;
        return !proxyPassedOn(hop);
    default:
        return false;
    }
}

QString proxyName(const HopRecord &hop)
{
    return serverName(QUrl::fromEncoded(hop.proxy));
}

LoadError withKind(LoadFailure kind, qint64 limit = 0)
{
    LoadError error;
    error.kind = kind;
    error.limit = limit;
    return error;
}

// What libcurl's result and our own cuts say of a transfer that failed.
LoadError ofTransfer(const HopRecord &hop, const FetchLimits &limits)
{
    switch (hop.cut) {
    case HopRecord::Cut::Compressed: {
        LoadError error = withKind(LoadFailure::NotImage);
        error.arrived.kind = Arrival::Compressed;
        return error;
    }
    case HopRecord::Cut::HeaderTooLarge:
        return withKind(LoadFailure::TooLargeHeader, limits.maxHeaderBytes);
    case HopRecord::Cut::BodyTooLarge:
        return withKind(LoadFailure::TooLargeBody, limits.maxBodyBytes);
    case HopRecord::Cut::None:
        break;
    }
    LoadError error = withKind(LoadFailure::Network);
    switch (hop.code) {
    case CURLE_FILESIZE_EXCEEDED:
        return withKind(LoadFailure::TooLargeBody, limits.maxBodyBytes);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: // the proxy's name: proxyFailed says whose
        error.kind = LoadFailure::HostNotFound;
        break;
    case CURLE_PROXY:
        error.breakage = hop.connectCode == 407 ? Breakage::ProxyAuthentication : Breakage::Proxy;
        break;
    case CURLE_COULDNT_CONNECT:
        // No connection was ever made: refused, or no way there.
        error.kind = hop.osErrno == ECONNREFUSED ? LoadFailure::ConnectionRefused : LoadFailure::Unreachable;
        break;
    case CURLE_RECV_ERROR:
        // The tunnel's request refused by the proxy: its status, junk, or
        // a close with nothing.
        if (hop.connectCode == 407) {
            error.breakage = Breakage::ProxyAuthentication;
        } else if (hop.connectCode >= 300) {
            error.kind = LoadFailure::HttpStatus;
            error.status = int(hop.connectCode);
        } else if (!hop.proxy.isEmpty() && tunnelled(hop) && !proxyPassedOn(hop)) {
            error.breakage = hop.curlHeaderBytes > 0 ? Breakage::NotHttp : Breakage::ClosedEarly;
        }
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // Still receiving when the time was up, a status line in drips
        // included: the server did answer.
        if (hop.anyByte)
            return withKind(LoadFailure::TooSlow, limits.deadlineMs / 1000);
        error.kind = LoadFailure::Timeout;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer in HTTP/0.9, or none at all
    case CURLE_WEIRD_SERVER_REPLY:
        error.breakage = Breakage::NotHttp;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        error.breakage = Breakage::ClosedEarly;
        break;
    case CURLE_OUT_OF_MEMORY:
        // libcurl's own cap on one header line ends the transfer this way.
        if (!hop.headerEnded)
            return withKind(LoadFailure::TooLargeHeader, limits.maxHeaderBytes);
        error.kind = LoadFailure::OutOfMemory;
        break;
    default:
        if (isSecureFailure(hop.code))
            error.breakage = secureBreakage(hop.code, hop.verifyResult);
        break;
    }
    return error;
}

} // namespace

QString otherServer(const Exchange &exchange, const HopRecord &hop)
{
    if (hop.url.host().compare(exchange.address.host(), Qt::CaseInsensitive) == 0
        && hop.url.port() == exchange.address.port())
        return {};
    return serverName(hop.url);
}

bool proxyUnreachable(const HopRecord &hop)
{
    if (hop.proxy.isEmpty() || (hop.socketErrno != 0 && !hop.connected))
        return false; // our own machine's failure: another proxy fares no better
    if (hop.end == HopRecord::End::Silent)
        return !hop.connected;
    return hop.end == HopRecord::End::Answered && hop.cut == HopRecord::Cut::None
        && (hop.code == CURLE_COULDNT_RESOLVE_PROXY || hop.code == CURLE_COULDNT_CONNECT);
}

LoadError blame(const Exchange &exchange, const FetchLimits &limits)
{
    const HopRecord &hop = exchange.last();
    LoadError error;
    switch (hop.end) {
    case HopRecord::End::Running:
        return error;
    case HopRecord::End::Stopped:
        return withKind(LoadFailure::Stopped);
    case HopRecord::End::LookupSlow:
        return withKind(LoadFailure::ProxyLookup);
    case HopRecord::End::LookupFailed:
        error.kind = LoadFailure::ProxyLookup;
        error.proxyTrouble = hop.lookupTrouble;
        error.retryInMs = hop.lookupRetryMs;
        return error;
    case HopRecord::End::Silent:
        error.kind = LoadFailure::Timeout;
        error.server = otherServer(exchange, hop);
        if (!hop.proxy.isEmpty() && !proxyPassedOn(hop))
            error.proxy = proxyName(hop);
        return error;
    case HopRecord::End::Answered:
        break;
    }
    if (hop.noLibrary)
        return withKind(LoadFailure::NoNetworkLibrary);
    if (hop.setupFailed || hop.code == CURLE_FAILED_INIT)
        return withKind(LoadFailure::NetworkSetup); // our own setting up failed: no server was asked
    if (hop.socketErrno != 0 && !hop.connected && hop.code == CURLE_COULDNT_CONNECT) {
        error.kind = LoadFailure::NoSocket;
        error.osError = hop.socketErrno;
        return error;
    }
    if (hop.code != CURLE_OK || hop.cut != HopRecord::Cut::None) {
        error = ofTransfer(hop, limits);
        error.detail = hop.curlWords;
        error.server = otherServer(exchange, hop);
        if (!hop.proxy.isEmpty() && proxyFailed(hop, error))
            error.proxy = proxyName(hop);
    } else if (hop.status == 407 && !hop.proxy.isEmpty()) {
        // Through a proxy, only the proxy asks for proxy credentials.
        error.kind = LoadFailure::Network;
        error.breakage = Breakage::ProxyAuthentication;
        error.proxy = proxyName(hop);
    } else if ((hop.status == 502 || hop.status == 504) && !hop.proxy.isEmpty() && !tunnelled(hop)) {
        // A forwarding proxy's own word on the server it could not reach
        // or that did not answer it.
        error.kind = LoadFailure::HttpStatus;
        error.status = hop.status;
        error.proxy = proxyName(hop);
    }
    return error;
}

Breakage secureBreakage(CURLcode code, long verifyResult)
{
    // OpenSSL's verification results (X509_V_ERR_*).
    switch (verifyResult) {
    case 9:   // certificate is not yet valid
        return Breakage::SecureNotYetValid;
    case 10:  // certificate has expired
        return Breakage::SecureExpired;
    case 2:   // unable to get issuer certificate
    case 18:  // self-signed certificate
    case 19:  // self-signed certificate in certificate chain
    case 20:  // unable to get local issuer certificate
    case 21:  // unable to verify the first certificate
        return Breakage::SecureUntrusted;
    case 62:  // hostname mismatch
        return Breakage::SecureWrongName;
    case 66:  // EE certificate key too weak
    case 67:  // CA certificate key too weak
        return Breakage::SecureWeakKey;
    case 68:  // CA signature digest algorithm too weak
        return Breakage::SecureWeakSignature;
    case 1:
        // The chain was good and libcurl's own check of the name failed:
        // libcurl 7.88 then reports "unspecified".
        return code == CURLE_PEER_FAILED_VERIFICATION ? Breakage::SecureWrongName : Breakage::Secure;
    default:
        return Breakage::Secure;
    }
}

} // namespace vsu
