#ifndef LOGWIDGET_H
#define LOGWIDGET_H

#include "journal/journalexport.h"
#include "journal/log_db.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QDateTime;
class QIODevice;
class QTableView;

namespace Ui {
class logWidget;
}

// The journal page: a filter box, four buttons and a table of the rows that
// pass the filter. Each load, clear and export goes to the journal in
// force at that moment, which the page asks for every time (the user may
// have picked another journal file meanwhile).
//
// The table reads lazily: a load shows the first rows at once and the rest
// as the user scrolls. An export runs the shown rows' statement again,
// forward only, and writes every row as it comes, so its memory does not
// grow with the journal.
class logWidget : public QWidget
{
    Q_OBJECT
public:
    using JournalSource = std::function<log_db *()>;

    // The select list of the table; the store's statement expects the
    // trailing blank.
    static const QString viewColumns;

    // typeLines: the device-type list in file order; its first two lines
    // are never offered as a filter.
    logWidget(const QStringList &typeLines, JournalSource journal, QWidget *parent);
    ~logWidget() override;

    // The filter of the ticked boxes: every value a bound parameter.
    JournalFilter buildFilter() const;

    // Write the export of the shown rows to out: the head only when no rows
    // are loaded, otherwise every row of the loaded filter, not only those
    // the table has fetched. An empty text when everything was written,
    // otherwise why not.
    QString exportText(QIODevice &out);
    QString exportHtml(QIODevice &out);

    // The end of the date range becomes now, its start the day before at
    // the start's own time.
    void presetDateRange(const QDateTime &now);

    QTableView *tableView() const { return view; }

    Ui::logWidget *ui;

public slots:
    void button_slot();
    void clr_log();
    void close_log();
    void slot_log_clicked();
    void slot_export();

private:
    QString writeExport(QIODevice &out, JournalExport::Format format);
    void discardModel();
    void exportFailed(const QString &name, const QString &reason);

    QTableView *view = nullptr;
    JournalSource journal;
    // What the table shows: the model of the last load, gone when the
    // table was emptied or the journal it read from was replaced, and the
    // filter it was loaded with.
    QPointer<QAbstractItemModel> shownModel;
    JournalFilter shownFilter;
};

#endif // LOGWIDGET_H
