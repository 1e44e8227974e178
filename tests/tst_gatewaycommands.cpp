// The gateway's own commands over a pseudo-terminal to an emulated gateway:
// the reading of its parameters at a refresh and what the side panel then
// shows, the default network write after an answer of network 0, letter 0,
// the refused or cut network answer that writes nothing,
// the network settings dialog, the bytes of every gateway command, the
// serial number write, the clear with its confirmation and its flagged
// repeats, a command repeated after a binding attempt and told by the
// repeat's answer, and the refresh after binding has ended.
#include "app/dialog_error.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "hexbytes.h"
#include "testwaits.h"
#include "radionetwork.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "devices/tablecells.h"
#include "testwaits.h"

namespace {

// The length byte 04 counts the command 6D and its three data bytes 01 01 35, that is network 1,
// letter 1 and the period byte; the last two bytes are the CRC. Two tests compare the raw request
// with this, so a change of the default has to be made here and in the panel texts they expect.
const char *const kDefaultWrite = "C1 06 01 00 04 6D 01 01 35 64 B9";

} // namespace

// Each test drives the real window against an emulated gateway whose script turns a request into
// an answer. The script reads the live network object, so a change to network takes effect with
// the next request. The usual course is to prepare network, call startWith(), replace the script
// if an answer has to differ, clear the records so that the requests of the start don't count,
// act, and then look at the recorded requests, the network and the panel.
class tst_GatewayCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void refreshReadsTheGateway();
    void defaultNetworkWrite_data();
    void defaultNetworkWrite();
    void failedNetworkReadWritesNothing_data();
    void failedNetworkReadWritesNothing();
    void networkDialog_data();
    void networkDialog();
    void commandBytes_data();
    void commandBytes();
    void serialNumberWrite_data();
    void serialNumberWrite();
    void serialNumberWriteVaries();
    void clearCancelled();
    void clearRepeatedFlaggedUntilDone();
    void clearKeepingTheTables();
    void bindingAttemptRepeatsTheCommand_data();
    void bindingAttemptRepeatsTheCommand();
    void clearThatNeverEnds_data();
    void clearThatNeverEnds();
    void bindingEndRefreshes_data();
    void bindingEndRefreshes();
    void refusedSerialNumberKeepsThePanel_data();
    void refusedSerialNumberKeepsThePanel();
    void commandWaitsForTheLine_data();
    void commandWaitsForTheLine();
    void acknowledgedDefaultWriteIsNotRepeated();
    void errorBoxLeavesTheLineFree();

private:
    // The window exists only once session->start() has run, so this helper, label() and panelRow()
    // must not be called before it.
    Monitor *monitor() const { return session->window->monitorPage(); }
    // The name must be that of a label in the window, since the result of the search is used
    // without a check.
    QString label(const char *name) const
    {
        return session->window->findChild<QLabel *>(QLatin1String(name))->text();
    }
    QString panelRow(int row) const
    {
        return session->window->findChild<QTableWidget *>(QStringLiteral("tableWidget"))->item(row, 0)->text();
    }
    // Starts the program and waits for the refresh of the start to have
    // read the gateway and listed the network.
    void startWith(const QList<RadioNetwork::Device> &devices);
    // Confirms (or cancels) the clear box and tells what it showed.
    void answerClearBox(ModalDriver &driver, QMessageBox::StandardButton button);
    // The dialog a menu command opens first: the network dialog sets letter
    // 3 and sends, the clear box is confirmed.
    void answerCommandDialog(ModalDriver &driver, const QString &action);
    // Every error box from now on: its text kept, closed as it comes.
    static void takeErrorBoxes(ModalDriver &driver, QStringList *told);

    // Declared before network, so on destruction it would outlive the object its gateway script
    // reads; cleanup() ends it earlier for that reason.
    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
    // What answerClearBox() last read from the box. QtTest runs all tests on one object, so these
    // values stay from test to test and mean something only after a box was answered in the same
    // test.
    QString clearTitle, clearText;
    QMessageBox::Icon clearIcon = QMessageBox::NoIcon;
    int clearButtons = 0;
    int clearDefault = 0;
};

// Runs before every row, which gives each one an unused network and gateway. The program isn't
// started yet, so that a test can still set the network parameters, the identity or a script of
// its own that the refresh at the start has to meet.
void tst_GatewayCommands::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_GatewayCommands::cleanup()
{
    session.reset();
}

// A QVERIFY that fails here leaves only this helper; the failure is recorded, but the calling test
// goes on.
void tst_GatewayCommands::startWith(const QList<RadioNetwork::Device> &devices)
{
    for (const RadioNetwork::Device &d : devices)
        QVERIFY(network.addDevice(d));
    // A test that needs its own script from the first request on installs it and calls
    // session->start() itself. The window then exists, and this call only waits, without putting
    // network.script() in place of the test's script.
    if (!session->window) {
        session->gateway.setScript(network.script());
        QVERIFY(session->start());
    }
    QVERIFY(session->waitForStartRefresh());
    // The label holds the placeholder until the serial number has been answered. The network is
    // read before the serial number, so by then both exchanges are over.
    QTRY_VERIFY_WITH_TIMEOUT(label("label_DevSerNum") != QLatin1String("xxxxxx"), ConditionWaitMs);
}

// Has to be called before the action is triggered, because the dialog is answered while trigger()
// is still running. A restart opens no dialog, so for action_reset nothing is queued; a step that
// waited for one would hold up the steps queued after it.
void tst_GatewayCommands::answerCommandDialog(ModalDriver &driver, const QString &action)
{
    if (action == QLatin1String("action_net")) {
        driver.then([](QWidget *w) {
            if (w->objectName() != QLatin1String("setNewNet"))
                return false;
            w->findChild<QSpinBox *>(QStringLiteral("Lit"))->setValue(3);
            w->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
            return true;
        });
    } else if (action == QLatin1String("action_clr")) {
        answerClearBox(driver, QMessageBox::Yes);
    }
}

