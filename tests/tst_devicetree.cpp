// The device tree and what the configuration page does with it, without a
// line: the tree model's rows, the drag data and the drops it turns into
// hand-over requests (own parent, another node, the empty area, data of
// another program, a tree built anew during the drag), the hand-over
// records and questions of the page, the countdown on the device-tree tab,
// and the context-menu slots that delete a channel, empty a device's rows
// and bind a saved row again. Message boxes are answered as a user would.
#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/devicetree.h"

#include "configrows.h"
#include "modaldriver.h"
#include "monitorrig.h"

#include <QDataStream>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Appends a row below the parent with name, channel and class.
QModelIndex addRow(TreeModel &model, const QModelIndex &parent, const QString &name, int channel, int deviceClass)
{
    // Rows are inserted at the current end, since the model refuses a position past the last row.
    // A new row holds empty text, so the three columns are filled afterwards: name in 0, channel
    // in 1, class in 2.
    const int row = model.rowCount(parent);
    model.insertRows(row, 1, parent);
    const QModelIndex index = model.index(row, 0, parent);
    model.setData(index, name);
    model.setData(index.siblingAtColumn(1), channel);
    model.setData(index.siblingAtColumn(2), deviceClass);
    return index;
}

// Велтум
//   Координатор 3 (class 0)
//     Извещатель 5 (class 1)
//   Координатор 4 (class 0)
//   Извещатель 7 (class 1)
struct SmallTree {
    DragDropModel model;
    // Plain indexes, not persistent ones: they hold only while the rows they name stay where they
    // are. Appending rows does not move earlier ones, but removing rows does, so build() takes all
    // five anew.
    QModelIndex top, coordinator3, detector5, coordinator4, detector7;

    SmallTree() { build(); }
    // Besides the constructor, dropAfterARebuildDoesNothing() calls this on a filled tree. The
    // model object stays the same, so a signal spy on it keeps working, while the rows are
    // replaced by new ones that look alike.
    void build()
    {
        // Removing the top row takes its children with it, so the loop works on the top level
        // alone.
        while (model.rowCount() > 0)
            model.removeRows(0, 1);
        top = addRow(model, QModelIndex(), QStringLiteral("Велтум"), 0, 0);
        coordinator3 = addRow(model, top, QStringLiteral("Координатор"), 3, 0);
        detector5 = addRow(model, coordinator3, QStringLiteral("Извещатель"), 5, 1);
        coordinator4 = addRow(model, top, QStringLiteral("Координатор"), 4, 0);
        detector7 = addRow(model, top, QStringLiteral("Извещатель"), 7, 1);
    }
    // Lets the data tables name a row by text, since the indexes do not exist yet when the tables
    // are filled. A name that is not known gives an invalid index, which drop() passes on as the
    // empty area below the rows.
    QModelIndex byName(const QString &name) const
    {
        if (name == QLatin1String("top"))
            return top;
        if (name == QLatin1String("coordinator3"))
            return coordinator3;
        if (name == QLatin1String("coordinator4"))
            return coordinator4;
        if (name == QLatin1String("detector5"))
            return detector5;
        if (name == QLatin1String("detector7"))
            return detector7;
        return QModelIndex();
    }
};

using Drop = QList<int>;

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, so such a pair has to be
// renamed together.
class tst_DeviceTree : public QObject
{
    Q_OBJECT
private slots:
    void nodeKeepsItsChildrenInRange();
    void modelRowsAndHeaders();
    void drop_data();
    void drop();
    void severalDraggedRowsReportTheFirst();
    void foreignOrMalformedDataIsIgnored_data();
    void foreignOrMalformedDataIsIgnored();
    void dropAfterARebuildDoesNothing();
    void gatewayRowCannotBeDragged();

    void handOverRecord_data();
    void handOverRecord();
    void handOverDeclinedSendsNothing();
    void dropOnADeviceIsRefused_data();
    void dropOnADeviceIsRefused();
    void countdown_data();
    void countdown();

