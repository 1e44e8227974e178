#include "journal/journalfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <iterator>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("JournalFile", text);
}

// The journal's columns in the order its inserts bind them, with the types
// its own table declares them with.
struct JournalColumn
{
    const char *name;
    const char *type;
};
const JournalColumn journalColumns[] = {
    {"name", "varchar(50)"}, {"netAddr", "int"},          {"channel", "int"}, {"class", "int"},
    {"signal", "varchar(50)"}, {"time", "DATETIME"}, {"level", "int"},
};
// The journal's key: one event of a device's channel per second.
const char *const keyColumns[] = {"netAddr", "channel", "signal", "time"};

QString messageOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

// The type affinity SQLite gives a declared type, by its own rules in their
// order: two declarations of one affinity store every value alike.
QString affinityOf(const QString &declared)
{
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("INT")))
        return QStringLiteral("INTEGER");
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB"))
        || type.contains(QLatin1String("TEXT")))
        return QStringLiteral("TEXT");
    if (type.isEmpty() || type.contains(QLatin1String("BLOB")))
        return QStringLiteral("BLOB");
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return QStringLiteral("REAL");
    return QStringLiteral("NUMERIC");
}

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The words of a CREATE TABLE statement, upper-cased, without its string
// literals, quoted names and comments: what no pragma tells (CHECK, COLLATE,
// ON CONFLICT) is looked for among them, and a quoted name or a text that
// holds such a word is no such clause.
QStringList wordsOf(const QString &sql)
{
    QStringList words;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                // A doubled quote stands for itself inside.
                if (sql.at(j) == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            qsizetype j = i;
            while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
                ++j;
            words << sql.mid(i, j - i).toUpper();
            i = j;
        } else {
            ++i;
        }
    }
    return words;
}

// What in the table's definition the journal's inserts cannot rely on:
// every insert binds all seven values, NULLs among them (an event without a
// device has no address), and takes a refusal for a duplicate only when the
// key's row is there. Empty when the definition is the journal's own.
QStringList definitionDifferences(QSqlDatabase &db, const QString &sql, QString *error)
{
    QStringList differences;
    QSqlQuery query(db);
    const auto run = [&](const QString &statement) {
        if (query.exec(statement))
            return true;
        *error = messageOf(query.lastError());
        return false;
    };

    if (!run(QStringLiteral("PRAGMA table_xinfo(log)")))
        return {};
    QStringList key(int(std::size(journalColumns)));
    int keyLength = 0;
    for (int i = 0; query.next();) {
        const QString column = query.value(1).toString();
        const QString type = query.value(2).toString();
        // The seven ordinary columns were compared by name before; a
        // generated one is all there can be besides them.
        if (query.value(6).toInt() != 0 || i >= int(std::size(journalColumns))) {
            differences << tr("вычисляемый столбец %1").arg(column);
            continue;
        }
        ++i;
        const JournalColumn &journal = journalColumns[i - 1];
        if (affinityOf(type) != affinityOf(QLatin1String(journal.type)))
            differences << tr("столбец %1 типа %2, а не %3")
                               .arg(column, type.isEmpty() ? tr("без типа") : type, QLatin1String(journal.type));
        if (query.value(3).toInt() != 0)
            differences << tr("столбец %1 NOT NULL").arg(column);
        const int place = query.value(5).toInt();
        if (place > 0) {
            if (place <= key.size())
                key[place - 1] = column;
            keyLength = qMax(keyLength, place);
        }
    }
    bool sameKey = keyLength == int(std::size(keyColumns));
    for (int i = 0; sameKey && i < keyLength; ++i)
        sameKey = sameName(key.at(i), keyColumns[i]);
    if (!sameKey) {
        QStringList journalKey;
        for (const char *column : keyColumns)
            journalKey << QLatin1String(column);
        const QString wanted = journalKey.join(QStringLiteral(", "));
        if (keyLength == 0)
            differences << tr("нет ключа (%1)").arg(wanted);
        else
            differences << tr("ключ (%1), а не (%2)").arg(key.mid(0, keyLength).join(QStringLiteral(", ")), wanted);
    }

    // A unique index or constraint besides the key refuses rows that are
    // no duplicates of the journal's.
    if (!run(QStringLiteral("PRAGMA index_list(log)")))
        return {};
    QList<QPair<QString, QString>> uniques; // name, origin
    while (query.next()) {
        if (query.value(2).toInt() != 0 && query.value(3).toString() != QLatin1String("pk"))
            uniques.append({query.value(1).toString(), query.value(3).toString()});
    }
    for (const auto &[index, origin] : std::as_const(uniques)) {
        QSqlQuery columnsQuery(db);
        QStringList columns;
        // A name of the index's own; it is no statement text.
        if (columnsQuery.exec(QStringLiteral("PRAGMA index_info(\"%1\")")
                                  .arg(QString(index).replace(QLatin1Char('"'), QStringLiteral("\"\""))))) {
            while (columnsQuery.next())
                columns << (columnsQuery.value(2).isNull() ? tr("выражение") : columnsQuery.value(2).toString());
        }
        const QString list = columns.join(QStringLiteral(", "));
        if (origin == QLatin1String("u"))
            differences << tr("ограничение UNIQUE (%1)").arg(list);
        else
            differences << tr("уникальный индекс %1 (%2)").arg(index, list);
    }

    if (!run(QStringLiteral("PRAGMA foreign_key_list(log)")))
        return {};
    QStringList references;
    while (query.next())
        references << query.value(3).toString();
    if (!references.isEmpty())
        differences << tr("внешний ключ (%1)").arg(references.join(QStringLiteral(", ")));

    // Without a rowid every column of the key is NOT NULL; a strict table
    // refuses a value of another type than its column's.
    if (query.exec(QStringLiteral("PRAGMA main.table_list(log)")) && query.next()) {
        if (query.value(4).toInt() != 0)
            differences << QStringLiteral("WITHOUT ROWID");
        if (query.value(5).toInt() != 0)
            differences << QStringLiteral("STRICT");
    }

    const QStringList words = wordsOf(sql);
    if (words.contains(QLatin1String("CHECK")))
        differences << tr("ограничение CHECK");
    if (words.contains(QLatin1String("COLLATE")))
        differences << tr("сравнение COLLATE");
    if (words.contains(QLatin1String("CONFLICT")))
        differences << QStringLiteral("ON CONFLICT");

    // A trigger may refuse a row, or change what else the insert does.
    if (!run(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = 'log' "
                            "ORDER BY name")))
        return {};
    while (query.next())
        differences << tr("триггер %1").arg(query.value(0).toString());
    return differences;
}

