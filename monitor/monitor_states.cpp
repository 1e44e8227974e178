// The state decoders: the three state bytes S1, S2, S3 of a device, from a
// poll event record or a state answer, become cell colours and texts of the
// monitor's class tables, switch texts of the configuration page and events.
// State answers repaint as poll records do; the logger drops their events,
// so the journal is fed by the poll records only, and each record is
// judged against the cells as the records left them.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/answerdecoding.h"
#include "monitor/commandset.h"
#include "monitor/staterules.h"

#include <QColor>
#include <QList>

namespace {

// Where a state byte's condition bit shows and what it logs.
struct ConditionBit {
    enum Kind {
        Plain,       // set rule
        Once,        // set rule variant B: a red cell is never raised again
        ContactLost, // set rule; skipped while edits are pending, and greys the
                     // configuration row's session period while the device is lost
    };
    int byte;              // 2 for S2, 3 for S3
    quint8 mask;
    int column;            // in the monitor's class table
    const char *prefix;    // the set and clear texts follow it without a blank; may be null
    const char *setText;
    const char *clearText;
    const char *cellText;  // shown while set, cleared on restore; null for none
    Kind kind;
};

// A switch of the configuration row: "вкл" while its S3 bit is set. A mask
// of 0 is a switch the device never reports on: it always reads "выкл".
struct SwitchColumn {
    int column;
    quint8 mask;
};

constexpr char kIdentification[] = QT_TRANSLATE_NOOP("Monitor", "Индикация опознавания");
constexpr char kSwitchOn[] = QT_TRANSLATE_NOOP("Monitor", "вкл");
constexpr char kSwitchOff[] = QT_TRANSLATE_NOOP("Monitor", "выкл");
constexpr char kLineRestored[] = QT_TRANSLATE_NOOP("Monitor", "Восстановление");

constexpr ConditionBit kContactLost{2, 0x08, 0, nullptr, QT_TRANSLATE_NOOP("Monitor", "Авария"),
                                    QT_TRANSLATE_NOOP("Monitor", "Подключение"), nullptr,
                                    ConditionBit::ContactLost};
constexpr ConditionBit kReservePower{2, 0x10, 4, nullptr, QT_TRANSLATE_NOOP("Monitor", "Неисправность РП"),
                                     QT_TRANSLATE_NOOP("Monitor", "Норма РП"), nullptr, ConditionBit::Plain};
constexpr ConditionBit kMainPower{2, 0x20, 3, nullptr, QT_TRANSLATE_NOOP("Monitor", "Неисправность ОП"),
                                  QT_TRANSLATE_NOOP("Monitor", "Норма ОП"), nullptr, ConditionBit::Plain};
constexpr ConditionBit kLid{2, 0x40, 2, nullptr, QT_TRANSLATE_NOOP("Monitor", "Вскрыт"),
                            QT_TRANSLATE_NOOP("Monitor", "Закрыт"), nullptr, ConditionBit::Plain};
constexpr ConditionBit kIdentificationOn{3, 0x40, 6, kIdentification, QT_TRANSLATE_NOOP("Monitor", "включена "),
                                         QT_TRANSLATE_NOOP("Monitor", "выключена "), nullptr, ConditionBit::Plain};
constexpr ConditionBit kExtraPower{2, 0x04, 5, nullptr,
                                   QT_TRANSLATE_NOOP("Monitor", "Неисправность дополнительного питания"),
                                   QT_TRANSLATE_NOOP("Monitor", "Норма дополнительного питания"), nullptr,
                                   ConditionBit::Plain};

constexpr ConditionBit once(ConditionBit bit)
{
    bit.kind = ConditionBit::Once;
    return bit;
}

// Each list is in the order the events of one report are logged.
const ConditionBit kSystemBits[] = {kContactLost, kReservePower, kMainPower, kLid, kIdentificationOn};
const ConditionBit kSensorBits[] = {
    kContactLost, kReservePower, kMainPower, kLid,
    // The dust cell carries its event text: dust is logged once while it lasts.
    {2, 0x04, 5, nullptr, QT_TRANSLATE_NOOP("Monitor", "Запыление"),
     QT_TRANSLATE_NOOP("Monitor", "Запыление устранено"), QT_TRANSLATE_NOOP("Monitor", "Запыление"),
     ConditionBit::Plain},
    kIdentificationOn,
};
const ConditionBit kActuatorBits[] = {
    kContactLost, kReservePower, kMainPower, once(kLid),
    // The cell text is not the event text, so the fault is logged with every
    // report that carries it.
    {2, 0x04, 5, nullptr, kExtraPower.setText, kExtraPower.clearText, QT_TRANSLATE_NOOP("Monitor", "неиспр."),
     ConditionBit::Plain},
    once(kIdentificationOn),
};
const ConditionBit kInterfaceBits[] = {kExtraPower, kContactLost, kReservePower, kMainPower, kIdentificationOn};
const ConditionBit kAnalogBits[] = {kContactLost, kReservePower, kMainPower, kLid, kIdentificationOn};

namespace Cfg = ConfigColumns;

const SwitchColumn kSystemSwitches[] = {{Cfg::Coding, 0x08}, {Cfg::Identification, 0x40}};
const SwitchColumn kSensorSwitches[] = {
    {Cfg::Coding, 0x08},
    {Cfg::Identification, 0x40},
    {Cfg::Sensor::IndicationEnable, 0x80},
    {Cfg::Sensor::SoundIndication, 0x20},
    {Cfg::Sensor::SoundEnable, 0x10},
    {Cfg::Sensor::Guard, 0x01},
};
const SwitchColumn kActuatorSwitches[] = {{Cfg::Coding, 0x08}, {Cfg::Identification, 0x40}};
// Interface devices report their identification indication (S3 bit 6) as
// well, which would go into column 12; their table has columns 0 to 11 only
// (11 is the status bar), so that write is dropped rather than a column
// added. The cell helpers would ignore it anyway.
const SwitchColumn kInterfaceSwitches[] = {{Cfg::Interface::Coding, 0x08}};
const SwitchColumn kAnalogSwitches[] = {
    {Cfg::Coding, 0x08},
    {Cfg::Identification, 0x40},
    {Cfg::Analog::IndicationEnable, 0x80},
    {Cfg::Analog::SoundIndication, 0x20},
    {Cfg::Analog::SoundEnable, 0x10},
    // "Охрана" reads "выкл" for every analog device: no state bit stands for it.
    {Cfg::Analog::Guard, 0x00},
};

// Column 4 of a class-1 sensor with a detection threshold, in the layout the
// reply handlers write: class, two blanks, "|", two blanks, version, line
// break, " 0x" and the type.
QString thresholdSensorType()
{
    return QStringLiteral("1  |  4\n 0x31");
}

// One decoder run: the device class, its two tables and the monitor that
// logs. The configuration table is null without a configuration page; the
// cell helpers then ignore every write to it.
struct StateRun {
    Monitor &monitor;
    SensorsBind *page;
    int deviceClass;
    QStandardItemModel *stateTable;
    QStandardItemModel *configTable;
    // Set for the answer to a state query, clear for a poll record.
    bool stateAnswer;
    StateRules::AnsweredCells &answeredCells;
    // The user dropped the alarms the alarm memory kept: the refresh that
    // follows turns their cells white, and their restorations are logged
    // already. Those repaints are no news a record still has to bring.
    bool droppingAlarms;

