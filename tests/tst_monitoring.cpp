// The program at work: connected over a pseudo-terminal to an emulated
// gateway with a small radio network behind it, it polls, discovers the
// devices, shows the gateway's state and the devices' states, faults and
// levels, and writes every event to the text log, the journal and the
// event view; the journal page shows it. Each test changes the network and
// looks at what a user sees.
#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "journal/logwidget.h"
#include "ui_logwidget.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "eventview.h"
#include "gatewaysession.h"
#include "journalreader.h"
#include "monitorrig.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QAction>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

#include <random>

namespace {

// Read once the text log's writer has tried every block handed to it.
QString textLog(const ProgramEnvironment &env, Monitor *monitor)
{
    if (monitor && monitor->eventTextLog())
        monitor->eventTextLog()->waitForIdle(ConditionWaitMs);
    QFile file(env.filePath(QStringLiteral("log/tableLog.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Lid events of class-1 detectors in the text log, counted by their text
// and channel ("Вскрыт; канал №5").
QMap<QString, int> lidEventsLogged(const QString &log)
{
    QMap<QString, int> counts;
    static const QRegularExpression block(QStringLiteral("\n((?:Вскрыт|Закрыт); канал №\\d+); класс №1\n"));
    for (auto it = block.globalMatch(log); it.hasNext();)
        ++counts[it.next().captured(1)];
    return counts;
}

} // namespace

class tst_Monitoring : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gatewayStatePanel();
    void noiseChangeAsksTheSystemLevel();
    void discoveryPaintsRowsAndReadsTheDevice();
    void newChannelWhileBindingIsLogged();
    void coordinatorIsReadBesideAThresholdDetector();
    void silentGatewayIsReportedOnceAndPollingGoesOn();
    void faultAndRestoration_data();
    void faultAndRestoration();
    void recordsOfOneAnswerAreLoggedInOrder();
    void eventsReachTheFilesUnasked();
    void closingHeldBehindAStateAnswerIsLogged();
    void everyLidEventOfAFastRunIsLogged();
    void eventsShowOnTheJournalPage();
    void refreshCycleListsThenAsksEveryDevice();
    void silenceInARefreshStillPolls();
    void reconnectDialogLogsNoFalseSilence_data();
    void reconnectDialogLogsNoFalseSilence();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    QTableWidgetItem *panelRow(int row) const
    {
        return session->window->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->item(row, 0);
    }
    // Starts the program and waits for the first refresh to have listed
    // the network's devices.
    void startWith(const QList<RadioNetwork::Device> &devices);

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_Monitoring::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_Monitoring::cleanup()
{
    session.reset();
}

void tst_Monitoring::startWith(const QList<RadioNetwork::Device> &devices)
{
    QVERIFY(session->startWith(network, devices));
}

void tst_Monitoring::gatewayStatePanel()
{
    startWith({});
    QCOMPARE(panelRow(0)->text(), QStringLiteral("Крышка закрыта"));

    network.setGatewayState(0x40 | 0x08 | 0x04 | 0x02 | 0x81);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Вскрытие"), ConditionWaitMs);
    QCOMPARE(panelRow(0)->background().color(), QColor(Qt::red));
    QCOMPARE(panelRow(1)->text(), QStringLiteral("Связывание"));
    QCOMPARE(panelRow(1)->background().color(), QColor(Qt::red));
    QCOMPARE(panelRow(2)->background().color(), QColor(Qt::red));
    QCOMPARE(panelRow(3)->background().color(), QColor(Qt::red));
    QCOMPARE(panelRow(4)->text(), QStringLiteral("Помеха сильная"));
    QCOMPARE(panelRow(4)->background().color(), QColor(Qt::red));

    network.setGatewayState(0x80);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Крышка закрыта"), ConditionWaitMs);
    QCOMPARE(panelRow(0)->background().color(), QColor(Qt::white));
    QCOMPARE(panelRow(1)->text(), QStringLiteral("Связывания нет"));
    QCOMPARE(panelRow(2)->text(), QStringLiteral("Вход 1"));
    QCOMPARE(panelRow(2)->background().color(), QColor(Qt::white));
    QCOMPARE(panelRow(4)->text(), QStringLiteral("Помеха средняя"));
    QCOMPARE(panelRow(4)->background().color(), QColor(Qt::yellow));
}

void tst_Monitoring::noiseChangeAsksTheSystemLevel()
{
    startWith({});
    session->gateway.clearRecords();
    network.setNoiseLevel(140);
    network.setGatewayState(0x01); // weak noise

    QTRY_COMPARE_WITH_TIMEOUT(panelRow(4)->text(), QStringLiteral("Помеха слабая"), ConditionWaitMs);
    QCOMPARE(panelRow(4)->background().color(), QColor(Qt::green));
    // The poll that showed the new noise is followed by the system level
    // query instead of the next poll.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(Command::System).isEmpty(), ConditionWaitMs);
    const auto requests = session->gateway.requests();
    int first = -1;
    for (int i = 0; i < requests.size(); ++i) {
        if (requests.at(i).command == Command::System) {
            first = i;
            break;
        }
    }
    QVERIFY(first > 0);
    QCOMPARE(requests.at(first).raw, QByteArray::fromHex("C1060100037F0F00DC63"));
    QCOMPARE(requests.at(first - 1).command, Command::Poll);

    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("Помеха слабая; \nуровень сигнала: 140\n")), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(monitor()->journal()).contains(QStringLiteral("Помеха слабая|NULL|NULL|140")), ConditionWaitMs);
    // Asked once: afterwards the polls go on.
    const int asked = int(session->requestsOf(Command::System).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > 3, ConditionWaitMs);
    QCOMPARE(int(session->requestsOf(Command::System).size()), asked);
}

void tst_Monitoring::discoveryPaintsRowsAndReadsTheDevice()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(2, 9, 4, 0x21, 0x01)});
    QStandardItemModel *sensors = monitor()->stateModel(1);
    QStandardItemModel *actuators = monitor()->stateModel(2);
    for (int c = 0; c < 10; ++c) {
        QVERIFY(TableCells::hasBackground(sensors, 4, c, QColor(Qt::white)));
        QVERIFY(TableCells::hasBackground(actuators, 8, c, QColor(Qt::white)));
    }
    QVERIFY(TableCells::hasBackground(sensors, 3, 0, QColor(Qt::gray)));

    // Each new device is read: its description, then its configuration.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x2C).isEmpty(), ConditionWaitMs);
    QCOMPARE(session->requestsOf(0x14).first().data, QByteArray::fromHex("05"));
    QCOMPARE(session->requestsOf(0x0C).first().data, QByteArray::fromHex("05"));
    QCOMPARE(session->requestsOf(0x34).first().data, QByteArray::fromHex("09"));
    QCOMPARE(session->requestsOf(0x2C).first().data, QByteArray::fromHex("09"));
    // A device that leaves the network is cleared and logged.
    QVERIFY(network.removeDevice(2, 9));
    monitor()->requestRefresh(false);
    QTRY_VERIFY_WITH_TIMEOUT(TableCells::hasBackground(actuators, 8, 0, QColor(Qt::gray)), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("Канал  9 удален; класс №2\n")), ConditionWaitMs);
}

