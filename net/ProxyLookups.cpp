#include "net/ProxyLookups.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <unistd.h>

namespace vsu {

namespace {

constexpr qsizetype kMaxKept = 64;        // hosts
constexpr qsizetype kMaxAnswerLine = 16 * 1024;
constexpr int kWatchEveryMs = 100;
// A back-off counts from when the failed question was asked, and a
// question that comes this little before its end is asked: reloads come
// on a fixed period, each a few milliseconds later in it than the last, so
// the retry falls on the reload at the period's end, not on the one after.
constexpr qint64 kRetrySlackMs = 1'000;

qint64 monotonicMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

qint64 proxyRetryDelayMs(int failures)
{
    static constexpr qint64 kDelays[] = {30'000, 60'000, 120'000, 300'000};
    const int at = std::clamp(failures, 1, int(std::size(kDelays))) - 1;
    return kDelays[at];
}

bool ProxyLookups::Question::wanted() const
{
    return std::any_of(waiters.begin(), waiters.end(), [](const Waiter &w) { return !w.context.isNull(); });
}

ProxyLookups::ProxyLookups(std::function<QString()> program, Clock clock, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_clock(clock ? std::move(clock) : Clock(&monotonicMs))
{
    for (QTimer *timer : {&m_limit, &m_queueLimit}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_limit, &QTimer::timeout, this, &ProxyLookups::overstayed);
    connect(&m_queueLimit, &QTimer::timeout, this, &ProxyLookups::expireQueued);
    m_watch.setInterval(kWatchEveryMs);
    connect(&m_watch, &QTimer::timeout, this, &ProxyLookups::watch);
}

ProxyLookups::~ProxyLookups()
{
    // Ended, never waited for: the program's exit is not held by it.
    endHelper();
}

void ProxyLookups::find(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer)
{
    const QByteArray question = proxyQuestionFor(url);
    const qint64 now = m_clock();
    std::optional<ProxyAnswer> known;
    if (const auto kept = m_kept.constFind(question); kept != m_kept.constEnd() && kept->until > now)
        known = kept->answer;
    else if (const auto failing = m_failing.constFind(question); failing != m_failing.constEnd()
             && failing->retryAt - now > kRetrySlackMs)
        known = ProxyAnswer{{}, failing->trouble, {}, failing->retryAt - now};
    if (known) {
        QMetaObject::invokeMethod(this, [target = QPointer<QObject>(context), answer = std::move(answer), found = *known] {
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
    const QDeadlineTimer deadline(std::max(1, limitMs), Qt::PreciseTimer);
    for (Question &queued : m_queue) {
        if (queued.question == question) {
            queued.waiters.push_back(std::move(waiter));
            queued.deadline = std::min(queued.deadline, deadline);
            armQueueLimit();
            return;
        }
    }
    m_queue.push_back(Question{question, deadline, {}});
    m_queue.back().waiters.push_back(std::move(waiter));
    next();
}

void ProxyLookups::forget()
{
    endHelper();
    std::optional<Question> asked = std::exchange(m_asked, std::nullopt);
    m_kept.clear();
    m_failing.clear();
    m_unreadSaid = false;
    if (asked)
        answerAll(*asked, {{}, ProxyTrouble::Unavailable});
    next();
}

void ProxyLookups::startAhead()
{
    if (!m_helper.running())
        startHelper();
}

bool ProxyLookups::startHelper()
{
    if (!m_helper.start(m_program()))
        return false;
    m_helperStarted = m_clock();
    m_unreadSaid = false;
    m_heard.clear();
    m_readable = std::make_unique<QSocketNotifier>(m_helper.channel(), QSocketNotifier::Read);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &ProxyLookups::hear);
    return true;
}

void ProxyLookups::endHelper()
{
    m_limit.stop();
    m_watch.stop();
    m_readable.reset();
    m_helper.end();
    m_heard.clear();
}

// Writes the question to a helper, a fresh one if the one there has gone
// since (it may have ended by itself: a crash, a signal from outside).
ProxyLookups::Sent ProxyLookups::send(const Question &question)
{
    const QByteArray line = question.question + '\n';
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_helper.running() && !startHelper())
            return Sent::NoHelper;
        if (m_helper.ask(line))
            return Sent::Asked;
        endHelper();
    }
    return Sent::Gone;
}

void ProxyLookups::next()
{
    while (!m_asked && !m_queue.empty()) {
        Question question = std::move(m_queue.front());
        m_queue.pop_front();
        if (!question.wanted())
            continue;
        if (question.deadline.hasExpired()) {
            answerAll(question, {{}, ProxyTrouble::Timeout});
            continue;
        }
        // A helper keeps the desktop's settings and the proxy script it
        // first read: after its lifetime it goes, and a fresh one reads
        // them again.
        if (m_helper.running() && m_clock() - m_helperStarted >= kProxyHelperLifetimeMs)
            endHelper();
        const Sent sent = send(question);
        if (sent == Sent::NoHelper) {
            // No helper can be started: the desktop's settings cannot be
            // read, but the proxy variables still can, by libcurl itself.
            ProxyAnswer environment;
            environment.fromEnvironment = true;
            environment.newlyUnread = !std::exchange(m_unreadSaid, true);
            answerAll(question, environment);
            continue;
        }
        m_asked = std::move(question);
        m_askedAt = m_clock();
        if (sent == Sent::Gone) {
            failed(ProxyTrouble::HelperEnded);
            continue;
        }
        m_askedCpuMs = helperUse(m_helper.pid()).cpuMs;
        m_limit.start(int(std::max<qint64>(1, m_asked->deadline.remainingTime())));
        m_watch.start();
    }
    armQueueLimit();
}

void ProxyLookups::armQueueLimit()
{
    qint64 first = -1;
    for (const Question &queued : m_queue) {
        const qint64 left = queued.deadline.remainingTime();
        if (first < 0 || left < first)
            first = left;
    }
    if (first < 0)
        m_queueLimit.stop();
    else
        m_queueLimit.start(int(std::max<qint64>(1, first)));
}

void ProxyLookups::expireQueued()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->deadline.hasExpired()) {
            Question expired = std::move(*it);
            it = m_queue.erase(it);
            answerAll(expired, {{}, ProxyTrouble::Timeout});
        } else {
            ++it;
        }
    }
    armQueueLimit();
}

