// Every frame seen on the link comes here: the echo of a request makes it
// the one in flight, an answer ends it, is checked for its status and goes
// to the decoders by the command it answers.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "journal/log_db.h"
#include "monitor/commandset.h"
#include "monitor/textlog.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace {

bool isDeleteCommand(quint8 command)
{
    return Command::isDeviceOperation(command, Command::DeleteChannel);
}

bool isBitmaskAnswer(quint8 command, quint8 subCommand)
{
    if (command == Command::System)
        return subCommand == Command::OccupiedAddresses;
    return Command::isDeviceOperation(command, Command::OccupiedAddresses);
}

constexpr quint8 kSensorThresholdRead = Command::sensorCommand(Command::ReadThreshold);
constexpr quint8 kActuatorThresholdRead = Command::actuatorCommand(Command::ReadThreshold);
constexpr quint8 kAnalogThresholdRead = Command::analogCommand(Command::ReadThreshold);

// Status cell of a threshold command in the configuration tables; -1 for
// the writes, which touch no cell.
struct ThresholdCell {
    int table = -1;
    int column = -1;
};

ThresholdCell thresholdCell(quint8 command)
{
    switch (command) {
    case kSensorThresholdRead: return {1, ConfigColumns::Sensor::Status};
    case kActuatorThresholdRead: return {2, ConfigColumns::Actuator::Status};
    case kAnalogThresholdRead: return {4, ConfigColumns::Analog::Status};
    default: return {};
    }
}

bool isThresholdAnswer(quint8 command)
{
    const int deviceClass = Command::classOf(command);
    if (deviceClass == 2 && command == Command::actuatorCommand(Command::WriteMode))
        return true;
    return (deviceClass == 1 || deviceClass == 2 || deviceClass == 4)
           && ((command & Command::OperationMask) == Command::ReadThreshold
               || (command & Command::OperationMask) == Command::WriteThreshold);
}

bool isThresholdRead(quint8 command)
{
    return command == kSensorThresholdRead || command == kActuatorThresholdRead
           || command == kAnalogThresholdRead;
}

} // namespace

void Monitor::recordRequest(const QByteArray &echo)
{
    // The echo is the frame as written: read its fields from an unescaped
    // copy.
    const QByteArray frame = Frame::unescape(echo);
    const FrameView view(frame);
    // The survey's query leaves the polling cycle's timer running.
    surveyInFlight = surveySending;
    if (!surveyInFlight)
        pollTimer->stop();
    answerTimer->start(answerTimeoutMs);
    // A request sent while the guard ran ends it: what comes now is taken
    // for this request's answer.
    guardTimer->stop();
    inLateAnswerGuard = false;

    requestData.clear();
    currentCommand = view.at(s_num_com_byte);
    const int length = view.at(s_num_com_byte - 1);
    int first = s_num_com_byte + 1;
    if (currentCommand == Command::System) {
        currentSubCommand = view.at(s_num_com_byte + 1);
        first = s_num_com_byte + 2;
    } else {
        currentSubCommand = 0;
    }
    for (int i = first; i <= s_num_com_byte + length - 1 && view.has(i); ++i)
        requestData.append(char(view.at(i)));
    // A request without data (the poll) addresses no channel: the byte
    // there is its CRC.
    currentAddress = requestData.isEmpty() ? 0 : quint8(requestData.at(0));

    if (isThresholdRead(currentCommand)) {
        pendingThresholdAddress = view.at(s_num_com_byte + 1);
        if (currentCommand == kActuatorThresholdRead && sensorsBind)
            sensorsBind->sounderSubAddress = view.at(s_num_com_byte + 2);
    }
    lineIdle = false;
    // The analog asks and a waiting bind follow the poll's answer even when
    // a level query came in between.
    if (!surveyInFlight)
        lastWasPoll = (currentCommand == Command::Poll);
}

void Monitor::finishAnswer()
{
    currentCommand = 0;
    currentAddress = 0;
    lineIdle = true;
    tryDone = true;
    surveyInFlight = false;
    if (waitLoop.isRunning())
        emit signal_event();
    // Restarted only when stopped: the answer to a survey query must not
    // put the next poll off. With polling off it still drives a walk or an
    // erase to its end; a waiting exchange gives it back itself.
    const bool drive = isPolling() || (waitFree && cycleWorkPending());
    if (drive && !pollTimer->isActive())
        pollTimer->start();
}

