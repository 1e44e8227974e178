#ifndef TABLECELLS_H
#define TABLECELLS_H

#include <QColor>
#include <QString>
#include <QVariant>

class QAbstractItemModel;
class QStandardItemModel;

// Cell access for the device tables. Every write to a table goes through
// here: a row or column outside the table is ignored, so a bad channel
// number from a device can neither crash the program nor grow a table.
namespace TableCells {

bool contains(const QAbstractItemModel *model, int row, int column);

bool setValue(QAbstractItemModel *model, int row, int column, const QVariant &value,
              int role = Qt::DisplayRole);
bool setText(QAbstractItemModel *model, int row, int column, const QString &text);
bool setBackground(QAbstractItemModel *model, int row, int column, const QColor &colour);

QVariant value(const QAbstractItemModel *model, int row, int column, int role = Qt::DisplayRole);
QString text(const QAbstractItemModel *model, int row, int column);
// The cell's text as a decimal number; 0 when it is none.
int number(const QAbstractItemModel *model, int row, int column);

// The background of a cell as a colour, whether it was stored as a colour
// or as a brush; invalid when the cell has none or lies outside the table.
QColor background(const QAbstractItemModel *model, int row, int column);
bool hasBackground(const QAbstractItemModel *model, int row, int column, const QColor &colour);
// A background role's value as a colour, as background() reads it.
QColor colourOf(const QVariant &background);

// Gray background and empty text: a free cell.
void clearCell(QAbstractItemModel *model, int row, int column);

// Every cell of the table cleared as clearCell does, told to the model's
// listeners as one change of the whole table rather than two per cell (a
// table of a thousand cells took tens of milliseconds). For a table being
// built: a listener that reads only the first cell of a change, as the
// monitor's copying into the common table does, is not to be connected yet.
void clearAllCells(QStandardItemModel *model);

} // namespace TableCells

#endif // TABLECELLS_H
