#ifndef TEXTFILE_H
#define TEXTFILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text files the installation supplies beside the program (the
// device-type list, the console command lists) were written on Windows
// machines over many years: some in UTF-8, most in Windows-1251. Qt 6 has no
// Windows-1251 codec without Core5Compat, so the decoding lives here.
namespace TextFile {

// The whole file is UTF-8 when its bytes are valid UTF-8, Windows-1251
// otherwise; a UTF-8 byte order mark is dropped.
QString decode(const QByteArray &bytes);
QString decodeWindows1251(const QByteArray &bytes);

// Lines of a text, CR LF or LF ended, without their line ends. A line end at
// the very end of the text does not open one more (empty) line.
QStringList splitLines(const QString &text);

// The lines of a file, decoded as above. A file that cannot be opened gives
// no lines and *ok false.
QStringList readLines(const QString &path, bool *ok = nullptr);

} // namespace TextFile

#endif // TEXTFILE_H
