#include "stacksampler.h"

#include "threadstates.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A signal nothing else of the bench or of Qt uses. Not a real-time one:
// those queue, and a thread that waits for a processor would then record a
// burst of samples of one moment when it runs again.
constexpr int kSignal = SIGPROF;
// The frames of the handler itself and of the kernel's return from it.
constexpr int kHandlerFrames = 2;
constexpr int kRingSamples = 8192;

std::atomic<StackSampler::Sample *> ringStart{nullptr};
std::atomic<std::atomic<qint64> *> ringNext{nullptr};

// What was counted, the most seen first (a tie by what it is).
template<typename Key>
QList<QPair<int, Key>> byCount(const QHash<Key, int> &counts)
{
    QList<QPair<int, Key>> sorted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        sorted.append({it.value(), it.key()});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    return sorted;
}

qint64 nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Frame names by address, kept across folds: a run names the same
// frames again and again, and addr2line is a process per module.
QHash<quintptr, QStringList> &frameNames()
{
    static QHash<quintptr, QStringList> names;
    return names;
}

void anchor() {}

// "QWidget::event(QEvent*)" to "QWidget::event": the lists of arguments
// make the folded lines unreadable. A lambda's "{lambda()#1}" and an
// "(anonymous namespace)" stay.
QString shortName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    int braces = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('{'))
            ++braces;
        else if (c == QLatin1Char('}'))
            --braces;
        if (c == QLatin1Char('(') && braces == 0
            && !QStringView(name).mid(i).startsWith(QLatin1String("(anonymous namespace)"))) {
            int depth = 0;
            qsizetype j = i;
            for (; j < name.size(); ++j) {
                if (name.at(j) == QLatin1Char('('))
                    ++depth;
                else if (name.at(j) == QLatin1Char(')') && --depth == 0)
                    break;
            }
            i = j;
            continue;
        }
        out += c;
    }
    if (out.endsWith(QLatin1String(" const")))
        out.chop(6);
    if (out.size() > 200)
        out = out.left(197) + QLatin1String("...");
    return out;
}

QString demangled(const char *symbol)
{
    int status = 0;
    char *name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    const QString text = status == 0 && name ? QString::fromLatin1(name) : QString::fromLatin1(symbol);
    std::free(name);
    return text;
}

// The address a frame is looked up by: a return address points past its
// call, which may be the first instruction of the next function.
quintptr lookupAddress(const StackSampler::Sample &sample, int index)
{
    const quintptr pc = quintptr(sample.frames[index]);
    return index == kHandlerFrames ? pc : pc - 1;
}

} // namespace

StackSampler::StackSampler(int afterMs, int everyMs)
    : ring(kRingSamples),
      sentAt(kRingSamples),
      afterNs(qint64(afterMs) * 1000000),
      everyNs(qint64(everyMs) * 1000000),
      target(pthread_self()),
      targetTid(long(::syscall(SYS_gettid)))
{
    // The first backtrace() loads the unwinder: a handler must not be the
    // one that does.
    void *warm[4];
    backtrace(warm, 4);
    ringStart = ring.data();
    ringNext = &next;
    struct sigaction action {};
    action.sa_handler = &StackSampler::onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kSignal, &action, nullptr);
    watcher = std::thread([this] { watch(); });
}

StackSampler::~StackSampler()
{
    stop = true;
    watcher.join();
    // A signal sent last may still be on its way to this thread.
    signal(kSignal, SIG_IGN);
    ringStart = nullptr;
    ringNext = nullptr;
}

void StackSampler::onSignal(int)
{
    const int savedErrno = errno;
    Sample *start = ringStart.load();
    std::atomic<qint64> *counter = ringNext.load();
    if (start && counter) {
        Sample &sample = start[counter->fetch_add(1) % kRingSamples];
        sample.depth = 0;
        sample.ns = nowNs();
        sample.depth = backtrace(sample.frames, kDepth);
    }
    errno = savedErrno;
}

