// The command console on the line: the whole program over a
// pseudo-terminal to an emulated gateway. A command picked and typed in
// the console reaches the gateway byte for byte and its answer shows in the
// trace; the repeat timer sends again after every answer and once only to
// a silent gateway; a command file chosen from the recent-command menu
// goes out, after the request in flight, never beside it, and one that is
// no text is refused in a box that names it and sends nothing.
#include "link/frameassembler.h"
#include "link/protocol.h"
#include "monitor/monitor.h"
#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"

#include "filedialog.h"
#include "gatewaysession.h"
#include "hexbytes.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QAction>
#include <QElapsedTimer>
#include <QComboBox>
#include <QSettings>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

const char *const kListFiles[] = {"CMD_SYS.txt", "CMD_USENS.txt", "CMD_UEXEC.txt", "CMD_UINTERF.txt",
                                  "CMD_UTEMPSENS.txt"};

QByteArray request(quint8 command, const QByteArray &data)
{
    return Frame::buildRequest(command, 0, data.constData(), int(data.size()));
}

// The second line of a frame's trace entry: its bytes.
QString traceBytes(const QByteArray &frame)
{
    return ConsoleText::traceEntry(QTime(), frame).section(QLatin1Char('\n'), 1);
}

} // namespace

class tst_ConsoleLine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandAndItsAnswer();
    void repeatAfterEachAnswer();
    void silentGatewayGetsOneFrame();
    void recentCommandFiles();
    void systemListInLowerCaseFromTheMenu();
    void refusedFileFromTheMenuSendsNothing_data();
    void refusedFileFromTheMenuSendsNothing();
    void typosInASerialWriteSendNothing();
    void exchangeWaitsOutTheConsolesRequest();

private:
    LanTestInterfeice *console() const { return session->window->consolePage(); }
    Monitor *monitor() const { return session->window->monitorPage(); }
    void start();
    void monitoringOff();
    void pick(const char *radio, const QString &itemStart, const QString &params);
    void save(const QString &path);
    // The trace as the user reads it: the window on screen with the
    // "Команды" tab opened.
    QStringList traceLines() const;
    QList<EmulatedGateway::Request> requestsOf(quint8 command, const QByteArray &data) const;

    std::unique_ptr<GatewaySession> session;
    RadioNetwork network;
    // Every answer the gateway wrote, as it left it.
    QList<QByteArray> answers;
};

void tst_ConsoleLine::init()
{
    network = RadioNetwork();
    answers.clear();
    session = std::make_unique<GatewaySession>();
    QVERIFY(session->gatewayOk);
    for (const char *name : kListFiles) {
        const QString source = QFINDTESTDATA(QStringLiteral("../") + QLatin1String(name));
        QVERIFY2(!source.isEmpty(), name);
        QVERIFY(QFile::copy(source, session->env.filePath(QLatin1String(name))));
    }
}

void tst_ConsoleLine::cleanup()
{
    session.reset();
}

void tst_ConsoleLine::start()
{
    RadioNetwork::Device sounder = RadioNetwork::device(2, 1, 3, 0x21, 0x01);
    sounder.state.s3 = 0x04;
    sounder.level = 0x90;
    QVERIFY(network.addDevice(sounder));
    RadioNetwork::Device thermometer = RadioNetwork::device(4, 1, 5, 0x41, 0x01);
    thermometer.analog = RadioNetwork::bcdWord(21);
    QVERIFY(network.addDevice(thermometer));
    session->gateway.setScript([this](const EmulatedGateway::Request &r) {
        const QByteArray answer = network.answer(r);
        answers << answer;
        return answer;
    });
    QVERIFY(session->start());
    // The start's walk over the devices ends with the thermometer's
    // configuration read: only then is the line the test's. Exchanges are
    // allowed again once its answer is taken; before the class 4 list's
    // answer is, they still are, as the walk has not begun.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x8C).isEmpty(), ConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
    // The console waits for a request in flight as long as the monitor does.
    console()->lineBusyLimitMs = monitor()->answerTimeoutMs + monitor()->lateAnswerGuardMs;
}

