// The journal store: the table it makes (columns, key, time index), what a
// row looks like after it went in and came back (quotes, Cyrillic, NULL
// levels, the one-event-per-second key), filtered selects as the journal view
// runs them, clearing, reopening, and the failures a user meets: a missing
// folder, a file that is no database, a journal locked by another program,
// a table whose own constraints refuse rows that are no duplicates (kept,
// never counted written), more rows kept than the limit, a close while rows
// wait and their hand-over to the next journal, a writer killed mid-burst. Rows are read back as the user reads them, from the cells of a
// table view, and with a second connection where the stored value itself
// matters, always after the store's writer has gone idle. Files live in
// temporary folders; error boxes are answered through ModalDriver. Every Qt
// warning fails the test, among them "connection is still in use".
#include "journal/log_db.h"

#include "committedcount.h"
#include "filecontent.h"
#include "journalreader.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString viewColumns = QStringLiteral("name, netaddr, channel, class, signal, time, level ");

// Twice the suite's limit: the writer commits one transaction per row on a
// busy disk.
constexpr int idleMs = 2 * ConditionWaitMs;

QDateTime at(const char *text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Opens a store the way the monitor does and answers every box that comes up
// with Yes, keeping what it showed.
struct OpenedStore
{
    std::unique_ptr<log_db> store;
    QStringList boxes; // "title|text|buttons|icon" per box
};

OpenedStore openStore(const QString &path)
{
    OpenedStore opened;
    ModalDriver driver;
    for (int i = 0; i < 2; ++i) {
        driver.then([&opened](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            const bool onlyYes = box->standardButtons() == QMessageBox::Yes;
            const bool critical = box->icon() == QMessageBox::Critical;
            opened.boxes << box->windowTitle() + '|' + box->text() + '|' + (onlyYes ? "Yes" : "other buttons")
                    + '|' + (critical ? "critical" : "other icon");
            if (QAbstractButton *yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->reject();
            return true;
        });
    }
    opened.store = std::make_unique<log_db>(path);
    // The journal opens on the writer's thread; its box comes up once the
    // store takes the writer's report.
    opened.store->waitForIdle(idleMs);
    return opened;
}

// Rows of a statement run on a connection of its own, next to the store's.
QList<QStringList> readBack(const QString &file, const QString &statement)
{
    return journalQuery(file, statement);
}

QStringList cells(const QAbstractItemModel *model, int row)
{
    QStringList texts;
    for (int column = 0; column < model->columnCount(); ++column)
        texts << model->index(row, column).data().toString();
    return texts;
}

QList<QStringList> allCells(QTableView &view)
{
    QList<QStringList> rows;
    QAbstractItemModel *model = view.model();
    if (!model)
        return rows;
    // Bounded: a model that claims more rows forever would hang the export.
    for (int batch = 0; batch < 1000 && model->canFetchMore(QModelIndex()); ++batch)
        model->fetchMore(QModelIndex());
    for (int row = 0; row < model->rowCount(); ++row)
        rows << cells(model, row);
    if (model->canFetchMore(QModelIndex()))
        rows << QStringList{QStringLiteral("<fetching never ends>")};
    return rows;
}

} // namespace

class tst_LogDb : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void freshInstallCreatesFolderAndTable();
    void textsComeBackExactly_data();
    void textsComeBackExactly();
    void timeTextOfAMoment_data();
    void timeTextOfAMoment();
    void levelBelowOneIsNull_data();
    void levelBelowOneIsNull();
    void selectFiltersAndOrdersByTime_data();
    void selectFiltersAndOrdersByTime();
    void oneEventPerSecond_data();
    void oneEventPerSecond();
    void clearEmptiesTheTable_data();
    void clearEmptiesTheTable();
    void reopeningKeepsRows();
    void unusableFileShowsErrorAndStaysUntouched_data();
    void unusableFileShowsErrorAndStaysUntouched();
    void journalIsKeptInWalMode_data();
    void journalIsKeptInWalMode();
    void lockedJournalKeepsRowsUntilItIsFree();
    void rowsPastTheKeepLimitAreCounted();
    void rowRefusedByAnotherConstraintIsKept_data();
    void rowRefusedByAnotherConstraintIsKept();
    void rowsLeftAtTheCloseAreHandedOver();
    void closingWritesWhatIsKept_data();
    void closingWritesWhatIsKept();
    void killedWriterLosesNoCommittedRow();
    void modelsGoWithTheStore();
    void loadSeesRowsCommittedWhileAViewFetches_data();
    void loadSeesRowsCommittedWhileAViewFetches();
};

void tst_LogDb::init()
{
    // Catches "connection is still in use", "duplicate connection name" and
    // "database not open" as well as anything else Qt complains about.
    // The offscreen platform's own note when a box is shown is the exception.
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$)")));
}

