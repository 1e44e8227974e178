// Binding a radio device, end to end: the program on a pseudo-terminal with
// the emulated gateway, the operator pressing "Связывание" on the bind
// panel of the configuration page. Each test offers the gateway a device
// (or none, or a refusal), follows the binding dialog as the operator sees
// it, and checks the requests on the line byte for byte, the rows the
// results fill in the configuration and monitor tables, and that polling
// goes on afterwards. The dialog is watched and, where the operator would,
// closed with ModalDriver.
#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/dialog_binding.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "gatewaysession.h"
#include "hexbytes.h"
#include "monitorrig.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <functional>

namespace {

const char typeList[] = "Любой\n"
                        "Координатор радиосети;x0101\n"
                        "Извещатель объёмный;x1821\n"
                        "Извещатель дымовой;x1203\n"
                        "Брелок четырёхкнопочный;x3101\n"
                        "Датчик температуры;x4101\n";

// What the binding dialog showed, last seen while it was open.
struct DialogSeen {
    bool opened = false;
    QString step;
    QString progress;
    QString trace;
    QString button;
};

QString text(const QStandardItemModel *model, int row, int column)
{
    return TableCells::text(model, row, column);
}

} // namespace

class tst_Binding : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void detectorOnOneChannel();
    void deviceOnThreeChannels();
    void refusedOnABusyChannel();
    void systemDevice();
    void interfaceDeviceHasNoPeriodWrite();
    void periodWrittenTwice_data();
    void periodWrittenTwice();
    void timeLimit_data();
    void timeLimit();
    void escapeWhileTheGatewayIsSilent();
    void portVanishesMidBind();
    void boundAnswersOutsideTheTables();
    void putOffBindKeepsChannelAndClass();
    void emulatorBindsEveryClass_data();
    void emulatorBindsEveryClass();
    void reloadReadsTheDeviceAndEventsNameIt();

private:
    Monitor *monitor() const { return session->window->monitorPage(); }
    SensorsBind *page() const { return session->window->configurationPage(); }
    sensors *panel() const { return page()->bindPanel(); }
    template<typename T>
    T *panelChild(const char *name) const
    {
        return panel()->findChild<T *>(QLatin1String(name));
    }

    void startWith(const QList<RadioNetwork::Device> &devices);
    // Chooses the class tab and the type entry for the next bind.
    void choose(int deviceClass, const QString &type);
    // Presses "Связывание" once the monitor's last request is the poll, and
    // returns when the dialog has gone. The watch records what the dialog
    // shows and, when act returns true, has done with it.
    void bind(const std::function<bool(Dialog_binding *)> &act = {});
    // Requests the gateway received since the given count, without polls.
    QStringList requestsSince(int from) const;
    static QString spaced(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
    DialogSeen seen;
    // Requests the gateway had received when "Связывание" was pressed.
    int pressedAt = 0;
};

