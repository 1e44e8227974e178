#include "monitor/setnewnet.h"
#include "ui_setnewnet.h"

setNewNet::setNewNet(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::setNewNet)
{
    ui->setupUi(this);
    setWindowTitle(tr("Установка параметров сети"));
    connect(ui->pushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->NS, &QSpinBox::valueChanged, this, &setNewNet::setPK);
    connect(ui->PS, &QComboBox::currentIndexChanged, this, &setNewNet::setPK);
}

setNewNet::~setNewNet()
{
    delete ui;
}

void setNewNet::setValues(int net, int lit, const QStringList &periodTexts, int periodCode, int sessions)
{
    ui->PS->addItems(periodTexts);
    if ((net < 1 || net > 126) && (lit < 1 || lit > 4)) {
        ui->Net->setValue(1);
        ui->Lit->setValue(1);
        ui->PS->setCurrentIndex(2);
        ui->NS->setValue(5);
        return;
    }
    // The spin boxes clamp what lies outside their ranges.
    ui->Net->setValue(net);
    ui->Lit->setValue(lit);
    ui->PS->setCurrentIndex(periodCode - 1);
    ui->NS->setValue(sessions);
}

int setNewNet::getNet() const
{
    return ui->Net->value();
}

int setNewNet::getLit() const
{
    return ui->Lit->value();
}

int setNewNet::getNS() const
{
    return ui->NS->value();
}

int setNewNet::getPS() const
{
    return ui->PS->currentIndex() + 1;
}

void setNewNet::setPK(int)
{
    if (ui->PS->count() == 0)
        return;
    // Selecting the first item calls this slot again, which shows the label.
    if (ui->PS->currentIndex() < 0) {
        ui->PS->setCurrentIndex(0);
        return;
    }
    // "30 sec", "10 min": the unit is the last three characters, the number
    // the first one or two. The period is shown in the session period's
    // unit, without conversion.
    const QString text = ui->PS->currentText();
    const QString unit = text.right(3);
    const int number = text.left(text.size() > 5 ? 2 : 1).toInt();
    ui->label_6->setText(QString::number(number * (ui->NS->value() + 1)) + QLatin1Char(' ') + unit);
}
