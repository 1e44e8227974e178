#include "devices/tablecells.h"

#include <QAbstractItemModel>
#include <QBrush>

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
    const QVariant v = value(model, row, column, Qt::BackgroundRole);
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

} // namespace TableCells
