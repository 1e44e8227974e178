// Parameter edits end to end: the program on a pseudo-terminal with the
// emulated gateway and its radio network, the operator choosing values in
// the cell editors of a class table and pressing "Установить". Each test
// checks the requests on the line (command, data, repeat flag, order), the
// status cells, the texts the program shows, and what the emulated device
// holds afterwards: a write taken at a device's next session and read back,
// a device out of the gateway's reach, a refused write that drops the queue
// with one message, a write the gateway never answers, the seventeen
// threshold reads of a sounder, the port vanishing under a full queue, a
// write handed over while a reload walk reads a new device, a write
// answered with status 7 and no whole count, a binding attempt answered
// to a write, two settings of one system device, a dropped write whose
// cells show again what the device holds (its status cell no stale count,
// a sounder's working time and a threshold pair's other cell included),
// and a confirmed write after which a poll's routine error opens no box.
#include "devices/configcolumns.h"
#include "devices/delegate.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

namespace Cfg = ConfigColumns;

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString exchange(const EmulatedGateway::Request &r)
{
    return spaced(QByteArray(1, char(r.command)) + r.data);
}

} // namespace

class tst_SettingsWriter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writeTakenAtTheNextSessionIsReadBack_data();
    void writeTakenAtTheNextSessionIsReadBack();
    void deviceOutOfReach();
    void refusedWriteDropsTheQueueWithOneMessage();
    void unansweredWriteIsSentAgainFlagged();
    void seventeenThresholdReadsAreSent();
    void thresholdsAreReadAndWritten();
    void portVanishesUnderAFullQueue();
    void writeQueuedDuringAReloadWalkGoesOutAfterIt();
    void statusSevenWithoutACountLeavesTheQueue_data();
    void statusSevenWithoutACountLeavesTheQueue();
    void bindingAttemptAnswerToAWriteIsNotSentAgain();
    void systemDeviceSettingsAreQueuedApart_data();
    void systemDeviceSettingsAreQueuedApart();
    void droppedWriteShowsWhatTheDeviceHolds_data();
    void droppedWriteShowsWhatTheDeviceHolds();
    void droppedSounderModeRestoresItsWorkingTime_data();
    void droppedSounderModeRestoresItsWorkingTime();
    void droppedThresholdPairRestoresBothCells();
    void confirmedWriteLeavesRoutineErrorsUnshown_data();
    void confirmedWriteLeavesRoutineErrorsUnshown();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    SensorsBind *page() const { return session->window->configurationPage(); }
    QStandardItemModel *model(int k) const { return page()->tableModel(k); }
    QString cell(int k, int row, int column) const { return TableCells::text(model(k), row, column); }
    QPushButton *button(const char *name) const { return page()->findChild<QPushButton *>(QLatin1String(name)); }

    // Starts the program with the devices and waits for their rows to be
    // read and their switches shown.
    void startWith(const QList<RadioNetwork::Device> &devices);
    // The operator's choice in a cell editor.
    void choose(int k, int row, int column, const QString &text);
    // Requests for the commands, in the order they came.
    QList<EmulatedGateway::Request> requestsOf(std::initializer_list<int> commands) const;
    // Every request that is not the polling cycle's, as "command data".
    QStringList exchanges() const;

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_SettingsWriter::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_SettingsWriter::cleanup()
{
    session.reset();
}

void tst_SettingsWriter::startWith(const QList<RadioNetwork::Device> &devices)
{
    QVERIFY(session->startWith(network, devices));
    monitor()->settingsIntervalMs = 200;
    for (const RadioNetwork::Device &d : devices) {
        const int row = d.channel - 1;
        QTRY_VERIFY_WITH_TIMEOUT(!cell(d.deviceClass, row, Cfg::Address).isEmpty(), ConditionWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!cell(d.deviceClass, row, Cfg::Coding).isEmpty(), ConditionWaitMs);
    }
}

void tst_SettingsWriter::choose(int k, int row, int column, const QString &text)
{
    auto *delegate = qobject_cast<Delegate *>(page()->tableView(k)->itemDelegate());
    QVERIFY(delegate);
    emit delegate->signal_changed(model(k)->index(row, column), text);
}

