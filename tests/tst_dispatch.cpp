// The monitor's handling of every frame on the link, driven without a line:
// a stand-in for the main window echoes what the monitor sends and plays the
// gateway's answers in. Covers the answer status messages, the reports that
// belong to particular commands, and answers that are short, malformed or
// unexpected.
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "ui_monitor.h"

#include "emulatedgateway.h"
#include "eventview.h"
#include "monitorrig.h"
#include "hexbytes.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QtTest>

namespace {

// Polling shown as on, without its timers running.
void showPolling(Monitor *monitor, bool on)
{
    QCheckBox *box = monitor->ui->checkBox_TimerOn;
    // Blocking the box's signals keeps slots connected to it from running. The earlier blocking
    // state is put back instead of a plain false, so a box that was already blocked stays blocked.
    const bool blocked = box->blockSignals(true);
    box->setChecked(on);
    box->blockSignals(blocked);
}

} // namespace

// Each test builds its own MonitorRig, so no log, journal or table contents pass from one test to
// the next. The basic step is a pair: inFlight() puts a command and its parameters on the line,
// then link.answer() plays the reply. The reply is built from a status and data without a command,
// so what it means depends on the request in flight before it. Results are read from signals,
// table cells, the text log and the journal.
class tst_Dispatch : public QObject
{
    Q_OBJECT
private slots:
    void statusMessages_data();
    void statusMessages();
    void repeatedErrorIsReportedOnce();
    void statusSevenIsNoError();
    void networkWriteEchoReportsItsBytes();
    void deletionIsLogged_data();
    void deletionIsLogged();
    void bindingAttemptIsAskedAgainAfterTheDispatch();
    void pollAnswerSetsGatewayState();
    void pollRecordsOfUnknownChannelsRestartTheRefresh();
    void badAnswersAreHarmless();
    void analogValues_data();
    void analogValues();
    void levelColours_data();
    void levelColours();
    void levelDifferenceEvents();
    void levelMeanOverTheKnownDevices();
    void silenceAfterAStateQueryIsReported();
    void shortAnswersWriteNothing_data();
    void shortAnswersWriteNothing();
    void pollErrorTouchesNoChannel();
};

// An empty message means that no box may appear. Status 4 and the unknown 200 occur with polling
// off and on, because polling silences them; status 8 depends on the command instead.
void tst_Dispatch::statusMessages_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("message");

    QTest::newRow("1 crc") << 1 << false << 0x02 << "Ошибка CRC";
    QTest::newRow("2 cannot execute") << 2 << false << 0x02 << "Невозможно выполнить команду";
    QTest::newRow("3 parameter") << 3 << true << 0x02 << "Ошибка параметра";
    QTest::newRow("4 not supported, polling off") << 4 << false << 0x02 << "Команда не поддерживается";
    QTest::newRow("4 not supported, polling on") << 4 << true << 0x02 << "";
    QTest::newRow("6 channel busy") << 6 << true << 0x03 << "Канал занят";
    QTest::newRow("8 link not set") << 8 << true << 0x6D << "Параметры связи не установлены\nУстановите литеру и сеть.";
    QTest::newRow("8 for the network read") << 8 << true << 0x6C << "";
    QTest::newRow("9 address") << 9 << true << 0x02 << "Ошибка адреса";
    QTest::newRow("unknown, polling off") << 200 << false << 0x02 << "Неизвестная ошибка";
    QTest::newRow("unknown, polling on") << 200 << true << 0x02 << "";
}

