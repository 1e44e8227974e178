#ifndef SAVEDFILE_H
#define SAVEDFILE_H

#include <QByteArray>
#include <QString>

class QIODevice;
class QSaveFile;

// The files the user keeps (a saved configuration, a journal export, a
// command file) are written beside the old one and put in its place only
// once every byte is known to be on the disk. With Qt 6.4 QSaveFile::commit()
// does not see a failure of the buffered rest it writes while closing: on a
// full disk it put the cut file over the old one and reported success. So
// the rest is flushed and checked first, and only then committed.
namespace SavedFile {

// Writes all of bytes to out. Empty when every byte went, the reason
// otherwise.
QString put(QIODevice &out, const QByteArray &bytes);

// Ends the writing of file, opened by the caller and written: flush, check,
// commit. On any failure, or when the caller passes a failure of its own
// (a read that broke off), the old file stays as it was and the new one is
// removed. Returns the reason of the failure, empty when the file is in
// place.
QString finish(QSaveFile &file, const QString &failure = QString());

// Writes bytes as the whole new content of path, the same way.
QString write(const QString &path, const QByteArray &bytes);

} // namespace SavedFile

#endif // SAVEDFILE_H
