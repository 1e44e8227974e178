// The configuration page's command stack: each choice in a cell editor
// becomes one device command, nothing is sent until "Установить" hands the
// stack to the monitor's settings writer, and "Отмена" takes the edits back.
// The threshold reads of the context menu go the same way, at once.
#include "devices/sensorsbind.h"

#include "devices/my_table.h"
#include "devices/parameteredits.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "ui_sensorsbind.h"

void SensorsBind::slot_delegate_changed0(QModelIndex index, QString text)
{
    takeEdit(DeviceClass::System, index, text);
}

void SensorsBind::slot_delegate_changed1(QModelIndex index, QString text)
{
    takeEdit(DeviceClass::Sensor, index, text);
}

void SensorsBind::slot_delegate_changed2(QModelIndex index, QString text)
{
    takeEdit(DeviceClass::Actuator, index, text);
}

void SensorsBind::slot_delegate_changed3(QModelIndex index, QString text)
{
    takeEdit(DeviceClass::Interface, index, text);
}

void SensorsBind::slot_delegate_changed4(QModelIndex index, QString text)
{
    takeEdit(DeviceClass::Analog, index, text);
}

void SensorsBind::takeEdit(int k, const QModelIndex &cell, const QString &text)
{
    QStandardItemModel *model = &tableModels[k];
    if (!cell.isValid() || cell.model() != model)
        return;
    const int row = cell.row();
    const int column = cell.column();
    // An editor left open while a refresh cleared its row: the choice
    // names no device any more.
    if (TableCells::text(model, row, ConfigColumns::Address).isEmpty())
        return;
    // A sounder edit ends whatever countdown its row showed.
    if (k == DeviceClass::Actuator)
        TableCells::setText(model, row, ConfigColumns::Actuator::Status, QString());
    if (!ParameterEdits::handlesColumn(k, column))
        return;

    editedModel = model;
    editedIndex = cell;
    previousText = TableCells::text(model, row, column);
    if (text == previousText)
        return;
    // An interface device's cell shows its setting once the device reports it.
    if (k != DeviceClass::Interface)
        TableCells::setText(model, row, column, text);

    ParameterEdits::Context context;
    context.model = model;
    context.view = tableView(k);
    context.periodTexts = periodTexts;
    context.sounderConfigMode = vexilConfigMode;
    // A sounder's mode edit also sets its working time.
    const QModelIndex workTime = model->index(row, ConfigColumns::Actuator::WorkTime);
    const QString workTimeBefore = TableCells::text(model, row, ConfigColumns::Actuator::WorkTime);
    const QVariant workTimeBackground = TableCells::value(model, row, ConfigColumns::Actuator::WorkTime,
                                                          Qt::BackgroundRole);
    const ParameterEdits::Edit edit = ParameterEdits::build(k, row, column, text, context);
    if (edit.sounderSubAddress >= 0)
        sounderSubAddress = edit.sounderSubAddress;

    switch (edit.outcome) {
    case ParameterEdits::Edit::None:
        return;
    case ParameterEdits::Edit::Rejected:
        TableCells::setText(model, row, column, previousText);
        updateStackButtons();
        return;
    case ParameterEdits::Edit::SendNow:
        commandStack.append(edit.record);
        editsPending = true;
        slot_startSetting();
        return;
    case ParameterEdits::Edit::Queue:
        break;
    }

    CommandRecord record = edit.record;
    record.cell = cell;
    // The cells the edit changed, each with the text before its first edit
    // on the stack: a spin box's steps in between are nothing to go back to.
    auto changed = [&](const QModelIndex &index, const QString &written) {
        const QVariant background = TableCells::value(model, index.row(), index.column(), Qt::BackgroundRole);
        for (const Undo &u : std::as_const(undoTexts)) {
            if (u.cell == QPersistentModelIndex(index))
                record.cellEdits.append({u.cell, u.text, u.background, written, background});
        }
    };
    rememberUndo(cell, previousText, TableCells::value(model, row, column, Qt::BackgroundRole));
    // What the device holds once it takes the write is the chosen text,
    // also where an interface device's cell still shows the old one.
    changed(cell, text);
    record.previousText = record.cellEdits.constFirst().before;
    if (k == DeviceClass::Actuator && column == ConfigColumns::Actuator::Mode) {
        rememberUndo(workTime, workTimeBefore, workTimeBackground);
        changed(workTime, TableCells::text(model, row, ConfigColumns::Actuator::WorkTime));
    }

    // A threshold pair is sent whole: the newest pair replaces the one
    // before, and takes its cell along to put back should it be dropped.
    if (record.command == (Command::Class4Base | Command::WriteThreshold)) {
        auto samePair = [&](const CommandRecord &r) {
            return r.command == record.command && r.payload[0] == record.payload[0];
        };
        for (const CommandRecord &r : std::as_const(commandStack)) {
            if (!samePair(r))
                continue;
            for (const CommandRecord::CellEdit &e : r.cellEdits) {
                if (std::none_of(record.cellEdits.cbegin(), record.cellEdits.cend(),
                                 [&](const CommandRecord::CellEdit &own) { return own.cell == e.cell; }))
                    record.cellEdits.append(e);
            }
        }
        commandStack.erase(std::remove_if(commandStack.begin(), commandStack.end(), samePair), commandStack.end());
    }
    commandStack.append(record);
    editsPending = true;
    updateStackButtons();
}