    void deleteKeepsTheConfirmedChannelAndDropsTheStack();
    void deleteOnTheCommonTabChangesNothing();
    void clearRowsOfALoadedDevice();
    void emptyTreeMakesNoExchange();
};

void tst_DeviceTree::nodeKeepsItsChildrenInRange()
{
    DeviceTreeNode root({QStringLiteral("a"), 1}, nullptr, 0);
    QCOMPARE(root.columnCount(), 2);
    QCOMPARE(root.data(1).toInt(), 1);
    QVERIFY(!root.data(2).isValid());
    QVERIFY(!root.setData(2, 5));
    // An accepted node goes over to the parent, as the two created with new below do. A refused
    // one stays with the caller, so the unique_ptr has to free it.
    auto stray = std::make_unique<DeviceTreeNode>(QList<QVariant>{}, nullptr, 1);
    // The root has no children yet, so 0 is the one position it can take and 1 is already out of
    // range.
    QVERIFY(!root.insertChild(1, stray.get()));
    QVERIFY(root.insertChild(0, new DeviceTreeNode({QStringLiteral("b")}, nullptr, 2)));
    // Inserting at 0 moves "b" from 0 to 1, which is why the checks that follow look for it at
    // child(1). Its childNumber() has to follow the move.
    QVERIFY(root.insertChild(0, new DeviceTreeNode({QStringLiteral("c")}, nullptr, 3)));
    QCOMPARE(root.childCount(), 2);
    QCOMPARE(root.child(1)->data(0).toString(), QStringLiteral("b"));
    QCOMPARE(root.child(1)->childNumber(), 1);
    QCOMPARE(root.child(1)->parent(), &root);
    QVERIFY(!root.child(2));
    QVERIFY(!root.child(-1));
    QVERIFY(!root.removeChild(2));
    // With "c" gone from position 0, "b" moves back from 1 to 0.
    QVERIFY(root.removeChild(0));
    QCOMPARE(root.child(0)->data(0).toString(), QStringLiteral("b"));
    // A node without a parent has no place among siblings and reports 0.
    QCOMPARE(root.childNumber(), 0);
}

void tst_DeviceTree::modelRowsAndHeaders()
{
    TreeModel model;
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Addr"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Class"));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    // An empty model can be extended at row 0 and nowhere else. A refused call must leave it
    // empty, or the row count of 2 below would not come out.
    QVERIFY(!model.insertRows(1, 1));
    QVERIFY(!model.insertRows(-1, 1));
    QVERIFY(model.insertRows(0, 2));
    QCOMPARE(model.rowCount(), 2);
    // New rows hold an empty text in every column.
    QCOMPARE(model.data(model.index(1, 2), Qt::DisplayRole), QVariant(QString()));
    const QModelIndex first = model.index(0, 0);
    QVERIFY(model.setData(first, QStringLiteral("Велтум")));
    QCOMPARE(model.data(first, Qt::DisplayRole).toString(), QStringLiteral("Велтум"));
    // The text is given for the display role; a query with the edit role gets an invalid value,
    // even for a cell that has just been set.
    QVERIFY(!model.data(first, Qt::EditRole).isValid());
    const QModelIndex child = addRow(model, first, QStringLiteral("Координатор"), 2, 0);
    QCOMPARE(model.parent(child), first);
    QVERIFY(!model.parent(first).isValid());
    QVERIFY(!model.index(5, 0).isValid());
    // Two top rows exist, numbered 0 and 1, so 2 is past the end. The next call removes row 0
    // together with the child added above.
    QVERIFY(!model.removeRows(2, 1));
    QVERIFY(model.removeRows(0, 1));
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsSelectable));
}