void tst_LogDb::freshInstallCreatesFolderAndTable()
{
    ProgramEnvironment environment;
    QVERIFY(QDir(environment.filePath("log")).removeRecursively());

    OpenedStore opened = openStore(QStringLiteral("log/Base.db"));
    QCOMPARE(opened.boxes, QStringList());
    QVERIFY(opened.store->isOpen());
    opened.store.reset();

    const QString file = environment.filePath("log/Base.db");
    QVERIFY(QFileInfo(file).isFile());
    // cid, name, declared type, not null, default, position in the key
    const QList<QStringList> expectedColumns = {
        {"0", "name", "VARCHAR(50)", "0", "", "0"}, {"1", "netAddr", "INT", "0", "", "1"},
        {"2", "channel", "INT", "0", "", "2"},      {"3", "class", "INT", "0", "", "0"},
        {"4", "signal", "VARCHAR(50)", "0", "", "3"}, {"5", "time", "DATETIME", "0", "", "4"},
        {"6", "level", "INT", "0", "", "0"},
    };
    QCOMPARE(readBack(file, "select cid, name, upper(type), \"notnull\", ifnull(dflt_value, ''), pk "
                            "from pragma_table_info('log')"),
             expectedColumns);
    QCOMPARE(readBack(file, "select type, name from sqlite_master where tbl_name = 'log' and type = 'table'"),
             QList<QStringList>({{"table", "log"}}));

    // An index whose only column is time, besides the key's own.
    QList<QStringList> timeIndexes;
    const QList<QStringList> indexes =
        readBack(file, "select name from sqlite_master where type = 'index' and tbl_name = 'log'");
    for (const QStringList &index : indexes) {
        if (readBack(file, "PRAGMA index_info(" + index.first() + ")") == QList<QStringList>({{"0", "5", "time"}}))
            timeIndexes << index;
    }
    QCOMPARE(timeIndexes.size(), 1);
}

void tst_LogDb::textsComeBackExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");

    QTest::newRow("quotes") << QString::fromUtf8("Извещатель \"ИК\" 'окно'") << QString::fromUtf8("Тревога' OR '1'='1");
    QTest::newRow("statement in text") << QStringLiteral("x'); DROP TABLE log; --")
                                       << QString::fromUtf8("Вскрытие корпуса\"; --");
    QTest::newRow("longer than declared")
        << QString::fromUtf8("Датчик ").repeated(12) << QString::fromUtf8("Помеха ").repeated(20);
    QTest::newRow("empty cell texts") << QString() << QString();
}

void tst_LogDb::textsComeBackExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, signal);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    QVERIFY(opened.store->isOpen());

    QVERIFY(opened.store->addRecord(name, 17, 3, 1, signal, at("2024-03-01 14:03:07"), 170));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QCOMPARE(readBack(file, "select typeof(name), typeof(signal), length(name), length(signal) from log"),
             QList<QStringList>({{"text", "text", QString::number(name.size()), QString::number(signal.size())}}));
    // Found by its own text through a bound value, like the view's filters
    // (which bind what the user typed, never a null text).
    const auto typed = [](const QString &text) { return text.isNull() ? QStringLiteral("") : text; };
    QTableView view;
    opened.store->showRecords(&view, viewColumns, {"signal = ? AND name = ?", {typed(signal), typed(name)}});
    QCOMPARE(allCells(view),
             QList<QStringList>({{name, "17", "3", "1", signal, "2024-03-01 14:03:07", "170"}}));
}

void tst_LogDb::timeTextOfAMoment_data()
{
    // The text of the time column, which the view's time filter compares
    // as text: fixed width, ASCII digits, leading zeros.
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");

    const auto moment = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
    };
    QTest::newRow("single digits everywhere") << moment(2024, 3, 1, 4, 5, 6, 7) << "2024-03-01 04:05:06";
    QTest::newRow("last second of a year") << moment(2025, 12, 31, 23, 59, 59, 999) << "2025-12-31 23:59:59";
    QTest::newRow("a year of three digits") << moment(999, 1, 1, 0, 0, 0, 0) << "0999-01-01 00:00:00";
    QTest::newRow("the editors' earliest date") << moment(1752, 9, 14, 0, 0, 0, 0) << "1752-09-14 00:00:00";
    QTest::newRow("no moment") << QDateTime() << "";
}

void tst_LogDb::timeTextOfAMoment()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    QCOMPARE(log_db::timeText(moment), text);
}

