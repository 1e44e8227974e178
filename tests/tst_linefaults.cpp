// The monitor on a bad line, end to end over a pseudo-terminal: answers
// that come too late or when nobody asked, noise and floods of bytes,
// answers that carry a bare status, a gateway that falls silent in the
// middle of reading new devices, and a refresh asked for while only
// listening. What must hold: nothing of it becomes an event or a row,
// polling never stops, and the tables keep what the devices reported.
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "gatewaysession.h"
#include "hexbytes.h"
#include "monitorrig.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace {

constexpr quint8 kSensorDeviceQuery = Command::sensorCommand(Command::DeviceQuery);
constexpr quint8 kSensorConfiguration = Command::sensorCommand(Command::ReadConfiguration);
constexpr quint8 kSensorList = Command::sensorCommand(Command::DeviceList);

} // namespace

class tst_LineFaults : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void strayAnswersDoNotHoldPolling();
    void floodsWriteNoRows_data();
    void floodsWriteNoRows();
    void noiseQueryEndsWithoutItsLevel_data();
    void noiseQueryEndsWithoutItsLevel();
    void bareStatusLeavesTheRowAsItWas();
    void firstTimeoutOfTheStartIsRetried();
    void silenceInTheReloadForgetsOnlyUnreadDevices();
    void snifferRefreshEnds_data();
    void snifferRefreshEnds();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    QTableWidgetItem *panelRow(int row) const
    {
        return session->window->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->item(row, 0);
    }
    void startWith(const QList<RadioNetwork::Device> &devices);
    int requestCount(quint8 command, const QByteArray &data = QByteArray()) const;

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_LineFaults::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_LineFaults::cleanup()
{
    session.reset();
}

void tst_LineFaults::startWith(const QList<RadioNetwork::Device> &devices)
{
    for (const RadioNetwork::Device &d : devices)
        QVERIFY(network.addDevice(d));
    session->gateway.setScript(network.script());
    QVERIFY(session->start());
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(Command::analogCommand(Command::DeviceList)).isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
}

int tst_LineFaults::requestCount(quint8 command, const QByteArray &data) const
{
    int n = 0;
    for (const auto &request : session->gateway.requests()) {
        if (request.command == command && (data.isEmpty() || request.data == data))
            ++n;
    }
    return n;
}

void tst_LineFaults::strayAnswersDoNotHoldPolling()
{
    // Another station's answer, or an echo of the bus, every 900 ms: with a
    // poll period of one second it would restart the poll timer before it
    // ever fired.
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    QTimer stray;
    connect(&stray, &QTimer::timeout, &session->gateway,
            [this] { session->gateway.writeRaw(hex("C2 06 01 00 01 00 AE 39")); });
    stray.start(900);
    const int polls = requestCount(Command::Poll);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::Poll) >= polls + 5, ConditionWaitMs);
    QVERIFY(monitor()->strayAnswers() > 0);
    stray.stop();
}

void tst_LineFaults::floodsWriteNoRows_data()
{
    QTest::addColumn<bool>("random");
    QTest::newRow("start bytes") << false;
    QTest::newRow("random bytes") << true;
}

void tst_LineFaults::floodsWriteNoRows()
{
    QFETCH(bool, random);
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01), RadioNetwork::device(2, 9, 4, 0x21, 0x01)});
    const QStandardItemModel *sensors = monitor()->stateModel(1);
    const QColor lidColour = TableCells::background(sensors, 4, 2);

    // Two seconds of a line full of bytes, 4 KB every 50 ms.
    QRandomGenerator generator(20261216);
    int chunks = 0;
    QTimer flood;
    connect(&flood, &QTimer::timeout, &session->gateway, [&] {
        QByteArray bytes(4096, '\xC2');
        if (random) {
            for (char &b : bytes)
                b = char(generator.bounded(256));
        }
        session->gateway.writeRaw(bytes);
        if (++chunks == 40)
            flood.stop();
    });
    flood.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(chunks == 40, ConditionWaitMs);

    // Polling goes on and the network is heard again.
    const int polls = requestCount(Command::Poll);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::Poll) >= polls + 3, ConditionWaitMs);
    network.setGatewayState(0x40);
    QTRY_COMPARE_WITH_TIMEOUT(panelRow(0)->text(), QStringLiteral("Вскрытие"), ConditionWaitMs);

    QCOMPARE(session->window->monitorPage()->journal() ? journalRows(session->window->monitorPage()->journal()) : QStringList(),
             QStringList());
    QCOMPARE(TableCells::background(sensors, 4, 2), lidColour);
}

void tst_LineFaults::noiseQueryEndsWithoutItsLevel_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("address error") << true;
    QTest::newRow("never answered") << false;
}

void tst_LineFaults::noiseQueryEndsWithoutItsLevel()
{
    QFETCH(bool, answered);
    startWith({});
    monitor()->answerTimeoutMs = 500;
    auto answers = network.script();
    session->gateway.setScript([answers, answered](const EmulatedGateway::Request &request) {
        if (request.command == Command::System && request.data == hex("0F 00"))
            return answered ? EmulatedGateway::answer(Status::AddressError) : QByteArray();
        return answers(request);
    });
    network.setGatewayState(0x01); // weak noise: the level is asked
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::System, hex("0F 00")) == 1, ConditionWaitMs);
    const int polls = requestCount(Command::Poll);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::Poll) >= polls + 3, ConditionWaitMs);
    QCOMPARE(requestCount(Command::System, hex("0F 00")), 1);
}

