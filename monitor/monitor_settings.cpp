// The queued settings writer and the answers to its writes. The
// configuration page hands its command stack over; the writer's timer sends
// the records one waiting exchange each, in queue order, and a record
// leaves the queue when its own answer settles it. After a confirmed write
// the writer reads the device back, so the tables show what it now holds.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/answerdecoding.h"
#include "monitor/commandset.h"

#include <QTimer>

#include <utility>

namespace {

// Threshold reads and writes: their answers are decoded with the
// thresholds, and no read-back follows them.
bool isThresholdCommand(int command)
{
    const int deviceClass = Command::classOf(quint8(command));
    const int operation = command & Command::OperationMask;
    return (deviceClass == 1 || deviceClass == 2 || deviceClass == 4)
           && (operation == Command::ReadThreshold || operation == Command::WriteThreshold);
}

bool isHandOverByte(int byte)
{
    const int deviceClass = Command::classOf(quint8(byte));
    const int operation = byte & Command::OperationMask;
    return deviceClass >= 1 && deviceClass <= 4 && byte != Command::System
           && (operation == Command::HandToRouter || operation == Command::TakeFromRouter);
}

bool isHandOverRecord(const CommandRecord &record)
{
    if (record.command == Command::System)
        return isHandOverByte(record.payload[0]);
    return isHandOverByte(record.command);
}

QByteArray payloadBytes(const CommandRecord &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.payload.data()), qBound(0, record.length, 16));
}

// What a confirmed write of these operations logs, with its on and off words.
struct WriteLog {
    quint8 operation;
    const char *text;
    const char *on;
    const char *off;
};

const WriteLog kWriteLogs[] = {
    {Command::WriteGuard, QT_TRANSLATE_NOOP("Monitor", "Режим охраны "), QT_TRANSLATE_NOOP("Monitor", "включен "),
     QT_TRANSLATE_NOOP("Monitor", "выключен ")},
    {Command::WriteSound, QT_TRANSLATE_NOOP("Monitor", "Звуковая индикация состояния "),
     QT_TRANSLATE_NOOP("Monitor", "включена "), QT_TRANSLATE_NOOP("Monitor", "выключена ")},
    {Command::WriteIdentification, QT_TRANSLATE_NOOP("Monitor", "Индикация состояния "),
     QT_TRANSLATE_NOOP("Monitor", "включена "), QT_TRANSLATE_NOOP("Monitor", "выключена ")},
    {Command::WriteIndication, QT_TRANSLATE_NOOP("Monitor", "Индикация состояния "),
     QT_TRANSLATE_NOOP("Monitor", "включена "), QT_TRANSLATE_NOOP("Monitor", "выключена ")},
    {Command::WriteDataCoding, QT_TRANSLATE_NOOP("Monitor", "Кодирование "), QT_TRANSLATE_NOOP("Monitor", "включено "),
     QT_TRANSLATE_NOOP("Monitor", "выключено ")},
};