void tst_LogDb::levelBelowOneIsNull_data()
{
    QTest::addColumn<bool>("given");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("storedType");
    QTest::addColumn<QString>("cellText");

    QTest::newRow("absent") << false << 0 << "null" << "";
    QTest::newRow("zero") << true << 0 << "null" << "";
    QTest::newRow("negative") << true << -1 << "null" << "";
    QTest::newRow("far negative") << true << -200 << "null" << "";
    QTest::newRow("one") << true << 1 << "integer" << "1";
    QTest::newRow("strong") << true << 255 << "integer" << "255";
}

void tst_LogDb::levelBelowOneIsNull()
{
    QFETCH(bool, given);
    QFETCH(int, level);
    QFETCH(QString, storedType);
    QFETCH(QString, cellText);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);

    const QString signal = QString::fromUtf8("Норма");
    if (given)
        opened.store->addRecord("ИПР", 4, 2, 1, signal, at("2024-03-01 10:00:00"), level);
    else
        opened.store->addRecord("ИПР", 4, 2, 1, signal, at("2024-03-01 10:00:00"));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QCOMPARE(readBack(file, "select typeof(level), ifnull(level, '') from log"),
             QList<QStringList>({{storedType, cellText}}));
    QTableView view;
    opened.store->showRecords(&view, viewColumns, {});
    QCOMPARE(allCells(view), QList<QStringList>({{"ИПР", "4", "2", "1", signal, "2024-03-01 10:00:00", cellText}}));
}

void tst_LogDb::selectFiltersAndOrdersByTime_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QStringList>("times"); // of the rows shown, top to bottom
    QTest::addColumn<bool>("fails");

    QTest::newRow("no condition") << QString() << QVariantList()
                                  << QStringList{"2024-02-28 23:59:59", "2024-03-01 08:00:00", "2024-03-01 09:30:00",
                                                 "2024-03-01 12:00:00", "2024-03-02 00:00:00"} << false;
    QTest::newRow("channel") << "channel=?" << QVariantList{2}
                             << QStringList{"2024-03-01 08:00:00", "2024-03-01 12:00:00"} << false;
    QTest::newRow("date range") << "time BETWEEN ? AND ?"
                                << QVariantList{"2024-03-01 00:00:00", "2024-03-01 23:59:59"}
                                << QStringList{"2024-03-01 08:00:00", "2024-03-01 09:30:00", "2024-03-01 12:00:00"}
                                << false;
    QTest::newRow("address and class") << "netAddr=? AND class=?" << QVariantList{7, 2}
                                       << QStringList{"2024-02-28 23:59:59", "2024-03-02 00:00:00"} << false;
    QTest::newRow("address, class and channel") << "netAddr=? AND class=? AND channel=?" << QVariantList{7, 2, 4}
                                                << QStringList{"2024-02-28 23:59:59"} << false;
    QTest::newRow("signal level") << "level<>0" << QVariantList()
                                  << QStringList{"2024-02-28 23:59:59", "2024-03-01 12:00:00"} << false;
    QTest::newRow("noise hidden") << "signal NOT LIKE 'Помеха %' AND signal NOT LIKE 'Разница: %'" << QVariantList()
                                  << QStringList{"2024-02-28 23:59:59", "2024-03-01 08:00:00", "2024-03-02 00:00:00"}
                                  << false;
    QTest::newRow("quote in value") << "signal=?" << QVariantList{"Помеха 'сильная'"}
                                    << QStringList{"2024-03-01 12:00:00"} << false;
    QTest::newRow("nothing matches") << "channel=?" << QVariantList{99} << QStringList() << false;
    QTest::newRow("unknown column") << "nosuch=?" << QVariantList{1} << QStringList() << true;
    QTest::newRow("value missing") << "channel=? AND netAddr=?" << QVariantList{2} << QStringList() << true;
}

void tst_LogDb::selectFiltersAndOrdersByTime()
{
    QFETCH(QString, condition);
    QFETCH(QVariantList, values);
    QFETCH(QStringList, times);
    QFETCH(bool, fails);
    QTemporaryDir dir;
    OpenedStore opened = openStore(dir.filePath("Base.db"));
    log_db &store = *opened.store;

    // Added out of time order on purpose.
    store.addRecord("ИК", 5, 2, 1, "Помеха 'сильная'", at("2024-03-01 12:00:00"), 130);
    store.addRecord("ИК", 5, 3, 1, "Разница: 12", at("2024-03-01 09:30:00"));
    store.addRecord("Реле", 7, 1, 2, "Норма", at("2024-03-02 00:00:00"));
    store.addRecord("ИК", 5, 2, 1, "Тревога", at("2024-03-01 08:00:00"), 0);
    store.addRecord("Реле", 7, 4, 2, "Нет связи", at("2024-02-28 23:59:59"), 201);
    QVERIFY(store.waitForIdle(idleMs));

    QTableView view;
    QSignalSpy errors(&store, &log_db::databaseError);
    store.showRecords(&view, viewColumns, {condition, values});
    QCOMPARE(errors.size(), fails ? 1 : 0);
    QAbstractItemModel *model = view.model();
    QVERIFY(model);
    if (fails) {
        QCOMPARE(allCells(view), QList<QStringList>());
        return;
    }

    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Имя", "Сетевой\nадрес", "Канал", "Класс", "Сигнал", "Время", "Уровень\nсигнала"}));

    QStringList shown;
    for (const QStringList &row : allCells(view))
        shown << row.at(5);
    QCOMPARE(shown, times);
    QVERIFY(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable) == false);
}

