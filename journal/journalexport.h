#ifndef JOURNALEXPORT_H
#define JOURNALEXPORT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVariant>

// The two forms in which the journal view writes the rows it shows: a text
// file with a head line and a row per line (CR LF), or an HTML file with one
// table. Both UTF-8, written piece by piece as the rows come, so that an
// export of any length never holds more than one row.
class JournalExport
{
    Q_DECLARE_TR_FUNCTIONS(JournalExport)
public:
    enum Format { Text, Html };

    explicit JournalExport(Format format);

    Format format() const { return m_format; }

    QByteArray head() const;
    // Appends one row to out: the cells in column order, each as its
    // display text (an empty text for NULL). A text cell may come as its
    // UTF-8 bytes.
    void appendRow(QByteArray &out, const QVariant *cells, qsizetype count) const;
    QByteArray tail() const;

private:
    Format m_format;
};

#endif // JOURNALEXPORT_H
