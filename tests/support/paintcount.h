/*
 * Counts the paint events that reach one widget from construction on, through an event filter that
 * passes every event on so the widget still paints.
 */
#ifndef PAINTCOUNT_H
#define PAINTCOUNT_H

#include <QEvent>
#include <QObject>
#include <QWidget>

// How often a widget was painted.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

#endif
