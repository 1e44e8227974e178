// The device-type list "codEP.txt" and the text file reader under it: files
// in UTF-8 and in Windows-1251 with either line end, comment and empty
// lines, the name and codes of an entry, what a class's type choice offers
// and the name lookup by codes. Fixture files are written byte by byte into
// a temporary folder; the list shipped with the program is checked as well.
#include "devices/devicetypelist.h"
#include "tools/textfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Windows-1251 bytes of a text made of ASCII and Russian letters.
QByteArray windows1251(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII, line ends included, passes unchanged. The letters from А (U+0410) to я (U+044F)
        // lie in one run in both codes, so А becomes 0xC0 and я becomes 0xFF. Ё and ё are outside
        // that run and need their own bytes; any other character turns into a question mark.
        if (u < 0x80)
            bytes.append(char(u));
        else if (u >= 0x0410 && u <= 0x044F)
            bytes.append(char(0xC0 + (u - 0x0410)));
        else if (u == 0x0401)
            bytes.append('\xA8');
        else if (u == 0x0451)
            bytes.append('\xB8');
        else
            bytes.append('?');
    }
    return bytes;
}

// Returns the path, or an empty string if the file could not be opened; callers check this before
// they read. The file lives as long as the caller's temporary folder.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("codEP.txt"));
    QFile file(path);
    // Opened without the text flag, so that Windows does not turn "\n" into "\r\n" and the line
    // ends under test reach the disk as given.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    // The bytes may still be buffered here. The QFile is closed when it goes out of scope on
    // return, so the file is complete before a test reads it.
    file.write(bytes);
    return path;
}

// The list has an entry without a code in first place and two names with the same code x1805;
// lookup_data() relies on both and on their order.
const QStringList lookupList = {
    QStringLiteral("Любой"),
    QStringLiteral("Извещатель ИК;x1805"),
    QStringLiteral("Извещатель ИК новый;x1805"),
    QStringLiteral("Оповещатель;x2101"),
    QStringLiteral("Брелок;x31F0"),
};

} // namespace

// Each test works on its own temporary folder or on lists in memory, so the slots share no state
// and can run alone or in another order.
class tst_DeviceTypes : public QObject
{
    Q_OBJECT
private slots:
    void readLines_data();
    void readLines();
    void windows1251Letters_data();
    void windows1251Letters();
    void missingFile();
    void loading_data();
    void loading();
    void entryParts_data();
    void entryParts();
    void classMembers_data();
    void classMembers();
    void lookup_data();
    void lookup();
    void shippedListIsWellFormed();
};

void tst_DeviceTypes::readLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // The same two lines are expected from six different files below: encoding, byte order mark
    // and line ends must leave no trace in the result.
    const QStringList two = {QStringLiteral("Любой"), QStringLiteral("Извещатель ИК;x1805")};
    QTest::newRow("utf-8, lf") << QStringLiteral("Любой\nИзвещатель ИК;x1805\n").toUtf8() << two;
    QTest::newRow("utf-8, cr lf") << QStringLiteral("Любой\r\nИзвещатель ИК;x1805\r\n").toUtf8() << two;
    QTest::newRow("utf-8 with byte order mark")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("Любой\r\nИзвещатель ИК;x1805\r\n").toUtf8() << two;
    QTest::newRow("windows-1251, cr lf") << windows1251(QStringLiteral("Любой\r\nИзвещатель ИК;x1805\r\n")) << two;
    QTest::newRow("windows-1251, lf") << windows1251(QStringLiteral("Любой\nИзвещатель ИК;x1805\n")) << two;
    // These bytes are written out by hand, so that an error in the windows1251() helper cannot
    // cancel out the same error in the reader.
    QTest::newRow("windows-1251, literal bytes")
        << QByteArray("\xCB\xFE\xE1\xEE\xE9\r\n\xC8\xCA;x1805") << QStringList{"Любой", "ИК;x1805"};
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\r\n") << QStringList{"a", "b", "c"};
    // A line holding nothing but a carriage return counts as empty too, so "a", two empty lines
    // and "b" come out.
    QTest::newRow("empty lines kept") << QByteArray("a\n\n\r\nb\n") << QStringList{"a", "", "", "b"};
    // A line end closes its line and does not open another one. Two line ends therefore give two
    // lines, "a" and an empty one, not three.
    QTest::newRow("empty last line") << QByteArray("a\r\n\r\n") << QStringList{"a", ""};
    QTest::newRow("no line end at the end") << QByteArray("a\r\nb") << QStringList{"a", "b"};
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList{""};
    // An empty file yields no lines but is still read successfully. The ok flag tells it apart
    // from a missing file.
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void tst_DeviceTypes::readLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, bytes);
    QVERIFY(!path.isEmpty());
    // Starts as false, so the check below fails unless the reader sets it. missingFile() starts
    // with true for the same reason.
    bool ok = false;
    QCOMPARE(TextFile::readLines(path, &ok), lines);
    QVERIFY(ok);
}

