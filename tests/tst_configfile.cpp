// The byte layout of the saved configuration "a.conf", without tables or
// files: records built from a row's bytes, and the reader over well-formed
// files and over every kind of damage a file can have (cut short, noise,
// channels and periods out of range, a lone line end). The vectors are
// written by hand from the record layout: class, first channel, network
// address, class byte, type byte, period index, sessions, further
// channels, FF 0A.
#include "devices/configfile.h"

#include "hexbytes.h"

#include <QRandomGenerator>
#include <QtTest>

using ConfigFile::Fault;
using ConfigFile::Record;

namespace {

// Takes plain ints so that the data rows can mix hex and decimal without casts. The single-byte
// fields are narrowed to quint8 here, while the class stays an int.
Record record(int tableClass, QByteArray channels, int address, int classByte, int typeByte, int period,
              int sessions)
{
    Record r;
    r.tableClass = tableClass;
    r.channels = channels;
    r.address = quint8(address);
    r.classByte = quint8(classByte);
    r.typeByte = quint8(typeByte);
    r.periodIndex = quint8(period);
    r.sessions = quint8(sessions);
    return r;
}

// Reduces the kept skip entries to their faults, in file order, for comparison with a plain list.
// It sees only what the parser kept, so it gives the whole picture only while the skips stay
// within MaxSkippedKept.
QList<Fault> faultsOf(const ConfigFile::Parsed &parsed)
{
    QList<Fault> faults;
    for (const ConfigFile::Skipped &s : parsed.skipped)
        faults << s.fault;
    return faults;
}

} // namespace

// QTest::addColumn and QFETCH pass values through QVariant, so both types must be known to the
// meta-type system before the first data function uses them.
Q_DECLARE_METATYPE(ConfigFile::Record)
Q_DECLARE_METATYPE(ConfigFile::Fault)

class tst_ConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void encode_data();
    void encode();
    void parse_data();
    void parse();
    void noiseIsSafe();
    void tenMegabytes();
    void skippedAreCountedBeyondTheKeptOnes();
    void describeNamesRecordAndFault_data();
    void describeNamesRecordAndFault();
};

void tst_ConfigFile::encode_data()
{
    QTest::addColumn<Record>("rec");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("sounder on channel 5, 30 sec, 2 sessions")
        << record(2, hex("05"), 7, 0x28, 0x11, 2, 2) << hex("02 05 07 28 11 02 02 FF 0A");
    // The second channel does not stand beside the first: 09 is byte 1, and 0A follows the
    // sessions byte, right before the terminator.
    QTest::newRow("detector on channels 9 and 10")
        << record(1, hex("09 0A"), 3, 0x18, 0x05, 0, 5) << hex("01 09 03 18 05 00 05 0A FF 0A");
    // 7C is 124, the highest channel accepted, and type 0x85 has its top bit set, so it must
    // survive as an unsigned byte.
    QTest::newRow("analog device, type 0x85, 10 min")
        << record(4, hex("7C"), 124, 0x41, 0x85, 5, 15) << hex("04 7C 7C 41 85 05 0F FF 0A");
}

void tst_ConfigFile::encode()
{
    QFETCH(Record, rec);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ConfigFile::encode(rec), bytes);
    // The record is the class, the row's bytes and the terminator.
    QCOMPARE(ConfigFile::encodeRecord(rec.tableClass, ConfigFile::rowBytes(rec)), bytes);
    // Reading the bytes back must give an equal record with nothing skipped, which ties the
    // encoder and the reader to the same layout.
    const ConfigFile::Parsed back = ConfigFile::parse(bytes);
    QCOMPARE(back.records, QVector<Record>{rec});
    QCOMPARE(back.skippedCount, 0);
}