QList<EmulatedGateway::Request> tst_SettingsWriter::requestsOf(std::initializer_list<int> commands) const
{
    QList<EmulatedGateway::Request> found;
    for (const auto &request : session->gateway.requests()) {
        if (std::find(commands.begin(), commands.end(), request.command) != commands.end())
            found.append(request);
    }
    return found;
}

QStringList tst_SettingsWriter::exchanges() const
{
    QStringList list;
    for (const auto &r : session->gateway.requests()) {
        if (r.command != Command::Poll && (r.command & Command::OperationMask) != Command::DeviceList
            && (r.command & Command::OperationMask) != Command::StateQuery)
            list << exchange(r);
    }
    return list;
}

void tst_SettingsWriter::writeTakenAtTheNextSessionIsReadBack_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<QStringList>("readBack");

    QTest::newRow("detector on two channels") << 1 << 2 << QStringList{"14 05", "0C 05", "0C 06"};
    QTest::newRow("sounder") << 2 << 1 << QStringList{"34 05", "2C 05"};
    QTest::newRow("analog device") << 4 << 1 << QStringList{"94 05", "8C 05"};
}

void tst_SettingsWriter::writeTakenAtTheNextSessionIsReadBack()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channelCount);
    QFETCH(QStringList, readBack);

    const int k = deviceClass;
    RadioNetwork::Device d = RadioNetwork::device(k, 5, 7, quint8((k << 4) | 1), 0x01);
    d.channelCount = channelCount;
    d.periodCode = 3; // "30 sec"
    d.sessions = 2;
    // The device sleeps until its next session: two answers of status 7
    // with 261 seconds left.
    d.delayAnswers = 2;
    d.delayCount = 261;
    startWith({d});
    QCOMPARE(cell(k, 4, Cfg::Period), QStringLiteral("30 sec"));

    const int write = Command::classCode(k, Command::WritePeriod);
    QString statusAtResend;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == write && requestsOf({write}).size() == 2)
            statusAtResend = cell(k, 4, Cfg::statusColumn(k));
        return answers(request);
    });

    choose(k, 4, Cfg::Period, QStringLiteral("1 min"));
    QVERIFY(button("pushButton")->isEnabled());
    button("pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(network.find(k, 5)->periodCode, quint8(4), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);

    // Flag 0 first, the repeats flagged; the count's seconds within one
    // session period shown meanwhile.
    const auto writes = requestsOf({write});
    QCOMPARE(writes.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(spaced(writes.at(i).data), QStringLiteral("05 24"));
        QCOMPARE(int(writes.at(i).flags), i == 0 ? 0 : 0x80);
    }
    QCOMPARE(statusAtResend, QStringLiteral("21"));

    // The positive answer is followed by the read-back of the device and
    // of each of its channels; the tables show what it holds.
    const QString written = QStringLiteral("%1 05 24").arg(write, 2, 16, QLatin1Char('0')).toUpper();
    auto afterTheWrite = [&] {
        const QStringList all = exchanges();
        return all.mid(int(all.lastIndexOf(written)) + 1, int(readBack.size()));
    };
    QTRY_COMPARE_WITH_TIMEOUT(afterTheWrite(), readBack, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(k, 4, Cfg::statusColumn(k)), QString(), ConditionWaitMs);
    QCOMPARE(cell(k, 4, Cfg::Period), QStringLiteral("1 min"));
    QCOMPARE(cell(k, 4, Cfg::ControlPeriod), QStringLiteral("3 min"));
    QVERIFY(!button("pshBt_clrStack")->isEnabled());

    // Polling goes on.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
}

