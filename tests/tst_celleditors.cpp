// The cell editors of the configuration page's class tables, as the user
// meets them: a press (or, in the interface-device table, a double click)
// on a cell opens the editor of its column with the values the device
// accepts and the cell's text chosen, or no editor at all; a choice is
// reported once and closes the editor; a spin box reports each step; the
// countdown bar of a status cell; every kind of cell painted. The page is
// built without a monitor and shown off screen; rows are filled as the
// reply handlers fill them.
#include "devices/configcolumns.h"
#include "devices/delegate.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"

#include "configrows.h"
#include "programenvironment.h"
#include "testwaits.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

namespace Cfg = ConfigColumns;

const QStringList periodTexts = {"10 sec", "15 sec", "30 sec", "1 min", "5 min", "10 min"};

// Both ends are included. The step must be positive, or the loop does not move towards its end.
QStringList numbers(int first, int last, int step = 1)
{
    QStringList items;
    for (int n = first; n <= last; n += step)
        items << QString::number(n);
    return items;
}

// On destruction the window deletes the page, its child, and env goes last. A test fills a model,
// lets open() work the mouse, and asks combo() or spin() what came up.
struct Page {
    ProgramEnvironment env;
    QWidget window;
    SensorsBind *page = nullptr;

    Page()
    {
        page = new SensorsBind(nullptr, &window, periodTexts, NetDefaults{});
        window.resize(1400, 700);
        page->resize(1400, 700);
        window.show();
    }

    QStandardItemModel *model(int k) { return page->tableModel(k); }
    My_table *view(int k) { return page->tableView(k); }
    Delegate *delegate(int k) { return qobject_cast<Delegate *>(view(k)->itemDelegate()); }

