#include "net/SystemProxy.h"

#include "platform/Reaper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>
#include <memory>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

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
    if (words.size() >= 2 && words.front() == "ok")
        return curlProxyFor(words.mid(1));
    const QByteArray why = words.size() == 2 && words.front() == "fail" ? words.back() : QByteArray();
    if (why == "unfetched")
        return {{}, ProxyTrouble::ScriptUnfetched};
    if (why == "unrunnable")
        return {{}, ProxyTrouble::ScriptUnrunnable};
    if (why == "script")
        return {{}, ProxyTrouble::ScriptFailed};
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

namespace {

QString &chosenHelper()
{
    static QString program;
    return program;
}

// The helper as the kernel sees it: its state letter and the processor
// time it has used, in clock ticks.
struct HelperUse {
    char state = '?';
    qint64 ticks = 0;
};

HelperUse helperUse(pid_t pid)
{
    HelperUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return use;
    const QByteArray line = stat.read(1024);
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) {
        use.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
        use.ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong(); // utime, stime
    }
    return use;
}

// Why a question overstayed: the helper was stopped, or the script ran
// without end (the helper computing most of the time), or it waited (for
// a script that never came).
ProxyTrouble overstayed(pid_t pid, qint64 ticksWhenAsked, int waitedMs)
{
    const HelperUse use = helperUse(pid);
    if (use.state == 'T' || use.state == 't')
        return ProxyTrouble::HelperStopped;
    const qint64 busyMs = (use.ticks - ticksWhenAsked) * 1000 / std::max(1L, sysconf(_SC_CLK_TCK));
    return busyMs * 2 >= waitedMs ? ProxyTrouble::ScriptLooping : ProxyTrouble::ScriptHung;
}

constexpr int kKeptMs = 60'000;           // an answer is good for a minute
constexpr qsizetype kMaxKept = 64;        // hosts
constexpr qsizetype kMaxAnswerLine = 16 * 1024;

// The helper process: its pipes, and its start with nothing of ours but
// them and standard error.
struct Helper {
    pid_t pid = -1;
    int ask = -1;     // its standard input
    int hear = -1;    // its standard output

    bool start(const QString &program)
    {
        int toHelper[2] = {-1, -1};
        int fromHelper[2] = {-1, -1};
        if (pipe2(toHelper, O_CLOEXEC) != 0)
            return false;
        if (pipe2(fromHelper, O_CLOEXEC) != 0) {
            ::close(toHelper[0]);
            ::close(toHelper[1]);
            return false;
        }
        QByteArray path = QFile::encodeName(program);
        QByteArray parent = QByteArray::number(qint64(getpid()));
        char *argv[] = {path.data(), parent.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        const bool ready = posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO) == 0
            && posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO) == 0
            && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0
            && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0
            && posix_spawnattr_setsigmask(&attributes, &none) == 0
            && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0;
        pid_t started = -1;
        const bool ok = ready && posix_spawn(&started, path.constData(), &actions, &attributes, argv, environ) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toHelper[0]);
        ::close(fromHelper[1]);
        if (!ok) {
            ::close(toHelper[1]);
            ::close(fromHelper[0]);
            return false;
        }
        pid = started;
        ask = toHelper[1];
        hear = fromHelper[0];
        fcntl(ask, F_SETFL, fcntl(ask, F_GETFL) | O_NONBLOCK);
        fcntl(hear, F_SETFL, fcntl(hear, F_GETFL) | O_NONBLOCK);
        return true;
    }
};

class ProxyLookups : public QObject {
public:
    explicit ProxyLookups(QObject *parent) : QObject(parent)
    {
        m_limit.setSingleShot(true);
        m_limit.setTimerType(Qt::PreciseTimer);
        connect(&m_limit, &QTimer::timeout, this, [this] {
            // libproxy is still at it (a script that never arrives, or
            // loops): the helper goes, and the next question gets another.
            const ProxyTrouble why = overstayed(m_helper.pid, m_askedTicks, m_asked ? m_asked->limitMs : 0);
            endHelper();
            answerAsked({{}, why});
            next();
        });
    }

    ~ProxyLookups() override
    {
        // Ended, never waited for: the program's exit is not held by it.
        endHelper();
    }

    static ProxyLookups &instance()
    {
        static QPointer<ProxyLookups> lookups;
        if (!lookups)
            lookups = new ProxyLookups(QCoreApplication::instance());
        return *lookups;
    }

    void find(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer)
    {
        const QByteArray question = proxyQuestionFor(url);
        const auto kept = m_kept.constFind(question);
        if (kept != m_kept.constEnd() && !kept->expiry.hasExpired()) {
            QMetaObject::invokeMethod(this, [target = QPointer<QObject>(context), answer = std::move(answer),
                                             found = kept->answer] {
                if (target)
                    answer(found);
            }, Qt::QueuedConnection);
            return;
        }
        // A question under way that nobody waits for any more (its load
        // ended or moved on) holds up none: the helper goes with it, and
        // this question gets a fresh one and its whole limit.
        if (m_asked && !m_asked->wanted()) {
            endHelper();
            m_asked.reset();
        }
        Waiter waiter{QPointer<QObject>(context), std::move(answer)};
        if (m_asked && m_asked->question == question) {
            m_asked->waiters.push_back(std::move(waiter));
            return;
        }
        for (Question &queued : m_queue) {
            if (queued.question == question) {
                queued.waiters.push_back(std::move(waiter));
                return;
            }
        }
        m_queue.push_back(Question{question, std::max(1, limitMs), {}});
        m_queue.back().waiters.push_back(std::move(waiter));
        next();
    }

