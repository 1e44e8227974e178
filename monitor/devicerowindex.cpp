/*
 * Keeps two maps in step, from a class and channel to the rows showing them and from a row back to
 * its keys, so that a lookup need not search the table. The constructor subscribes to the model's
 * signals and reads the table once. After that, changed cells go through readRows(), which takes a
 * row's old keys out before entering the new ones, and shifts of rows go through readAll(). The
 * row-to-keys list must already have its new size when readRows() runs, since the range is cut to
 * it.
 */
#include "monitor/devicerowindex.h"

#include "devices/tablecells.h"

#include <QAbstractItemModel>

#include <algorithm>

DeviceRowIndex::DeviceRowIndex(const QAbstractItemModel *model, int classColumn, int channelColumn)
    : m_model(model)
    , m_classColumn(classColumn)
    , m_channelColumn(channelColumn)
{
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                const int left = topLeft.column();
                const int right = bottomRight.column();
                const bool classOrChannel = (left <= m_classColumn && m_classColumn <= right)
                                            || (left <= m_channelColumn && m_channelColumn <= right);
                if (classOrChannel)
                    readRows(topLeft.row(), bottomRight.row());
            });
    // Rows that move or come and go shift every row after them. Rows added
    // after the last shift none: a table filled row by row is read once,
    // not once per row.
    connect(model, &QAbstractItemModel::modelReset, this, &DeviceRowIndex::readAll);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DeviceRowIndex::readAll);
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                // The size still counts the rows before the insertion. With 5 known rows, two
                // appended ones arrive as first 5 and last 6, and the model must then hold 5 + 6 -
                // 5 + 1 = 7.
                const int known = int(m_keysOfRow.size());
                if (parent.isValid() || first != known || m_model->rowCount() != known + last - first + 1) {
                    readAll();
                    return;
                }
                m_keysOfRow.resize(m_model->rowCount());
                readRows(first, last);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DeviceRowIndex::readAll);
    connect(model, &QAbstractItemModel::rowsMoved, this, &DeviceRowIndex::readAll);
    readAll();
}

quint32 DeviceRowIndex::key(int deviceClass, int channel)
{
    // Class in the upper 16 bits, channel in the lower: class 2 with channel 13 gives 0x0002000D.
    return (quint32(deviceClass & 0xFFFF) << 16) | quint32(channel & 0xFFFF);
}

QVector<int> DeviceRowIndex::channelsOf(const QString &list)
{
    QVector<int> channels;
    const QStringList parts = list.split(QLatin1Char('|'));
    for (const QString &part : parts) {
        bool ok = false;
        const int channel = part.trimmed().toInt(&ok);
        if (ok)
            channels.append(channel);
    }
    return channels;
}

int DeviceRowIndex::row(int deviceClass, int channel) const
{
    const auto found = m_rows.constFind(key(deviceClass, channel));
    if (found == m_rows.constEnd() || found->isEmpty())
        return -1;
    return found->first();
}

void DeviceRowIndex::readRows(int first, int last)
{
    first = qMax(first, 0);
    last = qMin(last, int(m_keysOfRow.size()) - 1);
    for (int r = first; r <= last; ++r) {
        // The model already holds the new text, so the old keys can come only from this list.
        for (const quint32 k : std::as_const(m_keysOfRow[r])) {
            auto rows = m_rows.find(k);
            if (rows == m_rows.end())
                continue;
            rows->removeOne(r);
            if (rows->isEmpty())
                m_rows.erase(rows);
        }
        m_keysOfRow[r].clear();

        bool classOk = false;
        const int deviceClass = TableCells::value(m_model, r, m_classColumn).toString().trimmed().toInt(&classOk);
        // The row keeps an empty key list and is found again once a later change gives it a class
        // number.
        if (!classOk)
            continue;
        const QVector<int> channels = channelsOf(TableCells::text(m_model, r, m_channelColumn));
        for (const int channel : channels) {
            const quint32 k = key(deviceClass, channel);
            // A channel repeated in one cell, as in "12 | 12", enters the row once.
            if (m_keysOfRow[r].contains(k))
                continue;
            m_keysOfRow[r].append(k);
            QVector<int> &rows = m_rows[k];
            // Sorted insertion lets row() take the first entry as the topmost row, even when rows
            // are read again out of order: 4 goes between 2 and 7.
            rows.insert(std::lower_bound(rows.begin(), rows.end(), r), r);
        }
    }
}

void DeviceRowIndex::readAll()
{
    m_rows.clear();
    m_keysOfRow = QVector<QVector<quint32>>(m_model ? m_model->rowCount() : 0);
    readRows(0, int(m_keysOfRow.size()) - 1);
}