void StackSampler::watch()
{
    const long self = long(::syscall(SYS_gettid));
    qint64 lastSent = 0;
    while (!stop.load()) {
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
        const qint64 beat = lastBeat.load(std::memory_order_relaxed);
        const qint64 now = nowNs();
        if (beat != 0 && now - beat > afterNs && now - lastSent >= everyNs) {
            pthread_kill(target, kSignal);
            lastSent = now;
            sentAt[size_t(sent.load() % kRingSamples)] = now;
            ++sent;
            lookAtOthers(now, self);
        }
    }
}


void StackSampler::lookAtOthers(qint64 nowNs, long watcherTid)
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    std::vector<Other> seen;
    while (dirent *entry = readdir(tasks)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0 || tid == targetTid || tid == watcherTid)
            continue;
        const QByteArray folder = QByteArray("/proc/self/task/") + entry->d_name;
        // "tid (name) S ...": the name may hold spaces and brackets.
        const QByteArray stat = Proc::text(folder + "/stat", 512);
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open || close + 2 >= stat.size())
            continue;
        const char state = stat.at(close + 2);
        const QByteArray stack = Proc::kernelStack(Proc::text(folder + "/stack", 4096));
        if (state == 'S'
            && (stack.endsWith("poll_schedule_timeout.constprop.0") || stack.endsWith("do_epoll_wait")
                || stack.endsWith("hrtimer_nanosleep") || stack.endsWith("do_nanosleep")))
            continue;
        QByteArray what = stat.mid(open + 1, close - open - 1) + ' ' + state;
        if (!stack.isEmpty())
            what += ' ' + stack;
        seen.push_back({nowNs, what});
    }
    closedir(tasks);
    std::lock_guard<std::mutex> lock(othersMutex);
    for (Other &other : seen)
        others.push_back(std::move(other));
    while (!others.empty() && others.front().ns < nowNs - 15000000000LL)
        others.pop_front();
}

QStringList StackSampler::othersBetween(qint64 fromNs, qint64 toNs, int lines) const
{
    QHash<QByteArray, int> counts;
    {
        std::lock_guard<std::mutex> lock(othersMutex);
        for (const Other &other : others) {
            if (other.ns >= fromNs && other.ns <= toNs)
                ++counts[other.seen];
        }
    }
    const QList<QPair<int, QByteArray>> sorted = byCount(counts);
    QStringList out;
    for (int i = 0; i < sorted.size() && i < lines; ++i)
        out << QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(sorted.at(i).second)).arg(sorted.at(i).first);
    if (sorted.size() > lines)
        out << QStringLiteral("(%1 others)").arg(sorted.size() - lines);
    return out;
}

int StackSampler::sentBetween(qint64 fromNs, qint64 toNs) const
{
    int count = 0;
    const qint64 end = sent.load();
    for (qint64 i = qMax<qint64>(0, end - kRingSamples); i < end; ++i) {
        const qint64 at = sentAt[size_t(i % kRingSamples)].load();
        count += at >= fromNs && at <= toNs ? 1 : 0;
    }
    return count;
}

StackSampler::Samples StackSampler::take(qint64 fromNs, qint64 toNs) const
{
    Samples taken;
    const qint64 end = next.load();
    for (qint64 i = qMax<qint64>(0, end - kRingSamples); i < end; ++i) {
        const Sample &sample = ring[size_t(i % kRingSamples)];
        if (sample.ns >= fromNs && sample.ns <= toNs && sample.depth > kHandlerFrames)
            taken.push_back(sample);
    }
    std::sort(taken.begin(), taken.end(), [](const Sample &a, const Sample &b) { return a.ns < b.ns; });
    return taken;
}