    StateRun(Monitor &m, SensorsBind *p, int k, bool answer, StateRules::AnsweredCells &cells)
        : monitor(m), page(p), deviceClass(k), stateTable(m.stateModel(k)),
          configTable(p ? p->tableModel(k) : nullptr), stateAnswer(answer), answeredCells(cells),
          droppingAlarms(m.ui->checkAlarm->isChecked() && !m.alarmMemory)
    {
    }

    // Every rule on a condition cell goes through here (see AnsweredCells).
    template<typename Rule>
    bool apply(int row, int column, Rule rule) const
    {
        if (stateAnswer)
            return droppingAlarms ? rule() : answeredCells.answer(stateTable, deviceClass, row, column, rule);
        answeredCells.putBack(stateTable, deviceClass, row, column);
        return rule();
    }

    bool editsPending() const { return page && page->editsPending; }

    void log(const QString &text, int channel) const
    {
        monitor.logEvent(text, channel, deviceClass, true, -1);
    }

    QString text(const char *source, const char *prefix = nullptr) const
    {
        return monitor.translated(source, prefix);
    }

    // The monitor shows channels up to its table's row count only; any other
    // channel (0, 121 and above, a corrupt byte) is no device it knows, and
    // decoding one would write switch texts into a free configuration row.
    bool knowsChannel(int channel) const { return TableCells::contains(stateTable, channel - 1, 0); }
};

// S1, S2 and S3 must all be there: an answer of a bare status, or one that
// is cut short, says nothing of a device's state, and a missing byte read
// as 0 would paint every condition as ended.
bool hasStateBytes(const FrameView &answer)
{
    return answer.hasData(3);
}

// The channels a report stands for: every channel of a device of up to four
// channels, each under its own number. Rows without an address all match
// each other; more than four is no device, so only the reported channel.
QList<int> deviceChannels(const StateRun &run, int channel)
{
    if (!run.page || !run.page->tableModel(run.deviceClass))
        return {channel};
    const QByteArray channels = run.page->channelsOfDevice(run.deviceClass, channel - 1);
    if (channels.size() > 4)
        return {channel};
    QList<int> list;
    for (char c : channels)
        list.append(quint8(c));
    return list;
}

// Background columns of the configuration row that grey out while the
// device is lost: the thresholds of the devices that have them.
QList<int> lostDeviceColumns(const StateRun &run, int row)
{
    switch (run.deviceClass) {
    case DeviceClass::Sensor:
        if (TableCells::text(run.configTable, row, Cfg::ClassVersionType) == thresholdSensorType())
            return {Cfg::Sensor::Threshold};
        return {};
    case DeviceClass::Analog:
        return {Cfg::Analog::UpperThreshold, Cfg::Analog::LowerThreshold};
    default:
        return {};
    }
}

void applyContactLost(const StateRun &run, const ConditionBit &bit, int channel, bool set)
{
    const int row = channel - 1;
    const bool alarmMemory = run.monitor.alarmMemory;
    if (set) {
        const QString text = run.text(bit.setText);
        if (!run.apply(row, bit.column, [&] { return StateRules::raise(run.stateTable, row, bit.column, text); }))
            return;
        run.log(text, channel);
        TableCells::setValue(run.configTable, row, Cfg::Period, QColor(Qt::gray), Qt::ForegroundRole);
        for (int column : lostDeviceColumns(run, row))
            TableCells::setBackground(run.configTable, row, column, QColor(Qt::gray));
        return;
    }
    if (!run.apply(row, bit.column,
                   [&] { return StateRules::restore(run.stateTable, row, bit.column, alarmMemory); }))
        return;
    if (!alarmMemory) {
        TableCells::setValue(run.configTable, row, Cfg::Period, QColor(Qt::black), Qt::ForegroundRole);
        for (int column : lostDeviceColumns(run, row))
            TableCells::setBackground(run.configTable, row, column, QColor(Qt::white));
    }
    run.log(run.text(bit.clearText), channel);
}

template<size_t N>
void applyConditions(const StateRun &run, int channel, quint8 s2, quint8 s3, const ConditionBit (&bits)[N])
{
    const int row = channel - 1;
    const bool alarmMemory = run.monitor.alarmMemory;
    for (const ConditionBit &bit : bits) {
        const bool set = ((bit.byte == 2 ? s2 : s3) & bit.mask) != 0;
        if (bit.kind == ConditionBit::ContactLost) {
            // While the user edits the configuration its cells are the
            // user's; a lost device would grey cells being edited.
            if (!run.editsPending())
                applyContactLost(run, bit, channel, set);
            continue;
        }
        if (set) {
            const QString text = run.text(bit.setText, bit.prefix);
            const bool raised = run.apply(row, bit.column, [&] {
                return bit.kind == ConditionBit::Once
                           ? StateRules::raiseOnce(run.stateTable, row, bit.column, text)
                           : StateRules::raise(run.stateTable, row, bit.column, text, run.text(bit.cellText));
            });
            if (raised)
                run.log(text, channel);
        } else if (run.apply(row, bit.column, [&] {
                       return StateRules::restore(run.stateTable, row, bit.column, alarmMemory,
                                                  bit.cellText != nullptr);
                   })) {
            run.log(run.text(bit.clearText, bit.prefix), channel);
        }
    }
}

template<size_t N>
void writeSwitches(const StateRun &run, int channel, quint8 s3, const SwitchColumn (&switches)[N])
{
    if (run.editsPending())
        return;
    const QString on = run.text(kSwitchOn);
    const QString off = run.text(kSwitchOff);
    for (const SwitchColumn &s : switches)
        TableCells::setText(run.configTable, channel - 1, s.column, (s3 & s.mask) ? on : off);
}

// The condition's text is untranslated; null is normal.
void applyLineState(const StateRun &run, int channel, const char *conditionText)
{
    const int row = channel - 1;
    const QString condition = run.text(conditionText);
    if (run.apply(row, 1, [&] { return StateRules::lineState(run.stateTable, row, 1, condition, run.monitor.alarmMemory); }))
        run.log(condition.isEmpty() ? run.text(kLineRestored) : condition, channel);
}

} // namespace

