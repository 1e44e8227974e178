/*
 * Holds the device type list as text lines and answers which types a class offers and what a code
 * pair is called. load drops the lines with notes; the rest stay unparsed, and each question reads
 * them anew through codes, classPlaces and deviceName. The order of the lines matters: the first
 * entry is offered for every class, and the first matching code gives the name.
 */
#include "devices/devicetypelist.h"

#include "tools/textfile.h"

#include <QCoreApplication>

namespace {

const QLatin1Char codeMark('x');

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// "1A" gives 1 * 16 + 10 = 26. A missing or malformed pair gives 0, the same as a real "00".
quint8 hexPair(QStringView digits)
{
    if (digits.size() != 2)
        return 0;
    const int high = hexDigit(digits.at(0));
    const int low = hexDigit(digits.at(1));
    if (high < 0 || low < 0)
        return 0;
    return quint8(high * 16 + low);
}

} // namespace

DeviceTypeList::DeviceTypeList(const QStringList &entries)
    : m_entries(entries)
{
}

DeviceTypeList DeviceTypeList::load(const QString &path)
{
    QStringList entries;
    const QStringList lines = TextFile::readLines(path);
    for (const QString &line : lines) {
        // A note may also follow an entry on its line; the whole line goes.
        if (!line.contains(QLatin1String("//")))
            entries.append(line);
    }
    return DeviceTypeList(entries);
}

QStringList DeviceTypeList::entriesOfClass(int deviceClass) const
{
    QStringList offered;
    if (m_entries.isEmpty())
        return offered;
    offered.append(m_entries.first());
    for (qsizetype i = 1; i < m_entries.size(); ++i) {
        // An entry appears once for each of its places in the class, so one with two places is
        // offered twice.
        for (int n = classPlaces(m_entries.at(i), deviceClass); n > 0; --n)
            offered.append(m_entries.at(i));
    }
    return offered;
}

QString DeviceTypeList::deviceNameByCode(quint8 classByte, quint8 typeByte) const
{
    for (const QString &entry : m_entries) {
        const TypeCodes c = codes(entry);
        if (c.classByte == classByte && c.typeByte == typeByte)
            return deviceName(entry);
    }
    return notFoundText();
}

QString DeviceTypeList::deviceName(const QString &entry)
{
    // The last semicolon ends the name, so a name may itself contain semicolons. Without one, just
    // the final character is cut off.
    const qsizetype semicolon = entry.lastIndexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return entry.left(entry.size() - 1);
    return entry.left(semicolon);
}

TypeCodes DeviceTypeList::codes(const QString &entry)
{
    TypeCodes c;
    const qsizetype mark = entry.indexOf(codeMark);
    if (mark < 0)
        return c;
    // In "Name;x12A0" the class byte is 0x12 and the type byte 0xA0.
    const QStringView digits = QStringView(entry).mid(mark + 1);
    c.classByte = hexPair(digits.left(2));
    c.typeByte = hexPair(digits.mid(2, 2));
    return c;
}

int DeviceTypeList::classPlaces(const QString &entry, int deviceClass)
{
    // The class must be a single digit, since it is added to the character 0 to form the search
    // text: class 2 looks for "x2".
    if (deviceClass < 0 || deviceClass > 9)
        return 0;
    const QString place = QString(codeMark) + QChar(u'0' + deviceClass);
    return int(entry.count(place));
}

QString DeviceTypeList::notFoundText()
{
    return QCoreApplication::translate("DeviceTypeList", "No such device in list");
}
