// Device commands through the monitor, end to end over a pseudo-terminal:
// the waiting exchange with its tries, the flag byte of its first try, the
// refusals, the wait for a request already in flight, sniffer mode, and the
// command bytes of the command set as they reach the gateway.
#include "link/abstractserial.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "gatewaysession.h"
#include "hexbytes.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QtTest>

namespace {

constexpr quint8 kReadNetwork = Command::ReadNetwork;

} // namespace

class tst_Exchange : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tries_data();
    void tries();
    void firstTryCarriesThePendingFlag();
    void earlierTimeoutDoesNotFailAnAnsweredTry();
    void lateAnswerIsNotTakenForTheNextRequest();
    void answerReadBeforeTheRequestIsNotItsAnswer();
    void silentGatewayFailsEveryTry();
    void refusedCallSendsNothing();
    void pollingIsOnAfterAnExchange();
    void pollingBoxStaysTickedThroughAnExchange();
    void waitsForTheRequestInFlight();
    void snifferModeSendsNothingAndStaysBounded();
    void snifferExchangeLeavesPollingOn();
    void commandSetFrames_data();
    void commandSetFrames();
    void clearNotFinishedIsRepeatedFlagged();
    void errorStatusesOfAnExchange_data();
    void errorStatusesOfAnExchange();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    // The gateway answers nothing from now on, so tries that are meant to
    // go unanswered may end soon: no answer can come late. A request
    // already in flight keeps the time-out it was sent with.
    void expectSilence()
    {
        session->gateway.setSilent(true);
        monitor()->answerTimeoutMs = 500;
    }

    std::unique_ptr<GatewaySession> session;
};

void tst_Exchange::init()
{
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->start());
    QVERIFY(monitor());
}

void tst_Exchange::cleanup()
{
    session.reset();
}

void tst_Exchange::tries_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("answeredFrom"); // 1-based try that is answered, 0 for none
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("result");

    QTest::newRow("tries 0, answered") << 0 << 1 << 1 << 0;
    QTest::newRow("tries 1, answered") << 1 << 1 << 1 << 0;
    QTest::newRow("tries 0, silent") << 0 << 0 << 1 << 1;
    QTest::newRow("tries 1, silent") << 1 << 0 << 1 << 1;
    QTest::newRow("tries 3, silent") << 3 << 0 << 3 << 1;
    QTest::newRow("tries 3, second answered") << 3 << 2 << 2 << 0;
}

void tst_Exchange::tries()
{
    QFETCH(int, tries);
    QFETCH(int, answeredFrom);
    QFETCH(int, sends);
    QFETCH(int, result);

    auto count = std::make_shared<int>(0);
    session->gateway.setScript([answeredFrom, count](const EmulatedGateway::Request &request) {
        if (request.command == kReadNetwork) {
            ++*count;
            if (answeredFrom == 0 || *count < answeredFrom)
                return QByteArray();
        }
        return EmulatedGateway::defaultAnswer(request);
    });
    if (answeredFrom == 0)
        expectSilence();
    session->gateway.clearRecords();

    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, tries), result);
    QCOMPARE(session->requestsOf(kReadNetwork).size(), sends);
    for (const auto &request : session->requestsOf(kReadNetwork))
        QCOMPARE(request.raw, hex("C1 06 01 00 01 6C B9 9C"));
}

void tst_Exchange::firstTryCarriesThePendingFlag()
{
    expectSilence();
    session->gateway.clearRecords();
    monitor()->pendingFlagByte = Flag::Repeat;
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 3), 1);
    const auto sent = session->requestsOf(kReadNetwork);
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).raw, hex("C1 06 01 80 01 6C 55 90"));
    QCOMPARE(sent.at(1).flags, quint8(0));
    QCOMPARE(sent.at(2).flags, quint8(0));
    QCOMPARE(monitor()->pendingFlagByte, quint8(0));
}

void tst_Exchange::earlierTimeoutDoesNotFailAnAnsweredTry()
{
    expectSilence();
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 1);

    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    session->gateway.setSilent(false);
    session->gateway.setScript(&EmulatedGateway::defaultAnswer);
    session->gateway.clearRecords();
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 3), 0);
    QCOMPARE(session->requestsOf(kReadNetwork).size(), 1);
}

