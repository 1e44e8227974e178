/*
 * Talks to the gateway's bootloader one request at a time: a frame goes out by signal, and the
 * chunks that come back are assembled into whole replies with a checked CRC. A step sends its
 * request and then waits in a nested event loop. The receiving slots only store what came; a timer
 * handler judges it and ends the loop with a result code. The caller sets the order of the steps,
 * and one wait must end before the next begins.
 */
#include "tools/boot_protocol.h"

#include "link/protocol.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "tools/bootwidget.h"

#include <QTimer>

// With len capped at 253 the length byte, len + 2, still fits in 8 bits. A payload of the single
// byte 02 gives FA 03 02 and two CRC bytes.
QByteArray BootFrame::build(const QByteArray &payload, int len)
{
    len = qBound(0, len, 253);
    QByteArray frame;
    frame.reserve(len + 4);
    frame.append(char(Start));
    frame.append(char(quint8(len + 2)));
    for (int i = 0; i < len; ++i)
        frame.append(i < payload.size() ? payload.at(i) : '\0');
    // The CRC leaves the start byte out, hence len + 1 bytes from index 1.
    const quint16 crc = Frame::crc16(frame.constData() + 1, len + 1);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QString BootFrame::versionText(const QByteArray &payload)
{
    QString text;
    for (qsizetype i = 1; i < payload.size(); ++i) {
        const quint8 b = quint8(payload.at(i));
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(char(b));
        else
            text += QStringLiteral("\\x") + QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return text;
}

int BootResult::ofReplyByte(quint8 replyByte)
{
    switch (replyByte) {
    case 0: return Accepted;
    case 1: return Refused;
    case 2: return Complete;
    default: return Unexpected;
    }
}

QByteArray BootReplyAssembler::feed(const QByteArray &chunk)
{
    if (bootBuffer.isEmpty()) {
        const qsizetype start = chunk.indexOf(char(BootFrame::Start));
        if (start < 0)
            return QByteArray();
        bootBuffer = chunk.mid(start);
    } else {
        bootBuffer.append(chunk);
    }

    while (bootBuffer.size() >= 2) {
        const int n = quint8(bootBuffer.at(1));
        // Below 3 there is no reply byte; from 0x80 on the length reads
        // negative on the bootloader's side: neither is a reply.
        if (n < 3 || n >= 0x80) {
            resync();
            continue;
        }
        // The length byte is the payload size plus 2, so a whole frame takes n + 2 bytes: the
        // shortest reply, n = 3, is 5 bytes with its CRC at indexes 3 and 4. A shorter buffer is
        // kept for the next chunk.
        if (bootBuffer.size() < n + 2)
            return QByteArray();
        const quint16 expected = Frame::crc16(bootBuffer.constData() + 1, n - 1);
        const quint16 got = quint16(quint8(bootBuffer.at(n)) | (quint8(bootBuffer.at(n + 1)) << 8));
        if (expected != got) {
            resync();
            continue;
        }
        const QByteArray reply = bootBuffer.left(n);
        bootBuffer.clear();
        return reply;
    }
    return QByteArray();
}

void BootReplyAssembler::resync()
{
    // Only the start byte that failed is given up: a real frame may begin among the bytes that
    // were taken for its payload.
    const qsizetype next = bootBuffer.indexOf(char(BootFrame::Start), 1);
    if (next < 0)
        bootBuffer.clear();
    else
        bootBuffer.remove(0, next);
}

void BootReplyAssembler::reset()
{
    bootBuffer.clear();
}

BootProgress::BootProgress(int fileSize)
    : blocks(qMax(0, fileSize) / BootFrame::BlockBytes)
{
    // For more than 100 blocks k sets how many passes one percent takes: 150 blocks give 2, 1000
    // give (1000 + 99) / 100 = 10.
    if (blocks > 200)
        k = qMax(3, (blocks + 99) / 100);
    else if (blocks > 100)
        k = 2;
}

int BootProgress::nextPass()
{
    // A file without a whole block has nothing to divide by: it shows its
    // progress only when the update ends.
    if (blocks == 0)
        return 0;
    if (blocks <= 100)
        return 100 / blocks;
    // The counter restarts at 1, not 0: with k = 2 the first percent comes on the fourth call and
    // the next ones on every third.
    if (counter > k) {
        counter = 1;
        return 1;
    }
    ++counter;
    return 0;
}

boot_protocol::boot_protocol(Monitor *monitor, QByteArray *firmware, QObject *parent)
    : QEventLoop(parent)
    , monitor(monitor)
    , firmware(firmware)
{
    if (auto *page = qobject_cast<BootWidget *>(parent))
        connect(page, &BootWidget::signal_RecivePacket, this, &boot_protocol::Data_Receiver);
}

void boot_protocol::Send_frame(QByteArray payload, int len)
{
    emit signal_SendPacket(BootFrame::build(payload, len));
}

void boot_protocol::Data_Receiver(QByteArray frame)
{
    lastFrame = frame;
    lastFrameNew = true;
}

void boot_protocol::boot_data_receiver(QByteArray chunk)
{
    const QByteArray reply = assembler.feed(chunk);
    // The newest reply stands alone: a late one never sits in front of it.
    if (!reply.isEmpty())
        lastBootFrame = reply;
}

void boot_protocol::cancel_firmware()
{
    // Nothing stops here: Read_boot_reply sees the flag on its next tick, while Read_reply ignores
    // it, so a cancel during the restart takes effect in the first bootloader step. The flag is
    // not reset, so later bootloader waits of this object end at their first tick too.
    cancelled = true;
}

void boot_protocol::endWait(int code)
{
    // Cleared before exit(), so that a tick delivered while the loop is ending cannot judge the
    // same wait twice.
    waiting = false;
    waitCode = code;
    exit(code);
}

int boot_protocol::waitReply(void (boot_protocol::*tick)(), int limit)
{
    replyLimit = limit;
    tickCount = 0;
    // Preset for a loop that ends without endWait(): the caller then sees an abort, not the code
    // of the previous wait.
    waitCode = BootResult::Aborted;
    waiting = true;
    waitClock.start();

    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, tick);
    timer.start(1);
    exec();
    timer.stop();
    // Ended by someone else (the program quits): no tick judged the wait.
    waiting = false;
    return waitCode;
}

void boot_protocol::Read_reply()
{
    if (!waiting)
        return;
    if (lastFrameNew) {
        emit data(lastFrame);
        lastFrameNew = false;
    }
    if (!lastFrame.isEmpty() && quint8(lastFrame.at(0)) == Frame::AnswerStart) {
        tickCount = 0;
        endWait(0);
        return;
    }
    tickCount = int(waitClock.elapsed());
    if (tickCount > replyLimit) {
        endWait(BootResult::NoReply);
        tickCount = 1;
    }
}

void boot_protocol::Read_boot_reply()
{
    if (!waiting)
        return;
    if (lastFrameNew) {
        emit data(lastFrame.left(12));
        lastFrameNew = false;
    }
    // Checked before the reply, so a cancel wins over a reply already in. The steps see it as a
    // timeout.
    if (cancelled) {
        endWait(BootResult::NoReply);
        tickCount = 0;
        return;
    }
    if (lastBootFrame.size() > 2) {
        emit data(lastBootFrame);
        tickCount = 0;
        endWait(BootResult::ofReplyByte(quint8(lastBootFrame.at(2))));
        return;
    }
    tickCount = int(waitClock.elapsed());
    if (tickCount > replyLimit) {
        endWait(BootResult::NoReply);
        tickCount = 1;
    }
}

// The result of the wait is dropped and 0 returned in every case: whether the bootloader is there
// shows only in the Boot_init that follows.
int boot_protocol::Reset_device()
{
    // Only an answer that follows the restart command counts.
    lastFrame.clear();
    lastFrameNew = false;
    if (monitor) {
        // One request on the line at a time: a poll still in flight is
        // answered (or times out) before the restart goes out.
        monitor->waitExchangeEnd(2);
        monitor->sendCommand(Command::Restart, nullptr, 0);
    }
    waitReply(&boot_protocol::Read_reply, restartLimit);
    return 0;
}

int boot_protocol::commandStep(const QByteArray &payload, int limit, int tries, bool (*stop)(int),
                               bool logRefusal)
{
    // The last try's result is returned, and its reply stays in lastBootFrame, from which
    // Boot_init and Read_version cut the version. With 3 tries and a limit of 500 a silent line
    // takes about 1.5 seconds.
    int result = BootResult::NoReply;
    for (int t = 0; t < tries; ++t) {
        // Each try waits for a reply of its own: nothing of an earlier
        // reply, whole or in part, answers it.
        lastBootFrame.clear();
        assembler.reset();
        Send_frame(payload, int(payload.size()));
        result = waitReply(&boot_protocol::Read_boot_reply, limit);
        if (logRefusal && result == BootResult::Refused)
            emit dataString(QStringLiteral("GLOBAL ERROR"));
        if (stop(result) || result == BootResult::Aborted)
            break;
    }
    return result;
}

namespace {

bool acceptedOrUnexpected(int result)
{
    return result == BootResult::Accepted || result == BootResult::Unexpected;
}

// Stricter than the test above: Write_init sends again after any reply but Accepted, so a Complete
// reaches its caller only from the last try.
bool accepted(int result)
{
    return result == BootResult::Accepted;
}

} // namespace

int boot_protocol::Boot_init(int limit, QByteArray &version)
{
    const int result = commandStep(QByteArray(1, char(BootFrame::Init)), limit, InitTries,
                                   acceptedOrUnexpected, false);
    // The reply byte stays in front, as versionText() expects. After a timeout the result is
    // empty.
    version = lastBootFrame.mid(2);
    return result;
}

int boot_protocol::Read_version(int limit, QByteArray &version)
{
    const int result = commandStep(QByteArray(1, char(BootFrame::ReadVersion)), limit, CommandTries,
                                   acceptedOrUnexpected, false);
    version = lastBootFrame.mid(2);
    return result;
}

int boot_protocol::Boot_reset(int limit)
{
    return commandStep(QByteArray(1, char(BootFrame::Reset)), limit, CommandTries, acceptedOrUnexpected,
                       false);
}

int boot_protocol::Write_init(int limit, int pos, int len)
{
    QByteArray payload(1, char(BootFrame::WriteInit));
    payload.append(firmware->mid(pos, len));
    return commandStep(payload, limit, CommandTries, accepted, true);
}

QByteArray boot_protocol::blockAt(int offset, quint8 number) const
{
    QByteArray block;
    block.append(char(BootFrame::WriteBlock));
    block.append(char(number));
    // Past the end of the file a block is just its command and number.
    if (offset < firmware->size())
        block.append(firmware->mid(offset, BootFrame::BlockBytes));
    return block;
}

int boot_protocol::Write_data(int limit, int start)
{
    const int size = int(firmware->size());
    const int blocks = size / BootFrame::BlockBytes;
    BootProgress progress(size);

    // The first block may be the last one too (a short file): it is
    // flagged like every later block, or the bootloader's final reply to it
    // would never be taken.
    bool last = false;
    // A block with fewer than 128 bytes left is the last. With a file of 258 bytes and start 2,
    // block 1 still has exactly 128 bytes left and is not flagged; block 2, at offset 258, is
    // empty and is.
    auto build = [&](int index, quint8 number) {
        const int offset = index * BootFrame::BlockBytes + start;
        if (size - offset <= BootFrame::BlockBytes - 1 && !last) {
            emit dataString(QStringLiteral("last state"));
            last = true;
        }
        return blockAt(offset, number);
    };

    int i = 0;
    int q = 0;
    bool advance = true;
    int offers = 0;
    int result = BootResult::NoReply;
    QByteArray block = build(0, 0);

    // The bound leaves room for empty blocks after the data when the last one is merely accepted,
    // and ends the loop if Complete never comes.
    while (i <= blocks + 2) {
        // q runs one ahead of the block in hand: it is the number of the block built once this one
        // is accepted. Block 256 gets number 0 again.
        q = (q + 1) % 256;
        if (const int percent = progress.nextPass())
            emit progressBarSer(percent);

        const int next = (i + 1) * BootFrame::BlockBytes + start;
        bool taken = false;
        for (int t = 0; t < BlockTries; ++t) {
            emit dataString(QStringLiteral("writing byte....") + QString::number(i));
            emit dataString(QStringLiteral("elapsed") + QString::number(qMax(0, size - next)));
            lastBootFrame.clear();
            assembler.reset();
            emit signal_SendPacket(BootFrame::build(block, int(block.size())));
            result = waitReply(&boot_protocol::Read_boot_reply, limit);
            lastBootFrame.clear();
            if (result == BootResult::Accepted) {
                taken = true;
                break;
            }
            if (result == BootResult::Refused)
                emit dataString(QStringLiteral("GLOBAL ERROR"));
            else if (result == BootResult::NoReply)
                emit dataString(QStringLiteral("TIMEOUT"));
            else if (result == BootResult::Complete && last)
                return BootResult::Complete;
            else if (result == BootResult::Aborted)
                return result;
        }

        if (taken) {
            advance = false;
            ++i;
            block = build(i, quint8(q));
            continue;
        }
        // Silence on the last try ends the update even for the first block; only a block that got
        // some reply is offered again.
        if (result == BootResult::NoReply)
            return BootResult::NoReply;
        // A block refused six times once the writing has begun would leave
        // a hole in the firmware: the update fails.
        if (!advance)
            return BootResult::Refused;
        // Nothing accepted yet: the bootloader may still be getting ready.
        // The same block goes again with the same number, a bounded number
        // of times.
        if (++offers >= FirstBlockOffers)
            return BootResult::Refused;
        // Undoes the step at the top of the loop, so q goes from 1 to 0 and back to 1 on the next
        // pass. Five offers of six tries send the first block at most 30 times.
        q = (q + 255) % 256;
    }
    return result;
}
