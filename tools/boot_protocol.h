#ifndef BOOT_PROTOCOL_H
#define BOOT_PROTOCOL_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

class Monitor;

// The gateway's bootloader speaks its own frames on the serial line:
//   FA, n, payload (n - 2 bytes), CRC low, CRC high
// with n one byte and the CRC (CRC-16/MCRF4XX) over n and the payload. No
// byte is escaped. A request's first payload byte is its command, a reply's
// its reply byte; the init and version replies carry a version text after it.
namespace BootFrame {
constexpr quint8 Start = 0xFA;
constexpr int BlockBytes = 128;       // file bytes in one data block

constexpr quint8 Reset = 0x01;        // leave the bootloader, start the firmware
constexpr quint8 Init = 0x02;
constexpr quint8 ReadVersion = 0x03;
constexpr quint8 WriteInit = 0x04;    // the first two bytes of the file
constexpr quint8 WriteBlock = 0x05;   // block number mod 256, up to 128 bytes

// A request frame from the first len bytes of payload; an index beyond the
// payload's end reads as 0.
QByteArray build(const QByteArray &payload, int len);

// The version text of an init or version reply's payload (reply byte, then
// one character per byte); a byte outside printable ASCII shows as \xHH.
QString versionText(const QByteArray &payload);
}

// Result of a bootloader step.
namespace BootResult {
constexpr int Accepted = 0;     // reply byte 0
constexpr int NoReply = 1;      // nothing within the limit, or cancelled
constexpr int Refused = 2;      // reply byte 1
constexpr int Unexpected = 3;   // any reply byte but 0, 1 and 2
constexpr int Complete = 5;     // reply byte 2: the last block is in
constexpr int Aborted = -1;     // the wait was ended from outside (the program quits)

int ofReplyByte(quint8 replyByte);
}

// Gathers the bootloader's replies from the chunks read off the line. A
// reply counts once all of it, both CRC bytes included, has arrived and
// its CRC holds; bytes before its start byte are skipped, and what follows
// a reply in the same chunk is dropped. A length byte below 3 (no reply
// byte) or of 0x80 and above is no reply: the search starts again after it.
class BootReplyAssembler
{
public:
    // Feeds one chunk; returns the reply it completed without its CRC
    // (start byte, length byte, payload), or an empty array.
    QByteArray feed(const QByteArray &chunk);
    void reset();
    int pendingBytes() const { return int(bootBuffer.size()); }

private:
    // The buffer from its first byte holds a start byte; look for the next
    // one after it.
    void resync();

    QByteArray bootBuffer;
};

// The link to the bootloader during one firmware update. Each step sends
// its request and waits for the reply in this object's own event loop,
// which a 1 ms timer polls; the limits are in ticks of that timer, each one
// millisecond on the clock whatever the timer's own resolution.
class boot_protocol : public QEventLoop
{
    Q_OBJECT
public:
    // The parent relays the main window's device frames on its
    // signal_RecivePacket (the firmware page does).
    boot_protocol(Monitor *monitor, QByteArray *firmware, QObject *parent);

    int Reset_device();
    int Boot_init(int limit, QByteArray &version);
    int Write_init(int limit, int pos, int len);
    int Write_data(int limit, int start);
    int Read_version(int limit, QByteArray &version);
    int Boot_reset(int limit);

    void Send_frame(QByteArray payload, int len);

    // Ticks the restart waits for the gateway's answer.
    int restartLimit = 1000;

    // Tries of a step before it gives up.
    static constexpr int InitTries = 12;
    static constexpr int CommandTries = 3;
    static constexpr int BlockTries = 6;
    // Offers of the first block before one is accepted: a bootloader that
    // refuses it for ever ends the update.
    static constexpr int FirstBlockOffers = 5;

    bool isCancelled() const { return cancelled; }

signals:
    void data(QByteArray bytes);
    void dataString(QString line);
    void signal_SendPacket(QByteArray frame);
    void progressBarSer(int percent);

public slots:
    void Data_Receiver(QByteArray frame);
    void boot_data_receiver(QByteArray chunk);
    void Read_reply();
    void Read_boot_reply();
    void cancel_firmware();

private:
    // Sends payload as a request up to tries times, until stop(result).
    int commandStep(const QByteArray &payload, int limit, int tries, bool (*stop)(int), bool logRefusal);
    // Runs the loop with the given tick handler until it ends the wait.
    int waitReply(void (boot_protocol::*tick)(), int limit);
    void endWait(int code);
    QByteArray blockAt(int offset, quint8 number) const;

    Monitor *monitor;
    QByteArray *firmware;
    int replyLimit = 0;
    int tickCount = 0;
    bool lastFrameNew = false;
    QByteArray lastFrame;
    bool cancelled = false;
    BootReplyAssembler assembler;
    QByteArray lastBootFrame;

    QElapsedTimer waitClock;
    bool waiting = false;
    int waitCode = BootResult::Aborted;
};

// Percent steps of the data step: a pass over a block adds `every`
// percent, or, for a long file, 1 percent once the counter has passed k.
class BootProgress
{
public:
    explicit BootProgress(int fileSize);
    // The percent the next pass adds (0 most of the time for a long file).
    int nextPass();

private:
    int blocks;
    int k = 0;
    int counter = 0;
};

#endif // BOOT_PROTOCOL_H