void tst_GatewayCommands::answerClearBox(ModalDriver &driver, QMessageBox::StandardButton button)
{
    driver.then([this, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        // All is read before the click, since the click ends the box.
        clearTitle = box->windowTitle();
        clearText = box->text();
        clearIcon = box->icon();
        clearButtons = int(box->standardButtons());
        // 0 stands for a box without a default button, a value that no real standard button has.
        clearDefault = box->defaultButton() ? int(box->standardButton(box->defaultButton())) : 0;
        box->button(button)->click();
        return true;
    });
}

// The driver and the list are kept by reference and pointer, so both must live as long as boxes
// can come. As a new step is queued for each box taken, one is always left over; tests that use
// this wait for the list to fill and not for driver.finished().
void tst_GatewayCommands::takeErrorBoxes(ModalDriver &driver, QStringList *told)
{
    driver.then([&driver, told](QWidget *w) {
        auto *box = qobject_cast<Dialog_error *>(w);
        if (!box)
            return false;
        *told << box->text();
        box->accept();
        // A step handles one box, so the next one is queued from inside it. This is how a second,
        // unwanted box gets into the list and is noticed by the tests that compare the whole list.
        takeErrorBoxes(driver, told);
        return true;
    });
}

void tst_GatewayCommands::refreshReadsTheGateway()
{
    // Set before the start, because the values have to be there when the first refresh asks for
    // them.
    network.setNetworkParameters(5, 2, 0x35);
    network.setIdentity(12345, 1, 12);
    startWith({});
    QTRY_COMPARE_WITH_TIMEOUT(label("label_DevSerNum"), QStringLiteral("12345"), ConditionWaitMs);
    QCOMPARE(label("label_versFW"), QStringLiteral("1.12"));
    QCOMPARE(label("numnet"), QStringLiteral("5"));
    QCOMPARE(label("numlit"), QStringLiteral("2"));
    QCOMPARE(session->window->gatewaySerialNumber(), 12345);

    // Network, then serial number, then the lists of the refresh; a gateway
    // with a network gets no write.
    QStringList order;
    // Polls and other requests are left out, and just the first three of the rest are compared, as
    // more list requests may follow. In hex, 6c is the network read, 61 the serial number and 15
    // the first of the lists.
    for (const auto &request : session->gateway.requests()) {
        if (request.command == Command::ReadNetwork || request.command == Command::SerialNumber
            || request.command == 0x15 || request.command == Command::WriteNetwork)
            order << QString::number(request.command, 16);
    }
    QCOMPARE(order.mid(0, 3), (QStringList{"6c", "61", "15"}));
    QVERIFY(session->requestsOf(Command::WriteNetwork).isEmpty());
    QCOMPARE(session->requestsOf(Command::ReadNetwork).first().raw, hex("C1 06 01 00 01 6C B9 9C"));
    QCOMPARE(session->requestsOf(Command::SerialNumber).first().raw, hex("C1 06 01 00 01 61 5C 47"));
}

void tst_GatewayCommands::defaultNetworkWrite_data()
{
    // Both rows carry status 0, then network 0, letter 0 and the byte 11. The fourth byte in the
    // second row shows that a longer answer is read by its first three bytes; fewer than three is
    // a failed read, see failedNetworkReadWritesNothing().
    QTest::addColumn<QByteArray>("networkAnswer");
    QTest::newRow("network 0, letter 0") << EmulatedGateway::answer(0, hex("00 00 11"));
    QTest::newRow("network 0, letter 0, a byte more") << EmulatedGateway::answer(0, hex("00 00 11 00"));
}

void tst_GatewayCommands::defaultNetworkWrite()
{
    QFETCH(QByteArray, networkAnswer);
    // Taken as the fallback for everything but the network read. That read gets 0, 0 for the whole
    // test, even after the write, so the "1" the labels show later comes from the confirmed write
    // and not from a second read.
    auto answers = network.script();
    // What the side panel showed when the write reached the gateway.
    auto shownAtWrite = std::make_shared<QStringList>();
    // The gateway keeps this function until cleanup(), after the locals of the test are gone.
    // Hence the captures by value and the shared pointer for the list, which the test reads and
    // the script fills.
    session->gateway.setScript([this, networkAnswer, answers, shownAtWrite](const EmulatedGateway::Request &request) {
        if (request.command == Command::ReadNetwork)
            return networkAnswer;
        if (request.command == Command::WriteNetwork && shownAtWrite->isEmpty())
            *shownAtWrite << label("numnet") << label("numlit");
        return answers(request);
    });
    // Started directly and not through startWith(), which would install the plain network script
    // instead.
    QVERIFY(session->start());
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(Command::WriteNetwork).isEmpty(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(label("numnet"), QStringLiteral("1"), ConditionWaitMs);
    QCOMPARE(label("numlit"), QStringLiteral("1"));
    // The fields kept their text until the gateway confirmed the write.
    QCOMPARE(*shownAtWrite, (QStringList{"0", "0"}));
    QCOMPARE(network.networkParameters(), hex("01 01 35"));

    // Waiting for the serial number makes sure that the refresh has got past the write before the
    // writes are counted.
    QTRY_VERIFY_WITH_TIMEOUT(label("label_DevSerNum") != QLatin1String("xxxxxx"), ConditionWaitMs);
    const auto writes = session->requestsOf(Command::WriteNetwork);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().raw, hex(kDefaultWrite));
    // One request at a time: the write came after the network answer and
    // before the serial number was asked.
    QStringList order;
    for (const auto &request : session->gateway.requests()) {
        // The range runs from 61 to 6d, so the list requests 15 and 95 fall outside it, as do the
        // clear 6e and the restart 6f. Polls are taken out by name.
        if (request.command >= Command::SerialNumber && request.command <= Command::WriteNetwork
            && request.command != Command::Poll)
            order << QString::number(request.command, 16);
    }
    QCOMPARE(order.mid(0, 3), (QStringList{"6c", "6d", "61"}));
}

