// The whole program's window thread while it polls: the configurator
// connected over a pseudo-terminal to an emulated gateway with ten
// detectors behind it, its main window shown, the console built and hidden
// (as after every start), the text log and the journal in a working folder
// under the folder the benchmark is run from. The gateway runs on a thread
// of its own and answers each request after the time its answer takes on
// the line at 57600 baud, so that the window gets its frames at the pace of
// a real line; the program polls as fast as the answers come (poll period
// 0).
//
// - pollAnswerCost: with the configuration tab in front (as at start) and
//   with the monitor's tab in front, the window thread's CPU time per poll
//   answer, in turns
//   of answers that carry ten event records (each detector's lid opened or
//   closed) and of quiet answers, alternating, the same run. Reported as a
//   share of the ten-record answer's line time, with the part the events
//   add (the difference of each pair of turns).
// - memoryOverPolling: the process's resident memory every 250 answers of
//   ten records, over 2000 answers; with BENCH_MEMORY_MINUTES=N, every
//   minute over N minutes of polling instead.
// - stallsWithBusyDisk: the window's stalls (the gaps of a 1 ms timer on its
//   thread) while it polls at full rate with ten records an answer and the
//   monitor's tab in front, in turns of a quiet disk (the reference: the
//   same program, the same line) and of a disk kept busy beside it on the
//   working folder's file system by two threads: direct 1 MiB writes past
//   the page cache, as `dd oflag=direct` does, and 4 KiB writes each synced,
//   as a database does. The longest stall of each kind of turn and the
//   count over 100 ms. Each stall over 100 ms, and each turn's longest, is
//   told with what tells its cause: the window thread's processor time in
//   it (in its own code and in the kernel's, with its page faults); the
//   states it was seen in (computing, waiting for a processor, on the disk,
//   in a call) with the kernel's stacks it waited in; its own stacks,
//   sampled every 3 ms from 40 ms into the stall on and folded with their
//   counts, which tell what it computed; and what the process's other
//   threads did meanwhile. BENCH_STALL_SECONDS sets the length of the whole
//   (60 s unless set); BENCH_STALL_TELL_MS=N (40 to 100) tells each stall
//   over N ms so, for a look at the shorter ones.
//
// The program runs as its users run it: under a Russian system locale, with
// Qt's translation for it and the program's own installed, so that every
// text it looks up goes through the translators.
//
// Run by hand from a folder on the disk of interest, e.g. ./bench/bench_window
// (QT_QPA_PLATFORM=offscreen where there is no display). Linux only, like the
// pseudo-terminals it uses. Under callgrind (valgrind --tool=callgrind
// --separate-threads=yes) each turn of pollAnswerCost is a dump of its own,
// named by its tab, its kind of answers and their count: the window thread's
// file of a dump, divided by that count, is the instructions per answer.
#include "app/dialog_select_conection.h"
#include "app/entry.h"
#include "app/mainwindow.h"
#include "app/startupwork.h"
#include "link/linksettings.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "tools/lantestinterfeice.h"
#include "ui_monitor.h"

#include "connectiondialog.h"
#include "emulatedgateway.h"
#include "median.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "radionetwork.h"
#include "stacksampler.h"
#include "threadstates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
// Valgrind's header only where it is installed: elsewhere no run is under
// callgrind anyway.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

namespace {

constexpr int kDetectors = 10;
constexpr int kTurns = 14;
constexpr int kTurnMs = 2000;
// A stall's stacks are sampled from this far into it on, this often.
constexpr int kSampleAfterMs = 40;
constexpr int kSampleEveryMs = 3;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's time in its own code and in the kernel's, and its
// page faults: what a stall's processor time went to.
struct ThreadUsage
{
    double userMs = 0;
    double systemMs = 0;
    long minorFaults = 0;
    long majorFaults = 0;
    long waits = 0;
    long preemptions = 0;

