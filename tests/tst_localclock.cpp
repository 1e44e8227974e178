// The clock that stamps events and trace entries: what it reads against the
// local time the system gives (under the system's zone and zones set by
// TZ), and its readings in zones with and without summer time, across the
// transitions and with the system clock set back, given moments in UTC.
#include "link/localclock.h"

#include <QtTest>

namespace {

QDateTime utc(const char *text)
{
    QDateTime time = QDateTime::fromString(QLatin1String(text), Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    return time;
}

} // namespace

class tst_LocalClock : public QObject
{
    Q_OBJECT
private slots:
    void nowIsTheSystemsLocalTime_data();
    void nowIsTheSystemsLocalTime();
    void readingsInAZone_data();
    void readingsInAZone();
};

void tst_LocalClock::nowIsTheSystemsLocalTime_data()
{
    QTest::addColumn<QByteArray>("tz"); // empty: the system's setting
    QTest::newRow("system setting") << QByteArray();
    QTest::newRow("Europe/Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("Asia/Vladivostok") << QByteArray("Asia/Vladivostok");
    QTest::newRow("America/St_Johns") << QByteArray("America/St_Johns");
}

void tst_LocalClock::nowIsTheSystemsLocalTime()
{
    QFETCH(QByteArray, tz);
    const QByteArray old = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    if (!tz.isEmpty())
        qputenv("TZ", tz);
    LocalClock clock;
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime reading = clock.now();
    const QDateTime after = QDateTime::currentDateTime();
    // The system's local times mean what they mean under this TZ only.
    const qint64 beforeMs = before.toMSecsSinceEpoch();
    const qint64 afterMs = after.toMSecsSinceEpoch();
    const int offset = before.offsetFromUtc();
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    const QStringList texts = {before.toString(format), after.toString(format)};
    if (hadTz)
        qputenv("TZ", old);
    else
        qunsetenv("TZ");

    QVERIFY(beforeMs <= reading.toMSecsSinceEpoch() && reading.toMSecsSinceEpoch() <= afterMs);
    QCOMPARE(reading.offsetFromUtc(), offset);
    // The texts the logs are written with: the same local date and time.
    QVERIFY2(texts.contains(reading.toString(format)), qPrintable(reading.toString(format) + texts.join(' ')));
}

void tst_LocalClock::readingsInAZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("moments"); // UTC, read in this order by one clock
    QTest::addColumn<QStringList>("local");   // what it reads, with the offset

    QTest::newRow("into summer time")
        << QByteArray("Europe/Berlin") << QStringList{"2024-03-31T00:59:59", "2024-03-31T01:00:00", "2024-06-01T12:00:00"}
        << QStringList{"2024-03-31 01:59:59 +01:00", "2024-03-31 03:00:00 +02:00", "2024-06-01 14:00:00 +02:00"};
    QTest::newRow("out of summer time")
        << QByteArray("Europe/Berlin") << QStringList{"2024-10-27T00:59:59", "2024-10-27T01:00:00", "2024-12-01T12:00:00"}
        << QStringList{"2024-10-27 02:59:59 +02:00", "2024-10-27 02:00:00 +01:00", "2024-12-01 13:00:00 +01:00"};
    QTest::newRow("clock set back across a transition")
        << QByteArray("Europe/Berlin") << QStringList{"2024-03-31T01:00:00", "2024-03-31T00:30:00"}
        << QStringList{"2024-03-31 03:00:00 +02:00", "2024-03-31 01:30:00 +01:00"};
    QTest::newRow("no summer time")
        << QByteArray("Europe/Moscow") << QStringList{"2024-01-15T21:30:00", "2024-07-15T21:30:00"}
        << QStringList{"2024-01-16 00:30:00 +03:00", "2024-07-16 00:30:00 +03:00"};
}

void tst_LocalClock::readingsInAZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, moments);
    QFETCH(QStringList, local);

    const QTimeZone timeZone(zone);
    if (!timeZone.isValid())
        QSKIP("no time-zone data for this zone here");
    LocalClock clock(timeZone);
    for (int i = 0; i < moments.size(); ++i) {
        const QDateTime moment = utc(qPrintable(moments.at(i)));
        const QDateTime reading = clock.at(moment.toMSecsSinceEpoch());
        QCOMPARE(reading, moment);
        const int offset = reading.offsetFromUtc();
        const QString shown = reading.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss "))
                              + QStringLiteral("%1%2:%3")
                                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                    .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                                    .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
        QCOMPARE(shown, local.at(i));
    }
}

QTEST_GUILESS_MAIN(tst_LocalClock)
#include "tst_localclock.moc"
