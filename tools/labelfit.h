#ifndef LABELFIT_H
#define LABELFIT_H

#include <QStringList>

class QLabel;

// Labels whose text an answer of the gateway rewrites while they are in
// view. A label that may change its size has every layout above it done
// again at each new text; inside the main window's tabs that repaints the
// whole tab area, twice, and the window grows when a row is full. Sized
// once for the widest text it can show, a label repaints itself alone and
// never cuts a text.
namespace LabelFit {

// Fixes the label's size to what the label needs for the widest of the
// texts (its frame, margins and indent included); its text stays.
void fixToWidest(QLabel *label, const QStringList &texts);

} // namespace LabelFit

#endif // LABELFIT_H
