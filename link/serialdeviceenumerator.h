#ifndef SERIALDEVICEENUMERATOR_H
#define SERIALDEVICEENUMERATOR_H

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class JoinedThread;
class QTimer;
class SerialPortScanner;
struct SerialPortFirstScan;

// The machine's serial ports as one scan found them. A value: every look-up
// of one dialog fill reads the same list, whatever comes or goes meanwhile.
class SerialPortSnapshot
{
public:
    // Asks the system; slow (tens of milliseconds on some machines), so only
    // the scanning thread does it.
    static SerialPortSnapshot scan();

    // Names of the ports, in the system's order: COM names on Windows,
    // device paths elsewhere.
    QStringList portNames() const;
    // Description of a listed port as the system gives it ("MCP2200 USB
    // Serial Port Emulator" for the gateway's adapter); empty if unknown.
    QString locationInfo(const QString &name) const;
    bool contains(const QString &name) const;

    bool operator==(const SerialPortSnapshot &other) const;
    bool operator!=(const SerialPortSnapshot &other) const { return !(*this == other); }

private:
    struct Port {
        QString name;        // as the program names it
        QString portName;    // the system's short name (COM3, ttyUSB0)
        QString description;
        bool operator==(const Port &other) const
        {
            return name == other.name && portName == other.portName && description == other.description;
        }
    };
    const Port *find(const QString &name) const;

    QList<Port> m_ports;
};

// The machine's serial ports, one list for the whole process.
//
// QtSerialPort sends no notice when a port comes or goes, and a scan of the
// ports can take tens of milliseconds: a thread of its own scans (when the
// device folder changes where it can be watched, else about once a second)
// and hands each scan to this object, which compares it on the window's
// thread and emits hasChanged() when it differs. Every look-up reads the
// last scan; one made before the first scan has come waits for it. A port
// named by its device path (a pseudo-terminal, /dev/ttyUSB0) counts as
// present while that path exists, listed or not; the path of the port
// selected last is looked at about once a second, which notices a port
// outside the device folder (a link to a pseudo-terminal) coming or going.
class SerialDeviceEnumerator : public QObject
{
    Q_OBJECT
public:
    static SerialDeviceEnumerator *instance();
    ~SerialDeviceEnumerator() override;

    // The last scan, for a run of look-ups that must agree with each other.
    SerialPortSnapshot ports() const;
    QStringList portNames() const;

    // Selects the port the following queries are about.
    void setDeviceName(const QString &name);
    QString deviceName() const { return m_current; }

    QString locationInfo() const;
    bool isPresent() const;

    // How often the selected port's path is looked at (and, where the device
    // folder cannot be watched, the ports scanned), in milliseconds.
    void setPollInterval(int ms);

    // Whether a connection choice names a port the program should open: on
    // Windows a name holding "COM" or "com", elsewhere a device path or a
    // listed port.
    static bool isOpenablePortName(const QString &name);

signals:
    void hasChanged(const QStringList &names);

private:
    explicit SerialDeviceEnumerator(QObject *parent);
    void takeScan(const SerialPortSnapshot &scan);
    bool watchedPresent() const;
    void waitForFirstScan() const;

    std::shared_ptr<SerialPortFirstScan> m_first;
    // Taken from the first scan by the first look-up that needs it, if its
    // report has not come by then.
    mutable SerialPortSnapshot m_ports;
    mutable bool m_scanned = false;
    QString m_current;
    QString m_watchedPath;          // the current port's device path, if any
    bool m_watchedPresent = false;  // as last reported

    QTimer *m_pathCheck;
    std::unique_ptr<JoinedThread> m_thread;
    SerialPortScanner *m_scanner = nullptr;
};

#endif // SERIALDEVICEENUMERATOR_H
