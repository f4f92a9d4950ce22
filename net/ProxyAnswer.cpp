/*
 * Translates between the proxy helper's text and what libcurl takes. proxyQuestionFor reduces an
 * address to the text that is asked; proxyAnswerFromLine splits the line that comes back and
 * either names a trouble or hands its address words to curlProxyFor, which keeps the usable ones
 * in order.
 */
#include "net/ProxyAnswer.h"

namespace vsu {

ProxyAnswer curlProxyFor(const QList<QByteArray> &proxies)
{
    QList<QByteArray> usable;
    for (const QByteArray &entry : proxies) {
        const QUrl proxy = QUrl::fromEncoded(entry);
        const QString scheme = proxy.scheme().toLower();
        if (scheme == u"direct") {
            usable.append(QByteArray());
            break; // a direct connection is the list's last resort
        }
        QString curlScheme;
        if (scheme == u"http" || scheme == u"https")
            curlScheme = scheme;
        else if (scheme == u"socks" || scheme == u"socks5")
            curlScheme = QStringLiteral("socks5h"); // names are looked up by the proxy, as a browser does
        else if (scheme == u"socks4" || scheme == u"socks4a")
            curlScheme = QStringLiteral("socks4a");
        else
            continue; // a kind libcurl cannot use here: the next one
        if (proxy.host().isEmpty())
            continue;
        QUrl address = proxy;
        address.setScheme(curlScheme);
        address.setPath({});
        usable.append(address.toEncoded());
    }
    if (usable.isEmpty())
        return {{}, ProxyTrouble::Unusable, {}};
    return {usable.front(), std::nullopt, usable.mid(1)};
}

ProxyAnswer proxyAnswerFromLine(const QByteArray &line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    // "ok" with no address after it falls through to Unavailable, as does an empty line.
    if (words.size() >= 2 && (words.front() == "ok" || words.front() == "plain")) {
        ProxyAnswer answer = curlProxyFor(words.mid(1));
        answer.unscripted = words.front() == "plain";
        return answer;
    }
    const QByteArray why = words.size() == 2 && words.front() == "fail" ? words.back() : QByteArray();
    if (why == "unfetched")
        return {{}, ProxyTrouble::ScriptUnfetched};
    if (why == "unrunnable")
        return {{}, ProxyTrouble::ScriptUnrunnable};
    if (why == "script")
        return {{}, ProxyTrouble::ScriptFailed};
    if (why == "memory")
        return {{}, ProxyTrouble::ScriptMemory};
    return {{}, ProxyTrouble::Unavailable};
}

QByteArray proxyQuestionFor(const QUrl &url)
{
    QUrl question;
    question.setScheme(url.scheme().toLower());
    question.setHost(url.host().toLower());
    question.setPort(url.port());
    question.setPath(QStringLiteral("/"));
    return question.toEncoded();
}

} // namespace vsu
