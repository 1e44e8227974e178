// The device tree, hand-overs and channel deletion end to end: the program
// on a pseudo-terminal with the emulated gateway and its radio network. The
// tree is built from the occupancy masks the gateway and its coordinators
// report (the network's, or masks written by hand); a device dropped on a
// coordinator is handed over with its countdown on the device-tree tab, to
// success, to the gateway's refusal, to its silence, or to a refresh that
// drops it; a build on a busy line waits for it; a confirmed channel
// deletion sends the erase command for that channel and reads the network
// again. The tests check the requests on the line, the tree's rows, the
// tab's texts and the boxes the user is shown.
#include "devices/configcolumns.h"
#include "devices/delegate.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/devicetree.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "modaldriver.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

namespace Cfg = ConfigColumns;

QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString exchange(const EmulatedGateway::Request &r)
{
    return spaced(QByteArray(1, char(r.command)) + r.data);
}

// The first mask byte each node (0 the gateway) reports.
using Masks = QMap<int, int>;

bool isMaskRequest(const EmulatedGateway::Request &r)
{
    if (r.command == Command::System)
        return r.data.size() >= 1 && quint8(r.data.at(0)) == Command::OccupiedAddresses;
    return Command::isDeviceOperation(r.command, Command::OccupiedAddresses);
}

} // namespace

class tst_HandOver : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void treeOfTheNetwork();
    void treeFromMasksWrittenByHand();
    void failedMaskEndsTheBuildKeepingItsRows_data();
    void failedMaskEndsTheBuildKeepingItsRows();
    void buildOnABusyLineWaitsForIt_data();
    void buildOnABusyLineWaitsForIt();
    void deviceNoNodeReportsEndsTheBuild();
    void maskLoopEndsTheBuild_data();
    void maskLoopEndsTheBuild();
    void everyNodeAnsweringEverythingStaysBounded();
    void portVanishesDuringABuild();
    void handOverCountsDownToSuccess_data();
    void handOverCountsDownToSuccess();
    void refusedHandOverShowsTheTreeAgain();
    void silentHandOverIsGivenUp();
    void refreshDuringAHandOverTellsItWasDropped();
    void handOverDroppedByAnotherRefusalIsTold();
    void deletionErasesTheConfirmedChannel();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    SensorsBind *page() const { return session->window->configurationPage(); }
    DragDropModel *tree() const { return monitor()->treeModel(); }
    QString cell(int k, int row, int column) const { return TableCells::text(page()->tableModel(k), row, column); }
    template<typename T>
    T *child(const char *name) const { return page()->findChild<T *>(QLatin1String(name)); }

    void startWith(const QList<RadioNetwork::Device> &devices);
    // Presses "Загрузить" once the monitor takes a waiting exchange.
    void pressWhenFree();
    // Presses "Загрузить" and waits for the build to end.
    void loadTree();
    // Each row as its depth in blanks, channel and class ("  3 0").
    QStringList treeRows() const;
    // The row of the tree with this class and channel.
    QModelIndex findRow(int deviceClass, int channel, const QModelIndex &parent = QModelIndex()) const;
    // The user drags the row onto the target row.
    bool drag(const QModelIndex &row, const QModelIndex &target);
    QStringList maskRequests() const;
    QList<EmulatedGateway::Request> requestsOf(int command) const { return session->requestsOf(quint8(command)); }

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
};

void tst_HandOver::init()
{
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
}

void tst_HandOver::cleanup()
{
    session.reset();
}

void tst_HandOver::startWith(const QList<RadioNetwork::Device> &devices)
{
    QVERIFY(session->startWith(network, devices));
    monitor()->settingsIntervalMs = 200;
    for (const RadioNetwork::Device &d : devices)
        QTRY_VERIFY_WITH_TIMEOUT(!cell(d.deviceClass, d.channel - 1, Cfg::Address).isEmpty(), ConditionWaitMs);
    child<QTabWidget>("tabWidget")->setCurrentIndex(ConfigTab::DeviceTree);
}