void tst_Monitoring::newChannelWhileBindingIsLogged()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    monitor()->newBindingFlag = true;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 7, 5, 0x11, 0x01)));
    monitor()->requestRefresh(false);
    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("Новый канал: 7 ; класс №1\n")), ConditionWaitMs);
    QVERIFY(!monitor()->newBindingFlag);
    QVERIFY(journalRows(monitor()->journal()).contains(QStringLiteral("Новый канал: 7 |NULL|1|NULL")));
}

void tst_Monitoring::coordinatorIsReadBesideAThresholdDetector()
{
    namespace Cfg = ConfigColumns;
    // A heat detector on channels 11 and 12 holds thresholds: reading it
    // asks them. The coordinator is read after it, in the system devices'
    // walk of the same refresh.
    RadioNetwork::Device detector = RadioNetwork::device(1, 11, 5, 0x14, 0x31);
    detector.characteristic = 0x20;
    detector.channelCount = 2;
    detector.holdsThresholds = true;
    detector.thresholdCodes = {{1, 3, 0, 0}};
    startWith({RadioNetwork::device(0, 1, 3, 0x01, 0x01), detector});

    QStandardItemModel *system = session->window->configurationPage()->tableModel(0);
    QStandardItemModel *sensors = session->window->configurationPage()->tableModel(1);
    QTRY_COMPARE_WITH_TIMEOUT(TableCells::text(system, 0, Cfg::Address), QStringLiteral("3"), ConditionWaitMs);
    QVERIFY(!TableCells::text(system, 0, Cfg::Name).isEmpty());
    QVERIFY(TableCells::hasBackground(system, 0, Cfg::Address, QColor(Qt::white)));
    QTRY_VERIFY_WITH_TIMEOUT(!TableCells::text(system, 0, Cfg::Period).isEmpty(), ConditionWaitMs);
    QCOMPARE(TableCells::text(sensors, 10, Cfg::Sensor::Threshold), QStringLiteral("10") + QChar(0x00B0));
    QCOMPARE(TableCells::text(sensors, 11, Cfg::Sensor::Threshold), QStringLiteral("4"));

    // Each channel's threshold once, and a later refresh asks none again.
    auto thresholdReads = [this] {
        QStringList reads;
        for (const auto &request : session->requestsOf(0x12))
            reads << QString::fromLatin1(request.data.toHex());
        return reads;
    };
    QCOMPARE(thresholdReads(), (QStringList{"0b", "0c"}));
    const int lists = int(session->requestsOf(0x95).size());
    monitor()->requestRefresh(false);
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(0x95).size() > lists, ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QCOMPARE(thresholdReads(), (QStringList{"0b", "0c"}));
}

