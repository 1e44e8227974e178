#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "ui_monitor.h"
#include "ui_lantestinterfeice.h"

#include "app/aboutdilog.h"
#include "app/dialog_error.h"
#include "app/dialog_select_conection.h"
#include "app/startupwork.h"
#include "devices/periodtext.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"
#include "journal/journalfile.h"
#include "journal/log_db.h"
#include "journal/logwidget.h"
#include "link/abstractserial.h"
#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "link/serialdeviceenumerator.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "monitor/setnewnet.h"
#include "tools/bootwidget.h"
#include "tools/lantestinterfeice.h"

#include <QCloseEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMoveEvent>
#include <QShowEvent>
#include <QStatusBar>
#include <QTableWidgetItem>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace {

const char *const kRecentKeys[5] = {"Settings/lastComm", "Settings/preLastComm",
                                    "Settings/3_LastComm", "Settings/4_LastComm",
                                    "Settings/5_LastComm"};

QString recentFileText(const QString &path)
{
    return QStringLiteral("...") + path.right(23);
}

// A command file worth handing to the console: one that can be read.
bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isReadable();
}

constexpr quint8 kPollCommand = Command::Poll;
constexpr int kBootloaderBaud = 57600;
// After the port closed itself while its device is still listed, the port
// list is looked at again this much later: a device on its way out is gone
// by then, one that stays is opened again.
constexpr int kLostPortRecheckMs = 1000;
// More levels of widgets than the window has.
constexpr int kMaxLayoutPasses = 32;

// Counts the layout requests delivered while it is installed.
class LayoutRequestCount : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , settings(QStringLiteral("Veskor"), QStringLiteral("Vorn485"))
{
    // First: its first scan of the ports runs on a thread of its own while
    // the window is built, and is done by the time the connection dialog
    // lists them.
    portList = SerialDeviceEnumerator::instance();
    lanMode = false;
    ui->setupUi(this);

    // Every run starts with the journal log/Base.db. Mostly it is stored
    // already: written again, the unchanged store would be rewritten and
    // synced to disk by the first pass of the event loop, in front of the
    // connection dialog.
    if (settings.value(QStringLiteral("Settings/LastDatabase")).toString() != QLatin1String("log/Base.db"))
        settings.setValue(QStringLiteral("Settings/LastDatabase"), QStringLiteral("log/Base.db"));
    lastIP = settings.value(QStringLiteral("/Settings/LastIP"), QStringLiteral("192.168.1.242")).toString();
    lastPort = settings.value(QStringLiteral("/Settings/LastPort"), 4000).toInt();
    lastDIP = settings.value(QStringLiteral("/Settings/LastDIP"), QStringLiteral("192.168.1.240")).toString();
    lastDPort = settings.value(QStringLiteral("/Settings/LastDPort"), 40000).toInt();
    lastMoxa = settings.value(QStringLiteral("Settings/LastMoxa"), QStringLiteral("USB\\VID_110A&PID_1150")).toString();
    dbPath = settings.value(QStringLiteral("Settings/LastDatabase"), QStringLiteral("log/Base.db")).toString();
    baud = settings.value(QStringLiteral("Settings/LastBaud"), 57600).toInt();

    showRecentFiles();

    periodTexts = PeriodText::texts();
    interfaceChosen = true;
    bindingSeen = false;

    probeTimer = new QTimer(this);

    ui->pushButton_GetConfig->hide();
    ui->pushButton_SetConfig->hide();
    ui->label_5->hide();
    ui->label_4->hide();
    ui->spinBox_NetNum->hide();
    ui->spinBox_Litera->hide();
    ui->label_6->hide();
    ui->label_7->hide();
    ui->spinBox_DefaultNcontrol->hide();
    ui->comboBox_DefTcontrol->hide();
    ui->SetNetButton->hide();
    ui->lineEdit_DB->setText(dbPath);

    port = new AbstractSerial(this);

    connect(port, &AbstractSerial::readyRead, this, &MainWindow::on_procserialDataReceive);
    connect(this, &MainWindow::signal_connection, this, &MainWindow::slot_connection);
    connect(ui->tabWidget_main, &QTabWidget::currentChanged, this, &MainWindow::slot_tab_control);
    connect(ui->action_8, &QAction::triggered, this, &QWidget::close);
    connect(ui->action_help, &QAction::triggered, this, &MainWindow::help);
    connect(ui->reset_rs, &QAction::triggered, this, &MainWindow::reset_RS);
    connect(ui->open_DB, &QPushButton::clicked, this, &MainWindow::slot_new_Database);
    connect(probeTimer, &QTimer::timeout, this, &MainWindow::WaitTryAnsw);
    connect(ui->action_off, &QAction::triggered, this, &MainWindow::disconnectPort);
    connect(ui->action_on, &QAction::triggered, this, &MainWindow::connectPort);
    connect(ui->action_net, &QAction::triggered, this, &MainWindow::slot_Net);

