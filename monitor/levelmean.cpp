/*
 * Keeps a running sum and count of one column's non-zero levels in white cells: cell changes go in
 * as differences from each row's remembered level, while resets and structural changes start again
 * from zero through the same row reader.
 */
#include "monitor/levelmean.h"

#include "devices/tablecells.h"

#include <QColor>
#include <QStandardItemModel>

LevelMean::LevelMean(const QStandardItemModel *model, int column)
    : m_model(model)
    , m_column(column)
{
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                // With column 7 watched, a change spanning columns 5 to 8 is read; one of column 8
                // alone is not.
                if (topLeft.column() <= m_column && m_column <= bottomRight.column())
                    readRows(topLeft.row(), bottomRight.row());
            });
    // Rows that move or come and go shift every row after them.
    connect(model, &QAbstractItemModel::modelReset, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::rowsInserted, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::rowsMoved, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::columnsInserted, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &LevelMean::readAll);
    connect(model, &QAbstractItemModel::columnsMoved, this, &LevelMean::readAll);
    readAll();
}

void LevelMean::readRows(int first, int last)
{
    first = qMax(first, 0);
    // In an empty table last becomes -1, so the loop does not run.
    last = qMin(last, int(m_levels.size()) - 1);
    const QColor white(Qt::white);
    for (int r = first; r <= last; ++r) {
        int level = 0;
        // Straight from the item, not through an index per cell.
        if (const QStandardItem *item = m_model->item(r, m_column)) {
            if (TableCells::colourOf(item->data(Qt::BackgroundRole)) == white)
                level = item->data(Qt::DisplayRole).toInt();
        }
        const int before = m_levels.at(r);
        if (level == before)
            continue;
        m_sum += level - before;
        // From 0 to 140 adds 1, from 140 to 90 adds 0, from 90 to 0 takes 1 away.
        m_count += (level != 0) - (before != 0);
        m_levels[r] = level;
    }
}

void LevelMean::readAll()
{
    // The levels must be zeroed together with the sum and count, as readRows adds only
    // differences.
    m_levels = QVector<int>(m_model->rowCount(), 0);
    m_sum = 0;
    m_count = 0;
    readRows(0, int(m_levels.size()) - 1);
}
