#ifndef BENCH_THREADSTATES_H
#define BENCH_THREADSTATES_H

// What the kernel tells of a thread of this process, for bench_window's
// stalls. Linux only; the kernel's stacks are readable by root only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace Proc {

inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A file of /proc, up to `limit` bytes; empty if it cannot be read.
inline QByteArray text(const QByteArray &path, int limit)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes(limit, Qt::Uninitialized);
    const ssize_t got = ::read(fd, bytes.data(), size_t(limit));
    ::close(fd);
    bytes.truncate(got > 0 ? int(got) : 0);
    return bytes;
}

// A task's "stack": "[<0>] __flush_work+0x1b2/0x2e0" lines, innermost
// first, to "__x64_sys_poll;do_sys_poll;…;__flush_work", root first, below
// the system call's entry and without offsets. Empty for a thread on a
// processor.
inline QByteArray kernelStack(const QByteArray &stack)
{
    QList<QByteArray> frames;
    for (const QByteArray &line : stack.split('\n')) {
        QByteArray frame = line.mid(line.indexOf(']') + 1).trimmed();
        frame.truncate(frame.indexOf('+') >= 0 ? frame.indexOf('+') : frame.size());
        if (frame.isEmpty() || frame.startsWith("entry_SYSCALL") || frame == "do_syscall_64")
            continue;
        frames.prepend(frame);
    }
    return frames.join(';');
}

} // namespace Proc

// Samples a thread's scheduler state every 2 ms, so that a stall can be
// told apart: the thread computing (running, its processor time grows with
// the stall), waiting for a processor (running, its time does not grow),
// blocked on the disk (D) or waiting in a call (S, with the call's number),
// with the kernel function it waits in.
class ThreadStates
{
public:
    explicit ThreadStates(long tid)
        : statPath(QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(tid)) + "/stat"),
          callPath(QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(tid)) + "/syscall"),
          wchanPath(QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(tid)) + "/wchan"),
          stackPath(QByteArray("/proc/self/task/") + QByteArray::number(qlonglong(tid)) + "/stack")
    {
        worker = std::thread([this] {
            while (!stop.load()) {
                Sample sample{Proc::monotonicNs(), readState(statPath), 0, {}, {}};
                if (sample.state != 'R') {
                    const QByteArray call = Proc::text(callPath, 64);
                    sample.call = call.startsWith("running") ? -1 : call.split(' ').value(0).toInt();
                    sample.wchan = Proc::text(wchanPath, 64).trimmed();
                }
                // Readable by root only; empty for a thread on a processor.
                sample.kernelStack = Proc::kernelStack(Proc::text(stackPath, 4096));
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    samples.push_back(sample);
                    while (!samples.empty() && samples.front().ns < sample.ns - 15000000000LL)
                        samples.pop_front();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~ThreadStates()
    {
        stop = true;
        worker.join();
    }

    // What was seen from `fromNs` to `toNs`: "R 40, S 3 (call 7 in
    // do_sys_poll: 3)".
    QString between(qint64 fromNs, qint64 toNs)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QMap<char, int> states;
        QMap<QPair<int, QByteArray>, int> calls;
        for (const Sample &sample : samples) {
            if (sample.ns < fromNs || sample.ns > toNs)
                continue;
            ++states[sample.state];
            if (sample.state != 'R')
                ++calls[{sample.call, sample.wchan}];
        }
        QStringList parts;
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            parts << QStringLiteral("%1 %2").arg(QLatin1Char(it.key())).arg(it.value());
        QStringList callParts;
        for (auto it = calls.cbegin(); it != calls.cend(); ++it) {
            const QByteArray &where = it.key().second;
            callParts << QStringLiteral("call %1%2: %3")
                             .arg(it.key().first)
                             .arg(where.isEmpty() || where == "0" ? QString()
                                                                  : QStringLiteral(" in ") + QString::fromLatin1(where))
                             .arg(it.value());
        }
        QString text = parts.join(QStringLiteral(", "));
        if (!callParts.isEmpty())
            text += QStringLiteral(" (") + callParts.join(QStringLiteral(", ")) + QLatin1Char(')');
        return text.isEmpty() ? QStringLiteral("no samples") : text;
    }

    // The kernel's stacks the thread was seen waiting in from `fromNs` to
    // `toNs`, root first and folded with their counts, the most frequent
    // first; none where the thread ran or the stacks cannot be read.
    QStringList kernelStacksBetween(qint64 fromNs, qint64 toNs, int lines = 4)
    {
        std::lock_guard<std::mutex> lock(mutex);
        QHash<QByteArray, int> counts;
        for (const Sample &sample : samples) {
            if (sample.ns >= fromNs && sample.ns <= toNs && !sample.kernelStack.isEmpty())
                ++counts[sample.kernelStack];
        }
        QList<QPair<int, QByteArray>> sorted;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            sorted.append({it.value(), it.key()});
        std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList out;
        for (int i = 0; i < sorted.size() && i < lines; ++i)
            out << QStringLiteral("%1 %2").arg(QString::fromLatin1(sorted.at(i).second)).arg(sorted.at(i).first);
        return out;
    }

private:
    struct Sample
    {
        qint64 ns;
        char state;
        int call;
        QByteArray wchan;
        QByteArray kernelStack;
    };

    static char readState(const QByteArray &path)
    {
        // "tid (name) S ...": the name may hold spaces and brackets.
        const QByteArray stat = Proc::text(path, 512);
        const int close = stat.lastIndexOf(')');
        return close >= 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
    }

    const QByteArray statPath;
    const QByteArray callPath;
    const QByteArray wchanPath;
    const QByteArray stackPath;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::deque<Sample> samples;
    std::thread worker;
};

#endif // BENCH_THREADSTATES_H
