// The device-type list "codEP.txt" as the bind panel reads it, and the
// journal view's filter built from its lines.
//
// Input: one byte of filter choices (a class box each, the level box, the
// noise box, and whether the filter is built at all), one byte per class
// choosing its type, then the file's bytes.
//
// Checked: the entries are the file's lines without "//", each without its
// line end; what a class offers starts with the first entry and holds
// entries only; every entry's codes find a name; and the journal filter
// binds every device name as a value: its condition has one placeholder
// per value, prepares on the journal's table and never holds a name.
#include "devices/devicetypelist.h"
#include "journal/logwidget.h"
#include "tools/textfile.h"
#include "ui_logwidget.h"

#include "fuzzsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kListFile = QStringLiteral("codEP.txt");

void checkList(const DeviceTypeList &list, const QByteArray &bytes)
{
    const QStringList lines = TextFile::splitLines(TextFile::decode(bytes));
    FUZZ_CHECK(list.entries().size() <= lines.size());
    qsizetype next = 0;
    for (const QString &entry : list.entries()) {
        FUZZ_CHECK(!entry.contains(QLatin1String("//")));
        FUZZ_CHECK(!entry.contains(QLatin1Char('\n')));
        // In file order, each one a whole line.
        while (next < lines.size() && lines.at(next) != entry)
            ++next;
        FUZZ_CHECK(next < lines.size());
        ++next;

        const QString name = DeviceTypeList::deviceName(entry);
        FUZZ_CHECK(entry.startsWith(name));
        FUZZ_CHECK(name.size() < entry.size() || entry.isEmpty());
        const TypeCodes codes = DeviceTypeList::codes(entry);
        // The first entry with these codes answers for them.
        QString first;
        for (const QString &other : list.entries()) {
            const TypeCodes c = DeviceTypeList::codes(other);
            if (c.classByte == codes.classByte && c.typeByte == codes.typeByte) {
                first = DeviceTypeList::deviceName(other);
                break;
            }
        }
        FUZZ_CHECK(list.deviceNameByCode(codes.classByte, codes.typeByte) == first);
    }
    for (int deviceClass = -1; deviceClass <= 10; ++deviceClass) {
        const QStringList offered = list.entriesOfClass(deviceClass);
        FUZZ_CHECK(offered.isEmpty() == list.isEmpty());
        if (offered.isEmpty())
            continue;
        FUZZ_CHECK(offered.first() == list.entries().first());
        qsizetype places = 1;
        for (qsizetype i = 1; i < list.entries().size(); ++i)
            places += DeviceTypeList::classPlaces(list.entries().at(i), deviceClass);
        FUZZ_CHECK(offered.size() == places);
        for (const QString &entry : offered)
            FUZZ_CHECK(list.entries().contains(entry));
    }
}

// Ticks the class boxes, the level and the noise box by the bits of
// choices and picks a type of each class by a byte of picks.
JournalFilter filterOf(const QStringList &typeLines, quint8 choices, FuzzInput &picks, QStringList *names)
{
    logWidget view(typeLines, [] { return nullptr; }, nullptr);
    QCheckBox *const classBoxes[] = {view.ui->checkBox_0, view.ui->checkBox_1, view.ui->checkBox_2,
                                     view.ui->checkBox_3, view.ui->checkBox_4};
    QComboBox *const typeCombos[] = {nullptr, view.ui->comboBox_1, view.ui->comboBox_2, view.ui->comboBox_3,
                                     view.ui->comboBox_4};
    for (int deviceClass = 0; deviceClass <= 4; ++deviceClass) {
        classBoxes[deviceClass]->setChecked(choices & (1 << deviceClass));
        QComboBox *types = typeCombos[deviceClass];
        const quint8 pick = picks.byte();
        if (types && types->count() > 0) {
            types->setCurrentIndex(pick % types->count());
            if (names && classBoxes[deviceClass]->isChecked() && types->currentIndex() > 0)
                *names << DeviceTypeList::deviceName(types->currentText());
        }
    }
    view.ui->chckBx_lvl->setChecked(choices & 0x20);
    view.ui->chckBx_Noize->setChecked(choices & 0x40);
    return view.buildFilter();
}

// The characters of the filter's own texts: every condition the view can
// build from the boxes used here is made of them alone.
QString fixedCharacters()
{
    const QStringList lines = {QStringLiteral("a;x0000"), QStringLiteral("b;x0000"),
                               QStringLiteral("c;x1100 x2200 x3300 x4400")};
    const uint8_t picks[] = {0, 1, 1, 1, 1};
    FuzzInput typeChoice(picks, sizeof picks);
    QString all = filterOf(lines, 0x3F, typeChoice, nullptr).condition;
    FuzzInput none(picks, 0);
    all += filterOf(lines, 0x1F, none, nullptr).condition;
    return all;
}

void checkFilter(const QStringList &typeLines, quint8 choices, FuzzInput &picks)
{
    static const QString fixed = fixedCharacters();
    QStringList names;
    const JournalFilter filter = filterOf(typeLines, choices, picks, &names);
    FUZZ_CHECK(filter.condition.count(QLatin1Char('?')) == filter.values.size());
    // No name pasted into the statement: only the view's own characters.
    for (const QChar c : filter.condition)
        FUZZ_CHECK(fixed.contains(c));
    for (const QString &name : std::as_const(names))
        FUZZ_CHECK(filter.values.contains(name));


    static bool tableMade = false;
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("fuzz"))
                          ? QSqlDatabase::database(QStringLiteral("fuzz"))
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
    if (!tableMade) {
        db.setDatabaseName(QStringLiteral(":memory:"));
        FUZZ_CHECK(db.open());
        QSqlQuery make(db);
        FUZZ_CHECK(make.exec(QStringLiteral("CREATE TABLE log (name TEXT, netaddr INTEGER, channel INTEGER, "
                                            "class INTEGER, signal TEXT, time TEXT, level INTEGER)")));
        tableMade = true;
    }
    QSqlQuery select(db);
    FUZZ_CHECK(select.prepare(log_db::selectStatement(logWidget::viewColumns, filter)));
    for (const QVariant &value : filter.values)
        select.addBindValue(value);
    FUZZ_CHECK(select.exec());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::startProgram(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 choices = input.byte();
    FuzzInput picks(data + qMin<size_t>(size, 1), qMin<size_t>(size > 0 ? size - 1 : 0, 5));
    input.bytes(5);
    const QByteArray bytes = input.rest();

    QFile file(kListFile);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
    file.close();

    const DeviceTypeList list = DeviceTypeList::load(kListFile);
    checkList(list, bytes);
    // The journal view is slow to build: only when the input asks.
    if (choices & 0x80)
        checkFilter(list.entries(), choices, picks);
    return 0;
}