void tst_Binding::init()
{
    network = RadioNetwork();
    // The gateway's own session settings are the panel's defaults once the
    // refresh has read them: five sessions of "15 sec", period byte 0x52.
    network.setNetworkParameters(1, 1, 0x52);
    seen = DialogSeen();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
    QFile file(session->env.filePath(QStringLiteral("codEP.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(typeList));
}

void tst_Binding::cleanup()
{
    session.reset();
}

void tst_Binding::startWith(const QList<RadioNetwork::Device> &devices)
{
    QVERIFY(session->startWith(network, devices));
}

void tst_Binding::choose(int deviceClass, const QString &type)
{
    page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(deviceClass);
    auto *types = panelChild<QComboBox>("comboBox_TypeDev");
    const int index = types->findText(type);
    QVERIFY2(index >= 0, qPrintable(type));
    types->setCurrentIndex(index);
}

void tst_Binding::bind(const std::function<bool(Dialog_binding *)> &act)
{
    ModalDriver driver;
    QElapsedTimer open;
    driver.then([this, act, &open](QWidget *w) {
        auto *dialog = qobject_cast<Dialog_binding *>(w);
        if (!dialog)
            return false;
        auto look = [this, dialog] {
            seen.step = dialog->findChild<QLabel *>(QStringLiteral("label_curr"))->text();
            seen.progress = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"))->format();
            seen.trace = dialog->findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText();
            seen.button = dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->text();
        };
        if (!open.isValid()) {
            open.start();
            // A dialog that closes itself is seen as it was when it closed.
            connect(dialog, &QDialog::finished, dialog, look);
        }
        seen.opened = true;
        look();
        if (act && act(dialog))
            return true;
        // A run that never ends would hang the test: give it up. Twice the
        // suite's limit: a run binds and then configures every channel of
        // its device, one waiting exchange after another.
        if (open.elapsed() > 2 * ConditionWaitMs) {
            dialog->reject();
            return true;
        }
        return false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->lastRequestWasPoll() && monitor()->isExchangeAllowed(), ConditionWaitMs);
    pressedAt = int(session->gateway.requests().size());
    panelChild<QPushButton>("pushButton_Bind")->click();
    QVERIFY(seen.opened);
    QVERIFY(!panel()->bindDialog());
}

QStringList tst_Binding::requestsSince(int from) const
{
    QStringList out;
    const auto requests = session->gateway.requests();
    for (int i = from; i < requests.size(); ++i) {
        if (requests.at(i).command != Command::Poll)
            out << spaced(requests.at(i).raw);
    }
    return out;
}

void tst_Binding::detectorOnOneChannel()
{
    startWith({});
    RadioNetwork::Device d = RadioNetwork::device(1, 5, 7, 0x18, 0x21);
    d.serial = 0x1234;
    d.characteristic = 0x20;
    network.offerBinding(d, 1);
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));

    bind();

    // Start binding, not yet activated (status 7); again, flagged as a
    // repeat, bound on channel 5; the period byte twice; the configuration.
    QCOMPARE(requestsSince(pressedAt), (QStringList{"C1 06 01 00 04 03 00 18 21 32 C0 00",
                                                 "C1 06 01 80 04 03 00 18 21 90 C5",
                                                 "C1 06 01 00 03 0D 05 52 5B DA",
                                                 "C1 06 01 00 03 0D 05 52 5B DA",
                                                 "C1 06 01 00 02 0C 05 4A F5"}));
    QCOMPARE(seen.progress, QStringLiteral("Успешная привязка"));
    QCOMPARE(seen.step, QStringLiteral("Привязка успешно завершена\nЗакройте окно"));
    QCOMPARE(seen.button, QStringLiteral("Закрыть"));
    QVERIFY(seen.trace.contains(QStringLiteral("Установлены стандартные параметры")));
    QVERIFY(seen.trace.contains(QStringLiteral("0xc1 0x6 0x1 0x80 0x4 0x3 0x0 0x18 0x21 0x90 0xc5   | ask")));

    QStandardItemModel *table = page()->tableModel(DeviceClass::Sensor);
    QCOMPARE(text(table, 4, ConfigColumns::Address), QStringLiteral("7"));
    QCOMPARE(text(table, 4, ConfigColumns::Serial), QStringLiteral("4660"));
    QCOMPARE(text(table, 4, ConfigColumns::ChannelAddress), QStringLiteral("5"));
    QCOMPARE(text(table, 4, ConfigColumns::Name), QStringLiteral("Извещатель объёмный"));
    QCOMPARE(text(table, 4, ConfigColumns::ClassVersionType), QStringLiteral("1  |  8\n 0x21"));
    QCOMPARE(text(table, 4, ConfigColumns::Characteristic), QStringLiteral("20"));
    QCOMPARE(text(table, 4, ConfigColumns::Period), QStringLiteral("15 sec"));
    QCOMPARE(text(table, 4, ConfigColumns::Sessions), QStringLiteral("5"));
    QCOMPARE(text(table, 4, ConfigColumns::ControlPeriod), QStringLiteral("90 sec"));
    for (int c = 0; c < table->columnCount(); ++c)
        QCOMPARE(TableCells::background(table, 4, c), c <= 14 ? QColor(Qt::white) : QColor(Qt::gray));
    // The row of the device being bound is selected.
    QCOMPARE(page()->tableView(DeviceClass::Sensor)->currentIndex().row(), 4);

    QStandardItemModel *common = page()->tableModel(ConfigColumns::CommonTable);
    QCOMPARE(text(common, 6, ConfigColumns::Common::Name), QStringLiteral("Извещатель объёмный"));
    QCOMPARE(text(common, 6, ConfigColumns::Common::ChannelAddress), QStringLiteral("5"));
    QCOMPARE(text(common, 6, ConfigColumns::Common::Serial), QStringLiteral("4660"));
    QCOMPARE(text(common, 6, ConfigColumns::Common::Period), QStringLiteral("15 sec"));
    QCOMPARE(text(common, 6, ConfigColumns::Common::ControlPeriod), QStringLiteral("90 sec"));
    QCOMPARE(text(monitor()->stateModel(DeviceClass::Sensor), 4, 8), QStringLiteral("Извещатель объёмный\n(4660)"));

    // Polling resumes; the gateway's end of binding has the network read
    // again, and the monitor shows the new channel.
    QVERIFY(monitor()->isPolling());
    QTRY_VERIFY_WITH_TIMEOUT(TableCells::hasBackground(monitor()->stateModel(DeviceClass::Sensor), 4, 0, QColor(Qt::white)),
                             ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(journalRows(session->window->monitorPage()->journal()).contains(QStringLiteral("Новый канал: 5 |NULL|1|NULL")), ConditionWaitMs);
}

void tst_Binding::deviceOnThreeChannels()
{
    startWith({});
    RadioNetwork::Device d = RadioNetwork::device(1, 3, 7, 0x12, 0x03);
    d.channelCount = 3;
    d.serial = 0x1234;
    network.offerBinding(d);
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель дымовой;x1203"));

    bind();

    QCOMPARE(requestsSince(pressedAt), (QStringList{"C1 06 01 00 04 03 00 12 03 52 3F",
                                                 "C1 06 01 00 03 0D 03 52 8B 8E",
                                                 "C1 06 01 00 03 0D 03 52 8B 8E",
                                                 "C1 06 01 00 02 0C 03 7C 90"}));
    QStandardItemModel *table = page()->tableModel(DeviceClass::Sensor);
    for (int row : {2, 3, 4}) {
        QCOMPARE(text(table, row, ConfigColumns::Address), QStringLiteral("7"));
        QCOMPARE(text(table, row, ConfigColumns::Serial), QStringLiteral("4660"));
        QCOMPARE(text(table, row, ConfigColumns::ChannelAddress), QString::number(row + 1));
        QCOMPARE(text(table, row, ConfigColumns::Period), QStringLiteral("15 sec"));
        QCOMPARE(text(table, row, ConfigColumns::ControlPeriod), QStringLiteral("90 sec"));
    }
    QCOMPARE(text(table, 5, ConfigColumns::Address), QString());
    QCOMPARE(text(page()->tableModel(ConfigColumns::CommonTable), 6, ConfigColumns::Common::ChannelAddress),
             QStringLiteral("3 | 4 | 5"));
}

void tst_Binding::refusedOnABusyChannel()
{
    startWith({RadioNetwork::device(1, 2, 3, 0x11, 0x01)});
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));
    panelChild<QCheckBox>("checkBox")->click();
    panelChild<QSpinBox>("spinBox_Addres")->setValue(2);

    bind([](Dialog_binding *dialog) {
        if (dialog->findChild<QLabel *>(QStringLiteral("label_curr"))->text() != QStringLiteral("Ошибка привязки"))
            return false;
        // The operator reads the refusal and closes the dialog.
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        return true;
    });

    QCOMPARE(seen.progress, QStringLiteral("Ошибка привязки"));
    QVERIFY(seen.trace.contains(QStringLiteral("Канал занят")));
    QVERIFY(seen.trace.contains(QStringLiteral("0xc2 0x6 0x1 0x0 0x1 0x6 0x98 0x5c   | answ")));
    // Refused: nothing more is asked, and closing stops the binding.
    QTRY_VERIFY_WITH_TIMEOUT(requestsSince(pressedAt).size() >= 2, ConditionWaitMs);
    QVERIFY2(requestsSince(pressedAt).mid(0, 2)
                 == (QStringList{"C1 06 01 00 04 03 02 18 21 8A 75", "C1 06 01 00 01 04 F7 73"}),
             qPrintable(requestsSince(pressedAt).join(QLatin1Char('\n'))));
    QCOMPARE(network.devices(DeviceClass::Sensor).size(), 1);
    QCOMPARE(text(page()->tableModel(DeviceClass::Sensor), 1, ConfigColumns::Name), QStringLiteral("No such device in list"));
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
}

void tst_Binding::systemDevice()
{
    startWith({});
    network.offerBinding(RadioNetwork::device(0, 3, 9, 0x01, 0x01));
    choose(DeviceClass::System, QStringLiteral("Координатор радиосети;x0101"));

    bind();

    // Bound at once: the stop command follows, no parameters are written.
    QTRY_COMPARE_WITH_TIMEOUT(requestsSince(pressedAt).mid(0, 2),
                              (QStringList{"C1 06 01 00 04 7F 03 00 01 74 98", "C1 06 01 00 02 7F 04 6F 3E"}), ConditionWaitMs);
    QVERIFY(requestsSince(pressedAt).filter(QStringLiteral("7F 0D")).isEmpty());
    QCOMPARE(seen.progress, QStringLiteral("Привязка успешно завершена"));
    QStandardItemModel *table = page()->tableModel(DeviceClass::System);
    QCOMPARE(text(table, 2, ConfigColumns::Address), QStringLiteral("9"));
    QCOMPARE(text(table, 2, ConfigColumns::Name), QStringLiteral("Координатор радиосети"));
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY(TableCells::hasBackground(table, 2, c, QColor(Qt::white)));
}

void tst_Binding::interfaceDeviceHasNoPeriodWrite()
{
    startWith({RadioNetwork::device(3, 1, 1, 0x31, 0x01)});
    network.offerBinding(RadioNetwork::device(3, 0, 4, 0x31, 0x01));
    choose(DeviceClass::Interface, QStringLiteral("Брелок четырёхкнопочный;x3101"));

    bind();

    // On the first free channel, 2; the configuration is read right away.
    QCOMPARE(requestsSince(pressedAt), (QStringList{"C1 06 01 00 04 43 00 31 01 AC 03", "C1 06 01 00 02 4C 02 93 C7"}));
    QStandardItemModel *table = page()->tableModel(DeviceClass::Interface);
    QCOMPARE(text(table, 1, ConfigColumns::Address), QStringLiteral("4"));
    QCOMPARE(text(table, 1, ConfigColumns::Name), QStringLiteral("Брелок четырёхкнопочный"));
    QCOMPARE(text(table, 1, ConfigColumns::Period), QStringLiteral("15 sec"));
    QCOMPARE(seen.progress, QStringLiteral("Успешная привязка"));
}

void tst_Binding::periodWrittenTwice_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("typeCode");
    QTest::addColumn<QList<int>>("unanswered"); // the period writes the gateway leaves unanswered, from 1
    QTest::addColumn<QStringList>("after");     // the requests after the bound answer

    const QString detector = QStringLiteral("Извещатель объёмный;x1821");
    const QString write = QStringLiteral("C1 06 01 00 03 0D 02 52 53 97");
    const QString read = QStringLiteral("C1 06 01 00 02 0C 02 F5 81");
    QTest::newRow("both answered") << 1 << detector << 0x18 << 0x21 << QList<int>{}
                                   << QStringList{write, write, read};
    // The second write is the first's repeat: no third goes out.
    QTest::newRow("first lost") << 1 << detector << 0x18 << 0x21 << QList<int>{1} << QStringList{write, write, read};
    // The last write must be answered before the configuration is read.
    QTest::newRow("second lost") << 1 << detector << 0x18 << 0x21 << QList<int>{2}
                                 << QStringList{write, write, write, read};
    QTest::newRow("analog device") << 4 << QStringLiteral("Датчик температуры;x4101") << 0x41 << 0x01 << QList<int>{}
                                   << QStringList{QStringLiteral("C1 06 01 00 03 8D 02 52 BF 9B"),
                                                  QStringLiteral("C1 06 01 00 03 8D 02 52 BF 9B"),
                                                  QStringLiteral("C1 06 01 00 02 8C 02 39 0D")};
}

