#include "devices/sensorsbind.h"

#include "devices/sensors.h"

#include <QVBoxLayout>

SensorsBind::SensorsBind(Monitor *monitor, QWidget *parent, const QStringList &periodTexts,
                         const NetDefaults &defaults)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_bindPanel(new sensors(monitor, this, this, periodTexts, defaults))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_bindPanel);
    connect(this, &SensorsBind::signal_RecivePacket, m_bindPanel, &sensors::signal_RecivePacket);
}

void SensorsBind::setDefaults(const NetDefaults &defaults)
{
    m_bindPanel->setDefaults(defaults);
}

void SensorsBind::saveConfig() {}
void SensorsBind::openConfig() {}

void SensorsBind::hideBind(bool visible)
{
    m_bindPanel->setVisible(visible);
}
