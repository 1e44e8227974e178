#ifndef DEVICETYPELIST_H
#define DEVICETYPELIST_H

#include <QString>
#include <QStringList>

// Class byte and type byte by which the gateway reports a kind of device.
// The high digit of the class byte is the device class.
struct TypeCodes {
    quint8 classByte = 0;
    quint8 typeByte = 0;
};

// The device-type list "codEP.txt": one entry per line, the device name, ';',
// then a type code "x" + four hex digits ending the line, for example
// "Извещатель ИК;x1805". The file is the installation's; the program only
// reads it.
class DeviceTypeList
{
public:
    DeviceTypeList() = default;
    explicit DeviceTypeList(const QStringList &entries);

    // Every line of the file that holds no "//" is an entry, empty lines
    // included, in file order. A missing file gives an empty list.
    static DeviceTypeList load(const QString &path);

    const QStringList &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // What a type choice offers for a device class (or tab): the first entry
    // always, then every further entry once for each place where 'x' is
    // directly followed by the class digit.
    QStringList entriesOfClass(int deviceClass) const;

    // Name of the first entry that carries these codes; entries further down
    // with the same codes are never found.
    QString deviceNameByCode(quint8 classByte, quint8 typeByte) const;

    // The text before the last ';'; without ';' the entry less its last
    // character.
    static QString deviceName(const QString &entry);
    // The two hex digit pairs after the first 'x'; no 'x' gives 0 and 0, and
    // a pair that is not two hex digits gives 0.
    static TypeCodes codes(const QString &entry);
    // How many times 'x' is directly followed by the class digit.
    static int classPlaces(const QString &entry, int deviceClass);

    static QString notFoundText();

private:
    QStringList m_entries;
};

#endif // DEVICETYPELIST_H
