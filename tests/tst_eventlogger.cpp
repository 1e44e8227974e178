// The event logger: the blocks it appends to the text log, the journal
// rows it adds, and what the event view shows or keeps out; and what the
// user is told, and what is kept, when the journal or the text log cannot
// be written: each fault is made for real on the rig's working folder
// (file modes, another connection's lock, a replaced or deleted file, the
// process's file size limit for a full disk), events are logged before,
// during and after it, and the text log, the journal file and the event
// view are read as the user would; so are the rows a failing journal hands
// to the one the user chooses instead.
#include "devices/tablecells.h"
#include "ui_monitor.h"

#include "emulatedgateway.h"
#include "eventview.h"
#include "modaldriver.h"
#include "monitorrig.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

enum Fault {
    ReadOnlyJournalAtStart,
    ReadOnlyWalJournalAtStart,
    ReadOnlyWalJournalWithViewOpen,
    JournalLockedAtStart,
    JournalReplacedMidRun,
    JournalOverwrittenMidRun,
    JournalDeletedMidRun,
    DiskFullMidRun,
    FolderNotWritableAtStart,
    FolderNotWritableMidRun,
};

// Runs what is left to undo of a fault when the test leaves early, before
// the rig's working folder is removed.
class Undo
{
public:
    explicit Undo(std::function<void()> &work)
        : m_work(work)
    {
    }
    ~Undo() { run(); }
    void run()
    {
        if (m_work)
            m_work();
        m_work = nullptr;
    }

private:
    std::function<void()> &m_work;
};

// Whether this process holds the file open.
bool openedHere(const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == file)
            return true;
    }
    return false;
}

int linesStartingWith(const QString &text, const QString &start)
{
    int count = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

} // namespace

class tst_EventLogger : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void journalRowTakesTheDeviceFromItsTable();
    void noiseAndSensorFaultsStayOutOfTheView();
    void viewFollowsNewEvents();
    void viewIsClearedAfterAThousandEvents();
    void viewTakesEventsTogetherInOrder();
    void eventsOutOfSightAreShownWhenTheViewIs();
    void stateQueryAnswersAreNeverLogged();
    void missingLogFolderIsCreated();
    void textLogFollowsTheFileAtItsPath_data();
    void textLogFollowsTheFileAtItsPath();
    void textLogCutShortIsToldWithItsCause();
    void faultsAreToldOnceAndNoEventIsLost_data();
    void faultsAreToldOnceAndNoEventIsLost();
    void closingBlockCountsRowsTheJournalCouldNotTake();
    void anotherJournalTakesTheRowsTheOldOneCouldNot_data();
    void anotherJournalTakesTheRowsTheOldOneCouldNot();
};

void tst_EventLogger::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("block"); // after the date and time line

    QTest::newRow("deletion") << "удалён" << 5 << 2 << -1 << "удалён; канал №5; класс №2\n";
    QTest::newRow("level only") << "" << -1 << -1 << 170 << "\nуровень сигнала: 170\n";
    QTest::newRow("text with level") << "Помеха слабая" << -1 << -1 << 140 << "Помеха слабая; \nуровень сигнала: 140\n";
    QTest::newRow("class only") << "No connection" << -1 << 0 << -1 << "No connection; класс №0\n";
}

void tst_EventLogger::blocks()
{
    QFETCH(QString, text);
    QFETCH(int, channel);
    QFETCH(int, deviceClass);
    QFETCH(int, level);
    QFETCH(QString, block);

    MonitorRig rig;
    const QString before = rig.textLog();
    rig.monitor->logEvent(text, channel, deviceClass, true, level);
    const QString added = rig.textLog().mid(before.size());
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    const QRegularExpressionMatch match = stamp.match(added);
    QVERIFY2(match.hasMatch(), qPrintable(added));
    QCOMPARE(added.mid(match.capturedLength()), block);
}

void tst_EventLogger::journalRowTakesTheDeviceFromItsTable()
{
    MonitorRig rig;
    TableCells::setText(rig.page->tableModel(2), 4, 0, QStringLiteral("7"));
    TableCells::setText(rig.page->tableModel(2), 4, 3, QStringLiteral("Сирена \"Гром\""));
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 5, 2, false, -1);
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 130, 2, false, -1); // no such row
    const QList<QStringList> rows = journalQuery(
        rig.monitor->journal(), QStringLiteral("select name, netAddr, channel, class, signal, level from log order by channel"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QStringList{"Сирена \"Гром\"", "7", "5", "2", "Вскрыт", "NULL"}));
    QCOMPARE(rows.at(1), (QStringList{"", "NULL", "130", "2", "Вскрыт", "NULL"}));
}

