#ifndef LANTESTINTERFEICE_H
#define LANTESTINTERFEICE_H

#include <QByteArray>
#include <QScrollArea>
#include <QString>

namespace Ui {
class LanTestInterfeice;
}

// The service console on the "Команды" tab.
class LanTestInterfeice : public QScrollArea
{
    Q_OBJECT
public:
    explicit LanTestInterfeice(QWidget *parent);
    ~LanTestInterfeice() override;

    Ui::LanTestInterfeice *ui;

signals:
    void signal_SendPacket(QByteArray frame);
    void signal_lastFileCommand(QString path);

public slots:
    void on_pushButton_Send_clicked();
    void on_Data_Receiver(QByteArray frame);
    void readLastComm(QString path);
    void on_checkBox_lti_SnifferMode(int state);
};

#endif // LANTESTINTERFEICE_H