void StackSampler::nameFrames(const QList<const Samples *> &all)
{
    QHash<quintptr, QStringList> &names = frameNames();
    // Not "/proc/self/exe": that would be addr2line's own.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    Dl_info self{};
    dladdr(reinterpret_cast<void *>(&anchor), &self);
    // Per module: the addresses addr2line is asked about, as offsets.
    QMap<QString, QList<quintptr>> asked;
    QHash<quintptr, QString> fallback;
    for (const Samples *samples : all) {
        for (const Sample &sample : *samples) {
            for (int i = kHandlerFrames; i < sample.depth; ++i) {
                const quintptr address = lookupAddress(sample, i);
                if (names.contains(address) || fallback.contains(address))
                    continue;
                Dl_info info{};
                if (!dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_fbase) {
                    names.insert(address, {QStringLiteral("0x%1").arg(address, 0, 16)});
                    continue;
                }
                const quintptr offset = address - quintptr(info.dli_fbase);
                const QString module = info.dli_fbase == self.dli_fbase ? QStringLiteral("bench")
                                                                        : QString::fromLocal8Bit(info.dli_fname);
                fallback.insert(address, info.dli_sname ? demangled(info.dli_sname)
                                                        : QStringLiteral("%1+0x%2")
                                                              .arg(QFileInfo(module).fileName())
                                                              .arg(offset, 0, 16));
                // The libraries are stripped to their exported symbols,
                // which dladdr knows; addr2line would name a static
                // function there after the exported one before it.
                if (info.dli_fbase == self.dli_fbase)
                    asked[executable].append(address);
            }
        }
    }
    // addr2line sees the bench's local symbols and, with debugging
    // information, the functions inlined at an address (innermost first).
    for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
        Dl_info info{};
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("-C"),
                              QStringLiteral("-i"), QStringLiteral("-e"), it.key()};
        QHash<quintptr, quintptr> byOffset;
        for (const quintptr address : it.value()) {
            dladdr(reinterpret_cast<void *>(address), &info);
            const quintptr offset = address - quintptr(info.dli_fbase);
            byOffset.insert(offset, address);
            arguments << QStringLiteral("0x%1").arg(offset, 0, 16);
        }
        QProcess tool;
        tool.start(QStringLiteral("addr2line"), arguments);
        tool.waitForFinished(120000);
        const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
        quintptr current = 0;
        bool inGroup = false;
        QStringList group;
        auto finish = [&] {
            if (!inGroup)
                return;
            const quintptr address = byOffset.value(current);
            group.removeAll(QStringLiteral("??"));
            if (group.isEmpty())
                group << fallback.value(address);
            // Outermost first, as the folded stacks read.
            std::reverse(group.begin(), group.end());
            names.insert(address, group);
            group.clear();
        };
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            bool isAddress = false;
            const quintptr offset = line.startsWith("0x") ? quintptr(line.mid(2).toULongLong(&isAddress, 16)) : 0;
            if (isAddress && byOffset.contains(offset)) {
                finish();
                current = offset;
                inGroup = true;
                continue;
            }
            // Function name, then its file and line.
            if (inGroup && !line.isEmpty()) {
                group << shortName(QString::fromLocal8Bit(line));
                ++i;
            }
        }
        finish();
    }
    // What addr2line did not answer.
    for (auto it = fallback.cbegin(); it != fallback.cend(); ++it) {
        if (!names.contains(it.key()))
            names.insert(it.key(), {shortName(it.value())});
    }
}

QStringList StackSampler::fold(const Samples &samples, int lines)
{
    nameFrames({&samples});
    const QHash<quintptr, QStringList> &names = frameNames();
    QHash<QString, int> counts;
    for (const Sample &sample : samples) {
        QStringList frames;
        for (int i = sample.depth - 1; i >= kHandlerFrames; --i)
            frames << names.value(lookupAddress(sample, i));
        // A leaf without a name is told by its module only: its offsets
        // are as many as the instructions it was caught at.
        const qsizetype plus = frames.last().lastIndexOf(QLatin1String("+0x"));
        if (plus > 0 && !frames.last().contains(QLatin1Char(':')))
            frames.last().truncate(plus);
        // From the outermost event loop in: what is below it is the bench.
        const qsizetype loop = frames.indexOf(QStringLiteral("QEventLoop::exec"));
        if (loop > 0)
            frames = frames.mid(loop);
        ++counts[frames.join(QLatin1Char(';'))];
    }
    const QList<QPair<int, QString>> sorted = byCount(counts);
    QStringList out;
    for (int i = 0; i < sorted.size() && i < lines; ++i)
        out << QStringLiteral("%1 %2").arg(sorted.at(i).second).arg(sorted.at(i).first);
    if (sorted.size() > lines) {
        int rest = 0;
        for (int i = lines; i < sorted.size(); ++i)
            rest += sorted.at(i).first;
        out << QStringLiteral("(%1 other stacks) %2").arg(sorted.size() - lines).arg(rest);
    }
    return out;
}