void tst_DeviceTree::drop_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("accepted");
    // The six numbers are three pairs of class and channel: the dragged row, the row dropped on,
    // and the parent the dragged row has now. Detector 5 dragged from coordinator 3 onto the
    // gateway gives 1, 5, then 0, 0, then 0, 3.
    QTest::addColumn<Drop>("emitted");

    // A drop that would change nothing is refused without a signal, so the page does not ask about
    // a move to where the device already is.
    QTest::newRow("onto its own parent") << "detector7" << "top" << false << Drop{};
    QTest::newRow("onto the own coordinator") << "detector5" << "coordinator3" << false << Drop{};
    QTest::newRow("below the gateway onto a coordinator")
        << "detector7" << "coordinator3" << true << Drop{1, 7, 0, 3, 0, 0};
    QTest::newRow("from a coordinator onto the gateway")
        << "detector5" << "top" << true << Drop{1, 5, 0, 0, 0, 3};
    QTest::newRow("a coordinator onto another") << "coordinator3" << "coordinator4" << true << Drop{0, 3, 0, 4, 0, 0};
    // The empty area has no row to read class and channel from, and the model reports 1, 1 for it.
    // Class 1 is no coordinator, so setParamCR() turns the request down, as
    // dropOnADeviceIsRefused() checks with the same six numbers.
    QTest::newRow("onto the empty area") << "detector5" << "" << true << Drop{1, 5, 1, 1, 0, 3};
    // The model accepts a device as the target and passes it on; refusing it is left to the page.
    QTest::newRow("onto a device") << "detector7" << "detector5" << true << Drop{1, 7, 1, 5, 0, 0};
}

void tst_DeviceTree::drop()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QFETCH(Drop, emitted);

    SmallTree tree;
    QSignalSpy drops(&tree.model, &DragDropModel::droppedDev);
    const QModelIndex from = tree.byName(dragged);
    // A view that selects whole rows passes one index per column. The three cells of one row must
    // still lead to a single signal. The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(tree.model.mimeData({from, from.siblingAtColumn(1), from.siblingAtColumn(2)}));
    QVERIFY(data);
    // Qt passes -1 for row and column when the drop lands on an item itself and not between two
    // items; the target is then the parent index.
    QCOMPARE(tree.model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, tree.byName(target)), accepted);
    if (emitted.isEmpty()) {
        QCOMPARE(drops.count(), 0);
        return;
    }
    QCOMPARE(drops.count(), 1);
    Drop got;
    // The spy keeps the arguments as variants. Collected into one list, they are compared in one
    // step, and a failure points to the position that differs.
    for (const QVariant &v : drops.first())
        got << v.toInt();
    QCOMPARE(got, emitted);
    // The model moves nothing itself.
    QCOMPARE(tree.model.rowCount(tree.top), 3);
    // Coordinator 3 still has detector 5 below it, also in the rows that dragged this detector
    // away. The tree changes when it is built again, not through the drop.
    QCOMPARE(tree.model.rowCount(tree.coordinator3), 1);
}

// Detector 7 comes first in the index list and detector 5 second. One signal is expected, and its
// second argument, the dragged channel, must be 7.
void tst_DeviceTree::severalDraggedRowsReportTheFirst()
{
    SmallTree tree;
    QSignalSpy drops(&tree.model, &DragDropModel::droppedDev);
    std::unique_ptr<QMimeData> data(tree.model.mimeData({tree.detector7, tree.detector5}));
    QVERIFY(tree.model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, tree.coordinator4));
    QCOMPARE(drops.count(), 1);
    QCOMPARE(drops.first().at(1).toInt(), 7);
}

