#ifndef ABOUTDILOG_H
#define ABOUTDILOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class AboutDilog;
}
class QKeyEvent;
class QTabWidget;

// The About box: the program's name and version, its change history, and
// the hidden switch of the console tab: the access code typed while the
// box has the keyboard shows the tab when it is hidden and hides it when
// it is shown. The code only shows a tab; it guards nothing.
class AboutDilog : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char *AccessCode = "594306";

    // The tab widget and the console's page belong to the main window; the
    // page stays alive while its tab is hidden.
    AboutDilog(QTabWidget *tabWidget, QWidget *consolePage, QWidget *parent = nullptr);
    ~AboutDilog() override;

    // The change history, "lastChanges.html" in the program's folder.
    QString historyPath;

public slots:
    void lastChangesSlot();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::AboutDilog *ui;
    QTabWidget *tabs = nullptr;
    QWidget *console = nullptr;
    QString typed;
};

#endif // ABOUTDILOG_H
