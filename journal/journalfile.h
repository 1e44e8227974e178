#ifndef JOURNALFILE_H
#define JOURNALFILE_H

#include <QString>

// Whether a file the user picks may become the journal. SQLite opens any
// file; a database whose table "log" is another program's would be taken,
// and every event after it lost there. So the file is looked at first,
// read only, and nothing in it changes unless it is taken.
namespace JournalFile {

// Why the file at path cannot be the journal; empty when it can: it is a
// journal (its table "log" is defined as the journal's own: the seven
// columns in their order, of the journal's types, its key and no other
// constraint or trigger), an SQLite database without a table "log" (the
// journal creates it), an empty file, or none (it is created empty). What
// differs is named.
QString refusal(const QString &path);

// Whether writing a file at target writes the journal at journalPath or its
// "-wal" or "-shm" file: compared as the paths the file system resolves
// them to, symbolic links followed, whether or not the target exists yet.
bool isPartOfJournal(const QString &target, const QString &journalPath);

} // namespace JournalFile

#endif // JOURNALFILE_H
