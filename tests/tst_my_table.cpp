// The device table view: which entries the channel context menu offers for
// free, bound, loaded and system-device rows and which slot of the owner
// each entry calls, the remembered "filled cell", the rows of one device
// (listed and cleared), the signal-level graph signal and writes that fall
// outside the table, the free cells of a new table, the cells of a table
// with a repaint period as the screen shows them once the period is over,
// the headers of a table that comes into view after it was built or
// changed out of sight, and the room its headers take for their texts.
// The menu is opened for real by a context-menu event at a cell; a timer
// reads each showing from the active popup and closes it or clicks one
// entry, as a user would. A small fake page records the slots.
#include "devices/freecellmodel.h"
#include "devices/my_table.h"
#include "devices/tablecells.h"

#include "testwaits.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Stands in for the configuration page: the menu calls its slots by name.
class FakePage : public QWidget
{
    Q_OBJECT
public:
    QStringList calls;

public slots:
    void slot_delete() { calls << QStringLiteral("slot_delete"); }
    void slot_bind() { calls << QStringLiteral("slot_bind"); }
    void slot_bind(int) { calls << QStringLiteral("slot_bind(int)"); }
    void slot_delete_load() { calls << QStringLiteral("slot_delete_load"); }
    void slot_bind_load() { calls << QStringLiteral("slot_bind_load"); }
    void askTD1() { calls << QStringLiteral("askTD1"); }
    void askSM() { calls << QStringLiteral("askSM"); }
};

namespace {

// Records the entries of every showing of the context menu. In showing
// `pickShowing` it clicks entry `pickEntry`; every other showing is closed.
class MenuReader : public QObject
{
public:
    MenuReader(int pickShowing, int pickEntry)
        : m_pickShowing(pickShowing)
        , m_pickEntry(pickEntry)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, &MenuReader::tick);
        m_timer.start();
    }

    QList<QStringList> showings;

private:
    void tick()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QStringList texts;
        const QList<QAction *> actions = menu->actions();
        for (const QAction *action : actions)
            texts << action->text();
        const bool pick = showings.size() == m_pickShowing && m_pickEntry < actions.size();
        showings << texts;
        if (pick) {
            const QPoint at = menu->actionGeometry(actions.at(m_pickEntry)).center();
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        }
        // Close it whatever the click did: a missed click must not hang the test.
        if (menu->isVisible())
            menu->close();
    }

    QTimer m_timer;
    int m_pickShowing;
    int m_pickEntry;
};

enum class Kind { System, Device, Common };

// One table with the menu flags the configuration page gives it, shown in a
// window. No editor opens on press here: a view that is editing reports no
// click, and which cells open an editor is the cell editors' business.
struct Table {
    Table(Kind kind, int rows, int columns)
        : model(rows, columns)
    {
        const bool system = kind == Kind::System;
        const bool device = kind == Kind::Device;
        view = new My_table(rows, columns, &model, device, kind != Kind::Common, false, system, &page);
        view->setGeometry(0, 0, 1000, 500);
        page.resize(1000, 500);
        view->clearTable();
        page.show();
    }

    QModelIndex index(int row, int column) const { return model.index(row, column); }
    QPoint cellCentre(int row, int column) const { return view->visualRect(index(row, column)).center(); }

    void click(int row, int column)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(row, column));
    }

    void rightClick(int row, int column)
    {
        const QPoint pos = cellCentre(row, column);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
    }

    // A row of a device: every cell in the row colour, the address in
    // column 0, the channel address in column 2, the type name in column 3
    // and the class text in column 4.
    void fillRow(int row, const QColor &colour, const QString &address, const QString &channelAddress = {},
                 const QString &name = {}, const QString &classText = {})
    {
        for (int c = 0; c < model.columnCount(); ++c)
            TableCells::setBackground(&model, row, c, colour);
        TableCells::setText(&model, row, 0, address);
        TableCells::setText(&model, row, 2, channelAddress);
        TableCells::setText(&model, row, 3, name);
        TableCells::setText(&model, row, 4, classText);
    }

    bool rowIsFree(int row) const
    {
        for (int c = 0; c < model.columnCount(); ++c) {
            if (!TableCells::hasBackground(&model, row, c, QColor(Qt::gray))
                || !TableCells::text(&model, row, c).isEmpty())
                return false;
        }
        return true;
    }

    QStandardItemModel model;
    FakePage page;
    My_table *view = nullptr;
};

} // namespace