void Monitor::decodeSensorState(int channel, const FrameView &answer)
{
    const StateRun run(*this, sensorsBind, DeviceClass::Sensor, stateAnswerInDispatch, answeredCells);
    if (!run.knowsChannel(channel) || !hasStateBytes(answer))
        return;
    const quint8 s1 = answer.data(1), s2 = answer.data(2), s3 = answer.data(3);

    applyLineState(run, channel, Decode::lineStateText(s1 & 0x03));
    for (int c : deviceChannels(run, channel)) {
        applyConditions(run, c, s2, s3, kSensorBits);
        writeSwitches(run, c, s3, kSensorSwitches);
    }
}

void Monitor::decodeActuatorState(int channel, const FrameView &answer)
{
    const StateRun run(*this, sensorsBind, DeviceClass::Actuator, stateAnswerInDispatch, answeredCells);
    if (!run.knowsChannel(channel) || !hasStateBytes(answer))
        return;
    const quint8 s1 = answer.data(1), s2 = answer.data(2), s3 = answer.data(3);
    const int row = channel - 1;

    applyLineState(run, channel, Decode::lineStateText(s1 & 0x03));

    // The reported mode fills an empty mode column only: after a confirmed
    // write the column holds what the user chose, and in configuration mode
    // the mode is edited, not shown.
    if (sensorsBind && !modeWritten && !sensorsBind->isVexilConfigMode()
        && TableCells::text(run.configTable, row, Cfg::Actuator::Mode).isEmpty())
        StateRules::writeModeText(run.configTable, row, Decode::modeText((s1 >> 4) & 0x0F));

    // A state report carries no working time. Like the mode this is not held
    // back by pending edits: the column is no switch the user edits here.
    TableCells::setText(run.configTable, row, Cfg::Actuator::WorkTime, QString());
    TableCells::setBackground(run.configTable, row, Cfg::Actuator::WorkTime, QColor(Qt::gray));

    for (int c : deviceChannels(run, channel)) {
        applyConditions(run, c, s2, s3, kActuatorBits);
        writeSwitches(run, c, s3, kActuatorSwitches);
    }
}

