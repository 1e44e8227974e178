/*
 * Packs a table row into the byte string that a saved configuration record and a repeated bind
 * both take, and converts the class, version and type cell between text and two bytes.
 * setClassAndType puts both forms into one cell; storedClassAndType reads them back, preferring
 * the kept bytes and parsing the text when the two no longer agree. rowToBytes joins these codes
 * with the row's channels, address, period and sessions.
 */
#include "devices/rowbytes.h"

#include "devices/configcolumns.h"
#include "devices/my_table.h"
#include "devices/tablecells.h"

#include <QAbstractItemModel>

namespace RowBytes {

int periodIndex(const QString &text, const QStringList &periodTexts)
{
    // The match is by substring and the first hit wins: a text that is part of two entries gives
    // the earlier position.
    for (int i = 0; i < periodTexts.size(); ++i) {
        if (periodTexts.at(i).contains(text))
            return i;
    }
    return -1;
}

ClassAndType classAndType(const QString &columnFour)
{
    ClassAndType result;
    const int bar = columnFour.indexOf(QLatin1Char('|'));
    const int hex = columnFour.indexOf(QLatin1String("0x"));
    // A missing "0x" gives -1, which is below any bar position, so one comparison covers both a
    // missing and a misplaced type.
    if (bar < 0 || hex < bar)
        return result;
    bool classOk = false;
    bool versionOk = false;
    bool typeOk = false;
    const int deviceClass = columnFour.left(bar).trimmed().toInt(&classOk);
    const int version = columnFour.mid(bar + 1, hex - bar - 1).trimmed().toInt(&versionOk);
    const int type = columnFour.mid(hex + 2).trimmed().toInt(&typeOk, 16);
    if (!classOk || !versionOk || !typeOk)
        return result;
    result.ok = true;
    // Class 1 with version 8 packs to 0x18; each number keeps its low four bits, so 16 would come
    // out as 0.
    result.classByte = quint8(((deviceClass & 0x0F) << 4) | (version & 0x0F));
    result.typeByte = quint8(type & 0xFF);
    return result;
}

QString classText(quint8 classByte, quint8 typeByte)
{
    return QString::number(classByte >> 4) + QStringLiteral("  |  ") + QString::number(classByte & 0x0F)
           + QStringLiteral("\n 0x") + QString::number(typeByte, 16);
}

void setClassAndType(QAbstractItemModel *model, int row, quint8 classByte, quint8 typeByte)
{
    TableCells::setText(model, row, ConfigColumns::ClassVersionType, classText(classByte, typeByte));
    TableCells::setValue(model, row, ConfigColumns::ClassVersionType, (int(classByte) << 8) | typeByte, CodesRole);
}

ClassAndType storedClassAndType(const QAbstractItemModel *model, int row)
{
    const QString text = TableCells::text(model, row, ConfigColumns::ClassVersionType);
    const QVariant stored = TableCells::value(model, row, ConfigColumns::ClassVersionType, CodesRole);
    bool ok = false;
    const int codes = stored.toInt(&ok);
    // Only a value that fits two bytes is split: 0x1821 gives class byte 0x18 and type byte 0x21.
    if (stored.isValid() && ok && codes >= 0 && codes <= 0xFFFF) {
        const quint8 classByte = quint8(codes >> 8);
        const quint8 typeByte = quint8(codes & 0xFF);
        // A cleared or rewritten cell keeps the role of its former device.
        if (classText(classByte, typeByte) == text) {
            ClassAndType result;
            result.ok = true;
            result.classByte = classByte;
            result.typeByte = typeByte;
            return result;
        }
    }
    return classAndType(text);
}

} // namespace RowBytes

QByteArray rowToBytes(int row, const QAbstractItemModel *model, const My_table *view,
                      const QStringList &periodTexts)
{
    if (TableCells::hasBackground(model, row, ConfigColumns::Address, QColor(Qt::gray)))
        return QByteArrayLiteral("1,1,1,1,1,1,1,1");

    // Without a view the device counts as one channel, numbered from 1 by its row.
    const QByteArray channels = view ? view->channelsOfDevice(row) : QByteArray(1, char(row + 1));
    const RowBytes::ClassAndType codes = RowBytes::storedClassAndType(model, row);

    QByteArray bytes;
    bytes.append(channels.isEmpty() ? char(row + 1) : channels.at(0));
    bytes.append(char(TableCells::number(model, row, ConfigColumns::Address)));
    bytes.append(char(codes.classByte));
    bytes.append(char(codes.typeByte));
    const int index = RowBytes::periodIndex(TableCells::text(model, row, ConfigColumns::Period), periodTexts);
    // Leaving the index out moves the sessions count up to position 4, so a caller that needs
    // fixed positions checks the period first, as configRecords does.
    if (index >= 0)
        bytes.append(char(index));
    bytes.append(char(TableCells::number(model, row, ConfigColumns::Sessions)));
    bytes.append(channels.mid(1));
    return bytes;
}