QString schemaRefusal(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // Tables, views and indexes share one name space: a view or an index
    // called "log" would keep the journal's table out as surely.
    if (!query.exec(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE lower(name) = 'log'")))
        return messageOf(query.lastError());
    if (!query.next())
        return QString();
    const QString type = query.value(0).toString();
    const QString sql = query.value(1).toString();
    if (type != QLatin1String("table"))
        return tr("«log» в этом файле не таблица журнала событий, а %1").arg(type);
    if (sql.simplified().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
        return tr("таблица log в этом файле не журнал событий: она виртуальная");

    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA table_info(log)")))
        return messageOf(query.lastError());
    while (query.next())
        columns << query.value(1).toString();
    bool same = columns.size() == int(std::size(journalColumns));
    for (int i = 0; same && i < columns.size(); ++i)
        same = sameName(columns.at(i), journalColumns[i].name);
    if (!same)
        return tr("таблица log в этом файле не журнал событий: её столбцы %1").arg(columns.join(QStringLiteral(", ")));

    QString error;
    const QStringList differences = definitionDifferences(db, sql, &error);
    if (!error.isEmpty())
        return error;
    if (differences.isEmpty())
        return QString();
    return tr("таблица log в этом файле задана не так, как журнал событий: %1")
        .arg(differences.join(QStringLiteral("; ")));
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

namespace {

// The file that writing at path writes: a link is followed (a dangling one
// too, as far as it goes), and a file that does not exist yet is named
// through its folder's real path.
QString resolvedPath(const QString &path, int depth = 0)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    if (info.isSymLink() && depth < 16)
        return resolvedPath(info.symLinkTarget(), depth + 1);
    const QString folder = info.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return folder + QLatin1Char('/') + info.fileName();
}

} // namespace

bool isPartOfJournal(const QString &target, const QString &journalPath)
{
    if (target.isEmpty() || journalPath.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString written = resolvedPath(target);
    // SQLite names the -wal and -shm files after the journal's own name
    // or, where its file system layer resolves links, after the file the
    // name leads to: both are the journal's.
    const QStringList bases = {QDir::cleanPath(QFileInfo(journalPath).absoluteFilePath()), resolvedPath(journalPath)};
    for (const QString &base : bases) {
        for (const char *suffix : {"", "-wal", "-shm"}) {
            if (resolvedPath(base + QLatin1String(suffix)).compare(written, cs) == 0)
                return true;
        }
    }
    return false;
}

} // namespace JournalFile
