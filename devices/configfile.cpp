/*
 * Turns rows of the class tables into the byte records of the saved file and back. Writing goes
 * from encode through rowBytes to encodeRecord, which puts the class byte in front and the
 * terminator behind. Reading goes the other way: parse cuts the bytes at each terminator and hands
 * the piece to readRecord, which yields either a Record or a Skipped with its fault. A bad record
 * costs only itself, and describe words its fault for the user. No state is kept between calls.
 */
#include "devices/configfile.h"

#include <QCoreApplication>

namespace ConfigFile {

namespace {

// The array also holds the literal's closing zero byte, so its users pass the length 2 explicitly.
constexpr char Terminator[] = "\xFF\x0A";

bool validChannel(quint8 channel)
{
    return channel >= 1 && channel <= MaxChannel;
}

// The record without its terminator; false with the fault when it is none
// the tables can take.
bool readRecord(const QByteArray &bytes, Record &record, Skipped &skipped)
{
    // The piece comes without its two terminator bytes, so 9 - 2 = 7 bytes are the least; past
    // this check at(0) to at(6) are valid. The reported size counts the terminator again: a piece
    // of 5 bytes is reported as 7.
    if (bytes.size() < MinRecordSize - 2) {
        skipped.fault = Fault::Short;
        skipped.value = int(bytes.size()) + 2;
        return false;
    }
    auto at = [&bytes](int i) { return quint8(bytes.at(i)); };
    record.tableClass = at(0);
    if (record.tableClass < FirstClass || record.tableClass > LastClass) {
        skipped.fault = Fault::BadClass;
        skipped.value = record.tableClass;
        return false;
    }
    // The first channel stands apart from the others in the record; joined here, one loop checks
    // them all. With exactly 7 bytes mid(7) is empty and the first channel remains alone.
    record.channels = QByteArray(1, char(at(1))) + bytes.mid(7);
    for (const char channel : std::as_const(record.channels)) {
        if (!validChannel(quint8(channel))) {
            skipped.fault = Fault::BadChannel;
            skipped.value = quint8(channel);
            return false;
        }
    }
    record.address = at(2);
    record.classByte = at(3);
    record.typeByte = at(4);
    record.periodIndex = at(5);
    record.sessions = at(6);
    if (record.periodIndex >= PeriodCount) {
        skipped.fault = Fault::BadPeriod;
        skipped.value = record.periodIndex;
        return false;
    }
    return true;
}

} // namespace

QByteArray encodeRecord(int tableClass, const QByteArray &rowBytes)
{
    QByteArray record;
    record.reserve(rowBytes.size() + 3);
    record.append(char(tableClass));
    record.append(rowBytes);
    record.append(Terminator, 2);
    return record;
}

QByteArray rowBytes(const Record &record)
{
    QByteArray bytes;
    // The position must be filled even without a channel, or the address and all after it would
    // move up one byte.
    bytes.append(record.channels.isEmpty() ? char(0) : record.channels.at(0));
    bytes.append(char(record.address));
    bytes.append(char(record.classByte));
    bytes.append(char(record.typeByte));
    bytes.append(char(record.periodIndex));
    bytes.append(char(record.sessions));
    bytes.append(record.channels.mid(1));
    return bytes;
}

QByteArray encode(const Record &record)
{
    return encodeRecord(record.tableClass, rowBytes(record));
}

namespace {

void skip(Parsed &parsed, const Skipped &skipped)
{
    ++parsed.skippedCount;
    if (parsed.skipped.size() < MaxSkippedKept)
        parsed.skipped.append(skipped);
}

} // namespace

Parsed parse(const QByteArray &bytes)
{
    Parsed parsed;
    int number = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        ++number;
        const qsizetype end = bytes.indexOf(QByteArray::fromRawData(Terminator, 2), start);
        Skipped skipped;
        skipped.record = number;
        skipped.offset = start;
        if (end < 0) {
            skipped.fault = Fault::Unterminated;
            // Here the value is the number of bytes left over, capped to fit an int.
            skipped.value = int(qMin<qsizetype>(bytes.size() - start, 0x7FFFFFFF));
            skip(parsed, skipped);
            break;
        }
        Record record;
        if (readRecord(bytes.mid(start, end - start), record, skipped))
            parsed.records.append(record);
        else
            skip(parsed, skipped);
        // The next record starts behind both terminator bytes, so start grows in every round. A
        // file ending on a terminator leaves start equal to the size and ends the loop without a
        // fault.
        start = end + 2;
    }
    return parsed;
}

QString describe(const Skipped &skipped)
{
    auto tr = [](const char *text) { return QCoreApplication::translate("ConfigFile", text); };
    QString reason;
    switch (skipped.fault) {
    case Fault::Unterminated:
        reason = tr("файл обрывается внутри записи");
        break;
    case Fault::Short:
        reason = tr("запись короче %1 байт").arg(MinRecordSize);
        break;
    case Fault::BadClass:
        reason = tr("нет таблицы класса %1").arg(skipped.value);
        break;
    case Fault::BadChannel:
        reason = tr("недопустимый канал %1").arg(skipped.value);
        break;
    case Fault::BadPeriod:
        reason = tr("недопустимый период связи %1").arg(skipped.value);
        break;
    }
    return tr("Запись %1 (байт %2) пропущена: %3").arg(skipped.record).arg(skipped.offset).arg(reason);
}

} // namespace ConfigFile
