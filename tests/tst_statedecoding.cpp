// The state decoders of the five device classes: what three state bytes do
// to the monitor's class tables (cell colours and texts), to the
// configuration page's class tables (switch texts, greyed cells, the sounder
// mode, the keyfob button in the common table), and which events reach the
// text log, the journal and the event view. The shared monitor rig builds a
// monitor and a configuration page without a main window in a temporary
// working folder; its fake link stands in for the main window's frame relay,
// and a request echo puts a command "in flight" the way the real line does.
// The decoders are called directly with answer frames; devices are given
// rows the way the occupancy answers and the reply handlers would (white
// monitor row, network address and type text in the configuration row).
#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "eventview.h"
#include "monitorrig.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// The type text the reply handlers write for a class-1 sensor with a
// detection threshold (class byte 0x14, type 0x31).
const QString thresholdSensorType = QStringLiteral("1  |  4\n 0x31");

// arg() fills both places of the marker in one call, so class 2 gives "2  |  0" and, on a second
// line, "0x22". For class 1 this text names a sensor whose column 17 stays white on a lost
// contact, unlike thresholdSensorType.
QString typeText(int deviceClass)
{
    return QStringLiteral("%1  |  0\n 0x%1%1").arg(deviceClass);
}

// An answer frame whose data bytes 1 to 3 are the state bytes. The decoders
// do not look at the CRC.
QByteArray answerFrame(quint8 s1, quint8 s2, quint8 s3)
{
    // The state bytes land at indexes 6, 7 and 8 of the eleven bytes, behind six fixed ones. The
    // two closing zeros hold the place of the CRC.
    QByteArray frame;
    // The constants are cast because a braced list in a range-for must have one element type;
    // plain int literals next to the quint8 parameters would not compile.
    for (quint8 b : {quint8(0xC2), quint8(0x06), quint8(0x01), quint8(0x00), quint8(0x04), quint8(0x00), s1, s2,
                     s3, quint8(0x00), quint8(0x00)})
        frame.append(char(b));
    return frame;
}

// Builds the line an event leaves in the text log: entry("КЗ", 4, 1) gives "КЗ; канал №4; класс
// №1". The arguments are put into the suffix alone, before it is joined, so a percent sign in the
// text would do no harm.
QString entry(const QString &text, int channel, int deviceClass)
{
    return text + QStringLiteral("; канал №%1; класс №%2").arg(channel).arg(deviceClass);
}

// A colour role may hold a brush or a plain colour, so both are read. An unset role gives an
// invalid QColor, which does not equal Qt::black: a comparison with black also proves that the
// colour was set.
QColor colourOf(const QVariant &v)
{
    if (v.userType() == QMetaType::QBrush)
        return v.value<QBrush>().color();
    if (v.userType() == QMetaType::QColor)
        return v.value<QColor>();
    return QColor();
}

QColor foreground(const QAbstractItemModel *model, int row, int column)
{
    return colourOf(TableCells::value(model, row, column, Qt::ForegroundRole));
}

// Everything a user could see of a table: size, and text and colours of
// every cell.
QStringList snapshot(const QAbstractItemModel *model)
{
    // The size goes first, so that a table which gained a row or a column differs from its earlier
    // snapshot even when the old cells are unchanged.
    QStringList cells{QStringLiteral("%1x%2").arg(model->rowCount()).arg(model->columnCount())};
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            // An invalid colour has the name "#000000", so a snapshot does not tell an unset
            // foreground from a black one. Tests that need the difference compare foreground()
            // directly.
            cells << TableCells::text(model, r, c) + QLatin1Char('|') + TableCells::background(model, r, c).name()
                         + QLatin1Char('|') + foreground(model, r, c).name();
        }
    }
    return cells;
}

} // namespace

// A typical test gives a device its rows with addDevice, feeds state bytes through decode, and
// compares the cells with the event list. echoStateQuery and echoPoll choose whether the following
// bytes count as the answer to a state query or as poll records; with neither call they are handed
// to the decoder directly. The "_data" slots supply the rows for the test of the same name.
class tst_StateDecoding : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each data row as well, not just around each function,
    // so the rows of a table cannot influence one another.
    void init();
    void cleanup();

    // Rules shared by every class.
    void conditionRaisedAndRestored_data();
    void conditionRaisedAndRestored();
    void firstEventReachesLogJournalAndView();
    void repeatedReport_data();
    void repeatedReport();
    void lineState_data();
    void lineState();
    void faultCellText_data();
    void faultCellText();
    void alarmMemoryKeepsRedAndLogsRestorationAgain();
    void stateAnswerRepaintsButLogsNothing_data();
    void stateAnswerRepaintsButLogsNothing();
    void lineStateFirstSeenInStateAnswerIsLoggedByItsRecord();
    void recordBehindStateAnswerIsLoggedOnce_data();
    void recordBehindStateAnswerIsLoggedOnce();
    void droppedAlarmIsNotLoggedAgain();

    // Devices of several channels.
    void multiChannelDevice_data();
    void multiChannelDevice();
    void rowsWithoutAddressProcessOnlyTheGivenChannel();

    // The configuration page.
    void contactLostGreysConfiguration_data();
    void contactLostGreysConfiguration();
    void contactRestoredWithAlarmMemoryKeepsGrey();
    void switchColumns_data();
    void switchColumns();
    void editsPendingLeaveConfigurationAndContactAlone_data();
    void editsPendingLeaveConfigurationAndContactAlone();

    // Class 2: operating mode.
    void modeText_data();
    void modeText();
    void modeColumnIsFilledOnce();
    void confirmedModeWriteStopsModeColumn();
    void configurationModeLeavesModeColumn();

    // Class 3: buttons.
    void buttonCodes_data();
    void buttonCodes();
    void stateAnswerSkipsButton();
    void keyfobTestReadsLevelColumn();

    // Class 4.
    void analogConditions_data();
    void analogConditions();
    void analogRowWithoutAddressIsIgnored();

    // Bad input.
    void badChannel_data();
    void badChannel();
    void withoutConfigurationPage();

private:
    void addDevice(int deviceClass, const QList<int> &channels, int address, const QString &type = QString());
    void decode(int deviceClass, int channel, quint8 s1, quint8 s2, quint8 s3);
    void echoStateQuery(int deviceClass, int channel);
    void echoPoll();
    QStringList events() const;
    QStringList journal() const;
    QStandardItemModel *state(int deviceClass) { return monitor->stateModel(deviceClass); }
    QStandardItemModel *config(int deviceClass) { return page->tableModel(deviceClass); }

    std::unique_ptr<MonitorRig> rig;
    // Both pointers are borrowed from the rig, which owns the objects; they are valid between init
    // and cleanup.
    Monitor *monitor = nullptr;
    SensorsBind *page = nullptr;
    // Length of the text log right after construction. events() skips that much, so the start
    // block never shows up in a comparison.
    qsizetype logStart = 0;
    // The state query the next states answer: -1 for none (poll records).
    int askedClass = -1;
    // Has a meaning only while askedClass is not negative. decode uses the pair to repeat the
    // query when the line has become idle.
    int askedChannel = 0;
};

// Qt Test uses one object for all functions, so members keep their values from the test before.
// The query state has to be reset here along with the rig.
void tst_StateDecoding::init()
{
    rig = std::make_unique<MonitorRig>();
    askedClass = -1;
    monitor = rig->monitor.get();
    page = rig->page.get();
    // The start block is not an event.
    logStart = rig->textLog().size();
}

void tst_StateDecoding::cleanup()
{
    // The borrowed pointers are cleared before the rig deletes what they point to, so none of them
    // is left dangling between two tests.
    monitor = nullptr;
    page = nullptr;
    rig.reset();
}