void tst_SettingsWriter::deviceOutOfReach()
{
    RadioNetwork::Device d = RadioNetwork::device(1, 5, 7, 0x11, 0x01);
    d.unreachable = true;
    startWith({d});
    const QString before = cell(1, 4, Cfg::Coding);
    choose(1, 4, Cfg::Coding, before == QLatin1String("вкл") ? QStringLiteral("выкл") : QStringLiteral("вкл"));
    button("pushButton")->click();

    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("нет связи"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    // Asked once, and not read back.
    QCOMPARE(requestsOf({0x19}).size(), 1);
    const QStringList all = exchanges();
    QVERIFY(all.lastIndexOf(QStringLiteral("14 05")) < all.indexOf(QStringLiteral("19 05 01")));
    QVERIFY(network.takenWrites().isEmpty());
}

void tst_SettingsWriter::refusedWriteDropsTheQueueWithOneMessage()
{
    RadioNetwork::Device d = RadioNetwork::device(1, 5, 7, 0x11, 0x01);
    d.refusal = 3;
    startWith({d});
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    QCOMPARE(cell(1, 4, Cfg::Sensor::IndicationEnable), QStringLiteral("выкл"));
    QCOMPARE(cell(1, 4, Cfg::Sensor::Guard), QStringLiteral("выкл"));
    QSignalSpy messages(monitor(), &Monitor::errMess);

    choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    choose(1, 4, Cfg::Sensor::IndicationEnable, QStringLiteral("вкл"));
    choose(1, 4, Cfg::Sensor::Guard, QStringLiteral("вкл"));
    button("pushButton")->click();

    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, ConditionWaitMs);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Ошибка параметра"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!button("pshBt_clrStack")->isEnabled(), ConditionWaitMs);
    // The edits that did not reach the device are taken back.
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    QCOMPARE(cell(1, 4, Cfg::Sensor::IndicationEnable), QStringLiteral("выкл"));
    QCOMPARE(cell(1, 4, Cfg::Sensor::Guard), QStringLiteral("выкл"));

    // Polling goes on; the other two writes never go out, and the message
    // is not repeated.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 3, ConditionWaitMs);
    QCOMPARE(requestsOf({0x19}).size(), 1);
    QVERIFY(requestsOf({0x08, 0x02}).isEmpty());
    QCOMPARE(messages.count(), 1);
}

void tst_SettingsWriter::unansweredWriteIsSentAgainFlagged()
{
    startWith({RadioNetwork::device(1, 5, 7, 0x11, 0x01)});
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));

    // The gateway stops answering anything; then the program is given a
    // short wait for each answer.
    session->gateway.setSilent(true);
    monitor()->answerTimeoutMs = 500;
    button("pushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!requestsOf({0x19}).isEmpty(), ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf({0x19}).size() >= 2, ConditionWaitMs);
    QCOMPARE(int(requestsOf({0x19}).at(0).flags), 0);
    QCOMPARE(int(requestsOf({0x19}).at(1).flags), 0x80);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("нет связи"), ConditionWaitMs);
    QCOMPARE(monitor()->queuedSettings().size(), 1);
    // While the write waits, the monitor does not poll.
    QCOMPARE(int(session->requestsOf(Command::Poll).size()), polls);

    // Answering again, the gateway takes the write at the next repeat.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    session->gateway.setSilent(false);
    QTRY_VERIFY_WITH_TIMEOUT(network.find(1, 5)->state.s3 & 0x08, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QString(), ConditionWaitMs);
    const auto writes = requestsOf({0x19});
    for (int i = 1; i < writes.size(); ++i)
        QCOMPARE(int(writes.at(i).flags), 0x80);
    QCOMPARE(network.takenWrites(), QList<QByteArray>{QByteArray::fromHex("190501")});
}

