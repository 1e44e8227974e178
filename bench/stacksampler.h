#ifndef BENCH_STACKSAMPLER_H
#define BENCH_STACKSAMPLER_H

// What a thread was doing while it stayed away from its event loop. The
// thread beats (beat()) at every turn of its loop, e.g. from a 1 ms timer;
// a watcher thread that sees no beat for longer than a threshold sends the
// thread a signal every few milliseconds until the next beat, and the
// signal's handler records the thread's stack into a ring allocated up
// front. Nothing is symbolized before the stall is over: take() copies the
// raw samples of a stall out of the ring (on the sampled thread, cheap), and
// fold() names their frames and counts the stacks later, where the time it
// takes is not measured.
//
// Linux only (pthread_kill, backtrace, dladdr, addr2line); one sampler at a
// time in a process.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

class StackSampler
{
public:
    static constexpr int kDepth = 96;

    struct Sample
    {
        qint64 ns = 0;
        int depth = 0;
        void *frames[kDepth];
    };
    using Samples = std::vector<Sample>;

    // Samples the thread it is built on.
    explicit StackSampler(int afterMs = 40, int everyMs = 3);
    ~StackSampler();
    StackSampler(const StackSampler &) = delete;
    StackSampler &operator=(const StackSampler &) = delete;

    // On the sampled thread, each time it is back at its loop.
    void beat(qint64 nowNs) { lastBeat.store(nowNs, std::memory_order_relaxed); }
    // The samples taken from `fromNs` to `toNs`.
    Samples take(qint64 fromNs, qint64 toNs) const;
    // The signals sent from `fromNs` to `toNs`. Each is answered with a
    // sample once the thread runs: a thread that computes answers every
    // one, one that waits for a processor (its own, or the machine's
    // processor taken by the host of a virtual machine, which the thread's
    // processor time does not tell) answers them late, several as one.
    int sentBetween(qint64 fromNs, qint64 toNs) const;
    // What the process's other threads were seen doing from `fromNs` to
    // `toNs`, looked at with each signal: a thread that the sampled one
    // waits for (a lock's holder, a pool's worker) shows here. Their
    // names, states and the kernel's stacks they were in, folded with
    // their counts, the most frequent first; threads waiting in a poll or
    // a sleep, idle, are left out.
    QStringList othersBetween(qint64 fromNs, qint64 toNs, int lines = 6) const;

    // The samples' stacks folded as flame graphs take them: root first,
    // from the outermost event loop in, joined by ';', then the count
    // ("QEventLoop::exec;…;QTextDocument::clear 3"), the most frequent
    // first; at most `lines` of them and a line for the others. Slow: names
    // the frames with dladdr and addr2line.
    static QStringList fold(const Samples &samples, int lines = 12);
    // Names for the samples' frames, once for many folds: give every
    // sample of a turn, then fold each stall.
    static void nameFrames(const QList<const Samples *> &all);

private:
    static void onSignal(int);
    void watch();
    void lookAtOthers(qint64 nowNs, long watcherTid);

    struct Other
    {
        qint64 ns;
        QByteArray seen;
    };
    mutable std::mutex othersMutex;
    std::deque<Other> others;

    std::vector<Sample> ring;
    std::atomic<qint64> next{0};
    std::atomic<qint64> lastBeat{0};
    std::vector<std::atomic<qint64>> sentAt;
    std::atomic<qint64> sent{0};
    std::atomic<bool> stop{false};
    const qint64 afterNs;
    const qint64 everyNs;
    const pthread_t target;
    const long targetTid;
    std::thread watcher;
};

#endif // BENCH_STACKSAMPLER_H