void tst_HandOver::pressWhenFree()
{
    // A build asked for while the monitor is in another waiting exchange
    // (the refresh of the start, a settings read) waits for the line first;
    // the tests that count mask requests press once the line is free.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed() && monitor()->isWaitFree(), ConditionWaitMs);
    child<QPushButton>("pushButton_treeLoad")->click();
}

void tst_HandOver::loadTree()
{
    const int before = int(maskRequests().size());
    pressWhenFree();
    QTRY_VERIFY_WITH_TIMEOUT(maskRequests().size() > before && monitor()->isTreeIdle(), ConditionWaitMs);
}

QStringList tst_HandOver::treeRows() const
{
    QStringList rows;
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int r = 0; r < tree()->rowCount(parent); ++r) {
            const QModelIndex index = tree()->index(r, 0, parent);
            rows << QString(depth * 2, QLatin1Char(' ')) + index.siblingAtColumn(1).data().toString()
                        + QLatin1Char(' ') + index.siblingAtColumn(2).data().toString();
            walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return rows;
}

QModelIndex tst_HandOver::findRow(int deviceClass, int channel, const QModelIndex &parent) const
{
    for (int r = 0; r < tree()->rowCount(parent); ++r) {
        const QModelIndex index = tree()->index(r, 0, parent);
        if (index.siblingAtColumn(1).data().toInt() == channel && index.siblingAtColumn(2).data().toInt() == deviceClass)
            return index;
        const QModelIndex below = findRow(deviceClass, channel, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

bool tst_HandOver::drag(const QModelIndex &row, const QModelIndex &target)
{
    std::unique_ptr<QMimeData> data(tree()->mimeData({row, row.siblingAtColumn(1), row.siblingAtColumn(2)}));
    return data && tree()->dropMimeData(data.get(), Qt::CopyAction, -1, -1, target);
}

QStringList tst_HandOver::maskRequests() const
{
    QStringList list;
    for (const auto &r : session->gateway.requests()) {
        if (isMaskRequest(r))
            list << exchange(r);
    }
    return list;
}

void tst_HandOver::treeOfTheNetwork()
{
    RadioNetwork::Device radio = RadioNetwork::device(0, 2, 2, 0x02, 0x02);
    radio.router = 1;
    RadioNetwork::Device leak = RadioNetwork::device(1, 9, 5, 0x13, 0x04);
    leak.router = 1;
    RadioNetwork::Device relay = RadioNetwork::device(2, 3, 6, 0x22, 0x03);
    relay.router = 3;
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), radio, RadioNetwork::device(0, 3, 3, 0x01, 0x01),
               RadioNetwork::device(1, 5, 4, 0x18, 0x05), leak, relay});
    loadTree();

    // The gateway first, then every system device in the order found; a
    // class is asked only until all its devices are placed.
    QCOMPARE(maskRequests(),
             (QStringList{"7F 1C 00", "7F 1C 01", "1C 00", "1C 01", "3C 00", "3C 01", "3C 03"}));
    QCOMPARE(treeRows(), (QStringList{"0 0", "  1 0", "    2 0", "    9 1", "  3 0", "    3 2", "  5 1"}));
    const QModelIndex top = tree()->index(0, 0);
    QCOMPARE(top.data().toString(), QStringLiteral("Велтум"));
    const QModelIndex coordinator = findRow(0, 3);
    QCOMPARE(coordinator.data().toString(), cell(0, 2, 3));
    QCOMPARE(findRow(2, 3).data().toString(), cell(2, 2, 3));
    auto *view = child<QTreeView>("treeView");
    QVERIFY(view->isExpanded(findRow(0, 1)));
    QCOMPARE(view->model(), tree());

    // A second build shows the same tree, not a second copy of it.
    loadTree();
    QCOMPARE(treeRows().size(), 7);
}