class tst_MyTable : public QObject
{
    Q_OBJECT
private slots:
    void contextMenu_data();
    void contextMenu();
    void cellFilled_data();
    void cellFilled();
    void menuClearsCellFilled();
    void repaintedSavedRowOffersNoLoadedEntries();
    void rightClickWithoutMenuClearsCellFilled();
    void channelsOfDevice_data();
    void channelsOfDevice();
    void channelsOfDeviceFollowTheTable_data();
    void channelsOfDeviceFollowTheTable();
    void clearDeviceRows_data();
    void clearDeviceRows();
    void drawGraphOnlyForLevelColumns_data();
    void drawGraphOnlyForLevelColumns();
    void writesOutsideTheTableIgnored();
    void clearingAllCellsAtOnce();
    void freeCellsOfANewTable();
    void changedCellsRepaintedLater_data();
    void changedCellsRepaintedLater();
    void tableOutOfSightPlacedWhenShown();
    void headersSizedAsQtSizesThem();
};

void tst_MyTable::contextMenu_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("rowColour"); // of row 2 (channel 3): "free", "white" or "yellow"
    QTest::addColumn<QString>("classText");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("leftClickRow"); // -1: none before the right-click
    QTest::addColumn<int>("rightClickRow");
    QTest::addColumn<QList<QStringList>>("showings");
    QTest::addColumn<int>("pickShowing");
    QTest::addColumn<int>("pickEntry");
    QTest::addColumn<QStringList>("calls");

    const int device = int(Kind::Device);
    const int system = int(Kind::System);
    const QString sounder = QStringLiteral("2  |  1\n 0x1");
    const QString detector = QStringLiteral("1  |  8\n 0x5");
    const QString analog = QStringLiteral("4  |  1\n 0x1");
    const QString del3 = QStringLiteral("Удалить 3 канал");
    const QString threshold3 = QStringLiteral("Узнать порог для 3 канала");

    QTest::newRow("free channel: bind") << device << "free" << "" << "" << -1 << 5
                                        << QList<QStringList>{{"Привязать к 6 -му каналу"}} << 0 << 0
                                        << QStringList{"slot_bind"};
    QTest::newRow("bound sounder: delete") << device << "white" << sounder << "Оповещатель" << -1 << 2
                                           << QList<QStringList>{{del3}} << 0 << 0 << QStringList{"slot_delete"};
    QTest::newRow("bound analog device: no threshold") << device << "white" << analog << "Термодатчик" << -1 << 2
                                                        << QList<QStringList>{{del3}} << -1 << -1 << QStringList();
    QTest::newRow("bound detector: threshold reads")
        << device << "white" << detector << "Извещатель ИК" << -1 << 2
        << QList<QStringList>{{del3, threshold3}} << 0 << 1 << QStringList{"askTD1", "askSM"};
    QTest::newRow("loaded sounder: bind the loaded device")
        << device << "yellow" << sounder << "Оповещатель" << -1 << 2
        << QList<QStringList>{{del3}, {del3, del3, "Привязать к 3 -му каналу Оповещатель"}} << 1 << 2
        << QStringList{"slot_bind_load"};
    QTest::newRow("loaded sounder: delete the loaded rows")
        << device << "yellow" << sounder << "Оповещатель" << -1 << 2
        << QList<QStringList>{{del3}, {del3, del3, "Привязать к 3 -му каналу Оповещатель"}} << 1 << 1
        << QStringList{"slot_delete_load"};
    QTest::newRow("loaded sounder: first menu deletes")
        << device << "yellow" << sounder << "Оповещатель" << -1 << 2
        << QList<QStringList>{{del3}, {del3, del3, "Привязать к 3 -му каналу Оповещатель"}} << 0 << 0
        << QStringList{"slot_delete"};
    QTest::newRow("loaded detector: threshold in both menus")
        << device << "yellow" << detector << "Извещатель ИК" << -1 << 2
        << QList<QStringList>{{del3, threshold3}, {del3, threshold3, del3, "Привязать к 3 -му каналу Извещатель ИК"}}
        << -1 << -1 << QStringList();
    QTest::newRow("bound then free: delete offered for the free channel")
        << device << "white" << sounder << "Оповещатель" << 2 << 6 << QList<QStringList>{{"Удалить 7 канал"}} << 0
        << 0 << QStringList{"slot_delete"};
    QTest::newRow("bound coordinator: hand-over entries do nothing")
        << system << "white" << "" << "Координатор" << -1 << 2
        << QList<QStringList>{{"Забрать у роутера ОУ", del3, "Передать роутеру ОУ"}} << 0 << 0 << QStringList();
    QTest::newRow("bound coordinator: delete")
        << system << "white" << "" << "Координатор" << -1 << 2
        << QList<QStringList>{{"Забрать у роутера ОУ", del3, "Передать роутеру ОУ"}} << 0 << 1
        << QStringList{"slot_delete"};
    QTest::newRow("bound coordinator: second hand-over entry does nothing")
        << system << "white" << "" << "Координатор" << -1 << 2
        << QList<QStringList>{{"Забрать у роутера ОУ", del3, "Передать роутеру ОУ"}} << 0 << 2 << QStringList();
    QTest::newRow("free system channel: bind a router") << system << "free" << "" << "" << -1 << 4
                                                        << QList<QStringList>{{"Привязать роутер"}} << 0 << 0
                                                        << QStringList{"slot_bind"};
    QTest::newRow("loaded coordinator: no delete") << system << "yellow" << "" << "Координатор" << -1 << 2
                                                   << QList<QStringList>{{"Привязать роутер"}} << -1 << -1
                                                   << QStringList();
    QTest::newRow("common table: no menu") << int(Kind::Common) << "white" << sounder << "Оповещатель" << -1 << 2
                                           << QList<QStringList>() << -1 << -1 << QStringList();
}