void tst_Dispatch::statusMessages()
{
    QFETCH(int, status);
    QFETCH(bool, polling);
    QFETCH(int, command);
    QFETCH(QString, message);

    MonitorRig rig;
    // Must come before the answer, since the polling state decides whether statuses 4 and 200 are
    // shown.
    showPolling(rig.monitor.get(), polling);
    QSignalSpy boxes(rig.monitor.get(), &Monitor::errMess);
    rig.inFlight(quint8(command), hex("05 01"));
    rig.link.answer(EmulatedGateway::answer(quint8(status)));

    // The count separates no signal at all from a signal with an empty text.
    QCOMPARE(boxes.count(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(boxes.at(0).at(0).toString(), message);
    // The text log gets the block even when there is no text to show.
    QVERIFY2(rig.textLog().contains(QStringLiteral("\n") + message + QStringLiteral("\n")), qPrintable(rig.textLog()));
    // An error answer has to end the exchange too, or the line would stay occupied.
    QVERIFY(rig.monitor->isLineIdle());
}

void tst_Dispatch::repeatedErrorIsReportedOnce()
{
    MonitorRig rig;
    QSignalSpy boxes(rig.monitor.get(), &Monitor::errMess);
    // The first 3 is reported and the second is dropped as a repeat. The 0 ends the run of equal
    // errors, so the last 3 is reported again: four answers, two boxes.
    for (int status : {3, 3, 0, 3}) {
        rig.inFlight(0x02, hex("05 01"));
        rig.link.answer(EmulatedGateway::answer(quint8(status)));
    }
    QCOMPARE(boxes.count(), 2);
    // Repeats are held back from the text log and the journal as well, not just from the box.
    QCOMPARE(rig.textLog().count(QStringLiteral("Ошибка параметра")), 2);
    // Errors have no device: their journal rows carry none.
    QCOMPARE(rig.journal(), (QStringList{"Ошибка параметра|NULL|NULL|NULL", "Ошибка параметра|NULL|NULL|NULL"}));
}

void tst_Dispatch::statusSevenIsNoError()
{
    MonitorRig rig;
    QSignalSpy boxes(rig.monitor.get(), &Monitor::errMess);
    rig.inFlight(0x13, hex("05 10"));
    rig.link.answer(EmulatedGateway::answer(7, hex("04 00")));
    QCOMPARE(boxes.count(), 0);
    QVERIFY(!rig.textLog().contains(QStringLiteral("Ошибка")));
}

void tst_Dispatch::networkWriteEchoReportsItsBytes()
{
    MonitorRig rig;
    QSignalSpy network(rig.monitor.get(), &Monitor::signal_6c);
    rig.inFlight(Command::WriteNetwork, hex("05 02 35"));
    rig.link.answer(EmulatedGateway::answer(0));
    // The answer carries a status without data, so the three bytes in the signal must come from
    // the request that was in flight.
    QCOMPARE(network.count(), 1);
    QCOMPARE(network.at(0).at(0).toByteArray(), hex("05 02 35"));
}

void tst_Dispatch::deletionIsLogged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("logged");
    QTest::newRow("done") << 0 << true;
    // Status 7 counts as a deletion here, although it is no plain success; a refusal must leave no
    // trace in either log.
    QTest::newRow("not finished yet") << 7 << true;
    QTest::newRow("refused") << 2 << false;
}

void tst_Dispatch::deletionIsLogged()
{
    QFETCH(int, status);
    QFETCH(bool, logged);
    MonitorRig rig;
    // The request names channel 5 and nothing else, and the answer has no data, so the class 2 in
    // the log can come from the command byte alone.
    rig.inFlight(0x2E, hex("05"));
    rig.link.answer(EmulatedGateway::answer(quint8(status)));
    QCOMPARE(rig.textLog().contains(QStringLiteral("удалён; канал №5; класс №2\n")), logged);
    QCOMPARE(rig.journal().contains(QStringLiteral("удалён|5|2|NULL")), logged);
}

void tst_Dispatch::bindingAttemptIsAskedAgainAfterTheDispatch()
{
    MonitorRig rig;
    QSignalSpy boxes(rig.monitor.get(), &Monitor::errMess);
    rig.inFlight(0x03, hex("07 11"));
    // Taken after inFlight(), so sent.at(before - 1) is the binding request itself and can be
    // compared with the repeat.
    const int before = int(rig.link.sent.size());
    // Status 5 with the device's class byte 0x18, type byte 0x05, channel 7.
    rig.link.answer(EmulatedGateway::answer(5, hex("00 00 00 18 05 07")));
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).at(0).toString(),
             QStringLiteral("Попытка привязки устройства: No such device in list\nКанал: 7"));
    // Nothing is sent from inside the dispatch...
    QCOMPARE(int(rig.link.sent.size()), before);
    // ...the request goes out once more right after it.
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.link.sent.size()), before + 1, ConditionWaitMs);
    // The repeat must match the first request byte for byte, parameters included.
    QCOMPARE(rig.link.sent.last(), rig.link.sent.at(before - 1));
    // The repeated request needs an answer of its own; without it the monitor would still be
    // waiting when the test ends.
    rig.link.answer(EmulatedGateway::answer(0));
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->isWaitFree(), ConditionWaitMs);
}

