#include "devices/tablecells.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace TableCells {

bool contains(const QAbstractItemModel *model, int row, int column)
{
    return model && row >= 0 && column >= 0 && row < model->rowCount() && column < model->columnCount();
}

bool setValue(QAbstractItemModel *model, int row, int column, const QVariant &value, int role)
{
    if (!contains(model, row, column))
        return false;
    return model->setData(model->index(row, column), value, role);
}

bool setText(QAbstractItemModel *model, int row, int column, const QString &text)
{
    return setValue(model, row, column, text, Qt::DisplayRole);
}

bool setBackground(QAbstractItemModel *model, int row, int column, const QColor &colour)
{
    return setValue(model, row, column, colour, Qt::BackgroundRole);
}

QVariant value(const QAbstractItemModel *model, int row, int column, int role)
{
    if (!contains(model, row, column))
        return QVariant();
    return model->data(model->index(row, column), role);
}

QString text(const QAbstractItemModel *model, int row, int column)
{
    return value(model, row, column, Qt::DisplayRole).toString();
}

int number(const QAbstractItemModel *model, int row, int column)
{
    bool ok = false;
    const int n = text(model, row, column).toInt(&ok);
    return ok ? n : 0;
}

QColor background(const QAbstractItemModel *model, int row, int column)
{
    return colourOf(value(model, row, column, Qt::BackgroundRole));
}

QColor colourOf(const QVariant &v)
{
    if (v.userType() == QMetaType::QBrush)
        return v.value<QBrush>().color();
    if (v.userType() == QMetaType::QColor)
        return v.value<QColor>();
    return QColor();
}

bool hasBackground(const QAbstractItemModel *model, int row, int column, const QColor &colour)
{
    const QColor c = background(model, row, column);
    return c.isValid() && c == colour;
}

void clearCell(QAbstractItemModel *model, int row, int column)
{
    setBackground(model, row, column, QColor(Qt::gray));
    setText(model, row, column, QString());
}

namespace {

// The item of a free cell, as clearCell leaves a cell that had none.
void makeFree(QStandardItem *item)
{
    item->setData(QColor(Qt::gray), Qt::BackgroundRole);
    item->setData(QString(), Qt::DisplayRole);
}

} // namespace

void clearAllCells(QStandardItemModel *model)
{
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    const QColor gray(Qt::gray);
    QStandardItem free;
    makeFree(&free);
    {
        // Each item placed or changed would tell of a change of layout and
        // of its data; the one notice below stands for them all. The table's
        // shape stays, so no view or index is left behind.
        const QSignalBlocker quiet(model);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // An item already there keeps its other roles, as with
                // clearCell.
                if (QStandardItem *item = model->item(r, c)) {
                    item->setData(gray, Qt::BackgroundRole);
                    item->setData(QString(), Qt::DisplayRole);
                } else {
                    model->setItem(r, c, free.clone());
                }
            }
        }
    }
    emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
}

void appendFreeRows(QStandardItemModel *model, int rows)
{
    const int columns = model->columnCount();
    QStandardItem free;
    makeFree(&free);
    QList<QStandardItem *> row;
    row.reserve(columns);
    for (int r = 0; r < rows; ++r) {
        row.clear();
        for (int c = 0; c < columns; ++c)
            row.append(free.clone());
        model->appendRow(row);
    }
}

} // namespace TableCells
