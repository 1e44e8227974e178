#include "link/serialdeviceenumerator.h"

#include "link/joinedthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QPointer>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <memory>

namespace {

// How often the selected port's path is looked at, and the whole list
// scanned where the device folder cannot be watched.
constexpr int kScanIntervalMs = 1000;
// A change of the device folder is scanned once it has settled, and again
// after the system has had time to describe the new device.
constexpr int kSettleMs = 100;
constexpr int kFollowUpMs = 1500;
// With the device folder watched: a scan in any case this often.
constexpr int kFallbackScanMs = 30000;
// How long the window's thread waits for the first scan at most.
constexpr int kFirstScanWaitMs = 10000;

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

// The first scan, for the window's thread to wait on when it needs the
// list before the scan's report has reached it.
struct SerialPortFirstScan {
    QMutex mutex;
    QWaitCondition done;
    bool ready = false;
    SerialPortSnapshot ports;
};

// Lives on the scanning thread. A scan walks the system's whole device
// tree (thousands of file look-ups on Linux), so where the device folder
// can be watched it scans only when that folder changes, and then once
// more a little later for the descriptions the system adds after the
// device node; a slow scan catches anything the watch missed. Where no
// folder can be watched it scans once a second.
//
// Each scan is handed over by a signal, not a call into the list: the
// connection goes with the list, so a scan that ends after the list has
// gone reaches nobody.
class SerialPortScanner : public QObject
{
    Q_OBJECT
public:
    explicit SerialPortScanner(std::shared_ptr<SerialPortFirstScan> first)
        : m_first(std::move(first))
    {
    }

    void start()
    {
        const SerialPortSnapshot ports = SerialPortSnapshot::scan();
        {
            QMutexLocker lock(&m_first->mutex);
            m_first->ports = ports;
            m_first->ready = true;
        }
        m_first->done.wakeAll();
        emit scanned(ports);

        // Made here, on this thread, so that their events come here.
        m_check = new QTimer(this);
        m_settle = new QTimer(this);
        m_followUp = new QTimer(this);
        m_settle->setSingleShot(true);
        m_settle->setInterval(kSettleMs);
        m_followUp->setSingleShot(true);
        m_followUp->setInterval(kFollowUpMs);
        connect(m_settle, &QTimer::timeout, this, &SerialPortScanner::scanNow);
        connect(m_followUp, &QTimer::timeout, this, &SerialPortScanner::scanNow);
        connect(m_check, &QTimer::timeout, this, &SerialPortScanner::check);
#ifndef Q_OS_WIN
        m_watcher = new QFileSystemWatcher(this);
        m_watching = m_watcher->addPath(QStringLiteral("/dev"));
        // A burst of changes (a node, its links, its permissions) is one
        // scan once it has settled.
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            m_settle->start();
            m_followUp->start();
        });
#endif
        m_sinceScan.start();
        m_check->start(m_interval);
    }

    void setInterval(int ms)
    {
        m_interval = ms;
        if (m_check)
            m_check->setInterval(ms);
    }

    void scanNow()
    {
        m_sinceScan.start();
        emit scanned(SerialPortSnapshot::scan());
    }

signals:
    void scanned(const SerialPortSnapshot &ports);

private:
    void check()
    {
        if (!m_watching || m_sinceScan.hasExpired(kFallbackScanMs))
            scanNow();
    }

    std::shared_ptr<SerialPortFirstScan> m_first;
    int m_interval = kScanIntervalMs;
    QTimer *m_check = nullptr;
    QTimer *m_settle = nullptr;
    QTimer *m_followUp = nullptr;
    QFileSystemWatcher *m_watcher = nullptr;
    bool m_watching = false;
    QElapsedTimer m_sinceScan;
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
    , m_first(std::make_shared<SerialPortFirstScan>())
    , m_pathCheck(new QTimer(this))
{
    // A look at one path, here: it is what was last reported that counts.
    // A change is taken with a fresh scan, so that one report tells both.
    m_pathCheck->setInterval(kScanIntervalMs);
    connect(m_pathCheck, &QTimer::timeout, this, [this] {
        if (m_scanned && watchedPresent() != m_watchedPresent)
            QMetaObject::invokeMethod(m_scanner, &SerialPortScanner::scanNow, Qt::QueuedConnection);
    });

    // Even the first scan runs on the scanning thread: the window's thread
    // goes on building the window and waits for it only if it needs the
    // list before the scan is done. The scanner is deleted on that thread
    // as it ends, so that its timers are stopped where they run.
    m_thread = std::make_unique<JoinedThread>(QStringLiteral("serial port scan"));
    m_scanner = new SerialPortScanner(m_first);
    SerialPortScanner *scanner = m_scanner;
    m_thread->start([scanner] { delete scanner; });
    m_scanner->moveToThread(m_thread->thread());
    connect(m_scanner, &SerialPortScanner::scanned, this, &SerialDeviceEnumerator::takeScan,
            Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_scanner, &SerialPortScanner::start, Qt::QueuedConnection);
}

SerialDeviceEnumerator::~SerialDeviceEnumerator()
{
    disconnect(m_scanner, nullptr, this, nullptr);
    // Joined, not only waited for: the process may end right after this,
    // and a scan under way is short (a walk of the device folders).
    m_thread->stop();
}

void SerialDeviceEnumerator::waitForFirstScan() const
{
    if (m_scanned)
        return;
    m_scanned = true;
    QMutexLocker lock(&m_first->mutex);
    QDeadlineTimer deadline(kFirstScanWaitMs);
    while (!m_first->ready) {
        if (!m_first->done.wait(&m_first->mutex, deadline)) {
            // A scan stuck in a driver: the list stays empty until it ends.
            qWarning("the first serial port scan did not end in time");
            return;
        }
    }
    m_ports = m_first->ports;
}

SerialPortSnapshot SerialDeviceEnumerator::ports() const
{
    waitForFirstScan();
    return m_ports;
}

QStringList SerialDeviceEnumerator::portNames() const
{
    waitForFirstScan();
    return m_ports.portNames();
}

QString SerialDeviceEnumerator::locationInfo() const
{
    waitForFirstScan();
    return m_ports.locationInfo(m_current);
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
        if (path.isEmpty())
            m_pathCheck->stop();
        else
            m_pathCheck->start();
    }
}

bool SerialDeviceEnumerator::isPresent() const
{
    if (m_current.isEmpty())
        return false;
    if (isDevicePath(m_current) && QFileInfo::exists(m_current))
        return true;
    waitForFirstScan();
    return m_ports.contains(m_current);
}

void SerialDeviceEnumerator::setPollInterval(int ms)
{
    m_pathCheck->setInterval(ms);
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
    if (!m_scanned) {
        // The first scan is the list as the program first sees it, no change.
        m_scanned = true;
        m_ports = scan;
        m_watchedPresent = present;
        return;
    }
    if (scan == m_ports && present == m_watchedPresent)
        return;
    m_ports = scan;
    m_watchedPresent = present;
    emit hasChanged(m_ports.portNames());
}

#include "serialdeviceenumerator.moc"
