// The emulated radio network behind the gateway: the answers it gives to the
// requests of the configurator's polling, refresh and reload (poll, device
// lists, device queries, configuration reads, state, level and analog
// queries, the gateway's own commands), the event records it queues, and
// the changes that writes make to its devices, the thresholds they keep,
// and writes put off, refused or out of reach. Drives RadioNetwork::answer
// directly with request frames as they leave the program and compares the
// answers byte for byte with frames written out here in full, CRC and
// escapes included; no pseudo-terminal is involved.
#include "emulatedgateway.h"
#include "radionetwork.h"
#include "hexbytes.h"

#include <QSet>
#include <QtTest>

namespace {

// A request as the emulated gateway records it: escapes resolved, CRC
// checked, command and data split off.
EmulatedGateway::Request requestFrom(const QByteArray &raw)
{
    // Starts from a default request. Whatever an early return below leaves out keeps its default,
    // so a damaged literal shows in crcOk and not as a wrong answer.
    EmulatedGateway::Request request;
    request.raw = raw;
    for (int i = 0; i < raw.size(); ++i) {
        // The start byte at index 0 is never taken for an escape. Elsewhere C0 is dropped and
        // added to the byte after it, so C0 02 gives C2; a C0 with nothing behind it is copied as
        // it is.
        if (i > 0 && quint8(raw.at(i)) == 0xC0 && i + 1 < raw.size())
            request.frame.append(char(quint8(raw.at(++i)) + 0xC0));
        else
            request.frame.append(raw.at(i));
    }
    const QByteArray &f = request.frame;
    // Five bytes stand in front of the counted part and two CRC bytes behind it, so a whole frame
    // is the length plus 7. The size is tested first, because the length byte can only be read if
    // it is there.
    if (f.size() < 7 || f.size() != quint8(f.at(4)) + 7)
        return request;
    const int length = quint8(f.at(4));
    // The CRC stands low byte first, right after the bytes that the length counts.
    const quint16 got = quint16(quint8(f.at(length + 5)) | (quint8(f.at(length + 6)) << 8));
    // The sum covers everything before the CRC, start byte included, and is taken after
    // unescaping.
    request.crcOk = EmulatedGateway::crc(f.left(length + 5)) == got;
    request.flags = quint8(f.at(3));
    request.command = quint8(f.at(5));
    // The length includes the command, so the data is one byte shorter: length 3 gives the two
    // bytes after the command.
    request.data = f.mid(6, length - 1);
    return request;
}

// An answer of length 1 holds its status and nothing else. Status 0 is done, and the 3 in the next
// literal refuses a request for its parameters.
const char *const statusOnly = "C2 06 01 00 01 00 AE 39";
const char *const parameterError = "C2 06 01 00 01 03 35 0B";
const char *const poll = "C1 06 01 00 01 69 14 CB";

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// A macro and not a function, so that a failed check names the line of the test and leaves the
// test itself. The CRC check catches a slip in a request literal before the answer is blamed for
// it, and the loop makes the whole a single statement.
#define ANSWER_IS(network, requestHex, expectedHex)                                      \
    do {                                                                                 \
        const EmulatedGateway::Request request_ = requestFrom(hex(requestHex));          \
        QVERIFY2(request_.crcOk, "request literal has a wrong CRC");                     \
        QCOMPARE(spaced((network).answer(request_)), spaced(hex(expectedHex)));         \
    } while (false)

// Each test sets up a network of its own, so records, devices and settings do not carry over and
// the tests may run in any order.
class tst_RadioNetwork : public QObject
{
    Q_OBJECT
private slots:
    void occupancy_data();
    void occupancy();
    void multiChannelDeviceOccupiesEveryChannel();

    void pollCarriesQueuedRecordsInOrder();
    void stateChangeQueuesRecord_data();
    void stateChangeQueuesRecord();
    void recordsPerPollAreCapped();

    void deviceQuery_data();
    void deviceQuery();
    void configurationRead_data();
    void configurationRead();
    void stateQuery_data();
    void stateQuery();
    void levelQuery_data();
    void levelQuery();
    void levelsDriftPerDevice();
    void analogQuery_data();
    void analogQuery();
    void bcdWord_data();
    void bcdWord();

    void gatewayCommands_data();
    void gatewayCommands();
    void everythingElseGetsTheStatus_data();
    void everythingElseGetsTheStatus();

    void bindingOfAnOfferedDevice();
    void bindingOfAThreeChannelDevice();
    void bindingOnATakenChannelIsRefused();
    void autoBindingBindsTheTypeAskedFor();
    void gatewayShowsBindingUntilThePollAfter();

    void deleteRemovesTheDevice();
    void nodesReportTheDevicesTheyServe();
    void handOverCountsDownThenMovesTheDevice();
    void clearForgetsEveryDevice();
    void clearTakesFlaggedRepeats();
    void restartIsCounted();
    void writesChangeTheDevice();
    void thresholdsAreKeptAndReported();
    void writesPutOffRefusedOrOutOfReach();
    void addDeviceRejectsClashes();
    void wrappedScriptInjectsSilence();
};

// Channel n has bit (n - 1) % 8 of group (n - 1) / 8. The request names the groups it wants in a
// 16-bit mask, low byte first, and the answer holds one byte for each group asked for.
void tst_RadioNetwork::occupancy_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    const QList<int> oneNineSixteen{1, 9, 16};
    // Channel 1 is bit 0 of group 0, giving 01; channels 9 and 16 are bits 0 and 7 of group 1,
    // giving 81. Length 11 hex is the status and sixteen groups.
    const QByteArray oneNineSixteenAnswer =
        hex("C2 06 01 00 11 00 01 81 00 00 00 00 00 00 00 00 00 00 00 00 00 00 26 FA");

    QTest::newRow("class 1, all groups") << 1 << oneNineSixteen << hex("C1 06 01 00 03 15 FF FF 9B 66")
                                         << oneNineSixteenAnswer;
    // The same question to class 2 has 20 hex added to its command, 35 for 15. The answer does not
    // name the class, so it is the same as for class 1.
    QTest::newRow("class 2, all groups") << 2 << oneNineSixteen << hex("C1 06 01 00 03 35 FF FF A0 65")
                                         << oneNineSixteenAnswer;
    // System devices are asked with command 7F, and the operation 15 moves into the first data
    // byte.
    QTest::newRow("system devices, all groups")
        << 0 << oneNineSixteen << hex("C1 06 01 00 04 7F 15 FF FF 09 2A") << oneNineSixteenAnswer;
    // Channel 124, the last one, is bit 3 of group 15: 08 in the last data byte.
    QTest::newRow("class 4, last channel")
        << 4 << QList<int>{124} << hex("C1 06 01 00 03 95 FF FF 77 6A")
        << hex("C2 06 01 00 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 08 21 8F");
    QTest::newRow("other class not reported")
        << 1 << oneNineSixteen << hex("C1 06 01 00 03 35 FF FF A0 65")
        << hex("C2 06 01 00 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 69 03");
    // Mask 02 00 picks group 1 alone, so the answer shrinks to a single byte, 81, and the caller
    // has to know from its own mask which group that is.
    QTest::newRow("group 1 only") << 1 << oneNineSixteen << hex("C1 06 01 00 03 15 02 00 93 A5")
                                  << hex("C2 06 01 00 02 00 81 A8 36");
    // The second data byte, group 2, is 00: a group that was asked for is sent even when it is
    // empty. The request's CRC ends in C2, which travels as C0 02.
    QTest::newRow("groups 1 and 2, escaped request crc")
        << 1 << oneNineSixteen << hex("C1 06 01 00 03 15 06 00 F3 C0 02")
        << hex("C2 06 01 00 03 00 81 00 CF 35");
    // Bit 7 of the second mask byte stands for group 15, so the one byte that comes back is that
    // of channel 124.
    QTest::newRow("second mask byte selects group 15")
        << 1 << QList<int>{124} << hex("C1 06 01 00 03 15 00 80 2B 12") << hex("C2 06 01 00 02 00 08 61 2F");
    // Half a mask is refused with status 3 and is not filled up with zeros.
    QTest::newRow("mask byte missing") << 1 << oneNineSixteen << hex("C1 06 01 00 02 15 FF 16 EF")
                                       << hex(parameterError);
}