void tst_Dispatch::pollAnswerSetsGatewayState()
{
    MonitorRig rig;
    QSignalSpy states(rig.monitor.get(), &Monitor::SetCoordState);
    rig.inFlight(Command::Poll);
    rig.link.answer(EmulatedGateway::answer(0, hex("81")));
    QList<int> codes;
    for (const QList<QVariant> &args : states)
        codes << args.at(0).toInt();
    // One state byte, 0x81 with bits 7 and 0 set, raises the signal five times. The list is
    // compared in order, so rearranging the emissions fails the test as surely as a wrong code.
    QCOMPARE(codes, (QList<int>{11, 2, 0, 4, 6}));
}

void tst_Dispatch::pollRecordsOfUnknownChannelsRestartTheRefresh()
{
    MonitorRig rig;
    rig.monitor->requestRefresh(false);
    // With the period set to 100 beforehand, the interval of 1 ms read after the answer stands out
    // as the effect of the unknown channel.
    rig.monitor->setRefreshPeriod(100);
    rig.inFlight(Command::Poll);
    // A sensor on channel 5 that no occupancy answer has listed yet.
    rig.link.answer(EmulatedGateway::answer(0, hex("00 01 05 00 10 00")));
    QCOMPARE(rig.monitor->pollIntervalMs(), 1);
    // The gateway has taken the record off its queue: it is logged with its
    // channel and class, and no free configuration row gets its switches.
    QVERIFY(rig.textLog().contains(QStringLiteral("Неисправность РП; канал №5; класс №1")));
    QVERIFY(rig.journal().contains(QStringLiteral("Неисправность РП|5|1|NULL")));
    // Row 4 belongs to channel 5, as rows count from 0 and channels from 1. Every column must stay
    // empty.
    for (int column = 0; column < rig.page->tableModel(1)->columnCount(); ++column)
        QCOMPARE(TableCells::text(rig.page->tableModel(1), 4, column), QString());
}

// Much of this test is that nothing crashes: 18 commands with 16 statuses and three kinds of bad
// frame make 864 answers before the special cases. The checks at the end look for stray writes and
// a stuck line.
void tst_Dispatch::badAnswersAreHarmless()
{
    MonitorRig rig;
    const QList<quint8> commands = {0x69, 0x01, 0x0A, 0x2A, 0x4A, 0x8A, 0x0C, 0x14, 0x94, 0x15, 0x0F,
                                    0x12, 0x32, 0x92, 0x6C, 0x61, 0x1A, 0x0E};
    for (quint8 command : commands) {
        // Steps of 17 run 0, 17, 34 and on to 255, so both ends of the byte are tried.
        for (int status = 0; status < 256; status += 17) {
            rig.inFlight(command, hex("05 FF"));
            rig.link.answer(EmulatedGateway::answer(quint8(status)));               // no data
            rig.inFlight(command, hex("05 FF"));
            rig.link.answer(hex("C2 06 01 00 30 00 01 02"));                       // length beyond the frame
            rig.inFlight(command, hex("05 FF"));
            rig.link.answer(hex("C2 06"));                                          // cut off
        }
    }
    // System devices, and records of no class or of channels off the table.
    rig.inFlight(Command::System, hex("01 C8"));
    rig.link.answer(EmulatedGateway::answer(0, hex("00 10 00 90")));
    rig.inFlight(Command::Poll);
    // After the state byte come three records of five bytes, each starting with class and channel:
    // class 7 on channel 5, class 1 on channel 0, and class 1 on channel 0xC8, which is 200 and
    // past the 120 rows. Channel 0 would give row -1.
    rig.link.answer(EmulatedGateway::answer(0, hex("00 07 05 00 10 00 01 00 00 10 00 01 C8 00 10 00")));
    // An answer that nobody asked for.
    rig.link.answer(EmulatedGateway::answer(0, hex("00 01 02")));

    // A QStandardItemModel grows when an item is set beyond its edge, so a write for channel 200
    // would show as a changed size.
    for (int k = 0; k < 6; ++k) {
        QCOMPARE(rig.monitor->stateModel(k)->rowCount(), k == 5 ? 124 : 120);
        QCOMPARE(rig.monitor->stateModel(k)->columnCount(), k == 0 ? 9 : (k == 5 ? 11 : 10));
    }
    QVERIFY(rig.monitor->isLineIdle());
}

