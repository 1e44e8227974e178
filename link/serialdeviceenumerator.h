#ifndef SERIALDEVICEENUMERATOR_H
#define SERIALDEVICEENUMERATOR_H

#include <QHash>
#include <QObject>
#include <QStringList>

class QTimer;

// The machine's serial ports, one list for the whole process.
//
// QtSerialPort sends no notice when a port comes or goes, so the list is
// looked at about once a second and hasChanged() is emitted when it differs.
// A port named by its device path (a pseudo-terminal, /dev/ttyUSB0) counts
// as present while that path exists, listed or not.
class SerialDeviceEnumerator : public QObject
{
    Q_OBJECT
public:
    static SerialDeviceEnumerator *instance();

    // Names of the ports present, in the system's order: COM names on
    // Windows, device paths elsewhere.
    QStringList portNames() const;

    // Selects the port the following queries are about.
    void setDeviceName(const QString &name);
    QString deviceName() const { return m_current; }

    // Description of the current port as the system gives it ("MCP2200 USB
    // Serial Port Emulator" for the gateway's adapter); empty if unknown.
    QString locationInfo() const;
    bool isPresent() const;

    // How often the list is compared, in milliseconds.
    void setPollInterval(int ms);

    // Whether a connection choice names a port the program should open: on
    // Windows a name holding "COM" or "com", elsewhere a device path or a
    // listed port.
    static bool isOpenablePortName(const QString &name);

signals:
    void hasChanged(const QStringList &names);

private:
    explicit SerialDeviceEnumerator(QObject *parent);
    QString snapshot() const;
    void poll();

    QTimer *m_timer;
    QString m_current;
    QStringList m_watched;   // device paths selected so far
    QString m_lastSnapshot;
};

#endif // SERIALDEVICEENUMERATOR_H
