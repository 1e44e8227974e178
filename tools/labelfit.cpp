#include "tools/labelfit.h"

#include <QFontMetrics>
#include <QLabel>

namespace LabelFit {

void fixToWidest(QLabel *label, const QStringList &texts)
{
    const QFontMetrics metrics = label->fontMetrics();
    QString widest;
    int widestAdvance = -1;
    for (const QString &text : texts) {
        const int advance = metrics.horizontalAdvance(text);
        if (advance > widestAdvance) {
            widestAdvance = advance;
            widest = text;
        }
    }
    // The label's own measure of it, as a layout would take it.
    const QString shown = label->text();
    label->setText(widest);
    QSize size = label->sizeHint();
    label->setText(shown);
    size = size.expandedTo(label->sizeHint());
    label->setFixedSize(size);
}

} // namespace LabelFit