void tst_MyTable::contextMenu()
{
    QFETCH(int, kind);
    QFETCH(QString, rowColour);
    QFETCH(QString, classText);
    QFETCH(QString, name);
    QFETCH(int, leftClickRow);
    QFETCH(int, rightClickRow);
    QFETCH(QList<QStringList>, showings);
    QFETCH(int, pickShowing);
    QFETCH(int, pickEntry);
    QFETCH(QStringList, calls);

    Table table(Kind(kind), 8, 18);
    if (rowColour == QLatin1String("white"))
        table.fillRow(2, Qt::white, QStringLiteral("5"), QStringLiteral("21"), name, classText);
    else if (rowColour == QLatin1String("yellow"))
        table.fillRow(2, Qt::yellow, QStringLiteral("5"), QStringLiteral("21"), name, classText);
    if (leftClickRow >= 0)
        table.click(leftClickRow, 3);

    MenuReader reader(pickShowing, pickEntry);
    table.rightClick(rightClickRow, 3);

    QCOMPARE(reader.showings, showings);
    QCOMPARE(table.page.calls, calls);
}

void tst_MyTable::repaintedSavedRowOffersNoLoadedEntries()
{
    // A device's answer has painted columns 0 to 14 of a loaded row white:
    // the row is bound now, though its last columns are still yellow.
    Table table(Kind::Device, 8, 18);
    table.fillRow(2, Qt::yellow, QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("Оповещатель"),
                  QStringLiteral("2  |  1\n 0x1"));
    for (int c = 0; c <= 14; ++c)
        TableCells::setBackground(&table.model, 2, c, QColor(Qt::white));

    table.view->scrollTo(table.index(2, 16));
    MenuReader reader(-1, -1);
    table.rightClick(2, 16);
    QCOMPARE(reader.showings, (QList<QStringList>{{QStringLiteral("Удалить 3 канал")}}));
    QVERIFY(table.page.calls.isEmpty());
}