void tst_GatewayCommands::failedNetworkReadWritesNothing_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QByteArray>("networkAnswer");
    QTest::addColumn<QString>("reason");
    const QString refused = QStringLiteral("шлюз отказал");
    const QString cut = QStringLiteral("ответ шлюза неполный");
    // Ten answers, each used for a failing start and for a failing later refresh, give 20 rows.
    // The row "refused with network 0, letter 0" carries data that would call for the default
    // write under status 0, so the status has to be judged before the data. "Count 256" is 00 01
    // with the low byte first. The last row is a raw frame with length 0, because
    // EmulatedGateway::answer() is given a status in every other row.
    const struct {
        const char *name;
        QByteArray answer;
        QString reason;
    } answers[] = {
        {"CRC error", EmulatedGateway::answer(1), refused},
        {"cannot execute", EmulatedGateway::answer(2), refused},
        {"link parameters not set", EmulatedGateway::answer(8), refused},
        {"refused with network 0, letter 0", EmulatedGateway::answer(2, hex("00 00 11")), refused},
        {"not finished", EmulatedGateway::answer(7), QStringLiteral("шлюз не завершил команду")},
        {"not finished, count 256", EmulatedGateway::answer(7, hex("00 01")), QStringLiteral("шлюз не завершил команду")},
        {"status only", EmulatedGateway::answer(0), cut},
        {"one data byte", EmulatedGateway::answer(0, hex("00")), cut},
        {"two data bytes", EmulatedGateway::answer(0, hex("00 00")), cut},
        {"no status byte", hex("C2 06 01 00 00 31 7C"), cut},
    };
    for (const auto &a : answers) {
        QTest::newRow(qPrintable(QStringLiteral("at start, ") + QLatin1String(a.name))) << true << a.answer << a.reason;
        QTest::newRow(qPrintable(QStringLiteral("refresh, ") + QLatin1String(a.name))) << false << a.answer << a.reason;
    }
}

void tst_GatewayCommands::failedNetworkReadWritesNothing()
{
    QFETCH(bool, atStart);
    QFETCH(QByteArray, networkAnswer);
    QFETCH(QString, reason);
    // The gateway does have a network here, unlike the default 1, 1, 0x35, so a default write sent
    // by mistake would overwrite 05 02 and be seen at the end.
    network.setNetworkParameters(5, 2, 0x35);
    auto answers = network.script();
    // A switch shared with the script: on from the first request for the "at start" rows, off
    // until the test turns it on for the "refresh" rows, whose start has to succeed so that the
    // panel has something to keep.
    auto failing = std::make_shared<bool>(atStart);
    session->gateway.setScript([answers, failing, networkAnswer](const EmulatedGateway::Request &request) {
        if (request.command == Command::ReadNetwork && *failing)
            return networkAnswer;
        return answers(request);
    });
    QStringList told;
    ModalDriver driver;
    takeErrorBoxes(driver, &told);
    QVERIFY(session->start());
    session->window->setErrorBoxSeconds(600);
    startWith({});
    // At a failed start the labels still hold their first text "0"; at a failed refresh they hold
    // what the start had read.
    const QString shownNet = atStart ? QStringLiteral("0") : QStringLiteral("5");
    const QString shownLit = atStart ? QStringLiteral("0") : QStringLiteral("2");
    if (!atStart) {
        QCOMPARE(label("numnet"), shownNet);
        *failing = true;
        session->gateway.clearRecords();
        session->window->findChild<QAction *>(QStringLiteral("action_refresh"))->trigger();
        // The request 95 comes late in a refresh, after the gateway's own parameters. Seeing it
        // shows that a failed network read doesn't stop the serial number or the lists from being
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
        QVERIFY(!session->requestsOf(Command::SerialNumber).isEmpty());
    }
    // One read, so a failed one isn't tried again. In the "at start" rows the records go back to
    // the start, in the others to clearRecords() above.
    QCOMPARE(session->requestsOf(Command::ReadNetwork).size(), 1);
    // The user is told, once; the gateway keeps its network and the panel
    // what it showed.
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringList{QStringLiteral("Параметры сети не прочитаны: ") + reason},
                              ConditionWaitMs);
    // Three further polls give a late write or a second box time to turn up. Without this wait the
    // checks below could pass merely by looking too early.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QVERIFY(session->requestsOf(Command::WriteNetwork).isEmpty());
    QCOMPARE(network.networkParameters(), hex("05 02 35"));
    QCOMPARE(label("numnet"), shownNet);
    QCOMPARE(label("numlit"), shownLit);
    QCOMPARE(told.size(), 1);
}

// Status 0 and 7 both count as accepted, 3, 2 and 8 as refused. In the cancelled row the status
// plays no part, as no write is sent.
void tst_GatewayCommands::networkDialog_data()
{
    QTest::addColumn<bool>("accept");
    // The status the gateway answers the write with.
    QTest::addColumn<int>("status");
    QTest::newRow("Установить") << true << 0;
    QTest::newRow("Установить, not finished yet") << true << 7;
    QTest::newRow("Установить, parameter error") << true << 3;
    QTest::newRow("Установить, cannot execute") << true << 2;
    QTest::newRow("Установить, link parameters not set") << true << 8;
    QTest::newRow("Отмена") << false << 0;
}

