/*
 * Holds the device tree as nodes that own their children, and presents it to views through the
 * item model interface. Each index carries a pointer to its node, and an invalid index stands for
 * the hidden root, so the same code serves top-level rows and deeper ones. A drag carries node ids
 * instead of pointers; the drop looks the id up in the present tree and answers with a signal,
 * leaving the tree as it is. Rows are added and removed between the begin and end calls that keep
 * views in step.
 */
#include "monitor/devicetree.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

DeviceTreeNode::DeviceTreeNode(const QList<QVariant> &data, DeviceTreeNode *parent, qint64 id)
    : values(data)
    , parentNode(parent)
    , nodeId(id)
{
}

DeviceTreeNode::~DeviceTreeNode()
{
    // Each child's destructor does the same, so the whole subtree goes.
    qDeleteAll(children);
}

DeviceTreeNode *DeviceTreeNode::child(int row) const
{
    return (row >= 0 && row < children.size()) ? children.at(row) : nullptr;
}

QVariant DeviceTreeNode::data(int column) const
{
    return (column >= 0 && column < values.size()) ? values.at(column) : QVariant();
}

int DeviceTreeNode::childNumber() const
{
    // A search through the siblings, so the cost grows with their number. The const_cast only
    // matches the list's element type; nothing is changed.
    return parentNode ? int(parentNode->children.indexOf(const_cast<DeviceTreeNode *>(this))) : 0;
}

bool DeviceTreeNode::insertChild(int position, DeviceTreeNode *node)
{
    // A position equal to the child count is allowed and appends.
    if (!node || position < 0 || position > children.size())
        return false;
    node->parentNode = this;
    children.insert(position, node);
    return true;
}

bool DeviceTreeNode::removeChild(int position)
{
    if (position < 0 || position >= children.size())
        return false;
    delete children.takeAt(position);
    return true;
}

bool DeviceTreeNode::setData(int column, const QVariant &value)
{
    if (column < 0 || column >= values.size())
        return false;
    values[column] = value;
    return true;
}

// The root is never shown as a row: its values are the header titles, and its column count sets
// the width of inserted rows. Its id 0 stays apart from theirs, which start at 1.
TreeModel::TreeModel(QObject *parent)
    : QAbstractItemModel(parent)
    , root(new DeviceTreeNode({QStringLiteral("Name"), QStringLiteral("Addr"), QStringLiteral("Class")}, nullptr, 0))
{
}

TreeModel::~TreeModel()
{
    delete root;
}

DeviceTreeNode *TreeModel::nodeOf(const QModelIndex &index) const
{
    if (index.isValid()) {
        if (auto *node = static_cast<DeviceTreeNode *>(index.internalPointer()))
            return node;
    }
    return root;
}

DeviceTreeNode *TreeModel::findNode(qint64 id) const
{
    // Walks the tree with a list of nodes still to visit instead of recursion. Only ids are
    // compared, so an id whose node has been deleted simply finds nothing. The root is passed over
    // as a result but its children are searched.
    QList<DeviceTreeNode *> pending{root};
    while (!pending.isEmpty()) {
        DeviceTreeNode *node = pending.takeLast();
        if (node != root && node->id() == id)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
    }
    return nullptr;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only column 0 has children, which rowCount() must agree with.
    if (parent.isValid() && parent.column() != 0)
        return QModelIndex();
    DeviceTreeNode *child = nodeOf(parent)->child(row);
    return (child && column >= 0) ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    DeviceTreeNode *parentNode = nodeOf(index)->parent();
    // The root has no index of its own, so top-level rows report an invalid parent.
    if (!parentNode || parentNode == root)
        return QModelIndex();
    // Always column 0, so that every cell of a row names the same parent index, the one its
    // children were reached through.
    return createIndex(parentNode->childNumber(), 0, parentNode);
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? nodeOf(parent)->columnCount() : root->columnCount();
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return nodeOf(index)->data(index.column());
}

bool TreeModel::setData(const QModelIndex &index, const QVariant &value, int)
{
    if (!index.isValid() || !nodeOf(index)->setData(index.column(), value))
        return false;
    emit dataChanged(index, index);
    return true;
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return root->data(section);
    return QVariant();
}

bool TreeModel::insertRows(int position, int rows, const QModelIndex &parent)
{
    DeviceTreeNode *parentNode = nodeOf(parent);
    if (position < 0 || position > parentNode->childCount() || rows < 1)
        return false;
    // Views must hear the range before the nodes change: two rows at position 3 are announced as 3
    // to 4.
    beginInsertRows(parent, position, position + rows - 1);
    for (int i = 0; i < rows; ++i) {
        QList<QVariant> empty;
        for (int c = 0; c < root->columnCount(); ++c)
            empty.append(QString());
        auto *node = new DeviceTreeNode(empty, parentNode, nextId++);
        // Each node goes in at the same position and pushes the earlier ones down, so ids run
        // backwards within a batch: three rows put into a new tree carry 3, 2, 1 from the top.
        if (!parentNode->insertChild(position, node)) {
            delete node;
            break;
        }
    }
    endInsertRows();
    return true;
}

