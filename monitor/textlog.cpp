#include "monitor/textlog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Lives on the log's thread and is called there by queued calls only; it
// alone touches the file.
class TextLogWriter : public QObject
{
public:
    TextLogWriter(std::shared_ptr<TextLogQueue> queue, const QString &path, TextLog *owner)
        : queue(std::move(queue))
        , path(path)
        , owner(owner)
    {
    }

    // Takes every block handed so far behind the ones it still holds, and
    // tries to write them all.
    void drain()
    {
        {
            QMutexLocker lock(&queue->mutex);
            queue->wakePosted = false;
            if (queue->handed.isEmpty() && held.isEmpty())
                return;
            queue->busy = true;
            held += queue->handed;
            queue->handed.clear();
            queue->held = held.size();
        }
        attempt();
        QMutexLocker lock(&queue->mutex);
        queue->busy = false;
        queue->changed.wakeAll();
    }

    void finish()
    {
        drain();
        file.close();
        thread()->quit();
    }

private:
    void attempt()
    {
        QString reason;
        if (writeHeld(&reason)) {
            const qint64 caughtUp = late;
            late = 0;
            held.clear();
            bool tell = false;
            qint64 dropped = 0;
            {
                QMutexLocker lock(&queue->mutex);
                queue->held = 0;
                tell = queue->failing;
                queue->failing = false;
                dropped = queue->episodeDropped;
                queue->episodeDropped = 0;
            }
            // Posted before the writer says it is idle: a wait for it sees
            // the report too.
            if (tell) {
                TextLog *log = owner;
                QMetaObject::invokeMethod(
                    log, [log, caughtUp, dropped] { emit log->writeRestored(caughtUp, dropped); },
                    Qt::QueuedConnection);
            }
            return;
        }
        // Every block held has now waited through a failure.
        late = held.size();
        bool tell = false;
        {
            QMutexLocker lock(&queue->mutex);
            tell = !queue->failing;
            if (tell) {
                queue->failing = true;
                queue->episodeDropped = 0;
            }
        }
        if (tell) {
            TextLog *log = owner;
            QMetaObject::invokeMethod(log, [log, reason] { emit log->writeFailed(reason); }, Qt::QueuedConnection);
        }
    }

    // The file at the path is the one open. A file renamed or linked in its
    // place (an editor's save, a copy moved over it), even of just the same
    // size, would take every later block into the old, unlinked file: the
    // open file's birth time, time of change and size, asked of its handle,
    // must be those of the file the path names now. A file emptied in place
    // is the same file, and the next block goes to its end.
    bool openFileIsAtPath()
    {
        const QFileInfo info(path);
        if (!info.exists())
            return false;
        // The size first: it asks the handle afresh, and the times come
        // with that answer.
        if (info.size() != file.size())
            return false;
        return info.lastModified() == file.fileTime(QFileDevice::FileModificationTime)
            && info.birthTime() == file.fileTime(QFileDevice::FileBirthTime);
    }

    bool ensureOpen(QString *reason)
    {
        if (file.isOpen()) {
            if (openFileIsAtPath())
                return true;
            file.close();
        }
        // A fresh installation has no log folder yet; the blocks must not
        // be lost for that.
        const QFileInfo info(path);
        if (!info.dir().exists())
            QDir().mkpath(info.dir().path());
        file.setFileName(info.filePath());
        // Unbuffered: the write below is the one that reaches the file, so
        // its result is the file's.
        if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            *reason = file.errorString();
            return false;
        }
        return true;
    }

    bool writeHeld(QString *reason)
    {
        if (!ensureOpen(reason))
            return false;
        QByteArray bytes;
        qsizetype total = 0;
        for (const QByteArray &block : std::as_const(held))
            total += block.size();
        bytes.reserve(total);
        for (const QByteArray &block : std::as_const(held))
            bytes += block;
        const qint64 before = file.size();
        // One write: a block is never split by another.
        qint64 written = file.write(bytes);
        if (written > 0 && written < bytes.size()) {
            // A write cut short (the disk filled up in the middle of it)
            // comes back as fewer bytes with no error kept; the write of
            // the rest then fails at once and tells why.
            const qint64 more = file.write(bytes.constData() + written, bytes.size() - written);
            if (more > 0)
                written += more;
        }
        if (written != bytes.size()) {
            *reason = file.error() != QFileDevice::NoError
                          ? file.errorString()
                          : TextLog::tr("записано %1 из %2 байт").arg(qMax<qint64>(0, written)).arg(bytes.size());
            // What did get in is cut off again, so that no block is left
            // half written; the file is opened anew at the next attempt.
            file.resize(before);
            file.close();
            return false;
        }
        return true;
    }

    const std::shared_ptr<TextLogQueue> queue;
    const QString path;
    TextLog *const owner;
    QFile file;
    // Taken, in order, and not yet written.
    QList<QByteArray> held;
    // Of those, the ones that waited through a failed attempt.
    qint64 late = 0;
};

