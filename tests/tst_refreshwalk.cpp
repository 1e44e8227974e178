// The refresh and the walk that reads the devices it finds, where they meet
// other work: an error answer to one of the walk's queries, "Обновить"
// pressed while a walk runs, event records that come while the lists are
// read again or that name a channel no list holds, and the polling box
// unticked while a walk or an erase is under way. The whole program runs on
// an emulated gateway over a pseudo-terminal; each test looks at the rows,
// the text log and the journal a user sees, and at the requests on the line.
#include "app/mainwindow.h"
#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "journalreader.h"
#include "modaldriver.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

namespace Cfg = ConfigColumns;

// The spaces are only for reading: hex("14 02") gives the two bytes 0x14 0x02, to compare with a
// request's data.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// One object serves every test and every data row, so whatever a row leaves in the members would
// reach the next one unless init() and cleanup() replace it.
class tst_RefreshWalk : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void errorAnswerToAWalkQueryIsAskedAgain_data();
    void errorAnswerToAWalkQueryIsAskedAgain();
    void refreshDuringAWalkReadsTheThresholdsAgain();
    void recordsAreLoggedWhileTheListsAreRead_data();
    void recordsAreLoggedWhileTheListsAreRead();
    void untickedPollingLetsTheWalkEnd();
    void untickedPollingLetsTheEraseGo();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    SensorsBind *page() const { return session->window->configurationPage(); }
    // Rows count from 0 and channels from 1, so channel 9 is read at row 8.
    QString cell(int k, int row, int column) const { return TableCells::text(page()->tableModel(k), row, column); }
    QCheckBox *pollingBox() const { return monitor()->findChild<QCheckBox *>(QStringLiteral("checkBox_TimerOn")); }
    // Counts the requests whose data is exactly the given bytes, so a query of the same command
    // for another channel is left out.
    int count(quint8 command, const QByteArray &data) const;
    QString textLog() const;
    // Starts the program on the network with the gateway answering through
    // the script, and waits for the start's refresh and walk to end.
    bool startWith(const QList<RadioNetwork::Device> &devices, const EmulatedGateway::Script &script);

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_RefreshWalk::init()
{
    // Devices and queued records of the previous row go here, before a new session can ask about
    // them.
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_RefreshWalk::cleanup()
{
    // The session goes first, while the network that its gateway's script answers from still holds
    // this row's devices.
    session.reset();
}

int tst_RefreshWalk::count(quint8 command, const QByteArray &data) const
{
    int n = 0;
    for (const auto &request : session->requestsOf(command))
        n += request.data == data ? 1 : 0;
    return n;
}

QString tst_RefreshWalk::textLog() const
{
    QFile file(session->env.filePath(QStringLiteral("log/tableLog.txt")));
    // The file is opened afresh at each call, so a repeated check sees lines written since. A log
    // that can't be opened reads as empty text, which counts as no match and lets the caller go on
    // waiting.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// False means a device was not accepted, the program did not start or a wait ran out. An empty
// script, passed as {}, selects the network's own answers.
bool tst_RefreshWalk::startWith(const QList<RadioNetwork::Device> &devices, const EmulatedGateway::Script &script)
{
    for (const RadioNetwork::Device &d : devices) {
        if (!network.addDevice(d))
            return false;
    }
    // The script must be in place before start(), because the start's refresh and walk already put
    // their queries to it.
    session->gateway.setScript(script ? script : network.script());
    if (!session->start())
        return false;
    // The 0x95 request shows that the refresh has reached the lists. Only after it does a free
    // exchange mean that the work has ended, rather than that it has not begun.
    return GatewaySession::waitFor([this] { return !session->requestsOf(0x95).isEmpty(); })
           && GatewaySession::waitFor([this] { return monitor()->isExchangeAllowed(); });
}

void tst_RefreshWalk::errorAnswerToAWalkQueryIsAskedAgain_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");
    // QTest checks each streamed value against its column's type, hence the quint8(...) in the
    // rows; a plain 0x14 would be an int.
    QTest::addColumn<quint8>("command");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    // How many times the query gets the error status before the network's real answer is let
    // through.
    QTest::addColumn<int>("refusals");

    QTest::newRow("device query, CRC error") << 1 << 5 << quint8(0x14) << hex("05") << 1 << 1;
    QTest::newRow("device query, parameter error") << 1 << 5 << quint8(0x14) << hex("05") << 3 << 1;
    QTest::newRow("device query, status 5") << 1 << 5 << quint8(0x14) << hex("05") << 5 << 1;
    // For a system device the command byte is 0x7F, and the operation and channel move into the
    // data: 14 is the device query, 02 the channel.
    QTest::newRow("system device query, parameter error") << 0 << 2 << quint8(0x7F) << hex("14 02") << 3 << 1;
    // Here the device query succeeds and only the read that fills the period is refused, so the
    // address can appear before the repeat.
    QTest::newRow("configuration read, CRC error") << 1 << 5 << quint8(0x0C) << hex("05") << 1 << 1;
    // Refused at the walk's every try: the next refresh asks it again.
    QTest::newRow("refused throughout the walk") << 1 << 5 << quint8(0x14) << hex("05") << 3 << 3;
}

void tst_RefreshWalk::errorAnswerToAWalkQueryIsAskedAgain()
{
    QFETCH(int, deviceClass);
    QFETCH(int, channel);
    QFETCH(quint8, command);
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(int, refusals);

    // The high four bits carry the device class: 0x11 >> 4 is 1, 0x01 >> 4 is 0.
    const quint8 classByte = deviceClass == 0 ? 0x01 : 0x11;
    RadioNetwork::Device device = RadioNetwork::device(deviceClass, channel, 7, classByte, 0x01);
    // Taken before startWith() adds the device, which works because the script looks into the
    // network when a request comes, not when it is made.
    auto answers = network.script();
    // Shared, because the script keeps its own copy of what it captures while the test reads the
    // remaining count at the end.
    auto left = std::make_shared<int>(refusals);
    QVERIFY(startWith({device}, [=](const EmulatedGateway::Request &request) {
        // Command and data must both match, so the walk's other queries are answered normally.
        // With three refusals the count goes 3, 2, 1, 0 and the fourth asking gets the real
        // answer.
        if (request.command == command && request.data == data && *left > 0) {
            --*left;
            return EmulatedGateway::answer(quint8(status));
        }
        return answers(request);
    }));
    // The next refresh comes after a few polls.
    monitor()->setRefreshPeriod(3);

    const int row = channel - 1;
    QTRY_COMPARE_WITH_TIMEOUT(cell(deviceClass, row, Cfg::Address), QStringLiteral("7"), ConditionWaitMs);
    // The period comes from the configuration read, which is a separate exchange after the device
    // query, so it gets a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(cell(deviceClass, row, Cfg::Period), QStringLiteral("15 sec"), ConditionWaitMs);
    QVERIFY(!cell(deviceClass, row, Cfg::Name).isEmpty());
    // The common table is ordered by network address, so address 7 is row 6 whatever the channel.
    QTRY_VERIFY_WITH_TIMEOUT(!TableCells::text(page()->tableModel(Cfg::CommonTable), 6, Cfg::Common::Name).isEmpty(),
                             ConditionWaitMs);
    QCOMPARE(*left, 0);
    // More requests than refusals means the query was repeated after its last error: three
    // refusals need at least four requests.
    QVERIFY(count(command, data) > refusals);
}

void tst_RefreshWalk::refreshDuringAWalkReadsTheThresholdsAgain()
{
    RadioNetwork::Device detector = RadioNetwork::device(1, 3, 5, 0x14, 0x31);
    detector.characteristic = 0x20;
    detector.holdsThresholds = true;
    // The first code is the one this test follows: 1 is shown as 10°, and the 3 set later as 45°.
    detector.thresholdCodes = {{1, 0, 0, 0}};
    RadioNetwork::Device other = RadioNetwork::device(1, 9, 6, 0x11, 0x01);
    QVERIFY(startWith({detector, other}, {}));
    QCOMPARE(cell(1, 2, Cfg::Sensor::Threshold), QStringLiteral("10") + QChar(0x00B0));
    // The starting point for the last count: one threshold read by the start's walk.
    QCOMPARE(count(0x12, hex("03")), 1);

    // "Обновить" reads every device again; pressed once more while that
    // walk reads the second device, after the detector's threshold has
    // changed.
    auto answers = network.script();
    // Limits the second press to one. The walk it starts asks for channel 9 too, and without the
    // flag each walk would press again.
    auto pressed = std::make_shared<bool>(false);
    QAction *refresh = session->window->findChild<QAction *>(QStringLiteral("action_refresh"));
    const int lists = int(session->requestsOf(0x95).size());
    session->gateway.setScript([this, answers, pressed, refresh](const EmulatedGateway::Request &request) {
        // The query for channel 9 comes when the detector on channel 3 has already been read, so
        // this walk can't pick up the changed threshold.
        if (request.command == 0x14 && request.data == hex("09") && !*pressed) {
            *pressed = true;
            // A copy, so the detector's other settings survive its removal from the network below.
            RadioNetwork::Device changed = *network.find(1, 3);
            changed.thresholdCodes = {{3, 0, 0, 0}};
            network.removeDevice(1, 3);
            network.addDevice(changed);
            // Queued, so the press is handled from the event loop after this answer has been
            // returned, not inside the script's call.
            QMetaObject::invokeMethod(refresh, &QAction::trigger, Qt::QueuedConnection);
        }
        return answers(request);
    });
    refresh->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(*pressed, ConditionWaitMs);
    // The first press alone can satisfy this count, so the new threshold is still waited for
    // below.
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(0x95).size() > lists, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 2, Cfg::Sensor::Threshold), QStringLiteral("45") + QChar(0x00B0),
                              ConditionWaitMs);
    // One read at the start and one for each of the two presses.
    QVERIFY(count(0x12, hex("03")) >= 3);
    QCOMPARE(cell(1, 8, Cfg::Address), QStringLiteral("6"));
}