void tst_DeviceTree::foreignOrMalformedDataIsIgnored_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("text of another program") << "text/plain" << QByteArray("Извещатель 7");
    QByteArray truncated;
    {
        QDataStream stream(&truncated, QIODevice::WriteOnly);
        // The record is cut after 8 + 4 = 12 bytes. A full one, as written further down, has
        // another 32-bit number and a string after that, so reading must run into the end of the
        // data.
        stream << qint64(3) << qint32(0);
    }
    QTest::newRow("cut stream") << QString::fromLatin1(DragDropModel::MimeType) << truncated;
    QTest::newRow("noise") << QString::fromLatin1(DragDropModel::MimeType) << QByteArray("\x01\x02\x03", 3);
    QByteArray unknown;
    {
        QDataStream stream(&unknown, QIODevice::WriteOnly);
        // A complete record that reads without error but names a node the tree does not have. The
        // format alone is therefore not enough for a drop to be accepted.
        stream << qint64(987654) << qint32(0) << qint32(0) << QStringLiteral("x");
    }
    QTest::newRow("no such node") << QString::fromLatin1(DragDropModel::MimeType) << unknown;
}

void tst_DeviceTree::foreignOrMalformedDataIsIgnored()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    SmallTree tree;
    QSignalSpy drops(&tree.model, &DragDropModel::droppedDev);
    QMimeData data;
    data.setData(format, bytes);
    QVERIFY(!tree.model.dropMimeData(&data, Qt::MoveAction, -1, -1, tree.coordinator3));
    QCOMPARE(drops.count(), 0);
}

void tst_DeviceTree::dropAfterARebuildDoesNothing()
{
    SmallTree tree;
    QSignalSpy drops(&tree.model, &DragDropModel::droppedDev);
    std::unique_ptr<QMimeData> data(tree.model.mimeData({tree.detector7}));
    // The new tree again has a detector 7 below the gateway, but it is another node. The data
    // taken before must not be matched to it by name or channel.
    tree.build();
    QVERIFY(!tree.model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, tree.coordinator3));
    QCOMPARE(drops.count(), 0);
}

void tst_DeviceTree::gatewayRowCannotBeDragged()
{
    SmallTree tree;
    QSignalSpy refused(&tree.model, &DragDropModel::dragRefused);
    // For the top row mimeData() returns null, so no drag can start from it, and the reason goes
    // out as a title and a text through dragRefused.
    QVERIFY(!tree.model.mimeData({tree.top}));
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.first().at(0).toString(), QStringLiteral("ERROR"));
    QCOMPARE(refused.first().at(1).toString(), QStringLiteral("Couldnt move coordinator"));
}

void tst_DeviceTree::handOverRecord_data()
{
    QTest::addColumn<Drop>("drop");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("channel");

    // The device sits below the gateway, whose channel is 0, so this is a hand-over to the target.
    // The payload is the target's channel 3 and then the device's channel 7, and the record goes
    // to channel 3.
    QTest::newRow("class 1 given to coordinator 3")
        << Drop{1, 7, 0, 3, 0, 0} << "Передать устройство?" << 0x1A << QByteArray("\x03\x07") << 3;
    // A parent with a channel other than 0 makes it a take-back. The payload then starts with that
    // parent, 5, followed by the device, 9, while the record's channel is that of the target, here
    // the gateway's 0.
    QTest::newRow("class 4 taken back from coordinator 5")
        << Drop{4, 9, 0, 0, 0, 5} << "Забрать устройство?" << 0x9B << QByteArray("\x05\x09") << 0;
    QTest::newRow("class 2 given") << Drop{2, 1, 0, 2, 0, 0} << "Передать устройство?" << 0x3A
                                   << QByteArray("\x02\x01") << 2;
    // Moving a device straight from coordinator 1 to coordinator 2 also counts as taking back: the
    // payload holds the old parent 1 and device 4, and the record goes to channel 2, the target.
    QTest::newRow("class 3 taken back") << Drop{3, 4, 0, 2, 0, 1} << "Забрать устройство?" << 0x5B
                                        << QByteArray("\x01\x04") << 2;
    // A dragged row of class 0 is moved without a question. Its payload has three bytes, ending
    // with the target's channel 4 and its own channel 2.
    QTest::newRow("system device, no question")
        << Drop{0, 2, 0, 4, 0, 0} << "" << 0x7F << QByteArray("\x1A\x04\x02") << 4;
}

