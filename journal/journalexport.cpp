#include "journal/journalexport.h"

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

QString JournalExport::htmlEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#39;"); break;
        default: escaped += c; break;
        }
    }
    return escaped;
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

QByteArray JournalExport::row(const QStringList &cells) const
{
    QString line;
    if (m_format == Text) {
        for (const QString &cell : cells)
            line += cell + QLatin1String("\t\t|\t\t");
        line += QLatin1String("\r\n");
    } else {
        line = QLatin1String("<tr>");
        for (const QString &cell : cells)
            line += QLatin1String("<td>") + htmlEscaped(cell) + QLatin1String("</td>");
        line += QLatin1String("</tr>\n");
    }
    return line.toUtf8();
}

QByteArray JournalExport::tail() const
{
    if (m_format == Text)
        return QByteArray();
    return QByteArrayLiteral("</table>\n</body>\n</html>\n");
}
