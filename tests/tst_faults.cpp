// The whole program under faults, end to end: the main window on an
// emulated gateway over a pseudo-terminal, as in the field. The gateway
// goes away (its adapter pulled, or it falls silent) at a request and after
// half an answer, and comes back; the line is flooded for seconds, from a
// thread of its own, with random bytes, start bytes and answers with a good
// CRC; and a program writing events is killed with SIGKILL mid-burst. What
// must hold: the window goes on handling its events, nothing becomes a
// journal row that no answer carried, every event of the text log is in the
// journal, polling comes back, and a killed run leaves a sound journal that
// holds every row it had committed.
#include "app/mainwindow.h"
#include "journal/log_db.h"
#include "link/abstractserial.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "committedcount.h"
#include "gatewaysession.h"
#include "journalreader.h"
#include "lineflood.h"
#include "modaldriver.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

enum class Vanish { AdapterPulled, GatewaySilent };
enum class Moment { AtARequest, AfterHalfAnAnswer };
enum class Flood { RandomBytes, StartBytes, CrcValidAnswers };

QString linkText(MainWindow *window)
{
    return window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"))->text();
}

// The events of a text log, in order: the block after each time stamp up
// to the next, and the event's text, the block's first line up to "; ".
struct LoggedEvent {
    QString block;
    QString text;
};

QList<LoggedEvent> textLogEvents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d$"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QList<LoggedEvent> events;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!stamp.match(lines.at(i)).hasMatch())
            continue;
        LoggedEvent event{lines.at(i), lines.at(i + 1).section(QStringLiteral("; "), 0, 0)};
        for (int j = i + 1; j < lines.size() && !stamp.match(lines.at(j)).hasMatch()
                            && !lines.at(j).startsWith(QLatin1String("------"));
             ++j)
            event.block += QLatin1Char('\n') + lines.at(j);
        events << event;
    }
    return events;
}

// Empty when the journal's rows (their texts, in the order written) are
// the text log's events: each in turn, but for an event that repeats an
// earlier block of the same second, which the journal may have left out.
QString journalMatchesTextLog(const QStringList &rows, const QList<LoggedEvent> &events)
{
    QSet<QString> seen;
    qsizetype row = 0;
    for (const LoggedEvent &event : events) {
        const bool repeat = seen.contains(event.block);
        seen.insert(event.block);
        if (row < rows.size() && rows.at(row) == event.text)
            ++row;
        else if (!repeat)
            return QStringLiteral("the journal lacks \"%1\" after %2 rows").arg(event.block).arg(row);
    }
    if (row < rows.size())
        return QStringLiteral("the journal has \"%1\" that the text log has not").arg(rows.at(row));
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Vanish)
Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Flood)

class tst_Faults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gatewayVanishesAndComesBack_data();
    void gatewayVanishesAndComesBack();
    void floodKeepsTheWindowGoing_data();
    void floodKeepsTheWindowGoing();
    void killedRunKeepsEveryCommittedEvent();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    QTableWidgetItem *panelRow(int row) const
    {
        return session->window->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->item(row, 0);
    }
    int polls() const { return int(session->requestsOf(Command::Poll).size()); }
    QStringList journalSignals() const;
    QList<LoggedEvent> loggedEvents() const
    {
        return textLogEvents(session->env.filePath(QStringLiteral("log/tableLog.txt")));
    }

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_Faults::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_Faults::cleanup()
{
    session.reset();
}

QStringList tst_Faults::journalSignals() const
{
    QStringList texts;
    for (const QStringList &row : journalQuery(monitor()->journal(), QStringLiteral("select signal from log order by rowid")))
        texts << row.join(QLatin1Char('|'));
    return texts;
}

