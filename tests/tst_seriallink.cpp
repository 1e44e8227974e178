// The serial link end to end: the program opens the slave side of a
// pseudo-terminal through QtSerialPort, an emulated gateway on the master
// side reads what is written and answers with frames built by hand. Covers
// the connection probe, the opened line's settings, the single writer with
// its echo, framing of answers, sniffer mode, the status bar's indicator of
// the line's direction, a port that goes away or closes itself, a line that
// cannot take more for a while, and why a port could not be opened.
#include "app/mainwindow.h"
#include "link/abstractserial.h"
#include "link/linksettings.h"
#include "monitor/commandset.h"

#include "gatewaysession.h"
#include "monitor/monitor.h"
#include "hexbytes.h"
#include "paintcount.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QSerialPort>
#include <QLabel>
#include <QStatusBar>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ConnectionDialog;

namespace {

const QByteArray kPoll = hex("C1 06 01 00 01 69 14 CB");
const QByteArray kPollAnswer = hex("C2 06 01 00 02 00 00 29 A3");

QString linkText(MainWindow *window)
{
    return window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"))->text();
}

// How often the text log holds the line.
int textLogCount(const ProgramEnvironment *env, const QString &line)
{
    QFile file(env->filePath(QStringLiteral("log/tableLog.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(file.readAll()).count(line + QLatin1Char('\n')));
}


} // namespace

class tst_SerialLink : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void probeOpenAndExchange_data();
    void probeOpenAndExchange();
    void silentGatewayLeavesProbeUnanswered();
    void sendCommandBuildsTheFrame();
    void requestLeavesWithoutTheEventLoop();
    void snifferModeWritesNothing();
    void listenerMayWaitForTheNextAnswer();
    void indicatorShowsTheDirection();
    void indicatorChangesAtAPaceOneCanSee();
    void vanishingPortShowsClosedAndComesBack();
    void unpluggedGatewayDoesNotHangTheProgram();
    void fullLineKeepsThePortOpen();
    void portClosingItselfShowsClosedAndRecovers();
    void lossToldWhenASettingSeesItFirst();
    void reconnectFromMenuKeepsOrReplacesPort();
    void portThatCannotBeOpenedShowsClosed_data();
    void portThatCannotBeOpenedShowsClosed();

private:
    std::unique_ptr<MainWindow> startWithGateway(const QString &baud = QStringLiteral("57600"));

    std::unique_ptr<GatewaySession> session;
    EmulatedGateway *gateway = nullptr;
    ProgramEnvironment *env = nullptr;
    QString probeStatusSeen;
};

void tst_SerialLink::init()
{
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
    gateway = &session->gateway;
    env = &session->env;
}

void tst_SerialLink::cleanup()
{
    session.reset();
    gateway = nullptr;
    env = nullptr;
}

std::unique_ptr<MainWindow> tst_SerialLink::startWithGateway(const QString &baud)
{
    session->start(baud);
    probeStatusSeen = session->probeStatus;
    // The link is under test here, not the monitor: its polling stays off
    // so that only the frames a test sends are on the line.
    if (Monitor *monitor = session->window->monitorPage()) {
        monitor->pausePolling();
        if (!QTest::qWaitFor([monitor] { return monitor->isLineIdle(); }, ConditionWaitMs))
            qWarning("the monitor's last request is still in flight");
    }
    return std::move(session->window);
}

void tst_SerialLink::probeOpenAndExchange_data()
{
    QTest::addColumn<QString>("baud");
    QTest::newRow("57600") << "57600";
    QTest::newRow("9600") << "9600";
    QTest::newRow("115200") << "115200";
}

void tst_SerialLink::probeOpenAndExchange()
{
    QFETCH(QString, baud);
    auto window = startWithGateway(baud);
    QVERIFY(window->isInterfaceChosen());

    // The probe was the poll request, and the gateway's answer counted.
    QCOMPARE(probeStatusSeen, QStringLiteral("Подключено"));
    QVERIFY(!gateway->requests().isEmpty());
    QCOMPARE(gateway->requests().last().raw, kPoll);

    // The chosen port is open at the chosen rate, 8N1.
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(gateway->lineBaudRate(), baud.toInt());
    QCOMPARE(window->serialPort()->dataBits(), QStringLiteral("8 bit"));
    QCOMPARE(window->serialPort()->parity(), QStringLiteral("None"));
    QCOMPARE(window->serialPort()->stopBits(), QStringLiteral("1"));
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));

