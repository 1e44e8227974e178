#include "link/localclock.h"

#include <QDate>

#include <ctime>
#include <mutex>

namespace {

// std::localtime hands every caller the same result.
std::mutex localtimeMutex;

qint64 floorDiv(qint64 value, qint64 by)
{
    const qint64 q = value / by;
    return (value % by < 0) ? q - 1 : q;
}

// The local time of second t as the C library gives it, read as if it were
// UTC, less t. In a zone that counts leap seconds this holds their
// correction as well. A leap second (":60") is read as the second before
// it, which keeps its date.
bool offsetAt(qint64 t, qint64 *offset)
{
    const std::time_t time = std::time_t(t);
    int year = 0, month = 0, day = 0, seconds = 0;
    {
        std::lock_guard<std::mutex> lock(localtimeMutex);
        const std::tm *local = std::localtime(&time);
        if (!local)
            return false;
        year = local->tm_year + 1900;
        month = local->tm_mon + 1;
        day = local->tm_mday;
        seconds = local->tm_hour * 3600 + local->tm_min * 60 + qMin(local->tm_sec, 59);
    }
    static const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    const qint64 days = QDate(year, month, day).toJulianDay() - epochDay;
    *offset = days * 86400 + seconds - t;
    return true;
}

} // namespace

LocalClock::LocalClock()
{
    takeOffset(QDateTime::currentMSecsSinceEpoch());
}

void LocalClock::takeOffset(qint64 msecsSinceEpoch)
{
    const qint64 second = floorDiv(msecsSinceEpoch, 1000);
    // No zone changes its offset twice within an hour, so an hour whose
    // first and last second agree keeps that offset throughout.
    for (const qint64 span : {3600, 60, 1}) {
        const qint64 start = floorDiv(second, span) * span;
        qint64 first = 0, last = 0;
        if (!offsetAt(start, &first) || !offsetAt(start + span - 1, &last))
            break;
        if (first == last) {
            offsetSeconds = int(first);
            validFrom = start * 1000;
            validUntil = (start + span) * 1000;
            return;
        }
    }
    // A moment the C library cannot read (far outside its years): UTC,
    // for that second.
    offsetSeconds = 0;
    validFrom = second * 1000;
    validUntil = validFrom + 1000;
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
