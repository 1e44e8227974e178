/*
 * Plays the bootloader's side of a firmware update on the line of an EmulatedGateway. A restart
 * request makes enter() put a byte tap on that line; onBytes() then cuts the chunks into frames
 * and handle() deals with them. standardReply() updates the stored image first, the script may
 * then change the reply, and send() writes it through the gateway. A reset or the wait timer
 * running out calls leave(), which takes the tap off. The gateway has to outlive this object while
 * the tap is set.
 */
#include "emulatedbootloader.h"

#include "emulatedgateway.h"

#include <QTimer>

namespace {

constexpr quint8 kStart = 0xFA;
constexpr quint8 kRestart = 0x6F;
constexpr int kBlockBytes = 128;
// Two writes this far apart reach the reader as two reads.
constexpr int kSplitGapMs = 30;

} // namespace

EmulatedBootloader::EmulatedBootloader(EmulatedGateway *gateway, QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_wait(new QTimer(this))
{
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, [this] {
        ++m_returns;
        leave();
    });
    connect(m_gateway, &EmulatedGateway::requestReceived, this,
            [this](const EmulatedGateway::Request &request) {
                // The gateway emits this signal before it writes its own answer, so the tap is
                // already set when the restart's answer goes out. A restart with a bad CRC gets no
                // answer there and is ignored here too.
                if (request.crcOk && request.command == kRestart && !m_active)
                    enter();
            });
}

EmulatedBootloader::~EmulatedBootloader()
{
    if (m_active)
        m_gateway->setByteTap(nullptr);
}

// The frame counts start afresh with each restart, but the recorded frames, the image and the
// refusals left carry over.
void EmulatedBootloader::enter()
{
    m_active = true;
    m_buffer.clear();
    m_counts.clear();
    m_blockCounts.clear();
    m_gateway->setByteTap([this](const QByteArray &chunk) { onBytes(chunk); });
    restartWait();
}

void EmulatedBootloader::restartWait()
{
    if (m_returnWaitMs > 0)
        m_wait->start(m_returnWaitMs);
    else
        m_wait->stop();
}

void EmulatedBootloader::leave()
{
    m_active = false;
    m_wait->stop();
    m_buffer.clear();
    m_gateway->setByteTap(nullptr);
}

QList<EmulatedBootloader::Frame> EmulatedBootloader::framesOf(quint8 command) const
{
    QList<Frame> found;
    for (const Frame &f : m_frames) {
        if (f.command == command)
            found.append(f);
    }
    return found;
}

QByteArray EmulatedBootloader::image() const
{
    QByteArray all = m_header;
    for (const QByteArray &block : m_blocks)
        all.append(block);
    return all;
}

// The length byte counts the payload and the two CRC bytes; the CRC covers the length byte and the
// payload but not FA. A one-byte payload gives n = 3 and five bytes in all.
QByteArray EmulatedBootloader::frame(const QByteArray &payload)
{
    QByteArray f;
    f.append(char(kStart));
    f.append(char(quint8(payload.size() + 2)));
    f.append(payload);
    const quint16 c = EmulatedGateway::crc(f.mid(1));
    f.append(char(c & 0xFF));
    f.append(char(c >> 8));
    return f;
}

QByteArray EmulatedBootloader::reply(quint8 replyByte, const QByteArray &text)
{
    return frame(QByteArray(1, char(replyByte)) + text);
}

void EmulatedBootloader::onBytes(const QByteArray &chunk)
{
    m_buffer.append(chunk);
    const int baud = m_gateway->lineBaudRate();
    for (;;) {
        const qsizetype start = m_buffer.indexOf(char(kStart));
        if (start < 0) {
            m_buffer.clear();
            return;
        }
        m_buffer.remove(0, start);
        if (m_buffer.size() < 2)
            return;
        const int n = quint8(m_buffer.at(1));
        // Below 3 there is no room for a command byte and the CRC, so this FA was no start.
        if (n < 3) {
            m_buffer.remove(0, 1);
            continue;
        }
        if (m_buffer.size() < n + 2)
            return;
        Frame f;
        f.raw = m_buffer.left(n + 2);
        f.payload = f.raw.mid(2, n - 2);
        f.command = quint8(f.payload.at(0));
        const quint16 got = quint16(quint8(f.raw.at(n)) | (quint8(f.raw.at(n + 1)) << 8));
        f.crcOk = EmulatedGateway::crc(f.raw.mid(1, n - 1)) == got;
        f.lineBaud = baud;
        if (!f.crcOk) {
            // Not a frame after all: look for the next start byte.
            m_buffer.remove(0, 1);
            m_frames.append(f);
            emit frameReceived(f);
            continue;
        }
        // Taken off before handle(), which may call leave() and empty the buffer.
        m_buffer.remove(0, n + 2);
        handle(f);
        if (!m_active)
            return; // the firmware runs: the rest is the gateway's
    }
}

