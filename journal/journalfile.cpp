#include "journal/journalfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <iterator>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("JournalFile", text);
}

// The journal's columns in the order its inserts bind them.
const char *const journalColumns[] = {"name", "netAddr", "channel", "class", "signal", "time", "level"};

QString messageOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QString schemaRefusal(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // Tables, views and indexes share one name space: a view or an index
    // called "log" would keep the journal's table out as surely.
    if (!query.exec(QStringLiteral("SELECT type FROM sqlite_master WHERE lower(name) = 'log'")))
        return messageOf(query.lastError());
    if (!query.next())
        return QString();
    const QString type = query.value(0).toString();
    if (type != QLatin1String("table"))
        return tr("«log» в этом файле не таблица журнала событий, а %1").arg(type);

    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA table_info(log)")))
        return messageOf(query.lastError());
    while (query.next())
        columns << query.value(1).toString();
    bool same = columns.size() == int(std::size(journalColumns));
    for (int i = 0; same && i < columns.size(); ++i)
        same = columns.at(i).compare(QLatin1String(journalColumns[i]), Qt::CaseInsensitive) == 0;
    if (same)
        return QString();
    return tr("таблица log в этом файле не журнал событий: её столбцы %1").arg(columns.join(QStringLiteral(", ")));
}

} // namespace

namespace JournalFile {

QString refusal(const QString &path)
{
    // Opening it read-write creates a missing file, and tells at once of a
    // place the journal could not write.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return file.errorString();
    const QByteArray head = file.read(16);
    file.close();
    if (head.isEmpty())
        return QString();
    static const QByteArray sqliteHeader("SQLite format 3\0", 16);
    if (head != sqliteHeader)
        return tr("file is not a database");

    static std::atomic<int> checks{0};
    const QString name = QStringLiteral("journal-check-%1").arg(++checks);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
        if (db.open())
            reason = schemaRefusal(db);
        else
            reason = messageOf(db.lastError());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return reason;
}

} // namespace JournalFile
