#ifndef JOURNALEXPORT_H
#define JOURNALEXPORT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QIODevice;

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
    // cells: the row's display texts in column order, an empty text for NULL.
    QByteArray row(const QStringList &cells) const;
    QByteArray tail() const;

    // What HTML would read as markup, written as text.
    static QString htmlEscaped(const QString &text);

private:
    Format m_format;
};

#endif // JOURNALEXPORT_H
