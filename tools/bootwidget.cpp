#include "tools/bootwidget.h"

BootWidget::BootWidget(Monitor *monitor, MainWindow *mainWindow, QWidget *parent)
    : QWidget(parent)
    , m_monitor(monitor)
    , m_mainWindow(mainWindow)
{
}

void BootWidget::open_dialog() {}
