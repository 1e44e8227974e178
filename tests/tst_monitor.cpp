// The monitor page as it is built: its six state tables with their sizes,
// headers, header tool tips, hidden columns and widths, every cell free, the
// table of the tab in front in sight at the first showing, the tab in
// front, and the start and closing blocks it writes to the text log.
#include "devices/my_table.h"
#include "devices/tablecells.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "programenvironment.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

// Checks a freshly built monitor through its models, views and form, with no gateway attached.
// Tables are addressed by number: 0 is the system devices, 1 to 4 the device classes and 5 all
// devices. QtTest runs init() and cleanup() around every data row, so each row gets its own
// environment and monitor and nothing painted or typed in one reaches the next. The environment
// has to exist before the monitor and outlive it, because the monitor's log is read from there
// after the monitor is gone.
class tst_Monitor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // QtTest pairs a slot with the one of the same name ending in _data and runs it once per row
    // added there; renaming one without the other breaks the pairing.
    void tablesAreBuiltFree_data();
    void tablesAreBuiltFree();
    void headers_data();
    void headers();
    void hiddenColumnsAndWidths();
    void tableInSightAtFirstShowing_data();
    void tableInSightAtFirstShowing();
    void tabInFrontAndPollingOff();
    void textLogStartAndCloseBlocks();
    void rowHelpersStayInsideTheTable();
    void noTableTakesTypedText_data();
    void noTableTakesTypedText();

private:
    // Declared before the monitor, so that even implicit destruction, which runs in reverse order,
    // takes the monitor down first.
    std::unique_ptr<ProgramEnvironment> env;
    std::unique_ptr<Monitor> monitor;
};

void tst_Monitor::init()
{
    env = std::make_unique<ProgramEnvironment>();
    monitor = std::make_unique<Monitor>(QString(), nullptr, nullptr);
}

void tst_Monitor::cleanup()
{
    // The monitor goes first, as it writes its closing block to the log while being destroyed.
    // After textLogStartAndCloseBlocks() the pointer is already null and this does nothing.
    monitor.reset();
    env.reset();
}

void tst_Monitor::tablesAreBuiltFree_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::newRow("system devices") << 0 << 120 << 9;
    QTest::newRow("class 1") << 1 << 120 << 10;
    QTest::newRow("class 2") << 2 << 120 << 10;
    QTest::newRow("class 3") << 3 << 120 << 10;
    QTest::newRow("class 4") << 4 << 120 << 10;
    // The table of all devices has four rows more than the others: channels 121 to 124 appear only
    // here.
    QTest::newRow("all devices") << 5 << 124 << 11;
}

void tst_Monitor::tablesAreBuiltFree()
{
    QFETCH(int, table);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QStandardItemModel *model = monitor->stateModel(table);
    // The sizes are compared first because the loops below index by the expected numbers; a failed
    // comparison leaves the test before any cell is looked up.
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(model->columnCount(), columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Gray with no text is what a free cell looks like. The message gives row and column,
            // since the loop would otherwise hide which cell failed.
            QVERIFY2(TableCells::hasBackground(model, r, c, QColor(Qt::gray)), qPrintable(QString("%1,%2").arg(r).arg(c)));
            QCOMPARE(TableCells::text(model, r, c), QString());
        }
    }
    QCOMPARE(monitor->stateView(table)->model(), model);
}

void tst_Monitor::headers_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("system alarm") << 0 << 0 << "Авария" << "";
    QTest::newRow("system main power") << 0 << 3 << "ОП" << "Неисправность ОП";
    QTest::newRow("system level") << 0 << 7 << "Уровень\nсигнала" << "";
    QTest::newRow("class 1 data") << 1 << 9 << "Данные" << "";
    QTest::newRow("class 1 fault") << 1 << 5 << "Неиспр." << "Неисправность";
    QTest::newRow("class 2 fault") << 2 << 5 << "Неиспр." << "Неисправность дополнительного питания";
    // The tool tip carries a running average, which stands at 0 until levels have come in.
    QTest::newRow("class 2 level") << 2 << 7 << "Уровень\nсигнала" << "Signal level\n Средний уровень по каналам: 0";
    QTest::newRow("class 3 button") << 3 << 9 << "Нажатая\nкнопка" << "";
    QTest::newRow("class 3 indication") << 3 << 6 << "ИО" << "Индикация опознавания";
    QTest::newRow("class 4 reserve power") << 4 << 4 << "РП" << "Неисправность РП";
    QTest::newRow("all: name") << 5 << 0 << "Имя" << "";
    QTest::newRow("all: class") << 5 << 1 << "Класс\nустройства" << "";
    QTest::newRow("all: alarm") << 5 << 4 << "Тревога" << "";
    QTest::newRow("all: level") << 5 << 10 << "Уровень\nсигнала" << "";
}