TextLog::TextLog(const QString &path, QObject *parent)
    : QObject(parent)
    , queue(std::make_shared<TextLogQueue>())
{
    queue->limit = defaultKeepLimit;
    // The writer is deleted on its thread as that ends; the thread is joined
    // at the close, so that nothing of it outlives the log.
    writer = new TextLogWriter(queue, path, this);
    TextLogWriter *made = writer;
    writerThread.start([made] { delete made; });
    writer->moveToThread(writerThread.thread());
}

TextLog::~TextLog()
{
    close();
}

bool TextLog::append(const QString &block)
{
    const QByteArray bytes = block.toUtf8();
    bool taken = false;
    bool post = false;
    bool tell = false;
    qsizetype limit = 0;
    {
        QMutexLocker lock(&queue->mutex);
        if (queue->closing)
            return false;
        if (queue->kept() >= queue->limit) {
            // The newest goes: the blocks kept are the older ones, and
            // the file is to hold them in order.
            ++queue->episodeDropped;
            if (!queue->failing) {
                queue->failing = true;
                tell = true;
                limit = queue->limit;
            }
        } else {
            queue->handed.append(bytes);
            taken = true;
            post = !queue->wakePosted;
            queue->wakePosted = true;
        }
    }
    if (post)
        wakes.ask();
    if (tell)
        emit writeFailed(tr("незаписанных блоков в памяти %1, новые теряются").arg(limit));
    return taken;
}

void TextLog::wakeWriter()
{
    TextLogWriter *w = writer;
    if (w)
        QMetaObject::invokeMethod(w, [w] { w->drain(); }, Qt::QueuedConnection);
}

void TextLog::holdWakes()
{
    wakes.hold();
}

void TextLog::releaseWakes()
{
    // The queue says a wake is on its way from the moment the first held
    // block went in: it must go now.
    wakes.release();
}

qsizetype TextLog::keptCount() const
{
    QMutexLocker lock(&queue->mutex);
    return queue->kept();
}

void TextLog::setKeepLimit(qsizetype blocks)
{
    QMutexLocker lock(&queue->mutex);
    queue->limit = qMax<qsizetype>(1, blocks);
}

bool TextLog::waitForIdle(int msecs)
{
    wakes.flush();
    const QDeadlineTimer deadline(msecs);
    bool idle = false;
    {
        QMutexLocker lock(&queue->mutex);
        while (!(idle = queue->handed.isEmpty() && !queue->busy && !queue->wakePosted) && !deadline.hasExpired())
            queue->changed.wait(&queue->mutex, deadline);
    }
    // The writer posts its reports before it goes idle.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return idle;
}

qsizetype TextLog::close()
{
    if (closed)
        return leftAtClose;
    closed = true;
    {
        QMutexLocker lock(&queue->mutex);
        queue->closing = true;
    }
    TextLogWriter *w = writer;
    QMetaObject::invokeMethod(w, [w] { w->finish(); }, Qt::QueuedConnection);
    // The writer ends its thread's loop once it has finished; the thread is
    // joined, not only waited for.
    writerThread.join();
    writer = nullptr;
    // A failure told on the way out still names its reason to the close.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QMutexLocker lock(&queue->mutex);
    leftAtClose = queue->kept() + (queue->failing ? queue->episodeDropped : 0);
    return leftAtClose;
}
