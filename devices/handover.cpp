// What the context menus of the class tables and the device tree ask of the
// configuration page besides edits: erase a channel on the network, empty a
// device's rows, bind a device again, and hand a device from one
// coordinator to another.
#include "devices/sensorsbind.h"

#include "devices/my_table.h"
#include "devices/rowbytes.h"
#include "devices/sensors.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "ui_sensorsbind.h"

#include <QMessageBox>
#include <QPointer>

int SensorsBind::clickedRowOfClassTab() const
{
    const int k = ui->tabWidget->currentIndex();
    if (k < 0 || k >= DeviceClass::Count)
        return -1;
    return clickedRow(k);
}

void SensorsBind::slot_delete()
{
    const int k = ui->tabWidget->currentIndex();
    const int row = clickedRowOfClassTab();
    if (row < 0)
        return;
    const QMessageBox::StandardButton choice =
        QMessageBox::warning(this, tr("Команда удаления канала"), tr("Выполнить команду удалить канал?"),
                             QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (choice != QMessageBox::Yes)
        return;
    if (monitor) {
        monitor->emitAskTimerDisconnect(false);
        monitor->setExchangeAllowed(false);
    }
    // The edits on the stack name cells the refresh after the erase empties:
    // they go as "Отмена" drops them, their cells showing what they did.
    slot_cancelSetting();
    // The channel is the one the user confirmed now; the poll tick that
    // sends the erase comes later, and a click meanwhile must not move it.
    pendingDeleteClass = k;
    pendingDeleteChannel = row + 1;
    if (monitor)
        monitor->emitAskTimerDisconnect(true);
}

void SensorsBind::slot_delete_load()
{
    const int k = ui->tabWidget->currentIndex();
    const int row = clickedRowOfClassTab();
    if (row < 0)
        return;
    tableView(k)->clearDeviceRows(row, false);
}

void SensorsBind::slot_bind_load()
{
    const int k = ui->tabWidget->currentIndex();
    const int row = clickedRowOfClassTab();
    if (row < 0 || !isSavedRow(k, row))
        return;
    // The device is bound again as it was saved: from its first channel,
    // whichever of its rows was clicked, with the further ones after it.
    const QByteArray bytes = rowToBytes(row, &tableModels[k], tableView(k), periodTexts);
    m_bindPanel->on_pushButton_Bind_clicked(quint8(bytes.at(0)), bytes);
}

void SensorsBind::showCountdown(int elapsed, int period)
{
    ui->progressBar->show();
    ui->label_prog->show();
    ui->progressBar->setMaximum(period);
    // A bar ignores a value outside its range: one past the end is the end.
    ui->progressBar->setValue(qBound(ui->progressBar->minimum(), elapsed, period));
    if (ui->progressBar->value() >= ui->progressBar->maximum()) {
        showTreeAgain();
        return;
    }
    ui->label_prog->setText(tr("Осталось: ") + QString::number(period - elapsed) + tr(" сек"));
}

bool SensorsBind::isHandOverShown() const
{
    return handOverRunning;
}

void SensorsBind::showTreeAgain()
{
    handOverRunning = false;
    ui->progressBar->hide();
    ui->label->hide();
    ui->label_prog->hide();
    ui->treeView->show();
}

void SensorsBind::endHandOver(const QString &failure)
{
    if (!handOverRunning)
        return;
    showTreeAgain();
    if (failure.isEmpty())
        return;
    // Called from the monitor's answer handling: the box waits until that
    // is over. The tree is left as it was built; the drop moved nothing in
    // it, and a build now would find the line taken by the refresh that
    // follows the end of the transfer.
    const QPointer<SensorsBind> self(this);
    QMetaObject::invokeMethod(this, [self, failure] {
        if (self)
            QMessageBox::warning(self, tr("Передача устройства"), failure);
    }, Qt::QueuedConnection);
}

void SensorsBind::setParamCR(int devClass, int devAddr, int targetClass, int targetAddr, int parentClass,
                             int parentAddr)
{
    if (targetClass != DeviceClass::System || (devClass == DeviceClass::System && devAddr == 0)) {
        QMessageBox::critical(this, tr("Error"),
                              targetClass != DeviceClass::System ? tr("Couldnt't send to this class")
                                                                 : tr("Couldnt't move"),
                              QMessageBox::Yes);
        if (monitor)
            monitor->loadTree();
        return;
    }
    if (devClass < DeviceClass::System || devClass >= DeviceClass::Count)
        return;

    // A device right below the gateway is given to the coordinator it was
    // dropped on; any other is taken back from the one that serves it.
    const bool give = parentClass == DeviceClass::System && parentAddr == 0;
    const quint8 router = quint8(give ? targetAddr : parentAddr);
    const quint8 operation = give ? Command::HandToRouter : Command::TakeFromRouter;

    CommandRecord record;
    record.deviceClass = DeviceClass::System;
    record.channel = targetAddr;
    if (devClass == DeviceClass::System) {
        record.command = Command::System;
        record.payload[0] = operation;
        record.payload[1] = router;
        record.payload[2] = quint8(devAddr);
        record.length = 3;
    } else {
        record.command = Command::classBase(devClass) | operation;
        record.payload[0] = router;
        record.payload[1] = quint8(devAddr);
        record.length = 2;
        const QMessageBox::StandardButton choice = QMessageBox::information(
            this, tr("Передача устройства"), give ? tr("Передать устройство?") : tr("Забрать устройство?"),
            QMessageBox::Yes | QMessageBox::No);
        if (choice != QMessageBox::Yes)
            return;
    }

    commandStack.append(record);
    ui->treeView->hide();
    ui->label->show();
    handOverRunning = true;
    slot_startSetting();
}
