#ifndef EMULATEDGATEWAY_H
#define EMULATEDGATEWAY_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;
class QTimer;

// A gateway on the far end of a pseudo-terminal pair.
//
// The program opens the slave side through QtSerialPort like any serial
// port; the emulator holds the master side in raw mode, gathers the request
// frames written to it, resolves their escapes, checks their CRC, records
// them and answers through a script the test sets. Answers are written as
// they would leave a real gateway: escaped, with their CRC.
class EmulatedGateway : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray raw;    // as it came off the line
        QByteArray frame;  // escapes resolved
        bool crcOk = false;
        quint8 flags = 0;
        quint8 command = 0;
        QByteArray data;   // bytes after the command byte
    };

    // What to write back for a request: any bytes (a whole answer, part of
    // one, noise); empty for silence.
    using Script = std::function<QByteArray(const Request &)>;

    explicit EmulatedGateway(QObject *parent = nullptr);
    ~EmulatedGateway() override;

    bool open();
    // Closes the master side: the slave's device path goes away.
    void close();
    bool isOpen() const { return m_master >= 0; }

    // Path of the slave side, or of the link to it when one was made.
    QString portPath() const;
    QString slavePath() const { return m_slavePath; }
    // A symbolic link to the slave side; removing it makes the port vanish
    // for the program while the emulator stays up.
    bool createLink(const QString &linkPath);
    void removeLink();

    void setScript(Script script) { m_script = std::move(script); }
    // While a tap is set, every chunk read from the line goes to it and no
    // request is parsed: another protocol has the line (the bootloader).
    using ByteTap = std::function<void(const QByteArray &chunk)>;
    void setByteTap(ByteTap tap)
    {
        m_tap = std::move(tap);
        m_buffer.clear();
    }
    // Answers leave after this delay (0: at once).
    void setAnswerDelay(int ms) { m_answerDelayMs = ms; }
    void setSilent(bool silent) { m_silent = silent; }
    // A gateway that stops reading the line: what the program writes piles
    // up in the line's buffers until it reads again, taking all of it then.
    void setStalled(bool stalled);

    const QList<Request> &requests() const { return m_requests; }
    QByteArray received() const { return m_received; }
    void clearRecords();

    void writeRaw(const QByteArray &bytes);
    // A descriptor of its own on the master side (non-blocking), for a
    // writer on another thread; the caller closes it. -1 when closed.
    int duplicateLine() const;

    // Baud rate the slave side is set to (read from the master side).
    int lineBaudRate() const;

    // The answer the gateway sends: C2, header 06 01 00, length, status,
    // data, CRC; escaped.
    static QByteArray answer(quint8 status, const QByteArray &data = QByteArray());
    // The standard answers of a quiet gateway.
    static QByteArray defaultAnswer(const Request &request);
    static quint16 crc(const QByteArray &bytes);
    // The fields of one whole request frame as it goes on the line.
    static Request requestOf(const QByteArray &raw);
    static QByteArray escape(const QByteArray &frame);

signals:
    void requestReceived(const EmulatedGateway::Request &request);

private:
    void onReadable();
    void parse();
    static Request fields(const QByteArray &raw, const QByteArray &frame);

    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_linkPath;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_buffer;
    QByteArray m_received;
    QList<Request> m_requests;
    Script m_script;
    ByteTap m_tap;
    int m_answerDelayMs = 0;
    bool m_silent = false;
};

#endif // EMULATEDGATEWAY_H