void tst_RadioNetwork::occupancy()
{
    QFETCH(int, deviceClass);
    QFETCH(QList<int>, channels);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    quint8 address = 1;
    for (int channel : channels) {
        // Each device gets the next address, so that none is turned away for an address in use.
        // The class byte has the class in its high nibble, 11 for class 1 and 41 for class 4.
        QVERIFY(network.addDevice(RadioNetwork::device(deviceClass, channel, address++,
                                                       quint8(deviceClass << 4 | 1), 0x01)));
    }
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

void tst_RadioNetwork::multiChannelDeviceOccupiesEveryChannel()
{
    RadioNetwork network;
    RadioNetwork::Device d = RadioNetwork::device(1, 3, 7, 0x12, 0x03);
    // The width has to be set before the device is added, since adding is what checks that all its
    // channels are free.
    d.channelCount = 3;
    QVERIFY(network.addDevice(d));
    // Channels 3, 4 and 5: bits 2, 3 and 4 of group 0.
    ANSWER_IS(network, "C1 06 01 00 03 15 FF FF 9B 66",
              "C2 06 01 00 11 00 1C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 47 DA");
    // find() takes any channel the device covers: 5 is its last one and 6 is already outside.
    QVERIFY(network.find(1, 5));
    QVERIFY(!network.find(1, 6));
}

void tst_RadioNetwork::pollCarriesQueuedRecordsInOrder()
{
    RadioNetwork network;
    network.setGatewayState(0x41); // lid open, weak noise
    network.queueRecord(1, 9, 0x01, 0x40, 0x00);
    network.queueRecord(3, 2, 0x82, 0x00, 0x00);
    QCOMPARE(network.pendingRecords(), 2);

    // State byte, then class, channel, S1, S2, S3 per record: L = 12.
    ANSWER_IS(network, poll, "C2 06 01 00 0C 00 41 01 09 01 40 00 03 02 82 00 00 07 61");
    // The answer has taken the records out of the queue, so the second poll brings none. The state
    // byte is not a record and is sent each time until it is changed.
    QCOMPARE(network.pendingRecords(), 0);
    ANSWER_IS(network, poll, "C2 06 01 00 02 00 41 A4 F0");
}

void tst_RadioNetwork::stateChangeQueuesRecord_data()
{
    QTest::addColumn<int>("report");
    QTest::addColumn<quint8>("s2");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray lidRecord = hex("C2 06 01 00 07 00 00 01 09 00 40 00 25 95");
    const QByteArray noRecord = hex("C2 06 01 00 02 00 00 29 A3");
    // A new device has S2 at 0, so writing 40 is a change and writing 00, in the next row, is not.
    QTest::newRow("changed") << int(RadioNetwork::Report::IfChanged) << quint8(0x40) << lidRecord;
    QTest::newRow("unchanged") << int(RadioNetwork::Report::IfChanged) << quint8(0x00) << noRecord;
    // The state is stored in this case too; only the record is left out.
    QTest::newRow("never") << int(RadioNetwork::Report::Never) << quint8(0x40) << noRecord;
    // The unchanged state is queued all the same, with all three state bytes at 0.
    QTest::newRow("always, unchanged")
        << int(RadioNetwork::Report::Always) << quint8(0x00)
        << hex("C2 06 01 00 07 00 00 01 09 00 00 00 43 D3");
}

void tst_RadioNetwork::stateChangeQueuesRecord()
{
    QFETCH(int, report);
    QFETCH(quint8, s2);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    RadioNetwork::Device d = RadioNetwork::device(1, 9, 3, 0x11, 0x01);
    QVERIFY(network.addDevice(d));
    QVERIFY(network.updateState(1, 9, [s2](RadioNetwork::State &s) { s.s2 = s2; },
                                RadioNetwork::Report(report)));
    // Checked in every row, so a setting that queues no record cannot pass by dropping the change
    // itself.
    QCOMPARE(network.find(1, 9)->state.s2, s2);
    const EmulatedGateway::Request r = requestFrom(hex(poll));
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
    // There is no device on channel 10, so the call has nothing to change and says so.
    QVERIFY(!network.setState(1, 10, RadioNetwork::State()));
}

// With a limit of one record a poll, two queued records take two polls, oldest first, and the
// third poll finds the queue empty. The state byte leads each answer.
void tst_RadioNetwork::recordsPerPollAreCapped()
{
    RadioNetwork network;
    network.setGatewayState(0x41);
    network.setRecordsPerPoll(1);
    network.queueRecord(1, 9, 0x01, 0x40, 0x00);
    network.queueRecord(3, 2, 0x82, 0x00, 0x00);
    ANSWER_IS(network, poll, "C2 06 01 00 07 00 41 01 09 01 40 00 03 C9");
    ANSWER_IS(network, poll, "C2 06 01 00 07 00 41 03 02 82 00 00 70 BA");
    ANSWER_IS(network, poll, "C2 06 01 00 02 00 41 A4 F0");
}

void tst_RadioNetwork::deviceQuery_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<quint8>("address");
    QTest::addColumn<quint16>("serial");
    QTest::addColumn<quint8>("classByte");
    QTest::addColumn<quint8>("typeByte");
    QTest::addColumn<quint8>("characteristic");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Data: network address, serial low, serial high, then channel, class
    // byte, type byte, characteristic per channel; the first channel
    // lands at frame byte 9.
    QTest::newRow("class 1") << 1 << 9 << 1 << quint8(3) << quint16(0x1234) << quint8(0x11) << quint8(0x01)
                             << quint8(0) << hex("C1 06 01 00 02 14 09 77 64")
                             << hex("C2 06 01 00 08 00 03 34 12 09 11 01 00 03 51");
    QTest::newRow("class 2") << 2 << 4 << 1 << quint8(5) << quint16(0x0457) << quint8(0x21) << quint8(0x02)
                             << quint8(0) << hex("C1 06 01 00 02 34 04 A1 9C")
                             << hex("C2 06 01 00 08 00 05 57 04 04 21 02 00 93 2A");
    // 10000 is 2710 hex and goes out low byte first: 10 27.
    QTest::newRow("class 3") << 3 << 1 << 1 << quint8(7) << quint16(10000) << quint8(0x31) << quint8(0x01)
                             << quint8(0) << hex("C1 06 01 00 02 54 01 59 AE")
                             << hex("C2 06 01 00 08 00 07 10 27 01 31 01 00 DF BF");
    QTest::newRow("class 4 with a characteristic")
        << 4 << 2 << 1 << quint8(8) << quint16(0x00FF) << quint8(0x41) << quint8(0x01) << quint8(0x0A)
        << hex("C1 06 01 00 02 94 02 68 56") << hex("C2 06 01 00 08 00 08 FF 00 02 41 01 0A B3 43");
    QTest::newRow("system device") << 0 << 5 << 1 << quint8(1) << quint16(100) << quint8(0x01) << quint8(0x01)
                                   << quint8(0) << hex("C1 06 01 00 03 7F 14 05 48 45")
                                   << hex("C2 06 01 00 08 00 01 64 00 05 01 01 00 B0 96");
    // The question names channel 4, the device starts at 3. The answer still lists all its
    // channels from the first, four bytes each, after the address and serial: length 10 hex is 1 +
    // 3 + 3 * 4.
    QTest::newRow("three channels, asked by the second")
        << 1 << 3 << 3 << quint8(7) << quint16(0x1234) << quint8(0x12) << quint8(0x03) << quint8(0)
        << hex("C1 06 01 00 02 14 04 92 BF")
        << hex("C2 06 01 00 10 00 07 34 12 03 12 03 00 04 12 03 00 05 12 03 00 83 85");
    // Serial C2C1 has two bytes that need escaping, C1 first as the low one. The length stays 8,
    // as it counts them before escaping.
    QTest::newRow("escaped serial") << 1 << 9 << 1 << quint8(3) << quint16(0xC2C1) << quint8(0x11)
                                    << quint8(0x01) << quint8(0) << hex("C1 06 01 00 02 14 09 77 64")
                                    << hex("C2 06 01 00 08 00 03 C0 01 C0 02 09 11 01 00 10 7A");
    // The device is on channel 9 and the question goes to 10. A free channel is no error: the
    // answer is status 0 without data.
    QTest::newRow("empty channel") << 1 << 9 << 1 << quint8(3) << quint16(0x1234) << quint8(0x11)
                                   << quint8(0x01) << quint8(0) << hex("C1 06 01 00 02 14 0A EC 56")
                                   << hex(statusOnly);
}

