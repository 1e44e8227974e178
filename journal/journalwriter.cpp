#include "journal/journalwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <iterator>

namespace {

// "if not exists": opening a journal that holds rows must keep them, and a
// failed create is then a real failure (not a database, unwritable), not the
// normal case of an existing table.
const char createTableStatement[] =
    "create table if not exists log (name varchar(50), netAddr int, channel int, class int, "
    "signal varchar(50), time DATETIME, level int, PRIMARY KEY(netAddr, channel, signal, time));";

// Ordered and date-filtered reads of a large journal scan without it. The
// primary key's index starts with netAddr and does not help there.
const char createIndexStatement[] = "create index if not exists log_time on log (time);";

// Writes nothing, yet fails on a journal that cannot be written: SQLite
// opens a read-only file read-only without a word, and a journal that
// exists already needs no create.
const char writeProbeStatement[] = "DELETE FROM log WHERE 0";

// A long catch-up leaves the writer now and then, so that a clear or the
// close asked meanwhile is not kept waiting behind thousands of rows.
constexpr int sliceMs = 50;

// SQLite's primary result codes; the driver reports the extended ones.
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;
constexpr int sqliteConstraint = 19;

bool isError(const QSqlError &error)
{
    return error.type() != QSqlError::NoError;
}

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xFF) : -1;
}

bool isBusy(const QSqlError &error)
{
    const int code = primaryCode(error);
    return code == sqliteBusy || code == sqliteLocked;
}

QString messageOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

JournalFileIdentity JournalFileIdentity::of(const QString &path)
{
    // The birth time first: its one statx answers the rest. It is asked for
    // every row twice, and costs a system call each time.
    const QFileInfo info(path);
    JournalFileIdentity identity;
    identity.born = info.birthTime();
    identity.size = info.size();
    identity.modified = info.lastModified();
    identity.exists = info.exists();
    if (!identity.exists)
        identity = JournalFileIdentity();
    return identity;
}

JournalWriter::JournalWriter(std::shared_ptr<JournalQueue> queue, const QString &path,
                             const QString &connectionName)
    : queue(std::move(queue))
    , path(path)
    , connectionName(connectionName)
{
    // A child, so that it moves to the writer's thread with the writer.
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    connect(retryTimer, &QTimer::timeout, this, &JournalWriter::drain);
}

JournalWriter::~JournalWriter() = default;

void JournalWriter::start()
{
    // Connections belong to the thread that adds them: this one is added,
    // used and removed on the writer's thread only.
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));

    const QSqlError error = openJournal();
    emit firstOpen(!isError(error), error.text(), isBusy(error));
    if (isError(error))
        attemptFailed(messageOf(error), false);
    else
        attemptSucceeded();
    endJob();
    drain();
}

QSqlError JournalWriter::openJournal()
{
    QSqlError error = openConnection();
    if (primaryCode(error) != sqliteReadOnly)
        return error;
    // A journal that was read-only leaves its -wal and -shm read-only too:
    // SQLite gives them the journal's mode, and a read-only connection does
    // not remove them. Made writable again, the journal would still open
    // read-only through its -shm, for the rest of the run: they get back
    // the write permission the journal has.
    if (sideFilesMadeWritable())
        error = openConnection();
    if (primaryCode(error) != sqliteReadOnly)
        return error;
    // The connections of this process share SQLite's index of the WAL as
    // the first of them opened it: read-only, while the -shm was. With the
    // journal writable, the readers let go of it, and the next attempt
    // opens it anew.
    if ((QFile::permissions(path) & QFile::WriteOwner) && QFileInfo::exists(path + QStringLiteral("-shm")))
        readersGone();
    return withReadOnlyFiles(error);
}

bool JournalWriter::sideFilesMadeWritable()
{
    const QFile::Permissions modeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                        | QFile::ExeOther;
    const QFile::Permissions wanted =
        QFile::permissions(path) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
    bool changed = false;
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (!QFileInfo::exists(side))
            continue;
        const QFile::Permissions mode = QFile::permissions(side) & modeBits;
        const QFile::Permissions missing = wanted & ~mode;
        if (missing && QFile::setPermissions(side, mode | missing))
            changed = true;
    }
    return changed;
}

