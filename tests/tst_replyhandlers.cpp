// The configuration page's reply handlers, one per device class: device
// answers (to the bind command and the device query) fill a device's rows
// in its class table, the common table and the monitor's tables; channel
// configurations fill the period columns; erase answers end a deletion and
// read the network again. The handlers are fed as their callers feed them:
// an announcement byte, then answer frames built from the byte layouts;
// the device query and configuration paths go through the monitor's own
// answer decoder (MonitorRig, no line). A table whose tab has not been
// opened yet takes the answers as well and shows them when it is opened.
#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/commandset.h"

#include "answerframe.h"
#include "emulatedgateway.h"
#include "hexbytes.h"
#include "monitorrig.h"

#include <QTabWidget>
#include <QtTest>

namespace {

const QString noName = QStringLiteral("No such device in list");

// A device answer: network address, serial number, then one group of
// channel, class byte, type byte, characteristic per channel.
QByteArray deviceAnswer(int address, quint16 serial, const QList<int> &channels, int classByte, int typeByte,
                        int characteristic)
{
    QByteArray data = bytes({address, serial & 0xFF, serial >> 8});
    for (int ch : channels)
        data += bytes({ch, classByte, typeByte, characteristic});
    return answerFrame(Status::Done, data);
}

// Every text and background of a table, to see that nothing changed.
QStringList snapshot(const QStandardItemModel *model)
{
    QStringList cells;
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c)
            cells << TableCells::text(model, r, c) + QLatin1Char('/') + TableCells::background(model, r, c).name();
    }
    return cells;
}

} // namespace

class tst_ReplyHandlers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deviceAnswerFillsTheRows_data();
    void deviceAnswerFillsTheRows();
    void deviceQueryOfAThreeChannelDevice();
    void channelListComparesNumbers();
    void configurationAnswer_data();
    void configurationAnswer();
    void configurationOfAFreeChannelIsIgnored();
    void configurationBeforeTheTabIsOpened_data();
    void configurationBeforeTheTabIsOpened();
    void bindingSelectsTheConfiguredRow();
    void zeroAnnouncement();
    void answersOutsideTheTablesWriteNothing_data();
    void answersOutsideTheTablesWriteNothing();
    void eraseAnswer_data();
    void eraseAnswer();

private:
    // Announcement byte, then the arrays, to the handler of the class.
    void feed(int deviceClass, const QList<QByteArray> &arrays)
    {
        const QByteArray slot = "on_Data_Receiver" + QByteArray::number(deviceClass);
        for (const QByteArray &a : arrays)
            QVERIFY(QMetaObject::invokeMethod(rig->page.get(), slot.constData(), Q_ARG(QByteArray, a)));
    }
    void bind(int deviceClass, const QByteArray &answer)
    {
        feed(deviceClass, {QByteArray(1, char(Command::classCode(deviceClass, Command::StartBinding))), answer});
    }
    QStandardItemModel *table(int t) { return rig->page->tableModel(t); }
    QStandardItemModel *common() { return table(ConfigColumns::CommonTable); }

    std::unique_ptr<MonitorRig> rig;
};

void tst_ReplyHandlers::init()
{
    rig = std::make_unique<MonitorRig>();
}

void tst_ReplyHandlers::cleanup()
{
    rig.reset();
}

void tst_ReplyHandlers::deviceAnswerFillsTheRows_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("classByte");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<int>("characteristic");
    QTest::addColumn<quint16>("serial");
    QTest::addColumn<QString>("classText");
    QTest::addColumn<QString>("characteristicText");
    QTest::addColumn<int>("lastWhite");

    QTest::newRow("detector") << 1 << 0x18 << 0x21 << 0x20 << quint16(0x1234) << "1  |  8\n 0x21" << "20" << 14;
    QTest::newRow("temperature detector shows its guard columns")
        << 1 << 0x14 << 0x31 << 0x20 << quint16(0x1234) << "1  |  4\n 0x31" << "20" << 16;
    QTest::newRow("sounder, version 8") << 2 << 0x28 << 0x11 << 0x0A << quint16(1) << "2  |  8\n 0x11" << "a" << 13;
    QTest::newRow("keyfob") << 3 << 0x31 << 0x01 << 0x00 << quint16(300) << "3  |  1\n 0x1" << "0" << 11;
    // Bytes above 0x7F are shown as the unsigned values they are.
    QTest::newRow("analog device, high bytes")
        << 4 << 0x4F << 0x9A << 0xFF << quint16(0xFEFF) << "4  |  15\n 0x9a" << "ff" << 18;
    QTest::newRow("coordinator") << 0 << 0x01 << 0x01 << 0x00 << quint16(0x8000) << "0  |  1\n 0x1" << "0" << 12;
}