void tst_SettingsWriter::seventeenThresholdReadsAreSent()
{
    RadioNetwork::Device sounder = RadioNetwork::device(2, 4, 5, 0x21, 0x01);
    sounder.holdsThresholds = true;
    for (size_t mode = 0; mode < sounder.phases.size(); ++mode)
        sounder.phases[mode] = {quint8(mode % 10 + 1), quint8(2)};
    startWith({sounder});

    page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    page()->tableView(DeviceClass::Actuator)->clickedIndex = model(2)->index(3, Cfg::Name);
    page()->sounderSubAddress = 0;
    page()->askSM();

    QTRY_VERIFY_WITH_TIMEOUT(requestsOf({0x32}).size() >= 17, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    const auto reads = requestsOf({0x32});
    QCOMPARE(reads.size(), 17);
    for (int s = 0; s <= 16; ++s) {
        QCOMPARE(spaced(reads.at(s).data), spaced(QByteArray::fromHex("04") + char(s)));
        QCOMPARE(int(reads.at(s).flags), 0);
    }
    // The last read's phases: mode 16, 700 and 200 ms.
    QCOMPARE(cell(2, 3, Cfg::Actuator::ActivePhase), QStringLiteral("700"));
    QCOMPARE(cell(2, 3, Cfg::Actuator::PassivePhase), QStringLiteral("200"));
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
}

void tst_SettingsWriter::thresholdsAreReadAndWritten()
{
    // A heat detector on channels 5 and 6 and an analog sensor with
    // thresholds on channel 2: the reading of new devices asks for their
    // thresholds too.
    RadioNetwork::Device detector = RadioNetwork::device(1, 5, 7, 0x14, 0x31);
    detector.characteristic = 0x20;
    detector.channelCount = 2;
    detector.holdsThresholds = true;
    detector.thresholdCodes = {{1, 3, 0, 0}};
    RadioNetwork::Device analog = RadioNetwork::device(4, 2, 8, 0x41, 0x11);
    analog.holdsThresholds = true;
    analog.upperThreshold = RadioNetwork::bcdWord(30);
    analog.lowerThreshold = RadioNetwork::bcdWord(-10);
    startWith({detector, analog});

    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Threshold), QStringLiteral("10") + QChar(0x00B0), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 5, Cfg::Sensor::Threshold), QStringLiteral("4"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(4, 1, Cfg::Analog::UpperThreshold), QStringLiteral("30"), ConditionWaitMs);
    QCOMPARE(cell(4, 1, Cfg::Analog::LowerThreshold), QStringLiteral("-10"));

    choose(1, 5, Cfg::Sensor::Threshold, QStringLiteral("6"));
    choose(4, 1, Cfg::Analog::LowerThreshold, QStringLiteral("0"));
    button("pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(network.takenWrites().size(), 2, ConditionWaitMs);
    QCOMPARE(spaced(network.takenWrites().at(0)), QStringLiteral("13 06 05"));
    QCOMPARE(spaced(network.takenWrites().at(1)), QStringLiteral("93 02 00 30 00 00"));
    QCOMPARE(int(network.find(1, 6)->thresholdCodes[1]), 5);
    QCOMPARE(network.find(4, 2)->lowerThreshold, quint16(0));
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(cell(1, 5, Cfg::Sensor::Threshold), QStringLiteral("6"));
    QCOMPARE(cell(4, 1, Cfg::Analog::LowerThreshold), QStringLiteral("0"));
}

