#ifndef SENSORS_H
#define SENSORS_H

#include <QByteArray>
#include <QFrame>
#include <QStringList>

#include "devices/devicetypelist.h"
#include "devices/netdefaults.h"

class Monitor;
class QComboBox;
class QSpinBox;

// The bind panel of the configuration page: device type, session period and
// sessions count of the next bind. It owns the device-type list, read once
// from "codEP.txt" in the working folder.
class sensors : public QFrame
{
    Q_OBJECT
public:
    sensors(Monitor *monitor, int tab, QWidget *parent, const QStringList &periodTexts,
            const NetDefaults &defaults);

    // Lines of the device-type list, in file order.
    QStringList typeLines() const { return m_typeList.entries(); }
    const DeviceTypeList &typeList() const { return m_typeList; }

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

signals:
    void signal_RecivePacket(QByteArray frame);
    void signalHideBtn(bool hide);
    // Results of a bind run, one per device class.
    void on_connected0(QByteArray answer);
    void on_connected1(QByteArray answer);
    void on_connected2(QByteArray answer);
    void on_connected3(QByteArray answer);
    void on_connected4(QByteArray answer);

public slots:
    void tab_open(int tab);
    void slot_time_changed();

private:
    // Kept for the bind runs, which pause and resume the monitor's polling.
    Monitor *m_monitor;
    int m_defaultSessions = 1;
    int m_defaultPeriod = 1;
    DeviceTypeList m_typeList;
    TypeCodes m_codes;
    QComboBox *m_typeBox;
    QComboBox *m_periodBox;
    QSpinBox *m_sessionsBox;
};

#endif // SENSORS_H
