#include "link/frameassembler.h"

#include "link/frameview.h"
#include "link/protocol.h"

void FrameAssembler::reset()
{
    m_packet.clear();
    m_count = 0;
    m_escapes = 0;
}

QByteArray FrameAssembler::feed(const QByteArray &chunk, bool acceptRequests)
{
    // Bytes of a frame that was given up are searched again before the rest
    // of the chunk. They are never more than one frame long, so a chunk of
    // noise costs time in proportion to its length.
    QByteArray replay;
    int replayPos = 0;
    int pos = 0;

    auto giveUp = [&] {
        QByteArray rest = m_packet.mid(1);
        rest.append(replay.constData() + replayPos, replay.size() - replayPos);
        replay = rest;
        replayPos = 0;
        reset();
    };

    for (;;) {
        char c;
        if (replayPos < replay.size())
            c = replay.at(replayPos++);
        else if (pos < chunk.size())
            c = chunk.at(pos++);
        else
            break;

        const quint8 b = quint8(c);
        const bool start = b == Frame::AnswerStart || (acceptRequests && b == Frame::RequestStart);
        if (m_count == 0) {
            m_packet.clear();
            if (!start)
                continue;
        } else if (start) {
            // Senders escape every start byte after the first, so one seen
            // bare ends what came before it: a frame begins here. No start
            // byte lies between the two, so nothing needs searching again.
            reset();
        }
        m_packet.append(c);
        ++m_count;
        if (b == Frame::Escape)
            ++m_escapes;

        // A length byte of 0x80 or more, or more bytes than the largest
        // frame, can never complete.
        const bool badLength = m_packet.size() == 5 && qint8(m_packet.at(4)) < 0;
        if (badLength || m_count > MaxRawFrameBytes) {
            giveUp();
            continue;
        }
        if (m_packet.size() < 6)
            continue;
        const int length = qint8(m_packet.at(4));
        if (m_count != length + Frame::Overhead + m_escapes)
            continue;

        if (!crcMatches(m_packet)) {
            ++m_badFrames;
            m_lastBad = m_packet;
            giveUp();
            continue;
        }
        const QByteArray frame = resolveEscapes(m_packet);
        m_count = 0;
        m_escapes = 0;
        return frame;
    }
    return QByteArray();
}

bool FrameAssembler::crcMatches(const QByteArray &raw)
{
    const QByteArray frame = Frame::unescape(raw);
    if (frame.size() < Frame::Overhead)
        return false;
    const int covered = int(frame.size()) - 2;
    const quint16 expected = Frame::crc(reinterpret_cast<const quint8 *>(frame.constData()), covered);
    const quint16 carried = quint16(quint8(frame.at(covered)) | quint8(frame.at(covered + 1)) << 8);
    return expected == carried;
}

QByteArray FrameAssembler::resolveEscapes(QByteArray frame)
{
    if (frame.size() < 5)
        return frame;
    const int length = qint8(frame.at(4));
    int index = 6;
    for (int n = 0; n < length - 1 && index < frame.size(); ++n, ++index) {
        if (quint8(frame.at(index)) == Frame::Escape && index + 1 < frame.size()) {
            frame[index] = char(quint8(frame.at(index + 1)) - 0x40);
            frame.remove(index + 1, 1);
        }
    }
    return frame;
}
