#ifndef LOG_DB_H
#define LOG_DB_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

class QDateTime;
class QSqlQueryModel;
class QTableView;

// The journal view's filter as the store takes it. The condition is built
// from fixed column names with positional "?" placeholders (empty: every
// row); the values are bound to them in order and never pasted into SQL.
struct JournalFilter
{
    QString condition;
    QVariantList values;
};

// The event journal: table "log" of one SQLite file on the default
// connection. At most one store exists at a time (whoever replaces it
// deletes the old one first). A store whose open failed stays in place with
// a closed connection: inserts are lost, a clear reports the open error and
// a select shows no rows.
class log_db : public QObject
{
    Q_OBJECT
public:
    // Format of the time column. Fixed width, year to second, so that text
    // order is time order; the view's date range compares against it too.
    static constexpr const char timeFormat[] = "yyyy-MM-dd hh:mm:ss";
    static QString timeText(const QDateTime &time);

    // Shows the critical "Error" box when the file cannot be opened or is not
    // a database; such a file is left as it is.
    explicit log_db(const QString &path, QObject *parent = nullptr);
    ~log_db() override;

    // Stores one event; a level below 1 (the default: none) is stored as
    // NULL. The time is stored as timeText(time). Failures (a duplicate
    // event within the same second, a locked or closed journal) are dropped:
    // the result is always true.
    bool addRecord(const QString &name, int netAddr, int channel, int deviceClass,
                   const QString &signal, const QDateTime &time, int level = -1);
    // The same for an event that has no device, channel or class: a null
    // value is stored as NULL.
    bool addRecord(const QString &name, const QVariant &netAddr, const QVariant &channel,
                   const QVariant &deviceClass, const QString &signal, const QDateTime &time,
                   int level = -1);

    // Deletes every row. Empty text on success, otherwise SQLite's message.
    QString clearRecords();

    // Selects "SELECT " + columns + "FROM log ..." ordered by time into a new
    // read-only model set on view. The model is a child of view; the store
    // deletes the view's previous model when it made it, and deletes every
    // model it made when it goes away (they read through its connection).
    // A failed select leaves an empty model and emits databaseError.
    void showRecords(QTableView *view, const QString &columns, const JournalFilter &filter);

    bool isOpen() const { return db.isOpen(); }
    QString fileName() const { return path; }

signals:
    void databaseError(const QString &text);

private:
    void initDatabase();
    QString createSchema();
    QString closedText() const;

    QSqlDatabase db;
    QString path;
    QSqlError openError;
    QList<QPointer<QSqlQueryModel>> models;
};

#endif // LOG_DB_H