    // A frame leaves byte for byte; its echo comes first, then the answer.
    gateway->clearRecords();
    const QByteArray frame = hex("C1 06 01 00 02 01 C0 01 1A C5");
    gateway->setScript([](const EmulatedGateway::Request &) {
        return EmulatedGateway::answer(0x00, hex("10 C1 20"));
    });
    QSignalSpy frames(window.get(), &MainWindow::signal_RecivePacket);
    window->on_signalSendData(frame);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.at(0).at(0).toByteArray(), frame);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received(), frame, ConditionWaitMs);
    QVERIFY(gateway->requests().first().crcOk);
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 2, ConditionWaitMs);
    QCOMPARE(frames.at(1).at(0).toByteArray().toHex(' '), hex("C2 06 01 00 04 00 10 C1 20 C7 2F").toHex(' '));
}

void tst_SerialLink::silentGatewayLeavesProbeUnanswered()
{
    gateway->setSilent(true);
    auto window = startWithGateway();
    QCOMPARE(probeStatusSeen, QStringLiteral("Не подключено"));
    // The user may go on all the same: the port is opened.
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));
}

void tst_SerialLink::sendCommandBuildsTheFrame()
{
    auto window = startWithGateway();
    gateway->clearRecords();
    window->sendCommand(0x6D, "\x01\x01\x35", 3);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received(), hex("C1 06 01 00 04 6D 01 01 35 64 B9"), ConditionWaitMs);
}

// A request is on the line when the send returns, not at the event loop's
// next pass: the loop may first have a window to paint, and the request
// and its answer would wait for it. The line is read here on a descriptor
// of its own and no event is processed meanwhile.
void tst_SerialLink::requestLeavesWithoutTheEventLoop()
{
    auto window = startWithGateway();
    gateway->clearRecords();
    const int line = gateway->duplicateLine();
    QVERIFY(line >= 0);
    window->on_signalSendData(kPoll);

    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    while (seen.size() < kPoll.size() && clock.elapsed() < ConditionWaitMs) {
        pollfd readable{line, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char chunk[64];
        const ssize_t n = ::read(line, chunk, sizeof chunk);
        if (n > 0)
            seen.append(chunk, int(n));
    }
    ::close(line);
    QCOMPARE(seen, kPoll);
}

void tst_SerialLink::snifferModeWritesNothing()
{
    auto window = startWithGateway();
    gateway->clearRecords();
    QSignalSpy frames(window.get(), &MainWindow::signal_RecivePacket);

    s_sniffer_mode = true;
    window->on_signalSendData(kPoll);
    QCOMPARE(frames.count(), 1); // the echo still reaches the listeners
    s_sniffer_mode = false;

    // Bytes on a serial line keep their order: if the first frame had been
    // written it would stand before the second.
    const QByteArray second = hex("C1 06 01 00 04 6D 01 01 35 64 B9");
    window->on_signalSendData(second);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received(), second, ConditionWaitMs);
    // Its answer is in before the line is only listened to.
    QTRY_COMPARE_WITH_TIMEOUT(frames.last().at(0).toByteArray(), EmulatedGateway::answer(Status::Done), ConditionWaitMs);

    // Listening, a request of another master on the line is a frame too.
    s_sniffer_mode = true;
    frames.clear();
    gateway->writeRaw(kPoll);
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, ConditionWaitMs);
    QCOMPARE(frames.at(0).at(0).toByteArray(), kPoll);
}

