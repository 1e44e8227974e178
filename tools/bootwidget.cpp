/*
 * Runs a firmware update from the page: a chosen file is read into memory and written to the
 * gateway through a bootloader link made anew for each attempt. An attempt pauses polling,
 * restarts the gateway, switches the main window to the bootloader connection, takes the link's
 * steps in order and restores the connection before the user is told the result. The steps wait in
 * nested event loops, so the updating flag has to keep a second update from starting meanwhile.
 */
#include "tools/bootwidget.h"
#include "ui_bootwidget.h"

#include "app/mainwindow.h"
#include "monitor/monitor.h"
#include "tools/boot_protocol.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

BootWidget::BootWidget(Monitor *monitor, MainWindow *mainWindow, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::BootWidget)
    , monitor(monitor)
    , mainWindow(mainWindow)
{
    ui->setupUi(this);
    ui->textEdit->hide();
    connect(ui->pushButton, &QPushButton::clicked, this, &BootWidget::setupBoot);
    connect(ui->open, &QPushButton::clicked, this, &BootWidget::open_dialog);
}

BootWidget::~BootWidget()
{
    delete ui;
}

QString BootWidget::open_dialog()
{
    // An update in progress reads firmware through a pointer, so a new file must not replace the
    // bytes under it.
    if (updating)
        return QString();
    const QString name = QFileDialog::getOpenFileName(this, tr("Open Dialog"), QString(),
                                                      tr("Firmware (*.crypt);; All (*.*)"));
    if (name.isEmpty())
        return QString();
    ui->open_line->setText(name);

    QFile file(name);
    if (!file.exists()) {
        QMessageBox::critical(this, tr("File error"), tr("File doesn't exist!"), QMessageBox::Ok);
        return QString();
    }
    if (file.open(QIODevice::ReadOnly)) {
        firmware = file.readAll();
        file.close();
    } else {
        QMessageBox::critical(this, tr("File error"), tr("File could not be opened!"), QMessageBox::Ok);
        // An unopened file reads as nothing, and nothing starts no update.
        firmware.clear();
    }
    setupBoot();
    return name;
}

bool BootWidget::setupBoot()
{
    if (updating)
        return false;
    // Each retry is a complete run, the gateway's restart included. Polling stays paused between
    // runs; a success resumes it in runUpdate().
    for (;;) {
        switch (runUpdate()) {
        case Outcome::NotStarted:
            return false;
        case Outcome::Succeeded:
            return true;
        case Outcome::TryAgain:
            continue;
        case Outcome::Failed:
            // The port is back at the chosen rate: the monitor shows what
            // the gateway says, or that it says nothing.
            if (monitor)
                monitor->resumePolling();
            return false;
        }
    }
}