void tst_Binding::periodWrittenTwice()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, type);
    QFETCH(int, version);
    QFETCH(int, typeCode);
    QFETCH(QList<int>, unanswered);
    QFETCH(QStringList, after);

    startWith({});
    network.offerBinding(RadioNetwork::device(deviceClass, 2, 6, quint8(version), quint8(typeCode)));
    int writes = 0;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&writes, unanswered, answers](const EmulatedGateway::Request &request) {
        if ((request.command & 0x1F) == 0x0D && unanswered.contains(++writes))
            return QByteArray();
        return answers(request);
    });
    choose(deviceClass, type);

    bind();

    const QStringList requests = requestsSince(pressedAt);
    QVERIFY2(requests.size() > after.size(), qPrintable(requests.join(QLatin1Char('\n'))));
    // The start-binding requests, then the writes, each after the one
    // before it had its answer or its time-out, then the read.
    QCOMPARE(requests.mid(requests.size() - after.size()), after);
    QCOMPARE(seen.step, QStringLiteral("Привязка успешно завершена\nЗакройте окно"));
    QCOMPARE(text(page()->tableModel(deviceClass), 1, ConfigColumns::Address), QStringLiteral("6"));
}

void tst_Binding::timeLimit_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("stopAtLimit");

    QTest::newRow("no device activated") << 1 << "Извещатель объёмный;x1821" << false << "";
    // Bound, but its configuration never comes: the limit stops binding.
    QTest::newRow("keyfob bound, configuration missing") << 3 << "Брелок четырёхкнопочный;x3101" << true
                                                         << "C1 06 01 00 01 44 F3 31";
}