void tst_ReplyHandlers::deviceAnswerFillsTheRows()
{
    QFETCH(int, deviceClass);
    QFETCH(int, classByte);
    QFETCH(int, typeByte);
    QFETCH(int, characteristic);
    QFETCH(quint16, serial);
    QFETCH(QString, classText);
    QFETCH(QString, characteristicText);
    QFETCH(int, lastWhite);

    bind(deviceClass, deviceAnswer(7, serial, {5}, classByte, typeByte, characteristic));

    const QString serialText = QString::number(serial);
    QStandardItemModel *t = table(deviceClass);
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::Address), QStringLiteral("7"));
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::Serial), serialText);
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::ChannelAddress), QStringLiteral("5"));
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::Name), noName);
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::ClassVersionType), classText);
    QCOMPARE(TableCells::text(t, 4, ConfigColumns::Characteristic), characteristicText);
    for (int c = 0; c < t->columnCount(); ++c) {
        const QColor expected = c <= lastWhite ? QColor(Qt::white) : QColor(Qt::gray);
        QVERIFY2(TableCells::background(t, 4, c) == expected, qPrintable(QString::number(c)));
    }
    QVERIFY(TableCells::hasBackground(t, 3, 0, QColor(Qt::gray)));

    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::Name), noName);
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::Class), QString::number(classByte >> 4));
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::ChannelAddress), QStringLiteral("5"));
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::Serial), serialText);
    QStandardItemModel *allDevices = rig->monitor->stateModel(Monitor::AllDevicesTable);
    for (int c = 0; c <= 8; ++c)
        QVERIFY(TableCells::hasBackground(common(), 6, c, QColor(Qt::white)));
    // The handler whitens columns 0 to 8 of the all-devices row; the
    // monitor, following the common table's white row, the whole row.
    for (int c = 0; c < allDevices->columnCount(); ++c)
        QVERIFY2(TableCells::hasBackground(allDevices, 6, c, QColor(Qt::white)), qPrintable(QString::number(c)));
    QVERIFY(TableCells::hasBackground(allDevices, 5, 0, QColor(Qt::gray)));

    QCOMPARE(TableCells::text(rig->monitor->stateModel(deviceClass), 4, 8),
             noName + QStringLiteral("\n(") + serialText + QLatin1Char(')'));
}

void tst_ReplyHandlers::deviceQueryOfAThreeChannelDevice()
{
    // The monitor's answer decoder hands the answer over once per channel.
    const QByteArray answer = deviceAnswer(7, 0x1234, {3, 4, 5}, 0x12, 0x03, 0x00);
    rig->inFlight(0x14, bytes({3}));
    rig->link.answer(answer);

    for (int row : {2, 3, 4}) {
        QCOMPARE(TableCells::text(table(1), row, ConfigColumns::Address), QStringLiteral("7"));
        QCOMPARE(TableCells::text(table(1), row, ConfigColumns::Serial), QStringLiteral("4660"));
        QCOMPARE(TableCells::text(table(1), row, ConfigColumns::ChannelAddress), QString::number(row + 1));
    }
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::ChannelAddress), QStringLiteral("3 | 4 | 5"));

    // Told twice, the list stays as it is.
    rig->inFlight(0x14, bytes({3}));
    rig->link.answer(answer);
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::ChannelAddress), QStringLiteral("3 | 4 | 5"));
}

void tst_ReplyHandlers::channelListComparesNumbers()
{
    bind(1, deviceAnswer(9, 1, {12}, 0x11, 0x01, 0));
    QCOMPARE(TableCells::text(common(), 8, ConfigColumns::Common::ChannelAddress), QStringLiteral("12"));
    // Channel 1 is not channel 12.
    bind(1, deviceAnswer(9, 1, {1}, 0x11, 0x01, 0));
    QCOMPARE(TableCells::text(common(), 8, ConfigColumns::Common::ChannelAddress), QStringLiteral("12 | 1"));
    bind(1, deviceAnswer(9, 1, {3}, 0x11, 0x01, 0));
    bind(1, deviceAnswer(9, 1, {1}, 0x11, 0x01, 0));
    QCOMPARE(TableCells::text(common(), 8, ConfigColumns::Common::ChannelAddress), QStringLiteral("12 | 1 | 3"));
}

