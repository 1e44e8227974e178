// Start-up to the first poll against a bare Qt Widgets window, each started
// the same way: as a new process (offscreen), timed from the start of the
// process.
//
// - bare window, the reference: bench_barewindow, an executable of its own
//   with nothing of the program linked in: a QMainWindow, timed to its first
//   paint (it tells on its output). The same window started from this
//   binary, which carries the program's libraries, is timed beside it.
// - program: the configurator, its connection dialog answered at once with
//   the emulated gateway's port (typed, so that no probe of it runs), timed
//   to the first poll the gateway reads from the line (the refresh's reads
//   of the gateway and its device list come before it), and to its
//   connection dialog's first paint (it tells on its output). The probe of
//   the port the dialog preselects is part of it, as for an installer.
//   Besides the wall times, the program's own time: less the probe's wait,
//   its 100 ms window on a port that does not answer (here the emulated
//   gateway answers at once, so there is no line time to take off).
//
// Each runs in its own working folder under the one the benchmark is run
// from, with the translation and the device-type list beside it, and its
// own settings. A shared machine's speed wanders within seconds: the two
// take turns, in alternating order, and both the ratio of the medians and
// the median of the turns' ratios are reported. With BENCH_STARTUP_OTHER
// naming another build of this benchmark, its program is timed in the same
// turns as well. The bare window's own time wanders by a few milliseconds
// from turn to turn, a tenth of it: BENCH_STARTUP_TURNS sets more turns
// than the 7 of a quick look.
//
// timeline: one start of the program (after one that makes its journal),
// with every event delivery of half a millisecond or more, every paint and
// every request the gateway read, in milliseconds from the process's start,
// nested deliveries indented: where the start-up's time goes. Nothing in it
// is a figure to compare; toFirstPoll gives those.
//
// idleCpu: the program polling the emulated gateway once a second, its
// whole process's processor time over a minute (from /proc/<pid>/stat)
// after it has settled, beside the bare window's, which wakes once a second
// to repaint a label as the program's poll does; with BENCH_STARTUP_OTHER
// the other build's program runs in the same minute. BENCH_IDLE_SECONDS
// sets another length.
//
//   ./bench/bench_startup
#include "app/entry.h"
#include "monitor/commandset.h"

#include "emulatedgateway.h"
#include "median.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultTurns = 7;
constexpr int kLimitMs = 30000;
// The probe waits this long for an answer from the preselected port, which
// here has none.
constexpr double kProbeWindowMs = 100;

