#ifndef CONNECTIONDIALOG_H
#define CONNECTIONDIALOG_H

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// What a user does in the connection dialog, as steps for ModalDriver.
namespace ConnectionDialog {

inline bool isConnectionDialog(QWidget *w)
{
    return w && w->objectName() == QLatin1String("Dialog_select_conection");
}

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    return dialog->findChild<T *>(QLatin1String(name));
}

inline void pressButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

// Types a port into the editable port box and presses Enter, which selects
// it and probes it.
inline void typePort(QWidget *dialog, const QString &port)
{
    QComboBox *box = child<QComboBox>(dialog, "comboBox_DIP");
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), port);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

inline void selectBaud(QWidget *dialog, const QString &baud)
{
    QComboBox *box = child<QComboBox>(dialog, "comboBox");
    box->setCurrentIndex(box->findText(baud));
}

inline QString probeStatus(QWidget *dialog)
{
    return child<QLabel>(dialog, "label_2")->text();
}

} // namespace ConnectionDialog

#endif // CONNECTIONDIALOG_H