void Monitor::translateVexilMode(int row, int mode)
{
    if (!sensorsBind || sensorsBind->isVexilConfigMode())
        return;
    StateRules::writeModeText(sensorsBind->tableModel(DeviceClass::Actuator), row, Decode::modeText(mode));
}

void Monitor::decodeInterfaceState(int channel, const FrameView &answer)
{
    const StateRun run(*this, sensorsBind, DeviceClass::Interface, stateAnswerInDispatch, answeredCells);
    if (!run.knowsChannel(channel) || !hasStateBytes(answer))
        return;
    const quint8 s1 = answer.data(1), s2 = answer.data(2), s3 = answer.data(3);
    const int row = channel - 1;
    const QString pressed = QString::number(s1, 16);

    // For a state answer the button is taken only when the alarm column shows
    // a text other than the pressed code. No decoder writes that column, so
    // in practice buttons come from poll records alone.
    const QString alarmText = TableCells::text(run.stateTable, row, 1);
    const bool stateAnswer = answered.command == Command::interfaceCommand(Command::StateQuery);
    if (!stateAnswer || (!alarmText.isEmpty() && alarmText != pressed)) {
        TableCells::setText(run.stateTable, row, 9, pressed);
        const QString button = Decode::buttonText(s1);
        if (s1 != 0) {
            // A keyfob's long press asks for its analog data instead of an
            // event. The test reads the column that shows the signal level,
            // so no device passes it today.
            const bool keyfob = TableCells::text(run.stateTable, row, 7) == QStringLiteral("ТЛ-ЗВ");
            if (!keyfob)
                run.log(button, channel);
            else if (s1 & 0x80)
                classThreeAsk = true;
        }
        if (sensorsBind) {
            const int address = TableCells::text(run.configTable, row, Cfg::Address).toInt();
            TableCells::setText(sensorsBind->tableModel(Cfg::CommonTable), address - 1, Cfg::Common::Alarm, button);
        }
        classThreeLevelEvent = true;
    }

    applyConditions(run, channel, s2, s3, kInterfaceBits);
    writeSwitches(run, channel, s3, kInterfaceSwitches);
}