void tst_GatewayCommands::networkDialog()
{
    QFETCH(bool, accept);
    QFETCH(int, status);
    network.setNetworkParameters(5, 2, 0x35);
    startWith({});
    auto answers = network.script();
    // Put in place after the start, so that just the write from the dialog gets the unusual
    // status. For status 7 the network's script is run for its effect, the stored parameters, and
    // its answer is dropped in favour of the one with status 7.
    session->gateway.setScript([answers, status](const EmulatedGateway::Request &request) {
        if (request.command != Command::WriteNetwork || status == 0)
            return answers(request);
        // Status 7: taken, the gateway has not done with it yet.
        if (status == 7)
            answers(request);
        return EmulatedGateway::answer(quint8(status));
    });
    session->window->setErrorBoxSeconds(0);
    session->gateway.clearRecords();
    const bool refused = status != 0 && status != 7;

    ModalDriver driver;
    QString title, periodShown;
    int netShown = 0, litShown = 0, sessionsShown = 0;
    // The prefilled values are read first and changed after. Net is left alone, so the 5 in the
    // expected write shows that an untouched field is sent as it was prefilled.
    driver.then([&](QWidget *w) {
        if (w->objectName() != QLatin1String("setNewNet"))
            return false;
        title = w->windowTitle();
        auto *net = w->findChild<QSpinBox *>(QStringLiteral("Net"));
        auto *lit = w->findChild<QSpinBox *>(QStringLiteral("Lit"));
        auto *period = w->findChild<QComboBox *>(QStringLiteral("PS"));
        auto *sessions = w->findChild<QSpinBox *>(QStringLiteral("NS"));
        netShown = net->value();
        litShown = lit->value();
        periodShown = period->currentText();
        sessionsShown = sessions->value();
        lit->setValue(3);
        period->setCurrentIndex(period->findText(QStringLiteral("1 min")));
        sessions->setValue(2);
        w->findChild<QPushButton *>(QLatin1String(accept ? "pushButton" : "pushButton_2"))->click();
        return true;
    });
    QString told;
    // Queued only where a box is due. In the other rows it would stay unanswered and
    // driver.finished() below would never become true.
    if (refused) {
        driver.then([&told](QWidget *w) {
            auto *box = qobject_cast<Dialog_error *>(w);
            if (!box)
                return false;
            told = box->text();
            return true;
        });
    }
    session->window->findChild<QAction *>(QStringLiteral("action_net"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), ConditionWaitMs);
    QCOMPARE(title, QStringLiteral("Установка параметров сети"));
    // Prefilled with what the gateway reported: 5, 2, period byte 0x35.
    QCOMPARE(netShown, 5);
    QCOMPARE(litShown, 2);
    QCOMPARE(periodShown, QStringLiteral("5 min"));
    QCOMPARE(sessionsShown, 3);

    if (!accept) {
        QVERIFY(session->requestsOf(Command::WriteNetwork).isEmpty());
        QCOMPARE(label("numlit"), QStringLiteral("2"));
        return;
    }
    const auto writes = session->requestsOf(Command::WriteNetwork);
    QCOMPARE(writes.size(), 1);
    // The period byte holds the number of sessions in its upper half and the period's code in its
    // lower half: 2 sessions and "1 min", code 4, give 24, just as the prefilled 35 was shown as 3
    // sessions and "5 min".
    QCOMPARE(writes.first().raw, hex("C1 06 01 00 04 6D 05 03 24 BD E8"));
    if (!refused) {
        QCOMPARE(network.networkParameters(), hex("05 03 24"));
        QTRY_COMPARE_WITH_TIMEOUT(label("numlit"), QStringLiteral("3"), ConditionWaitMs);
        QCOMPARE(label("numnet"), QStringLiteral("5"));
        QCOMPARE(session->window->networkDefaults().ns, 2);
        QCOMPARE(session->window->networkDefaults().ps, 4);
        return;
    }

    // Refused: the user is told, and the panel and the values the next
    // dialog starts from are what the gateway still has.
    QCOMPARE(told, QStringLiteral("Параметры сети не установлены: шлюз отказал"));
    QCOMPARE(network.networkParameters(), hex("05 02 35"));
    QCOMPARE(label("numnet"), QStringLiteral("5"));
    QCOMPARE(label("numlit"), QStringLiteral("2"));
    const NetDefaults kept = session->window->networkDefaults();
    // 35 taken apart again gives ps 5 and ns 3. The 3, 4 and 2 chosen in the dialog must not be
    // kept, or the next dialog would offer values that the gateway has refused.
    QCOMPARE((QList<int>{kept.net, kept.lit, kept.ps, kept.ns}), (QList<int>{5, 2, 5, 3}));
    // Polling goes on.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
}

void tst_GatewayCommands::commandBytes_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("slot_setNet 1, 1, 0x35") << "setNet" << int(Command::WriteNetwork) << hex(kDefaultWrite);
    QTest::newRow("slot_getNet") << "getNet" << int(Command::ReadNetwork) << hex("C1 06 01 00 01 6C B9 9C");
    QTest::newRow("slot_getSN") << "getSN" << int(Command::SerialNumber) << hex("C1 06 01 00 01 61 5C 47");
    QTest::newRow("slot_Reset") << "Reset" << int(Command::Restart) << hex("C1 06 01 00 01 6F 22 AE");
}