void tst_LogDb::oneEventPerSecond_data()
{
    QTest::addColumn<int>("netAddr");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("rows");

    QTest::newRow("same second") << 9 << 1 << "Тревога" << "2024-03-01 10:00:00" << 1;
    QTest::newRow("next second") << 9 << 1 << "Тревога" << "2024-03-01 10:00:01" << 2;
    QTest::newRow("other channel") << 9 << 2 << "Тревога" << "2024-03-01 10:00:00" << 2;
    QTest::newRow("other address") << 10 << 1 << "Тревога" << "2024-03-01 10:00:00" << 2;
    QTest::newRow("other text") << 9 << 1 << "Норма" << "2024-03-01 10:00:00" << 2;
}

void tst_LogDb::oneEventPerSecond()
{
    QFETCH(int, netAddr);
    QFETCH(int, channel);
    QFETCH(QString, signal);
    QFETCH(QString, time);
    QFETCH(int, rows);
    QTemporaryDir dir;
    OpenedStore opened = openStore(dir.filePath("Base.db"));

    QVERIFY(opened.store->addRecord("Первый", 9, 1, 1, "Тревога", at("2024-03-01 10:00:00"), 100));
    // Milliseconds do not count: the stored time has whole seconds.
    QDateTime second = at(time.toLatin1().constData()).addMSecs(999);
    QVERIFY(opened.store->addRecord("Второй", netAddr, channel, 3, signal, second, 200));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QTableView view;
    opened.store->showRecords(&view, viewColumns, {});
    const QList<QStringList> shown = allCells(view);
    QCOMPARE(shown.size(), rows);
    // The first event stays as it was; a duplicate never replaces it.
    QCOMPARE(shown.first(), QStringList({"Первый", "9", "1", "1", "Тревога", "2024-03-01 10:00:00", "100"}));
}

void tst_LogDb::clearEmptiesTheTable_data()
{
    QTest::addColumn<int>("rows");

    QTest::newRow("few rows") << 3;
    // More than the model fetches at once: its select is still running while
    // the journal view clears.
    QTest::newRow("rows still being fetched") << 600;
}

void tst_LogDb::clearEmptiesTheTable()
{
    QFETCH(int, rows);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    log_db &store = *opened.store;
    const QDateTime start = at("2024-03-01 00:00:00");
    for (int i = 0; i < rows; ++i)
        store.addRecord("ИК", 1, 1, 1, "Тревога", start.addSecs(i), i + 1);
    QVERIFY(store.waitForIdle(idleMs));

    QTableView view;
    store.showRecords(&view, viewColumns, {});
    QCOMPARE(view.model()->index(0, 5).data().toString(), QStringLiteral("2024-03-01 00:00:00"));
    QCOMPARE(view.model()->canFetchMore(QModelIndex()), rows > 300);

    QCOMPARE(store.clearRecords(), QString());

    QCOMPARE(readBack(file, "select count(*) from log"), QList<QStringList>({{"0"}}));
    QCOMPARE(readBack(file, "select name from sqlite_master where type = 'table'"), QList<QStringList>({{"log"}}));
    // And the journal goes on.
    store.addRecord("ИК", 1, 1, 1, "Норма", at("2024-03-05 08:00:00"));
    QVERIFY(store.waitForIdle(idleMs));
    store.showRecords(&view, viewColumns, {});
    QCOMPARE(allCells(view), QList<QStringList>({{"ИК", "1", "1", "1", "Норма", "2024-03-05 08:00:00", ""}}));
}

