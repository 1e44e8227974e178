// The bootloader link without a line: the frames it builds, byte for byte
// against frames written out by hand; the reassembly of replies from the
// chunks a port delivers (split, noisy, corrupt, short, doubled); the
// progress steps of the data step; the version text; the step limits the
// firmware page uses. The steps themselves run against the emulated
// bootloader in tst_firmwareupdate.
#include "tools/boot_protocol.h"
#include "tools/bootwidget.h"

#include "emulatedbootloader.h"
#include "hexbytes.h"

#include <QtTest>

Q_DECLARE_METATYPE(QList<QByteArray>)

class tst_BootProtocol : public QObject
{
    Q_OBJECT
private slots:
    void requestFrames_data();
    void requestFrames();
    void requestsOfTheSteps();
    void reassembly_data();
    void reassembly();
    void progressSteps_data();
    void progressSteps();
    void versionText_data();
    void versionText();
    void pageLimits();
};

void tst_BootProtocol::requestFrames_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("len");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("init") << hex("02") << 1 << hex("FA 03 02 C2 F9");
    QTest::newRow("reset") << hex("01") << 1 << hex("FA 03 01 59 CB");
    QTest::newRow("version") << hex("03") << 1 << hex("FA 03 03 4B E8");
    // Past the payload's end a frame carries zero bytes.
    QTest::newRow("len beyond payload") << hex("04 AB") << 3 << EmulatedBootloader::frame(hex("04 AB 00"));
    QByteArray block = hex("05 2C");
    for (int i = 0; i < 128; ++i)
        block.append(char(i * 7));
    // 130 payload bytes: the length byte is 0x84.
    const QByteArray full = EmulatedBootloader::frame(block);
    QCOMPARE(quint8(full.at(1)), quint8(0x84));
    QTest::newRow("full data block") << block << 130 << full;
}

void tst_BootProtocol::requestFrames()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, len);
    QFETCH(QByteArray, frame);
    QCOMPARE(BootFrame::build(payload, len).toHex(' '), frame.toHex(' '));
}

void tst_BootProtocol::requestsOfTheSteps()
{
    // Each step's first frame as it leaves the object; no line, so every
    // step times out (a test-sized limit) and its tries show.
    BootWidget page(nullptr, nullptr, nullptr);
    QByteArray firmware = hex("5A A5 01 02 03");
    boot_protocol link(nullptr, &firmware, &page);
    QSignalSpy sent(&link, &boot_protocol::signal_SendPacket);
    QByteArray version("stale");

    QCOMPARE(link.Boot_init(5, version), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::InitTries);
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("FA 03 02 C2 F9"));
    QVERIFY(version.isEmpty());
    sent.clear();

    QCOMPARE(link.Write_init(5, 0, 2), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::CommandTries);
    QCOMPARE(sent.at(0).at(0).toByteArray(), EmulatedBootloader::frame(hex("04 5A A5")));
    sent.clear();

    QCOMPARE(link.Read_version(5, version), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::CommandTries);
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("FA 03 03 4B E8"));
    sent.clear();

    QCOMPARE(link.Boot_reset(5), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::CommandTries);
    QCOMPARE(sent.at(0).at(0).toByteArray(), hex("FA 03 01 59 CB"));
    sent.clear();

    // Three file bytes from offset 2: one short block, the last one.
    QSignalSpy log(&link, &boot_protocol::dataString);
    QCOMPARE(link.Write_data(5, 2), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::BlockTries);
    QCOMPARE(sent.at(0).at(0).toByteArray(), EmulatedBootloader::frame(hex("05 00 01 02 03")));
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("last state"));
    QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("writing byte....0"));
    QCOMPARE(log.at(2).at(0).toString(), QStringLiteral("elapsed0"));
    QCOMPARE(log.at(3).at(0).toString(), QStringLiteral("TIMEOUT"));

    // A cancelled link ends its waits at once.
    link.cancel_firmware();
    sent.clear();
    QCOMPARE(link.Boot_init(60000, version), BootResult::NoReply);
    QCOMPARE(sent.count(), boot_protocol::InitTries);
}

