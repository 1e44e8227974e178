#ifndef DEVICECHANNELS_H
#define DEVICECHANNELS_H

#include <QByteArray>
#include <QHash>
#include <QObject>

class QAbstractItemModel;

// The channels of each device of a device table: every row whose address
// (column 0) equals that of a given row. Kept per row as they are asked
// for, since a poll answer asks for every event's device and a scan of the
// whole table was most of the window's time for an answer; dropped whenever
// the model's addresses can have changed. The table's model alone is read,
// so a table whose view is not built yet answers too.
class DeviceChannels : public QObject
{
public:
    // The first rows of the model are the table's.
    DeviceChannels(const QAbstractItemModel *model, int rows, QObject *parent = nullptr);

    // Channels (row + 1, one byte each, in row order) of every row whose
    // column 0 equals that of the given row; empty for a row the table
    // does not have.
    QByteArray ofRow(int row) const;

private:
    void forget() { m_channels.clear(); }

    const QAbstractItemModel *m_model;
    int m_rows;
    mutable QHash<int, QByteArray> m_channels;
};

#endif // DEVICECHANNELS_H