// Channel n occupies row n - 1 in both tables. The channels of one call get the same address, and
// that shared address is what makes them one device for the decoders: addDevice(1, {5, 6, 7}, 5)
// fills rows 4 to 6 with address 5.
void tst_StateDecoding::addDevice(int deviceClass, const QList<int> &channels, int address, const QString &type)
{
    QStandardItemModel *monitorTable = state(deviceClass);
    QStandardItemModel *configTable = config(deviceClass);
    for (int channel : channels) {
        const int row = channel - 1;
        // White marks the row as occupied, and it is also the normal state the tests compare with
        // later. Every column is painted, so a cell that turns red is the decoder's doing.
        for (int c = 0; c < monitorTable->columnCount(); ++c)
            TableCells::setBackground(monitorTable, row, c, Qt::white);
        for (int c = 0; c < configTable->columnCount(); ++c)
            TableCells::setBackground(configTable, row, c, Qt::white);
        TableCells::setText(configTable, row, ConfigColumns::Address, QString::number(address));
        // The name depends on the class alone. It comes back in the name column of the journal,
        // where for class 1 the tests expect "Тест-1".
        TableCells::setText(configTable, row, ConfigColumns::Name, QStringLiteral("Тест-%1").arg(deviceClass));
        TableCells::setText(configTable, row, ConfigColumns::ClassVersionType,
                            type.isEmpty() ? typeText(deviceClass) : type);
    }
}

// Takes one of two routes. While a state query is set, the frame goes through the link, and
// deviceClass and channel are not used: the answer belongs to the device given to echoStateQuery,
// so callers must pass the same one. Otherwise the decoder of the class is called directly.
void tst_StateDecoding::decode(int deviceClass, int channel, quint8 s1, quint8 s2, quint8 s3)
{
    // A state answer comes as the gateway sends it: through the dispatch,
    // as the answer to its query.
    if (askedClass >= 0) {
        // One echo serves one answer. A test that decodes several answers in a row finds the line
        // idle after the first, so the query is echoed again before the next frame.
        if (monitor->isLineIdle())
            echoStateQuery(askedClass, askedChannel);
        rig->link.answer(answerFrame(s1, s2, s3));
        return;
    }
    const FrameView answer(answerFrame(s1, s2, s3));
    switch (deviceClass) {
    case 0: monitor->decodeSystemState(channel, answer); break;
    case 1: monitor->decodeSensorState(channel, answer); break;
    case 2: monitor->decodeActuatorState(channel, answer); break;
    case 3: monitor->decodeInterfaceState(channel, answer); break;
    default: monitor->decodeAnalogState(channel, answer); break;
    }
}

// Puts a state query for the device in flight and switches decode to the link. This lasts until
// echoPoll or the next init, so a test that wants records afterwards must call echoPoll.
void tst_StateDecoding::echoStateQuery(int deviceClass, int channel)
{
    askedClass = deviceClass;
    askedChannel = channel;
    // Indexed by device class: a class 2 query is command 0x21, a class 4 query 0x81. Classes
    // outside 0 to 4 would read past the array.
    static const quint8 commands[] = {0x7F, 0x01, 0x21, 0x41, 0x81};
    QByteArray data;
    // A system query carries one more byte in front of the channel. Channel 9 is sent as 01 09 for
    // class 0 and as a single 09 for the other classes.
    if (deviceClass == 0)
        data.append(char(0x01));
    data.append(char(channel));
    rig->inFlight(commands[deviceClass], data);
}

// Ends the state query as far as decode is concerned and puts the poll command in flight, so that
// the next reports count as records and may be logged.
void tst_StateDecoding::echoPoll()
{
    askedClass = -1;
    rig->inFlight(0x69);
}

// The event blocks the text log got since the monitor was built, each as its
// text line(s) without the date line and the final line feed.
QStringList tst_StateDecoding::events() const
{
    // Cuts off the start block, then splits at the date lines. Since the cut is made there and not
    // at line feeds, an entry whose text has two lines, such as "Тревога по\nнижнему порогу ",
    // stays one block.
    const QString text = rig->textLog().mid(logStart);
    // The (?m) option lets ^ match at the start of any line; without it only a date line at the
    // very beginning of the text would be found.
    static const QRegularExpression dateLine(QStringLiteral("(?m)^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    // The text starts with a date line, so the piece in front of the first separator is empty and
    // must be skipped. An empty log gives an empty list for the same reason.
    QStringList blocks = text.split(dateLine, Qt::SkipEmptyParts);
    for (QString &block : blocks) {
        // One line feed is removed and no more, so a surplus empty line in the log would still
        // show up as a difference.
        if (block.endsWith(QLatin1Char('\n')))
            block.chop(1);
    }
    return blocks;
}

// Journal rows as "signal|name|netAddr|channel|class|level", sorted.
QStringList tst_StateDecoding::journal() const
{
    QStringList rows;
    const auto values =
        journalQuery(rig->monitor->journal(), QStringLiteral("SELECT signal, name, netAddr, channel, class, level FROM log"));
    for (const QStringList &row : values)
        rows << row.join(QLatin1Char('|'));
    // The query has no ORDER BY, so the database promises no order. Sorting makes the list
    // comparable, but it also means the journal checks say nothing about the order of the events.
    rows.sort();
    return rows;
}

// --- rules shared by every class

void tst_StateDecoding::conditionRaisedAndRestored_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("s2");
    QTest::addColumn<int>("s3");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<QString>("restored");

    // The missing space inside these texts and the blank at their end are part of what is
    // compared. The comparison is exact, so changing them in the decoder breaks these rows.
    const QString idOn = QStringLiteral("Индикация опознаваниявключена ");
    const QString idOff = QStringLiteral("Индикация опознаваниявыключена ");
    // These four classes share the meaning of the bits: in S2, 0x08 belongs to column 0, 0x10 to
    // column 4, 0x20 to column 3 and 0x40 to column 2; bit 0x40 of S3 belongs to column 6. Class 3
    // is listed separately below because it has no lid row.
    for (int k : {0, 1, 2, 4}) {
        const QByteArray name = "class " + QByteArray::number(k);
        QTest::newRow((name + " contact lost").constData()) << k << 0x08 << 0 << 0 << "Авария" << "Подключение";
        QTest::newRow((name + " reserve power").constData()) << k << 0x10 << 0 << 4 << "Неисправность РП" << "Норма РП";
        QTest::newRow((name + " main power").constData()) << k << 0x20 << 0 << 3 << "Неисправность ОП" << "Норма ОП";
        QTest::newRow((name + " lid").constData()) << k << 0x40 << 0 << 2 << "Вскрыт" << "Закрыт";
        QTest::newRow((name + " identification").constData()) << k << 0 << 0x40 << 6 << idOn << idOff;
    }
    // Bit 0x04 of S2 shows in column 5, but its meaning depends on the class: dust for a sensor,
    // extra power for classes 2 and 3.
    QTest::newRow("class 1 dust") << 1 << 0x04 << 0 << 5 << "Запыление" << "Запыление устранено";
    QTest::newRow("class 2 extra power") << 2 << 0x04 << 0 << 5 << "Неисправность дополнительного питания"
                                         << "Норма дополнительного питания";
    QTest::newRow("class 3 extra power") << 3 << 0x04 << 0 << 5 << "Неисправность дополнительного питания"
                                         << "Норма дополнительного питания";
    QTest::newRow("class 3 contact lost") << 3 << 0x08 << 0 << 0 << "Авария" << "Подключение";
    QTest::newRow("class 3 reserve power") << 3 << 0x10 << 0 << 4 << "Неисправность РП" << "Норма РП";
    QTest::newRow("class 3 main power") << 3 << 0x20 << 0 << 3 << "Неисправность ОП" << "Норма ОП";
    QTest::newRow("class 3 identification") << 3 << 0 << 0x40 << 6 << idOn << idOff;
}

// Sets a single bit and then clears it. S1 stays zero, which is a normal line for most classes and
// "no button" for class 3, so the condition under test is the only source of events.
void tst_StateDecoding::conditionRaisedAndRestored()
{
    QFETCH(int, deviceClass);
    QFETCH(int, s2);
    QFETCH(int, s3);
    QFETCH(int, column);
    QFETCH(QString, raised);
    QFETCH(QString, restored);
    addDevice(deviceClass, {7}, 7);

    decode(deviceClass, 7, 0, quint8(s2), quint8(s3));
    // Channel 7 is row 6.
    QVERIFY(TableCells::hasBackground(state(deviceClass), 6, column, Qt::red));
    QCOMPARE(events(), QStringList{entry(raised, 7, deviceClass)});

    decode(deviceClass, 7, 0, 0, 0);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 6, column, Qt::white));
    QCOMPARE(events(), (QStringList{entry(raised, 7, deviceClass), entry(restored, 7, deviceClass)}));
    // No other cell of the row was touched.
    for (int c = 0; c < state(deviceClass)->columnCount(); ++c)
        QVERIFY2(TableCells::hasBackground(state(deviceClass), 6, c, Qt::white), qPrintable(QString::number(c)));
}

