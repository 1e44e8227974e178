#ifndef SENSORS_H
#define SENSORS_H

#include <QByteArray>
#include <QFrame>
#include <QStringList>

#include <optional>

#include "devices/devicetypelist.h"
#include "devices/netdefaults.h"

namespace Ui {
class sensors;
}
class Dialog_binding;
class Monitor;

// The bind panel of the configuration page: device type, channel, session
// period and sessions count of the next bind, and "Связывание". A bind run
// pauses the monitor's polling, runs the binding dialog modally and resumes
// polling when the dialog is closed. The panel owns the device-type list,
// read once from "codEP.txt" in the working folder, and relays frames and
// results between the configuration page and the dialog.
class sensors : public QFrame
{
    Q_OBJECT
public:
    sensors(Monitor *monitor, int tab, QWidget *parent, const QStringList &periodTexts,
            const NetDefaults &defaults);
    ~sensors() override;

    // Lines of the device-type list, in file order.
    QStringList typeLines() const { return m_typeList.entries(); }
    const DeviceTypeList &typeList() const { return m_typeList; }

    // Takes the main window's defaults; a record without a period carries
    // none (sessions 1, first period).
    void setDefaults(const NetDefaults &defaults);
    // Shows a period code (1-based; 0 for the first period) and a sessions
    // count in the panel's choices.
    void selectPeriod(int periodCode, int sessions);

    // Class and type byte of a type entry, kept for the next bind.
    void parseTypeCodes(const QString &text);
    quint8 classByte() const { return m_codes.classByte; }
    quint8 typeByte() const { return m_codes.typeByte; }

    // Enables or disables every control of the panel.
    void setControlsEnabled(bool enabled);
    void updateControlPeriod();

    // The five bytes a bind hands to the binding dialog: channel (the one
    // given, or the panel's for 0; 0 lets the gateway choose), class byte
    // and type byte of the chosen type, the defaults flag, the period byte.
    QByteArray bindPayload(int channel);

    // A bind on a channel (0: the panel's channel). While the monitor is
    // busy with another request the bind is put off until after its next
    // poll.
    void on_pushButton_Bind_clicked(int channel);
    // A bind with the values of a saved table row: first channel, network
    // address, class byte, type byte, period index, sessions count, further
    // channels.
    void on_pushButton_Bind_clicked(int channel, const QByteArray &row);
    // Runs the bind that was put off, if there is one.
    void repeatDeferredBind();

    // How long a bind run waits for the device, in seconds (100).
    void setBindTimeLimit(int seconds) { m_bindTimeLimit = seconds; }
    // The dialog of the run in progress, or null.
    Dialog_binding *bindDialog() const { return m_dialog; }

signals:
    void signal_repeatBind(int channel);
    void signal_RecivePacket(QByteArray frame);
    void signalHideBtn(bool hide);
    // Results of a bind run, one per device class.
    void on_connected0(QByteArray answer);
    void on_connected1(QByteArray answer);
    void on_connected2(QByteArray answer);
    void on_connected3(QByteArray answer);
    void on_connected4(QByteArray answer);

public slots:
    void on_pushButton_Bind_clicked();
    void set_time_def();
    void set_channel_default();
    void tab_open(int tab);
    void slot_time_changed();
    void on_comboBox_Tcontr_currentIndexChanged(int index);
    void on_spinBox_Ncontr_valueChanged(int value);

private:
    struct BindRun {
        int deviceClass = -1;
        QByteArray payload;
        int payloadLength = 3;
    };
    void runBind(const BindRun &run);

    Ui::sensors *ui;
    Monitor *m_monitor;
    int m_defaultSessions = 1;
    int m_defaultPeriod = 1;
    // What the two period controls show, followed as they change.
    int m_sessions = 1;
    int m_period = 1;
    DeviceTypeList m_typeList;
    TypeCodes m_codes;
    Dialog_binding *m_dialog = nullptr;
    std::optional<BindRun> m_deferred;
    int m_bindTimeLimit = 100;
};

#endif // SENSORS_H
