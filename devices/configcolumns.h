#ifndef CONFIGCOLUMNS_H
#define CONFIGCOLUMNS_H

#include <QVector>

// Column layout of the configuration page's tables: five class tables
// (index = device class) and the common table (index 5). The monitor, the
// cell editors and the reply handlers all address cells by these numbers.
namespace ConfigColumns {

constexpr int TableCount = 6;
constexpr int CommonTable = 5;
constexpr int RowCount = 124; // row = channel - 1; common table: address - 1

// Columns every class table has.
enum : int {
    Address = 0,          // network address, in every row the device occupies
    Serial = 1,
    ChannelAddress = 2,
    Name = 3,             // device type name from the type list
    ClassVersionType = 4, // begins with the class digit
    Characteristic = 5,
    // Columns 6 to 10 of classes 0, 1, 2 and 4; class 3 moves some, see below.
    Period = 6,           // one of the session-period texts
    Sessions = 7,
    ControlPeriod = 8,
    Signal = 9,
    Coding = 10,
    Identification = 11,
};

namespace System {
enum : int { Status = 12 };
}
namespace Sensor {
enum : int { IndicationEnable = 12, SoundIndication = 13, SoundEnable = 14, Guard = 15, Status = 16, Threshold = 17 };
}
namespace Actuator {
enum : int { Status = 12, Mode = 13, WorkTime = 14, ActivePhase = 15, PassivePhase = 16 };
}
namespace Interface {
// Columns 6 to 8 exist but stay hidden and unnamed.
enum : int { Signal = 9, Coding = 10, Status = 11 };
}
namespace Analog {
enum : int { IndicationEnable = 12, SoundIndication = 13, SoundEnable = 14, Guard = 15, Status = 16,
             UpperThreshold = 17, LowerThreshold = 18 };
}
namespace Common {
enum : int { Name = 0, Class = 1, ChannelAddress = 2, Serial = 3, Period = 4, Sessions = 5, ControlPeriod = 6,
             Alarm = 7, Signal = 8 };
}

// Header and tool tip are source texts of the "SensorsBind" translation
// context; a null tool tip means none.
struct Column {
    const char *header = "";
    const char *toolTip = nullptr;
    int width = 80;
    bool hidden = false;
};

QVector<Column> columns(int table);
int columnCount(int table);
// The column drawn as the countdown bar of a running transfer.
int statusColumn(int deviceClass);

} // namespace ConfigColumns

#endif // CONFIGCOLUMNS_H
