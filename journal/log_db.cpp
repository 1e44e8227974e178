#include "journal/log_db.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <utility>

namespace {

// "if not exists": opening a journal that holds rows must keep them, and a
// failed create is then a real failure (not a database, unwritable), not the
// normal case of an existing table.
const char createTableStatement[] =
    "create table if not exists log (name varchar(50), netAddr int, channel int, class int, "
    "signal varchar(50), time DATETIME, level int, PRIMARY KEY(netAddr, channel, signal, time));";

// Ordered and date-filtered reads of a large journal scan without it. The
// primary key's index starts with netAddr and does not help there.
const char createIndexStatement[] = "create index if not exists log_time on log (time);";

bool failed(const QSqlError &error)
{
    return error.type() != QSqlError::NoError;
}

// Each statement runs in its own short transaction. A failed statement or
// commit is rolled back, so a busy COMMIT does not leave the connection
// inside a transaction that swallows every later statement.
template<typename Work>
QSqlError inTransaction(QSqlDatabase &db, Work work)
{
    const bool began = db.transaction();
    QSqlError error = work();
    if (!failed(error) && began && !db.commit())
        error = db.lastError();
    if (failed(error) && began)
        db.rollback();
    return error;
}

QString messageOf(const QSqlError &error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

QString log_db::timeText(const QDateTime &time)
{
    // The C locale: a system locale with its own digits would break the text
    // order of the column and the view's comparisons.
    return QLocale::c().toString(time, QLatin1String(timeFormat));
}

log_db::log_db(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
{
    // tr() and C strings are UTF-8 in Qt 6 already; there is no codec to set.
    initDatabase();
}

log_db::~log_db()
{
    // The models read through this connection; left alive they would hold it
    // in use when it is removed, and their queries would point at a closed
    // driver.
    for (const QPointer<QSqlQueryModel> &model : std::as_const(models))
        delete model.data();
    models.clear();
    db.close();
    // Every handle must be gone before the removal, or Qt warns that the
    // connection is still in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

void log_db::initDatabase()
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    // Another program holding the journal locked must not stall polling for
    // seconds at every event: give up on a busy database quickly.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    // SQLite creates a missing file but not its folder, and a fresh install
    // has no log/. Should the folder not be made, the open below says why.
    QDir().mkpath(QFileInfo(path).absolutePath());

    QString text;
    if (!db.open()) {
        openError = db.lastError();
        text = openError.text();
    } else {
        // SQLite opens any file and only finds out that it is no database at
        // the first statement, so the create is part of the open. It fails
        // before anything is written: such a file keeps its bytes.
        text = createSchema();
    }
    if (text.isEmpty())
        return;
    db.close();
    QMessageBox::critical(nullptr, tr("Error"), text, QMessageBox::Yes);
}

QString log_db::createSchema()
{
    const QSqlError error = inTransaction(db, [this] {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(createTableStatement)) || !query.exec(QLatin1String(createIndexStatement)))
            return query.lastError();
        return QSqlError();
    });
    if (!failed(error))
        return QString();
    openError = error;
    return error.text();
}

QString log_db::closedText() const
{
    // Running a statement on a closed connection only earns a Qt warning;
    // the reason it is closed is what the user needs to read.
    return failed(openError) ? messageOf(openError) : tr("Database is not open");
}

bool log_db::addRecord(const QString &name, int netAddr, int channel, int deviceClass,
                       const QString &signal, const QDateTime &time, int level)
{
    return addRecord(name, QVariant(netAddr), QVariant(channel), QVariant(deviceClass), signal, time, level);
}

bool log_db::addRecord(const QString &name, const QVariant &netAddr, const QVariant &channel,
                       const QVariant &deviceClass, const QString &signal, const QDateTime &time, int level)
{
    if (!db.isOpen())
        return true;
    inTransaction(db, [&] {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("insert into log values(?, ?, ?, ?, ?, ?, ?)"));
        // A null QString is bound as NULL, and an empty table cell gives one.
        // A NULL signal would escape the key (NULLs never collide) and every
        // "signal = ?" filter.
        query.addBindValue(name.isNull() ? QStringLiteral("") : name);
        query.addBindValue(netAddr);
        query.addBindValue(channel);
        query.addBindValue(deviceClass);
        query.addBindValue(signal.isNull() ? QStringLiteral("") : signal);
        // Bound as text: a bound QDateTime would be stored in ISO form with a
        // 'T', which neither sorts nor compares with the view's texts.
        query.addBindValue(timeText(time));
        query.addBindValue(level >= 1 ? QVariant(level) : QVariant(QMetaType::fromType<int>()));
        // A duplicate of an event within the same second is expected; it
        // and every other failure are dropped as the logger wants.
        query.exec();
        return query.lastError();
    });
    return true;
}

QString log_db::clearRecords()
{
    if (!db.isOpen())
        return closedText();
    const QSqlError error = inTransaction(db, [this] {
        QSqlQuery query(db);
        query.exec(QStringLiteral("DELETE FROM log"));
        return query.lastError();
    });
    return failed(error) ? messageOf(error) : QString();
}

void log_db::showRecords(QTableView *view, const QString &columns, const JournalFilter &filter)
{
    // The view owns the model, so it goes with the view. The view's previous
    // model is deleted below when it is one of ours: replacing it on the view
    // alone would keep it, and its query, until the view goes.
    auto *model = new QSqlQueryModel(view);
    QSqlError error;
    if (db.isOpen()) {
        const QString text = QStringLiteral("SELECT ") + columns
            + (filter.condition.isEmpty() ? QStringLiteral("FROM log  ORDER BY time;")
                                          : QStringLiteral("FROM log WHERE ") + filter.condition
                                                + QStringLiteral(" ORDER BY time;"));
        error = inTransaction(db, [&] {
            QSqlQuery query(db);
            if (!query.prepare(text))
                return query.lastError();
            for (const QVariant &value : filter.values)
                query.addBindValue(value);
            query.exec();
            // The model keeps the query and fetches further rows as the view
            // scrolls; after the commit these reads go on outside it.
            model->setQuery(std::move(query));
            return model->lastError();
        });
    } else {
        error = openError;
    }
    // A model that never got a running query claims it can fetch more
    // forever, and the export's "fetch every row" would never end.
    if (failed(error))
        model->clear();

    const QStringList headers = {tr("Имя"),    tr("Сетевой\nадрес"), tr("Канал"),           tr("Класс"),
                                 tr("Сигнал"), tr("Время"),          tr("Уровень\nсигнала")};
    for (int column = 0; column < headers.size(); ++column)
        model->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::DisplayRole);

    QAbstractItemModel *previous = view->model();
    view->setModel(model);
    models.removeAll(QPointer<QSqlQueryModel>());
    for (qsizetype i = 0; i < models.size(); ++i) {
        if (models.at(i) == previous) {
            delete models.takeAt(i).data();
            break;
        }
    }
    models.append(model);

    if (failed(error))
        emit databaseError(db.isOpen() ? error.text() : closedText());
}
