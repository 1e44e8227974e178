#include "journal/log_db.h"

#include "link/localclock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <sqlite3.h>

#include <atomic>
#include <iterator>
#include <utility>

namespace {

bool failed(const QSqlError &error)
{
    return error.type() != QSqlError::NoError;
}

// A reader never makes or changes a file; in WAL mode it does not wait for
// the writer, and in rollback mode only this long.
constexpr int readerBusyTimeoutMs = 250;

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

// Connections are per thread and named: every one has a name of its own,
// and a store made while another is still closing never meets its names.
// The name of a view model's reader connection, kept on the model.
constexpr char readerProperty[] = "journalReader";

QString connectionName(const char *role)
{
    static std::atomic<int> stores{0};
    return QStringLiteral("journal-%1-%2").arg(QLatin1String(role)).arg(++stores);
}

} // namespace

QString log_db::timeText(const QDateTime &time)
{
    // Every event's row is stamped here. ASCII digits always: a system
    // locale with its own digits would break the text order of the column
    // and the view's comparisons.
    const QDate date = time.date();
    if (!time.isValid() || date.year() < 1 || date.year() > 9999)
        return QLocale::c().toString(time, QLatin1String(timeFormat));
    QString text;
    text.reserve(19);
    appendDigits(text, date.year(), 4);
    text += QLatin1Char('-');
    appendDigits(text, date.month(), 2);
    text += QLatin1Char('-');
    appendDigits(text, date.day(), 2);
    text += QLatin1Char(' ');
    appendTimeOfDay(text, time.time());
    return text;
}

QString log_db::rowTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return timeText(time);
    return rowTime.of(time, [](const QDateTime &moment) { return timeText(moment); });
}

log_db::log_db(const QString &path, QObject *parent)
    : QObject(parent)
    , path(path)
    , queue(std::make_shared<JournalQueue>())
{
    // tr() and C strings are UTF-8 in Qt 6 already; there is no codec to set.
    initDatabase();
}

