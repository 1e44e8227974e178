#ifndef TEXTLOG_H
#define TEXTLOG_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>

// The text log "log/tableLog.txt": blocks appended one after another. The
// file stays open between blocks and is opened again after a failure, or
// when the file at the path is no longer the one open (removed, replaced).
// A block that cannot be written (the folder or file not writable, the disk
// full) is kept and written before the next one when the file can be
// written again; a block is always written whole or not at all. The user
// is told of a failure once, with its cause, and of its end once.
class TextLog : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype defaultKeepLimit = 100000;

    explicit TextLog(const QString &path, QObject *parent = nullptr);

    // Appends block after the ones still kept. False when it could not be
    // written now: it is kept, or dropped and counted when too many are.
    bool append(const QString &block);

    qsizetype keptCount() const { return kept.size(); }
    void setKeepLimit(qsizetype blocks) { limit = qMax<qsizetype>(1, blocks); }

signals:
    void writeFailed(const QString &reason);
    void writeRestored(qint64 caughtUp, qint64 dropped);

private:
    bool writeKept(QString *reason);
    bool ensureOpen(QString *reason);

    QString path;
    QFile file;
    // What the open file holds: all of it written through this log.
    qint64 fileSize = 0;
    QList<QByteArray> kept;
    qsizetype limit = defaultKeepLimit;
    bool failing = false;
    qint64 episodeKept = 0;
    qint64 episodeDropped = 0;
};

#endif // TEXTLOG_H
