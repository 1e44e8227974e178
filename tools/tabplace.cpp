/*
 * Reads and changes a window's focus chain.
 */
#include "tools/tabplace.h"

#include <QWidget>

namespace TabPlace {

QWidget *last(QWidget *inWindow)
{
    QWidget *window = inWindow->window();
    // The chain is a ring, so stepping back from the window starts at its end.
    for (QWidget *w = window->previousInFocusChain(); w && w != window; w = w->previousInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            return w;
    }
    return nullptr;
}

void putAfter(QWidget *after, QWidget *widget)
{
    // setTabOrder() needs both widgets in one window.
    if (after && after->window() == widget->window())
        QWidget::setTabOrder(after, widget);
}

} // namespace TabPlace
