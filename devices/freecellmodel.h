#ifndef FREECELLMODEL_H
#define FREECELLMODEL_H

#include <QStandardItemModel>

// A device table whose cells are free (gray background, empty text) until
// they are written. A cell gets its item when it is first written: the
// free item it stood for, which then takes the write. Read, written and
// told to its listeners, every cell is as in a table with a free item in
// each cell, as the tables were built: making those items, a thousand and
// more per table, was the dearest part of building the pages.
// No Q_OBJECT of its own: TableCells reads and writes a cell that has its
// item straight through the item, as in any QStandardItemModel, and comes
// here only for a free cell.
class FreeCellModel : public QStandardItemModel
{
public:
    explicit FreeCellModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool setItemData(const QModelIndex &index, const QMap<int, QVariant> &roles) override;

private:
    // A cell of the table that has no item yet.
    bool standsFree(const QModelIndex &index) const;
    void giveItem(const QModelIndex &index);

    // The one free item, in a table of its own.
    QStandardItemModel freeCell{1, 1};
};

#endif // FREECELLMODEL_H