void tst_RadioNetwork::deviceQuery()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(int, channelCount);
    QFETCH(quint8, address);
    QFETCH(quint16, serial);
    QFETCH(quint8, classByte);
    QFETCH(quint8, typeByte);
    QFETCH(quint8, characteristic);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    RadioNetwork::Device d = RadioNetwork::device(deviceClass, channel, address, classByte, typeByte);
    // The fields are filled in before the device is added, so the network checks its channels at
    // their full number.
    d.channelCount = channelCount;
    d.serial = serial;
    d.characteristic = characteristic;
    QVERIFY(network.addDevice(d));
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

void tst_RadioNetwork::configurationRead_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint8>("periodCode");
    QTest::addColumn<quint8>("sessions");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Data byte 1: sessions in the high nibble, period code in the low one.
    QTest::newRow("class 1") << 1 << 9 << quint8(4) << quint8(3) << hex("C1 06 01 00 02 0C 09 26 3F")
                             << hex("C2 06 01 00 02 00 34 8E D4");
    QTest::newRow("class 2") << 2 << 4 << quint8(3) << quint8(2) << hex("C1 06 01 00 02 2C 04 F0 C7")
                             << hex("C2 06 01 00 02 00 23 B0 B0");
    QTest::newRow("class 3") << 3 << 1 << quint8(1) << quint8(5) << hex("C1 06 01 00 02 4C 01 08 F5")
                             << hex("C2 06 01 00 02 00 51 25 E0");
    // Fifteen sessions, the most a nibble holds, and period code 6 give F6.
    QTest::newRow("class 4") << 4 << 2 << quint8(6) << quint8(15) << hex("C1 06 01 00 02 8C 02 39 0D")
                             << hex("C2 06 01 00 02 00 F6 90 31");
    // For a system device the channel moves one byte back, behind 7F and the operation 0C; the
    // answer has the same form as for the other classes.
    QTest::newRow("system device") << 0 << 2 << quint8(2) << quint8(5) << hex("C1 06 01 00 03 7F 0C 02 A6 6A")
                                   << hex("C2 06 01 00 02 00 52 BE D2");
}

void tst_RadioNetwork::configurationRead()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(quint8, periodCode);
    QFETCH(quint8, sessions);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(deviceClass, channel, 1, quint8(deviceClass << 4 | 1), 1)));
    // The period belongs to a device in the network, so it can only be set after the device is
    // added.
    QVERIFY(network.setPeriod(deviceClass, channel, periodCode, sessions));
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

void tst_RadioNetwork::stateQuery_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<quint8>("level");
    QTest::addColumn<bool>("levelInState");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Data bytes 1 to 3: S1, S2, S3; data byte 4: the signal level.
    QTest::newRow("class 1 with level") << 1 << 9 << hex("01 40 08") << quint8(150) << true
                                        << hex("C1 06 01 00 02 01 09 5E 8F")
                                        << hex("C2 06 01 00 05 00 01 40 08 96 D1 23");
    // With the level switched off the answer is one byte shorter, length 4, and ends with S3. A
    // reader has to go by the length before it takes a level from data byte 4.
    QTest::newRow("class 1 without level") << 1 << 9 << hex("01 40 08") << quint8(150) << false
                                           << hex("C1 06 01 00 02 01 09 5E 8F")
                                           << hex("C2 06 01 00 04 00 01 40 08 D0 C8");
    QTest::newRow("class 2") << 2 << 4 << hex("30 10 00") << quint8(0x8C) << true
                             << hex("C1 06 01 00 02 21 04 88 77") << hex("C2 06 01 00 05 00 30 10 00 8C 60 81");
    QTest::newRow("class 3") << 3 << 1 << hex("00 20 40") << quint8(0x78) << true
                             << hex("C1 06 01 00 02 41 01 70 45") << hex("C2 06 01 00 05 00 00 20 40 78 F1 BC");
    QTest::newRow("class 4") << 4 << 2 << hex("07 00 00") << quint8(0xA0) << true
                             << hex("C1 06 01 00 02 81 02 41 BD") << hex("C2 06 01 00 05 00 07 00 00 A0 48 F4");
    QTest::newRow("system device") << 0 << 2 << hex("02 08 00") << quint8(0x64) << true
                                   << hex("C1 06 01 00 03 7F 01 02 DE DA")
                                   << hex("C2 06 01 00 05 00 02 08 00 64 F5 DC");
}

