#include "journal/journalexport.h"

#include <QStringList>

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
    , utf8(QStringEncoder::Utf8)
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

void JournalExport::appendUtf8(QByteArray &out, QStringView text)
{
    // Straight into the buffer: a million rows of seven cells would
    // otherwise make seven million short-lived byte arrays.
    const qsizetype at = out.size();
    out.resize(at + utf8.requiredSpace(text.size()));
    char *end = utf8.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

void JournalExport::appendText(QByteArray &out, const QVariant &cell)
{
    if (cell.isNull())
        return;
    switch (cell.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        out += QByteArray::number(cell.toLongLong());
        return;
    default:
        break;
    }
    const QString text = cell.toString();
    if (m_format == Text) {
        appendUtf8(out, text);
        return;
    }
    // A device name or an event text is never read as markup.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char *entity = nullptr;
        switch (text.at(i).unicode()) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: continue;
        }
        appendUtf8(out, QStringView(text).mid(from, i - from));
        out += entity;
        from = i + 1;
    }
    appendUtf8(out, QStringView(text).mid(from));
}

void JournalExport::appendRow(QByteArray &out, const QVariant *cells, qsizetype count)
{
    if (m_format == Text) {
        for (qsizetype i = 0; i < count; ++i) {
            appendText(out, cells[i]);
            out += "\t\t|\t\t";
        }
        out += "\r\n";
        return;
    }
    out += "<tr>";
    for (qsizetype i = 0; i < count; ++i) {
        out += "<td>";
        appendText(out, cells[i]);
        out += "</td>";
    }
    out += "</tr>\n";
}

QByteArray JournalExport::tail() const
{
    if (m_format == Text)
        return QByteArray();
    return QByteArrayLiteral("</table>\n</body>\n</html>\n");
}
