// The poll tick: what to send next. Ordinary polling, the timed state and
// analog asks, the threshold re-asks, deletions asked for by the
// configuration page, the staged refresh cycle, and the walk that reads
// newly found devices into the configuration page.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "link/linksettings.h"
#include "monitor/commandset.h"

#include <QDebug>
#include <QTimer>

namespace {

// The command byte a reload step last announced to a reply handler: the
// device query's announcement is the class's start-binding code, the
// configuration read's is its own command (the bare operation for class 0).
bool isDeviceQueryAnnouncement(quint8 b)
{
    return b == Command::actuatorCommand(Command::StartBinding) || b == Command::interfaceCommand(Command::StartBinding)
           || (b & 0x7F) == Command::StartBinding;
}

bool isConfigurationRead(quint8 b)
{
    return b == Command::actuatorCommand(Command::ReadConfiguration)
           || b == Command::interfaceCommand(Command::ReadConfiguration)
           || (b & 0x7F) == Command::ReadConfiguration;
}

constexpr quint8 kSensorThresholdRead = Command::sensorCommand(Command::ReadThreshold);

// Error answers a walk's step takes again before its device is left for
// the next refresh.
constexpr int kWalkErrorRetries = 2;

// Configuration table of a threshold read's class: 1 or 4.
int thresholdTable(int command)
{
    return command == kSensorThresholdRead ? 1 : 4;
}

} // namespace

void Monitor::replyHandler(int deviceClass, const QByteArray &bytes)
{
    if (!sensorsBind)
        return;
    switch (deviceClass) {
    case 0: sensorsBind->on_Data_Receiver0(bytes); break;
    case 1: sensorsBind->on_Data_Receiver1(bytes); break;
    case 2: sensorsBind->on_Data_Receiver2(bytes); break;
    case 3: sensorsBind->on_Data_Receiver3(bytes); break;
    case 4: sensorsBind->on_Data_Receiver4(bytes); break;
    default: break;
    }
}

void Monitor::sendToClass(int deviceClass, quint8 operation, quint8 channel, bool wait)
{
    const Command::Request request = Command::forClass(deviceClass, operation, QByteArray(1, char(channel)));
    const auto *data = reinterpret_cast<const quint8 *>(request.data.constData());
    if (wait)
        sendCommandWait(request.command, data, int(request.data.size()), 1);
    else
        sendCommand(request.command, data, quint8(request.data.size()));
}

void Monitor::slot_onTimer()
{
    // A queued transfer sends through its own timer, and its answers write
    // the status cells: a value written here would stand over the seconds
    // a device has left, in the row of whatever request is in flight.
    // A reload walk goes on meanwhile: the writer waits for its end, and a
    // walk held up by the queue would hold the writer up for good.
    if (!settingsQueue.isEmpty() && exchangeAllowed) {
        const CommandRecord &last = settingsQueue.last();
        if (last.deviceClass < 0 || last.deviceClass > 4)
            qDebug() << "error slot_onTimer, unindetified class";
        return;
    }
    if (!lineIdle) {
        // The guard after a time-out restarts the timer when it runs out.
        if (inLateAnswerGuard) {
            pollTimer->stop();
        } else if (surveyInFlight) {
            // The poll's turn came while a level query was out: the poll
            // goes as soon as that query is answered or given up.
            pollTimer->stop();
            pollTimer->setInterval(1);
        }
        return;
    }

    const bool polling = isPolling();
    if (!polling || !exchangeAllowed) {
        if (!polling)
            pollTimer->stop();
        askPendingThreshold();
        // The box stops the polls only: a walk, and an erase the user
        // confirmed, go on to their end with it unticked. Each answer
        // restarts the timer while such work is left.
        if (!exchangeAllowed)
            reloadStep();
        else if (!polling && !pollingHeld && !exchangeHold)
            runPendingDelete();
        if (!polling && cycleWorkPending() && lineIdle && !pollTimer->isActive())
            pollTimer->start();
        return;
    }
    mainTick();
}

