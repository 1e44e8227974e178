/*
 * Turns the raw bytes of gateway answers into plain values and display texts. A poll answer is
 * read in two parts, the state byte by gatewayState and the event records by pollRecords; the
 * other functions then interpret single fields of a record, which the caller picks by device
 * class. Nothing is kept between calls. Some texts come back translated through tr, others as
 * untranslated literals that the caller has to translate in the same "Monitor" context.
 */
#include "monitor/answerdecoding.h"

#include "devices/periodtext.h"
#include "link/frameview.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Monitor", text);
}

} // namespace

namespace Decode {

// Bits 7 and 0 together grade the noise, with bit 7 weighing more; the other flags are
// independent. For example, 0x4C gives noise 8, binding 3, lid 1, input1 5 and input2 6.
GatewayState gatewayState(quint8 s)
{
    GatewayState state;
    const bool high = s & 0x80;
    const bool low = s & 0x01;
    if (!high && !low) {
        state.noiseCode = 8;
        state.noiseText = QT_TRANSLATE_NOOP("Monitor", "Помеха отсутствует");
    } else if (!high && low) {
        state.noiseCode = 9;
        state.noiseText = QT_TRANSLATE_NOOP("Monitor", "Помеха слабая");
    } else if (high && !low) {
        state.noiseCode = 10;
        state.noiseText = QT_TRANSLATE_NOOP("Monitor", "Помеха средняя");
    } else {
        state.noiseCode = 11;
        state.noiseText = QT_TRANSLATE_NOOP("Monitor", "Помеха сильная");
    }
    state.binding = (s & 0x08) ? 3 : 2;
    state.lid = (s & 0x40) ? 1 : 0;
    state.input1 = (s & 0x04) ? 5 : 4;
    state.input2 = (s & 0x02) ? 7 : 6;
    return state;
}

// With 12 data bytes, 11 follow the state byte: records start at bytes 2 and 7, and byte 12 is
// left over. An answer without data makes available -1 and yields no records.
QVector<EventRecord> pollRecords(const FrameView &answer)
{
    QVector<EventRecord> records;
    // Data byte 1 is the gateway state; records follow from data byte 2.
    const int available = answer.dataCount() - 1;
    for (int offset = 0; offset + 5 <= available; offset += 5) {
        const int n = 2 + offset;
        EventRecord record;
        record.deviceClass = answer.data(n);
        record.channel = answer.data(n + 1);
        record.s1 = answer.data(n + 2);
        record.s2 = answer.data(n + 3);
        record.s3 = answer.data(n + 4);
        records.append(record);
    }
    return records;
}

QString BcdValue::text() const
{
    return (negative ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(value);
}

// Bit 7 of hi is the sign, which leaves three bits for the thousands digit. The value stays a
// magnitude: 0x82, 0x50 gives 250 with negative set, and text() shows "-250".
BcdValue bcdValue(quint8 hi, quint8 lo)
{
    BcdValue v;
    v.negative = hi & 0x80;
    v.value = ((hi >> 4) & 0x07) * 1000 + (hi & 0x0F) * 100 + ((lo >> 4) & 0x0F) * 10 + (lo & 0x0F);
    return v;
}

// Leading zeros are dropped: 0x0025 gives "25" and 0x8025 gives "-25".
QString class4Text(quint16 word)
{
    if (word & 0x8000)
        return QStringLiteral("-") + QString::number(word - 0x8000, 16);
    return QString::number(word, 16);
}

// Error codes come out of the same conversion as temperatures: 0xF919 reads as -7919. Check
// isClass4Value before taking the number as degrees.
int class4Number(quint16 word)
{
    // Digits above 9 make no decimal number: such a word counts as 0.
    bool ok = false;
    const int n = class4Text(word).toInt(&ok, 10);
    return ok ? n : 0;
}

bool isClass4Value(int number)
{
    return number >= -54 && number <= 124;
}

// Empty for a temperature as well as for an unlisted code, so an empty result alone does not mean
// a good reading.
QString class4ErrorText(int number)
{
    switch (number) {
    case -7919: return tr("Считанная температура не находиться в диапазоне от -55 до +125");
    case -7918: return tr("Ошибка конфигурации датчика");
    case -7917: return tr("Ошибка CRC");
    case -7916: return tr("Отключение датчика после преобразования");
    case -7915: return tr("Ошибка времени преобразования");
    case -7914: return tr("КЗ между двумя каналами");
    case -7913: return tr("КЗ между каналом и землей");
    case -7912: return tr("Не подключено питание датчика");
    case -7911: return tr("Не подключен датчик");
    case -7910: return tr("Reset");
    default: return QString();
    }
}

// The mask lets a caller pass the whole S1: 0x12 counts as 2. The literals are translation keys,
// so a trailing space is part of the key and has to stay.
const char *lineStateText(int value)
{
    switch (value & 0x03) {
    case 1: return QT_TRANSLATE_NOOP("Monitor", "Нарушение ");
    case 2: return QT_TRANSLATE_NOOP("Monitor", "КЗ");
    case 3: return QT_TRANSLATE_NOOP("Monitor", "Обрыв");
    default: return nullptr;
    }
}

// Codes 8 to 10 and 12 to 15 have no text of their own and share the default one.
const char *analogConditionText(int code)
{
    switch (code & 0x0F) {
    case 0: return nullptr;
    case 1: return QT_TRANSLATE_NOOP("Monitor", "Тревога по\nверхнему порогу ");
    case 2: return QT_TRANSLATE_NOOP("Monitor", "Тревога по\nнижнему порогу ");
    case 3: return QT_TRANSLATE_NOOP("Monitor", "Сброс датчика");
    case 4: return QT_TRANSLATE_NOOP("Monitor", "Обрыв");
    case 5: return QT_TRANSLATE_NOOP("Monitor", "Нет питания датчика");
    case 6: return QT_TRANSLATE_NOOP("Monitor", "Замыкание на общей");
    case 7: return QT_TRANSLATE_NOOP("Monitor", "Замыкание между каналами");
    case 11: return QT_TRANSLATE_NOOP("Monitor", "Считанная температура вне диапазона -55/+55");
    default: return QT_TRANSLATE_NOOP("Monitor", "Нет корректных данных");
    }
}

// Bits 0 to 3 stand for buttons 1 to 4 and bit 7 marks a long press. The whole byte is matched, so
// two buttons at once (0x03) count as unknown.
QString buttonText(quint8 s1)
{
    switch (s1) {
    case 0x00: return QString();
    case 0x01: return tr("Нажата кнопка 1(Тревога)");
    case 0x02: return tr("Нажата кнопка 2(Взять)");
    case 0x04: return tr("Нажата кнопка 3(Снять)");
    case 0x08: return tr("Нажата кнопка 4(Тест)");
    case 0x81: return tr("Длинное нажатие кнопки 1(Тревога)");
    case 0x82: return tr("Длинное нажатие кнопки 2(Взять)");
    case 0x84: return tr("Длинное нажатие кнопки 3(Снять)");
    case 0x88: return tr("Длинное нажатие кнопки 4(Тест)");
    default: return tr("Неизвестная кнопка");
    }
}

// The code is not masked here: the caller shifts it down first, so that S1 0x30 arrives as 3. A
// code without a name is shown as its number.
QString modeText(int code)
{
    switch (code) {
    case 0: return tr("выключено");
    case 1: return tr("включено");
    case 2: return tr("режим 0.5 Гц");
    case 3: return tr("режим 1 Гц");
    case 4: return tr("режим 2 Гц");
    case 5: return tr("режим 4 Гц");
    default: return QString::number(code);
    }
}

int periodSeconds(int code)
{
    switch (code) {
    case 1: return 10;
    case 2: return 15;
    case 3: return 30;
    case 4: return 60;
    case 5: return 300;
    case 6: return 600;
    default: return 0;
    }
}

// Relies on PeriodText::texts() listing the periods in code order from code 1: index 0 is 10
// seconds, index 3 is 60. Reordering that list would change the result without any error.
int periodTextSeconds(const QString &text)
{
    const int index = int(PeriodText::texts().indexOf(text));
    return index >= 0 ? periodSeconds(index + 1) : 0;
}

// Codes 0 to 3 pick a preset temperature; any other code is itself shown as the degrees.
QString thresholdTemperatureText(int code)
{
    int degrees = code;
    switch (code) {
    case 0: degrees = 3; break;
    case 1: degrees = 10; break;
    case 2: degrees = 25; break;
    case 3: degrees = 45; break;
    default: break;
    }
    return QString::number(degrees) + QChar(0x00B0);
}

// Each data byte belongs to the next set bit of the mask, in ascending order, and covers eight
// rows. Mask 0x05, 0x00 selects groups 0 and 2; data 0x01, 0x80 then gives rows 0 and 23.
bool occupiedRows(const QByteArray &groupMask, const QByteArray &data, QList<int> *rows)
{
    QList<int> groups;
    for (int byte = 0; byte < 2 && byte < groupMask.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            if (quint8(groupMask.at(byte)) & (1 << bit))
                groups.append(byte * 8 + bit);
        }
    }
    // Checked before rows is cleared, so on failure the caller's list stays as it was.
    if (groups.size() != data.size())
        return false;
    rows->clear();
    for (int i = 0; i < data.size(); ++i) {
        const quint8 bits = quint8(data.at(i));
        for (int k = 0; k < 8; ++k) {
            if (bits & (1 << k))
                rows->append(groups.at(i) * 8 + k);
        }
    }
    return true;
}

} // namespace Decode
