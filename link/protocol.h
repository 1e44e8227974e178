#ifndef PROTOCOL_H
#define PROTOCOL_H

#include <QByteArray>
#include <QObject>

// Frame codec interface. A usable codec overrides every operation; the base
// implementations are inert placeholders.
class Protocol : public QObject
{
    Q_OBJECT
public:
    explicit Protocol(QObject *parent = nullptr);

    virtual QByteArray buildPacket(quint8 headByte, quint8 addrByte, quint8 flags,
                                   const char &command, const char *data, quint8 count);
    virtual void setParam1(quint8 value);
    virtual quint8 param1() const;
    virtual void setParam2(quint8 value);
    virtual quint8 param2() const;
    virtual quint16 crc16(quint16 poly, quint16 init, quint16 xorOut,
                          const quint8 *buffer, int start, int count);
    virtual bool isAnswer(const char *frame) const;
    virtual bool isRequest(const char *frame) const;
    virtual QByteArray escape(const char *frame, int length);
};

// The RS-485 device protocol ("VQ485-31").
class Protocol485VQ : public Protocol
{
    Q_OBJECT
public:
    explicit Protocol485VQ(QObject *parent = nullptr);

    QByteArray buildPacket(quint8 headByte, quint8 addrByte, quint8 flags,
                           const char &command, const char *data, quint8 count) override;
    void setParam1(quint8 value) override;
    quint8 param1() const override;
    void setParam2(quint8 value) override;
    quint8 param2() const override;
    quint16 crc16(quint16 poly, quint16 init, quint16 xorOut,
                  const quint8 *buffer, int start, int count) override;
    bool isAnswer(const char *frame) const override;
    bool isRequest(const char *frame) const override;
    QByteArray escape(const char *frame, int length) override;

private:
    quint8 m_param1 = 0;
    quint8 m_param2 = 0;
};

namespace Frame {
constexpr quint8 RequestStart = 0xC1;
constexpr quint8 AnswerStart = 0xC2;
constexpr quint8 Escape = 0xC0;
constexpr quint16 CrcPoly = 0x8408;   // 0x1021 reflected
constexpr quint16 CrcInit = 0xFFFF;
constexpr quint16 CrcXorOut = 0x0000;
constexpr int MaxDataBytes = 16;      // what a sender may put into one request
constexpr int Overhead = 7;           // start, 3 header bytes, length, 2 CRC bytes

inline bool isEscapable(quint8 b) { return b == Escape || b == RequestStart || b == AnswerStart; }

// CRC-16 with the given parameters over count bytes from start.
quint16 crc16(quint16 poly, quint16 init, quint16 xorOut, const quint8 *buffer, int start, int count);
// The device frame's CRC (CRC-16/MCRF4XX) over the first count bytes.
inline quint16 crc(const quint8 *buffer, int count) { return crc16(CrcPoly, CrcInit, CrcXorOut, buffer, 0, count); }

// A request frame through the current codec with the link's header bytes.
// At most MaxDataBytes of data are taken, and only as many as count says.
QByteArray buildRequest(quint8 command, quint8 flags, const void *data, int count);
}

#endif // PROTOCOL_H
