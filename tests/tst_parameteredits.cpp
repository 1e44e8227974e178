// Parameter edits on the configuration page: each choice in a cell editor
// of a class table becomes one device command on the command stack, which
// "Установить" hands to the monitor's settings writer and "Отмена" takes
// back. The page and the monitor run without a line: a stand-in for the
// main window echoes what the monitor sends and answers every request with
// status 0, and the tests read the request the writer puts on the line.
// Choices are made as the cell editors report them.
#include "devices/configcolumns.h"
#include "devices/delegate.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"

#include "configrows.h"
#include "emulatedgateway.h"
#include "hexbytes.h"
#include "monitorrig.h"
#include "testwaits.h"

#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

namespace Cfg = ConfigColumns;

using Cells = QList<std::pair<int, QString>>;

// Gives two upper-case hex digits a byte with single spaces between them, so bytes 0D 05 25 come
// out as "0D 05 25", the form in which the data tables write their requests.
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Wraps the page, the monitor and the scripted link, and gives each test short ways to lay out a
// table row, make a choice and read what was sent. The pointers it returns belong to the inner rig
// and end with it.
struct Rig {
    std::unique_ptr<MonitorRig> rig = std::make_unique<MonitorRig>();

    Rig()
    {
        // The writer sends on its own interval, so 20 ms keeps the waits for a request short. A
        // test that must see the queue before anything leaves it sets a long interval instead.
        rig->monitor->settingsIntervalMs = 20;
        // Status 0 goes back whatever the command is, so a write counts as done at the first try
        // and the queue moves on to its next record. A test that needs data in an answer, or
        // silence, replaces this script.
        rig->link.script = [](const EmulatedGateway::Request &) { return EmulatedGateway::answer(0); };
    }

    SensorsBind *page() const { return rig->page.get(); }
    Monitor *monitor() const { return rig->monitor.get(); }
    // The index is the table's: 0 system devices, 1 sensors, 2 sounders, 3 interface devices, 4
    // analog devices.
    QStandardItemModel *model(int k) const { return page()->tableModel(k); }
    // Looks the button up by its object name anywhere below the page. The name must exist, since
    // findChild gives null otherwise and the callers use the result at once.
    QPushButton *button(const char *name) const { return page()->findChild<QPushButton *>(QLatin1String(name)); }
    // "pushButton" is the button that hands the stack over and "pushButton_2" the one that takes
    // it back. The tests read both after each change of the stack, because they go on and off
    // together with it.
    bool setEnabled() const { return button("pushButton")->isEnabled(); }
    bool cancelEnabled() const { return button("pushButton_2")->isEnabled(); }

    // Binds a table row to a device and then fills in the cells a test starts from. The texts go
    // straight into the model and not through a cell editor, so they make no record; they are what
    // an edit is compared with and restored to. Two devices in one test get different addresses.
    ConfigRow row(int k, int row, const Cells &cells, int address = 7, int channelAddress = -1) const
    {
        // Binding comes before the texts, so that they land in a row that already belongs to a
        // device.
        const ConfigRow r = ConfigRow::bound(model(k), row, address, k, channelAddress);
        for (const auto &cell : cells)
            TableCells::setText(model(k), row, cell.first, cell.second);
        return r;
    }

    // The user's choice in the cell's editor.
    void choose(int k, int row, int column, const QString &text) const
    {
        // Only the signal is sent here and the model is left alone. What the cell shows afterwards
        // was therefore written by the page in response, and the page can still read the old text
        // when the signal reaches it.
        auto *delegate = qobject_cast<Delegate *>(page()->tableView(k)->itemDelegate());
        // QVERIFY leaves only this helper when it fails: the failure is recorded, but the calling
        // test goes on to its next line.
        QVERIFY(delegate);
        emit delegate->signal_changed(model(k)->index(row, column), text);
    }

