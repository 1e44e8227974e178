#ifndef SENSORSBIND_H
#define SENSORSBIND_H

#include <QByteArray>
#include <QStringList>
#include <QWidget>

#include "devices/netdefaults.h"

class Monitor;
class sensors;

// The configuration page "Состав".
class SensorsBind : public QWidget
{
    Q_OBJECT
public:
    SensorsBind(Monitor *monitor, QWidget *parent, const QStringList &periodTexts,
                const NetDefaults &defaults);

    sensors *bindPanel() const { return m_bindPanel; }
    void setDefaults(const NetDefaults &defaults);

signals:
    void signal_RecivePacket(QByteArray frame);

public slots:
    void saveConfig();
    void openConfig();
    void hideBind(bool visible);

private:
    Monitor *m_monitor;
    sensors *m_bindPanel;
};

#endif // SENSORSBIND_H
