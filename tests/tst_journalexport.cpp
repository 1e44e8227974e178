// The export's formatting thread: the text of rows handed over in batches
// of any size, taken piece by piece while rows are still coming, is the
// rows' text in row order, also where the cells point into the room the
// formatter keeps with their rows; a formatter dropped in the middle of its
// rows ends, and what it gave so far is the start of that text.
#include "journal/journalexport.h"

#include <QtTest>

#include <cstring>

namespace {

constexpr int columns = 3;

// Row i: a number, a text as the journal's bytes (with markup in every
// fifth one, empty in every seventh, longer than a piece of the row room
// in every 97th) and a NULL in every third. With a formatter, the text's
// bytes are copied into the room it keeps with the row, as the export does.
void fillRow(QVariant *cells, int i, ExportFormatter *room = nullptr)
{
    cells[0] = QVariant(qlonglong(i));
    const QByteArray text = i % 7 == 0 ? QByteArray()
        : i % 97 == 0                 ? QByteArray(70000, 'x') + QByteArray::number(i)
                                      : QByteArray(i % 5 == 0 ? "Датчик <" : "Реле ") + QByteArray::number(i);
    if (room) {
        char *at = room->rowBytes(text.size());
        std::memcpy(at, text.constData(), size_t(text.size()));
        cells[1] = QVariant(QByteArray::fromRawData(at, text.size()));
    } else {
        cells[1] = QVariant(text);
    }
    cells[2] = i % 3 == 0 ? QVariant(QMetaType::fromType<QString>()) : QVariant(QStringLiteral("Тревога"));
}

QByteArray expectedText(const JournalExport &exporter, int rows)
{
    QByteArray text;
    QVariant cells[columns];
    for (int i = 0; i < rows; ++i) {
        fillRow(cells, i);
        exporter.appendRow(text, cells, columns);
    }
    return text;
}

} // namespace

class tst_JournalExport : public QObject
{
    Q_OBJECT
private slots:
    void rowsComeBackInOrder_data();
    void rowsComeBackInOrder();
    void droppedInTheMiddle();
};

void tst_JournalExport::rowsComeBackInOrder_data()
{
    QTest::addColumn<bool>("html");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("rowsPerBatch");
    QTest::addColumn<bool>("inRowRoom"); // the texts' bytes in the room kept with the row

    QTest::newRow("no rows") << false << 0 << 4 << false;
    QTest::newRow("one row") << true << 1 << 4 << false;
    QTest::newRow("rows of less than a batch") << false << 3 << 4 << false;
    QTest::newRow("a full batch") << true << 4 << 4 << false;
    QTest::newRow("a batch a row") << true << 500 << 1 << false;
    QTest::newRow("many batches and a part") << false << 5003 << 7 << false;
    QTest::newRow("row room, a batch a row") << true << 500 << 1 << true;
    QTest::newRow("row room, many batches and a part") << true << 5003 << 7 << true;
    QTest::newRow("row room, batches over many pieces") << false << 20000 << 2048 << true;
}

void tst_JournalExport::rowsComeBackInOrder()
{
    QFETCH(bool, html);
    QFETCH(int, rows);
    QFETCH(int, rowsPerBatch);
    QFETCH(bool, inRowRoom);
    const JournalExport exporter(html ? JournalExport::Html : JournalExport::Text);

    QByteArray text;
    ExportFormatter formatter(exporter, columns, rowsPerBatch);
    for (int i = 0; i < rows; ++i) {
        fillRow(formatter.nextRow(), i, inRowRoom ? &formatter : nullptr);
        text += formatter.takeText();
    }
    text += formatter.finish();
    QCOMPARE(text, expectedText(exporter, rows));
    QVERIFY(formatter.takeText().isEmpty());
}

void tst_JournalExport::droppedInTheMiddle()
{
    const JournalExport exporter(JournalExport::Text);
    const int rows = 20000;
    QByteArray text;
    {
        ExportFormatter formatter(exporter, columns, 3);
        for (int i = 0; i < rows; ++i) {
            fillRow(formatter.nextRow(), i);
            if (i == rows / 2)
                text = formatter.takeText();
        }
        // Ends here with rows still waiting.
    }
    QVERIFY(expectedText(exporter, rows).startsWith(text));
}

QTEST_GUILESS_MAIN(tst_JournalExport)
#include "tst_journalexport.moc"