void tst_LogDb::reopeningKeepsRows()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    {
        OpenedStore first = openStore(file);
        first.store->addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00"), 150);
        first.store->addRecord("ИК", 1, 1, 1, "Норма", at("2024-03-01 08:05:00"));
    }
    OpenedStore again = openStore(file);
    QCOMPARE(again.boxes, QStringList());
    again.store->addRecord("Реле", 2, 1, 2, "Вкл", at("2024-03-01 07:00:00"), 90);
    QVERIFY(again.store->waitForIdle(idleMs));

    QTableView view;
    again.store->showRecords(&view, viewColumns, {});
    QCOMPARE(allCells(view), QList<QStringList>({
                                 {"Реле", "2", "1", "2", "Вкл", "2024-03-01 07:00:00", "90"},
                                 {"ИК", "1", "1", "1", "Тревога", "2024-03-01 08:00:00", "150"},
                                 {"ИК", "1", "1", "1", "Норма", "2024-03-01 08:05:00", ""},
                             }));
}

void tst_LogDb::unusableFileShowsErrorAndStaysUntouched_data()
{
    QTest::addColumn<QString>("relativePath"); // the store's path
    QTest::addColumn<QString>("guarded");      // a file that must keep its bytes
    QTest::addColumn<QString>("message");      // SQLite's words in the box

    QTest::newRow("not a database") << "Base.db" << "Base.db" << "file is not a database";
    QTest::newRow("folder taken by a file") << "log/Base.db" << "log" << "unable to open database file";
}

void tst_LogDb::unusableFileShowsErrorAndStaysUntouched()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, guarded);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes += "Журнал событий, строка " + QByteArray::number(i) + "\r\n";
    {
        QFile file(dir.filePath(guarded));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    OpenedStore opened = openStore(dir.filePath(relativePath));
    QCOMPARE(opened.boxes.size(), 1);
    const QStringList box = opened.boxes.first().split('|');
    QCOMPARE(box.at(0), QStringLiteral("Error"));
    QVERIFY2(box.at(1).startsWith(message), qPrintable(box.at(1)));
    QCOMPARE(box.at(2), QStringLiteral("Yes"));
    QCOMPARE(box.at(3), QStringLiteral("critical"));
    QVERIFY(!opened.store->isOpen());

    // Every later use fails; the insert says so, a clear and a select say
    // why.
    log_db &store = *opened.store;
    QVERIFY(!store.addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00"), 150));
    const QString clearText = store.clearRecords();
    QVERIFY2(clearText.startsWith(message), qPrintable(clearText));
    QSignalSpy errors(&store, &log_db::databaseError);
    QTableView view;
    store.showRecords(&view, viewColumns, {});
    QCOMPARE(allCells(view), QList<QStringList>());
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().first().toString().startsWith(message));
    opened.store.reset();

    QCOMPARE(contentOf(dir.filePath(guarded)), bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({guarded}));
}

void tst_LogDb::journalIsKeptInWalMode_data()
{
    QTest::addColumn<bool>("earlierRun");

    QTest::newRow("fresh file") << false;
    QTest::newRow("rollback journal of an earlier run") << true;
}

void tst_LogDb::journalIsKeptInWalMode()
{
    QFETCH(bool, earlierRun);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    if (earlierRun) {
        earlierJournal(file);
        readBack(file, "insert into log values('ИК', 1, 1, 1, 'Тревога', '2024-03-01 08:00:00', 150)");
        QCOMPARE(readBack(file, "PRAGMA journal_mode"), QList<QStringList>({{"delete"}}));
    }

    OpenedStore opened = openStore(file);
    QCOMPARE(opened.boxes, QStringList());
    QVERIFY(opened.store->isOpen());
    // A reader beside the writer, as the journal view is.
    QCOMPARE(readBack(file, "PRAGMA journal_mode"), QList<QStringList>({{"wal"}}));
    QVERIFY(opened.store->addRecord("Реле", 2, 1, 2, "Вкл", at("2024-03-01 09:00:00"), 90));
    QVERIFY(opened.store->waitForIdle(idleMs));
    QTableView view;
    opened.store->showRecords(&view, viewColumns, {});
    QList<QStringList> expected = {{"Реле", "2", "1", "2", "Вкл", "2024-03-01 09:00:00", "90"}};
    if (earlierRun)
        expected.prepend({"ИК", "1", "1", "1", "Тревога", "2024-03-01 08:00:00", "150"});
    QCOMPARE(allCells(view), expected);

    // Closed, the journal is one file again, and stays in WAL mode.
    opened.store.reset();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"Base.db"}));
    QCOMPARE(readBack(file, "PRAGMA journal_mode"), QList<QStringList>({{"wal"}}));
}