    // Command and data bytes of the requests the monitor has sent, all of
    // them or those of the given commands.
    QStringList requests(std::initializer_list<int> commands = {}) const
    {
        QStringList list;
        for (const EmulatedGateway::Request &r : rig->link.requests()) {
            // An empty list of commands lets every request through. With a list, requests of other
            // commands are skipped and the rest keep their order, so a test can compare a sequence
            // without regard to what else the monitor sends.
            if (commands.size() == 0 || std::find(commands.begin(), commands.end(), r.command) != commands.end())
                list << spaced(QByteArray(1, char(r.command)) + r.data);
        }
        return list;
    }
};

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a test once for each
// row of the _data slot that has its name. Each test builds a Rig of its own, so no edit or queue
// passes from one to the next.
class tst_ParameterEdits : public QObject
{
    Q_OBJECT
private slots:
    void editBecomesCommand_data();
    void editBecomesCommand();
    void sounderModeSetsItsWorkingTime_data();
    void sounderModeSetsItsWorkingTime();
    void interfaceCellWaitsForTheDevice();
    void sameValueMakesNoRecord();
    void rejectedEditRestoresItsCell_data();
    void rejectedEditRestoresItsCell();
    void newerThresholdPairReplacesTheOlder();
    void cancelRestoresEveryEditedCell();
    void setHandsTheStackOver();
    void sounderModeInConfigurationModeIsReadAtOnce();
    void thresholdReadsOfTheContextMenu_data();
    void thresholdReadsOfTheContextMenu();
    void seventeenSounderReadsAreQueued();
    void refreshDropsTheStack();
    void phaseReadLeavesWaitingEditsTheirButton();
    void droppedQueueRestoresTheCells_data();
    void droppedQueueRestoresTheCells();
};