    static ThreadUsage now()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        return {ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt, usage.ru_majflt, usage.ru_nvcsw,
                usage.ru_nivcsw};
    }
    // "97.0 in its code, 1.6 in the kernel's; 3 page faults, 0 read from
    // disk; waited 1 time, put off its processor 2 times"
    QString since(const ThreadUsage &before) const
    {
        return QStringLiteral("%1 in its code, %2 in the kernel's; %3 page faults, %4 read from disk; waited %5 "
                              "times, put off its processor %6 times")
            .arg(userMs - before.userMs, 0, 'f', 1)
            .arg(systemMs - before.systemMs, 0, 'f', 1)
            .arg(minorFaults - before.minorFaults)
            .arg(majorFaults - before.majorFaults)
            .arg(waits - before.waits)
            .arg(preemptions - before.preemptions);
    }
};

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QString();
}

// The poll answer of ten records, as the gateway sends it.
QByteArray tenRecordAnswer()
{
    QByteArray data(1, '\0');
    for (int channel = 1; channel <= kDetectors; ++channel) {
        data.append(char(1));
        data.append(char(channel));
        data.append(char(0));
        data.append(char(RadioNetwork::S2LidOpen));
        data.append(char(0));
    }
    return EmulatedGateway::answer(0, data);
}

double lineMs(qsizetype bytes)
{
    return double(bytes) * 10.0 / 57600.0 * 1e3;
}

// Keeps the disk of a folder busy from two threads of its own until it goes.
class BusyDisk
{
public:
    explicit BusyDisk(const QString &folder)
    {
        const QByteArray direct = QFile::encodeName(QDir(folder).filePath(QStringLiteral("busy-direct.bin")));
        const QByteArray synced = QFile::encodeName(QDir(folder).filePath(QStringLiteral("busy-synced.bin")));
        workers.emplace_back([this, direct] {
            constexpr size_t block = 1 << 20;
            constexpr off_t span = off_t(64) << 20;
            void *buffer = nullptr;
            if (posix_memalign(&buffer, 4096, block) != 0)
                return;
            std::memset(buffer, 0x5A, block);
            int fd = ::open(direct.constData(), O_WRONLY | O_CREAT | O_DIRECT, 0644);
            // A file system without direct writes gets them synced instead.
            const bool isDirect = fd >= 0;
            if (fd < 0)
                fd = ::open(direct.constData(), O_WRONLY | O_CREAT, 0644);
            off_t at = 0;
            while (fd >= 0 && !stop.load()) {
                if (::pwrite(fd, buffer, block, at) < 0)
                    break;
                if (!isDirect)
                    ::fdatasync(fd);
                at = (at + off_t(block)) % span;
                ++directWrites;
            }
            if (fd >= 0)
                ::close(fd);
            std::free(buffer);
            ::unlink(direct.constData());
        });
        workers.emplace_back([this, synced] {
            char buffer[4096];
            std::memset(buffer, 0x33, sizeof buffer);
            const int fd = ::open(synced.constData(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
            while (fd >= 0 && !stop.load()) {
                if (::write(fd, buffer, sizeof buffer) < 0 || ::fsync(fd) != 0)
                    break;
                if (++syncedWrites % 4096 == 0)
                    ::ftruncate(fd, 0);
            }
            if (fd >= 0)
                ::close(fd);
            ::unlink(synced.constData());
        });
    }
    ~BusyDisk()
    {
        stop = true;
        for (std::thread &worker : workers)
            worker.join();
    }

    std::atomic<qint64> directWrites{0};
    std::atomic<qint64> syncedWrites{0};

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

} // namespace

// The gateway and its network, on their own thread. Everything but the
// counters and the switch is touched there only.
class GatewayOnThread
{
public:
    GatewayOnThread()
    {
        thread.start();
        context.moveToThread(&thread);
        onThread([this] {
            gateway = std::make_unique<EmulatedGateway>();
            ok = gateway->open();
            for (int channel = 1; channel <= kDetectors; ++channel)
                network.addDevice(RadioNetwork::device(1, channel, quint8(channel), 0x11, 0x01));
            gateway->setAnswerDelay(answerDelayMs);
            gateway->setScript([this](const EmulatedGateway::Request &request) { return answer(request); });
        });
    }
    ~GatewayOnThread()
    {
        onThread([this] { gateway.reset(); });
        thread.quit();
        thread.wait();
    }

    bool createLink(const QString &path)
    {
        bool made = false;
        onThread([&] { made = gateway->createLink(path); });
        return made;
    }
    QString portPath()
    {
        QString path;
        onThread([&] { path = gateway->portPath(); });
        return path;
    }

    bool ok = false;
    // Records each poll answer carries from now on: every detector's lid
    // turns, so that each one is an event.
    std::atomic<int> recordsPerPoll{0};
    std::atomic<qint64> pollAnswers{0};
    std::atomic<bool> listed{false};
    // The line time of a ten-record answer, whole milliseconds.
    int answerDelayMs = int(lineMs(tenRecordAnswer().size()) + 0.5);

private:
    template<typename Work>
    void onThread(Work work)
    {
        QMetaObject::invokeMethod(&context, work, Qt::BlockingQueuedConnection);
    }

    QByteArray answer(const EmulatedGateway::Request &request)
    {
        // Only what the bench counts is kept: a long run must not grow here.
        gateway->clearRecords();
        if (request.command == Command::Poll) {
            const int records = recordsPerPoll.load();
            for (int channel = 1; channel <= records; ++channel) {
                network.updateState(1, channel, [](RadioNetwork::State &s) { s.s2 ^= RadioNetwork::S2LidOpen; },
                                    RadioNetwork::Report::Always);
            }
            ++pollAnswers;
        }
        if (request.command == 0x95)
            listed = true;
        return network.answer(request);
    }

    QThread thread;
    QObject context;
    std::unique_ptr<EmulatedGateway> gateway;
    RadioNetwork network;
};

class bench_Window : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pollAnswerCost_data();
    void pollAnswerCost();
    void memoryOverPolling();
    void stallsWithBusyDisk();

private:
    // Runs the window's loop until `answers` more poll answers have left the
    // gateway (or the limit passed).
    bool waitAnswers(qint64 answers, int limitMs = 60000);
    void memoryOverMinutes(int minutes);

    QString workDir;
    std::unique_ptr<ProgramEnvironment> env;
    std::unique_ptr<GatewayOnThread> gateway;
    std::unique_ptr<MainWindow> window;
};

// The window's own event loop, as the program runs it: QTest::qWait would
// sleep between its turns and hand the program its frames in bursts.
static void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool bench_Window::waitAnswers(qint64 answers, int limitMs)
{
    const qint64 until = gateway->pollAnswers.load() + answers;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (gateway->pollAnswers.load() >= until)
            loop.quit();
    });
    look.start(5);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return gateway->pollAnswers.load() >= until;
}