// Monotonic nanoseconds, the clock QElapsedTimer reads on Linux: the
// parent's and the child's times compare.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The child of the timeline: every event delivery, timed, told on its
// standard error when the program has ended. The parent passes the
// process's start on the monotonic clock.
class TracingApplication : public QApplication
{
public:
    TracingApplication(int &argc, char **argv)
        : QApplication(argc, argv)
        , startNs(qEnvironmentVariable("BENCH_STARTUP_T0_NS").toLongLong())
    {
        mark("application built");
    }
    bool notify(QObject *receiver, QEvent *event) override
    {
        // The window's thread only: the port scan and the journal's writer
        // have threads of their own.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const qint64 begin = monotonicNs();
        const int depth = nesting++;
        const QEvent::Type type = event->type();
        // What a paint covers, and where a widget goes: read before the
        // event is handled.
        QString detail;
        if (receiver->isWidgetType()) {
            if (type == QEvent::Paint) {
                const QRect r = static_cast<QPaintEvent *>(event)->rect();
                detail = QStringLiteral(" %1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
            } else if (type == QEvent::Resize) {
                const QSize from = static_cast<QResizeEvent *>(event)->oldSize();
                const QSize to = static_cast<QResizeEvent *>(event)->size();
                detail = QStringLiteral(" %1x%2 -> %3x%4").arg(from.width()).arg(from.height()).arg(to.width()).arg(to.height());
            } else if (type == QEvent::Move) {
                const QPoint to = static_cast<QMoveEvent *>(event)->pos();
                detail = QStringLiteral(" to %1,%2").arg(to.x()).arg(to.y());
            }
        }
        // The receiver may be gone once it has handled the event (a
        // deferred delete): its name is read before.
        const char *className = receiver->metaObject()->className();
        const QString objectName = receiver->objectName();
        const bool result = QApplication::notify(receiver, event);
        --nesting;
        const qint64 end = monotonicNs();
        const bool always = type == QEvent::Paint || type == QEvent::LayoutRequest || type == QEvent::UpdateRequest
                            || (!detail.isEmpty() && shownNs != 0);
        if (end - begin >= 500000 || always) {
            QString name = QString::fromLatin1(className);
            if (!objectName.isEmpty())
                name += QLatin1Char(' ') + objectName;
            entries.push_back({begin, end, depth, QStringLiteral("%1 %2%3").arg(eventName(type), name, detail)});
        }
        if (type == QEvent::Expose && shownNs == 0 && objectName == QLatin1String("MainWindowWindow"))
            shownNs = begin;
        return result;
    }
    void mark(const QString &text) { entries.push_back({monotonicNs(), -1, nesting, text}); }
    void tell() const
    {
        for (const Entry &entry : entries) {
            std::fprintf(stderr, "%.3f %.3f %d %s\n", double(entry.begin - startNs) / 1e6,
                         entry.end < 0 ? -1.0 : double(entry.end - entry.begin) / 1e6, entry.depth,
                         qPrintable(entry.text));
        }
    }

private:
    static QString eventName(QEvent::Type type)
    {
        switch (type) {
        case QEvent::Paint: return QStringLiteral("Paint");
        case QEvent::UpdateRequest: return QStringLiteral("UpdateRequest");
        case QEvent::LayoutRequest: return QStringLiteral("LayoutRequest");
        case QEvent::Timer: return QStringLiteral("Timer");
        case QEvent::MetaCall: return QStringLiteral("MetaCall");
        case QEvent::SockAct: return QStringLiteral("SockAct");
        case QEvent::Show: return QStringLiteral("Show");
        case QEvent::Resize: return QStringLiteral("Resize");
        case QEvent::Move: return QStringLiteral("Move");
        case QEvent::Polish: return QStringLiteral("Polish");
        case QEvent::PolishRequest: return QStringLiteral("PolishRequest");
        case QEvent::Expose: return QStringLiteral("Expose");
        default: return QStringLiteral("event %1").arg(int(type));
        }
    }
    struct Entry {
        qint64 begin;
        qint64 end; // -1: a mark
        int depth;
        QString text;
    };
    std::vector<Entry> entries;
    qint64 startNs;
    // The main window's first exposure: the widgets' moves and resizes are
    // told from then on, where each costs a repaint.
    qint64 shownNs = 0;
    int nesting = 0;
};

// The bare window: tells when it has painted, then ends.
int runBare(QApplication &app)
{
    struct FirstPaint : QObject {
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !told) {
                told = true;
                std::fputs("painted\n", stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
            return QObject::eventFilter(watched, event);
        }
        bool told = false;
    } firstPaint;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Конфигуратор Тенвара-ЗВ"));
    window.resize(900, 549);
    window.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}

// Tells when the connection dialog is first painted, and answers it then,
// as a user answers it once it is in view, but at once: the time a user
// takes is no part of the program's. The answer is queued from the paint,
// so it comes when the dialog's whole first frame is drawn.
class DialogHand : public QObject
{
public:
    explicit DialogHand(const QString &port)
        : port(port)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !told && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window()->objectName() == QLatin1String("Dialog_select_conection")) {
            told = true;
            std::fputs("dialog painted\n", stdout);
            std::fflush(stdout);
            if (auto *tracing = dynamic_cast<TracingApplication *>(qApp))
                tracing->mark(QStringLiteral("dialog painted"));
            QTimer::singleShot(0, this, &DialogHand::answer);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void answer()
    {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("Dialog_select_conection")) {
            // Only the connection dialog is answered: anything else in
            // front is waited out.
            QTimer::singleShot(1, this, &DialogHand::answer);
            return;
        }
        if (auto *tracing = dynamic_cast<TracingApplication *>(qApp))
            tracing->mark(QStringLiteral("OK clicked"));
        dialog->findChild<QComboBox *>(QStringLiteral("comboBox_DIP"))->setEditText(port);
        dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    }