void tst_RadioNetwork::stateQuery()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(QByteArray, state);
    QFETCH(quint8, level);
    QFETCH(bool, levelInState);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(deviceClass, channel, 1, quint8(deviceClass << 4 | 1), 1)));
    RadioNetwork::State s;
    s.s1 = quint8(state.at(0));
    s.s2 = quint8(state.at(1));
    s.s3 = quint8(state.at(2));
    // Report::Never keeps this preparation from queuing a record. The check at the end then shows
    // that the state query does not queue one either.
    QVERIFY(network.setState(deviceClass, channel, s, RadioNetwork::Report::Never));
    QVERIFY(network.setLevel(deviceClass, channel, level));
    // A setting of the whole network and not of the device.
    network.setLevelInStateAnswers(levelInState);
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
    QCOMPARE(network.pendingRecords(), 0);
}

void tst_RadioNetwork::levelQuery_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint8>("level");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Data byte 1: the level.
    QTest::newRow("class 1") << 1 << 9 << quint8(0x8C) << hex("C1 06 01 00 02 0F 09 4E 15")
                             << hex("C2 06 01 00 02 00 8C 4D ED");
    QTest::newRow("class 2") << 2 << 4 << quint8(0x8C) << hex("C1 06 01 00 02 2F 04 98 ED")
                             << hex("C2 06 01 00 02 00 8C 4D ED");
    QTest::newRow("class 3") << 3 << 1 << quint8(0x78) << hex("C1 06 01 00 02 4F 01 60 DF")
                             << hex("C2 06 01 00 02 00 78 E6 5C");
    QTest::newRow("class 4") << 4 << 2 << quint8(0xA0) << hex("C1 06 01 00 02 8F 02 51 27")
                             << hex("C2 06 01 00 02 00 A0 23 06");
    QTest::newRow("system device") << 0 << 2 << quint8(0x64) << hex("C1 06 01 00 03 7F 0F 02 CE 40")
                                   << hex("C2 06 01 00 02 00 64 0B 86");
    // Channel 0 is no device: asked for its level, the gateway gives the radio noise. The device's
    // own 64 must not appear in the answer.
    QTest::newRow("radio noise") << 0 << 2 << quint8(0x64) << hex("C1 06 01 00 03 7F 0F 00 DC 63")
                                 << hex("C2 06 01 00 02 00 3C C6 58");
}

void tst_RadioNetwork::levelQuery()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(quint8, level);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    // None of the rows uses 3C as a device level, so an answer that mixes up the two cannot pass.
    network.setNoiseLevel(0x3C);
    QVERIFY(network.addDevice(RadioNetwork::device(deviceClass, channel, 1, quint8(deviceClass << 4 | 1), 1)));
    QVERIFY(network.setLevel(deviceClass, channel, level));
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

// Every level query may move the device's level by up to the drift that is set. Forty rounds check
// that no step is larger, that the level stays within 100 to 180 and that each device moves on its
// own.
void tst_RadioNetwork::levelsDriftPerDevice()
{
    RadioNetwork network;
    network.setLevelDrift(4);
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 1, 0x11, 1)));
    QVERIFY(network.addDevice(RadioNetwork::device(4, 2, 2, 0x41, 1)));
    // The sensor starts 2 below the upper bound and the analog device, in the next line, 2 above
    // the lower one. A step of up to 4 can therefore run into either bound from the first rounds
    // on.
    QVERIFY(network.setLevel(1, 9, 178));
    QVERIFY(network.setLevel(4, 2, 102));
    // Level queries of the two devices, turn about; each answer's data byte
    // 1 is the level.
    const EmulatedGateway::Request ofSensor = requestFrom(hex("C1 06 01 00 02 0F 09 4E 15"));
    const EmulatedGateway::Request ofAnalog = requestFrom(hex("C1 06 01 00 02 8F 02 51 27"));
    QVERIFY(ofSensor.crcOk && ofAnalog.crcOk);
    // Byte 6 follows the five header bytes and the status. The frame is read without unescaping,
    // which works because levels up to 180, B4 hex, lie below the bytes that need it.
    auto levelOf = [](const QByteArray &answer) { return int(quint8(answer.at(6))); };
    int sensor = 178;
    int analog = 102;
    QSet<int> seen;
    for (int i = 0; i < 40; ++i) {
        const int s = levelOf(network.answer(ofSensor));
        const int a = levelOf(network.answer(ofAnalog));
        // Each answer is compared with the one before it from the same device, so a level shared
        // by both would show as a jump.
        QVERIFY2(qAbs(s - sensor) <= 4 && qAbs(a - analog) <= 4, "a level jumped");
        QVERIFY2(s >= 100 && s <= 180 && a >= 100 && a <= 180, "a level left its range");
        sensor = s;
        analog = a;
        seen.insert(s);
    }
    // A level that stood still, or only flipped between two or three values, would pass the checks
    // above but not this one.
    QVERIFY2(seen.size() > 3, "the level does not move");
    // Without drift the level stays where it has drifted to.
    network.setLevelDrift(0);
    // With the drift at 0 the query returns the last level seen and not the 178 set at the start,
    // and asking again does not move it.
    const int now = levelOf(network.answer(ofSensor));
    QCOMPARE(now, sensor);
    QCOMPARE(levelOf(network.answer(ofSensor)), now);
}

void tst_RadioNetwork::analogQuery_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint16>("value");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // Classes 1 and 2: the last two data bytes, BCD hi and lo with the sign
    // in bit 7 of hi. Class 4: data bytes 1 and 2, the word hi and lo.
    QTest::newRow("class 1, minus 125") << 1 << 9 << quint16(0x8125) << hex("C1 06 01 00 02 0A 09 F6 6B")
                                        << hex("C2 06 01 00 03 00 81 25 60 43");
    // Plus 250 is 02 50 with the sign bit clear. The high byte of the CRC is C1 and travels as C0
    // 01, which makes the frame one byte longer than its length says.
    QTest::newRow("class 1, plus 250, escaped crc")
        << 1 << 9 << quint16(0x0250) << hex("C1 06 01 00 02 0A 09 F6 6B") << hex("C2 06 01 00 03 00 02 50 EE C0 01");
    QTest::newRow("class 2") << 2 << 4 << quint16(0x0122) << hex("C1 06 01 00 02 2A 04 20 93")
                             << hex("C2 06 01 00 03 00 01 22 13 BB");
    QTest::newRow("class 4, minus 25") << 4 << 2 << quint16(0x8025) << hex("C1 06 01 00 02 8A 02 E9 59")
                                       << hex("C2 06 01 00 03 00 80 25 B8 5A");
    // F911 is the sign bit and the digits 7911. A fault is reported as a value, with status 0, so
    // a reader has to look at the word to tell it from a measurement.
    QTest::newRow("class 4, sensor not connected")
        << 4 << 2 << quint16(0xF911) << hex("C1 06 01 00 02 8A 02 E9 59") << hex("C2 06 01 00 03 00 F9 11 C3 0A");
}