void tst_SerialLink::listenerMayWaitForTheNextAnswer()
{
    // A listener that sends a request and waits for its answer while it
    // handles a received frame must see that answer arrive.
    auto window = startWithGateway();
    bool waited = false;
    bool secondSeen = false;
    QMetaObject::Connection hook;
    hook = connect(window.get(), &MainWindow::signal_RecivePacket, this, [&](QByteArray frame) {
        if (frame != kPollAnswer || waited)
            return;
        waited = true;
        QEventLoop loop;
        auto inner = connect(window.get(), &MainWindow::signal_RecivePacket, &loop,
                             [&](QByteArray next) {
                                 if (next == kPollAnswer) {
                                     secondSeen = true;
                                     loop.quit();
                                 }
                             });
        QTimer::singleShot(ConditionWaitMs, &loop, &QEventLoop::quit);
        window->on_signalSendData(kPoll);
        loop.exec();
        disconnect(inner);
    });
    window->on_signalSendData(kPoll);
    QTRY_VERIFY_WITH_TIMEOUT(waited, ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(secondSeen, ConditionWaitMs);
    disconnect(hook);
}

void tst_SerialLink::indicatorShowsTheDirection()
{
    auto window = startWithGateway();
    gateway->setSilent(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *indicator = window->statusBar()->findChild<QLabel *>(QStringLiteral("linkIndicator"));
    const QImage sending = QPixmap(QStringLiteral(":/images/out_y.JPG")).toImage();
    const QImage receiving = QPixmap(QStringLiteral(":/images/out_g.JPG")).toImage();
    QVERIFY(!sending.isNull() && !receiving.isNull() && sending != receiving);
    const auto shown = [indicator] { return indicator->pixmap().toImage(); };
    // Connected, and the answers of the start came last.
    QCOMPARE(shown(), receiving);
    QSignalSpy frames(window.get(), &MainWindow::signal_RecivePacket);
    PaintCount paints(indicator);
    // Pending paints are done before each count: an image set anew is
    // painted then, one left alone is not.
    const auto paintsNow = [&paints] {
        QCoreApplication::processEvents();
        const int seen = paints.count;
        paints.count = 0;
        return seen;
    };
    paintsNow();

    // A frame sent shows the yellow image; the next one leaves it as it is.
    window->on_signalSendData(kPoll);
    QTRY_COMPARE_WITH_TIMEOUT(shown(), sending, ConditionWaitMs);
    QVERIFY(paintsNow() > 0);
    window->on_signalSendData(kPoll);
    QCOMPARE(shown(), sending);
    QCOMPARE(paintsNow(), 0);

    // The first bytes of an answer show the green one; the rest of it, and
    // another answer after it, leave it as it is.
    gateway->writeRaw(kPollAnswer.left(4));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), receiving, ConditionWaitMs);
    QVERIFY(paintsNow() > 0);
    gateway->writeRaw(kPollAnswer.mid(4));
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 3, ConditionWaitMs);
    QCOMPARE(paintsNow(), 0);
    gateway->writeRaw(kPollAnswer);
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 4, ConditionWaitMs);
    QCOMPARE(shown(), receiving);
    QCOMPARE(paintsNow(), 0);

    // A port that goes away shows yellow again.
    gateway->removeLink();
    QTRY_COMPARE_WITH_TIMEOUT(linkText(window.get()), QStringLiteral("PORT CLOSED. DEVICE FAILED"), ConditionWaitMs);
    QCOMPARE(shown(), sending);
}

void tst_SerialLink::indicatorChangesAtAPaceOneCanSee()
{
    // A moment of the test's size, longer than the exchanges below take.
    const int heldBefore = MainWindow::linkHoldMs;
    MainWindow::linkHoldMs = 1000;
    const auto restore = qScopeGuard([heldBefore] { MainWindow::linkHoldMs = heldBefore; });
    auto window = startWithGateway();
    gateway->setSilent(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *indicator = window->statusBar()->findChild<QLabel *>(QStringLiteral("linkIndicator"));
    const QImage receiving = QPixmap(QStringLiteral(":/images/out_g.JPG")).toImage();
    QSignalSpy frames(window.get(), &MainWindow::signal_RecivePacket);
    PaintCount paints(indicator);
    QElapsedTimer clock;
    clock.start();
    // Twenty polls answered as fast as the line goes: forty changes of
    // direction.
    for (int i = 1; i <= 20; ++i) {
        window->on_signalSendData(kPoll);
        gateway->writeRaw(kPollAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 2 * i, ConditionWaitMs);
    }
    QCoreApplication::processEvents();
    // One change a moment at most, whatever the pace of the machine.
    const qint64 moments = clock.elapsed() / MainWindow::linkHoldMs;
    QVERIFY2(paints.count <= moments + 2, qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints.count).arg(clock.elapsed())));
    // When the line is quiet, its last direction is the one shown.
    QTRY_COMPARE_WITH_TIMEOUT(indicator->pixmap().toImage(), receiving, ConditionWaitMs);
}

void tst_SerialLink::vanishingPortShowsClosedAndComesBack()
{
    auto window = startWithGateway();
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));

    gateway->removeLink();
    QTRY_COMPARE_WITH_TIMEOUT(linkText(window.get()), QStringLiteral("PORT CLOSED. DEVICE FAILED"), ConditionWaitMs);
    QVERIFY(!window->serialPort()->isOpen());

    QVERIFY(gateway->createLink(env->filePath("ttyGATEWAY")));
    QTRY_COMPARE_WITH_TIMEOUT(linkText(window.get()), QStringLiteral("Connected"), ConditionWaitMs);
    QVERIFY(window->serialPort()->isOpen());
    gateway->clearRecords();
    window->on_signalSendData(kPoll);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received(), kPoll, ConditionWaitMs);
}

