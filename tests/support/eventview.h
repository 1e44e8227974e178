#ifndef EVENTVIEW_H
#define EVENTVIEW_H

#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "testwaits.h"

#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QPlainTextEdit>

// What the event view holds once every block given to it has been laid
// out: a view in sight takes new blocks a moment after they come.
inline QString eventViewText(Monitor *monitor)
{
    // Past the limit the view is read as it stands, and the test's own
    // comparison tells what is missing.
    (void)QTest::qWaitFor([monitor] { return monitor->eventViewUpToDate(); }, ConditionWaitMs);
    return monitor->ui->textEdit_msg->toPlainText();
}

// The monitor's event view as the user reads it: the tab it is on brought
// to the front and its window shown. A view out of sight keeps its blocks
// as text until it is shown.
inline QString shownEventView(Monitor *monitor)
{
    QPlainTextEdit *view = monitor->ui->textEdit_msg;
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
    return eventViewText(monitor);
}

#endif // EVENTVIEW_H