bool Monitor::cycleWorkPending() const
{
    if (pollingHeld || exchangeHold)
        return false;
    return !exchangeAllowed
           || (sensorsBind && sensorsBind->pendingDeleteClass >= 0 && sensorsBind->pendingDeleteClass <= 4);
}

void Monitor::setExchangeAllowed(bool allowed)
{
    exchangeAllowed = allowed;
    // A deletion holds the exchanges until its erase has gone out from the
    // poll tick, which must run for it when polling is off too.
    if (!allowed && lineIdle && !pollingHeld && !exchangeHold && !pollTimer->isActive())
        pollTimer->start();
}

void Monitor::runPendingDelete()
{
    if (!sensorsBind || sensorsBind->pendingDeleteClass < 0 || sensorsBind->pendingDeleteClass > 4)
        return;
    const int k = sensorsBind->pendingDeleteClass;
    pendingFlagByte = 0;
    replyHandler(k, QByteArray(1, char(Command::classCode(k, Command::DeleteChannel))));
    // The channel the user confirmed, whatever was clicked since.
    const int channel = sensorsBind->pendingDeleteChannel;
    lastDeleteAnswer.clear();
    sendToClass(k, Command::DeleteChannel, quint8(channel), true);
    replyHandler(k, lastDeleteAnswer);
    sensorsBind->pendingDeleteClass = -1;
    sensorsBind->pendingDeleteChannel = 0;
}

void Monitor::askPendingThreshold()
{
    if (!pendingThresholdCommand || !pendingThresholdAddress)
        return;
    const quint8 command = pendingThresholdCommand;
    const int address = pendingThresholdAddress;
    // Asked once for the device query that found the need: the answer or
    // the time-out of the read ends it. Left standing, the need was asked
    // again at every step of a reload walk, and the echo of the read of a
    // second channel made it a need of that channel.
    pendingThresholdCommand = 0;
    const ThresholdRequest wanted{command, address, 1};
    for (const ThresholdRequest &r : std::as_const(thresholdRequests)) {
        if (r.sameRequest(wanted))
            return;
    }
    // A walk reads a device on two channels twice, and each description
    // names the need again: its thresholds are read once.
    const bool walking = !exchangeAllowed;
    if (walking) {
        for (const ThresholdRequest &r : std::as_const(walkThresholdReads)) {
            if (r.sameRequest(wanted))
                return;
        }
        walkThresholdReads.append(wanted);
    }
    // The reads are no step of a reload walk: a step that went unanswered
    // is still done again after them.
    const bool stepAnswered = exchangeOk;
    thresholdRequests.append(wanted);
    exchangeAllowed = true;
    pendingFlagByte = 0;
    quint8 data = quint8(address);
    sendCommandWait(command, &data, 1, 1);

    // A device on two channels is asked for both.
    const int table = thresholdTable(command);
    if (sensorsBind) {
        const QStandardItemModel *model = sensorsBind->tableModel(table);
        const QString here = TableCells::text(model, address - 1, 0);
        if (!here.isEmpty() && TableCells::contains(model, address, 0) && here == TableCells::text(model, address, 0)) {
            thresholdRequests.append(ThresholdRequest{command, address + 1, 1});
            if (walking)
                walkThresholdReads.append(ThresholdRequest{command, address + 1, 1});
            data = quint8(address + 1);
            sendCommandWait(command, &data, 1, 1);
        }
    }
    exchangeAllowed = false;
    if (walking)
        exchangeOk = stepAnswered;
}

void Monitor::mainTick()
{
    if (classThreeAsk) {
        const quint8 data = quint8(currentAddress);
        sendCommandWait(Command::interfaceCommand(Command::AnalogQuery), &data, 1, 1);
    }

    runPendingDelete();

    // The last request of the cycle went unanswered: do its step again.
    if (!exchangeOk) {
        refreshCountdown -= 1;
        if (stageIndex > 0)
            stageIndex -= 1;
        exchangeOk = true;
    }

    const int generation = refreshGeneration;
    if (refreshCountdown < refreshPeriod)
        ordinaryTick();
    else
        refreshTick();
    if (generation == refreshGeneration)
        refreshCountdown += 1;
}