void tst_GatewayCommands::commandBytes()
{
    QFETCH(QString, slot);
    QFETCH(int, command);
    QFETCH(QByteArray, expected);
    startWith({});
    // The refresh at the start has already sent 6C and 61, which would spoil the count of one
    // below.
    session->gateway.clearRecords();

    // slot_setNet() takes no arguments and sends what stands in netBytes, so the three bytes have
    // to be filled in first: network, letter, period byte.
    if (slot == QLatin1String("setNet")) {
        monitor()->netBytes[0] = 1;
        monitor()->netBytes[1] = 1;
        monitor()->netBytes[2] = 0x35;
        monitor()->slot_setNet();
    } else if (slot == QLatin1String("getNet")) {
        monitor()->slot_getNet();
    } else if (slot == QLatin1String("getSN")) {
        monitor()->slot_getSN();
    } else {
        session->window->findChild<QAction *>(QStringLiteral("action_reset"))->trigger();
        QCOMPARE(network.restarts(), 1);
    }
    // No waiting is needed, since the slots return after the exchange is over. The requests
    // without data have length 01, for the command byte alone.
    const auto sent = session->requestsOf(quint8(command));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().raw, expected);
    QVERIFY(monitor()->isPolling());
}

void tst_GatewayCommands::serialNumberWrite_data()
{
    QTest::addColumn<int>("count");
    for (int count = 0; count <= 4; ++count)
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(count))) << count;
}

void tst_GatewayCommands::serialNumberWrite()
{
    QFETCH(int, count);
    startWith({});
    session->gateway.clearRecords();
    // The count says how many data bytes follow the command. Reading and writing share the command
    // 61, so what makes a write is the data behind it.
    QCOMPARE(monitor()->slot_setSN(12345, count), 0);
    const auto sent = session->requestsOf(Command::SerialNumber);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().data.size(), count);
    // 12345 is 0x3039 and goes out low byte first, as 39 30. With a count of 1 both sides shrink
    // to 39, with 0 to nothing. Bytes three and four aren't compared, because they differ from
    // write to write, see serialNumberWriteVaries().
    QCOMPARE(sent.first().data.left(2), hex("39 30").left(count));
    // Both bytes of the number have to arrive before it can be read back as 12345; with a count of
    // 0 or 1 there is nothing definite to expect.
    if (count >= 2) {
        monitor()->slot_getSN();
        QTRY_COMPARE_WITH_TIMEOUT(label("label_DevSerNum"), QStringLiteral("12345"), ConditionWaitMs);
    }
}

void tst_GatewayCommands::serialNumberWriteVaries()
{
    startWith({});
    session->gateway.clearRecords();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(monitor()->slot_setSN(0x1234, 4), 0);
    const auto sent = session->requestsOf(Command::SerialNumber);
    QCOMPARE(sent.size(), 3);
    QSet<QByteArray> trailing;
    for (const auto &request : sent) {
        QCOMPARE(request.data.left(2), hex("34 12"));
        trailing.insert(request.data.mid(2));
    }
    // The number itself, 34 12, is the same in all three writes; the two bytes after it must not
    // be the same in all. Asking for three different tails would fail whenever two happened to be
    // equal.
    QVERIFY(trailing.size() > 1);
}

void tst_GatewayCommands::clearCancelled()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    // Row 4 belongs to device 5, counted from 0. White means listed and gray means empty, which
    // the clear tests below rely on as well.
    QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::white)));
    session->gateway.clearRecords();
    ModalDriver driver;
    answerClearBox(driver, QMessageBox::Cancel);
    session->window->findChild<QAction *>(QStringLiteral("action_clr"))->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(clearTitle, QStringLiteral("Команда очистить"));
    QCOMPARE(clearText, QStringLiteral("Выполнить команду очистить ГТЛН?"));
    QCOMPARE(clearIcon, QMessageBox::Warning);
    QCOMPARE(clearButtons, int(QMessageBox::Yes | QMessageBox::Cancel));
    // Cancel is the default, so pressing Enter without reading doesn't clear the gateway.
    QCOMPARE(clearDefault, int(QMessageBox::Cancel));
    QVERIFY(session->requestsOf(Command::Clear).isEmpty());
    QVERIFY(network.find(1, 5));
    QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::white)));
}

void tst_GatewayCommands::clearRepeatedFlaggedUntilDone()
{
    // The gateway answers the first two clears with status 7 and does the third, which makes three
    // requests.
    network.setClearRepeats(2);
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    session->gateway.clearRecords();
    ModalDriver driver;
    answerClearBox(driver, QMessageBox::Yes);
    session->window->findChild<QAction *>(QStringLiteral("action_clr"))->trigger();
    QVERIFY(driver.finished());

    // Status 7 twice: each time the clear goes again, flagged as a repeat.
    const auto sent = session->requestsOf(Command::Clear);
    QCOMPARE(sent.size(), 3);
    // The fourth byte tells a repeat: 00 at first, 80 from then on. The CRC covers it, so it
    // changes from AB BF to 47 B3 although the command is the same.
    QCOMPARE(sent.at(0).raw, hex("C1 06 01 00 01 6E AB BF"));
    QCOMPARE(sent.at(1).raw, hex("C1 06 01 80 01 6E 47 B3"));
    QCOMPARE(sent.at(2).raw, hex("C1 06 01 80 01 6E 47 B3"));
    QVERIFY(!network.find(1, 5));
    // The tables are emptied and the network read anew, the gateway's
    // parameters first.
    QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::gray)));
    // The colour is checked once more after the lists were asked for, as the new reading must not
    // bring the removed device back.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
    QVERIFY(!session->requestsOf(Command::ReadNetwork).isEmpty());
    QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::gray)));
}