void tst_RadioNetwork::analogQuery()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(quint16, value);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(deviceClass, channel, 1, quint8(deviceClass << 4 | 1), 1)));
    QVERIFY(network.setAnalog(deviceClass, channel, value));
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

// Each decimal digit takes a nibble and the sign takes bit 15. That leaves three bits for the
// thousands, so 7999 is the largest amount: -125 gives 0125 with 8000 added, 8125.
void tst_RadioNetwork::bcdWord_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<quint16>("word");
    QTest::newRow("minus 125") << -125 << quint16(0x8125);
    QTest::newRow("plus 250") << 250 << quint16(0x0250);
    QTest::newRow("minus 25") << -25 << quint16(0x8025);
    QTest::newRow("error code minus 7911") << -7911 << quint16(0xF911);
    QTest::newRow("zero") << 0 << quint16(0x0000);
    QTest::newRow("largest") << 7999 << quint16(0x7999);
    // An amount that does not fit is held at 7999 and does not wrap round or spill into the sign
    // bit.
    QTest::newRow("beyond the largest") << 12345 << quint16(0x7999);
}

void tst_RadioNetwork::bcdWord()
{
    QFETCH(int, value);
    QFETCH(quint16, word);
    QCOMPARE(RadioNetwork::bcdWord(value), word);
}

void tst_RadioNetwork::gatewayCommands_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // 0x6C: network, letter, period byte (L = 4). 0x61: serial low, high,
    // firmware minor, major.
    QTest::newRow("network parameters") << QByteArray() << hex("C1 06 01 00 01 6C B9 9C")
                                        << hex("C2 06 01 00 04 00 01 01 35 08 7D");
    // Written with 6D and read back with 6C: the three bytes 05 02 34 return in the order they
    // were written.
    QTest::newRow("written network parameters")
        << hex("C1 06 01 00 04 6D 05 02 34 E4 E1") << hex("C1 06 01 00 01 6C B9 9C")
        << hex("C2 06 01 00 04 00 05 02 34 88 25");
    // Serial D2 04 is 1234, low byte first, and 05 02 is firmware 2.5.
    QTest::newRow("serial number and firmware") << QByteArray() << hex("C1 06 01 00 01 61 5C 47")
                                                << hex("C2 06 01 00 05 00 D2 04 05 02 A6 F9");
    // Command 61 reads when it has no data and writes when it has. 39 30 is 12345; the firmware
    // bytes that follow the serial in the answer are unchanged by the write.
    QTest::newRow("written serial number")
        << hex("C1 06 01 00 05 61 39 30 A7 5B 63 E5") << hex("C1 06 01 00 01 61 5C 47")
        << hex("C2 06 01 00 05 00 39 30 05 02 F6 68");
    QTest::newRow("network write") << QByteArray() << hex("C1 06 01 00 04 6D 05 02 34 E4 E1")
                                   << hex(statusOnly);
}

void tst_RadioNetwork::gatewayCommands()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    // Only the rows that first write something have a request here. It must be answered with the
    // bare status, so a refused write fails at this point and not as a wrong read later.
    if (!before.isEmpty()) {
        const EmulatedGateway::Request b = requestFrom(before);
        QVERIFY(b.crcOk);
        QCOMPARE(spaced(network.answer(b)), spaced(hex(statusOnly)));
    }
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

void tst_RadioNetwork::everythingElseGetsTheStatus_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");

    // The device on channel 9 is not marked as holding thresholds, so the read gets status 0 and
    // no data.
    QTest::newRow("threshold read") << hex("C1 06 01 00 02 12 09 A7 30") << hex(statusOnly);
    // Status 7 means not finished: the binding has started and waits for a device, and the same
    // request has to be sent again.
    QTest::newRow("start binding, no device activated")
        << hex("C1 06 01 00 04 03 01 00 00 34 F1") << hex("C2 06 01 00 01 07 11 4D");
    QTest::newRow("stop binding") << hex("C1 06 01 00 01 04 F7 73") << hex(statusOnly);
    QTest::newRow("restart") << hex("C1 06 01 00 01 6F 22 AE") << hex(statusOnly);
    // No coordinator 1 to report its devices, nor 9 to take one.
    QTest::newRow("address bitmask of no coordinator") << hex("C1 06 01 00 03 7F 1C 01 AC CD")
                                                       << hex(parameterError);
    QTest::newRow("hand-over to no coordinator") << hex("C1 06 01 00 03 1A 09 01 75 1A") << hex(parameterError);
    // An unknown command gets status 0 like one that was carried out, whereas a known command that
    // lacks its data, as in the next two rows, gets status 3.
    QTest::newRow("unknown command group") << hex("C1 06 01 00 02 A5 09 C0 01 47") << hex(statusOnly);
    QTest::newRow("system command without operation") << hex("C1 06 01 00 01 7F A3 BE") << hex(parameterError);
    QTest::newRow("state query without channel") << hex("C1 06 01 00 01 01 5A 24") << hex(parameterError);
}

void tst_RadioNetwork::everythingElseGetsTheStatus()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);

    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    const EmulatedGateway::Request r = requestFrom(request);
    QVERIFY(r.crcOk);
    QCOMPARE(spaced(network.answer(r)), spaced(expected));
}

void tst_RadioNetwork::bindingOfAnOfferedDevice()
{
    RadioNetwork network;
    RadioNetwork::Device d = RadioNetwork::device(1, 5, 7, 0x18, 0x21);
    d.serial = 0x1234;
    d.characteristic = 0x20;
    // The 1 is the number of times the binding request is put off before the device answers.
    network.offerBinding(d, 1);

    // Not activated yet, then bound on the channel the device has.
    ANSWER_IS(network, "C1 06 01 00 04 03 00 18 21 32 C0 00", "C2 06 01 00 01 07 11 4D");
    // The request was answered, but the network goes on waiting, which is what lets the repeat
    // below complete the binding.
    QVERIFY(network.isBinding());
    // The repeat has flag 80 and the same data. The answer has the form of a device query: address
    // 7, serial 34 12, channel 5, class byte, type byte and characteristic.
    ANSWER_IS(network, "C1 06 01 80 04 03 00 18 21 90 C5", "C2 06 01 00 08 00 07 34 12 05 18 21 20 6E 37");
    QVERIFY(network.find(1, 5));
    // Offered once: the next bind waits again.
    ANSWER_IS(network, "C1 06 01 00 04 03 00 18 21 32 C0 00", "C2 06 01 00 01 07 11 4D");

    // A bound device takes a period write and a configuration read on channel 5 just like one put
    // in with addDevice.
    ANSWER_IS(network, "C1 06 01 00 03 0D 05 52 5B DA", statusOnly);
    ANSWER_IS(network, "C1 06 01 00 02 0C 05 4A F5", "C2 06 01 00 02 00 52 BE D2");
}

