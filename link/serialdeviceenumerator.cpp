#include "link/serialdeviceenumerator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kScanIntervalMs = 1000;
// A scan stuck in a driver must not hold the program's end for long.
constexpr int kStopWaitMs = 3000;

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

SerialPortSnapshot SerialPortSnapshot::scan()
{
    SerialPortSnapshot snapshot;
    const auto ports = QSerialPortInfo::availablePorts();
    snapshot.m_ports.reserve(ports.size());
    for (const QSerialPortInfo &info : ports)
        snapshot.m_ports.append(Port{nameOf(info), info.portName(), info.description()});
    return snapshot;
}

QStringList SerialPortSnapshot::portNames() const
{
    QStringList names;
    names.reserve(m_ports.size());
    for (const Port &port : m_ports)
        names.append(port.name);
    return names;
}

const SerialPortSnapshot::Port *SerialPortSnapshot::find(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (const Port &port : m_ports) {
        if (port.name == name || port.portName == name)
            return &port;
    }
    return nullptr;
}

QString SerialPortSnapshot::locationInfo(const QString &name) const
{
    const Port *port = find(name);
    return port ? port->description : QString();
}

bool SerialPortSnapshot::contains(const QString &name) const
{
    return find(name) != nullptr;
}

bool SerialPortSnapshot::operator==(const SerialPortSnapshot &other) const
{
    return m_ports == other.m_ports;
}

// Lives on the scanning thread: scans on its timer and hands each scan over.
// A signal, not a call into the list: the connection goes with the list, so
// a scan that ends after the list has gone reaches nobody.
class SerialPortScanner : public QObject
{
    Q_OBJECT
public:
    SerialPortScanner()
        : m_timer(new QTimer(this))
    {
        m_timer->setInterval(kScanIntervalMs);
        connect(m_timer, &QTimer::timeout, this, [this] { emit scanned(SerialPortSnapshot::scan()); });
    }
    void start() { m_timer->start(); }
    void setInterval(int ms) { m_timer->setInterval(ms); }

signals:
    void scanned(const SerialPortSnapshot &ports);

private:
    QTimer *m_timer;
};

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
    , m_ports(SerialPortSnapshot::scan())
{
    // The one scan on this thread: start-up needs the list at once, for the
    // connection dialog. From now on the scanning thread keeps it fresh.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial port scan"));
    m_scanner = new SerialPortScanner;
    m_scanner->moveToThread(m_thread);
    connect(m_scanner, &SerialPortScanner::scanned, this, &SerialDeviceEnumerator::takeScan,
            Qt::QueuedConnection);
    connect(m_thread, &QThread::started, m_scanner, &SerialPortScanner::start);
    // Deleted on its own thread as that ends, so that its timer is stopped
    // where it runs (no event loop is left there to take a deleteLater).
    connect(m_thread, &QThread::finished, [scanner = m_scanner] { delete scanner; });
    m_thread->start(QThread::LowPriority);
}

SerialDeviceEnumerator::~SerialDeviceEnumerator()
{
    disconnect(m_scanner, nullptr, this, nullptr);
    m_thread->quit();
    if (m_thread->wait(kStopWaitMs)) {
        delete m_thread;
    } else {
        // Deleting a running thread ends the process: it is left to the
        // system, which takes it with the process.
        qWarning("the serial port scan did not end; left running");
    }
}

void SerialDeviceEnumerator::setDeviceName(const QString &name)
{
    m_current = name;
    // The path of the port in use is watched from its state now on: its
    // selection is no change, and selecting it again keeps a change not yet
    // reported. The path of a port no longer in use is nobody's concern.
    const QString path = isDevicePath(name) ? name : QString();
    if (path != m_watchedPath) {
        m_watchedPath = path;
        m_watchedPresent = watchedPresent();
    }
}

bool SerialDeviceEnumerator::isPresent() const
{
    if (m_current.isEmpty())
        return false;
    if (isDevicePath(m_current) && QFileInfo::exists(m_current))
        return true;
    return m_ports.contains(m_current);
}

void SerialDeviceEnumerator::setPollInterval(int ms)
{
    QMetaObject::invokeMethod(m_scanner, [scanner = m_scanner, ms] { scanner->setInterval(ms); },
                              Qt::QueuedConnection);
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
    return instance()->ports().contains(name);
#endif
}

bool SerialDeviceEnumerator::watchedPresent() const
{
    // A look at one device path: microseconds, unlike a scan.
    return !m_watchedPath.isEmpty() && QFileInfo::exists(m_watchedPath);
}

void SerialDeviceEnumerator::takeScan(const SerialPortSnapshot &scan)
{
    const bool present = watchedPresent();
    if (scan == m_ports && present == m_watchedPresent)
        return;
    m_ports = scan;
    m_watchedPresent = present;
    emit hasChanged(m_ports.portNames());
}

#include "serialdeviceenumerator.moc"
