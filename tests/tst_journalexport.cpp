// The export's formatting thread: the text of rows handed over in batches
// of any size, taken piece by piece while rows are still coming, is the
// rows' text in row order; a formatter dropped in the middle of its rows
// ends, and what it gave so far is the start of that text.
#include "journal/journalexport.h"

#include <QtTest>

namespace {

constexpr int columns = 3;

// Row i: a number, a text as the journal's bytes (with markup in every
// fifth one) and a NULL in every third.
void fillRow(QVariant *cells, int i)
{
    cells[0] = QVariant(qlonglong(i));
    cells[1] = QVariant(QByteArray(i % 5 == 0 ? "Датчик <" : "Реле ") + QByteArray::number(i));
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

    QTest::newRow("no rows") << false << 0 << 4;
    QTest::newRow("one row") << true << 1 << 4;
    QTest::newRow("rows of less than a batch") << false << 3 << 4;
    QTest::newRow("a full batch") << true << 4 << 4;
    QTest::newRow("a batch a row") << true << 500 << 1;
    QTest::newRow("many batches and a part") << false << 5003 << 7;
}

void tst_JournalExport::rowsComeBackInOrder()
{
    QFETCH(bool, html);
    QFETCH(int, rows);
    QFETCH(int, rowsPerBatch);
    const JournalExport exporter(html ? JournalExport::Html : JournalExport::Text);

    QByteArray text;
    ExportFormatter formatter(exporter, columns, rowsPerBatch);
    for (int i = 0; i < rows; ++i) {
        fillRow(formatter.nextRow(), i);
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