void tst_ConfigFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QList<Fault>>("faults");

    const Record sounder = record(2, hex("05"), 7, 0x28, 0x11, 2, 2);
    const QByteArray sounderBytes = hex("02 05 07 28 11 02 02 FF 0A");
    // Period index 0 and 0 sessions are valid values, so zero bytes inside a record neither end it
    // nor spoil it.
    const Record lowType = record(3, hex("01"), 9, 0x31, 0x05, 0, 0);
    const QByteArray lowTypeBytes = hex("03 01 09 31 05 00 00 FF 0A");

    // An empty file is no damage: it gives no records and no Unterminated fault either.
    QTest::newRow("empty") << QByteArray() << QList<Record>() << QList<Fault>();
    QTest::newRow("two records") << sounderBytes + lowTypeBytes << QList<Record>{sounder, lowType}
                                 << QList<Fault>();
    // Channel 10 is the byte 0A, the same as the second half of the terminator. Only FF followed
    // by 0A ends a record, so both 0A bytes here are read as channels, and the repeated channel is
    // kept twice.
    QTest::newRow("line end inside a record: channel 10")
        << hex("01 0A 03 18 05 00 05 0A FF 0A") + sounderBytes
        << QList<Record>{record(1, hex("0A 0A"), 3, 0x18, 0x05, 0, 5), sounder} << QList<Fault>();
    QTest::newRow("truncated mid-record") << sounderBytes + hex("02 06 07 28") << QList<Record>{sounder}
                                          << QList<Fault>{Fault::Unterminated};
    // Five bytes with the terminator, below the minimum of nine. Reading goes on after that
    // terminator, so the sounder behind it is still found.
    QTest::newRow("short record") << hex("01 05 07 FF 0A") + sounderBytes << QList<Record>{sounder}
                                  << QList<Fault>{Fault::Short};
    // Without an FF before it the 0A ends nothing and becomes the class byte of what follows: 0A
    // 02 05 07 and so on is read as one record of class 10. The sounder is lost with it, and only
    // the class is reported, although the shifted period byte 0x11 is out of range too.
    QTest::newRow("lone line end") << hex("0A") + sounderBytes << QList<Record>() << QList<Fault>{Fault::BadClass};
    // Here the terminator closes an empty record, so unlike the lone line end it costs the next
    // record nothing.
    QTest::newRow("lone terminator") << hex("FF 0A") + sounderBytes << QList<Record>{sounder}
                                     << QList<Fault>{Fault::Short};
    QTest::newRow("channel 200") << hex("01 C8 07 18 05 00 05 FF 0A") + sounderBytes << QList<Record>{sounder}
                                 << QList<Fault>{Fault::BadChannel};
    QTest::newRow("channel 0") << hex("01 00 07 18 05 00 05 FF 0A") + sounderBytes << QList<Record>{sounder}
                               << QList<Fault>{Fault::BadChannel};
    QTest::newRow("channel 125") << hex("01 7D 07 18 05 00 05 FF 0A") << QList<Record>()
                                 << QList<Fault>{Fault::BadChannel};
    // The upper edge of the channel range: 124 is kept, while 125 in the row above is refused.
    QTest::newRow("channel 124") << hex("01 7C 07 18 05 00 05 FF 0A")
                                 << QList<Record>{record(1, hex("7C"), 7, 0x18, 0x05, 0, 5)} << QList<Fault>();
    // One bad further channel drops the whole record, even though channels 5 and 6 in it are
    // valid.
    QTest::newRow("further channel 200") << hex("01 05 07 18 05 00 05 06 C8 FF 0A") << QList<Record>()
                                         << QList<Fault>{Fault::BadChannel};
    QTest::newRow("period index 9") << sounderBytes + hex("01 05 07 18 05 09 05 FF 0A") << QList<Record>{sounder}
                                    << QList<Fault>{Fault::BadPeriod};
    // The first index past the end: valid period indexes run from 0 to 5.
    QTest::newRow("period index 6") << hex("01 05 07 18 05 06 05 FF 0A") << QList<Record>()
                                    << QList<Fault>{Fault::BadPeriod};
    QTest::newRow("class 0 and class 5") << hex("00 05 07 18 05 00 05 FF 0A 05 05 07 18 05 00 05 FF 0A")
                                         << QList<Record>() << QList<Fault>{Fault::BadClass, Fault::BadClass};
    QTest::newRow("types 0x05 and 0x85") << hex("01 01 02 11 05 01 03 FF 0A 01 02 03 11 85 01 03 FF 0A")
                                         << QList<Record>{record(1, hex("01"), 2, 0x11, 0x05, 1, 3),
                                                          record(1, hex("02"), 3, 0x11, 0x85, 1, 3)}
                                         << QList<Fault>();
}

