#ifndef DIALOG_ERROR_H
#define DIALOG_ERROR_H

#include <QMessageBox>
#include <QString>

class QTimer;

// A warning box that closes by itself: with n seconds it is accepted at
// the (n + 1)-th tick of its one-second timer, unless the user closes it
// first.
class Dialog_error : public QMessageBox
{
    Q_OBJECT
public:
    Dialog_error(int seconds, const QString &text, QWidget *parent = nullptr);

    // Starts the ticks, then runs the box modally.
    int exec() override;
    // Starts the ticks and shows the box modal, without a loop of its own:
    // the caller goes on at once, the box closes itself.
    void showSelfClosing();

    // The box shows another message: it takes the text and stays open for
    // its seconds from now.
    void takeMessage(const QString &text);

    int ticks() const { return tickCount; }

public slots:
    void timeCloseDialog();

private:
    QTimer *tickTimer = nullptr;
    int tickCount = 0;
    int seconds = 0;
    QString message;
};

#endif // DIALOG_ERROR_H
