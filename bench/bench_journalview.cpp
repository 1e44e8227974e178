// The journal page on a journal of a year: 1,000,000 generated rows in the
// working folder (bench-journalview-work/journal.db, made once and kept for
// the next run), each figure next to the same statement run through plain
// SQLite (its C API, a connection of its own, no model, no page) on the
// same file in the same run, in alternating turns.
//
// - firstPage: "Загрузить" until the table holds its first rows, with the
//   default filter (noise hidden) and with a channel filter, against plain
//   SQLite on a connection kept open from one turn to the next, as the
//   page keeps its model's, running the statement and reading as many rows
//   as text; and from the click to the page painted on the screen, the
//   page shown (offscreen), against the same. Plain SQLite opening the
//   file each time and Qt's SQLite driver are printed beside them.
// - exportAll: the text and the HTML export of every row (noise shown: no
//   condition), time and peak memory, against plain SQLite iterating the
//   same rows and reading every value as text, and through Qt's driver. The
//   export's time includes the file's commit to disk, which is shown apart;
//   the fair reference is plain SQLite reading every row as text and then
//   writing the export's very bytes (copied from its file, in 64 KiB
//   pieces) to a file of its own, synced and committed the same way.
//   Peak memory is the process's resident high-water mark, reset before
//   each turn.
//
// Run by hand from a folder on the disk of interest, e.g.
// ./bench/bench_journalview; memory is only meaningful without sanitizers.
#include "journal/log_db.h"
#include "journal/logwidget.h"
#include "ui_logwidget.h"

#include "median.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTableView>
#include <QtTest>

#include "paintcount.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int journalRows = 1000000;
constexpr int turns = 21;

// Resident set: now and the high-water mark since the last reset, in MB.
double statusMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Plain
{
    explicit Plain(const QString &file)
        : name(QStringLiteral("bench plain"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
    }
    ~Plain()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QString name;
};

// Plain SQLite through Qt's driver: the statement on a fresh connection,
// `rows` rows read (all of them for -1), every value as text. Returns how
// many came.
qint64 driverRun(const QString &file, const JournalFilter &filter, qint64 rows)
{
    qint64 seen = 0;
    Plain plain(file);
    {
        QSqlQuery query(QSqlDatabase::database(plain.name, false));
        query.setForwardOnly(true);
        query.prepare(log_db::selectStatement(logWidget::viewColumns, filter));
        for (const QVariant &value : filter.values)
            query.addBindValue(value);
        query.exec();
        qint64 length = 0;
        while ((rows < 0 || seen < rows) && query.next()) {
            for (int column = 0; column < 7; ++column)
                length += query.value(column).toString().size();
            ++seen;
        }
        Q_UNUSED(length);
    }
    return seen;
}

// Plain SQLite through its C API: the statement on db, `rows` rows read
// (all of them for -1), every value read as text (UTF-8, as SQLite keeps
// it). Returns how many came, -1 when the statement failed.
qint64 plainSelect(sqlite3 *db, const JournalFilter &filter, qint64 rows)
{
    const QByteArray sql = log_db::selectStatement(logWidget::viewColumns, filter).toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        return -1;
    for (int i = 0; i < filter.values.size(); ++i) {
        const QVariant &value = filter.values.at(i);
        const int at = i + 1;
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(statement, at, value.toLongLong());
            break;
        default:
            if (value.isNull()) {
                sqlite3_bind_null(statement, at);
            } else {
                const QByteArray text = value.toString().toUtf8();
                sqlite3_bind_text(statement, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
    }
    qint64 seen = 0;
    qint64 length = 0;
    while ((rows < 0 || seen < rows) && sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < 7; ++column) {
            sqlite3_column_text(statement, column);
            length += sqlite3_column_bytes(statement, column);
        }
        ++seen;
    }
    Q_UNUSED(length);
    sqlite3_finalize(statement);
    return seen;
}

// The same on a fresh connection, opened and closed around it.
qint64 plainRun(const QString &file, const JournalFilter &filter, qint64 rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    const qint64 seen = plainSelect(db, filter, rows);
    sqlite3_close(db);
    return seen;
}

// A read-only connection of the C API kept open from one turn to the next,
// as the journal page keeps its model's.
class KeptConnection
{
public:
    explicit KeptConnection(const QString &file)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~KeptConnection() { sqlite3_close(db); }
    qint64 select(const JournalFilter &filter, qint64 rows) { return db ? plainSelect(db, filter, rows) : -1; }

private:
    sqlite3 *db = nullptr;
};

// Writes the bytes of source to target, as they come in pieces, and syncs
// them to the disk as the export's file is: what writing and syncing the
// export's bytes costs without making them.
bool writeSameBytes(const QString &source, const QString &target)
{
    QFile from(source);
    QSaveFile to(target);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = from.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (to.write(chunk.constData(), n) != n)
            return false;
    }
    return to.commit();
}

} // namespace

