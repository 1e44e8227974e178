#ifndef GATEWAYSESSION_H
#define GATEWAYSESSION_H

#include "app/dialog_select_conection.h"
#include "app/mainwindow.h"
#include "link/linksettings.h"
#include "monitor/monitor.h"

#include "connectiondialog.h"
#include "emulatedgateway.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QLabel>
#include <QStringList>
#include <QTest>

#include <memory>

// The whole program talking to an emulated gateway: a fresh working folder
// and settings, the gateway on a pseudo-terminal, and the main window
// started by choosing the gateway's port in the connection dialog.
class GatewaySession
{
public:
    GatewaySession()
    {
        s_sniffer_mode = false;
        gatewayOk = gateway.open() && gateway.createLink(env.filePath(QStringLiteral("ttyGATEWAY")));
    }
    ~GatewaySession()
    {
        window.reset();
        gateway.close();
        s_sniffer_mode = false;
    }

    // On a busy machine the emulated gateway may be slow to answer: the
    // monitor waits for an answer long enough for that, and the probe of
    // the gateway's port listens long enough for its answer to be read
    // there, not later by the port the program opens. A test of silence
    // gives the monitor a short time-out itself.
    static constexpr int AnswerTimeoutMs = 3000;
    static constexpr int GatewayProbeWindowMs = 3000;

    // Builds the main window; false when the gateway could not be set up or
    // the dialog was not accepted.
    bool start(const QString &baud = QStringLiteral("57600"))
    {
        if (!gatewayOk)
            return false;
        // The ports the dialog offers first are not the gateway's: their
        // probes are as short as the program's own.
        Dialog_select_conection::probeWindowMs = 100;
        ModalDriver driver;
        const QString path = gateway.portPath();
        driver.then([this, path, baud](QWidget *w) {
            if (!ConnectionDialog::isConnectionDialog(w))
                return false;
            ConnectionDialog::selectBaud(w, baud);
            Dialog_select_conection::probeWindowMs = GatewayProbeWindowMs;
            ConnectionDialog::typePort(w, path);
            probeStatus = ConnectionDialog::probeStatus(w);
            ConnectionDialog::pressButton(w, QDialogButtonBox::Ok);
            return true;
        });
        window = std::make_unique<MainWindow>();
        if (window->monitorPage())
            window->monitorPage()->answerTimeoutMs = AnswerTimeoutMs;
        return window->isInterfaceChosen();
    }

    // Builds the main window with the network behind the gateway and waits
    // for the refresh of the start to have listed every class (the last
    // list is class 4's) and read the devices found. False when that fails.
    bool startWith(RadioNetwork &network, const QList<RadioNetwork::Device> &devices)
    {
        for (const RadioNetwork::Device &d : devices) {
            if (!network.addDevice(d))
                return false;
        }
        gateway.setScript(network.script());
        if (!start()) {
            qWarning("start-up failed: the connection dialog was not accepted (probe: \"%s\")",
                     qPrintable(probeStatus));
            return false;
        }
        return waitForStartRefresh();
    }

    // Waits for the refresh of the start to have listed every class and
    // read the devices found; a start that stalls tells where it stood.
    bool waitForStartRefresh() const
    {
        if (!waitFor([this] { return !requestsOf(0x95).isEmpty(); })) {
            tellStartFailure("class 4 never listed");
            return false;
        }
        if (!waitFor([this] { return window->monitorPage()->isExchangeAllowed(); })) {
            tellStartFailure("the walk over the devices found never ended");
            return false;
        }
        return true;
    }

    // What a failed start left behind, for the log of a run that failed.
    void tellStartFailure(const char *what) const
    {
        QStringList seen;
        for (const auto &request : gateway.requests()) {
            seen << QString::fromLatin1((QByteArray(1, char(request.command)) + request.data).toHex(' '))
                        + (request.crcOk ? QString() : QStringLiteral(" (bad CRC)"));
        }
        const Monitor *monitor = window ? window->monitorPage() : nullptr;
        // Whether the program's port was open at all, and whether bytes came
        // that made no request, tell a dead line from a stalled cycle.
        const QLabel *link = window ? window->findChild<QLabel *>(QStringLiteral("linkText")) : nullptr;
        qWarning("start-up failed: %s; %lld requests: %s; %lld bytes came; link \"%s\" (%s); monitor: line "
                 "idle %d, wait free %d, exchange allowed %d, polling %d every %d ms, request in flight %02x, "
                 "late %d, stray %d",
                 what, qlonglong(seen.size()), qPrintable(seen.join(QStringLiteral(" | "))),
                 qlonglong(gateway.received().size()), link ? qPrintable(link->text()) : "",
                 link ? qPrintable(link->toolTip()) : "",
                 monitor && monitor->isLineIdle(), monitor && monitor->isWaitFree(),
                 monitor && monitor->isExchangeAllowed(), monitor && monitor->isPolling(),
                 monitor ? monitor->pollIntervalMs() : -1, monitor ? monitor->currentRequestCommand() : 0,
                 monitor ? monitor->lateAnswers() : -1, monitor ? monitor->strayAnswers() : -1);
    }

    QList<EmulatedGateway::Request> requestsOf(quint8 command) const
    {
        QList<EmulatedGateway::Request> found;
        for (const auto &request : gateway.requests()) {
            if (request.command == command)
                found.append(request);
        }
        return found;
    }

    // Looks at the condition as QTRY_VERIFY_WITH_TIMEOUT does, every 50 ms
    // for up to the suite's limit.
    template<typename Condition>
    static bool waitFor(Condition done)
    {
        if (!done())
            QTest::qWait(0);
        for (int waited = 0; waited < ConditionWaitMs && !done(); waited += 50)
            QTest::qWait(50);
        return done();
    }

    ProgramEnvironment env;
    EmulatedGateway gateway;
    std::unique_ptr<MainWindow> window;
    QString probeStatus;
    bool gatewayOk = false;
};

#endif // GATEWAYSESSION_H
