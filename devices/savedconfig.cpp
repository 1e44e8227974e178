// Saved configurations: the bound devices of the class-1 to class-4 tables
// written to "a.conf" in the working folder, and read back into the tables
// as yellow rows, each to be bound again by the user. The byte layout is
// ConfigFile's; this file moves records between it and the tables.
#include "devices/sensorsbind.h"

#include "devices/configfile.h"
#include "devices/my_table.h"
#include "devices/periodtext.h"
#include "devices/rowbytes.h"
#include "devices/tablecells.h"
#include "tools/savedfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const char ConfigFileName[] = "a.conf";
// The first lines of a long list of skipped rows or records; the rest are
// counted.
constexpr int ShownProblems = 10;

QString problemList(const QStringList &lines, int count)
{
    // The remainder comes from count, not from the length of the list: for 14 problems ten lines
    // appear and the tail says 4.
    QString text = lines.mid(0, ShownProblems).join(QLatin1Char('\n'));
    if (count > ShownProblems)
        text += QLatin1Char('\n') + SensorsBind::tr("… и ещё %1").arg(count - ShownProblems);
    return text;
}

} // namespace

void SensorsBind::showFileError(const QString &reason)
{
    QMessageBox box(QMessageBox::Critical, tr("Err file"), tr("err open file"), QMessageBox::Yes, this);
    // The file name is relative, so the absolute path shown tells the user which working folder
    // was meant.
    box.setInformativeText(QDir::toNativeSeparators(QFileInfo(QString::fromLatin1(ConfigFileName)).absoluteFilePath())
                           + QLatin1Char('\n') + reason);
    box.exec();
}

QByteArray SensorsBind::saveConf(QStandardItemModel *model, My_table *view)
{
    return configRecords(model, view, nullptr);
}

QByteArray SensorsBind::configRecords(QStandardItemModel *model, My_table *view, QStringList *skipped) const
{
    int tableClass = -1;
    // The class number is found by the model's address among tableModels; a model from elsewhere
    // matches none of them and yields no records.
    for (int k = ConfigFile::FirstClass; k <= ConfigFile::LastClass; ++k) {
        if (model == &tableModels[k])
            tableClass = k;
    }
    QByteArray records;
    if (tableClass < 0)
        return records;
    for (int row = 0; row < model->rowCount(); ++row) {
        // White marks a bound device here; free gray rows and yellow rows still waiting to be
        // bound again are passed over.
        if (!TableCells::hasBackground(model, row, ConfigColumns::Address, QColor(Qt::white)))
            continue;
        // A row whose period or codes cannot be read would give a record
        // that reads back as another device: it is left out and named.
        const bool periodKnown = RowBytes::periodIndex(TableCells::text(model, row, ConfigColumns::Period),
                                                       periodTexts) >= 0;
        if (!periodKnown || !RowBytes::storedClassAndType(model, row).ok) {
            if (skipped)
                skipped->append(tr("Класс %1, канал %2: период связи или тип устройства не прочитан")
                                    .arg(tableClass)
                                    .arg(row + 1));
            continue;
        }
        records.append(ConfigFile::encodeRecord(tableClass, rowToBytes(row, model, view, periodTexts)));
    }
    return records;
}

void SensorsBind::saveConfig()
{
    QByteArray buffer;
    QStringList skipped;
    for (int k = ConfigFile::FirstClass; k <= ConfigFile::LastClass; ++k)
        buffer.append(configRecords(&tableModels[k], tableView(k), &skipped));

    // Written beside the old file and put in its place only when whole: a
    // save that fails leaves the configuration saved before.
    const QString failure = SavedFile::write(QString::fromLatin1(ConfigFileName), buffer);
    // A failed save ends here: a list of skipped rows would mean nothing for a file that was not
    // written.
    if (!failure.isEmpty()) {
        showFileError(failure);
        return;
    }
    if (!skipped.isEmpty()) {
        QMessageBox::warning(this, tr("Сохранение конфигурации"),
                             tr("Не сохранены:") + QLatin1Char('\n') + problemList(skipped, int(skipped.size())));
    }
}