void tst_GatewayCommands::clearKeepingTheTables()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    session->gateway.clearRecords();
    ModalDriver driver;
    answerClearBox(driver, QMessageBox::Yes);
    // Called directly, because the menu command empties the tables. With true as the second
    // argument the gateway is cleared all the same, but the cell stays white although the device
    // is gone from the network.
    monitor()->slot_clear(1, true);
    QVERIFY(driver.finished());
    QCOMPARE(session->requestsOf(Command::Clear).size(), 1);
    QVERIFY(!network.find(1, 5));
    QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::white)));
}

void tst_GatewayCommands::bindingAttemptRepeatsTheCommand_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("command");
    // The status the repeat is answered with; 0 does the command.
    QTest::addColumn<int>("repeatStatus");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("clear") << "action_clr" << int(Command::Clear) << 0 << QStringList();
    QTest::newRow("clear, repeat refused") << "action_clr" << int(Command::Clear) << 2
                                           << QStringList{"ГТЛН не очищен: шлюз отказал"};
    QTest::newRow("restart") << "action_reset" << int(Command::Restart) << 0 << QStringList();
    QTest::newRow("network write") << "action_net" << int(Command::WriteNetwork) << 0 << QStringList();
    QTest::newRow("network write, repeat refused")
        << "action_net" << int(Command::WriteNetwork) << 3 << QStringList{"Параметры сети не установлены: шлюз отказал"};
}

void tst_GatewayCommands::bindingAttemptRepeatsTheCommand()
{
    QFETCH(QString, action);
    QFETCH(int, command);
    QFETCH(int, repeatStatus);
    QFETCH(QStringList, told);
    network.setNetworkParameters(5, 2, 0x35);
    startWith({RadioNetwork::device(1, 5, 3, 0x11, 0x01)});
    session->window->setErrorBoxSeconds(600);
    auto answers = network.script();
    auto asked = std::make_shared<int>(0);
    // The counter goes from 0 to 1 with the first request for the tested command, which gets the
    // binding answer and never reaches the network. The second gets repeatStatus, or is really
    // carried out if that is 0. So one restart in the network is the work of the repeat.
    session->gateway.setScript([answers, asked, command, repeatStatus](const EmulatedGateway::Request &request) {
        if (request.command != command)
            return answers(request);
        // First a device trying to bind on channel 9 keeps the gateway
        // busy; then the repeat.
        if ((*asked)++ == 0)
            return EmulatedGateway::answer(Status::BindingAttempt, hex("00 00 00 01 11 09"));
        return repeatStatus == 0 ? answers(request) : EmulatedGateway::answer(quint8(repeatStatus));
    });
    session->gateway.clearRecords();

    ModalDriver driver;
    // The command's own dialog comes before any error box, so its step has to be queued first.
    answerCommandDialog(driver, action);
    QStringList shown;
    takeErrorBoxes(driver, &shown);
    session->window->findChild<QAction *>(action)->trigger();

    // Given once more, once.
    QTRY_COMPARE_WITH_TIMEOUT(session->requestsOf(quint8(command)).size(), 2, ConditionWaitMs);
    // Equal to the last byte, and so without the repeat flag 80 that a clear gets after status 7:
    // the gateway hasn't begun the first one, and this is the same command given anew.
    QCOMPARE(session->requestsOf(quint8(command)).at(1).raw, session->requestsOf(quint8(command)).at(0).raw);
    const bool done = repeatStatus == 0;
    if (command == Command::Clear) {
        QCOMPARE(!network.find(1, 5), done);
        // The tables follow the gateway: emptied and read anew, or kept.
        if (done) {
            QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
            QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::gray)));
        }
    } else if (command == Command::Restart) {
        QCOMPARE(network.restarts(), 1);
    } else {
        // The dialog changes just the letter, so 05 02 35 becomes 05 03 35 if the repeat is done
        // and stays as it was if it is refused.
        QCOMPARE(network.networkParameters(), done ? hex("05 03 35") : hex("05 02 35"));
        QTRY_COMPARE_WITH_TIMEOUT(label("numlit"), done ? QStringLiteral("3") : QStringLiteral("2"),
                                  ConditionWaitMs);
    }
    // What the user is told is the repeat's outcome, once it is known.
    if (!told.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(shown, told, ConditionWaitMs);
    // Four more polls, so that a third sending or an extra box has time to appear before the
    // counts are compared for good.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 3, ConditionWaitMs);
    QCOMPARE(shown, told);
    QCOMPARE(session->requestsOf(quint8(command)).size(), 2);
    if (command == Command::Clear && !done)
        QVERIFY(TableCells::hasBackground(monitor()->stateModel(1), 4, 0, QColor(Qt::white)));
}

void tst_GatewayCommands::clearThatNeverEnds_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("always status 7") << false;
    QTest::newRow("never answered") << true;
}

void tst_GatewayCommands::clearThatNeverEnds()
{
    QFETCH(bool, silent);
    // Far above the limit of 20 sendings checked below, so that the program's limit ends the clear
    // and not the gateway.
    network.setClearRepeats(1000);
    startWith({});
    // Shortened for the silent row, in which each sending waits out its full time: 20 times 200 ms
    // is already 4 seconds.
    monitor()->answerTimeoutMs = 200;
    monitor()->lateAnswerGuardMs = 50;
    if (silent) {
        auto answers = network.script();
        session->gateway.setScript([answers](const EmulatedGateway::Request &request) {
            // An empty array sends no answer at all; polls and the rest are still answered, so
            // that polling can go on afterwards.
            return request.command == Command::Clear ? QByteArray() : answers(request);
        });
    }
    session->gateway.clearRecords();
    ModalDriver driver;
    answerClearBox(driver, QMessageBox::Yes);
    monitor()->slot_clear();
    QVERIFY(driver.finished());
    // The first sending is counted too, so there are 19 repeats at most. The later check of the
    // same number shows that nothing is sent once the slot has returned.
    QCOMPARE(session->requestsOf(Command::Clear).size(), 20);
    // The program goes on polling.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
    QCOMPARE(session->requestsOf(Command::Clear).size(), 20);
}