    pixSend = QPixmap(QStringLiteral(":/images/out_y.JPG"));
    pixReceive = QPixmap(QStringLiteral(":/images/out_g.JPG"));
    statusText = new QLabel(this);
    statusText->setObjectName(QStringLiteral("statusText"));
    linkIndicator = new QLabel(this);
    linkIndicator->setObjectName(QStringLiteral("linkIndicator"));
    // A fixed size and a background of its own: a change of image then
    // repaints the label alone, where a label that may change its size has
    // the status bar and the window laid out and painted again at every
    // change, twice an exchange.
    linkIndicator->setPixmap(pixReceive);
    const QSize indicatorSize = linkIndicator->sizeHint();
    linkIndicator->setPixmap(pixSend);
    linkIndicator->setFixedSize(indicatorSize.expandedTo(linkIndicator->sizeHint()));
    linkIndicator->setAutoFillBackground(true);
    linkHold = new QTimer(this);
    linkHold->setSingleShot(true);
    linkHold->setInterval(linkHoldMs);
    // The line's latest direction when the moment is over.
    connect(linkHold, &QTimer::timeout, this, [this] { showLinkDirection(linkLatestReceive); });
    linkText = new QLabel(this);
    linkText->setObjectName(QStringLiteral("linkText"));
    // The port name and the addresses are typed by the user: shown as
    // typed, never as markup.
    for (QLabel *label : {statusText, linkText})
        label->setTextFormat(Qt::PlainText);
    ui->statusBar->addWidget(statusText);
    ui->statusBar->addWidget(linkIndicator);
    ui->statusBar->addWidget(linkText);

    // The one codec of the run; it outlives every window.
    if (!s_protocol_485)
        s_protocol_485 = new Protocol485VQ(nullptr);
    s_protocol = s_protocol_485;
    s_frame_mode = 1;
    s_num_flag_byte = 3;
    s_num_com_byte = 5;
    s_num_c_com_byte = 5;
    s_head_byte = 6;
    s_global_addr = 1;
    connect(portList, &SerialDeviceEnumerator::hasChanged, this, &MainWindow::printDevices);

    std::unique_ptr<Dialog_select_conection> dialog(
        new Dialog_select_conection(lastIP, lastPort, lastDIP, lastDPort, baud, nullptr));
    connectDialog(dialog.get());
    dialogOpen = true;
    dialog->tryConnect();
    dialog->setWindowTitle(tr("Выбор соединения"));
    const int result = dialog->exec();
    dialogOpen = false;

    if (result != QDialog::Accepted) {
        dialog.reset();
        QMessageBox box(QMessageBox::Critical, tr("Ошибка"),
                        tr("<u><b>Приложение будет закрыто.</b></u><i> Не выбран интерфейс.</i>"),
                        QMessageBox::Ok);
        box.exec();
        close();
        interfaceChosen = false;
        return;
    }

    applyConnectionChoice(dialog->connectionSettings(), true);
    setWindowTitle(portName + tr(" Конфигуратор Тенвара-ЗВ"));
    dialog.reset();

    buildPages();

    const QString stateTexts[5] = {tr("Крышка закрыта"), tr("Связывания нет"), tr("Вход 1"),
                                   tr("Вход 2"), tr("Помехи нет")};
    for (int row = 0; row < 5; ++row) {
        stateItems[row] = new QTableWidgetItem(stateTexts[row]);
        ui->tableWidget->setItem(row, 0, stateItems[row]);
    }

    ui->tabWidget_main->removeTab(0);
    // Mostly the rate read at start: written again, the unchanged store
    // would be rewritten and synced to disk by the first pass of the event
    // loop, in front of the first exchanges with the gateway.
    if (settings.value(QStringLiteral("Settings/LastBaud")).toString() != QString::number(baud))
        settings.setValue(QStringLiteral("/Settings/LastBaud"), baud);
}