void Monitor::leaveCycleForSilence()
{
    if (refreshCountdown >= refreshPeriod) {
        refreshCountdown = 0;
        stageIndex = 0;
        refreshStage = 1;
        refreshAfterSilence = true;
    }
    if (!exchangeAllowed) {
        // The devices not yet read are forgotten, so the next lists find
        // them new again and the walk reads them then; the ones read stay.
        const int k = reloadList.value(0, -1);
        if (k >= 0 && k <= 4) {
            for (int i = 1; i < reloadList.size(); ++i) {
                if (!reloadRead.contains(reloadList.at(i)))
                    addressLists[k].removeAll(reloadList.at(i));
            }
        }
        reloadList.clear();
        resetWalk();
        exchangeAllowed = true;
        emit ask_timer_disconnect(true);
        refreshAfterSilence = true;
    }
    if (isPolling())
        pollTimer->setInterval(ui->spinBox_100ms->value() * 100);
}

void Monitor::ordinaryTick()
{
    // Timed state asks of the devices whose rows are still known.
    static const quint8 stateCommands[3] = {Command::sensorCommand(Command::StateQuery),
                                            Command::actuatorCommand(Command::StateQuery),
                                            Command::analogCommand(Command::StateQuery)};
    static const int stateTables[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        const QList<int> channels = stateAskMaps[i].keys();
        for (int channel : channels) {
            auto entry = stateAskMaps[i].find(channel);
            if (entry == stateAskMaps[i].end())
                continue;
            if (!TableCells::hasBackground(&stateModels[stateTables[i]], channel - 1, 1, QColor(Qt::white))) {
                stateAskMaps[i].erase(entry);
                continue;
            }
            if (entry->countdown <= 0) {
                entry->countdown = entry->period;
                const quint8 data = quint8(channel);
                sendCommandWait(stateCommands[i], &data, 1, 0);
            } else {
                entry->countdown -= 1;
            }
        }
    }

    if (lastWasPoll) {
        const quint8 command = analogClass == 1   ? Command::sensorCommand(Command::AnalogQuery)
                               : analogClass == 4 ? Command::analogCommand(Command::AnalogQuery)
                                                  : Command::actuatorCommand(Command::AnalogQuery);
        const QList<int> first = analogAddresses1;
        const QList<int> fourth = analogAddresses4;
        for (int pass = 0; pass < 2; ++pass) {
            const int table = pass == 0 ? 1 : 4;
            for (int channel : (pass == 0 ? first : fourth)) {
                if (TableCells::hasBackground(&stateModels[table], channel - 1, 0, QColor(Qt::white))) {
                    const quint8 data = quint8(channel);
                    sendCommandWait(command, &data, 1, 1);
                } else {
                    TableCells::setText(&stateModels[table], channel - 1, 1, QString());
                }
            }
        }
    }

    pollTimer->setInterval(ui->spinBox_100ms->value() * 100);
    alarmMemory = ui->checkAlarm->isChecked();

    // Listening only: another master asks, the monitor just reads.
    if (s_sniffer_mode)
        return;

    if (noiseLevel == noiseLevelSeen) {
        const QVector<ThresholdRequest> requests = thresholdRequests;
        for (const ThresholdRequest &request : requests) {
            pendingFlagByte = Flag::Repeat;
            const int table = thresholdTable(request.command);
            const QString shown = sensorsBind ? TableCells::text(sensorsBind->tableModel(table), request.address - 1,
                                                                 ConfigColumns::statusColumn(table))
                                              : QString();
            if (shown.section(QLatin1Char(' '), 0, 0).toInt() < 1) {
                const quint8 data = quint8(request.address);
                sendCommandWait(quint8(request.command), &data, 1, 1);
            }
        }
        // A waiting ask above that went unanswered leaves the line to the
        // guard after its time-out: a poll sent now would take the ask's
        // late answer for its own. The guard's end starts the timer again.
        if (!lineIdle)
            return;
        sendCommand(Command::Poll, nullptr, 0);
        if (repeatBindPending && lastWasPoll) {
            repeatBindPending = false;
            if (sensorsBind)
                sensorsBind->repeatBind();
        }
        alarmMemory = ui->checkAlarm->isChecked();
    } else {
        // The gateway shows another noise level: ask the system devices for it.
        if (!lineIdle)
            return;
        const quint8 data[2] = {Command::SignalLevel, 0};
        sendCommand(Command::System, data, 2);
    }
}