void tst_RefreshWalk::recordsAreLoggedWhileTheListsAreRead_data()
{
    // True sends the records to the known device after a refresh with a refused list; false skips
    // the refresh and names a channel without a device.
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("channel");

    // "Обновить", and the gateway refuses the class-1 list it asks.
    QTest::newRow("bound detector, its list refused at a refresh") << true << 1 << 9;
    QTest::newRow("channel no list holds") << false << 1 << 20;
    QTest::newRow("analog channel no list holds") << false << 4 << 20;
}

void tst_RefreshWalk::recordsAreLoggedWhileTheListsAreRead()
{
    QFETCH(bool, bound);
    QFETCH(int, deviceClass);
    QFETCH(int, channel);

    auto answers = network.script();
    auto refuseList = std::make_shared<bool>(false);
    QVERIFY(startWith({RadioNetwork::device(1, 9, 3, 0x11, 0x01)},
                      [answers, refuseList](const EmulatedGateway::Request &request) {
                          // Refuses a single class-1 list request and clears the flag, so later
                          // lists are answered again.
                          if (request.command == 0x15 && *refuseList) {
                              *refuseList = false;
                              return EmulatedGateway::answer(6);
                          }
                          return answers(request);
                      }));
    if (bound) {
        const int lists = int(session->requestsOf(0x95).size());
        *refuseList = true;
        session->window->findChild<QAction *>(QStringLiteral("action_refresh"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(0x95).size() > lists, ConditionWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
        // A cleared flag proves that the list was really asked for and refused.
        QVERIFY(!*refuseList);
        // A further poll shows that polling has resumed after the refresh, before any record is
        // queued.
        const int polls = int(session->requestsOf(Command::Poll).size());
        QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
    }

    // A burst: the lid opened and closed nine times.
    for (int i = 0; i < 9; ++i) {
        network.queueRecord(deviceClass, channel, 0, RadioNetwork::S2LidOpen, 0);
        network.queueRecord(deviceClass, channel, 0, 0, 0);
    }
    // An empty queue only says that the records were fetched; the log may follow later, so its
    // counts are waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(network.pendingRecords(), 0, ConditionWaitMs);
    const QString opened = QStringLiteral("Вскрыт; канал №%1; класс №%2").arg(channel).arg(deviceClass);
    const QString closed = QStringLiteral("Закрыт; канал №%1; класс №%2").arg(channel).arg(deviceClass);
    QTRY_COMPARE_WITH_TIMEOUT(textLog().count(opened), 9, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(textLog().count(closed), 9, ConditionWaitMs);
    const QStringList journal = journalRows(monitor()->journal());
    QVERIFY2(journal.contains(QStringLiteral("Вскрыт|%1|%2|NULL").arg(channel).arg(deviceClass)),
             qPrintable(journal.join(", ")));
    QVERIFY(journal.contains(QStringLiteral("Закрыт|%1|%2|NULL").arg(channel).arg(deviceClass)));
    // The known device keeps its row throughout.
    QCOMPARE(cell(1, 8, Cfg::Address), QStringLiteral("3"));
}

void tst_RefreshWalk::untickedPollingLetsTheWalkEnd()
{
    // The device query of the start's walk is held until the user has
    // unticked polling; nothing times out meanwhile.
    auto answers = network.script();
    // Empty until the query arrives, then keeps the request so that its answer can be built later.
    // It also lets repeats of the query through.
    auto held = std::make_shared<std::optional<EmulatedGateway::Request>>();
    QVERIFY(network.addDevice(RadioNetwork::device(1, 8, 4, 0x11, 0x01)));
    session->gateway.setScript([answers, held](const EmulatedGateway::Request &request) {
        if (request.command == 0x14 && request.data == hex("08") && !held->has_value()) {
            *held = request;
            // No bytes means the gateway stays silent, and the walk is left waiting on this query.
            return QByteArray();
        }
        return answers(request);
    });
    // startWith() won't do here: it waits for the walk to end, which can't happen while the query
    // is held.
    QVERIFY(session->start());
    monitor()->answerTimeoutMs = ConditionWaitMs;
    QTRY_VERIFY_WITH_TIMEOUT(held->has_value(), ConditionWaitMs);
    pollingBox()->click();
    QVERIFY(!pollingBox()->isChecked());
    // The script has already passed this request by, so its answer is written to the line
    // directly.
    session->gateway.writeRaw(network.answer(held->value()));

    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    // The configuration is read after the held query, so the period shows that the walk went on
    // with polling unticked.
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 7, Cfg::Period), QStringLiteral("15 sec"), ConditionWaitMs);
    QCOMPARE(cell(1, 7, Cfg::Address), QStringLiteral("4"));
    QVERIFY(!pollingBox()->isChecked());

    // The user's command goes out at once.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    const int serials = int(session->requestsOf(Command::SerialNumber).size());
    monitor()->slot_getSN();
    // Compared without a wait: the request must already have gone out when slot_getSN() returns.
    QCOMPARE(session->requestsOf(Command::SerialNumber).size(), serials + 1);
}

void tst_RefreshWalk::untickedPollingLetsTheEraseGo()
{
    // The device on channel 2 is there to show that erasing channel 8 leaves its neighbour's row
    // alone.
    QVERIFY(startWith({RadioNetwork::device(1, 2, 4, 0x11, 0x01), RadioNetwork::device(1, 8, 5, 0x11, 0x01)}, {}));
    pollingBox()->click();
    QVERIFY(!pollingBox()->isChecked());

    page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Sensor);
    // slot_delete() works on the clicked row; row 7 is channel 8, the 08 expected in the erase
    // request.
    page()->tableView(DeviceClass::Sensor)->clickedIndex = page()->tableModel(DeviceClass::Sensor)->index(7, 0);
    QString asked;
    ModalDriver driver;
    // Set up before slot_delete(), which opens the modal question and does not return until it is
    // answered.
    driver.answerBox(&asked, QMessageBox::Yes);
    page()->slot_delete();
    QCOMPARE(asked, QStringLiteral("Команда удаления канала|Выполнить команду удалить канал?"));

    QTRY_COMPARE_WITH_TIMEOUT(session->requestsOf(0x0E).size(), 1, ConditionWaitMs);
    QCOMPARE(session->requestsOf(0x0E).first().data, hex("08"));
    QVERIFY(!network.find(1, 8));
    // The row empties only when the lists are read again, so the refresh after an erase must run
    // with polling unticked too.
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 7, Cfg::Address), QString(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    QCOMPARE(cell(1, 1, Cfg::Address), QStringLiteral("4"));

    const int serials = int(session->requestsOf(Command::SerialNumber).size());
    monitor()->slot_getSN();
    QCOMPARE(session->requestsOf(Command::SerialNumber).size(), serials + 1);
}

QTEST_MAIN(tst_RefreshWalk)
#include "tst_refreshwalk.moc"
