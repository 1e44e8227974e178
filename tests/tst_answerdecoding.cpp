// The meaning of the gateway's answers as plain values: the gateway state
// byte, the event records of a poll answer, analog values, condition texts
// and the occupancy map. No window, no line.
#include "link/frameview.h"
#include "monitor/answerdecoding.h"
#include "hexbytes.h"

#include <QtTest>

// Checks the Decode functions against fixed inputs, calling them directly with bytes or words and
// comparing the codes, texts, numbers or rows they return. Most tests are table-driven: a slot
// ending in _data declares the columns and fills the rows, and Qt Test runs the like-named slot
// once per row, which fetches the columns by name. The short lookups share one slot without a
// table. No state is kept between the tests, so they can run in any order.
class tst_AnswerDecoding : public QObject
{
    Q_OBJECT
private slots:
    void gatewayState_data();
    void gatewayState();
    void pollRecords_data();
    void pollRecords();
    void bcdValue_data();
    void bcdValue();
    void class4Value_data();
    void class4Value();
    void texts();
    void occupiedRows_data();
    void occupiedRows();
};

void tst_AnswerDecoding::gatewayState_data()
{
    QTest::addColumn<int>("state");
    // Expected codes in the order noise, binding, lid, input 1, input 2. The noise code follows
    // from bits 0 and 7: 8, plus 1 for bit 0, plus 2 for bit 7, so 0x81 gives 11.
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QString>("noise");
    QTest::newRow("all quiet") << 0x00 << QList<int>{8, 2, 0, 4, 6} << "Помеха отсутствует";
    QTest::newRow("strong noise") << 0x81 << QList<int>{11, 2, 0, 4, 6} << "Помеха сильная";
    QTest::newRow("weak noise") << 0x01 << QList<int>{9, 2, 0, 4, 6} << "Помеха слабая";
    QTest::newRow("medium noise") << 0x80 << QList<int>{10, 2, 0, 4, 6} << "Помеха средняя";
    // 0x4E sets bits 1, 2, 3 and 6 together and leaves both noise bits clear, so every flag code
    // changes while the noise code stays 8.
    QTest::newRow("binding, lid open, both inputs") << 0x4E << QList<int>{8, 3, 1, 5, 7} << "Помеха отсутствует";
}

void tst_AnswerDecoding::gatewayState()
{
    QFETCH(int, state);
    QFETCH(QList<int>, codes);
    QFETCH(QString, noise);
    const Decode::GatewayState s = Decode::gatewayState(quint8(state));
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    QCOMPARE((QList<int>{s.noiseCode, s.binding, s.lid, s.input1, s.input2}), codes);
    QCOMPARE(s.noiseText, noise);
}

void tst_AnswerDecoding::pollRecords_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("records"); // "class/channel/s1 s2 s3;" per record

    QTest::newRow("state byte only") << hex("C2 06 01 00 02 00 00 29 A3") << "";
    // The fifth byte is the length: 7 covers two leading bytes, the second being the state byte,
    // and one record of five: class, channel and three state bytes. Differing frames here end in
    // the same AA BB, so decoding must not depend on a matching checksum.
    QTest::newRow("one record") << hex("C2 06 01 00 07 00 00 01 05 00 10 00 AA BB") << "1/5/00 10 00;";
    QTest::newRow("two records in order")
        << hex("C2 06 01 00 0C 00 00 01 05 00 10 00 02 07 30 40 08 AA BB") << "1/5/00 10 00;2/7/30 40 08;";
    // Length 10 leaves eight bytes after the leading two: one whole record and three bytes over,
    // which must be dropped without losing the first record.
    QTest::newRow("trailing fragment") << hex("C2 06 01 00 0A 00 00 01 05 00 10 00 02 07 30 AA BB")
                                       << "1/5/00 10 00;";
    QTest::newRow("length promises more than the frame holds")
        << hex("C2 06 01 00 0C 00 00 01 05 00 10 00 02 07") << "1/5/00 10 00;";
    QTest::newRow("no state byte") << hex("C2 06 01 00 01 00 AA BB") << "";
}

void tst_AnswerDecoding::pollRecords()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, records);
    QString got;
    for (const Decode::EventRecord &r : Decode::pollRecords(FrameView(frame))) {
        // toHex writes lower-case pairs separated by spaces, so expected strings must use the same
        // form.
        got += QStringLiteral("%1/%2/%3;").arg(r.deviceClass).arg(r.channel).arg(
            QString::fromLatin1(QByteArray(1, char(r.s1)).append(char(r.s2)).append(char(r.s3)).toHex(' ')));
    }
    QCOMPARE(got, records);
}

void tst_AnswerDecoding::bcdValue_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<QString>("text");
    // The top bit of the high byte is the sign and the other digits are read as decimal: 0x81 0x25
    // is minus 0125, hence -125. Zero and positive values carry a plus.
    QTest::newRow("negative") << 0x81 << 0x25 << "-125";
    QTest::newRow("positive") << 0x02 << 0x50 << "+250";
    QTest::newRow("thousands") << 0x71 << 0x23 << "+7123";
    QTest::newRow("zero") << 0x00 << 0x00 << "+0";
}

