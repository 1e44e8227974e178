/*
 * Turns the choices of a bind panel into a short payload and runs the binding dialog with it. The
 * period and sessions controls feed m_period and m_sessions through their change slots, which also
 * refresh the control period label. A press of the bind button builds a BindRun from the controls;
 * it goes straight to runBind, or waits in m_deferred for repeatDeferredBind when the monitor is
 * in another exchange. A bind from a saved row builds its payload from the row bytes instead and
 * is not put off. runBind pauses polling, blocks in the modal dialog and then resumes polling.
 */
#include "devices/sensors.h"

#include "devices/deviceclass.h"
#include "devices/dialog_binding.h"
#include "devices/periodtext.h"
#include "monitor/monitor.h"
#include "tools/labelfit.h"

#include "ui_sensors.h"

#include <QFile>
#include <QMessageBox>
#include <QPointer>

namespace {

const char kTypeListFile[] = "codEP.txt";

quint8 periodByte(int sessions, int periodCode)
{
    // Sessions go in the high half and the 1-based period code in the low half: 2 sessions with
    // code 3 give 0x23, and only the low four bits of each survive.
    return quint8(((sessions & 0x0F) << 4) | (periodCode & 0x0F));
}

// The control period shown beside the two choices: the session period
// times the sessions plus one, in the session period's unit.
QString controlPeriodText(const QString &periodText, int sessions)
{
    return QString::number(PeriodText::number(periodText) * (sessions + 1)) + QLatin1Char(' ')
           + periodText.right(3);
}

} // namespace

sensors::sensors(Monitor *monitor, int tab, QWidget *parent, const QStringList &periodTexts,
                 const NetDefaults &defaults)
    : QFrame(parent)
    , ui(new Ui::sensors)
    , m_monitor(monitor)
{
    // setupUi also connects slots such as on_spinBox_Ncontr_valueChanged by name, so renaming such
    // a slot cuts the link while the code still builds.
    ui->setupUi(this);
    ui->spinBox_Addres->setValue(0);
    connect(ui->checkBox_Default, &QCheckBox::clicked, this, &sensors::set_time_def);
    connect(ui->checkBox, &QCheckBox::clicked, this, &sensors::set_channel_default);

    setDefaults(defaults);
    if (!periodTexts.isEmpty()) {
        ui->comboBox_Tcontr->addItems(periodTexts);
        ui->comboBox_Tcontr->setCurrentIndex(m_defaultPeriod - 1);
    }
    ui->spinBox_Ncontr->setValue(m_defaultSessions);
    // Set directly as well, since a control given the value it already has emits no change and its
    // slot does not run.
    m_sessions = m_defaultSessions;
    m_period = m_defaultPeriod;

    set_time_def();
    updateControlPeriod();
    // Every answer of the gateway's network parameters sets the choices
    // again: the label is sized for whatever they can make it show.
    QStringList controlTexts;
    for (int i = 0; i < qMax(1, ui->comboBox_Tcontr->count()); ++i) {
        for (int n = ui->spinBox_Ncontr->minimum(); n <= ui->spinBox_Ncontr->maximum(); ++n)
            controlTexts << controlPeriodText(ui->comboBox_Tcontr->itemText(i), n);
    }
    LabelFit::fixToWidest(ui->label_ContrPeriod, controlTexts);

    // tab_open fills the type box from this list, so the list has to be loaded first.
    m_typeList = DeviceTypeList::load(QString::fromLatin1(kTypeListFile));
    // Without the file the form's own entries stay, and a bind takes class
    // and type 0.
    if (QFile::exists(QString::fromLatin1(kTypeListFile))) {
        ui->comboBox_TypeDev->clear();
        tab_open(tab);
    }
}

sensors::~sensors()
{
    delete ui;
}

void sensors::setDefaults(const NetDefaults &defaults)
{
    // A record without a period carries no defaults at all.
    if (defaults.ps == 0) {
        m_defaultSessions = 1;
        m_defaultPeriod = 1;
        return;
    }
    // Only stored here; the controls follow when set_time_def or slot_time_changed runs.
    m_defaultSessions = defaults.ns;
    m_defaultPeriod = defaults.ps;
}

void sensors::selectPeriod(int periodCode, int sessions)
{
    // Codes count from 1 and list positions from 0, so code 3 selects position 2; the change slots
    // then update the label.
    ui->comboBox_Tcontr->setCurrentIndex(periodCode > 0 ? periodCode - 1 : 0);
    ui->spinBox_Ncontr->setValue(sessions);
}

void sensors::parseTypeCodes(const QString &text)
{
    m_codes = DeviceTypeList::codes(text);
}