void SensorsBind::openConfig()
{
    QFile file(QString::fromLatin1(ConfigFileName));
    if (!file.open(QIODevice::ReadOnly)) {
        showFileError(file.errorString());
        return;
    }
    // The size is tested before anything is read, so an oversized file is refused without loading
    // it and the tables stay as they are.
    if (file.size() > ConfigFile::MaxFileSize) {
        QMessageBox::warning(this, tr("Загрузка конфигурации"),
                             tr("Файл %1 (%2 байт) не является сохранённой конфигурацией: не загружен")
                                 .arg(QString::fromLatin1(ConfigFileName))
                                 .arg(file.size()));
        return;
    }
    // The read has its own bound because the file can grow after the size test; the one byte
    // beyond the limit keeps an excess visible to the parser.
    const ConfigFile::Parsed parsed = ConfigFile::parse(file.read(ConfigFile::MaxFileSize + 1));
    // Records that were read reach the tables even when others were skipped; if two of one class
    // name the same channel, the later one overwrites the row.
    for (const ConfigFile::Record &record : parsed.records)
        loadConfRecord(record);

    if (parsed.skippedCount > 0) {
        QStringList lines;
        for (const ConfigFile::Skipped &s : parsed.skipped)
            lines << ConfigFile::describe(s);
        QMessageBox::warning(this, tr("Загрузка конфигурации"),
                             tr("Загружено записей: %1, пропущено: %2").arg(parsed.records.size()).arg(parsed.skippedCount)
                                 + QLatin1Char('\n') + problemList(lines, parsed.skippedCount));
    } else if (parsed.records.isEmpty()) {
        // Reached only when nothing was skipped either; a file whose records were all skipped gets
        // the warning above, with a loaded count of 0.
        QMessageBox::information(this, tr("Загрузка конфигурации"),
                                 tr("В файле %1 нет сохранённых устройств").arg(QString::fromLatin1(ConfigFileName)));
    }
}

void SensorsBind::loadConfRecord(const ConfigFile::Record &record)
{
    if (record.tableClass < ConfigFile::FirstClass || record.tableClass > ConfigFile::LastClass)
        return;
    QStandardItemModel *model = &tableModels[record.tableClass];
    for (const char channel : record.channels) {
        // char may be signed, so the cast comes before the subtraction: byte 0x80 is channel 128
        // and row 127, while channel 0 gives -1, which is no row.
        const int row = quint8(channel) - 1;
        if (!TableCells::contains(model, row, ConfigColumns::Address))
            continue;
        for (int c = 0; c < model->columnCount(); ++c)
            TableCells::setBackground(model, row, c, QColor(Qt::yellow));
        // Each channel's row gets the whole record, so a device on channels 3 and 4 fills rows 2
        // and 3 alike.
        fillSavedRow(record, row);
    }
}

void SensorsBind::fillSavedRow(const ConfigFile::Record &record, int row)
{
    QStandardItemModel *model = &tableModels[record.tableClass];
    TableCells::setText(model, row, ConfigColumns::Name, deviceNameByCode(record.classByte, record.typeByte));
    // Written through setClassAndType so that the bytes are kept beside the text and
    // storedClassAndType returns the record's exact codes.
    RowBytes::setClassAndType(model, row, record.classByte, record.typeByte);
    TableCells::setValue(model, row, ConfigColumns::Address, int(record.address));
    // Interface devices end here, and their sessions, period and control period cells keep what
    // they held.
    if (record.tableClass == DeviceClass::Interface)
        return;

    TableCells::setValue(model, row, ConfigColumns::Sessions, int(record.sessions));
    const QString period = periodTexts.value(record.periodIndex);
    TableCells::setText(model, row, ConfigColumns::Period, period);
    // Periods from "1 min" on count in minutes.
    const int control = PeriodText::number(period) * (record.sessions + 1);
    // A period number of 5 with sessions 2 gives 5 * 3 = 15; period index 2 labels it sec and
    // index 3 min, with no conversion between the units.
    TableCells::setText(model, row, ConfigColumns::ControlPeriod,
                        QString::number(control) + (record.periodIndex >= 3 ? tr(" min") : tr(" sec")));
}

bool SensorsBind::isSavedRow(int table, int row) const
{
    if (table < ConfigFile::FirstClass || table > ConfigFile::LastClass)
        return false;
    const QStandardItemModel *model = &tableModels[table];
    // The yellow set by loadConfRecord is not enough by itself: rowToBytes needs readable codes
    // and a known period to give a row with its period index in place.
    return TableCells::hasBackground(model, row, ConfigColumns::Address, QColor(Qt::yellow))
           && RowBytes::storedClassAndType(model, row).ok
           && RowBytes::periodIndex(TableCells::text(model, row, ConfigColumns::Period), periodTexts) >= 0;
}