void tst_HandOver::treeFromMasksWrittenByHand()
{
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(0, 12, 2, 0x02, 0x02),
               RadioNetwork::device(1, 5, 4, 0x18, 0x05), RadioNetwork::device(1, 6, 5, 0x11, 0x01)});
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &r) {
        const QString asked = exchange(r);
        // Channels 1 and 12 (bit 3 of mask byte 1) below the gateway; the
        // masks are shorter than sixteen bytes.
        if (asked == QLatin1String("7F 1C 00"))
            return EmulatedGateway::answer(0, QByteArray("\x01\x08", 2));
        if (asked.startsWith(QLatin1String("7F 1C ")))
            return EmulatedGateway::answer(0, QByteArray(1, '\0'));
        // Detector 5 below the gateway, and 5 and 6 below coordinator 1.
        if (asked == QLatin1String("1C 00"))
            return EmulatedGateway::answer(0, QByteArray(1, '\x10'));
        if (asked == QLatin1String("1C 01"))
            return EmulatedGateway::answer(0, QByteArray(1, '\x30'));
        return answers(r);
    });
    loadTree();
    QCOMPARE(treeRows(), (QStringList{"0 0", "  1 0", "    5 1", "    6 1", "  12 0", "  5 1"}));
    QCOMPARE(findRow(0, 12).data().toString(), cell(0, 11, 3));
    QVERIFY(!cell(0, 11, 3).isEmpty());
    // Every system device was found at the gateway: none is asked.
    QCOMPARE(maskRequests(), (QStringList{"7F 1C 00", "1C 00", "1C 01"}));
}

void tst_HandOver::failedMaskEndsTheBuildKeepingItsRows_data()
{
    // The mask request that fails, how, and the rows and requests of the
    // build up to it.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("asked");

    const QStringList gatewayRows{"0 0", "  1 0"};
    const QStringList gatewayAsked{"7F 1C 00", "1C 00"};
    const QStringList coordinatorRows{"0 0", "  1 0", "  5 1"};
    const QStringList coordinatorAsked{"7F 1C 00", "1C 00", "1C 01"};
    QTest::newRow("gateway's mask a bare status") << "1C 00" << EmulatedGateway::answer(0) << gatewayRows << gatewayAsked;
    QTest::newRow("coordinator's mask a bare status")
        << "1C 01" << EmulatedGateway::answer(0) << coordinatorRows << coordinatorAsked;
    QTest::newRow("coordinator's mask refused")
        << "1C 01" << EmulatedGateway::answer(2) << coordinatorRows << coordinatorAsked;
    QTest::newRow("coordinator's mask unanswered") << "1C 01" << QByteArray() << coordinatorRows << coordinatorAsked;
}

void tst_HandOver::failedMaskEndsTheBuildKeepingItsRows()
{
    QFETCH(QString, failing);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, asked);
    RadioNetwork::Device behind = RadioNetwork::device(1, 6, 5, 0x11, 0x01);
    behind.router = 1;
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(1, 5, 4, 0x18, 0x05), behind,
               RadioNetwork::device(4, 2, 6, 0x41, 0x01)});
    if (answer.isEmpty())
        monitor()->answerTimeoutMs = 500;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers, failing, answer](const EmulatedGateway::Request &r) {
        return exchange(r) == failing ? answer : answers(r);
    });
    QString told, toldAgain;
    ModalDriver driver;
    driver.answerBox(&told, QMessageBox::Ok);
    driver.answerBox(&toldAgain, QMessageBox::Ok);
    loadTree();
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("ERR|Error building tree"), ConditionWaitMs);
    QCOMPARE(treeRows(), rows);
    QCOMPARE(maskRequests(), asked);
    // The tab is not left busy: another build runs, and is told again.
    loadTree();
    QTRY_COMPARE_WITH_TIMEOUT(toldAgain, QStringLiteral("ERR|Error building tree"), ConditionWaitMs);
    QCOMPARE(maskRequests().size(), 2 * asked.size());
    QCOMPARE(treeRows(), rows);
}

void tst_HandOver::buildOnABusyLineWaitsForIt_data()
{
    QTest::addColumn<int>("lineWaitMs");
    QTest::addColumn<QString>("box");
    QTest::newRow("walk ends within the wait") << 30000 << QString();
    QTest::newRow("walk outlasts the wait")
        << 300 << QStringLiteral("ERR|Дерево устройств не построено: идёт чтение или удаление устройств");
}