    // Brings the class's tab to the front and opens the cell's editor the
    // way the user does.
    void open(int k, int row, int column)
    {
        // The tab has to be in front before the cell is located: a view behind another tab is not
        // shown, and its geometry may be out of date.
        page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(k);
        My_table *v = view(k);
        const QModelIndex index = v->model()->index(row, column);
        // A cell scrolled out of sight has its rectangle outside the viewport, and a press there
        // would miss it.
        v->scrollTo(index);
        const QPoint at = v->visualRect(index).center();
        QTest::mousePress(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // This table opens its editors on a double click; the press and release above are the
        // first half of it, as with a real mouse.
        if (k == DeviceClass::Interface)
            QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Open editors are children of the view's viewport, so null means that no editor of this kind
    // is open. The checks for a missing or closed editor rest on that.
    QComboBox *combo(int k) { return view(k)->viewport()->findChild<QComboBox *>(); }
    QSpinBox *spin(int k) { return view(k)->viewport()->findChild<QSpinBox *>(); }
};

QStringList items(const QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

using RowSetup = std::function<void(QStandardItemModel *)>;

} // namespace

// Lets QVariant carry the function type, which addColumn and QFETCH need. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(RowSetup)

class tst_CellEditors : public QObject
{
    Q_OBJECT
private slots:
    void comboEditors_data();
    void comboEditors();
    void noEditor_data();
    void noEditor();
    void choiceIsReportedOnceAndClosesTheEditor();
    void refillingAnOpenEditorReportsNothing();
    void choiceOnARowClearedMeanwhileIsDropped();
    void spinBoxReportsEveryStep();
    void countdownBar_data();
    void countdownBar();
    void everyKindOfCellIsPainted();
};

// Each row gives a table, a column, a way to fill row 4, and what the editor must then offer and
// show. Tables go by class number: 0 system, 1 sensor, 2 sounder, 3 interface, 4 analog.
void tst_CellEditors::comboEditors_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<RowSetup>("setup");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("chosen");

    const QStringList onOff = {"вкл", "выкл"};
    const QStringList modes = {"выключено", "включено", "режим 0.5 Гц", "режим 1 Гц", "режим 2 Гц", "режим 4 Гц"};
    const QStringList times = {"без ограничений", "10 с", "20 с", "30 с", "1 мин", "5 мин", "10 мин"};
    const QChar degree(0x00B0);
    const QStringList degrees = {QString("3") + degree, QString("10") + degree, QString("25") + degree,
                                 QString("45") + degree};
    const QStringList steps = {"1-min", "2", "3", "4", "5", "6", "7", "8-max"};

    // Filling is put off because no model exists while the rows are made; the test slot runs it on
    // its own page. The cells are copied into a QList since an initializer_list does not own its
    // elements and would dangle after this call.
    auto row = [](int k, std::initializer_list<std::pair<int, const char *>> cells) {
        return RowSetup([k, cells = QList<std::pair<int, const char *>>(cells)](QStandardItemModel *m) {
            const ConfigRow r = ConfigRow::bound(m, 4, 7, k);
            for (const auto &c : cells)
                r.set({c});
        });
    };

    QTest::newRow("period") << 1 << 6 << row(1, {{6, "30 sec"}}) << periodTexts << "30 sec";
    QTest::newRow("system coding") << 0 << 10 << row(0, {{10, "вкл"}}) << onOff << "вкл";
    QTest::newRow("system identification") << 0 << 11 << row(0, {{11, "выкл"}}) << onOff << "выкл";
    QTest::newRow("sensor indication") << 1 << 12 << row(1, {{12, "выкл"}}) << onOff << "выкл";
    QTest::newRow("sensor guard") << 1 << 15 << row(1, {{15, "вкл"}}) << onOff << "вкл";
    // Case counts: "ВКЛ" is neither "вкл" nor "выкл", so the box opens with no item chosen and an
    // empty text.
    QTest::newRow("text no item matches") << 1 << 13 << row(1, {{13, "ВКЛ"}}) << onOff << "";
    QTest::newRow("sounder coding") << 2 << 10 << row(2, {{10, "вкл"}}) << onOff << "вкл";
    QTest::newRow("sounder mode") << 2 << 13 << row(2, {{13, "режим 1 Гц"}}) << modes << "режим 1 Гц";
    QTest::newRow("sounder working time") << 2 << 14 << row(2, {{13, "включено"}, {14, "30 с"}}) << times << "30 с";
    QTest::newRow("interface coding") << 3 << 10 << row(3, {{10, "выкл"}}) << onOff << "выкл";
    QTest::newRow("analog sound indication") << 4 << 13 << row(4, {{13, "вкл"}}) << onOff << "вкл";
    QTest::newRow("threshold of a first channel") << 1 << 17 << row(1, {{17, "25°"}}) << degrees
                                                  << QString("25") + degree;
    // Channel 6 continues the device of channel 5 (address 7, channel
    // addresses 1 and 2).
    QTest::newRow("threshold of a further channel")
        << 1 << 17
        << RowSetup([](QStandardItemModel *m) {
               // Both rows carry address 7, and row 4 has channel address 2. Its threshold is
               // therefore offered as the steps 1-min to 8-max, where a first channel gets
               // degrees.
               ConfigRow::bound(m, 3, 7, 1, 1);
               ConfigRow::bound(m, 4, 7, 1, 2).set({{17, "3"}});
           })
        << steps << "3";
    // Every whole number from -53 to 123, 177 items, for the upper and the lower threshold alike.
    QTest::newRow("upper threshold") << 4 << 17 << row(4, {{17, "25"}}) << numbers(-53, 123) << "25";
    QTest::newRow("lower threshold") << 4 << 18 << row(4, {{18, "-10"}}) << numbers(-53, 123) << "-10";
}

void tst_CellEditors::comboEditors()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(RowSetup, setup);
    QFETCH(QStringList, expected);
    QFETCH(QString, chosen);

    Page p;
    setup(p.model(table));
    p.open(table, 4, column);
    QComboBox *box = p.combo(table);
    QVERIFY(box);
    QCOMPARE(items(box), expected);
    QCOMPARE(box->currentText(), chosen);
    QCOMPARE(box->palette().color(QPalette::HighlightedText), QColor(Qt::white));
    // A line edit would mean the view's default text editor or an editable combo box, and either
    // would let in text that is not on the list.
    QVERIFY(!p.view(table)->findChild<QLineEdit *>());
}

// Cells that must stay closed: in a row with serial number 0, empty ones, and ones that only
// report, such as address, name and status. An empty list leaves the row as bound() makes it.
void tst_CellEditors::noEditor_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<RowSetup>("setup");

    auto row = [](int k, std::initializer_list<std::pair<int, const char *>> cells) {
        return RowSetup([k, cells = QList<std::pair<int, const char *>>(cells)](QStandardItemModel *m) {
            const ConfigRow r = ConfigRow::bound(m, 4, 7, k);
            for (const auto &c : cells)
                r.set({c});
        });
    };

    // The same cell and text open an editor in comboEditors_data(); the 0 in column 1 makes the
    // difference.
    QTest::newRow("serial number 0") << 1 << 6 << row(1, {{1, "0"}, {6, "30 sec"}});
    QTest::newRow("empty period") << 1 << 6 << row(1, {});
    QTest::newRow("network address") << 1 << 0 << row(1, {});
    QTest::newRow("device name") << 2 << 3 << row(2, {{3, "Оповещатель"}});
    QTest::newRow("control period") << 1 << 8 << row(1, {{8, "90 sec"}});
    QTest::newRow("empty switch") << 1 << 12 << row(1, {});
    QTest::newRow("sounder status") << 2 << 12 << row(2, {{12, "15"}});
    QTest::newRow("system status") << 0 << 12 << row(0, {{12, "15"}});
    QTest::newRow("interface status") << 3 << 11 << row(3, {{11, "нет связи"}});
    QTest::newRow("sensor status") << 1 << 16 << row(1, {{16, "15"}});
    // The row is bound as class 2 but stands in table 1, so the table alone must not decide that a
    // threshold can be edited.
    QTest::newRow("threshold of another class") << 1 << 17
        << RowSetup([](QStandardItemModel *m) { ConfigRow::bound(m, 4, 7, 2).set({{17, "25"}}); });
}

