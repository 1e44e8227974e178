// The machine's port list: a port that comes or goes is reported on the
// window's thread within about a second, while the scanning itself runs on
// a thread of its own. The port is a link to the slave side of a
// pseudo-terminal, made and removed as an adapter is plugged and pulled.
#include "link/serialdeviceenumerator.h"

#include "emulatedgateway.h"
#include "testwaits.h"

#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class tst_SerialDeviceEnumerator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void firstListIsTheSystems();
    void reportsPortComingAndGoing();
    void reopeningThePortKeepsALossNotYetReported();

private:
    std::unique_ptr<QTemporaryDir> dir;
};

void tst_SerialDeviceEnumerator::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void tst_SerialDeviceEnumerator::firstListIsTheSystems()
{
    // The first scan runs on the scanning thread; a look-up made at once
    // waits for it rather than reading an empty list.
    SerialDeviceEnumerator *ports = SerialDeviceEnumerator::instance();
    QStringList expected;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        expected << info.systemLocation();
    QCOMPARE(ports->portNames(), expected);
}

void tst_SerialDeviceEnumerator::reportsPortComingAndGoing()
{
    EmulatedGateway adapter;
    QVERIFY(adapter.open());
    const QString path = dir->filePath(QStringLiteral("ttyADAPTER"));
    SerialDeviceEnumerator *ports = SerialDeviceEnumerator::instance();
    ports->setDeviceName(path);
    QVERIFY(!ports->isPresent());

    QSignalSpy changes(ports, &SerialDeviceEnumerator::hasChanged);
    QList<QThread *> reportedOn;
    QObject listener;
    connect(ports, &SerialDeviceEnumerator::hasChanged, &listener,
            [&reportedOn] { reportedOn.append(QThread::currentThread()); });

    QVERIFY(adapter.createLink(path));
    // A report comes within two seconds (bench_portlist prints how soon).
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, ConditionWaitMs);
    QVERIFY(ports->isPresent());
    QCOMPARE(changes.at(0).at(0).toStringList(), ports->portNames());

    adapter.removeLink();
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 2, ConditionWaitMs);
    QVERIFY(!ports->isPresent());

    QCOMPARE(reportedOn, (QList<QThread *>{thread(), thread()}));
}

void tst_SerialDeviceEnumerator::reopeningThePortKeepsALossNotYetReported()
{
    // The adapter is pulled and, before the next scan, the port is selected
    // again (as opening it does): its loss is still reported.
    EmulatedGateway adapter;
    QVERIFY(adapter.open());
    const QString path = dir->filePath(QStringLiteral("ttyADAPTER"));
    QVERIFY(adapter.createLink(path));
    SerialDeviceEnumerator *ports = SerialDeviceEnumerator::instance();
    ports->setDeviceName(path);
    QVERIFY(ports->isPresent());

    QSignalSpy changes(ports, &SerialDeviceEnumerator::hasChanged);
    adapter.removeLink();
    ports->setDeviceName(path);
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, ConditionWaitMs);
    QVERIFY(!ports->isPresent());
}

QTEST_GUILESS_MAIN(tst_SerialDeviceEnumerator)
#include "tst_serialdeviceenumerator.moc"
