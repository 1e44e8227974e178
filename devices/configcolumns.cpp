/*
 * Builds the column layouts of the configuration page's tables: header, tool tip, width and a flag
 * for each column, in table order. Requests enter through columns(), which picks the common
 * table's list or that of one device class; columnCount() measures the same list. Nothing is
 * cached, so each call builds a new list. A column's place in its list is its index, so the lists
 * and the index constants that statusColumn() returns have to change together.
 */
#include "devices/configcolumns.h"

#include "devices/deviceclass.h"

#include <QtGlobal>

namespace ConfigColumns {

namespace {

// Expands to the bare literal, so the lists hold source strings; a later translation lookup has to
// use the same "SensorsBind" context.
#define H(text) QT_TRANSLATE_NOOP("SensorsBind", text)

const char *const sessionsToolTip =
    H("Допустимое количество пропущенных сеансов связи\n в одном периоде контроля");

QVector<Column> classColumns(int deviceClass)
{
    // Column 0 starts with a Latin "C": the header has always been written so.
    QVector<Column> c = {
        {H("Cетевой\nадрес"), nullptr, 60, false},
        {H("Серийный\nномер"), nullptr, 80, true},
        {H("Адрес\nканала"), nullptr, 80, true},
        {H("Имя"), nullptr, 80, false},
        {H("Класс\nВерсия | тип"), nullptr, 80, false},
        {H("Характеристика"), nullptr, 100, false},
    };
    // The three blank columns fill places 6 to 8, which keeps the signal and data coding columns
    // at 9 and 10 as in the other classes. Status then takes 11, and the early return skips the
    // shared columns below.
    if (deviceClass == DeviceClass::Interface) {
        c << Column{"", nullptr, 80, true} << Column{"", nullptr, 80, true} << Column{"", nullptr, 80, true}
          << Column{H("Сигнал"), nullptr, 60, false}
          << Column{H("Кодирование\nданных"), nullptr, 85, false}
          << Column{H("Статус"), nullptr, 80, false};
        return c;
    }

    const bool wideFlags = deviceClass == DeviceClass::System || deviceClass == DeviceClass::Actuator;
    // These six take places 6 to 11, so the first column a class adds in the switch gets index 12.
    c << Column{H("Период\nсвязи"), nullptr, 60, false}
      << Column{H("Допустимое\nчисло пропусков"), sessionsToolTip, 100, false}
      << Column{H("Период\nконтроля"), nullptr, 65, false}
      << Column{H("Сигнал"), nullptr, 60, false}
      << Column{H("Кодирование\nданных"), nullptr, deviceClass == DeviceClass::Actuator ? 85 : 80, false}
      << Column{deviceClass == DeviceClass::System ? H("Индикация\nопознования") : H("Индикация\nопознавания"),
                nullptr, wideFlags ? 85 : 75, false};

    switch (deviceClass) {
    case DeviceClass::System:
        c << Column{H("Статус"), nullptr, 60, false};
        break;
    case DeviceClass::Sensor:
    case DeviceClass::Analog:
        c << Column{H("Разрешить\nиндикацию"), H("Разрешить встроенную индикацию состояния"), 75, false}
          << Column{H("Звуковая\nиндикация"), nullptr, 70, false}
          << Column{H("РЗИ"), H("Разрешить встроенную звуковую индикацию"), 50, false}
          << Column{H("Охрана"), nullptr, 50, false}
          << Column{H("Статус"), nullptr, 60, false};
        // Thresholds come after the status column, which therefore stays at 16 for both classes:
        // one threshold makes 18 columns, the analog pair 19.
        if (deviceClass == DeviceClass::Sensor) {
            c << Column{H("Порог\nобнаружения"), nullptr, 80, false};
        } else {
            c << Column{H("ВПС"), H("Верхний порог срабатывания"), 80, false}
              << Column{H("НПС"), H("Нижний порог срабатывания"), 80, false};
        }
        break;
    case DeviceClass::Actuator:
        // The phase columns belong to the sounder configuration mode and are
        // shown only while it is on.
        c << Column{H("Статус"), nullptr, 60, false}
          << Column{H("Режим\nработы"), nullptr, 100, false}
          << Column{H("Время\nработы"), H("Время работы режима"), 100, false}
          << Column{H("АФ"), H("Длительность активной фазы режима"), 80, true}
          << Column{H("ПФ"), H("Длительность пассивной фазы режима"), 80, true};
        break;
    default:
        break;
    }
    return c;
}

QVector<Column> commonColumns()
{
    // Plain headers double as their own tool tips; the two English headers
    // are left to the translation.
    return {
        {H("Имя"), H("Имя"), 80, false},
        {H("Класс"), H("Класс"), 80, true},
        {H("Адрес\nканала"), H("Адрес\nканала"), 80, true},
        {H("Серийный\nномер"), H("Серийный\nномер"), 80, false},
        {H("Connection\nPeriod"), H("Период\nсвязи"), 80, false},
        {H("Dropped\nsessions"), sessionsToolTip, 80, false},
        {H("Период\nконтроля"), H("Период\nконтроля"), 80, false},
        {H("Тревога"), H("Тревога"), 80, false},
        {H("Сигнал"), H("Сигнал"), 80, false},
    };
}

#undef H

} // namespace

// The common table is tested first, so its number need not lie within the device class range. An
// unknown number gives an empty list.
QVector<Column> columns(int table)
{
    if (table == CommonTable)
        return commonColumns();
    if (table < 0 || table >= DeviceClass::Count)
        return {};
    return classColumns(table);
}

// Counting the built list keeps the number in step with the layout; an unknown table gives 0.
int columnCount(int table)
{
    return int(columns(table).size());
}

int statusColumn(int deviceClass)
{
    switch (deviceClass) {
    case DeviceClass::System:
        return System::Status;
    case DeviceClass::Sensor:
        return Sensor::Status;
    case DeviceClass::Actuator:
        return Actuator::Status;
    case DeviceClass::Interface:
        return Interface::Status;
    case DeviceClass::Analog:
        return Analog::Status;
    default:
        // No such class, so no status column: check for -1 before using the result as an index.
        return -1;
    }
}

} // namespace ConfigColumns