// Follows one event to its three destinations. Reserve power is used because the fault is a single
// bit, 0x10, which gives exactly one entry.
void tst_StateDecoding::firstEventReachesLogJournalAndView()
{
    addDevice(1, {5}, 5);
    decode(1, 5, 0, 0x10, 0);

    const QStringList logged = events();
    QCOMPARE(logged, QStringList{QStringLiteral("Неисправность РП; канал №5; класс №1")});
    // Read from the left: signal, name, address 5, channel 5, class 1, and a level that is NULL
    // because this event carries none.
    QCOMPARE(journal(), QStringList{QStringLiteral("Неисправность РП|Тест-1|5|5|1|NULL")});
    const QString view = eventViewText(monitor);
    // The line feed in front of the text shows that the entry begins a line of its own, below the
    // date line checked next.
    QVERIFY2(view.contains(QStringLiteral("\nНеисправность РП; канал №5; класс №1")), qPrintable(view));
    static const QRegularExpression dateLine(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    QVERIFY2(dateLine.match(view).hasMatch(), qPrintable(view));
}

void tst_StateDecoding::repeatedReport_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("s2");
    QTest::addColumn<int>("s3");
    QTest::addColumn<QString>("text");
    // How many entries two equal reports must leave: 1 when the second is recognised as no change,
    // 2 when it is raised again.
    QTest::addColumn<int>("times");

    // Cells without text are raised again by every report; cells showing
    // their event text, and variant B, are not.
    QTest::newRow("class 1 reserve power stays faulty") << 1 << 0 << 0x10 << 0 << "Неисправность РП" << 2;
    QTest::newRow("class 1 lid stays open") << 1 << 0 << 0x40 << 0 << "Вскрыт" << 2;
    QTest::newRow("class 1 identification stays on") << 1 << 0 << 0 << 0x40 << "Индикация опознаваниявключена " << 2;
    QTest::newRow("class 1 dust stays") << 1 << 0 << 0x04 << 0 << "Запыление" << 1;
    QTest::newRow("class 1 short circuit stays") << 1 << 0x02 << 0 << 0 << "КЗ" << 1;
    QTest::newRow("class 0 contact stays lost") << 0 << 0 << 0x08 << 0 << "Авария" << 2;
    // Classes differ here on purpose of the test: an open lid reported twice gives two entries for
    // class 1 but one for class 2. A rule moved into shared code must keep this difference.
    QTest::newRow("class 2 lid stays open") << 2 << 0 << 0x40 << 0 << "Вскрыт" << 1;
    QTest::newRow("class 2 identification stays on") << 2 << 0 << 0 << 0x40 << "Индикация опознаваниявключена " << 1;
    QTest::newRow("class 2 extra power stays faulty") << 2 << 0 << 0x04 << 0 << "Неисправность дополнительного питания" << 2;
    QTest::newRow("class 2 open line stays") << 2 << 0x03 << 0 << 0 << "Обрыв" << 1;
    // A button code is a press and not a lasting condition, so the same code twice means two
    // presses and two entries.
    QTest::newRow("class 3 button pressed again") << 3 << 0x01 << 0 << 0 << "Нажата кнопка 1(Тревога)" << 2;
    QTest::newRow("class 4 short between channels stays") << 4 << 0x07 << 0 << 0 << "Замыкание между каналами" << 1;
}

void tst_StateDecoding::repeatedReport()
{
    QFETCH(int, deviceClass);
    QFETCH(int, s1);
    QFETCH(int, s2);
    QFETCH(int, s3);
    QFETCH(QString, text);
    QFETCH(int, times);
    addDevice(deviceClass, {3}, 3);

    decode(deviceClass, 3, quint8(s1), quint8(s2), quint8(s3));
    decode(deviceClass, 3, quint8(s1), quint8(s2), quint8(s3));
    // The list constructor repeats the entry "times" times, so one comparison checks both the text
    // and the count.
    QCOMPARE(events(), QStringList(times, entry(text, 3, deviceClass)));
}

void tst_StateDecoding::lineState_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("s1");
    QTest::addColumn<QString>("text");
    // The blank at the end of "Нарушение " belongs to the cell text and to the log entry; both are
    // compared exactly.
    QTest::newRow("class 1 violation") << 1 << 0x01 << "Нарушение ";
    QTest::newRow("class 1 short circuit") << 1 << 0x02 << "КЗ";
    QTest::newRow("class 1 open line") << 1 << 0x03 << "Обрыв";
    QTest::newRow("class 0 short circuit") << 0 << 0x02 << "КЗ";
    // The high bits of a sounder's S1 are its mode, not its line.
    QTest::newRow("class 2 violation in mode 1 Hz") << 2 << 0x31 << "Нарушение ";
    // The same code means different things by class: 0x02 is a short circuit for classes 0 and 1
    // but the lower threshold for an analog channel.
    QTest::newRow("class 4 lower threshold") << 4 << 0x02 << "Тревога по\nнижнему порогу ";
}

// Raises a line state, restores it and then reports normal once more. For the sounder row, 0x31
// becomes 0x31 & 0xF0 = 0x30 in the second report, so the line is restored while the mode stays.
// The third report is plain zero, and the changed mode alone must give no entry.
void tst_StateDecoding::lineState()
{
    QFETCH(int, deviceClass);
    QFETCH(int, s1);
    QFETCH(QString, text);
    addDevice(deviceClass, {12}, 12);

    decode(deviceClass, 12, quint8(s1), 0, 0);
    // The line state is shown in column 1, by colour and by text. Both are checked, since the
    // tests of repeated reports depend on the text as well.
    QVERIFY(TableCells::hasBackground(state(deviceClass), 11, 1, Qt::red));
    QCOMPARE(TableCells::text(state(deviceClass), 11, 1), text);

    // Back to normal; a sounder keeps its mode bits.
    decode(deviceClass, 12, quint8(deviceClass == 2 ? s1 & 0xF0 : 0), 0, 0);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 11, 1, Qt::white));
    QCOMPARE(TableCells::text(state(deviceClass), 11, 1), QString());
    QCOMPARE(events(), (QStringList{entry(text, 12, deviceClass), entry("Восстановление", 12, deviceClass)}));

    // Normal again: nothing more to restore.
    decode(deviceClass, 12, 0, 0, 0);
    QCOMPARE(events().size(), 2);
}

void tst_StateDecoding::faultCellText_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("cellText");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<QString>("restored");
    QTest::newRow("class 1 dust") << 1 << "Запыление" << "Запыление" << "Запыление устранено";
    // The cell shows a short form, so its text never equals the event text. That goes with the two
    // entries which repeatedReport expects for extra power, against one for dust, whose cell
    // repeats the event text.
    QTest::newRow("class 2 extra power") << 2 << "неиспр." << "Неисправность дополнительного питания"
                                         << "Норма дополнительного питания";
}

