#ifndef FILEDIALOG_H
#define FILEDIALOG_H

#include "modaldriver.h"

#include <QFileDialog>

// What a user does in a file dialog, as a step for ModalDriver: types the
// path and accepts it, whether or not the file exists. The dialog's title
// is kept in *title when given.
inline ModalDriver::Step chooseFile(const QString &path, QString *title = nullptr)
{
    return [path, title](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        if (title)
            *title = dialog->windowTitle();
        dialog->selectFile(path);
        // Through QDialog: accept() would refuse a missing file.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
        return true;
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