void EmulatedBootloader::handle(Frame f)
{
    // At another rate the bootloader hears noise, not frames.
    const bool heard = f.lineBaud == Baud;
    f.occurrence = m_counts.value(f.command);
    m_counts[f.command] = f.occurrence + 1;
    // Runs before the script and changes the image, so a block whose reply the script drops is
    // still kept, and a repeat of it replaces it.
    const QByteArray standard = heard ? standardReply(f) : QByteArray();
    m_frames.append(f);
    emit frameReceived(f);
    if (!heard)
        return;
    // Noise at another rate does not hold the bootloader; a frame does.
    restartWait();
    const QByteArray out = m_script ? m_script(f, standard) : standard;
    int delay = m_delayMs;
    // A 134-byte data frame and a 5-byte reply at 57600 baud come to 24131 us: 24 ms are waited
    // now and 131 us go to the next reply.
    if (m_paceBaud > 0) {
        // 10 bits a byte; the fraction of a millisecond is carried over, so
        // that the waits add up to the line time.
        const qint64 us = (f.raw.size() + out.size()) * 10 * 1000000LL / m_paceBaud + m_paceCarryUs;
        delay += int(us / 1000);
        m_paceCarryUs = us % 1000;
    }
    send(out, delay);
    // A reset whose reply was silenced counts as not heard.
    if (f.command == 0x01 && !out.isEmpty()) {
        ++m_resets;
        leave();
    }
}

QByteArray EmulatedBootloader::standardReply(Frame &f)
{
    switch (f.command) {
    case 0x01:
        return reply(0);
    case 0x02:
        return reply(0, m_bootVersion);
    case 0x03:
        return reply(0, m_firmwareVersion);
    case 0x04:
        m_header = f.payload.mid(1);
        m_blocks.clear();
        m_complete = false;
        return reply(0);
    case 0x05: {
        if (f.payload.size() < 2)
            return reply(1);
        const quint8 number = quint8(f.payload.at(1));
        const QByteArray data = f.payload.mid(2);
        const int next = int(m_blocks.size());
        // Block numbers are one byte and wrap: with 256 blocks kept, number 0 is block 256 and
        // number 255 repeats block 255. Any other number is refused and leaves f.block at -1.
        if (number == quint8(next))
            f.block = next;
        else if (next > 0 && number == quint8(next - 1))
            f.block = next - 1; // sent again
        else
            return reply(1);
        f.occurrence = m_blockCounts.value(f.block);
        m_blockCounts[f.block] = f.occurrence + 1;

        // The block's own entry is looked at before the one for every block. A count of 2 refuses
        // twice and then stays at 0, which no longer refuses.
        for (int key : {f.block, -1}) {
            auto it = m_refusals.find(key);
            if (it != m_refusals.end() && it.value() != 0) {
                if (it.value() > 0)
                    --it.value();
                return reply(1);
            }
        }
        if (f.block == next)
            m_blocks.append(data);
        else
            m_blocks[f.block] = data;
        // 300 data bytes arrive as 128, 128 and 44; exactly 256 bytes need an empty third block to
        // be complete.
        if (data.size() < kBlockBytes) {
            m_complete = true;
            return reply(2);
        }
        return reply(0);
    }
    default:
        return reply(1);
    }
}

void EmulatedBootloader::send(const QByteArray &bytes, int delayMs)
{
    if (bytes.isEmpty())
        return;
    auto write = [this, bytes] {
        if (!m_split || bytes.size() < 2) {
            m_gateway->writeRaw(bytes);
            return;
        }
        const int half = int(bytes.size()) / 2;
        m_gateway->writeRaw(bytes.left(half));
        const QByteArray rest = bytes.mid(half);
        QTimer::singleShot(kSplitGapMs, this, [this, rest] { m_gateway->writeRaw(rest); });
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, write);
    else
        write();
}