void tst_Exchange::lateAnswerIsNotTakenForTheNextRequest()
{
    // The gateway answers a poll long after its time-out and never answers
    // the exchange that follows: the late answer must not pass for the
    // exchange's. A wide guard keeps the late answer inside it however
    // slow the machine is.
    monitor()->answerTimeoutMs = 1000;
    monitor()->lateAnswerGuardMs = 2000;
    session->gateway.setScript([this](const EmulatedGateway::Request &request) {
        if (request.command == Command::Poll) {
            QTimer::singleShot(1300, &session->gateway, [this] {
                session->gateway.writeRaw(EmulatedGateway::answer(Status::Done, QByteArray(1, '\0')));
            });
            return QByteArray();
        }
        if (request.command == kReadNetwork)
            return QByteArray();
        return EmulatedGateway::defaultAnswer(request);
    });
    monitor()->pausePolling();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    session->gateway.clearRecords();
    QSignalSpy network(monitor(), &Monitor::signal_6c0);

    monitor()->sendCommand(Command::Poll, nullptr, 0);
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 1);
    QCOMPARE(network.count(), 0);
    QCOMPARE(monitor()->lateAnswers(), 1);
    // The exchange went out only after the late answer.
    const auto requests = session->gateway.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).command, kReadNetwork);
}

void tst_Exchange::answerReadBeforeTheRequestIsNotItsAnswer()
{
    // An answer came after the last exchange was over, and the line took it
    // while the window was busy elsewhere. The exchange the user starts next
    // must not take it for its own: its request was not even sent then.
    monitor()->pausePolling();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    expectSilence();
    session->gateway.clearRecords();
    QSignalSpy network(monitor(), &Monitor::signal_6c0);
    session->gateway.writeRaw(EmulatedGateway::answer(Status::Done, QByteArray::fromHex("0301")));
    // The window's loop does not run here: the bytes wait for it on the
    // line's side, as they do behind a long paint.
    AbstractSerial *port = session->window->serialPort();
    QElapsedTimer waited;
    waited.start();
    while (port->bytesAvailable() == 0 && waited.elapsed() < ConditionWaitMs)
        QThread::yieldCurrentThread();
    QVERIFY(port->bytesAvailable() > 0);

    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 1);
    QCOMPARE(network.count(), 0);
    QCOMPARE(session->requestsOf(kReadNetwork).size(), 1);
}

void tst_Exchange::silentGatewayFailsEveryTry()
{
    // Polls answered late, exchanges not at all: every exchange fails.
    monitor()->answerTimeoutMs = 300;
    monitor()->lateAnswerGuardMs = 1500;
    session->gateway.setScript([this](const EmulatedGateway::Request &request) {
        if (request.command == Command::Poll) {
            QTimer::singleShot(600, &session->gateway, [this] {
                session->gateway.writeRaw(EmulatedGateway::answer(Status::Done, QByteArray(1, '\0')));
            });
        }
        return QByteArray();
    });
    QSignalSpy network(monitor(), &Monitor::signal_6c0);
    for (int i = 0; i < 3; ++i) {
        // Polling is back on between the exchanges: each exchange starts
        // with a poll in flight whose answer comes late.
        const auto polls = session->requestsOf(Command::Poll).size();
        QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
        QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 2), 1);
    }
    QCOMPARE(network.count(), 0);
}

void tst_Exchange::refusedCallSendsNothing()
{
    // A second exchange asked for while one waits is refused at once.
    session->gateway.setAnswerDelay(200);
    session->gateway.clearRecords();
    int nested = -1;
    QTimer::singleShot(50, monitor(), [this, &nested] {
        nested = monitor()->sendCommandWait(Command::Restart, nullptr, 0, 1);
    });
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 0);
    QCOMPARE(nested, 1);
    QCOMPARE(session->requestsOf(Command::Restart).size(), 0);
    session->gateway.setAnswerDelay(0);
}

void tst_Exchange::pollingIsOnAfterAnExchange()
{
    monitor()->pausePolling();
    QVERIFY(!monitor()->isPolling());
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 0);
    QVERIFY(monitor()->isPolling());
    QVERIFY(monitor()->isWaitFree());
    QCOMPARE(monitor()->pollIntervalMs(), 1);
}