void tst_HandOver::buildOnABusyLineWaitsForIt()
{
    QFETCH(int, lineWaitMs);
    QFETCH(QString, box);
    RadioNetwork::Device behind = RadioNetwork::device(1, 6, 5, 0x11, 0x01);
    behind.router = 1;
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(1, 5, 4, 0x18, 0x05), behind});
    loadTree();
    const QStringList tree{"0 0", "  1 0", "    6 1", "  5 1"};
    QCOMPARE(treeRows(), tree);
    monitor()->treeLineWaitMs = lineWaitMs;

    // "Обновить" reads every device again; the walk's first read of the
    // coordinator (the last device it reads) goes unanswered once, and
    // "Загрузить" is pressed right then.
    monitor()->answerTimeoutMs = 1500;
    const EmulatedGateway::Script answers = network.script();
    QPushButton *load = child<QPushButton>("pushButton_treeLoad");
    auto held = std::make_shared<bool>(false);
    session->gateway.setScript([answers, held, load](const EmulatedGateway::Request &r) {
        if (!*held && exchange(r) == QLatin1String("7F 14 01")) {
            *held = true;
            QMetaObject::invokeMethod(load, &QPushButton::click, Qt::QueuedConnection);
            return QByteArray();
        }
        return answers(r);
    });
    QString told;
    ModalDriver driver;
    driver.answerBox(&told, QMessageBox::Ok);
    const int masks = int(maskRequests().size());
    session->window->findChild<QAction *>(QStringLiteral("action_refresh"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(*held, ConditionWaitMs);

    if (box.isEmpty()) {
        // The build waits for the walk, then reads the whole tree.
        QTRY_VERIFY_WITH_TIMEOUT(maskRequests().size() > masks && monitor()->isTreeIdle(), ConditionWaitMs);
        QCOMPARE(treeRows(), tree);
        QCOMPARE(maskRequests().mid(masks), (QStringList{"7F 1C 00", "1C 00", "1C 01"}));
        QCOMPARE(told, QString());
    } else {
        // Told why; the tree shows what it showed, and nothing was asked.
        QTRY_COMPARE_WITH_TIMEOUT(told, box, ConditionWaitMs);
        QVERIFY(monitor()->isTreeIdle());
        QCOMPARE(treeRows(), tree);
        QCOMPARE(int(maskRequests().size()), masks);
    }
    // The walk itself went on to its end.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!cell(0, 0, Cfg::Address).isEmpty(), ConditionWaitMs);
}

void tst_HandOver::deviceNoNodeReportsEndsTheBuild()
{
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(1, 5, 4, 0x18, 0x05)});
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &r) {
        // The detector is bound, yet no node says it serves it.
        if (r.command == 0x1C)
            return EmulatedGateway::answer(0, QByteArray(16, '\0'));
        return answers(r);
    });
    QString told;
    ModalDriver driver;
    driver.answerBox(&told, QMessageBox::Ok);
    loadTree();
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("ERR|Error building tree"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isTreeIdle(), ConditionWaitMs);
    QCOMPARE(maskRequests(), (QStringList{"7F 1C 00", "1C 00", "1C 01"}));
    QCOMPARE(treeRows(), (QStringList{"0 0", "  1 0"}));
}

void tst_HandOver::maskLoopEndsTheBuild_data()
{
    // The system devices known, the first mask byte each coordinator (0 the
    // gateway) reports, and what the build ends with.
    QTest::addColumn<QList<int>>("coordinators");
    QTest::addColumn<Masks>("masks");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("box");

    QTest::newRow("a coordinator names itself")
        << QList<int>{1, 2} << Masks{{0, 0x01}, {1, 0x01}} << QStringList{"7F 1C 00", "7F 1C 01"}
        << QStringList{"0 0", "  1 0"} << "ERR|Error building tree";
    QTest::newRow("two coordinators name each other")
        << QList<int>{1, 2, 3} << Masks{{0, 0x01}, {1, 0x02}, {2, 0x01}}
        << QStringList{"7F 1C 00", "7F 1C 01", "7F 1C 02"} << QStringList{"0 0", "  1 0", "    2 0"}
        << "ERR|Error building tree";
    QTest::newRow("a coordinator names itself and the last one")
        << QList<int>{1, 2} << Masks{{0, 0x01}, {1, 0x03}} << QStringList{"7F 1C 00", "7F 1C 01"}
        << QStringList{"0 0", "  1 0", "    2 0"} << QString();
}