void Monitor::on_Data_Receiver(QByteArray frame)
{
    if (frame.isEmpty() || !s_protocol || !listening)
        return;
    if (s_protocol->isRequest(frame.constData())) {
        recordRequest(frame);
        return;
    }
    if (!s_protocol->isAnswer(frame.constData()))
        return;
    // The events of one answer reach the event view in one insertion: laid
    // out one at a time in a view in sight, they cost more than all the
    // rest of the answer.
    ++eventViewBatch;
    // Their rows and blocks go to the journal's and the text log's writers
    // together too: a wake of a writer's thread per event cost the window
    // more than the formatting of the event. Guarded: a store may be
    // changed while the answer is dispatched.
    const QPointer<log_db> journalHeld(logStore);
    const QPointer<TextLog> textLogHeld(textLog);
    if (journalHeld)
        journalHeld->holdWakes();
    if (textLogHeld)
        textLogHeld->holdWakes();
    const auto endBatch = qScopeGuard([this, journalHeld, textLogHeld] {
        if (textLogHeld)
            textLogHeld->releaseWakes();
        if (journalHeld)
            journalHeld->releaseWakes();
        if (--eventViewBatch == 0 && ui->textEdit_msg->isVisible())
            scheduleEventView();
    });

    // Answers carry no command: only the timing tells whose they are. One
    // that comes while no request of ours waits is nobody's, and must not
    // restart polling or pass for a live link.
    if (inLateAnswerGuard) {
        ++lateAnswerCount;
        restartGuard();
        return;
    }
    if (lineIdle) {
        ++strayAnswerCount;
        return;
    }

    // What the answer is about, taken before anything runs that could start
    // another request.
    answered = AnsweredRequest{currentCommand, currentSubCommand, currentAddress, requestData};
    keepReloadAnswer(frame);
    const quint8 command = answered.command;
    const quint8 subCommand = answered.subCommand;
    const int address = answered.address;
    const FrameView answer(frame);
    const quint8 status = answer.status();
    const bool positive = !Status::isError(status);
    answeredStatus = status;

    // The system devices' erase is 0x7F 0x0E: the poll tick hands its
    // answer on just as a class's.
    if (isDeleteCommand(command) || (command == Command::System && subCommand == Command::DeleteChannel))
        lastDeleteAnswer = frame;
    stateAnswerInDispatch = Command::isStateQuery(command, subCommand);
    const bool afterSilence = silentTimeouts > 0;
    silentTimeouts = 0;

    answerTimer->stop();
    emit timeout_command(true);

    if (positive) {
        lastErrorStatus = 0;
    } else {
        const bool handOver = handOverInFlight();
        showAnswerError(frame, command);
        if (handOver)
            failHandOver(tr("Устройство не передано: шлюз отказал"));
    }
    linkAlive = true;

    bool skipDeletions = false;
    switch (command) {
    case Command::WriteNetwork:
        // Only a write the gateway took shows; a refused one leaves the
        // network as the gateway still has it.
        if (positive) {
            // Written and confirmed: a later refresh must not write the
            // default over what may be set by then.
            writeNetAtInit = false;
            emit signal_6c(answered.data);
        }
        break;
    case Command::ReadNetwork:
        emit signal_6c0(frame);
        break;
    case Command::Clear:
        if (status == Status::NotFinished) {
            // The running clear exchange repeats the command, flagged.
            exchangeOk = false;
            pendingFlagByte = Flag::Repeat;
            skipDeletions = true;
        } else {
            emit signal_6e();
        }
        break;
    case Command::SerialNumber:
        emit signal_61(frame);
        break;
    default:
        break;
    }

    if (!skipDeletions && positive) {
        if (isDeleteCommand(command)) {
            logEvent(tr("удалён"), address, Command::classOf(command), true, -1);
        } else if (command == Command::System && subCommand == Command::DeleteChannel) {
            logEvent(tr("удалён"), address, 0, true, -1);
            addressLists[0].removeAll(address - 1);
        }
    }

    // Answers to the settings writer's parameter writes and hand-overs.
    if (settingsActive)
        decodeParameterAnswer(command, subCommand, answer, address);

    if (isBitmaskAnswer(command, subCommand))
        lastBitmaskAnswer = frame;

    if (isThresholdAnswer(command))
        decodeThresholdStatus(command, answer);

    decodeAnswer(command, subCommand, frame, address);
    stateAnswerInDispatch = false;
    answered = AnsweredRequest{};

    if (afterSilence && refreshAfterSilence) {
        refreshAfterSilence = false;
        requestRefresh(false);
    }
    finishAnswer();
}

