#include "journal/journalexport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QUtf8StringView>
#include <QVarLengthArray>

#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace {

QStringList columnTitles()
{
    return {JournalExport::tr("Имя"),    JournalExport::tr("Сетевой адрес"), JournalExport::tr("Канал"),
            JournalExport::tr("Класс"),  JournalExport::tr("Сигнал"),        JournalExport::tr("Время"),
            JournalExport::tr("Уровень сигнала")};
}

} // namespace

JournalExport::JournalExport(Format format)
    : m_format(format)
{
}

QByteArray JournalExport::head() const
{
    const QStringList titles = columnTitles();
    if (m_format == Text)
        return (titles.join(QLatin1String(" | ")) + QLatin1String("\r\n")).toUtf8();

    // The widths are those of the first three columns and then the rest.
    static const char *const widths[] = {"20", "20", "34", "13", "13", "13", "13"};
    QString html = QLatin1String("<html>\n<head>\n"
                                 "<meta http-equiv=\"Content-Type\" Content=\"text/html; charset=UTF-8\">"
                                 "<title>")
        + tr("Журнал прибора ГТЛН-ЗВ-485")
        + QLatin1String("</title></head><body>\n<table width=85% border=1>\n<tr>");
    for (int column = 0; column < titles.size(); ++column)
        html += QLatin1String("<th width=") + QLatin1String(widths[column]) + QLatin1String("%,nowrap>")
            + titles.at(column) + QLatin1String("</th>");
    html += QLatin1String("</tr>\n");
    return html.toUtf8();
}

namespace {

// A device name or an event text is never read as markup.
const char *entityOf(char c)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
    }
}

constexpr qsizetype longestEntity = 6;
constexpr qsizetype longestNumber = 20;

char *put(char *at, const char *bytes, qsizetype size)
{
    // An empty cell may have no bytes at all.
    if (size > 0)
        std::memcpy(at, bytes, size_t(size));
    return at + size;
}

template<qsizetype N>
char *put(char *at, const char (&literal)[N])
{
    return put(at, literal, N - 1);
}

// The markup characters are ASCII, so a byte that is one of them is never
// part of a longer UTF-8 sequence.
char *putEscaped(char *at, QByteArrayView bytes)
{
    const char *from = bytes.data();
    const char *const end = from + bytes.size();
    for (const char *c = from; c != end; ++c) {
        const char *entity = entityOf(*c);
        if (!entity)
            continue;
        at = put(at, from, c - from);
        at = put(at, entity, qsizetype(std::strlen(entity)));
        from = c + 1;
    }
    return put(at, from, end - from);
}

