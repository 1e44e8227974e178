#ifndef PERIODTEXT_H
#define PERIODTEXT_H

#include <QString>
#include <QStringList>

// The session-period texts the main window hands out ("10 sec", "15 sec",
// "30 sec", "1 min", "5 min", "10 min"; period code = index + 1) read as a
// number and a unit, for the control period (session period times the
// sessions of one control period plus one).
namespace PeriodText {

// The six texts, in the order of their period codes.
QStringList texts();

// The number the text begins with: "10 sec" gives 10, "1 min" 1; 0 when it
// begins with no digit.
int number(const QString &text);
// The text counts minutes ("1 min"), not seconds.
bool inMinutes(const QString &text);

} // namespace PeriodText

#endif // PERIODTEXT_H
