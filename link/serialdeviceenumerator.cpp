#include "link/serialdeviceenumerator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPortInfo>
#include <QTimer>

namespace {

QString nameOf(const QSerialPortInfo &info)
{
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation();
#endif
}

bool isDevicePath(const QString &name)
{
#ifdef Q_OS_WIN
    return name.startsWith(QLatin1String("\\\\.\\"));
#else
    return name.startsWith(QLatin1Char('/'));
#endif
}

} // namespace

SerialDeviceEnumerator *SerialDeviceEnumerator::instance()
{
    // Owned by the application object, so it goes before Qt itself does.
    static QPointer<SerialDeviceEnumerator> self;
    if (!self)
        self = new SerialDeviceEnumerator(QCoreApplication::instance());
    return self;
}

SerialDeviceEnumerator::SerialDeviceEnumerator(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_lastSnapshot = snapshot();
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &SerialDeviceEnumerator::poll);
    m_timer->start();
}

QStringList SerialDeviceEnumerator::portNames() const
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names.append(nameOf(info));
    return names;
}

void SerialDeviceEnumerator::setDeviceName(const QString &name)
{
    m_current = name;
    if (isDevicePath(name) && !m_watched.contains(name)) {
        m_watched.append(name);
        m_lastSnapshot = snapshot();
    }
}

QString SerialDeviceEnumerator::locationInfo() const
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (nameOf(info) == m_current || info.portName() == m_current)
            return info.description();
    }
    return QString();
}

bool SerialDeviceEnumerator::isPresent() const
{
    if (m_current.isEmpty())
        return false;
    if (isDevicePath(m_current) && QFileInfo::exists(m_current))
        return true;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        if (nameOf(info) == m_current || info.portName() == m_current)
            return true;
    }
    return false;
}

void SerialDeviceEnumerator::setPollInterval(int ms)
{
    m_timer->setInterval(ms);
}

bool SerialDeviceEnumerator::isOpenablePortName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.contains(QLatin1String("COM")) || name.contains(QLatin1String("com"));
#else
    if (name.isEmpty())
        return false;
    if (isDevicePath(name))
        return true;
    return instance()->portNames().contains(name);
#endif
}

QString SerialDeviceEnumerator::snapshot() const
{
    QStringList parts = portNames();
    for (const QString &path : m_watched)
        parts.append(path + (QFileInfo::exists(path) ? QLatin1String("=1") : QLatin1String("=0")));
    return parts.join(QLatin1Char('\n'));
}

void SerialDeviceEnumerator::poll()
{
    const QString now = snapshot();
    if (now == m_lastSnapshot)
        return;
    m_lastSnapshot = now;
    emit hasChanged(portNames());
}
