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

bool TextLog::writeKept(QString *reason)
{
    // A fresh installation has no log folder yet; the blocks must not be
    // lost for that.
    const QFileInfo info(path);
    if (!info.dir().exists())
        QDir().mkpath(info.dir().path());
    QFile file(info.filePath());
    // Unbuffered: the write below is the one that reaches the file, so its
    // result is the file's.
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *reason = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (const QByteArray &block : std::as_const(kept))
        bytes += block;
    // One write: a block is never split by another. What a full disk took
    // of it is cut off again, so that no block is left half written.
    const qint64 before = file.size();
    if (file.write(bytes) != bytes.size()) {
        *reason = file.errorString();
        file.resize(before);
        return false;
    }
    kept.clear();
    return true;
}
