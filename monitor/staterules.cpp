#include "monitor/staterules.h"

#include "devices/configcolumns.h"
#include "devices/tablecells.h"

#include <QAbstractItemModel>
#include <QColor>

namespace {

// The colours Monitor::paintAlarmCell paints with.
QColor alarmColour() { return QColor(Qt::red); }
QColor normalColour() { return QColor(Qt::white); }

} // namespace

namespace StateRules {

bool raise(QAbstractItemModel *model, int row, int column, const QString &eventText, const QString &cellText)
{
    if (!TableCells::contains(model, row, column))
        return false;
    if (TableCells::hasBackground(model, row, column, alarmColour())
        && TableCells::text(model, row, column) == eventText)
        return false;
    TableCells::setBackground(model, row, column, alarmColour());
    if (!cellText.isEmpty())
        TableCells::setText(model, row, column, cellText);
    return true;
}

bool raiseOnce(QAbstractItemModel *model, int row, int column, const QString &eventText)
{
    if (!TableCells::contains(model, row, column))
        return false;
    if (TableCells::hasBackground(model, row, column, alarmColour()))
        return false;
    if (TableCells::text(model, row, column) == eventText)
        return false;
    TableCells::setBackground(model, row, column, alarmColour());
    return true;
}

bool restore(QAbstractItemModel *model, int row, int column, bool alarmMemory, bool clearText)
{
    if (!TableCells::contains(model, row, column))
        return false;
    if (TableCells::hasBackground(model, row, column, normalColour()))
        return false;
    if (!alarmMemory) {
        TableCells::setBackground(model, row, column, normalColour());
        if (clearText)
            TableCells::setText(model, row, column, QString());
    }
    return true;
}

bool lineState(QAbstractItemModel *model, int row, int column, const QString &condition, bool alarmMemory)
{
    if (!TableCells::contains(model, row, column))
        return false;
    const QString shown = TableCells::text(model, row, column);
    if (!condition.isEmpty()) {
        if (shown == condition)
            return false;
        TableCells::setBackground(model, row, column, alarmColour());
        TableCells::setText(model, row, column, condition);
        return true;
    }
    // A white cell or one without text has nothing to restore; with alarm
    // memory on the text stays, so each normal report logs the restoration
    // again until the alarms are dropped.
    if (TableCells::hasBackground(model, row, column, normalColour()) || shown.isEmpty())
        return false;
    if (!alarmMemory) {
        TableCells::setBackground(model, row, column, normalColour());
        TableCells::setText(model, row, column, QString());
    }
    return true;
}

void writeModeText(QAbstractItemModel *actuatorTable, int row, const QString &text)
{
    const int column = ConfigColumns::Actuator::Mode;
    if (!TableCells::contains(actuatorTable, row, column))
        return;
    if (TableCells::text(actuatorTable, row, column) != text)
        TableCells::setText(actuatorTable, row, column, text);
}

} // namespace StateRules
