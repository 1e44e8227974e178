// Answers turned into table contents, gateway state, events and follow-up
// work. Every answer comes here once, whatever its status; nothing is sent
// from here: follow-ups are asked for through the polling cycle's state.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/parameteredits.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "monitor/answerdecoding.h"
#include "monitor/commandset.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QTimer>

using namespace Command;

namespace {

// A scratch state answer carrying the three event bytes of a poll record
// as data bytes 1 to 3, for the state decoders.
QByteArray scratchAnswer(const Decode::EventRecord &record)
{
    QByteArray frame(s_num_c_com_byte + 4, '\0');
    frame[0] = char(Frame::AnswerStart);
    frame[s_num_c_com_byte - 1] = 4;
    frame[s_num_c_com_byte + 1] = char(record.s1);
    frame[s_num_c_com_byte + 2] = char(record.s2);
    frame[s_num_c_com_byte + 3] = char(record.s3);
    return frame;
}

constexpr quint8 kSensorDeviceQuery = sensorCommand(DeviceQuery);
constexpr quint8 kAnalogDeviceQuery = analogCommand(DeviceQuery);
constexpr quint8 kSensorAnalog = sensorCommand(AnalogQuery);
constexpr quint8 kActuatorAnalog = actuatorCommand(AnalogQuery);
constexpr quint8 kInterfaceAnalog = interfaceCommand(AnalogQuery);
constexpr quint8 kAnalogAnalog = analogCommand(AnalogQuery);
constexpr quint8 kSensorThresholdRead = sensorCommand(ReadThreshold);
constexpr quint8 kActuatorThresholdRead = actuatorCommand(ReadThreshold);
constexpr quint8 kAnalogThresholdRead = analogCommand(ReadThreshold);

// Description bytes (class and version, type, characteristic) of the devices
// that hold a detection threshold: the class-1 threshold sensor and the
// class-4 analog sensors (type 0x11 or 0x15).
constexpr quint8 kThresholdSensorClassByte = 0x14;
constexpr quint8 kThresholdSensorType = 0x31;
constexpr quint8 kThresholdSensorCharacteristic = 0x20;
constexpr quint8 kAnalogSensorClassByte = 0x41;
constexpr quint8 kAnalogSensorType = 0x11;

int stateAskIndex(int deviceClass)
{
    switch (deviceClass) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}


} // namespace

void Monitor::decodeAnswer(quint8 command, quint8 subCommand, const QByteArray &frame, int channel)
{
    const FrameView answer(frame);
    const int row = channel - 1;

    if (command == System)
        decodeSystemAnswer(subCommand, answer, channel, frame);

    // Device queries: the class's handler takes one description record at
    // a time, each at position 9 of the copy.
    if (isDeviceOperation(command, DeviceQuery)) {
        const int k = classOf(command);
        replyHandler(k, QByteArray(1, char(classCode(k, StartBinding))));
        // The first record begins at frame byte 9, data byte 4.
        if (command == kSensorDeviceQuery && answer.hasData(7) && answer.data(5) == kThresholdSensorClassByte
            && answer.data(6) == kThresholdSensorType && answer.data(7) == kThresholdSensorCharacteristic) {
            pendingThresholdCommand = kSensorThresholdRead;
            pendingThresholdAddress = qint8(answer.data(4));
        }
        if (command == kAnalogDeviceQuery && answer.hasData(5) && answer.data(5) == kAnalogSensorClassByte
            && (answer.data(6) & ~0x04) == kAnalogSensorType) {
            pendingThresholdCommand = kAnalogThresholdRead;
            pendingThresholdAddress = answer.data(4);
        }
        handRecords(k, frame);
    }

    decodeAnalogAnswer(command, answer, channel);

    // Channel configurations.
    if (isDeviceOperation(command, ReadConfiguration)) {
        const int k = classOf(command);
        replyHandler(k, QByteArray(1, char(command)));
        // An answer without its period byte configures nothing.
        if (answer.hasData(1)) {
            const int ask = stateAskIndex(k);
            if (ask >= 0)
                stateAskMaps[ask].insert(channel, StateAsk{Decode::periodSeconds(answer.data(1) & 0x0F), 1});
            if (sensorsBind) {
                QByteArray copy = frame;
                const QByteArray channels = sensorsBind->channelsOfDevice(k, row);
                TableCells::setValue(sensorsBind->tableModel(k), row, ConfigColumns::Sessions,
                                     int(answer.data(1) & 0xF0), Qt::EditRole);
                if (channels.size() >= 1 && channels.size() <= 4) {
                    for (char c : channels) {
                        copy.append(c);
                        replyHandler(k, copy);
                        copy.chop(1);
                    }
                }
            }
        }
    }

    if (isDeviceOperation(command, DeviceList))
        decodeOccupancy(classOf(command), answer);

    // State answers repaint the cells (they are never events). The state
    // decoders need all three state bytes; they are checked there.
    if (isDeviceOperation(command, StateQuery) && !(sensorsBind && sensorsBind->isSetButtonEnabled())) {
        switch (classOf(command)) {
        case 1: decodeSensorState(channel, answer); break;
        case 2: decodeActuatorState(channel, answer); break;
        case 3: decodeInterfaceState(channel, answer); break;
        default: decodeAnalogState(channel, answer); break;
        }
    }

    if (command == Poll)
        decodePollAnswer(answer);

    if (isDeviceOperation(command, SignalLevel) || isDeviceOperation(command, StateQuery))
        decodeLevel(command, classOf(command), channel, answer);

    if (answer.status() == Status::Done)
        decodeThresholdValue(command, answer, channel);
}

