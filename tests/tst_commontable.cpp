// The monitor's all-devices table: a device's name, class, channels and
// alarm text come from the configuration page's common table, its alarm
// and fault colours and its signal level from the state table of its
// class. A device is found by each of its channels read as numbers, in
// every row up to address 124. The page's common table and the monitor's
// state tables are written as their decoders write them (MonitorRig, no
// line), and the search by itself as rows are added to a table; the last
// test follows a device bound behind the emulated gateway from the
// refresh's device reads to a lid opened on it, and the levels of devices
// whose channels are not their addresses.
#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/tablecells.h"
#include "monitor/devicerowindex.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "monitorrig.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QtTest>

namespace Cfg = ConfigColumns;

namespace {

constexpr int AlarmColumn = 3;   // "Авария" of the all-devices table
constexpr int LevelColumn = 10;  // "Уровень\nсигнала"

} // namespace

class tst_CommonTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deviceFoundByEachOfItsChannels_data();
    void deviceFoundByEachOfItsChannels();
    void stateColumnsMirrored_data();
    void stateColumnsMirrored();
    void commonColumnsMirrored_data();
    void commonColumnsMirrored();
    void firstRowOfTwoWins();
    void searchFollowsChangedAndClearedRows();
    void searchFollowsAddedRows();
    void boundDeviceFollowedOverTheLine();
    void levelGoesIntoTheRowOfItsAddress();

private:
    // A bound device in the common table, as the reply handlers write it.
    void listDevice(int address, int deviceClass, const QString &channels, const QString &name = QStringLiteral("Извещатель"))
    {
        QStandardItemModel *common = rig->page->tableModel(Cfg::CommonTable);
        const int row = address - 1;
        for (int c = 0; c < common->columnCount(); ++c)
            TableCells::setBackground(common, row, c, QColor(Qt::white));
        TableCells::setText(common, row, Cfg::Common::Name, name);
        TableCells::setValue(common, row, Cfg::Common::Class, deviceClass);
        TableCells::setText(common, row, Cfg::Common::ChannelAddress, channels);
    }
    QStandardItemModel *allDevices() { return rig->monitor->stateModel(Monitor::AllDevicesTable); }
    QStandardItemModel *state(int k) { return rig->monitor->stateModel(k); }
    // Raises the alarm of the channel in the class's state table.
    void alarm(int deviceClass, int channel, bool on = true)
    {
        Monitor::paintAlarmCell(state(deviceClass), channel - 1, 0, on);
    }

    std::unique_ptr<MonitorRig> rig;
};

void tst_CommonTable::init()
{
    rig = std::make_unique<MonitorRig>();
}

void tst_CommonTable::cleanup()
{
    rig.reset();
}

void tst_CommonTable::deviceFoundByEachOfItsChannels_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<int>("alarmClass");
    QTest::addColumn<int>("alarmChannel");
    QTest::addColumn<bool>("found");

    QTest::newRow("12 | 13: channel 12") << 7 << 1 << "12 | 13" << 1 << 12 << true;
    QTest::newRow("12 | 13: channel 13") << 7 << 1 << "12 | 13" << 1 << 13 << true;
    QTest::newRow("12 | 13: channel 1") << 7 << 1 << "12 | 13" << 1 << 1 << false;
    QTest::newRow("12 | 13: channel 2") << 7 << 1 << "12 | 13" << 1 << 2 << false;
    QTest::newRow("12 | 13: channel 3") << 7 << 1 << "12 | 13" << 1 << 3 << false;
    QTest::newRow("12 | 13: channel 112") << 7 << 1 << "12 | 13" << 1 << 112 << false;
    QTest::newRow("12 | 13: class 2 channel 12") << 7 << 1 << "12 | 13" << 2 << 12 << false;
    QTest::newRow("system device, channel 4") << 2 << 0 << "4" << 0 << 4 << true;
    QTest::newRow("analog device, channel 120") << 9 << 4 << "119 | 120" << 4 << 120 << true;
    QTest::newRow("row 120") << 121 << 2 << "30" << 2 << 30 << true;
    QTest::newRow("row 121") << 122 << 1 << "5" << 1 << 5 << true;
    QTest::newRow("row 123") << 124 << 3 << "8 | 9" << 3 << 9 << true;
}

void tst_CommonTable::deviceFoundByEachOfItsChannels()
{
    QFETCH(int, address);
    QFETCH(int, deviceClass);
    QFETCH(QString, channels);
    QFETCH(int, alarmClass);
    QFETCH(int, alarmChannel);
    QFETCH(bool, found);

    listDevice(address, deviceClass, channels);
    const int row = address - 1;
    QCOMPARE(TableCells::text(allDevices(), row, 2), channels);
    QCOMPARE(TableCells::background(allDevices(), row, AlarmColumn), QColor(Qt::white));

    alarm(alarmClass, alarmChannel);
    QCOMPARE(TableCells::background(allDevices(), row, AlarmColumn), found ? QColor(Qt::red) : QColor(Qt::white));
    // No other row of the table is touched.
    for (int r = 0; r < allDevices()->rowCount(); ++r) {
        if (r != row)
            QCOMPARE(TableCells::background(allDevices(), r, AlarmColumn), QColor(Qt::gray));
    }
    if (found) {
        alarm(alarmClass, alarmChannel, false);
        QCOMPARE(TableCells::background(allDevices(), row, AlarmColumn), QColor(Qt::white));
    }
}