void tst_Monitor::headers()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QStandardItemModel *model = monitor->stateModel(table);
    QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), text);
    QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), toolTip);
}

void tst_Monitor::hiddenColumnsAndWidths()
{
    // Returns the hidden columns in ascending order, so the expected lists must be ascending too.
    auto hidden = [this](int table) {
        QList<int> columns;
        for (int c = 0; c < monitor->stateModel(table)->columnCount(); ++c) {
            if (monitor->stateView(table)->isColumnHidden(c))
                columns << c;
        }
        return columns;
    };
    QCOMPARE(hidden(0), QList<int>{5});
    QCOMPARE(hidden(1), QList<int>{});
    QCOMPARE(hidden(2), QList<int>{});
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces; the one-element lists do not need them.
    QCOMPARE(hidden(3), (QList<int>{4, 5}));
    QCOMPARE(hidden(4), QList<int>{5});
    QCOMPARE(hidden(5), QList<int>{});

    My_table *classOne = monitor->stateView(1);
    QCOMPARE(classOne->columnWidth(0), 50);
    QCOMPARE(classOne->columnWidth(2), 60);
    QCOMPARE(classOne->columnWidth(7), 140);
    My_table *all = monitor->stateView(5);
    QCOMPARE(all->columnWidth(0), 75);
    QCOMPARE(all->columnWidth(1), 40);
    QCOMPARE(all->columnWidth(2), 65);
    QCOMPARE(all->columnWidth(4), 95);
}

void tst_Monitor::tableInSightAtFirstShowing_data()
{
    QTest::addColumn<int>("table");
    const QStringList names = {"system devices", "class 1", "class 2", "class 3", "class 4", "all devices"};
    for (int table = 0; table < 6; ++table)
        QTest::newRow(qPrintable(names.at(table))) << table;
}

void tst_Monitor::tableInSightAtFirstShowing()
{
    // However the monitor is first shown, the table of the tab in front is
    // there for the first paint of its page, on that page and showing its
    // state model; the table of a tab opened later comes with that tab.
    QFETCH(int, table);
    QWidget *pages[6] = {monitor->ui->tab_0, monitor->ui->tab_1, monitor->ui->tab_2,
                         monitor->ui->tab_3, monitor->ui->tab_4, monitor->ui->tab_5};
    // The tab is chosen before show(), so each table in turn is the one in front at the first
    // showing.
    monitor->ui->tabWidget->setCurrentWidget(pages[table]);
    monitor->resize(900, 600);
    monitor->show();

    // Looked up under the page rather than through stateView(), which also proves that the table
    // sits on its own tab. No events are processed between show() and these checks, so a table
    // that was created or shown later from the event loop would fail.
    auto *view = pages[table]->findChild<My_table *>();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QCOMPARE(view->model(), monitor->stateModel(table));
    QVERIFY(QTest::qWaitForWindowExposed(monitor.get()));
    QVERIFY(!view->geometry().isEmpty());
    QVERIFY(pages[table]->rect().contains(view->geometry()));

    // The next tab, wrapping round: from table 5 it is (5 + 1) % 6 = 0.
    const int other = (table + 1) % 6;
    monitor->ui->tabWidget->setCurrentWidget(pages[other]);
    auto *otherView = pages[other]->findChild<My_table *>();
    QVERIFY(otherView);
    QVERIFY(otherView->isVisible());
    QCOMPARE(otherView->model(), monitor->stateModel(other));
}

void tst_Monitor::tabInFrontAndPollingOff()
{
    QCOMPARE(monitor->ui->tabWidget->tabText(monitor->ui->tabWidget->currentIndex()),
             QStringLiteral("Извещатели и датчики"));
    QStringList tabs;
    for (int i = 0; i < monitor->ui->tabWidget->count(); ++i)
        tabs << monitor->ui->tabWidget->tabText(i);
    QCOMPARE(tabs, (QStringList{"Системные устройства", "Извещатели и датчики", "Исполнительные устр-ва",
                                "Интерфейсные устройства", "Аналоговые устройства", "Все"}));
    QVERIFY(!monitor->isPolling());
    // The box counts in steps of 100 ms, so 10 means one second between polls.
    QCOMPARE(monitor->ui->spinBox_100ms->value(), 10);
    QVERIFY(monitor->isLineIdle());
    QVERIFY(monitor->isWaitFree());
    QVERIFY(monitor->isExchangeAllowed());
}