// Each row gives the cells before the edit, the text chosen and the command with its data as they
// must reach the line. The channel in the request is the table row plus one: row 2 gives 03 and
// row 4 gives 05.
void tst_ParameterEdits::editBecomesCommand_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("request");

    // Period and sessions share one byte, the sessions in the high nibble and the period code in
    // the low one, so an edit of either cell needs the text of the other. "30 sec" has code 3, and
    // "5 min" chosen beside 2 sessions gives 25.
    const Cells period = {{6, "30 sec"}, {7, "2"}};
    // Fills columns 10 to 15 with one text, so that whichever switch a row edits, the choice
    // differs from what the cell shows. A choice of the same text would make no record and the
    // test would have nothing to send.
    auto switches = [](const char *was) {
        Cells cells;
        for (int c = 10; c <= 15; ++c)
            cells.append({c, QString::fromUtf8(was)});
        return cells;
    };

    // System devices: 0x7F, the operation, the channel, the value.
    QTest::newRow("system period") << 0 << 2 << 6 << period << "5 min" << "7F 0D 03 25";
    // The period stays at "30 sec", code 3, and the chosen 4 goes into the high nibble: 43.
    QTest::newRow("system sessions") << 0 << 2 << 7 << period << "4" << "7F 0D 03 43";
    QTest::newRow("system coding off") << 0 << 2 << 10 << switches("вкл") << "выкл" << "7F 19 03 00";
    QTest::newRow("system identification on") << 0 << 2 << 11 << switches("выкл") << "вкл" << "7F 07 03 01";

    // The other classes have no 0x7F in front and carry the class in the command itself: period
    // and sessions are written with 0D for sensors, 2D for sounders and 8D for analog devices, and
    // the other operations shift in the same way.
    QTest::newRow("sensor period") << 1 << 4 << 6 << period << "5 min" << "0D 05 25";
    // Fifteen sessions fill the high nibble completely, and "10 min" has code 6: F6.
    QTest::newRow("sensor sessions") << 1 << 4 << 7 << Cells{{6, "10 min"}, {7, "2"}} << "15" << "0D 05 F6";
    QTest::newRow("sensor coding") << 1 << 4 << 10 << switches("выкл") << "вкл" << "19 05 01";
    QTest::newRow("sensor identification") << 1 << 4 << 11 << switches("выкл") << "вкл" << "07 05 01";
    QTest::newRow("sensor indication") << 1 << 4 << 12 << switches("вкл") << "выкл" << "08 05 00";
    QTest::newRow("sensor sound indication") << 1 << 4 << 13 << switches("выкл") << "вкл" << "06 05 01";
    QTest::newRow("sensor built-in sound") << 1 << 4 << 14 << switches("выкл") << "вкл" << "05 05 01";
    QTest::newRow("sensor guard") << 1 << 4 << 15 << switches("вкл") << "выкл" << "02 05 00";
    // The angle goes out as a code and not as a number: 10° is 1 and, in the next row, 45° is 3.
    QTest::newRow("sensor threshold, first channel") << 1 << 4 << 17 << Cells{{17, "3°"}} << "10°" << "13 05 01";
    QTest::newRow("sensor threshold 45") << 1 << 4 << 17 << Cells{{17, "3°"}} << "45°" << "13 05 03";

    QTest::newRow("sounder period") << 2 << 4 << 6 << period << "15 sec" << "2D 05 22";
    QTest::newRow("sounder coding") << 2 << 4 << 10 << switches("выкл") << "вкл" << "39 05 01";
    // A sounder's identification request has one more byte at its end, 00, than that of a sensor
    // or an analog device.
    QTest::newRow("sounder identification") << 2 << 4 << 11 << switches("выкл") << "вкл" << "27 05 01 00";
    // Mode and working time travel in one request. The mode "2 Гц" has code 4, and choosing a mode
    // resets the working time to no limit, which is the last byte 00.
    QTest::newRow("sounder mode") << 2 << 4 << 13 << Cells{{13, "выключено"}} << "режим 2 Гц" << "29 05 04 00";
    QTest::newRow("sounder mode off") << 2 << 4 << 13 << Cells{{13, "режим 1 Гц"}} << "выключено" << "29 05 00 00";
    // The working time is counted in tens of seconds: 30 s gives 03. The mode in front of it, 03
    // for "1 Гц", is read from the row, since the command has no form without it.
    QTest::newRow("sounder working time") << 2 << 4 << 14 << Cells{{13, "режим 1 Гц"}, {14, "без ограничений"}}
                                          << "30 с" << "29 05 03 03";
    // Ten minutes are 600 s, 60 tens of seconds, which is 3C in hex. The mode "4 Гц" has code 5.
    QTest::newRow("sounder working time 10 min") << 2 << 4 << 14 << Cells{{13, "режим 4 Гц"}, {14, "10 с"}}
                                                 << "10 мин" << "29 05 05 3C";
    // The request names the mode, then both phases in hundreds of milliseconds. Only the active
    // phase is edited, to 300, so the passive one comes from its cell: 500 gives 05.
    QTest::newRow("sounder active phase") << 2 << 4 << 15 << Cells{{13, "режим 2 Гц"}, {15, "100"}, {16, "500"}}
                                          << "300" << "33 05 04 03 05";

    QTest::newRow("interface coding") << 3 << 4 << 10 << Cells{{10, "выкл"}} << "вкл" << "59 05 01";

    QTest::newRow("analog period") << 4 << 4 << 6 << period << "10 sec" << "8D 05 21";
    QTest::newRow("analog coding") << 4 << 4 << 10 << switches("выкл") << "вкл" << "99 05 01";
    QTest::newRow("analog identification") << 4 << 4 << 11 << switches("выкл") << "вкл" << "87 05 01";
    QTest::newRow("analog indication") << 4 << 4 << 12 << switches("выкл") << "вкл" << "88 05 01";
    QTest::newRow("analog sound indication") << 4 << 4 << 13 << switches("выкл") << "вкл" << "86 05 01";
    QTest::newRow("analog built-in sound") << 4 << 4 << 14 << switches("выкл") << "вкл" << "85 05 01";
    QTest::newRow("analog guard") << 4 << 4 << 15 << switches("выкл") << "вкл" << "82 05 01";
    // Both thresholds go out together, upper first, each as a BCD word with the sign in bit 7 of
    // its high byte. Upper 25 gives 00 25 and lower -10 gives 80 10.
    QTest::newRow("analog lower threshold") << 4 << 4 << 18 << Cells{{17, "25"}, {18, "0"}} << "-10"
                                            << "93 05 00 25 80 10";
    // Here the upper one is edited: 123 becomes 01 23, and the untouched lower -53 is sent again
    // as 80 53.
    QTest::newRow("analog upper threshold") << 4 << 4 << 17 << Cells{{17, "25"}, {18, "-53"}} << "123"
                                            << "93 05 01 23 80 53";
}