void tst_LogDb::lockedJournalKeepsRowsUntilItIsFree()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    log_db &store = *opened.store;
    QSignalSpy failures(&store, &log_db::writeFailed);
    QSignalSpy ends(&store, &log_db::writeRestored);
    QVERIFY(store.addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00"), 150));
    QVERIFY(store.waitForIdle(idleMs));

    // Another program writing to the journal for a while: the rows wait for
    // it in the order they came, and the store tells of it once.
    JournalLock other(file);
    QVERIFY(other.hold());
    const QStringList texts = {"Норма", "Вскрытие", "Закрыт", "Тревога 2", "Норма 2"};
    store.addRecord("ИК", 1, 1, 1, texts.at(0), at("2024-03-01 08:01:00"));
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, idleMs);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("database is locked"));
    QVERIFY(!store.isOpen());
    for (int i = 1; i < texts.size(); ++i)
        QVERIFY(!store.addRecord("ИК", 1, 1, 1, texts.at(i), at("2024-03-01 08:01:00").addSecs(i)));
    // A clear meanwhile fails and loses nothing that waits.
    QCOMPARE(store.clearRecords(), QStringLiteral("database is locked"));
    QCOMPARE(store.keptCount(), qint64(texts.size()));

    other.release();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, idleMs);
    QCOMPARE(ends.first(), QVariantList({qint64(texts.size()), qint64(0)}));
    QCOMPARE(failures.size(), 1);
    QVERIFY(store.isOpen());
    QVERIFY(store.addRecord("ИК", 1, 1, 1, "Вскрытие 2", at("2024-03-01 08:10:00")));
    QVERIFY(store.waitForIdle(idleMs));
    QCOMPARE(readBack(file, "select signal from log order by rowid"),
             QList<QStringList>({{"Тревога"}, {"Норма"}, {"Вскрытие"}, {"Закрыт"}, {"Тревога 2"}, {"Норма 2"},
                                 {"Вскрытие 2"}}));
}

void tst_LogDb::rowsPastTheKeepLimitAreCounted()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    log_db &store = *opened.store;
    store.setKeepLimit(3);
    QSignalSpy failures(&store, &log_db::writeFailed);
    QSignalSpy ends(&store, &log_db::writeRestored);

    JournalLock other(file);
    QVERIFY(other.hold());
    QList<bool> handed;
    for (int i = 0; i < 6; ++i)
        handed << store.addRecord("ИК", 1, 1, 1, QStringLiteral("Событие %1").arg(i + 1), at("2024-03-01 08:00:00").addSecs(i));
    QCOMPARE(handed.mid(3), QList<bool>({false, false, false}));
    QCOMPARE(store.keptCount(), qint64(3));
    QCOMPARE(store.droppedCount(), qint64(3));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first().toString(), QStringLiteral("незаписанных событий в памяти 3, новые теряются"));

    other.release();
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, idleMs);
    QCOMPARE(ends.first(), QVariantList({qint64(3), qint64(3)}));
    QCOMPARE(failures.size(), 1);
    QCOMPARE(readBack(file, "select signal from log order by rowid"),
             QList<QStringList>({{"Событие 1"}, {"Событие 2"}, {"Событие 3"}}));
}

void tst_LogDb::rowRefusedByAnotherConstraintIsKept_data()
{
    QTest::addColumn<QStringList>("definition"); // statements that make the table "log" and what goes with it
    QTest::addColumn<QString>("reason");         // what the user is told
    QTest::addColumn<QString>("mend");           // a statement that lets the rows in; empty: none

    const QString columns = QStringLiteral(
        "name varchar(50), netAddr int, channel int, class int, signal varchar(50), time DATETIME, level int, ");
    const QString key = QStringLiteral("PRIMARY KEY(netAddr, channel, signal, time)");
    QTest::newRow("address NOT NULL")
        << QStringList{"create table log (name varchar(50), netAddr int NOT NULL, channel int, class int, "
                       "signal varchar(50), time DATETIME, level int, " + key + ")"}
        << "NOT NULL constraint failed: log.netAddr" << "";
    QTest::newRow("CHECK on the level") << QStringList{"create table log (" + columns + key + ", CHECK (level < 200))"}
                                        << "CHECK constraint failed: level < 200" << "";
    QTest::newRow("unique device name") << QStringList{"create table log (" + columns + key + ", UNIQUE (name))"}
                                        << "UNIQUE constraint failed: log.name" << "";
    QTest::newRow("trigger that refuses events without a device")
        << QStringList{"create table log (" + columns + key + ")",
                       "create trigger guard before insert on log when new.netAddr is null "
                       "begin select raise(abort, 'нет устройства'); end"}
        << "нет устройства" << "drop trigger guard";
}

