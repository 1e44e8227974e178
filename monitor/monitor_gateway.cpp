// The gateway's own commands: network parameters, serial number, restart
// and clear, each a waiting exchange, and the reading of the gateway's
// parameters that a refresh asks for.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"

#include <QMessageBox>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// The gateway may ask for a clear to be repeated (status 7) while it works;
// it gets this many requests in all.
constexpr int kClearTries = 20;
constexpr int kInitReadTries = 5;
// How often a command the user gave looks whether the line is free.
constexpr int kUserCommandRetryMs = 20;

} // namespace

void Monitor::slot_setNet(int tries)
{
    // The bytes as they are now: the command may wait for the line while
    // the window writes netBytes again.
    runUserCommand({Command::WriteNetwork, QByteArray(reinterpret_cast<const char *>(netBytes), 3), tries,
                    tr("Параметры сети не установлены"), {}, {}});
}

void Monitor::slot_setNet()
{
    slot_setNet(1);
}

void Monitor::slot_getNet(int tries)
{
    sendCommandWait(Command::ReadNetwork, nullptr, 0, tries);
}

void Monitor::slot_getNet()
{
    slot_getNet(1);
}

void Monitor::slot_getSN(int tries)
{
    runUserCommand({Command::SerialNumber, QByteArray(), tries, tr("Серийный номер не прочитан"), {}, {}});
}

void Monitor::slot_getSN()
{
    slot_getSN(1);
}

int Monitor::slot_setSN(int serial, int count)
{
    // The two trailing bytes only have to vary from one write to the next.
    QRandomGenerator *random = QRandomGenerator::global();
    const quint8 data[4] = {quint8(serial & 0xFF), quint8((serial >> 8) & 0xFF), quint8(random->generate() & 0xFF),
                            quint8(random->generate() & 0xFF)};
    // Its caller waits for the result: the write goes now or not at all.
    const UserCommand write{Command::SerialNumber,
                            QByteArray(reinterpret_cast<const char *>(data), qBound(0, count, 4)),
                            2,
                            tr("Серийный номер не записан"),
                            {},
                            {}};
    const CommandOutcome outcome = canStartExchange() ? userExchange(write) : CommandOutcome::NotSent;
    tellOutcome(write, outcome);
    return outcome == CommandOutcome::Unanswered || outcome == CommandOutcome::NotSent ? 1 : 0;
}

void Monitor::slot_Reset(int tries)
{
    runUserCommand({Command::Restart, QByteArray(), tries, tr("Рестарт ГТЛН не выполнен"), {}, {}});
}

void Monitor::slot_Reset()
{
    slot_Reset(1);
}

void Monitor::slot_clear(int, bool keepTables)
{
    QMessageBox ask(QMessageBox::Warning, tr("Команда очистить"), tr("Выполнить команду очистить ГТЛН?"),
                    QMessageBox::Yes | QMessageBox::Cancel, this);
    ask.setDefaultButton(QMessageBox::Cancel);
    if (ask.exec() != QMessageBox::Yes)
        return;

    // A status 7 answer makes the next try a flagged repeat (the dispatch
    // sets the flag byte).
    runUserCommand({Command::Clear, QByteArray(), kClearTries, tr("ГТЛН не очищен"),
                    [this, keepTables](CommandOutcome outcome) {
                        // A gateway that did not confirm the clear still
                        // has its devices: the tables keep showing them.
                        if (outcome != CommandOutcome::Done || keepTables)
                            return;
                        // The gateway has forgotten its devices: read the
                        // network anew.
                        clearAllTables();
                        analogAddresses1.clear();
                        analogAddresses4.clear();
                        stageIndex = 0;
                        requestRefresh(true);
                    },
                    {}});
}

void Monitor::slot_clear(int tries)
{
    slot_clear(tries, false);
}

void Monitor::slot_clear()
{
    slot_clear(1);
}

