#include "monitor/textlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TextLog::TextLog(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
{
}

bool TextLog::append(const QString &block)
{
    kept.append(block.toUtf8());
    QString reason;
    if (writeKept(&reason)) {
        if (failing) {
            failing = false;
            emit writeRestored(episodeKept, episodeDropped);
        }
        return true;
    }
    const bool first = !failing;
    if (first) {
        failing = true;
        episodeKept = 0;
        episodeDropped = 0;
    }
    if (kept.size() > limit) {
        kept.removeLast();
        ++episodeDropped;
    } else {
        ++episodeKept;
    }
    if (first)
        emit writeFailed(reason);
    return false;
}

bool TextLog::ensureOpen(QString *reason)
{
    if (file.isOpen()) {
        // A file removed or replaced under the open one (the log folder
        // cleared, the log moved away) would take every later block out of
        // sight. The one at the path is the open one while it holds just
        // what was written into it: one look at the path, not an open. A
        // missing file has the size 0, and the open one holds a block.
        if (fileSize > 0 && QFileInfo(path).size() == fileSize)
            return true;
        file.close();
    }
    // A fresh installation has no log folder yet; the blocks must not be
    // lost for that.
    const QFileInfo info(path);
    if (!info.dir().exists())
        QDir().mkpath(info.dir().path());
    file.setFileName(info.filePath());
    // Unbuffered: the write below is the one that reaches the file, so its
    // result is the file's.
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    fileSize = file.size();
    return true;
}

bool TextLog::writeKept(QString *reason)
{
    if (!ensureOpen(reason))
        return false;
    QByteArray bytes;
    for (const QByteArray &block : std::as_const(kept))
        bytes += block;
    // One write: a block is never split by another.
    qint64 written = file.write(bytes);
    if (written > 0 && written < bytes.size()) {
        // A write cut short (the disk filled up in the middle of it) comes
        // back as fewer bytes with no error kept; the write of the rest
        // then fails at once and tells why.
        const qint64 more = file.write(bytes.constData() + written, bytes.size() - written);
        if (more > 0)
            written += more;
    }
    if (written != bytes.size()) {
        *reason = file.error() != QFileDevice::NoError
                      ? file.errorString()
                      : tr("записано %1 из %2 байт").arg(qMax<qint64>(0, written)).arg(bytes.size());
        // What did get in is cut off again, so that no block is left half
        // written; the file is opened anew at the next attempt.
        file.resize(fileSize);
        file.close();
        return false;
    }
    fileSize += written;
    kept.clear();
    return true;
}
