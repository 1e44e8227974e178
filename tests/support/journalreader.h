#ifndef JOURNALREADER_H
#define JOURNALREADER_H

#include "journal/log_db.h"
#include "testwaits.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// Rows of a statement run on a connection of its own, as another program
// reads the journal file: only what the writer committed is there. A
// failed statement gives one row "error: ...".
inline QList<QStringList> journalQuery(const QString &file, const QString &statement)
{
    QList<QStringList> rows;
    const QString name = QStringLiteral("test reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement)) {
                while (query.next()) {
                    QStringList row;
                    for (int i = 0; i < query.record().count(); ++i)
                        row << (query.value(i).isNull() ? QStringLiteral("NULL") : query.value(i).toString());
                    rows << row;
                }
            } else {
                rows << QStringList{QStringLiteral("error: ") + query.lastError().text()};
            }
        } else {
            rows << QStringList{QStringLiteral("error: ") + db.lastError().text()};
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// A journal file as an earlier run of the program left it: rollback mode,
// the table, no rows.
inline void earlierJournal(const QString &file)
{
    journalQuery(file, QStringLiteral("create table log (name varchar(50), netAddr int, channel int, class int, "
                                      "signal varchar(50), time DATETIME, level int, "
                                      "PRIMARY KEY(netAddr, channel, signal, time))"));
}

// The same once the store's writer has written what it was handed.
inline QList<QStringList> journalQuery(log_db *store, const QString &statement)
{
    if (!store->waitForIdle(ConditionWaitMs))
        return {QStringList{QStringLiteral("error: the journal did not get its rows written")}};
    return journalQuery(store->fileName(), statement);
}

// Journal rows as "signal|channel|class|level", in time order.
inline QStringList journalRows(log_db *store)
{
    QStringList rows;
    for (const QStringList &row : journalQuery(store, QStringLiteral("select signal, channel, class, level from log "
                                                                     "order by time")))
        rows << row.join(QLatin1Char('|'));
    return rows;
}

// Another program holding the journal: a write transaction of its own,
// open from hold() to release(). Every writer waits for it meanwhile.
class JournalLock
{
public:
    explicit JournalLock(const QString &file)
        : m_name(QStringLiteral("other program"))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.open();
    }
    ~JournalLock()
    {
        release();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    bool hold()
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        m_held = query.exec(QStringLiteral("BEGIN IMMEDIATE"));
        return m_held;
    }
    void release()
    {
        if (!m_held)
            return;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.exec(QStringLiteral("ROLLBACK"));
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};

#endif // JOURNALREADER_H
