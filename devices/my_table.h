#ifndef MY_TABLE_H
#define MY_TABLE_H

#include <QByteArray>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QTableView>

class DeviceChannels;
class QAbstractItemModel;
class QMenu;
class QTimer;

// The table view of every device table: the configuration page's class and
// common tables and the monitor's state tables. One row is one channel
// (row = channel - 1), or one network address in the common tables.
class My_table : public QTableView
{
    Q_OBJECT
public:
    My_table(int rows, int columns, QAbstractItemModel *model, bool deviceMenu, bool releaseBindEntry,
             bool editOnPress, bool systemMenu, QWidget *owner);

    // The last clicked cell: the channel the page's slots and the monitor's
    // decoders act on. Invalid until the first click.
    QModelIndex clickedIndex;
    // The last clicked cell was not a free one.
    bool cellFilled = false;

    QWidget *owner() const { return m_owner; }
    bool isSystemMenu() const { return m_systemMenu; }
    bool isDeviceMenu() const { return m_deviceMenu; }

    // Every cell gray and empty.
    void clearTable();
    // Empties every row whose address (column 0), or channel address
    // (column 2) when byChannelText is set, equals that of the given row.
    void clearDeviceRows(int row, bool byChannelText);
    // Channels (row + 1, one byte each, in row order) of every row whose
    // column 0 equals that of the given row.
    QByteArray channelsOfDevice(int row) const;
    // One cell of the model; a cell outside the table is left alone.
    void setCell(int row, int column, const QVariant &value, int role);
    // The device class digit that column 4 of the index's row begins with;
    // -1 when it does not begin with a digit.
    static int classDigit(const QModelIndex &index);

    // Cells whose data change while the view is shown are repainted
    // together, at most once per msecs; 0 (the default) repaints each at
    // once. For a table a device changes at every poll answer: repainted
    // at each one, such a table was the dearest part of an answer.
    void setRepaintPeriod(int msecs);

signals:
    void drawGraph(QModelIndex index);

public slots:
    void click_slot(const QModelIndex &index);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // Out of sight, the headers and scroll bars are placed only once the
    // table comes into view (see updateGeometries in the source).
    void updateGeometries() override;
    void showEvent(QShowEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    QAction *addEntry(const QString &text, const char *ownerSlot, const char *secondSlot = nullptr);
    void clearRowCells(int row);

    mutable DeviceChannels *m_deviceChannels = nullptr;

    void repaintChangedCells();
    QTimer *m_repaintTimer = nullptr;
    // Row and column of each cell changed since the last repaint: an index
    // is taken of them only when they are painted.
    QSet<quint32> m_changedCells;

    // A placing of the headers was put off while the table was out of sight.
    bool m_geometriesPending = false;

    QAbstractItemModel *m_model;
    QMenu *m_menu;
    QWidget *m_owner;
    bool m_systemMenu;
    int m_rows;
    int m_columns;
    bool m_deviceMenu;
    bool m_releaseBindEntry;
};

#endif // MY_TABLE_H
