// The device frame codec: request frames built byte for byte, the CRC, the
// escaping of every byte after the start byte, and the request/answer test
// that listeners of the link rely on. Also pins the wire contract.
#include "link/frameview.h"
#include "link/protocol.h"
#include "hexbytes.h"

#include <QtTest>

class tst_Protocol : public QObject
{
    Q_OBJECT
private slots:
    void buildPacket_data();
    void buildPacket();
    void crcCheckValue();
    void escape_data();
    void escape();
    void requestOrAnswer();
    void dataCountIsCapped();
    void wireContract();
    void frameViewReadsInsideTheFrameOnly();
    void unescapeUndoesEscape();
};

// A frame is start byte, head, address, flags, length, command, data and CRC, low byte first. The
// length counts the command and the data: 1 for the bare poll, 4 with three data bytes.
void tst_Protocol::buildPacket_data()
{
    QTest::addColumn<quint8>("head");
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("poll") << quint8(6) << quint8(1) << quint8(0) << quint8(0x69) << QByteArray()
                          << hex("C1 06 01 00 01 69 14 CB");
    QTest::newRow("network write") << quint8(6) << quint8(1) << quint8(0) << quint8(0x6D) << hex("01 01 35")
                                   << hex("C1 06 01 00 04 6D 01 01 35 64 B9");
    QTest::newRow("repeated request") << quint8(6) << quint8(1) << quint8(0x80) << quint8(0x6D)
                                      << hex("01 01 35") << hex("C1 06 01 80 04 6D 01 01 35 C6 BC");
    // The data byte C1 goes out as C0 01, but the length stays 2: it counts the bytes before
    // escaping.
    QTest::newRow("escaped data byte") << quint8(6) << quint8(1) << quint8(0) << quint8(0x01) << hex("C1")
                                       << hex("C1 06 01 00 02 01 C0 01 1A C5");
    QTest::newRow("two escapes in a row") << quint8(6) << quint8(1) << quint8(0) << quint8(0x01)
                                          << hex("C1 C2") << hex("C1 06 01 00 03 01 C0 01 C0 02 BB 46");
    QTest::newRow("escaped header byte") << quint8(6) << quint8(0xC0) << quint8(0) << quint8(0x15)
                                         << hex("FF FF") << hex("C1 06 C0 00 00 03 15 FF FF C3 65");
    // Data 50 makes the CRC's low byte C2, and 0C in the next row makes its high byte C1. Both
    // must be escaped, so escaping has to come after the CRC is computed and added.
    QTest::newRow("escaped crc low byte") << quint8(6) << quint8(1) << quint8(0) << quint8(0x00) << hex("50")
                                          << hex("C1 06 01 00 02 00 50 C0 02 59");
    QTest::newRow("escaped crc high byte") << quint8(6) << quint8(1) << quint8(0) << quint8(0x00) << hex("0C")
                                           << hex("C1 06 01 00 02 00 0C 2B C0 01");
    QTest::newRow("sixteen data bytes")
        << quint8(6) << quint8(1) << quint8(0) << quint8(0x7F) << hex("000102030405060708090A0B0C0D0E0F")
        << hex("C1 06 01 00 11 7F 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 2D 86");
}

void tst_Protocol::buildPacket()
{
    QFETCH(quint8, head);
    QFETCH(quint8, address);
    QFETCH(quint8, flags);
    QFETCH(quint8, command);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    Protocol485VQ codec;
    const char commandByte = char(command);
    // Without data the codec gets a null pointer and a count of 0, which must give a frame with no
    // data bytes.
    const QByteArray frame = codec.buildPacket(head, address, flags, commandByte,
                                               data.isEmpty() ? nullptr : data.constData(),
                                               quint8(data.size()));
    QCOMPARE(frame.toHex(' ').toUpper(), expected.toHex(' ').toUpper());
}

// The digits 1 to 9 are the usual check string for CRCs. With the reflected polynomial 0x8408,
// start value 0xFFFF and final XOR 0 the result is 0x6F91.
void tst_Protocol::crcCheckValue()
{
    Protocol485VQ codec;
    const QByteArray check("123456789");
    QCOMPARE(codec.crc16(0x8408, 0xFFFF, 0, reinterpret_cast<const quint8 *>(check.constData()), 0, 9),
             quint16(0x6F91));
    // Start index and count pick the bytes.
    const QByteArray padded = QByteArray("xx") + check;
    QCOMPARE(codec.crc16(0x8408, 0xFFFF, 0, reinterpret_cast<const quint8 *>(padded.constData()), 2, 9),
             quint16(0x6F91));
    // With a count of 0 no byte is read, so the null pointer is allowed and the result is the
    // start value XOR the final value: 0xEDCB.
    QCOMPARE(codec.crc16(0x8408, 0xFFFF, 0x1234, nullptr, 0, 0), quint16(0xFFFF ^ 0x1234));
}

