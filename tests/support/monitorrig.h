#ifndef MONITORRIG_H
#define MONITORRIG_H

#include "devices/sensorsbind.h"
#include "journal/log_db.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "monitor/monitor.h"
#include "monitor/textlog.h"

#include "emulatedgateway.h"
#include "journalreader.h"
#include "programenvironment.h"
#include "testwaits.h"

#include <QFile>
#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>

// Stands where the main window stands for the monitor: every frame the
// monitor sends is echoed back to it at once, as the single writer does,
// and a test plays the gateway's answers in.
class FakeLink : public QObject
{
    Q_OBJECT
public:
    QList<QByteArray> sent;
    // When set, answers every request the monitor sends, after its echo,
    // as the gateway would; an empty answer is silence.
    EmulatedGateway::Script script;

signals:
    void signal_RecivePacket(QByteArray frame);

public:
    void echo(const QByteArray &frame)
    {
        sent.append(frame);
        emit signal_RecivePacket(frame);
        if (!script)
            return;
        const QByteArray reply = script(EmulatedGateway::requestOf(frame));
        if (!reply.isEmpty())
            QMetaObject::invokeMethod(this, [this, reply] { emit signal_RecivePacket(reply); }, Qt::QueuedConnection);
    }
    // The requests sent, as the gateway reads them.
    QList<EmulatedGateway::Request> requests() const
    {
        QList<EmulatedGateway::Request> list;
        for (const QByteArray &frame : sent)
            list.append(EmulatedGateway::requestOf(frame));
        return list;
    }
    void answer(const QByteArray &frame) { emit signal_RecivePacket(frame); }
};

// The monitor with its configuration page and journal, without a window
// or a line.
class MonitorRig
{
public:
    // prepare runs in the fresh working folder before the monitor starts.
    explicit MonitorRig(const std::function<void(ProgramEnvironment &)> &prepare = {})
    {
        if (prepare)
            prepare(env);
        if (!s_protocol_485)
            s_protocol_485 = new Protocol485VQ(nullptr);
        s_protocol = s_protocol_485;
        s_sniffer_mode = false;
        monitor = std::make_unique<Monitor>(QString(), nullptr, &link);
        QObject::connect(monitor.get(), &Monitor::signal_SendPacket, &link, &FakeLink::echo);
        page = std::make_unique<SensorsBind>(monitor.get(), &pageParent, periodTexts(), NetDefaults{});
        monitor->setSensorsBind(page.get());
        monitor->openLogDatabase(QStringLiteral("log/Base.db"));
        // In view, as when the user watches the monitor's tab: its event
        // view shows each event as it comes.
        monitor->show();
    }
    ~MonitorRig()
    {
        monitor.reset();
        page.reset();
    }

    static QStringList periodTexts()
    {
        return {QStringLiteral("10 sec"), QStringLiteral("15 sec"), QStringLiteral("30 sec"),
                QStringLiteral("1 min"), QStringLiteral("5 min"), QStringLiteral("10 min")};
    }

    // A request as the monitor would have sent it, echoed: it is then the
    // one in flight.
    void inFlight(quint8 command, const QByteArray &data = QByteArray())
    {
        const char c = char(command);
        link.echo(s_protocol->buildPacket(6, 1, 0, c, data.constData(), quint8(data.size())));
    }

    // Read once the text log's writer has tried every block handed to it.
    QString textLog() const
    {
        if (monitor && monitor->eventTextLog())
            monitor->eventTextLog()->waitForIdle(ConditionWaitMs);
        QFile file(env.filePath(QStringLiteral("log/tableLog.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Read once the journal's writer has written what it was handed.
    QStringList journal() const { return journalRows(monitor->journal()); }

    ProgramEnvironment env;
    FakeLink link;
    QWidget pageParent;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<SensorsBind> page;
};

#endif // MONITORRIG_H
