// The monitor's settings writer and the decoding of the answers to its
// writes, driven without a line: a stand-in for the main window echoes what
// the monitor sends and answers each request, after its echo, with a frame
// built here (status, data, CRC). Covers the status-7 count shown in a
// status cell, "нет связи", the events of confirmed writes, the class-2
// mode write, the system devices' answers by their length, the timed state
// ask after a period write, the order records go out in, the repeat flag
// of a resent record, a merge of the same command, and a record that timed
// out and is not confirmed by another record's answer.
#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "ui_monitor.h"

#include "configrows.h"
#include "emulatedgateway.h"
#include "hexbytes.h"
#include "eventview.h"
#include "monitorrig.h"
#include "testwaits.h"

#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

namespace Cfg = ConfigColumns;

CommandRecord record(int deviceClass, int command, const QByteArray &payload)
{
    CommandRecord r;
    r.deviceClass = deviceClass;
    r.command = command;
    r.channel = quint8(payload.at(command == Command::System ? 1 : 0));
    for (int i = 0; i < payload.size(); ++i)
        r.payload[size_t(i)] = quint8(payload.at(i));
    r.length = int(payload.size());
    return r;
}

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

struct Rig {
    MonitorRig rig;
    // The answer to a request; null: status 0 without data.
    std::function<QByteArray(const EmulatedGateway::Request &)> answers;

    Rig()
    {
        rig.monitor->settingsIntervalMs = 20;
        rig.link.script = [this](const EmulatedGateway::Request &request) {
            if (answers) {
                const QByteArray a = answers(request);
                if (!a.isNull())
                    return a;
            }
            return EmulatedGateway::answer(0);
        };
    }

    Monitor *monitor() { return rig.monitor.get(); }
    QStandardItemModel *model(int k) { return rig.page->tableModel(k); }
    QString status(int k, int row) { return TableCells::text(model(k), row, Cfg::statusColumn(k)); }
    QString events() { return eventViewText(rig.monitor.get()); }

    QList<EmulatedGateway::Request> requestsOf(int command)
    {
        QList<EmulatedGateway::Request> found;
        for (const EmulatedGateway::Request &r : rig.link.requests()) {
            if (r.command == command)
                found.append(r);
        }
        return found;
    }
    // "command data" of every request but the polling cycle's.
    QStringList exchanges()
    {
        QStringList list;
        for (const EmulatedGateway::Request &r : rig.link.requests()) {
            if (r.command != Command::Poll && (r.command & Command::OperationMask) != Command::DeviceList)
                list << spaced(QByteArray(1, char(r.command)) + r.data)
                            + (r.flags ? QStringLiteral(" flag %1").arg(r.flags, 2, 16) : QString());
        }
        return list;
    }
    // Keeps the writer to the one tick: what follows the first answer is
    // what the decoders left.
    void oneTick() { rig.monitor->settingsIntervalMs = 600000; }
};

} // namespace

class tst_ParamAnswers : public QObject
{
    Q_OBJECT
private slots:
    void statusSevenCount_data();
    void statusSevenCount();
    void confirmedWrites_data();
    void confirmedWrites();
    void sounderModeWriteIsKept();
    void systemDeviceAnswers_data();
    void systemDeviceAnswers();
    void periodWriteResetsTheTimedStateAsk();
    void timedOutRecordIsNotConfirmedByAnothersAnswer();
    void repeatFlagStaysWithTheThresholdRead();
    void sameCommandQueuedAgainReplacesAndGoesLast();
    void answersForChannelsWithNoRow();
};

void tst_ParamAnswers::statusSevenCount_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("stays");

    QTest::newRow("300 s of 5 min") << 1 << 0x19 << "5 min" << hex("2C 01") << "0" << true;
    QTest::newRow("261 s of 30 sec") << 1 << 0x19 << "30 sec" << hex("05 01") << "21" << true;
    QTest::newRow("sounder, 30 s of 1 min") << 2 << 0x2D << "1 min" << hex("1E 00") << "30" << true;
    QTest::newRow("analog, 700 s of 10 min") << 4 << 0x87 << "10 min" << hex("BC 02") << "100" << true;
    QTest::newRow("period of unknown length") << 3 << 0x59 << "" << hex("05 01") << "261" << true;
    QTest::newRow("no link") << 1 << 0x19 << "30 sec" << hex("00 00") << "нет связи" << false;
    // A count is both its bytes: a low byte of 0 is not "no link".
    QTest::newRow("1280 s of 30 sec") << 1 << 0x19 << "30 sec" << hex("00 05") << "20" << true;
    QTest::newRow("256 s of 5 min") << 1 << 0x19 << "5 min" << hex("00 01") << "256" << true;
    QTest::newRow("512 s of 1 min") << 4 << 0x87 << "1 min" << hex("00 02") << "32" << true;
    // A count needs both its bytes; without them the answer reads as 00 00.
    QTest::newRow("count cut short") << 1 << 0x19 << "30 sec" << hex("05") << "нет связи" << false;
    QTest::newRow("status 7 alone") << 1 << 0x19 << "30 sec" << QByteArray() << "нет связи" << false;
    QTest::newRow("sounder, status 7 alone") << 2 << 0x26 << "1 min" << QByteArray() << "нет связи" << false;
}

