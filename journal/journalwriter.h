#ifndef JOURNALWRITER_H
#define JOURNALWRITER_H

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include <array>
#include <atomic>
#include <deque>
#include <memory>

class QTimer;

// One journal record, its seven values in column order, as they are bound.
using JournalRow = std::array<QVariant, 7>;

// What the window's side of the journal and its writer share; every member
// is guarded by mutex, which is held only to hand rows and counts over and
// never across a statement, so that the window never waits for a commit.
// The writer takes all rows at once when it has none left of its own, and
// keeps them until they are committed (or found to be a duplicate), so
// their order is the order they were handed in, whatever failed in between.
struct JournalQueue
{
    QMutex mutex;
    QWaitCondition changed;
    // Handed in, not yet taken by the writer.
    std::deque<JournalRow> rows;
    // Taken by the writer and not yet reported written.
    qsizetype taken = 0;
    qsizetype limit = 100000;
    // A call to the writer is on its way; the next row need not post one.
    bool wakePosted = false;
    // The writer is at a job. True from the start: the first open counts.
    bool busy = true;
    bool open = false;
    // The writer's last attempt failed; the rows wait for the next one.
    bool failing = false;
    bool closing = false;
    qint64 written = 0;
    qint64 dropped = 0;
    // A failure the user has been told of and not yet told the end of,
    // with the counts at its start.
    bool episode = false;
    qint64 episodeWritten = 0;
    qint64 episodeDropped = 0;

    // Rows not yet in the journal.
    qsizetype kept() const { return qsizetype(rows.size()) + taken; }
    bool idle() const { return kept() == 0 && !busy; }
};

// A clear asked for by the window, which waits for its outcome a bounded
// time. A job that has not started when the window gives up is never run.
struct JournalClearJob
{
    enum State { Queued, Running, Done, Abandoned };
    std::atomic<int> state{Queued};
    QSemaphore done;
    QString error;
};

// What the writer knows of the file at its path. A journal replaced by
// another file (or deleted) under an open connection would take every
// later row into the old, unlinked file: the birth time tells a new file at
// the same path on the file systems that keep one; elsewhere only a missing
// file is seen. A file overwritten in place keeps its birth time, but its
// size or time of change moves without a commit of any connection.
struct JournalFileIdentity
{
    bool exists = false;
    QDateTime born;
    qint64 size = 0;
    QDateTime modified;

    static JournalFileIdentity of(const QString &path);
    bool sameFile(const JournalFileIdentity &other) const { return exists == other.exists && born == other.born; }
    bool sameContent(const JournalFileIdentity &other) const
    {
        return size == other.size && modified == other.modified;
    }
};

// Writes the journal's rows on its own thread and its own connection, so
// that neither a slow disk nor another program holding the journal ever
// holds the window. WAL with synchronous FULL: a committed row survives a
// power cut, and a reader works beside the writer. Each row is its own
// committed transaction; a row that cannot be written stays at the front
// of the queue and is tried again after a back-off, on a journal opened
// again if it had to be closed.
class JournalWriter : public QObject
{
    Q_OBJECT
public:
    // Back-off between failed attempts: doubled from first to last.
    static constexpr int firstRetryMs = 250;
    static constexpr int lastRetryMs = 2000;
    // How long a statement waits for another program's lock.
    static constexpr int busyTimeoutMs = 1000;

    JournalWriter(std::shared_ptr<JournalQueue> queue, const QString &path, const QString &connectionName);
    ~JournalWriter() override;

    // On the writer's thread, by queued calls only.
    void start();
    void drain();
    void clear(JournalClearJob *job);
    // The store's readers have let go of the file (after fileReplaced).
    void readersReleased();
    // Writes what is kept for at most msecs, closes the journal and ends
    // the thread.
    void finish(int msecs);

signals:
    // The first open's outcome; busy when another program held the journal.
    void firstOpen(bool ok, const QString &errorText, bool busy);
    void failed(const QString &reason);
    void restored(qint64 caughtUp, qint64 dropped);
    // The file at the path is no longer the one open, or no longer holds
    // what SQLite wrote: every reader must let go of it (and say so through
    // readersReleased) before the old file's WAL can be emptied or dropped.
    void fileReplaced();

private:
    enum class Outcome { Written, Duplicate, Failed, Busy, Replaced, Overwritten };

    QSqlError openJournal();
    QSqlError openConnection();
    bool sideFilesMadeWritable();
    QSqlError withReadOnlyFiles(const QSqlError &error) const;
    void closeJournal();
    bool ensureOpen(bool waitBackOff);
    Outcome writeRow(const JournalRow &row, QSqlError *error);
    bool keyRowExists(const JournalRow &row, QSqlError *error);
    Outcome runClear(QSqlError *error);
    Outcome checkFile();
    bool leaveReplacedFile();
    bool leaveOverwrittenFile();
    bool readersGone();
    void attemptFailed(const QString &reason, bool keepConnection);
    void attemptSucceeded();
    const JournalRow *nextRow();
    void rowDone();
    // Reports the rows written since the last report; the lock is held.
    void settle();
    void endJob();
    void tellFailure(const QString &reason);

    std::shared_ptr<JournalQueue> queue;
    // The rows taken from the queue, oldest first, and how many were
    // written since the queue was last told.
    std::deque<JournalRow> own;
    qsizetype written = 0;
    QString path;
    QString connectionName;
    QSqlDatabase db;
    QSqlQuery beginQuery;
    QSqlQuery insertQuery;
    QSqlQuery commitQuery;
    QSqlQuery rollbackQuery;
    QSqlQuery keyQuery;
    JournalFileIdentity identity;
    bool walMode = false;
    QVariant dataVersion;
    bool readersAsked = false;
    bool readersLetGo = false;
    QTimer *retryTimer = nullptr;
    QDeadlineTimer nextAttempt;
    int retryMs = 0;
};

#endif // JOURNALWRITER_H
