#ifndef LOG_DB_H
#define LOG_DB_H

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>

#include "journal/heldwake.h"
#include "journal/journalwriter.h"
#include "link/joinedthread.h"
#include "link/localclock.h"

class QDateTime;
class QSqlQueryModel;
class QTableView;
struct sqlite3_stmt;

// The journal view's filter as the store takes it. The condition is built
// from fixed column names with positional "?" placeholders (empty: every
// row); the values are bound to them in order and never pasted into SQL.
struct JournalFilter
{
    QString condition;
    QVariantList values;
};

// One row of readRecords, valid during the call it is handed to. Each value
// comes as Qt's SQLite driver gives it: an integer as a qlonglong, a real as
// a double, a text as a QString, a BLOB as its bytes, NULL as a null value.
class JournalRecord
{
public:
    QVariant value(int column) const;
    // A BLOB's bytes as SQLite holds them, valid until the next row; false
    // for any other value.
    bool blob(int column, QByteArrayView *bytes) const;

private:
    friend class log_db;
    explicit JournalRecord(sqlite3_stmt *statement)
        : statement(statement)
    {
    }
    sqlite3_stmt *statement;
};

// The event journal: table "log" of one SQLite file. Rows are handed to a
// writer on a thread of its own (JournalWriter) and committed there, one
// transaction per row; selects run here on read-only connections of their
// own beside it. A row that cannot be written is kept, in order, and
// written when the journal can be written again; the user is told of the
// failure once and of its end once (writeFailed, writeRestored).
class log_db : public QObject
{
    Q_OBJECT
public:
    // Format of the time column. Fixed width, year to second, so that text
    // order is time order; the view's date range compares against it too.
    static constexpr const char timeFormat[] = "yyyy-MM-dd hh:mm:ss";
    static QString timeText(const QDateTime &time);

    // How long closing may spend writing what is still kept.
    static constexpr int closingMs = 3000;
    // How long a clear may hold the window while the writer gets to it.
    static constexpr int clearWaitMs = 5000;

    // Opens the journal on the writer's thread. The critical "Error" box
    // comes up when the file cannot be opened, written or is not a
    // database (not for a journal another program holds); such a file is
    // left as it is, and opened again when rows wait for it.
    explicit log_db(const QString &path, QObject *parent = nullptr);
    ~log_db() override;

    // Hands one event to the writer; a level below 1 (the default: none) is
    // stored as NULL. The time is stored as timeText(time). A duplicate of
    // an event within the same second is not stored. False when the journal
    // cannot be written at the moment (the row is kept and written later)
    // or when too many rows are kept already (the row is dropped and
    // counted).
    bool addRecord(const QString &name, int netAddr, int channel, int deviceClass,
                   const QString &signal, const QDateTime &time, int level = -1);
    // The same for an event that has no device, channel or class: a null
    // value is stored as NULL.
    bool addRecord(const QString &name, const QVariant &netAddr, const QVariant &channel,
                   const QVariant &deviceClass, const QString &signal, const QDateTime &time,
                   int level = -1);

    // Deletes every row, those still kept included. Empty text on success,
    // otherwise SQLite's message. Waits for the writer clearWaitMs at most.
    QString clearRecords();

    // Selects "SELECT " + columns + "FROM log ..." ordered by time into a
    // read-only model on view: the one the store set on it before, with its
    // reader connection still open, else a new one, which replaces (and
    // deletes, when the store made it) the view's previous model. The model
    // is a child of view; the store deletes every model it made when it goes
    // away (they read through its connections).
    // Shows what the writer has committed. A failed select leaves an empty
    // model and emits databaseError.
    void showRecords(QTableView *view, const QString &columns, const JournalFilter &filter);

    // The select of showRecords and readRecords: "SELECT " + columns +
    // "FROM log", the filter's condition, ordered by time.
    static QString selectStatement(const QString &columns, const JournalFilter &filter);

    // Runs the statement showRecords runs, forward only, on a read-only
    // connection of its own, and hands take every row as SQLite gives it:
    // nothing is kept, so a journal of any length costs the memory of one
    // row. take returns false to stop. Returns the error that ended the
    // reading, if any (a stop asked by take is none). It reads through
    // SQLite's C API: over a journal of a year, Qt's driver took more than
    // twice as long for the same rows.
    QSqlError readRecords(const QString &columns, const JournalFilter &filter,
                          const std::function<bool(const JournalRecord &row)> &take);

    // Rows handed from holdWakes() to releaseWakes() reach the writer
    // together, with one wake of its thread rather than one per row. Holds
    // do not nest: the first release ends the hold. A wait for the writer
    // lets what is held go first.
    void holdWakes();
    void releaseWakes();

    // The journal is open and was writable at its last use.
    bool isOpen() const;
    QString fileName() const { return path; }
    qint64 keptCount() const;
    qint64 writtenCount() const;
    qint64 droppedCount() const;
    // Rows kept past this many are dropped and counted.
    void setKeepLimit(qsizetype rows);

    // Waits until the writer has written every row handed so far (or given
    // up on a duplicate) and its reports have reached this store's signals.
    // False when that did not happen within msecs (the journal cannot be
    // written, or the disk is slow).
    bool waitForIdle(int msecs);

    // Writes the rows still kept, for msecs at most, and closes the journal
    // for good. Returns how many rows never reached it: those left and those
    // dropped since the user was last told. Called by the destructor too.
    qint64 closeJournal(int msecs = closingMs);
    // After the close: the rows kept that never reached the journal, oldest
    // first (the dropped ones are gone), for the journal that takes over.
    std::deque<JournalRow> takeUnwritten();
    // Rows another journal could not take, to be written before any row of
    // this one's own: called before the first addRecord.
    void takeOver(std::deque<JournalRow> rows);

signals:
    void databaseError(const QString &text);
    // The journal cannot be written; told once per failure, with its reason.
    void writeFailed(const QString &reason);
    // It can again: caughtUp rows kept meanwhile are written, dropped rows
    // were lost past the keep limit.
    void writeRestored(qint64 caughtUp, qint64 dropped);

private:
    void initDatabase();
    void takeFirstOpen(bool ok, const QString &errorText, bool busy);
    bool addRow(JournalRow row);
    void wakeWriter();
    QSqlError openReader(const QString &name);
    void releaseModels();
    // timeText(time), made once for each second: rows come a dozen to the
    // second, and the text was a good part of each one's cost. Rows are
    // handed on the window's thread only.
    QString rowTimeText(const QDateTime &time);

    QString path;
    std::shared_ptr<JournalQueue> queue;
    JoinedThread writerThread{QStringLiteral("journal writer")};
    JournalWriter *writer = nullptr;
    HeldWake wakes{[this] { wakeWriter(); }};
    QList<QPointer<QSqlQueryModel>> models;
    bool closed = false;
    qint64 leftAtClose = 0;
    std::deque<JournalRow> unwritten;
    // The last row's time text.
    SecondText rowTime;
};

#endif // LOG_DB_H