void tst_AnswerDecoding::bcdValue()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(QString, text);
    QCOMPARE(Decode::bcdValue(quint8(hi), quint8(lo)).text(), text);
}

void tst_AnswerDecoding::class4Value_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("error");
    QTest::newRow("negative") << 0x8025 << "-25" << -25 << "";
    QTest::newRow("positive") << 0x0124 << "124" << 124 << "";
    // The sign bit comes off 0xF911, leaving 0x7911, so an error code decodes as an ordinary
    // negative number, -7911, and the error text is looked up by that number.
    QTest::newRow("sensor missing") << 0xF911 << "-7911" << -7911 << "Не подключен датчик";
    QTest::newRow("reset") << 0xF910 << "-7910" << -7910 << "Reset";
    QTest::newRow("out of range") << 0xF919 << "-7919" << -7919
                                  << "Считанная температура не находиться в диапазоне от -55 до +125";
    QTest::newRow("minus one") << 0x8001 << "-1" << -1 << "";
}

void tst_AnswerDecoding::class4Value()
{
    QFETCH(int, word);
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(QString, error);
    QCOMPARE(Decode::class4Text(quint16(word)), text);
    QCOMPARE(Decode::class4Number(quint16(word)), number);
    // Takes the expected number, which the comparison above has already shown equal to the decoded
    // one.
    QCOMPARE(Decode::class4ErrorText(number), error);
}

void tst_AnswerDecoding::texts()
{
    QCOMPARE(Decode::lineStateText(1), QStringLiteral("Нарушение "));
    QCOMPARE(Decode::lineStateText(0x02), QStringLiteral("КЗ"));
    QCOMPARE(Decode::lineStateText(0x13), QStringLiteral("Обрыв"));
    QCOMPARE(Decode::lineStateText(0x10), QString());
    QCOMPARE(Decode::analogConditionText(9), QStringLiteral("Нет корректных данных"));
    QCOMPARE(Decode::analogConditionText(11), QStringLiteral("Считанная температура вне диапазона -55/+55"));
    QCOMPARE(Decode::analogConditionText(7), QStringLiteral("Замыкание между каналами"));
    QCOMPARE(Decode::buttonText(0x82), QStringLiteral("Длинное нажатие кнопки 2(Взять)"));
    // An unlisted code gets a text of its own, whereas 0x00 gives an empty string.
    QCOMPARE(Decode::buttonText(0x10), QStringLiteral("Неизвестная кнопка"));
    QCOMPARE(Decode::buttonText(0x00), QString());
    QCOMPARE(Decode::modeText(3), QStringLiteral("режим 1 Гц"));
    // A mode without a name is shown as its number; an unknown period code below gives 0 seconds.
    QCOMPARE(Decode::modeText(9), QStringLiteral("9"));
    QCOMPARE(Decode::periodSeconds(5), 300);
    QCOMPARE(Decode::periodSeconds(7), 0);
    QCOMPARE(Decode::thresholdTemperatureText(2), QStringLiteral("25°"));
    QCOMPARE(Decode::thresholdTemperatureText(40), QStringLiteral("40°"));
}

void tst_AnswerDecoding::occupiedRows_data()
{
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<int>>("rows");
    const QByteArray all = hex("FF FF");
    // Each data byte covers eight channels, lowest bit first, and rows count from 0: 0x81 in the
    // second byte sets bits 0 and 7, giving rows 8 and 15, channels 9 and 16.
    QTest::newRow("all groups, channels 1, 9 and 16")
        << all << hex("01 81 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << true << QList<int>{0, 8, 15};
    QTest::newRow("last channel of the last group")
        << all << hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80") << true << QList<int>{127};
    QTest::newRow("fifteen bytes for sixteen groups")
        << all << hex("01 00 00 00 00 00 00 00 00 00 00 00 00 00 00") << false << QList<int>{};
    // Data holds bytes only for groups flagged in the mask, in ascending order. Mask 04 01 flags
    // groups 2 and 8, so 0x03 gives rows 16 and 17, and 0x80 gives 8 * 8 + 7 = 71.
    QTest::newRow("groups 2 and 8 only") << hex("04 01") << hex("03 80") << true << QList<int>{16, 17, 71};
}

void tst_AnswerDecoding::occupiedRows()
{
    QFETCH(QByteArray, mask);
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QFETCH(QList<int>, rows);
    QList<int> got;
    QCOMPARE(Decode::occupiedRows(mask, data, &got), valid);
    // After a rejected map the list's contents are left unchecked.
    if (valid)
        QCOMPARE(got, rows);
}

// Runs without a GUI application object, so the functions tested here must not come to need one.
QTEST_GUILESS_MAIN(tst_AnswerDecoding)
#include "tst_answerdecoding.moc"