void tst_HandOver::maskLoopEndsTheBuild()
{
    QFETCH(QList<int>, coordinators);
    QFETCH(Masks, masks);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, rows);
    QFETCH(QString, box);
    QList<RadioNetwork::Device> devices;
    for (int channel : coordinators)
        devices << RadioNetwork::device(0, channel, quint8(channel), 0x01, 0x01);
    startWith(devices);
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers, masks](const EmulatedGateway::Request &r) {
        if (!isMaskRequest(r) || r.command != Command::System)
            return answers(r);
        QByteArray mask(16, '\0');
        mask[0] = char(masks.value(r.data.size() > 1 ? quint8(r.data.at(1)) : 0, 0));
        return EmulatedGateway::answer(0, mask);
    });
    // One box for each of the two builds below.
    QString told, toldAgain;
    ModalDriver driver;
    if (!box.isEmpty()) {
        driver.answerBox(&told, QMessageBox::Ok);
        driver.answerBox(&toldAgain, QMessageBox::Ok);
    }
    loadTree();
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isTreeIdle(), ConditionWaitMs);
    if (!box.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(told, box, ConditionWaitMs);
    // Each coordinator is asked once and placed once.
    QCOMPARE(maskRequests(), asked);
    QCOMPARE(treeRows(), rows);
    // "Загрузить" answers again, and asks no more than before.
    loadTree();
    if (!box.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(toldAgain, box, ConditionWaitMs);
    QCOMPARE(maskRequests().size(), 2 * asked.size());
    QCOMPARE(treeRows(), rows);
}

void tst_HandOver::everyNodeAnsweringEverythingStaysBounded()
{
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(0, 2, 2, 0x01, 0x01),
               RadioNetwork::device(1, 5, 4, 0x18, 0x05)});
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &r) {
        if (isMaskRequest(r))
            return EmulatedGateway::answer(0, QByteArray(16, '\xFF'));
        return answers(r);
    });
    loadTree();
    // The gateway names every channel of each class: one ask per class
    // places them all, each once.
    QCOMPARE(maskRequests(), (QStringList{"7F 1C 00", "1C 00"}));
    const QModelIndex top = tree()->index(0, 0);
    QCOMPARE(tree()->rowCount(top), 2 * 128);
    QCOMPARE(tree()->rowCount(findRow(0, 1)), 0);
}

void tst_HandOver::portVanishesDuringABuild()
{
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), RadioNetwork::device(1, 5, 4, 0x18, 0x05)});
    monitor()->answerTimeoutMs = 500;
    const EmulatedGateway::Script answers = network.script();
    EmulatedGateway *gateway = &session->gateway;
    session->gateway.setScript([answers, gateway](const EmulatedGateway::Request &r) {
        // The adapter is pulled as the detectors' mask is asked for.
        if (r.command == 0x1C) {
            QMetaObject::invokeMethod(gateway, [gateway] { gateway->removeLink(); }, Qt::QueuedConnection);
            return QByteArray();
        }
        return answers(r);
    });
    QString told, toldAgain;
    ModalDriver driver;
    driver.answerBox(&told, QMessageBox::Ok);
    driver.answerBox(&toldAgain, QMessageBox::Ok);
    pressWhenFree();
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x1C).isEmpty(), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("ERR|Error building tree"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isTreeIdle(), ConditionWaitMs);
    // The rows found so far stay, and "Загрузить" still answers.
    QCOMPARE(treeRows(), (QStringList{"0 0", "  1 0"}));
    pressWhenFree();
    QTRY_COMPARE_WITH_TIMEOUT(toldAgain, QStringLiteral("ERR|Error building tree"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isTreeIdle(), ConditionWaitMs);
    QCOMPARE(tree()->rowCount(), 1);
}