void tst_LineFaults::bareStatusLeavesTheRowAsItWas()
{
    // A radio channel with its lid open and both switches on.
    RadioNetwork::Device channel = RadioNetwork::device(0, 1, 1, 0x01, 0x01);
    channel.state.s2 = RadioNetwork::S2LidOpen;
    channel.state.s3 = 0x48;
    startWith({channel});
    const QStandardItemModel *states = monitor()->stateModel(0);
    const QStandardItemModel *config = session->window->configurationPage()->tableModel(0);
    QTRY_VERIFY_WITH_TIMEOUT(TableCells::hasBackground(states, 0, 2, QColor(Qt::red)), ConditionWaitMs);
    QCOMPARE(TableCells::text(config, 0, 10), QStringLiteral("вкл"));
    QCOMPARE(TableCells::text(config, 0, 11), QStringLiteral("вкл"));

    // The next state query of the channel is answered with its status alone.
    auto answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &request) {
        if (request.command == Command::System && request.data.startsWith(char(Command::StateQuery)))
            return EmulatedGateway::answer(Status::Done);
        return answers(request);
    });
    // Once the refresh of the start is over, another one asks the state.
    const int asked = requestCount(Command::System, hex("01 01"));
    QTRY_VERIFY_WITH_TIMEOUT(session->gateway.requests().last().command == Command::Poll, ConditionWaitMs);
    monitor()->requestRefresh(false);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::System, hex("01 01")) > asked, ConditionWaitMs);
    const int polls = requestCount(Command::Poll);
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::Poll) > polls, ConditionWaitMs);

    QVERIFY(TableCells::hasBackground(states, 0, 2, QColor(Qt::red)));
    QCOMPARE(TableCells::text(config, 0, 10), QStringLiteral("вкл"));
    QCOMPARE(TableCells::text(config, 0, 11), QStringLiteral("вкл"));
}

void tst_LineFaults::firstTimeoutOfTheStartIsRetried()
{
    // The gateway misses the very first list of the start's refresh.
    auto answers = network.script();
    auto lists = std::make_shared<int>(0);
    session->gateway.setScript([answers, lists](const EmulatedGateway::Request &request) {
        if (request.command == kSensorList && ++*lists == 1)
            return QByteArray();
        return answers(request);
    });
    QVERIFY(session->start());
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(Command::actuatorCommand(Command::DeviceList)) == 1, ConditionWaitMs);

    // Asked again at once, then the refresh goes on with no poll between.
    // (The refresh reads the gateway's own parameters before its lists.)
    QList<quint8> sent;
    for (const auto &request : session->gateway.requests()) {
        if (request.command == Command::ReadNetwork || request.command == Command::SerialNumber)
            continue;
        if (request.command != Command::Poll || !sent.isEmpty())
            sent << request.command;
    }
    QVERIFY(sent.size() >= 3);
    QCOMPARE(sent.mid(0, 3), (QList<quint8>{kSensorList, kSensorList, Command::actuatorCommand(Command::DeviceList)}));
}

void tst_LineFaults::silenceInTheReloadForgetsOnlyUnreadDevices()
{
    // Three new sensors; the gateway falls silent once the first has been
    // read completely.
    for (int channel : {5, 6, 7})
        QVERIFY(network.addDevice(RadioNetwork::device(1, channel, quint8(channel), 0x11, 0x01)));
    auto answers = network.script();
    auto silent = std::make_shared<bool>(false);
    session->gateway.setScript([this, answers, silent](const EmulatedGateway::Request &request) {
        if (*silent)
            return QByteArray();
        if (request.command == kSensorConfiguration && request.data == hex("05")) {
            // Nothing is answered from now on: time-outs may be short.
            *silent = true;
            monitor()->answerTimeoutMs = 500;
        }
        return answers(request);
    });
    QVERIFY(session->start());

    // The second device's query goes unanswered, is asked again, and the
    // walk is left for polls.
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(kSensorDeviceQuery, hex("06")) == 2, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(session->gateway.requests().last().command == Command::Poll, ConditionWaitMs);

    // Heard again, the gateway is listed anew and only the devices that
    // were not read are read.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    *silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(requestCount(kSensorConfiguration, hex("07")) == 1, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    QCOMPARE(requestCount(kSensorDeviceQuery, hex("05")), 1);
    QCOMPARE(requestCount(kSensorConfiguration, hex("05")), 1);
    QVERIFY(requestCount(kSensorDeviceQuery, hex("06")) >= 3);
    QCOMPARE(requestCount(kSensorConfiguration, hex("06")), 1);
}

void tst_LineFaults::snifferRefreshEnds_data()
{
    QTest::addColumn<bool>("readParameters");

    QTest::newRow("plain refresh") << false;
    // A refresh that is to read the gateway's parameters first: listening
    // only, they are not read, and the refresh runs as the plain one.
    QTest::newRow("with the gateway's parameters") << true;
}

void tst_LineFaults::snifferRefreshEnds()
{
    QFETCH(bool, readParameters);
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    monitor()->ui->spinBox_100ms->setValue(5);
    QTRY_COMPARE_WITH_TIMEOUT(monitor()->pollIntervalMs(), 500, ConditionWaitMs);

    // Listening only, a refresh is asked for: it runs its course without a
    // word on the line and polling is back at its period. The last request
    // is answered (so it has reached the gateway) before listening begins.
    monitor()->pausePolling();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    s_sniffer_mode = true;
    session->gateway.clearRecords();
    monitor()->ui->checkBox_TimerOn->setChecked(true);
    monitor()->requestRefresh(readParameters);
    QCOMPARE(monitor()->pollIntervalMs(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(monitor()->pollIntervalMs(), 500, ConditionWaitMs);
    QVERIFY(monitor()->isPolling());
    QVERIFY(session->gateway.received().isEmpty());
}

QTEST_MAIN(tst_LineFaults)
#include "tst_linefaults.moc"
