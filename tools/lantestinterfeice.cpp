#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"

#include "link/linksettings.h"

LanTestInterfeice::LanTestInterfeice(QWidget *parent)
    : QScrollArea(parent)
    , ui(new Ui::LanTestInterfeice)
{
    auto *page = new QWidget;
    ui->setupUi(page);
    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);

    ui->lti_SnifferModeCheckBox->setChecked(s_sniffer_mode);
    connect(ui->lti_SnifferModeCheckBox, &QCheckBox::stateChanged, this,
            &LanTestInterfeice::on_checkBox_lti_SnifferMode);
    // Frames on the link reach the console through the main window.
    connect(parent, SIGNAL(signal_RecivePacket(QByteArray)), this, SLOT(on_Data_Receiver(QByteArray)));
}

LanTestInterfeice::~LanTestInterfeice()
{
    delete ui;
}

void LanTestInterfeice::on_pushButton_Send_clicked() {}
void LanTestInterfeice::on_Data_Receiver(QByteArray) {}
void LanTestInterfeice::readLastComm(QString) {}

void LanTestInterfeice::on_checkBox_lti_SnifferMode(int state)
{
    s_sniffer_mode = (state == Qt::Checked);
}