void tst_SerialLink::unpluggedGatewayDoesNotHangTheProgram()
{
    auto window = startWithGateway();
    gateway->close(); // the adapter is pulled: the device path goes away
    QTRY_COMPARE_WITH_TIMEOUT(linkText(window.get()), QStringLiteral("PORT CLOSED. DEVICE FAILED"), ConditionWaitMs);
    // Writing to the dead port neither crashes nor blocks.
    QSignalSpy frames(window.get(), &MainWindow::signal_RecivePacket);
    window->on_signalSendData(kPoll);
    QCOMPARE(frames.count(), 1);
    QTest::qWait(50);
}

void tst_SerialLink::fullLineKeepsThePortOpen()
{
    auto window = startWithGateway();
    // The far end stops reading, as a stalled adapter does: the line's
    // buffers fill and the driver takes nothing more for a while.
    gateway->setSilent(true);
    gateway->setStalled(true);
    gateway->clearRecords();
    QByteArray chunk;
    for (int i = 0; i < 128; ++i)
        chunk += kPoll;
    // More kept back than one chunk: the driver took part of a chunk and
    // then refused at least one whole write.
    const auto refused = [&] { return window->serialPort()->bytesToWrite() > chunk.size(); };
    qint64 written = 0;
    while (!refused() && written < 4 * 1024 * 1024) {
        QVERIFY(window->serialPort()->write(chunk) > 0);
        written += chunk.size();
        QCoreApplication::processEvents();
    }
    QVERIFY2(refused(), "the line never refused a write");

    // Nothing has gone: the port stays open and says so, and what it was
    // given reaches the gateway once it reads again, in order.
    QVERIFY(window->serialPort()->isOpen());
    window->on_signalSendData(kPoll);
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));
    gateway->setStalled(false);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received().size(), written + kPoll.size(), ConditionWaitMs);
    QVERIFY(gateway->received().endsWith(chunk + kPoll));
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));
    QCOMPARE(textLogCount(env, QStringLiteral("Cоединение с ГТЛН разорвано")), 0);
}

void tst_SerialLink::portClosingItselfShowsClosedAndRecovers()
{
    auto window = startWithGateway();
    QSignalSpy shown(window.get(), &MainWindow::signal_connection);
    // The gateway goes and another takes its place at once: the port's path
    // is there all along, so the port list has nothing to report, while the
    // port the program holds reads from a line that has gone.
    gateway->close();
    QVERIFY(gateway->open());
    QVERIFY(gateway->createLink(env->filePath(QStringLiteral("ttyGATEWAY"))));

    QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QVariantList{false}), ConditionWaitMs);
    // Shown closed, then opened again on the new line.
    QTRY_VERIFY_WITH_TIMEOUT(window->serialPort()->isOpen() && linkText(window.get()) == QStringLiteral("Connected"),
                             ConditionWaitMs);
    QCOMPARE(shown.first(), QVariantList{false});
    gateway->clearRecords();
    window->on_signalSendData(kPoll);
    QTRY_COMPARE_WITH_TIMEOUT(gateway->received(), kPoll, ConditionWaitMs);
    // Logged as a lost and a restored connection, once each.
    QTRY_COMPARE_WITH_TIMEOUT(textLogCount(env, QStringLiteral("Cоединение с ГТЛН восстановлено")), 1, ConditionWaitMs);
    QCOMPARE(textLogCount(env, QStringLiteral("Cоединение с ГТЛН разорвано")), 1);
}

void tst_SerialLink::lossToldWhenASettingSeesItFirst()
{
    // The line goes just after the port opened, while the window's thread
    // is still setting the port up: a setting finds the port closed before
    // the loss's notice comes. The loss is told all the same, once, and a
    // close of the owner's afterwards tells nothing more.
    AbstractSerial port;
    port.setDeviceName(env->filePath(QStringLiteral("ttyGATEWAY")));
    QVERIFY(port.open(QIODevice::ReadWrite));
    QSignalSpy lost(&port, &AbstractSerial::lost);
    gateway->close();
    // No turn of this thread's loop until the port has closed itself:
    // each setting waits on the line's thread, which meanwhile reads the
    // line that has gone.
    QDeadlineTimer deadline(ConditionWaitMs);
    while (port.isOpen() && !deadline.hasExpired())
        port.setBaudRate(57600);
    QVERIFY(!port.isOpen());
    QCOMPARE(lost.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, ConditionWaitMs);
    port.close();
    QCoreApplication::processEvents();
    QCOMPARE(lost.count(), 1);
}

