#include "devices/sensors.h"

sensors::sensors(Monitor *monitor, QWidget *, QWidget *parent, const QStringList &periodTexts,
                 const NetDefaults &defaults)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_periodTexts(periodTexts)
    , m_defaults(defaults)
{
}

void sensors::slot_time_changed() {}