// The question out has used its limit: libproxy is still at it (a script
// that never arrives, or loops), so the helper goes, and the next question
// gets another. Why it overstayed: the helper was stopped, or it computed
// most of the time (a script without end), or it waited (for a script
// that never came).
void ProxyLookups::overstayed()
{
    const HelperUse use = helperUse(m_helper.pid());
    ProxyTrouble why = ProxyTrouble::ScriptHung;
    if (use.state == 'T' || use.state == 't')
        why = ProxyTrouble::HelperStopped;
    else if ((use.cpuMs - m_askedCpuMs) * 2 >= m_limit.interval())
        why = ProxyTrouble::ScriptLooping;
    endHelper();
    failed(why);
    next();
}

// A script computing for more than any proxy script needs runs without
// end: ended at once rather than at the lookup's limit, so that each try
// of a looping script costs the machine about a second.
void ProxyLookups::watch()
{
    if (!m_asked || helperUse(m_helper.pid()).cpuMs - m_askedCpuMs < kScriptCpuMs)
        return;
    endHelper();
    failed(ProxyTrouble::ScriptLooping);
    next();
}

void ProxyLookups::hear()
{
    char buffer[4096];
    bool gone = false;
    for (;;) {
        const ssize_t got = ::read(m_helper.channel(), buffer, sizeof buffer);
        if (got > 0) {
            m_heard.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        gone = !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
    }
    // Its last words first: a helper that ends itself (over its memory)
    // says why before it goes.
    for (qsizetype end = m_heard.indexOf('\n'); end >= 0; end = m_heard.indexOf('\n')) {
        const QByteArray line = m_heard.first(end);
        m_heard.remove(0, end + 1);
        if (m_asked)
            answered(proxyAnswerFromLine(line));
    }
    if (gone || m_heard.size() > kMaxAnswerLine) {
        endHelper();
        if (m_asked)
            failed(ProxyTrouble::HelperEnded);
    }
    next();
}

void ProxyLookups::answered(const ProxyAnswer &answer)
{
    m_limit.stop();
    m_watch.stop();
    if (answer.trouble) {
        if (*answer.trouble == ProxyTrouble::ScriptMemory)
            endHelper(); // it is ending itself: the next question needs another
        failed(*answer.trouble);
        return;
    }
    if (m_kept.size() >= kMaxKept)
        m_kept.clear();
    m_kept.insert(m_asked->question, Kept{answer, m_clock() + kProxyKeptMs});
    m_failing.remove(m_asked->question);
    // Without a proxy script the helper is ended at once: libproxy loads
    // every module as it starts, the script runner (JavaScriptCore, ICU)
    // among them, and holds them for as long as it lives, while starting
    // another for the next question takes a few milliseconds.
    if (answer.unscripted)
        endHelper();
    Question asked = std::move(*m_asked);
    m_asked.reset();
    answerAll(asked, answer);
}

// The question out failed: it is not asked again before its back-off, and
// the words can say when it will be.
void ProxyLookups::failed(ProxyTrouble trouble)
{
    m_limit.stop();
    m_watch.stop();
    if (!m_asked)
        return;
    if (m_failing.size() >= kMaxKept)
        m_failing.clear();
    Failing &failing = m_failing[m_asked->question];
    failing.trouble = trouble;
    failing.retryAt = m_askedAt + proxyRetryDelayMs(++failing.inARow);
    Question asked = std::move(*m_asked);
    m_asked.reset();
    answerAll(asked, {{}, trouble, {}, std::max<qint64>(1, failing.retryAt - m_clock())});
}

void ProxyLookups::answerAll(Question &question, const ProxyAnswer &answer)
{
    const std::vector<Waiter> waiters = std::move(question.waiters);
    question.waiters.clear();
    for (const Waiter &waiter : waiters) {
        if (waiter.context)
            waiter.answer(answer);
    }
}

} // namespace vsu