void tst_Monitoring::silentGatewayIsReportedOnceAndPollingGoesOn()
{
    startWith({});
    QCheckBox *control = session->window->findChild<QCheckBox *>(QStringLiteral("checkNoControl"));
    QVERIFY(control);
    control->click(); // "No connection" is reported from now on
    monitor()->answerTimeoutMs = 500;

    bool silent = true;
    auto answers = network.script();
    session->gateway.setScript([&silent, answers](const EmulatedGateway::Request &request) {
        return silent ? QByteArray() : answers(request);
    });
    session->gateway.clearRecords();
    // Polls keep going out, one per time-out.
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= 4, ConditionWaitMs);
    const QString log = textLog(session->env, monitor());
    QCOMPARE(log.count(QStringLiteral("\nNo connection; класс №0\n")), 1);
    QCOMPARE(journalRows(monitor()->journal()).count(QStringLiteral("No connection|NULL|NULL|NULL")), 1);

    // The first answer after the silence brings the normal cadence back,
    // and a later silence is reported again. Answers are waited for as
    // long as a busy machine may need while the gateway speaks.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    silent = false;
    network.setGatewayState(0x40);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Вскрытие"), ConditionWaitMs);
    monitor()->answerTimeoutMs = 500;
    silent = true;
    QTRY_COMPARE_WITH_TIMEOUT(textLog(session->env, monitor()).count(QStringLiteral("\nNo connection; класс №0\n")), 2, ConditionWaitMs);
}

void tst_Monitoring::faultAndRestoration_data()
{
    QTest::addColumn<bool>("alarmMemory");
    QTest::newRow("cell follows the device") << false;
    QTest::newRow("alarm memory keeps it red") << true;
}

