// The questions to the proxy helper and what is kept of their answers: one
// question out at a time, each answered within its limit (a queued one too),
// answers kept a minute, a helper that answered from the settings alone
// ended at once (libproxy's modules go with it), a failed or overstayed lookup asked again only
// after a back-off, a helper retired after a few minutes so that a changed
// proxy script is read again, and the proxy variables left to libcurl when
// no helper can be started. Durations past a lookup's own limit (kept
// answers, back-off, the helper's lifetime) are read from an injected clock.
#pragma once

#include "net/ProxyAnswer.h"
#include "net/ProxyHelper.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace vsu {

// How long after it was asked a lookup that failed (so many times in a
// row) is asked again: 30 s, 1, 2, then every 5 minutes. Over an hour a looping script is run at most 15
// times, each ended at kScriptCpuMs of processor time.
qint64 proxyRetryDelayMs(int failures);

constexpr qint64 kProxyKeptMs = 60'000;          // an answer is good for a minute
constexpr qint64 kProxyHelperLifetimeMs = 120'000; // then the desktop's settings and script are read afresh
constexpr qint64 kScriptCpuMs = 1'000;           // a lookup computing longer runs a script without end

class ProxyLookups : public QObject {
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back
    // program: the helper to start, asked each time one is needed.
    explicit ProxyLookups(std::function<QString()> program, Clock clock = {}, QObject *parent = nullptr);
    ~ProxyLookups() override;

    // As findSystemProxy.
    void find(const QUrl &url, int limitMs, QObject *context, std::function<void(ProxyAnswer)> answer);
    void forget();
    void startAhead();
    pid_t helperPid() const { return m_helper.pid(); }

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(ProxyAnswer)> answer;
    };
    struct Question {
        QByteArray question;
        QDeadlineTimer deadline;
        std::vector<Waiter> waiters;
        bool wanted() const;
    };
    struct Kept {
        ProxyAnswer answer;
        qint64 until = 0;
    };
    struct Failing {
        ProxyTrouble trouble = ProxyTrouble::Unavailable;
        int inARow = 0;
        qint64 retryAt = 0;
    };

    bool startHelper();
    void endHelper();
    void next();
    enum class Sent { Asked, NoHelper, Gone };
    Sent send(const Question &question);
    void hear();
    void overstayed();
    void watch();
    void expireQueued();
    void armQueueLimit();
    void answered(const ProxyAnswer &answer);
    void failed(ProxyTrouble trouble);
    static void answerAll(Question &question, const ProxyAnswer &answer);

    std::function<QString()> m_program;
    Clock m_clock;
    ProxyHelper m_helper;
    qint64 m_helperStarted = 0;
    bool m_unreadSaid = false;               // the desktop's settings cannot be read: said once
    std::unique_ptr<QSocketNotifier> m_readable;
    QByteArray m_heard;                      // of the helper's answer line
    std::optional<Question> m_asked;         // sent, its answer awaited
    std::deque<Question> m_queue;
    QHash<QByteArray, Kept> m_kept;
    QHash<QByteArray, Failing> m_failing;
    QTimer m_limit;                          // the question out
    QTimer m_queueLimit;                     // the first queued question's
    QTimer m_watch;                          // the helper's processor time while it computes
    qint64 m_askedCpuMs = 0;
    qint64 m_askedAt = 0;                    // on the clock
};

} // namespace vsu