void tst_Exchange::pollingBoxStaysTickedThroughAnExchange()
{
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isPolling(), ConditionWaitMs);
    QCheckBox *box = monitor()->ui->checkBox_TimerOn;
    QSignalSpy toggles(box, &QCheckBox::toggled);
    // Looked at when the exchange's request reaches the gateway.
    bool ticked = false;
    bool polling = true;
    session->gateway.setScript([&](const EmulatedGateway::Request &request) {
        if (request.command == kReadNetwork) {
            ticked = box->isChecked();
            polling = monitor()->isPolling();
        }
        return EmulatedGateway::defaultAnswer(request);
    });
    session->gateway.clearRecords();
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 0);
    // Polling is off for the exchange's run, but the user's box says what
    // polling is before and after it: it neither changes nor repaints.
    QVERIFY(ticked);
    QVERIFY(!polling);
    QCOMPARE(toggles.count(), 0);
    QVERIFY(monitor()->isPolling());
    // No poll went out while the exchange waited for its answer, and the
    // polls go on after it.
    QVERIFY(!session->gateway.requests().isEmpty());
    QCOMPARE(session->gateway.requests().last().command, kReadNetwork);
    const qsizetype polls = session->requestsOf(Command::Poll).size();
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= polls + 2, ConditionWaitMs);

    // A real change of polling is shown.
    box->click();
    QCOMPARE(toggles.count(), 1);
    QVERIFY(!monitor()->isPolling());
}

void tst_Exchange::waitsForTheRequestInFlight()
{
    // The gateway takes its time with the first request; the exchange must
    // not talk over it.
    QStringList events;
    session->gateway.setScript([&events, this](const EmulatedGateway::Request &request) {
        if (request.command == Command::Poll && events.isEmpty()) {
            events << QStringLiteral("first request");
            QTimer::singleShot(300, &session->gateway, [&events, this] {
                events << QStringLiteral("first answer");
                session->gateway.writeRaw(EmulatedGateway::answer(0, QByteArray(1, '\0')));
            });
            return QByteArray();
        }
        if (request.command == kReadNetwork)
            events << QStringLiteral("exchange request");
        return EmulatedGateway::defaultAnswer(request);
    });
    monitor()->pausePolling();
    monitor()->sendCommand(Command::Poll, nullptr, 0);
    QVERIFY(!monitor()->isLineIdle());
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 0);
    QCOMPARE(events, (QStringList{"first request", "first answer", "exchange request"}));
}

void tst_Exchange::snifferModeSendsNothingAndStaysBounded()
{
    session->gateway.clearRecords();
    monitor()->pausePolling();
    expectSilence();
    s_sniffer_mode = true;
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 2), 1);
    QVERIFY(session->gateway.received().isEmpty());
    QVERIFY(!monitor()->isPolling());
    s_sniffer_mode = false;
}

void tst_Exchange::snifferExchangeLeavesPollingOn()
{
    // Listening only, an exchange the poll tick starts (a timed state ask,
    // a class-4 state ask of a refresh) finds polling on: it leaves it on,
    // or the cycle would stop there for good.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isPolling(), ConditionWaitMs);
    expectSilence();
    s_sniffer_mode = true;
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    session->gateway.clearRecords();
    QCOMPARE(monitor()->sendCommandWait(kReadNetwork, nullptr, 0, 1), 1);
    const bool polling = monitor()->isPolling();
    s_sniffer_mode = false;
    QVERIFY(session->gateway.received().isEmpty());
    QVERIFY(polling);
}