// Follows one edit the whole way: the choice puts one record on the page's stack and turns both
// buttons on, the click empties the stack and turns them off, and the writer then puts the request
// on the line.
void tst_ParameterEdits::editBecomesCommand()
{
    QFETCH(int, table);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(Cells, cells);
    QFETCH(QString, text);
    QFETCH(QString, request);

    Rig r;
    r.row(table, row, cells);
    r.choose(table, row, column, text);
    QVERIFY(r.setEnabled());
    QVERIFY(r.cancelEnabled());
    QVERIFY(r.page()->editsPending);
    QCOMPARE(r.page()->pendingEdits().size(), 1);

    // click() runs the connected slots before it returns, so the page's state can be checked on
    // the next lines without waiting.
    r.button("pushButton")->click();
    QVERIFY(!r.setEnabled());
    QVERIFY(!r.cancelEnabled());
    QVERIFY(!r.page()->editsPending);
    QVERIFY(r.page()->pendingEdits().isEmpty());
    // The request leaves on a later tick of the writer, which needs a running event loop, and this
    // macro keeps one turning while it waits. It also makes sure there is a first request to
    // compare.
    QTRY_VERIFY_WITH_TIMEOUT(!r.requests().isEmpty(), ConditionWaitMs);
    QCOMPARE(r.requests().first(), request);
}

void tst_ParameterEdits::sounderModeSetsItsWorkingTime_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("workingTime");
    QTest::addColumn<QColor>("background");

    // A mode that is on gives the sounder a working time without limit in a white cell; mode off
    // leaves no working time, so its cell is emptied and turns gray.
    QTest::newRow("a mode that is on") << "режим 2 Гц" << "без ограничений" << QColor(Qt::white);
    QTest::newRow("off") << "выключено" << "" << QColor(Qt::gray);
}

void tst_ParameterEdits::sounderModeSetsItsWorkingTime()
{
    QFETCH(QString, mode);
    QFETCH(QString, workingTime);
    QFETCH(QColor, background);

    Rig r;
    // The row starts with a working time of 10 s, so in both cases the old text has to be
    // overwritten.
    r.row(2, 4, {{13, "режим 1 Гц"}, {14, "10 с"}});
    r.choose(2, 4, Cfg::Actuator::Mode, mode);
    QCOMPARE(TableCells::text(r.model(2), 4, Cfg::Actuator::Mode), mode);
    QCOMPARE(TableCells::text(r.model(2), 4, Cfg::Actuator::WorkTime), workingTime);
    QCOMPARE(TableCells::background(r.model(2), 4, Cfg::Actuator::WorkTime), background);
}

// For an interface device the choice is recorded but the cell goes on showing the old value,
// whereas the mode of a sounder, for one, shows in its cell at once.
void tst_ParameterEdits::interfaceCellWaitsForTheDevice()
{
    Rig r;
    r.row(3, 4, {{10, "выкл"}});
    r.choose(3, 4, Cfg::Interface::Coding, QStringLiteral("вкл"));
    QCOMPARE(r.page()->pendingEdits().size(), 1);
    QCOMPARE(TableCells::text(r.model(3), 4, Cfg::Interface::Coding), QStringLiteral("выкл"));
}

