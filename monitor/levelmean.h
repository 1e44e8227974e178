#ifndef LEVELMEAN_H
#define LEVELMEAN_H

#include <QObject>
#include <QVector>

class QStandardItemModel;

// The mean signal level of a class's state table: the levels of the level
// column's white cells (the devices known), a level of 0 left out. Every
// level report shows it; summed over the whole table each time, it was the
// dearest part of a state answer. It follows the table's changes row by
// row instead: a change of any other column costs nothing.
class LevelMean : public QObject
{
public:
    LevelMean(const QStandardItemModel *model, int column);

    // Integer division, as the header shows it; 0 when no level counts.
    int mean() const { return m_sum / (m_count > 0 ? m_count : 1); }

private:
    void readRows(int first, int last);
    void readAll();

    const QStandardItemModel *m_model;
    int m_column;
    // Each row's level as it counts, 0 for one that does not.
    QVector<int> m_levels;
    int m_sum = 0;
    int m_count = 0;
};

#endif // LEVELMEAN_H