void tst_SerialLink::reconnectFromMenuKeepsOrReplacesPort()
{
    auto window = startWithGateway();
    auto *action = window->findChild<QAction *>(QStringLiteral("action_on"));
    QVERIFY(action);

    // Cancelled: the port is opened again as it was.
    {
        ModalDriver driver;
        driver.then([](QWidget *w) {
            if (!isConnectionDialog(w))
                return false;
            pressButton(w, QDialogButtonBox::Cancel);
            return true;
        });
        action->trigger();
        QVERIFY(driver.finished());
    }
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(gateway->lineBaudRate(), 57600);

    // Accepted at another rate: the rate is used and remembered.
    {
        ModalDriver driver;
        const QString path = gateway->portPath();
        driver.then([path](QWidget *w) {
            if (!isConnectionDialog(w))
                return false;
            selectBaud(w, "9600");
            typePort(w, path);
            pressButton(w, QDialogButtonBox::Ok);
            return true;
        });
        action->trigger();
        QVERIFY(driver.finished());
    }
    QVERIFY(window->serialPort()->isOpen());
    QCOMPARE(gateway->lineBaudRate(), 9600);
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    QCOMPARE(settings->value("Settings/LastBaud").toInt(), 9600);
    QCOMPARE(window->windowTitle(), gateway->portPath() + QStringLiteral(" Конфигуратор Тенвара-ЗВ"));
}

void tst_SerialLink::portThatCannotBeOpenedShowsClosed_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("no such path") << "missing";
    QTest::newRow("held by another program") << "held";
    QTest::newRow("no permission") << "forbidden";
}

void tst_SerialLink::portThatCannotBeOpenedShowsClosed()
{
    QFETCH(QString, cause);
    const bool held = cause == QLatin1String("held");
    const bool forbidden = cause == QLatin1String("forbidden");
    if (forbidden && ::geteuid() == 0)
        QSKIP("the superuser opens every device");
    auto window = startWithGateway();
    QCOMPARE(linkText(window.get()), QStringLiteral("Connected"));
    const QString path = cause == QLatin1String("missing") ? env->filePath(QStringLiteral("ttyGONE")) : gateway->portPath();
    // Another program has the port open: QtSerialPort's lock keeps a second
    // opening out, as it keeps out the other program's.
    QSerialPort holder(path);
    QString expected;
    if (forbidden) {
        // The device's group is the one the user has to join.
        const QByteArray slave = QFile::encodeName(gateway->slavePath());
        struct stat info {};
        QVERIFY(::stat(slave.constData(), &info) == 0);
        const group *owner = ::getgrgid(info.st_gid);
        QString groupName = owner ? QString::fromLocal8Bit(owner->gr_name) : QString();
        if (groupName.isEmpty() || groupName == QLatin1String("root"))
            groupName = QStringLiteral("dialout");
        QVERIFY(::chmod(slave.constData(), 0) == 0);
        expected = QStringLiteral("нет прав на доступ к порту; добавьте пользователя в группу %1 и войдите в "
                                  "систему заново").arg(groupName);
    } else {
        expected = held ? QStringLiteral("порт занят другой программой") : QStringLiteral("нет такого устройства");
    }

    ModalDriver driver;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        if (held && !holder.open(QIODevice::ReadWrite))
            return false;
        typePort(w, path);
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    QString told;
    driver.then([&told](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        told = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    window->findChild<QAction *>(QStringLiteral("action_on"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), ConditionWaitMs);
    QVERIFY(holder.isOpen() == held);

    // The status bar shows the closed port, and the user is told why, in
    // words to act on, with the port's path.
    QVERIFY(!window->serialPort()->isOpen());
    QCOMPARE(linkText(window.get()), QStringLiteral("PORT CLOSED. DEVICE FAILED"));
    QCOMPARE(told, QStringLiteral("Ошибка|Порт ") + path + QStringLiteral(" не открыт: ") + expected);
    QVERIFY(window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"))->toolTip().contains(path));
}

QTEST_MAIN(tst_SerialLink)
#include "tst_seriallink.moc"