void tst_RadioNetwork::bindingOfAThreeChannelDevice()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 1, 7, 0x11, 0x01)));
    // Channel 0 in an offered device means that it brings no channel of its own, so the network
    // has to choose one.
    RadioNetwork::Device d = RadioNetwork::device(1, 0, 7, 0x12, 0x03);
    d.channelCount = 3;
    d.serial = 0x1234;
    // Without a second argument the device answers the first request.
    network.offerBinding(d);
    // Channel 1 and address 7 are taken: the device goes to the first free
    // channels, 2 to 4, with the lowest free address.
    ANSWER_IS(network, "C1 06 01 00 04 03 00 12 03 52 3F",
              "C2 06 01 00 10 00 01 34 12 02 12 03 00 03 12 03 00 04 12 03 00 8E 38");
    const RadioNetwork::Device *bound = network.find(1, 4);
    // find() gives null when nothing is there, so this has to hold before the fields are read.
    // Asked with channel 4, it returns the device whose first channel is 2.
    QVERIFY(bound);
    QCOMPARE(bound->channel, 2);
    QCOMPARE(int(bound->networkAddress), 1);
}

// The request itself names channel 9. A channel that is asked for is not swapped for a free one:
// the answer is status 6, and the device already there stays the only one.
void tst_RadioNetwork::bindingOnATakenChannelIsRefused()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    network.offerBinding(RadioNetwork::device(1, 0, 0, 0x11, 0x01));
    ANSWER_IS(network, "C1 06 01 00 04 03 09 11 01 36 AA", "C2 06 01 00 01 06 98 5C");
    QCOMPARE(network.devices(1).size(), 1);
}

void tst_RadioNetwork::autoBindingBindsTheTypeAskedFor()
{
    RadioNetwork network;
    // Takes channel 1 and address 1, so the new device must get the next of each.
    QVERIFY(network.addDevice(RadioNetwork::device(0, 1, 1, 0x01, 0x01)));
    network.setAutoBinding(1);
    // A system device asked for as "any": class byte 1, channel 0.
    ANSWER_IS(network, "C1 06 01 00 04 7F 03 00 01 74 98", "C2 06 01 00 01 07 11 4D");
    // Nothing was offered, so the network makes up the device: address 2, serial EA 03, which is
    // 1002, on channel 2, with type byte 01 although the request gave only a class byte.
    ANSWER_IS(network, "C1 06 01 00 04 7F 03 00 01 74 98", "C2 06 01 00 08 00 02 EA 03 02 01 01 00 33 48");
    const RadioNetwork::Device *bound = network.find(0, 2);
    QVERIFY(bound);
    QCOMPARE(int(bound->classByte), 0x01);
    QCOMPARE(bound->serial, quint16(1002));
}

// Binding shows as 08 in the state byte. The stop does not clear it at once: the first poll after
// it still reports binding and only the second is back to 00.
void tst_RadioNetwork::gatewayShowsBindingUntilThePollAfter()
{
    RadioNetwork network;
    ANSWER_IS(network, poll, "C2 06 01 00 02 00 00 29 A3");
    ANSWER_IS(network, "C1 06 01 00 04 03 00 18 21 32 C0 00", "C2 06 01 00 01 07 11 4D");
    ANSWER_IS(network, "C1 06 01 00 01 04 F7 73", statusOnly);
    ANSWER_IS(network, poll, "C2 06 01 00 02 00 08 61 2F");
    ANSWER_IS(network, poll, "C2 06 01 00 02 00 00 29 A3");
}

void tst_RadioNetwork::deleteRemovesTheDevice()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    ANSWER_IS(network, "C1 06 01 00 02 0E 09 96 0C", statusOnly);
    QVERIFY(!network.find(1, 9));
    // The occupancy map is what a refresh goes by, so the erased channel has to be gone from it as
    // well, and the query below gets the status alone.
    ANSWER_IS(network, "C1 06 01 00 03 15 FF FF 9B 66",
              "C2 06 01 00 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 69 03");
    ANSWER_IS(network, "C1 06 01 00 02 14 09 77 64", statusOnly);
}

namespace {

// Makes a request from command and data alone, for tests where the frame around them does not
// matter. The raw bytes, the flags and the CRC result are not filled in.
EmulatedGateway::Request request(quint8 command, const QByteArray &data)
{
    EmulatedGateway::Request r;
    r.command = command;
    r.data = data;
    return r;
}

// A 16-byte mask with the channels' bits set.
QByteArray mask(std::initializer_list<int> channels)
{
    // Laid out like the occupancy answer, so channel 12 sets bit 3 of byte 1. Channels run from 1;
    // 0 would fall outside the array.
    QByteArray bytes(16, '\0');
    for (int ch : channels)
        bytes[(ch - 1) / 8] = char(quint8(bytes.at((ch - 1) / 8)) | (1u << ((ch - 1) % 8)));
    return bytes;
}

} // namespace

// Operation 1C asks a node which devices it serves; node 0 is the gateway's own. A device names
// its node in the router field, and each class is asked separately with its own command.
void tst_RadioNetwork::nodesReportTheDevicesTheyServe()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(0, 1, 1, 0x01, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(0, 12, 2, 0x01, 0x01)));
    RadioNetwork::Device radio = RadioNetwork::device(0, 2, 3, 0x02, 0x02);
    radio.router = 12;
    QVERIFY(network.addDevice(radio));
    RadioNetwork::Device smoke = RadioNetwork::device(1, 9, 4, 0x12, 0x03);
    smoke.channelCount = 2;
    smoke.router = 12;
    QVERIFY(network.addDevice(smoke));
    QVERIFY(network.addDevice(RadioNetwork::device(1, 3, 5, 0x18, 0x05)));

    auto answer = [&](quint8 command, const char *data) { return spaced(network.answer(request(command, hex(data)))); };
    QCOMPARE(answer(0x7F, "1C 00"), spaced(EmulatedGateway::answer(0, mask({1, 12}))));
    QCOMPARE(answer(0x7F, "1C 0C"), spaced(EmulatedGateway::answer(0, mask({2}))));
    // Coordinator 1 exists but serves nothing, so the answer is an empty mask with status 0. An
    // error would mean that there is no such coordinator.
    QCOMPARE(answer(0x7F, "1C 01"), spaced(EmulatedGateway::answer(0, mask({}))));
    QCOMPARE(answer(0x1C, "00"), spaced(EmulatedGateway::answer(0, mask({3}))));
    // A device on two channels sets both bits.
    QCOMPARE(answer(0x1C, "0C"), spaced(EmulatedGateway::answer(0, mask({9, 10}))));
    QCOMPARE(answer(0x3C, "00"), spaced(EmulatedGateway::answer(0, mask({}))));
    // Erased, a coordinator leaves its devices to its own node.
    network.answer(request(0x7F, hex("0E 0C")));
    // Channels 9 and 10 now appear under node 0 beside 3: the devices of an erased coordinator
    // stay in the network and only change their node.
    QCOMPARE(answer(0x1C, "00"), spaced(EmulatedGateway::answer(0, mask({3, 9, 10}))));
    QCOMPARE(answer(0x1C, "0C"), spaced(hex(parameterError)));
}