void tst_EventLogger::noiseAndSensorFaultsStayOutOfTheView()
{
    MonitorRig rig;
    rig.monitor->logEvent(QStringLiteral("Помеха средняя"), -1, -1, true, 120);
    rig.monitor->logEvent(QStringLiteral("Не подключен датчик"), 3, 4, true, -1);
    QVERIFY(eventViewText(rig.monitor.get()).isEmpty());
    // Both reached the text log all the same.
    QVERIFY(rig.textLog().contains(QStringLiteral("Помеха средняя")));
    QVERIFY(rig.textLog().contains(QStringLiteral("Не подключен датчик; канал №3; класс №4")));

    rig.monitor->ui->chckBx_Noize->setChecked(true);
    rig.monitor->logEvent(QStringLiteral("Помеха сильная"), -1, -1, true, 90);
    QVERIFY(eventViewText(rig.monitor.get()).contains(QStringLiteral("Помеха сильная; \nуровень сигнала: 90")));
}

void tst_EventLogger::viewFollowsNewEvents()
{
    MonitorRig rig;
    QPlainTextEdit *view = rig.monitor->ui->textEdit_msg;
    rig.monitor->resize(600, 400);
    rig.monitor->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.monitor.get()));
    QScrollBar *bar = view->verticalScrollBar();
    for (int i = 1; i <= 60; ++i)
        rig.monitor->logEvent(QStringLiteral("event %1").arg(i), -1, -1, true, -1);
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), ConditionWaitMs);

    // Scrolled up to read: the view stays where the user put it.
    bar->setValue(0);
    rig.monitor->logEvent(QStringLiteral("event 61"), -1, -1, true, -1);
    QVERIFY(eventViewText(rig.monitor.get()).endsWith(QStringLiteral("event 61\n")));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    rig.monitor->logEvent(QStringLiteral("event 62"), -1, -1, true, -1);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), ConditionWaitMs);
    QVERIFY(eventViewText(rig.monitor.get()).endsWith(QStringLiteral("event 62\n")));
}

void tst_EventLogger::viewIsClearedAfterAThousandEvents()
{
    MonitorRig rig;
    QPlainTextEdit *view = rig.monitor->ui->textEdit_msg;
    for (int i = 1; i <= 1000; ++i)
        rig.monitor->logEvent(QStringLiteral("event %1").arg(i), -1, -1, true, -1);
    QVERIFY(eventViewText(rig.monitor.get()).contains(QStringLiteral("event 1\n")));
    QVERIFY(eventViewText(rig.monitor.get()).contains(QStringLiteral("event 1000")));
    rig.monitor->logEvent(QStringLiteral("event 1001"), -1, -1, true, -1);
    QVERIFY(!eventViewText(rig.monitor.get()).contains(QStringLiteral("event 1000")));
    QVERIFY(eventViewText(rig.monitor.get()).contains(QStringLiteral("event 1001")));
    QVERIFY(!view->document()->isUndoAvailable());
}

