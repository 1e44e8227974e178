#ifndef ABSTRACTSERIAL_H
#define ABSTRACTSERIAL_H

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

class QSerialPort;

// The serial port as the rest of the program sees it: open it read-write,
// read and set its line settings as texts, read and write bytes. Built on
// QtSerialPort; it emits bytes and never decodes them.
class AbstractSerial : public QObject
{
    Q_OBJECT
public:
    explicit AbstractSerial(QObject *parent = nullptr);
    ~AbstractSerial() override;

    void setDeviceName(const QString &name);
    QString deviceName() const { return m_name; }

    bool open(QIODevice::OpenMode mode);
    // Why the last open or setting failed: for an open, the cause a user can
    // act on (the port in use, no such device, no permission); otherwise as
    // the serial port layer says.
    QString errorString() const;
    bool isOpen() const;
    void close();

    // Current line settings as texts: "57600 baud", "8 bit", "None", "1",
    // "Disable". Each setter returns whether the port took the value.
    QString baudRate() const;
    bool setBaudRate(int rate);
    QString dataBits() const;
    bool setDataBits(const QString &text);
    QString parity() const;
    bool setParity(const QString &text);
    QString stopBits() const;
    bool setStopBits(const QString &text);
    QString flowControl() const;
    bool setFlowControl(const QString &text);

    // Line status notifications. QtSerialPort has no signal for them; the
    // switch is kept so callers can state their wish.
    void setStatusSignalEnabled(bool enabled) { m_statusSignals = enabled; }
    bool statusSignalEnabled() const { return m_statusSignals; }

    qint64 bytesAvailable() const;
    QByteArray readAll();
    qint64 write(const QByteArray &data);
    // Discards the driver's input and output queues.
    bool reset();

signals:
    void readyRead();
    // The port closed itself: its device has gone (an adapter pulled out).
    void lost();

private:
    void onError(int error);

    QSerialPort *m_port;
    QString m_name;
    bool m_statusSignals = false;
    bool m_writing = false;
};

#endif // ABSTRACTSERIAL_H
