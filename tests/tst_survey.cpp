// The signal-level survey over the line: the program, connected over a
// pseudo-terminal to an emulated gateway, asks every known device for its
// level one device per tick, classes 1, 2, 3, the system devices, then class
// 4, and again; the polls keep going out every period meanwhile, and with
// no device known the survey's ticks never stop the polling; the first
// query comes when the first wait is over, though state answers bring
// levels all the while. The survey's
// first wait and its period are test-sized; what is checked is the order
// of the requests the gateway received.
#include "monitor/commandset.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "gatewaysession.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QtTest>

class tst_Survey : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void asksClassByClassWhilePollsGoOn();
    void withoutDevicesPollingNeverStops();
    void firstQueryAfterTheFirstWait_data();
    void firstQueryAfterTheFirstWait();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    // Polling switched off and on again by the user, with a poll period and
    // a survey of the given size, so that the survey starts afresh.
    void restartPolling(int pollTenths, int firstDelayMs, int periodMs);
    static bool isSurveyQuery(const EmulatedGateway::Request &request);
    static QString shown(const EmulatedGateway::Request &request);

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_Survey::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_Survey::cleanup()
{
    session.reset();
}

void tst_Survey::restartPolling(int pollTenths, int firstDelayMs, int periodMs)
{
    // No refresh cycle comes in between.
    monitor()->setRefreshPeriod(1000000);
    monitor()->ui->spinBox_100ms->setValue(pollTenths);
    monitor()->surveyFirstDelayMs = firstDelayMs;
    monitor()->surveyPeriodMs = periodMs;
    QCheckBox *polling = monitor()->ui->checkBox_TimerOn;
    polling->setChecked(false);
    session->gateway.clearRecords();
    polling->setChecked(true);
}

bool tst_Survey::isSurveyQuery(const EmulatedGateway::Request &request)
{
    switch (request.command) {
    case 0x0F:
    case 0x2F:
    case 0x4F:
    case 0x8F:
        return true;
    case Command::System:
        // Channel 0 is the noise query of the polling cycle.
        return request.data.size() >= 2 && quint8(request.data.at(0)) == 0x0F && request.data.at(1) != 0;
    default:
        return false;
    }
}

QString tst_Survey::shown(const EmulatedGateway::Request &request)
{
    return QString::fromLatin1(QByteArray(1, char(request.command)).toHex() + ' ' + request.data.toHex());
}

void tst_Survey::asksClassByClassWhilePollsGoOn()
{
    QList<RadioNetwork::Device> devices = {
        RadioNetwork::device(1, 2, 1, 0x11, 0x01), RadioNetwork::device(1, 5, 2, 0x12, 0x03),
        RadioNetwork::device(2, 3, 3, 0x21, 0x01), RadioNetwork::device(3, 1, 4, 0x31, 0x01),
        RadioNetwork::device(0, 4, 5, 0x01, 0x01), RadioNetwork::device(4, 6, 6, 0x41, 0x01)};
    for (RadioNetwork::Device &d : devices)
        d.periodCode = 6; // no timed state asks in between
    QVERIFY(session->startWith(network, devices));
    // The refresh of the start has asked every device's state, and the
    // state answers carried levels: the survey goes on all the same. The
    // class-4 device is asked for its value after every poll, each time in
    // a waiting exchange that pauses polling: the survey's first wait,
    // longer than a poll period, is not started again by these pauses.
    restartPolling(4, 1500, 400);

    const QStringList cycle{"0f 02", "0f 05", "2f 03", "4f 01", "7f 0f04", "8f 06"};
    auto surveyQueries = [this] {
        QStringList queries;
        for (const auto &request : session->gateway.requests()) {
            if (isSurveyQuery(request))
                queries << shown(request);
        }
        return queries;
    };
    QTRY_VERIFY_WITH_TIMEOUT(surveyQueries().size() >= 2 * cycle.size() + 1, ConditionWaitMs);
    QCOMPARE(surveyQueries().mid(0, 2 * cycle.size() + 1), cycle + cycle + QStringList{cycle.first()});

    // Polls every period: never more than two survey queries, one period's
    // and a late one's, without a poll between them.
    const auto requests = session->gateway.requests();
    int sincePoll = 0;
    int most = 0;
    int polls = 0;
    int analogAsks = 0;
    bool surveying = false;
    for (const auto &request : requests) {
        if (isSurveyQuery(request)) {
            surveying = true;
            most = qMax(most, ++sincePoll);
        } else if (request.command == Command::Poll) {
            sincePoll = 0;
            if (surveying)
                ++polls;
        } else if (request.command == 0x8A && surveying) {
            ++analogAsks;
        }
    }
    QVERIFY2(most <= 2, qPrintable(QStringLiteral("%1 survey queries without a poll").arg(most)));
    QVERIFY(polls >= cycle.size());
    // The value of the analog device is still asked after the polls, though
    // a survey query mostly comes between one poll and the next.
    QVERIFY2(analogAsks >= polls / 2, qPrintable(QStringLiteral("%1 analog asks, %2 polls").arg(analogAsks).arg(polls)));
}