void Monitor::refreshTick()
{
    pollTimer->setInterval(1);

    // Listening only: the cycle runs its course and sends nothing, so a
    // requested refresh still ends and polling goes back to its period.
    const bool send = !s_sniffer_mode;
    static const quint8 allGroups[2] = {Command::AllGroups, Command::AllGroups};
    static const quint8 systemList[3] = {Command::DeviceList, Command::AllGroups, Command::AllGroups};
    const int step = refreshCountdown - refreshPeriod;
    if (step >= 0 && step <= 4) {
        // Listening only, the gateway's parameters are not read: the reads
        // would send nothing, and only wait out their tries. They are read
        // at the first refresh that sends.
        if (step == 0 && initParamsRequested && send) {
            initParamsRequested = false;
            emit signal_initDevParams();
        }
        if (!send)
            return;
        // Classes 1, 2 and 3, the system devices, then class 4.
        switch (step) {
        case 0: sendCommand(Command::sensorCommand(Command::DeviceList), allGroups, 2); break;
        case 1: sendCommand(Command::actuatorCommand(Command::DeviceList), allGroups, 2); break;
        case 2: sendCommand(Command::interfaceCommand(Command::DeviceList), allGroups, 2); break;
        case 3: sendCommand(Command::System, systemList, 3); break;
        default: sendCommand(Command::analogCommand(Command::DeviceList), allGroups, 2); break;
        }
        return;
    }

    // One state ask per tick over the known devices: classes 1, 2, 3, the
    // system devices, then class 4.
    for (;;) {
        const QList<int> &list = addressLists[refreshStage];
        if (send && stageIndex < list.size()) {
            const quint8 channel = quint8(list.at(stageIndex) + 1);
            ++stageIndex;
            if (refreshStage == 4) {
                pendingFlagByte = 0;
                sendCommandWait(Command::analogCommand(Command::StateQuery), &channel, 1, 0);
            } else {
                sendToClass(refreshStage, Command::StateQuery, channel, false);
            }
            return;
        }
        stageIndex = 0;
        pollTimer->start();
        switch (refreshStage) {
        case 1: refreshStage = 2; break;
        case 2: refreshStage = 3; break;
        case 3: refreshStage = 0; break;
        case 0: refreshStage = 4; break;
        default:
            refreshCountdown = 0;
            stageIndex = 0;
            refreshStage = 1;
            return;
        }
    }
}

