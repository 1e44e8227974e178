/*
 * Builds request frames for the RS-485 device and tells requests from answers by their start byte.
 * Frame::buildRequest limits the caller's data and hands it, with the link's header bytes, to the
 * codec in s_protocol; Protocol485VQ then lays out the frame, appends the CRC and escapes the
 * result. That order matters: the CRC covers the plain bytes, so escaping has to be undone before
 * it can be checked.
 */
#include "link/protocol.h"

#include "link/linksettings.h"

#include <cstring>

QByteArray Frame::buildRequest(quint8 command, quint8 flags, const void *data, int count)
{
    // With no codec set the result is empty, which a caller has to take as no frame.
    if (!s_protocol)
        return QByteArray();
    char buffer[MaxDataBytes];
    // Zeroed first, so that null data with a positive count sends that many zero bytes.
    std::memset(buffer, 0, sizeof buffer);
    count = count < 0 ? 0 : (count > MaxDataBytes ? MaxDataBytes : count);
    if (data && count > 0)
        std::memcpy(buffer, data, size_t(count));
    const char commandByte = char(command);
    return s_protocol->buildPacket(s_head_byte, s_global_addr, flags, commandByte, buffer, quint8(count));
}

// Bits leave at the low end, so poly has to be given in its reflected form. From 0xFFFF and a zero
// byte, the first step gives 0x7FFF ^ 0x8408 = 0xFBF7. A count of 0 returns init ^ xorOut.
quint16 Frame::crc16(quint16 poly, quint16 init, quint16 xorOut, const quint8 *buffer, int start, int count)
{
    quint16 crc = init;
    for (int i = 0; i < count; ++i) {
        crc ^= buffer[start + i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool out = crc & 1;
            crc >>= 1;
            if (out)
                crc ^= poly;
        }
    }
    return crc ^ xorOut;
}

Protocol::Protocol(QObject *parent)
    : QObject(parent)
{
}

QByteArray Protocol::buildPacket(quint8, quint8, quint8, const char &, const char *, quint8)
{
    return QByteArray();
}

void Protocol::setParam1(quint8) {}
quint8 Protocol::param1() const { return 0; }
void Protocol::setParam2(quint8) {}
quint8 Protocol::param2() const { return 0; }

quint16 Protocol::crc16(quint16, quint16 init, quint16 xorOut, const quint8 *, int, int)
{
    return init ^ xorOut;
}

bool Protocol::isAnswer(const char *) const { return false; }
bool Protocol::isRequest(const char *) const { return false; }
QByteArray Protocol::escape(const char *frame, int length)
{
    return QByteArray(frame, length);
}

Protocol485VQ::Protocol485VQ(QObject *parent)
    : Protocol(parent)
{
}

QByteArray Protocol485VQ::buildPacket(quint8 headByte, quint8 addrByte, quint8 flags,
                                      const char &command, const char *data, quint8 count)
{
    // The work buffer holds the largest frame a sender may build; a longer
    // data list is cut rather than written past its end.
    if (count > Frame::MaxDataBytes)
        count = Frame::MaxDataBytes;
    if (!data)
        count = 0;

    quint8 buffer[64];
    std::memset(buffer, 0, sizeof buffer);
    buffer[0] = Frame::RequestStart;
    buffer[1] = headByte;
    buffer[2] = addrByte;
    buffer[3] = flags;
    // The length counts the command byte too: 3 data bytes give 4 here, and 11 bytes in all before
    // escaping.
    buffer[4] = quint8(count + 1);
    buffer[5] = quint8(command);
    if (count > 0)
        std::memcpy(buffer + 6, data, count);

    // Covers the start byte through the last data byte and is stored low byte first. With no final
    // XOR, the same CRC run over the frame and these two bytes gives 0.
    const quint16 crc = crc16(Frame::CrcPoly, Frame::CrcInit, Frame::CrcXorOut, buffer, 0, 6 + count);
    buffer[6 + count] = quint8(crc & 0xFF);
    buffer[7 + count] = quint8(crc >> 8);

    return escape(reinterpret_cast<const char *>(buffer), count + 8);
}

void Protocol485VQ::setParam1(quint8 value) { m_param1 = value; }
quint8 Protocol485VQ::param1() const { return m_param1; }
void Protocol485VQ::setParam2(quint8 value) { m_param2 = value; }
quint8 Protocol485VQ::param2() const { return m_param2; }

quint16 Protocol485VQ::crc16(quint16 poly, quint16 init, quint16 xorOut,
                             const quint8 *buffer, int start, int count)
{
    return Frame::crc16(poly, init, xorOut, buffer, start, count);
}

// Reads the first byte alone: a frame that is not null must hold at least one.
bool Protocol485VQ::isAnswer(const char *frame) const
{
    return frame && quint8(frame[0]) == Frame::AnswerStart;
}

bool Protocol485VQ::isRequest(const char *frame) const
{
    return frame && quint8(frame[0]) == Frame::RequestStart;
}

// After the first byte, 0xC0, 0xC1 and 0xC2 become 0xC0 followed by 0, 1 or 2, so neither start
// value can turn up inside a frame.
QByteArray Protocol485VQ::escape(const char *frame, int length)
{
    QByteArray out;
    if (length <= 0)
        return out;
    out.reserve(length * 2);
    out.append(frame[0]); // the start byte is never escaped
    for (int i = 1; i < length; ++i) {
        const quint8 b = quint8(frame[i]);
        if (Frame::isEscapable(b)) {
            out.append(char(Frame::Escape));
            out.append(char(b - Frame::Escape));
        } else {
            out.append(char(b));
        }
    }
    return out;
}
