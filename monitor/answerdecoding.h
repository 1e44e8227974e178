#ifndef ANSWERDECODING_H
#define ANSWERDECODING_H

#include <QList>
#include <QString>
#include <QVector>

class FrameView;

// What the gateway's answers mean, as plain values: no tables, no window.
namespace Decode {

// The gateway state byte of a poll answer, as the state codes the main
// window's panel shows, in the order they are reported.
struct GatewayState {
    int noiseCode = 8;     // 8 none, 9 weak, 10 medium, 11 strong
    // The noise as the event log names it, untranslated: the caller
    // translates it (every poll answer carries it).
    const char *noiseText = nullptr;
    int binding = 2;       // 2 no binding, 3 binding under way
    int lid = 0;           // 0 closed, 1 open
    int input1 = 4;        // 4 normal, 5 active
    int input2 = 6;        // 6 normal, 7 active
};
GatewayState gatewayState(quint8 state);

// One event record of a poll answer.
struct EventRecord {
    int deviceClass = 0;
    int channel = 0;
    quint8 s1 = 0;
    quint8 s2 = 0;
    quint8 s3 = 0;
};
// The whole five-byte records after the gateway state byte; a trailing
// fragment is no record.
QVector<EventRecord> pollRecords(const FrameView &answer);

// Analog value of classes 1 and 2: four BCD digits and a sign in hi, lo.
struct BcdValue {
    bool negative = false;
    int value = 0;
    QString text() const;   // "+250", "-125"
};
BcdValue bcdValue(quint8 hi, quint8 lo);

// Analog value of class 4: the word's hexadecimal digits, "-" and the
// digits of word - 0x8000 when bit 15 is set. The digits are BCD, so the
// text reads as a signed decimal number.
QString class4Text(quint16 word);
int class4Number(quint16 word);
// Text of a class-4 error code (a number outside -54..124), empty if none.
QString class4ErrorText(int number);
bool isClass4Value(int number);

// Line state of classes 0, 1 and 2 (S1 bits 1..0), untranslated: null for
// normal. Every event record carries one; the caller translates it.
const char *lineStateText(int value);
// Measurement condition of class 4 (S1 bits 3..0), untranslated: null for
// normal.
const char *analogConditionText(int code);
// Pressed button of class 3 (S1); empty for none.
QString buttonText(quint8 s1);
// Operating mode of a class-2 device (S1 bits 7..4).
QString modeText(int code);
// Seconds of a session-period code (1 to 6), 0 for any other.
int periodSeconds(int code);
// Seconds of a session-period text, "10 sec" to "10 min"; 0 for any other.
int periodTextSeconds(const QString &text);
// Detection threshold of a class-1 device as a temperature.
QString thresholdTemperatureText(int code);

// Rows (channel - 1) an occupancy answer reports, from the request's group
// mask and the answer's data bytes. False when the answer does not carry
// one byte per selected group.
bool occupiedRows(const QByteArray &groupMask, const QByteArray &data, QList<int> *rows);

} // namespace Decode

#endif // ANSWERDECODING_H
