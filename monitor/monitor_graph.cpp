// The signal-level graph: a click on a level cell of the class 1, 2 or 4
// state table opens the level history of the clicked device in a pop-up,
// one at a time.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/form.h"

#include <QScrollBar>

void Monitor::drawSignalGraph1(QModelIndex index)
{
    openSignalGraph(1, index);
}

void Monitor::drawSignalGraph2(QModelIndex index)
{
    openSignalGraph(2, index);
}

void Monitor::drawSignalGraph4(QModelIndex index)
{
    openSignalGraph(4, index);
}

void Monitor::openSignalGraph(int deviceClass, const QModelIndex &index)
{
    if (!index.isValid() || !sensorsBind)
        return;
    const int row = index.row();
    const int column = index.column();
    QStandardItemModel *stateTable = &stateModels[deviceClass];
    // A device's row, in a level column.
    if (!TableCells::hasBackground(stateTable, row, column, QColor(Qt::white)))
        return;
    if (!stateTable->headerData(column, Qt::Horizontal).toString().contains(QStringLiteral("Уровень")))
        return;
    if (!graphClosed)
        return;
    const int address = TableCells::number(sensorsBind->tableModel(deviceClass), row, ConfigColumns::Address);
    if (address < 1 || address > 32 || signalHistory[address - 1].isEmpty())
        return;

    graphClosed = false;
    graphWindow = new Form(signalHistory[address - 1], this);
    // Right of the tables, at the height of the clicked row.
    My_table *view = stateView(deviceClass);
    const QPoint rowTop = view->viewport()->mapToGlobal(QPoint(0, view->visualRect(index).top()));
    graphWindow->move(windowX + 460, rowTop.y());
    graphWindow->show();
    connect(graphWindow, &Form::closeGraph, this, &Monitor::closeSignalGraph);
}

void Monitor::closeSignalGraph()
{
    if (graphClosed)
        return;
    graphClosed = true;
    if (!graphWindow)
        return;
    disconnect(graphWindow, &Form::closeGraph, this, &Monitor::closeSignalGraph);
    // The signal comes from the window's own event handler.
    graphWindow->deleteLater();
    graphWindow = nullptr;
}
