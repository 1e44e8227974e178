#ifndef DIALOG_SELECT_CONECTION_H
#define DIALOG_SELECT_CONECTION_H

#include <QDialog>
#include <QEventLoop>
#include <QStringList>

namespace Ui {
class Dialog_select_conection;
}

// Choice of the connection: a serial port with its baud rate, or the LAN.
// The selected port is probed live through the main window.
class Dialog_select_conection : public QDialog
{
    Q_OBJECT
public:
    Dialog_select_conection(QString localIP, int localPort, QString devIP, int devPort,
                            int baud, QWidget *parent = nullptr);
    ~Dialog_select_conection() override;

    // "UART", port, baud; or "LAN:", gateway address, gateway port, local
    // address, local port.
    QStringList connectionSettings() const;

    // Probes the port in the port box at the rate in the baud box.
    void tryConnect();

    // The typed sequence that shows the sniffer-mode check box.
    static const char *accessCode() { return "594306"; }
    // How long the main window's probe listens for an answer to its poll.
    static int probeWindowMs;
    // Location text of the gateway's USB-to-serial adapter.
    static const char *adapterLocation() { return "MCP2200 USB Serial Port Emulator"; }

signals:
    void connectTo(QString portName, int baud, QEventLoop *loop);

public slots:
    void SetComDialog();
    void SetIPDialog();
    void connectSignal(int);
    void changeBaud(int);
    void SetSnifferMode(int state);
    void getTryResult(int, int);

private slots:
    void on_radioButton_Com_toggled(bool checked);
    void on_radioButton__Net_toggled(bool checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void noteTypedKeys(const QString &text);

private:
    Ui::Dialog_select_conection *ui;
    QString baudText;
    QString lastIP;
    int lastPort;
    QString lastDIP;
    int lastDPort;
    QEventLoop probeLoop;
    QString typedKeys;
};

#endif // DIALOG_SELECT_CONECTION_H