void tst_ConsoleLine::monitoringOff()
{
    if (console()->ui->checkBoxMTI->isChecked())
        console()->ui->checkBoxMTI->click();
    QVERIFY(!monitor()->isPolling());
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
}

void tst_ConsoleLine::pick(const char *radio, const QString &itemStart, const QString &params)
{
    console()->findChild<QRadioButton *>(QLatin1String(radio))->click();
    QVERIFY(console()->selectCommandItem(console()->ui->comboBox, itemStart));
    console()->ui->lineEdit_Params->setText(params);
}

void tst_ConsoleLine::save(const QString &path)
{
    ModalDriver driver;
    driver.then(chooseFile(path));
    console()->ui->pbSaveComm->click();
    QVERIFY(driver.finished());
    QVERIFY(QFile::exists(path));
}

QList<EmulatedGateway::Request> tst_ConsoleLine::requestsOf(quint8 command, const QByteArray &data) const
{
    QList<EmulatedGateway::Request> found;
    for (const auto &r : session->requestsOf(command)) {
        if (r.data == data)
            found << r;
    }
    return found;
}

void tst_ConsoleLine::commandAndItsAnswer()
{
    start();
    monitoringOff();
    session->gateway.clearRecords();
    answers.clear();
    console()->on_pushButton_ClrList_clicked();

    pick("radioButton_Exec", QStringLiteral("21 "), QStringLiteral("01"));
    console()->ui->pushButton_Send->click();
    QTRY_COMPARE_WITH_TIMEOUT(session->gateway.requests().size(), 1, ConditionWaitMs);
    const EmulatedGateway::Request sent = session->gateway.requests().first();
    QCOMPARE(sent.raw, request(0x21, hex("01")));
    QVERIFY(sent.crcOk);

    // The trace: the command, the echo of its frame and the answer, a
    // state answer of the sounder with its level.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, ConditionWaitMs);
    QCOMPARE(answers.first(), EmulatedGateway::answer(0, hex("00 00 04 90")));
    const QByteArray answer = FrameAssembler::resolveEscapes(answers.first());
    QTRY_COMPARE_WITH_TIMEOUT(traceLines().size(), 7, ConditionWaitMs);
    const QStringList lines = traceLines();
    QCOMPARE(lines.mid(0, 3), (QStringList{"----------------", console()->ui->comboBox->currentText(), "01"}));
    QCOMPARE(lines.at(4), traceBytes(request(0x21, hex("01"))));
    QVERIFY(lines.at(5).endsWith(QLatin1Char('>')));
    QCOMPARE(lines.at(6), traceBytes(answer));
}

void tst_ConsoleLine::repeatAfterEachAnswer()
{
    start();
    monitoringOff();
    session->gateway.clearRecords();

    pick("radioButton_TempSens", QStringLiteral("8A "), QStringLiteral("01"));
    console()->ui->spinBox_100ms->setValue(1);
    console()->ui->checkBox_TimerOn->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(0x8A, hex("01")).size() >= 3, ConditionWaitMs);
    console()->ui->checkBox_TimerOn->setChecked(false);

    // The last frame's answer comes back and starts nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    QVERIFY(!console()->isRepeatTimerActive());
    // The console was the only sender, and every answer had its request.
    for (const auto &r : session->gateway.requests())
        QCOMPARE(r.raw, request(0x8A, hex("01")));
    QCOMPARE(monitor()->strayAnswers(), 0);
    QCOMPARE(monitor()->lateAnswers(), 0);
}