void tst_Survey::withoutDevicesPollingNeverStops()
{
    QVERIFY(session->startWith(network, {}));
    restartPolling(2, 100, 100);
    // A survey tick comes twice per poll period and finds nothing to ask.
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= 10, ConditionWaitMs);
    for (const auto &request : session->gateway.requests())
        QVERIFY2(!isSurveyQuery(request), qPrintable(shown(request)));
    QVERIFY(monitor()->isPolling());
}

void tst_Survey::firstQueryAfterTheFirstWait_data()
{
    QTest::addColumn<int>("periodCode");

    // Session periods of 15 s: the timed state asks come more often than
    // the survey's first wait, each with a level.
    QTest::newRow("15 sec") << 2;
    // 10 min: only the state answers of the start's refresh brought levels.
    QTest::newRow("10 min") << 6;
}

void tst_Survey::firstQueryAfterTheFirstWait()
{
    QFETCH(int, periodCode);
    QList<RadioNetwork::Device> devices = {RadioNetwork::device(1, 2, 1, 0x11, 0x01),
                                           RadioNetwork::device(1, 5, 2, 0x12, 0x03),
                                           RadioNetwork::device(2, 3, 3, 0x21, 0x01)};
    for (RadioNetwork::Device &d : devices)
        d.periodCode = quint8(periodCode);
    QVERIFY(session->startWith(network, devices));

    // Polls every 200 ms: a device of 15 s is asked for its state every
    // 16 polls, so within every first wait of 4 s each device's state
    // answer brings a level.
    constexpr int firstDelayMs = 4000;
    QElapsedTimer clock;
    qint64 firstAt = -1;
    QObject::connect(&session->gateway, &EmulatedGateway::requestReceived, monitor(),
                     [&](const EmulatedGateway::Request &request) {
                         if (firstAt < 0 && isSurveyQuery(request))
                             firstAt = clock.elapsed();
                     });
    clock.start();
    restartPolling(2, firstDelayMs, 300);

    const QStringList cycle{"0f 02", "0f 05", "2f 03"};
    auto surveyQueries = [this] {
        QStringList queries;
        for (const auto &request : session->gateway.requests()) {
            if (isSurveyQuery(request))
                queries << shown(request);
        }
        return queries;
    };
    QTRY_VERIFY_WITH_TIMEOUT(surveyQueries().size() >= 2 * cycle.size(), ConditionWaitMs);
    QCOMPARE(surveyQueries().mid(0, 2 * cycle.size()), cycle + cycle);
    if (periodCode == 2)
        QVERIFY(!session->requestsOf(0x01).isEmpty());
    // The first query comes when the first wait is over. A held tick used
    // to cost a whole first wait: the bound of twice that wait tells the
    // two apart and leaves a loaded machine a first wait's slack.
    QVERIFY2(firstAt >= firstDelayMs * 9 / 10, qPrintable(QString::number(firstAt)));
    QVERIFY2(firstAt < 2 * firstDelayMs, qPrintable(QString::number(firstAt)));
}

QTEST_MAIN(tst_Survey)
#include "tst_survey.moc"