BootWidget::Outcome BootWidget::runUpdate()
{
    // Two bytes go to Write_init and the rest to Write_data, so a file needs at least three.
    // Nothing has been paused or opened yet that would have to be undone.
    if (firmware.size() <= 2)
        return Outcome::NotStarted;

    updating = true;
    emit updateRunning(true);
    if (monitor)
        monitor->pausePolling();
    ui->progressBar->setValue(0);

    progress = new QProgressDialog(tr("Запись прошивки"), tr("Отмена"), 0, 100, this);
    progress->setWindowTitle(tr("Прошивка"));
    // The dialog stays up until the update ends, whatever its value says.
    progress->setAutoReset(false);
    progress->setAutoClose(false);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();

    // Kept so that dropLink() can undo it: a relay left from one attempt would deliver each device
    // frame twice in the next.
    if (mainWindow)
        relay = connect(mainWindow, &MainWindow::signal_RecivePacket, this, &BootWidget::signal_RecivePacket);
    // The parent must be this page, because the link's constructor connects itself to the page's
    // signal_RecivePacket.
    bootLink = new boot_protocol(monitor, &firmware, this);
    bootLink->restartLimit = limits.restart;
    connect(bootLink, &boot_protocol::data, this, &BootWidget::setupText);
    connect(bootLink, &boot_protocol::dataString, this, &BootWidget::setupMessage);
    connect(bootLink, &boot_protocol::signal_SendPacket, this, &BootWidget::signal_SendPacket);
    connect(bootLink, &boot_protocol::progressBarSer, this, &BootWidget::setProgressBar);
    connect(progress, &QProgressDialog::canceled, bootLink, &boot_protocol::cancel_firmware);

    ui->pushButton->setEnabled(false);
    setupMessage(QStringLiteral("reseting"));
    setStatus(QStringLiteral("Resetting"));
    bootLink->Reset_device();
    setupMessage(QStringLiteral("resetted"));

    if (mainWindow)
        mainWindow->boot_connect();
    // Connected only after the restart, so serial bytes that arrive before then do not reach the
    // link's reply assembler.
    connect(this, &BootWidget::signal_serial_data, bootLink, &boot_protocol::boot_data_receiver);

    setupMessage(QStringLiteral("initing"));
    setStatus(QStringLiteral("Initializing"));
    progress->setLabelText(tr("Инициализация"));
    QByteArray version;
    stepResult = bootLink->Boot_init(limits.init, version);
    if (stepResult != BootResult::Accepted && stepResult != BootResult::Unexpected) {
        setupMessage(QStringLiteral("...Timeout device"));
        // Closed before fail(), which deletes the link and opens a question box that should not
        // have to share the screen with an application-modal dialog.
        closeProgress();
        return fail(QStringLiteral("Timeout"));
    }

    setupMessage(QStringLiteral("Boot init fine"));
    const QString bootVersion = BootFrame::versionText(version);
    setupMessage(QStringLiteral("Boot V : ") + bootVersion);
    ui->label->setText(bootVersion);
    setupMessage(QStringLiteral("Write INIT...."));
    setStatus(QStringLiteral("writing init"));

    // The length 2 here and the start offset 2 of Write_data below belong together: changing one
    // alone would skip or repeat file bytes.
    stepResult = bootLink->Write_init(limits.writeInit, 0, 2);
    switch (stepResult) {
    case BootResult::Accepted:
        setupMessage(QStringLiteral("Write INIT fine"));
        setStatus(QStringLiteral("Writing firmware"));
        progress->setLabelText(tr("Запись прошивки"));
        stepResult = bootLink->Write_data(limits.block, 2);
        break;
    case BootResult::NoReply:
        setupMessage(QStringLiteral("Timeout Device"));
        closeProgress();
        return fail(QStringLiteral("Timeout"));
    case BootResult::Complete:
        // The bootloader has all it needs already: no block is written.
        setStatus(QStringLiteral("Writing firmware"));
        progress->setLabelText(tr("Запись прошивки"));
        break;
    default:
        // Refused, an unknown reply byte or an aborted wait: nothing was
        // written that could count as an update.
        setupMessage(QStringLiteral("GLOBAL ERROR>>>> "));
        closeProgress();
        return fail(QStringLiteral("Error during writing firmware"));
    }

    switch (stepResult) {
    case BootResult::Complete:
        setupMessage(QStringLiteral("Write DATA fine"));
        setStatus(QStringLiteral("Firmware saved!"));
        progress->setLabelText(tr("Прошивка записана успешно"));
        break;
    // The blocks were accepted to the end of the loop, but the bootloader never reported the last
    // one as in.
    case BootResult::Accepted:
        setupMessage(QStringLiteral("Data going "));
        closeProgress();
        return fail(QStringLiteral("Error writing all firmware"));
    case BootResult::NoReply:
        setupMessage(QStringLiteral("Timeout Device"));
        closeProgress();
        return fail(QStringLiteral("timeout"));
    default:
        // Only the bootloader's word that the last block is in makes an
        // update: a refused block or a reply nobody knows is a failure.
        setupMessage(QStringLiteral("GLOBAL ERROR>>>> "));
        closeProgress();
        return fail(QStringLiteral("Error during writing firmware"));
    }

    // setProgressBar() stops at 99, so the full bar is set only here, after Complete.
    ui->progressBar->setValue(100);
    progress->setValue(100);
    version.clear();
    // The result is ignored because the firmware is already in: without a reply the version text
    // is just empty.
    bootLink->Read_version(limits.version, version);
    setupMessage(QStringLiteral("reading firmware ver. fine"));
    setupMessage(QStringLiteral("Firmware V : ") + BootFrame::versionText(version));
    setupMessage(QStringLiteral("reseting from boot..."));
    stepResult = bootLink->Boot_reset(limits.reset);
    if (stepResult == BootResult::Accepted || stepResult == BootResult::Unexpected)
        setupMessage(QStringLiteral("resetted!"));
    else
        setupMessage(QStringLiteral("couldn't reset device from bootloader"));

    if (mainWindow)
        mainWindow->reconnect();
    ui->pushButton->setEnabled(true);
    // The box below runs an event loop of its own, so the link goes first. updating stays true
    // meanwhile, and the button enabled again starts nothing.
    dropLink();

    QMessageBox::information(this, tr("Обновление ПО"), tr("Прошивка успешно загружена"), QMessageBox::Yes);

    // The gateway runs its firmware again at the chosen rate, where the
    // port is now: the monitor takes up from there.
    emit signal_refresh();
    if (monitor)
        monitor->resumePolling();
    ui->textEdit->clear();
    closeProgress();
    updating = false;
    emit updateRunning(false);
    return Outcome::Succeeded;
}