void tst_Exchange::commandSetFrames_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("class 1 state query") << 1 << int(Command::StateQuery) << hex("05")
                                         << hex("C1 06 01 00 02 01 05 32 45");
    QTest::newRow("class 2 state query") << 2 << int(Command::StateQuery) << hex("05")
                                         << hex("C1 06 01 00 02 21 05 01 66");
    QTest::newRow("class 3 device query") << 3 << int(Command::DeviceQuery) << hex("07")
                                          << hex("C1 06 01 00 02 54 07 6F CB");
    QTest::newRow("class 4 analog query") << 4 << int(Command::AnalogQuery) << hex("03")
                                          << hex("C1 06 01 00 02 8A 03 60 48");
    QTest::newRow("system device query") << 0 << int(Command::DeviceQuery) << hex("05")
                                         << hex("C1 06 01 00 03 7F 14 05 48 45");
    QTest::newRow("class 1 list") << 1 << int(Command::DeviceList) << hex("FF FF")
                                  << hex("C1 06 01 00 03 15 FF FF 9B 66");
    QTest::newRow("class 2 list") << 2 << int(Command::DeviceList) << hex("FF FF")
                                  << hex("C1 06 01 00 03 35 FF FF A0 65");
    QTest::newRow("class 3 list") << 3 << int(Command::DeviceList) << hex("FF FF")
                                  << hex("C1 06 01 00 03 55 FF FF ED 60");
    QTest::newRow("class 4 list") << 4 << int(Command::DeviceList) << hex("FF FF")
                                  << hex("C1 06 01 00 03 95 FF FF 77 6A");
    QTest::newRow("system list") << 0 << int(Command::DeviceList) << hex("FF FF")
                                 << hex("C1 06 01 00 04 7F 15 FF FF 09 2A");
    QTest::newRow("noise query") << 0 << int(Command::SignalLevel) << hex("00")
                                 << hex("C1 06 01 00 03 7F 0F 00 DC 63");
}

void tst_Exchange::commandSetFrames()
{
    QFETCH(int, deviceClass);
    QFETCH(int, operation);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);

    monitor()->pausePolling();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    session->gateway.clearRecords();
    const Command::Request request = Command::forClass(deviceClass, quint8(operation), data);
    monitor()->sendCommand(request.command, reinterpret_cast<const quint8 *>(request.data.constData()),
                           quint8(request.data.size()));
    QTRY_COMPARE_WITH_TIMEOUT(session->gateway.received().toHex(' '), expected.toHex(' '), ConditionWaitMs);
}

void tst_Exchange::clearNotFinishedIsRepeatedFlagged()
{
    // The gateway asks for the clear to be repeated once.
    auto clears = std::make_shared<int>(0);
    session->gateway.setScript([clears](const EmulatedGateway::Request &request) {
        if (request.command == Command::Clear)
            return EmulatedGateway::answer(++*clears == 1 ? Status::NotFinished : Status::Done);
        return EmulatedGateway::defaultAnswer(request);
    });
    session->gateway.clearRecords();
    QSignalSpy cleared(monitor(), &Monitor::signal_6e);
    QCOMPARE(monitor()->sendCommandWait(Command::Clear, nullptr, 0, 3), 0);
    const auto sent = session->requestsOf(Command::Clear);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).flags, quint8(0));
    QCOMPARE(sent.at(1).flags, Flag::Repeat);
    QCOMPARE(cleared.count(), 1);
}

void tst_Exchange::errorStatusesOfAnExchange_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("1") << 1 << "Ошибка CRC";
    QTest::newRow("2") << 2 << "Невозможно выполнить команду";
    QTest::newRow("3") << 3 << "Ошибка параметра";
    QTest::newRow("4") << 4 << "Команда не поддерживается";
    QTest::newRow("6") << 6 << "Канал занят";
    QTest::newRow("8") << 8 << "Параметры связи не установлены\nУстановите литеру и сеть.";
    QTest::newRow("9") << 9 << "Ошибка адреса";
}

void tst_Exchange::errorStatusesOfAnExchange()
{
    QFETCH(int, status);
    QFETCH(QString, message);
    // An exchange runs with polling off: every error has its text, and a
    // repeated one is reported once.
    session->gateway.setScript([status](const EmulatedGateway::Request &request) {
        if (request.command == 0x02)
            return EmulatedGateway::answer(quint8(status));
        return EmulatedGateway::defaultAnswer(request);
    });
    QSignalSpy boxes(monitor(), &Monitor::errMess);
    const quint8 data[2] = {5, 1};
    QCOMPARE(monitor()->sendCommandWait(0x02, data, 2, 1), 0);
    QCOMPARE(monitor()->sendCommandWait(0x02, data, 2, 1), 0);
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.at(0).at(0).toString(), message);
}

QTEST_MAIN(tst_Exchange)
#include "tst_exchange.moc"
