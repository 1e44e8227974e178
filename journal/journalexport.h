#ifndef JOURNALEXPORT_H
#define JOURNALEXPORT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// SQLite's own reading of a text's bytes as the journal table shows it,
// through a connection of the reading thread's own (made at the first use;
// a reader serves the one thread that made it). SQLite reads bytes that are
// no UTF-8 in its own way (a stray 80 as U+0080, a cut character as a
// shorter one), not as Qt does.
class SqliteText
{
public:
    SqliteText() = default;
    ~SqliteText();
    SqliteText(const SqliteText &) = delete;
    SqliteText &operator=(const SqliteText &) = delete;

    QString read(const QByteArray &bytes);

private:
    QString connection;
    bool opened = false;
};

// The two forms in which the journal view writes the rows it shows: a text
// file with a head line and a row per line (CR LF), or an HTML file with one
// table. Both UTF-8, written piece by piece as the rows come, so that an
// export of any length holds no more than a few batches of rows.
class JournalExport
{
    Q_DECLARE_TR_FUNCTIONS(JournalExport)
public:
    enum Format { Text, Html };

    explicit JournalExport(Format format);

    Format format() const { return m_format; }

    QByteArray head() const;
    // Appends one row to out: the cells in column order, each as its
    // display text (an empty text for NULL). A text cell may come as the
    // bytes SQLite keeps for it in a UTF-8 database: those that SQLite and
    // Qt read alike are written as they are, the others as SQLite reads
    // them, through reader (one of the call's own when none is given).
    void appendRow(QByteArray &out, const QVariant *cells, qsizetype count, SqliteText *reader = nullptr) const;
    QByteArray tail() const;

private:
    Format m_format;
};

// Formats rows on a thread of its own while the caller reads the next ones:
// over a journal of a year, turning the rows into text takes a third of the
// time of reading them. Rows go over in batches, and no more than a few
// batches wait at a time. The text comes back in row order.
class ExportFormatter
{
public:
    ExportFormatter(const JournalExport &exporter, qsizetype columns, qsizetype rowsPerBatch = 2048);
    // Waits for the thread; rows not yet formatted are dropped.
    ~ExportFormatter();

    ExportFormatter(const ExportFormatter &) = delete;
    ExportFormatter &operator=(const ExportFormatter &) = delete;

    // The cells of the next row, for the caller to fill in column order.
    // Handing a full batch over waits while the thread is behind.
    QVariant *nextRow();
    // Room for size bytes that the cells of the row last given may point
    // into (QByteArray::fromRawData): they live as long as the row does.
    char *rowBytes(qsizetype size);
    // The text of the rows formatted so far and not yet taken; empty while
    // there is none.
    QByteArray takeText();
    // Formats every row handed over and returns the text not yet taken.
    QByteArray finish();

private:
    // The rows handed over at once, with the bytes their cells point into.
    struct Batch
    {
        QList<QVariant> cells;
        QList<QByteArray> bytes;
    };

    QByteArray format(const QList<QVariant> &rows, SqliteText &reader) const;
    void handOver();
    void run();

    static constexpr qsizetype batchesWaiting = 4;

    const JournalExport exporter;
    const qsizetype columns;
    const qsizetype batchCells;
    Batch batch;
    // Of the last of batch.bytes.
    qsizetype bytesUsed = 0;
    // For the batches formatted on the caller's thread.
    SqliteText callerReader;

    std::mutex mutex;
    std::condition_variable queued;
    std::condition_variable taken;
    QList<Batch> waiting;
    QByteArray text;
    std::atomic<bool> textReady{false};
    bool closing = false;
    bool dropping = false;
    std::thread thread;
};

#endif // JOURNALEXPORT_H