void tst_Binding::timeLimit()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, type);
    QFETCH(bool, bound);
    QFETCH(QString, stopAtLimit);

    startWith({});
    // Configuration reads are answered without their period byte.
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([answers](const EmulatedGateway::Request &request) {
        if (request.command == 0x4C)
            return EmulatedGateway::answer(Status::Done);
        return answers(request);
    });
    if (bound)
        network.offerBinding(RadioNetwork::device(deviceClass, 0, 0, 0x31, 0x01));
    choose(deviceClass, type);
    panel()->setBindTimeLimit(3);

    QStringList atLimit;
    bind([this, &atLimit, bound, stopAtLimit](Dialog_binding *dialog) {
        if (dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"))->format()
            != QStringLiteral("Связывание приостановлено"))
            return false;
        // The stop command, when one is sent, is on its way to the gateway.
        if (bound && !requestsSince(pressedAt).contains(stopAtLimit))
            return false;
        atLimit = requestsSince(pressedAt);
        dialog->reject();
        return true;
    });
    // What the dialog sent itself, up to the suspension.
    QCOMPARE(seen.trace.contains(QStringLiteral("0x1 0x4 0xf7 0x73   | ask")), false);
    QCOMPARE(seen.trace.contains(QStringLiteral("0x1 0x44 0xf3 0x31   | ask")), bound);
    QCOMPARE(seen.step.isEmpty(), !bound);

    QVERIFY(atLimit.size() >= 2);
    if (bound) {
        QCOMPARE(atLimit.last(), stopAtLimit);
        QCOMPARE(atLimit.count(stopAtLimit), 1);
    } else {
        // A request about every second, the first unflagged, then repeats;
        // and no stop command while nothing was bound.
        QCOMPARE(atLimit.first(), QStringLiteral("C1 06 01 00 04 03 00 18 21 32 C0 00"));
        for (int i = 1; i < atLimit.size(); ++i)
            QCOMPARE(atLimit.at(i), QStringLiteral("C1 06 01 80 04 03 00 18 21 90 C5"));
    }
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls, ConditionWaitMs);
}