void tst_DeviceTypes::windows1251Letters_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QByteArray capitals, small;
    // The 32 capitals take the bytes 0xC0 to 0xDF, and each small letter lies 0x20 higher: А is
    // 0xC0 and а is 0xE0. One loop thus covers the whole upper quarter of the code page.
    for (int b = 0xC0; b <= 0xDF; ++b) {
        capitals.append(char(b));
        small.append(char(b + 0x20));
    }
    // None of these byte strings is valid UTF-8: the reader falls back to
    // Windows-1251 for them.
    QTest::newRow("capitals") << capitals << QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    QTest::newRow("small letters") << small << QStringLiteral("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    QTest::newRow("yo and numero sign") << QByteArray("\xA8\xB8\xB9") << QStringLiteral("Ёё№");
    QTest::newRow("quotes and dashes") << QByteArray("\xAB\xBB\x96\x97\x84\x93") << QStringLiteral("«»–—„“");
    QTest::newRow("ukrainian letters") << QByteArray("\xAA\xBA\xAF\xBF\xB2\xB3\xA5\xB4")
                                       << QStringLiteral("ЄєЇїІіҐґ");
    QTest::newRow("serbian letters") << QByteArray("\x80\x90\x8A\x9A\xA3\xBC") << QStringLiteral("ЂђЉљЈј");
    // In UTF-8 the byte 0xC8 opens a two-byte sequence and must be followed by a byte from 0x80 to
    // 0xBF. 0xCA is not one, so the whole text, ASCII part included, is read as Windows-1251.
    QTest::newRow("ascii kept") << QByteArray("\xC8\xCA;x1805 // 7") << QStringLiteral("ИК;x1805 // 7");
}

void tst_DeviceTypes::windows1251Letters()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextFile::decode(bytes), text);
}

void tst_DeviceTypes::missingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("codEP.txt"));

    bool ok = true;
    QVERIFY(TextFile::readLines(path, &ok).isEmpty());
    QVERIFY(!ok);

    // Loading has no error result of its own: a missing file simply gives an empty list, on which
    // every query must still work.
    const DeviceTypeList list = DeviceTypeList::load(path);
    QVERIFY(list.isEmpty());
    QVERIFY(list.entriesOfClass(1).isEmpty());
    QCOMPARE(list.deviceNameByCode(0x18, 0x05), QStringLiteral("No such device in list"));
    // In a list with an entry that has no code, 0 and 0 would find that entry, as lookup() shows.
    // Here there is nothing to find.
    QCOMPARE(list.deviceNameByCode(0, 0), QStringLiteral("No such device in list"));
}

void tst_DeviceTypes::loading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("entries");

    // The fourth line has a valid entry in front of its note. It is dropped as a whole, not
    // shortened to the part before the slashes.
    const QString withNotes = QStringLiteral("// Список типов\r\n"
                                             "Любой\r\n"
                                             "Извещатель ИК;x1805\r\n"
                                             "Старый ИК;x1804 // снят с производства\r\n"
                                             "Оповещатель;x2101\r\n"
                                             "// конец списка\r\n");
    const QStringList kept = {QStringLiteral("Любой"), QStringLiteral("Извещатель ИК;x1805"),
                              QStringLiteral("Оповещатель;x2101")};
    QTest::newRow("notes, utf-8") << withNotes.toUtf8() << kept;
    QTest::newRow("notes, windows-1251") << windows1251(withNotes) << kept;
    // Empty lines are not skipped, so an empty first line becomes the first entry, the one that
    // entriesOfClass() offers to every class.
    QTest::newRow("empty lines are entries")
        << QStringLiteral("\nИзвещатель ИК;x1805\n\nОповещатель;x2101\n").toUtf8()
        << QStringList{"", QStringLiteral("Извещатель ИК;x1805"), "", QStringLiteral("Оповещатель;x2101")};
    // Two slashes at any place drop the line, even inside an address such as the fourth one. A
    // single slash does not.
    QTest::newRow("slashes anywhere")
        << QByteArray("a//\n//\nb\nhttp://x1805\nc/d\n") << QStringList{"b", "c/d"};
    QTest::newRow("file order kept")
        << QByteArray("Z;x4101\nA;x1101\nM;x2101\n") << QStringList{"Z;x4101", "A;x1101", "M;x2101"};
}