void log_db::initDatabase()
{
    // The file is opened on the writer's thread, which reports how that
    // went; the constructor does not wait for it.
    // The writer is deleted on its thread as that ends; the thread is joined
    // at the close, so that nothing of it outlives the store.
    writer = new JournalWriter(queue, path, connectionName("writer"));
    JournalWriter *made = writer;
    writerThread.start([made] { delete made; });
    writer->moveToThread(writerThread.thread());
    connect(writer, &JournalWriter::firstOpen, this, &log_db::takeFirstOpen);
    connect(writer, &JournalWriter::failed, this, &log_db::writeFailed);
    connect(writer, &JournalWriter::restored, this, &log_db::writeRestored);
    connect(writer, &JournalWriter::fileReplaced, this, [this] {
        releaseModels();
        JournalWriter *w = writer;
        if (w)
            QMetaObject::invokeMethod(w, [w] { w->readersReleased(); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(writer, &JournalWriter::start, Qt::QueuedConnection);
}

log_db::~log_db()
{
    closeJournal();
}

qint64 log_db::closeJournal(int msecs)
{
    if (closed)
        return leftAtClose;
    closed = true;
    // The readers go first: the writer is then the last connection, which
    // folds the WAL back into the file and removes the -wal and -shm files.
    releaseModels();
    {
        QMutexLocker lock(&queue->mutex);
        queue->closing = true;
    }
    JournalWriter *w = writer;
    QMetaObject::invokeMethod(w, [w, msecs] { w->finish(msecs); }, Qt::QueuedConnection);
    // The writer keeps to msecs itself; beyond that only a disk that does
    // not answer at all could hold this. The writer ends its thread's loop
    // once it has finished; the thread is joined, not only waited for.
    writerThread.join();
    writer = nullptr;
    // Reports the writer posted on its way out have no one left to tell.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    QMutexLocker lock(&queue->mutex);
    leftAtClose = qint64(queue->kept()) + (queue->episode ? queue->dropped - queue->episodeDropped : 0);
    unwritten.swap(queue->rows);
    queue->rows.clear();
    queue->taken = 0;
    return leftAtClose;
}

std::deque<JournalRow> log_db::takeUnwritten()
{
    std::deque<JournalRow> rows;
    rows.swap(unwritten);
    return rows;
}

void log_db::takeOver(std::deque<JournalRow> rows)
{
    if (rows.empty())
        return;
    bool post = false;
    {
        QMutexLocker lock(&queue->mutex);
        if (queue->closing)
            return;
        // Past the keep limit too: they were within the other journal's,
        // and dropping them here would lose what the user changed the
        // journal to keep.
        queue->rows.insert(queue->rows.end(), std::make_move_iterator(rows.begin()),
                           std::make_move_iterator(rows.end()));
        post = !queue->wakePosted;
        queue->wakePosted = true;
    }
    if (post)
        wakeWriter();
}

void log_db::takeFirstOpen(bool ok, const QString &errorText, bool busy)
{
    // Another program holding the journal is not a broken journal: that is
    // told like any other failure to write, without a box.
    if (ok || busy)
        return;
    QMessageBox::critical(nullptr, tr("Error"), errorText, QMessageBox::Yes);
}

bool log_db::isOpen() const
{
    QMutexLocker lock(&queue->mutex);
    return queue->open;
}

qint64 log_db::keptCount() const
{
    QMutexLocker lock(&queue->mutex);
    return qint64(queue->kept());
}

qint64 log_db::writtenCount() const
{
    QMutexLocker lock(&queue->mutex);
    return queue->written;
}

qint64 log_db::droppedCount() const
{
    QMutexLocker lock(&queue->mutex);
    return queue->dropped;
}

void log_db::setKeepLimit(qsizetype rows)
{
    QMutexLocker lock(&queue->mutex);
    queue->limit = qMax<qsizetype>(1, rows);
}

bool log_db::waitForIdle(int msecs)
{
    wakes.flush();
    const QDeadlineTimer deadline(msecs);
    bool idle = false;
    {
        QMutexLocker lock(&queue->mutex);
        while (!(idle = queue->idle()) && !deadline.hasExpired())
            queue->changed.wait(&queue->mutex, deadline);
    }
    // The writer posts its reports before it goes idle.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return idle;
}

bool log_db::addRecord(const QString &name, int netAddr, int channel, int deviceClass,
                       const QString &signal, const QDateTime &time, int level)
{
    return addRecord(name, QVariant(netAddr), QVariant(channel), QVariant(deviceClass), signal, time, level);
}

bool log_db::addRecord(const QString &name, const QVariant &netAddr, const QVariant &channel,
                       const QVariant &deviceClass, const QString &signal, const QDateTime &time, int level)
{
    // A null QString is bound as NULL, and an empty table cell gives one.
    // A NULL signal would escape the key (NULLs never collide) and every
    // "signal = ?" filter.
    return addRow(JournalRow{
        name.isNull() ? QStringLiteral("") : name,
        netAddr,
        channel,
        deviceClass,
        signal.isNull() ? QStringLiteral("") : signal,
        // Bound as text: a bound QDateTime would be stored in ISO form with
        // a 'T', which neither sorts nor compares with the view's texts.
        rowTimeText(time),
        level >= 1 ? QVariant(level) : QVariant(QMetaType::fromType<int>()),
    });
}

bool log_db::addRow(JournalRow row)
{
    bool kept = true;
    bool failing = false;
    bool post = false;
    bool tell = false;
    qsizetype limit = 0;
    {
        QMutexLocker lock(&queue->mutex);
        limit = queue->limit;
        if (queue->closing || queue->kept() >= queue->limit) {
            kept = false;
            if (!queue->episode && !queue->closing) {
                queue->episode = true;
                queue->episodeWritten = queue->written;
                queue->episodeDropped = queue->dropped;
                tell = true;
            }
            ++queue->dropped;
        } else {
            queue->rows.push_back(std::move(row));
            post = !queue->wakePosted;
            queue->wakePosted = true;
        }
        failing = queue->failing;
    }
    if (post)
        wakes.ask();
    if (tell)
        emit writeFailed(tr("незаписанных событий в памяти %1, новые теряются").arg(limit));
    return kept && !failing;
}

void log_db::wakeWriter()
{
    if (writer)
        QMetaObject::invokeMethod(writer, &JournalWriter::drain, Qt::QueuedConnection);
}

void log_db::holdWakes()
{
    wakes.hold();
}

void log_db::releaseWakes()
{
    // The queue says a wake is on its way from the moment the first held
    // row went in: it must go now.
    wakes.release();
}

QString log_db::clearRecords()
{
    if (closed)
        return tr("Database is not open");
    auto job = std::make_shared<JournalClearJob>();
    JournalWriter *w = writer;
    QMetaObject::invokeMethod(w, [w, job] { w->clear(job.get()); }, Qt::QueuedConnection);
    if (!job->done.tryAcquire(1, clearWaitMs)) {
        int expected = JournalClearJob::Queued;
        if (job->state.compare_exchange_strong(expected, JournalClearJob::Abandoned))
            return tr("Журнал занят, очистка не выполнена");
        // Begun: its statements wait for a lock no longer than the writer's
        // busy time-out.
        job->done.acquire();
    }
    return job->error;
}

void log_db::releaseModels()
{
    // Each model reads through a connection of its own, which goes with it.
    for (const QPointer<QSqlQueryModel> &model : std::as_const(models))
        delete model.data();
    models.clear();
}

QSqlError log_db::openReader(const QString &name)
{
    // A view's reader that failed to open before is tried again by its name.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(readerBusyTimeoutMs));
    if (db.open())
        return QSqlError();
    const QSqlError error = db.lastError();
    db.close();
    return error;
}

QString log_db::selectStatement(const QString &columns, const JournalFilter &filter)
{
    // The caller's column list ends with a blank.
    return QStringLiteral("SELECT ") + columns
        + (filter.condition.isEmpty() ? QStringLiteral("FROM log  ORDER BY time;")
                                      : QStringLiteral("FROM log WHERE ") + filter.condition
                                            + QStringLiteral(" ORDER BY time;"));
}

void log_db::showRecords(QTableView *view, const QString &columns, const JournalFilter &filter)
{
    // The view owns the model, so it goes with the view. A view keeps the
    // model the store gave it, and the model its connection, from one load
    // to the next: opening the file, reading its schema and setting a new
    // model up on the view cost more than the first page itself.
    //
    // A model still fetching holds its connection's snapshot of the journal:
    // every model has a connection of its own, so that a view that stays
    // open does not keep another from seeing what was committed since.
    models.removeAll(QPointer<QSqlQueryModel>());
    QSqlQueryModel *model = nullptr;
    for (const QPointer<QSqlQueryModel> &ours : std::as_const(models)) {
        if (ours == view->model())
            model = ours;
    }
    const bool reused = model != nullptr;
    QString name;
    if (reused) {
        name = model->property(readerProperty).toString();
        // The statement of the rows shown so far ends first: it holds its
        // read of the journal, which the next select on the same connection
        // would share, and so miss every row committed since. Finished, not
        // cleared: a cleared model resets the view once more, which costs as
        // much as the page itself. query() is a copy sharing the model's
        // statement (a reference to it in later Qt): either way this
        // finishes the model's own.
        const QSqlQuery &shown = model->query();
        const_cast<QSqlQuery &>(shown).finish();
    } else {
        name = connectionName("reader");
        model = new QSqlQueryModel(view);
        model->setProperty(readerProperty, name);
        // Destroyed after its query: nothing is left using the connection.
        connect(model, &QObject::destroyed, this, [name] { QSqlDatabase::removeDatabase(name); });
        models.append(model);
    }

    QSqlError error;
    if (closed)
        error = QSqlError(QString(), tr("Database is not open"), QSqlError::ConnectionError);
    else if (!QSqlDatabase::database(name, false).isOpen())
        error = openReader(name);
    if (!failed(error)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        error = inTransaction(db, [&] {
            QSqlQuery query(db);
            if (!query.prepare(selectStatement(columns, filter)))
                return query.lastError();
            for (const QVariant &value : filter.values)
                query.addBindValue(value);
            query.exec();
            // The model keeps the query and fetches further rows as the view
            // scrolls; after the commit these reads go on outside it.
            model->setQuery(std::move(query));
            return model->lastError();
        });
    }
    // A model that never got a running query claims it can fetch more
    // forever, and the export's "fetch every row" would never end.
    if (failed(error))
        model->clear();

    // A model keeps its headers from one select to the next; clearing it
    // after a failure took them.
    const QStringList headers = {tr("Имя"),    tr("Сетевой\nадрес"), tr("Канал"),           tr("Класс"),
                                 tr("Сигнал"), tr("Время"),          tr("Уровень\nсигнала")};
    if (!reused || failed(error) || model->headerData(0, Qt::Horizontal).toString() != headers.at(0)) {
        for (int column = 0; column < headers.size(); ++column)
            model->setHeaderData(column, Qt::Horizontal, headers.at(column), Qt::DisplayRole);
    }

    if (!reused) {
        // The view's previous model is deleted when it is one of ours:
        // replacing it on the view alone would keep it, and its query, until
        // the view goes.
        QAbstractItemModel *previous = view->model();
        view->setModel(model);
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (models.at(i) == previous) {
                delete models.takeAt(i).data();
                break;
            }
        }
    }

    if (failed(error))
        emit databaseError(error.text());
}

namespace {

// What SQLite says of the connection's last failure, in the form the
// driver's errors take.
QSqlError sqliteError(sqlite3 *db, const char *what, QSqlError::ErrorType type)
{
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    return QSqlError(QCoreApplication::translate("QSQLiteResult", what), text, type, QString::number(code));
}

// Bound as the driver binds them, so that a filter selects the same rows.
bool bindValue(sqlite3_stmt *statement, int at, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, at) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, at, value.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(statement, at, value.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        const QString text = value.toString();
        return sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    }
}

} // namespace

QVariant JournalRecord::value(int column) const
{
    if (column < 0 || column >= sqlite3_column_count(statement))
        return QVariant();
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default: {
        // SQLite's own reading of the text as UTF-16, as the driver's.
        const auto *units = static_cast<const char16_t *>(sqlite3_column_text16(statement, column));
        return QVariant(QString::fromUtf16(units, sqlite3_column_bytes16(statement, column) / qsizetype(sizeof(QChar))));
    }
    }
}

bool JournalRecord::blob(int column, QByteArrayView *bytes) const
{
    if (column < 0 || column >= sqlite3_column_count(statement)
        || sqlite3_column_type(statement, column) != SQLITE_BLOB)
        return false;
    // The pointer first, then its size, as SQLite asks.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(statement, column));
    *bytes = QByteArrayView(data, sqlite3_column_bytes(statement, column));
    return true;
}

QSqlError log_db::readRecords(const QString &columns, const JournalFilter &filter,
                              const std::function<bool(const JournalRecord &row)> &take)
{
    if (closed)
        return QSqlError(QString(), tr("Database is not open"), QSqlError::ConnectionError);
    // Read-only, as every reader. The connection is this call's alone:
    // SQLite need not lock it at every value read.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        const QSqlError error = sqliteError(db, "Error opening database", QSqlError::ConnectionError);
        sqlite3_close(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, readerBusyTimeoutMs);
    QSqlError error;
    // One read transaction: every row comes from the same snapshot of the
    // journal, whatever the writer commits meanwhile.
    const bool began = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *statement = nullptr;
    const QString sql = selectStatement(columns, filter);
    if (sqlite3_prepare16_v2(db, sql.utf16(), int(sql.size() * sizeof(QChar)), &statement, nullptr) != SQLITE_OK) {
        error = sqliteError(db, "Unable to execute statement", QSqlError::StatementError);
    } else {
        for (int at = 0; at < filter.values.size(); ++at) {
            if (!bindValue(statement, at + 1, filter.values.at(at))) {
                error = sqliteError(db, "Unable to bind parameters", QSqlError::StatementError);
                break;
            }
        }
        const JournalRecord row(statement);
        while (!failed(error)) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                error = sqliteError(db, "Unable to fetch row", QSqlError::StatementError);
                break;
            }
            if (!take(row))
                break;
        }
    }
    sqlite3_finalize(statement);
    if (began)
        sqlite3_exec(db, failed(error) ? "ROLLBACK" : "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return error;
}
