#ifndef STATERULES_H
#define STATERULES_H

#include <QColor>
#include <QHash>
#include <QString>

class QAbstractItemModel;

// The cell rules every state decoder applies to the monitor's class tables.
// A condition's state lives in its cell: red while it is active (or kept by
// the alarm memory), white when normal, and for a few columns the event text.
// The rules compare with that and answer whether the event is to be logged;
// the caller logs, so the same rules serve every device class.
//
// A cell outside the table is no condition: the rules leave it alone and
// never ask for an event, so a bad channel cannot produce a journal entry.
namespace StateRules {

// A condition bit that is set. The cell turns red and the event is to be
// logged, unless the cell is red already and shows the event text. Cells that
// carry no text never match, so their condition is logged with every report
// that has the bit set. cellText, when given, becomes the cell's text as it
// turns red.
bool raise(QAbstractItemModel *model, int row, int column, const QString &eventText,
           const QString &cellText = QString());

// The stricter variant of raise(): a red cell is never raised again, whatever
// its text; a cell of another colour that shows the event text is not either.
bool raiseOnce(QAbstractItemModel *model, int row, int column, const QString &eventText);

// A condition bit that is clear. A white cell is normal already: nothing to
// log. Otherwise the restoration is to be logged; without alarm memory the
// cell turns white (and loses its text when clearText is set), with it the
// cell keeps colour and text, so the restoration is logged again with the
// next report until the user drops the alarms.
bool restore(QAbstractItemModel *model, int row, int column, bool alarmMemory, bool clearText = false);

// The line state (or measurement condition) of a row, whose cell carries the
// condition's text. condition empty means normal. An active condition is
// logged once: while the cell shows its text it is not raised again. A
// return to normal is logged when the cell is neither white nor empty; the
// caller logs the restoration text then, the condition text otherwise.
bool lineState(QAbstractItemModel *model, int row, int column, const QString &condition, bool alarmMemory);

// The operating-mode text of a sounder goes into the mode column of the
// class-2 configuration table only when it differs, so an unchanged mode
// sends no dataChanged.
void writeModeText(QAbstractItemModel *actuatorTable, int row, const QString &text);

// The condition cells a state answer repainted, with what they showed
// before. A state answer logs nothing, yet the record of the same change
// may still be on its way (the gateway answers a state query from the
// device's present state while its records of how it got there wait in
// the queue). The record is an event all the same: judged against a cell
// the answer repainted it would find nothing changed, and a lid that
// closed would never reach the journal. So a record's rule is applied to
// the cell as it was before the answer, and the record repaints it.
class AnsweredCells
{
public:
    // A state answer applies the rule to the cell: a change it makes is
    // remembered. Returns the rule's result. A rule above that answers
    // false has left the cell as it found it: nothing to remember then.
    template<typename Rule>
    bool answer(QAbstractItemModel *model, int table, int row, int column, Rule rule)
    {
        const Look before = look(model, row, column);
        const bool result = rule();
        if (result)
            noteChange(table, row, column, before, look(model, row, column));
        return result;
    }

    // A record is about to apply its rule: the cell shows again what it
    // showed before state answers repainted it. Not when something else
    // (a refresh clearing the row, the alarms dropped) has changed the cell
    // since: what that did stands.
    void putBack(QAbstractItemModel *model, int table, int row, int column);

private:
    struct Look {
        QColor background;
        QString text;
        bool operator==(const Look &other) const
        {
            return background == other.background && text == other.text;
        }
        bool operator!=(const Look &other) const { return !(*this == other); }
    };
    struct Repaint {
        Look before;
        Look after;
    };

    static Look look(const QAbstractItemModel *model, int row, int column);
    static quint32 key(int table, int row, int column)
    {
        return (quint32(table & 0xFF) << 24) | (quint32(row & 0xFFF) << 12) | quint32(column & 0xFFF);
    }
    void noteChange(int table, int row, int column, const Look &before, const Look &after);

    QHash<quint32, Repaint> repaints;
};

} // namespace StateRules

#endif // STATERULES_H
