#include "tools/savedfile.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QSaveFile>

namespace SavedFile {

QString put(QIODevice &out, const QByteArray &bytes)
{
    // A short write is no failure yet, and tells no reason: the rest goes
    // again, and a write that fails outright says why.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = out.write(bytes.constData() + done, bytes.size() - done);
        if (written < 0)
            return out.errorString();
        if (written == 0)
            return QCoreApplication::translate("SavedFile", "записано %1 из %2 байт").arg(done).arg(bytes.size());
        done += written;
    }
    return QString();
}

QString finish(QSaveFile &file, const QString &failure)
{
    QString reason = failure;
    // What is still buffered is written here, as put() writes: a flush that
    // got part of it out is tried again with the rest.
    while (reason.isEmpty() && file.bytesToWrite() > 0) {
        const qint64 before = file.bytesToWrite();
        const bool flushed = file.flush();
        if (file.bytesToWrite() < before)
            continue;
        if (!flushed)
            reason = file.errorString();
        break;
    }
    if (reason.isEmpty() && !file.commit())
        reason = file.errorString();
    if (!reason.isEmpty() && file.isOpen()) {
        // commit() after cancelWriting() removes the new file and leaves
        // the old one alone.
        file.cancelWriting();
        file.commit();
    }
    return reason;
}

QString write(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    return finish(file, put(file, bytes));
}

} // namespace SavedFile