void tst_SettingsWriter::portVanishesUnderAFullQueue()
{
    startWith({RadioNetwork::device(1, 5, 7, 0x11, 0x01), RadioNetwork::device(4, 2, 8, 0x41, 0x01)});
    auto linkText = [this] {
        return session->window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"))->text();
    };
    choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    choose(1, 4, Cfg::Identification, QStringLiteral("вкл"));
    choose(1, 4, Cfg::Sensor::Guard, QStringLiteral("вкл"));
    choose(4, 1, Cfg::Coding, QStringLiteral("вкл"));
    choose(4, 1, Cfg::Analog::SoundIndication, QStringLiteral("вкл"));
    QCOMPARE(page()->pendingEdits().size(), 5);

    // The adapter is pulled as the edits go out: nothing answers them.
    session->gateway.setSilent(true);
    monitor()->answerTimeoutMs = 500;
    session->gateway.removeLink();
    button("pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(linkText(), QStringLiteral("PORT CLOSED. DEVICE FAILED"), ConditionWaitMs);
    QCOMPARE(monitor()->queuedSettings().size(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("нет связи"), ConditionWaitMs);
    // The queue can still be given up.
    QVERIFY(button("pshBt_clrStack")->isEnabled());

    // Plugged in again, every edit reaches its device.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    session->gateway.setSilent(false);
    QVERIFY(session->gateway.createLink(session->env.filePath(QStringLiteral("ttyGATEWAY"))));
    QTRY_COMPARE_WITH_TIMEOUT(linkText(), QStringLiteral("Connected"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(network.takenWrites().size(), 5, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(network.find(1, 5)->state.s3 & 0x49, 0x49);
    QCOMPARE(network.find(4, 2)->state.s3 & 0x28, 0x28);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QString(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(4, 1, Cfg::Analog::Status), QString(), ConditionWaitMs);
}

void tst_SettingsWriter::writeQueuedDuringAReloadWalkGoesOutAfterIt()
{
    startWith({RadioNetwork::device(1, 5, 7, 0x11, 0x01)});
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));

    // A detector turns up; the next refresh finds it and reads it in a
    // reload walk. While the walk asks for the new device, the operator
    // sends an edit of the known one.
    QVERIFY(network.addDevice(RadioNetwork::device(1, 8, 9, 0x11, 0x01)));
    bool walkRunning = false;
    bool handedOver = false;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (!handedOver && request.command == 0x14 && request.data == QByteArray(1, 8)) {
            handedOver = true;
            walkRunning = !monitor()->isExchangeAllowed();
            auto *delegate = qobject_cast<Delegate *>(page()->tableView(1)->itemDelegate());
            emit delegate->signal_changed(model(1)->index(4, Cfg::Coding), QStringLiteral("вкл"));
            button("pushButton")->click();
        }
        return answers(request);
    });
    session->gateway.clearRecords();
    monitor()->requestRefresh(false);
    QTRY_VERIFY_WITH_TIMEOUT(handedOver, ConditionWaitMs);
    QVERIFY(walkRunning);

    // The walk ends and the new device is read; then the write goes out
    // and is taken, and polling goes on.
    QTRY_COMPARE_WITH_TIMEOUT(network.takenWrites(), QList<QByteArray>{QByteArray::fromHex("190501")},
                              ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QVERIFY(monitor()->isExchangeAllowed());
    QCOMPARE(cell(1, 7, Cfg::Address), QStringLiteral("9"));
    QTRY_VERIFY_WITH_TIMEOUT(!cell(1, 7, Cfg::Coding).isEmpty(), ConditionWaitMs);
    const QStringList all = exchanges();
    QVERIFY2(all.indexOf(QStringLiteral("0C 08")) >= 0, qPrintable(all.join(QLatin1String(", "))));
    QVERIFY2(all.indexOf(QStringLiteral("0C 08")) < all.indexOf(QStringLiteral("19 05 01")),
             qPrintable(all.join(QLatin1String(", "))));
    QCOMPARE(requestsOf({0x19}).size(), 1);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("вкл"));
}

void tst_SettingsWriter::statusSevenWithoutACountLeavesTheQueue_data()
{
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("status alone") << QByteArray();
    QTest::newRow("one byte of a count") << QByteArray::fromHex("05");
    QTest::newRow("one zero byte") << QByteArray::fromHex("00");
}

void tst_SettingsWriter::statusSevenWithoutACountLeavesTheQueue()
{
    QFETCH(QByteArray, data);
    startWith({RadioNetwork::device(1, 5, 7, 0x11, 0x01)});
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    QSignalSpy messages(monitor(), &Monitor::errMess);

    // The gateway answers the write with status 7 and no whole count.
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == 0x19)
            return EmulatedGateway::answer(7, data);
        return answers(request);
    });
    choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    button("pushButton")->click();

    // Read as 00 00: no link with the device. The record leaves the queue
    // and the cell shows again what the device holds.
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("нет связи"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    QTRY_VERIFY_WITH_TIMEOUT(!button("pshBt_clrStack")->isEnabled(), ConditionWaitMs);

    // Polling goes on, and the write is not sent again.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QCOMPARE(requestsOf({0x19}).size(), 1);
    QCOMPARE(int(requestsOf({0x19}).at(0).flags), 0);
    QCOMPARE(messages.count(), 0);
    QVERIFY(network.takenWrites().isEmpty());
}

void tst_SettingsWriter::bindingAttemptAnswerToAWriteIsNotSentAgain()
{
    startWith({RadioNetwork::device(1, 5, 7, 0x11, 0x01)});
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
    QSignalSpy messages(monitor(), &Monitor::errMess);

    // A device tries to bind while the write is out: the gateway answers
    // the write with status 5, the device's class byte 0x18, type 0x05 and
    // channel 7. A repeat of the write would be taken.
    const EmulatedGateway::Script answers = network.script();
    bool answered = false;
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == 0x19 && !answered) {
            answered = true;
            return EmulatedGateway::answer(5, QByteArray::fromHex("000000180507"));
        }
        return answers(request);
    });
    choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    button("pushButton")->click();

    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, ConditionWaitMs);
    QVERIFY2(messages.at(0).at(0).toString().startsWith(QStringLiteral("Попытка привязки устройства: ")),
             qPrintable(messages.at(0).at(0).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));

    // The queue is dropped and the cell restored: the write is not sent
    // again behind the writer's back, and the device keeps its value.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QCOMPARE(requestsOf({0x19}).size(), 1);
    QVERIFY(network.takenWrites().isEmpty());
    QCOMPARE(cell(1, 4, Cfg::Coding), QStringLiteral("выкл"));
}

