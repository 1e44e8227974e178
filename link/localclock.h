#ifndef LOCALCLOCK_H
#define LOCALCLOCK_H

#include <QDateTime>
#include <QString>

// The local date and time of an event or a frame, as the C library gives
// the system's local time: under every zone setting it accepts (a zone
// that counts leap seconds, TZ as the path of a zone file, a POSIX rule),
// which Qt's own zone data does not all know. Asking the C library costs
// more than an event may: the offset from UTC is asked for the hour that a
// reading falls in, at its first and its last second, and kept for that
// hour when both agree; an hour with a change in it is asked by the minute,
// and a minute with one by the second. A clock set back is asked anew.
class LocalClock
{
public:
    LocalClock();

    // Now, as a date and time at the local offset from UTC at the time.
    QDateTime now();
    // The same for a moment given in milliseconds since the epoch.
    QDateTime at(qint64 msecsSinceEpoch);

private:
    void takeOffset(qint64 msecsSinceEpoch);

    int offsetSeconds = 0;
    // The offset holds from validFrom to validUntil (milliseconds since
    // the epoch, the end not included).
    qint64 validFrom = 0;
    qint64 validUntil = 0;
};

// A text of a moment that shows its local date and time to the second:
// made again only when the moment's second or its offset from UTC is
// another than the last one's. Events come many a second.
class SecondText
{
public:
    template<typename Make>
    const QString &of(const QDateTime &moment, Make make)
    {
        const qint64 ms = moment.toMSecsSinceEpoch();
        const qint64 second = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
        const int offset = moment.offsetFromUtc();
        if (m_text.isNull() || second != m_second || offset != m_offset) {
            m_text = make(moment);
            m_second = second;
            m_offset = offset;
        }
        return m_text;
    }

private:
    // The second (since the epoch, UTC) and offset from UTC of the last
    // moment, and its text.
    qint64 m_second = 0;
    int m_offset = 0;
    QString m_text;
};

// Appends value as exactly width decimal digits, with leading zeros (at
// most 4). The stamps of events, journal rows and console frames are
// written with it: the format parser of QDateTime::toString was a good part
// of each one's cost.
void appendDigits(QString &out, int value, int width);
// Appends "hh:mm:ss" of time.
void appendTimeOfDay(QString &out, const QTime &time);

#endif // LOCALCLOCK_H