void tst_Binding::escapeWhileTheGatewayIsSilent()
{
    startWith({});
    bool silent = true;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&silent, answers](const EmulatedGateway::Request &request) {
        return silent ? QByteArray() : answers(request);
    });
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->lastRequestWasPoll() && monitor()->isLineIdle(), ConditionWaitMs);
    const int before = int(session->gateway.requests().size());

    QElapsedTimer closing;
    bind([this, before, &closing](Dialog_binding *dialog) {
        // The start-binding request is on the line and gets no answer.
        if (requestsSince(before).isEmpty())
            return false;
        closing.start();
        QTest::keyClick(dialog, Qt::Key_Escape);
        return true;
    });

    // Closed within one answer time-out of waiting, with the stop command.
    QVERIFY(closing.elapsed() < 10000);
    QTRY_COMPARE_WITH_TIMEOUT(requestsSince(before).value(1), QStringLiteral("C1 06 01 00 01 04 F7 73"), ConditionWaitMs);
    QCOMPARE(requestsSince(before).count(QStringLiteral("C1 06 01 00 04 03 00 18 21 32 C0 00")), 1);
    silent = false;
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
}

void tst_Binding::portVanishesMidBind()
{
    startWith({});
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));
    auto linkText = [this] {
        return session->window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"))->text();
    };
    bool pulled = false;
    bind([this, &pulled, linkText](Dialog_binding *dialog) {
        if (!pulled) {
            if (session->requestsOf(0x03).isEmpty())
                return false;
            // The adapter is pulled while the gateway is asked to bind.
            session->gateway.removeLink();
            pulled = true;
            return false;
        }
        if (linkText() != QStringLiteral("PORT CLOSED. DEVICE FAILED"))
            return false;
        dialog->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        return true;
    });
    QVERIFY(monitor()->isPolling());

    // Plugged in again, the program polls the gateway as before.
    QVERIFY(session->gateway.createLink(session->env.filePath(QStringLiteral("ttyGATEWAY"))));
    QTRY_COMPARE_WITH_TIMEOUT(linkText(), QStringLiteral("Connected"), ConditionWaitMs);
    const int polls = int(session->requestsOf(Command::Poll).size());
    QTRY_VERIFY_WITH_TIMEOUT(session->requestsOf(Command::Poll).size() > polls + 1, ConditionWaitMs);
}