QSqlError JournalWriter::withReadOnlyFiles(const QSqlError &error) const
{
    // Named, so that the user knows which files to make writable: the
    // journal itself, or a -wal or -shm whose mode could not be set.
    QStringList names;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QFileInfo file(path + QLatin1String(suffix));
        if (file.exists() && (!file.isWritable() || !(file.permissions() & QFile::WriteOwner)))
            names << QDir::toNativeSeparators(file.filePath());
    }
    if (names.isEmpty())
        return error;
    return QSqlError(error.driverText(),
                     tr("%1; только для чтения: %2").arg(messageOf(error), names.join(QStringLiteral(", "))),
                     error.type(), error.nativeErrorCode());
}

QSqlError JournalWriter::openConnection()
{
    // SQLite creates a missing file but not its folder, and a fresh install
    // has no log/. Should the folder not be made, the open below says why.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!db.open()) {
        const QSqlError error = db.lastError();
        db.close();
        return error;
    }

    QSqlError error;
    {
        QSqlQuery query(db);
        // A journal of an earlier run (rollback mode) is switched here. Held
        // by another program it is tried again later, so that it is not left
        // in rollback mode for the run; any other refusal leaves it in its
        // mode, and the probe below tells whether it can be written at all.
        walMode = false;
        if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            walMode = query.next() && query.value(0).toString() == QLatin1String("wal");
        else if (isBusy(query.lastError()))
            error = query.lastError();
        if (!isError(error)) {
            query.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            // SQLite opens any file and only finds out that it is no
            // database at the first statement, so the create is part of the
            // open. It fails before anything is written: such a file keeps
            // its bytes.
            if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")) || !query.exec(QLatin1String(createTableStatement))
                || !query.exec(QLatin1String(createIndexStatement)) || !query.exec(QLatin1String(writeProbeStatement))
                || !query.exec(QStringLiteral("COMMIT"))) {
                error = query.lastError();
                query.exec(QStringLiteral("ROLLBACK"));
            }
        }
    }
    if (!isError(error)) {
        // Prepared once for the connection's life: a row costs its binds and
        // three steps.
        beginQuery = QSqlQuery(db);
        insertQuery = QSqlQuery(db);
        commitQuery = QSqlQuery(db);
        rollbackQuery = QSqlQuery(db);
        keyQuery = QSqlQuery(db);
        if (!beginQuery.prepare(QStringLiteral("BEGIN IMMEDIATE")))
            error = beginQuery.lastError();
        else if (!insertQuery.prepare(QStringLiteral("insert into log values(?, ?, ?, ?, ?, ?, ?)")))
            error = insertQuery.lastError();
        else if (!commitQuery.prepare(QStringLiteral("COMMIT")))
            error = commitQuery.lastError();
        else if (!rollbackQuery.prepare(QStringLiteral("ROLLBACK")))
            error = rollbackQuery.lastError();
        else if (!keyQuery.prepare(QStringLiteral(
                     "SELECT 1 FROM log WHERE netAddr = ? AND channel = ? AND signal = ? AND time = ?")))
            error = keyQuery.lastError();
    }
    if (isError(error)) {
        closeJournal();
        return error;
    }
    identity = JournalFileIdentity::of(path);
    dataVersion = QVariant();
    {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA data_version")) && query.next())
            dataVersion = query.value(0);
    }
    readersAsked = false;
    readersLetGo = false;
    return QSqlError();
}

void JournalWriter::closeJournal()
{
    // Every statement goes before the connection closes; a query left
    // prepared would keep the file in use.
    beginQuery = QSqlQuery(db);
    insertQuery = QSqlQuery(db);
    commitQuery = QSqlQuery(db);
    rollbackQuery = QSqlQuery(db);
    keyQuery = QSqlQuery(db);
    if (db.isOpen())
        db.close();
    QMutexLocker lock(&queue->mutex);
    settle();
    queue->open = false;
}

bool JournalWriter::ensureOpen(bool waitBackOff)
{
    // Rows that come during the back-off wait for it too: a lock held by
    // another program costs the writer one busy wait per back-off, not one
    // per event.
    if (waitBackOff && !nextAttempt.hasExpired()) {
        if (!retryTimer->isActive())
            retryTimer->start(int(qMax<qint64>(1, nextAttempt.remainingTime())));
        return false;
    }
    if (db.isOpen())
        return true;
    const QSqlError error = openJournal();
    if (!isError(error))
        return true;
    attemptFailed(messageOf(error), false);
    return false;
}