void tst_Dispatch::analogValues_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");

    // The top bit is the sign and the rest are decimal digits: 81 25 is a minus with 1 and 25, so
    // -125, while 02 50 has no sign bit and gives +250.
    QTest::newRow("class 1 negative") << 0x0A << hex("81 25") << 1 << "-125" << "";
    QTest::newRow("class 1 positive") << 0x0A << hex("02 50") << 1 << "+250" << "";
    // 122 is the last value shown for class 2; 123 leaves the cell empty.
    QTest::newRow("class 2 up to 122") << 0x2A << hex("01 22") << 2 << "+122" << "";
    QTest::newRow("class 2 above 122") << 0x2A << hex("01 23") << 2 << "" << "";
    QTest::newRow("class 4 value") << 0x8A << hex("80 25") << 4 << "-25" << "";
    // F9 11 is taken as a code, not a number, and is the one row here that also writes to the log.
    // F9 99 has the same first byte but no known text, so it leaves neither.
    QTest::newRow("class 4 sensor missing") << 0x8A << hex("F9 11") << 4 << "Не подключен датчик"
                                            << "Не подключен датчик; канал №3; класс №4\n";
    QTest::newRow("class 4 unknown code") << 0x8A << hex("F9 99") << 4 << "" << "";
    // 80 01 would read as -1 by the sign and digit rule, yet the cell must stay empty.
    QTest::newRow("class 4 minus one") << 0x8A << hex("80 01") << 4 << "" << "";
}

void tst_Dispatch::analogValues()
{
    QFETCH(int, command);
    QFETCH(QByteArray, data);
    QFETCH(int, table);
    QFETCH(QString, shown);
    QFETCH(QString, logged);

    MonitorRig rig;
    rig.inFlight(quint8(command), hex("03"));
    rig.link.answer(EmulatedGateway::answer(0, data));
    // Channel 3 is row 2; column 9 holds the value in each of the tables used here.
    QCOMPARE(TableCells::text(rig.monitor->stateModel(table), 2, 9), shown);
    if (!logged.isEmpty())
        QVERIFY(rig.textLog().contains(logged));
    else
        QVERIFY(!rig.textLog().contains(QStringLiteral("канал №3")));
}

void tst_Dispatch::levelColours_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("colour");
    // The rows sit on both sides of each limit: above 150 is green, 120 to 150 yellow, below 120
    // red.
    QTest::newRow("151") << 151 << QColor(Qt::darkGreen);
    QTest::newRow("150") << 150 << QColor(Qt::darkYellow);
    QTest::newRow("120") << 120 << QColor(Qt::darkYellow);
    QTest::newRow("119") << 119 << QColor(Qt::darkRed);
}