void SensorsBind::rememberUndo(const QModelIndex &cell, const QString &text, const QVariant &background)
{
    for (const Undo &u : std::as_const(undoTexts)) {
        if (u.cell == QPersistentModelIndex(cell))
            return;
    }
    undoTexts.append(Undo{QPersistentModelIndex(cell), text, background});
}

void SensorsBind::restoreConfirmed(const QModelIndex &cell, const QString &text, const QVariant &background,
                                   bool withBackground)
{
    if (!cell.isValid())
        return;
    // Edited again on the stack: the operator's pending choice stays shown,
    // and "Отмена" goes back to what the device holds.
    const QPersistentModelIndex key(cell);
    bool pending = false;
    for (Undo &u : undoTexts) {
        if (u.cell != key)
            continue;
        pending = true;
        u.text = text;
        if (withBackground)
            u.background = background;
    }
    if (pending) {
        for (CommandRecord &r : commandStack) {
            if (r.cell == cell)
                r.previousText = text;
            for (CommandRecord::CellEdit &e : r.cellEdits) {
                if (e.cell != key)
                    continue;
                e.before = text;
                if (withBackground)
                    e.beforeBackground = background;
            }
        }
        return;
    }
    auto *model = const_cast<QAbstractItemModel *>(cell.model());
    TableCells::setText(model, cell.row(), cell.column(), text);
    if (withBackground)
        TableCells::setValue(model, cell.row(), cell.column(), background, Qt::BackgroundRole);
}

void SensorsBind::updateStackButtons()
{
    const bool waiting = !commandStack.isEmpty();
    ui->pushButton->setEnabled(waiting);
    ui->pushButton_2->setEnabled(waiting);
}

void SensorsBind::clearStack()
{
    commandStack.clear();
    undoTexts.clear();
    editsPending = false;
    updateStackButtons();
}

void SensorsBind::slot_startSetting()
{
    previousText.clear();
    if (monitor)
        monitor->queueSettings(commandStack);
    ui->pshBt_clrStack->setEnabled(true);
    clearStack();
}

void SensorsBind::slot_cancelSetting()
{
    // Newest first, so a cell edited twice ends on what it showed before.
    for (auto it = undoTexts.crbegin(); it != undoTexts.crend(); ++it) {
        if (!it->cell.isValid())
            continue;
        auto *model = const_cast<QAbstractItemModel *>(it->cell.model());
        TableCells::setText(model, it->cell.row(), it->cell.column(), it->text);
        TableCells::setValue(model, it->cell.row(), it->cell.column(), it->background, Qt::BackgroundRole);
    }
    clearStack();
}

void SensorsBind::dropEdits()
{
    clearStack();
}

void SensorsBind::clrCommStack()
{
    if (monitor)
        monitor->clearSettingsQueue();
    ui->pshBt_clrStack->setEnabled(false);
}

void SensorsBind::disabled_pbt_clrStack()
{
    ui->pshBt_clrStack->setEnabled(false);
}

void SensorsBind::askTD1()
{
    if (monitor)
        monitor->pendingFlagByte = 0;
    const int k = ui->tabWidget->currentIndex();
    quint8 command = 0;
    switch (k) {
    case DeviceClass::Sensor: command = Command::Class1Base | Command::ReadThreshold; break;
    case DeviceClass::Actuator: command = Command::Class2Base | Command::ReadThreshold; break;
    case DeviceClass::Analog: command = Command::Class4Base | Command::ReadThreshold; break;
    default: break;
    }
    const int row = command != 0 ? clickedRow(k) : -1;
    // Without a chosen channel there is nothing to read.
    if (row >= 0) {
        CommandRecord record;
        record.deviceClass = k;
        record.channel = row + 1;
        record.command = command;
        record.payload[0] = quint8(row + 1);
        record.length = 1;
        if (k == DeviceClass::Actuator) {
            record.payload[1] = quint8(sounderSubAddress);
            record.length = 2;
        }
        commandStack.append(record);
        editsPending = true;
    }
    slot_startSetting();
}

void SensorsBind::askSM()
{
    if (!commandStack.isEmpty() && commandStack.last().deviceClass == DeviceClass::Actuator)
        commandStack.removeLast();
    if (monitor)
        monitor->pendingFlagByte = 0;
    askTD1();
    if (ui->tabWidget->currentIndex() != DeviceClass::Actuator)
        return;
    // A sounder keeps phases per mode: read the one named, or all sixteen.
    if (sounderSubAddress != 0) {
        askTD1();
        return;
    }
    for (int s = 1; s <= 16; ++s) {
        sounderSubAddress = s;
        askTD1();
    }
}
