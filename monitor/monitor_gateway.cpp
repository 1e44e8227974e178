// The gateway's own commands: network parameters, serial number, restart
// and clear, each a waiting exchange, and the reading of the gateway's
// parameters that a refresh asks for.
#include "monitor/monitor.h"

#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "monitor/commandset.h"

#include <QMessageBox>
#include <QRandomGenerator>

namespace {

// The gateway may ask for a clear to be repeated (status 7) while it works;
// it gets this many requests in all.
constexpr int kClearTries = 20;
constexpr int kInitReadTries = 5;

} // namespace

void Monitor::slot_setNet(int tries)
{
    sendCommandWait(Command::WriteNetwork, netBytes, 3, tries);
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
    sendCommandWait(Command::SerialNumber, nullptr, 0, tries);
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
    return sendCommandWait(Command::SerialNumber, data, qBound(0, count, 4), 2);
}

void Monitor::slot_Reset(int tries)
{
    sendCommandWait(Command::Restart, nullptr, 0, tries);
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
    sendCommandWait(Command::Clear, nullptr, 0, kClearTries);
    if (keepTables)
        return;

    // The gateway has forgotten its devices: read the network anew.
    clearAllTables();
    analogAddresses1.clear();
    analogAddresses4.clear();
    stageIndex = 0;
    requestRefresh(true);
}

void Monitor::slot_clear(int tries)
{
    slot_clear(tries, false);
}

void Monitor::slot_clear()
{
    slot_clear(1);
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
    for (My_table *view : stateViews) {
        if (view)
            view->clearTable();
    }
    if (!sensorsBind)
        return;
    // The edits on the page's stack name cells that hold them no more.
    sensorsBind->dropEdits();
    for (int k = 0; k < ConfigColumns::TableCount; ++k) {
        if (My_table *view = sensorsBind->tableView(k))
            view->clearTable();
    }
}
