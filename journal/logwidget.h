#ifndef LOGWIDGET_H
#define LOGWIDGET_H

#include <QStringList>
#include <QWidget>

// The journal view.
class logWidget : public QWidget
{
    Q_OBJECT
public:
    logWidget(const QStringList &typeLines, QWidget *parent);

public slots:
    void slot_log_clicked();

private:
    QStringList m_typeLines;
};

#endif // LOGWIDGET_H
