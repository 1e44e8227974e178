// The saved configuration file "a.conf" on any bytes.
//
// Checked: every record kept names a class table 1 to 4, a first channel
// and further channels 1 to 124 and a period index below 6; the skipped
// records are counted and at most the first ones kept; each kept record
// encodes to a record that reads back as itself, and all of them written
// one after another read back as the same list with nothing skipped; a
// skipped record's text for the user is never empty.
#include "devices/configfile.h"

#include "fuzzsupport.h"

namespace {

void checkRecord(const ConfigFile::Record &record)
{
    FUZZ_CHECK(record.tableClass >= ConfigFile::FirstClass && record.tableClass <= ConfigFile::LastClass);
    FUZZ_CHECK(record.periodIndex < ConfigFile::PeriodCount);
    FUZZ_CHECK(!record.channels.isEmpty());
    for (const char channel : record.channels)
        FUZZ_CHECK(quint8(channel) >= 1 && quint8(channel) <= ConfigFile::MaxChannel);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::startProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ConfigFile::Parsed parsed = ConfigFile::parse(bytes);

    FUZZ_CHECK(parsed.skippedCount >= parsed.skipped.size());
    FUZZ_CHECK(parsed.skipped.size() <= ConfigFile::MaxSkippedKept);
    // Every record takes at least its fixed part and terminator.
    FUZZ_CHECK(qsizetype(parsed.records.size()) * ConfigFile::MinRecordSize <= bytes.size());

    int previous = 0;
    for (const ConfigFile::Skipped &skipped : parsed.skipped) {
        FUZZ_CHECK(skipped.record > previous);
        previous = skipped.record;
        FUZZ_CHECK(skipped.offset >= 0 && skipped.offset < qMax<qint64>(bytes.size(), 1));
        FUZZ_CHECK(!ConfigFile::describe(skipped).isEmpty());
    }

    QByteArray written;
    for (const ConfigFile::Record &record : parsed.records) {
        checkRecord(record);
        const QByteArray encoded = ConfigFile::encode(record);
        FUZZ_CHECK(encoded == ConfigFile::encodeRecord(record.tableClass, ConfigFile::rowBytes(record)));
        const ConfigFile::Parsed again = ConfigFile::parse(encoded);
        FUZZ_CHECK(again.skippedCount == 0);
        FUZZ_CHECK(again.records.size() == 1 && again.records.first() == record);
        written += encoded;
    }
    const ConfigFile::Parsed all = ConfigFile::parse(written);
    FUZZ_CHECK(all.skippedCount == 0);
    FUZZ_CHECK(all.records == parsed.records);
    return 0;
}
