// What the journal costs the window and how fast its writer is, on disk:
// the working folder (and the journal in it) lies under the folder the
// benchmark is run from, never on a temporary file system.
//
// - pollAnswerShare: the frame path of one poll answer with 1, 10 and 25
//   event records (frame assembly, dispatch, decoders, event logger: text
//   log and journal), as a share of the answer's line time at 57600 baud.
// - stallWhileLocked: another program holds the journal for 10 s while poll
//   answers with 10 records come every 100 ms; the window's longest stall
//   (the longest gap of a 1 ms timer) and its longest answer.
// - writerThroughput: rows per second of the journal's writer against plain
//   SQLite doing the same per-row transactions with the same settings (WAL,
//   synchronous FULL, the insert prepared once), in turns, same run; and per
//   event, with the part the window's thread pays to hand a row over.
//
// Run by hand from a folder on the disk of interest, e.g. ./bench/bench_journal
#include "journalreader.h"
#include "median.h"
#include "pollanswers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QStorageInfo>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const char createTable[] =
    "create table if not exists log (name varchar(50), netAddr int, channel int, class int, "
    "signal varchar(50), time DATETIME, level int, PRIMARY KEY(netAddr, channel, signal, time))";

QDateTime startTime()
{
    return QDateTime::fromString(QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Plain SQLite through the same driver: the rows one transaction each, in
// a loop on this thread.
double plainRowsPerSecond(const QString &file, int rows)
{
    double rate = 0;
    const QString name = QStringLiteral("bench plain");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
        QSqlQuery setup(db);
        setup.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        setup.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        setup.exec(QLatin1String(createTable));
        QSqlQuery begin(db), insert(db), commit(db);
        begin.prepare(QStringLiteral("BEGIN IMMEDIATE"));
        insert.prepare(QStringLiteral("insert into log values(?, ?, ?, ?, ?, ?, ?)"));
        commit.prepare(QStringLiteral("COMMIT"));
        const QDateTime start = startTime();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < rows; ++i) {
            begin.exec();
            const QVariant values[7] = {QStringLiteral("Извещатель"), i, 1, 1, QStringLiteral("Событие"),
                                        log_db::timeText(start.addSecs(i)), QVariant(QMetaType::fromType<int>())};
            for (int v = 0; v < 7; ++v)
                insert.bindValue(v, values[v]);
            insert.exec();
            commit.exec();
        }
        rate = rows / (double(clock.nsecsElapsed()) / 1e9);
        begin = QSqlQuery(db);
        insert = QSqlQuery(db);
        commit = QSqlQuery(db);
        setup = QSqlQuery(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rate;
}

struct WriterRun {
    double rowsPerSecond = 0;
    double handOffUs = 0; // per row, on the calling (the window's) thread
};

// The journal's writer: the rows handed at once, timed until it is idle.
WriterRun writerRun(const QString &file, int rows)
{
    log_db store(file);
    store.waitForIdle(60000);
    const QDateTime start = startTime();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rows; ++i)
        store.addRecord(QStringLiteral("Извещатель"), i, 1, 1, QStringLiteral("Событие"), start.addSecs(i));
    const qint64 handOffNs = clock.nsecsElapsed();
    store.waitForIdle(600000);
    return WriterRun{rows / (double(clock.nsecsElapsed()) / 1e9), double(handOffNs) / rows / 1000.0};
}

} // namespace

class bench_Journal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pollAnswerShare_data();
    void pollAnswerShare();
    void stallWhileLocked();
    void writerThroughput();

private:
    QString workDir;
};

void bench_Journal::initTestCase()
{
    // Every working folder of the rigs goes here, on the disk the benchmark
    // runs from.
    workDir = QDir::current().absoluteFilePath(QStringLiteral("bench-journal-work"));
    QDir().mkpath(workDir);
    qputenv("TMPDIR", QFile::encodeName(workDir));
    const QStorageInfo storage(workDir);
    qInfo("working folders in %s (%s on %s)", qPrintable(workDir), storage.fileSystemType().constData(),
          qPrintable(storage.device()));
}

void bench_Journal::pollAnswerShare_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("1 record") << 1;
    QTest::newRow("10 records") << 10;
    QTest::newRow("25 records") << 25;
}

