#ifndef CONFIGFILE_H
#define CONFIGFILE_H

#include <QByteArray>
#include <QString>
#include <QVector>

// The saved configuration file "a.conf": records without a header, one per
// saved table row,
//
//   0      device class of the table, 1 to 4
//   1      first channel of the device
//   2      network address
//   3      class byte (class and version)
//   4      type byte
//   5      period index, 0 to 5 (position in the session-period texts)
//   6      sessions count
//   7 ...  the device's further channels
//   n + 1  0xFF
//   n + 2  0x0A
//
// Bytes 1 to n are the row's bytes as rowToBytes gives them. A record may
// hold 0x0A among its data (channel 10): only the pair 0xFF 0x0A ends one.
// Plain functions over bytes: no file, no table, no widget.
namespace ConfigFile {

constexpr int FirstClass = 1;
constexpr int LastClass = 4;
constexpr int MaxChannel = 124;
constexpr int PeriodCount = 6;
// Class, six row bytes, terminator.
constexpr int MinRecordSize = 9;
// Far above what four tables of 124 rows can save (about 66 kB): a larger
// file is no configuration of this program.
constexpr qint64 MaxFileSize = 1024 * 1024;

struct Record {
    int tableClass = 0;
    quint8 address = 0;
    quint8 classByte = 0;
    quint8 typeByte = 0;
    quint8 periodIndex = 0;
    quint8 sessions = 0;
    // The first channel, then the further ones.
    QByteArray channels;

    bool operator==(const Record &other) const
    {
        return tableClass == other.tableClass && address == other.address && classByte == other.classByte
               && typeByte == other.typeByte && periodIndex == other.periodIndex && sessions == other.sessions
               && channels == other.channels;
    }
};

// One record from the table's class and the row's bytes.
QByteArray encodeRecord(int tableClass, const QByteArray &rowBytes);
// The row's bytes of a record, as rowToBytes gives them.
QByteArray rowBytes(const Record &record);
QByteArray encode(const Record &record);

enum class Fault {
    Unterminated, // the file ends inside the record
    Short,        // fewer bytes than the fixed part
    BadClass,     // no class table 1 to 4
    BadChannel,   // a channel 0 or above 124
    BadPeriod,    // a period index 6 or above
};

struct Skipped {
    int record = 0;     // 1-based, in file order
    qint64 offset = 0;  // of its first byte
    Fault fault = Fault::Short;
    int value = 0;      // the offending class, channel or period index
};

// Skipped records are counted all, but only the first ones are kept with
// their faults: a file of noise would otherwise give one entry per few bytes.
constexpr int MaxSkippedKept = 100;

struct Parsed {
    QVector<Record> records;
    QVector<Skipped> skipped;
    int skippedCount = 0;
};

// Every record of the file's bytes; an invalid one is skipped, the rest
// kept. Any bytes at all are safe to pass.
Parsed parse(const QByteArray &bytes);

// The text the user is shown for a skipped record.
QString describe(const Skipped &skipped);

} // namespace ConfigFile

#endif // CONFIGFILE_H