void tst_StateDecoding::faultCellText()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, cellText);
    QFETCH(QString, raised);
    QFETCH(QString, restored);
    addDevice(deviceClass, {2}, 2);

    // Bit 0x04 is the column 5 fault and channel 2 is row 1. The fault has to set text and colour
    // together, and the restoration has to remove both.
    decode(deviceClass, 2, 0, 0x04, 0);
    QCOMPARE(TableCells::text(state(deviceClass), 1, 5), cellText);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 1, 5, Qt::red));
    decode(deviceClass, 2, 0, 0x00, 0);
    QCOMPARE(TableCells::text(state(deviceClass), 1, 5), QString());
    QVERIFY(TableCells::hasBackground(state(deviceClass), 1, 5, Qt::white));
    QCOMPARE(events(), (QStringList{entry(raised, 2, deviceClass), entry(restored, 2, deviceClass)}));
}

// With the alarm memory on, restored conditions stay red. A red cell is what a restoration is
// logged from, so every further normal report logs it once more. The entries expected here are 3
// raised, 3 restored, 3 restored again and 2 from the last report.
void tst_StateDecoding::alarmMemoryKeepsRedAndLogsRestorationAgain()
{
    addDevice(1, {4}, 4);
    // Clicking the box instead of setting a value also runs what is connected to it, as a user's
    // click would.
    monitor->ui->checkAlarm->click();

    decode(1, 4, 0x02, 0x14, 0); // short circuit, reserve power fault, dust
    decode(1, 4, 0x00, 0x00, 0);
    decode(1, 4, 0x00, 0x00, 0);
    decode(1, 4, 0x00, 0x04, 0); // dust again: its cell still says so

    // Within one report the entries follow the columns: line (1), reserve power (4), dust (5). The
    // lists are compared in this order.
    const QStringList restoration{entry("Восстановление", 4, 1), entry("Норма РП", 4, 1),
                                  entry("Запыление устранено", 4, 1)};
    const QStringList raised{entry("КЗ", 4, 1), entry("Неисправность РП", 4, 1), entry("Запыление", 4, 1)};
    // In the last report the dust bit is set, so dust is not restored. Nor is it raised again, as
    // its cell still has the text, which leaves the two other restorations.
    const QStringList dustAgain{entry("Восстановление", 4, 1), entry("Норма РП", 4, 1)};
    QCOMPARE(events(), raised + restoration + restoration + dustAgain);
    QStandardItemModel *table = state(1);
    QVERIFY(TableCells::hasBackground(table, 3, 1, Qt::red));
    QCOMPARE(TableCells::text(table, 3, 1), QStringLiteral("КЗ"));
    QVERIFY(TableCells::hasBackground(table, 3, 4, Qt::red));
    QVERIFY(TableCells::hasBackground(table, 3, 5, Qt::red));
    QCOMPARE(TableCells::text(table, 3, 5), QStringLiteral("Запыление"));
}

void tst_StateDecoding::stateAnswerRepaintsButLogsNothing_data()
{
    QTest::addColumn<int>("deviceClass");
    // newRow copies the name, so the temporary string behind qPrintable may go out of scope
    // afterwards.
    for (int k = 0; k <= 4; ++k)
        QTest::newRow(qPrintable(QStringLiteral("class %1").arg(k))) << k;
}

// A state answer brings the cells up to date but is not an event. The test then sends the same
// bytes as a record, which must be logged although the cell is red already: the colour alone
// cannot decide whether a condition is news.
void tst_StateDecoding::stateAnswerRepaintsButLogsNothing()
{
    QFETCH(int, deviceClass);
    addDevice(deviceClass, {9}, 9);

    echoStateQuery(deviceClass, 9);
    // This frame travels through the fake link because a query is set; the later one, after
    // echoPoll, goes to the decoder directly.
    decode(deviceClass, 9, 0, 0x10, 0);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 8, 4, Qt::red));
    QCOMPARE(events(), QStringList());
    QCOMPARE(journal(), QStringList());
    QCOMPARE(eventViewText(monitor), QString());

    // The poll record that reports the same fault is the event.
    echoPoll();
    decode(deviceClass, 9, 0, 0x10, 0);
    QCOMPARE(events(), QStringList{entry("Неисправность РП", 9, deviceClass)});
    QCOMPARE(journal().size(), 1);
}

// The state answer has already written "КЗ" into the line cell when the record arrives. A decoder
// that compared the record with the cell text alone would take it for a repetition and lose the
// event.
void tst_StateDecoding::lineStateFirstSeenInStateAnswerIsLoggedByItsRecord()
{
    addDevice(1, {6}, 6);
    echoStateQuery(1, 6);
    decode(1, 6, 0x02, 0, 0);
    QCOMPARE(TableCells::text(state(1), 5, 1), QStringLiteral("КЗ"));
    QVERIFY(TableCells::hasBackground(state(1), 5, 1, Qt::red));
    QCOMPARE(events(), QStringList());

    // The record of the short circuit is its event, logged once.
    echoPoll();
    decode(1, 6, 0x02, 0, 0);
    decode(1, 6, 0x02, 0, 0);
    // Two equal records came in, but the second is a repetition, so one entry is left.
    QCOMPARE(events(), QStringList{entry("КЗ", 6, 1)});
    decode(1, 6, 0x00, 0, 0);
    QCOMPARE(events(), (QStringList{entry("КЗ", 6, 1), entry("Восстановление", 6, 1)}));
}

void tst_StateDecoding::recordBehindStateAnswerIsLoggedOnce_data()
{
    // A first record, then a state answer with the device's present state
    // while the record of that change is still on its way, then the record.
    QTest::addColumn<int>("deviceClass");
    // The three state bytes S1, S2 and S3 in this order; the test unpacks them by index.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("present");
    QTest::addColumn<QStringList>("firstEvents");
    QTest::addColumn<QStringList>("recordEvents");

    // The length must be given: without it the constructor stops at the first zero byte and the
    // array would be empty.
    const QByteArray normal("\x00\x00\x00", 3);
    QTest::newRow("lid closed") << 1 << QByteArray("\x00\x40\x00", 3) << normal
                                << QStringList{entry("Вскрыт", 9, 1)} << QStringList{entry("Закрыт", 9, 1)};
    QTest::newRow("short circuit over") << 1 << QByteArray("\x02\x00\x00", 3) << normal
                                        << QStringList{entry("КЗ", 9, 1)}
                                        << QStringList{entry("Восстановление", 9, 1)};
    QTest::newRow("dust cleared") << 1 << QByteArray("\x00\x04\x00", 3) << normal
                                  << QStringList{entry("Запыление", 9, 1)}
                                  << QStringList{entry("Запыление устранено", 9, 1)};
    QTest::newRow("contact back") << 1 << QByteArray("\x00\x08\x00", 3) << normal
                                  << QStringList{entry("Авария", 9, 1)} << QStringList{entry("Подключение", 9, 1)};
    QTest::newRow("system identification off")
        << 0 << QByteArray("\x00\x00\x40", 3) << normal << QStringList{entry("Индикация опознаваниявключена ", 9, 0)}
        << QStringList{entry("Индикация опознаваниявыключена ", 9, 0)};
    // The one row that begins with a normal state. The first record leaves no entry here, and the
    // change seen first in the state answer is a fault being raised rather than restored.
    QTest::newRow("sounder lid opened") << 2 << normal << QByteArray("\x00\x40\x00", 3) << QStringList()
                                        << QStringList{entry("Вскрыт", 9, 2)};
    QTest::newRow("sounder lid closed") << 2 << QByteArray("\x00\x40\x00", 3) << normal
                                        << QStringList{entry("Вскрыт", 9, 2)} << QStringList{entry("Закрыт", 9, 2)};
}

