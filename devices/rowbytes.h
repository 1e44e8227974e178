#ifndef ROWBYTES_H
#define ROWBYTES_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAbstractItemModel;
class My_table;

// The byte form of one row of a class table: the bytes of a saved
// configuration record, of a re-bind of a saved row, and the two values of
// a period byte.
//
//   0  first channel of the device
//   1  network address (column 0)
//   2  class byte (class and version of column 4)
//   3  type byte (type of column 4)
//   4  period index (position of the column-6 text in the period texts);
//      absent when no period text contains it
//   5  sessions count (column 7)
//   6  the device's further channels, in row order
//
// A free row (gray column 0) gives the text "1,1,1,1,1,1,1,1".
QByteArray rowToBytes(int row, const QAbstractItemModel *model, const My_table *view,
                      const QStringList &periodTexts);

namespace RowBytes {

// Position of the first period text that contains the text, -1 when none.
int periodIndex(const QString &text, const QStringList &periodTexts);

// Class byte and type byte of a column-4 text "1  |  8\n 0x5": the class
// digit, the version and the type in hexadecimal. Parsed by its parts, so a
// two-digit version or a one-digit type reads as well as the usual ones.
struct ClassAndType {
    bool ok = false;
    quint8 classByte = 0;
    quint8 typeByte = 0;
};
ClassAndType classAndType(const QString &columnFour);

// Column 4 keeps the bytes it was written from under this role, beside its
// text: a text shows them, the bytes are what a saved configuration and a
// re-bind take.
constexpr int CodesRole = Qt::UserRole + 1;
// The column-4 text of a class byte and a type byte: "1  |  8\n 0x21".
QString classText(quint8 classByte, quint8 typeByte);
// Writes column 4 of the row: the text and the bytes.
void setClassAndType(QAbstractItemModel *model, int row, quint8 classByte, quint8 typeByte);
// The bytes of column 4 of the row: those it keeps while its text is still
// theirs, else those its text shows.
ClassAndType storedClassAndType(const QAbstractItemModel *model, int row);

} // namespace RowBytes

#endif // ROWBYTES_H