void tst_Monitoring::faultAndRestoration()
{
    QFETCH(bool, alarmMemory);
    // The device here is asked for its state only every ten minutes: once
    // the refresh and the first timed ask are over, only poll records
    // report it.
    RadioNetwork::Device sensor = RadioNetwork::device(1, 5, 3, 0x11, 0x01);
    sensor.periodCode = 6;
    startWith({sensor});
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(0x01).size() >= 2, ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
    if (alarmMemory)
        monitor()->ui->checkAlarm->click();
    QStandardItemModel *table = monitor()->stateModel(1);

    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2ReserveFault; }));
    QTRY_VERIFY_WITH_TIMEOUT(TableCells::hasBackground(table, 4, 4, QColor(Qt::red)), ConditionWaitMs);
    QVERIFY(textLog(session->env, monitor()).contains(QStringLiteral("\nНеисправность РП; канал №5; класс №1\n")));
    QVERIFY(journalRows(monitor()->journal()).contains(QStringLiteral("Неисправность РП|5|1|NULL")));
    QVERIFY(shownEventView(monitor()).contains(QStringLiteral("Неисправность РП; канал №5; класс №1")));

    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 &= ~RadioNetwork::S2ReserveFault; }));
    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("\nНорма РП; канал №5; класс №1\n")), ConditionWaitMs);
    QVERIFY(journalRows(monitor()->journal()).contains(QStringLiteral("Норма РП|5|1|NULL")));
    QCOMPARE(TableCells::background(table, 4, 4), alarmMemory ? QColor(Qt::red) : QColor(Qt::white));
}

void tst_Monitoring::recordsOfOneAnswerAreLoggedInOrder()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(1, 6, 4, 0x11, 0x01)});
    network.queueRecord(1, 6, 0x02, 0x00, 0x00); // "КЗ" on channel 6
    network.queueRecord(1, 5, 0x00, 0x40, 0x00); // channel 5 opened
    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("Вскрыт; канал №5")), ConditionWaitMs);
    const QString log = textLog(session->env, monitor());
    QVERIFY(log.indexOf(QStringLiteral("КЗ; канал №6")) < log.indexOf(QStringLiteral("Вскрыт; канал №5")));
    QCOMPARE(TableCells::text(monitor()->stateModel(1), 5, 1), QStringLiteral("КЗ"));

    // A short circuit that lasts is logged once.
    network.queueRecord(1, 6, 0x02, 0x00, 0x00);
    network.queueRecord(1, 6, 0x02, 0x00, 0x00);
    QTRY_COMPARE_WITH_TIMEOUT(network.pendingRecords(), 0, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > 2, ConditionWaitMs);
    QCOMPARE(textLog(session->env, monitor()).count(QStringLiteral("КЗ; канал №6")), 1);
}