void tst_RadioNetwork::handOverCountsDownThenMovesTheDevice()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(0, 3, 1, 0x01, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(0, 4, 2, 0x01, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(1, 7, 3, 0x18, 0x05)));
    // Two answers put the hand-over off, and the 300 seconds are spread over them.
    network.setHandOverSteps(2, 300);
    // The data are the coordinator, 3, and the channel of the device, 7. The same request is
    // repeated until it gets status 0.
    const auto give = request(0x1A, hex("03 07"));
    // Status 7 carries the seconds left, low byte first: 2C 01 is 300, and 96 00 in the next
    // answer is 150.
    QCOMPARE(spaced(network.answer(give)), spaced(EmulatedGateway::answer(7, hex("2C 01"))));
    QCOMPARE(spaced(network.answer(give)), spaced(EmulatedGateway::answer(7, hex("96 00"))));
    // The device stays with its old node until the last step, so a hand-over that is broken off
    // changes nothing.
    QCOMPARE(network.find(1, 7)->router, 0);
    QCOMPARE(spaced(network.answer(give)), spaced(hex(statusOnly)));
    QCOMPARE(network.find(1, 7)->router, 3);

    // From here on a hand-over is done at the first request, so the checks below need no repeats.
    network.setHandOverSteps(0, 0);
    // Taken back only from the coordinator that serves it.
    QCOMPARE(spaced(network.answer(request(0x1B, hex("04 07")))), spaced(hex(parameterError)));
    QCOMPARE(spaced(network.answer(request(0x1B, hex("03 07")))), spaced(hex(statusOnly)));
    QCOMPARE(network.find(1, 7)->router, 0);
    // A coordinator is given to another, never to itself.
    QCOMPARE(spaced(network.answer(request(0x7F, hex("1A 04 04")))), spaced(hex(parameterError)));
    QCOMPARE(spaced(network.answer(request(0x7F, hex("1A 04 03")))), spaced(hex(statusOnly)));
    QCOMPARE(network.find(0, 3)->router, 4);
    network.setHandOverRefusal(2);
    // Status 2 is the refusal set in the line before, and the device must still be with the
    // gateway's node afterwards.
    QCOMPARE(spaced(network.answer(request(0x1A, hex("04 07")))), spaced(EmulatedGateway::answer(2)));
    QCOMPARE(network.find(1, 7)->router, 0);
}

void tst_RadioNetwork::clearForgetsEveryDevice()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(4, 2, 4, 0x41, 0x01)));
    // Queued so that the last check means something: a record of a device that is gone must not
    // reach a later poll.
    network.queueRecord(1, 9, 0, 0x40, 0);
    ANSWER_IS(network, "C1 06 01 00 01 6E AB BF", statusOnly);
    QVERIFY(network.devices(1).isEmpty());
    QVERIFY(network.devices(4).isEmpty());
    QCOMPARE(network.pendingRecords(), 0);
}

void tst_RadioNetwork::clearTakesFlaggedRepeats()
{
    const char *const clear = "C1 06 01 00 01 6E AB BF";
    const char *const repeatedClear = "C1 06 01 80 01 6E 47 B3";
    const char *const notFinished = "C2 06 01 00 01 07 11 4D";
    RadioNetwork network;
    // Two answers of status 7 come before the clear is done, so it takes one plain request and two
    // flagged repeats.
    network.setClearRepeats(2);
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    ANSWER_IS(network, clear, notFinished);
    ANSWER_IS(network, repeatedClear, notFinished);
    // The devices are removed only with the final status 0 and are all still there while the clear
    // is under way.
    QVERIFY(network.find(1, 9));
    ANSWER_IS(network, repeatedClear, statusOnly);
    QVERIFY(!network.find(1, 9));

    // An unflagged clear is a new one: it takes its repeats again, even
    // after one broken off half way.
    ANSWER_IS(network, clear, notFinished);
    ANSWER_IS(network, clear, notFinished);
    // The count started over with the second unflagged request, so it takes two more flagged ones,
    // as after the first.
    ANSWER_IS(network, repeatedClear, notFinished);
    ANSWER_IS(network, repeatedClear, statusOnly);
}

// Two equal requests without the repeat flag are two restarts, and each is answered with the bare
// status.
void tst_RadioNetwork::restartIsCounted()
{
    RadioNetwork network;
    ANSWER_IS(network, "C1 06 01 00 01 6F 22 AE", statusOnly);
    ANSWER_IS(network, "C1 06 01 00 01 6F 22 AE", statusOnly);
    QCOMPARE(network.restarts(), 2);
}

void tst_RadioNetwork::writesChangeTheDevice()
{
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(2, 4, 5, 0x21, 0x01)));

    // Period byte 0x23 written, then read back.
    ANSWER_IS(network, "C1 06 01 00 03 0D 09 23 F5 11", statusOnly);
    ANSWER_IS(network, "C1 06 01 00 02 0C 09 26 3F", "C2 06 01 00 02 00 23 B0 B0");

    // Identification indication on: S3 bit 6.
    ANSWER_IS(network, "C1 06 01 00 03 07 09 01 9F 60", statusOnly);
    // The whole byte is compared, so the write may set this bit and no other.
    QCOMPARE(network.find(1, 9)->state.s3, quint8(RadioNetwork::S3IdentificationOn));

    // Class-2 operating mode 3 into S1 bits 7..4.
    ANSWER_IS(network, "C1 06 01 00 03 29 04 03 D5 E0", statusOnly);
    // Mode 3 in the high nibble is 30. The low nibble stays 0 as nothing else has set it.
    QCOMPARE(network.find(2, 4)->state.s1, quint8(0x30));

    // Writes report nothing by themselves.
    QCOMPARE(network.pendingRecords(), 0);
}