// The state answer paints the new state before the record of the change arrives. The record must
// then still give its entry, exactly once, without painting anything different.
void tst_StateDecoding::recordBehindStateAnswerIsLoggedOnce()
{
    QFETCH(int, deviceClass);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, present);
    QFETCH(QStringList, firstEvents);
    QFETCH(QStringList, recordEvents);
    addDevice(deviceClass, {9}, 9);
    auto record = [&](const QByteArray &bytes) {
        decode(deviceClass, 9, quint8(bytes.at(0)), quint8(bytes.at(1)), quint8(bytes.at(2)));
    };

    echoPoll();
    record(first);
    QCOMPARE(events(), firstEvents);
    // Kept to prove that the answer really repainted something. Without that check the test could
    // pass with a state answer that did nothing.
    const QStringList cellsOfFirst = snapshot(state(deviceClass));

    echoStateQuery(deviceClass, 9);
    record(present);
    QCOMPARE(events(), firstEvents);
    QVERIFY(snapshot(state(deviceClass)) != cellsOfFirst);
    const QStringList cellsOfAnswer = snapshot(state(deviceClass));

    echoPoll();
    record(present);
    QCOMPARE(events(), firstEvents + recordEvents);
    // Both sizes are cast because QCOMPARE wants operands of one type. The journal must grow
    // together with the text log, not only contain the last event.
    QCOMPARE(int(journal().size()), int(firstEvents.size() + recordEvents.size()));
    // The record leaves the cells as the answer showed them, and a second
    // report of the same state is no change.
    QCOMPARE(snapshot(state(deviceClass)), cellsOfAnswer);
    record(present);
    QCOMPARE(events(), firstEvents + recordEvents);
}

// Dropping the alarms clears colours the alarm memory had kept. What was logged before must
// survive this, or the next normal record would bring a second "Закрыт" for a lid that closed
// once.
void tst_StateDecoding::droppedAlarmIsNotLoggedAgain()
{
    addDevice(1, {4}, 4);
    monitor->ui->checkAlarm->click();
    echoPoll();
    decode(1, 4, 0x00, 0x40, 0);
    decode(1, 4, 0x00, 0x00, 0);
    const QStringList logged{entry("Вскрыт", 4, 1), entry("Закрыт", 4, 1)};
    QCOMPARE(events(), logged);
    // The closing was logged, but the memory keeps the cell red. Colour and logged state disagree
    // from here on, which is the situation the test needs.
    QVERIFY(TableCells::hasBackground(state(1), 3, 2, Qt::red));

    // The user drops the alarms; the state answers of the refresh show the
    // lid closed, and it was logged so already.
    monitor->ui->ButtonDropAlarm->click();
    echoStateQuery(1, 4);
    decode(1, 4, 0x00, 0x00, 0);
    // The state answer after the drop is what turns the cell white.
    QVERIFY(TableCells::hasBackground(state(1), 3, 2, Qt::white));
    echoPoll();
    decode(1, 4, 0x00, 0x00, 0);
    QCOMPARE(events(), logged);
}

// --- devices of several channels

void tst_StateDecoding::multiChannelDevice_data()
{
    QTest::addColumn<int>("deviceClass");
    // The channels that must show and log the condition when channel 5 alone is reported.
    QTest::addColumn<QList<int>>("logged");
    // Classes 1, 2 and 4 report for every channel of the device; system and
    // interface devices for the reported channel only.
    QTest::newRow("class 1") << 1 << QList<int>{5, 6, 7};
    QTest::newRow("class 2") << 2 << QList<int>{5, 6, 7};
    QTest::newRow("class 4") << 4 << QList<int>{5, 6, 7};
    QTest::newRow("class 0") << 0 << QList<int>{5};
    QTest::newRow("class 3") << 3 << QList<int>{5};
}

void tst_StateDecoding::multiChannelDevice()
{
    QFETCH(int, deviceClass);
    QFETCH(QList<int>, logged);
    // Three channels with the address of the first. They share one device because of the address,
    // not because their rows are neighbours.
    addDevice(deviceClass, {5, 6, 7}, 5);
    // Class 3 has no lid: its main power fault stands in.
    const quint8 s2 = deviceClass == 3 ? 0x20 : 0x40;
    const int column = deviceClass == 3 ? 3 : 2;
    const QString text = deviceClass == 3 ? QStringLiteral("Неисправность ОП") : QStringLiteral("Вскрыт");

    // S1 = 0x01 belongs to the reported channel and reads differently by class: violation for
    // classes 0 to 2, button 1 for class 3, upper threshold for class 4. S2 carries the condition
    // that may spread to the whole device.
    decode(deviceClass, 5, 0x01, s2, 0);

    // The entry from S1 comes first and once, followed by the condition for one channel after the
    // other in ascending order.
    QStringList expected{entry("Нарушение ", 5, deviceClass)};
    if (deviceClass == 3)
        expected = QStringList{entry("Нажата кнопка 1(Тревога)", 5, 3)};
    if (deviceClass == 4)
        expected = QStringList{entry("Тревога по\nверхнему порогу ", 5, 4)};
    QStringList journalRows;
    for (int c : logged) {
        expected << entry(text, c, deviceClass);
        // %2 occurs twice and gets the class in both places. For class 1 and channel 6 the row is
        // "Вскрыт|Тест-1|5|6|1|NULL"; the address stays 5.
        journalRows << QStringLiteral("%1|Тест-%2|5|%3|%2|NULL").arg(text).arg(deviceClass).arg(c);
    }
    QCOMPARE(events(), expected);
    // The filter drops the row that came from S1, which leaves one row for each channel that had
    // to log the condition.
    QCOMPARE(journal().filter(text), journalRows);
    for (int c : {5, 6, 7}) {
        // For classes 0 and 3 the neighbours must stay white in spite of the shared address.
        QCOMPARE(TableCells::hasBackground(state(deviceClass), c - 1, column, Qt::red), logged.contains(c));
        // The line state belongs to the reported channel.
        if (deviceClass != 3)
            QCOMPARE(TableCells::hasBackground(state(deviceClass), c - 1, 1, Qt::red), c == 5);
    }
}

// Rows 20 to 22 are channels 21 to 23, and the middle one is reported. If empty addresses counted
// as equal, a single report would turn every free row of the table red.
void tst_StateDecoding::rowsWithoutAddressProcessOnlyTheGivenChannel()
{
    // White rows whose address is empty, like every free row: they all
    // "share" an address, which is no device.
    for (int row : {20, 21, 22})
        for (int c = 0; c < state(1)->columnCount(); ++c)
            TableCells::setBackground(state(1), row, c, Qt::white);

    decode(1, 22, 0, 0x40, 0);
    QCOMPARE(events(), QStringList{entry("Вскрыт", 22, 1)});
    QVERIFY(TableCells::hasBackground(state(1), 21, 2, Qt::red));
    QVERIFY(TableCells::hasBackground(state(1), 20, 2, Qt::white));
    QVERIFY(TableCells::hasBackground(state(1), 22, 2, Qt::white));
}

// --- the configuration page

void tst_StateDecoding::contactLostGreysConfiguration_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<int>>("greyed");
    // The type text decides: 0x31 marks a sensor whose threshold column, 17, is greyed. The row
    // below uses the default text and expects no grey cell.
    QTest::newRow("class 1 with threshold") << 1 << thresholdSensorType << QList<int>{17};
    QTest::newRow("class 1 without threshold") << 1 << QString() << QList<int>{};
    // An analog channel has two thresholds, so two columns turn grey, whatever the type text says
    // here.
    QTest::newRow("class 4") << 4 << QString() << QList<int>{17, 18};
    QTest::newRow("class 0") << 0 << QString() << QList<int>{};
    QTest::newRow("class 2") << 2 << QString() << QList<int>{};
    QTest::newRow("class 3") << 3 << QString() << QList<int>{};
}