BootWidget::Outcome BootWidget::fail(const QString &text)
{
    // updating is cleared only after the user has answered. Polling is left paused, because
    // setupBoot() resumes it only when there is no retry.
    const bool again = bootFailed(text);
    updating = false;
    emit updateRunning(false);
    return again ? Outcome::TryAgain : Outcome::Failed;
}

bool BootWidget::bootFailed(QString text)
{
    // The connection is restored and the link removed before the question, so either answer starts
    // from the same state.
    if (mainWindow)
        mainWindow->reconnect();
    ui->pushButton->setEnabled(true);
    dropLink();
    ui->progressBar->setValue(0);
    const auto answer = QMessageBox::critical(this, tr("Error"), text + tr("Try again"),
                                              QMessageBox::Yes | QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void BootWidget::dropLink()
{
    // Call this only when no step is running: the link is itself the event loop a step waits in.
    // Without a main window relay is unset and tests false.
    if (relay)
        disconnect(relay);
    relay = QMetaObject::Connection();
    delete bootLink;
}

void BootWidget::closeProgress()
{
    if (!progress)
        return;
    // Closing the dialog reports a cancel: the link must not take it.
    if (bootLink)
        disconnect(progress, nullptr, bootLink, nullptr);
    progress->close();
    delete progress;
}

void BootWidget::setStatus(const QString &text)
{
    ui->label_2->setText(text);
}

void BootWidget::setupText(QByteArray bytes)
{
    QString line;
    // Five characters is the longest form, 0xff and a space; nothing is padded, so byte 5 shows as
    // 0x5.
    line.reserve(int(bytes.size()) * 5);
    for (char c : bytes)
        line += QStringLiteral("0x") + QString::number(quint8(c), 16) + QLatin1Char(' ');
    ui->textEdit->append(line);
}

void BootWidget::setupMessage(QString text)
{
    ui->textEdit->append(text);
}

void BootWidget::setProgressBar(int delta)
{
    // The bar never claims the end before the update has reached it.
    ui->progressBar->setValue(qMin(99, ui->progressBar->value() + delta));
    // Setting the value of a modal QProgressDialog processes events, so a cancel can arrive right
    // here, in the middle of Write_data. It only sets the link's flag, which the next tick reads.
    if (progress)
        progress->setValue(qMin(99, progress->value() + delta));
}
