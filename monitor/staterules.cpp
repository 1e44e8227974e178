/*
 * Decides, from the colour and text a table cell shows now, whether a reported condition is news,
 * and repaints the cell to match. The cell itself is the only memory the free rules have, so each
 * compares before it paints. AnsweredCells wraps them: answers made through it record how a cell
 * looked before and after, and putBack must run ahead of a record's rule so that the rule judges
 * the earlier look.
 */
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
    // The comparison is with eventText, while the text written below is cellText. A caller that
    // passes a cellText differing from eventText therefore gets true again for a cell already red.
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
    // With alarm memory the result is true although nothing was painted, so a true result does not
    // prove that the cell changed.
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
        // Only the text is compared, not the colour. A change from one active condition straight
        // to another counts as a new event, with no return to normal between them.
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

AnsweredCells::Look AnsweredCells::look(const QAbstractItemModel *model, int row, int column)
{
    return Look{TableCells::background(model, row, column), TableCells::text(model, row, column)};
}

void AnsweredCells::noteChange(int table, int row, int column, const Look &before, const Look &after)
{
    // Reached when a rule asked for logging but kept the cell as it was, as restore() does with
    // alarm memory on.
    if (after == before)
        return;
    // Table 2, row 5, column 3 gives 0x02005003.
    const quint32 k = key(table, row, column);
    auto it = repaints.find(k);
    // The first answer's "before" is what the records last left.
    if (it == repaints.end())
        repaints.insert(k, Repaint{before, after});
    else if (it->before == after)
        repaints.erase(it);
    else
        it->after = after;
}

void AnsweredCells::putBack(QAbstractItemModel *model, int table, int row, int column)
{
    const auto it = repaints.constFind(key(table, row, column));
    if (it == repaints.constEnd())
        return;
    // Copied because erasing invalidates the iterator. The entry goes even if the check below then
    // refuses, so a stale look is never put back later.
    const Repaint repaint = *it;
    repaints.erase(it);
    if (!TableCells::contains(model, row, column) || look(model, row, column) != repaint.after)
        return;
    // An invalid colour means no background was set, so the role is emptied instead of painted.
    if (repaint.before.background.isValid())
        TableCells::setBackground(model, row, column, repaint.before.background);
    else
        TableCells::setValue(model, row, column, QVariant(), Qt::BackgroundRole);
    if (repaint.before.text != repaint.after.text)
        TableCells::setText(model, row, column, repaint.before.text);
}

} // namespace StateRules