void tst_ConsoleLine::silentGatewayGetsOneFrame()
{
    start();
    monitoringOff();
    session->gateway.setSilent(true);
    monitor()->answerTimeoutMs = 200;
    console()->lineBusyLimitMs = 200 + monitor()->lateAnswerGuardMs;
    session->gateway.clearRecords();

    pick("radioButton_Exec", QStringLiteral("21 "), QStringLiteral("01"));
    console()->ui->spinBox_100ms->setValue(1);
    console()->ui->checkBox_TimerOn->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(session->gateway.requests().size(), 1, ConditionWaitMs);
    QVERIFY(!console()->isRepeatTimerActive());
    // The monitor has given the request up and the line is quiet again:
    // nothing is left to start another.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isLineIdle(), ConditionWaitMs);
    QVERIFY(!console()->isRepeatTimerActive());
    QCOMPARE(session->gateway.requests().size(), 1);
}

void tst_ConsoleLine::recentCommandFiles()
{
    start();
    const QString identFile = session->env.filePath(QStringLiteral("sounder_identification.txt"));
    const QString analogFile = session->env.filePath(QStringLiteral("thermometer.txt"));
    pick("radioButton_Exec", QStringLiteral("27 "), QStringLiteral("01 01"));
    save(identFile);
    pick("radioButton_TempSens", QStringLiteral("87 "), QStringLiteral("01 01"));
    save(analogFile);

    // Newest first.
    auto entry = [this](const char *name) { return session->window->findChild<QAction *>(QLatin1String(name)); };
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        QCOMPARE(settings->value(QStringLiteral("Settings/lastComm")).toString(), analogFile);
        QCOMPARE(settings->value(QStringLiteral("Settings/preLastComm")).toString(), identFile);
    }
    QCOMPARE(entry("actLastComm")->text(), QStringLiteral("...") + analogFile.right(23));
    QCOMPARE(entry("actPreLastComm")->text(), QStringLiteral("...") + identFile.right(23));
    QVERIFY(entry("actPreLastComm")->isVisible());

    // The older entry is chosen while a poll waits for its answer.
    session->gateway.setAnswerDelay(300);
    QList<QByteArray> seen;
    bool chosen = false;
    connect(session->window.get(), &MainWindow::signal_RecivePacket, this, [&](const QByteArray &frame) {
        seen << frame;
        if (!chosen && frame == request(0x69, QByteArray())) {
            chosen = true;
            QMetaObject::invokeMethod(entry("actPreLastComm"), &QAction::trigger, Qt::QueuedConnection);
        }
    });
    // Identification on: a request the monitor never sends itself.
    const QByteArray identRequest = request(0x27, hex("01 01"));
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(identRequest), ConditionWaitMs);
    QVERIFY(console()->ui->radioButton_Exec->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(0x27, hex("01 01")).size(), 1, ConditionWaitMs);
    QCOMPARE(requestsOf(0x27, hex("01 01")).first().raw, identRequest);
    // It went out once the poll had its answer, not beside it: no request
    // on the line followed another before its answer.
    const int at = int(seen.indexOf(identRequest));
    QVERIFY(at > 1);
    QVERIFY(seen.indexOf(request(0x69, QByteArray())) < at);
    for (int i = 1; i < seen.size(); ++i) {
        const bool twoRequests = quint8(seen.at(i - 1).at(0)) == Frame::RequestStart
                                 && quint8(seen.at(i).at(0)) == Frame::RequestStart;
        QVERIFY2(!twoRequests, seen.at(i).toHex(' ').constData());
    }
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        QCOMPARE(settings->value(QStringLiteral("Settings/lastComm")).toString(), identFile);
        QCOMPARE(settings->value(QStringLiteral("Settings/preLastComm")).toString(), analogFile);
        QCOMPARE(settings->value(QStringLiteral("Settings/3_LastComm")).toString(), identFile);
    }

    // A file that names no command of the lists sends nothing.
    session->gateway.setAnswerDelay(0);
    const QString unknown = session->env.filePath(QStringLiteral("unknown.txt"));
    {
        QFile file(unknown);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("A5 01");
    }
    const int presses = int(traceLines().count(QStringLiteral("----------------")));
    ModalDriver driver;
    driver.then(chooseFile(unknown));
    entry("act_commFile")->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(int(traceLines().count(QStringLiteral("----------------"))), presses);
    QVERIFY(!console()->hasWaitingFrame());
}