void Monitor::decodeThresholdStatus(quint8 command, const FrameView &answer)
{
    const ThresholdCell cell = thresholdCell(command);
    QStandardItemModel *table = (sensorsBind && cell.table >= 0) ? sensorsBind->tableModel(cell.table) : nullptr;
    const int row = pendingThresholdAddress - 1;
    const quint8 status = answer.status();
    // A count byte the answer does not carry reads 0.
    const quint8 low = answer.data(1);
    const quint8 high = answer.data(2);

    if (status == Status::Done || (status == Status::NotFinished && low == 0 && high == 0)) {
        if (table)
            TableCells::setText(table, row, cell.column, QString());
        if (cell.table >= 0) {
            const ThresholdRequest done{command, pendingThresholdAddress, 0};
            thresholdRequests.erase(std::remove_if(thresholdRequests.begin(), thresholdRequests.end(),
                                                   [&](const ThresholdRequest &r) { return r.sameRequest(done); }),
                                    thresholdRequests.end());
        }
        pendingFlagByte = 0;
        // A threshold command of the settings writer is done with.
        if (settingsActive)
            settleAnsweredSetting(status == Status::Done);
        return;
    }
    if (status != Status::NotFinished)
        return;

    // The device is still busy: the count tells how long.
    const int value = (high * 256 + low) / 2;
    if (table)
        TableCells::setText(table, row, cell.column, QString::number(value));
    for (ThresholdRequest &request : thresholdRequests) {
        if (request.command == command && request.address == pendingThresholdAddress)
            request.state = value;
    }
    pendingFlagByte = Flag::Repeat;
    // The request in flight is this very answer's: nothing to wait for here.
    for (ThresholdRequest &request : thresholdRequests) {
        if (request.state < 0)
            continue;
        request.state -= 1;
        const int countdownTable = request.command == kSensorThresholdRead
                                       ? 1
                                       : (request.command == kAnalogThresholdRead ? 4 : -1);
        if (sensorsBind && countdownTable > 0) {
            TableCells::setText(sensorsBind->tableModel(countdownTable), request.address - 1,
                                ConfigColumns::statusColumn(countdownTable), QString::number(request.state));
        }
    }
}

void Monitor::decodeHandOver(const FrameView &answer, int address)
{
    // The period the hand-over takes: the system device's control period.
    int period = 100;
    if (sensorsBind) {
        const QString text = TableCells::text(sensorsBind->tableModel(0), address - 1, ConfigColumns::ControlPeriod);
        if (text.size() > 2) {
            const int number = text.left(text.size() - 4).toInt();
            period = text.right(3).contains(QLatin1String("sec")) ? number : number * 60;
        }
    }
    const quint8 status = answer.status();
    if (status == Status::Done) {
        if (sensorsBind)
            sensorsBind->showCountdown(period, period);
        settingsAcknowledged = true;
        settleAnsweredSetting(true);
    }
    // The remaining time is both its bytes, low first: 00 01 is 256 s still
    // to go. Only 00 00, or a status 7 without both bytes, of whatever
    // length, is no link with the device. Left queued, the hand-over was
    // sent again for ever with the tree locked.
    if (status != Status::Done) {
        const int remaining = answer.word(1);
        if (status == Status::NotFinished && remaining != 0) {
            if (sensorsBind)
                sensorsBind->showCountdown(period - remaining, period);
        } else {
            settleAnsweredSetting(false);
            failHandOver(tr("Устройство не передано: нет связи с устройством"));
        }
    }
}