void tst_MyTable::cellFilled_data()
{
    QTest::addColumn<QList<int>>("clickedRows");
    QTest::addColumn<bool>("filled");

    // Rows: 0 free, 1 bound (white), 2 gray with a text, 3 with no colour.
    QTest::newRow("nothing clicked") << QList<int>{} << false;
    QTest::newRow("free cell") << QList<int>{0} << false;
    QTest::newRow("bound cell") << QList<int>{1} << true;
    QTest::newRow("gray cell with a text") << QList<int>{2} << true;
    QTest::newRow("cell without colour") << QList<int>{3} << true;
    QTest::newRow("bound, then free") << QList<int>{1, 0} << true;
}

void tst_MyTable::cellFilled()
{
    QFETCH(QList<int>, clickedRows);
    QFETCH(bool, filled);

    Table table(Kind::Device, 6, 18);
    table.fillRow(1, Qt::white, QStringLiteral("5"));
    TableCells::setText(&table.model, 2, 3, QStringLiteral("7"));
    table.model.setData(table.index(3, 3), QVariant(), Qt::BackgroundRole);

    for (const int row : clickedRows)
        table.click(row, 3);

    QCOMPARE(table.view->cellFilled, filled);
    const int lastRow = clickedRows.isEmpty() ? -1 : clickedRows.last();
    QCOMPARE(table.view->clickedIndex.row(), lastRow);
    QCOMPARE(table.view->clickedIndex.column(), clickedRows.isEmpty() ? -1 : 3);
}

void tst_MyTable::menuClearsCellFilled()
{
    Table table(Kind::Device, 8, 18);
    table.fillRow(2, Qt::white, QStringLiteral("5"));
    table.click(2, 3);
    QVERIFY(table.view->cellFilled);

    {
        MenuReader reader(-1, -1);
        table.rightClick(6, 3);
        QCOMPARE(reader.showings, QList<QStringList>{{"Удалить 7 канал"}});
    }
    QVERIFY(!table.view->cellFilled);

    // The next right-click on the free channel offers the bind again.
    MenuReader reader(-1, -1);
    table.rightClick(6, 3);
    QCOMPARE(reader.showings, QList<QStringList>{{"Привязать к 7 -му каналу"}});
}

void tst_MyTable::rightClickWithoutMenuClearsCellFilled()
{
    Table table(Kind::Common, 8, 12);
    table.fillRow(2, Qt::white, QStringLiteral("5"));
    table.click(2, 3);
    QVERIFY(table.view->cellFilled);
    MenuReader reader(-1, -1);
    table.rightClick(6, 3);
    QVERIFY(reader.showings.isEmpty());
    QVERIFY(!table.view->cellFilled);
}

void tst_MyTable::channelsOfDevice_data()
{
    QTest::addColumn<QStringList>("addresses"); // column 0 of rows 0 to 7
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("channels");

    const QStringList addresses = {"", "", "5", "5", "5", "", "9", "5"};
    QTest::newRow("device on channels 3 to 5 and 8") << addresses << 3 << QByteArray("\x03\x04\x05\x08");
    QTest::newRow("from its last row") << addresses << 7 << QByteArray("\x03\x04\x05\x08");
    QTest::newRow("one channel") << addresses << 6 << QByteArray("\x07");
    QTest::newRow("empty column 0: every free row") << addresses << 0 << QByteArray("\x01\x02\x06");
    QTest::newRow("row outside the table") << addresses << 8 << QByteArray();
}

void tst_MyTable::channelsOfDevice()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, row);
    QFETCH(QByteArray, channels);

    Table table(Kind::Device, 8, 18);
    for (int r = 0; r < addresses.size(); ++r) {
        if (!addresses.at(r).isEmpty())
            table.fillRow(r, Qt::white, addresses.at(r));
    }
    QCOMPARE(table.view->channelsOfDevice(row), channels);
}