// A lost contact shows in the configuration in two ways: the period's text turns grey, and so does
// the background of the threshold cells. Once contact is back, both must return to normal.
void tst_StateDecoding::contactLostGreysConfiguration()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, type);
    QFETCH(QList<int>, greyed);
    addDevice(deviceClass, {8}, 8, type);
    QStandardItemModel *table = config(deviceClass);

    decode(deviceClass, 8, 0, 0x08, 0);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 7, 0, Qt::red));
    QCOMPARE(foreground(table, 7, ConfigColumns::Period), QColor(Qt::gray));
    // A sounder's working time is grey after every report.
    const auto workTime = [deviceClass](int c) { return deviceClass == 2 && c == ConfigColumns::Actuator::WorkTime; };
    for (int c = 7; c < table->columnCount(); ++c) {
        // The || binds more tightly than the ?:, so a column is expected to be grey if either
        // condition holds and white otherwise.
        QCOMPARE(TableCells::background(table, 7, c),
                 greyed.contains(c) || workTime(c) ? QColor(Qt::gray) : QColor(Qt::white));
    }

    decode(deviceClass, 8, 0, 0x00, 0);
    QVERIFY(TableCells::hasBackground(state(deviceClass), 7, 0, Qt::white));
    // The decoder has to write black here. A foreground that was merely removed would be an
    // invalid colour and fail the comparison.
    QCOMPARE(foreground(table, 7, ConfigColumns::Period), QColor(Qt::black));
    for (int c = 7; c < table->columnCount(); ++c)
        QCOMPARE(TableCells::background(table, 7, c), workTime(c) ? QColor(Qt::gray) : QColor(Qt::white));
    QCOMPARE(events(), (QStringList{entry("Авария", 8, deviceClass), entry("Подключение", 8, deviceClass)}));
}

// The grey in the configuration follows the contact cell. While the alarm memory keeps that cell
// red the grey stays as well, even though "Подключение" has been logged.
void tst_StateDecoding::contactRestoredWithAlarmMemoryKeepsGrey()
{
    addDevice(4, {8}, 8);
    monitor->ui->checkAlarm->click();
    decode(4, 8, 0, 0x08, 0);
    decode(4, 8, 0, 0x00, 0);

    QVERIFY(TableCells::hasBackground(state(4), 7, 0, Qt::red));
    QCOMPARE(foreground(config(4), 7, ConfigColumns::Period), QColor(Qt::gray));
    QVERIFY(TableCells::hasBackground(config(4), 7, ConfigColumns::Analog::UpperThreshold, Qt::gray));
    QCOMPARE(events(), (QStringList{entry("Авария", 8, 4), entry("Подключение", 8, 4)}));
}

void tst_StateDecoding::switchColumns_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("s3");
    // The number of texts also fixes the table's width: eight entries from column 10 on mean
    // eighteen columns for class 1, nine mean nineteen for class 4.
    QTest::addColumn<QStringList>("texts"); // columns 10 and up

    // Bit 0x01 of S3 is the guard and shows in column 15. It is the last switch of a sensor, so
    // the two columns behind it keep empty texts.
    QTest::newRow("class 1 guard only") << 1 << 0x01
                                        << QStringList{"выкл", "выкл", "выкл", "выкл", "выкл", "вкл", "", ""};
    QTest::newRow("class 1 all but guard") << 1 << 0xF8
                                           << QStringList{"вкл", "вкл", "вкл", "вкл", "вкл", "выкл", "", ""};
    // 0x28 is 0x20 + 0x08. The low bit switches column 10 on and the high one column 13, which
    // shows that the bits are not simply laid out in column order.
    QTest::newRow("class 1 coding, sound") << 1 << 0x28
                                           << QStringList{"вкл", "выкл", "выкл", "вкл", "выкл", "выкл", "", ""};
    // Analog devices have no guard: "выкл" whatever S3 says.
    QTest::newRow("class 4 everything") << 4 << 0xFF
                                        << QStringList{"вкл", "вкл", "вкл", "вкл", "вкл", "выкл", "", "", ""};
    QTest::newRow("class 4 indication enable") << 4 << 0x80
                                               << QStringList{"выкл", "выкл", "вкл", "выкл", "выкл", "выкл", "", "", ""};
    // Column 13 is the mode (S1 = 0: off).
    QTest::newRow("class 2 coding, identification") << 2 << 0x48
                                                    << QStringList{"вкл", "вкл", "", "выключено", "", "", ""};
    // Without the coding bit column 10 must still be written, with "выкл": an empty cell would
    // mean that the switch was not decoded.
    QTest::newRow("class 2 identification") << 2 << 0x40
                                            << QStringList{"выкл", "вкл", "", "выключено", "", "", ""};
    QTest::newRow("class 0 coding") << 0 << 0x08 << QStringList{"вкл", "выкл", ""};
    // Twelve columns: the identification switch has no column.
    QTest::newRow("class 3 coding, identification") << 3 << 0x48 << QStringList{"вкл", ""};
    QTest::newRow("class 3 identification") << 3 << 0x40 << QStringList{"выкл", ""};
}

void tst_StateDecoding::switchColumns()
{
    QFETCH(int, deviceClass);
    QFETCH(int, s3);
    QFETCH(QStringList, texts);
    addDevice(deviceClass, {10}, 10);
    QStandardItemModel *table = config(deviceClass);
    const int columns = table->columnCount();

    decode(deviceClass, 10, 0, 0, quint8(s3));
    QStringList shown;
    for (int c = 10; c < table->columnCount(); ++c)
        shown << TableCells::text(table, 9, c);
    QCOMPARE(shown, texts);
    // A QStandardItemModel grows when an item is set beyond its last column. An unchanged count
    // shows that no switch was written past the end of a narrower table.
    QCOMPARE(table->columnCount(), columns);
}

void tst_StateDecoding::editsPendingLeaveConfigurationAndContactAlone_data()
{
    QTest::addColumn<int>("deviceClass");
    for (int k = 0; k <= 4; ++k)
        QTest::newRow(qPrintable(QStringLiteral("class %1").arg(k))) << k;
}

// While the user has edits pending, the report must not overwrite them. The contact cell is held
// back too, whereas the other conditions are still shown and logged.
void tst_StateDecoding::editsPendingLeaveConfigurationAndContactAlone()
{
    QFETCH(int, deviceClass);
    addDevice(deviceClass, {11}, 11, deviceClass == 1 ? thresholdSensorType : QString());
    QStandardItemModel *table = config(deviceClass);
    // Filling the cells with a text no decoder writes makes any overwritten cell visible in the
    // snapshot.
    for (int c = ConfigColumns::Coding; c < table->columnCount(); ++c)
        TableCells::setText(table, 10, c, QStringLiteral("правка"));
    if (deviceClass == 2) {
        // A sounder's working time is cleared by every report, edits or not.
        TableCells::setText(table, 10, ConfigColumns::Actuator::WorkTime, QString());
        TableCells::setBackground(table, 10, ConfigColumns::Actuator::WorkTime, Qt::gray);
    }
    const QStringList configBefore = snapshot(table);
    page->editsPending = true;

    // 0x18 is 0x08 + 0x10. Only the second bit may have an effect here: column 4 turns red and
    // column 0 stays white.
    decode(deviceClass, 11, 0, 0x18, 0); // contact lost, reserve power fault
    QVERIFY(TableCells::hasBackground(state(deviceClass), 10, 0, Qt::white));
    QVERIFY(TableCells::hasBackground(state(deviceClass), 10, 4, Qt::red));
    QCOMPARE(events(), QStringList{entry("Неисправность РП", 11, deviceClass)});
    QCOMPARE(snapshot(table), configBefore);

    // Once the edits are handed over the next report is decoded in full.
    page->editsPending = false;
    decode(deviceClass, 11, 0, 0x18, 0);
    // The contact loss was not lost by being held back: the same bytes now turn column 0 red. The
    // entries are not compared, because a repeated reserve power fault is not logged alike by all
    // classes.
    QVERIFY(TableCells::hasBackground(state(deviceClass), 10, 0, Qt::red));
    QCOMPARE(TableCells::text(table, 10, ConfigColumns::Coding), QStringLiteral("выкл"));
    QCOMPARE(foreground(table, 10, ConfigColumns::Period), QColor(Qt::gray));
}

// --- class 2: operating mode

