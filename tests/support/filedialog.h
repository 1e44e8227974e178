#ifndef FILEDIALOG_H
#define FILEDIALOG_H

#include "modaldriver.h"
#include "testwaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

#include <memory>

// Types path into the file name box of a shown file dialog, as a user does,
// and accepts it once the dialog gives it back as its choice. Not through
// QFileDialog::selectFile: that leaves the box alone while the box has the
// keyboard focus, which the dialog hands it at some moment after it is shown,
// so the dialog then returned an empty name. Accepted through QDialog:
// accept() would refuse a missing file. False while the dialog does not yet
// read the path back (the driver tries again at its next look); after
// ConditionWaitMs it is accepted as it stands, with a warning.
inline bool typeFileNameAndAccept(QFileDialog *dialog, const QString &path,
                                  const std::shared_ptr<QElapsedTimer> &since)
{
    auto *nameBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (!nameBox || !list || !list->selectionModel())
        return false;
    if (!since->isValid())
        since->start();
    // A file picked in the list would win over the name typed.
    list->selectionModel()->clearSelection();
    if (nameBox->text() != path)
        nameBox->setText(path);
    const auto clean = [](const QString &p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()); };
    const QString chosen = dialog->selectedFiles().value(0);
    if (clean(chosen) != clean(path)) {
        if (since->elapsed() < ConditionWaitMs)
            return false;
        qWarning("the file dialog reads back \"%s\" for \"%s\"", qPrintable(chosen), qPrintable(path));
    }
    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    return true;
}

// What a user does in a file dialog, as a step for ModalDriver: types the
// path and accepts it, whether or not the file exists. The dialog's title
// is kept in *title when given.
inline ModalDriver::Step chooseFile(const QString &path, QString *title = nullptr)
{
    auto since = std::make_shared<QElapsedTimer>();
    return [path, title, since](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        if (title)
            *title = dialog->windowTitle();
        return typeFileNameAndAccept(dialog, path, since);
    };
}

// A user who cancels the file dialog.
inline ModalDriver::Step cancelFileDialog()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    };
}

#endif // FILEDIALOG_H
