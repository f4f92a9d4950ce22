/*
 * Turns the record of a load into its next step. judge looks at the last hop and tries its cases
 * in a fixed order: another proxy, a failure found by blame, a redirect, a 304, another status
 * outside 2xx, and lastly a body to interpret. Redirects are also weighed against the earlier hops
 * of the chain. When the load goes on, hopTo or nextProxyHop builds the record of the hop to come.
 * The exchange is only read here, so the caller appends that hop itself.
 */
#include "net/ExchangeRules.h"

#include "net/Blame.h"

#include <algorithm>

namespace vsu {

namespace {

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
}

// Where a redirect may lead: the web only, and not to plain http once the
// chain has been secure.
bool allowed(bool fromSecure, const QUrl &next)
{
    const QString scheme = next.scheme().toLower();
    return next.isValid() && !next.host().isEmpty() && (scheme == u"https" || (scheme == u"http" && !fromSecure));
}

Verdict failed(LoadError error)
{
    Verdict verdict;
    verdict.step = Verdict::Failed;
    verdict.error = std::move(error);
    return verdict;
}

Verdict failed(LoadFailure kind)
{
    LoadError error;
    error.kind = kind;
    return failed(error);
}

Verdict redirect(const Exchange &exchange, const FetchLimits &limits)
{
    const HopRecord &hop = exchange.last();
    // The redirect being judged is already in the list and counts too: with maxRedirects at 5,
    // five are followed and the sixth fails. Hops that ended with a libcurl error are not counted.
    const auto followed = std::count_if(exchange.hops.begin(), exchange.hops.end(), [](const HopRecord &h) {
        return h.end == HopRecord::End::Answered && h.code == CURLE_OK && h.redirects();
    });
    if (followed > limits.maxRedirects)
        return failed(LoadFailure::TooManyRedirects);
    const QUrl next = hop.url.resolved(QUrl::fromEncoded(hop.header("Location").trimmed(), QUrl::TolerantMode));
    const QString scheme = next.scheme().toLower();
    // Other schemes may lack a host, as mailto: does; they pass on to allowed, which refuses them
    // as BadRedirect with the scheme named.
    if (!next.isValid() || ((scheme == u"http" || scheme == u"https") && next.host().isEmpty()))
        return failed(LoadFailure::InvalidRedirect); // not an address at all: said as such
    // Once https, always https: any hop of the chain so far counts.
    const bool wentSecure = std::any_of(exchange.hops.begin(), exchange.hops.end(),
                                        [](const HopRecord &h) { return isHttps(h.url); });
    if (!allowed(wentSecure, next)) {
        LoadError error;
        error.kind = LoadFailure::BadRedirect;
        error.scheme = scheme;
        return failed(error);
    }
    Verdict verdict;
    verdict.step = Verdict::Follow;
    verdict.next = next;
    return verdict;
}

} // namespace

// Sees a single step: an https hop before address is unknown here, while redirect looks at the
// whole chain.
bool mayFollow(const QUrl &address, const QUrl &next)
{
    return allowed(isHttps(address), next);
}

Verdict judge(const Exchange &exchange, const FetchLimits &limits)
{
    // last() must not be called on an empty list.
    if (exchange.hops.isEmpty())
        return failed(LoadFailure::NetworkSetup);
    const HopRecord &hop = exchange.last();
    // Comes before blame, so that a proxy out of reach is a failure only once its list is used up.
    if (!hop.untried.isEmpty() && proxyUnreachable(hop)) {
        Verdict verdict;
        verdict.step = Verdict::NextProxy;
        return verdict;
    }
    const LoadError broken = blame(exchange, limits);
    if (broken.kind != LoadFailure::None)
        return failed(broken);
    // A 301 without a Location is no redirect and ends below as HttpStatus.
    if (hop.redirects())
        return redirect(exchange, limits);
    if (hop.status == 304) {
        // Only the hop that was sent the picture's validators, for the
        // address that gave them, can say the picture is unchanged.
        const bool asked = !hop.sentEtag.isEmpty() || !hop.sentLastModified.isEmpty();
        if (asked && hop.url == exchange.validatorsFrom) {
            Verdict verdict;
            verdict.step = Verdict::Confirmed;
            return verdict;
        }
        LoadError error;
        error.kind = LoadFailure::NotModifiedWithoutImage;
        error.status = 304;
        error.server = otherServer(exchange, hop);
        return failed(error);
    }
    if (hop.status < 200 || hop.status >= 300) {
        LoadError error;
        error.kind = LoadFailure::HttpStatus;
        error.status = hop.status;
        error.server = otherServer(exchange, hop); // after a redirect, that server is named
        return failed(error);
    }
    Verdict verdict;
    verdict.step = Verdict::Interpret;
    return verdict;
}

LoadError failureOf(const Exchange &exchange, const FetchLimits &limits)
{
    return judge(exchange, limits).error;
}

HopRecord hopTo(const Exchange &exchange, const QUrl &address)
{
    HopRecord hop;
    hop.url = address;
    if (address == exchange.validatorsFrom) {
        hop.sentEtag = exchange.etag;
        hop.sentLastModified = exchange.lastModified;
    }
    return hop;
}

// Needs a non-empty untried list, which judge has checked when it answers NextProxy. With B and C
// untried, the new hop uses B and keeps C.
HopRecord nextProxyHop(const Exchange &exchange)
{
    const HopRecord &last = exchange.last();
    HopRecord hop = hopTo(exchange, last.url);
    hop.proxy = last.untried.front();
    hop.untried = last.untried.mid(1);
    return hop;
}

QByteArray HopRecord::header(const QByteArray &name) const
{
    for (const auto &[field, value] : fields) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// 304 is left out, so judge reaches its own rule for it.
bool HopRecord::redirects() const
{
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        && !header("Location").isEmpty();
}

} // namespace vsu