void tst_MyTable::channelsOfDeviceFollowTheTable_data()
{
    // Channels 3 to 5 are one device (address 5) and have been asked for
    // once; then the table changes and row 3 is asked for again.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("channels");

    QTest::newRow("another channel bound to the device") << "bind 8" << QByteArray("\x03\x04\x05\x08");
    QTest::newRow("a channel of the device freed") << "free 5" << QByteArray("\x03\x04");
    QTest::newRow("the asked row given another address") << "readdress 4" << QByteArray("\x04");
    QTest::newRow("rows of the device cleared") << "clear device" << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08");
    QTest::newRow("the whole table cleared at once") << "clear all" << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08");
    QTest::newRow("colours only: the device stays") << "colour" << QByteArray("\x03\x04\x05");
}

void tst_MyTable::channelsOfDeviceFollowTheTable()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, channels);

    Table table(Kind::Device, 8, 18);
    for (int r = 2; r <= 4; ++r)
        table.fillRow(r, Qt::white, QStringLiteral("5"));
    QCOMPARE(table.view->channelsOfDevice(3), QByteArray("\x03\x04\x05"));

    if (change == QLatin1String("bind 8")) {
        table.fillRow(7, Qt::white, QStringLiteral("5"));
    } else if (change == QLatin1String("free 5")) {
        TableCells::clearCell(&table.model, 4, 0);
    } else if (change == QLatin1String("readdress 4")) {
        TableCells::setText(&table.model, 3, 0, QStringLiteral("6"));
    } else if (change == QLatin1String("clear device")) {
        table.view->clearDeviceRows(2, false);
    } else if (change == QLatin1String("clear all")) {
        TableCells::clearAllCells(&table.model);
    } else {
        for (int r = 0; r < 8; ++r)
            TableCells::setBackground(&table.model, r, 0, QColor(Qt::red));
    }
    QCOMPARE(table.view->channelsOfDevice(3), channels);
}

void tst_MyTable::clearDeviceRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("byChannelText");
    QTest::addColumn<QList<int>>("keptRows");

    // Rows 2 to 4: address 5, channel address 21; row 5: 7 and 30; row 6: 9 and 21.
    QTest::newRow("by address") << 3 << false << QList<int>{5, 6};
    QTest::newRow("by channel address") << 3 << true << QList<int>{5};
    QTest::newRow("from a free row: free rows only") << 0 << false << QList<int>{2, 3, 4, 5, 6};
    QTest::newRow("row outside the table") << 8 << false << QList<int>{2, 3, 4, 5, 6};
}

void tst_MyTable::clearDeviceRows()
{
    QFETCH(int, row);
    QFETCH(bool, byChannelText);
    QFETCH(QList<int>, keptRows);

    Table table(Kind::Device, 8, 18);
    for (int r = 2; r <= 4; ++r)
        table.fillRow(r, Qt::white, QStringLiteral("5"), QStringLiteral("21"), QStringLiteral("Извещатель ИК"));
    table.fillRow(5, Qt::yellow, QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("Оповещатель"));
    table.fillRow(6, Qt::white, QStringLiteral("9"), QStringLiteral("21"), QStringLiteral("Брелок"));

    table.view->clearDeviceRows(row, byChannelText);

    for (int r = 0; r < 8; ++r) {
        if (keptRows.contains(r)) {
            QVERIFY2(!TableCells::text(&table.model, r, 0).isEmpty(), qPrintable(QString::number(r)));
            QVERIFY(!TableCells::text(&table.model, r, 3).isEmpty());
            QVERIFY(!TableCells::hasBackground(&table.model, r, 3, QColor(Qt::gray)));
        } else {
            QVERIFY2(table.rowIsFree(r), qPrintable(QString::number(r)));
        }
    }
}

void tst_MyTable::drawGraphOnlyForLevelColumns_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<bool>("emitted");

    QTest::newRow("monitor level column") << "Уровень\nсигнала" << true;
    QTest::newRow("lower case") << "уровень" << true;
    QTest::newRow("configuration signal column") << "Сигнал" << false;
    QTest::newRow("no header") << "" << false;
}

