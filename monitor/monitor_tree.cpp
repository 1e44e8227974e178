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
#include <QTreeView>

namespace {

// Mask bytes 0..15 are data bytes 1..16 (answer bytes 6..21); bit k of
// byte j is the 0-based channel 8 j + k.
constexpr int kMaskBytes = 16;
constexpr int kNameColumn = 3;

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
}

bool Monitor::treePass(int k, QList<int> &remaining, QList<TreeRecord> &records)
{
    const QModelIndex top = deviceTree.index(0, TreeModel::NameColumn);
    const QStandardItemModel *names = sensorsBind ? sensorsBind->tableModel(k) : nullptr;
    QSet<int> placed;
    for (const TreeRecord &record : records)
        placed.insert(record.channel_dev);
    for (int i = 0; !remaining.isEmpty(); ++i) {
        if (i > 0 && i > records.size()) {
            // Every system device has been asked and some device was found
            // under none of them.
            QMessageBox::critical(this, tr("ERR"), tr("Error building tree"));
            return false;
        }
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
        const FrameView answer(lastBitmaskAnswer);
        if (failed || lastBitmaskAnswer.isEmpty() || answer.length() == 1)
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