void sensors::setControlsEnabled(bool enabled)
{
    const auto controls = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

void sensors::set_time_def()
{
    const bool useDefaults = ui->checkBox_Default->isChecked();
    ui->comboBox_Tcontr->setEnabled(!useDefaults);
    ui->spinBox_Ncontr->setEnabled(!useDefaults);
    if (useDefaults)
        selectPeriod(m_defaultPeriod, m_defaultSessions);
}

void sensors::slot_time_changed()
{
    selectPeriod(m_defaultPeriod, m_defaultSessions);
}

void sensors::set_channel_default()
{
    // "Любой": the gateway chooses the channel.
    const bool any = ui->checkBox->isChecked();
    ui->spinBox_Addres->setEnabled(!any);
    ui->spinBox_Addres->setValue(any ? 0 : 1);
}

void sensors::on_comboBox_Tcontr_currentIndexChanged(int index)
{
    m_period = index + 1;
    updateControlPeriod();
}

void sensors::on_spinBox_Ncontr_valueChanged(int value)
{
    m_sessions = value;
    updateControlPeriod();
}

void sensors::updateControlPeriod()
{
    // Reads m_sessions, not the spin box, so the slot must store the new value before calling
    // this.
    ui->label_ContrPeriod->setText(controlPeriodText(ui->comboBox_Tcontr->currentText(), m_sessions));
}

void sensors::tab_open(int tab)
{
    currentDeviceClass = tab;
    ui->comboBox_TypeDev->clear();
    ui->comboBox_TypeDev->addItems(m_typeList.entriesOfClass(tab));
    const bool deviceTree = tab == ConfigTab::DeviceTree;
    setVisible(!deviceTree);
    ui->pushButton_Bind->setEnabled(!deviceTree);
    emit signalHideBtn(deviceTree);
}

QByteArray sensors::bindPayload(int channel)
{
    parseTypeCodes(ui->comboBox_TypeDev->currentText());
    // Channel 3, codes 0x18 and 0x21, the defaults box unticked, sessions 2 and the third period
    // give the bytes 03 18 21 00 23.
    QByteArray payload(5, '\0');
    payload[0] = char(channel != 0 ? channel : ui->spinBox_Addres->value());
    payload[1] = char(m_codes.classByte);
    payload[2] = char(m_codes.typeByte);
    const bool useDefaults = ui->checkBox_Default->isChecked();
    payload[3] = char(useDefaults ? 1 : 0);
    // With the defaults box ticked the defaults count, whatever the period
    // controls were last set to.
    payload[4] = char(useDefaults ? periodByte(m_defaultSessions, m_defaultPeriod)
                                  : periodByte(ui->spinBox_Ncontr->value(), ui->comboBox_Tcontr->currentIndex() + 1));
    return payload;
}

void sensors::on_pushButton_Bind_clicked()
{
    on_pushButton_Bind_clicked(0);
}

void sensors::on_pushButton_Bind_clicked(int channel)
{
    BindRun run;
    run.deviceClass = currentDeviceClass;
    run.payload = bindPayload(channel);
    // A bind of no device class is refused before anything else.
    if (run.deviceClass < 0 || run.deviceClass >= DeviceClass::Count) {
        runBind(run);
        return;
    }
    // The monitor may be in the middle of an exchange of its own: the bind
    // waits for its next poll, with what was chosen now.
    if (m_monitor && !m_monitor->lastRequestWasPoll()) {
        // The whole run is kept, so later changes in the panel do not alter it. It is stored
        // before the signal goes out, because a receiver may ask for it at once. A second deferral
        // replaces the first.
        m_deferred = run;
        m_monitor->resetBeforeRepeatBind();
        emit signal_repeatBind(channel);
        return;
    }
    runBind(run);
}

void sensors::on_pushButton_Bind_clicked(int channel, const QByteArray &row)
{
    auto byte = [&row](int i) { return quint8(row.size() > i ? row.at(i) : 0); };
    BindRun run;
    run.deviceClass = currentDeviceClass;
    run.payload = QByteArray(5, '\0');
    run.payload[0] = char(channel != 0 ? channel : ui->spinBox_Addres->value());
    run.payload[1] = char(byte(2));
    run.payload[2] = char(byte(3));
    run.payload[3] = 1;
    // The row holds a 0-based period index and the payload a 1-based code, hence the plus 1: index
    // 2 with 2 sessions gives 0x23.
    run.payload[4] = char(periodByte(byte(5), byte(4) + 1));
    run.payload.append(row.mid(6));
    run.payload.truncate(16);
    // Three plus the number of further channels: a row of 8 bytes has two of them and gives 5.
    run.payloadLength = row.size() > 6 ? int(row.size()) - 3 : 3;
    runBind(run);
}

void sensors::repeatDeferredBind()
{
    if (!m_deferred)
        return;
    const BindRun run = *m_deferred;
    // Cleared before the run, because runBind blocks in the dialog's event loop and a call
    // arriving meanwhile would find the same entry again.
    m_deferred.reset();
    runBind(run);
}

void sensors::runBind(const BindRun &run)
{
    // The common table and the device tree have no command set: a dialog
    // there would wait for nothing.
    if (run.deviceClass < 0 || run.deviceClass >= DeviceClass::Count) {
        QMessageBox::information(this, tr("Связывание"),
                                 tr("Выберите вкладку класса привязываемого устройства"));
        return;
    }
    // exec() below keeps events flowing, so another bind can arrive while a dialog is open; it is
    // dropped.
    if (m_dialog)
        return;

    if (m_monitor)
        m_monitor->pausePolling();
    auto *dialog = new Dialog_binding(m_monitor, run.payload, this, run.payloadLength, run.deviceClass);
    dialog->setTimeLimit(m_bindTimeLimit);
    m_dialog = dialog;
    if (m_monitor)
        m_monitor->emitAskTimerDisconnect(false);
    connect(this, &sensors::signal_RecivePacket, dialog, &Dialog_binding::Data_Receiver);
    connect(dialog, &Dialog_binding::on_connected0, this, &sensors::on_connected0);
    connect(dialog, &Dialog_binding::on_connected1, this, &sensors::on_connected1);
    connect(dialog, &Dialog_binding::on_connected2, this, &sensors::on_connected2);
    connect(dialog, &Dialog_binding::on_connected3, this, &sensors::on_connected3);
    connect(dialog, &Dialog_binding::on_connected4, this, &sensors::on_connected4);

    // The panel can be destroyed while exec() runs its event loop; after that no member may be
    // touched, so the guard is a local.
    const QPointer<sensors> self(this);
    dialog->exec();
    if (!self)
        return;
    // Nulled before the delete so that bindDialog does not hand out a deleted dialog.
    m_dialog = nullptr;
    delete dialog;
    if (m_monitor)
        m_monitor->resumePolling();
}
