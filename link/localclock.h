#ifndef LOCALCLOCK_H
#define LOCALCLOCK_H

#include <QDateTime>
#include <QTimeZone>

// The local date and time of an event or a frame. QDateTime's own local
// time goes through the C library, which looks at the system's time-zone
// file again on every conversion: a cost on every event. This clock reads
// the zone once, when it is made, and keeps its offset from UTC until the
// zone's next transition (summer time), so that a reading is one look at
// the system clock and no file-system call. A change of the system's zone
// setting is seen by the next clock made, at the next start.
class LocalClock
{
public:
    LocalClock();
    explicit LocalClock(const QTimeZone &zone);

    // Now, as a date and time at the zone's offset from UTC at the time.
    QDateTime now();
    // The same for a moment given in milliseconds since the epoch.
    QDateTime at(qint64 msecsSinceEpoch);

private:
    void takeOffset(qint64 msecsSinceEpoch);

    QTimeZone zone;
    int offsetSeconds = 0;
    // The offset holds from validFrom (the moment it was taken) to
    // validUntil (the next transition); a clock set back past validFrom
    // takes it again.
    qint64 validFrom = 0;
    qint64 validUntil = 0;
};

// Appends value as exactly width decimal digits, with leading zeros (at
// most 4). The stamps of events, journal rows and console frames are
// written with it: the format parser of QDateTime::toString was a good part
// of each one's cost.
void appendDigits(QString &out, int value, int width);
// Appends "hh:mm:ss" of time.
void appendTimeOfDay(QString &out, const QTime &time);

#endif // LOCALCLOCK_H