void Monitor::handRecords(int deviceClass, const QByteArray &frame)
{
    // One four-byte description record at a time, each moved to position 9
    // of the copy; what follows the data is the CRC, not a record.
    QByteArray copy = frame;
    int size = FrameView(frame).declaredSize();
    while (size > 14) {
        replyHandler(deviceClass, copy);
        copy.remove(9, 4);
        size -= 4;
    }
}

void Monitor::decodePollAnswer(const FrameView &answer)
{
    // Without its state byte an answer says nothing.
    if (!answer.hasData(1))
        return;
    const Decode::GatewayState state = Decode::gatewayState(answer.data(1));
    emit SetCoordState(state.noiseCode);
    const QString noise = translated(state.noiseText);
    if (noiseText != noise)
        noiseText = noise;
    emit SetCoordState(state.binding);
    emit SetCoordState(state.lid);
    emit SetCoordState(state.input1);
    emit SetCoordState(state.input2);

    const QVector<Decode::EventRecord> records = Decode::pollRecords(answer);
    for (const Decode::EventRecord &record : records) {
        // A record of no class or of a channel outside the network says
        // nothing a table could show.
        if (record.deviceClass > 4 || record.channel < 1 || record.channel > 124)
            continue;
        const bool listed = addressLists[record.deviceClass].contains(record.channel - 1);
        const bool listening = s_sniffer_mode
                               && (record.deviceClass == 1 || record.deviceClass == 2 || record.deviceClass == 4);
        const QByteArray scratch = scratchAnswer(record);
        const FrameView states(scratch);
        if (!listed && !listening) {
            // A device the tables do not know: the lists are read again.
            // The gateway has taken the record off its queue, so it is
            // logged now, with its class and channel, and painted in the
            // monitor's table only: no configuration row is the device's
            // yet, and a free one must not get its switch texts.
            requestRefresh(false);
            unlistedRows[record.deviceClass].insert(record.channel - 1);
            const QScopedValueRollback<SensorsBind *> noPage(sensorsBind, nullptr);
            decodeRecord(record.deviceClass, record.channel, states);
            continue;
        }
        decodeRecord(record.deviceClass, record.channel, states);
    }
}

void Monitor::decodeRecord(int deviceClass, int channel, const FrameView &states)
{
    switch (deviceClass) {
    case 0: decodeSystemState(channel, states); break;
    case 1: decodeSensorState(channel, states); break;
    case 2: decodeActuatorState(channel, states); break;
    case 3: decodeInterfaceState(channel, states); break;
    default: decodeAnalogState(channel, states); break;
    }
}