void tst_Monitoring::eventsReachTheFilesUnasked()
{
    // The events of an answer go to the writers together at its end: read
    // from the files as another program would, with nobody waiting for
    // the writers, both records of the answer are there.
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(1, 6, 4, 0x11, 0x01)});
    network.queueRecord(1, 5, 0x00, 0x40, 0x00);
    network.queueRecord(1, 6, 0x00, 0x40, 0x00);
    const QString textLogFile = session->env.filePath(QStringLiteral("log/tableLog.txt"));
    const auto fileText = [&textLogFile] {
        QFile file(textLogFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(fileText().contains(QStringLiteral("Вскрыт; канал №6")), ConditionWaitMs);
    QVERIFY(fileText().contains(QStringLiteral("Вскрыт; канал №5")));
    const QString journalFile = monitor()->journal()->fileName();
    const QString opened = QStringLiteral("select channel from log where signal = 'Вскрыт' order by channel");
    QTRY_COMPARE_WITH_TIMEOUT(journalQuery(journalFile, opened), (QList<QStringList>{{"5"}, {"6"}}),
                              ConditionWaitMs);
}

void tst_Monitoring::closingHeldBehindAStateAnswerIsLogged()
{
    // Asked for its state every ten polls.
    RadioNetwork::Device sensor = RadioNetwork::device(1, 5, 3, 0x11, 0x01);
    sensor.periodCode = 1;
    startWith({sensor});
    monitor()->ui->spinBox_100ms->setValue(1);
    QStandardItemModel *table = monitor()->stateModel(1);
    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; }));
    QTRY_VERIFY_WITH_TIMEOUT(TableCells::hasBackground(table, 4, 2, QColor(Qt::red)), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(monitor()->journal()).contains(QStringLiteral("Вскрыт|5|1|NULL")),
                             ConditionWaitMs);

    // The lid closes while the gateway holds the record back; the state
    // answer shows it closed first.
    network.setRecordsPerPoll(0);
    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 &= ~RadioNetwork::S2LidOpen; }));
    const int asked = int(session->requestsOf(0x01).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(0x01).size() > asked
                                 && TableCells::hasBackground(table, 4, 2, QColor(Qt::white)),
                             ConditionWaitMs);
    QVERIFY(!textLog(session->env, monitor()).contains(QStringLiteral("Закрыт; канал №5")));

    // The record comes: it is the event, logged once.
    network.setRecordsPerPoll(10);
    QTRY_VERIFY_WITH_TIMEOUT(textLog(session->env, monitor()).contains(QStringLiteral("\nЗакрыт; канал №5; класс №1\n")),
                             ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(monitor()->journal()).contains(QStringLiteral("Закрыт|5|1|NULL")),
                             ConditionWaitMs);
    QVERIFY(shownEventView(monitor()).contains(QStringLiteral("Закрыт; канал №5; класс №1")));
    QCOMPARE(network.pendingRecords(), 0);
    const int polls = int(session->requestsOf(Command::Poll).size());
    const int asks = int(session->requestsOf(0x01).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2
                                 && session->requestsOf(0x01).size() > asks,
                             ConditionWaitMs);
    QCOMPARE(textLog(session->env, monitor()).count(QStringLiteral("Закрыт; канал №5")), 1);
    QCOMPARE(TableCells::background(table, 4, 2), QColor(Qt::white));
}

void tst_Monitoring::everyLidEventOfAFastRunIsLogged()
{
    // Six detectors, polled at the fastest period and asked for their
    // states about once a second. Their lids open and close as the gateway
    // is asked: just before it answers a state query (the answer shows a
    // change whose record still waits in the queue) or a poll. A device
    // changes at most once in 1.2 s, so that no two of its events of one
    // kind fall into one second: the journal keeps one row per device,
    // event and second.
    QList<RadioNetwork::Device> devices;
    for (int i = 0; i < 6; ++i) {
        RadioNetwork::Device d = RadioNetwork::device(1, 5 + i, quint8(3 + i), 0x11, 0x01);
        d.periodCode = 1;
        devices << d;
    }
    startWith(devices);
    monitor()->ui->spinBox_100ms->setValue(1);

    struct Run {
        int changes = 0;
        QMap<QString, int> sent;
        QMap<int, qint64> lastChange;
        QElapsedTimer clock;
        std::minstd_rand random{31};
    };
    constexpr int Changes = 80;
    auto run = std::make_shared<Run>();
    run->clock.start();
    const EmulatedGateway::Script answers = network.script();
    RadioNetwork *net = &network;
    session->gateway.setScript([run, answers, net](const EmulatedGateway::Request &r) {
        int channel = 0;
        if (r.command == 0x01 && !r.data.isEmpty())
            channel = quint8(r.data.at(0));
        else if (r.command == Command::Poll && run->random() % 3 == 0)
            channel = 5 + int(run->random() % 6);
        const bool rested = !run->lastChange.contains(channel) || run->clock.elapsed() - run->lastChange[channel] >= 1200;
        if (channel >= 5 && channel <= 10 && run->changes < Changes && rested) {
            run->lastChange[channel] = run->clock.elapsed();
            ++run->changes;
            bool open = false;
            net->updateState(1, channel, [&open](RadioNetwork::State &s) {
                s.s2 ^= RadioNetwork::S2LidOpen;
                open = (s.s2 & RadioNetwork::S2LidOpen) != 0;
            });
            ++run->sent[QStringLiteral("%1; канал №%2").arg(open ? QStringLiteral("Вскрыт") : QStringLiteral("Закрыт")).arg(channel)];
        }
        return answers(r);
    });
    while (run->changes < Changes) {
        const int before = run->changes;
        QTRY_VERIFY_WITH_TIMEOUT(run->changes > before, ConditionWaitMs);
    }
    QVERIFY(session->requestsOf(0x01).size() > 20);

    QTRY_COMPARE_WITH_TIMEOUT(network.pendingRecords(), 0, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lidEventsLogged(textLog(session->env, monitor())), run->sent, ConditionWaitMs);
    QMap<QString, int> journalled;
    const auto rows = journalQuery(monitor()->journal(), QStringLiteral("SELECT signal, channel FROM log WHERE class = 1 "
                                                                        "AND signal IN ('Вскрыт', 'Закрыт')"));
    for (const QStringList &row : rows)
        ++journalled[row.value(0) + QStringLiteral("; канал №") + row.value(1)];
    QCOMPARE(journalled, run->sent);
    session->gateway.setScript(answers);
}