void tst_ConsoleLine::systemListInLowerCaseFromTheMenu()
{
    // A system list that writes the code of 0x7F in lower case, and a
    // command file of it, with the code in capitals, as the newest entry
    // of the recent-command menu.
    {
        QFile list(session->env.filePath(QStringLiteral("CMD_SYS.txt")));
        QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("61 Серийный номер\r\n69 Опрос шлюза\r\n7f [x]Расшир команды.\r\n");
    }
    const QString path = session->env.filePath(QStringLiteral("mask.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("7F 1C 05");
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue(QStringLiteral("Settings/lastComm"), path);
    }
    start();
    monitoringOff();
    session->gateway.clearRecords();

    // The menu entry loads the file and sends it at once.
    session->window->findChild<QAction *>(QStringLiteral("actLastComm"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x7F).isEmpty(), ConditionWaitMs);
    const QList<EmulatedGateway::Request> sent = session->requestsOf(0x7F);
    QCOMPARE(sent.size(), 1);
    // The sub-command in front of the parameter, never 7F 05, a write.
    QCOMPARE(sent.first().raw, hex("C1 06 01 00 03 7F 1C 05 88 8B"));
    QVERIFY(console()->ui->comboBox_2->isVisibleTo(console()));
    QVERIFY(console()->ui->comboBox_2->currentText().startsWith(QLatin1String("1C ")));
}

void tst_ConsoleLine::refusedFileFromTheMenuSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // of the box; empty: no box

    const QString zero = QStringLiteral("в файле нулевой байт (байт 2): это не текст в кодировке UTF-8 или "
                                        "Windows-1251");
    // Cut at the first zero byte, these sent 06 and 07.
    QTest::newRow("61 01 in UTF-16") << QByteArray("6\0" "1\0 \0" "0\0" "1\0", 10) << zero;
    QTest::newRow("7F 1C 05 in UTF-16") << QByteArray("7\0F\0 \0" "1\0C\0 \0" "0\0" "5\0", 16) << zero;
    // No command, as "zz" is none: nothing is selected, so nothing is sent.
    QTest::newRow("+61 01") << QByteArray("+61 01") << QString();
}

void tst_ConsoleLine::refusedFileFromTheMenuSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = session->env.filePath(QStringLiteral("serial.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue(QStringLiteral("Settings/lastComm"), path);
    }
    start();
    monitoringOff();
    session->gateway.clearRecords();

    ModalDriver driver;
    QString shown;
    if (!reason.isEmpty())
        driver.answerBox(&shown, QMessageBox::Ok);
    session->window->findChild<QAction *>(QStringLiteral("actLastComm"))->trigger();
    QVERIFY(driver.finished());
    if (!reason.isEmpty()) {
        QCOMPARE(shown, QStringLiteral("Error|Файл команды не загружен: ") + QDir::toNativeSeparators(path) + '\n'
                            + reason);
    }

    // A command sent after it is the first and only one the gateway gets.
    pick("radioButton_SYS", QStringLiteral("69 "), QString());
    console()->ui->pushButton_Send->click();
    QTRY_VERIFY_WITH_TIMEOUT(!session->gateway.requests().isEmpty(), ConditionWaitMs);
    QCOMPARE(session->gateway.requests().size(), 1);
    QCOMPARE(session->gateway.requests().first().raw, hex("C1 06 01 00 01 69 14 CB"));
}

