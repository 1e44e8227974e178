// What watching the machine's serial ports costs the window's thread.
//
// - scanOnThisThread, the reference: one scan of the ports
//   (QSerialPortInfo::availablePorts), which a check done on the window's
//   thread pays once a second.
// - windowCostPerSecond: the port list runs for 15 s while an adapter (a
//   link to a pseudo-terminal) is plugged and pulled every 2.7 s; the time the
//   window's thread spends in the list's events, per second, against the
//   reference measured just before; and how soon each change was reported.
//
// The window's share is taken by the application object: every event
// delivered on the window's thread to the port list or to an object it owns
// is timed.
//
//   ./bench/bench_portlist
#include "link/serialdeviceenumerator.h"

#include "emulatedgateway.h"
#include "median.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>

// Times the events the window's thread delivers to one object and its
// children.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    // Starts counting afresh; null stops counting and keeps the counts.
    void watch(QObject *object)
    {
        watched = object;
        if (!object)
            return;
        busyNs = 0;
        longestNs = 0;
        events = 0;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watched || inside || QThread::currentThread() != thread() || !owns(receiver))
            return QApplication::notify(receiver, event);
        inside = true;
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        inside = false;
        busyNs += ns;
        longestNs = qMax(longestNs, ns);
        ++events;
        return result;
    }

    QObject *watched = nullptr;
    qint64 busyNs = 0;
    qint64 longestNs = 0;
    int events = 0;

private:
    bool owns(QObject *object) const
    {
        for (; object; object = object->parent()) {
            if (object == watched)
                return true;
        }
        return false;
    }

    bool inside = false;
};

class bench_PortList : public QObject
{
    Q_OBJECT
private slots:
    void scanOnThisThread();
    void windowCostPerSecond();

private:
    double scanUs = 0;
};

void bench_PortList::scanOnThisThread()
{
    QList<double> costs;
    int ports = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        ports = int(QSerialPortInfo::availablePorts().size());
        costs << double(clock.nsecsElapsed()) / 1000.0;
    }
    scanUs = median(costs);
    qInfo("one scan of the ports (%d listed): median %.0f us, longest %.0f us; "
          "a check on the window's thread, once a second, costs it %.2f ms per second",
          ports, scanUs, *std::max_element(costs.begin(), costs.end()), scanUs / 1000.0);
}

void bench_PortList::windowCostPerSecond()
{
    constexpr int kSeconds = 15;
    // Not a multiple of the scan's period: the changes fall anywhere in it.
    constexpr int kToggleMs = 2700;

    QTemporaryDir dir;
    EmulatedGateway adapter;
    QVERIFY(adapter.open());
    const QString path = dir.filePath(QStringLiteral("ttyADAPTER"));

    auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
    SerialDeviceEnumerator *ports = SerialDeviceEnumerator::instance();
    ports->setDeviceName(path);

    int toggles = 0;
    QElapsedTimer sinceToggle;
    QList<double> reportMs;
    QObject listener;
    connect(ports, &SerialDeviceEnumerator::hasChanged, &listener, [&] {
        if (sinceToggle.isValid())
            reportMs << double(sinceToggle.nsecsElapsed()) / 1e6;
        sinceToggle.invalidate();
    });
    QTimer plug;
    connect(&plug, &QTimer::timeout, &listener, [&] {
        if (adapter.portPath() == path)
            adapter.removeLink();
        else
            adapter.createLink(path);
        ++toggles;
        sinceToggle.start();
    });

    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
    app->watch(ports);
    QElapsedTimer wall;
    wall.start();
    plug.start(kToggleMs);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    app->watch(nullptr);
    plug.stop();
    adapter.removeLink();

    const double perSecondUs = double(app->busyNs) / 1000.0 / seconds;
    qInfo("the port list on the window's thread: %.1f us per second (%d events in %.1f s, longest %.1f us); "
          "a scan a second on the window's thread: %.0f us per second; list / scan = %.4f",
          perSecondUs, app->events, seconds, double(app->longestNs) / 1000.0, scanUs,
          scanUs > 0 ? perSecondUs / scanUs : 0.0);
    qInfo("adapter plugged or pulled %d times, %d reported; report after %.0f ms (median), %.0f ms (slowest)",
          toggles, int(reportMs.size()), median(reportMs),
          reportMs.isEmpty() ? 0.0 : *std::max_element(reportMs.begin(), reportMs.end()));
}

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    bench_PortList bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_portlist.moc"