void tst_CellEditors::noEditor()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(RowSetup, setup);

    Page p;
    setup(p.model(table));
    const QString before = TableCells::text(p.model(table), 4, column);
    p.open(table, 4, column);
    // F2 and typing are the usual keys that start editing in an item view. On the cell just
    // pressed they must neither open an editor nor change the text.
    QTest::keyClick(p.view(table), Qt::Key_F2);
    QTest::keyClicks(p.view(table), "junk");
    QVERIFY(!p.combo(table));
    QVERIFY(!p.spin(table));
    QVERIFY(!p.view(table)->findChild<QLineEdit *>());
    QCOMPARE(TableCells::text(p.model(table), 4, column), before);
}

void tst_CellEditors::choiceIsReportedOnceAndClosesTheEditor()
{
    Page p;
    ConfigRow::bound(p.model(1), 4, 7, 1).set({{6, "30 sec"}});
    QSignalSpy changed(p.delegate(1), &Delegate::signal_changed);
    p.open(1, 4, Cfg::Period);
    QComboBox *box = p.combo(1);
    QVERIFY(box);
    QCOMPARE(box->currentText(), QStringLiteral("30 sec"));
    // Opening sets the box to the cell's text, and that must not count as a choice.
    QCOMPARE(changed.count(), 0);

    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), p.model(1)->index(4, Cfg::Period));
    QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("1 min"));
    // The page took the choice; the editor has closed on it.
    QCOMPARE(TableCells::text(p.model(1), 4, Cfg::Period), QStringLiteral("1 min"));
    // The view deletes a closed editor later, through the event loop, so its absence has to be
    // waited for. The count is read again afterwards because closing must not report the choice a
    // second time.
    QTRY_VERIFY_WITH_TIMEOUT(!p.combo(1), ConditionWaitMs);
    QCOMPARE(changed.count(), 1);
}

void tst_CellEditors::refillingAnOpenEditorReportsNothing()
{
    Page p;
    ConfigRow::bound(p.model(2), 4, 7, 2).set({{13, "режим 1 Гц"}});
    QSignalSpy changed(p.delegate(2), &Delegate::signal_changed);
    p.open(2, 4, Cfg::Actuator::Mode);
    QComboBox *box = p.combo(2);
    QVERIFY(box);
    // A state report rewrites the cell under the open editor: the view
    // fills the editor again, which is no choice of the user's.
    TableCells::setText(p.model(2), 4, Cfg::Actuator::Mode, QStringLiteral("режим 4 Гц"));
    QCOMPARE(box->currentText(), QStringLiteral("режим 4 Гц"));
    // Puts the box back on item 3, so that Up below lands on item 2, "режим 0.5 Гц". The count
    // that follows covers both refills.
    TableCells::setText(p.model(2), 4, Cfg::Actuator::Mode, QStringLiteral("режим 1 Гц"));
    QCOMPARE(changed.count(), 0);

    // The one choice is still reported, once.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("режим 0.5 Гц"));
}

void tst_CellEditors::choiceOnARowClearedMeanwhileIsDropped()
{
    Page p;
    ConfigRow::bound(p.model(1), 4, 7, 1).set({{10, "выкл"}});
    p.open(1, 4, Cfg::Coding);
    QComboBox *box = p.combo(1);
    QVERIFY(box);
    // A refresh clears the tables under the open editor; the choice made
    // in it afterwards names a row that holds no device.
    p.view(1)->clearTable();
    QTest::keyClick(box, Qt::Key_Down);
    // Empty text on gray shows that the choice was not written into the cleared row. Nothing may
    // be recorded for it either: no pending edit, no flag, and the page's two buttons stay
    // disabled.
    QCOMPARE(TableCells::text(p.model(1), 4, Cfg::Coding), QString());
    QCOMPARE(TableCells::background(p.model(1), 4, Cfg::Coding), QColor(Qt::gray));
    QVERIFY(p.page->pendingEdits().isEmpty());
    QVERIFY(!p.page->editsPending);
    QVERIFY(!p.page->findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled());
    QVERIFY(!p.page->findChild<QPushButton *>(QStringLiteral("pushButton_2"))->isEnabled());
}