void tst_Dispatch::levelColours()
{
    QFETCH(int, level);
    QFETCH(QColor, colour);
    MonitorRig rig;
    rig.inFlight(0x2F, hex("04"));
    // Levels above 127 do not fit a signed char, so 151 may travel as a negative char. The monitor
    // has to read the byte as unsigned to show 151 again.
    rig.link.answer(EmulatedGateway::answer(0, QByteArray(1, char(level))));
    QStandardItemModel *table = rig.monitor->stateModel(2);
    QCOMPARE(TableCells::value(table, 3, 7).toInt(), level);
    QCOMPARE(table->data(table->index(3, 7), Qt::ForegroundRole).value<QColor>(), colour);
    // The configuration page shows the same level in its own column, 9 instead of 7, and both must
    // be filled by one answer.
    QCOMPARE(TableCells::value(rig.page->tableModel(2), 3, 9).toInt(), level);
}

void tst_Dispatch::levelDifferenceEvents()
{
    MonitorRig rig;
    // A known detector on channel 6 with network address 3.
    for (int c = 0; c < 10; ++c)
        TableCells::setBackground(rig.monitor->stateModel(1), 5, c, QColor(Qt::white));
    // Row 5 is channel 6. The white background set above marks the device as known.
    TableCells::setText(rig.page->tableModel(1), 5, 0, QStringLiteral("3"));

    auto level = [&rig](int value) {
        rig.inFlight(0x0F, hex("06"));
        rig.link.answer(EmulatedGateway::answer(0, QByteArray(1, char(value))));
    };
    // Nothing is compared before the history holds more than three levels.
    for (int i = 0; i < 3; ++i)
        level(150);
    QVERIFY(!rig.textLog().contains(QStringLiteral("Разница")));
    level(150);
    // No level has been reported before this one, so the difference is taken from 0: 150 - 0 =
    // 150.
    QVERIFY(rig.textLog().contains(QStringLiteral("Разница: 150 ср. уровень по каналам: 150; канал №6; класс №1; \nуровень сигнала: 150\n")));
    level(159); // 9 apart: no event
    QCOMPARE(rig.textLog().count(QStringLiteral("Разница")), 1);
    level(140); // 10 below the last event's level
    // The difference counts from the last reported level, 140 - 150 = -10. Counting from the 159
    // just before would give -19. The mean is 140 because this is the one known device, and its
    // current level is used, not its history.
    QVERIFY(rig.textLog().contains(QStringLiteral("Разница: -10 ср. уровень по каналам: 140; канал №6; класс №1")));
    QCOMPARE(rig.monitor->stateModel(1)->headerData(7, Qt::Horizontal).toString(),
             QStringLiteral("Уровень сигнала\n(среднее значение 140)"));
    // Level events are journal rows with their level, not shown in the view.
    QVERIFY(rig.journal().contains(QStringLiteral("Разница: -10 ср. уровень по каналам: 140|6|1|140")));
    // Kept out of the view although both logs have it.
    QVERIFY(!eventViewText(rig.monitor.get()).contains(QStringLiteral("Разница")));
}

void tst_Dispatch::levelMeanOverTheKnownDevices()
{
    MonitorRig rig;
    QStandardItemModel *table = rig.monitor->stateModel(1);
    // Known detectors on channels 6 and 8, network addresses 3 and 4.
    for (int row : {5, 7}) {
        for (int c = 0; c < 10; ++c)
            TableCells::setBackground(table, row, c, QColor(Qt::white));
        TableCells::setText(rig.page->tableModel(1), row, 0, QString::number(row == 5 ? 3 : 4));
    }
    auto level = [&rig](int channel, int value) {
        rig.inFlight(0x0F, QByteArray(1, char(channel)));
        rig.link.answer(EmulatedGateway::answer(0, QByteArray(1, char(value))));
    };
    auto header = [table] { return table->headerData(7, Qt::Horizontal).toString(); };
    level(6, 100);
    QCOMPARE(header(), QStringLiteral("Уровень сигнала\n(среднее значение 100)"));
    level(8, 201);
    // (100 + 201) / 2 is 150.5; the fraction is dropped, not rounded up.
    QCOMPARE(header(), QStringLiteral("Уровень сигнала\n(среднее значение 150)"));
    // A device whose row is no longer white counts no more, nor does a level of 0.
    TableCells::clearCell(table, 7, 7);
    level(6, 90);
    QCOMPARE(header(), QStringLiteral("Уровень сигнала\n(среднее значение 90)"));
    level(6, 0);
    // With no level left to count, the heading loses its second line instead of showing a mean of
    // 0.
    QCOMPARE(header(), QStringLiteral("Уровень сигнала"));
    // White again, the row counts with the level it shows.
    TableCells::setBackground(table, 7, 7, QColor(Qt::white));
    TableCells::setText(table, 7, 7, QStringLiteral("60"));
    // Changing the cells by hand does not recount the mean; the next level does. Channel 6 at 120
    // and channel 8 at 60 give 90.
    level(6, 120);
    QCOMPARE(header(), QStringLiteral("Уровень сигнала\n(среднее значение 90)"));
}