void MainWindow::buildPages()
{
    console = new LanTestInterfeice(this);
    auto *consoleLayout = new QVBoxLayout(ui->tab_test);
    consoleLayout->addWidget(console);
    connect(console, &LanTestInterfeice::signal_SendPacket, this, &MainWindow::on_signalSendData);

    monitor = new Monitor(portName, this, this);
    // The journal's and the text log's state: a failure to write stays in
    // view until the message that writing works again replaces it.
    auto *storageText = new QLabel(this);
    storageText->setObjectName(QStringLiteral("storageText"));
    // It names files: shown as written, never as markup.
    storageText->setTextFormat(Qt::PlainText);
    ui->statusBar->addPermanentWidget(storageText);
    connect(monitor, &Monitor::storageMessage, storageText, &QLabel::setText);
    monitor->openLogDatabase(dbPath);
    auto *monitorLayout = new QVBoxLayout(ui->tab_monior);
    monitorLayout->addWidget(monitor);
    monitor->setRefreshPeriod(console->ui->refreshBox->value());
    monitor->ui->pushButton->hide();
    monitor->ui->spinBox->hide();

    connect(monitor, &Monitor::signal_SendPacket, this, &MainWindow::on_signalSendData);
    connect(monitor, &Monitor::ask_timer_disconnect, this, &MainWindow::ask_timer_pssbSignal);
    connect(console->ui->checkNoControl, &QCheckBox::clicked, monitor, &Monitor::slot_connection_control);
    connect(console->ui->refreshBox, &QSpinBox::valueChanged, monitor, &Monitor::slot_refreshVal);
    connect(monitor, &Monitor::signal_6c, this, &MainWindow::slot_6c);
    connect(monitor, &Monitor::signal_6c0, this, &MainWindow::slot_6c0);
    connect(monitor, &Monitor::signal_61, this, &MainWindow::slot_61);
    connect(monitor, &Monitor::signal_6e, this, &MainWindow::slot_6e);
    connect(ui->SetNetButton, &QPushButton::clicked, monitor, qOverload<>(&Monitor::slot_setNet));
    connect(ui->action_refresh, &QAction::triggered, this, &MainWindow::slot_setCheckBoxMTI);
    connect(ui->action_refresh, &QAction::triggered, monitor, &Monitor::slot_refreshAll);
    connect(ui->action_reset, &QAction::triggered, monitor, qOverload<>(&Monitor::slot_Reset));
    connect(ui->action_clr, &QAction::triggered, monitor, qOverload<>(&Monitor::slot_clear));
    connect(console->ui->checkBoxMTI, &QCheckBox::clicked, monitor, &Monitor::stop_analogAskTD);
    connect(console->ui->checkBoxMTI, &QCheckBox::clicked, monitor->ui->checkBox_TimerOn, &QCheckBox::setChecked);
    connect(monitor->ui->checkBox_TimerOn, &QCheckBox::clicked, console->ui->checkBoxMTI, &QCheckBox::setChecked);
    connect(monitor->ui->checkBox_TimerOn, &QCheckBox::clicked, this, &MainWindow::slot_monitoring_control);
    connect(console->ui->spinBoxMTI, &QSpinBox::valueChanged, monitor->ui->spinBox_100ms, &QSpinBox::setValue);
    connect(monitor->ui->spinBox_100ms, &QSpinBox::valueChanged, this, &MainWindow::slot_monitoring_timer);
    connect(monitor, &Monitor::SetCoordState, this, &MainWindow::setCoordState);
    ui->spinBox_adr->setValue(monitor->get_global_addres());
    connect(ui->spinBox_adr, &QSpinBox::valueChanged, monitor, &Monitor::set_global_addres);

    netDefaults = NetDefaults{0, 0, 5, 2};

    configPage = new SensorsBind(monitor, this, periodTexts, netDefaults);
    auto *configLayout = new QVBoxLayout(ui->tab_sensorsbind);
    configLayout->addWidget(configPage);
    connect(ui->action_2, &QAction::triggered, configPage, &SensorsBind::saveConfig);
    connect(ui->action_3, &QAction::triggered, configPage, &SensorsBind::openConfig);
    // The two actions above stand in no menu: the "Файл" menu's own
    // configuration entries are the ones the user can choose.
    ui->action_22->setEnabled(true);
    ui->action_22->setVisible(true);
    ui->action_33->setVisible(true);
    connect(ui->action_22, &QAction::triggered, configPage, &SensorsBind::saveConfig);
    connect(ui->action_33, &QAction::triggered, configPage, &SensorsBind::openConfig);
    monitor->setSensorsBind(configPage);
    if (!ui->action_4->isChecked())
        configPage->hideBind(false);
    connect(ui->action_4, &QAction::toggled, configPage, &SensorsBind::hideBind);
    connect(this, &MainWindow::time_changed, configPage->bindPanel(), &sensors::slot_time_changed);

    // The update starts from the side panel's button; its page is built
    // then.
    connect(ui->pushButton_LoadFW, &QPushButton::clicked, this, [this] { firmwareUpdatePage()->open_dialog(); });

    // Filling the box selects its first entry, whose slot rewrites the period
    // code: take the wanted index first.
    const int periodIndex = qMax(netDefaults.ps, 1) - 1;
    ui->comboBox_DefTcontrol->addItems(periodTexts);
    ui->comboBox_DefTcontrol->setCurrentIndex(periodIndex);
    ui->spinBox_DefaultNcontrol->setValue(netDefaults.ns);
    ui->spinBox_Litera->setValue(netDefaults.lit);
    ui->spinBox_NetNum->setValue(netDefaults.net);

    monitor->requestRefresh(true);
    monitor->ui->checkBox_TimerOn->setChecked(true);
    monitor->resumePolling();
    console->ui->checkBoxMTI->setChecked(true);

    // The box runs its own loop: never inside the dispatch of an answer.
    // Queued: the box is never opened inside the dispatch of an answer. The
    // message carries whether it is shown, so its delivery time does not
    // matter.
    connect(monitor, &Monitor::errMess, this, &MainWindow::errMessBox, Qt::QueuedConnection);
    connect(console, &LanTestInterfeice::signal_lastFileCommand, this, &MainWindow::slot_lastFileCommand);
    // Told in a box: the console's trace is out of sight after a serial
    // choice, and the recent-command menu sends without showing it.
    connect(console, &LanTestInterfeice::signal_commandFileRefused, this, [this](const QString &text) {
        QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
    });
}

logWidget *MainWindow::journalPage()
{
    if (journalView || !monitor)
        return journalView;
    // The journal of the moment: the monitor replaces it when another file
    // is picked.
    journalView = new logWidget(configPage->bindPanel()->typeLines(), [this] { return monitor->journal(); }, this);
    auto *journalLayout = new QVBoxLayout(ui->tab_log);
    journalLayout->addWidget(journalView);
    connect(this, &MainWindow::signal_log_click, journalView, &logWidget::slot_log_clicked);
    // Built on a tab in view: shown now, or the tab would be painted empty
    // once before its page.
    if (ui->tab_log->isVisible())
        journalView->show();
    return journalView;
}

