#ifndef EVENTVIEW_H
#define EVENTVIEW_H

#include "monitor/monitor.h"
#include "ui_monitor.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

// The monitor's event view as the user reads it: the tab it is on brought
// to the front and its window shown. A view out of sight keeps its blocks
// as text until it is shown.
inline QString shownEventView(Monitor *monitor)
{
    QTextEdit *view = monitor->ui->textEdit_msg;
    for (QWidget *w = view; w && w->parentWidget(); w = w->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        if (!stack)
            continue;
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
            tabs->setCurrentWidget(w);
        else
            stack->setCurrentWidget(w);
    }
    view->window()->show();
    return view->toPlainText();
}

#endif // EVENTVIEW_H