void tst_EventLogger::viewTakesEventsTogetherInOrder()
{
    MonitorRig rig;
    QPlainTextEdit *view = rig.monitor->ui->textEdit_msg;
    QSignalSpy changes(view->document(), &QTextDocument::contentsChange);
    // Events in a row, as the answers of a busy line bring them: the view
    // is laid out for the first at once and for the others together, not
    // once per event.
    QString expected;
    for (int i = 1; i <= 50; ++i) {
        rig.monitor->logEvent(QStringLiteral("event %1").arg(i), -1, -1, true, -1);
        expected += QStringLiteral("event %1\n").arg(i);
    }
    QVERIFY(view->toPlainText().contains(QStringLiteral("event 1\n")));
    QString shown = eventViewText(rig.monitor.get());
    static const QRegularExpression dates(QStringLiteral("(?m)^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    shown.remove(dates);
    QCOMPARE(shown, expected);
    QVERIFY2(changes.count() <= 3, qPrintable(QString::number(changes.count())));
}

void tst_EventLogger::eventsOutOfSightAreShownWhenTheViewIs()
{
    MonitorRig rig;
    rig.monitor->logEvent(QStringLiteral("event 1"), -1, -1, true, -1);

    // Another tab in front: the events still come, and are all there, in
    // their order, when the monitor's tab is brought back.
    rig.monitor->hide();
    rig.monitor->logEvent(QStringLiteral("event 2"), 4, 1, true, -1);
    rig.monitor->logEvent(QStringLiteral("Помеха средняя"), -1, -1, true, 120);
    rig.monitor->logEvent(QStringLiteral("event 3"), -1, -1, false, -1);
    rig.monitor->logEvent(QStringLiteral("event 4"), -1, -1, true, 170);
    rig.monitor->show();
    const QStringList lines = eventViewText(rig.monitor.get()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines.at(1), QStringLiteral("event 1"));
    QCOMPARE(lines.at(3), QStringLiteral("event 2; канал №4; класс №1"));
    QCOMPARE(lines.at(5), QStringLiteral("event 4; "));
    QCOMPARE(lines.at(6), QStringLiteral("уровень сигнала: 170"));

    // The thousand-event rule holds for events out of sight as well.
    rig.monitor->hide();
    for (int i = 5; i <= 1001; ++i)
        rig.monitor->logEvent(QStringLiteral("event %1").arg(i), -1, -1, true, -1);
    rig.monitor->show();
    // Five events came before: the 1001st of the run is "event 1000".
    QVERIFY(!eventViewText(rig.monitor.get()).contains(QStringLiteral("event 999\n")));
    QVERIFY(eventViewText(rig.monitor.get()).startsWith(QStringLiteral("event 1000\n"), Qt::CaseSensitive)
            || eventViewText(rig.monitor.get()).contains(QStringLiteral("\nevent 1000\n")));
    QVERIFY(eventViewText(rig.monitor.get()).contains(QStringLiteral("\nevent 1001\n")));

    // "Очистить" empties the view, and nothing kept comes back after it.
    rig.monitor->hide();
    rig.monitor->logEvent(QStringLiteral("event 1002"), -1, -1, true, -1);
    rig.monitor->show();
    rig.monitor->ui->pushButton_ClrList->click();
    rig.monitor->hide();
    rig.monitor->show();
    QCOMPARE(eventViewText(rig.monitor.get()), QString());
}

void tst_EventLogger::stateQueryAnswersAreNeverLogged()
{
    MonitorRig rig;
    for (int c = 0; c < 10; ++c) {
        TableCells::setBackground(rig.monitor->stateModel(2), 4, c, QColor(Qt::white));
        TableCells::setBackground(rig.monitor->stateModel(0), 4, c, QColor(Qt::white));
    }
    // Opened lids reported by state answers: the cells turn red, no event.
    rig.inFlight(0x21, QByteArray::fromHex("05"));
    rig.link.answer(EmulatedGateway::answer(0, QByteArray::fromHex("004000")));
    rig.inFlight(0x7F, QByteArray::fromHex("0105"));
    rig.link.answer(EmulatedGateway::answer(0, QByteArray::fromHex("00400096")));
    QVERIFY(TableCells::hasBackground(rig.monitor->stateModel(2), 4, 2, QColor(Qt::red)));
    QVERIFY(TableCells::hasBackground(rig.monitor->stateModel(0), 4, 2, QColor(Qt::red)));
    QVERIFY(!rig.textLog().contains(QStringLiteral("Вскрыт")));
    QVERIFY(rig.journal().isEmpty());

    // A state query still in flight keeps nothing else out of the log.
    rig.inFlight(0x21, QByteArray::fromHex("05"));
    rig.monitor->logEvent(QStringLiteral("Cоединение с ГТЛН разорвано"), -1, -1, false, -1);
    QVERIFY(rig.textLog().contains(QStringLiteral("Cоединение с ГТЛН разорвано\n")));
}

void tst_EventLogger::missingLogFolderIsCreated()
{
    MonitorRig rig;
    QDir(rig.env.filePath(QStringLiteral("log"))).removeRecursively();
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 5, 2, true, -1);
    QVERIFY(rig.textLog().contains(QStringLiteral("Вскрыт; канал №5; класс №2")));
}

void tst_EventLogger::textLogFollowsTheFileAtItsPath_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("removed") << "remove";
    QTest::newRow("replaced by another file") << "replace";
    QTest::newRow("emptied by another program") << "empty";
    // An editor's save, or "cp tableLog.txt x && mv x tableLog.txt": the
    // same bytes, the same size, another file.
    QTest::newRow("same-size copy renamed over it") << "copy";
    QTest::newRow("link to a same-size copy put in its place") << "symlink";
    // The log moved away: the path names no file until the next block.
    QTest::newRow("renamed away") << "rename";
}