BootWidget *MainWindow::firmwareUpdatePage()
{
    if (firmwarePage || !monitor)
        return firmwarePage;
    firmwarePage = new BootWidget(monitor, this, ui->tab);
    auto *firmwareLayout = new QVBoxLayout(ui->tab);
    firmwareLayout->addWidget(firmwarePage);
    connect(firmwarePage, &BootWidget::signal_refresh, monitor, &Monitor::slot_refreshAll);
    connect(firmwarePage, &BootWidget::signal_SendPacket, this, &MainWindow::on_signalSendData);
    connect(this, &MainWindow::signal_serial_data, firmwarePage, &BootWidget::signal_serial_data);
    connect(firmwarePage, &BootWidget::updateRunning, ui->pushButton_LoadFW, &QPushButton::setDisabled);
    return firmwarePage;
}

MainWindow::~MainWindow()
{
    if (lanMode) {
        settings.setValue(QStringLiteral("/Settings/LastIP"), portName);
        settings.setValue(QStringLiteral("/Settings/LastPort"), localPort);
        settings.setValue(QStringLiteral("/Settings/LastDIP"), devIP);
        settings.setValue(QStringLiteral("/Settings/LastDPort"), devPort);
    } else {
        settings.setValue(QStringLiteral("/Settings/LastIP"), lastIP);
        settings.setValue(QStringLiteral("/Settings/LastPort"), lastPort);
        settings.setValue(QStringLiteral("/Settings/LastDIP"), lastDIP);
        settings.setValue(QStringLiteral("/Settings/LastDPort"), lastDPort);
    }
    settings.setValue(QStringLiteral("Settings/LastDatabase"), dbPath);
    settings.setValue(QStringLiteral("/Settings/LastBaud"), baud);
    settings.sync();
    if (port && port->isOpen())
        port->close();
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Half a firmware in the gateway is worse than none: the update ends
    // first, or is cancelled from its dialog.
    if (firmwarePage && firmwarePage->isUpdating()) {
        event->ignore();
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Обновление ПО"),
                                    tr("Идёт загрузка прошивки. Дождитесь её окончания "
                                       "или прервите её кнопкой «Отмена»."),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Not exec(): the update goes on while the box is up.
        box->open();
        return;
    }
    // A waiting exchange must not hold the program open, nor start anew.
    if (monitor) {
        monitor->shutDown();
        // Closed here, while the window can still tell what the event log
        // could not keep: the closing block that would have counted it is
        // not on the disk either.
        const Monitor::LogLoss loss = monitor->closeEventLog();
        if (loss.textBlocks > 0) {
            QMessageBox box(QMessageBox::Critical, tr("Журнал событий"),
                            tr("Не записано в журнал событий: %1").arg(loss.journalRows), QMessageBox::Ok, this);
            box.setInformativeText(tr("Текстовый лог %1 не записывается: %2")
                                       .arg(QDir::toNativeSeparators(loss.textLogFile), loss.textLogReason)
                                   + QLatin1Char('\n')
                                   + tr("Не записано в текстовый лог блоков: %1").arg(loss.textBlocks));
            box.exec();
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::connectDialog(Dialog_select_conection *dialog)
{
    connect(dialog, &Dialog_select_conection::connectTo, this, &MainWindow::TryConnection);
    connect(this, &MainWindow::answerConnection, dialog, &Dialog_select_conection::getTryResult);
}

void MainWindow::applyConnectionChoice(const QStringList &choice, bool atStart)
{
    QString status;
    bool lan = false;
    for (const QString &entry : choice) {
        status += entry + QStringLiteral("     ");
        if (entry.contains(QLatin1String("LAN")))
            lan = true;
    }
    statusText->setText(status);
    lanMode = lan;

    ui->tab_test->setEnabled(true);
    const int consoleTab = ui->tabWidget_main->indexOf(ui->tab_test);
    if (consoleTab >= 0)
        ui->tabWidget_main->setTabVisible(consoleTab, true);

    if (lanMode) {
        devIP = choice.value(1);
        devPort = choice.value(2).toInt();
        portName = choice.value(3);
        localPort = choice.value(4).toInt();
        return;
    }

    portName = choice.value(1);
    baud = choice.value(2).toInt();
    if (atStart && consoleTab >= 0)
        ui->tabWidget_main->removeTab(consoleTab);
    if (SerialDeviceEnumerator::isOpenablePortName(portName)) {
        openPort(portName, baud);
        tellPortFailure();
    }
}

void MainWindow::replacePort()
{
    // One never opened has nothing of an earlier port to leave behind: it
    // is taken as it is, without a line thread stopped and started for
    // nothing (the first probe of a start takes the one built with the
    // window).
    if (port && port->isUnused()) {
        port->disconnect(this);
        return;
    }
    // The old object may be the sender of the signal being handled: close
    // it and cut it loose now, delete it once control is back in the loop.
    if (port) {
        port->close();
        port->disconnect(this);
        port->deleteLater();
    }
    port = new AbstractSerial(this);
}

bool MainWindow::setUpLine(int rate)
{
    // The current rate reads "N baud", never the bare number: always set it.
    if (port->baudRate() != QString::number(rate) && !port->setBaudRate(rate))
        return false;
    if (port->dataBits() != QLatin1String("8 bit") && !port->setDataBits(QStringLiteral("8 bit")))
        return false;
    if (port->parity() != QLatin1String("None") && !port->setParity(QStringLiteral("None")))
        return false;
    if (port->stopBits() != QLatin1String("1") && !port->setStopBits(QStringLiteral("1")))
        return false;
    if (port->flowControl() != QLatin1String("Disable") && !port->setFlowControl(QStringLiteral("Disable")))
        return false;
    return true;
}

void MainWindow::openPort(QString name, int rate)
{
    replacePort();
    connect(port, &AbstractSerial::readyRead, this, &MainWindow::on_procserialDataReceive);
    connect(port, &AbstractSerial::lost, this, &MainWindow::portLost);
    port->setDeviceName(name);
    portList->setDeviceName(name);
    portFailure.clear();
    if (!port->open(QIODevice::ReadWrite) || !port->isOpen()) {
        portFailure = port->errorString();
    } else if (!setUpLine(rate)) {
        portFailure = tr("порт не принял настройки линии (%1 бод, 8N1)").arg(rate);
        port->close();
    }
    if (!portFailure.isEmpty()) {
        // Whatever showed before (an earlier "Connected"), the port is
        // closed now.
        emit signal_connection(false);
        linkText->setToolTip(name + QStringLiteral(": ") + portFailure);
        return;
    }
    linkText->setToolTip(QString());
    portLossLogged = false;
    emit signal_connection(true);
}

void MainWindow::portLost()
{
    // Told as an adapter pulled out, and recovered the same way: one that
    // has gone is reopened by the port list once it is back. A port still
    // listed brings no report of the list: it is looked at again here.
    emit signal_connection(false);
    if (!monitor || dialogOpen || lanMode)
        return;
    monitor->logEvent(tr("Cоединение с ГТЛН разорвано"), -1, -1, false, -1);
    portLossLogged = true;
    const QPointer<AbstractSerial> lostPort = port;
    QTimer::singleShot(kLostPortRecheckMs, this, [this, lostPort] {
        // Reopened or replaced meanwhile, or closed by the user since: not
        // this loss's to recover.
        if (lostPort != port || !portLossLogged || port->isOpen() || dialogOpen || lanMode)
            return;
        printDevices(portList->portNames());
    });
}

void MainWindow::tellPortFailure()
{
    if (portFailure.isEmpty())
        return;
    // Not exec(): the start-up or the menu goes on; the status bar already
    // shows the closed port.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Ошибка"),
                                tr("Порт %1 не открыт: %2").arg(portName, portFailure), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

int MainWindow::linkHoldMs = 200;

void MainWindow::showLinkDirection(bool receiving, bool atOnce)
{
    linkLatestReceive = receiving;
    if (linkHold->isActive() && !atOnce)
        return;
    // Set only when it changes: every set repaints the label.
    if (receiving == linkShowsReceive)
        return;
    linkShowsReceive = receiving;
    linkIndicator->setPixmap(receiving ? pixReceive : pixSend);
    linkHold->start();
}

void MainWindow::on_signalSendData(QByteArray frame)
{
    // What the line took in before this request goes out cannot be its
    // answer, however long it waited behind other work for this thread:
    // taken now, its frames are dropped with the send. A listener sends
    // nothing, and the next frame it sees is the one it waits for.
    if (!s_sniffer_mode)
        takeReceived();
    showLinkDirection(false);
    ++framesSent;
    emit signal_RecivePacket(frame);
    assembler.reset();
    rxPacket.clear();
    if (!s_sniffer_mode)
        port->write(frame);
}

void MainWindow::on_procserialDataReceive()
{
    showLinkDirection(true);
    takeReceived();
}

void MainWindow::takeReceived()
{
    if (port->bytesAvailable() <= 0)
        return;
    const QByteArray bytes = port->readAll();
    emit signal_serial_data(bytes);
    if (s_frame_mode != 1)
        return;
    const QByteArray frame = assembler.feed(bytes, s_sniffer_mode);
    if (frame.isEmpty())
        return;
    // Listeners get the frame once this handler has returned: a listener
    // that waits for the next answer needs the port's next readyRead().
    // A frame that came in before a request went out cannot answer it: it
    // is dropped if one was sent meanwhile.
    const quint64 sentBefore = framesSent;
    QMetaObject::invokeMethod(this, [this, frame, sentBefore] {
        if (sentBefore == framesSent)
            deliverFrame(frame);
    }, Qt::QueuedConnection);
}

void MainWindow::deliverFrame(const QByteArray &frame)
{
    rxPacket = frame;
    emit signal_RecivePacket(frame);
}

void MainWindow::slot_connection(bool connected)
{
    linkText->clear();
    linkText->setText(connected ? tr("Connected") : tr("PORT CLOSED. DEVICE FAILED"));
    // The port's state is no passing direction of the line: shown at once.
    showLinkDirection(connected, true);
}

void MainWindow::printDevices(QStringList)
{
    // Before the monitor exists there is nobody to log to; while a dialog
    // chooses the port the probe owns it; a LAN choice has no port at all.
    if (!monitor || dialogOpen || lanMode)
        return;
    portList->setDeviceName(portName);
    if (portList->isPresent()) {
        // During a firmware update the line belongs to the bootloader.
        openPort(portName, firmwarePage && firmwarePage->isUpdating() ? kBootloaderBaud : baud);
        // Back in the list is not yet back in use: a port that does not
        // open stays shown as closed, and nothing is restored.
        if (port->isOpen())
            monitor->logEvent(tr("Cоединение с ГТЛН восстановлено"), -1, -1, false, -1);
    } else {
        if (!portLossLogged)
            monitor->logEvent(tr("Cоединение с ГТЛН разорвано"), -1, -1, false, -1);
        portLossLogged = false;
        port->close();
        emit signal_connection(false);
    }
}

void MainWindow::reconnect()
{
    reopenPort(baud);
}

void MainWindow::boot_connect()
{
    reopenPort(kBootloaderBaud);
}

void MainWindow::reopenPort(int rate)
{
    port->close();
    // The same rule as the connection choice: a LAN choice or a name that
    // is no port of this machine opens nothing.
    if (!lanMode && SerialDeviceEnumerator::isOpenablePortName(portName))
        openPort(portName, rate);
}

void MainWindow::disconnectPort()
{
    portLossLogged = false;
    port->reset();
    port->close();
}

void MainWindow::reset_RS()
{
    portLossLogged = false;
    port->close();
}

void MainWindow::TryConnection(QString name, int rate, QEventLoop *loop)
{
    probeLoop = loop;
    replacePort();
    port->setDeviceName(name);
    port->open(QIODevice::ReadWrite);
    connect(port, &AbstractSerial::readyRead, this, &MainWindow::WaitTryAnsw);
    if (port->isOpen()) {
        if (setUpLine(rate))
            port->setStatusSignalEnabled(true);
        else
            port->close();
    }
    sendCommand(kPollCommand, nullptr, 0);
    probeTimer->start(Dialog_select_conection::probeWindowMs);
    // Nothing is drawn while the probe waits.
    startDrawingThread();
}

void MainWindow::WaitTryAnsw()
{
    if (port->bytesAvailable() > 0)
        emit answerConnection(0, 0);
    probeTimer->stop();
    if (port->isOpen()) {
        disconnect(port, &AbstractSerial::readyRead, this, &MainWindow::WaitTryAnsw);
        port->close();
    }
    if (probeLoop) {
        probeLoop->quit();
        probeLoop = nullptr;
    }
}

void MainWindow::sendCommand(quint8 command, const char *data, quint8 count)
{
    on_signalSendData(Frame::buildRequest(command, 0, data, count));
}

void MainWindow::connectPort()
{
    monitor->pausePolling();
    // The probes of the dialog are not the monitor's requests: its answer
    // time-out would run out on them while the dialog is open.
    monitor->setListening(false);
    port->close();
    baud = settings.value(QStringLiteral("Settings/LastBaud"), 57600).toInt();

    std::unique_ptr<Dialog_select_conection> dialog(
        new Dialog_select_conection(lastIP, lastPort, lastDIP, lastDPort, baud, this));
    dialog->setWindowTitle(tr("Выбор соединения"));
    connectDialog(dialog.get());
    dialogOpen = true;
    dialog->tryConnect();
    const int result = dialog->exec();
    dialogOpen = false;
    monitor->setListening(true);

    if (result == QDialog::Accepted) {
        applyConnectionChoice(dialog->connectionSettings(), false);
        settings.setValue(QStringLiteral("/Settings/LastBaud"), baud);
        dialog.reset();
        monitor->resumePolling();
        setWindowTitle(portName + tr(" Конфигуратор Тенвара-ЗВ"));
        monitor->slot_refreshAll();
    } else {
        dialog.reset();
        openPort(portName, baud);
        tellPortFailure();
        monitor->resumePolling();
    }
}

void MainWindow::slot_6c(QByteArray bytes)
{
    const FrameView values(bytes);
    const quint8 net = values.at(0);
    const quint8 lit = values.at(1);
    const quint8 period = values.at(2);
    netDefaults.net = net;
    netDefaults.lit = lit;
    netDefaults.ps = period & 0x0F;
    netDefaults.ns = period >> 4;

    if (net != 0 || lit != 0) {
        ui->numnet->setText(QString::number(qint8(net)));
        ui->numlit->setText(QString::number(qint8(lit)));
    } else if (monitor) {
        // The gateway has no network: it gets the default one. The fields
        // keep their text until the write comes back through signal_6c.
        monitor->netBytes[0] = 1;
        monitor->netBytes[1] = 1;
        monitor->netBytes[2] = 0x35;
        monitor->writeNetAtInit = true;
        // Sent once the answer being dispatched is done with, and as an
        // exchange of its own, so that it never goes out while another
        // request is in flight. While an exchange runs it is refused: the
        // reading of the gateway's parameters then writes it itself.
        QMetaObject::invokeMethod(monitor, [m = monitor] {
            m->sendCommandWait(Command::WriteNetwork, m->netBytes, 3, 1);
        }, Qt::QueuedConnection);
    }

    ui->comboBox_DefTcontrol->setCurrentIndex(netDefaults.ps - 1);
    ui->spinBox_DefaultNcontrol->setValue(netDefaults.ns);
    emit time_changed();
}

void MainWindow::slot_6c0(QByteArray frame)
{
    // Only a whole answer tells which network the gateway holds. A refused
    // or cut one taken for "no network" had the default written over the
    // gateway's own, and every radio device lost the gateway.
    const FrameView answer(frame);
    const bool cut = answer.length() < 1 || (answer.status() == Status::Done && answer.dataCount() < 3);
    if (cut || answer.status() != Status::Done) {
        // Nor may the reading of the gateway's parameters write it now: what
        // the gateway holds is not known.
        if (monitor)
            monitor->writeNetAtInit = false;
        QString reason;
        if (cut)
            reason = tr("ответ шлюза неполный");
        else if (answer.status() == Status::NotFinished)
            reason = tr("шлюз не завершил команду");
        else
            reason = tr("шлюз отказал");
        errMessBox(tr("Параметры сети не прочитаны: %1").arg(reason), true);
        return;
    }
    QByteArray bytes;
    for (int n = 1; n <= 3; ++n)
        bytes.append(char(answer.data(n)));
    slot_6c(bytes);
}

void MainWindow::slot_61(QByteArray frame)
{
    // Serial number low and high byte, firmware minor and major number; a
    // byte the answer does not carry reads 0.
    const FrameView answer(frame);
    // Only a done answer carries the number: a refusal has none, and a
    // "not finished" answer carries the seconds the gateway still needs.
    // The panel keeps what it last read.
    if (answer.status() != Status::Done)
        return;
    serialNumber = answer.data(1) + 256 * answer.data(2);
    ui->label_DevSerNum->setText(serialNumber == 0xFFFF ? QStringLiteral("-----") : QString::number(serialNumber));
    const qint8 minor = qint8(answer.data(3));
    const qint8 major = qint8(answer.data(4));
    ui->label_versFW->setText(QString::number(major) + (minor > 9 ? QStringLiteral(".") : QStringLiteral(".0"))
                              + QString::number(minor));
}

void MainWindow::slot_6e() {}
void MainWindow::setCoordState(int state)
{
    struct Row {
        int row;
        const char *text;
        Qt::GlobalColor colour;
    };
    // Gateway state code -> row of the panel, its text and colour.
    static const Row rows[12] = {
        {0, "Крышка закрыта", Qt::white}, {0, "Вскрытие", Qt::red},
        {1, "Связывания нет", Qt::white}, {1, "Связывание", Qt::red},
        {2, "Вход 1", Qt::white},         {2, "Вход 1", Qt::red},
        {3, "Вход 2", Qt::white},         {3, "Вход 2", Qt::red},
        {4, "Помехи нет", Qt::white},     {4, "Помеха слабая", Qt::green},
        {4, "Помеха средняя", Qt::yellow}, {4, "Помеха сильная", Qt::red},
    };
    if (state < 0 || state > 11)
        return;
    const Row &r = rows[state];
    // The panel's items are written here only, so a row that shows this
    // state already has its text and colour.
    QTableWidgetItem *item = stateItems[r.row];
    if (item && shownCoordStates[r.row] != state) {
        shownCoordStates[r.row] = state;
        item->setText(tr(r.text));
        item->setBackground(QColor(r.colour));
    }
    if (state == 2 && bindingSeen) {
        // Binding has ended: the network may hold new devices.
        bindingSeen = false;
        if (monitor)
            monitor->requestRefresh(true);
    } else if (state == 3) {
        bindingSeen = true;
    } else if (state >= 8 && monitor) {
        monitor->noiseLevel = state - 8;
    }
}
void MainWindow::errMessBox(QString text, bool showBox)
{
    // Only failures of the user's own settings and commands are shown; the
    // monitor's routine errors would bury the operator in boxes. The monitor
    // decided which is which when it saw the error.
    if (!showBox)
        return;
    // A message that comes while the box is open goes into the open box:
    // there is one box.
    if (errorBox) {
        errorBox->takeMessage(text);
        return;
    }
    // No loop of its own: a box held open must not hold the line, the
    // waiting exchange it may be shown from, or the polls.
    auto *box = new Dialog_error(errorBoxSeconds, text, this);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    errorBox = box;
    box->showSelfClosing();
}

Dialog_error *MainWindow::openErrorBox() const
{
    return errorBox.data();
}

void MainWindow::slot_Net()
{
    setNewNet dialog(this);
    dialog.setValues(netDefaults.net, netDefaults.lit, periodTexts, netDefaults.ps, netDefaults.ns);
    if (dialog.exec() != QDialog::Accepted || !monitor)
        return;
    monitor->netBytes[0] = quint8(dialog.getNet());
    monitor->netBytes[1] = quint8(dialog.getLit());
    monitor->netBytes[2] = quint8(dialog.getNS() * 16 + dialog.getPS());
    monitor->slot_setNet(1);
}

void MainWindow::help()
{
    // The desktop reports success for a file that is not there (on Linux
    // it hands the name on unchecked): look for it first.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help.chm"));
    if (QFileInfo(path).isFile() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    QMessageBox::critical(this, tr("Error"), tr("Файл справки не найден"), QMessageBox::Yes);
}

void MainWindow::slot_new_Database()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(), tr("Database file *.db"));
    if (path.isEmpty() || !monitor)
        return;
    // A file that cannot be made (no such folder, no right to write there),
    // or one that holds something other than a journal, leaves the journal
    // as it is: its events would be lost there.
    const QString refusal = JournalFile::refusal(path);
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, tr("Error"), path + QLatin1Char('\n') + refusal, QMessageBox::Yes);
        return;
    }

    ui->lineEdit_DB->setText(path);
    dbPath = path;
    monitor->changeLogDatabase(ui->lineEdit_DB->text());
}

QAction *MainWindow::recentAction(int place) const
{
    QAction *const actions[5] = {ui->actLastComm, ui->actPreLastComm, ui->act_3_LastComm, ui->act_4_LastComm,
                                 ui->act_5_LastComm};
    return actions[place];
}

void MainWindow::showRecentFiles()
{
    for (int i = 0; i < 5; ++i) {
        const QString path = settings.value(QLatin1String(kRecentKeys[i]), QString()).toString();
        if (!path.isEmpty())
            recentAction(i)->setText(recentFileText(path));
        else
            recentAction(i)->setVisible(false);
    }
}

void MainWindow::slot_lastFileCommand(QString path)
{
    // A cancelled dialog or a file that cannot be read is no command file.
    if (!isReadableFile(path))
        return;
    // Oldest first, place by place: an empty place copies nothing and its
    // successor keeps its path.
    for (int i = 3; i >= 0; --i) {
        const QString moved = settings.value(QLatin1String(kRecentKeys[i]), QString()).toString();
        if (moved.isEmpty())
            continue;
        settings.setValue(QLatin1String(kRecentKeys[i + 1]), moved);
        recentAction(i + 1)->setText(recentFileText(moved));
        recentAction(i + 1)->setVisible(true);
    }
    settings.setValue(QLatin1String(kRecentKeys[0]), path);
    recentAction(0)->setText(recentFileText(path));
    recentAction(0)->setVisible(true);
}

void MainWindow::runCommandFile(const QString &path)
{
    // A cancelled choice, a file gone since or one that names no command
    // of the lists sends nothing.
    if (!console || !isReadableFile(path))
        return;
    if (console->readLastComm(path))
        console->on_pushButton_Send_clicked();
}

void MainWindow::runRecentFile(int place)
{
    runCommandFile(settings.value(QLatin1String(kRecentKeys[place]), QString()).toString());
}

void MainWindow::slot_tab_control(int index)
{
    if (index == ui->tabWidget_main->indexOf(ui->tab_log)) {
        journalPage();
        emit signal_log_click();
    }
}

void MainWindow::slot_monitoring_control(bool on)
{
    if (console)
        console->ui->checkBoxMTI->setChecked(on);
}

void MainWindow::slot_monitoring_timer(int value)
{
    if (console)
        console->ui->spinBoxMTI->setValue(value);
}

void MainWindow::slot_setCheckBoxMTI()
{
    if (console)
        console->ui->checkBoxMTI->setChecked(true);
}

void MainWindow::ask_timer_pssbSignal(bool stop)
{
    if (!configPage)
        return;
    if (stop)
        disconnect(this, &MainWindow::signal_RecivePacket, configPage, &SensorsBind::signal_RecivePacket);
    else
        connect(this, &MainWindow::signal_RecivePacket, configPage, &SensorsBind::signal_RecivePacket,
                Qt::UniqueConnection);
}

void MainWindow::on_actionAbout_triggered()
{
    // A box of its own each time, gone once closed: only the console tab's
    // presence outlives it.
    AboutDilog box(ui->tabWidget_main, ui->tab_test, this);
    box.setWindowTitle(tr("О Программе"));
    box.exec();
}

void MainWindow::on_actLastComm_triggered()
{
    runRecentFile(0);
}

void MainWindow::on_actPreLastComm_triggered()
{
    runRecentFile(1);
}

void MainWindow::on_act_3_LastComm_triggered()
{
    runRecentFile(2);
}

void MainWindow::on_act_4_LastComm_triggered()
{
    runRecentFile(3);
}

void MainWindow::on_act_5_LastComm_triggered()
{
    runRecentFile(4);
}

void MainWindow::on_act_commFile_triggered()
{
    runCommandFile(QFileDialog::getOpenFileName(this, tr("Open"), QString(), QStringLiteral("*.txt")));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once shown, the layouts settle one level of widgets per pass of the
    // event loop: each layout done asks its parent's to be done again, and
    // every pass that reaches a tab widget has it repaint all of itself.
    // Left to the loop, the passes ran on past the window's first paint and
    // painted the tab area anew three and four times, while the first
    // answers of the gateway waited. Settled here they are done before
    // anything is painted. A push button's first polish, still waiting for
    // the loop, has its layout done again: it comes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    LayoutRequestCount delivered;
    qApp->installEventFilter(&delivered);
    for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
        delivered.count = 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (delivered.count == 0)
            break;
    }
    qApp->removeEventFilter(&delivered);
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The monitor places its signal-level graph by the window.
    if (monitor) {
        monitor->windowX = pos().x();
        monitor->windowY = pos().y();
    }
}

void MainWindow::on_spinBox_DefaultNcontrol_valueChanged(int)
{
    if (configPage)
        configPage->setDefaults(netDefaults);
}

void MainWindow::on_comboBox_DefTcontrol_currentIndexChanged(int index)
{
    netDefaults.ps = index + 1;
    if (configPage)
        configPage->setDefaults(netDefaults);
}