void Monitor::runUserCommand(UserCommand command)
{
    command.deadline = QDeadlineTimer(userCommandWaitMs);
    userCommands.append(std::move(command));
    runUserCommands();
}

void Monitor::runUserCommands()
{
    if (!userCommandTimer) {
        userCommandTimer = new QTimer(this);
        userCommandTimer->setSingleShot(true);
        connect(userCommandTimer, &QTimer::timeout, this, &Monitor::runUserCommands);
    }
    while (!userCommands.isEmpty() && !closing) {
        if (!canStartExchange()) {
            // Another exchange has the line, or a reload walk holds it.
            // Waiting here would hold that exchange too when this runs
            // inside its loop: look again from the event loop.
            if (userCommands.first().deadline.hasExpired()) {
                const UserCommand late = userCommands.takeFirst();
                tellOutcome(late, CommandOutcome::NotSent);
                continue;
            }
            userCommandTimer->start(kUserCommandRetryMs);
            return;
        }
        const UserCommand next = userCommands.takeFirst();
        const CommandOutcome outcome = userExchange(next);
        tellOutcome(next, outcome);
        if (next.done)
            next.done(outcome);
    }
    if (closing)
        userCommands.clear();
}

Monitor::CommandOutcome Monitor::userExchange(const UserCommand &command)
{
    // A gateway busy with a binding attempt (status 5) is given the command
    // once more, and that answer tells how it went: the repeat may well do
    // what the first try did not, and the user is told what the gateway
    // did, the tables following it.
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        answeredStatus = -1;
        userExchangeRunning = true;
        result = sendCommandWait(command.command, reinterpret_cast<const quint8 *>(command.data.constData()),
                                 int(command.data.size()), command.tries);
        userExchangeRunning = false;
        if (result != 0 || answeredStatus != Status::BindingAttempt || closing)
            break;
    }
    if (result != 0)
        return exchangeNotSent ? CommandOutcome::NotSent : CommandOutcome::Unanswered;
    // The exchange ends on its own answer: the last one dispatched.
    if (answeredStatus >= 0 && Status::isError(quint8(answeredStatus)))
        return CommandOutcome::Refused;
    return CommandOutcome::Done;
}

void Monitor::tellOutcome(const UserCommand &command, CommandOutcome outcome)
{
    QString reason;
    switch (outcome) {
    case CommandOutcome::Done:
        return;
    case CommandOutcome::Refused:
        reason = tr("шлюз отказал");
        break;
    case CommandOutcome::Unanswered:
        reason = answeredStatus == Status::NotFinished ? tr("шлюз не завершил команду") : tr("шлюз не ответил");
        break;
    case CommandOutcome::NotSent:
        reason = tr("линия занята, команда не отправлена");
        break;
    }
    // The user gave the command: the answer is the user's to see.
    emit errMess(command.failure + QStringLiteral(": ") + reason, true);
}

void Monitor::slot_initDevParams()
{
    // The answers reach the main window through signal_6c0 and signal_61;
    // a network of 0 / 0 there sets writeNetAtInit before step two.
    sendCommandWait(Command::ReadNetwork, nullptr, 0, kInitReadTries);
    if (writeNetAtInit)
        sendCommandWait(Command::WriteNetwork, netBytes, 3, 1);
    sendCommandWait(Command::SerialNumber, nullptr, 0, kInitReadTries);
}

void Monitor::clearAllTables()
{
    // Cell by cell, as a view's clearTable does, whether the views are
    // built yet or not: whoever copies from a table hears of each cell.
    const auto clearCells = [](QStandardItemModel *model) {
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c)
                TableCells::clearCell(model, r, c);
        }
    };
    for (QStandardItemModel &model : stateModels)
        clearCells(&model);
    if (!sensorsBind)
        return;
    // The edits on the page's stack name cells that hold them no more.
    sensorsBind->dropEdits();
    for (int k = 0; k < ConfigColumns::TableCount; ++k)
        clearCells(sensorsBind->tableModel(k));
}