bool contains(std::initializer_list<quint8> list, quint8 value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

void Monitor::queueSettings(const QVector<CommandRecord> &records)
{
    settingsTimer->stop();
    mergeSettings(records);
    settingsTimer->start(settingsIntervalMs);
    if (sensorsBind)
        connect(this, &Monitor::signalDisablePbtnClrStack, sensorsBind, &SensorsBind::disabled_pbt_clrStack,
                Qt::UniqueConnection);
}

void Monitor::mergeSettings(const QVector<CommandRecord> &records)
{
    for (CommandRecord record : records) {
        record.queueId = nextQueueId++;
        // A newer value of the same command replaces the queued one, and
        // goes out last. The device never confirmed the one replaced: what
        // the cells go back to, should the newer be dropped, is what the
        // older would have gone back to.
        for (const CommandRecord &queued : std::as_const(settingsQueue)) {
            if (queued.sameCommand(record))
                takeOverCells(record, queued.cellEdits, false);
        }
        settingsQueue.erase(std::remove_if(settingsQueue.begin(), settingsQueue.end(),
                                           [&](const CommandRecord &queued) { return queued.sameCommand(record); }),
                            settingsQueue.end());
        settingsQueue.append(record);
    }
}

bool Monitor::rowWriteWaits(int deviceClass, int channel) const
{
    return std::any_of(settingsQueue.cbegin(), settingsQueue.cend(), [&](const CommandRecord &r) {
        return r.deviceClass == deviceClass && r.channel == channel;
    });
}

void Monitor::takeOverCells(CommandRecord &record, const QVector<CommandRecord::CellEdit> &edits, bool confirmed)
{
    for (const CommandRecord::CellEdit &edit : edits) {
        const QString text = confirmed ? edit.after : edit.before;
        const QVariant background = confirmed ? edit.afterBackground : edit.beforeBackground;
        auto own = std::find_if(record.cellEdits.begin(), record.cellEdits.end(),
                                [&](const CommandRecord::CellEdit &e) { return e.cell == edit.cell; });
        if (own == record.cellEdits.end()) {
            // A cell only the older record changed: the newer sends its
            // value along (a period and its sessions go as one byte).
            if (!confirmed)
                record.cellEdits.append(edit);
            continue;
        }
        own->before = text;
        own->beforeBackground = background;
        if (record.cell == QModelIndex(edit.cell))
            record.previousText = text;
    }
}

QVector<CommandRecord> Monitor::clearSettingsQueue()
{
    const QVector<CommandRecord> dropped = std::exchange(settingsQueue, {});
    restoreDroppedEdits(dropped);
    return dropped;
}

StateAsk Monitor::stateAsk(int deviceClass, int channel) const
{
    const int index = deviceClass == 1 ? 0 : deviceClass == 2 ? 1 : deviceClass == 4 ? 2 : -1;
    return index >= 0 ? stateAskMaps[index].value(channel) : StateAsk{};
}

bool Monitor::canStartExchange() const
{
    return !waitLoop.isRunning() && exchangeAllowed && waitFree && !closing;
}

bool Monitor::handOverInFlight() const
{
    const CommandRecord *record = answeredSetting();
    return record && isHandOverRecord(*record);
}

void Monitor::failHandOver(const QString &text)
{
    handOverSilences = 0;
    if (sensorsBind)
        sensorsBind->endHandOver(text);
}

void Monitor::tellDroppedHandOver(const QVector<CommandRecord> &dropped)
{
    // The one the answer in hand is to is told by the answer's handling.
    const CommandRecord *answeredRecord = answeredSetting();
    for (const CommandRecord &record : dropped) {
        if (!isHandOverRecord(record) || (answeredRecord && answeredRecord->queueId == record.queueId))
            continue;
        // Sent before, it may be under way in the gateway yet.
        failHandOver(record.sendCount == 0
                         ? tr("Устройство не передано: очередь команд сброшена ошибкой шлюза")
                         : tr("Передача устройства прервана ошибкой шлюза: её исход неизвестен, "
                              "загрузите дерево устройств заново"));
        return;
    }
}

void Monitor::finishSettingsTransfer()
{
    settingsTimer->stop();
    settingsActive = false;
    // Whatever ended the transfer, the device tree is not left locked.
    if (sensorsBind)
        sensorsBind->endHandOver(QString());
    emit signalDisablePbtnClrStack();
    // The devices are asked for their states again, which shows what the
    // writes changed.
    requestRefresh(false);
}

void Monitor::slot_settingsOnTimer()
{
    // A tick that fires while one waits for an answer leaves the queue to it.
    if (settingsTickRunning)
        return;
    settingsTimer->stop();
    if (settingsQueue.isEmpty()) {
        finishSettingsTransfer();
        return;
    }
    // Fired inside another exchange's wait, or while a reload walk owns the
    // line: the next tick tries again.
    if (!canStartExchange()) {
        settingsTimer->start(settingsIntervalMs);
        return;
    }

    settingsActive = true;
    settingsTickRunning = true;
    // Records go out in queue order. The answers take records off the
    // queue as they come, so the next one is the first not yet tried.
    QList<quint64> tried;
    while (settingsActive && canStartExchange()) {
        auto next = std::find_if(settingsQueue.begin(), settingsQueue.end(),
                                 [&](const CommandRecord &r) { return !tried.contains(r.queueId); });
        if (next == settingsQueue.end())
            break;
        tried.append(next->queueId);
        // The repeat flag is this record's own: set for its send only.
        pendingFlagByte = next->sendCount != 0 ? Flag::Repeat : Flag::None;
        next->sendCount += 1;
        settingSent = *next;
        settingInFlight = true;
        settingSettled = false;
        settingConfirmed = false;
        const int unanswered = sendCommandWait(quint8(settingSent.command), settingSent.payload.data(),
                                               settingSent.length, 1);
        settingInFlight = false;
        pendingFlagByte = Flag::None;
        if (!settingsActive)
            break; // an error answer dropped the queue
        const bool handOver = isHandOverRecord(settingSent);
        if (unanswered && !settingSettled) {
            // A hand-over locks the device tree until it ends: one the
            // gateway stays silent on is given up rather than sent for ever.
            if (handOver && ++handOverSilences >= handOverTries) {
                const quint64 id = settingSent.queueId;
                settingsQueue.erase(std::remove_if(settingsQueue.begin(), settingsQueue.end(),
                                                   [id](const CommandRecord &r) { return r.queueId == id; }),
                                    settingsQueue.end());
                failHandOver(tr("Устройство не передано: шлюз не отвечает"));
                continue;
            }
            // Sent again at the next tick; meanwhile its row tells why.
            writeSettingStatus(settingSent.deviceClass, settingSent.channel, tr("нет связи"));
            continue;
        }
        if (handOver)
            handOverSilences = 0;
        if (!isThresholdCommand(settingSent.command)
            && settingSent.command != Command::actuatorCommand(Command::WriteMode) && settingConfirmed)
            readBack(settingSent);
        // Whatever the command: left set, the flag would let a later
        // routine error answer to a poll open the error box.
        settingsAcknowledged = false;
    }
    settingsTickRunning = false;

    if (settingsQueue.isEmpty())
        finishSettingsTransfer();
    else
        settingsTimer->start(settingsIntervalMs);
}

void Monitor::readBack(const CommandRecord &record)
{
    if (isHandOverRecord(record)) {
        loadTree();
        return;
    }
    const int k = record.deviceClass;
    if (k != DeviceClass::Sensor && k != DeviceClass::Actuator && k != DeviceClass::Analog)
        return;
    const quint8 channel = quint8(record.channel);
    const quint8 query = Command::classCode(k, Command::DeviceQuery);
    const quint8 configuration = Command::classCode(k, Command::ReadConfiguration);
    const QByteArray channels = sensorsBind ? sensorsBind->channelsOfDevice(k, record.channel - 1) : QByteArray();
    const bool readChannels = channels.size() >= 1 && channels.size() <= 4;

    if (record.command == Command::System) {
        if (k == DeviceClass::Sensor && record.payload[0] == Command::WriteDataCoding) {
            sendCommandWait(Command::System, record.payload.data(), 3, 1);
            return;
        }
        const quint8 ask[2] = {query, channel};
        sendCommandWait(Command::System, ask, 2, 1);
        for (char c : readChannels ? channels : QByteArray()) {
            const quint8 read[2] = {configuration, quint8(c)};
            sendCommandWait(Command::System, read, 2, 1);
        }
        return;
    }
    sendCommandWait(query, &channel, 1, 1);
    for (char c : readChannels ? channels : QByteArray()) {
        const quint8 read = quint8(c);
        sendCommandWait(configuration, &read, 1, 1);
    }
}

const CommandRecord *Monitor::answeredSetting() const
{
    if (!settingInFlight || answered.command != quint8(settingSent.command))
        return nullptr;
    QByteArray asked = answered.data;
    if (answered.command == Command::System)
        asked.prepend(char(answered.subCommand));
    return asked == payloadBytes(settingSent) ? &settingSent : nullptr;
}

void Monitor::settleAnsweredSetting(bool confirmed)
{
    if (!answeredSetting())
        return;
    settingSettled = true;
    if (confirmed)
        settingConfirmed = true;
    const quint64 id = settingSent.queueId;
    const auto gone = std::remove_if(settingsQueue.begin(), settingsQueue.end(),
                                     [id](const CommandRecord &r) { return r.queueId == id; });
    // A write the device did not take is not shown as its value; a newer
    // edit of the same cell, queued meanwhile, has taken the record's place
    // and keeps its text. Taken, it is what the device holds now, and what
    // that newer edit goes back to if it is dropped.
    const QVector<CommandRecord> dropped(gone, settingsQueue.end());
    settingsQueue.erase(gone, settingsQueue.end());
    if (dropped.isEmpty() && confirmed) {
        for (CommandRecord &queued : settingsQueue) {
            if (queued.sameCommand(settingSent))
                takeOverCells(queued, settingSent.cellEdits, true);
        }
    }
    if (!confirmed)
        restoreDroppedEdits(dropped);
}

void Monitor::writeSettingStatus(int deviceClass, int channel, const QString &text)
{
    if (!sensorsBind)
        return;
    TableCells::setText(sensorsBind->tableModel(deviceClass), channel - 1, ConfigColumns::statusColumn(deviceClass),
                        text);
}

void Monitor::restoreDroppedEdits(const QVector<CommandRecord> &dropped)
{
    if (!sensorsBind)
        return;
    // Newest first: a cell edited twice ends on what it showed before.
    for (auto it = dropped.crbegin(); it != dropped.crend(); ++it) {
        for (const CommandRecord::CellEdit &edit : it->cellEdits) {
            const QModelIndex cell = edit.cell;
            if (!cell.isValid())
                continue;
            for (int k = 0; k < DeviceClass::Count; ++k) {
                QStandardItemModel *table = sensorsBind->tableModel(k);
                // A row a refresh has emptied holds no device to restore.
                if (cell.model() == table && !TableCells::text(table, cell.row(), ConfigColumns::Address).isEmpty())
                    sensorsBind->restoreConfirmed(cell, edit.before, edit.beforeBackground,
                                                  edit.beforeBackground != edit.afterBackground);
            }
        }
        // A count of seconds left belongs to a write still waiting: one of a
        // record that is gone would stand in the row for good.
        if (rowWriteWaits(it->deviceClass, it->channel) || it->deviceClass < 0
            || it->deviceClass >= DeviceClass::Count)
            continue;
        QStandardItemModel *table = sensorsBind->tableModel(it->deviceClass);
        const int column = ConfigColumns::statusColumn(it->deviceClass);
        bool count = false;
        TableCells::text(table, it->channel - 1, column).toInt(&count);
        if (count)
            TableCells::setText(table, it->channel - 1, column, QString());
    }
}

void Monitor::decodeParameterAnswer(quint8 command, quint8 subCommand, const FrameView &answer, int channel)
{
    using namespace Command;
    if (command == System) {
        if (contains({WriteIdentification, WritePeriod, WriteDataCoding}, subCommand))
            paramAnswer0(subCommand, answer, channel);
        else if (subCommand == HandToRouter || subCommand == TakeFromRouter)
            decodeHandOver(answer, channel);
        return;
    }
    const quint8 operation = command & OperationMask;
    if (operation == HandToRouter || operation == TakeFromRouter) {
        if (classOf(command) >= 1)
            decodeHandOver(answer, channel);
        return;
    }
    // Detectors and analog devices take the same writes. Their built-in
    // sound writes are answered like the other switches: without their
    // decoding the record would never leave the queue and be sent again for
    // ever.
    switch (classOf(command)) {
    case 1:
    case 4:
        if (!contains({WriteGuard, WriteBuiltInSound, WriteSound, WriteIdentification, WriteIndication, WritePeriod,
                       DeleteChannel, WriteDataCoding},
                      operation))
            break;
        if (classOf(command) == 1)
            paramAnswer1(command, answer, channel);
        else
            paramAnswer4(command, answer, channel);
        break;
    case 2:
        if (contains({WriteGuard, WriteSound, WriteIdentification, WriteIndication, WriteMode, WritePeriod,
                      DeleteChannel, WriteDataCoding},
                     operation))
            paramAnswer2(command, answer, channel);
        break;
    case 3:
        if (contains({WriteIdentification, DeleteChannel, WriteDataCoding}, operation))
            paramAnswer3(command, answer, channel);
        break;
    default:
        break;
    }
}

void Monitor::paramAnswer1(quint8 command, const FrameView &answer, int channel)
{
    classParamAnswer(DeviceClass::Sensor, command, answer, channel);
}

void Monitor::paramAnswer2(quint8 command, const FrameView &answer, int channel)
{
    classParamAnswer(DeviceClass::Actuator, command, answer, channel);
}

void Monitor::paramAnswer3(quint8 command, const FrameView &answer, int channel)
{
    classParamAnswer(DeviceClass::Interface, command, answer, channel);
}

void Monitor::paramAnswer4(quint8 command, const FrameView &answer, int channel)
{
    classParamAnswer(DeviceClass::Analog, command, answer, channel);
}

void Monitor::classParamAnswer(int k, quint8 command, const FrameView &answer, int channel)
{
    QStandardItemModel *table = sensorsBind ? sensorsBind->tableModel(k) : nullptr;
    const int row = channel - 1;
    // An answer that comes when the writer's record is gone names its
    // device by the request.
    const CommandRecord *record = answeredSetting();
    const int recordClass = record ? record->deviceClass : k;
    const int recordChannel = record ? record->channel : channel;
    const quint8 value = record ? record->payload[1] : quint8(answered.data.size() > 1 ? answered.data.at(1) : 0);
    const quint8 status = answer.status();

    if (status == Status::NotFinished) {
        // A count is both its bytes, low first, and only 00 00 is "no link"
        // (00 01 is 256 s, 00 02 is 512 s): one the answer does not carry
        // whole reads as 00 00, as for the thresholds. Left queued, the
        // record was sent again for ever with nothing ever shown.
        const int count = answer.word(1);
        if (count != 0) {
            // The seconds left until the device's next session, within one
            // session period; a period of unknown length shows the count.
            const int period = Decode::periodTextSeconds(TableCells::text(table, row, ConfigColumns::Period));
            // The queue cleared while the answer was awaited: no write of
            // the row waits any more, and its count would stand for good.
            if (!record || rowWriteWaits(record->deviceClass, record->channel))
                writeSettingStatus(k, channel, QString::number(period > 0 ? count % period : count));
        } else {
            writeSettingStatus(k, channel, tr("нет связи"));
            settleAnsweredSetting(false);
        }
        return;
    }
    if (status != Status::Done)
        return;

    if (k == DeviceClass::Sensor)
        setPeriodEntry(stateAskMaps[0]);

    const quint8 operation = command & Command::OperationMask;
    for (const WriteLog &log : kWriteLogs) {
        if (log.operation == operation)
            logEvent(tr(log.text) + tr(value ? log.on : log.off), recordChannel, recordClass, true, -1);
    }

    if (k == DeviceClass::Actuator && command == Command::actuatorCommand(Command::WriteMode) && table) {
        namespace Col = ConfigColumns::Actuator;
        translateVexilMode(row, value);
        modeWritten = true;
        logEvent(tr("Выбран режим: ") + TableCells::text(table, row, Col::Mode), channel, DeviceClass::Actuator,
                 true, -1);
        if (TableCells::text(table, row, Col::Mode) == Decode::modeText(0)) {
            TableCells::setText(table, row, Col::WorkTime, QString());
            TableCells::setBackground(table, row, Col::WorkTime, QColor(Qt::gray));
        }
    }

    writeSettingStatus(k, channel, QString());
    settingsAcknowledged = true;
    settleAnsweredSetting(true);
}

void Monitor::paramAnswer0(quint8, const FrameView &answer, int channel)
{
    const quint8 status = answer.status();
    // A status alone: done, or "error" for a status 7.
    if (answer.length() == 1) {
        if (status == Status::Done) {
            writeSettingStatus(DeviceClass::System, channel, QString());
            settingsAcknowledged = true;
        } else if (status == Status::NotFinished) {
            writeSettingStatus(DeviceClass::System, channel, QStringLiteral("error"));
        }
        settleAnsweredSetting(status == Status::Done);
        return;
    }
    // With data bytes, whatever their number. A count is both its bytes,
    // low first, and only 00 00 is "no link" (00 01 is 256 s still to go);
    // one cut short reads as 00 00. Left queued for a length other than 3,
    // the record was sent again for ever.
    if (status == Status::NotFinished) {
        const int count = answer.word(1);
        if (count == 0) {
            writeSettingStatus(DeviceClass::System, channel, tr("нет связи"));
            settleAnsweredSetting(false);
            return;
        }
        const QString periodText = sensorsBind ? TableCells::text(sensorsBind->tableModel(DeviceClass::System),
                                                                  channel - 1, ConfigColumns::Period)
                                               : QString();
        const int period = Decode::periodTextSeconds(periodText);
        writeSettingStatus(DeviceClass::System, channel, QString::number(period > 0 ? count % period : count));
    } else if (status == Status::Done) {
        writeSettingStatus(DeviceClass::System, channel, QString());
        settingsAcknowledged = true;
        settleAnsweredSetting(true);
    }
}

void Monitor::setPeriodEntry(QMap<int, StateAsk> &classMap)
{
    const CommandRecord *record = answeredSetting();
    const int command = record ? record->command : answered.command;
    if (command != Command::sensorCommand(Command::WritePeriod))
        return;
    const int channel = record ? record->channel : answered.address;
    const quint8 value = record ? record->payload[1] : quint8(answered.data.size() > 1 ? answered.data.at(1) : 0);
    auto entry = classMap.find(channel);
    if (entry == classMap.end())
        return;
    const int seconds = Decode::periodSeconds(value & 0x0F);
    entry->period = seconds;
    entry->countdown = seconds;
}
