// The clock that stamps events and trace entries, against the local time
// the C library gives under the zone setting of the moment (TZ set for
// each case): now, and runs of moments read by one clock in order, second
// by second across summer-time changes and a leap second, hour by hour over
// a year, and with the clock set back; in zones Qt knows and in settings
// only the C library knows (a zone that counts leap seconds, a zone file
// given by its path, a POSIX rule).
#include "link/localclock.h"

#include <QFile>
#include <QtTest>

#include <ctime>

namespace {

QDateTime utc(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    return time;
}

// TZ for the life of the object.
class ZoneSetting
{
public:
    explicit ZoneSetting(const QByteArray &tz)
        : old(qgetenv("TZ"))
        , hadTz(qEnvironmentVariableIsSet("TZ"))
    {
        if (!tz.isEmpty())
            qputenv("TZ", tz);
    }
    ~ZoneSetting()
    {
        if (hadTz)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
    }

private:
    QByteArray old;
    bool hadTz;
};

// The local time of second t as the C library gives it; a leap second
// (":60") as the second before it.
QString cLibraryText(qint64 t)
{
    const std::time_t time = std::time_t(t);
    std::tm local = *std::localtime(&time);
    if (local.tm_sec == 60)
        local.tm_sec = 59;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// A zone named by its file, or an absolute path, is there to be read.
bool zoneAvailable(const QByteArray &tz)
{
    if (tz.isEmpty() || tz.contains(','))
        return true;
    const QByteArray name = tz.startsWith(':') ? tz.mid(1) : tz;
    return QFile::exists(name.startsWith('/') ? QString::fromLatin1(name)
                                              : QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(name));
}

const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");

} // namespace

class tst_LocalClock : public QObject
{
    Q_OBJECT
private slots:
    void nowIsTheSystemsLocalTime_data();
    void nowIsTheSystemsLocalTime();
    void readingsAgreeWithTheCLibrary_data();
    void readingsAgreeWithTheCLibrary();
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
    QTest::newRow("leap seconds counted") << QByteArray("right/Europe/Berlin");
    QTest::newRow("zone file by its path") << QByteArray("/usr/share/zoneinfo/Europe/Berlin");
    QTest::newRow("zone after a colon") << QByteArray(":Europe/Berlin");
    QTest::newRow("POSIX rule") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3");
}

void tst_LocalClock::nowIsTheSystemsLocalTime()
{
    QFETCH(QByteArray, tz);
    if (!zoneAvailable(tz))
        QSKIP("no such zone file here");
    const ZoneSetting zone(tz);
    LocalClock clock;
    // A reading falls between two seconds of the system clock; the local
    // time shown is one of theirs.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime reading = clock.now();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(before <= reading.toMSecsSinceEpoch() && reading.toMSecsSinceEpoch() <= after);
    const QStringList texts = {cLibraryText(before / 1000), cLibraryText(after / 1000)};
    QVERIFY2(texts.contains(reading.toString(format)), qPrintable(reading.toString(format) + " " + texts.join(' ')));
}

void tst_LocalClock::readingsAgreeWithTheCLibrary_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("first"); // UTC
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("step"); // seconds, negative: the clock goes back

    QTest::newRow("into summer time") << QByteArray("Europe/Berlin") << "2024-03-31T00:58:50" << 180 << 1;
    QTest::newRow("out of summer time") << QByteArray("Europe/Berlin") << "2024-10-27T00:58:50" << 180 << 1;
    QTest::newRow("set back across a change") << QByteArray("Europe/Berlin") << "2024-03-31T01:01:10" << 180 << -1;
    QTest::newRow("half an hour at 15:00 UTC") << QByteArray("Australia/Lord_Howe") << "2024-04-06T14:58:50" << 180
                                               << 1;
    QTest::newRow("a year by the hour") << QByteArray("Europe/Berlin") << "2024-01-01T00:30:00" << 8784 << 3600;
    // The C library takes the clock for one that counts leap seconds: its
    // local time is 27 s behind since 2017, and shows 23:59:60 once.
    QTest::newRow("leap second") << QByteArray("right/Europe/Berlin") << "2016-12-31T23:59:00" << 120 << 1;
    QTest::newRow("leap seconds, a year by the hour")
        << QByteArray("right/Europe/Berlin") << "2016-06-01T00:00:00" << 8784 << 3600;
    // Unknown to Qt: for a minute after each change its fallback was an
    // hour off.
    QTest::newRow("zone file by its path, into summer time")
        << QByteArray("/usr/share/zoneinfo/Europe/Berlin") << "2024-03-31T00:59:30" << 120 << 1;
    QTest::newRow("zone file by its path, out of summer time")
        << QByteArray("/usr/share/zoneinfo/Europe/Berlin") << "2024-10-27T00:59:30" << 120 << 1;
    QTest::newRow("POSIX rule") << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << "2024-03-31T00:59:00" << 120 << 1;
}

void tst_LocalClock::readingsAgreeWithTheCLibrary()
{
    QFETCH(QByteArray, tz);
    QFETCH(QString, first);
    QFETCH(int, count);
    QFETCH(int, step);
    if (!zoneAvailable(tz))
        QSKIP("no such zone file here");
    const ZoneSetting zone(tz);
    LocalClock clock;
    const qint64 start = utc(first).toSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        const qint64 t = start + qint64(i) * step;
        // Within the second too, not only at its start.
        for (const int ms : {0, 999}) {
            const QDateTime reading = clock.at(t * 1000 + ms);
            QCOMPARE(reading.toMSecsSinceEpoch(), t * 1000 + ms);
            QCOMPARE(reading.toString(format), cLibraryText(t));
        }
    }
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

    if (!zoneAvailable(zone))
        QSKIP("no time-zone data for this zone here");
    const ZoneSetting setting(zone);
    LocalClock clock;
    for (int i = 0; i < moments.size(); ++i) {
        const QDateTime moment = utc(moments.at(i));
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