void tst_CommonTable::stateColumnsMirrored_data()
{
    QTest::addColumn<int>("stateColumn");
    QTest::addColumn<int>("allDevicesColumn"); // -1: nothing changes

    QTest::newRow("Авария") << 0 << 3;
    QTest::newRow("Тревога is not mirrored") << 1 << -1;
    QTest::newRow("Вскрытие") << 2 << 5;
    QTest::newRow("ОП") << 3 << 6;
    QTest::newRow("РП") << 4 << 7;
    QTest::newRow("Неиспр.") << 5 << 8;
    QTest::newRow("ИО") << 6 << 9;
    QTest::newRow("Имя is not mirrored") << 8 << -1;
    QTest::newRow("Данные is not mirrored") << 9 << -1;
}

void tst_CommonTable::stateColumnsMirrored()
{
    QFETCH(int, stateColumn);
    QFETCH(int, allDevicesColumn);

    listDevice(12, 2, QStringLiteral("3"));
    TableCells::setText(rig->page->tableModel(Cfg::CommonTable), 11, Cfg::Common::Alarm, QStringLiteral("Норма"));
    QStringList before;
    for (int c = 0; c < allDevices()->columnCount(); ++c)
        before << TableCells::text(allDevices(), 11, c) + TableCells::background(allDevices(), 11, c).name();

    TableCells::setBackground(state(2), 2, stateColumn, QColor(Qt::red));
    TableCells::setText(state(2), 2, stateColumn, QStringLiteral("x"));
    for (int c = 0; c < allDevices()->columnCount(); ++c) {
        const QString now = TableCells::text(allDevices(), 11, c) + TableCells::background(allDevices(), 11, c).name();
        if (c == allDevicesColumn)
            QCOMPARE(TableCells::background(allDevices(), 11, c), QColor(Qt::red));
        else
            QCOMPARE(now, before.at(c));
    }
}

void tst_CommonTable::commonColumnsMirrored_data()
{
    QTest::addColumn<int>("commonColumn");
    QTest::addColumn<int>("allDevicesColumn"); // -1: the text is not copied

    QTest::newRow("Имя") << int(Cfg::Common::Name) << 0;
    QTest::newRow("Класс") << int(Cfg::Common::Class) << 1;
    QTest::newRow("Адрес канала") << int(Cfg::Common::ChannelAddress) << 2;
    QTest::newRow("Серийный номер") << int(Cfg::Common::Serial) << -1;
    QTest::newRow("Тревога") << int(Cfg::Common::Alarm) << 4;
    QTest::newRow("Сигнал") << int(Cfg::Common::Signal) << -1;
}

void tst_CommonTable::commonColumnsMirrored()
{
    QFETCH(int, commonColumn);
    QFETCH(int, allDevicesColumn);

    QStandardItemModel *common = rig->page->tableModel(Cfg::CommonTable);
    // One white cell of a gray row paints the whole all-devices row white.
    TableCells::setBackground(common, 40, commonColumn, QColor(Qt::white));
    for (int c = 0; c < allDevices()->columnCount(); ++c)
        QCOMPARE(TableCells::background(allDevices(), 40, c), QColor(Qt::white));

    TableCells::setText(common, 40, commonColumn, QStringLiteral("17"));
    for (int c = 0; c < allDevices()->columnCount(); ++c)
        QCOMPARE(TableCells::text(allDevices(), 40, c), c == allDevicesColumn ? QStringLiteral("17") : QString());
}

void tst_CommonTable::firstRowOfTwoWins()
{
    listDevice(30, 1, QStringLiteral("6"));
    listDevice(20, 1, QStringLiteral("5 | 6"));
    alarm(1, 6);
    QCOMPARE(TableCells::background(allDevices(), 19, AlarmColumn), QColor(Qt::red));
    QCOMPARE(TableCells::background(allDevices(), 29, AlarmColumn), QColor(Qt::white));
}

void tst_CommonTable::searchFollowsChangedAndClearedRows()
{
    QStandardItemModel *common = rig->page->tableModel(Cfg::CommonTable);
    listDevice(8, 4, QStringLiteral("5"));
    // The device gains a channel, as a second channel's answer adds it.
    TableCells::setText(common, 7, Cfg::Common::ChannelAddress, QStringLiteral("5 | 6"));
    TableCells::setText(state(4), 5, 7, QStringLiteral("141"));
    QCOMPARE(TableCells::text(allDevices(), 7, LevelColumn), QStringLiteral("141"));

    // The device moves to another address: the old row no longer answers.
    rig->monitor->stateView(Monitor::AllDevicesTable)->clearTable();
    rig->page->tableView(Cfg::CommonTable)->clearTable();
    listDevice(50, 4, QStringLiteral("6"));
    TableCells::setText(state(4), 5, 7, QStringLiteral("90"));
    QCOMPARE(TableCells::text(allDevices(), 49, LevelColumn), QStringLiteral("90"));
    QCOMPARE(TableCells::text(allDevices(), 7, LevelColumn), QString());

    // Emptied tables find nothing.
    rig->page->tableView(Cfg::CommonTable)->clearTable();
    rig->monitor->stateView(Monitor::AllDevicesTable)->clearTable();
    TableCells::setText(state(4), 5, 7, QStringLiteral("150"));
    for (int r = 0; r < allDevices()->rowCount(); ++r)
        QCOMPARE(TableCells::text(allDevices(), r, LevelColumn), QString());
}