    const QString port;
    bool told = false;
};

// The configurator, with a hand that answers its connection dialog.
int runProgram(QApplication &app, const QString &port)
{
    DialogHand hand(port);
    app.installEventFilter(&hand);
    return runConfigurator(app);
}

} // namespace

class bench_StartUp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toFirstPoll();
    void timeline();
    void idleCpu();

private:
    QString prepareFolder(const QString &name) const;
    // Milliseconds from the process's start to its first paint (bare: both)
    // or to the first request and the first poll the gateway reads
    // (program); negative when it never came.
    struct Start {
        double dialogMs = -1;
        double firstRequestMs = -1;
        double firstPollMs = -1;
    };
    // With a trace, the child's timeline is written there and the
    // gateway's requests are told with their times.
    Start timeStart(const QString &program, const QString &folder, bool bare, const QString &trace = QString());
    QProcessEnvironment environmentFor(const QString &folder) const;

    QString workDir;
    EmulatedGateway gateway;
    // Of the traced start: when the gateway read each request, and its command.
    QList<QPair<double, quint8>> tracedRequests;
};

void bench_StartUp::initTestCase()
{
    workDir = QDir::current().absoluteFilePath(QStringLiteral("bench-startup-work"));
    QDir(workDir).removeRecursively();
    QVERIFY(QDir().mkpath(workDir));
    QVERIFY(gateway.open());
    QVERIFY(gateway.createLink(QDir(workDir).filePath(QStringLiteral("ttyGATEWAY"))));
    gateway.setScript(&EmulatedGateway::defaultAnswer);
}

QString bench_StartUp::prepareFolder(const QString &name) const
{
    const QString folder = QDir(workDir).filePath(name);
    QDir(folder).mkpath(QStringLiteral("log"));
    QDir(folder).mkpath(QStringLiteral("translate"));
    QDir(folder).mkpath(QStringLiteral("settings"));
    QDir(folder).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(QDir(folder).filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDir installed(QStringLiteral(TENVARA_WORK_DIR));
    QFile::copy(installed.filePath(QStringLiteral("codEP.txt")), QDir(folder).filePath(QStringLiteral("codEP.txt")));
    QFile::copy(installed.filePath(QStringLiteral("translate/main_ru.qm")),
                QDir(folder).filePath(QStringLiteral("translate/main_ru.qm")));
    return folder;
}

QProcessEnvironment bench_StartUp::environmentFor(const QString &folder) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(folder).filePath(QStringLiteral("settings")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir(folder).filePath(QStringLiteral("runtime")));
    return env;
}

