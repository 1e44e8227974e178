// Receive framing: chunks as the port delivers them go in, frames come out.
// Each row feeds its chunks in order and lists the frames expected from each
// chunk (empty where none completes). Every frame that comes out carries
// the CRC of its bytes; noise and broken answers never do.
#include "link/frameassembler.h"
#include "hexbytes.h"

#include <QtTest>

using ByteList = QList<QByteArray>;

class tst_FrameAssembler : public QObject
{
    Q_OBJECT
private slots:
    void feed_data();
    void feed();
    void sendDiscardsHalfAnswer();
    void frameThatCannotCompleteIsDropped();
    void badCrcIsCountedAndKept();
};

void tst_FrameAssembler::feed_data()
{
    QTest::addColumn<bool>("sniffer");
    QTest::addColumn<ByteList>("chunks");
    QTest::addColumn<ByteList>("frames");

    const QByteArray poll = hex("C2 06 01 00 02 00 00 29 A3");

    QTest::newRow("whole answer") << false << ByteList{poll} << ByteList{poll};
    QTest::newRow("noise before start")
        << false << ByteList{hex("00 FF 13") + poll} << ByteList{poll};
    QTest::newRow("three chunks")
        << false << ByteList{hex("C2 06 01"), hex("00 02 00"), hex("00 29 A3")}
        << ByteList{QByteArray(), QByteArray(), poll};
    QTest::newRow("frame and start of another")
        << false << ByteList{poll + hex("C2 06 01 00"), hex("02 00 00 29 A3")}
        << ByteList{poll, QByteArray()};
    QTest::newRow("data escape resolved")
        << false << ByteList{hex("C2 06 01 00 04 00 10 C0 01 20 C7 2F")}
        << ByteList{hex("C2 06 01 00 04 00 10 C1 20 C7 2F")};
    QTest::newRow("escape split across chunks")
        << false << ByteList{hex("C2 06 01 00 04 00 10 C0"), hex("01 20 C7 2F")}
        << ByteList{QByteArray(), hex("C2 06 01 00 04 00 10 C1 20 C7 2F")};
    QTest::newRow("escaped crc kept")
        << false << ByteList{hex("C2 06 01 00 02 00 5C C0 00 3B")}
        << ByteList{hex("C2 06 01 00 02 00 5C C0 00 3B")};
    QTest::newRow("request skipped without sniffer")
        << false << ByteList{hex("C1 06 01 00 01 69 14 CB")} << ByteList{QByteArray()};
    QTest::newRow("request taken in sniffer mode")
        << true << ByteList{hex("C1 06 01 00 01 69 14 CB")} << ByteList{hex("C1 06 01 00 01 69 14 CB")};
    QTest::newRow("chunk without start byte") << false << ByteList{hex("01 02 03")} << ByteList{QByteArray()};
    QTest::newRow("overlong length byte dropped")
        << false << ByteList{hex("C2 06 01 00 85 00 00 00"), poll} << ByteList{QByteArray(), poll};
    QTest::newRow("overlong length, next start in same chunk")
        << true << ByteList{hex("C2 06 01 00 F0 11") + poll} << ByteList{poll};
    QTest::newRow("long answer with many records")
        << false
        << ByteList{hex("C2 06 01 00 29 00 00") + QByteArray(39, '\x01') + hex("89 8F")}
        << ByteList{hex("C2 06 01 00 29 00 00") + QByteArray(39, '\x01') + hex("89 8F")};

    // A poll answer with one event record: lid of sensor 5 open.
    const QByteArray event = hex("C2 06 01 00 06 00 00 01 05 00 40 F7 9E");
    QTest::newRow("bad crc dropped")
        << false << ByteList{hex("C2 06 01 00 02 00 00 29 A4")} << ByteList{QByteArray()};
    QTest::newRow("bad escaped crc dropped")
        << false << ByteList{hex("C2 06 01 00 02 00 5C C0 01 3B")} << ByteList{QByteArray()};
    QTest::newRow("one flipped data bit")
        << false << ByteList{hex("C2 06 01 00 06 00 00 01 05 00 41 F7 9E")} << ByteList{QByteArray()};
    QTest::newRow("bad frame, good one after it")
        << false << ByteList{hex("C2 06 01 00 02 00 00 29 A4") + poll} << ByteList{poll};
    // A stray start byte whose length swallows the real answer: the answer
    // is found again among the bytes the broken frame had taken.
    QTest::newRow("noise start swallowing an answer")
        << false << ByteList{hex("C2 00 00 00 09") + event} << ByteList{event};
    QTest::newRow("noise start swallowing an answer, in pieces")
        << false << ByteList{hex("C2 00 00 00 09") + event.left(6), event.mid(6)}
        << ByteList{QByteArray(), event};
    QTest::newRow("half answer, then a whole one")
        << false << ByteList{event.left(7), event} << ByteList{QByteArray(), event};
    QTest::newRow("run of start bytes before an answer")
        << false << ByteList{QByteArray(64, '\xC2') + event} << ByteList{event};
    QTest::newRow("request with bad crc in sniffer mode")
        << true << ByteList{hex("C1 06 01 00 01 69 14 CC")} << ByteList{QByteArray()};
}