JournalWriter::Outcome JournalWriter::writeRow(const JournalRow &row, QSqlError *error)
{
    const auto outcomeOf = [error](const QSqlError &e) {
        *error = e;
        return isBusy(e) ? Outcome::Busy : Outcome::Failed;
    };
    const Outcome file = checkFile();
    if (file != Outcome::Written)
        return file;
    if (!beginQuery.exec())
        return outcomeOf(beginQuery.lastError());
    for (int i = 0; i < int(row.size()); ++i)
        insertQuery.bindValue(i, row[i]);
    if (!insertQuery.exec()) {
        const QSqlError insertError = insertQuery.lastError();
        rollbackQuery.exec();
        // The same event of the same device within the same second: the
        // first one stands, and this one is done with. Only the key's row
        // found there says so: any other constraint (a journal made
        // elsewhere, a NOT NULL, a trigger's RAISE) refused a row that is
        // nowhere, and it is kept like any other that failed.
        if (primaryCode(insertError) == sqliteConstraint) {
            QSqlError lookError;
            if (keyRowExists(row, &lookError))
                return Outcome::Duplicate;
            if (isError(lookError))
                return outcomeOf(lookError);
        }
        return outcomeOf(insertError);
    }
    if (!commitQuery.exec()) {
        const QSqlError commitError = commitQuery.lastError();
        // A busy commit leaves the transaction open; most other failures
        // have rolled it back already, and this rollback then fails quietly.
        rollbackQuery.exec();
        return outcomeOf(commitError);
    }
    // A file replaced while the row was written may have taken it with the
    // old one; it is written again into the new one (a copy that did land
    // is kept out by the key). The commit may have folded the WAL back into
    // the file: its size and time are this connection's doing.
    const JournalFileIdentity now = JournalFileIdentity::of(path);
    if (!now.sameFile(identity))
        return Outcome::Replaced;
    identity = now;
    return Outcome::Written;
}

bool JournalWriter::keyRowExists(const JournalRow &row, QSqlError *error)
{
    // The key's columns: netAddr, channel, signal, time. A NULL in any of
    // them never collides, and "=" never finds it.
    static constexpr int keyColumns[] = {1, 2, 4, 5};
    for (int i = 0; i < int(std::size(keyColumns)); ++i)
        keyQuery.bindValue(i, row[keyColumns[i]]);
    if (!keyQuery.exec()) {
        *error = keyQuery.lastError();
        return false;
    }
    const bool found = keyQuery.next();
    keyQuery.finish();
    return found;
}

JournalWriter::Outcome JournalWriter::checkFile()
{
    const JournalFileIdentity now = JournalFileIdentity::of(path);
    if (!now.sameFile(identity))
        return Outcome::Replaced;
    // In WAL mode the file changes only when a WAL is folded back into it,
    // which follows a commit: this connection's, seen above, or another
    // one's, which SQLite counts in data_version. A change with neither was
    // written past SQLite (a copy over the file). In rollback mode SQLite
    // sees such a change itself.
    if (walMode && !now.sameContent(identity)) {
        QVariant version;
        {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA data_version")) && query.next())
                version = query.value(0);
        }
        if (version == dataVersion)
            return Outcome::Overwritten;
        dataVersion = version;
        identity = now;
    }
    return Outcome::Written;
}

bool JournalWriter::readersGone()
{
    if (readersLetGo)
        return true;
    if (!readersAsked) {
        readersAsked = true;
        emit fileReplaced();
    }
    return false;
}

void JournalWriter::readersReleased()
{
    if (!readersAsked)
        return;
    readersLetGo = true;
    nextAttempt = QDeadlineTimer();
    drain();
}

bool JournalWriter::leaveReplacedFile()
{
    const QString reason = tr("файл журнала заменён или удалён");
    tellFailure(reason);
    // The old file's WAL lies at the path the new file takes it from: left
    // with pages in it, SQLite would lay them over the new file when it is
    // opened. Emptied into the old file first, it is harmless. Readers still
    // in the old file would hold that up, and show what is gone.
    bool emptied = false;
    if (readersGone()) {
        QSqlQuery checkpoint(db);
        emptied = checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && checkpoint.next()
                  && checkpoint.value(0).toInt() == 0;
    }
    if (!emptied) {
        attemptFailed(reason, true);
        return false;
    }
    closeJournal();
    return true;
}