void tst_MyTable::drawGraphOnlyForLevelColumns()
{
    QFETCH(QString, header);
    QFETCH(bool, emitted);

    // A monitor table: no owner, no menu.
    QStandardItemModel model(4, 3);
    My_table view(4, 3, &model, false, true, false, false, nullptr);
    if (!header.isEmpty())
        model.setHeaderData(1, Qt::Horizontal, header);
    view.resize(600, 300);
    view.clearTable();
    view.show();
    QSignalSpy spy(&view, &My_table::drawGraph);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(model.index(2, 1)).center());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(model.index(2, 0)).center());

    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).value<QModelIndex>(), model.index(2, 1));
}

void tst_MyTable::writesOutsideTheTableIgnored()
{
    // The view walks more rows and columns than its model has, as a bad
    // channel number from a device would make it.
    QStandardItemModel model(4, 3);
    My_table view(10, 6, &model, true, true, true, false, nullptr);

    view.clearTable();
    view.setCell(4, 0, QStringLiteral("5"), Qt::DisplayRole);
    view.setCell(0, 3, QStringLiteral("5"), Qt::DisplayRole);
    view.setCell(-1, 0, QStringLiteral("5"), Qt::DisplayRole);
    view.setCell(0, -1, QStringLiteral("5"), Qt::DisplayRole);
    view.setCell(200, 200, QColor(Qt::white), Qt::BackgroundRole);
    view.clearDeviceRows(7, false);

    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 3);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            QVERIFY(TableCells::hasBackground(&model, r, c, QColor(Qt::gray)));
            QVERIFY(TableCells::text(&model, r, c).isEmpty());
        }
    }

    // Inside the table the same call writes.
    view.setCell(3, 2, QStringLiteral("5"), Qt::DisplayRole);
    QCOMPARE(TableCells::text(&model, 3, 2), QStringLiteral("5"));
}

void tst_MyTable::clearingAllCellsAtOnce()
{
    // A table being built is cleared in one go: every cell as clearCell
    // leaves it, what else a cell held kept, and the view told once of the
    // whole table.
    QStandardItemModel model(4, 3);
    TableCells::setText(&model, 1, 2, QStringLiteral("12"));
    TableCells::setBackground(&model, 1, 2, QColor(Qt::white));
    TableCells::setValue(&model, 1, 2, QStringLiteral("подсказка"), Qt::ToolTipRole);
    My_table view(4, 3, &model, false, false, false, false, nullptr);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

    TableCells::clearAllCells(&model);

    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString cell = QStringLiteral("%1,%2").arg(r).arg(c);
            QVERIFY2(TableCells::hasBackground(&model, r, c, QColor(Qt::gray)), qPrintable(cell));
            QVERIFY2(TableCells::text(&model, r, c).isEmpty(), qPrintable(cell));
            QVERIFY2(view.model()->index(r, c).data().toString().isEmpty(), qPrintable(cell));
        }
    }
    QCOMPARE(TableCells::value(&model, 1, 2, Qt::ToolTipRole).toString(), QStringLiteral("подсказка"));
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
    QCOMPARE(changes.at(0).at(1).value<QModelIndex>(), model.index(3, 2));
    QCOMPARE(layouts.size(), 0);
}

