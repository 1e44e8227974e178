#ifndef MONITOR_H
#define MONITOR_H

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace Ui {
class Monitor;
}
class SensorsBind;
class log_db;

// The radio network monitor page.
class Monitor : public QWidget
{
    Q_OBJECT
public:
    Monitor(QString name, QWidget *parent, QObject *mainWindow);
    ~Monitor() override;

    Ui::Monitor *ui;

    void setSensorsBind(SensorsBind *page) { sensorsBind = page; }
    void setRefreshPeriod(int ticks) { refreshPeriod = ticks; }

    void pausePolling();
    void resumePolling();
    void requestRefresh(bool initParams);
    int get_global_addres() const;

    void logEvent(const QString &text, int channel, int deviceClass, bool showInView, int level);
    void openLogDatabase(const QString &path);
    void changeLogDatabase(const QString &path);
    log_db *logStore() const { return m_logStore; }

    int windowX = 0;
    int windowY = 0;

signals:
    void errMess(QString text);
    void signal_SendPacket(QByteArray frame);
    void ask_timer_disconnect(bool stop);
    void signal_6c(QByteArray bytes);
    void signal_6c0(QByteArray frame);
    void signal_6e();
    void signal_61();
    void SetCoordState(int state);

public slots:
    void slot_setNet();
    void slot_Reset();
    void slot_clear();
    void slot_refreshAll();
    void set_global_addres(int address);
    void on_checkBox_TimerOn_toggled(bool on);
    void stop_analogAskTD(bool on);

private slots:
    void on_Data_Receiver(QByteArray frame);
    void slot_connection_control(bool on);
    void slot_refreshVal(int ticks);

    friend class MainWindow;

private:
    SensorsBind *sensorsBind = nullptr;
    log_db *m_logStore = nullptr;
    QString m_logPath;
    int refreshPeriod = 100;
};

#endif // MONITOR_H
