#ifndef TABPLACE_H
#define TABPLACE_H

class QWidget;

// The order the Tab key goes through a window's widgets is the order they
// were built in. A widget built when its page is first shown, not with the
// page, would come after all the window's others; it is put back where it
// would have been.
namespace TabPlace {

// The last widget the Tab key reaches in the widget's window so far: one
// built now would come right after it. Null when there is none.
QWidget *last(QWidget *inWindow);

// Puts the widget right after the given one in the Tab key's order,
// unless that one is gone or in another window.
void putAfter(QWidget *after, QWidget *widget);

} // namespace TabPlace

#endif // TABPLACE_H
