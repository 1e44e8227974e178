#ifndef DEVICEROWINDEX_H
#define DEVICEROWINDEX_H

#include <QMap>
#include <QObject>
#include <QVector>

class QAbstractItemModel;

// Finds the row of the all-devices table that shows a device, by the
// device's class and one of its channels. The table lists a device's class
// as a number and its channels as "12 | 13"; the index reads both as
// numbers, so channel 1 is not found in "12 | 13". It follows the table's
// changes row by row: a change of any other column costs nothing, and a
// cleared table is read once per changed cell, not searched.
class DeviceRowIndex : public QObject
{
public:
    DeviceRowIndex(const QAbstractItemModel *model, int classColumn, int channelColumn);

    // The first row that shows a device of the class on the channel; -1
    // when none does.
    int row(int deviceClass, int channel) const;

    // The channel numbers of a channel list "12 | 13"; parts that are no
    // number are left out.
    static QVector<int> channelsOf(const QString &list);

private:
    void readRows(int first, int last);
    void readAll();
    static quint32 key(int deviceClass, int channel);

    const QAbstractItemModel *m_model;
    int m_classColumn;
    int m_channelColumn;
    // (class, channel) -> rows that show it, in row order.
    QMap<quint32, QVector<int>> m_rows;
    // row -> the keys it is listed under.
    QVector<QVector<quint32>> m_keysOfRow;
};

#endif // DEVICEROWINDEX_H