bool JournalWriter::leaveOverwrittenFile()
{
    const QString reason = tr("файл журнала перезаписан другой программой");
    tellFailure(reason);
    if (!readersGone()) {
        attemptFailed(reason, true);
        return false;
    }
    // The WAL holds pages of what the file was; laid over what it is now
    // they would leave it unreadable. It is dropped, not folded back: a
    // connection that closes while a read-only one still holds the file
    // leaves the WAL alone, and a read-only one cannot fold it back.
    const QString helperName = connectionName + QStringLiteral("-overwritten");
    {
        QSqlDatabase helper = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), helperName);
        helper.setDatabaseName(path);
        helper.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (helper.open()) {
            {
                QSqlQuery hold(helper);
                hold.exec(QStringLiteral("PRAGMA schema_version"));
            }
            closeJournal();
            helper.close();
        }
    }
    QSqlDatabase::removeDatabase(helperName);
    if (db.isOpen()) {
        attemptFailed(reason, true);
        return false;
    }
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    return true;
}

void JournalWriter::drain()
{
    {
        QMutexLocker lock(&queue->mutex);
        queue->wakePosted = false;
        if ((queue->rows.empty() && own.empty()) || queue->closing)
            return;
        queue->busy = true;
    }
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const JournalRow *row = nextRow();
        if (!row)
            break;
        if (!ensureOpen(true))
            break;
        QSqlError error;
        const Outcome outcome = writeRow(*row, &error);
        if (outcome == Outcome::Replaced || outcome == Outcome::Overwritten) {
            if (!(outcome == Outcome::Replaced ? leaveReplacedFile() : leaveOverwrittenFile()))
                break;
            continue;
        }
        if (outcome == Outcome::Failed || outcome == Outcome::Busy) {
            // Another program's lock passes; anything else may need the
            // file opened anew (made writable again, replaced, back from a
            // full disk).
            attemptFailed(messageOf(error), outcome == Outcome::Busy);
            break;
        }
        rowDone();
        if (slice.elapsed() >= sliceMs) {
            bool post = false;
            {
                QMutexLocker lock(&queue->mutex);
                settle();
                post = !queue->wakePosted;
                queue->wakePosted = true;
            }
            if (post)
                QMetaObject::invokeMethod(this, &JournalWriter::drain, Qt::QueuedConnection);
            break;
        }
    }
    endJob();
}

JournalWriter::Outcome JournalWriter::runClear(QSqlError *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *error = query.lastError();
        return Outcome::Failed;
    }
    if (!query.exec(QStringLiteral("DELETE FROM log")) || !query.exec(QStringLiteral("COMMIT"))) {
        *error = query.lastError();
        query.exec(QStringLiteral("ROLLBACK"));
        return Outcome::Failed;
    }
    return Outcome::Written;
}

void JournalWriter::clear(JournalClearJob *job)
{
    int expected = JournalClearJob::Queued;
    if (!job->state.compare_exchange_strong(expected, JournalClearJob::Running))
        return;
    {
        QMutexLocker lock(&queue->mutex);
        settle();
        queue->busy = true;
    }
    // The user asked: no back-off is waited for.
    QSqlError error;
    const Outcome file = db.isOpen() ? checkFile() : Outcome::Written;
    // The window waits for this clear, so its readers cannot let go now: a
    // clear then fails, and the rows' next attempt deals with the file.
    if (file == Outcome::Replaced && !leaveReplacedFile())
        error = QSqlError(QString(), tr("файл журнала заменён или удалён"), QSqlError::ConnectionError);
    else if (file == Outcome::Overwritten && !leaveOverwrittenFile())
        error = QSqlError(QString(), tr("файл журнала перезаписан другой программой"), QSqlError::ConnectionError);
    if (!isError(error) && !db.isOpen())
        error = openJournal();
    if (!isError(error) && runClear(&error) == Outcome::Written) {
        // What was still kept was logged before the clear, and goes with it.
        QMutexLocker lock(&queue->mutex);
        settle();
        queue->rows.clear();
        own.clear();
        queue->taken = 0;
    }
    if (!isError(error))
        attemptSucceeded();
    job->error = isError(error) ? messageOf(error) : QString();
    job->state = JournalClearJob::Done;
    job->done.release();
    endJob();
}

