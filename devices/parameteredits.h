#ifndef PARAMETEREDITS_H
#define PARAMETEREDITS_H

#include "devices/commandrecord.h"

#include <QString>
#include <QStringList>

#include <array>

class QAbstractItemModel;
class My_table;

// Which device command an edit of a class-table cell becomes. The texts
// compared are the ones the cell editors offer.
namespace ParameterEdits {

// The on/off texts of the switch columns.
QString onText();
QString offText();
// The sounder's operating modes, code 0 to 5.
QStringList modeTexts();
// The sounder's working times, in the order offered.
QStringList durationTexts();

// "выключено" 0 ... "режим 4 Гц" 5; another text its value as a number
// when that is not 0, else -1.
int modeToCode(const QString &text);
// Working time in units of 10 s: "без ограничений" 0, "10 с" 1, "20 с" 2,
// "30 с" 3, "1 мин" 6, "5 мин" 30, "10 мин" 60; any other text -1.
int durationToCode(const QString &text);
// "вкл" 1, "выкл" 0, any other text -1 (and a debug line).
int radioConvert(const QString &text);
// 1 when the text contains "вкл", else 0.
int onOffValue(const QString &text);
// A signed value as the device takes it: the decimal digits of |v| as
// BCD, bit 7 of the first byte the sign. 123 gives 01 23, -53 gives 80 53.
std::array<quint8, 2> encodeSigned16(int value);
// The code of a class-1 detection threshold text: "3°" 0, "10°" 1, "25°" 2,
// "45°" 3 on a device's first channel; "1-min" to "8-max" 0 to 7 on a
// further channel.
int sensorThresholdCode(const QString &text, bool furtherChannel);

// The row is a further channel of the device above it: the row above has
// the same network address and a smaller channel address.
bool isFurtherChannel(const QAbstractItemModel *model, int row);

// Columns whose edits the page takes, by device class.
bool handlesColumn(int deviceClass, int column);

struct Context {
    QAbstractItemModel *model = nullptr; // the class table; the edit's text is in the cell already
    const My_table *view = nullptr;
    QStringList periodTexts;
    bool sounderConfigMode = false;
};

struct Edit {
    enum Outcome {
        None,     // no command
        Queue,    // onto the command stack
        SendNow,  // handed to the monitor at once (a sounder mode read in configuration mode)
        Rejected, // the values do not go together: the cell goes back
    };
    Outcome outcome = None;
    CommandRecord record;
    // The sounder mode a working-time edit named; -1 when none.
    int sounderSubAddress = -1;
};

// The command of an edit of a cell to the text. The sounder's mode edit
// writes its working time column as well.
Edit build(int deviceClass, int row, int column, const QString &text, const Context &context);

} // namespace ParameterEdits

#endif // PARAMETEREDITS_H