void Monitor::decodeAnalogState(int channel, const FrameView &answer)
{
    const StateRun run(*this, sensorsBind, DeviceClass::Analog, stateAnswerInDispatch, answeredCells);
    if (!run.knowsChannel(channel) || !hasStateBytes(answer))
        return;
    // A row without a network address is no bound device. Without a
    // configuration page there is no address to check: the monitor's cells
    // are still kept.
    if (sensorsBind && TableCells::text(run.configTable, channel - 1, Cfg::Address).toInt() <= 0)
        return;
    const quint8 s1 = answer.data(1), s2 = answer.data(2), s3 = answer.data(3);

    applyLineState(run, channel, Decode::analogConditionText(s1 & 0x0F));
    for (int c : deviceChannels(run, channel)) {
        applyConditions(run, c, s2, s3, kAnalogBits);
        writeSwitches(run, c, s3, kAnalogSwitches);
    }
}

void Monitor::decodeSystemState(int channel, const FrameView &answer)
{
    const StateRun run(*this, sensorsBind, DeviceClass::System, stateAnswerInDispatch, answeredCells);
    if (!run.knowsChannel(channel) || !hasStateBytes(answer))
        return;
    const quint8 s1 = answer.data(1), s2 = answer.data(2), s3 = answer.data(3);

    applyLineState(run, channel, Decode::lineStateText(s1 & 0x03));
    applyConditions(run, channel, s2, s3, kSystemBits);
    writeSwitches(run, channel, s3, kSystemSwitches);
}