void Monitor::decodeAnalogAnswer(quint8 command, const FrameView &answer, int channel)
{
    const int row = channel - 1;
    const int length = answer.length();
    switch (command) {
    case kSensorAnalog:
    case kActuatorAnalog: {
        if (!answer.hasData(length - 2) || length < 3)
            return;
        const Decode::BcdValue value = Decode::bcdValue(answer.data(length - 2), answer.data(length - 1));
        if (command == kSensorAnalog)
            TableCells::setText(&stateModels[1], row, 9, value.text());
        else if (value.value <= 122)
            TableCells::setText(&stateModels[2], row, 9, value.text());
        return;
    }
    case kInterfaceAnalog: {
        QString text = QStringLiteral("\n");
        for (int n = 1; n <= answer.dataCount(); ++n)
            text += QStringLiteral("0x") + QString::number(answer.data(n)) + QLatin1Char(' ');
        TableCells::setText(&stateModels[3], row, 3, text);
        if (sensorsBind) {
            const int address = TableCells::number(sensorsBind->tableModel(3), row, ConfigColumns::Address);
            TableCells::setText(sensorsBind->tableModel(ConfigColumns::CommonTable), address - 1,
                                ConfigColumns::Common::Alarm, text);
        }
        return;
    }
    case kAnalogAnalog: {
        if (!answer.hasData(2))
            return;
        const quint16 word = quint16(answer.data(1) << 8 | answer.data(2));
        const QString text = Decode::class4Text(word);
        const int n = Decode::class4Number(word);
        if (n == -1) {
            qDebug() << "Unknown error aDataStr =" << text;
            return;
        }
        if (Decode::isClass4Value(n)) {
            TableCells::setText(&stateModels[4], row, 9, text);
            return;
        }
        // While a threshold read waits, the sensor reports its count here.
        if (pendingThresholdAddress != 0)
            return;
        const QString error = Decode::class4ErrorText(n);
        if (error.isEmpty()) {
            qDebug() << "Unknown error";
            return;
        }
        TableCells::setText(&stateModels[4], row, 9, error);
        logEvent(error, channel, 4, true, -1);
        return;
    }
    default:
        return;
    }
}

void Monitor::decodeThresholdValue(quint8 command, const FrameView &answer, int channel)
{
    if (!sensorsBind)
        return;
    const int row = channel - 1;
    switch (command) {
    case kSensorThresholdRead: {
        if (!answer.hasData(1))
            return;
        const int code = answer.data(1);
        if (code > 45)
            return;
        QStandardItemModel *table = sensorsBind->tableModel(1);
        if (channel != 1 && ParameterEdits::isFurtherChannel(table, row)) {
            // The second channel of a two-channel device: a step, not a
            // temperature.
            QString text;
            if (code == 0)
                text = QStringLiteral("1") + tr(" - min");
            else if (code == 7)
                text = QStringLiteral("8") + tr(" - max");
            else
                text = QString::number(code + 1);
            TableCells::setText(table, row, ConfigColumns::Sensor::Threshold, text);
        } else {
            translateChannelOne(code);
        }
        return;
    }
    case kActuatorThresholdRead: {
        if (!answer.hasData(2))
            return;
        QStandardItemModel *table = sensorsBind->tableModel(2);
        const int active = QString::number(answer.data(1), 16).toInt() * 100;
        const int passive = QString::number(answer.data(2), 16).toInt() * 100;
        TableCells::setText(table, row, ConfigColumns::Actuator::ActivePhase, QString::number(active));
        TableCells::setText(table, row, ConfigColumns::Actuator::PassivePhase, QString::number(passive));
        sensorsBind->disableSetButton(true);
        return;
    }
    case kAnalogThresholdRead: {
        if (!answer.hasData(4))
            return;
        QStandardItemModel *table = sensorsBind->tableModel(4);
        const QString upper = Decode::class4Text(quint16(answer.data(1) << 8 | answer.data(2)));
        const QString lower = Decode::class4Text(quint16(answer.data(3) << 8 | answer.data(4)));
        TableCells::setText(table, row, ConfigColumns::Analog::UpperThreshold, upper);
        TableCells::setBackground(table, row, ConfigColumns::Analog::UpperThreshold, QColor(Qt::white));
        TableCells::setText(table, row, ConfigColumns::Analog::LowerThreshold, lower);
        TableCells::setBackground(table, row, ConfigColumns::Analog::LowerThreshold, QColor(Qt::white));
        return;
    }
    default:
        return;
    }
}

void Monitor::translateChannelOne(int code)
{
    if (!sensorsBind)
        return;
    TableCells::setText(sensorsBind->tableModel(1), answered.address - 1, ConfigColumns::Sensor::Threshold,
                        Decode::thresholdTemperatureText(code));
}