void tst_Monitoring::eventsShowOnTheJournalPage()
{
    {
        QFile types(session->env.filePath(QStringLiteral("codEP.txt")));
        QVERIFY(types.open(QIODevice::WriteOnly));
        types.write("Любой\nКоординатор радиосети;x0101\nИзвещатель магнитоконтактный;x1101\n");
    }
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(2, 9, 4, 0x21, 0x01)});
    network.queueRecord(2, 9, 0x00, 0x40, 0x00);
    network.queueRecord(1, 5, 0x00, 0x40, 0x00);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(monitor()->journal()).contains(QStringLiteral("Вскрыт|5|1|NULL")), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(monitor()->journal()).contains(QStringLiteral("Вскрыт|9|2|NULL")), ConditionWaitMs);

    // Opening the tab presets the date range to the day before and now.
    auto *tabs = session->window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    tabs->setCurrentWidget(session->window->findChild<QWidget *>(QStringLiteral("tab_monior")));
    tabs->setCurrentWidget(session->window->findChild<QWidget *>(QStringLiteral("tab_log")));
    logWidget *page = session->window->journalPage();
    QVERIFY(page->isVisibleTo(session->window.get()));
    Ui::logWidget *form = page->ui;
    QCOMPARE(form->dateTimeEdit_1->date(), form->dateTimeEdit_2->date().addDays(-1));
    QCOMPARE(form->dateTimeEdit_1->time(), QTime(0, 0, 0));

    form->checkBox_date->click();
    form->checkBox_1->click();
    form->comboBox_1->setCurrentIndex(form->comboBox_1->findText(QStringLiteral("Извещатель магнитоконтактный;x1101")));
    form->but->click();
    QAbstractItemModel *model = page->tableView()->model();
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 1);
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(0, column).data().toString();
    QCOMPARE(cells.mid(0, 5), (QStringList{"Извещатель магнитоконтактный", "3", "5", "1", "Вскрыт"}));
}