void tst_Binding::boundAnswersOutsideTheTables()
{
    startWith({});
    // Bound with records of channels 0 and 200, then with six records.
    int binds = 0;
    const EmulatedGateway::Script answers = network.script();
    session->gateway.setScript([&binds, answers](const EmulatedGateway::Request &request) {
        if (request.command != 0x03)
            return answers(request);
        ++binds;
        QByteArray data = QByteArray::fromHex("073412");
        if (binds == 1) {
            data += QByteArray::fromHex("00182120") + QByteArray::fromHex("C8182120");
        } else {
            for (int ch = 10; ch < 16; ++ch)
                data += char(ch) + QByteArray::fromHex("182120");
        }
        return EmulatedGateway::answer(Status::Done, data);
    });
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));
    panel()->setBindTimeLimit(3);
    QStandardItemModel *table = page()->tableModel(DeviceClass::Sensor);
    QStandardItemModel *common = page()->tableModel(ConfigColumns::CommonTable);

    bind([](Dialog_binding *dialog) {
        if (dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"))->format()
            != QStringLiteral("Связывание приостановлено"))
            return false;
        dialog->reject();
        return true;
    });
    for (int r = 0; r < table->rowCount(); ++r)
        QVERIFY(text(table, r, ConfigColumns::Address).isEmpty());
    QVERIFY(text(common, 6, ConfigColumns::Common::ChannelAddress).isEmpty());

    // Six channels, each configured; the dialog closes itself.
    QVERIFY(network.addDevice(RadioNetwork::device(1, 10, 7, 0x18, 0x21)));
    panel()->setBindTimeLimit(100);
    bind();
    for (int r = 9; r < 15; ++r) {
        QCOMPARE(text(table, r, ConfigColumns::Address), QStringLiteral("7"));
        QVERIFY(!text(table, r, ConfigColumns::Period).isEmpty());
    }
    QCOMPARE(text(common, 6, ConfigColumns::Common::ChannelAddress), QStringLiteral("10 | 11 | 12 | 13 | 14 | 15"));
}