void tst_ParamAnswers::statusSevenCount()
{
    QFETCH(int, table);
    QFETCH(int, command);
    QFETCH(QString, period);
    QFETCH(QByteArray, data);
    QFETCH(QString, shown);
    QFETCH(bool, stays);

    Rig r;
    ConfigRow::bound(r.model(table), 4, 7, table);
    TableCells::setText(r.model(table), 4, Cfg::Period, period);
    TableCells::setText(r.model(table), 4, Cfg::statusColumn(table), QStringLiteral("42"));
    r.answers = [&](const EmulatedGateway::Request &request) {
        if (request.command != command)
            return QByteArray();
        r.oneTick();
        return EmulatedGateway::answer(Status::NotFinished, data);
    };
    QSignalSpy answered(r.monitor(), &Monitor::timeout_command);
    r.monitor()->queueSettings({record(table, command, hex("05 01"))});
    QTRY_VERIFY_WITH_TIMEOUT(answered.contains(QVariantList{true}), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->isLineIdle(), ConditionWaitMs);

    QCOMPARE(r.status(table, 4), shown);
    QCOMPARE(r.monitor()->queuedSettings().size(), stays ? 1 : 0);
    // Not confirmed: no read-back of the device.
    QVERIFY(r.requestsOf(Command::classCode(table, Command::DeviceQuery)).isEmpty());
}

void tst_ParamAnswers::confirmedWrites_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("event");

    QTest::newRow("indication enable on") << 1 << 0x08 << 1 << "Индикация состояния включена ";
    QTest::newRow("guard off") << 1 << 0x02 << 0 << "Режим охраны выключен ";
    QTest::newRow("identification on") << 1 << 0x07 << 1 << "Индикация состояния включена ";
    QTest::newRow("sounder sound indication") << 2 << 0x26 << 1 << "Звуковая индикация состояния включена ";
    QTest::newRow("interface coding") << 3 << 0x59 << 1 << "Кодирование включено ";
    QTest::newRow("interface identification off") << 3 << 0x47 << 0 << "Индикация состояния выключена ";
    QTest::newRow("analog coding off") << 4 << 0x99 << 0 << "Кодирование выключено ";
    QTest::newRow("period write") << 1 << 0x0D << 0x53 << "";
    QTest::newRow("analog period write") << 4 << 0x8D << 0x21 << "";
    QTest::newRow("built-in sound") << 1 << 0x05 << 1 << "";
    QTest::newRow("analog built-in sound off") << 4 << 0x85 << 0 << "";
}

void tst_ParamAnswers::confirmedWrites()
{
    QFETCH(int, table);
    QFETCH(int, command);
    QFETCH(int, value);
    QFETCH(QString, event);

    Rig r;
    ConfigRow::bound(r.model(table), 4, 7, table);
    TableCells::setText(r.model(table), 4, Cfg::statusColumn(table), QStringLiteral("42"));
    r.monitor()->queueSettings({record(table, command, QByteArray(1, 5) + char(value))});
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);

    QCOMPARE(r.status(table, 4), QString());
    if (event.isEmpty()) {
        QVERIFY(r.events().isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(event), ConditionWaitMs);
        QCOMPARE(r.events().count(event), 1);
    }
}

void tst_ParamAnswers::sounderModeWriteIsKept()
{
    namespace Col = Cfg::Actuator;
    Rig r;
    ConfigRow::bound(r.model(2), 4, 7, 2).set({{13, "режим 1 Гц"}, {14, "10 с"}});
    r.monitor()->queueSettings({record(2, 0x29, hex("05 00 00"))});
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(TableCells::text(r.model(2), 4, Col::Mode), QStringLiteral("выключено"));
    QCOMPARE(TableCells::text(r.model(2), 4, Col::WorkTime), QString());
    QCOMPARE(TableCells::background(r.model(2), 4, Col::WorkTime), QColor(Qt::gray));
    QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(QStringLiteral("Выбран режим: выключено")), ConditionWaitMs);
    // A mode write is no parameter the device is read back for.
    QVERIFY(r.requestsOf(0x34).isEmpty());

    // The device's state reports no longer rewrite the mode.
    r.monitor()->pausePolling();
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->isLineIdle(), ConditionWaitMs);
    TableCells::setText(r.model(2), 4, Col::Mode, QString());
    r.answers = [](const EmulatedGateway::Request &request) {
        return request.command == 0x21 ? EmulatedGateway::answer(0, hex("30 00 00")) : QByteArray();
    };
    r.rig.inFlight(0x21, hex("05"));
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->isLineIdle(), ConditionWaitMs);
    QCOMPARE(TableCells::text(r.model(2), 4, Col::Mode), QString());
}