void tst_FrameAssembler::feed()
{
    QFETCH(bool, sniffer);
    QFETCH(ByteList, chunks);
    QFETCH(ByteList, frames);

    FrameAssembler assembler;
    for (int i = 0; i < chunks.size(); ++i)
        QCOMPARE(assembler.feed(chunks.at(i), sniffer).toHex(' '), frames.at(i).toHex(' '));
}

void tst_FrameAssembler::sendDiscardsHalfAnswer()
{
    const QByteArray poll = hex("C2 06 01 00 02 00 00 29 A3");
    FrameAssembler assembler;
    QVERIFY(assembler.feed(hex("C2 06 01 00"), false).isEmpty());
    QVERIFY(assembler.inProgress());
    assembler.reset(); // a frame is sent
    // The rest of the old answer holds no start byte and is dropped.
    QVERIFY(assembler.feed(hex("02 00 00 29 A3"), false).isEmpty());
    QVERIFY(!assembler.inProgress());
    QCOMPARE(assembler.feed(poll, false), poll);
}

void tst_FrameAssembler::frameThatCannotCompleteIsDropped()
{
    // Sniffer mode on a line full of escape bytes: every C0 moves the end of
    // the frame one byte further, so it would never complete. It is given up
    // once it holds more than the largest frame, and the next good frame
    // gets through.
    FrameAssembler assembler;
    const QByteArray garbage = hex("C2 06 01 00 7F") + QByteArray(400, '\xC0');
    QVERIFY(assembler.feed(garbage, true).isEmpty());
    QVERIFY(!assembler.inProgress());
    const QByteArray poll = hex("C2 06 01 00 02 00 00 29 A3");
    QCOMPARE(assembler.feed(poll, true), poll);

    // Given up in the middle of a chunk, the search goes on after it.
    QCOMPARE(assembler.feed(hex("C2 06 01 00 10") + QByteArray(300, '\xC0') + poll, true), poll);
}

void tst_FrameAssembler::badCrcIsCountedAndKept()
{
    FrameAssembler assembler;
    const QByteArray bad = hex("C2 06 01 00 02 00 5C C0 01 3B");
    QVERIFY(assembler.feed(bad, false).isEmpty());
    QCOMPARE(assembler.badFrames(), 1);
    // As it came off the line, escapes and all.
    QCOMPARE(assembler.lastBadFrame(), bad);

    // A chunk of nothing but start bytes completes no frame, however long.
    QVERIFY(assembler.feed(QByteArray(64 * 1024, '\xC2'), false).isEmpty());
    const QByteArray poll = hex("C2 06 01 00 02 00 00 29 A3");
    QCOMPARE(assembler.feed(poll, false), poll);
}

QTEST_GUILESS_MAIN(tst_FrameAssembler)
#include "tst_frameassembler.moc"