void tst_ReplyHandlers::configurationAnswer_data()
{
    QTest::addColumn<int>("periodByte");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QString>("control");

    QTest::newRow("5 x 15 sec") << 0x52 << "15 sec" << "5" << "90 sec";
    QTest::newRow("3 x 1 min") << 0x34 << "1 min" << "3" << "4 min";
    QTest::newRow("2 x 30 sec") << 0x23 << "30 sec" << "2" << "90 sec";
    QTest::newRow("15 x 10 min") << 0xF6 << "10 min" << "15" << "160 min";
    // An unknown code shows the first text and counts in its unit.
    QTest::newRow("code 7") << 0x27 << "10 sec" << "2" << "30 sec";
    QTest::newRow("code 0") << 0x10 << "10 sec" << "1" << "20 sec";
}

void tst_ReplyHandlers::configurationAnswer()
{
    QFETCH(int, periodByte);
    QFETCH(QString, period);
    QFETCH(QString, sessions);
    QFETCH(QString, control);

    // A two-channel device: its configuration is decoded for both rows.
    bind(4, deviceAnswer(7, 1, {5, 6}, 0x41, 0x01, 0));
    bind(4, deviceAnswer(7, 1, {6}, 0x41, 0x01, 0));
    rig->inFlight(0x8C, bytes({5}));
    rig->link.answer(answerFrame(Status::Done, bytes({periodByte})));

    for (int row : {4, 5}) {
        QCOMPARE(TableCells::text(table(4), row, ConfigColumns::Period), period);
        QCOMPARE(TableCells::text(table(4), row, ConfigColumns::Sessions), sessions);
        QCOMPARE(TableCells::text(table(4), row, ConfigColumns::ControlPeriod), control);
    }
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::Period), period);
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::Sessions), sessions);
    QCOMPARE(TableCells::text(common(), 6, ConfigColumns::Common::ControlPeriod), control);
}

void tst_ReplyHandlers::configurationOfAFreeChannelIsIgnored()
{
    const QStringList before = snapshot(table(1));
    const QStringList commonBefore = snapshot(common());
    const QByteArray answer = answerFrame(Status::Done, bytes({0x52}));
    // Channel 5 holds no device, channel 0 is none.
    feed(1, {bytes({0x0C}), answer + bytes({5}), answer + bytes({0})});
    QCOMPARE(snapshot(table(1)), before);
    QCOMPARE(snapshot(common()), commonBefore);

    // Without its period byte an answer configures nothing either.
    bind(1, deviceAnswer(7, 1, {5}, 0x11, 0x01, 0));
    const QStringList bound = snapshot(table(1));
    const QStringList commonBound = snapshot(common());
    feed(1, {bytes({0x0C}), answerFrame(Status::Done, QByteArray()) + bytes({5})});
    QCOMPARE(snapshot(table(1)), bound);
    QCOMPARE(snapshot(common()), commonBound);
}

void tst_ReplyHandlers::configurationBeforeTheTabIsOpened_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("classByte");
    QTest::newRow("actuators") << 2 << 0x21;
    QTest::newRow("analog devices") << 4 << 0x41;
}

void tst_ReplyHandlers::configurationBeforeTheTabIsOpened()
{
    // The start's walk reads the devices and their configurations while the
    // configuration page shows another tab: a two-channel device's period
    // reaches both its rows, and they show it once its tab is opened.
    QFETCH(int, deviceClass);
    QFETCH(int, classByte);
    auto *tabs = rig->page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QWidget *tab = tabs->widget(deviceClass);
    QVERIFY(tab->findChildren<My_table *>().isEmpty());

    rig->inFlight(Command::classCode(deviceClass, Command::DeviceQuery), bytes({5}));
    rig->link.answer(deviceAnswer(7, 1, {5, 6}, classByte, 0x01, 0));
    rig->inFlight(Command::classCode(deviceClass, Command::ReadConfiguration), bytes({5}));
    rig->link.answer(answerFrame(Status::Done, bytes({0x52})));
    QVERIFY(tab->findChildren<My_table *>().isEmpty());

    rig->pageParent.resize(900, 500);
    rig->page->resize(900, 500);
    rig->pageParent.show();
    tabs->setCurrentWidget(tab);
    const QList<My_table *> views = tab->findChildren<My_table *>();
    QCOMPARE(views.size(), 1);
    My_table *view = views.first();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 10000);
    for (int row : {4, 5}) {
        const QByteArray where = QByteArray::number(row);
        QCOMPARE(view->model()->index(row, ConfigColumns::Address).data().toString(), QStringLiteral("7"));
        QVERIFY2(!view->isRowHidden(row), where.constData());
        QCOMPARE(view->model()->index(row, ConfigColumns::Period).data().toString(), QStringLiteral("15 sec"));
        QCOMPARE(view->model()->index(row, ConfigColumns::Sessions).data().toString(), QStringLiteral("5"));
    }
}

