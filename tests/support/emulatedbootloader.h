#ifndef EMULATEDBOOTLOADER_H
#define EMULATEDBOOTLOADER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>

#include <functional>

class EmulatedGateway;
class QTimer;

// The gateway's bootloader behind an emulated gateway. The restart command
// 0x6F is answered by the gateway as usual; from then on the line belongs
// to the bootloader, which takes frames
//   FA, n, payload, CRC low, CRC high   (CRC-16/MCRF4XX over n and payload)
// at 57600 baud (at any other rate it hears noise and stays silent) and
// answers init (02) and version (03) with a version text, write-init (04)
// and the data blocks (05) with a reply byte, and reset (01) by starting the
// firmware: the gateway has the line again. It keeps the image it was sent
// (the two write-init bytes, then the blocks in order; a block sent again
// with the same number replaces the one before), so a test compares it with
// the file. A block with fewer than 128 bytes is the last: its reply byte is
// 2. Faults: refused blocks, a script that drops, corrupts or replaces any
// reply, replies split over two writes, slow replies. A reset whose reply
// the script silences is taken as not heard: the bootloader keeps the line.
// Like the gateway's own, it goes back to the firmware when no frame comes
// to it within its wait: after a restart that no update follows, and after
// an update given up half-way (cancelled, the line pulled).
class EmulatedBootloader : public QObject
{
    Q_OBJECT
public:
    struct Frame {
        QByteArray raw;        // as it came off the line
        bool crcOk = false;
        quint8 command = 0;
        QByteArray payload;    // from the command byte on
        int lineBaud = 0;      // the line's rate when it came
        int block = -1;        // a data block: its index in the image
        int occurrence = 0;    // earlier frames of this command (per block for 05)
    };
    // What to write back for a frame: the standard reply comes in, any
    // bytes go out (empty: silence).
    using Script = std::function<QByteArray(const Frame &frame, const QByteArray &reply)>;

    static constexpr int Baud = 57600;
    // A few seconds: far more than a program needs from the restart's
    // answer to its first frame, or between two frames of an update.
    static constexpr int DefaultReturnWaitMs = 5000;

    explicit EmulatedBootloader(EmulatedGateway *gateway, QObject *parent = nullptr);
    ~EmulatedBootloader() override;

    void setBootVersion(const QByteArray &text) { m_bootVersion = text; }
    void setFirmwareVersion(const QByteArray &text) { m_firmwareVersion = text; }
    void setScript(Script script) { m_script = std::move(script); }
    // Replies leave this long after their frame.
    void setReplyDelay(int ms) { m_delayMs = ms; }
    // Each reply waits as long as the frame and the reply would take on a
    // line at this rate (0: no wait), as on a real line.
    void setLinePacing(int baud) { m_paceBaud = baud; }
    // Every reply is written in two parts, some milliseconds apart.
    void setSplitReplies(bool on) { m_split = on; }
    // The block of this index is refused (reply byte 1, not kept) this many
    // times; a negative count refuses it for ever, index -1 every block.
    void refuseBlock(int index, int times) { m_refusals[index] = times; }
    // The firmware starts again when no frame has been heard this long
    // since the restart or the last frame (0: the bootloader keeps the line
    // until a reset). Counts from the next restart or frame.
    void setReturnWait(int ms) { m_returnWaitMs = ms; }

    bool isActive() const { return m_active; }
    const QList<Frame> &frames() const { return m_frames; }
    QList<Frame> framesOf(quint8 command) const;
    void clearFrames() { m_frames.clear(); }
    // The write-init bytes and the blocks kept so far.
    QByteArray image() const;
    // The last block has come and been taken.
    bool isComplete() const { return m_complete; }
    // Resets taken: the firmware was started.
    int resets() const { return m_resets; }
    // Times the firmware was started because the wait ran out.
    int returnsAfterWait() const { return m_returns; }

    // A bootloader frame: FA, payload size + 2, payload, CRC.
    static QByteArray frame(const QByteArray &payload);
    // A reply: the reply byte, then the text.
    static QByteArray reply(quint8 replyByte, const QByteArray &text = QByteArray());

signals:
    void frameReceived(const EmulatedBootloader::Frame &frame);

private:
    void enter();
    void leave();
    void onBytes(const QByteArray &chunk);
    void handle(Frame frame);
    QByteArray standardReply(Frame &frame);
    void send(const QByteArray &bytes, int delayMs);
    void restartWait();

    EmulatedGateway *m_gateway;
    bool m_active = false;
    QByteArray m_buffer;
    QList<Frame> m_frames;
    QMap<quint8, int> m_counts;        // frames per command
    QMap<int, int> m_blockCounts;      // frames per block index
    QMap<int, int> m_refusals;
    QByteArray m_header;
    QList<QByteArray> m_blocks;
    bool m_complete = false;
    int m_resets = 0;
    int m_returns = 0;
    int m_returnWaitMs = DefaultReturnWaitMs;
    QTimer *m_wait;
    QByteArray m_bootVersion = "BL 1.02";
    QByteArray m_firmwareVersion = "2.06";
    Script m_script;
    int m_delayMs = 0;
    int m_paceBaud = 0;
    qint64 m_paceCarryUs = 0;  // what whole milliseconds left of the line time
    bool m_split = false;
};

#endif // EMULATEDBOOTLOADER_H