void tst_Binding::putOffBindKeepsChannelAndClass()
{
    startWith({});
    network.offerBinding(RadioNetwork::device(1, 0, 7, 0x18, 0x21));
    choose(DeviceClass::Sensor, QStringLiteral("Извещатель объёмный;x1821"));
    panelChild<QCheckBox>("checkBox")->click();
    panelChild<QSpinBox>("spinBox_Addres")->setValue(6);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->lastRequestWasPoll() && monitor()->isLineIdle(), ConditionWaitMs);
    const int before = int(session->gateway.requests().size());

    // The monitor's last request is a state query of its own: the press
    // waits for the next poll.
    const quint8 channel = 1;
    monitor()->sendCommand(0x01, &channel, 1);
    QVERIFY(!monitor()->lastRequestWasPoll());
    ModalDriver driver;
    driver.then([this](QWidget *w) {
        if (!qobject_cast<Dialog_binding *>(w))
            return false;
        seen.opened = true;
        return true;
    });
    panelChild<QPushButton>("pushButton_Bind")->click();
    QVERIFY(!seen.opened);
    // What the operator does meanwhile does not change the bind.
    page()->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(DeviceClass::Actuator);
    panelChild<QSpinBox>("spinBox_Addres")->setValue(9);

    QTRY_VERIFY_WITH_TIMEOUT(seen.opened, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!panel()->bindDialog(), ConditionWaitMs);
    const QStringList requests = requestsSince(before);
    const int first = int(requests.indexOf(QStringLiteral("C1 06 01 00 04 03 06 18 21 EB 16")));
    QVERIFY2(first > 0, qPrintable(requests.join(QLatin1Char('\n'))));
    QCOMPARE(requests.value(first + 1), QStringLiteral("C1 06 01 00 03 0D 06 52 33 F0"));
    QCOMPARE(text(page()->tableModel(DeviceClass::Sensor), 5, ConfigColumns::Address), QStringLiteral("7"));
}

void tst_Binding::emulatorBindsEveryClass_data()
{
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("traced");

    QTest::newRow("system devices") << 0 << "Привязка успешно завершена" << "Привязка завершена";
    QTest::newRow("detectors") << 1 << "Успешная привязка" << "Установлены стандартные параметры";
    QTest::newRow("actuators") << 2 << "Успешная привязка" << "Установлены стандартные параметры";
    QTest::newRow("interface devices") << 3 << "Успешная привязка" << "Установлены стандартные параметры";
    QTest::newRow("analog devices") << 4 << "Привязка успешно завершена" << "Установлены параметры по умолчанию";
}

void tst_Binding::emulatorBindsEveryClass()
{
    QFETCH(int, deviceClass);
    QFETCH(QString, progress);
    QFETCH(QString, traced);

    // As ./run.sh --emulator runs it: a device of the kind asked for ("any")
    // answers after the gateway has said "not yet".
    network.setAutoBinding(1);
    startWith({});
    choose(deviceClass, QStringLiteral("Любой"));

    bind();

    QCOMPARE(seen.progress, progress);
    QVERIFY2(seen.trace.contains(traced), qPrintable(seen.trace));
    QCOMPARE(text(page()->tableModel(deviceClass), 0, ConfigColumns::Address), QStringLiteral("1"));
    QCOMPARE(network.devices(deviceClass).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        TableCells::hasBackground(monitor()->stateModel(deviceClass), 0, 1, QColor(Qt::white)), ConditionWaitMs);
}

void tst_Binding::reloadReadsTheDeviceAndEventsNameIt()
{
    startWith({RadioNetwork::device(1, 5, 3, 0x18, 0x21)});
    // The reload walk's device query and configuration read fill the row.
    QStandardItemModel *table = page()->tableModel(DeviceClass::Sensor);
    QTRY_COMPARE_WITH_TIMEOUT(text(table, 4, ConfigColumns::Name), QStringLiteral("Извещатель объёмный"), ConditionWaitMs);
    QCOMPARE(text(table, 4, ConfigColumns::Address), QStringLiteral("3"));
    QTRY_COMPARE_WITH_TIMEOUT(text(table, 4, ConfigColumns::Period), QStringLiteral("15 sec"), ConditionWaitMs);
    QCOMPARE(session->requestsOf(0x14).first().data, QByteArray::fromHex("05"));

    QVERIFY(network.updateState(1, 5, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; }));
    auto rows = [this] {
        QStringList out;
        const auto found = journalQuery(session->window->monitorPage()->journal(),
                                        QStringLiteral("select name, netAddr, channel, signal from log where channel = 5"));
        for (const QStringList &row : found)
            out << row.join(QLatin1Char('|'));
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!rows().isEmpty(), ConditionWaitMs);
    QCOMPARE(rows().first(), QStringLiteral("Извещатель объёмный|3|5|Вскрыт"));
}

QTEST_MAIN(tst_Binding)
#include "tst_binding.moc"