void tst_DeviceTree::handOverRecord()
{
    QFETCH(Drop, drop);
    QFETCH(QString, question);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(int, channel);

    MonitorRig rig;
    QString asked;
    ModalDriver driver;
    // The driver has to be armed before setParamCR(), because the question is put and answered
    // while that call is still running.
    driver.answerBox(&asked, QMessageBox::Yes);
    rig.page->setParamCR(drop[0], drop[1], drop[2], drop[3], drop[4], drop[5]);

    // The driver notes a box as title and text with a bar between them. If no box came up, the
    // text stays empty, which is what the row without a question expects.
    QCOMPARE(asked, question.isEmpty() ? QString() : QStringLiteral("Передача устройства|") + question);
    const QVector<CommandRecord> queued = rig.monitor->queuedSettings();
    QCOMPARE(queued.size(), 1);
    // The record carries class 0 even if the moved device is of class 1 to 4: it is addressed to
    // the coordinator, and the device appears in the payload.
    QCOMPARE(queued.first().deviceClass, 0);
    QCOMPARE(queued.first().channel, channel);
    QCOMPARE(queued.first().command, command);
    // The length is compared first, because the next check reads as many bytes from the record's
    // buffer as the expected payload has.
    QCOMPARE(queued.first().length, int(payload.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(queued.first().payload.data()), int(payload.size())), payload);
    // The tab shows that the command runs instead of the tree.
    QVERIFY(rig.page->findChild<QTreeView *>(QStringLiteral("treeView"))->isHidden());
    QVERIFY(!rig.page->findChild<QLabel *>(QStringLiteral("label"))->isHidden());
    QVERIFY(rig.page->isHandOverShown());
}

void tst_DeviceTree::handOverDeclinedSendsNothing()
{
    MonitorRig rig;
    ModalDriver driver;
    driver.then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        // The step reports true once "No" has been clicked. The finished() check below relies on
        // this: without it the test would also pass if no question had been asked at all.
        box->button(QMessageBox::No)->click();
        return true;
    });
    rig.page->setParamCR(1, 7, 0, 3, 0, 0);
    QVERIFY(driver.finished());
    QVERIFY(rig.monitor->queuedSettings().isEmpty());
    // After a refusal the tree must stay in view; the running-command display belongs to a queued
    // record.
    QVERIFY(!rig.page->findChild<QTreeView *>(QStringLiteral("treeView"))->isHidden());
}

void tst_DeviceTree::dropOnADeviceIsRefused_data()
{
    QTest::addColumn<Drop>("drop");
    QTest::addColumn<QString>("text");
    // The first two rows use the numbers that drop() expects from the model for a drop onto
    // detector 5 and onto the empty area, so both ends of the signal are held to the same values.
    QTest::newRow("onto a detector") << Drop{1, 7, 1, 5, 0, 0} << "Couldnt't send to this class";
    QTest::newRow("onto the empty area") << Drop{1, 5, 1, 1, 0, 3} << "Couldnt't send to this class";
    // The target is a proper coordinator here. It is the dragged row, class 0 with channel 0, that
    // makes the page refuse, and so the text differs.
    QTest::newRow("the top node") << Drop{0, 0, 0, 3, 0, 0} << "Couldnt't move";
}

void tst_DeviceTree::dropOnADeviceIsRefused()
{
    QFETCH(Drop, drop);
    QFETCH(QString, text);
    MonitorRig rig;
    QString shown;
    ModalDriver driver;
    driver.answerBox(&shown, QMessageBox::Yes);
    rig.page->setParamCR(drop[0], drop[1], drop[2], drop[3], drop[4], drop[5]);
    QCOMPARE(shown, QStringLiteral("Error|") + text);
    QVERIFY(rig.monitor->queuedSettings().isEmpty());
    // The tree is built again as the network has it.
    QCOMPARE(rig.monitor->treeModel()->data(rig.monitor->treeModel()->index(0, 0), Qt::DisplayRole).toString(),
             QStringLiteral("Велтум"));
}