void tst_MyTable::freeCellsOfANewTable()
{
    // Never written, a new table's cells read as cells holding the free
    // item do, take the same writes with the same notices to listeners,
    // and its headers take nothing of them.
    FreeCellModel fresh;
    fresh.setColumnCount(3);
    fresh.setRowCount(4);
    QStandardItemModel filled(4, 3);
    TableCells::clearAllCells(&filled);
    fresh.setHeaderData(0, Qt::Horizontal, QStringLiteral("Адрес"));
    filled.setHeaderData(0, Qt::Horizontal, QStringLiteral("Адрес"));

    const auto verifySame = [&](const char *when) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                const QString cell = QStringLiteral("%1: %2,%3").arg(QLatin1String(when)).arg(r).arg(c);
                QVERIFY2(fresh.itemData(fresh.index(r, c)) == filled.itemData(filled.index(r, c)), qPrintable(cell));
                for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ForegroundRole, Qt::ToolTipRole}) {
                    const QVariant a = fresh.data(fresh.index(r, c), role);
                    const QVariant b = filled.data(filled.index(r, c), role);
                    QVERIFY2(a == b && a.userType() == b.userType(), qPrintable(cell));
                }
                QVERIFY2(fresh.flags(fresh.index(r, c)) == filled.flags(filled.index(r, c)), qPrintable(cell));
            }
        }
        for (int role : {Qt::DisplayRole, Qt::BackgroundRole})
            QVERIFY2(fresh.headerData(0, Qt::Horizontal, role) == filled.headerData(0, Qt::Horizontal, role), when);
    };
    verifySame("new");
    QVERIFY(TableCells::hasBackground(&fresh, 3, 2, QColor(Qt::gray)));
    QVERIFY(!fresh.headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());

    QSignalSpy freshChanges(&fresh, &QAbstractItemModel::dataChanged);
    QSignalSpy filledChanges(&filled, &QAbstractItemModel::dataChanged);
    QSignalSpy freshLayouts(&fresh, &QAbstractItemModel::layoutChanged);
    const QList<std::function<void(QStandardItemModel *)>> writes = {
        [](QStandardItemModel *m) { TableCells::clearCell(m, 1, 1); },
        [](QStandardItemModel *m) { TableCells::setText(m, 2, 0, QStringLiteral("12")); },
        [](QStandardItemModel *m) { TableCells::setBackground(m, 2, 0, QColor(Qt::white)); },
        [](QStandardItemModel *m) { TableCells::setBackground(m, 3, 2, QColor(Qt::gray)); },
        [](QStandardItemModel *m) { TableCells::setText(m, 0, 2, QString()); },
        [](QStandardItemModel *m) { TableCells::setValue(m, 0, 1, QStringLiteral("подсказка"), Qt::ToolTipRole); },
        [](QStandardItemModel *m) { m->setItemData(m->index(1, 2), {{Qt::DisplayRole, QStringLiteral("5")}}); },
    };
    for (int w = 0; w < writes.size(); ++w) {
        writes.at(w)(&fresh);
        writes.at(w)(&filled);
        QCOMPARE(freshChanges.size(), filledChanges.size());
        for (int n = 0; n < freshChanges.size(); ++n) {
            const QModelIndex a = freshChanges.at(n).at(0).value<QModelIndex>();
            const QModelIndex b = filledChanges.at(n).at(0).value<QModelIndex>();
            QCOMPARE(a.row(), b.row());
            QCOMPARE(a.column(), b.column());
            QCOMPARE(freshChanges.at(n).at(2).value<QList<int>>(), filledChanges.at(n).at(2).value<QList<int>>());
        }
        freshChanges.clear();
        filledChanges.clear();
    }
    QCOMPARE(freshLayouts.size(), 0);
    verifySame("written");
}

namespace {

// The colour the screen shows at the middle of a cell: what was painted and
// flushed, not what the view would paint now.
QColor shownColour(My_table *view, int row, int column)
{
    const QPoint at = view->viewport()->mapTo(view->window(), view->visualRect(view->model()->index(row, column)).center());
    QWidget *window = view->window();
    const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
    return screen.pixelColor(at);
}

} // namespace

void tst_MyTable::changedCellsRepaintedLater_data()
{
    QTest::addColumn<int>("scrollRows");
    QTest::newRow("cell in sight") << 0;
    // The rows move under the changed cell before it is repainted: it is
    // painted where it is then, not where it was.
    QTest::newRow("scrolled before the repaint") << 3;
}

void tst_MyTable::changedCellsRepaintedLater()
{
    // A table with a repaint period shows what its cells hold once that
    // moment is over, each changed cell however many changed meanwhile.
    QFETCH(int, scrollRows);
    QStandardItemModel model(40, 3);
    for (int r = 0; r < 40; ++r) {
        for (int c = 0; c < 3; ++c)
            TableCells::setBackground(&model, r, c, QColor(Qt::white));
    }
    My_table view(40, 3, &model, false, false, false, false, nullptr);
    view.setRepaintPeriod(200);
    view.resize(300, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(&view, 6, 1), QColor(Qt::white), ConditionWaitMs);

    // In one go, as a poll answer's records come: the timer cannot run
    // before the scroll.
    TableCells::setBackground(&model, 6, 1, QColor(Qt::red));
    TableCells::setBackground(&model, 7, 2, QColor(Qt::green));
    TableCells::setBackground(&model, 7, 2, QColor(Qt::blue));
    view.verticalScrollBar()->setValue(scrollRows);

    QTRY_COMPARE_WITH_TIMEOUT(shownColour(&view, 6, 1), QColor(Qt::red), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(&view, 7, 2), QColor(Qt::blue), ConditionWaitMs);
    QCOMPARE(shownColour(&view, 6, 2), QColor(Qt::white));
}

