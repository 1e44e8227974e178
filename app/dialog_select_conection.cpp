#include "app/dialog_select_conection.h"
#include "ui_dialog_select_conection.h"

#include "app/localaddresses.h"

#include "link/linksettings.h"
#include "link/serialdeviceenumerator.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

int Dialog_select_conection::probeWindowMs = 100;

namespace {
// The main window's probe ends within its window; this only guards against
// a probe whose end never reaches the loop.
constexpr int kProbeGuardMarginMs = 2000;
}

Dialog_select_conection::Dialog_select_conection(QString localIP, int localPort, QString devIP,
                                                 int devPort, int baud, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::Dialog_select_conection)
    , baudText(QString::number(baud))
    , lastIP(localIP)
    , lastPort(localPort)
    , lastDIP(devIP)
    , lastDPort(devPort)
{
    ui->setupUi(this);

    s_sniffer_mode = false;
    ui->CheckBoxSnifferMode->setChecked(false);
    ui->CheckBoxSnifferMode->hide();
    ui->radioButton_Com->setChecked(true);

    if (ui->radioButton__Net->isChecked())
        SetIPDialog();
    else
        SetComDialog();

    // Connected only now, so filling the boxes above starts no probe.
    connect(ui->comboBox_DIP, &QComboBox::currentIndexChanged, this,
            &Dialog_select_conection::connectSignal);
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this,
            &Dialog_select_conection::connectSignal);
    connect(ui->comboBox, &QComboBox::currentIndexChanged, this,
            &Dialog_select_conection::changeBaud);
    connect(ui->CheckBoxSnifferMode, &QCheckBox::stateChanged, this,
            &Dialog_select_conection::SetSnifferMode);

    // The boxes keep the printable keys typed into them (a text box takes
    // them, a list searches its entries), so the dialog would not see the
    // access code typed there: it reads them on the way in. The other
    // widgets pass such keys on to the dialog's own handler.
    const auto edits = findChildren<QLineEdit *>();
    for (QLineEdit *edit : edits)
        edit->installEventFilter(this);
    const auto boxes = findChildren<QComboBox *>();
    for (QComboBox *box : boxes)
        box->installEventFilter(this);
}

bool Dialog_select_conection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty() && text.at(0).isPrint())
            noteTypedKeys(text);
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog_select_conection::noteTypedKeys(const QString &text)
{
    typedKeys += text;
    if (typedKeys.contains(QLatin1String(accessCode())))
        ui->CheckBoxSnifferMode->show();
}

Dialog_select_conection::~Dialog_select_conection()
{
    delete ui;
}

QStringList Dialog_select_conection::connectionSettings() const
{
    if (ui->radioButton__Net->isChecked()) {
        return {QStringLiteral("LAN:"), ui->comboBox_DIP->currentText(),
                ui->comboBox_DPort->currentText(), ui->comboBox_SIP->currentText(),
                ui->comboBox_SPort->currentText()};
    }
    return {QStringLiteral("UART"), ui->comboBox_DIP->currentText(), baudText};
}

void Dialog_select_conection::tryConnect()
{
    if (probeLoop.isRunning())
        return;
    emit connectTo(ui->comboBox_DIP->currentText(), ui->comboBox->currentText().toInt(), &probeLoop);

    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, &probeLoop, &QEventLoop::quit);
    guard.start(probeWindowMs + kProbeGuardMarginMs);
    probeLoop.exec();
}

void Dialog_select_conection::SetComDialog()
{
    ui->comboBox_DPort->hide();
    ui->comboBox_SPort->hide();
    ui->comboBox_SIP->hide();
    ui->label_DPort->hide();
    ui->label_IP->hide();
    ui->label_SPort->hide();
    ui->label_DIP->hide();
    ui->comboBox->show();
    ui->label->show();

    // One list for the whole fill: selecting an entry may probe it, and the
    // probe's loop may bring a newer list meanwhile.
    const SerialPortSnapshot ports = SerialDeviceEnumerator::instance()->ports();
    const QStringList names = ports.portNames();
    ui->comboBox_DIP->clear();
    ui->comboBox_DIP->addItems(names);
    ui->comboBox_DIP->setCurrentIndex(names.isEmpty() ? -1 : 0);
    for (int i = 0; i < names.size(); ++i) {
        if (ports.locationInfo(names.at(i)) == QLatin1String(adapterLocation()))
            ui->comboBox_DIP->setCurrentIndex(i);
    }

    if (baudText == QLatin1String("9600"))
        ui->comboBox->setCurrentIndex(ui->comboBox->findText(QStringLiteral("9600")));
    else if (baudText == QLatin1String("57600"))
        ui->comboBox->setCurrentIndex(ui->comboBox->findText(QStringLiteral("57600")));
    else
        ui->comboBox->setCurrentIndex(ui->comboBox->findText(QStringLiteral("115200")));
    // A saved rate the box does not offer is shown as 115200: the port must
    // then be opened at what is shown, not at the saved rate.
    baudText = ui->comboBox->currentText();
}

void Dialog_select_conection::SetIPDialog()
{
    ui->comboBox_DPort->show();
    ui->comboBox_SPort->show();
    ui->comboBox_SIP->show();
    ui->label_DPort->show();
    ui->label_IP->show();
    ui->label_SPort->show();
    ui->label_DIP->show();
    ui->comboBox->hide();
    ui->label->hide();

    ui->comboBox_SIP->clear();
    ui->comboBox_SIP->addItem(lastIP);
    ui->comboBox_SIP->addItems(LocalAddresses::list());

    ui->comboBox_DIP->clear();
    ui->comboBox_DIP->addItem(lastDIP);
    ui->comboBox_DIP->addItem(QStringLiteral("192.168.1.240"));
    ui->comboBox_DPort->clear();
    ui->comboBox_DPort->addItem(QString::number(lastDPort));
    ui->comboBox_DPort->addItem(QStringLiteral("40000"));
    ui->comboBox_SPort->clear();
    ui->comboBox_SPort->addItem(QString::number(lastPort));
    ui->comboBox_SPort->addItem(QStringLiteral("4000"));

    ui->comboBox_SIP->setCurrentIndex(0);
    ui->comboBox_DIP->setCurrentIndex(0);
    ui->comboBox_DPort->setCurrentIndex(0);
    ui->comboBox_SPort->setCurrentIndex(0);
}

void Dialog_select_conection::on_radioButton_Com_toggled(bool checked)
{
    if (checked)
        SetComDialog();
}

void Dialog_select_conection::on_radioButton__Net_toggled(bool checked)
{
    if (checked)
        SetIPDialog();
}

void Dialog_select_conection::connectSignal(int)
{
    ui->label_2->setText(tr("Не подключено"));
    tryConnect();
}

void Dialog_select_conection::changeBaud(int)
{
    baudText = ui->comboBox->currentText();
}

void Dialog_select_conection::SetSnifferMode(int state)
{
    s_sniffer_mode = (state == Qt::Checked);
}

void Dialog_select_conection::getTryResult(int, int)
{
    ui->label_2->setText(tr("Подключено"));
}

void Dialog_select_conection::keyPressEvent(QKeyEvent *event)
{
    // Keys stop here: Esc does not cancel and Enter presses no button.
    noteTypedKeys(event->text());
}