void tst_ReplyHandlers::bindingSelectsTheConfiguredRow()
{
    bind(2, deviceAnswer(4, 1, {9}, 0x21, 0x01, 0));
    My_table *view = rig->page->tableView(2);
    const QByteArray configuration = answerFrame(Status::Done, bytes({0x52})) + bytes({9});
    feed(2, {bytes({0x2C}), configuration});
    QVERIFY(!view->currentIndex().isValid());

    rig->monitor->newBindingFlag = true;
    feed(2, {bytes({0x2C}), configuration});
    QCOMPARE(view->currentIndex().row(), 8);
    QCOMPARE(view->currentIndex().column(), 0);
}

void tst_ReplyHandlers::zeroAnnouncement()
{
    const QByteArray answer = deviceAnswer(7, 1, {5}, 0x01, 0x01, 0);
    // System devices have no operation 0: their announcement stands.
    feed(0, {bytes({0x03}), bytes({0x00}), answer});
    QCOMPARE(TableCells::text(table(0), 4, ConfigColumns::Address), QStringLiteral("7"));
    // For a device class it names no answer: what follows is ignored.
    feed(1, {bytes({0x03}), bytes({0x00}), answer});
    QCOMPARE(TableCells::text(table(1), 4, ConfigColumns::Address), QString());
}

void tst_ReplyHandlers::answersOutsideTheTablesWriteNothing_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("address 0") << deviceAnswer(0, 1, {5}, 0x11, 0x01, 0);
    QTest::newRow("channel 0") << deviceAnswer(7, 1, {0}, 0x11, 0x01, 0);
    QTest::newRow("channel 200") << deviceAnswer(7, 1, {200}, 0x11, 0x01, 0);
    QTest::newRow("no channel group") << answerFrame(Status::Done, bytes({7, 1, 0}));
    QTest::newRow("status only") << answerFrame(Status::NotFinished, QByteArray());
}

void tst_ReplyHandlers::answersOutsideTheTablesWriteNothing()
{
    QFETCH(QByteArray, answer);
    const QStringList before = snapshot(table(1));
    const QStringList commonBefore = snapshot(common());
    bind(1, answer);
    if (QByteArray(QTest::currentDataTag()) == "address 0") {
        // The class table shows the device; no row of the common table does.
        QCOMPARE(TableCells::text(table(1), 4, ConfigColumns::Address), QStringLiteral("0"));
    } else {
        QCOMPARE(snapshot(table(1)), before);
    }
    QCOMPARE(snapshot(common()), commonBefore);
}

void tst_ReplyHandlers::eraseAnswer_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<bool>("refreshed");

    QTest::newRow("class 1, bound row") << 1 << 4 << true;
    QTest::newRow("class 1, free row") << 1 << 2 << false;
    QTest::newRow("class 4, free row") << 4 << 2 << false;
    QTest::newRow("system devices, free row") << 0 << 2 << true;
}

void tst_ReplyHandlers::eraseAnswer()
{
    QFETCH(int, deviceClass);
    QFETCH(int, clickedRow);
    QFETCH(bool, refreshed);

    bind(deviceClass, deviceAnswer(7, 1, {5}, (deviceClass << 4) | 1, 0x01, 0));
    rig->page->pendingDeleteClass = deviceClass;
    My_table *view = rig->page->tableView(deviceClass);
    view->clickedIndex = table(deviceClass)->index(clickedRow, ConfigColumns::Sessions);

    // Whatever the gateway said: the deletion is over.
    feed(deviceClass, {QByteArray(1, char(Command::classCode(deviceClass, Command::DeleteChannel))),
                       answerFrame(Status::CannotExecute, QByteArray())});
    QCOMPARE(rig->page->pendingDeleteClass, -1);
    // A refresh reads the network again; the rows serve until its lists
    // answer.
    QCOMPARE(TableCells::text(table(deviceClass), 4, ConfigColumns::Address), QStringLiteral("7"));
    QCOMPARE(rig->monitor->isPolling(), refreshed);
}

QTEST_MAIN(tst_ReplyHandlers)
#include "tst_replyhandlers.moc"