void tst_CommonTable::searchFollowsAddedRows()
{
    // Rows added after the last, as a table is filled, and rows put in
    // before others, which moves those.
    QStandardItemModel table(0, 3);
    DeviceRowIndex index(&table, 1, 2);
    auto addRow = [&table](int at, const QString &deviceClass, const QString &channels) {
        table.insertRow(at, {new QStandardItem(QStringLiteral("Имя")), new QStandardItem(deviceClass),
                             new QStandardItem(channels)});
    };
    addRow(0, QStringLiteral("1"), QStringLiteral("5 | 6"));
    addRow(1, QString(), QString());
    addRow(2, QStringLiteral("2"), QStringLiteral("7"));
    QCOMPARE(index.row(1, 6), 0);
    QCOMPARE(index.row(2, 7), 2);
    QCOMPARE(index.row(1, 7), -1);

    addRow(0, QStringLiteral("4"), QStringLiteral("9"));
    QCOMPARE(index.row(4, 9), 0);
    QCOMPARE(index.row(1, 5), 1);
    QCOMPARE(index.row(2, 7), 3);

    table.appendRow({new QStandardItem, new QStandardItem(QStringLiteral("3")), new QStandardItem(QStringLiteral("12"))});
    QCOMPARE(index.row(3, 12), 4);
    QCOMPARE(index.row(2, 7), 3);
}

void tst_CommonTable::boundDeviceFollowedOverTheLine()
{
    rig.reset();
    GatewaySession session;
    QVERIFY(session.gatewayOk);
    RadioNetwork network;
    // A smoke detector on channels 12 and 13 with address 7, and a
    // detector on channel 1 with address 3.
    RadioNetwork::Device smoke = RadioNetwork::device(1, 12, 7, 0x12, 0x03);
    smoke.channelCount = 2;
    QVERIFY(session.startWith(network, {smoke, RadioNetwork::device(1, 1, 3, 0x11, 0x01)}));
    Monitor *monitor = session.window->monitorPage();
    QStandardItemModel *all = monitor->stateModel(Monitor::AllDevicesTable);

    QTRY_COMPARE_WITH_TIMEOUT(TableCells::text(all, 6, 2), QStringLiteral("12 | 13"), ConditionWaitMs);
    QCOMPARE(TableCells::text(all, 6, 1), QStringLiteral("1"));
    QCOMPARE(TableCells::text(all, 2, 2), QStringLiteral("1"));
    QCOMPARE(TableCells::background(all, 6, 5), QColor(Qt::white));

    // The lid of the detector on channel 1 opens: its row shows it, the
    // smoke detector's does not.
    network.updateState(1, 1, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; });
    QTRY_COMPARE_WITH_TIMEOUT(TableCells::background(all, 2, 5), QColor(Qt::red), ConditionWaitMs);
    QCOMPARE(TableCells::background(all, 6, 5), QColor(Qt::white));

    network.updateState(1, 12, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; });
    QTRY_COMPARE_WITH_TIMEOUT(TableCells::background(all, 6, 5), QColor(Qt::red), ConditionWaitMs);
}

void tst_CommonTable::levelGoesIntoTheRowOfItsAddress()
{
    rig.reset();
    GatewaySession session;
    QVERIFY(session.gatewayOk);
    RadioNetwork network;
    // A sounder on class-2 channel 2 with address 10, and a detector on
    // class-1 channel 10 with address 4: the detector's channel is the
    // sounder's address, and the sounder's channel no device's address.
    RadioNetwork::Device sounder = RadioNetwork::device(2, 2, 10, 0x21, 0x01);
    sounder.level = 142;
    RadioNetwork::Device detector = RadioNetwork::device(1, 10, 4, 0x11, 0x01);
    detector.level = 116;
    QVERIFY(session.startWith(network, {sounder, detector}));
    QStandardItemModel *common = session.window->configurationPage()->tableModel(Cfg::CommonTable);

    QTRY_COMPARE_WITH_TIMEOUT(TableCells::text(common, 9, Cfg::Common::Signal), QStringLiteral("142"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(TableCells::text(common, 3, Cfg::Common::Signal), QStringLiteral("116"), ConditionWaitMs);
    QCOMPARE(TableCells::text(common, 9, Cfg::Common::Signal), QStringLiteral("142"));
    QCOMPARE(TableCells::text(common, 1, Cfg::Common::Signal), QString());
}

QTEST_MAIN(tst_CommonTable)
#include "tst_commontable.moc"
