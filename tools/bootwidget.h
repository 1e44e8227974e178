#ifndef BOOTWIDGET_H
#define BOOTWIDGET_H

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace Ui {
class BootWidget;
}
class MainWindow;
class Monitor;
class QProgressDialog;
class boot_protocol;

// The firmware-update page: reads a firmware file and writes it into the
// gateway through its bootloader, step by step, with a progress dialog.
// The page itself sits on a tab the main window removes; the user starts
// an update from the side panel and sees the dialogs only.
class BootWidget : public QWidget
{
    Q_OBJECT
public:
    // Tick limits of the steps (1 ms each).
    struct Limits {
        int restart = 1000;
        int init = 500;
        int writeInit = 1000;
        int block = 3000;
        int version = 1000;
        int reset = 1000;
    };

    BootWidget(Monitor *monitor, MainWindow *mainWindow, QWidget *parent);
    ~BootWidget() override;

    bool isUpdating() const { return updating; }

    Limits limits;

signals:
    void signal_RecivePacket(QByteArray frame);
    void signal_SendPacket(QByteArray frame);
    void signal_serial_data(QByteArray bytes);
    void signal_refresh();
    // An update starts (true) or has ended (false).
    void updateRunning(bool running);

public slots:
    QString open_dialog();
    bool setupBoot();
    void setupText(QByteArray bytes);
    void setupMessage(QString text);
    void setProgressBar(int delta);
    // Reports a failed step; true when the user asks to try again.
    bool bootFailed(QString text);

private:
    enum class Outcome { NotStarted, Succeeded, Failed, TryAgain };
    Outcome runUpdate();
    Outcome fail(const QString &text);
    void closeProgress();
    void dropLink();
    void setStatus(const QString &text);

    Ui::BootWidget *ui;
    QPointer<boot_protocol> bootLink;
    Monitor *monitor;
    MainWindow *mainWindow;
    QByteArray firmware;
    int stepResult = 0;
    QPointer<QProgressDialog> progress;
    QMetaObject::Connection relay;
    bool updating = false;
};

#endif // BOOTWIDGET_H