void Monitor::reloadStep()
{
    surveyTimer->stop();

    if (!exchangeOk) {
        exchangeOk = true;
        pollTimer->start();
        reloadAnswer.clear();
        if (reloadErrors > kWalkErrorRetries) {
            // The step stands where it failed; the next one asks the next
            // device.
            leaveWalkDevice();
            reloadErrors = 0;
            reloadPhase = true;
            return;
        }
        reloadPhase = !reloadPhase;
        reloadIndex -= 1;
        return;
    }

    // The configuration page collects the answers of the walk; the main
    // window relays the frames to it while this is switched off. Asked at
    // every step: an exchange in between switches it back on.
    if (reloadIndex < reloadList.size())
        emit ask_timer_disconnect(false);

    if (reloadIndex >= reloadList.size()) {
        emit ask_timer_disconnect(true);
        exchangeAllowed = true;
        resetWalk();
        if (sensorsBind)
            sensorsBind->collectedChannels.clear();
        // The survey goes on where it was: at its first wait or its period.
        if (isPolling())
            surveyTimer->start();
        pollTimer->start();
        return;
    }

    reloadIndex += 1;
    const int k = reloadList.value(0, 100);
    if (k < 0 || k > 4 || reloadIndex >= reloadList.size() + 1)
        return;
    const quint8 last = reloadAnswer.isEmpty() ? 0 : quint8(reloadAnswer.at(0));

    if (reloadPhase && !isDeviceQueryAnnouncement(last)) {
        if (reloadIndex >= reloadList.size())
            return;
        const quint8 channel = quint8(reloadList.at(reloadIndex) + 1);
        reloadAnswer = QByteArray(1, char(Command::classCode(k, Command::StartBinding)));
        replyHandler(k, reloadAnswer);
        if (!s_sniffer_mode)
            sendReloadQuery(k, Command::DeviceQuery, channel);
        reloadPhase = false;
    } else if (reloadPhase) {
        reloadIndex -= 1;
        const quint8 channel = quint8(reloadList.value(reloadIndex) + 1);
        reloadAnswer = QByteArray(1, char(Command::classCode(k, Command::ReadConfiguration)));
        replyHandler(k, reloadAnswer);
        if (!s_sniffer_mode)
            sendReloadQuery(k, Command::ReadConfiguration, channel);
        reloadPhase = false;
    } else if (isDeviceQueryAnnouncement(last)) {
        reloadIndex -= 1;
        if (sensorsBind) {
            sensorsBind->collectedChannels.clear();
            // The answer to the walk's own query: the page keeps the last
            // frame it saw, which may be the answer to a read in between.
            sensorsBind->collectedAnswer = reloadFrame;
            for (int i = 0; i < 6; ++i) {
                QByteArray &collected = sensorsBind->collectedAnswer;
                // Records stop where the data does; the CRC is none.
                if (FrameView(collected).declaredSize() < 15)
                    break;
                sensorsBind->collectedChannels.append(collected.at(9));
                replyHandler(k, collected);
                collected.remove(9, 4);
            }
        }
        pollTimer->start();
        reloadPhase = true;
    } else if (isConfigurationRead(last)) {
        reloadIndex -= 1;
        if (reloadIndex >= 1 && reloadIndex < reloadList.size())
            reloadRead.append(reloadList.at(reloadIndex));
        if (sensorsBind && !reloadFrame.isEmpty()) {
            sensorsBind->collectedAnswer = reloadFrame;
            const QByteArray channels = sensorsBind->collectedChannels;
            for (char channel : channels) {
                sensorsBind->collectedAnswer.append(channel);
                replyHandler(k, sensorsBind->collectedAnswer);
            }
        }
        pollTimer->start();
        reloadPhase = true;
        if (reloadIndex + 1 == reloadList.size())
            reloadIndex = int(reloadList.size());
    }
}

void Monitor::sendReloadQuery(int deviceClass, quint8 operation, quint8 channel)
{
    // What the answer is recognised by: the request in flight when it comes.
    const Command::Request request = Command::forClass(deviceClass, operation, QByteArray(1, char(channel)));
    reloadAsked = AnsweredRequest{};
    reloadAsked.command = request.command;
    reloadAsked.subCommand = request.command == Command::System ? operation : 0;
    reloadAsked.address = channel;
    reloadFrame.clear();
    sendToClass(deviceClass, operation, channel, false);
}

void Monitor::keepReloadAnswer(const QByteArray &frame)
{
    if (reloadAsked.command == 0 || answered.command != reloadAsked.command
        || answered.subCommand != reloadAsked.subCommand || answered.address != reloadAsked.address)
        return;
    reloadAsked = AnsweredRequest{};
    // An error status carries no device and no configuration: taken as the
    // step's answer, it marked the device read with an empty row, and no
    // later refresh asked it again. The step is done again, as after a
    // time-out.
    if (Status::isError(FrameView(frame).status())) {
        ++reloadErrors;
        exchangeOk = false;
        return;
    }
    reloadErrors = 0;
    reloadFrame = frame;
}

void Monitor::leaveWalkDevice()
{
    const int k = reloadList.value(0, -1);
    if (k < 0 || k > 4 || reloadIndex < 1 || reloadIndex >= reloadList.size())
        return;
    const int row = reloadList.at(reloadIndex);
    addressLists[k].removeAll(row);
    reloadRead.removeAll(row);
}

void Monitor::resetWalk()
{
    reloadRead.clear();
    reloadIndex = 0;
    reloadPhase = true;
    reloadAnswer.clear();
    reloadAsked = AnsweredRequest{};
    reloadFrame.clear();
    reloadErrors = 0;
    walkThresholdReads.clear();
}