// Tries a cell chosen from a list and a switch. A choice equal to the text in the cell must leave
// the stack, the flag and both buttons as they were, or an empty edit could be sent or cancelled.
void tst_ParameterEdits::sameValueMakesNoRecord()
{
    Rig r;
    r.row(1, 4, {{6, "30 sec"}, {12, "вкл"}});
    r.choose(1, 4, Cfg::Period, QStringLiteral("30 sec"));
    r.choose(1, 4, Cfg::Sensor::IndicationEnable, QStringLiteral("вкл"));
    QVERIFY(r.page()->pendingEdits().isEmpty());
    QVERIFY(!r.page()->editsPending);
    QVERIFY(!r.setEnabled());
    QVERIFY(!r.cancelEnabled());
}

void tst_ParameterEdits::rejectedEditRestoresItsCell_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<Cells>("cells");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("earlierEdit");

    // The lower threshold must stay strictly below the upper, so with 25 and -10 in the row a
    // lower 30 or 25 is refused, and so is an upper -20. Column 10 is there for the earlier edit
    // that some rows make.
    const Cells thresholds = {{10, "выкл"}, {17, "25"}, {18, "-10"}};
    // Phases are sent in whole hundreds of milliseconds, so 0 and 50 give no unit to send and are
    // refused.
    const Cells phases = {{10, "выкл"}, {13, "режим 2 Гц"}, {15, "300"}, {16, "500"}};
    QTest::newRow("lower threshold above the upper") << 4 << 18 << thresholds << "30" << false;
    QTest::newRow("lower threshold equal to the upper") << 4 << 18 << thresholds << "25" << false;
    QTest::newRow("upper threshold below the lower, after another edit") << 4 << 17 << thresholds << "-20" << true;
    QTest::newRow("active phase 0") << 2 << 15 << phases << "0" << false;
    QTest::newRow("active phase under 100, after another edit") << 2 << 15 << phases << "50" << true;
}

void tst_ParameterEdits::rejectedEditRestoresItsCell()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(Cells, cells);
    QFETCH(QString, text);
    QFETCH(bool, earlierEdit);

    Rig r;
    r.row(table, 4, cells);
    // Read from the model before either choice, so the comparison below is with what the cell
    // really showed.
    const QString before = TableCells::text(r.model(table), 4, column);
    if (earlierEdit)
        r.choose(table, 4, Cfg::Coding, QStringLiteral("вкл"));
    r.choose(table, 4, column, text);
    QCOMPARE(TableCells::text(r.model(table), 4, column), before);
    // The refusal may drop only its own edit. With an earlier change of coding on the stack that
    // record has to stay and keep both buttons on; without one everything is back to the idle
    // state.
    QCOMPARE(r.page()->pendingEdits().size(), earlierEdit ? 1 : 0);
    QCOMPARE(r.setEnabled(), earlierEdit);
    QCOMPARE(r.cancelEnabled(), earlierEdit);
    QCOMPARE(r.page()->editsPending, earlierEdit);
}

// Each threshold record carries the whole pair, so the later record of a device makes the earlier
// one needless. Channel 5 is edited first and third: its first record goes and the new one stands
// at the end, behind channel 7, with the upper 30 from the first edit and the lower -5 from the
// third.
void tst_ParameterEdits::newerThresholdPairReplacesTheOlder()
{
    Rig r;
    r.row(4, 4, {{17, "25"}, {18, "-10"}});
    r.row(4, 6, {{17, "40"}, {18, "0"}}, 9);
    r.choose(4, 4, Cfg::Analog::UpperThreshold, QStringLiteral("30"));
    r.choose(4, 6, Cfg::Analog::UpperThreshold, QStringLiteral("50"));
    r.choose(4, 4, Cfg::Analog::LowerThreshold, QStringLiteral("-5"));
    r.button("pushButton")->click();
    // mid() gives what there is when fewer than two requests have gone out, so the comparison can
    // be repeated safely until both are there.
    QTRY_COMPARE_WITH_TIMEOUT(r.requests().mid(0, 2), (QStringList{"93 07 00 50 00 00", "93 05 00 30 80 05"}), ConditionWaitMs);
}