void tst_RadioNetwork::thresholdsAreKeptAndReported()
{
    RadioNetwork network;
    RadioNetwork::Device detector = RadioNetwork::device(1, 9, 3, 0x14, 0x31);
    detector.channelCount = 2;
    // Without this mark a threshold read gets only the status. It has to be set on each device
    // before it is added.
    detector.holdsThresholds = true;
    QVERIFY(network.addDevice(detector));
    RadioNetwork::Device sounder = RadioNetwork::device(2, 4, 5, 0x21, 0x01);
    sounder.holdsThresholds = true;
    QVERIFY(network.addDevice(sounder));
    RadioNetwork::Device analog = RadioNetwork::device(4, 6, 8, 0x41, 0x11);
    analog.holdsThresholds = true;
    QVERIFY(network.addDevice(analog));

    // Detection threshold codes per channel: code 2 until written.
    ANSWER_IS(network, "C1 06 01 00 02 12 09 A7 30", "C2 06 01 00 02 00 02 3B 80");
    // Channel 10 is the second channel of the same device. It keeps its own code: 5 is written
    // here and read back below, while channel 9 had answered 2.
    ANSWER_IS(network, "C1 06 01 00 03 13 0A 05 27 EA", statusOnly);
    ANSWER_IS(network, "C1 06 01 00 02 12 0A 3C 02", "C2 06 01 00 02 00 05 84 F4");

    // Phases of mode 3, written in hundreds of milliseconds in binary (15
    // and 5), reported in BCD.
    ANSWER_IS(network, "C1 06 01 00 05 33 04 03 0F 05 FA F2", statusOnly);
    // The 15 was written as 0F and comes back as 15 hex, its decimal digits; 5 looks the same both
    // ways.
    ANSWER_IS(network, "C1 06 01 00 03 32 04 03 E6 4C", "C2 06 01 00 03 00 15 05 5F 1C");
    // There are sixteen modes besides mode 0.
    ANSWER_IS(network, "C1 06 01 00 03 32 04 11 75 7F", parameterError);

    // Upper 25 and lower -10, as analog words.
    ANSWER_IS(network, "C1 06 01 00 06 93 06 00 25 80 10 7A D1", statusOnly);
    // One read returns both thresholds in the order they were written, upper then lower, with the
    // minus sign as 80 in the high byte of the second word.
    ANSWER_IS(network, "C1 06 01 00 02 92 06 9C 44", "C2 06 01 00 05 00 00 25 80 10 A8 A0");

    // The working time comes with the mode.
    ANSWER_IS(network, "C1 06 01 00 04 29 04 03 06 2A D4", statusOnly);
    QCOMPARE(int(network.find(2, 4)->workTime), 6);
    // The writes to channel 10, to the phases, to the analog thresholds and to the mode make four.
    // Reads are not counted, and each entry is the command with its data.
    QCOMPARE(network.takenWrites().size(), 4);
    QCOMPARE(network.takenWrites().first(), hex("13 0A 05"));
}

void tst_RadioNetwork::writesPutOffRefusedOrOutOfReach()
{
    // Turns coding on for channel 9, which shows as bit 3, 08, in S3. The test reads that bit to
    // see when the write has really been made.
    const char *const coding = "C1 06 01 00 03 19 09 01 11 F5";
    RadioNetwork network;
    QVERIFY(network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01)));
    QVERIFY(network.addDevice(RadioNetwork::device(0, 2, 4, 0x02, 0x02)));

    // Taken at the device's next session: two answers of status 7 with the
    // seconds left (261), then done.
    QVERIFY(network.setWriteDelay(1, 9, 2, 261));
    // 05 01 is 261, low byte first. Unlike a hand-over, both answers give the full time, and the
    // state must not change while the write is put off.
    ANSWER_IS(network, coding, "C2 06 01 00 03 07 05 01 EF 43");
    ANSWER_IS(network, coding, "C2 06 01 00 03 07 05 01 EF 43");
    QCOMPARE(int(network.find(1, 9)->state.s3 & 0x08), 0);
    ANSWER_IS(network, coding, statusOnly);
    QCOMPARE(int(network.find(1, 9)->state.s3 & 0x08), 0x08);
    // The request came three times but counts as one write, entered when the device took it.
    QCOMPARE(network.takenWrites(), QList<QByteArray>{hex("19 09 01")});

    // The delay is taken away first, so that the refusal below is the only thing that can stop the
    // write.
    QVERIFY(network.setWriteDelay(1, 9, 0, 0));
    QVERIFY(network.setWriteRefusal(1, 9, 3));
    ANSWER_IS(network, "C1 06 01 00 03 0D 09 23 F5 11", parameterError);
    // A refused write must leave the period as it was and not merely answer with an error.
    QVERIFY(network.find(1, 9)->periodByte() != 0x23);

    QVERIFY(network.setWriteRefusal(1, 9, 0));
    QVERIFY(network.setUnreachable(1, 9, true));
    // A device out of reach also gets status 7, but with 0 seconds left, so there is no time to
    // wait for.
    ANSWER_IS(network, "C1 06 01 00 03 0D 09 23 F5 11", "C2 06 01 00 03 07 00 00 DE 2C");
    // Reads are the gateway's business and still answered.
    ANSWER_IS(network, "C1 06 01 00 02 0C 09 26 3F", "C2 06 01 00 02 00 52 BE D2");

    // A system device's write is answered by its status alone.
    ANSWER_IS(network, "C1 06 01 00 04 7F 0D 02 23 CF B9", statusOnly);
    QCOMPARE(network.find(0, 2)->periodByte(), quint8(0x23));
    // No device has channel 10, so there is nothing to delay and the call returns false.
    QVERIFY(!network.setWriteDelay(1, 10, 1, 1));
}

void tst_RadioNetwork::addDeviceRejectsClashes()
{
    RadioNetwork network;
    RadioNetwork::Device wide = RadioNetwork::device(1, 3, 7, 0x12, 0x03);
    // The device covers channels 3 to 5, which makes 5 a clash further down although no device
    // starts there.
    wide.channelCount = 3;
    QVERIFY(network.addDevice(wide));
    QVERIFY(!network.addDevice(RadioNetwork::device(1, 5, 8, 0x11, 0x01)));  // inside the wide one
    QVERIFY(network.addDevice(RadioNetwork::device(2, 5, 8, 0x21, 0x01)));   // another class
    QVERIFY(!network.addDevice(RadioNetwork::device(1, 0, 9, 0x11, 0x01)));  // no channel 0
    QVERIFY(!network.addDevice(RadioNetwork::device(1, 125, 9, 0x11, 0x01))); // beyond the last
    QVERIFY(!network.addDevice(RadioNetwork::device(5, 1, 9, 0x51, 0x01)));  // no class 5
    // Channel 124 alone would be allowed, but with two channels the device would reach 125. The
    // end has to be checked as well as the start.
    RadioNetwork::Device tooWide = RadioNetwork::device(1, 124, 9, 0x11, 0x01);
    tooWide.channelCount = 2;
    QVERIFY(!network.addDevice(tooWide));
    QVERIFY(network.removeDevice(1, 4)); // by any of its channels
    // Removed by its middle channel, the device is gone from its first one too: it leaves as a
    // whole.
    QVERIFY(!network.find(1, 3));
}

// A script around the network's own can hold back answers to test a silent line. What it does not
// pass on never reaches the network and so changes nothing there.
void tst_RadioNetwork::wrappedScriptInjectsSilence()
{
    RadioNetwork network;
    network.queueRecord(1, 9, 0x01, 0x40, 0x00);
    bool silent = true;
    const EmulatedGateway::Script networkScript = network.script();
    // The flag is captured by reference, so switching it off later changes what the script does.
    const EmulatedGateway::Script script = [&](const EmulatedGateway::Request &request) {
        if (silent && request.command == 0x69)
            return QByteArray();
        return networkScript(request);
    };
    const EmulatedGateway::Request r = requestFrom(hex(poll));
    QVERIFY(script(r).isEmpty());
    QCOMPARE(network.pendingRecords(), 1); // a dropped poll takes no record
    silent = false;
    // The record held back by the silent poll comes with the next one, so a lost poll loses no
    // event.
    QCOMPARE(spaced(script(r)), spaced(hex("C2 06 01 00 07 00 00 01 09 01 40 00 F9 CF")));
    QCOMPARE(network.pendingRecords(), 0);
}

// The network is driven by direct calls without any widget, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_RadioNetwork)
#include "tst_radionetwork.moc"
