#ifndef DEVICETREE_H
#define DEVICETREE_H

#include <QAbstractItemModel>
#include <QList>
#include <QVariant>

// One row of the device tree and the subtree below it, which it owns.
class DeviceTreeNode
{
public:
    DeviceTreeNode(const QList<QVariant> &data, DeviceTreeNode *parent, qint64 id);
    ~DeviceTreeNode();
    DeviceTreeNode(const DeviceTreeNode &) = delete;
    DeviceTreeNode &operator=(const DeviceTreeNode &) = delete;

    DeviceTreeNode *child(int row) const;
    int childCount() const { return int(children.size()); }
    int columnCount() const { return int(values.size()); }
    QVariant data(int column) const;
    DeviceTreeNode *parent() const { return parentNode; }
    // Position among the parent's children; 0 for the root.
    int childNumber() const;
    // Takes the node; false (and the node not taken) outside 0..childCount.
    bool insertChild(int position, DeviceTreeNode *node);
    // Deletes the child and its subtree; false outside the range.
    bool removeChild(int position);
    bool setData(int column, const QVariant &value);
    // The identity a drag carries: unique within its model for as long as
    // the model lives, never reused for a later node.
    qint64 id() const { return nodeId; }

private:
    QList<DeviceTreeNode *> children;
    QList<QVariant> values;
    DeviceTreeNode *parentNode;
    qint64 nodeId;
};

// The radio network as a tree: column 0 the name, 1 the channel (1-based; 0
// for the gateway's row), 2 the device class (0 system devices).
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ChannelColumn = 1, ClassColumn = 2 };

    explicit TreeModel(QObject *parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool insertRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    DeviceTreeNode *nodeOf(const QModelIndex &index) const;
    // The live node with this identity, or null.
    DeviceTreeNode *findNode(qint64 id) const;
    DeviceTreeNode *rootNode() const { return root; }

private:
    DeviceTreeNode *root;
    qint64 nextId = 1;
};

// The device tree with drag and drop: dropping a device on another node
// asks for it to be handed over there; the model itself moves nothing, the
// tree shows the new placing after it has been built anew.
class DragDropModel : public TreeModel
{
    Q_OBJECT
public:
    // The drag data's own type: a drop of anything else is no device.
    static const char *const MimeType;

    explicit DragDropModel(QObject *parent = nullptr);

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Class and channel of the dropped device, of the drop target and of
    // the device's present parent.
    void droppedDev(int draggedClass, int draggedChannel, int targetClass, int targetChannel, int oldParentClass,
                    int oldParentChannel);
    // A drag that cannot start: the text for the user.
    void dragRefused(QString title, QString text) const;
};

#endif // DEVICETREE_H
