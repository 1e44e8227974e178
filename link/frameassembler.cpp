#include "link/frameassembler.h"

#include "link/protocol.h"

namespace {

int findStart(const QByteArray &bytes, int from, bool acceptRequests)
{
    for (int i = from; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        if (b == Frame::AnswerStart || (acceptRequests && b == Frame::RequestStart))
            return i;
    }
    return -1;
}

} // namespace

void FrameAssembler::reset()
{
    m_packet.clear();
    m_count = 0;
    m_escapes = 0;
}

QByteArray FrameAssembler::feed(const QByteArray &chunk, bool acceptRequests)
{
    QByteArray input = chunk;
    int pos = 0;

    while (pos < input.size()) {
        if (m_count == 0) {
            m_packet.clear();
            pos = findStart(input, pos, acceptRequests);
            if (pos < 0)
                return QByteArray();
        }

        bool dropped = false;
        for (; pos < input.size(); ++pos) {
            const char c = input.at(pos);
            m_packet.append(c);
            ++m_count;
            if (quint8(c) == Frame::Escape)
                ++m_escapes;

            // A length byte of 0x80 or more, or more bytes than the largest
            // frame, can never complete: give the frame up and look for the
            // next start byte among what it had gathered.
            const bool badLength = m_packet.size() == 5 && qint8(m_packet.at(4)) < 0;
            if (badLength || m_count > MaxRawFrameBytes) {
                QByteArray rest = m_packet.mid(1);
                rest.append(input.mid(pos + 1));
                reset();
                input = rest;
                pos = 0;
                dropped = true;
                break;
            }

            if (m_packet.size() >= 6) {
                const int length = qint8(m_packet.at(4));
                if (m_count == length + Frame::Overhead + m_escapes) {
                    const QByteArray frame = resolveEscapes(m_packet);
                    m_count = 0;
                    m_escapes = 0;
                    // m_packet keeps the raw frame until the next search.
                    return frame;
                }
            }
        }
        if (!dropped)
            break;
    }
    return QByteArray();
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