bool TreeModel::removeRows(int position, int rows, const QModelIndex &parent)
{
    DeviceTreeNode *parentNode = nodeOf(parent);
    if (position < 0 || position >= parentNode->childCount() || rows < 1)
        return false;
    // Cuts the request to the rows present: 10 rows from position 3 of 5 children end at row 4.
    const int last = qMin(position + rows, parentNode->childCount()) - 1;
    beginRemoveRows(parent, position, last);
    for (int i = position; i <= last; ++i) {
        // The next child moves up into the freed place, so the position stays the same and i only
        // counts.
        if (!parentNode->removeChild(position))
            break;
    }
    endRemoveRows();
    return true;
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

const char *const DragDropModel::MimeType = "application/x-tenvara-device-tree";

DragDropModel::DragDropModel(QObject *parent)
    : TreeModel(parent)
{
}

QStringList DragDropModel::mimeTypes() const
{
    return {QLatin1String(MimeType)};
}

QMimeData *DragDropModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    for (const QModelIndex &index : indexes) {
        if (!index.isValid())
            continue;
        const DeviceTreeNode *node = nodeOf(index);
        // The gateway's own row: every device hangs below it.
        if (!index.parent().isValid() && node->data(ChannelColumn).toInt() == 0
            && node->data(ClassColumn).toInt() == 0) {
            emit dragRefused(tr("ERROR"), tr("Couldnt move coordinator"));
            // Without data the view starts no drag.
            return nullptr;
        }
        // Types and order must match what dropMimeData() reads back: a 64-bit id, two 32-bit
        // numbers and a string.
        stream << node->id() << qint32(index.row()) << qint32(index.column())
               << index.data(Qt::DisplayRole).toString();
    }
    auto *data = new QMimeData;
    data->setData(QLatin1String(MimeType), encoded);
    return data;
}

bool DragDropModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                 const QModelIndex &parent)
{
    if (action == Qt::IgnoreAction)
        return true;
    if (!data || !data->hasFormat(QLatin1String(MimeType)))
        return false;

    QByteArray encoded = data->data(QLatin1String(MimeType));
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    qint64 previous = 0;
    bool first = true;
    // The first usable record decides the outcome, so one drop hands over at most one device even
    // when several rows were dragged.
    while (!stream.atEnd()) {
        qint64 id = 0;
        qint32 row = 0;
        qint32 column = 0;
        QString text;
        stream >> id >> row >> column >> text;
        // A cut or garbled stream names no device.
        if (stream.status() != QDataStream::Ok)
            return false;
        // The columns of one row follow each other with one identity.
        if ((!first && id == previous) || row < 0 || column < 0) {
            previous = id;
            first = false;
            continue;
        }
        // Checked against the tree as it is now: a tree built anew during
        // the drag no longer holds the node, and the drop does nothing.
        const DeviceTreeNode *dragged = findNode(id);
        if (!dragged)
            return false;
        const DeviceTreeNode *oldParent = dragged->parent();
        const bool underRoot = !oldParent || oldParent == rootNode();
        // A top-level device has no parent node to read, so its present parent is reported as
        // class 0, channel 0.
        const int oldParentClass = underRoot ? 0 : oldParent->data(ClassColumn).toInt();
        const int oldParentChannel = underRoot ? 0 : oldParent->data(ChannelColumn).toInt();

        const DeviceTreeNode *target = parent.isValid() ? nodeOf(parent) : nullptr;
        // A drop on the present parent would change nothing. The second test covers the top level,
        // where the target is null but the old parent is the root.
        if (target == oldParent || (!target && underRoot))
            return false;
        // Between the top rows or on the empty area: no coordinator.
        const int targetClass = target ? target->data(ClassColumn).toInt() : 1;
        const int targetChannel = target ? target->data(ChannelColumn).toInt() : 1;
        // The arguments are plain numbers read beforehand, and no node is touched afterwards, so a
        // slot may rebuild the tree during the signal.
        emit droppedDev(dragged->data(ClassColumn).toInt(), dragged->data(ChannelColumn).toInt(), targetClass,
                        targetChannel, oldParentClass, oldParentChannel);
        return true;
    }
    return false;
}

// Copy only, both ways: a view whose drag ends in a move takes the dragged
// rows out of the model itself (Shift makes a move of any drag that offers
// one), and a device handed over must stay where the network has it until
// the tree is built anew.
Qt::DropActions DragDropModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions DragDropModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

Qt::ItemFlags DragDropModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = TreeModel::flags(index);
    // The empty area has an invalid index and must accept drops too, as dropMimeData() handles
    // that case.
    if (!index.isValid())
        return base | Qt::ItemIsDropEnabled;
    return base | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}
