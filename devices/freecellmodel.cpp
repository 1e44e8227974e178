/*
 * Answers reads of a cell without an item from cell (0, 0) of a private one-cell model; a write
 * first gives the cell a clone of that item, then runs the base class's write.
 */
#include "devices/freecellmodel.h"

#include "devices/tablecells.h"

#include <QSignalBlocker>

FreeCellModel::FreeCellModel(QObject *parent)
    : QStandardItemModel(parent)
{
    TableCells::clearAllCells(&freeCell);
}

bool FreeCellModel::standsFree(const QModelIndex &index) const
{
    // item() returns null for an unwritten cell without creating one; it covers top-level cells
    // only, so child indexes go to the base.
    return index.isValid() && index.model() == this && !index.parent().isValid()
           && !item(index.row(), index.column());
}

void FreeCellModel::giveItem(const QModelIndex &index)
{
    // Nothing to tell: the cell shows what it showed.
    const QSignalBlocker quiet(this);
    // The model owns the clone; the shared item stays unchanged.
    setItem(index.row(), index.column(), freeCell.item(0, 0)->clone());
}

QVariant FreeCellModel::data(const QModelIndex &index, int role) const
{
    if (standsFree(index))
        return freeCell.data(freeCell.index(0, 0), role);
    return QStandardItemModel::data(index, role);
}

QMap<int, QVariant> FreeCellModel::itemData(const QModelIndex &index) const
{
    if (standsFree(index))
        return freeCell.itemData(freeCell.index(0, 0));
    return QStandardItemModel::itemData(index);
}

bool FreeCellModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Must precede the base call, which would otherwise create a plain item without the gray
    // background.
    if (standsFree(index))
        giveItem(index);
    return QStandardItemModel::setData(index, value, role);
}

bool FreeCellModel::setItemData(const QModelIndex &index, const QMap<int, QVariant> &roles)
{
    if (standsFree(index))
        giveItem(index);
    return QStandardItemModel::setItemData(index, roles);
}