void tst_SettingsWriter::systemDeviceSettingsAreQueuedApart_data()
{
    QTest::addColumn<bool>("byConfigurationMode");

    QTest::newRow("handed over with Установить") << false;
    QTest::newRow("handed over by a sounder mode read in configuration mode") << true;
}

void tst_SettingsWriter::systemDeviceSettingsAreQueuedApart()
{
    QFETCH(bool, byConfigurationMode);
    startWith({RadioNetwork::device(0, 3, 4, 0x01, 0x01), RadioNetwork::device(2, 4, 5, 0x21, 0x01)});
    QCOMPARE(cell(0, 2, Cfg::Coding), QStringLiteral("выкл"));
    QCOMPARE(cell(0, 2, Cfg::Identification), QStringLiteral("выкл"));

    // Every setting of a coordinator is command 0x7F; the operation byte
    // after it tells coding from identification.
    choose(0, 2, Cfg::Coding, QStringLiteral("вкл"));
    choose(0, 2, Cfg::Identification, QStringLiteral("вкл"));
    if (byConfigurationMode) {
        button("pushButton_3")->click();
        QVERIFY(page()->isVexilConfigMode());
        choose(2, 3, Cfg::Actuator::Mode, QStringLiteral("режим 1 Гц"));
    } else {
        button("pushButton")->click();
    }

    QTRY_COMPARE_WITH_TIMEOUT(network.takenWrites().size(), 2, ConditionWaitMs);
    QCOMPARE(network.takenWrites(),
             (QList<QByteArray>{QByteArray::fromHex("7F190301"), QByteArray::fromHex("7F070301")}));
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(cell(0, 2, Cfg::Coding), QStringLiteral("вкл"));
    QCOMPARE(cell(0, 2, Cfg::Identification), QStringLiteral("вкл"));
    if (byConfigurationMode)
        QVERIFY(exchanges().contains(QStringLiteral("32 04 03")));
}

void tst_SettingsWriter::droppedWriteShowsWhatTheDeviceHolds_data()
{
    QTest::addColumn<QString>("drop");
    QTest::addColumn<int>("secondColumn");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<bool>("firstTaken");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QString>("status");

    const int period = Cfg::Period;
    const int sessions = Cfg::Sessions;
    QTest::newRow("cleared by the user") << "clear" << period << "5 min" << false << "30 sec" << "2" << "";
    // Cleared while the gateway holds the write; its count comes after.
    QTest::newRow("cleared while the write is out") << "clear while out" << period << "5 min" << false << "30 sec"
                                                   << "2" << "";
    // "Обновить" pressed while the gateway holds the write: the refresh
    // drops the queue, and reads the device again once the line is free.
    QTest::newRow("refreshed while the write is out") << "refresh while out" << period << "5 min" << false
                                                     << "30 sec" << "2" << "";
    QTest::newRow("no link") << "no link" << period << "5 min" << false << "30 sec" << "2" << "нет связи";
    QTest::newRow("refused") << "refused" << period << "5 min" << false << "30 sec" << "2" << "";
    // The sessions edit sends the new period along: both cells go back.
    QTest::newRow("cleared, period then sessions") << "clear" << sessions << "3" << false << "30 sec" << "2" << "";
    // The first write was taken while the second was being queued: the
    // device holds the first.
    QTest::newRow("no link after the first was taken")
        << "no link" << period << "5 min" << true << "1 min" << "2" << "нет связи";
}