void Monitor::showAnswerError(const QByteArray &frame, quint8 command)
{
    const FrameView answer(frame);
    const quint8 status = answer.status();
    // Taken before the queue goes: the answer may be to the writer's record.
    const bool writerRecord = answeredSetting() != nullptr;

    // An error ends the whole queued transfer and every pending threshold
    // read. The edits that did not reach their devices are taken back.
    thresholdRequests.clear();
    // A hand-over still queued behind the refused command goes with the
    // queue: the tree is shown again, and the user learns it was not done.
    tellDroppedHandOver(clearSettingsQueue());
    settingsActive = false;

    // A repeated error is reported once, until a good answer comes.
    if (status == lastErrorStatus)
        return;
    lastErrorStatus = status;

    if (sensorsBind) {
        const int row = answered.address - 1;
        TableCells::setText(sensorsBind->tableModel(1), row, ConfigColumns::Sensor::Status, QString());
        TableCells::setText(sensorsBind->tableModel(2), row, ConfigColumns::Actuator::Status, QString());
        TableCells::setText(sensorsBind->tableModel(3), row, ConfigColumns::Interface::Status, QString());
        TableCells::setText(sensorsBind->tableModel(4), row, ConfigColumns::Analog::Status, QString());
    }

    // Another master's answer on a shared line is none of ours.
    if (s_protocol == s_protocol_485 && answer.at(1) != 6)
        return;

    const bool polling = isPolling();
    QString text;
    switch (status) {
    case Status::CrcError:
        text = tr("Ошибка CRC");
        break;
    case Status::CannotExecute:
        text = tr("Невозможно выполнить команду");
        break;
    case Status::ParameterError:
        text = tr("Ошибка параметра");
        break;
    case Status::NotSupported:
        if (!polling)
            text = tr("Команда не поддерживается");
        break;
    case Status::BindingAttempt:
        if (answer.length() > 2) {
            // Frame bytes 9, 10 and 11: class byte, type byte, channel.
            const QString device = sensorsBind ? sensorsBind->deviceNameByCode(answer.data(4), answer.data(5))
                                               : QString();
            text = tr("Попытка привязки устройства: ") + device + QLatin1Char('\n') + tr("Канал: ")
                   + QString::number(answer.data(6));
            // Asked again once the answer has been dealt with: a waiting
            // exchange must not start inside the dispatch. A system-device
            // request keeps its operation byte. A record of the writer is
            // not: the queue is dropped and its cell restored, so a write
            // the device took now would leave the cell wrong. A command of
            // the user's repeats itself, to tell the user its outcome.
            if (!writerRecord && !userExchangeRunning) {
                QByteArray data = answered.data;
                if (command == Command::System)
                    data.prepend(char(answered.subCommand));
                QMetaObject::invokeMethod(this, [this, command, data] {
                    sendCommandWait(command, reinterpret_cast<const quint8 *>(data.constData()), int(data.size()), 1);
                }, Qt::QueuedConnection);
            }
        }
        break;
    case Status::ChannelBusy:
        text = (addressLists[1].size() + addressLists[3].size() > 30) ? tr("Нет свободных каналов")
                                                                       : tr("Канал занят");
        break;
    case Status::LinkNotSet:
        if (command != Command::ReadNetwork)
            text = tr("Параметры связи не установлены\nУстановите литеру и сеть.");
        break;
    case Status::AddressError:
        text = tr("Ошибка адреса");
        break;
    default:
        if (!polling)
            text = tr("Неизвестная ошибка");
        break;
    }
    // Whether the box shows is decided now, with the message: by the time
    // the window takes it the writer may have moved on.
    if (!text.isEmpty())
        emit errMess(text, settingsAcknowledged);
    logEvent(text, -1, -1, false, -1);
}

void Monitor::slot_onTimeout()
{
    const quint8 command = currentCommand;
    const quint8 subCommand = currentSubCommand;
    const int address = currentAddress;
    exchangeOk = false;
    surveyInFlight = false;
    // The request is over: nothing of it is in flight any more.
    currentCommand = 0;
    currentSubCommand = 0;
    currentAddress = 0;
    emit timeout_command(false);

    // An unanswered noise query is over too; asking it again at every tick
    // would stop polling for good.
    if (command == Command::System && subCommand == Command::SignalLevel && address == 0)
        noiseLevelSeen = noiseLevel;

    // An unanswered threshold read is given up: kept, it would be asked
    // again at every poll, its count never coming.
    if (isThresholdRead(command)) {
        const ThresholdRequest unanswered{command, address, 0};
        thresholdRequests.erase(std::remove_if(thresholdRequests.begin(), thresholdRequests.end(),
                                               [&](const ThresholdRequest &r) { return r.sameRequest(unanswered); }),
                                thresholdRequests.end());
    }

    ++silentTimeouts;
    if (linkAlive) {
        // The journal row has no device: the class stays in the text log only.
        if (connectionControl)
            writeEvent(QStringLiteral("No connection"), -1, 0, -1, true, -1);
        linkAlive = false;
    }
    if (silentTimeouts >= 2) {
        // Silent twice in a row: a refresh or a reload would repeat its
        // request for ever. Poll instead until the gateway answers again.
        leaveCycleForSilence();
    }

    // The line is free once the late answer, if any, has had its time.
    pollTimer->stop();
    restartGuard();
    tryDone = true;
    if (waitLoop.isRunning())
        emit signal_event();
}

void Monitor::setListening(bool on)
{
    if (on == listening)
        return;
    listening = on;
    if (on) {
        lineIdle = false;
        pollTimer->stop();
        restartGuard();
        return;
    }
    answerTimer->stop();
    guardTimer->stop();
    inLateAnswerGuard = false;
    surveyInFlight = false;
    currentCommand = 0;
    currentSubCommand = 0;
    currentAddress = 0;
    if (!lineIdle) {
        exchangeOk = false;
        tryDone = true;
    }
    lineIdle = true;
    if (waitLoop.isRunning())
        emit signal_event();
}

void Monitor::restartGuard()
{
    inLateAnswerGuard = true;
    guardTimer->start(lateAnswerGuardMs);
}

void Monitor::endLateAnswerGuard()
{
    inLateAnswerGuard = false;
    lineIdle = true;
    pollTimer->start();
    if (waitLoop.isRunning())
        emit signal_event();
}
