#ifndef BOOTWIDGET_H
#define BOOTWIDGET_H

#include <QByteArray>
#include <QWidget>

class Monitor;
class MainWindow;

// The firmware-update page.
class BootWidget : public QWidget
{
    Q_OBJECT
public:
    BootWidget(Monitor *monitor, MainWindow *mainWindow, QWidget *parent);

signals:
    void signal_refresh();
    void signal_SendPacket(QByteArray frame);
    void signal_serial_data(QByteArray bytes);

public slots:
    void open_dialog();

private:
    Monitor *m_monitor;
    MainWindow *m_mainWindow;
};

#endif // BOOTWIDGET_H