void tst_StateDecoding::modeText_data()
{
    // The mode is the upper half of S1: 0x30 gives 3 and so "режим 1 Гц". Codes without a text of
    // their own appear as a decimal number, as 0x90 gives "9". In 0xF3 the lower half is the open
    // line and must not change the "15".
    QTest::addColumn<int>("s1");
    QTest::addColumn<QString>("text");
    QTest::newRow("off") << 0x00 << "выключено";
    QTest::newRow("on") << 0x10 << "включено";
    QTest::newRow("0.5 Hz") << 0x20 << "режим 0.5 Гц";
    QTest::newRow("1 Hz") << 0x30 << "режим 1 Гц";
    QTest::newRow("2 Hz") << 0x40 << "режим 2 Гц";
    QTest::newRow("4 Hz") << 0x50 << "режим 4 Гц";
    QTest::newRow("code 9") << 0x90 << "9";
    QTest::newRow("code 15 with open line") << 0xF3 << "15";
}

void tst_StateDecoding::modeText()
{
    QFETCH(int, s1);
    QFETCH(QString, text);
    addDevice(2, {14}, 14);
    decode(2, 14, quint8(s1), 0, 0);
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), text);
}

// The mode is written into an empty cell and then left alone: 0x30 fills in 1 Hz, and the later
// 0x40 does not turn it into 2 Hz. The working time is different, as it is cleared and greyed by
// the reports.
void tst_StateDecoding::modeColumnIsFilledOnce()
{
    addDevice(2, {14}, 14);
    TableCells::setText(config(2), 13, ConfigColumns::Actuator::WorkTime, QStringLiteral("30 sec"));

    decode(2, 14, 0x30, 0, 0);
    decode(2, 14, 0x40, 0, 0);
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), QStringLiteral("режим 1 Гц"));
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::WorkTime), QString());
    QVERIFY(TableCells::hasBackground(config(2), 13, ConfigColumns::Actuator::WorkTime, Qt::gray));
}

void tst_StateDecoding::confirmedModeWriteStopsModeColumn()
{
    addDevice(2, {14, 15}, 14);
    decode(2, 14, 0x30, 0, 0);
    // Set directly, in place of a confirmed write on the line.
    monitor->modeWritten = true;
    // The cell is emptied because a filled one would be left alone anyway. Only an empty cell can
    // show that the flag is what stops the column.
    TableCells::setText(config(2), 13, ConfigColumns::Actuator::Mode, QString());

    decode(2, 14, 0x40, 0, 0);
    // The flag belongs to the monitor and not to a channel, so the other channel must not get a
    // mode either.
    decode(2, 15, 0x40, 0, 0);
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), QString());
    QCOMPARE(TableCells::text(config(2), 14, ConfigColumns::Actuator::Mode), QString());
}

void tst_StateDecoding::configurationModeLeavesModeColumn()
{
    addDevice(2, {14}, 14);
    // This call switches between two modes: the first one enters the configuration mode, and the
    // second one further down leaves it again.
    page->activeConfModeVexil();
    QVERIFY(page->isVexilConfigMode());

    decode(2, 14, 0x30, 0, 0);
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), QString());
    // The slot is called by name. invokeMethod returns false if no slot with this signature
    // exists, so a renamed slot fails here instead of being skipped unnoticed. Row 13 is channel
    // 14, and mode 3 is 1 Hz.
    QVERIFY(QMetaObject::invokeMethod(monitor, "translateVexilMode", Q_ARG(int, 13), Q_ARG(int, 3)));
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), QString());

    // Back in the setting mode the slot writes, and a row outside the table
    // is ignored.
    page->activeConfModeVexil();
    QVERIFY(QMetaObject::invokeMethod(monitor, "translateVexilMode", Q_ARG(int, 13), Q_ARG(int, 3)));
    // The table has 124 rows, so 124 is the first row number past its end. The row count checked
    // below shows that the table did not grow to take it.
    QVERIFY(QMetaObject::invokeMethod(monitor, "translateVexilMode", Q_ARG(int, 124), Q_ARG(int, 3)));
    QVERIFY(QMetaObject::invokeMethod(monitor, "translateVexilMode", Q_ARG(int, -1), Q_ARG(int, 3)));
    QCOMPARE(TableCells::text(config(2), 13, ConfigColumns::Actuator::Mode), QStringLiteral("режим 1 Гц"));
    QCOMPARE(config(2)->rowCount(), 124);
}

// --- class 3: buttons

void tst_StateDecoding::buttonCodes_data()
{
    QTest::addColumn<int>("s1");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("text");
    // "shown" is S1 in hexadecimal without a leading zero. The buttons are single bits, so button
    // 3 is shown as "4"; bit 0x80 marks a long press, which makes button 2 held down 0x82.
    QTest::newRow("button 1") << 0x01 << "1" << "Нажата кнопка 1(Тревога)";
    QTest::newRow("button 2") << 0x02 << "2" << "Нажата кнопка 2(Взять)";
    QTest::newRow("button 3") << 0x04 << "4" << "Нажата кнопка 3(Снять)";
    QTest::newRow("button 4") << 0x08 << "8" << "Нажата кнопка 4(Тест)";
    QTest::newRow("long button 1") << 0x81 << "81" << "Длинное нажатие кнопки 1(Тревога)";
    QTest::newRow("long button 2") << 0x82 << "82" << "Длинное нажатие кнопки 2(Взять)";
    QTest::newRow("long button 3") << 0x84 << "84" << "Длинное нажатие кнопки 3(Снять)";
    QTest::newRow("long button 4") << 0x88 << "88" << "Длинное нажатие кнопки 4(Тест)";
    QTest::newRow("unknown") << 0x10 << "10" << "Неизвестная кнопка";
    // Two bits at once, 0x01 + 0x02, are not read as two presses but give one entry for an unknown
    // button.
    QTest::newRow("two buttons") << 0x03 << "3" << "Неизвестная кнопка";
    // No button still writes "0" to the monitor and clears the common table's cell, but it leaves
    // no entry.
    QTest::newRow("none") << 0x00 << "0" << "";
}

void tst_StateDecoding::buttonCodes()
{
    QFETCH(int, s1);
    QFETCH(QString, shown);
    QFETCH(QString, text);
    // Channel and address differ on purpose of the check: the code must appear in row 15 by
    // channel, the text in row 8 by address. Equal numbers would hide a mix-up of the two.
    addDevice(3, {16}, 9);
    QStandardItemModel *common = page->tableModel(ConfigColumns::CommonTable);
    // An old text shows that the cell is rewritten by each report, also when the new text is
    // empty.
    TableCells::setText(common, 8, ConfigColumns::Common::Alarm, QStringLiteral("прежнее"));

    decode(3, 16, quint8(s1), 0, 0);
    QCOMPARE(TableCells::text(state(3), 15, 9), shown);
    QCOMPARE(events(), text.isEmpty() ? QStringList() : QStringList{entry(text, 16, 3)});
    // The common table's row is the device's network address.
    QCOMPARE(TableCells::text(common, 8, ConfigColumns::Common::Alarm), text);
    QVERIFY(monitor->classThreeLevelEvent);
    QVERIFY(!monitor->classThreeAsk);
}

// In a state answer the button code is compared with the text in the alarm column, column 1. Three
// cases are tried: an empty cell and a cell with the same code skip the button, a cell with
// another text takes it.
void tst_StateDecoding::stateAnswerSkipsButton()
{
    addDevice(3, {16}, 9);
    QStandardItemModel *common = page->tableModel(ConfigColumns::CommonTable);
    echoStateQuery(3, 16);

    decode(3, 16, 0x82, 0x20, 0);
    QCOMPARE(TableCells::text(state(3), 15, 9), QString());
    QCOMPARE(TableCells::text(common, 8, ConfigColumns::Common::Alarm), QString());
    QVERIFY(!monitor->classThreeLevelEvent);
    // The state bits are still shown.
    QVERIFY(TableCells::hasBackground(state(3), 15, 3, Qt::red));

    // Taken when the alarm column shows some other text than the code.
    TableCells::setText(state(3), 15, 1, QStringLiteral("81"));
    decode(3, 16, 0x82, 0x20, 0);
    QCOMPARE(TableCells::text(state(3), 15, 9), QStringLiteral("82"));
    QCOMPARE(TableCells::text(common, 8, ConfigColumns::Common::Alarm),
             QStringLiteral("Длинное нажатие кнопки 2(Взять)"));
    QVERIFY(monitor->classThreeLevelEvent);
    // Column 9 is emptied first, so a code written by the next answer would be seen.
    TableCells::setText(state(3), 15, 9, QString());
    TableCells::setText(state(3), 15, 1, QStringLiteral("82"));
    decode(3, 16, 0x82, 0x20, 0);
    QCOMPARE(TableCells::text(state(3), 15, 9), QString());
    // Even the button that was taken left no entry, because it came with a state answer.
    QCOMPARE(events(), QStringList());
}