void tst_SettingsWriter::droppedWriteShowsWhatTheDeviceHolds()
{
    QFETCH(QString, drop);
    QFETCH(int, secondColumn);
    QFETCH(QString, secondText);
    QFETCH(bool, firstTaken);
    QFETCH(QString, period);
    QFETCH(QString, sessions);
    QFETCH(QString, status);

    RadioNetwork::Device d = RadioNetwork::device(1, 5, 7, 0x11, 0x01);
    d.periodCode = 3; // "30 sec"
    d.sessions = 2;
    startWith({d});
    QCOMPARE(cell(1, 4, Cfg::Period), QStringLiteral("30 sec"));
    QCOMPARE(cell(1, 4, Cfg::Sessions), QStringLiteral("2"));

    // The device sleeps: each period write is answered with 36 s left
    // until the test drops it.
    bool dropping = firstTaken;
    bool secondQueued = false;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command != 0x0D)
            return answers(request);
        if (firstTaken && !secondQueued) {
            // The operator's second edit goes out while the first waits
            // for this very answer.
            secondQueued = true;
            choose(1, 4, secondColumn, secondText);
            button("pushButton")->click();
            return answers(request);
        }
        if (dropping && drop == QLatin1String("no link"))
            return EmulatedGateway::answer(Status::NotFinished, QByteArray::fromHex("0000"));
        if (dropping && drop == QLatin1String("refused"))
            return EmulatedGateway::answer(Status::ParameterError);
        if (dropping && drop == QLatin1String("clear while out") && button("pshBt_clrStack")->isEnabled())
            button("pshBt_clrStack")->click();
        if (dropping && drop == QLatin1String("refresh while out") && !monitor()->queuedSettings().isEmpty())
            monitor()->slot_refreshAll();
        return EmulatedGateway::answer(Status::NotFinished, QByteArray::fromHex("2400"));
    });

    choose(1, 4, Cfg::Period, QStringLiteral("1 min"));
    button("pushButton")->click();
    if (!firstTaken) {
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("36"), ConditionWaitMs);
        choose(1, 4, secondColumn, secondText);
        QCOMPARE(cell(1, 4, secondColumn), secondText);
        button("pushButton")->click();
        secondQueued = true;
        QCOMPARE(monitor()->queuedSettings().size(), 1);
        const int resent = int(requestsOf({0x0D}).size());
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf({0x0D}).size() > resent, ConditionWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), QStringLiteral("36"), ConditionWaitMs);
        if (drop == QLatin1String("clear")) {
            QVERIFY(button("pshBt_clrStack")->isEnabled());
            button("pshBt_clrStack")->click();
        }
        dropping = true;
    }

    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Status), status, ConditionWaitMs);
    QCOMPARE(cell(1, 4, Cfg::Period), period);
    QCOMPARE(cell(1, 4, Cfg::Sessions), sessions);
    QCOMPARE(network.takenWrites().size(), firstTaken ? 1 : 0);
    QTRY_VERIFY_WITH_TIMEOUT(!button("pshBt_clrStack")->isEnabled(), ConditionWaitMs);

    // Nothing writes over them while polling goes on.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QCOMPARE(cell(1, 4, Cfg::Period), period);
    QCOMPARE(cell(1, 4, Cfg::Sessions), sessions);
    QCOMPARE(cell(1, 4, Cfg::Sensor::Status), status);
}

void tst_SettingsWriter::droppedSounderModeRestoresItsWorkingTime_data()
{
    QTest::addColumn<QString>("drop");

    QTest::newRow("no link") << "no link";
    QTest::newRow("cleared by the user") << "clear";
}

void tst_SettingsWriter::droppedSounderModeRestoresItsWorkingTime()
{
    namespace Col = Cfg::Actuator;
    QFETCH(QString, drop);
    startWith({RadioNetwork::device(2, 4, 5, 0x21, 0x01)});
    QTRY_COMPARE_WITH_TIMEOUT(cell(2, 3, Col::Mode), QStringLiteral("выключено"), ConditionWaitMs);
    const QString workTime = cell(2, 3, Col::WorkTime);
    const QColor workTimeBackground = TableCells::background(model(2), 3, Col::WorkTime);
    QCOMPARE(workTime, QString());
    QCOMPARE(workTimeBackground, QColor(Qt::gray));

    const bool noLink = drop == QLatin1String("no link");
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == 0x29)
            return EmulatedGateway::answer(Status::NotFinished, QByteArray::fromHex(noLink ? "0000" : "2400"));
        return answers(request);
    });
    // A mode that is on runs without a time limit: the working time cell
    // opens for editing.
    choose(2, 3, Col::Mode, QStringLiteral("режим 1 Гц"));
    QCOMPARE(cell(2, 3, Col::WorkTime), QStringLiteral("без ограничений"));
    QCOMPARE(TableCells::background(model(2), 3, Col::WorkTime), QColor(Qt::white));
    button("pushButton")->click();
    if (!noLink) {
        QTRY_VERIFY_WITH_TIMEOUT(!cell(2, 3, Col::Status).isEmpty(), ConditionWaitMs);
        button("pshBt_clrStack")->click();
    }

    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(2, 3, Col::Mode), QStringLiteral("выключено"), ConditionWaitMs);
    QCOMPARE(cell(2, 3, Col::WorkTime), workTime);
    QCOMPARE(TableCells::background(model(2), 3, Col::WorkTime), workTimeBackground);
    QCOMPARE(cell(2, 3, Col::Status), noLink ? QStringLiteral("нет связи") : QString());
    QVERIFY(network.takenWrites().isEmpty());
}