void tst_ParamAnswers::systemDeviceAnswers_data()
{
    QTest::addColumn<quint8>("status");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("stays");

    QTest::newRow("done") << quint8(0) << QByteArray() << "" << false;
    QTest::newRow("status 7 alone") << quint8(7) << QByteArray() << "error" << false;
    QTest::newRow("no link") << quint8(7) << hex("00 00") << "нет связи" << false;
    QTest::newRow("count") << quint8(7) << hex("05 01") << "21" << true;
    QTest::newRow("count of 256 s") << quint8(7) << hex("00 01") << "16" << true;
    QTest::newRow("count with a low byte of 0") << quint8(7) << hex("00 05") << "20" << true;
    QTest::newRow("done with two bytes") << quint8(0) << hex("00 00") << "" << false;
    // Any other length: a status 0 is done all the same, and a status 7
    // whose count is cut short reads as 00 00.
    QTest::newRow("done with one data byte") << quint8(0) << hex("05") << "" << false;
    QTest::newRow("count cut short") << quint8(7) << hex("05") << "нет связи" << false;
    QTest::newRow("count and more") << quint8(7) << hex("05 01 00") << "21" << true;
}

void tst_ParamAnswers::systemDeviceAnswers()
{
    QFETCH(quint8, status);
    QFETCH(QByteArray, data);
    QFETCH(QString, shown);
    QFETCH(bool, stays);

    Rig r;
    ConfigRow::bound(r.model(0), 2, 3, 0).set({{6, "30 sec"}, {12, "42"}});
    r.answers = [&](const EmulatedGateway::Request &request) {
        if (request.command != Command::System)
            return QByteArray();
        r.oneTick();
        return EmulatedGateway::answer(status, data);
    };
    QSignalSpy answered(r.monitor(), &Monitor::timeout_command);
    r.monitor()->queueSettings({record(0, Command::System, hex("19 03 01"))});
    QTRY_VERIFY_WITH_TIMEOUT(answered.contains(QVariantList{true}), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->isLineIdle(), ConditionWaitMs);

    QCOMPARE(r.status(0, 2), shown);
    QCOMPARE(r.monitor()->queuedSettings().size(), stays ? 1 : 0);
    // System-device writes are not logged, and not read back. A queue run
    // empty starts a refresh, whose list of system devices may be on the
    // line already.
    QVERIFY(r.events().isEmpty());
    QStringList system;
    for (const EmulatedGateway::Request &request : r.requestsOf(Command::System)) {
        if (request.data.isEmpty() || quint8(request.data.at(0)) != Command::DeviceList)
            system << spaced(request.data);
    }
    QCOMPARE(system, QStringList{QStringLiteral("19 03 01")});
}

void tst_ParamAnswers::periodWriteResetsTheTimedStateAsk()
{
    Rig r;
    ConfigRow::bound(r.model(1), 4, 7, 1);
    ConfigRow::bound(r.model(1), 5, 8, 1);
    // Channel 5 is asked for its state every 10 s, as its configuration said.
    r.rig.inFlight(0x0C, hex("05"));
    r.rig.link.answer(EmulatedGateway::answer(0, hex("21")));
    QCOMPARE(r.monitor()->stateAsk(1, 5).period, 10);

    StateAsk five, six;
    r.answers = [&](const EmulatedGateway::Request &request) {
        // Read back: the write has been decoded by now.
        if (request.command == 0x14 && quint8(request.data.at(0)) == 5)
            five = r.monitor()->stateAsk(1, 5);
        if (request.command == 0x14 && quint8(request.data.at(0)) == 6)
            six = r.monitor()->stateAsk(1, 6);
        return QByteArray();
    };
    r.monitor()->queueSettings({record(1, 0x0D, hex("05 53")), record(1, 0x0D, hex("06 55"))});
    QTRY_VERIFY_WITH_TIMEOUT(r.requestsOf(0x14).size() == 2, ConditionWaitMs);
    QCOMPARE(five.period, 30);
    QCOMPARE(five.countdown, 30);
    // A channel the state asks do not know stays unknown.
    QCOMPARE(six.period, 0);
}