void tst_DeviceTypes::loading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, entries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(DeviceTypeList::load(path).entries(), entries);
}

void tst_DeviceTypes::entryParts_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("classByte");
    QTest::addColumn<int>("typeByte");

    QTest::newRow("name and code") << "Извещатель ИК;x1805" << "Извещатель ИК" << 0x18 << 0x05;
    // The name runs up to the last semicolon, so it may contain semicolons itself.
    QTest::newRow("name before the last ;") << "Датчик; дверь;x1101" << "Датчик; дверь" << 0x11 << 0x01;
    // The code does not have to follow the semicolon directly; the Latin x marks where it begins.
    QTest::newRow("text between ; and code") << "Дымовой;вер.2 x1203" << "Дымовой" << 0x12 << 0x03;
    QTest::newRow("lower-case hex") << "Реле;x2a0f" << "Реле" << 0x2A << 0x0F;
    QTest::newRow("type byte above 7f") << "Брелок;x31F0" << "Брелок" << 0x31 << 0xF0;
    // The name contains the Cyrillic letter х, which looks like the mark but is another character.
    // The codes must come from x1702.
    QTest::newRow("cyrillic х is no code mark") << "Датчик охраны;x1702" << "Датчик охраны" << 0x17 << 0x02;
    // An entry without a semicolon gives its name short of the last character, and codes 0 and 0.
    // lookup() expects the same short name.
    QTest::newRow("no ;") << "Любой" << "Любо" << 0 << 0;
    QTest::newRow("no x") << "Любой;" << "Любой" << 0 << 0;
    QTest::newRow("empty entry") << "" << "" << 0 << 0;
    QTest::newRow("two digits only") << "ИК;x18" << "ИК" << 0x18 << 0;
    // The two bytes are read separately. "ZZ" makes the class 0, while "05" after it still counts.
    QTest::newRow("class not hex") << "ИК;xZZ05" << "ИК" << 0 << 0x05;
    // Qt's number conversion would take "+1" as 1. Both characters have to be hex digits here, so
    // the class byte becomes 0.
    QTest::newRow("sign is no digit") << "ИК;x+105" << "ИК" << 0 << 0x05;
}

void tst_DeviceTypes::entryParts()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(int, classByte);
    QFETCH(int, typeByte);

    QCOMPARE(DeviceTypeList::deviceName(entry), name);
    const TypeCodes codes = DeviceTypeList::codes(entry);
    // The codes are cast to int because the columns hold int and QCOMPARE wants the same type on
    // both sides.
    QCOMPARE(int(codes.classByte), classByte);
    QCOMPARE(int(codes.typeByte), typeByte);
}

void tst_DeviceTypes::classMembers_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QStringList>("offered");

    // An entry belongs to the class given by the digit right after an x: x1805 to class 1, x2101
    // to class 2. The entry with x14 and x1907 names class 1 at two places and is therefore
    // offered twice.
    const QStringList list = {
        "Любой", "Координатор;x0101", "ИК;x1805", "", "Реле;x2101", "Без кода;", "Двойной;x14/x1907",
        "Дымовой;x1203",
    };
    QTest::newRow("class 0") << list << 0 << QStringList{"Любой", "Координатор;x0101"};
    QTest::newRow("class 1, twice for two places")
        << list << 1 << QStringList{"Любой", "ИК;x1805", "Двойной;x14/x1907", "Двойной;x14/x1907", "Дымовой;x1203"};
    QTest::newRow("class 2") << list << 2 << QStringList{"Любой", "Реле;x2101"};
    // The first entry is offered whatever the class, so a class without entries of its own still
    // has one choice. The same holds for 5 and 6, which stand for tabs and not for device classes.
    QTest::newRow("class without entries") << list << 3 << QStringList{"Любой"};
    QTest::newRow("common table") << list << 5 << QStringList{"Любой"};
    QTest::newRow("device tree") << list << 6 << QStringList{"Любой"};
    // The first entry would also match class 1 by its code. It is taken for its position and not a
    // second time for its code.
    QTest::newRow("first entry once, whatever its code")
        << QStringList{"ИК;x1805", "Реле;x2101", "Дымовой;x1203"} << 1 << QStringList{"ИК;x1805", "Дымовой;x1203"};
    QTest::newRow("empty first entry") << QStringList{"", "ИК;x1805"} << 4 << QStringList{""};
    QTest::newRow("empty list") << QStringList() << 1 << QStringList();
}