void tst_Monitoring::refreshCycleListsThenAsksEveryDevice()
{
    QList<RadioNetwork::Device> devices = {
        RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(2, 9, 4, 0x21, 0x01),
        RadioNetwork::device(3, 2, 5, 0x31, 0x01), RadioNetwork::device(0, 1, 1, 0x01, 0x01),
        RadioNetwork::device(4, 3, 6, 0x41, 0x01)};
    for (RadioNetwork::Device &d : devices)
        d.periodCode = 6; // no timed state asks in between
    startWith(devices);
    // Ten polls 100 ms apart between two refresh cycles.
    session->window->findChild<QSpinBox *>(QStringLiteral("refreshBox"))->setValue(10);
    monitor()->ui->spinBox_100ms->setValue(1);

    auto lists = [this] { return session->requestsOf(0x15).size(); };
    const auto seen = lists();
    QTRY_VERIFY_WITH_TIMEOUT(lists() >= seen + 2, ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);

    // The last complete cycle, from its first list to the poll after it.
    const auto requests = session->gateway.requests();
    int start = -1;
    for (int i = requests.size() - 1; i >= 0; --i) {
        if (requests.at(i).command == 0x15) {
            start = i;
            break;
        }
    }
    QVERIFY(start > 0);
    QCOMPARE(requests.at(start - 1).command, Command::Poll);
    QStringList cycle;
    for (int i = start; i < requests.size() && requests.at(i).command != Command::Poll; ++i)
        cycle << QString::fromLatin1(QByteArray(1, char(requests.at(i).command)).toHex() + ' ' + requests.at(i).data.toHex());
    QCOMPARE(cycle, (QStringList{"15 ffff", "35 ffff", "55 ffff", "7f 15ffff", "95 ffff",
                                 "01 05", "21 09", "41 02", "7f 0101", "81 03"}));
}

void tst_Monitoring::silenceInARefreshStillPolls()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    monitor()->ui->spinBox_100ms->setValue(1);
    monitor()->answerTimeoutMs = 500;
    // The gateway goes silent at the refresh's first list. Silent from any
    // earlier moment, it could leave a poll then in flight unanswered: that
    // poll is asked again before the refresh begins, and the two time-outs
    // rightly put the refresh off until the gateway is heard, before its
    // first list has gone out.
    bool silentFromTheList = true;
    bool silent = false;
    auto answers = network.script();
    session->gateway.setScript([&silentFromTheList, &silent, answers](const EmulatedGateway::Request &request) {
        if (silentFromTheList && request.command == 0x15) {
            silentFromTheList = false;
            silent = true;
        }
        return silent ? QByteArray() : answers(request);
    });
    session->gateway.clearRecords();
    monitor()->requestRefresh(false);
    // The refresh's first list goes unanswered: it is asked once more, then
    // polls take over.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x15).isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= 2, ConditionWaitMs);
    QVERIFY(session->requestsOf(0x15).size() <= 2);
    QVERIFY(session->requestsOf(0x35).isEmpty());

    // Heard again, the gateway gets the whole refresh.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
}

void tst_Monitoring::reconnectDialogLogsNoFalseSilence_data()
{
    QTest::addColumn<bool>("requestInFlight");
    QTest::newRow("line idle") << false;
    QTest::newRow("a poll in flight") << true;
}

void tst_Monitoring::reconnectDialogLogsNoFalseSilence()
{
    QFETCH(bool, requestInFlight);
    startWith({});
    session->window->findChild<QCheckBox *>(QStringLiteral("checkNoControl"))->click();
    auto *action = session->window->findChild<QAction *>(QStringLiteral("action_on"));
    if (requestInFlight) {
        // The gateway is slow: the dialog closes the port under a poll.
        session->gateway.setAnswerDelay(1500);
        const int sent = int(session->requestsOf(Command::Poll).size());
        QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > sent, ConditionWaitMs);
        QVERIFY(!monitor()->isLineIdle());
    }
    // The user keeps the dialog open for longer than an answer time-out.
    ModalDriver driver;
    QElapsedTimer open;
    driver.then([&open](QWidget *w) {
        if (!ConnectionDialog::isConnectionDialog(w))
            return false;
        if (!open.isValid())
            open.start();
        if (open.elapsed() < GatewaySession::AnswerTimeoutMs + 500)
            return false;
        ConnectionDialog::pressButton(w, QDialogButtonBox::Cancel);
        return true;
    });
    action->trigger();
    QVERIFY(driver.finished());
    session->gateway.setAnswerDelay(0);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
    QVERIFY(!textLog(session->env, monitor()).contains(QStringLiteral("No connection")));
}

QTEST_MAIN(tst_Monitoring)
#include "tst_monitoring.moc"