namespace {

// Row numbers left of the cells and column titles above them, each header
// as large as its texts ask.
void verifyHeadersBesideCells(const My_table *view)
{
    const QHeaderView *rows = view->verticalHeader();
    const QHeaderView *columns = view->horizontalHeader();
    const QRect cells = view->viewport()->geometry();
    QVERIFY(rows->isVisible());
    QVERIFY(columns->isVisible());
    QCOMPARE(rows->width(), rows->sizeHint().width());
    QCOMPARE(rows->geometry().right() + 1, cells.left());
    QCOMPARE(columns->height(), columns->sizeHint().height());
    QCOMPARE(columns->geometry().bottom() + 1, cells.top());
}

} // namespace

void tst_MyTable::tableOutOfSightPlacedWhenShown()
{
    // A table out of sight places its headers and scroll bars when it comes
    // into view, after it was built and after its columns changed while it
    // was hidden.
    QStandardItemModel model(120, 10);
    for (int c = 0; c < 10; ++c)
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("Столбец\n%1").arg(c));
    QWidget page;
    page.resize(400, 300);
    auto *view = new My_table(120, 10, &model, false, false, false, false, &page);
    view->setGeometry(0, 0, 400, 300);
    for (int c = 0; c < 10; ++c)
        view->setColumnWidth(c, 30);
    view->setColumnHidden(9, true);

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    verifyHeadersBesideCells(view);
    QVERIFY(view->verticalScrollBar()->maximum() > 0);
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

    page.hide();
    for (int c = 0; c < 10; ++c)
        view->setColumnWidth(c, 90);
    view->setColumnHidden(9, false);
    // The view's own deferred work on the change runs while it is hidden.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    verifyHeadersBesideCells(view);
    // Ten columns of 90 pixels are wider than the table.
    QVERIFY(view->horizontalScrollBar()->maximum() > 0);
}

void tst_MyTable::headersSizedAsQtSizesThem()
{
    // Beside a plain table view on the same table, the headers take the
    // same room for their texts: as built, after a title changes, and after
    // the font does.
    QStandardItemModel model(120, 6);
    for (int c = 0; c < 6; ++c)
        model.setHeaderData(c, Qt::Horizontal, QStringLiteral("Столбец\n%1").arg(c));
    QWidget window;
    window.resize(900, 400);
    auto *view = new My_table(120, 6, &model, false, false, false, false, &window);
    auto *plain = new QTableView(&window);
    plain->setModel(&model);
    view->setGeometry(0, 0, 440, 400);
    plain->setGeometry(450, 0, 440, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto verifySame = [&](const char *when) {
        QCoreApplication::processEvents();
        for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
            const QHeaderView *ours = o == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
            const QHeaderView *qts = o == Qt::Horizontal ? plain->horizontalHeader() : plain->verticalHeader();
            QVERIFY2(ours->sizeHint() == qts->sizeHint(), when);
            QVERIFY2(ours->geometry() == qts->geometry(), when);
            QVERIFY2(ours->sectionsClickable() && ours->highlightSections(), when);
        }
    };
    verifySame("as built");
    model.setHeaderData(2, Qt::Horizontal, QStringLiteral("Гораздо более длинный\nзаголовок столбца"));
    verifySame("after a title changed");
    QFont bigger = window.font();
    bigger.setPointSize(bigger.pointSize() + 6);
    window.setFont(bigger);
    verifySame("after the font changed");
}

QTEST_MAIN(tst_MyTable)
#include "tst_my_table.moc"