bench_StartUp::Start bench_StartUp::timeStart(const QString &program, const QString &folder, bool bare,
                                              const QString &trace)
{
    gateway.clearRecords();
    QProcess process;
    // The started program's warnings are not the benchmark's output.
    process.setStandardErrorFile(trace.isEmpty() ? QProcess::nullDevice() : trace);
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = environmentFor(folder);
    if (!trace.isEmpty())
        env.insert(QStringLiteral("BENCH_STARTUP_TRACE"), QStringLiteral("1"));
    QEventLoop loop;
    Start start;
    QElapsedTimer clock;
    const auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
    QObject watcher;
    if (bare) {
        connect(&process, &QProcess::readyReadStandardOutput, &watcher, [&] {
            if (start.firstPollMs < 0 && process.readAllStandardOutput().contains("painted")) {
                start.firstRequestMs = start.firstPollMs = now();
                loop.quit();
            }
        });
    } else {
        connect(&process, &QProcess::readyReadStandardOutput, &watcher, [&] {
            if (start.dialogMs < 0 && process.readAllStandardOutput().contains("dialog painted"))
                start.dialogMs = now();
        });
        connect(&gateway, &EmulatedGateway::requestReceived, &watcher,
                [&](const EmulatedGateway::Request &request) {
                    if (!trace.isEmpty() && start.firstPollMs < 0)
                        tracedRequests.append({now(), request.command});
                    if (start.firstRequestMs < 0)
                        start.firstRequestMs = now();
                    if (start.firstPollMs < 0 && request.command == Command::Poll) {
                        start.firstPollMs = now();
                        loop.quit();
                    }
                });
    }
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
    clock.start();
    if (!trace.isEmpty())
        env.insert(QStringLiteral("BENCH_STARTUP_T0_NS"), QString::number(monotonicNs()));
    process.setProcessEnvironment(env);
    if (bare)
        process.start(program, program == QCoreApplication::applicationFilePath() ? QStringList{QStringLiteral("--bare")}
                                                                                : QStringList());
    else
        process.start(program, {QStringLiteral("--program"), gateway.portPath()});
    loop.exec();
    // The bare window ends by itself; the program is asked to end as a
    // user's close would end it. Killed, it would leave its port's lock
    // behind, and every next start would first clear that stale lock (a
    // few milliseconds that a normal start never spends).
    if (!bare)
        process.terminate();
    if (!process.waitForFinished(kLimitMs)) {
        process.kill();
        process.waitForFinished(kLimitMs);
    }
    return start;
}

namespace {

// The machine's load average over the last minute, as /proc/loadavg tells
// it: the figures of a shared machine mean little without it.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

} // namespace

void bench_StartUp::toFirstPoll()
{
    struct Kind {
        QString label;
        QString program;
        bool bare;
        QString folder;
        QList<double> ms; // to the first poll
        QList<double> firstRequestMs;
        QList<double> dialogMs;
        QList<double> ratios; // each turn's first poll / that turn's bare window
    };
    const QString self = QCoreApplication::applicationFilePath();
    const QString bareWindow = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_barewindow"));
    QList<Kind> kinds{{QStringLiteral("bare window"), bareWindow, true, prepareFolder(QStringLiteral("bare")), {}, {}, {}, {}},
                      {QStringLiteral("bare window in this binary"), self, true,
                       prepareFolder(QStringLiteral("bare-self")), {}, {}, {}, {}},
                      {QStringLiteral("program"), self, false, prepareFolder(QStringLiteral("program")), {}, {}, {}, {}}};
    const QString other = qEnvironmentVariable("BENCH_STARTUP_OTHER");
    if (!other.isEmpty())
        kinds.append(Kind{QStringLiteral("other build"), other, false,
                          prepareFolder(QStringLiteral("other")), {}, {}, {}, {}});

    // A first start of each makes its journal and warms the disk's cache.
    for (Kind &kind : kinds)
        timeStart(kind.program, kind.folder, kind.bare);
    const QByteArray loadBefore = loadAverage();

    const int asked = qEnvironmentVariableIntValue("BENCH_STARTUP_TURNS");
    const int turns = asked > 0 ? asked : kDefaultTurns;
    for (int turn = 0; turn < turns; ++turn) {
        QString line = QStringLiteral("turn %1:").arg(turn + 1);
        for (int k = 0; k < kinds.size(); ++k) {
            Kind &kind = kinds[(turn % 2 == 0) ? k : kinds.size() - 1 - k];
            const Start start = timeStart(kind.program, kind.folder, kind.bare);
            QVERIFY2(start.firstPollMs >= 0, qPrintable(kind.label + QStringLiteral(" did not get there")));
            kind.ms << start.firstPollMs;
            kind.firstRequestMs << start.firstRequestMs;
            kind.dialogMs << start.dialogMs;
        }
        for (Kind &kind : kinds) {
            kind.ratios << kind.ms.last() / kinds.at(0).ms.last();
            line += QStringLiteral(" %1 %2 ms;").arg(kind.label).arg(kind.ms.last(), 0, 'f', 0);
        }
        qInfo("%s", qPrintable(line));
    }
    qInfo("load average %s before the turns, %s after", loadBefore.constData(), loadAverage().constData());
    const double bare = median(kinds.at(0).ms);
    qInfo("median bare window: %.0f ms to its first paint", bare);
    for (const Kind &kind : std::as_const(kinds).mid(1)) {
        if (kind.bare) {
            qInfo("median %s: %.0f ms, %.2f x the bare window", qPrintable(kind.label), median(kind.ms),
                  median(kind.ms) / bare);
            continue;
        }
        qInfo("median %s: first poll %.0f ms, %.2f x the bare window (first request %.0f ms, %.2f x); "
              "median of the turns' first poll / bare window = %.2f",
              qPrintable(kind.label), median(kind.ms), median(kind.ms) / bare, median(kind.firstRequestMs),
              median(kind.firstRequestMs) / bare, median(kind.ratios));
        // A build whose hand does not tell of the dialog gives its first
        // poll only.
        if (median(kind.dialogMs) < 0)
            continue;
        const double ownDialog = median(kind.dialogMs) - kProbeWindowMs;
        const double ownPoll = median(kind.ms) - kProbeWindowMs;
        qInfo("median %s, its own time (less the probe's %.0f ms): to its connection dialog painted %.0f ms, "
              "%.2f x the bare window; to the first poll %.0f ms, %.2f x",
              qPrintable(kind.label), kProbeWindowMs, ownDialog, ownDialog / bare, ownPoll, ownPoll / bare);
    }
}