void tst_EventLogger::textLogFollowsTheFileAtItsPath()
{
    QFETCH(QString, change);

    MonitorRig rig;
    const QString file = rig.env.filePath(QStringLiteral("log/tableLog.txt"));
    rig.monitor->logEvent(QStringLiteral("Событие 1"), -1, 1, false, -1);
    const QString written = rig.textLog();
    QVERIFY(written.contains(QStringLiteral("Событие 1; класс №1\n")));
    // Kept open from one block to the next.
    QVERIFY(openedHere(file));
    // A copy is made later than the file it copies, as any copy a person
    // makes is: a clock that has not moved on since the last block would
    // give the copy the very times of the original.
    const QDateTime lastWrite = QFileInfo(file).lastModified();
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() > lastWrite.addMSecs(2), ConditionWaitMs);

    const QString other = rig.env.filePath(QStringLiteral("log/other.txt"));
    const auto makeOther = [&other](const QByteArray &bytes) {
        QFile otherFile(other);
        QVERIFY(otherFile.open(QIODevice::WriteOnly));
        QCOMPARE(otherFile.write(bytes), bytes.size());
    };
    QString before; // what the path's file holds before the next block
    QString away;   // where the old file went, when it stays
    if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(file));
    } else if (change == QLatin1String("replace")) {
        before = QStringLiteral("другой лог\n");
        makeOther(before.toUtf8());
        QCOMPARE(std::rename(qPrintable(other), qPrintable(file)), 0);
    } else if (change == QLatin1String("empty")) {
        QFile same(file);
        QVERIFY(same.open(QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (change == QLatin1String("copy")) {
        before = written;
        makeOther(written.toUtf8());
        QCOMPARE(std::rename(qPrintable(other), qPrintable(file)), 0);
    } else if (change == QLatin1String("symlink")) {
        before = written;
        makeOther(written.toUtf8());
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::link(QStringLiteral("other.txt"), file));
    } else {
        away = rig.env.filePath(QStringLiteral("log/old.txt"));
        QCOMPARE(std::rename(qPrintable(file), qPrintable(away)), 0);
    }
    QCOMPARE(QFileInfo(file).size(), qint64(before.toUtf8().size()));

    // The next block goes to the file the path names now, and nothing of
    // it into the one that was there.
    rig.monitor->logEvent(QStringLiteral("Событие 2"), -1, 1, false, -1);
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    const QString now = rig.textLog();
    QVERIFY2(now.startsWith(before), qPrintable(now));
    const QString added = now.mid(before.size());
    QVERIFY2(stamp.match(added).hasMatch(), qPrintable(now));
    QCOMPARE(added.mid(stamp.match(added).capturedLength()), QStringLiteral("Событие 2; класс №1\n"));
    QVERIFY(openedHere(file));
    if (change == QLatin1String("symlink")) {
        // Written through the link, which stays a link.
        QVERIFY(QFileInfo(file).isSymLink());
        QFile target(other);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(target.readAll()), now);
    }
    if (!away.isEmpty()) {
        QFile old(away);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(old.readAll()), written);
    }
}

