#ifndef JOURNALFILE_H
#define JOURNALFILE_H

#include <QString>

// Whether a file the user picks may become the journal. SQLite opens any
// file; a database whose table "log" is another program's would be taken,
// and every event after it lost there. So the file is looked at first,
// read only, and nothing in it changes unless it is taken.
namespace JournalFile {

// Why the file at path cannot be the journal; empty when it can: it is a
// journal (its table "log" has the journal's seven columns in their order),
// an SQLite database without a table "log" (the journal creates it), an
// empty file, or none (it is created empty).
QString refusal(const QString &path);

} // namespace JournalFile

#endif // JOURNALFILE_H