void tst_ParameterEdits::cancelRestoresEveryEditedCell()
{
    namespace Col = Cfg::Actuator;
    Rig r;
    r.row(1, 4, {{6, "30 sec"}, {7, "3"}, {10, "выкл"}});
    r.row(2, 0, {{13, "выключено"}}, 8);
    // An unused working time cell is gray. The colour is set by hand here because the row was
    // filled without an edit, and the cancel has to bring it back.
    TableCells::setBackground(r.model(2), 0, Col::WorkTime, QColor(Qt::gray));

    r.choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    r.choose(1, 4, Cfg::Period, QStringLiteral("1 min"));
    // Two steps of the spin box, then the mode of a sounder, which also
    // gives it a working time.
    r.choose(1, 4, Cfg::Sessions, QStringLiteral("4"));
    r.choose(1, 4, Cfg::Sessions, QStringLiteral("5"));
    r.choose(2, 0, Col::Mode, QStringLiteral("режим 1 Гц"));
    // The mode edit has filled a cell the user did not touch, so the cancel has two cells to
    // restore for one choice.
    QCOMPARE(TableCells::text(r.model(2), 0, Col::WorkTime), QStringLiteral("без ограничений"));
    QVERIFY(r.cancelEnabled());

    r.button("pushButton_2")->click();
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Coding), QStringLiteral("выкл"));
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Period), QStringLiteral("30 sec"));
    // Back to 3, the text before the first step, and not to the 4 in between.
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Sessions), QStringLiteral("3"));
    QCOMPARE(TableCells::text(r.model(2), 0, Col::Mode), QStringLiteral("выключено"));
    QCOMPARE(TableCells::text(r.model(2), 0, Col::WorkTime), QString());
    QCOMPARE(TableCells::background(r.model(2), 0, Col::WorkTime), QColor(Qt::gray));
    QVERIFY(r.page()->pendingEdits().isEmpty());
    QVERIFY(!r.page()->editsPending);
    QVERIFY(!r.setEnabled());
    QVERIFY(!r.cancelEnabled());
    // Nothing went to the monitor.
    QVERIFY(r.monitor()->queuedSettings().isEmpty());
    // Lets events that are already posted run before the link is looked at.
    QTest::qWait(0);
    QVERIFY(r.requests().isEmpty());
}

void tst_ParameterEdits::setHandsTheStackOver()
{
    Rig r;
    r.row(1, 4, {{6, "30 sec"}, {7, "3"}, {10, "выкл"}, {12, "выкл"}});
    r.choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    r.choose(1, 4, Cfg::Sessions, QStringLiteral("4"));
    r.choose(1, 4, Cfg::Sessions, QStringLiteral("5"));
    r.choose(1, 4, Cfg::Sensor::IndicationEnable, QStringLiteral("вкл"));
    // This button clears the monitor's queue and not the page's stack, so it stays off while edits
    // only wait on the page.
    QVERIFY(!r.button("pshBt_clrStack")->isEnabled());
    r.button("pushButton")->click();
    QVERIFY(r.button("pshBt_clrStack")->isEnabled());

    // The steps of the spin box merge into the last; the records keep what
    // each cell showed before its first edit.
    const QVector<CommandRecord> queued = r.monitor()->queuedSettings();
    // Four choices give three records, in the order in which their cells were first edited.
    QCOMPARE(queued.size(), 3);
    QCOMPARE(queued.at(0).command, 0x19);
    QCOMPARE(queued.at(1).command, 0x0D);
    // The first payload byte is the channel and the second the value: 5 sessions and "30 sec",
    // code 3, give 53.
    QCOMPARE(int(queued.at(1).payload[1]), 0x53);
    QCOMPARE(queued.at(1).previousText, QStringLiteral("3"));
    QCOMPARE(queued.at(2).command, 0x08);
    // Joined into one string, the three requests are checked for content, order and number at
    // once. The filter leaves out requests of other commands.
    QTRY_COMPARE_WITH_TIMEOUT(r.requests({0x19, 0x0D, 0x08}).join(QLatin1Char('|')),
                              QStringLiteral("19 05 01|0D 05 53|08 05 01"), ConditionWaitMs);
    // The queue has run empty: the button that clears it is off again.
    QTRY_VERIFY_WITH_TIMEOUT(!r.button("pshBt_clrStack")->isEnabled(), ConditionWaitMs);
}

