#include "journal/logwidget.h"

logWidget::logWidget(const QStringList &typeLines, QWidget *parent)
    : QWidget(parent)
    , m_typeLines(typeLines)
{
}

void logWidget::slot_log_clicked() {}