void tst_ParamAnswers::timedOutRecordIsNotConfirmedByAnothersAnswer()
{
    Rig r;
    ConfigRow::bound(r.model(1), 4, 7, 1);
    ConfigRow::bound(r.model(1), 5, 8, 1);
    r.monitor()->answerTimeoutMs = 300;
    // The first send of channel 5's write is never answered.
    int fiveSent = 0;
    r.answers = [&](const EmulatedGateway::Request &request) {
        if (request.command == 0x19 && quint8(request.data.at(0)) == 5 && ++fiveSent == 1)
            return QByteArray(""); // silence
        return QByteArray();
    };
    r.monitor()->queueSettings({record(1, 0x19, hex("05 01")), record(1, 0x19, hex("06 01"))});

    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(r.status(1, 4).isEmpty(), ConditionWaitMs);
    // In queue order; the unanswered write again at the next tick, flagged
    // as a repeat; every other request without the flag.
    QStringList writes;
    for (const QString &e : r.exchanges()) {
        if (e.startsWith(QLatin1String("19")))
            writes << e;
    }
    QCOMPARE(writes, (QStringList{"19 05 01", "19 06 01", "19 05 01 flag 80"}));
    QCOMPARE(r.exchanges().filter(QStringLiteral("flag")).size(), 1);
    // Channel 6's answer left channel 5's write queued: it is read back
    // only once its own answer came.
    const QStringList all = r.exchanges();
    QCOMPARE(all.indexOf(QStringLiteral("14 05")), all.indexOf(QStringLiteral("19 05 01 flag 80")) + 1);
}

void tst_ParamAnswers::repeatFlagStaysWithTheThresholdRead()
{
    Rig r;
    ConfigRow::bound(r.model(2), 4, 7, 2);
    ConfigRow::bound(r.model(1), 5, 8, 1);
    // The sounder's phases come at its next session; the first answer
    // counts down.
    int reads = 0;
    r.answers = [&](const EmulatedGateway::Request &request) {
        if (request.command == 0x32 && ++reads == 1)
            return EmulatedGateway::answer(Status::NotFinished, hex("14 00"));
        if (request.command == 0x32)
            return EmulatedGateway::answer(0, hex("15 30"));
        return QByteArray();
    };
    r.monitor()->queueSettings({record(2, 0x32, hex("05 01")), record(1, 0x19, hex("06 01"))});
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);

    QStringList writes = r.exchanges().filter(QRegularExpression(QStringLiteral("^(32|19) ")));
    QCOMPARE(writes, (QStringList{"32 05 01", "19 06 01", "32 05 01 flag 80"}));
    QCOMPARE(TableCells::text(r.model(2), 4, Cfg::Actuator::ActivePhase), QStringLiteral("1500"));
    QCOMPARE(TableCells::text(r.model(2), 4, Cfg::Actuator::PassivePhase), QStringLiteral("3000"));
    // Polling goes on once the queue is empty.
    const int polls = int(r.requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(r.requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
}

void tst_ParamAnswers::sameCommandQueuedAgainReplacesAndGoesLast()
{
    Rig r;
    r.monitor()->settingsIntervalMs = 200;
    r.monitor()->queueSettings({record(1, 0x19, hex("05 01")), record(1, 0x19, hex("06 01"))});
    r.monitor()->queueSettings({record(1, 0x19, hex("05 00"))});
    QCOMPARE(r.monitor()->queuedSettings().size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(r.exchanges().filter(QRegularExpression(QStringLiteral("^19 "))),
             (QStringList{"19 06 01", "19 05 00"}));
}

void tst_ParamAnswers::answersForChannelsWithNoRow()
{
    // Channels 0 and 200 name no row of any table: the answers are taken,
    // nothing is written anywhere, and the queue empties.
    Rig r;
    r.answers = [](const EmulatedGateway::Request &request) {
        if (request.command == 0x19 && quint8(request.data.at(0)) == 0)
            return EmulatedGateway::answer(Status::NotFinished, hex("00 00"));
        return QByteArray();
    };
    r.monitor()->queueSettings({record(1, 0x19, hex("C8 01")), record(1, 0x19, hex("00 01")),
                                record(0, Command::System, hex("0D C8 25"))});
    QTRY_VERIFY_WITH_TIMEOUT(r.monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(r.events().contains(QStringLiteral("Кодирование включено ")), ConditionWaitMs);
    for (int k = 0; k < 5; ++k) {
        for (int row = 0; row < r.model(k)->rowCount(); ++row)
            QVERIFY(r.status(k, row).isEmpty());
    }
}

QTEST_MAIN(tst_ParamAnswers)
#include "tst_paramanswers.moc"
