#ifndef SENSORS_H
#define SENSORS_H

#include <QStringList>
#include <QWidget>

#include "devices/netdefaults.h"

class Monitor;

// The bind panel of the configuration page.
class sensors : public QWidget
{
    Q_OBJECT
public:
    sensors(Monitor *monitor, QWidget *tab, QWidget *parent, const QStringList &periodTexts,
            const NetDefaults &defaults);

    // Lines of the device-type list, in file order.
    QStringList typeLines() const { return m_typeLines; }
    void setDefaults(const NetDefaults &defaults) { m_defaults = defaults; }

signals:
    void signal_RecivePacket(QByteArray frame);

public slots:
    void slot_time_changed();

private:
    Monitor *m_monitor;
    QStringList m_periodTexts;
    NetDefaults m_defaults;
    QStringList m_typeLines;
};

#endif // SENSORS_H