// From the second byte on, C0, C1 and C2 become C0 followed by the byte minus C0. The first byte
// is left alone whatever it is, and the neighbours BF and C3 pass unchanged.
void tst_Protocol::escape_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("start byte kept") << hex("C1 00") << hex("C1 00");
    QTest::newRow("C0 C1 C2") << hex("C2 C0 C1 C2") << hex("C2 C0 00 C0 01 C0 02");
    QTest::newRow("flag 0x80 untouched") << hex("C1 80 BF C3") << hex("C1 80 BF C3");
}

void tst_Protocol::escape()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    Protocol485VQ codec;
    QCOMPARE(codec.escape(input.constData(), int(input.size())), expected);
}

// Each frame is put to both tests, so a codec that says yes to everything fails as well.
void tst_Protocol::requestOrAnswer()
{
    Protocol485VQ codec;
    const QByteArray request = hex("C1 06 01 00 01 69 14 CB");
    const QByteArray answer = hex("C2 06 01 00 02 00 00 29 A3");
    QVERIFY(codec.isRequest(request.constData()));
    QVERIFY(!codec.isAnswer(request.constData()));
    QVERIFY(codec.isAnswer(answer.constData()));
    QVERIFY(!codec.isRequest(answer.constData()));
}

void tst_Protocol::dataCountIsCapped()
{
    // A caller that asks for more than a frame may carry gets 16 bytes, and
    // nothing past the buffer is read.
    Protocol485VQ codec;
    const QByteArray data(40, '\x11');
    const char command = 0x7F;
    const QByteArray frame = codec.buildPacket(6, 1, 0, command, data.constData(), 40);
    // The length byte is 17, the command and 16 data bytes. The frame adds eight bytes to the
    // data: start, head, address, flags, length, command and two of CRC; none of them needs an
    // escape here, which would make it longer.
    QCOMPARE(quint8(frame.at(4)), quint8(17));
    QCOMPARE(frame.size(), 16 + 8);
}

// The values are written out as literals because devices on the line depend on them: a change to a
// constant must fail here even if the codec still agrees with itself.
void tst_Protocol::wireContract()
{
    QCOMPARE(Frame::RequestStart, quint8(0xC1));
    QCOMPARE(Frame::AnswerStart, quint8(0xC2));
    QCOMPARE(Frame::Escape, quint8(0xC0));
    QCOMPARE(Frame::CrcPoly, quint16(0x8408));
    QCOMPARE(Frame::CrcInit, quint16(0xFFFF));
    QCOMPARE(Frame::MaxDataBytes, 16);
}

void tst_Protocol::frameViewReadsInsideTheFrameOnly()
{
    // Length byte 4 promises three data bytes, the frame holds two of them.
    const FrameView truncated(hex("C2 06 01 00 04 00 11 22"));
    // The length also counts the status byte, so 4 stands for status and three data bytes. Data
    // bytes are numbered from 1, and a read outside the frame gives 0.
    QCOMPARE(truncated.length(), 4);
    QCOMPARE(truncated.status(), quint8(0));
    QVERIFY(truncated.hasData(1));
    QVERIFY(truncated.hasData(2));
    QVERIFY(!truncated.hasData(3));
    QCOMPARE(truncated.data(3), quint8(0));
    QCOMPARE(truncated.dataCount(), 2);
    QCOMPARE(truncated.at(500), quint8(0));

    // Bytes past what the length byte covers are not data.
    const FrameView answer(hex("C2 06 01 00 02 07 55 AA BB"));
    QVERIFY(answer.hasData(1));
    QVERIFY(!answer.hasData(2));
    QCOMPARE(answer.dataCount(), 1);

    // The braces are needed: with round brackets this line would declare a function. An empty
    // frame has length -1, which no length byte can give.
    const FrameView empty{QByteArray()};
    QCOMPARE(empty.length(), -1);
    QVERIFY(!empty.hasData(1));
    QCOMPARE(empty.dataCount(), 0);
}

// The first frame has an escaped pair in its data and the second ends with one in its CRC, so
// unescaping has to run to the last byte.
void tst_Protocol::unescapeUndoesEscape()
{
    QCOMPARE(Frame::unescape(hex("C1 06 01 00 03 01 C0 01 C0 02 BB 46")),
             hex("C1 06 01 00 03 01 C1 C2 BB 46"));
    QCOMPARE(Frame::unescape(hex("C1 06 01 00 02 00 0C 2B C0 01")), hex("C1 06 01 00 02 00 0C 2B C1"));
    // A pair cut off at the end stays as it is.
    QCOMPARE(Frame::unescape(hex("C1 06 C0")), hex("C1 06 C0"));
}

// The codec needs no window, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_Protocol)
#include "tst_protocol.moc"
