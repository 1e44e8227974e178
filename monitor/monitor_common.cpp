// The all-devices table: one row per network address, as the configuration
// page's common table has it. It decodes nothing itself: the device's name,
// class, channels and alarm text come from the common table, its alarm and
// fault colours and its signal level from the state table of its class.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/tablecells.h"

namespace {

// Common table column -> all-devices column; -1 for a column not shown.
int allDevicesColumnOfCommon(int column)
{
    switch (column) {
    case ConfigColumns::Common::Name: return 0;
    case ConfigColumns::Common::Class: return 1;
    case ConfigColumns::Common::ChannelAddress: return 2;
    case ConfigColumns::Common::Alarm: return 4;
    default: return -1;
    }
}

// State table column whose colour the all-devices table shows -> its
// column there; -1 for one it does not show.
int allDevicesColumnOfState(int column)
{
    switch (column) {
    case 0: return 3; // Авария
    case 2: return 5; // Вскрытие
    case 3: return 6; // ОП
    case 4: return 7; // РП
    case 5: return 8; // Неиспр.
    case 6: return 9; // ИО
    default: return -1;
    }
}

constexpr int StateLevelColumn = 7;
constexpr int AllDevicesLevelColumn = 10;
constexpr int AllDevicesColumns = 11;

} // namespace

void Monitor::set_common_table(QModelIndex topLeft, QModelIndex)
{
    const QAbstractItemModel *common = topLeft.model();
    if (!common)
        return;
    QStandardItemModel *allDevices = &stateModels[AllDevicesTable];
    const int row = topLeft.row();
    const int column = topLeft.column();

    // Any white cell of the device's row shows the device is bound.
    if (TableCells::hasBackground(common, row, column, QColor(Qt::white))
        && !TableCells::hasBackground(allDevices, row, 0, QColor(Qt::white))) {
        for (int c = 0; c < AllDevicesColumns; ++c)
            TableCells::setBackground(allDevices, row, c, QColor(Qt::white));
    }

    const int target = allDevicesColumnOfCommon(column);
    if (target >= 0)
        TableCells::setValue(allDevices, row, target, TableCells::value(common, row, column));
}

void Monitor::set_common_table_params(QModelIndex topLeft, QModelIndex)
{
    // The table the change is of, by its index: asking for the sender takes
    // the signals' lock, and every cell a poll answer changes comes here.
    int deviceClass = -1;
    for (int k = 0; k < AllDevicesTable; ++k) {
        if (topLeft.model() == &stateModels[k])
            deviceClass = k;
    }
    if (deviceClass < 0 || !topLeft.isValid())
        return;
    const int column = topLeft.column();
    const int colourColumn = allDevicesColumnOfState(column);
    if (colourColumn < 0 && column != StateLevelColumn)
        return;

    // Row r of a state table is channel r + 1 of its class.
    const int row = allDeviceRows.row(deviceClass, topLeft.row() + 1);
    if (row < 0)
        return;
    const QStandardItemModel *state = &stateModels[deviceClass];
    QStandardItemModel *allDevices = &stateModels[AllDevicesTable];
    if (colourColumn >= 0) {
        TableCells::setValue(allDevices, row, colourColumn,
                             TableCells::value(state, topLeft.row(), column, Qt::BackgroundRole), Qt::BackgroundRole);
    } else {
        TableCells::setText(allDevices, row, AllDevicesLevelColumn, TableCells::text(state, topLeft.row(), column));
    }
}