void tst_BootProtocol::reassembly_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("replies"); // what each chunk completes

    const QByteArray ok = EmulatedBootloader::reply(0);            // FA 03 00 CRC
    const QByteArray init = EmulatedBootloader::reply(0, "BL 1.02");
    const QByteArray none;

    QTest::newRow("one-byte reply") << QList<QByteArray>{ok} << QList<QByteArray>{ok.left(3)};
    QTest::newRow("version reply") << QList<QByteArray>{init} << QList<QByteArray>{init.left(init.size() - 2)};
    QTest::newRow("split in three")
        << QList<QByteArray>{init.left(1), init.mid(1, 4), init.mid(5)}
        << QList<QByteArray>{none, none, init.left(init.size() - 2)};
    // The reply counts only once its second CRC byte is there.
    QTest::newRow("last crc byte late")
        << QList<QByteArray>{ok.left(4), ok.mid(4)} << QList<QByteArray>{none, ok.left(3)};
    QTest::newRow("noise before start")
        << QList<QByteArray>{hex("00 55 13") + ok} << QList<QByteArray>{ok.left(3)};
    QTest::newRow("chunk without start byte")
        << QList<QByteArray>{hex("00 55 13"), ok} << QList<QByteArray>{none, ok.left(3)};
    QTest::newRow("two replies in one read keep the first")
        << QList<QByteArray>{EmulatedBootloader::reply(1) + ok}
        << QList<QByteArray>{EmulatedBootloader::reply(1).left(3)};
    QByteArray badCrc = ok;
    badCrc[4] = char(badCrc.at(4) ^ 0x01);
    QTest::newRow("bad crc dropped") << QList<QByteArray>{badCrc, ok} << QList<QByteArray>{none, ok.left(3)};
    // A frame with no reply byte would stand in front of the next reply
    // and shift its bytes.
    QTest::newRow("length 2 dropped") << QList<QByteArray>{hex("FA 02"), ok}
                                      << QList<QByteArray>{none, ok.left(3)};
    QTest::newRow("length 0 dropped") << QList<QByteArray>{hex("FA 00") + ok}
                                      << QList<QByteArray>{ok.left(3)};
    QTest::newRow("length 0x80 dropped") << QList<QByteArray>{hex("FA 80 00 00"), ok}
                                         << QList<QByteArray>{none, ok.left(3)};
    QTest::newRow("false start inside noise")
        << QList<QByteArray>{hex("FA 05 11 22") + ok} << QList<QByteArray>{ok.left(3)};
}

void tst_BootProtocol::reassembly()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, replies);
    BootReplyAssembler assembler;
    for (int i = 0; i < chunks.size(); ++i)
        QCOMPARE(assembler.feed(chunks.at(i)).toHex(' '), replies.at(i).toHex(' '));
}

void tst_BootProtocol::progressSteps_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QList<int>>("firstPasses");

    QTest::newRow("no whole block") << 127 << QList<int>{0, 0, 0};
    QTest::newRow("one block") << 129 << QList<int>{100, 100};
    QTest::newRow("8 blocks") << 1026 << QList<int>{12, 12, 12};
    QTest::newRow("100 blocks") << 12800 << QList<int>{1, 1, 1};
    // From 101 to 200 blocks: one percent every third pass, from the fourth.
    QTest::newRow("150 blocks") << 19200 << QList<int>{0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // 781 blocks: k is 8, so one percent on the tenth pass and every ninth.
    QList<int> long781(28, 0);
    long781[9] = long781[18] = long781[27] = 1;
    QTest::newRow("100000 bytes") << 100000 << long781;
    // 201 blocks: k is 3.
    QTest::newRow("201 blocks") << 201 * 128 << QList<int>{0, 0, 0, 0, 1, 0, 0, 0, 1};
}

void tst_BootProtocol::progressSteps()
{
    QFETCH(int, fileSize);
    QFETCH(QList<int>, firstPasses);
    BootProgress progress(fileSize);
    QList<int> got;
    for (int i = 0; i < firstPasses.size(); ++i)
        got.append(progress.nextPass());
    QCOMPARE(got, firstPasses);
}

void tst_BootProtocol::versionText_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("\x00" "BL 1.02", 8) << QStringLiteral("BL 1.02");
    QTest::newRow("reply byte only") << hex("00") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not ascii") << hex("00 31 FF 00 0A") << QStringLiteral("1\\xFF\\x00\\x0A");
}

void tst_BootProtocol::versionText()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QCOMPARE(BootFrame::versionText(payload), text);
}

void tst_BootProtocol::pageLimits()
{
    // The limits the gateway's bootloader is known to need, in ms.
    const BootWidget::Limits limits;
    QCOMPARE(limits.restart, 1000);
    QCOMPARE(limits.init, 500);
    QCOMPARE(limits.writeInit, 1000);
    QCOMPARE(limits.block, 3000);
    QCOMPARE(limits.version, 1000);
    QCOMPARE(limits.reset, 1000);
}

QTEST_MAIN(tst_BootProtocol)
#include "tst_bootprotocol.moc"