void tst_ConsoleLine::typosInASerialWriteSendNothing()
{
    start();
    monitoringOff();
    session->gateway.clearRecords();
    console()->on_pushButton_ClrList_clicked();

    pick("radioButton_SYS", QStringLiteral("61 "), QStringLiteral("zz 1G -5 999"));
    console()->ui->pushButton_Send->click();
    QCOMPARE(traceLines().value(3),
             QStringLiteral("Не отправлено: не байт в шестнадцатеричном виде: поле 1 «zz», поле 2 «1G», поле 3 «-5», "
                            "поле 4 «999»"));
    // Corrected, the write goes out: it is the first and only request the
    // gateway has had from the console, so the typo sent nothing before it.
    console()->ui->lineEdit_Params->setText(QStringLiteral("34 12 00 00"));
    console()->ui->pushButton_Send->click();
    QTRY_VERIFY_WITH_TIMEOUT(!session->gateway.requests().isEmpty(), ConditionWaitMs);
    QCOMPARE(session->gateway.requests().size(), 1);
    QCOMPARE(session->gateway.requests().first().raw, request(0x61, hex("34 12 00 00")));
}

QStringList tst_ConsoleLine::traceLines() const
{
    MainWindow *window = session->window.get();
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    auto *page = window->findChild<QWidget *>(QStringLiteral("tab_test"));
    if (tabs->indexOf(page) < 0)
        tabs->addTab(page, QStringLiteral("Команды"));
    tabs->setCurrentWidget(page);
    window->show();
    return console()->ui->textEdit_msg->toPlainText().split(QLatin1Char('\n'));
}

void tst_ConsoleLine::exchangeWaitsOutTheConsolesRequest()
{
    start();
    monitoringOff();
    // The gateway leaves the console's command unanswered; the serial
    // number it answers. The console gives a request up sooner than the
    // monitor, so that its next frame goes out in the monitor's quiet time
    // after the first one's time-out, while the serial number read waits
    // for the line.
    monitor()->answerTimeoutMs = 1000;
    monitor()->lateAnswerGuardMs = 400;
    console()->lineBusyLimitMs = 1000 + 200;
    struct Reads
    {
        QElapsedTimer clock;
        QList<qint64> at;
    };
    const auto reads = std::make_shared<Reads>();
    reads->clock.start();
    session->gateway.setScript([this, reads](const EmulatedGateway::Request &r) {
        reads->at << reads->clock.elapsed();
        return r.command == 0x21 ? QByteArray() : network.answer(r);
    });
    session->gateway.clearRecords();

    pick("radioButton_Exec", QStringLiteral("21 "), QStringLiteral("01"));
    console()->ui->pushButton_Send->click();
    QTRY_VERIFY_WITH_TIMEOUT(!monitor()->isLineIdle(), ConditionWaitMs);
    // The second frame waits for the first to be over.
    console()->ui->pushButton_Send->click();
    QVERIFY(console()->hasWaitingFrame());
    // Returns once the exchange is over.
    monitor()->slot_getSN();

    QTRY_COMPARE_WITH_TIMEOUT(session->gateway.requests().size(), 3, ConditionWaitMs);
    const QList<EmulatedGateway::Request> requests = session->gateway.requests();
    QCOMPARE(requests.at(0).raw, request(0x21, hex("01")));
    QCOMPARE(requests.at(1).raw, request(0x21, hex("01")));
    QCOMPARE(requests.at(2).raw, request(0x61, QByteArray()));
    // The serial number read went out only once the console's second
    // request had had its time-out and the quiet time after it. (The gateway
    // reads a request after it was sent, and may read the earlier one
    // late: some slack.)
    const QList<qint64> readAt = reads->at;
    QCOMPARE(readAt.size(), 3);
    QVERIFY2(readAt.at(2) - readAt.at(1) >= 1000 + 400 - 300,
             qPrintable(QStringLiteral("read at %1, %2, %3 ms").arg(readAt.at(0)).arg(readAt.at(1)).arg(readAt.at(2))));
    // It was answered, and the answer taken for its own.
    QCOMPARE(monitor()->strayAnswers(), 0);
    QCOMPARE(monitor()->lateAnswers(), 0);
}

QTEST_MAIN(tst_ConsoleLine)
#include "tst_consoleline.moc"