// Whether SQLite and Qt read the bytes as the same text: UTF-8 by Qt's
// strict reading (no overlong form, no surrogate, nothing past U+10FFFF),
// without U+FFFE and U+FFFF, which SQLite reads as U+FFFD. Anything else
// SQLite reads in its own way, Qt in another.
bool readAlike(QByteArrayView bytes)
{
    // An empty text (whose view may have no bytes at all) reads alike.
    if (bytes.isEmpty())
        return true;
    if (!QUtf8StringView(bytes).isValidUtf8())
        return false;
    const char *const end = bytes.data() + bytes.size();
    for (const char *at = bytes.data(); (at = static_cast<const char *>(std::memchr(at, 0xEF, end - at))); ++at) {
        if (end - at >= 3 && uchar(at[1]) == 0xBF && (uchar(at[2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

std::atomic<int> readerConnections{0};

} // namespace

SqliteText::~SqliteText()
{
    if (connection.isEmpty())
        return;
    QSqlDatabase::database(connection, false).close();
    QSqlDatabase::removeDatabase(connection);
}

QString SqliteText::read(const QByteArray &bytes)
{
    if (connection.isEmpty()) {
        connection = QStringLiteral("journal-text-%1").arg(++readerConnections);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(QStringLiteral(":memory:"));
        opened = db.open();
    }
    if (opened) {
        // The bytes go in as a BLOB and come out as a text of the same
        // bytes (the database is UTF-8), which the driver then reads as the
        // table's does.
        QSqlQuery query(QSqlDatabase::database(connection, false));
        query.prepare(QStringLiteral("SELECT CAST(? AS TEXT)"));
        query.addBindValue(bytes);
        if (query.exec() && query.next())
            return query.value(0).toString();
    }
    return QString::fromUtf8(bytes);
}

void JournalExport::appendRow(QByteArray &out, const QVariant *cells, qsizetype count, SqliteText *reader) const
{
    const bool html = m_format == Html;
    // First what each cell is and the room the row can take at most, every
    // character an entity; then the row written straight into the buffer,
    // which is cut to what was written.
    struct Cell
    {
        QByteArrayView bytes;
        bool number = false;
        qlonglong value = 0;
    };
    QVarLengthArray<Cell, 8> row(count);
    // Only a cell that did not come as UTF-8 bytes needs a text of its own.
    QVarLengthArray<QByteArray, 8> converted;
    converted.reserve(count);
    std::unique_ptr<SqliteText> ownReader;
    qsizetype room = html ? 16 : 2;
    for (qsizetype i = 0; i < count; ++i) {
        const QVariant &cell = cells[i];
        Cell &c = row[i];
        room += html ? 9 : 6;
        if (cell.isNull())
            continue;
        switch (cell.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            c.number = true;
            c.value = cell.toLongLong();
            room += longestNumber;
            continue;
        case QMetaType::QByteArray: {
            // A text read as its bytes: as they are unless a file written
            // elsewhere holds bytes that SQLite reads otherwise than Qt.
            const QByteArray &bytes = *static_cast<const QByteArray *>(cell.constData());
            if (readAlike(bytes)) {
                c.bytes = bytes;
                break;
            }
            if (!reader) {
                ownReader = std::make_unique<SqliteText>();
                reader = ownReader.get();
            }
            converted.append(reader->read(bytes).toUtf8());
            c.bytes = converted.last();
            break;
        }
        default:
            converted.append(cell.toString().toUtf8());
            c.bytes = converted.last();
            break;
        }
        room += c.bytes.size() * (html ? longestEntity : 1);
    }

    const qsizetype at = out.size();
    out.resize(at + room);
    char *end = out.data() + at;
    if (html)
        end = put(end, "<tr>");
    for (const Cell &c : std::as_const(row)) {
        if (html)
            end = put(end, "<td>");
        if (c.number)
            end = std::to_chars(end, end + longestNumber, c.value).ptr;
        else if (html)
            end = putEscaped(end, c.bytes);
        else
            end = put(end, c.bytes.data(), c.bytes.size());
        end = html ? put(end, "</td>") : put(end, "\t\t|\t\t");
    }
    end = html ? put(end, "</tr>\n") : put(end, "\r\n");
    out.resize(end - out.constData());
}

QByteArray JournalExport::tail() const
{
    if (m_format == Text)
        return QByteArray();
    return QByteArrayLiteral("</table>\n</body>\n</html>\n");
}

ExportFormatter::ExportFormatter(const JournalExport &exporter, qsizetype columns, qsizetype rowsPerBatch)
    : exporter(exporter)
    , columns(qMax<qsizetype>(columns, 1))
    , batchCells(qMax<qsizetype>(rowsPerBatch, 1) * this->columns)
{
    batch.cells.reserve(batchCells);
    // Without a thread of its own, it formats each batch as it is handed
    // over: slower, but every row is there.
    try {
        thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
    }
}

ExportFormatter::~ExportFormatter()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
        dropping = true;
        waiting.clear();
    }
    queued.notify_all();
    if (thread.joinable())
        thread.join();
}

QVariant *ExportFormatter::nextRow()
{
    if (batch.cells.size() >= batchCells)
        handOver();
    const qsizetype at = batch.cells.size();
    batch.cells.resize(at + columns);
    return batch.cells.data() + at;
}

char *ExportFormatter::rowBytes(qsizetype size)
{
    // In pieces of their own batch's, which go with it: no allocation for
    // most rows, and none freed before its rows are formatted.
    constexpr qsizetype pieceBytes = 64 * 1024;
    if (batch.bytes.isEmpty() || bytesUsed + size > batch.bytes.last().size()) {
        batch.bytes.append(QByteArray(qMax(size, pieceBytes), Qt::Uninitialized));
        bytesUsed = 0;
    }
    char *at = batch.bytes.last().data() + bytesUsed;
    bytesUsed += size;
    return at;
}

QByteArray ExportFormatter::format(const QList<QVariant> &rows, SqliteText &reader) const
{
    QByteArray formatted;
    for (qsizetype at = 0; at + columns <= rows.size(); at += columns)
        exporter.appendRow(formatted, rows.constData() + at, columns, &reader);
    return formatted;
}

void ExportFormatter::handOver()
{
    if (!thread.joinable()) {
        text += format(batch.cells, callerReader);
        textReady.store(true, std::memory_order_relaxed);
        batch.cells.resize(0);
        batch.bytes.clear();
        bytesUsed = 0;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        taken.wait(lock, [this] { return waiting.size() < batchesWaiting; });
        waiting.append(std::move(batch));
    }
    queued.notify_one();
    batch = Batch();
    batch.cells.reserve(batchCells);
    bytesUsed = 0;
}

QByteArray ExportFormatter::takeText()
{
    if (!textReady.load(std::memory_order_acquire))
        return QByteArray();
    std::lock_guard<std::mutex> lock(mutex);
    textReady.store(false, std::memory_order_relaxed);
    return std::exchange(text, QByteArray());
}

QByteArray ExportFormatter::finish()
{
    if (!batch.cells.isEmpty())
        handOver();
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closing = true;
        }
        queued.notify_all();
        thread.join();
    }
    textReady.store(false, std::memory_order_relaxed);
    return std::exchange(text, QByteArray());
}

void ExportFormatter::run()
{
    // Made and gone on this thread, as its connection must be.
    SqliteText reader;
    for (;;) {
        Batch rows;
        {
            std::unique_lock<std::mutex> lock(mutex);
            queued.wait(lock, [this] { return !waiting.isEmpty() || closing; });
            if (waiting.isEmpty())
                return;
            rows = waiting.takeFirst();
        }
        taken.notify_one();
        const QByteArray formatted = format(rows.cells, reader);
        std::lock_guard<std::mutex> lock(mutex);
        if (dropping)
            return;
        text += formatted;
        textReady.store(true, std::memory_order_release);
    }
}