void tst_SettingsWriter::droppedThresholdPairRestoresBothCells()
{
    namespace Col = Cfg::Analog;
    RadioNetwork::Device analog = RadioNetwork::device(4, 2, 8, 0x41, 0x11);
    analog.holdsThresholds = true;
    analog.upperThreshold = RadioNetwork::bcdWord(30);
    analog.lowerThreshold = RadioNetwork::bcdWord(-10);
    startWith({analog});
    QTRY_COMPARE_WITH_TIMEOUT(cell(4, 1, Col::UpperThreshold), QStringLiteral("30"), ConditionWaitMs);
    QCOMPARE(cell(4, 1, Col::LowerThreshold), QStringLiteral("-10"));

    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == 0x93)
            return EmulatedGateway::answer(Status::NotFinished, QByteArray::fromHex("0000"));
        return answers(request);
    });
    // Both thresholds go as one pair: the second edit's record carries the
    // first's value too.
    choose(4, 1, Col::UpperThreshold, QStringLiteral("40"));
    choose(4, 1, Col::LowerThreshold, QStringLiteral("0"));
    QCOMPARE(page()->pendingEdits().size(), 1);
    button("pushButton")->click();

    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(spaced(requestsOf({0x93}).value(0).data), QStringLiteral("02 00 40 00 00"));
    QTRY_COMPARE_WITH_TIMEOUT(cell(4, 1, Col::LowerThreshold), QStringLiteral("-10"), ConditionWaitMs);
    QCOMPARE(cell(4, 1, Col::UpperThreshold), QStringLiteral("30"));
    QVERIFY(network.takenWrites().isEmpty());
}

void tst_SettingsWriter::confirmedWriteLeavesRoutineErrorsUnshown_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("sounder mode") << 2 << int(Cfg::Actuator::Mode) << "режим 1 Гц" << QByteArray::fromHex("29050300");
    QTest::newRow("detection threshold") << 1 << int(Cfg::Sensor::Threshold) << "25°" << QByteArray::fromHex("130502");
    QTest::newRow("coding") << 1 << int(Cfg::Coding) << "вкл" << QByteArray::fromHex("190501");
}

void tst_SettingsWriter::confirmedWriteLeavesRoutineErrorsUnshown()
{
    QFETCH(int, deviceClass);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    RadioNetwork::Device d = RadioNetwork::device(deviceClass, 5, 7, deviceClass == 1 ? 0x14 : 0x21,
                                                  deviceClass == 1 ? 0x31 : 0x01);
    if (deviceClass == 1) {
        d.characteristic = 0x20;
        d.holdsThresholds = true;
        d.thresholdCodes = {{1, 0, 0, 0}};
    }
    startWith({d});
    if (deviceClass == 1)
        QTRY_COMPARE_WITH_TIMEOUT(cell(1, 4, Cfg::Sensor::Threshold), QStringLiteral("10°"), ConditionWaitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(cell(2, 4, Cfg::Actuator::Mode), QStringLiteral("выключено"), ConditionWaitMs);

    choose(deviceClass, 4, column, text);
    button("pushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(network.takenWrites(), QList<QByteArray>{written}, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);

    // The gateway refuses one poll: a routine error, not the user's.
    QSignalSpy messages(monitor(), &Monitor::errMess);
    bool refused = false;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == Command::Poll && !refused) {
            refused = true;
            return EmulatedGateway::answer(Status::CannotExecute);
        }
        return answers(request);
    });
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, ConditionWaitMs);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Невозможно выполнить команду"));
    QCOMPARE(messages.at(0).at(1).toBool(), false);
    const int after = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > after + 1, ConditionWaitMs);
    QVERIFY(!session->window->openErrorBox());
}

QTEST_MAIN(tst_SettingsWriter)
#include "tst_settingswriter.moc"