void Monitor::slot_refreshAll()
{
    emit signalDisablePbtnClrStack();
    thresholdRequests.clear();
    analogAddresses1.clear();
    analogAddresses4.clear();
    // The lists and rows known serve until the refresh's list answers
    // replace them: emptied first, they left every event record that came
    // meanwhile without its device, and a list answer refused left them
    // empty until the next refresh. Each list answer then has every device
    // of its class read again.
    for (bool &stale : relisting)
        stale = true;
    stageIndex = 0;
    analogClass = 100;
    // A walk under way is left; the refresh walks every device again, and
    // each walk reads the thresholds of the detectors it reads.
    if (!exchangeAllowed)
        emit ask_timer_disconnect(true);
    resetWalk();
    // The cells the user edited show what the device has again.
    if (sensorsBind)
        sensorsBind->slot_cancelSetting();
    if (!ui->checkBox_TimerOn->isChecked())
        ui->checkBox_TimerOn->setChecked(true);
    ++refreshGeneration;
    refreshCountdown = refreshPeriod;
    pollTimer->setInterval(1);
    initParamsRequested = true;
    // The guard after a time-out still runs its course: its late answer
    // must not pass for the refresh's first. Nor does a request in flight
    // (a poll, the console's command) lose its answer: the refresh's first
    // request would take it for its own, and a state answer taken for the
    // network read reads as network 0, letter 0, which has the default
    // network written over the gateway's. Its answer or its time-out frees
    // the line.
    if (!inLateAnswerGuard && !answerTimer->isActive())
        lineIdle = true;
    exchangeAllowed = true;
    exchangeOk = true;
    pendingThresholdCommand = 0;
    pendingThresholdAddress = 0;
    settingsAcknowledged = false;
    // The writes dropped here never reach their devices: their cells do not
    // stand for written until the refresh reads the devices again (a refresh
    // that waits out a request in flight, or whose reads fail, may read them
    // much later).
    clearSettingsQueue();
    settingsActive = false;
    // A hand-over dropped with the queue shows the tree again, and the user
    // learns that it was given up: the gateway may be carrying it out yet,
    // and nothing here follows it any more.
    if (sensorsBind)
        sensorsBind->endHandOver(tr("Передача устройства прервана обновлением: её исход неизвестен, "
                                    "загрузите дерево устройств заново"));
}

void Monitor::refreshAlarms()
{
    alarmMemory = false;
    ++refreshGeneration;
    refreshCountdown = refreshPeriod;
    pollTimer->setInterval(1);
}

void Monitor::slot_checkAlarm(bool)
{
    alarmMemory = ui->checkAlarm->isChecked();
}

void Monitor::slot_connection_control(bool on)
{
    connectionControl = on;
}

void Monitor::slot_refreshVal(int ticks)
{
    refreshPeriod = ticks;
}

void Monitor::stop_analogAskTD(bool)
{
    pendingThresholdCommand = 0;
}

void Monitor::cancelThresholdAsk()
{
    pendingThresholdCommand = 0;
    pendingThresholdAddress = 0;
    pendingFlagByte = 0;
}

void Monitor::resetBeforeRepeatBind()
{
    thresholdRequests.clear();
    exchangeOk = true;
    analogAddresses1.clear();
    analogAddresses4.clear();
    cancelThresholdAsk();
    reloadAnswer.clear();
    analogClass = 100;
    settingsAcknowledged = false;
}

void Monitor::slot_repeatBind(int)
{
    if (!lineIdle)
        waitExchangeEnd(1);
    repeatBindPending = true;
}

void Monitor::registerAnalogDevice(int channel, int deviceClass, int version, int type)
{
    if (deviceClass == 1 && version == 8 && type == 0x11) {
        if (!analogAddresses1.contains(channel))
            analogAddresses1.append(channel);
        analogClass = 1;
    } else if (deviceClass == 4) {
        if (!analogAddresses4.contains(channel))
            analogAddresses4.append(channel);
        analogClass = 4;
    }
}