void tst_Monitor::textLogStartAndCloseBlocks()
{
    // Destroying the monitor writes the closing block, so the file is read only afterwards.
    monitor.reset();
    QFile log(env->filePath("log/tableLog.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // Without the multiline option the anchors hold for the whole text, so the log must consist of
    // these two blocks and nothing else; a further entry or a second start block fails the match.
    static const QRegularExpression block(QStringLiteral(
        "^\\n------Start program-------\\n\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\dr>\\n"
        "\\n------Close-------\\n\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\dr>\\n$"));
    QVERIFY2(block.match(text).hasMatch(), qPrintable(text));
}

void tst_Monitor::rowHelpersStayInsideTheTable()
{
    QStandardItemModel *model = monitor->stateModel(1);
    // Rows count from 0 and channels from 1, so row 3 is channel 4.
    Monitor::paintAlarmCell(model, 3, 2, true);
    QVERIFY(TableCells::hasBackground(model, 3, 2, QColor(Qt::red)));
    Monitor::paintAlarmCell(model, 3, 2, false);
    QVERIFY(TableCells::hasBackground(model, 3, 2, QColor(Qt::white)));
    TableCells::setText(model, 3, 1, QStringLiteral("КЗ"));
    // The second argument is the number of columns to clear, here the full width of a class table.
    Monitor::clearRow(3, 10, model);
    QVERIFY(TableCells::hasBackground(model, 3, 2, QColor(Qt::gray)));
    QCOMPARE(TableCells::text(model, 3, 1), QString());

    // Channels 121 to 124 have no row in the class tables.
    Monitor::paintAlarmCell(model, 122, 0, true);
    Monitor::clearRow(200, 10, model);
    Monitor::paintAlarmCell(model, -1, 0, true);
    // QStandardItemModel grows when an item is set beyond its last row, so unchanged counts show
    // that the helpers ignored rows 122, 200 and -1 instead of adding to the table.
    QCOMPARE(model->rowCount(), 120);
    QCOMPARE(model->columnCount(), 10);
}

void tst_Monitor::noTableTakesTypedText_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("how");
    const QStringList names = {"system devices", "class 1", "class 2", "class 3", "class 4", "all devices"};
    for (int table = 0; table < 6; ++table) {
        // An alarm cell and a level cell of each table.
        const int alarm = table == 5 ? 3 : 0;
        // The table of all devices has its own column layout, hence the different numbers. None of
        // the chosen columns is hidden in its table, so each cell has a place on screen to
        // double-click.
        const int level = table == 5 ? 10 : 7;
        for (const char *how : {"F2", "typing", "double click"}) {
            QTest::newRow(qPrintable(names.at(table) + QStringLiteral(", alarm, ") + QLatin1String(how)))
                << table << alarm << QString::fromLatin1(how);
            QTest::newRow(qPrintable(names.at(table) + QStringLiteral(", level, ") + QLatin1String(how)))
                << table << level << QString::fromLatin1(how);
        }
    }
}

void tst_Monitor::noTableTakesTypedText()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(QString, how);
    QStandardItemModel *model = monitor->stateModel(table);
    My_table *view = monitor->stateView(table);
    // A row the gateway has reported.
    TableCells::setText(model, 2, column, QStringLiteral("КЗ"));
    monitor->resize(900, 600);
    monitor->show();
    // Works because the tabs stand in the order of the table numbers.
    monitor->ui->tabWidget->setCurrentIndex(table);
    QVERIFY(QTest::qWaitForWindowExposed(monitor.get()));
    const QModelIndex cell = model->index(2, column);
    view->setFocus();
    // F2 and typed keys act on the current cell, so it must be set before either is sent.
    view->setCurrentIndex(cell);

    // "typing" has no branch: it goes straight to the key presses below, which would open an
    // editor themselves if the view allowed it.
    if (how == QLatin1String("F2")) {
        QTest::keyClick(view, Qt::Key_F2);
    } else if (how == QLatin1String("double click")) {
        const QPoint centre = view->visualRect(cell).center();
        // Item views receive mouse events on their viewport, and visualRect() is in the viewport's
        // coordinates.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    }
    // What a user would then type over the cell.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("junk"));
    // The focus widget is looked up again because the typing may have moved the focus to an
    // editor. Return would commit that editor's text to the model and close it, so the editor
    // checks alone could miss it; the last comparison of the cell's text catches that case.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    // No editor was opened, and none took the keys.
    QVERIFY(view->findChildren<QLineEdit *>().isEmpty());
    QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    QCOMPARE(TableCells::text(model, 2, column), QStringLiteral("КЗ"));
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_Monitor)
#include "tst_monitor.moc"
