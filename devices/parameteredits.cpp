/*
 * Turns the edited text of a class-table cell into the command that writes it to the device. The
 * edit enters through build, which drops cells that are not handled and passes the rest to one
 * builder per device class; Sensor and Analog share one. A builder starts from baseRecord, fills
 * in operation, value bytes and length, and returns the record through queued or rejected, while a
 * default Edit means no command. Values that travel together, such as two thresholds, are read
 * back from the model, so the new text must be in the cell before build is called.
 */
#include "devices/parameteredits.h"

#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/rowbytes.h"
#include "devices/tablecells.h"
#include "monitor/answerdecoding.h"
#include "monitor/commandset.h"

#include <QCoreApplication>
#include <QDebug>

namespace ParameterEdits {

namespace {

// The lookup runs on every call, so texts are compared in their translated wording; an editor has
// to offer the same translations for a match.
QString tr(const char *text)
{
    return QCoreApplication::translate("Delegate", text);
}

// Working-time codes, in the order of durationTexts().
const int kDurationCodes[] = {0, 1, 2, 3, 6, 30, 60};

namespace Cfg = ConfigColumns;

// The common start of each builder: the one-based channel in payload[0] and room for one value
// byte, hence length 2. A builder that sends more bytes must raise the length itself.
CommandRecord baseRecord(int deviceClass, int row)
{
    CommandRecord r;
    r.deviceClass = deviceClass;
    r.channel = row + 1;
    r.payload[0] = quint8(row + 1);
    r.length = 2;
    return r;
}

// The period byte of the row: sessions in the high nibble, the period
// code in the low one. -1 when the row holds no period the editor offers.
int periodByte(const Context &context, int row)
{
    // Device answers paint a row's cells white, so a gray address cell means that no device is
    // listed on this channel.
    if (TableCells::hasBackground(context.model, row, Cfg::Address, QColor(Qt::gray)))
        return -1;
    const int index = RowBytes::periodIndex(TableCells::text(context.model, row, Cfg::Period), context.periodTexts);
    if (index < 0)
        return -1;
    // The index above only proves that the text is a known period; the value itself comes from the
    // row's bytes, and both byte 4 and byte 5 must be there.
    const QByteArray bytes = rowToBytes(row, context.model, context.view, context.periodTexts);
    if (bytes.size() < 6)
        return -1;
    // Byte 4 counts periods from 0 while the device's code counts from 1. With 5 in byte 5 and 3
    // in byte 4 this gives 0x54, which decodeConfigurationAnswer splits back into 5 sessions and
    // code 4.
    return ((quint8(bytes.at(5)) & 0x0F) << 4) | ((quint8(bytes.at(4)) + 1) & 0x0F);
}

// The period byte of the row into the payload at the index; false when the
// row has none.
bool putPeriodByte(const Context &context, int row, CommandRecord &record, int index)
{
    // The sign is tested before narrowing, since -1 as a quint8 would go out as 0xFF. On failure
    // the payload stays untouched.
    const int value = periodByte(context, row);
    if (value < 0)
        return false;
    record.payload[size_t(index)] = quint8(value);
    return true;
}

// The operation a switch column writes, for classes 1 and 4.
quint8 switchOperation(int column)
{
    // The 0 for other columns doubles as "not a switch column": sensorOrAnalogEdit tests it and
    // goes on to the thresholds.
    switch (column) {
    case Cfg::Coding: return Command::WriteDataCoding;
    case Cfg::Identification: return Command::WriteIdentification;
    case Cfg::Sensor::IndicationEnable: return Command::WriteIndication;
    case Cfg::Sensor::SoundIndication: return Command::WriteSound;
    case Cfg::Sensor::SoundEnable: return Command::WriteBuiltInSound;
    case Cfg::Sensor::Guard: return Command::WriteGuard;
    default: return 0;
    }
}

Edit queued(const CommandRecord &record)
{
    Edit edit;
    edit.outcome = Edit::Queue;
    edit.record = record;
    return edit;
}

Edit rejected()
{
    Edit edit;
    edit.outcome = Edit::Rejected;
    return edit;
}

Edit systemEdit(int row, int column, const QString &text, const Context &context)
{
    CommandRecord r = baseRecord(DeviceClass::System, row);
    r.command = Command::System;
    // System records are laid out differently: the operation takes payload[0], where baseRecord
    // put the channel, the channel moves to payload[1] and the value follows in payload[2].
    r.payload[1] = quint8(row + 1);
    r.length = 3;
    switch (column) {
    case Cfg::Period:
    case Cfg::Sessions:
        r.payload[0] = Command::WritePeriod;
        return putPeriodByte(context, row, r, 2) ? queued(r) : rejected();
    case Cfg::Coding:
    case Cfg::Identification:
        r.payload[0] = column == Cfg::Coding ? Command::WriteDataCoding : Command::WriteIdentification;
        r.payload[2] = text == offText() ? 0 : 1;
        return queued(r);
    default:
        return {};
    }
}

Edit sensorOrAnalogEdit(int deviceClass, int row, int column, const QString &text, const Context &context)
{
    CommandRecord r = baseRecord(deviceClass, row);
    const quint8 base = Command::classBase(deviceClass);
    // Sessions and period share one byte, so an edit of either column sends both.
    if (column == Cfg::Period || column == Cfg::Sessions) {
        r.command = base | Command::WritePeriod;
        return putPeriodByte(context, row, r, 1) ? queued(r) : rejected();
    }
    if (const quint8 operation = switchOperation(column)) {
        r.command = base | operation;
        r.payload[1] = quint8(onOffValue(text));
        return queued(r);
    }
    if (deviceClass == DeviceClass::Sensor && column == Cfg::Sensor::Threshold) {
        r.command = base | Command::WriteThreshold;
        r.payload[1] = quint8(sensorThresholdCode(text, isFurtherChannel(context.model, row)));
        return queued(r);
    }
    if (deviceClass == DeviceClass::Analog
        && (column == Cfg::Analog::UpperThreshold || column == Cfg::Analog::LowerThreshold)) {
        // One command carries both thresholds, so editing one sends the other again from its cell.
        // Equal values are turned down as well as crossed ones.
        const int upper = TableCells::number(context.model, row, Cfg::Analog::UpperThreshold);
        const int lower = TableCells::number(context.model, row, Cfg::Analog::LowerThreshold);
        if (lower >= upper)
            return rejected();
        const std::array<quint8, 2> u = encodeSigned16(upper);
        const std::array<quint8, 2> l = encodeSigned16(lower);
        r.command = base | Command::WriteThreshold;
        // Upper 123 and lower -53 leave as 01 23 80 53 after the channel byte, five bytes in all.
        r.payload[1] = u[0];
        r.payload[2] = u[1];
        r.payload[3] = l[0];
        r.payload[4] = l[1];
        r.length = 5;
        return queued(r);
    }
    return {};
}

// A mode text as a number when it is one, else its code.
int modeOf(const QString &text, int base)
{
    // toInt gives 0 for a text that is no number, which sends mode texts on to modeToCode. The
    // base matters only for digits: an edited text is read as decimal, the Mode cell as
    // hexadecimal.
    const int value = text.toInt(nullptr, base);
    return value != 0 ? value : modeToCode(text);
}

Edit actuatorEdit(int row, int column, const QString &text, const Context &context)
{
    namespace Col = Cfg::Actuator;
    CommandRecord r = baseRecord(DeviceClass::Actuator, row);
    const quint8 base = Command::Class2Base;
    switch (column) {
    case Cfg::Period:
    case Cfg::Sessions:
        r.command = base | Command::WritePeriod;
        return putPeriodByte(context, row, r, 1) ? queued(r) : rejected();
    case Cfg::Coding:
        r.command = base | Command::WriteDataCoding;
        r.payload[1] = quint8(onOffValue(text));
        return queued(r);
    case Cfg::Identification:
        r.command = base | Command::WriteIdentification;
        r.payload[1] = quint8(onOffValue(text));
        r.payload[2] = 0;
        r.length = 3;
        return queued(r);
    case Col::Mode: {
        const int mode = modeOf(text, 10);
        if (context.sounderConfigMode) {
            // In configuration mode a mode is chosen to read its phases.
            r.command = base | Command::ReadThreshold;
            // Returning here keeps the working time cell as it is, and baseRecord's length of 2
            // already fits channel and mode.
            r.payload[1] = quint8(mode);
            Edit edit = queued(r);
            edit.outcome = Edit::SendNow;
            return edit;
        }
        // A mode that is on runs without a time limit until one is chosen.
        if (mode != 0) {
            // The first duration text has code 0, the same value as payload[2] below, so the table
            // shows what the command sets.
            TableCells::setText(context.model, row, Col::WorkTime, durationTexts().at(0));
            TableCells::setBackground(context.model, row, Col::WorkTime, QColor(Qt::white));
        } else {
            TableCells::setText(context.model, row, Col::WorkTime, QString());
            TableCells::setBackground(context.model, row, Col::WorkTime, QColor(Qt::gray));
        }
        r.command = base | Command::WriteMode;
        r.payload[1] = quint8(mode);
        r.payload[2] = 0;
        r.length = 3;
        return queued(r);
    }
    case Col::WorkTime: {
        // WriteMode carries mode and working time together, so a change of time has to repeat the
        // mode shown in the row.
        const int mode = modeOf(TableCells::text(context.model, row, Col::Mode), 16);
        r.command = base | Command::WriteMode;
        r.payload[1] = quint8(mode);
        r.payload[2] = quint8(durationToCode(text));
        r.length = 3;
        Edit edit = queued(r);
        edit.sounderSubAddress = mode;
        return edit;
    }
    case Col::ActivePhase:
    case Col::PassivePhase: {
        const int other = column == Col::ActivePhase ? Col::PassivePhase : Col::ActivePhase;
        // Division drops the remainder: 250 becomes 2.
        const int edited = text.toInt() / 100;
        const int kept = TableCells::number(context.model, row, other) / 100;
        const int active = column == Col::ActivePhase ? edited : kept;
        const int passive = column == Col::ActivePhase ? kept : edited;
        // The low byte is tested because only that is sent: 50 gives 0, and 25600 gives 256, whose
        // low byte is 0 too. Either phase being zero rejects the edit.
        if ((active & 0xFF) == 0 || (passive & 0xFF) == 0)
            return rejected();
        // Hundreds of milliseconds in binary; the device reports them back
        // in BCD.
        r.command = base | Command::WriteThreshold;
        r.payload[1] = quint8(modeToCode(TableCells::text(context.model, row, Col::Mode)));
        r.payload[2] = quint8(active);
        r.payload[3] = quint8(passive);
        r.length = 4;
        return queued(r);
    }
    default:
        return {};
    }
}

Edit interfaceEdit(int row, int column, const QString &text)
{
    CommandRecord r = baseRecord(DeviceClass::Interface, row);
    if (column == Cfg::Interface::Coding)
        r.command = Command::Class3Base | Command::WriteDataCoding;
    else if (column == 12)
        r.command = Command::Class3Base | Command::WriteIdentification;
    else
        return {};
    // The text must match the on or off text exactly here, whereas onOffValue only looks for the
    // on text within it.
    r.payload[1] = quint8(radioConvert(text));
    return queued(r);
}

} // namespace

QString onText()
{
    return tr("вкл");
}

QString offText()
{
    return tr("выкл");
}

QStringList modeTexts()
{
    // The wording comes from the answer decoder and a text's position is its code; modeToCode
    // relies on both.
    QStringList texts;
    for (int code = 0; code <= 5; ++code)
        texts << Decode::modeText(code);
    return texts;
}

QStringList durationTexts()
{
    // Positions pair with kDurationCodes, so a text added, removed or moved here needs the same
    // change there. "5 мин" at index 5 gives 30.
    return {tr("без ограничений"), tr("10 с"), tr("20 с"), tr("30 с"), tr("1 мин"), tr("5 мин"), tr("10 мин")};
}

int modeToCode(const QString &text)
{
    const int code = int(modeTexts().indexOf(text));
    if (code >= 0)
        return code;
    const int value = text.toInt();
    return value != 0 ? value : -1;
}

int durationToCode(const QString &text)
{
    const int index = int(durationTexts().indexOf(text));
    return index >= 0 ? kDurationCodes[index] : -1;
}

int radioConvert(const QString &text)
{
    if (text == onText())
        return 1;
    if (text == offText())
        return 0;
    qDebug() << "Error radioConvert(): incorrect string:" << text;
    return -1;
}

int onOffValue(const QString &text)
{
    // "выкл" does not contain "вкл", so the off text gives 0.
    return text.contains(onText()) ? 1 : 0;
}

std::array<quint8, 2> encodeSigned16(int value)
{
    // Widening to 64 bits first lets the smallest int be negated without overflow.
    const QString digits = QString::number(value < 0 ? -qint64(value) : qint64(value));
    // Reading decimal digits as hexadecimal yields BCD: -1234 becomes 0x1234, then 92 34 once the
    // sign bit is set. Magnitudes up to 7999 leave that bit free for the sign.
    const int bcd = digits.toInt(nullptr, 16);
    quint8 high = quint8((bcd >> 8) & 0xFF);
    if (value < 0)
        high |= 0x80;
    return {high, quint8(bcd & 0xFF)};
}

int sensorThresholdCode(const QString &text, bool furtherChannel)
{
    int n = 0;
    if (text.startsWith(QLatin1String("1-min")))
        n = 1;
    else if (text.startsWith(QLatin1String("8-max")))
        n = 8;
    else
        n = text.section(QChar(0x00B0), 0, 0).trimmed().toInt();
    // This has to come before the switch: 3 is code 2 on a further channel but code 0 on a first
    // one.
    if (furtherChannel)
        return n - 1;
    switch (n) {
    case 3: return 0;
    case 10: return 1;
    case 25: return 2;
    case 45: return 3;
    default: return n - 1;
    }
}

bool isFurtherChannel(const QAbstractItemModel *model, int row)
{
    // Row 0 has no row above it, so it is never a further channel.
    if (!TableCells::contains(model, row - 1, Cfg::Address) || !TableCells::contains(model, row, Cfg::Address))
        return false;
    return TableCells::value(model, row - 1, Cfg::Address) == TableCells::value(model, row, Cfg::Address)
           && TableCells::number(model, row - 1, Cfg::ChannelAddress)
                  < TableCells::number(model, row, Cfg::ChannelAddress);
}

bool handlesColumn(int deviceClass, int column)
{
    // A column given to a builder must be admitted here too, or build returns before reaching it.
    switch (deviceClass) {
    case DeviceClass::System:
        return column == Cfg::Period || column == Cfg::Sessions || column == Cfg::Coding
               || column == Cfg::Identification;
    case DeviceClass::Sensor:
        return column == Cfg::Period || column == Cfg::Sessions || (column >= 10 && column <= 17);
    case DeviceClass::Actuator:
        return column == Cfg::Period || column == Cfg::Sessions || (column >= 10 && column <= 16);
    case DeviceClass::Interface:
        return column == Cfg::Interface::Coding || column == 12;
    case DeviceClass::Analog:
        return column == Cfg::Period || column == Cfg::Sessions || (column >= 10 && column <= 18);
    default:
        return false;
    }
}

Edit build(int deviceClass, int row, int column, const QString &text, const Context &context)
{
    // The cell check comes first so that builders can rely on the edited cell being inside the
    // model.
    if (!handlesColumn(deviceClass, column) || !TableCells::contains(context.model, row, column))
        return {};
    switch (deviceClass) {
    case DeviceClass::System:
        return systemEdit(row, column, text, context);
    case DeviceClass::Sensor:
    case DeviceClass::Analog:
        return sensorOrAnalogEdit(deviceClass, row, column, text, context);
    case DeviceClass::Actuator:
        return actuatorEdit(row, column, text, context);
    case DeviceClass::Interface:
        return interfaceEdit(row, column, text);
    default:
        return {};
    }
}

} // namespace ParameterEdits