void bench_Window::initTestCase()
{
    workDir = QDir::current().absoluteFilePath(QStringLiteral("bench-window-work"));
    QDir().mkpath(workDir);
    qputenv("TMPDIR", QFile::encodeName(workDir));
    const QStorageInfo storage(workDir);
    qInfo("working folder in %s (%s on %s)", qPrintable(workDir), storage.fileSystemType().constData(),
          qPrintable(storage.device()));

    env = std::make_unique<ProgramEnvironment>();
    // As the program's start sets it.
    keepDrawingOnOneThread();
    s_sniffer_mode = false;
    gateway = std::make_unique<GatewayOnThread>();
    QVERIFY(gateway->ok);
    QVERIFY(gateway->createLink(env->filePath(QStringLiteral("ttyGATEWAY"))));

    Dialog_select_conection::probeWindowMs = 100;
    ModalDriver driver;
    const QString path = gateway->portPath();
    driver.then([path](QWidget *w) {
        if (!ConnectionDialog::isConnectionDialog(w))
            return false;
        ConnectionDialog::selectBaud(w, QStringLiteral("57600"));
        Dialog_select_conection::probeWindowMs = 3000;
        ConnectionDialog::typePort(w, path);
        ConnectionDialog::pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    window = std::make_unique<MainWindow>();
    QVERIFY(window->isInterfaceChosen());
    window->monitorPage()->answerTimeoutMs = 3000;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(gateway->listed.load(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(window->monitorPage()->isExchangeAllowed(), 60000);
    QVERIFY(!window->consolePage()->isVisible());
    window->monitorPage()->ui->spinBox_100ms->setValue(0);
    QVERIFY(waitAnswers(20));
}

void bench_Window::cleanupTestCase()
{
    window.reset();
    gateway.reset();
    env.reset();
}

void bench_Window::pollAnswerCost_data()
{
    // The tab in front: the configuration page, as at every start, or the
    // monitor's page with its event view in sight, as an installer watches.
    QTest::addColumn<QString>("tab");
    QTest::newRow("configuration tab in front") << QStringLiteral("tab_sensorsbind");
    QTest::newRow("monitor tab in front") << QStringLiteral("tab_monior");
}

void bench_Window::pollAnswerCost()
{
    QFETCH(QString, tab);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    auto *page = window->findChild<QWidget *>(tab);
    QVERIFY(tabs && page);
    tabs->setCurrentWidget(page);
    QVERIFY(page->isVisible());
    const double answerLineMs = lineMs(tenRecordAnswer().size());
    QList<double> eventful, quiet, added;
    for (int turn = 0; turn < kTurns; ++turn) {
        // Pairs in alternating order: quiet first in every other pair.
        const bool events = (turn % 2 == 0) == (turn / 2 % 2 == 0);
        gateway->recordsPerPoll = events ? kDetectors : 0;
        // The answer in flight may still be of the other kind.
        QVERIFY(waitAnswers(3));
        const qint64 answers0 = gateway->pollAnswers.load();
        const double cpu0 = threadCpuMs();
        CALLGRIND_ZERO_STATS;
        runFor(kTurnMs);
        const double cpu = threadCpuMs() - cpu0;
        const qint64 answers = gateway->pollAnswers.load() - answers0;
        if (RUNNING_ON_VALGRIND) {
            const QByteArray name = QStringLiteral("%1 turn %2 %3 answers %4")
                                        .arg(tab)
                                        .arg(turn + 1)
                                        .arg(events ? QStringLiteral("10-record") : QStringLiteral("quiet"))
                                        .arg(answers)
                                        .toLatin1();
            CALLGRIND_DUMP_STATS_AT(name.constData());
        }
        QVERIFY(answers > 0);
        const double perAnswer = cpu / double(answers);
        (events ? eventful : quiet) << perAnswer;
        qInfo("turn %d, %s answers: %lld answers, window thread %.3f ms CPU per answer (%.1f %% of %.2f ms); "
              "load %s",
              turn + 1, events ? "10-record" : "quiet", answers, perAnswer, 100.0 * perAnswer / answerLineMs,
              answerLineMs, qPrintable(load()));
        if (turn % 2 == 1)
            added << (events ? perAnswer - quiet.last() : eventful.last() - perAnswer);
    }
    qInfo("median window thread CPU per poll answer: 10 records %.3f ms (%.1f %% of its %.2f ms line time), "
          "quiet %.3f ms; the ten events add %.3f ms (median of the pairs, %.1f %%); load %s",
          median(eventful), 100.0 * median(eventful) / answerLineMs, answerLineMs, median(quiet), median(added),
          100.0 * median(added) / answerLineMs, qPrintable(load()));
}

void bench_Window::memoryOverPolling()
{
    gateway->recordsPerPoll = kDetectors;
    if (qEnvironmentVariableIsSet("BENCH_MEMORY_MINUTES")) {
        memoryOverMinutes(qMax(1, qEnvironmentVariableIntValue("BENCH_MEMORY_MINUTES")));
        return;
    }
    QList<double> samples;
    samples << residentMb();
    QString line = QStringLiteral("%1").arg(samples.last(), 0, 'f', 1);
    for (int step = 0; step < 8; ++step) {
        QVERIFY(waitAnswers(250, 120000));
        samples << residentMb();
        line += QStringLiteral(" %1").arg(samples.last(), 0, 'f', 1);
    }
    qInfo("resident memory (MB) every 250 answers of 10 records: %s; last 1000 answers %+.1f MB; load %s",
          qPrintable(line), samples.last() - samples.at(samples.size() - 5), qPrintable(load()));
}

// The long form: a sample every minute, with the answers taken in it.
void bench_Window::memoryOverMinutes(int minutes)
{
    QList<double> samples;
    samples << residentMb();
    double lowest = samples.last();
    double highest = samples.last();
    QElapsedTimer clock;
    clock.start();
    for (int minute = 1; minute <= minutes; ++minute) {
        const qint64 answers0 = gateway->pollAnswers.load();
        runFor(int(qint64(minute) * 60000 - clock.elapsed()));
        samples << residentMb();
        if (minute > 1) {
            lowest = qMin(lowest, samples.last());
            highest = qMax(highest, samples.last());
        }
        qInfo("minute %d: %.1f MB resident, %lld answers of 10 records in it; load %s", minute, samples.last(),
              gateway->pollAnswers.load() - answers0, qPrintable(load()));
    }
    qInfo("resident memory over %d minutes of polling: %.1f MB at the start, %.1f–%.1f MB after the first "
          "minute, %.1f MB at the end; %lld answers in all; load %s",
          minutes, samples.first(), lowest, highest, samples.last(), gateway->pollAnswers.load(),
          qPrintable(load()));
}

void bench_Window::stallsWithBusyDisk()
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_STALL_SECONDS")
                            ? qEnvironmentVariableIntValue("BENCH_STALL_SECONDS")
                            : 60;
    constexpr int kStallTurns = 6;
    // Stalls told one by one with their stacks: those over 100 ms, or over
    // BENCH_STALL_TELL_MS when it is less, to see what the window thread
    // computes in the shorter ones of a quieter machine.
    const double tellMs = qEnvironmentVariableIsSet("BENCH_STALL_TELL_MS")
                              ? qBound(kSampleAfterMs, qEnvironmentVariableIntValue("BENCH_STALL_TELL_MS"), 100)
                              : 100;
    const int turnMs = qMax(1000, seconds * 1000 / kStallTurns);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    auto *page = window->findChild<QWidget *>(QStringLiteral("tab_monior"));
    QVERIFY(tabs && page);
    tabs->setCurrentWidget(page);
    gateway->recordsPerPoll = kDetectors;
    QVERIFY(waitAnswers(3));
    ThreadStates states(long(::syscall(SYS_gettid)));
    StackSampler sampler(kSampleAfterMs, kSampleEveryMs);
    double longest[2] = {0, 0};
    int over100[2] = {0, 0};
    qint64 answersOf[2] = {0, 0};
    qint64 msOf[2] = {0, 0};
    for (int turn = 0; turn < kStallTurns; ++turn) {
        // Quiet first in every other pair.
        const bool busy = (turn % 2 == 0) != (turn / 2 % 2 == 0);
        std::unique_ptr<BusyDisk> disk;
        if (busy)
            disk = std::make_unique<BusyDisk>(workDir);
        const qint64 answers0 = gateway->pollAnswers.load();
        QElapsedTimer clock;
        clock.start();
        qint64 last = monotonicNs();
        double lastCpu = threadCpuMs();
        ThreadUsage lastUsage = ThreadUsage::now();
        double turnLongest = 0;
        int turnOver = 0;
        // Each stall told, with its stacks, and the longest one.
        struct Told
        {
            QString stall;
            StackSampler::Samples stacks;
            int signalsSent = 0;
            QStringList kernelStacks;
            QStringList others;
        };
        std::vector<Told> stalls;
        Told longestStall;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        sampler.beat(last);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = monotonicNs();
            sampler.beat(now);
            const double cpu = threadCpuMs();
            const ThreadUsage usage = ThreadUsage::now();
            const double gapMs = double(now - last) / 1e6;
            if (gapMs > tellMs || (gapMs > turnLongest && gapMs > kSampleAfterMs)) {
                Told told{QStringLiteral("%1 ms at %2 s (the window thread ran %3 ms of it: %4; seen %5)")
                              .arg(gapMs, 0, 'f', 1)
                              .arg(double(clock.elapsed()) / 1e3, 0, 'f', 1)
                              .arg(cpu - lastCpu, 0, 'f', 1)
                              .arg(usage.since(lastUsage), states.between(last, now)),
                          sampler.take(last, now), sampler.sentBetween(last, now),
                          states.kernelStacksBetween(last, now), sampler.othersBetween(last, now)};
                if (gapMs > turnLongest)
                    longestStall = told;
                if (gapMs > 100)
                    ++turnOver;
                if (gapMs > tellMs)
                    stalls.push_back(std::move(told));
            }
            turnLongest = qMax(turnLongest, gapMs);
            last = now;
            lastCpu = cpu;
            lastUsage = usage;
        });
        tick.start(1);
        runFor(turnMs);
        tick.stop();
        // Named now, out of the turn: addr2line takes a while.
        QList<const StackSampler::Samples *> named{&longestStall.stacks};
        for (const Told &told : stalls)
            named << &told.stacks;
        StackSampler::nameFrames(named);
        auto tell = [](const char *what, const Told &told) {
            qInfo("  %s %s", what, qPrintable(told.stall));
            // The samples' times: a sample comes as soon as the thread runs
            // after its signal, so a gap between them is a time the thread
            // did not run, whatever its processor time says.
            qint64 gapNs = 0;
            for (size_t i = 1; i < told.stacks.size(); ++i)
                gapNs = qMax(gapNs, told.stacks[i].ns - told.stacks[i - 1].ns);
            const QString gap = told.stacks.size() < 2
                                    ? QString()
                                    : QStringLiteral(" (the longest time between two samples %1 ms)")
                                          .arg(double(gapNs) / 1e6, 0, 'f', 1);
            qInfo("    its stacks from %d ms in on, %d samples of %d signals%s, folded:", kSampleAfterMs,
                  int(told.stacks.size()), told.signalsSent, qPrintable(gap));
            for (const QString &line : StackSampler::fold(told.stacks))
                qInfo("      %s", qPrintable(line));
            if (!told.kernelStacks.isEmpty())
                qInfo("    where the kernel kept it, folded:");
            for (const QString &line : told.kernelStacks)
                qInfo("      %s", qPrintable(line));
            if (!told.others.isEmpty())
                qInfo("    the process's other threads meanwhile, but those idle in a poll or a sleep:");
            for (const QString &line : told.others)
                qInfo("      %s", qPrintable(line));
        };
        for (const Told &told : stalls)
            tell("stall of", told);
        if (turnLongest <= tellMs && !longestStall.stall.isEmpty())
            tell("longest stall, of", longestStall);
        const qint64 answers = gateway->pollAnswers.load() - answers0;
        qInfo("turn %d, %s disk: %lld answers in %lld ms, longest stall %.1f ms, %d over 100 ms%s; load %s",
              turn + 1, busy ? "busy" : "quiet", answers, clock.elapsed(), turnLongest, turnOver,
              busy ? qPrintable(QStringLiteral(" (%1 direct MiB, %2 synced writes beside)")
                                    .arg(disk->directWrites.load())
                                    .arg(disk->syncedWrites.load()))
                   : "",
              qPrintable(load()));
        longest[busy] = qMax(longest[busy], turnLongest);
        over100[busy] += turnOver;
        answersOf[busy] += answers;
        msOf[busy] += clock.elapsed();
    }
    qInfo("window stalls over %d s, monitor's tab in front, 10-record answers at full rate: quiet disk longest "
          "%.1f ms, %d over 100 ms (%.1f answers a second); busy disk longest %.1f ms, %d over 100 ms (%.1f "
          "answers a second); load %s",
          seconds, longest[0], over100[0], 1000.0 * answersOf[0] / qMax<qint64>(1, msOf[0]), longest[1], over100[1],
          1000.0 * answersOf[1] / qMax<qint64>(1, msOf[1]), qPrintable(load()));
}

int main(int argc, char **argv)
{
    // The long runs (BENCH_STALL_SECONDS, BENCH_MEMORY_MINUTES) go on far past
    // Qt Test's five minutes a function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "86400000");
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        qputenv(name, "ru_RU.UTF-8");
    QApplication app(argc, argv);
    QTranslator qtTranslator;
    const bool qtTranslated = installQtTranslation(app, qtTranslator);
    QTranslator translator;
    const bool translated = translator.load(QStringLiteral(TENVARA_WORK_DIR "/translate/main_ru.qm"))
                            && app.installTranslator(&translator);
    qInfo("translations installed: Qt's for %s %s, the program's %s", qPrintable(QLocale::system().name()),
          qtTranslated ? "yes" : "no", translated ? "yes" : "no");
    bench_Window bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_window.moc"