void tst_LogDb::rowRefusedByAnotherConstraintIsKept()
{
    QFETCH(QStringList, definition);
    QFETCH(QString, reason);
    QFETCH(QString, mend);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    for (const QString &statement : definition)
        QCOMPARE(readBack(file, statement), QList<QStringList>());
    OpenedStore opened = openStore(file);
    QCOMPARE(opened.boxes, QStringList());
    log_db &store = *opened.store;
    QSignalSpy failures(&store, &log_db::writeFailed);
    QSignalSpy ends(&store, &log_db::writeRestored);

    // The second event has no device and a level past 200, under the name
    // of the first: every one of these tables refuses it, and none of them
    // holds it. The third waits behind it.
    QVERIFY(store.addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00"), 150));
    store.addRecord("ИК", QVariant(QMetaType::fromType<int>()), QVariant(QMetaType::fromType<int>()), 1,
                    "Нет связи", at("2024-03-01 08:00:01"), 250);
    store.addRecord("Реле", 2, 1, 2, "Вскрыт", at("2024-03-01 08:00:02"));
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, idleMs);
    QVERIFY2(failures.first().first().toString().contains(reason), qPrintable(failures.first().first().toString()));
    QCOMPARE(readBack(file, "select signal from log order by rowid"), QList<QStringList>({{"Тревога"}}));
    QCOMPARE(store.writtenCount(), qint64(1));
    QCOMPARE(store.keptCount(), qint64(2));
    QVERIFY(!store.isOpen());

    if (mend.isEmpty()) {
        // Retried and refused again, never counted written: the close
        // counts both rows as not in the journal.
        QCOMPARE(store.closeJournal(200), qint64(2));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(readBack(file, "select signal from log order by rowid"), QList<QStringList>({{"Тревога"}}));
        return;
    }
    QCOMPARE(readBack(file, mend), QList<QStringList>());
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, idleMs);
    QCOMPARE(ends.first(), QVariantList({qint64(2), qint64(0)}));
    QCOMPARE(readBack(file, "select signal, netAddr, level from log order by rowid"),
             QList<QStringList>({{"Тревога", "1", "150"}, {"Нет связи", "NULL", "250"}, {"Вскрыт", "2", "NULL"}}));
}

void tst_LogDb::rowsLeftAtTheCloseAreHandedOver()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    std::unique_ptr<log_db> &old = opened.store;
    old->setKeepLimit(3);
    QVERIFY(old->addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00")));
    QVERIFY(old->waitForIdle(idleMs));

    JournalLock other(file);
    QVERIFY(other.hold());
    for (int i = 1; i <= 5; ++i)
        old->addRecord("ИК", 1, 1, 1, QStringLiteral("Событие %1").arg(i), at("2024-03-01 08:00:00").addSecs(i));
    // Three kept, two dropped past the limit: those are gone.
    QCOMPARE(old->closeJournal(0), qint64(5));
    std::deque<JournalRow> rows = old->takeUnwritten();
    QCOMPARE(rows.size(), size_t(3));
    QVERIFY(old->takeUnwritten().empty());
    old.reset();
    other.release();

    const QString second = dir.filePath("journal2.db");
    OpenedStore next = openStore(second);
    next.store->takeOver(std::move(rows));
    QVERIFY(next.store->addRecord("Реле", 2, 1, 2, "Вскрыт", at("2024-03-01 08:01:00")));
    QVERIFY(next.store->waitForIdle(idleMs));
    QCOMPARE(readBack(second, "select signal from log order by rowid"),
             QList<QStringList>({{"Событие 1"}, {"Событие 2"}, {"Событие 3"}, {"Вскрыт"}}));
    QCOMPARE(readBack(file, "select signal from log order by rowid"), QList<QStringList>({{"Тревога"}}));
}

void tst_LogDb::closingWritesWhatIsKept_data()
{
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<qint64>("left");
    QTest::addColumn<QString>("rows");

    QTest::newRow("lock gone before the close") << false << qint64(0) << "4";
    QTest::newRow("lock held through the close") << true << qint64(3) << "1";
}

void tst_LogDb::closingWritesWhatIsKept()
{
    QFETCH(bool, lockHeld);
    QFETCH(qint64, left);
    QFETCH(QString, rows);
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    log_db &store = *opened.store;
    QSignalSpy failures(&store, &log_db::writeFailed);
    store.addRecord("ИК", 1, 1, 1, "Тревога", at("2024-03-01 08:00:00"));
    QVERIFY(store.waitForIdle(idleMs));

    JournalLock other(file);
    QVERIFY(other.hold());
    for (int i = 1; i <= 3; ++i)
        store.addRecord("ИК", 1, 1, 1, QStringLiteral("Событие %1").arg(i), at("2024-03-01 08:00:00").addSecs(i));
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, idleMs);
    // Released while the writer waits out its back-off: the close does not
    // wait for it.
    if (!lockHeld)
        other.release();
    QCOMPARE(store.closeJournal(), left);
    opened.store.reset();
    other.release();
    QCOMPARE(readBack(file, "select count(*) from log"), QList<QStringList>({{rows}}));
}

