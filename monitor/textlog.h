#ifndef TEXTLOG_H
#define TEXTLOG_H

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <memory>

#include "journal/heldwake.h"
#include "link/joinedthread.h"

class TextLogWriter;

// What the window's side of the text log and its writer share, guarded by
// mutex, which is held only to hand blocks and counts over, never across a
// write to the disk.
struct TextLogQueue
{
    QMutex mutex;
    QWaitCondition changed;
    // Handed in, not yet taken by the writer.
    QList<QByteArray> handed;
    // Taken by the writer and not yet written.
    qsizetype held = 0;
    qsizetype limit = 100000;
    // A call to the writer is on its way; the next block need not post one.
    bool wakePosted = false;
    // The writer is at an attempt.
    bool busy = false;
    bool closing = false;
    // A failure the user has been told of and not yet told the end of.
    bool failing = false;
    // Dropped past the limit since that failure was told.
    qint64 episodeDropped = 0;

    qsizetype kept() const { return handed.size() + held; }
};

// The text log "log/tableLog.txt": blocks appended one after another. They
// are written on a thread of their own, so that a slow or busy disk never
// holds the window. The file stays open between blocks and is opened again
// after a failure, or when the file at the path is no longer the one open
// (removed, renamed, replaced by a copy or a link, whatever its size). A
// block that cannot be written (the folder or file not writable, the disk
// full) is kept and written before the next one when the file can be
// written again; a block is always written whole or not at all. The user
// is told of a failure once, with its cause, and of its end once.
class TextLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype defaultKeepLimit = 100000;

    explicit TextLog(const QString &path, QObject *parent = nullptr);
    ~TextLog() override;

    // Hands block to the writer, after the ones still kept. False when it
    // was dropped and counted, too many being kept already, or the log is
    // closed.
    bool append(const QString &block);

    // Blocks appended from holdWakes() to releaseWakes() reach the writer
    // together, with one wake of its thread: woken for every block, it was
    // woken ten times for one poll answer of ten events. Holds do not nest:
    // the first release ends the hold, so a hold begun around a dispatch
    // that runs another one inside cannot keep blocks back past it. A wait
    // for the writer, or the close, lets what is held go first.
    void holdWakes();
    void releaseWakes();

    // Blocks not in the file yet.
    qsizetype keptCount() const;
    void setKeepLimit(qsizetype blocks);

    // Waits until the writer has tried every block handed so far and its
    // reports have reached this log's signals. False when that did not
    // happen within msecs.
    bool waitForIdle(int msecs);

    // Makes one more attempt at what is still kept, closes the file and
    // ends the writer's thread; later blocks go nowhere. Returns how many
    // blocks never reached the file: those kept and those dropped since the
    // user was told. Called by the destructor too.
    qsizetype close();

signals:
    void writeFailed(const QString &reason);
    void writeRestored(qint64 caughtUp, qint64 dropped);

private:
    std::shared_ptr<TextLogQueue> queue;
    JoinedThread writerThread{QStringLiteral("text log writer")};
    TextLogWriter *writer = nullptr;
    void wakeWriter();
    HeldWake wakes{[this] { wakeWriter(); }};
    bool closed = false;
    qsizetype leftAtClose = 0;
};

#endif // TEXTLOG_H