void JournalWriter::finish(int msecs)
{
    retryTimer->stop();
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        const JournalRow *row = nextRow();
        if (!row)
            break;
        if (deadline.hasExpired())
            break;
        // No statement may wait for a lock past the end of the close.
        const qint64 left = qMax<qint64>(1, deadline.remainingTime());
        const int wait = int(qMin<qint64>(busyTimeoutMs, left));
        bool ready = db.isOpen();
        if (!ready) {
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(wait));
            ready = !isError(openJournal());
        } else {
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(wait));
        }
        Outcome outcome = Outcome::Failed;
        QSqlError error;
        if (ready)
            outcome = writeRow(*row, &error);
        if (outcome == Outcome::Written || outcome == Outcome::Duplicate) {
            own.pop_front();
            ++written;
            continue;
        }
        if (outcome == Outcome::Replaced || outcome == Outcome::Overwritten) {
            // The store has closed its readers before it asked for this.
            readersAsked = true;
            readersLetGo = true;
            if (!(outcome == Outcome::Replaced ? leaveReplacedFile() : leaveOverwrittenFile()))
                closeJournal();
            continue;
        }
        if (ready && outcome == Outcome::Failed)
            closeJournal();
        QThread::msleep(ulong(qMin<qint64>(50, qMax<qint64>(1, deadline.remainingTime()))));
    }
    // The last connection to close folds the WAL back into the file and
    // removes the -wal and -shm files.
    retryTimer->stop();
    closeJournal();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    {
        QMutexLocker lock(&queue->mutex);
        settle();
        // What is left goes back to the queue ahead of what came after it,
        // for a journal that takes over from this one.
        queue->rows.insert(queue->rows.begin(), std::make_move_iterator(own.begin()),
                           std::make_move_iterator(own.end()));
        own.clear();
        queue->taken = 0;
        queue->busy = false;
        queue->changed.wakeAll();
    }
    thread()->quit();
}

void JournalWriter::attemptFailed(const QString &reason, bool keepConnection)
{
    if (!keepConnection)
        closeJournal();
    retryMs = retryMs == 0 ? firstRetryMs : qMin(retryMs * 2, lastRetryMs);
    nextAttempt.setRemainingTime(retryMs);
    retryTimer->start(retryMs);
    {
        QMutexLocker lock(&queue->mutex);
        settle();
        queue->failing = true;
        queue->open = false;
    }
    tellFailure(reason);
}

const JournalRow *JournalWriter::nextRow()
{
    if (own.empty()) {
        // The hand-over: every row waiting moves to the writer in one swap,
        // and the rows written so far are reported in the same turn of the
        // lock. A row stays the writer's until it is written.
        QMutexLocker lock(&queue->mutex);
        settle();
        own.swap(queue->rows);
        queue->taken = qsizetype(own.size());
    }
    return own.empty() ? nullptr : &own.front();
}

void JournalWriter::rowDone()
{
    retryMs = 0;
    nextAttempt = QDeadlineTimer();
    own.pop_front();
    ++written;
}

void JournalWriter::settle()
{
    // Called first wherever the writer takes the lock, so that what the
    // queue says follows the order things happened in: rows written before
    // a failure never report the journal open after it.
    if (written == 0)
        return;
    queue->written += written;
    queue->taken -= written;
    written = 0;
    queue->failing = false;
    queue->open = true;
}

void JournalWriter::attemptSucceeded()
{
    retryMs = 0;
    nextAttempt = QDeadlineTimer();
    QMutexLocker lock(&queue->mutex);
    settle();
    queue->failing = false;
    queue->open = true;
}

void JournalWriter::tellFailure(const QString &reason)
{
    {
        QMutexLocker lock(&queue->mutex);
        settle();
        if (queue->episode)
            return;
        queue->episode = true;
        queue->episodeWritten = queue->written;
        queue->episodeDropped = queue->dropped;
    }
    emit failed(reason);
}

void JournalWriter::endJob()
{
    bool over = false;
    qint64 caughtUp = 0;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&queue->mutex);
        settle();
        // Over once everything kept meanwhile is in the journal.
        if (queue->episode && queue->kept() == 0 && !queue->failing && queue->open) {
            queue->episode = false;
            over = true;
            caughtUp = queue->written - queue->episodeWritten;
            dropped = queue->dropped - queue->episodeDropped;
        }
    }
    // Told before the window may see the writer idle, so that whoever
    // waits for idle finds the report already posted.
    if (over)
        emit restored(caughtUp, dropped);
    QMutexLocker lock(&queue->mutex);
    settle();
    queue->busy = false;
    queue->changed.wakeAll();
}