void tst_GatewayCommands::bindingEndRefreshes_data()
{
    QTest::addColumn<bool>("bindingFirst");
    QTest::newRow("binding, then its end") << true;
    QTest::newRow("no binding") << false;
}

void tst_GatewayCommands::bindingEndRefreshes()
{
    QFETCH(bool, bindingFirst);
    startWith({});
    session->gateway.clearRecords();
    if (bindingFirst) {
        network.setGatewayState(0x08);
        // The panel has to show the binding before the state is taken back. If both changes fell
        // between two polls, the program would see 00 twice and have no end of binding to act on.
        QTRY_COMPARE_WITH_TIMEOUT(panelRow(1), QStringLiteral("Связывание"), ConditionWaitMs);
        network.setGatewayState(0x00);
        QTRY_COMPARE_WITH_TIMEOUT(panelRow(1), QStringLiteral("Связывания нет"), ConditionWaitMs);
        // A full refresh with the gateway's parameters.
        QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
        // One read means one refresh: it follows the change from binding to no binding, not every
        // poll that reports no binding.
        QCOMPARE(session->requestsOf(Command::ReadNetwork).size(), 1);
        return;
    }
    // Four polls that all report no binding, without one before, must not start a refresh.
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= 4, ConditionWaitMs);
    QCOMPARE(panelRow(1), QStringLiteral("Связывания нет"));
    QVERIFY(session->requestsOf(Command::ReadNetwork).isEmpty());
    QVERIFY(session->requestsOf(0x15).isEmpty());
}

void tst_GatewayCommands::refusedSerialNumberKeepsThePanel_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("CRC error") << 1;
    QTest::newRow("cannot execute") << 2;
    QTest::newRow("parameter error") << 3;
    QTest::newRow("address error") << 9;
}

void tst_GatewayCommands::refusedSerialNumberKeepsThePanel()
{
    QFETCH(int, status);
    network.setIdentity(12345, 1, 12);
    startWith({});
    QTRY_COMPARE_WITH_TIMEOUT(label("label_DevSerNum"), QStringLiteral("12345"), ConditionWaitMs);
    session->window->setErrorBoxSeconds(0);
    auto answers = network.script();
    // The start has read the number properly with the network's script; only from here on is it
    // refused, so the panel has a value that could be lost.
    session->gateway.setScript([answers, status](const EmulatedGateway::Request &request) {
        if (request.command == Command::SerialNumber)
            return EmulatedGateway::answer(quint8(status));
        return answers(request);
    });
    session->gateway.clearRecords();
    QString told;
    ModalDriver driver;
    driver.then([&told](QWidget *w) {
        auto *box = qobject_cast<Dialog_error *>(w);
        if (!box)
            return false;
        told = box->text();
        return true;
    });
    monitor()->slot_getSN();
    QCOMPARE(session->requestsOf(Command::SerialNumber).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("Серийный номер не прочитан: шлюз отказал"), ConditionWaitMs);
    // A refusal carries neither number nor version. Both labels and the number kept in the window
    // have to stay those of the last good answer.
    QCOMPARE(label("label_DevSerNum"), QStringLiteral("12345"));
    QCOMPARE(label("label_versFW"), QStringLiteral("1.12"));
    QCOMPARE(session->window->gatewaySerialNumber(), 12345);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
}

void tst_GatewayCommands::commandWaitsForTheLine_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("failure");
    // Whether the line is free again before the command has waited its
    // longest.
    QTest::addColumn<bool>("inTime");
    const struct {
        const char *action;
        int command;
        const char *failure;
    } commands[] = {
        {"action_net", Command::WriteNetwork, "Параметры сети не установлены"},
        {"action_reset", Command::Restart, "Рестарт ГТЛН не выполнен"},
        {"action_clr", Command::Clear, "ГТЛН не очищен"},
    };
    // Three commands, each with the line free in time and held too long, give six rows.
    for (const auto &c : commands) {
        QTest::newRow(qPrintable(QLatin1String(c.action) + QStringLiteral(", line free in time")))
            << c.action << c.command << c.failure << true;
        QTest::newRow(qPrintable(QLatin1String(c.action) + QStringLiteral(", line held too long")))
            << c.action << c.command << c.failure << false;
    }
}

