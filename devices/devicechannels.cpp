/*
 * Finds all rows that share a given row's address and remembers the answer. The first ofRow for a
 * row scans the table and stores the result in m_channels; later calls return it from there. The
 * constructor connects the model's change signals to forget, which empties the whole store,
 * because one changed address can alter the answers of several rows.
 */
#include "devices/devicechannels.h"

#include "devices/tablecells.h"

#include <QAbstractItemModel>

DeviceChannels::DeviceChannels(const QAbstractItemModel *model, int rows, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_rows(rows)
{
    if (!model)
        return;
    // Only a change that can touch an address (column 0's text) or move
    // rows and columns makes the kept channels stale; colours and the other
    // columns change with every poll answer.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &, const QList<int> &roles) {
                // A changed range includes column 0 only when it begins there, so its left edge is
                // enough to test. An empty role list means that any role may have changed.
                if (topLeft.column() == 0
                    && (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole)))
                    forget();
            });
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved,
                        &QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
        connect(model, change, this, &DeviceChannels::forget);
    connect(model, &QAbstractItemModel::rowsMoved, this, &DeviceChannels::forget);
    connect(model, &QAbstractItemModel::columnsMoved, this, &DeviceChannels::forget);
    connect(model, &QAbstractItemModel::modelReset, this, &DeviceChannels::forget);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DeviceChannels::forget);
}

QByteArray DeviceChannels::ofRow(int row) const
{
    if (!TableCells::contains(m_model, row, 0))
        return QByteArray();
    const auto kept = m_channels.constFind(row);
    if (kept != m_channels.cend())
        return *kept;
    QByteArray channels;
    const QVariant reference = TableCells::value(m_model, row, 0);
    for (int r = 0; r < m_rows; ++r) {
        if (TableCells::value(m_model, r, 0) == reference)
            channels.append(char(r + 1));
    }
    m_channels.insert(row, channels);
    return channels;
}