void tst_HandOver::handOverCountsDownToSuccess_data()
{
    QTest::addColumn<int>("periodCode");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("controlPeriod");
    // The gateway's status-7 answers before it is done, and the time left
    // in the first of them.
    QTest::addColumn<int>("countingAnswers");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QStringList>("shownLeft");
    QTest::newRow("20 s of 90 s") << 2 << 5 << "90 sec" << 2 << 20
                                  << QStringList{"Осталось: 20 сек", "Осталось: 10 сек"};
    // Counts whose low byte is 0 (00 02, 00 01) are counts like any other.
    QTest::newRow("512 s and 256 s of 10 min") << 5 << 1 << "10 min" << 2 << 512
                                               << QStringList{"Осталось: 512 сек", "Осталось: 256 сек"};
}

void tst_HandOver::handOverCountsDownToSuccess()
{
    QFETCH(int, periodCode);
    QFETCH(int, sessions);
    QFETCH(QString, controlPeriod);
    QFETCH(int, countingAnswers);
    QFETCH(int, seconds);
    QFETCH(QStringList, shownLeft);
    RadioNetwork::Device coordinator = RadioNetwork::device(0, 3, 3, 0x01, 0x01);
    coordinator.periodCode = quint8(periodCode);
    coordinator.sessions = quint8(sessions);
    startWith({RadioNetwork::device(0, 1, 1, 0x01, 0x01), coordinator, RadioNetwork::device(1, 7, 4, 0x18, 0x05)});
    QCOMPARE(cell(0, 2, Cfg::ControlPeriod), controlPeriod);
    network.setHandOverSteps(countingAnswers, quint16(seconds));
    loadTree();
    QCOMPARE(treeRows(), (QStringList{"0 0", "  1 0", "  3 0", "  7 1"}));

    // What the tab shows while the hand-over runs, as each answer leaves it.
    auto *bar = child<QProgressBar>("progressBar");
    auto *left = child<QLabel>("label_prog");
    QStringList shown;
    connect(bar, &QProgressBar::valueChanged, this, [&] { shown << left->text(); }, Qt::QueuedConnection);

    QString asked;
    QString failure;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    // A hand-over given up would be told in a box of its own.
    driver.answerBox(&failure, QMessageBox::Ok);
    QVERIFY(drag(findRow(1, 7), findRow(0, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringLiteral("Передача устройства|Передать устройство?"), ConditionWaitMs);
    QVERIFY(child<QTreeView>("treeView")->isHidden());
    QCOMPARE(child<QLabel>("label")->text(), QStringLiteral("Команда \nвыполняется"));

    QTRY_COMPARE_WITH_TIMEOUT(network.find(1, 7)->router, 3, ConditionWaitMs);
    // Given to coordinator 3, asked again flagged while the gateway counts down.
    const auto handOvers = requestsOf(0x1A);
    QCOMPARE(handOvers.size(), countingAnswers + 1);
    for (int i = 0; i < handOvers.size(); ++i) {
        QCOMPARE(spaced(handOvers.at(i).data), QStringLiteral("03 07"));
        QCOMPARE(int(handOvers.at(i).flags), i == 0 ? 0 : 0x80);
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= shownLeft.size(), ConditionWaitMs);
    QCOMPARE(shown.mid(0, int(shownLeft.size())), shownLeft);

    // The tree is built again and shows the device below its coordinator.
    QTRY_COMPARE_WITH_TIMEOUT(treeRows(), (QStringList{"0 0", "  1 0", "  3 0", "    7 1"}), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QTreeView>("treeView")->isHidden(), ConditionWaitMs);
    QVERIFY(bar->isHidden());
    QVERIFY(child<QLabel>("label")->isHidden());
    QVERIFY(!page()->isHandOverShown());
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->queuedSettings().isEmpty(), ConditionWaitMs);
    QCOMPARE(failure, QString());
}

void tst_HandOver::refusedHandOverShowsTheTreeAgain()
{
    RadioNetwork::Device detector = RadioNetwork::device(1, 7, 4, 0x18, 0x05);
    detector.router = 3;
    startWith({RadioNetwork::device(0, 3, 3, 0x01, 0x01), detector});
    network.setHandOverRefusal(2);
    loadTree();
    QCOMPARE(treeRows(), (QStringList{"0 0", "  3 0", "    7 1"}));

    QString asked;
    QString told;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    driver.answerBox(&told, QMessageBox::Ok);
    QVERIFY(drag(findRow(1, 7), tree()->index(0, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringLiteral("Передача устройства|Забрать устройство?"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("Передача устройства|Устройство не передано: шлюз отказал"), ConditionWaitMs);
    // The tree is shown again, unchanged, and the take-back went out once.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QTreeView>("treeView")->isHidden(), ConditionWaitMs);
    QVERIFY(child<QLabel>("label")->isHidden());
    QCOMPARE(treeRows(), (QStringList{"0 0", "  3 0", "    7 1"}));
    const int polls = int(requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(Command::Poll).size() > polls + 3, ConditionWaitMs);
    QCOMPARE(requestsOf(0x1B).size(), 1);
    QCOMPARE(spaced(requestsOf(0x1B).first().data), QStringLiteral("03 07"));
}

void tst_HandOver::silentHandOverIsGivenUp()
{
    startWith({RadioNetwork::device(0, 3, 3, 0x01, 0x01), RadioNetwork::device(4, 9, 4, 0x41, 0x01)});
    loadTree();
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &r) {
        return r.command == 0x9A ? QByteArray() : answers(r);
    });
    monitor()->answerTimeoutMs = 500;
    monitor()->handOverTries = 3;

    QString asked;
    QString told;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    driver.answerBox(&told, QMessageBox::Ok);
    QVERIFY(drag(findRow(4, 9), findRow(0, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(told, QStringLiteral("Передача устройства|Устройство не передано: шлюз не отвечает"),
                              ConditionWaitMs);
    // Silence is over: answers late on a busy machine are not lost from here on.
    monitor()->answerTimeoutMs = GatewaySession::AnswerTimeoutMs;
    QTRY_VERIFY_WITH_TIMEOUT(!child<QTreeView>("treeView")->isHidden(), ConditionWaitMs);
    // Three tries, then no more.
    const int polls = int(requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(Command::Poll).size() > polls + 3, ConditionWaitMs);
    const auto handOvers = requestsOf(0x9A);
    QCOMPARE(handOvers.size(), 3);
    QCOMPARE(spaced(handOvers.first().data), QStringLiteral("03 09"));
    QCOMPARE(int(handOvers.at(1).flags), 0x80);
    QVERIFY(monitor()->queuedSettings().isEmpty());
    QCOMPARE(treeRows(), (QStringList{"0 0", "  3 0", "  9 4"}));
}

void tst_HandOver::refreshDuringAHandOverTellsItWasDropped()
{
    startWith({RadioNetwork::device(0, 3, 3, 0x01, 0x01), RadioNetwork::device(1, 7, 4, 0x18, 0x05)});
    // The gateway counts down for long.
    network.setHandOverSteps(1000, 600);
    loadTree();

    QString asked;
    QString told;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    driver.answerBox(&told, QMessageBox::Ok);
    QVERIFY(drag(findRow(1, 7), findRow(0, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringLiteral("Передача устройства|Передать устройство?"), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("label_prog")->text().startsWith(QStringLiteral("Осталось: ")),
                             ConditionWaitMs);
    QVERIFY(child<QTreeView>("treeView")->isHidden());

    session->window->findChild<QAction *>(QStringLiteral("action_refresh"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(told,
                              QStringLiteral("Передача устройства|Передача устройства прервана обновлением: её исход "
                                             "неизвестен, загрузите дерево устройств заново"),
                              ConditionWaitMs);
    QVERIFY(!child<QTreeView>("treeView")->isHidden());
    QVERIFY(child<QProgressBar>("progressBar")->isHidden());
    QVERIFY(!page()->isHandOverShown());
    QVERIFY(monitor()->queuedSettings().isEmpty());
    // Nothing asks the gateway about it any more.
    const int handOvers = int(requestsOf(0x1A).size());
    const int polls = int(requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(Command::Poll).size() > polls + 3, ConditionWaitMs);
    QCOMPARE(int(requestsOf(0x1A).size()), handOvers);
}

void tst_HandOver::handOverDroppedByAnotherRefusalIsTold()
{
    startWith({RadioNetwork::device(0, 3, 3, 0x01, 0x01), RadioNetwork::device(1, 7, 4, 0x18, 0x05)});
    loadTree();
    // The writer's first tick is far off: the hand-over waits in the queue.
    monitor()->settingsIntervalMs = 60000;

    QString asked;
    QStringList told;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    // Then the network write's refusal and the hand-over's end, in either
    // order.
    for (int i = 0; i < 2; ++i) {
        driver.then([&told](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || box->buttons().isEmpty())
                return false;
            told << box->windowTitle() + QLatin1Char('|') + box->text();
            box->buttons().first()->click();
            return true;
        });
    }
    QVERIFY(drag(findRow(1, 7), findRow(0, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(asked, QStringLiteral("Передача устройства|Передать устройство?"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(monitor()->queuedSettings().size(), 1, ConditionWaitMs);

    // The user's network write goes out first, and is refused: the error
    // ends the queued transfer.
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&](const EmulatedGateway::Request &r) {
        if (r.command == Command::WriteNetwork)
            return EmulatedGateway::answer(Status::ParameterError);
        return answers(r);
    });
    QTimer::singleShot(0, monitor(), [this] { monitor()->slot_setNet(); });
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), ConditionWaitMs);
    QVERIFY2(told.contains(QStringLiteral("Передача устройства|Устройство не передано: очередь команд сброшена "
                                          "ошибкой шлюза")),
             qPrintable(told.join(QStringLiteral("; "))));
    QTRY_VERIFY_WITH_TIMEOUT(!child<QTreeView>("treeView")->isHidden(), ConditionWaitMs);
    QVERIFY(!page()->isHandOverShown());
    QVERIFY(monitor()->queuedSettings().isEmpty());
    QCOMPARE(requestsOf(Command::WriteNetwork).size(), 1);
    QVERIFY(requestsOf(0x1A).isEmpty());
}

void tst_HandOver::deletionErasesTheConfirmedChannel()
{
    startWith({RadioNetwork::device(1, 2, 4, 0x18, 0x05), RadioNetwork::device(1, 4, 5, 0x11, 0x01)});
    auto *tabs = child<QTabWidget>("tabWidget");
    tabs->setCurrentIndex(DeviceClass::Sensor);
    QStandardItemModel *table = page()->tableModel(DeviceClass::Sensor);
    My_table *view = page()->tableView(DeviceClass::Sensor);

    // An edit of the device waits on the stack.
    auto *delegate = qobject_cast<Delegate *>(view->itemDelegate());
    const QString coding = cell(1, 3, Cfg::Coding);
    emit delegate->signal_changed(table->index(3, Cfg::Coding),
                                  coding == QLatin1String("вкл") ? QStringLiteral("выкл") : QStringLiteral("вкл"));
    QVERIFY(page()->isSetButtonEnabled());

    view->clickedIndex = table->index(3, 0);
    const int lists = int(requestsOf(0x15).size());
    QString asked;
    ModalDriver driver;
    driver.answerBox(&asked, QMessageBox::Yes);
    page()->slot_delete();
    QCOMPARE(asked, QStringLiteral("Команда удаления канала|Выполнить команду удалить канал?"));
    QVERIFY(!page()->isSetButtonEnabled());
    QCOMPARE(cell(1, 3, Cfg::Coding), coding);
    // The user clicks elsewhere before the poll tick sends the erase.
    view->clickedIndex = table->index(1, 0);

    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(0x0E).size(), 1, ConditionWaitMs);
    QCOMPARE(spaced(requestsOf(0x0E).first().data), QStringLiteral("04"));
    QVERIFY(!network.find(1, 4));
    // The network is read again: the erased channel's row is free, the
    // other device is read back.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(0x15).size() > lists, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(1, 3, Cfg::Address), QString(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!cell(1, 1, Cfg::Address).isEmpty(), ConditionWaitMs);
    QVERIFY(TableCells::hasBackground(table, 3, Cfg::Address, QColor(Qt::gray)));
    QCOMPARE(page()->pendingDeleteClass, -1);
    // The dropped edit never went out.
    QVERIFY(requestsOf(0x19).isEmpty());
}

QTEST_MAIN(tst_HandOver)
#include "tst_handover.moc"