void tst_GatewayCommands::commandWaitsForTheLine()
{
    QFETCH(QString, action);
    QFETCH(int, command);
    QFETCH(QString, failure);
    QFETCH(bool, inTime);
    network.setNetworkParameters(5, 2, 0x35);
    startWith({});
    session->window->setErrorBoxSeconds(0);
    // Another exchange holds the line: the gateway takes its time over the
    // network read.
    constexpr int kHoldMs = 1500;
    // The read is answered after 1500 ms and the command is given after 100 ms, so it has about
    // 1400 ms to wait. A limit of 200 ms runs out well before that; ConditionWaitMs has to be
    // longer for the other rows to hold.
    monitor()->userCommandWaitMs = inTime ? ConditionWaitMs : 200;
    auto answers = network.script();
    EmulatedGateway *gateway = &session->gateway;
    auto held = std::make_shared<bool>(false);
    session->gateway.setScript([answers, gateway, held](const EmulatedGateway::Request &request) {
        // Only the first read is slow: a clear reads the network again.
        if (request.command != Command::ReadNetwork || *held)
            return answers(request);
        *held = true;
        // The answer is made at once and sent later. The gateway is the timer's context object, so
        // the timer is dropped if the gateway is destroyed before it fires.
        const QByteArray reply = answers(request);
        QTimer::singleShot(kHoldMs, gateway, [gateway, reply] { gateway->writeRaw(reply); });
        return QByteArray();
    });
    session->gateway.clearRecords();

    ModalDriver driver;
    answerCommandDialog(driver, action);
    QString told;
    driver.then([&told](QWidget *w) {
        auto *box = qobject_cast<Dialog_error *>(w);
        if (!box)
            return false;
        told = box->text();
        return true;
    });
    // The user gives the command while the read waits for its answer.
    QTimer::singleShot(100, session->window.get(), [this, action] {
        session->window->findChild<QAction *>(action)->trigger();
    });
    // This call doesn't return until the delayed answer is in, but events are handled meanwhile.
    // The timer above therefore has to be set first; its command then comes in the middle of the
    // read.
    monitor()->slot_getNet();
    QCOMPARE(session->requestsOf(Command::ReadNetwork).size(), 1);

    if (inTime) {
        // It went out once the read was over, and did its work.
        QTRY_COMPARE_WITH_TIMEOUT(session->requestsOf(quint8(command)).size(), 1, ConditionWaitMs);
        QStringList order;
        for (const auto &request : session->gateway.requests()) {
            if (request.command == Command::ReadNetwork || request.command == command)
                order << QString::number(request.command, 16);
        }
        // Only the first two count, as a clear is followed by a refresh and so by another 6c.
        QCOMPARE(order.mid(0, 2), (QStringList{"6c", QString::number(command, 16)}));
        if (command == Command::WriteNetwork)
            QTRY_COMPARE_WITH_TIMEOUT(label("numlit"), QStringLiteral("3"), ConditionWaitMs);
        if (command == Command::Restart)
            QCOMPARE(network.restarts(), 1);
        // The step for the error box is still waiting here, which is right for these rows;
        // driver.finished() is therefore not asked.
        QCOMPARE(told, QString());
        return;
    }
    // Not sent, and the user knows it.
    QTRY_COMPARE_WITH_TIMEOUT(told, failure + QStringLiteral(": линия занята, команда не отправлена"),
                              ConditionWaitMs);
    // A command that was given up must not go out later when the line is free, so three polls are
    // let pass before the records are looked at.
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 2, ConditionWaitMs);
    QVERIFY(session->requestsOf(quint8(command)).isEmpty());
    QCOMPARE(network.networkParameters(), hex("05 02 35"));
    QCOMPARE(label("numlit"), QStringLiteral("2"));
}

void tst_GatewayCommands::acknowledgedDefaultWriteIsNotRepeated()
{
    // The gateway starts without a network: the default is written.
    auto answers = network.script();
    // True until the first write arrives. From then on reads are answered from the network, which
    // the same write has just set to 1, 1.
    auto unset = std::make_shared<bool>(true);
    session->gateway.setScript([answers, unset](const EmulatedGateway::Request &request) {
        if (request.command == Command::ReadNetwork && *unset)
            return EmulatedGateway::answer(0, hex("00 00 11"));
        if (request.command == Command::WriteNetwork)
            *unset = false;
        return answers(request);
    });
    QVERIFY(session->start());
    // The window is there already, so this only waits for the refresh of the start to end and
    // leaves the script above in place.
    startWith({});
    QTRY_COMPARE_WITH_TIMEOUT(label("numnet"), QStringLiteral("1"), ConditionWaitMs);
    QCOMPARE(session->requestsOf(Command::WriteNetwork).size(), 1);

    // Set since by other means; the next full refresh reads it and leaves
    // it as it is.
    network.setNetworkParameters(7, 3, 0x24);
    // Cleared so that the write of the start isn't taken for a new one. A default write still
    // remembered as due would now go out and turn 07 03 back into 01 01.
    session->gateway.clearRecords();
    session->window->findChild<QAction *>(QStringLiteral("action_refresh"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
    QVERIFY(!session->requestsOf(Command::SerialNumber).isEmpty());
    QVERIFY(session->requestsOf(Command::WriteNetwork).isEmpty());
    QCOMPARE(network.networkParameters(), hex("07 03 24"));
    QCOMPARE(label("numnet"), QStringLiteral("7"));
    QCOMPARE(label("numlit"), QStringLiteral("3"));
}

void tst_GatewayCommands::errorBoxLeavesTheLineFree()
{
    network.setIdentity(12345, 1, 12);
    startWith({});
    // A box that stays up for the whole test.
    session->window->setErrorBoxSeconds(600);
    emit monitor()->errMess(QStringLiteral("Ошибка параметра"), true);
    QTRY_VERIFY_WITH_TIMEOUT(session->window->openErrorBox(), ConditionWaitMs);
    // Guarded, so that it becomes null if the box is deleted and the later check fails cleanly
    // instead of using a dead pointer.
    QPointer<Dialog_error> box = session->window->openErrorBox();
    QCOMPARE(box->text(), QStringLiteral("Ошибка параметра"));

    // While it is up the exchanges and the polls go on.
    session->gateway.clearRecords();
    // A number other than the one shown, so that the label can change only through an exchange
    // made while the box is up.
    network.setIdentity(4321, 2, 5);
    monitor()->slot_getSN();
    QCOMPARE(session->requestsOf(Command::SerialNumber).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(label("label_DevSerNum"), QStringLiteral("4321"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() >= 3, ConditionWaitMs);
    QVERIFY(box && box->isVisible());
    // The box is closed by hand, as its 600 seconds outlast the test; the window then has to
    // report no open box.
    box->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!session->window->openErrorBox(), ConditionWaitMs);
}

// Widgets need a full QApplication, which this macro sets up.
QTEST_MAIN(tst_GatewayCommands)
#include "tst_gatewaycommands.moc"
