#include "link/localclock.h"

#include <limits>

namespace {

// Without a zone database the C library's offset is all there is; it is
// taken again now and then, so that summer time is seen within this time.
constexpr qint64 fallbackValidityMs = 60 * 1000;

} // namespace

LocalClock::LocalClock()
    : LocalClock(QTimeZone::systemTimeZone())
{
}

LocalClock::LocalClock(const QTimeZone &zone)
    : zone(zone)
{
    takeOffset(QDateTime::currentMSecsSinceEpoch());
}

void LocalClock::takeOffset(qint64 msecsSinceEpoch)
{
    validFrom = msecsSinceEpoch;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    if (!zone.isValid()) {
        offsetSeconds = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::LocalTime).offsetFromUtc();
        validUntil = msecsSinceEpoch + fallbackValidityMs;
        return;
    }
    offsetSeconds = zone.offsetFromUtc(utc);
    const QTimeZone::OffsetData next = zone.nextTransition(utc);
    validUntil = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
}

void appendDigits(QString &out, int value, int width)
{
    char text[4];
    width = qBound(1, width, 4);
    for (int i = width - 1; i >= 0; --i, value /= 10)
        text[i] = char('0' + value % 10);
    out += QLatin1String(text, width);
}

void appendTimeOfDay(QString &out, const QTime &time)
{
    appendDigits(out, time.hour(), 2);
    out += QLatin1Char(':');
    appendDigits(out, time.minute(), 2);
    out += QLatin1Char(':');
    appendDigits(out, time.second(), 2);
}

QDateTime LocalClock::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

QDateTime LocalClock::at(qint64 ms)
{
    if (ms < validFrom || ms >= validUntil)
        takeOffset(ms);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSeconds);
}