    void forget()
    {
        endHelper();
        answerAsked({{}, ProxyTrouble::Unavailable});
        m_kept.clear();
    }

    void startAhead()
    {
        if (m_helper.pid < 0)
            startHelper();
    }

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(ProxyAnswer)> answer;
    };
    struct Question {
        QByteArray question;
        int limitMs = 0;
        std::vector<Waiter> waiters;
        bool wanted() const
        {
            return std::any_of(waiters.begin(), waiters.end(), [](const Waiter &w) { return !w.context.isNull(); });
        }
    };
    struct Kept {
        ProxyAnswer answer;
        QDeadlineTimer expiry;
    };

    bool startHelper()
    {
        const QString program = proxyHelperProgram();
        if (program.isEmpty() || !m_helper.start(program))
            return false;
        m_heard.clear();
        m_readable = std::make_unique<QSocketNotifier>(m_helper.hear, QSocketNotifier::Read);
        connect(m_readable.get(), &QSocketNotifier::activated, this, &ProxyLookups::hear);
        return true;
    }

    void endHelper()
    {
        if (m_helper.pid < 0)
            return;
        m_limit.stop();
        m_readable.reset();
        ::close(m_helper.ask);
        ::close(m_helper.hear);
        ::kill(m_helper.pid, SIGKILL);
        reapWhenEnded(m_helper.pid);
        m_helper = Helper{};
        m_heard.clear();
    }

    void next()
    {
        while (!m_asked && !m_queue.empty()) {
            Question question = std::move(m_queue.front());
            m_queue.pop_front();
            if (!question.wanted())
                continue;
            if (m_helper.pid < 0 && !startHelper()) {
                m_asked = std::move(question);
                answerAsked({{}, ProxyTrouble::Unavailable});
                continue;
            }
            const QByteArray line = question.question + '\n';
            if (::write(m_helper.ask, line.constData(), size_t(line.size())) != line.size()) {
                endHelper();
                m_asked = std::move(question);
                answerAsked({{}, ProxyTrouble::Unavailable});
                continue;
            }
            m_asked = std::move(question);
            m_askedTicks = helperUse(m_helper.pid).ticks;
            m_limit.start(m_asked->limitMs);
        }
    }

    void hear()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_helper.hear, buffer, sizeof buffer);
            if (got > 0) {
                m_heard.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The helper is gone (it could not start libproxy, or died).
            endHelper();
            answerAsked({{}, ProxyTrouble::Unavailable});
            next();
            return;
        }
        qsizetype end = m_heard.indexOf('\n');
        if (end < 0 && m_heard.size() > kMaxAnswerLine) {
            endHelper();
            answerAsked({{}, ProxyTrouble::Unavailable});
            next();
            return;
        }
        while (end >= 0) {
            const QByteArray line = m_heard.first(end);
            m_heard.remove(0, end + 1);
            if (m_asked) {
                m_limit.stop();
                const ProxyAnswer answer = proxyAnswerFromLine(line);
                if (!answer.trouble) {
                    if (m_kept.size() >= kMaxKept)
                        m_kept.clear();
                    m_kept.insert(m_asked->question, Kept{answer, QDeadlineTimer(kKeptMs)});
                }
                answerAsked(answer);
            }
            end = m_heard.indexOf('\n');
        }
        next();
    }

    void answerAsked(const ProxyAnswer &answer)
    {
        if (!m_asked)
            return;
        const std::vector<Waiter> waiters = std::move(m_asked->waiters);
        m_asked.reset();
        for (const Waiter &waiter : waiters) {
            if (waiter.context)
                waiter.answer(answer);
        }
    }

    Helper m_helper;
    std::unique_ptr<QSocketNotifier> m_readable;
    QByteArray m_heard;                      // of the helper's answer line
    std::optional<Question> m_asked;         // sent, its answer awaited
    std::deque<Question> m_queue;
    QHash<QByteArray, Kept> m_kept;
    QTimer m_limit;
    qint64 m_askedTicks = 0;                 // the helper's processor time when the question was asked
};

} // namespace

QString proxyHelperProgram()
{
    if (!chosenHelper().isEmpty())
        return chosenHelper();
    const QString dir = QCoreApplication::applicationDirPath();
    QStringList candidates = {dir + QStringLiteral("/../lib/vistaurbe/vistaurbe-proxy"),
                              dir + QStringLiteral("/vistaurbe-proxy")};
#ifdef VSU_BUILT_PROXY_HELPER
    candidates << QStringLiteral(VSU_BUILT_PROXY_HELPER);
#endif
    for (const QString &candidate : std::as_const(candidates)) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

void useProxyHelper(const QString &program)
{
    chosenHelper() = program;
}

void findSystemProxy(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer)
{
    ProxyLookups::instance().find(url, limitMs, context, std::move(answer));
}

void startSystemProxyAhead()
{
    ProxyLookups::instance().startAhead();
}

void forgetSystemProxy()
{
    ProxyLookups::instance().forget();
}

} // namespace vsu
