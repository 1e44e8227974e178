#include "app/dialog_error.h"

#include <QTimer>

Dialog_error::Dialog_error(int seconds, const QString &text, QWidget *parent)
    : QMessageBox(parent)
    , seconds(seconds)
    , message(text)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Dialog_error"));
    resize(398, 233);
    // The texts come from the gateway's answers and the device lists:
    // shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setIcon(QMessageBox::Warning);
    setWindowTitle(tr("Ошибка"));
    // A child of the box: it goes with it, so no tick reaches a box that
    // has been deleted.
    tickTimer = new QTimer(this);
    connect(tickTimer, &QTimer::timeout, this, &Dialog_error::timeCloseDialog);
}

int Dialog_error::exec()
{
    tickTimer->start(1000);
    return QMessageBox::exec();
}

void Dialog_error::showSelfClosing()
{
    tickTimer->start(1000);
    setWindowModality(Qt::ApplicationModal);
    show();
}

void Dialog_error::takeMessage(const QString &text)
{
    message = text;
    // The texts come from the gateway's answers and the device lists:
    // shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    tickCount = 0;
}

void Dialog_error::timeCloseDialog()
{
    if (tickCount >= seconds) {
        tickTimer->stop();
        accept();
        close();
    }
    ++tickCount;
}