void tst_ParameterEdits::sounderModeInConfigurationModeIsReadAtOnce()
{
    Rig r;
    r.row(2, 4, {{13, "выключено"}});
    // In this mode the choice of a sounder mode does not wait on the page for its button but goes
    // to the monitor's queue directly.
    r.page()->activeConfModeVexil();
    r.choose(2, 4, Cfg::Actuator::Mode, QStringLiteral("режим 2 Гц"));
    // Handed over without "Установить": its phases are read.
    QVERIFY(r.page()->pendingEdits().isEmpty());
    QVERIFY(!r.setEnabled());
    QVERIFY(!r.cancelEnabled());
    // The event loop has not run since the choice, so the writer has had no tick and the record is
    // still in the queue.
    QCOMPARE(r.monitor()->queuedSettings().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!r.requests().isEmpty(), ConditionWaitMs);
    // The request is a read of the phases, 32, for channel 5 and mode code 4, and not the write 29
    // that the same choice gives outside this mode.
    QCOMPARE(r.requests().first(), QStringLiteral("32 05 04"));
}

// The read command follows the class of the table: 12 for detectors, 92 for analog devices, and 32
// for sounders, whose request has a further byte 00 after the channel.
void tst_ParameterEdits::thresholdReadsOfTheContextMenu_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("request");

    QTest::newRow("detector") << 1 << "12 05";
    QTest::newRow("analog device") << 4 << "92 05";
    QTest::newRow("sounder") << 2 << "32 05 00";
}

void tst_ParameterEdits::thresholdReadsOfTheContextMenu()
{
    QFETCH(int, tab);
    QFETCH(QString, request);

    Rig r;
    r.row(tab, 4, {});
    r.page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    // Puts the page in the state a right click would leave: the device's tab in front and a cell
    // of its row remembered as the one clicked.
    r.page()->tableView(tab)->clickedIndex = r.model(tab)->index(4, 3);
    // 0x80 is the flag byte of a repeated request. It is left over here on purpose: the read is a
    // new request and must go out with flags 0.
    r.monitor()->pendingFlagByte = 0x80;
    r.page()->askTD1();
    QTRY_VERIFY_WITH_TIMEOUT(!r.rig->link.requests().isEmpty(), ConditionWaitMs);
    const EmulatedGateway::Request first = r.rig->link.requests().first();
    QCOMPARE(spaced(QByteArray(1, char(first.command)) + first.data), request);
    QCOMPARE(int(first.flags), 0);
}

// One read is queued for each number from 0 to 16, all for channel 5. No event loop runs between
// the call and the checks, so none of the seventeen has left the queue yet.
void tst_ParameterEdits::seventeenSounderReadsAreQueued()
{
    Rig r;
    r.row(2, 4, {});
    r.page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    r.page()->tableView(DeviceClass::Actuator)->clickedIndex = r.model(2)->index(4, 3);
    r.page()->sounderSubAddress = 0;
    r.page()->askSM();

    const QVector<CommandRecord> queued = r.monitor()->queuedSettings();
    QCOMPARE(queued.size(), 17);
    for (int s = 0; s <= 16; ++s) {
        QCOMPARE(queued.at(s).command, 0x32);
        QCOMPARE(int(queued.at(s).payload[0]), 5);
        QCOMPARE(int(queued.at(s).payload[1]), s);
    }
}

void tst_ParameterEdits::refreshDropsTheStack()
{
    Rig r;
    r.row(1, 4, {{10, "выкл"}});
    r.choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    QVERIFY(r.page()->editsPending);
    // The refresh starts at the monitor, yet it has to empty the page's stack too, and within this
    // call.
    r.monitor()->slot_refreshAll();
    QVERIFY(r.page()->pendingEdits().isEmpty());
    QVERIFY(!r.page()->editsPending);
    QVERIFY(!r.setEnabled());
    QVERIFY(!r.cancelEnabled());
    // The row serves until the refresh reads the device again: the edited
    // cell shows what the device has.
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Coding), QStringLiteral("выкл"));
}