void tst_Faults::gatewayVanishesAndComesBack_data()
{
    QTest::addColumn<Vanish>("vanish");
    QTest::addColumn<Moment>("moment");

    QTest::newRow("adapter pulled at a request") << Vanish::AdapterPulled << Moment::AtARequest;
    QTest::newRow("adapter pulled after half an answer") << Vanish::AdapterPulled << Moment::AfterHalfAnAnswer;
    QTest::newRow("gateway silent from a request") << Vanish::GatewaySilent << Moment::AtARequest;
    QTest::newRow("gateway silent after half an answer") << Vanish::GatewaySilent << Moment::AfterHalfAnAnswer;
}

void tst_Faults::gatewayVanishesAndComesBack()
{
    QFETCH(Vanish, vanish);
    QFETCH(Moment, moment);
    QVERIFY(session->startWith(network, {RadioNetwork::device(1, 5, 3, 0x11, 0x01)}));
    MainWindow *window = session->window.get();
    EmulatedGateway &gateway = session->gateway;
    const QString linkPath = gateway.portPath();
    monitor()->answerTimeoutMs = 500;
    const QStringList rowsBefore = journalSignals();

    // The next poll is where the gateway goes. Its answer, when half of it
    // leaves, carries the lid of channel 5 opening; the network keeps that
    // record, as a gateway does whose answer never got through.
    auto gone = std::make_shared<bool>(false);
    auto vanishNow = std::make_shared<bool>(false);
    const EmulatedGateway::Script answers = network.script();
    RadioNetwork *net = &network;
    gateway.setScript([=, &gateway](const EmulatedGateway::Request &request) -> QByteArray {
        if (*gone)
            return QByteArray();
        if (!*vanishNow || request.command != Command::Poll)
            return answers(request);
        *vanishNow = false;
        *gone = true;
        QByteArray half;
        if (moment == Moment::AfterHalfAnAnswer) {
            RadioNetwork copy = *net;
            const QByteArray whole = copy.answer(request);
            half = whole.left(whole.size() / 2);
        }
        if (vanish == Vanish::AdapterPulled) {
            // Pulled once the program has read what was sent: the gateway
            // is not closed from inside its own read.
            QMetaObject::invokeMethod(&gateway, [&gateway] { gateway.close(); }, Qt::QueuedConnection);
        }
        return half;
    });
    QSignalSpy chunks(window, &MainWindow::signal_serial_data);
    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; }));
    *vanishNow = true;
    QTRY_VERIFY_WITH_TIMEOUT(*gone, ConditionWaitMs);

    // Gone: the status bar tells of a pulled adapter, polling goes on
    // unanswered, and the half answer becomes nothing.
    const int pollsGone = polls();
    if (vanish == Vanish::AdapterPulled) {
        QTRY_COMPARE_WITH_TIMEOUT(linkText(window), QStringLiteral("PORT CLOSED. DEVICE FAILED"), ConditionWaitMs);
        QVERIFY(!window->serialPort()->isOpen());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(polls() >= pollsGone + 3, ConditionWaitMs);
        QCOMPARE(linkText(window), QStringLiteral("Connected"));
    }
    // Several of the monitor's time-outs pass while the gateway is away.
    QSignalSpy answered(monitor(), &Monitor::timeout_command);
    const auto timeouts = [&answered] {
        int n = 0;
        for (const QList<QVariant> &args : answered)
            n += args.first().toBool() ? 0 : 1;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(timeouts() >= 3, ConditionWaitMs);
    const QString lidRowsOfChannel5 = QStringLiteral("select signal from log where class = 1 and channel = 5");
    QCOMPARE(journalQuery(monitor()->journal(), lidRowsOfChannel5), QList<QStringList>());
    QCOMPARE(panelRow(0)->text(), QStringLiteral("Крышка закрыта"));

    // Back: plugged in again at the same path, or speaking again.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    const int pollsBack = polls();
    QElapsedTimer back;
    back.start();
    *gone = false;
    if (vanish == Vanish::AdapterPulled) {
        QVERIFY(gateway.open());
        QVERIFY(gateway.createLink(linkPath));
        QTRY_COMPARE_WITH_TIMEOUT(linkText(window), QStringLiteral("Connected"), ConditionWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(polls() > pollsBack, ConditionWaitMs);
    const qint64 firstPollMs = back.elapsed();

    // The record the gateway kept comes through once, and the gateway's
    // own lid opening after it is heard.
    network.setGatewayState(0x40);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Вскрытие"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    const QStringList rows = journalSignals();
    QCOMPARE(journalMatchesTextLog(rows, loggedEvents()), QString());
    const QStringList newRows = rows.mid(rowsBefore.size());
    QCOMPARE(journalQuery(monitor()->journal(), lidRowsOfChannel5).size(), 1);
    qInfo("rows after the fault: %s; first poll on the line %lld ms after the gateway was back",
          qPrintable(newRows.join(QStringLiteral(", "))), firstPollMs);
    QVERIFY(chunks.size() > 0);
}

void tst_Faults::floodKeepsTheWindowGoing_data()
{
    QTest::addColumn<Flood>("flood");
    QTest::newRow("random bytes") << Flood::RandomBytes;
    QTest::newRow("start bytes") << Flood::StartBytes;
    QTest::newRow("answers with a good CRC") << Flood::CrcValidAnswers;
}

void tst_Faults::floodKeepsTheWindowGoing()
{
    QFETCH(Flood, flood);
    QVERIFY(session->startWith(network, {RadioNetwork::device(1, 5, 3, 0x11, 0x01),
                                         RadioNetwork::device(2, 9, 4, 0x21, 0x01)}));
    MainWindow *window = session->window.get();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    const int rowsBefore = journalSignals().size();
    const int requestsBefore = int(session->gateway.requests().size());

    // A timer of the window's thread, and events posted to it: both keep
    // being handled while the line is flooded.
    int ticks = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    connect(&probe, &QTimer::timeout, window, [&] {
        ++ticks;
        longestGapMs = qMax(longestGapMs, sinceTick.restart());
    });
    probe.start(50);

    // Three seconds, 2 KB every 20 ms: ten times what the fastest line
    // carries.
    const auto chunk = [flood, generator = QRandomGenerator(20261216)]() mutable {
        QByteArray bytes;
        if (flood == Flood::StartBytes) {
            bytes = QByteArray(2048, '\xC2');
        } else if (flood == Flood::RandomBytes) {
            bytes.resize(2048);
            for (char &b : bytes)
                b = char(generator.bounded(256));
        } else {
            while (bytes.size() < 2048) {
                QByteArray data(int(generator.bounded(24)), '\0');
                for (char &b : data)
                    b = char(generator.bounded(256));
                bytes += EmulatedGateway::answer(quint8(generator.bounded(256)), data);
            }
        }
        return bytes;
    };
    LineFlood line(session->gateway, chunk);
    QVERIFY(line.ok());
    line.start(std::chrono::milliseconds(3000), std::chrono::milliseconds(20));
    QTRY_VERIFY_WITH_TIMEOUT(line.isDone(), ConditionWaitMs);
    const int ticksInFlood = ticks;
    const qint64 gapInFlood = longestGapMs;
    const int requestsInFlood = int(session->gateway.requests().size()) - requestsBefore;

    // Polling goes on after it and the network is heard again.
    QElapsedTimer after;
    after.start();
    const int pollsAfter = polls();
    QTRY_VERIFY_WITH_TIMEOUT(polls() > pollsAfter, ConditionWaitMs);
    const qint64 firstPollMs = after.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(polls() >= pollsAfter + 3, ConditionWaitMs);
    network.setGatewayState(0x40);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Вскрытие"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);

    // Held for the whole flood, the window would have ticked a few times.
    QVERIFY2(ticksInFlood >= 10, qPrintable(QString::number(ticksInFlood)));

    // Every row has its event in the text log and the other way round.
    const QStringList rows = journalSignals();
    QCOMPARE(journalMatchesTextLog(rows, loggedEvents()), QString());
    const int floodRows = rows.size() - rowsBefore;
    if (flood == Flood::CrcValidAnswers) {
        // Only an answer to a request of ours is read, so only those can
        // carry events; one answer carries 51 records at most, and the
        // gateway state byte a few events more.
        QVERIFY2(floodRows <= (requestsInFlood + 1) * 60,
                 qPrintable(QStringLiteral("%1 rows for %2 requests").arg(floodRows).arg(requestsInFlood)));
    } else {
        // The lid of the gateway, and nothing of the flood.
        QCOMPARE(rows.mid(rowsBefore).filter(QStringLiteral("Вскрытие")).size(), floodRows);
    }
    qInfo("%lld bytes in the flood; window ticks %d, longest gap %lld ms; %d requests, %d rows; "
          "stray answers %d, late %d; first poll %lld ms after the flood",
          line.written(), ticksInFlood, gapInFlood, requestsInFlood, floodRows, monitor()->strayAnswers(),
          monitor()->lateAnswers(), firstPollMs);
}

void tst_Faults::killedRunKeepsEveryCommittedEvent()
{
    // A run of the program logging bursts of events is killed again and
    // again in the same working folder. After each kill the journal is
    // sound and holds the killed run's events in the text log's order, up
    // to at least the last row the run reported committed; what the text
    // log holds beyond that was handed to the journal and never committed.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("log")));
    const QString journalFile = dir.filePath(QStringLiteral("log/Base.db"));
    const QString textLogFile = dir.filePath(QStringLiteral("log/tableLog.txt"));
    constexpr int runs = 10;
    QStringList figures;
    for (int run = 1; run <= runs; ++run) {
        QProcess writer;
        writer.setWorkingDirectory(dir.path());
        writer.start(QStringLiteral(EVENT_BURST), {QString::number(run)});
        QVERIFY2(writer.waitForStarted(ConditionWaitMs), qPrintable(writer.errorString()));
        CommittedCount count(writer);
        const qint64 killAt = 1 + QRandomGenerator::global()->bounded(300);
        QTRY_VERIFY_WITH_TIMEOUT(count.read() >= killAt, 2 * ConditionWaitMs);
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished(ConditionWaitMs));
        const qint64 reported = count.read();
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QCOMPARE(journalQuery(journalFile, QStringLiteral("PRAGMA integrity_check")), QList<QStringList>({{"ok"}}));
        const QString mark = QStringLiteral("Событие %1.").arg(run);
        QStringList logged;
        for (const LoggedEvent &event : textLogEvents(textLogFile)) {
            if (event.text.startsWith(mark))
                logged << event.text;
        }
        QStringList journalled;
        for (const QStringList &row : journalQuery(journalFile, QStringLiteral("select signal from log where signal like '%1%' "
                                                                               "order by rowid").arg(mark)))
            journalled << row.join(QLatin1Char('|'));
        QVERIFY2(journalled.size() >= reported,
                 qPrintable(QStringLiteral("%1 rows, %2 reported").arg(journalled.size()).arg(reported)));
        QVERIFY(logged.size() >= journalled.size());
        QCOMPARE(journalled, logged.mid(0, journalled.size()));
        // Whole blocks only: the file ends with the end of a block.
        QFile text(textLogFile);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().endsWith('\n'));
        figures << QStringLiteral("%1/%2/%3").arg(reported).arg(journalled.size()).arg(logged.size());
    }

    // The next run opens the journal without a word and writes to it.
    ModalDriver driver;
    QStringList boxes;
    driver.then([&boxes](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        boxes << box->text();
        box->reject();
        return true;
    });
    {
        log_db store(journalFile);
        QVERIFY(store.waitForIdle(ConditionWaitMs));
        QVERIFY(store.isOpen());
        QVERIFY(store.addRecord(QStringLiteral("ИК"), 1, 1, 1, QStringLiteral("Тревога"), QDateTime::currentDateTime()));
        QVERIFY(store.waitForIdle(ConditionWaitMs));
    }
    QCOMPARE(boxes, QStringList());
    qInfo("reported/journalled/logged per run: %s", qPrintable(figures.join(QStringLiteral(", "))));
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
