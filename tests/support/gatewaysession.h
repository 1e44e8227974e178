#ifndef GATEWAYSESSION_H
#define GATEWAYSESSION_H

#include "app/dialog_select_conection.h"
#include "app/mainwindow.h"
#include "monitor/monitor.h"
#include "link/linksettings.h"

#include "connectiondialog.h"
#include "emulatedgateway.h"
#include "modaldriver.h"
#include "programenvironment.h"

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
    // monitor waits for an answer long enough for that, and a test that
    // looks at the probe's verdict gives the probe a long window. A test of
    // silence gives the monitor a short time-out itself.
    static constexpr int AnswerTimeoutMs = 3000;
    static constexpr int LongProbeWindowMs = 3000;

    // Builds the main window; false when the gateway could not be set up or
    // the dialog was not accepted.
    bool start(const QString &baud = QStringLiteral("57600"), int probeWindowMs = 100)
    {
        if (!gatewayOk)
            return false;
        Dialog_select_conection::probeWindowMs = probeWindowMs;
        ModalDriver driver;
        const QString path = gateway.portPath();
        driver.then([this, path, baud](QWidget *w) {
            if (!ConnectionDialog::isConnectionDialog(w))
                return false;
            ConnectionDialog::selectBaud(w, baud);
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

    QList<EmulatedGateway::Request> requestsOf(quint8 command) const
    {
        QList<EmulatedGateway::Request> found;
        for (const auto &request : gateway.requests()) {
            if (request.command == command)
                found.append(request);
        }
        return found;
    }

    ProgramEnvironment env;
    EmulatedGateway gateway;
    std::unique_ptr<MainWindow> window;
    QString probeStatus;
    bool gatewayOk = false;
};

#endif // GATEWAYSESSION_H
