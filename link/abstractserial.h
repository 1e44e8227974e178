#ifndef ABSTRACTSERIAL_H
#define ABSTRACTSERIAL_H

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <memory>

class JoinedThread;
class SerialLine;
struct SerialInbox;

// The serial port as the rest of the program sees it: open it read-write,
// read and set its line settings as texts, read and write bytes. Built on
// QtSerialPort; it emits bytes and never decodes them.
//
// The port itself lives on a thread of its own, which alone waits on the
// line. On Linux a look at a terminal for input (the event loop's poll of
// it, a read) first waits until the kernel has moved what came in into
// the line's buffer, work done by a kernel thread that a loaded machine or
// a busy disk can keep waiting for a processor: the window's thread waited
// there up to a few hundred milliseconds, at times seconds, and painted
// nothing meanwhile. The thread's bytes come here and are read on the
// object's own thread; writes go to the line's thread in their order. Open,
// close, reset and the settings wait for the line's thread to do them.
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
    // Neither opened nor closed yet: nothing was ever read or told on it.
    bool isUnused() const { return m_openings == 0; }

    qint64 bytesAvailable() const;
    QByteArray readAll();
    // Hands the bytes to the line's thread, which gives them to the driver
    // at once; returns how many were taken (all of them, or -1 on a port
    // that is not open).
    qint64 write(const QByteArray &data);
    // Bytes written that the driver has not taken yet: a line that cannot
    // take more for a while keeps them until it drains.
    qint64 bytesToWrite() const;
    // Discards the driver's input and output queues.
    bool reset();

signals:
    void readyRead();
    // The port closed itself: its device has gone (an adapter pulled out).
    void lost();

private:
    friend class SerialLine;

    // What the line's thread reports of its port after each request.
    struct State
    {
        bool open = false;
        int error = 0;
        QString errorText;
        int baudRate = 0;
        int dataBits = 0;
        int parity = 0;
        int stopBits = 0;
        int flowControl = 0;
    };

    // Runs `work` on the line's thread and waits for it; the port's state
    // after it is taken over here.
    template<typename Work>
    bool onLine(Work work);
    void takeReceived();
    void lineLost(quint64 opening);

    std::unique_ptr<JoinedThread> m_thread;
    SerialLine *m_line = nullptr;
    std::shared_ptr<SerialInbox> m_inbox;
    State m_state;
    // Counts the openings: a loss the line's thread reported of an earlier
    // one is over.
    quint64 m_openings = 0;
    // Opened here and not closed here since: what the line's thread read
    // and a loss it reports are this object's to tell. The port's own state
    // can be closed earlier, by a loss not told yet.
    bool m_inUse = false;
    QString m_name;
    bool m_statusSignals = false;
};

#endif // ABSTRACTSERIAL_H