void tst_LogDb::killedWriterLosesNoCommittedRow()
{
    // A writer process killed at a random point of a burst, again and again
    // on the same journal: every row it reported committed is there, and
    // the file is sound.
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    constexpr int burst = 5000;
    for (int run = 0; run < 20; ++run) {
        const int first = 1 + run * burst;
        QProcess writer;
        writer.start(QStringLiteral(JOURNAL_BURST), {file, QString::number(first), QString::number(burst)});
        QVERIFY2(writer.waitForStarted(ConditionWaitMs), qPrintable(writer.errorString()));
        CommittedCount count(writer);
        const qint64 killAt = 1 + QRandomGenerator::global()->bounded(60);
        QTRY_VERIFY_WITH_TIMEOUT(count.read() >= killAt, 2 * ConditionWaitMs);
        writer.kill();
        QVERIFY(writer.waitForFinished(ConditionWaitMs));
        const qint64 reported = count.read();
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QCOMPARE(readBack(file, "PRAGMA integrity_check"), QList<QStringList>({{"ok"}}));
        const QString committed = QStringLiteral("select count(*) from log where netAddr between %1 and %2")
                                      .arg(first)
                                      .arg(first + reported - 1);
        QCOMPARE(readBack(file, committed), QList<QStringList>({{QString::number(reported)}}));
    }
}

void tst_LogDb::modelsGoWithTheStore()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Base.db");
    OpenedStore opened = openStore(file);
    const QDateTime start = at("2024-03-01 00:00:00");
    for (int i = 0; i < 600; ++i)
        opened.store->addRecord("ИК", 1, 1, 1, "Тревога", start.addSecs(i));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QTableView view;
    opened.store->showRecords(&view, viewColumns, {});
    QPointer<QAbstractItemModel> first = view.model();
    opened.store->showRecords(&view, viewColumns, {"channel=?", {1}});
    // Loading again fills the view's model anew: no second model piles up
    // beside it, holding the first select.
    QCOMPARE(view.model(), first.data());
    QCOMPARE(view.findChildren<QSqlQueryModel *>().size(), 1);
    QCOMPARE(view.model()->index(0, 5).data().toString(), QStringLiteral("2024-03-01 00:00:00"));

    // A select still fetching must not keep the connection from closing.
    QPointer<QAbstractItemModel> second = view.model();
    opened.store.reset();
    QVERIFY(second.isNull());
    QVERIFY(!view.model());

    // The store's connections are gone: the next store opens as the first.
    OpenedStore next = openStore(file);
    QCOMPARE(next.boxes, QStringList());
    next.store->showRecords(&view, viewColumns, {});
    QCOMPARE(allCells(view).size(), 600);
}

void tst_LogDb::loadSeesRowsCommittedWhileAViewFetches_data()
{
    QTest::addColumn<bool>("sameView");
    QTest::newRow("the same view loaded again") << true;
    QTest::newRow("another view") << false;
}

void tst_LogDb::loadSeesRowsCommittedWhileAViewFetches()
{
    // A select of more rows than a model fetches at once keeps its statement
    // open, and with it the snapshot of the journal it began with; a later
    // load must not be held to that snapshot.
    QFETCH(bool, sameView);
    QTemporaryDir dir;
    OpenedStore opened = openStore(dir.filePath("Base.db"));
    const QDateTime start = at("2024-03-01 00:00:00");
    for (int i = 0; i < 600; ++i)
        opened.store->addRecord("ИК", 1, 1, 1, "Тревога", start.addSecs(i));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QTableView first;
    opened.store->showRecords(&first, viewColumns, {});
    QVERIFY(first.model()->canFetchMore(QModelIndex()));

    opened.store->addRecord("Реле", 7, 4, 2, "Норма", at("2024-03-02 00:00:00"));
    QVERIFY(opened.store->waitForIdle(idleMs));

    QTableView second;
    QTableView &loaded = sameView ? first : second;
    opened.store->showRecords(&loaded, viewColumns, {});
    const QList<QStringList> rows = allCells(loaded);
    QStringList headers;
    for (int column = 0; column < loaded.model()->columnCount(); ++column)
        headers << loaded.model()->headerData(column, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Имя", "Сетевой\nадрес", "Канал", "Класс", "Сигнал", "Время", "Уровень\nсигнала"}));
    QCOMPARE(rows.size(), 601);
    QCOMPARE(rows.last(), (QStringList{"Реле", "7", "4", "2", "Норма", "2024-03-02 00:00:00", ""}));
    QCOMPARE(rows.first().at(5), QStringLiteral("2024-03-01 00:00:00"));
}

QTEST_MAIN(tst_LogDb)
#include "tst_log_db.moc"