void tst_DeviceTree::countdown_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("text");
    // The label shows what is left, not what has passed: 100 - 40 = 60 seconds.
    QTest::newRow("under way") << 40 << 100 << true << "Осталось: 60 сек";
    QTest::newRow("just begun") << 0 << 90 << true << "Осталось: 90 сек";
    // Elapsed time equal to the period already counts as finished, so the bar does not stand at 0
    // seconds left. A time past the end, 130 of 100, must not show -30 either.
    QTest::newRow("done") << 100 << 100 << false << "";
    QTest::newRow("past the end") << 130 << 100 << false << "";
}

void tst_DeviceTree::countdown()
{
    QFETCH(int, elapsed);
    QFETCH(int, period);
    QFETCH(bool, running);
    QFETCH(QString, text);

    QWidget window;
    // The page stands alone here, without a rig, so the countdown has to work with a null first
    // argument. The window is declared before the page and therefore outlives it.
    SensorsBind page(nullptr, &window, MonitorRig::periodTexts(), NetDefaults{});
    auto *bar = page.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *left = page.findChild<QLabel *>(QStringLiteral("label_prog"));
    auto *tree = page.findChild<QTreeView *>(QStringLiteral("treeView"));
    // The window is not shown in this test, so isVisible() would be false for every widget in it.
    // isHidden() tells whether the widget itself was hidden.
    QVERIFY(bar->isHidden());
    page.showCountdown(elapsed, period);
    QCOMPARE(!bar->isHidden(), running);
    QCOMPARE(!left->isHidden(), running);
    // Unlike a hand-over, the countdown leaves the tree in view, whether it is running or not.
    QCOMPARE(tree->isHidden(), false);
    if (running) {
        QCOMPARE(bar->maximum(), period);
        QCOMPARE(bar->value(), elapsed);
        QCOMPARE(left->text(), text);
    }
}

void tst_DeviceTree::deleteKeepsTheConfirmedChannelAndDropsTheStack()
{
    MonitorRig rig;
    namespace Cfg = ConfigColumns;
    QStandardItemModel *table = rig.page->tableModel(DeviceClass::Sensor);
    // Row 3 gets address 7 on purpose: the channel to delete must come from the row, and with
    // equal numbers a mix-up of the two would go unnoticed.
    ConfigRow::bound(table, 3, 7, 1).set({{Cfg::Sessions, "5"}});
    ConfigRow::bound(table, 5, 8, 1);
    auto *tabs = rig.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The slots work on the tab in front, and a tab's index equals its device class. The clicked
    // cell is set by hand because no mouse event takes place.
    tabs->setCurrentIndex(DeviceClass::Sensor);
    My_table *view = rig.page->tableView(DeviceClass::Sensor);
    view->clickedIndex = table->index(3, 0);
    // An edit waits on the stack.
    rig.page->slot_delegate_changed1(table->index(3, Cfg::Sessions), QStringLiteral("9"));
    QVERIFY(rig.page->isSetButtonEnabled());

    QString asked;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    rig.page->slot_delete();
    QCOMPARE(asked, QStringLiteral("Команда удаления канала|Выполнить команду удалить канал?"));
    QCOMPARE(rig.page->pendingDeleteClass, 1);
    // Rows count from 0 and channels from 1, so row 3 is channel 4.
    QCOMPARE(rig.page->pendingDeleteChannel, 4);
    // Dropped as "Отмена" drops it: the cell shows what it showed.
    QVERIFY(!rig.page->isSetButtonEnabled());
    QVERIFY(rig.page->pendingEdits().isEmpty());
    QCOMPARE(TableCells::text(table, 3, Cfg::Sessions), QStringLiteral("5"));
    // While a delete is pending, other exchange is held back.
    QVERIFY(!rig.monitor->isExchangeAllowed());
    // A click elsewhere before the erase goes out does not move it.
    view->clickedIndex = table->index(5, 0);
    // The channel was fixed when the question was confirmed. Read again from the clicked cell, row
    // 5 would give channel 6 and another channel would be erased.
    QCOMPARE(rig.page->pendingDeleteChannel, 4);
}

