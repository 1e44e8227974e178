#ifndef CONFIGROWS_H
#define CONFIGROWS_H

#include "devices/configcolumns.h"
#include "devices/tablecells.h"

#include <QStandardItemModel>

#include <initializer_list>
#include <utility>

// Rows of the configuration page's class tables as the reply handlers
// leave them for a bound device: white, with its network address, serial
// number, channel address and class text; further cells as a test wants.
struct ConfigRow {
    QStandardItemModel *model;
    int row;

    // A device of the class on channel row + 1.
    static ConfigRow bound(QStandardItemModel *model, int row, int address, int deviceClass,
                           int channelAddress = -1)
    {
        for (int c = 0; c < model->columnCount(); ++c)
            TableCells::setBackground(model, row, c, QColor(Qt::white));
        TableCells::setValue(model, row, ConfigColumns::Address, address);
        TableCells::setText(model, row, ConfigColumns::Serial, QStringLiteral("1234"));
        TableCells::setValue(model, row, ConfigColumns::ChannelAddress, channelAddress < 0 ? row + 1 : channelAddress);
        TableCells::setText(model, row, ConfigColumns::ClassVersionType,
                            QString::number(deviceClass) + QStringLiteral("  |  1\n 0x11"));
        return ConfigRow{model, row};
    }

    const ConfigRow &set(std::initializer_list<std::pair<int, const char *>> cells) const
    {
        for (const auto &cell : cells)
            TableCells::setText(model, row, cell.first, QString::fromUtf8(cell.second));
        return *this;
    }

    QString text(int column) const { return TableCells::text(model, row, column); }
};

#endif // CONFIGROWS_H