void tst_ConfigFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<Record>, records);
    QFETCH(QList<Fault>, faults);

    const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);
    // The records are copied into a QList because QCOMPARE needs one type on both sides, and in Qt
    // 5 QVector is a different type from QList.
    QCOMPARE(QList<Record>(parsed.records.begin(), parsed.records.end()), records);
    QCOMPARE(faultsOf(parsed), faults);
    QCOMPARE(parsed.skippedCount, int(faults.size()));
}

void tst_ConfigFile::noiseIsSafe()
{
    // Whatever the bytes, every record kept is one the tables can take.
    QRandomGenerator random(485);
    // The generator's seed is fixed, so a failing run can be repeated with the same bytes. Lengths
    // run from 0 to 1999, the empty input included.
    for (int run = 0; run < 200; ++run) {
        QByteArray bytes(int(random.bounded(2000)), '\0');
        for (char &b : bytes)
            b = char(random.bounded(256));
        // Noise seldom holds a terminator: sow some.
        for (int i = 0; i + 1 < bytes.size(); i += int(random.bounded(4, 40))) {
            // The step of 4 to 39 bytes keeps the terminators from overlapping and leaves records
            // both shorter and longer than the nine-byte minimum. The loop condition keeps the
            // second write inside the array, also for arrays of no or one byte.
            bytes[i] = char(0xFF);
            bytes[i + 1] = char(0x0A);
        }
        const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);
        for (const Record &r : parsed.records) {
            QVERIFY(r.tableClass >= 1 && r.tableClass <= 4);
            QVERIFY(r.periodIndex < 6);
            QVERIFY(!r.channels.isEmpty());
            // Each channel is compared as quint8 because char may be signed: 0xC8 would otherwise
            // read as -56 instead of 200.
            for (const char ch : r.channels)
                QVERIFY(quint8(ch) >= 1 && quint8(ch) <= 124);
        }
    }
}

void tst_ConfigFile::tenMegabytes()
{
    // Ten megabytes of noise without a single terminator: one unterminated
    // record, no entry per byte.
    QByteArray bytes(10 * 1024 * 1024, '\x55');
    const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);
    QVERIFY(parsed.records.isEmpty());
    QCOMPARE(faultsOf(parsed), QList<Fault>{Fault::Unterminated});
}

void tst_ConfigFile::skippedAreCountedBeyondTheKeptOnes()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += hex("FF 0A");
    // A good record after the 5000 empty ones shows that the reader goes on once it has stopped
    // keeping skip entries.
    bytes += hex("02 05 07 28 11 02 02 FF 0A");
    const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);
    QCOMPARE(parsed.records.size(), 1);
    QCOMPARE(parsed.skippedCount, 5000);
    // The counter takes in every skip while the list stops at its limit, so this holds only as
    // long as MaxSkippedKept is not above 5000.
    QCOMPARE(parsed.skipped.size(), ConfigFile::MaxSkippedKept);
}

void tst_ConfigFile::describeNamesRecordAndFault_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QByteArray good = hex("02 05 07 28 11 02 02 FF 0A");
    // Records are numbered from 1, the good ones included, and bytes from 0. The good record fills
    // bytes 0 to 8, so the bad one is record 2 at byte 9.
    QTest::newRow("channel 200") << good + hex("01 C8 07 18 05 00 05 FF 0A")
                                 << "Запись 2 (байт 9) пропущена: недопустимый канал 200";
    QTest::newRow("period index 9") << hex("01 05 07 18 05 09 05 FF 0A")
                                    << "Запись 1 (байт 0) пропущена: недопустимый период связи 9";
    QTest::newRow("short") << good + hex("01 05 FF 0A") << "Запись 2 (байт 9) пропущена: запись короче 9 байт";
    QTest::newRow("class 7") << hex("07 05 07 18 05 00 05 FF 0A")
                             << "Запись 1 (байт 0) пропущена: нет таблицы класса 7";
    // The position given is where the unfinished record starts, not where the file ends.
    QTest::newRow("cut off") << good + hex("02 05 07")
                             << "Запись 2 (байт 9) пропущена: файл обрывается внутри записи";
}

void tst_ConfigFile::describeNamesRecordAndFault()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);
    // A failed QCOMPARE leaves the function, so first() below is never called on an empty list.
    QCOMPARE(parsed.skipped.size(), 1);
    QCOMPARE(ConfigFile::describe(parsed.skipped.first()), text);
}

// Nothing here needs widgets or a display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_ConfigFile)
#include "tst_configfile.moc"
