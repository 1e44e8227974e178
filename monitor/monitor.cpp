#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "link/linksettings.h"

Monitor::Monitor(QString, QWidget *parent, QObject *mainWindow)
    : QWidget(parent)
    , ui(new Ui::Monitor)
{
    s_global_addr = 1;
    ui->setupUi(this);
    ui->checkBox_TimerOn->setChecked(false);
    connect(mainWindow, SIGNAL(signal_RecivePacket(QByteArray)), this, SLOT(on_Data_Receiver(QByteArray)));
}

Monitor::~Monitor()
{
    delete ui;
}

void Monitor::pausePolling()
{
    ui->checkBox_TimerOn->setChecked(false);
}

void Monitor::resumePolling()
{
    if (s_sniffer_mode)
        return;
    ui->checkBox_TimerOn->setChecked(true);
}

void Monitor::requestRefresh(bool) {}

int Monitor::get_global_addres() const
{
    return s_global_addr;
}

void Monitor::set_global_addres(int address)
{
    s_global_addr = quint8(address);
}

void Monitor::logEvent(const QString &, int, int, bool, int) {}

void Monitor::openLogDatabase(const QString &path)
{
    m_logPath = path;
}

void Monitor::changeLogDatabase(const QString &path)
{
    m_logPath = path;
}

void Monitor::on_checkBox_TimerOn_toggled(bool on)
{
    emit ask_timer_disconnect(on);
}

void Monitor::slot_setNet() {}
void Monitor::slot_Reset() {}
void Monitor::slot_clear() {}
void Monitor::slot_refreshAll() {}
void Monitor::stop_analogAskTD(bool) {}
void Monitor::on_Data_Receiver(QByteArray) {}
void Monitor::slot_connection_control(bool) {}
void Monitor::slot_refreshVal(int ticks)
{
    refreshPeriod = ticks;
}