void bench_Journal::pollAnswerShare()
{
    QFETCH(int, records);
    PollAnswers answers(records);
    answers.journal()->waitForIdle(60000);
    // Two seconds' worth of answers at least three, at most 400.
    QList<double> costs;
    QElapsedTimer total;
    total.start();
    while (costs.size() < 400 && (costs.size() < 3 || total.elapsed() < 2000)) {
        QElapsedTimer clock;
        clock.start();
        answers.next();
        costs << double(clock.nsecsElapsed()) / 1000.0;
    }
    double sum = 0;
    for (double cost : std::as_const(costs))
        sum += cost;
    const double mean = sum / costs.size();
    const double worst = *std::max_element(costs.begin(), costs.end());
    qInfo("poll answer with %d records (%d bytes, %.0f us on the line at 57600 baud), %d answers: "
          "%.1f us per answer (%.1f %% of the line time), %.1f us per event, longest answer %.1f us",
          records, int(answers.frameBytes()), answers.lineUs(), int(costs.size()), mean,
          100.0 * mean / answers.lineUs(), mean / records, worst);
    // Not timed: the writer catches up before the next row.
    QElapsedTimer drain;
    drain.start();
    answers.journal()->waitForIdle(600000);
    qInfo("  the writer was done %.0f ms after the last answer", double(drain.elapsed()));
}

void bench_Journal::stallWhileLocked()
{
    PollAnswers answers(10);
    answers.journal()->waitForIdle(60000);
    JournalLock other(answers.journalFile());
    QVERIFY(other.hold());

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    qint64 longestAnswerNs = 0;
    int handled = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGapNs = qMax(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QElapsedTimer clock;
        clock.start();
        answers.next();
        longestAnswerNs = qMax(longestAnswerNs, clock.nsecsElapsed());
        ++handled;
    });
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    sinceTick.start();
    heartbeat.start(1);
    poll.start(100);
    loop.exec();
    poll.stop();
    heartbeat.stop();
    other.release();
    qInfo("journal held by another program for 10 s: %d answers with 10 records handled (of about 100), "
          "longest stall of the window %.1f ms, longest answer %.1f ms",
          handled, double(longestGapNs) / 1e6, double(longestAnswerNs) / 1e6);
    QElapsedTimer drain;
    drain.start();
    answers.journal()->waitForIdle(600000);
    qInfo("  the writer caught up %.0f ms after the lock was gone", double(drain.elapsed()));
}

void bench_Journal::writerThroughput()
{
    // A shared disk's speed wanders by a factor of ten within seconds: the
    // two take turns, in alternating order, and each turn's ratio counts.
    QTemporaryDir dir;
    const double probe = plainRowsPerSecond(dir.filePath(QStringLiteral("probe.db")), 100);
    const int rows = qBound(100, int(probe * 1.5), 20000);
    QList<double> plain;
    QList<double> writer;
    QList<double> handOff;
    QList<double> ratios;
    for (int turn = 0; turn < 7; ++turn) {
        const QString plainFile = dir.filePath(QStringLiteral("plain%1.db").arg(turn));
        const QString writerFile = dir.filePath(QStringLiteral("writer%1.db").arg(turn));
        WriterRun run;
        if (turn % 2 == 0) {
            plain << plainRowsPerSecond(plainFile, rows);
            run = writerRun(writerFile, rows);
        } else {
            run = writerRun(writerFile, rows);
            plain << plainRowsPerSecond(plainFile, rows);
        }
        writer << run.rowsPerSecond;
        handOff << run.handOffUs;
        ratios << plain.last() / writer.last();
        qInfo("turn %d, %d rows: plain SQLite %.0f rows/s, journal writer %.0f rows/s, plain / writer = %.2f",
              turn + 1, rows, plain.last(), writer.last(), ratios.last());
    }
    qInfo("median: plain SQLite %.0f rows/s, journal writer %.0f rows/s; median of the turns' plain / writer = %.2f",
          median(plain), median(writer), median(ratios));
    // Per event: what the disk takes either way, and what the window pays.
    const double plainUs = 1e6 / median(plain);
    qInfo("per event: plain SQLite %.1f us on the thread that inserts; the journal %.1f us on its writer's "
          "thread and %.2f us on the window's (%.4f of plain SQLite's)",
          plainUs, 1e6 / median(writer), median(handOff), median(handOff) / plainUs);
}

QTEST_MAIN(bench_Journal)
#include "bench_journal.moc"