void bench_StartUp::timeline()
{
    const QString folder = prepareFolder(QStringLiteral("timeline"));
    const QString self = QCoreApplication::applicationFilePath();
    timeStart(self, folder, false);
    const QString trace = QDir(workDir).filePath(QStringLiteral("timeline.txt"));
    tracedRequests.clear();
    const Start start = timeStart(self, folder, false, trace);
    QVERIFY2(start.firstPollMs >= 0, "the program did not get there");
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<QPair<double, QString>> lines;
    // Each line: begin, duration (-1 for a mark), nesting, what.
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QStringList fields = line.split(QLatin1Char(' '));
        bool timed = false;
        const double begin = fields.value(0).toDouble(&timed);
        if (fields.size() < 4 || !timed)
            continue; // the program's own warnings
        const QString indent(2 * fields.at(2).toInt(), QLatin1Char(' '));
        const QString what = fields.mid(3).join(QLatin1Char(' '));
        lines.append({begin, fields.at(1).toDouble() < 0
                                 ? QStringLiteral("%1 %2").arg(begin, 8, 'f', 2).arg(indent + what)
                                 : QStringLiteral("%1 %2 (%3 ms)")
                                       .arg(begin, 8, 'f', 2)
                                       .arg(indent + what, fields.at(1))});
    }
    for (const auto &request : std::as_const(tracedRequests))
        lines.append({request.first, QStringLiteral("%1 == the gateway reads request 0x%2")
                                         .arg(request.first, 8, 'f', 2)
                                         .arg(request.second, 2, 16, QLatin1Char('0'))});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &line : std::as_const(lines))
        qInfo("%s", qPrintable(line.second));
    qInfo("dialog painted at %.1f ms, first request %.1f ms, first poll %.1f ms", start.dialogMs,
          start.firstRequestMs, start.firstPollMs);
}