// An answer that fills cells by itself is not an edit. It must neither add to the stack nor switch
// off the buttons that belong to an edit waiting in another table.
void tst_ParameterEdits::phaseReadLeavesWaitingEditsTheirButton()
{
    Rig r;
    // "2 Гц" is mode code 4, the same mode as in the read put in flight below, so its phases
    // belong in this row.
    r.row(2, 4, {{10, "выкл"}, {13, "режим 2 Гц"}});
    r.row(1, 2, {{10, "выкл"}}, 9);
    r.choose(1, 2, Cfg::Coding, QStringLiteral("вкл"));
    QVERIFY(r.setEnabled());

    // The phases of a sounder read a moment ago come in while the edit waits.
    r.rig->link.script = [](const EmulatedGateway::Request &request) {
        return request.command == 0x32 ? EmulatedGateway::answer(0, hex("15 30")) : QByteArray();
    };
    // Data 05 04 are channel 5, table row 4, and mode code 4. The phases in the answer are BCD in
    // hundreds of milliseconds, so 15 and 30 show as 1500 and 3000.
    r.rig->inFlight(0x32, hex("05 04"));
    QTRY_COMPARE_WITH_TIMEOUT(TableCells::text(r.model(2), 4, Cfg::Actuator::ActivePhase), QStringLiteral("1500"),
                              ConditionWaitMs);
    QCOMPARE(TableCells::text(r.model(2), 4, Cfg::Actuator::PassivePhase), QStringLiteral("3000"));
    QVERIFY(r.setEnabled());
    QVERIFY(r.cancelEnabled());
    QCOMPARE(r.page()->pendingEdits().size(), 1);
}

void tst_ParameterEdits::droppedQueueRestoresTheCells_data()
{
    QTest::addColumn<bool>("byRefresh");
    QTest::newRow("clear button") << false;
    // The refresh reads the devices again only once the line is free and
    // its lists are in: until then the cells must not stand for writes
    // that never went out.
    QTest::newRow("refresh") << true;
}

// Both ways of dropping the queue go through the same checks: no record is left, the clear button
// is off, and each cell shows its text from before the edit.
void tst_ParameterEdits::droppedQueueRestoresTheCells()
{
    QFETCH(bool, byRefresh);
    Rig r;
    // A gateway that takes its time: the queue is dropped before the
    // writer's first tick.
    r.monitor()->settingsIntervalMs = 60000;
    r.row(1, 4, {{10, "выкл"}, {12, "вкл"}});
    r.choose(1, 4, Cfg::Coding, QStringLiteral("вкл"));
    r.choose(1, 4, Cfg::Sensor::IndicationEnable, QStringLiteral("выкл"));
    r.button("pushButton")->click();
    QCOMPARE(r.monitor()->queuedSettings().size(), 2);
    // Once handed over, the cell goes on showing the chosen text although nothing has been sent,
    // so dropping the record has to put the old text back.
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Coding), QStringLiteral("вкл"));

    if (byRefresh)
        r.monitor()->slot_refreshAll();
    else
        r.button("pshBt_clrStack")->click();
    QVERIFY(r.monitor()->queuedSettings().isEmpty());
    QVERIFY(!r.button("pshBt_clrStack")->isEnabled());
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Coding), QStringLiteral("выкл"));
    QCOMPARE(TableCells::text(r.model(1), 4, Cfg::Sensor::IndicationEnable), QStringLiteral("вкл"));
}

// The page is a widget, so this main has to create a full QApplication. The include below it
// brings in the moc code of a Q_OBJECT class that is defined in a .cpp file.
QTEST_MAIN(tst_ParameterEdits)
#include "tst_parameteredits.moc"