void tst_DeviceTree::deleteOnTheCommonTabChangesNothing()
{
    MonitorRig rig;
    auto *tabs = rig.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // A cell of the sensor table remains clicked while the common tab is in front. This old click
    // must not be taken for the channel to delete.
    rig.page->tableView(DeviceClass::Sensor)->clickedIndex = rig.page->tableModel(1)->index(2, 0);
    tabs->setCurrentIndex(ConfigTab::Common);
    ModalDriver driver;
    // A box is answered with "Yes" if one appears, but the test does not demand one. What counts
    // is that even a confirmed delete leaves nothing pending, shown by class -1 below.
    driver.then([](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(QMessageBox::Yes)->click();
        return true;
    });
    rig.page->slot_delete();
    QCOMPARE(rig.page->pendingDeleteClass, -1);
    QVERIFY(rig.monitor->isExchangeAllowed());
}

void tst_DeviceTree::clearRowsOfALoadedDevice()
{
    MonitorRig rig;
    QStandardItemModel *table = rig.page->tableModel(DeviceClass::Actuator);
    // Two rows share address 6 and a third has address 9, so the test can tell "all rows of this
    // device" from "the clicked row" and from "the whole table".
    ConfigRow::bound(table, 1, 6, 2);
    ConfigRow::bound(table, 2, 6, 2);
    ConfigRow::bound(table, 4, 9, 2);
    rig.page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    // The click is in row 2 and in a column of no special meaning. Row 1 has to be emptied as
    // well, since it holds the same address.
    rig.page->tableView(DeviceClass::Actuator)->clickedIndex = table->index(2, 3);
    // No driver is armed, so the slot has to do its work without a message box; one would wait
    // here for an answer.
    rig.page->slot_delete_load();
    QCOMPARE(TableCells::text(table, 1, ConfigColumns::Address), QString());
    QCOMPARE(TableCells::text(table, 2, ConfigColumns::Address), QString());
    QVERIFY(TableCells::hasBackground(table, 1, ConfigColumns::Address, QColor(Qt::gray)));
    QCOMPARE(TableCells::text(table, 4, ConfigColumns::Address), QStringLiteral("9"));
    // Nothing goes on the line.
    QVERIFY(rig.link.sent.isEmpty());
}

void tst_DeviceTree::emptyTreeMakesNoExchange()
{
    MonitorRig rig;
    rig.monitor->loadTree();
    DragDropModel *tree = rig.monitor->treeModel();
    // Without any known device the tree still has its top row, with channel 0 and class 0, so that
    // there is a gateway to drop on.
    QCOMPARE(tree->rowCount(), 1);
    const QModelIndex top = tree->index(0, 0);
    QCOMPARE(tree->data(top, Qt::DisplayRole).toString(), QStringLiteral("Велтум"));
    QCOMPARE(tree->data(top.siblingAtColumn(1), Qt::DisplayRole).toInt(), 0);
    QCOMPARE(tree->data(top.siblingAtColumn(2), Qt::DisplayRole).toInt(), 0);
    QCOMPARE(tree->rowCount(top), 0);
    QVERIFY(rig.link.sent.isEmpty());
    // A second build empties the first.
    rig.monitor->loadTree();
    // Were the rows of the first build kept, there would be two top rows now.
    QCOMPARE(tree->rowCount(), 1);
    QVERIFY(rig.monitor->isTreeIdle());
}

// The page and the message boxes are widgets, so the test needs the main function that creates a
// QApplication. The moc file is included because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(tst_DeviceTree)
#include "tst_devicetree.moc"