// Unlike a choice in a combo box, a step leaves the editor open, so each key press makes its own
// report: 3 goes to 4, then to 5. Each step also rewrites the cell under the open editor, and a
// count of exactly two shows that this adds no report.
void tst_CellEditors::spinBoxReportsEveryStep()
{
    Page p;
    ConfigRow::bound(p.model(1), 4, 7, 1).set({{6, "30 sec"}, {7, "3"}});
    QSignalSpy changed(p.delegate(1), &Delegate::signal_changed);
    p.open(1, 4, Cfg::Sessions);
    QSpinBox *spin = p.spin(1);
    QVERIFY(spin);
    QCOMPARE(spin->value(), 3);
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 15);
    QCOMPARE(changed.count(), 0);

    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("4"));
    QCOMPARE(changed.at(1).at(1).toString(), QStringLiteral("5"));
    QCOMPARE(TableCells::text(p.model(1), 4, Cfg::Sessions), QStringLiteral("5"));
    QCOMPARE(spin->value(), 5);
}

// The maximum is the control period in seconds and the progress is that less the value, so the bar
// fills as the value falls: "3 min" gives 180, and 180 - 60 = 120.
void tst_CellEditors::countdownBar_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("controlPeriod");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("text");

    QTest::newRow("minutes") << "60" << "3 min" << 180 << 120 << "60sec";
    QTest::newRow("seconds") << "5" << "90 sec" << 90 << 85 << "5sec";
    // At 0 the bar is full and the text tells of the lost link in place of "0sec"; a value that is
    // not a number ends the same way.
    QTest::newRow("no link") << "0" << "3 min" << 180 << 180 << "Нет связи";
    QTest::newRow("not a number") << "нет связи" << "90 sec" << 90 << 90 << "Нет связи";
    // With no control period the maximum falls back to 100, so 7 gives 93.
    QTest::newRow("no control period") << "7" << "" << 100 << 93 << "7sec";
}

void tst_CellEditors::countdownBar()
{
    QFETCH(QString, value);
    QFETCH(QString, controlPeriod);
    QFETCH(int, maximum);
    QFETCH(int, progress);
    QFETCH(QString, text);

    const CellEditors::CountdownBar bar = CellEditors::countdownBar(value, controlPeriod);
    QCOMPARE(bar.maximum, maximum);
    QCOMPARE(bar.progress, progress);
    QCOMPARE(bar.text, text);
}

void tst_CellEditors::everyKindOfCellIsPainted()
{
    // Periods, sessions, switches on and off, modes, phases, thresholds,
    // countdowns, a lost device's gray period, texts of rows with no class:
    // every branch of the painting runs, over every class table.
    Page p;
    for (int k = 0; k < DeviceClass::Count; ++k) {
        QStandardItemModel *m = p.model(k);
        for (int row = 0; row < 6; ++row) {
            // Row 5 stays unbound, so it has texts but no class; rows 0 to 4 get the addresses 1
            // to 5.
            const ConfigRow r = row == 5 ? ConfigRow{m, row} : ConfigRow::bound(m, row, row + 1, k);
            // The same texts go into each table whatever the column means there, so painting also
            // meets values that do not fit. Odd rows have the switch in column 10 on; row 1 has a
            // word in column 12, and row 2 an empty column 16.
            r.set({{6, "1 min"}, {7, "4"}, {8, "5 min"}, {10, row % 2 ? "вкл" : "выкл"}, {11, "выкл"},
                   {12, row == 1 ? "error" : "42"}, {13, "режим 2 Гц"}, {14, "10 с"}, {15, "300"},
                   {16, row == 2 ? "" : "0"}, {17, "25"}, {18, "-10"}});
        }
        TableCells::setValue(m, 3, Cfg::Period, QColor(Qt::gray), Qt::ForegroundRole);
        p.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(k);
        // grab() paints the view at once, without waiting for a paint event, so the delegate runs
        // here. The check asks only that there is a picture, not how it looks.
        const QImage shown = p.view(k)->grab().toImage();
        QVERIFY(!shown.isNull());
    }
}

QTEST_MAIN(tst_CellEditors)
#include "tst_celleditors.moc"
