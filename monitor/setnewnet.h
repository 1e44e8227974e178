#ifndef SETNEWNET_H
#define SETNEWNET_H

#include <QDialog>
#include <QStringList>

namespace Ui {
class setNewNet;
}

// The radio network settings of the gateway: network number, letter,
// session period and sessions per control period, with the control period
// they give shown as the user edits.
class setNewNet : public QDialog
{
    Q_OBJECT
public:
    explicit setNewNet(QWidget *parent = nullptr);
    ~setNewNet() override;

    // Prefills the dialog. A network number and a letter that are both out
    // of range (a gateway without network parameters) give 1, 1, the third
    // period and 5 sessions.
    void setValues(int net, int lit, const QStringList &periodTexts, int periodCode, int sessions);

    int getNet() const;
    int getLit() const;
    int getNS() const;
    // The period code: index of the session period + 1.
    int getPS() const;

public slots:
    void setPK(int);

private:
    Ui::setNewNet *ui;
};

#endif // SETNEWNET_H
