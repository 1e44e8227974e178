// The device tree: built from the occupancy masks that the gateway (address
// 0) and every system device report, one waiting exchange per node asked.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/commandset.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QSet>
#include <QTimer>
#include <QTreeView>

namespace {

// Mask bytes 0..15 are data bytes 1..16 (answer bytes 6..21); bit k of
// byte j is the 0-based channel 8 j + k.
constexpr int kMaskBytes = 16;
constexpr int kNameColumn = 3;
// How often a build waiting for the line looks at it again.
constexpr int kTreeLineTickMs = 100;

} // namespace

void Monitor::setTreeView(QTreeView *view)
{
    treeView = view;
    if (treeView)
        treeView->setModel(&deviceTree);
}

void Monitor::loadTree()
{
    if (!treeIdle)
        return;
    treeIdle = false;
    // On a busy line (a walk reading devices, a deletion, another waiting
    // exchange) every mask request would be refused unsent, and the tree
    // emptied for nothing: the build waits for the line, a while at most.
    // The wait is one of timer ticks, not a nested loop: the press may come
    // from inside the very exchange it waits for.
    treeLineWait.start();
    waitForTreeLine();
}

void Monitor::waitForTreeLine()
{
    if (closing) {
        treeIdle = true;
        return;
    }
    if (canStartExchange()) {
        buildTree();
        return;
    }
    if (treeLineWait.elapsed() < treeLineWaitMs) {
        QTimer::singleShot(kTreeLineTickMs, this, &Monitor::waitForTreeLine);
        return;
    }
    treeIdle = true;
    QMessageBox::warning(this, tr("ERR"),
                         exchangeAllowed ? tr("Дерево устройств не построено: линия занята другим обменом")
                                         : tr("Дерево устройств не построено: идёт чтение или удаление устройств"));
}

void Monitor::buildTree()
{
    QList<int> remaining[DeviceClass::Count];
    for (int k = 0; k < DeviceClass::Count; ++k)
        remaining[k] = addressLists[k];
    QList<TreeRecord> records;

    // A refused removal still counts, so the loop ends.
    for (int guard = deviceTree.rowCount(); deviceTree.rowCount() > 0 && guard >= 0; --guard)
        deviceTree.removeRows(0, 1);
    deviceTree.insertRows(0, 1);
    if (treeView) {
        treeView->setColumnWidth(0, 300);
        treeView->setRootIsDecorated(true);
    }
    const QModelIndex top = deviceTree.index(0, TreeModel::NameColumn);
    deviceTree.setData(top, tr("Велтум"));
    deviceTree.setData(deviceTree.index(0, TreeModel::ChannelColumn), 0);
    deviceTree.setData(deviceTree.index(0, TreeModel::ClassColumn), 0);

    bool ok = treePass(DeviceClass::System, remaining[DeviceClass::System], records);
    for (int k = DeviceClass::Sensor; ok && k < DeviceClass::Count; ++k)
        ok = treePass(k, remaining[k], records);

    treeIdle = true;
    if (treeView)
        treeView->expandAll();
    // Told once the tree shows what was read: a tree cut short is never
    // taken for the whole network.
    if (!ok && !closing)
        QMessageBox::critical(this, tr("ERR"), tr("Error building tree"));
}

bool Monitor::treePass(int k, QList<int> &remaining, QList<TreeRecord> &records)
{
    const QModelIndex top = deviceTree.index(0, TreeModel::NameColumn);
    const QStandardItemModel *names = sensorsBind ? sensorsBind->tableModel(k) : nullptr;
    QSet<int> placed;
    for (const TreeRecord &record : records)
        placed.insert(record.channel_dev);
    for (int i = 0; !remaining.isEmpty(); ++i) {
        // Every system device has been asked and some device was found
        // under none of them.
        if (i > 0 && i > records.size())
            return false;
        const quint8 asked = i == 0 ? 0 : quint8(records.at(i - 1).channel_dev + 1);
        // A mask left from an earlier exchange must not pass for this one's.
        lastBitmaskAnswer.clear();
        int failed = 1;
        if (k == DeviceClass::System) {
            const quint8 data[2] = {Command::OccupiedAddresses, asked};
            failed = sendCommandWait(Command::System, data, 2, 1);
        } else {
            failed = sendCommandWait(Command::classCode(k, Command::OccupiedAddresses), &asked, 1, 1);
        }
        // Unanswered, refused or without a mask: the devices below that
        // node cannot be placed.
        const FrameView answer(lastBitmaskAnswer);
        if (failed || lastBitmaskAnswer.isEmpty() || answer.status() != Status::Done || answer.length() <= 1)
            return false;

        // The node asked is the parent of what it reports; records are only
        // appended, so the one asked is still where it was.
        const QPersistentModelIndex parent = i == 0 ? QPersistentModelIndex(top) : records.at(i - 1).treeIndex;
        if (!parent.isValid())
            return false;
        for (int j = 0; j < kMaskBytes; ++j) {
            // A short answer's missing mask bytes are empty: the bytes past
            // its data are its CRC, not devices.
            const quint8 byte = answer.data(j + 1);
            for (int bit = 0; bit < 8; ++bit) {
                if (!(byte & (1u << bit)))
                    continue;
                const int n = 8 * j + bit;
                // A node is placed once, and so asked once: a mask that
                // names the node itself, or a node above it, would make
                // every pass find it anew and the build never end.
                if (k == DeviceClass::System && placed.contains(n))
                    continue;
                const QString name = TableCells::text(names, n, kNameColumn);
                const int row = deviceTree.rowCount(parent);
                if (!deviceTree.insertRows(row, 1, parent))
                    continue;
                const QModelIndex node = deviceTree.index(row, TreeModel::NameColumn, parent);
                deviceTree.setData(node, name);
                deviceTree.setData(node.siblingAtColumn(TreeModel::ChannelColumn), n + 1);
                deviceTree.setData(node.siblingAtColumn(TreeModel::ClassColumn), k);
                remaining.removeAll(n);
                if (k == DeviceClass::System) {
                    placed.insert(n);
                    records.append(TreeRecord{n, k, name, QPersistentModelIndex(node)});
                }
            }
        }
    }
    return true;
}