namespace {

// User and system time of a process so far, in clock ticks; -1 when it is
// gone.
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The name in parentheses may hold blanks: the fields count from its end.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of the line (utime, stime); 3 (state) comes first here.
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

} // namespace

void bench_StartUp::idleCpu()
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_IDLE_SECONDS") ? qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS")
                                                                         : 60;
    // After the start-up's refresh of the device list and the tables.
    constexpr int kSettleMs = 10000;

    struct Run {
        QString label;
        QString program;
        bool bare;
        std::unique_ptr<EmulatedGateway> gateway;
        std::unique_ptr<QProcess> process;
        bool ready = false;
        int polls = 0;
        qint64 ticks = 0;
    };
    std::vector<Run> runs;
    runs.push_back({QStringLiteral("bare window"),
                    QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_barewindow")), true,
                    nullptr, nullptr});
    runs.push_back({QStringLiteral("program"), QCoreApplication::applicationFilePath(), false, nullptr, nullptr});
    const QString other = qEnvironmentVariable("BENCH_STARTUP_OTHER");
    if (!other.isEmpty())
        runs.push_back({QStringLiteral("other build"), other, false, nullptr, nullptr});

    QObject watcher;
    for (size_t i = 0; i < runs.size(); ++i) {
        Run &run = runs[i];
        const QString folder = prepareFolder(QStringLiteral("idle-%1").arg(i));
        run.process = std::make_unique<QProcess>();
        run.process->setStandardErrorFile(QProcess::nullDevice());
        run.process->setWorkingDirectory(folder);
        run.process->setProcessEnvironment(environmentFor(folder));
        if (run.bare) {
            connect(run.process.get(), &QProcess::readyReadStandardOutput, &watcher, [&run] {
                if (run.process->readAllStandardOutput().contains("painted"))
                    run.ready = true;
            });
            run.process->start(run.program, {QStringLiteral("--stay")});
            continue;
        }
        run.gateway = std::make_unique<EmulatedGateway>();
        QVERIFY(run.gateway->open());
        QVERIFY(run.gateway->createLink(QDir(folder).filePath(QStringLiteral("ttyGATEWAY"))));
        run.gateway->setScript(&EmulatedGateway::defaultAnswer);
        connect(run.gateway.get(), &EmulatedGateway::requestReceived, &watcher,
                [&run](const EmulatedGateway::Request &request) {
                    if (request.command == Command::Poll) {
                        run.ready = true;
                        ++run.polls;
                    }
                });
        run.process->start(run.program, {QStringLiteral("--program"), run.gateway->portPath()});
    }
    const auto allReady = [&runs] {
        return std::all_of(runs.begin(), runs.end(), [](const Run &run) { return run.ready; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allReady(), kLimitMs);
    QTest::qWait(kSettleMs);

    for (Run &run : runs) {
        run.ticks = cpuTicks(run.process->processId());
        run.polls = 0;
    }
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (Run &run : runs) {
        const qint64 now = cpuTicks(run.process->processId());
        QVERIFY2(now >= 0, qPrintable(run.label + QStringLiteral(" ended")));
        const double share = double(now - run.ticks) / tick / elapsed * 100.0;
        if (run.bare)
            qInfo("idle %s: %.2f %% of a core over %.0f s", qPrintable(run.label), share, elapsed);
        else
            qInfo("idle %s: %.2f %% of a core over %.0f s (%d polls, %.2f a second)", qPrintable(run.label), share,
                  elapsed, run.polls, run.polls / elapsed);
        run.process->kill();
        run.process->waitForFinished(kLimitMs);
    }
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("BENCH_STARTUP_TRACE")) {
        TracingApplication app(argc, argv);
        const int result = runProgram(app, app.arguments().value(2));
        app.mark(QStringLiteral("ended"));
        app.tell();
        return result;
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--bare"))
        return runBare(app);
    if (args.value(1) == QLatin1String("--program"))
        return runProgram(app, args.value(2));
    bench_StartUp bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_startup.moc"
