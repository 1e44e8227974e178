#include "devices/sensors.h"

#include "devices/deviceclass.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSpinBox>

sensors::sensors(Monitor *monitor, int tab, QWidget *parent, const QStringList &periodTexts,
                 const NetDefaults &defaults)
    : QFrame(parent)
    , m_monitor(monitor)
    , m_typeBox(new QComboBox(this))
    , m_periodBox(new QComboBox(this))
    , m_sessionsBox(new QSpinBox(this))
{
    m_typeBox->setObjectName(QStringLiteral("comboBox_TypeDev"));
    m_typeBox->setToolTip(tr("Тип связываемого\nустройства"));
    m_periodBox->setObjectName(QStringLiteral("comboBox_Tcontr"));
    m_periodBox->setToolTip(tr("Период связи"));
    m_sessionsBox->setObjectName(QStringLiteral("spinBox_Ncontr"));
    m_sessionsBox->setRange(1, 15);
    m_sessionsBox->setToolTip(tr("Количество периодов связи\nв одном периоде контроля"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_typeBox, 1);
    layout->addWidget(m_periodBox);
    layout->addWidget(m_sessionsBox);

    setDefaults(defaults);
    m_periodBox->addItems(periodTexts);
    selectPeriod(m_defaultPeriod, m_defaultSessions);

    m_typeList = DeviceTypeList::load(QStringLiteral("codEP.txt"));
    if (!m_typeList.isEmpty())
        tab_open(tab);
}

void sensors::setDefaults(const NetDefaults &defaults)
{
    // A record without a period carries no defaults at all.
    if (defaults.ps == 0) {
        m_defaultSessions = 1;
        m_defaultPeriod = 1;
        return;
    }
    m_defaultSessions = defaults.ns;
    m_defaultPeriod = defaults.ps;
}

void sensors::selectPeriod(int periodCode, int sessions)
{
    m_periodBox->setCurrentIndex(periodCode > 0 ? periodCode - 1 : 0);
    m_sessionsBox->setValue(sessions);
}

void sensors::parseTypeCodes(const QString &text)
{
    m_codes = DeviceTypeList::codes(text);
}

void sensors::setControlsEnabled(bool enabled)
{
    const auto controls = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

void sensors::tab_open(int tab)
{
    currentDeviceClass = tab;
    m_typeBox->clear();
    m_typeBox->addItems(m_typeList.entriesOfClass(tab));
    const bool deviceTree = tab == ConfigTab::DeviceTree;
    setVisible(!deviceTree);
    emit signalHideBtn(deviceTree);
}

void sensors::slot_time_changed()
{
    selectPeriod(m_defaultPeriod, m_defaultSessions);
}
