#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include "devices/netdefaults.h"
#include "link/frameassembler.h"

namespace Ui {
class MainWindow;
}
class AbstractSerial;
class BootWidget;
class Dialog_error;
class Dialog_select_conection;
class LanTestInterfeice;
class Monitor;
class QEventLoop;
class QLabel;
class QTableWidgetItem;
class SensorsBind;
class SerialDeviceEnumerator;
class logWidget;

// The main window: owns the serial link, the pages and the dialogs. Its
// construction is the program's start-up.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The connection dialog was accepted; only then is the window shown.
    bool isInterfaceChosen() const { return interfaceChosen; }

    void openPort(QString name, int rate);
    void sendCommand(quint8 command, const char *data, quint8 count);

    // Read access for the pages and for tests. Neither the journal view nor
    // the firmware page is seen before the first poll: the view is built
    // when its tab is first shown, the page when an update is first asked
    // for, or either when asked for here (none before the connection was
    // chosen). Each is wired as the start would have wired it.
    Monitor *monitorPage() const { return monitor; }
    LanTestInterfeice *consolePage() const { return console; }
    SensorsBind *configurationPage() const { return configPage; }
    BootWidget *firmwareUpdatePage();
    logWidget *journalPage();
    AbstractSerial *serialPort() const { return port; }
    QString currentPortName() const { return portName; }
    int currentBaud() const { return baud; }
    bool isLanMode() const { return lanMode; }
    QString databasePath() const { return dbPath; }
    QByteArray lastReceivedFrame() const { return rxPacket; }
    NetDefaults networkDefaults() const { return netDefaults; }
    int gatewaySerialNumber() const { return serialNumber; }

    // How long the error box stays open, in seconds.
    void setErrorBoxSeconds(int seconds) { errorBoxSeconds = seconds; }
    // The error box while it is open, else null.
    Dialog_error *openErrorBox() const;

signals:
    void signal_RecivePacket(QByteArray frame);
    void signal_serial_data(QByteArray bytes);
    void signal_connection(bool connected);
    void signal_log_click();
    void time_changed();
    void answerConnection(int, int);

public slots:
    virtual void on_signalSendData(QByteArray frame);
    void on_procserialDataReceive();
    void printDevices(QStringList names);
    void slot_connection(bool connected);
    void reconnect();
    void boot_connect();
    void disconnectPort();
    void reset_RS();

    void TryConnection(QString portName, int baud, QEventLoop *loop);
    void WaitTryAnsw();
    void connectPort();

    void slot_6c(QByteArray bytes);
    void slot_6c0(QByteArray frame);
    void slot_61(QByteArray frame);
    void slot_6e();
    void setCoordState(int state);
    void errMessBox(QString text, bool showBox);
    void slot_Net();
    void help();
    void slot_new_Database();
    void slot_lastFileCommand(QString path);
    void slot_tab_control(int index);
    void slot_monitoring_control(bool on);
    void slot_monitoring_timer(int value);
    void slot_setCheckBoxMTI();
    void ask_timer_pssbSignal(bool stop);

private slots:
    void on_actionAbout_triggered();
    void on_actLastComm_triggered();
    void on_actPreLastComm_triggered();
    void on_act_3_LastComm_triggered();
    void on_act_4_LastComm_triggered();
    void on_act_5_LastComm_triggered();
    void on_act_commFile_triggered();
    void on_spinBox_DefaultNcontrol_valueChanged(int value);
    void on_comboBox_DefTcontrol_currentIndexChanged(int index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyConnectionChoice(const QStringList &choice, bool atStart);
    void replacePort();
    void reopenPort(int rate);
    // The last openPort failed: the user, who chose the port, is told why.
    void tellPortFailure();
    // The open port closed without the user asking (its device has gone).
    void portLost();
    bool setUpLine(int rate);
    void connectDialog(Dialog_select_conection *dialog);
    // Hands what the line has brought to the listeners.
    void takeReceived();
    void deliverFrame(const QByteArray &frame);
    void buildPages();
    void showLinkDirection(bool receiving, bool atOnce = false);
    QAction *recentAction(int place) const;
    void showRecentFiles();
    // Hands a command file to the console, which loads its command and
    // sends it.
    void runCommandFile(const QString &path);
    void runRecentFile(int place);

    Ui::MainWindow *ui;
    QSettings settings;

    QString lastIP;
    int lastPort = 4000;
    QString lastDIP;
    int lastDPort = 40000;
    QString lastMoxa;
    QString dbPath;
    int baud = 57600;
    QString portName;
    bool lanMode = false;
    QString devIP;
    int devPort = 0;
    int localPort = 0;
    NetDefaults netDefaults;
    QStringList periodTexts;
    bool interfaceChosen = false;
    bool dialogOpen = false;

    AbstractSerial *port = nullptr;
    SerialDeviceEnumerator *portList = nullptr;
    QTimer *probeTimer = nullptr;
    QEventLoop *probeLoop = nullptr;

    QLabel *statusText = nullptr;
    QLabel *linkIndicator = nullptr;
    QLabel *linkText = nullptr;
    // Why the last opening of the port failed; empty when it worked.
    QString portFailure;
    // The port closed itself and the loss is logged: the port list's report
    // of the same loss logs nothing more.
    bool portLossLogged = false;
    QPixmap pixSend;
    QPixmap pixReceive;
    // What linkIndicator shows: pixReceive when true, else pixSend.
    bool linkShowsReceive = false;
    // The direction of the line's latest frame, shown when linkHold ends.
    bool linkLatestReceive = false;
    // Holds the indicator a moment after each change: at the pace of the
    // line it would change hundreds of times a second, faster than anyone
    // sees, and repaint each time.
    QTimer *linkHold = nullptr;
public:
    // That moment; read when the window is built.
    static int linkHoldMs;
private:

    FrameAssembler assembler;
    QByteArray rxPacket;        // the last frame received
    quint64 framesSent = 0;     // frames handed to the line, echoes of them

    QTableWidgetItem *stateItems[5] = {};
    // The state code each row of the panel shows; -1 before the first.
    // Every poll answer brings all five again, nearly always unchanged.
    int shownCoordStates[5] = {-1, -1, -1, -1, -1};
    bool bindingSeen = false;
    int serialNumber = 0;
    QPointer<Dialog_error> errorBox;
    int errorBoxSeconds = 3;

    LanTestInterfeice *console = nullptr;
    Monitor *monitor = nullptr;
    SensorsBind *configPage = nullptr;
    logWidget *journalView = nullptr;
    BootWidget *firmwarePage = nullptr;
};

#endif // MAINWINDOW_H