// Column 7 decides whether a row is a keyfob. Channels 16 and 17 share an address, but the keyfob
// text is put in the row of channel 17 alone, so the first press must be treated as an ordinary
// one.
void tst_StateDecoding::keyfobTestReadsLevelColumn()
{
    addDevice(3, {16, 17}, 9);
    // Normally the column shows the signal level: no device is a keyfob.
    TableCells::setText(state(3), 15, 7, QStringLiteral("160"));
    decode(3, 16, 0x82, 0, 0);
    QCOMPARE(events(), QStringList{entry("Длинное нажатие кнопки 2(Взять)", 16, 3)});
    QVERIFY(!monitor->classThreeAsk);

    // A keyfob's press is no event; its long press asks for analog data.
    TableCells::setText(state(3), 16, 7, QStringLiteral("ТЛ-ЗВ"));
    decode(3, 17, 0x02, 0, 0);
    QVERIFY(!monitor->classThreeAsk);
    // The long press is 0x82, the short one before it 0x02. Bit 0x80 is the difference that sets
    // classThreeAsk.
    decode(3, 17, 0x82, 0, 0);
    QVERIFY(monitor->classThreeAsk);
    // The one entry is still the press on channel 16; neither press of the keyfob was logged.
    QCOMPARE(events().size(), 1);
}

// --- class 4

void tst_StateDecoding::analogConditions_data()
{
    QTest::addColumn<int>("s1");
    QTest::addColumn<QString>("text");
    QTest::newRow("upper threshold") << 0x01 << "Тревога по\nверхнему порогу ";
    QTest::newRow("lower threshold") << 0x02 << "Тревога по\nнижнему порогу ";
    QTest::newRow("reset") << 0x03 << "Сброс датчика";
    QTest::newRow("open line") << 0x04 << "Обрыв";
    QTest::newRow("no sensor power") << 0x05 << "Нет питания датчика";
    QTest::newRow("short to common") << 0x06 << "Замыкание на общей";
    QTest::newRow("short between channels") << 0x07 << "Замыкание между каналами";
    // Code 11 has a text of its own in the middle of this range, so codes 8 to 15 cannot be
    // handled as one block.
    QTest::newRow("code 8") << 0x08 << "Нет корректных данных";
    QTest::newRow("code 9") << 0x09 << "Нет корректных данных";
    QTest::newRow("code 10") << 0x0A << "Нет корректных данных";
    QTest::newRow("code 11") << 0x0B << "Считанная температура вне диапазона -55/+55";
    QTest::newRow("code 12") << 0x0C << "Нет корректных данных";
    QTest::newRow("code 15") << 0x0F << "Нет корректных данных";
    // Only the lower half counts: 0xF7 & 0x0F is 7, the same condition as the 0x07 row.
    QTest::newRow("high bits ignored") << 0xF7 << "Замыкание между каналами";
}

void tst_StateDecoding::analogConditions()
{
    QFETCH(int, s1);
    QFETCH(QString, text);
    addDevice(4, {18}, 18);
    decode(4, 18, quint8(s1), 0, 0);
    QCOMPARE(TableCells::text(state(4), 17, 1), text);
    QVERIFY(TableCells::hasBackground(state(4), 17, 1, Qt::red));
    QCOMPARE(events(), QStringList{entry(text, 18, 4)});
}

// A class 4 row without an address is passed over completely, while class 1 still processes the
// reported channel in that case.
void tst_StateDecoding::analogRowWithoutAddressIsIgnored()
{
    addDevice(4, {18}, 18);
    TableCells::setText(config(4), 17, ConfigColumns::Address, QString());
    const QStringList monitorBefore = snapshot(state(4));
    const QStringList configBefore = snapshot(config(4));

    // The bytes would touch both tables if they were decoded: 0x07 is a line condition, 0x58 is
    // lid, reserve power and contact together, and 0xFF sets the switches.
    decode(4, 18, 0x07, 0x58, 0xFF);
    QCOMPARE(snapshot(state(4)), monitorBefore);
    QCOMPARE(snapshot(config(4)), configBefore);
    QCOMPARE(events(), QStringList());
}

// --- bad input

void tst_StateDecoding::badChannel_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    for (int k = 0; k <= 4; ++k) {
        // 0 and -3 lie below the first row, 200 lies beyond both tables. 121 and 124 are the
        // awkward ones, as the configuration has such rows and the monitor has not.
        for (int channel : {0, -3, 121, 124, 200}) {
            QTest::newRow(qPrintable(QStringLiteral("class %1 channel %2").arg(k).arg(channel))) << k << channel;
        }
    }
}

void tst_StateDecoding::badChannel()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    // A bound device in the last rows the configuration table has: nothing
    // of it may change through a channel the monitor has no row for.
    addDevice(deviceClass, {119, 120}, 119);
    // Gives that configuration row an address, so a decoder that checked the configuration alone
    // would find a device there and change it.
    if (channel >= 121 && channel <= 124)
        TableCells::setText(config(deviceClass), channel - 1, ConfigColumns::Address, QString::number(channel));
    // The tables a decoder of this class writes to.
    const auto tables = [&] {
        return QList<QStringList>{snapshot(state(deviceClass)), snapshot(config(deviceClass)),
                                  snapshot(page->tableModel(ConfigColumns::CommonTable))};
    };
    const QList<QStringList> before = tables();

    // All bits set, then all clear, then a long button press, so that raising, restoring and the
    // button path are each tried with the bad channel.
    for (quint8 s : {quint8(0xFF), quint8(0x00), quint8(0x82)})
        decode(deviceClass, channel, s, s, s);

    QCOMPARE(tables(), before);
    QCOMPARE(events(), QStringList());
    QCOMPARE(journal(), QStringList());
}

// The devices are entered while the page is known, then the monitor loses it. Decoding must go on
// for the reported channel, without the addresses that would lead to the device's other channels.
void tst_StateDecoding::withoutConfigurationPage()
{
    for (int k = 0; k <= 4; ++k)
        addDevice(k, {3, 4}, 3);
    monitor->setSensorsBind(nullptr);

    // 0x48 is lid and contact, 0x40 in S3 the identification. Columns 0 and 6 are the ones
    // checked, because class 3 has them too.
    for (int k = 0; k <= 4; ++k)
        decode(k, 3, 0x01, 0x48, 0x40);
    for (int k = 0; k <= 4; ++k) {
        QVERIFY2(TableCells::hasBackground(state(k), 2, 0, Qt::red), qPrintable(QString::number(k)));
        QVERIFY2(TableCells::hasBackground(state(k), 2, 6, Qt::red), qPrintable(QString::number(k)));
        // Without the page no device has a second channel.
        QVERIFY2(TableCells::hasBackground(state(k), 3, 0, Qt::white), qPrintable(QString::number(k)));
        // The page object still exists, so its table can be read to show that nothing was written
        // there.
        QCOMPARE(TableCells::text(config(k), 2, ConfigColumns::Coding), QString());
    }
    QCOMPARE(TableCells::text(state(3), 2, 9), QStringLiteral("1"));
    // Class 4 is logged as well. The missing page is not treated like an empty address, which
    // would have made the decoder ignore the row.
    QVERIFY(events().contains(entry("Авария", 3, 4)));
}

// Creates the application object, which the widgets in the rig need. The class with Q_OBJECT is
// declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(tst_StateDecoding)
#include "tst_statedecoding.moc"