void tst_EventLogger::textLogCutShortIsToldWithItsCause()
{
    MonitorRig rig;
    log_db *journal = rig.monitor->journal();
    const QString file = rig.env.filePath(QStringLiteral("log/tableLog.txt"));
    rig.monitor->logEvent(QStringLiteral("Событие 1"), -1, 1, false, -1);
    QVERIFY(journal->waitForIdle(ConditionWaitMs));
    // The first block must be in the file before the limit is set, or it
    // meets the limit too and is counted among the late ones.
    QVERIFY(rig.monitor->eventTextLog()->waitForIdle(ConditionWaitMs));
    const qint64 sizeBefore = QFileInfo(file).size();
    {
        // Room left for the first ten bytes of the next block: its write is
        // cut short in the middle, as on a disk that fills up.
        FileSizeLimit nearlyFull(rlim_t(sizeBefore + 10));
        QVERIFY(nearlyFull.ok());
        rig.monitor->logEvent(QStringLiteral("Событие 2"), -1, 1, false, -1);
        rig.monitor->logEvent(QStringLiteral("Событие 3"), -1, 1, false, -1);
        QVERIFY(rig.monitor->eventTextLog()->waitForIdle(ConditionWaitMs));
        // No piece of a block stays in the file.
        QCOMPARE(QFileInfo(file).size(), sizeBefore);
    }
    QCOMPARE(linesStartingWith(eventViewText(rig.monitor.get()), "Текстовый лог не записывается: "), 1);
    QCOMPARE(linesStartingWith(eventViewText(rig.monitor.get()),
                               "Текстовый лог не записывается: " + QString::fromLocal8Bit(std::strerror(EFBIG))),
             1);
    QVERIFY(!eventViewText(rig.monitor.get()).contains(QStringLiteral("Unknown error")));

    // Room again: the blocks kept are written before the next one, and the
    // end of the fault is told.
    rig.monitor->logEvent(QStringLiteral("Событие 4"), -1, 1, false, -1);
    QVERIFY(rig.monitor->eventTextLog()->waitForIdle(ConditionWaitMs));
    QVERIFY2(linesStartingWith(eventViewText(rig.monitor.get()), "Текстовый лог снова записывается: дописано блоков 2, потеряно 0")
                 == 1,
             qPrintable(eventViewText(rig.monitor.get())));
    QString textLog = rig.textLog();
    textLog.replace(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d")),
                    QStringLiteral("<stamp>"));
    textLog.replace(QRegularExpression(QStringLiteral("(?m)^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d$")),
                    QStringLiteral("<date>"));
    QString expected = QStringLiteral("\n------Start program-------\n<stamp>r>\n");
    for (int i = 1; i <= 4; ++i)
        expected += QStringLiteral("<date>\nСобытие %1; класс №1\n").arg(i);
    QCOMPARE(textLog, expected);
    QVERIFY(openedHere(file));
    // The journal may have met the limit too; it catches up by itself.
    QVERIFY(journal->waitForIdle(ConditionWaitMs));
}

void tst_EventLogger::faultsAreToldOnceAndNoEventIsLost_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("journalReason"); // shown after "Журнал не записывается: "; empty: none, "*": any
    QTest::addColumn<bool>("textLogFails");
    QTest::addColumn<bool>("box");              // the "Error" box of a journal that cannot be opened
    QTest::addColumn<int>("firstInJournal");    // the first event the journal file holds at the end

    QTest::newRow("read-only journal at start") << int(ReadOnlyJournalAtStart)
                                                << "attempt to write a readonly database; только для чтения: log/Base.db"
                                                << false << true << 1;
    // A journal in WAL mode, as this program leaves it: the failed open
    // leaves a -wal and a -shm as read-only as the journal. Only the
    // journal is made writable again; the writer sees to the rest.
    const char *const readOnlyWal =
        "attempt to write a readonly database; только для чтения: log/Base.db, log/Base.db-wal, log/Base.db-shm";
    QTest::newRow("read-only WAL journal at start")
        << int(ReadOnlyWalJournalAtStart) << readOnlyWal << false << true << 1;
    // A reader of the journal view opened the -shm while it was read-only.
    QTest::newRow("read-only WAL journal at start, journal view open")
        << int(ReadOnlyWalJournalWithViewOpen) << readOnlyWal << false << true << 1;
    QTest::newRow("journal locked by another program at start")
        << int(JournalLockedAtStart) << "database is locked" << false << false << 1;
    // The events before went with the old file, as its replacer wanted.
    QTest::newRow("journal replaced mid-run")
        << int(JournalReplacedMidRun) << "файл журнала заменён или удалён" << false << false << 11;
    QTest::newRow("journal overwritten mid-run")
        << int(JournalOverwrittenMidRun) << "файл журнала перезаписан другой программой" << false << false << 11;
    QTest::newRow("journal deleted mid-run")
        << int(JournalDeletedMidRun) << "файл журнала заменён или удалён" << false << false << 11;
    QTest::newRow("disk full mid-run") << int(DiskFullMidRun) << "*" << true << false << 1;
    QTest::newRow("log folder not writable at start")
        << int(FolderNotWritableAtStart) << "unable to open database file" << true << true << 1;
    // The files are open and exist: nothing fails, nothing is lost.
    QTest::newRow("log folder not writable mid-run") << int(FolderNotWritableMidRun) << "" << false << false << 1;
}