class bench_JournalView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstPage_data();
    void firstPage();
    void exportAll_data();
    void exportAll();

private:
    QString workDir;
    QString journalFile;
};

void bench_JournalView::initTestCase()
{
    workDir = QDir::current().absoluteFilePath(QStringLiteral("bench-journalview-work"));
    QDir().mkpath(workDir);
    journalFile = QDir(workDir).filePath(QStringLiteral("journal.db"));
    const QStorageInfo storage(workDir);
    qInfo("journal %s (%s on %s)", qPrintable(journalFile), storage.fileSystemType().constData(),
          qPrintable(storage.device()));

    qint64 present = 0;
    if (QFile::exists(journalFile)) {
        Plain plain(journalFile);
        QSqlQuery count(QSqlDatabase::database(plain.name, false));
        if (count.exec(QStringLiteral("select count(*) from log")) && count.next())
            present = count.value(0).toLongLong();
    }
    if (present == journalRows) {
        qInfo("the journal of %d rows is there from an earlier run", journalRows);
        return;
    }

    QFile::remove(journalFile);
    QElapsedTimer clock;
    clock.start();
    {
        // The table, its index and WAL mode as the program makes them.
        log_db store(journalFile);
        QVERIFY(store.waitForIdle(60000));
    }
    const QString name = QStringLiteral("bench fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(journalFile);
        QVERIFY(db.open());
        // A year of events, one every 31.5 s on average: every class and
        // channel, about a tenth of them noise and a twentieth level
        // differences, half of them with a level.
        const char *const names[5] = {"Координатор радиосети", "Извещатель ИК", "Оповещатель звуковой",
                                      "Брелок четырёхкнопочный", "Датчик температуры"};
        const char *const signals_[] = {"Вскрыт", "Закрыт", "Тревога", "Норма ОП", "Неисправность РП", "Норма РП",
                                        "Нажата кнопка 1(Тревога)", "Уровень сигнала 140", "Обрыв", "КЗ",
                                        "Восстановление", "Индикация опознавания"};
        QRandomGenerator random(20240301);
        QDateTime time = QDateTime::fromString(QStringLiteral("2023-03-01 00:00:00"),
                                               QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QSqlQuery insert(db);
        QVERIFY(db.transaction());
        QVERIFY(insert.prepare(QStringLiteral("insert into log values(?, ?, ?, ?, ?, ?, ?)")));
        for (int i = 0; i < journalRows; ++i) {
            time = time.addSecs(1 + random.bounded(62));
            const int deviceClass = random.bounded(5);
            const int channel = 1 + random.bounded(64);
            const int kind = random.bounded(20);
            QString signal;
            if (kind < 2)
                signal = QStringLiteral("Помеха %1").arg(100 + random.bounded(100));
            else if (kind == 2)
                signal = QStringLiteral("Разница: %1 ср. уровень по каналам: %2")
                             .arg(random.bounded(40) - 20)
                             .arg(120 + random.bounded(60));
            else
                signal = QString::fromUtf8(signals_[random.bounded(int(std::size(signals_)))]);
            insert.bindValue(0, QString::fromUtf8(names[deviceClass]));
            insert.bindValue(1, 1 + random.bounded(124));
            insert.bindValue(2, channel);
            insert.bindValue(3, deviceClass);
            insert.bindValue(4, signal);
            insert.bindValue(5, log_db::timeText(time));
            insert.bindValue(6, random.bounded(2) ? QVariant(100 + random.bounded(150))
                                                  : QVariant(QMetaType::fromType<int>()));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
        insert = QSqlQuery();
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    qInfo("generated %d rows in %.1f s, %.0f MB", journalRows, clock.elapsed() / 1000.0,
          QFileInfo(journalFile).size() / 1e6);
}

void bench_JournalView::firstPage_data()
{
    QTest::addColumn<QStringList>("ticks"); // "checkBox_ch" ticks, "comboBox_ch=17" chooses
    QTest::newRow("default filter") << QStringList();
    QTest::newRow("channel filter") << QStringList{"checkBox_ch", "comboBox_ch=17"};
}

void bench_JournalView::firstPage()
{
    QFETCH(QStringList, ticks);
    log_db store(journalFile);
    QVERIFY(store.waitForIdle(60000));
    logWidget page({}, [&store] { return &store; }, nullptr);
    for (const QString &tick : ticks) {
        if (tick.contains(QLatin1Char('='))) {
            auto *combo = page.findChild<QComboBox *>(tick.section(QLatin1Char('='), 0, 0));
            combo->setCurrentIndex(combo->findText(tick.section(QLatin1Char('='), 1)));
        } else {
            page.findChild<QCheckBox *>(tick)->setChecked(true);
        }
    }
    const JournalFilter filter = page.buildFilter();
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    PaintCount paints(page.tableView()->viewport());
    KeptConnection kept(journalFile);

    // Page filled, page painted, kept C API, fresh C API, driver.
    constexpr int kinds = 5;
    QList<double> times[kinds];
    QList<double> filledRatios, paintedRatios;
    int shown = 0;
    for (int turn = 0; turn < turns; ++turn) {
        double ms[kinds] = {};
        // One way, then the other way round.
        for (int step = 0; step < kinds; ++step) {
            const int which = (turn % 2 == 0) ? step : kinds - 1 - step;
            // What the window does between two clicks: all painted.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            paints.count = 0;
            QElapsedTimer clock;
            clock.start();
            if (which == 0) {
                page.ui->but->click();
                shown = page.tableView()->model()->rowCount();
            } else if (which == 1) {
                page.ui->but->click();
                while (paints.count == 0 && clock.elapsed() < 60000)
                    QCoreApplication::processEvents();
                QVERIFY(paints.count > 0);
            } else if (which == 2) {
                QVERIFY(kept.select(filter, qMax(shown, 1)) > 0);
            } else if (which == 3) {
                QVERIFY(plainRun(journalFile, filter, qMax(shown, 1)) > 0);
            } else {
                driverRun(journalFile, filter, qMax(shown, 1));
            }
            ms[which] = clock.nsecsElapsed() / 1e6;
        }
        for (int kind = 0; kind < kinds; ++kind)
            times[kind] << ms[kind];
        filledRatios << ms[0] / ms[2];
        paintedRatios << ms[1] / ms[2];
    }
    QVERIFY(shown > 0);
    qInfo("first page (%d rows) of %d, medians of %d turns: page filled %.2f ms, page painted from the click "
          "%.2f ms, plain SQLite on a connection kept open %.2f ms; median of the turns' filled / plain = %.2f, "
          "painted / plain = %.2f; plain SQLite opening the file each time %.2f ms, Qt's driver so %.2f ms",
          shown, journalRows, turns, median(times[0]), median(times[1]), median(times[2]), median(filledRatios),
          median(paintedRatios), median(times[3]), median(times[4]));
}

void bench_JournalView::exportAll_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("text") << "export.txt";
    QTest::newRow("html") << "export.html";
}

void bench_JournalView::exportAll()
{
    QFETCH(QString, name);
    log_db store(journalFile);
    QVERIFY(store.waitForIdle(60000));
    logWidget page({}, [&store] { return &store; }, nullptr);
    page.ui->chckBx_Noize->setChecked(true);
    page.ui->but->click();
    const JournalFilter filter = page.buildFilter();
    QVERIFY(filter.condition.isEmpty());
    const QString path = QDir(workDir).filePath(name);
    const bool html = name.endsWith(QLatin1String(".html"));

    // Fewer turns: each one is a pass over the whole journal.
    const int exportTurns = 3;
    QList<double> ours, plain, driver, ratios, driverRatios, oursPeak, plainPeak, commits, same, sameRatios;
    const QString samePath = path + QStringLiteral(".same");
    const double before = statusMb("VmRSS:");
    for (int turn = 0; turn < exportTurns; ++turn) {
        double oursMs = 0;
        double plainMs = 0;
        double driverMs = 0;
        double commitMs = 0;
        double sameMs = 0;
        // Export, C API, C API writing the same bytes, driver; then the
        // other way round. The first turn starts with the export, whose
        // file the third copies.
        for (int step = 0; step < 4; ++step) {
            const int which = (turn % 2 == 0) ? step : 3 - step;
            QElapsedTimer clock;
            resetPeak();
            clock.start();
            if (which == 0) {
                QSaveFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                const QString error = html ? page.exportHtml(file) : page.exportText(file);
                QVERIFY2(error.isEmpty(), qPrintable(error));
                const qint64 written = clock.nsecsElapsed();
                QVERIFY(file.flush() && file.commit());
                oursMs = clock.nsecsElapsed() / 1e6;
                commitMs = (clock.nsecsElapsed() - written) / 1e6;
                oursPeak << statusMb("VmHWM:");
            } else if (which == 1) {
                QCOMPARE(plainRun(journalFile, filter, -1), qint64(journalRows));
                plainMs = clock.nsecsElapsed() / 1e6;
                plainPeak << statusMb("VmHWM:");
            } else if (which == 2) {
                QCOMPARE(plainRun(journalFile, filter, -1), qint64(journalRows));
                QVERIFY(writeSameBytes(path, samePath));
                sameMs = clock.nsecsElapsed() / 1e6;
            } else {
                QCOMPARE(driverRun(journalFile, filter, -1), qint64(journalRows));
                driverMs = clock.nsecsElapsed() / 1e6;
            }
        }
        ours << oursMs;
        plain << plainMs;
        driver << driverMs;
        commits << commitMs;
        same << sameMs;
        sameRatios << oursMs / sameMs;
        ratios << oursMs / plainMs;
        driverRatios << oursMs / driverMs;
        qInfo("turn %d: export %.0f ms (the file's commit to disk %.0f ms of it), plain SQLite reading %.0f ms, "
              "and writing and syncing the same bytes %.0f ms, export / that = %.2f; through Qt's driver %.0f ms",
              turn + 1, oursMs, commitMs, plainMs, sameMs, sameRatios.last(), driverMs);
    }
    // The file is there to be looked at: one line per row and the head.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    qint64 lines = 0;
    while (!file.atEnd()) {
        file.readLine();
        ++lines;
    }
    QFile::remove(samePath);
    qInfo("%s export of %d rows (%.0f MB, %lld lines): %.0f ms (the file's commit %.0f ms of it) against plain "
          "SQLite reading the rows and writing and syncing the same bytes %.0f ms (medians), median of the turns' "
          "export / that = %.2f; plain SQLite reading alone %.0f ms, export / reading = %.2f; through Qt's driver "
          "%.0f ms, export / driver = %.2f; "
          "peak resident memory %.0f MB during the export, %.0f MB during plain SQLite, %.0f MB before",
          html ? "HTML" : "text", journalRows, QFileInfo(path).size() / 1e6, lines, median(ours), median(commits),
          median(same), median(sameRatios), median(plain), median(ratios), median(driver), median(driverRatios),
          median(oursPeak), median(plainPeak), before);
}

QTEST_MAIN(bench_JournalView)
#include "bench_journalview.moc"
