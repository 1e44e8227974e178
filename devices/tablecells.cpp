#include "devices/tablecells.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// The cell's item, when the table is a QStandardItemModel itself (no class
// of its own that could answer data() its own way) and the cell has one.
// A poll answer reads and writes a few hundred cells: through the item
// each costs no model index, and a write that changes nothing no list of
// roles, which the item builds for its change notice before it compares.
QStandardItem *standardItem(const QAbstractItemModel *model, int row, int column)
{
    if (model->metaObject() != &QStandardItemModel::staticMetaObject)
        return nullptr;
    return static_cast<const QStandardItemModel *>(model)->item(row, column);
}

} // namespace

namespace TableCells {

bool contains(const QAbstractItemModel *model, int row, int column)
{
    return model && row >= 0 && column >= 0 && row < model->rowCount() && column < model->columnCount();
}

bool setValue(QAbstractItemModel *model, int row, int column, const QVariant &value, int role)
{
    if (!contains(model, row, column))
        return false;
    if (QStandardItem *item = standardItem(model, row, column)) {
        // The item's own test: the same type and an equal value is no
        // change, and tells nobody. An invalid value removes the role.
        if (value.isValid()) {
            const QVariant current = item->data(role);
            if (current.userType() == value.userType() && current == value)
                return true;
        }
        item->setData(value, role);
        return true;
    }
    // A cell without an item gets one from the model.
    return model->setData(model->index(row, column), value, role);
}

bool setText(QAbstractItemModel *model, int row, int column, const QString &text)
{
    // Most writes of a poll answer find the text there already: compared
    // as a text, with no value made for the comparison.
    if (const QStandardItem *item = contains(model, row, column) ? standardItem(model, row, column) : nullptr) {
        const QVariant current = item->data(Qt::DisplayRole);
        if (current.metaType() == QMetaType::fromType<QString>() && *static_cast<const QString *>(current.constData()) == text)
            return true;
    }
    return setValue(model, row, column, text, Qt::DisplayRole);
}

bool setBackground(QAbstractItemModel *model, int row, int column, const QColor &colour)
{
    if (const QStandardItem *item = contains(model, row, column) ? standardItem(model, row, column) : nullptr) {
        const QVariant current = item->data(Qt::BackgroundRole);
        if (current.metaType() == QMetaType::fromType<QColor>() && *static_cast<const QColor *>(current.constData()) == colour)
            return true;
    }
    return setValue(model, row, column, colour, Qt::BackgroundRole);
}

QVariant value(const QAbstractItemModel *model, int row, int column, int role)
{
    if (!contains(model, row, column))
        return QVariant();
    if (const QStandardItem *item = standardItem(model, row, column))
        return item->data(role);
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

void clearAllCells(QStandardItemModel *model)
{
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    const QColor gray(Qt::gray);
    QStandardItem free;
    free.setData(gray, Qt::BackgroundRole);
    free.setData(QString(), Qt::DisplayRole);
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

} // namespace TableCells