void tst_Dispatch::silenceAfterAStateQueryIsReported()
{
    MonitorRig rig;
    // The slot is found by name at run time, so renaming it breaks this call without a compile
    // error.
    QMetaObject::invokeMethod(rig.monitor.get(), "slot_connection_control", Q_ARG(bool, true));
    rig.inFlight(Command::Poll);
    rig.link.answer(EmulatedGateway::answer(0, hex("00")));
    // The gateway falls silent while a state query waits for its answer.
    rig.inFlight(0x01, hex("03"));
    // No answer is played for the state query, so the line can become idle only through the
    // monitor's own timeout, which needs the event loop that this wait runs.
    QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->isLineIdle(), ConditionWaitMs);
    QVERIFY(rig.textLog().contains(QStringLiteral("\nNo connection; класс №0\n")));
    // The text log names class 0, while the journal row has NULL there. Comparing the whole list
    // also proves that the silence is recorded once.
    QCOMPARE(rig.journal(), QStringList{"No connection|NULL|NULL|NULL"});
}

void tst_Dispatch::shortAnswersWriteNothing_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::newRow("threshold not finished, no count") << 0x12 << 7 << 1 << 16;
    QTest::newRow("threshold without its code") << 0x12 << 0 << 1 << 17;
    QTest::newRow("phases without their bytes") << 0x32 << 0 << 2 << 15;
    QTest::newRow("limits without their bytes") << 0x92 << 0 << 4 << 17;
}

void tst_Dispatch::shortAnswersWriteNothing()
{
    QFETCH(int, command);
    QFETCH(int, status);
    QFETCH(int, table);
    QFETCH(int, column);
    MonitorRig rig;
    QStandardItemModel *model = rig.page->tableModel(table);
    // Row 4 is channel 5, the channel in the request below. The marker makes an overwritten cell
    // visible.
    TableCells::setText(model, 4, column, QStringLiteral("keep"));
    rig.inFlight(quint8(command), hex("05 01"));
    // Status only: what follows the status byte is the CRC.
    rig.link.answer(EmulatedGateway::answer(quint8(status)));
    const QString shown = TableCells::text(model, 4, column);
    // Keeping the old text and emptying the cell are both accepted; a value made from the CRC
    // bytes is not.
    QVERIFY2(shown == QStringLiteral("keep") || shown.isEmpty(), qPrintable(shown));
    QCOMPARE(rig.monitor->pendingFlagByte, quint8(0));
}

void tst_Dispatch::pollErrorTouchesNoChannel()
{
    // The poll carries no channel: an error answer to it empties no status
    // cell (the byte after its command is the CRC, 0x14).
    MonitorRig rig;
    // Row 19 is channel 20, which is 0x14: the channel that the CRC byte would name if it were
    // mistaken for a parameter.
    TableCells::setText(rig.page->tableModel(1), 19, 16, QStringLiteral("42"));
    rig.inFlight(Command::Poll);
    rig.link.answer(EmulatedGateway::answer(2));
    QCOMPARE(TableCells::text(rig.page->tableModel(1), 19, 16), QStringLiteral("42"));
}

// Creates the QApplication that the widgets need. The moc include has to follow because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(tst_Dispatch)
#include "tst_dispatch.moc"