void tst_EventLogger::faultsAreToldOnceAndNoEventIsLost()
{
    QFETCH(int, fault);
    QFETCH(QString, journalReason);
    QFETCH(bool, textLogFails);
    QFETCH(bool, box);
    QFETCH(int, firstInJournal);

    // Before the rig: the journal's writer thread must start without the
    // override too.
    AsOrdinaryUser ordinary;
    if (!ordinary.ok())
        QSKIP("root could not give up overriding file modes");
    QStringList boxes;
    ModalDriver driver;
    driver.then([&boxes](QWidget *modal) {
        auto *message = qobject_cast<QMessageBox *>(modal);
        if (!message)
            return false;
        boxes << message->windowTitle() + QLatin1Char('|') + message->text();
        message->button(QMessageBox::Yes)->click();
        return true;
    });

    std::function<void()> endFault;
    std::unique_ptr<JournalLock> lock;
    std::unique_ptr<FileSizeLimit> diskFull;
    const auto denyWrites = [&endFault](const QString &path) {
        const QFile::Permissions before = QFile::permissions(path);
        QFile::setPermissions(path, before & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
        endFault = [path, before] { QFile::setPermissions(path, before); };
    };
    MonitorRig rig([&](ProgramEnvironment &env) {
        const QString file = env.filePath(QStringLiteral("log/Base.db"));
        if (fault == ReadOnlyJournalAtStart) {
            earlierJournal(file);
            denyWrites(file);
        } else if (fault == ReadOnlyWalJournalAtStart || fault == ReadOnlyWalJournalWithViewOpen) {
            earlierJournal(file);
            QCOMPARE(journalQuery(file, QStringLiteral("PRAGMA journal_mode=WAL")), QList<QStringList>{{"wal"}});
            QVERIFY(!QFile::exists(file + QStringLiteral("-shm")));
            denyWrites(file);
        } else if (fault == JournalLockedAtStart) {
            earlierJournal(file);
            lock = std::make_unique<JournalLock>(file);
            lock->hold();
            endFault = [&lock] { lock.reset(); };
        } else if (fault == FolderNotWritableAtStart) {
            denyWrites(env.filePath(QStringLiteral("log")));
        }
    });
    Undo undo(endFault);
    log_db *journal = rig.monitor->journal();
    QSignalSpy status(rig.monitor.get(), &Monitor::storageMessage);
    const QString file = rig.env.filePath(QStringLiteral("log/Base.db"));

    int logged = 0;
    const auto logEvents = [&](int count) {
        for (int i = 0; i < count; ++i)
            rig.monitor->logEvent(QStringLiteral("Событие %1").arg(++logged), -1, 1, false, -1);
    };
    logEvents(10);

    QStringList otherRows;
    if (fault == JournalReplacedMidRun || fault == JournalOverwrittenMidRun) {
        QVERIFY(journal->waitForIdle(ConditionWaitMs));
        if (fault == JournalReplacedMidRun && !QFileInfo(file).birthTime().isValid())
            QSKIP("this file system keeps no birth time: a file renamed over the journal is not seen");
        // A journal of another installation put in its place.
        const QString other = rig.env.filePath(QStringLiteral("log/other.db"));
        earlierJournal(other);
        journalQuery(other, QStringLiteral("insert into log values('ИК', 1, 1, 1, 'Из другого журнала', "
                                           "'2024-03-01 08:00:00', NULL)"));
        otherRows << QStringLiteral("Из другого журнала");
        if (fault == JournalReplacedMidRun) {
            QCOMPARE(std::rename(qPrintable(other), qPrintable(file)), 0);
        } else {
            QFile source(other);
            QFile target(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(target.write(source.readAll()) > 0);
        }
    } else if (fault == JournalDeletedMidRun) {
        QVERIFY(journal->waitForIdle(ConditionWaitMs));
        QVERIFY(QFile::remove(file));
    } else if (fault == ReadOnlyWalJournalAtStart || fault == ReadOnlyWalJournalWithViewOpen) {
        // The fault as the user meets it: the -shm is read-only as well.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + QStringLiteral("-shm")), ConditionWaitMs);
        QVERIFY(!(QFile::permissions(file + QStringLiteral("-shm")) & QFile::WriteOwner));
    } else if (fault == DiskFullMidRun) {
        QVERIFY(journal->waitForIdle(ConditionWaitMs));
        diskFull = std::make_unique<FileSizeLimit>();
        QVERIFY(diskFull->ok());
        endFault = [&diskFull] { diskFull.reset(); };
    } else if (fault == FolderNotWritableMidRun) {
        QVERIFY(journal->waitForIdle(ConditionWaitMs));
        denyWrites(rig.env.filePath(QStringLiteral("log")));
    }

    QTableView journalView;
    if (fault == ReadOnlyWalJournalWithViewOpen) {
        journal->showRecords(&journalView, QStringLiteral("signal "), JournalFilter());
        QVERIFY(journalView.model());
    }
    logEvents(10);
    if (!journalReason.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(eventViewText(rig.monitor.get()), "Журнал не записывается: "), 1, ConditionWaitMs);
    if (textLogFails)
        QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(eventViewText(rig.monitor.get()), "Текстовый лог не записывается: "), 1,
                                  ConditionWaitMs);
    // More events while it lasts: still told once.
    logEvents(10);
    undo.run();
    logEvents(10);
    if (!journalReason.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(linesStartingWith(eventViewText(rig.monitor.get()), "Журнал снова записывается: "), 1, ConditionWaitMs);
    QVERIFY(journal->waitForIdle(ConditionWaitMs));
    QVERIFY(rig.monitor->eventTextLog()->waitForIdle(ConditionWaitMs));

    // Told once each, with the reason, and once when it was over.
    const QString shown = eventViewText(rig.monitor.get());
    const int journalTold = journalReason.isEmpty() ? 0 : 1;
    const int textLogTold = textLogFails ? 1 : 0;
    QCOMPARE(linesStartingWith(shown, "Журнал не записывается: "), journalTold);
    QCOMPARE(linesStartingWith(shown, "Журнал снова записывается: дописано событий "), journalTold);
    QCOMPARE(linesStartingWith(shown, "Текстовый лог не записывается: "), textLogTold);
    QCOMPARE(linesStartingWith(shown, "Текстовый лог снова записывается: дописано блоков "), textLogTold);
    if (!journalReason.isEmpty() && journalReason != "*")
        QCOMPARE(linesStartingWith(shown, "Журнал не записывается: " + journalReason), 1);
    for (const QString &line : shown.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("снова записывается")))
            QVERIFY2(line.endsWith(QStringLiteral(", потеряно 0")), qPrintable(line));
    }
    // The status bar shows the same, the end last.
    QTRY_COMPARE_WITH_TIMEOUT(int(status.size()), 2 * (journalTold + textLogTold), ConditionWaitMs);
    if (!status.isEmpty())
        QVERIFY(status.last().first().toString().contains(QStringLiteral("снова записывается")));
    QCOMPARE(boxes.size(), box ? 1 : 0);
    if (box)
        QVERIFY2(boxes.first().startsWith("Error|" + journalReason), qPrintable(boxes.first()));

    // The text log holds every event, in order, each block whole.
    QString expectedLog = QStringLiteral("\n------Start program-------\n<stamp>r>\n");
    for (int i = 1; i <= logged; ++i)
        expectedLog += QStringLiteral("<date>\nСобытие %1; класс №1\n").arg(i);
    QString textLog = rig.textLog();
    textLog.replace(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d")),
                    QStringLiteral("<stamp>"));
    textLog.replace(QRegularExpression(QStringLiteral("(?m)^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d$")),
                    QStringLiteral("<date>"));
    QCOMPARE(textLog, expectedLog);

    // And so does the journal, from its first event on, in order; sound.
    QStringList expectedRows = otherRows;
    for (int i = firstInJournal; i <= logged; ++i)
        expectedRows << QStringLiteral("Событие %1").arg(i);
    QStringList rows;
    for (const QStringList &row : journalQuery(journal, QStringLiteral("select signal from log order by rowid")))
        rows << row.join(QLatin1Char('|'));
    QCOMPARE(rows, expectedRows);
    QCOMPARE(journalQuery(file, QStringLiteral("PRAGMA integrity_check")), QList<QStringList>({{"ok"}}));
    QCOMPARE(journal->droppedCount(), qint64(0));
}