void tst_DeviceTypes::classMembers()
{
    QFETCH(QStringList, entries);
    QFETCH(int, deviceClass);
    QFETCH(QStringList, offered);
    QCOMPARE(DeviceTypeList(entries).entriesOfClass(deviceClass), offered);
}

void tst_DeviceTypes::lookup_data()
{
    QTest::addColumn<int>("classByte");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<QString>("name");

    QTest::newRow("known codes") << 0x21 << 0x01 << "Оповещатель";
    // Two entries carry x1805, and the search ends at the first in file order.
    QTest::newRow("duplicate codes: first name") << 0x18 << 0x05 << "Извещатель ИК";
    QTest::newRow("type byte above 7f") << 0x31 << 0xF0 << "Брелок";
    QTest::newRow("unknown type") << 0x18 << 0x06 << "No such device in list";
    QTest::newRow("bytes swapped") << 0x05 << 0x18 << "No such device in list";
    // The entry without a code reads as 0 and 0, so a search for these codes finds it instead of
    // failing.
    QTest::newRow("no code counts as 0 0") << 0 << 0 << "Любо";
}

void tst_DeviceTypes::lookup()
{
    QFETCH(int, classByte);
    QFETCH(int, typeByte);
    QFETCH(QString, name);
    QCOMPARE(DeviceTypeList(lookupList).deviceNameByCode(quint8(classByte), quint8(typeByte)), name);
}

void tst_DeviceTypes::shippedListIsWellFormed()
{
    // The path is looked up relative to the sources. An empty result means the list was not found,
    // and the test then fails instead of checking nothing.
    const QString path = QFINDTESTDATA("../codEP.txt");
    QVERIFY2(!path.isEmpty(), "codEP.txt not found beside the sources");
    const DeviceTypeList list = DeviceTypeList::load(path);
    QVERIFY(!list.isEmpty());
    QCOMPARE(list.entries().first(), QStringLiteral("Любой"));

    // One counter per class 0 to 4. The form check in the loop admits just these digits after the
    // x, so the index cannot leave the array.
    int perClass[5] = {};
    QSet<int> codesSeen;
    // The name must not start with a semicolon and must not contain a Latin x, so the x of the
    // code is the only one in the entry. Exactly four characters follow, with hex letters in upper
    // case.
    const QRegularExpression entryForm(QStringLiteral("^[^x;][^x]*;x[0-4][0-9A-F]{3}$"));
    // Starts at 1, because the first entry "Любой" has no code and would not pass the form check.
    for (qsizetype i = 1; i < list.entries().size(); ++i) {
        const QString &entry = list.entries().at(i);
        QVERIFY2(entryForm.match(entry).hasMatch(), qPrintable(entry));
        const TypeCodes codes = DeviceTypeList::codes(entry);
        // The class is the upper half of the class byte: 0x18 gives 1.
        const int deviceClass = codes.classByte >> 4;
        QCOMPARE(DeviceTypeList::classPlaces(entry, deviceClass), 1);
        // Class and type are joined into one number, 0x18 and 0x05 into 0x1805, so a repeated pair
        // shows up. A repeated code would hide the later entry from deviceNameByCode().
        QVERIFY2(!codesSeen.contains(codes.classByte * 256 + codes.typeByte), qPrintable(entry));
        codesSeen.insert(codes.classByte * 256 + codes.typeByte);
        QCOMPARE(list.deviceNameByCode(codes.classByte, codes.typeByte), DeviceTypeList::deviceName(entry));
        ++perClass[deviceClass];
    }
    for (int c = 0; c < 5; ++c)
        QVERIFY2(perClass[c] >= 2, qPrintable(QStringLiteral("class %1").arg(c)));
}

// The list and the file reader use no widgets, so a main function without a GUI is enough and the
// test also runs where there is no display.
QTEST_GUILESS_MAIN(tst_DeviceTypes)
#include "tst_devicetypes.moc"