void tst_EventLogger::closingBlockCountsRowsTheJournalCouldNotTake()
{
    MonitorRig rig;
    QVERIFY(rig.monitor->journal()->waitForIdle(ConditionWaitMs));
    JournalLock other(rig.env.filePath(QStringLiteral("log/Base.db")));
    QVERIFY(other.hold());
    for (int i = 1; i <= 3; ++i)
        rig.monitor->logEvent(QStringLiteral("Событие %1").arg(i), -1, 1, false, -1);
    // Held through the close: the rows left are counted on a line of the
    // closing block's own.
    rig.monitor.reset();
    static const QRegularExpression closing(QStringLiteral(
        "\\n------Close-------\\n\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\dr>\\nНе записано в журнал событий: 3\\n$"));
    QVERIFY2(closing.match(rig.textLog()).hasMatch(), qPrintable(rig.textLog()));
}

void tst_EventLogger::anotherJournalTakesTheRowsTheOldOneCouldNot_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason"); // told of the old journal

    QTest::newRow("held by another program") << "lock" << "database is locked";
    // Made elsewhere: it refuses every event without a device.
    QTest::newRow("table that refuses events without a device")
        << "not null" << "NOT NULL constraint failed: log.netAddr";
}

void tst_EventLogger::anotherJournalTakesTheRowsTheOldOneCouldNot()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    MonitorRig rig([&](ProgramEnvironment &env) {
        if (fault != QLatin1String("not null"))
            return;
        QVERIFY(QDir().mkpath(env.filePath(QStringLiteral("log"))));
        journalQuery(env.filePath(QStringLiteral("log/Base.db")),
                     QStringLiteral("create table log (name varchar(50), netAddr int NOT NULL, channel int, "
                                    "class int, signal varchar(50), time DATETIME, level int, "
                                    "PRIMARY KEY(netAddr, channel, signal, time))"));
    });
    const QString oldFile = rig.env.filePath(QStringLiteral("log/Base.db"));
    QVERIFY(rig.monitor->journal()->waitForIdle(ConditionWaitMs));
    std::unique_ptr<JournalLock> other;
    if (fault == QLatin1String("lock")) {
        other = std::make_unique<JournalLock>(oldFile);
        QVERIFY(other->hold());
    }
    const int events = 20;
    for (int i = 1; i <= events; ++i)
        rig.monitor->logEvent(QStringLiteral("Событие %1").arg(i), -1, 1, false, -1);
    const QString failure = QStringLiteral("Журнал не записывается: ") + reason;
    QTRY_VERIFY_WITH_TIMEOUT(shownEventView(rig.monitor.get()).contains(failure), ConditionWaitMs);

    // The user rescues the events by choosing another journal.
    const QString newFile = rig.env.filePath(QStringLiteral("journal2.db"));
    rig.monitor->changeLogDatabase(newFile);
    rig.monitor->logEvent(QStringLiteral("После смены"), -1, 1, false, -1);
    QStringList expected;
    for (int i = 1; i <= events; ++i)
        expected << QStringLiteral("Событие %1").arg(i);
    expected << QStringLiteral("После смены");
    QStringList rows;
    for (const QStringList &row : journalQuery(rig.monitor->journal(), QStringLiteral("select signal from log order by rowid")))
        rows << row.join(QLatin1Char('|'));
    QCOMPARE(rows, expected);

    QCoreApplication::processEvents();
    const QString view = shownEventView(rig.monitor.get());
    const QString handed = QStringLiteral("Не записанные в журнал %1 события переданы в журнал %2: %3")
                               .arg(QDir::toNativeSeparators(QStringLiteral("log/Base.db")),
                                    QDir::toNativeSeparators(newFile))
                               .arg(events);
    QVERIFY2(view.contains(handed), qPrintable(view));
    QVERIFY2(!view.contains(QStringLiteral("Не записано в журнал событий")), qPrintable(view));
    // Told once, of the old journal: the new one takes them as they come.
    QCOMPARE(linesStartingWith(view, QStringLiteral("Журнал не записывается")), 1);

    // None of them went into the old journal as well.
    other.reset();
    QCOMPARE(journalQuery(oldFile, QStringLiteral("select count(*) from log")), QList<QStringList>{{"0"}});
}

QTEST_MAIN(tst_EventLogger)
#include "tst_eventlogger.moc"
