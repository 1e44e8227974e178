// The firmware update end to end. The program runs on an emulated gateway
// over a pseudo-terminal and is given a firmware file through the side
// panel's "Загрузить" and its file dialog, as a user would; the emulated
// bootloader behind the gateway takes the frames, keeps the image and can
// refuse, drop, corrupt, split or delay its replies. Covers the frames on
// the line byte for byte, the port's rate during and after the update, the
// tries and the failure text of every step, "Try again", cancel, the
// refused close, a port that goes away, and the monitor afterwards.
#include "app/mainwindow.h"
#include "link/abstractserial.h"
#include "monitor/monitor.h"
#include "tools/bootwidget.h"

#include "emulatedbootloader.h"
#include "filedialog.h"
#include "gatewaysession.h"
#include "hexbytes.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The sixth byte is the command that requestsOf() selects by: 0x69 here, 0x6F in kRestart. The
// whole frame is searched for in the raw bytes on the line, so one changed byte makes
// expectMonitorBack() time out.
const QByteArray kPoll = hex("C1 06 01 00 01 69 14 CB");
const QByteArray kRestart = hex("C1 06 01 00 01 6F 22 AE");
// Joined as runUpdate() records a box: window title, a bar, then the text.
const QString kSuccess = QStringLiteral("Обновление ПО|Прошивка успешно загружена");

// Builds a repeatable pattern in which a misplaced block shows. i * 37 alone repeats after 256
// bytes, so blocks two apart would be equal; i / 251 shifts the pattern as it goes. Byte 0 is 0,
// while byte 256 is (9472 + 1) & 0xFF = 1.
QByteArray firmwareOf(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 37 + i / 251) & 0xFF));
    return bytes;
}

// The data frame of block k of a file, written out from the frame layout.
QByteArray blockFrame(const QByteArray &file, int k)
{
    // The two leading file bytes travel in the command 4 frame, so block 0 starts at offset 2. The
    // number is one byte and wraps: block 300 goes out as 44. mid() shortens the last block and
    // gives an empty one at the end: of 1000 bytes, block 7 starts at 898 and holds 102; of 130
    // bytes, block 1 starts at 130 and holds none.
    QByteArray payload = hex("05");
    payload.append(char(k % 256));
    payload.append(file.mid(2 + 128 * k, 128));
    return EmulatedBootloader::frame(payload);
}

// Test-sized limits of every step: a silent step ends within seconds.
BootWidget::Limits testLimits()
{
    // In milliseconds, the same for the six limits. It has to stay above the reply delay that a
    // fault row sets, such as the 100 ms of "slow replies".
    constexpr int ms = 400;
    return BootWidget::Limits{ms, ms, ms, ms, ms, ms};
}

// Counts of frames the bootloader got: 1 to 5 by command, 1000 + k those
// of block k.
constexpr int blockKey(int k) { return 1000 + k; }

using FrameCounts = QMap<int, int>;
using Setup = std::function<void(EmulatedBootloader &, EmulatedGateway &, RadioNetwork &)>;

} // namespace

// Lets a Setup be stored in a QVariant, which addColumn() and QFETCH rely on. The macro
// specializes a Qt template and so has to stand outside the unnamed namespace. FrameCounts needs
// no such line, as Qt handles a QMap of ints by itself.
Q_DECLARE_METATYPE(Setup)

class tst_FirmwareUpdate : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() and cleanup() around each test function and around each row of its
    // data, so no row inherits a session, a script or a frame count from the one before.
    void init();
    void cleanup();

    void fileSizes_data();
    void fileSizes();
    void framesRatesAndTheMonitorAfterwards();
    void stepFaults_data();
    void stepFaults();
    void tryAgainRunsTheUpdateAgain();
    void cancelEndsTheUpdate();
    void closeIsRefusedWhileUpdating();
    void portListChangeKeepsTheBootloaderRate();
    void vanishingPortEndsTheUpdate();
    void missingOrUnreadableFile_data();
    void missingOrUnreadableFile();
    void randomAndHugeFiles_data();
    void randomAndHugeFiles();
    void restartWithoutAnUpdateReturnsToTheFirmware();
    void updateStartedWithinTheWaitHoldsTheBootloader();
    void cancelledUpdateReturnsToTheFirmware();

private:
    // expectMonitorBack() compares the line with 9600, so a test that passes another rate here
    // can't end with it.
    void start(const QString &baud = QStringLiteral("9600"));
    QString writeFile(const QByteArray &bytes, const QString &name = QStringLiteral("fw.crypt"));
    // Chooses the file with "Загрузить" and its file dialog and lets the
    // update run. Every message box is recorded as "title|text" and
    // answered from answers (then No where offered, else its button).
    QStringList runUpdate(const QString &path, QList<QMessageBox::StandardButton> answers = {},
                          std::function<void(QMessageBox *)> onBox = nullptr);
    // Takes a plain command or a blockKey(); repeats of the same frame are counted too.
    int framesCount(int key) const;
    void expectMonitorBack();
    // The gateway has the line again: the program's polls are taken as
    // device frames and its answers reach the program.
    void expectGatewayAnswering();

    MainWindow *window() const { return session->window.get(); }
    BootWidget *page() const { return window()->firmwareUpdatePage(); }
    Monitor *monitor() const { return window()->monitorPage(); }
    QPushButton *loadButton() const
    {
        return window()->findChild<QPushButton *>(QStringLiteral("pushButton_LoadFW"));
    }
    // Null while no update shows its dialog. Handlers run from the bootloader's signal or from a
    // queued call have to check it, since the dialog may be gone by then.
    QProgressDialog *progressDialog() const { return window()->findChild<QProgressDialog *>(); }

    // The bootloader is built on a pointer to this session's gateway, so the session has to
    // outlive it. Declaring it first gives that order in the destructor as well.
    std::unique_ptr<GatewaySession> session;
    std::unique_ptr<EmulatedBootloader> bootloader;
    RadioNetwork network;
};

void tst_FirmwareUpdate::init()
{
    // Replaces the network left by the previous row before start() takes a script from it.
    network = RadioNetwork();
    session = std::make_unique<GatewaySession>();
    // A failure here returns before the bootloader exists, and Qt Test then skips the test
    // function.
    QVERIFY(session->gatewayOk);
    bootloader = std::make_unique<EmulatedBootloader>(&session->gateway);
}

void tst_FirmwareUpdate::cleanup()
{
    // The bootloader goes first because it was given a pointer to the gateway inside the session.
    bootloader.reset();
    session.reset();
}

void tst_FirmwareUpdate::start(const QString &baud)
{
    // The script has to be in place before the program starts, because the refresh it makes at
    // once is answered from it.
    session->gateway.setScript(network.script());
    // A failed check in this helper leaves only the helper. The failure is recorded, but the
    // calling test carries on with its next line.
    QVERIFY(session->start(baud));
    // The refresh of the start lists every class, class 4's last.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
    // The 0x95 request shows that the refresh has reached its last part; this second wait lasts
    // until the monitor allows an exchange, so the update isn't started in the middle of the
    // refresh.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isExchangeAllowed(), ConditionWaitMs);
}

QString tst_FirmwareUpdate::writeFile(const QByteArray &bytes, const QString &name)
{
    // The file lies in the session's own folder. Writing the same name again replaces the content.
    const QString path = session->env.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    // The path is returned even when writing failed, after the warning. The QFile is closed as the
    // function ends, so the bytes are flushed before the caller opens the path.
    return path;
}

// Queues the reactions first and then clicks, because the click returns only after the file
// dialog, the update and its boxes are done. For the same reason a test has to connect its frame
// handlers and install its faults before calling this.
QStringList tst_FirmwareUpdate::runUpdate(const QString &path, QList<QMessageBox::StandardButton> answers,
                                          std::function<void(QMessageBox *)> onBox)
{
    QStringList boxes;
    QString dialogTitle;
    ModalDriver driver;
    driver.then(chooseFile(path, &dialogTitle));
    // Eight is the upper limit of boxes answered in one run. Steps left over are dropped with the
    // driver; the longest run here, a failure followed by a retry, uses two.
    for (int i = 0; i < 8; ++i) {
        // The steps share boxes and answers by reference, so the first box takes the first answer,
        // the second box the next. The references hold because the driver lives no longer than
        // this function.
        driver.then([&boxes, &answers, onBox](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // The progress dialog is modal too. Returning false tells the driver that this widget
            // was not the one the step is for.
            if (!box)
                return false;
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            // Runs while the box is still up, which lets a test change the surroundings before the
            // program continues.
            if (onBox)
                onBox(box);
            // No declines "Try again", so a failed update ends after one round unless the test
            // asks for more. With answers {Yes}, the failure box gets Yes and the success box,
            // finding the list empty, falls back to No.
            QMessageBox::StandardButton which = QMessageBox::No;
            if (!answers.isEmpty())
                which = answers.takeFirst();
            // button() gives null when the box lacks the wanted button. The box's first button is
            // then taken, which is how a plain notice is dismissed.
            QAbstractButton *button = box->button(which);
            if (!button)
                button = box->buttons().value(0);
            button->click();
            return true;
        });
    }
    // Blocks in nested event loops until the update is over. The emulated devices, the driver and
    // the queued calls of the tests run inside it.
    loadButton()->click();
    // A warning rather than a failure: the list of boxes is returned either way and is judged by
    // the caller.
    if (dialogTitle != QLatin1String("Open Dialog"))
        qWarning("the file dialog did not come up as expected: \"%s\"", qPrintable(dialogTitle));
    return boxes;
}

int tst_FirmwareUpdate::framesCount(int key) const
{
    int n = 0;
    for (const EmulatedBootloader::Frame &f : bootloader->frames()) {
        // Key 1003 counts the data frames of block 3, first sending and repeats together; key 5
        // counts the data frames of whatever block. For 8 blocks with block 3 sent three times,
        // key 5 gives 10 and key 1003 gives 3.
        if (key >= 1000 ? (f.command == 0x05 && f.block == key - 1000) : f.command == key)
            ++n;
    }
    return n;
}

void tst_FirmwareUpdate::expectMonitorBack()
{
    // The port is at the chosen rate again and the monitor polls there.
    QTRY_VERIFY_WITH_TIMEOUT(monitor()->isPolling(), ConditionWaitMs);
    // Cleared after polling is reported, so that the poll awaited next is a fresh one and not a
    // record from before the update.
    session->gateway.clearRecords();
    QTRY_VERIFY_WITH_TIMEOUT(session->gateway.received().contains(kPoll), ConditionWaitMs);
    QCOMPARE(session->gateway.lineBaudRate(), 9600);
    QVERIFY(loadButton()->isEnabled());
}

void tst_FirmwareUpdate::expectGatewayAnswering()
{
    // The spy has to exist before the records are cleared and the request is awaited, or the
    // answer to that request could pass unseen.
    QSignalSpy frames(window(), &MainWindow::signal_RecivePacket);
    session->gateway.clearRecords();
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x69).isEmpty(), ConditionWaitMs);
    // Looks through the whole spy on each try. A single frame starting with C2, the first byte of
    // an answer, is enough; other frames may come before it.
    auto answered = [&frames] {
        for (const QList<QVariant> &args : frames) {
            if (args.at(0).toByteArray().startsWith(char(0xC2)))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answered(), ConditionWaitMs);
}

void tst_FirmwareUpdate::fileSizes_data()
{
    // From 3 bytes on, the count is (size - 2) / 128 + 1 in whole numbers. 129 bytes give 127 /
    // 128 + 1 = 1, 130 give 128 / 128 + 1 = 2, and 100000 give 781 + 1 = 782. Up to 2 bytes there
    // is no data after the two leading bytes, and nothing is sent.
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("blocks"); // data frames; -1: nothing starts

    QTest::newRow("empty") << 0 << -1;
    QTest::newRow("1 byte") << 1 << -1;
    QTest::newRow("2 bytes") << 2 << -1;
    QTest::newRow("3 bytes") << 3 << 1;
    // 127 data bytes: one short block, the first and the last.
    QTest::newRow("129 bytes") << 129 << 1;
    // A whole block, then an empty one flagged last.
    QTest::newRow("130 bytes") << 130 << 2;
    QTest::newRow("258 bytes") << 258 << 3;
    // More than 256 blocks, so the one-byte block number wraps several times.
    QTest::newRow("100000 bytes") << 100000 << 782;
}

void tst_FirmwareUpdate::fileSizes()
{
    QFETCH(int, size);
    QFETCH(int, blocks);
    start();
    const QByteArray file = firmwareOf(size);
    // Drops the requests of the start, so that a restart found below belongs to this run.
    session->gateway.clearRecords();

    // Until the last block is in, the dialog stays below the end.
    int highestPercent = 0;
    // Samples the bar as the data frames arrive, the last one included, when its reply hasn't been
    // given yet.
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        QProgressDialog *p = progressDialog();
        if (p && f.command == 0x05)
            highestPercent = qMax(highestPercent, p->value());
    });
    const QStringList boxes = runUpdate(writeFile(file));

    if (blocks < 0) {
        // Nothing starts, nothing is said.
        QCOMPARE(boxes, QStringList());
        // Neither the restart nor a bootloader frame may go out, and the monitor's polling has to
        // be running as before.
        QVERIFY(session->requestsOf(0x6F).isEmpty());
        QVERIFY(bootloader->frames().isEmpty());
        QVERIFY(monitor()->isPolling());
        return;
    }
    QCOMPARE(boxes, QStringList{kSuccess});
    QCOMPARE(bootloader->image().toHex(), file.toHex());
    QVERIFY(bootloader->isComplete());
    const QList<EmulatedBootloader::Frame> data = bootloader->framesOf(0x05);
    QCOMPARE(data.size(), blocks);
    // Comparing in order against the file also shows that no block was skipped, doubled or
    // swapped.
    for (int k = 0; k < data.size(); ++k)
        QCOMPARE(data.at(k).raw.toHex(' '), blockFrame(file, k).toHex(' '));
    // A fixed number beside the computed one in blockFrame(): 300 - 256 = 44. Byte 0 of the
    // payload is the command, byte 1 the block number.
    if (size == 100000)
        QCOMPARE(quint8(data.at(300).payload.at(1)), quint8(44));
    // 100 is left for the time after the last block has been acknowledged.
    QVERIFY(highestPercent <= 99);
    expectMonitorBack();
}

void tst_FirmwareUpdate::framesRatesAndTheMonitorAfterwards()
{
    start();
    const QByteArray file = firmwareOf(1000);
    session->gateway.clearRecords();

    // The starting values are the opposite of what is expected. If the handler didn't run at block
    // 2, or found no dialog, the checks below fail instead of passing by default.
    struct Seen {
        bool sidePanelEnabled = true;
        bool pageButtonEnabled = true;
        bool dialogShown = false;
        Qt::WindowModality modality = Qt::NonModal;
        bool autoReset = true;
        bool autoClose = true;
        QString title;
        QString label;
    } seen;
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        // Block 2 of the 8 that 1000 bytes make is well inside the data step, with the dialog up
        // and the update still running.
        if (f.command != 0x05 || f.block != 2)
            return;
        seen.sidePanelEnabled = loadButton()->isEnabled();
        seen.pageButtonEnabled = page()->findChild<QPushButton *>(QStringLiteral("pushButton"))->isEnabled();
        if (QProgressDialog *p = progressDialog()) {
            seen.dialogShown = p->isVisible();
            seen.modality = p->windowModality();
            seen.autoReset = p->autoReset();
            seen.autoClose = p->autoClose();
            seen.title = p->windowTitle();
            seen.label = p->labelText();
        }
    });

    QCOMPARE(runUpdate(writeFile(file)), QStringList{kSuccess});

    // The restart went to the gateway as a device command, at the chosen rate.
    const QList<EmulatedGateway::Request> restarts = session->requestsOf(0x6F);
    QCOMPARE(restarts.size(), 1);
    QCOMPARE(restarts.first().raw.toHex(' '), kRestart.toHex(' '));

    // Then the bootloader's frames, in the steps' order, all at 57600.
    QStringList order;
    // Neighbouring frames with the same command fold into one entry, so the 8 data frames leave a
    // single "5". A command that came back later would add a second entry and break the
    // comparison.
    for (const EmulatedBootloader::Frame &f : bootloader->frames()) {
        QCOMPARE(f.lineBaud, 57600);
        QVERIFY(f.crcOk);
        const QString step = QString::number(f.command);
        if (order.isEmpty() || order.last() != step)
            order << step;
    }
    QCOMPARE(order, (QStringList{"2", "4", "5", "3", "1"}));
    QCOMPARE(bootloader->framesOf(0x02).first().raw, hex("FA 03 02 C2 F9"));
    // These two bytes are the ones that blockFrame() leaves out, and the image is whole only with
    // them in front.
    QCOMPARE(bootloader->framesOf(0x04).first().raw, EmulatedBootloader::frame(hex("04") + file.left(2)));
    QCOMPARE(bootloader->framesOf(0x03).first().raw, hex("FA 03 03 4B E8"));
    QCOMPARE(bootloader->framesOf(0x01).first().raw, hex("FA 03 01 59 CB"));
    QCOMPARE(bootloader->image(), file);
    // One reset ends the update. It is what hands the line back to the firmware without the
    // bootloader's own wait.
    QCOMPARE(bootloader->resets(), 1);

    // While it ran: both "Загрузить" off, a modal dialog that stays up.
    QVERIFY(!seen.sidePanelEnabled);
    QVERIFY(!seen.pageButtonEnabled);
    QVERIFY(seen.dialogShown);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QVERIFY(!seen.autoReset);
    QVERIFY(!seen.autoClose);
    QCOMPARE(seen.title, QStringLiteral("Прошивка"));
    QCOMPARE(seen.label, QStringLiteral("Запись прошивки"));
    QVERIFY(!progressDialog());

    QCOMPARE(page()->findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("BL 1.02"));
    QCOMPARE(page()->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("Firmware saved!"));

    expectMonitorBack();
    // Everything is read again from the gateway.
    QTRY_VERIFY_WITH_TIMEOUT(!session->requestsOf(0x95).isEmpty(), ConditionWaitMs);
}

// A row holds a way to spoil the replies, the frame counts that should result, and the one box
// shown at the end. The counts fix the number of tries: 12 for command 2, 3 for command 4, 6 for a
// later block, 3 for commands 3 and 1.
void tst_FirmwareUpdate::stepFaults_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<FrameCounts>("frames");
    QTest::addColumn<QString>("box");

    // The failure texts are matched letter for letter. "Timeout" belongs to commands 2 and 4,
    // "timeout" to the data step, and "Try again" follows with no space between.
    const QString timeout = QStringLiteral("Error|TimeoutTry again");
    const QString dataTimeout = QStringLiteral("Error|timeoutTry again");
    const QString writeError = QStringLiteral("Error|Error during writing firmwareTry again");
    const QString incomplete = QStringLiteral("Error|Error writing all firmwareTry again");

    // Replaces the reply to one command and passes the bootloader's own reply through for the
    // others, so the steps before the fault run normally. An empty array means silence.
    auto replyTo = [](quint8 command, std::function<QByteArray(const EmulatedBootloader::Frame &)> make) {
        return Setup([command, make](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) {
            b.setScript([command, make](const EmulatedBootloader::Frame &f, const QByteArray &reply) {
                return f.command == command ? make(f) : reply;
            });
        });
    };
    auto always = [](QByteArray bytes) {
        return [bytes](const EmulatedBootloader::Frame &) { return bytes; };
    };
    // Here make gets the bootloader's proper reply and can alter it, whichever command it answers.
    auto everyReply = [](std::function<QByteArray(const QByteArray &)> make) {
        return Setup([make](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) {
            b.setScript([make](const EmulatedBootloader::Frame &, const QByteArray &reply) { return make(reply); });
        });
    };
    // A block of -1 stands for whichever block is sent, and times of -1 for refusing without end.
    auto refuse = [](int block, int times) {
        return Setup([block, times](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) {
            b.refuseBlock(block, times);
        });
    };

    QTest::newRow("bootloader silent")
        << everyReply([](const QByteArray &) { return QByteArray(); }) << FrameCounts{{2, 12}, {4, 0}} << timeout;
    // A refusal at this step is retried just as often as silence and ends in the same timeout
    // text, unlike a refusal of command 4 or of a block.
    QTest::newRow("init refused") << replyTo(2, always(EmulatedBootloader::reply(1)))
                                  << FrameCounts{{2, 12}, {4, 0}} << timeout;
    // Any reply byte but 0, 1 and 2 lets the update go on.
    QTest::newRow("init reply byte 7") << replyTo(2, always(EmulatedBootloader::reply(7, "X")))
                                       << FrameCounts{{2, 1}, {4, 1}} << kSuccess;
    QTest::newRow("write-init silent") << replyTo(4, always(QByteArray()))
                                       << FrameCounts{{4, 3}, {5, 0}} << timeout;
    QTest::newRow("write-init refused") << replyTo(4, always(EmulatedBootloader::reply(1)))
                                        << FrameCounts{{4, 3}, {5, 0}} << writeError;
    // occurrence counts from 0, so the first frame is refused and the second accepted: two command
    // 4 frames, then the 8 blocks.
    QTest::newRow("write-init refused once")
        << replyTo(4, [](const EmulatedBootloader::Frame &f) {
               return EmulatedBootloader::reply(f.occurrence == 0 ? 1 : 0);
           })
        << FrameCounts{{4, 2}, {5, 8}} << kSuccess;
    // The same byte 7 that command 2 lets through counts as a failure here.
    QTest::newRow("write-init reply byte 7") << replyTo(4, always(EmulatedBootloader::reply(7)))
                                             << FrameCounts{{4, 3}, {5, 0}} << writeError;
    // The bootloader has all it needs: no block is written.
    QTest::newRow("write-init says complete") << replyTo(4, always(EmulatedBootloader::reply(2)))
                                              << FrameCounts{{4, 3}, {5, 0}, {3, 1}, {1, 1}} << kSuccess;
    // Blocks 0 to 2 are acknowledged and block 3 is sent six times. The zero for block 4 shows
    // that nothing is sent past a block without an answer.
    QTest::newRow("block 3 silent")
        << replyTo(5, [](const EmulatedBootloader::Frame &f) {
               return f.block == 3 ? QByteArray() : EmulatedBootloader::reply(0);
           })
        << FrameCounts{{blockKey(3), 6}, {blockKey(4), 0}} << dataTimeout;
    QTest::newRow("block 3 refused six times") << refuse(3, 6)
                                               << FrameCounts{{blockKey(3), 6}, {blockKey(4), 0}} << writeError;
    // Two refusals and one success make three sendings of block 3, and 8 + 2 = 10 data frames in
    // all.
    QTest::newRow("block 3 refused twice") << refuse(3, 2) << FrameCounts{{blockKey(3), 3}, {5, 10}} << kSuccess;
    // Block 0 gets 30 tries, where a later block gets six.
    QTest::newRow("every block refused") << refuse(-1, -1)
                                         << FrameCounts{{blockKey(0), 30}, {blockKey(1), 0}} << writeError;
    // Before a first block is taken the same block is offered again.
    QTest::newRow("first block refused seven times")
        << refuse(0, 7) << FrameCounts{{blockKey(0), 8}, {5, 15}} << kSuccess;
    // The bootloader has handled block 3, but its reply is dropped. The block is sent once more, 8
    // + 1 = 9 frames, and the image still has to match, so the repeat may not be stored twice.
    QTest::newRow("reply to block 3 lost")
        << Setup([](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) {
               b.setScript([](const EmulatedBootloader::Frame &f, const QByteArray &reply) {
                   return f.command == 5 && f.block == 3 && f.occurrence == 0 ? QByteArray() : reply;
               });
           })
        << FrameCounts{{blockKey(3), 2}, {5, 9}} << kSuccess;
    // Reply 0 to the last block doesn't count as the end. Two frames beyond the 8 blocks are sent
    // before the update gives up, and commands 3 and 1 are not reached in the usual way: command 3
    // stays at zero.
    QTest::newRow("never the final reply")
        << replyTo(5, always(EmulatedBootloader::reply(0))) << FrameCounts{{5, 10}, {3, 0}} << incomplete;
    // By now the image is written, so silence to command 3 or command 1 costs three tries but
    // doesn't turn the result into a failure.
    QTest::newRow("version silent") << replyTo(3, always(QByteArray())) << FrameCounts{{3, 3}, {1, 1}}
                                    << kSuccess;
    QTest::newRow("reset silent") << replyTo(1, always(QByteArray())) << FrameCounts{{1, 3}} << kSuccess;
    // XOR with a nonzero value is sure to change the last checksum byte, while the length and the
    // reply byte stay right.
    QTest::newRow("bad crc")
        << everyReply([](QByteArray reply) {
               reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x5A);
               return reply;
           })
        << FrameCounts{{2, 12}, {4, 0}} << timeout;
    // The frame is well formed with a valid checksum, but its payload is empty, so there is no
    // reply byte to read.
    QTest::newRow("no reply byte")
        << everyReply([](const QByteArray &) { return EmulatedBootloader::frame(QByteArray()); })
        << FrameCounts{{2, 12}, {4, 0}} << timeout;
    // Two start bytes with lengths that lead nowhere: FA 37 announces 55 more bytes than its
    // header, beyond the end of this reply, and FA 01 announces one, fewer than the two checksum
    // bytes.
    QTest::newRow("garbage")
        << everyReply([](const QByteArray &) { return hex("13 FA 37 00 FA 01 FF 02"); })
        << FrameCounts{{2, 12}, {4, 0}} << timeout;
    // FA 05 claims five bytes: 11 22 and the first three of the real reply. The reader has to look
    // for a start again inside the claimed bytes, or the real frame is lost and a second command 2
    // frame breaks the count.
    QTest::newRow("noise and a false start before every reply")
        << everyReply([](const QByteArray &reply) { return hex("00 13 FA 05 11 22") + reply; })
        << FrameCounts{{2, 1}, {5, 8}} << kSuccess;
    QTest::newRow("split replies")
        << Setup([](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) { b.setSplitReplies(true); })
        << FrameCounts{{2, 1}, {5, 8}} << kSuccess;
    // 100 ms is below the 400 ms limits of the test, so a late reply may not cause a repeat.
    QTest::newRow("slow replies")
        << Setup([](EmulatedBootloader &b, EmulatedGateway &, RadioNetwork &) { b.setReplyDelay(100); })
        << FrameCounts{{2, 1}, {5, 8}} << kSuccess;
    // The update goes on after the restart's wait.
    QTest::newRow("gateway ignores the restart")
        << Setup([](EmulatedBootloader &, EmulatedGateway &g, RadioNetwork &n) {
               // Keeps the network's normal script for the other commands, so that silence to 0x6F
               // is the sole change.
               const EmulatedGateway::Script base = n.script();
               g.setScript([base](const EmulatedGateway::Request &r) {
                   return r.command == 0x6F ? QByteArray() : base(r);
               });
           })
        << FrameCounts{{2, 1}, {5, 8}} << kSuccess;
}

void tst_FirmwareUpdate::stepFaults()
{
    QFETCH(Setup, setup);
    QFETCH(FrameCounts, frames);
    QFETCH(QString, box);
    start();
    // Limits and faults are set after start(), so the program's first refresh runs undisturbed.
    page()->limits = testLimits();
    setup(*bootloader, session->gateway, network);
    const QByteArray file = firmwareOf(1000); // 8 blocks, the last one short

    const QStringList boxes = runUpdate(writeFile(file));
    QCOMPARE(boxes, QStringList{box});
    // Only the keys named in the row are checked; a command left out may have had any number of
    // frames.
    for (auto it = frames.cbegin(); it != frames.cend(); ++it)
        QCOMPARE(framesCount(it.key()), it.value());
    // The row where command 4 reports completion names {5, 0}: no block was written and there is
    // no image to compare. A row that doesn't name key 5 yields -1 and is compared.
    if (box == kSuccess && frames.value(5, -1) != 0)
        QCOMPARE(bootloader->image(), file);
    expectMonitorBack();
}

void tst_FirmwareUpdate::tryAgainRunsTheUpdateAgain()
{
    start();
    page()->limits = testLimits();
    // The first run's write-init goes unanswered, the second run's not.
    bootloader->setScript([](const EmulatedBootloader::Frame &f, const QByteArray &reply) {
        // occurrence runs on across both rounds. Numbers 0 to 2 are the three tries of the first
        // round and stay unanswered; number 3, the first of the second round, gets its reply.
        return f.command == 4 && f.occurrence < 3 ? QByteArray() : reply;
    });
    const QByteArray file = firmwareOf(1000);
    const QStringList boxes = runUpdate(writeFile(file), {QMessageBox::Yes});
    QCOMPARE(boxes, (QStringList{QStringLiteral("Error|TimeoutTry again"), kSuccess}));
    // Command 2 is sent once in each round, which shows that Yes repeats the update from its
    // beginning. Command 4 comes to 3 + 1 = 4.
    QCOMPARE(framesCount(0x02), 2);
    QCOMPARE(framesCount(0x04), 4);
    QCOMPARE(bootloader->image(), file);
    expectMonitorBack();
}

void tst_FirmwareUpdate::cancelEndsTheUpdate()
{
    start();
    // Also keeps the click to one: block 3 may be sent again, and the handler then returns early.
    int cancelledAt = -1;
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        if (f.command != 0x05 || f.block != 3 || cancelledAt >= 0)
            return;
        cancelledAt = f.block;
        // Queued, so the click comes after the bootloader has finished handling the frame and not
        // from within its signal. The dialog's push button is its cancel button.
        QMetaObject::invokeMethod(this, [this] {
            if (QProgressDialog *p = progressDialog())
                p->findChild<QPushButton *>()->click();
        }, Qt::QueuedConnection);
    });
    const QStringList boxes = runUpdate(writeFile(firmwareOf(100000)));
    // A cancel ends with the same box as a data step without an answer; runUpdate() declines the
    // retry.
    QCOMPARE(boxes, QStringList{QStringLiteral("Error|timeoutTry again")});
    QCOMPARE(cancelledAt, 3);
    // The block in flight may still have been taken; nothing after it.
    int highest = -1;
    for (const EmulatedBootloader::Frame &f : bootloader->framesOf(0x05))
        highest = qMax(highest, f.block);
    QVERIFY2(highest <= 4, qPrintable(QString::number(highest)));
    // After a cancel neither the version nor the reset is asked for, so the bootloader is left
    // waiting.
    QCOMPARE(framesCount(0x03), 0);
    QCOMPARE(framesCount(0x01), 0);
    expectMonitorBack();
}

void tst_FirmwareUpdate::closeIsRefusedWhileUpdating()
{
    start();
    // Starts as true, so the check below fails if close() was never called.
    bool closed = true;
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        // close() brings up a box of its own. Queued, it runs in the event loop of the update,
        // where the driver of runUpdate() can answer that box.
        if (f.command == 0x05 && f.block == 1 && f.occurrence == 0)
            QMetaObject::invokeMethod(this, [&] { closed = window()->close(); }, Qt::QueuedConnection);
    });
    // 157 blocks, so the update is still under way when the window is asked to close at block 1.
    const QByteArray file = firmwareOf(20000);
    const QStringList boxes = runUpdate(writeFile(file), {QMessageBox::Ok});
    QVERIFY(!closed);
    QCOMPARE(boxes, (QStringList{QStringLiteral("Обновление ПО|Идёт загрузка прошивки. Дождитесь её окончания "
                                                "или прервите её кнопкой «Отмена»."),
                                 kSuccess}));
    // A complete image shows that the update went on behind the refusal.
    QCOMPARE(bootloader->image(), file);
    expectMonitorBack();
}

void tst_FirmwareUpdate::portListChangeKeepsTheBootloaderRate()
{
    // Another USB device arrives mid-update: the port is opened again, at
    // the bootloader's rate.
    start();
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        // Calls the window's handler directly in place of a real device event, with an empty list.
        if (f.command == 0x05 && f.block == 2 && f.occurrence == 0)
            QMetaObject::invokeMethod(this, [&] { window()->printDevices(QStringList()); }, Qt::QueuedConnection);
    });
    const QByteArray file = firmwareOf(20000);
    QCOMPARE(runUpdate(writeFile(file)), QStringList{kSuccess});
    QCOMPARE(bootloader->image(), file);
    // Covers the frames on both sides of the reopening. One sent at the monitor's rate would fail
    // here even if a repeat had saved the update.
    for (const EmulatedBootloader::Frame &f : bootloader->frames())
        QCOMPARE(f.lineBaud, 57600);
    expectMonitorBack();
}

void tst_FirmwareUpdate::vanishingPortEndsTheUpdate()
{
    start();
    page()->limits = testLimits();
    EmulatedGateway *gateway = &session->gateway;
    // The link is made again under this same path, so the program finds the port by the name it
    // had before.
    const QString link = session->env.filePath(QStringLiteral("ttyGATEWAY"));
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        // Closing is queued because this handler runs while the gateway's data is still being
        // processed.
        if (f.command == 0x05 && f.block == 3 && f.occurrence == 0) // the adapter is pulled
            QMetaObject::invokeMethod(this, [gateway] { gateway->close(); }, Qt::QueuedConnection);
    });
    // The port returns before the box is answered, so it is there again when the program leaves
    // the update. isOpen() keeps a second box from opening it twice.
    const QStringList boxes = runUpdate(writeFile(firmwareOf(100000)), {}, [gateway, link](QMessageBox *) {
        // ... and plugged in again while the failure is shown.
        if (!gateway->isOpen() && gateway->open())
            gateway->createLink(link);
    });
    QCOMPARE(boxes, QStringList{QStringLiteral("Error|timeoutTry again")});
    // The program has to open the port by itself; the test does nothing for it beyond restoring
    // the link.
    QTRY_VERIFY_WITH_TIMEOUT(window()->serialPort()->isOpen(), ConditionWaitMs);
    expectMonitorBack();
}

void tst_FirmwareUpdate::missingOrUnreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("box");
    QTest::newRow("missing") << "nothing.crypt" << "File error|File doesn't exist!";
    // A folder exists but reads as no file.
    QTest::newRow("unreadable") << "log" << "File error|File could not be opened!";
}

void tst_FirmwareUpdate::missingOrUnreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, box);
    start();
    session->gateway.clearRecords();
    // Both faults are found before the line is touched, as the checks below show: no restart, no
    // bootloader frame, polling still on.
    QCOMPARE(runUpdate(session->env.filePath(name)), QStringList{box});
    QVERIFY(session->requestsOf(0x6F).isEmpty());
    QVERIFY(bootloader->frames().isEmpty());
    QVERIFY(monitor()->isPolling());
}

void tst_FirmwareUpdate::randomAndHugeFiles_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("cancelled"); // at block 3, by the user

    QTest::newRow("random bytes") << 5000 << false;
    // Far more than a gateway holds: it goes out as any file does until
    // the user gives up on it.
    QTest::newRow("64 MB") << 64 * 1024 * 1024 << true;
}

void tst_FirmwareUpdate::randomAndHugeFiles()
{
    QFETCH(int, size);
    QFETCH(bool, cancelled);
    start();
    QByteArray file(size, '\0');
    // The fixed seed makes the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(20261216);
    for (char &b : file)
        b = char(generator.bounded(256));
    if (cancelled) {
        connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [this](const EmulatedBootloader::Frame &f) {
            // occurrence keeps a repeat of block 3 from clicking a second time.
            if (f.command == 0x05 && f.block == 3 && f.occurrence == 0) {
                QMetaObject::invokeMethod(this, [this] {
                    if (QProgressDialog *p = progressDialog())
                        p->findChild<QPushButton *>()->click();
                }, Qt::QueuedConnection);
            }
        });
    }
    const QStringList boxes = runUpdate(writeFile(file));
    QCOMPARE(boxes, QStringList{cancelled ? QStringLiteral("Error|timeoutTry again") : kSuccess});
    const QList<EmulatedBootloader::Frame> data = bootloader->framesOf(0x05);
    QVERIFY(!data.isEmpty());
    // A block offered again after the cancel is the same block; the
    // bootloader may have stopped counting it by then.
    QMap<quint8, int> indexOfNumber;
    // block is negative for a frame the bootloader no longer counts. Its number byte then leads
    // back to the last block seen with that number: after block 3 was counted, an uncounted frame
    // with number 3 is compared with block 3. A number not met before gives -1 and fails.
    for (const EmulatedBootloader::Frame &f : data) {
        const quint8 number = quint8(f.payload.at(1));
        const int k = f.block >= 0 ? f.block : indexOfNumber.value(number, -1);
        QVERIFY(k >= 0);
        indexOfNumber[number] = k;
        QCOMPARE(f.raw.toHex(' '), blockFrame(file, k).toHex(' '));
    }
    if (!cancelled) {
        QCOMPARE(bootloader->image().toHex(), file.toHex());
        QVERIFY(bootloader->isComplete());
    } else {
        QVERIFY(!bootloader->isComplete());
    }
    expectMonitorBack();
}

void tst_FirmwareUpdate::restartWithoutAnUpdateReturnsToTheFirmware()
{
    start();
    // 1500 ms without a frame is what sends the bootloader back here, short enough for the wait
    // below.
    bootloader->setReturnWait(1500);
    // "Вспомогательные" -> "Рестарт ГТЛН": the gateway answers and hands
    // the line to its bootloader, which no update follows.
    window()->findChild<QAction *>(QStringLiteral("action_reset"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(session->requestsOf(0x6F).size(), 1, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bootloader->returnsAfterWait(), 1, ConditionWaitMs);
    QVERIFY(!bootloader->isActive());
    // Zero resets and one return by waiting tell the two ways back to the firmware apart.
    QCOMPARE(bootloader->resets(), 0);
    expectGatewayAnswering();
    QVERIFY(monitor()->isPolling());
}

void tst_FirmwareUpdate::updateStartedWithinTheWaitHoldsTheBootloader()
{
    start();
    // The update takes several times the wait (157 blocks, each reply
    // 40 ms late): every frame it sends holds the bootloader anew.
    bootloader->setReturnWait(2000);
    // 157 replies of 40 ms take at least 6280 ms, over three times the 2000 ms wait. If the wait
    // ran from the restart alone, the bootloader would leave in mid-update.
    bootloader->setReplyDelay(40);
    const QByteArray file = firmwareOf(20000);
    QCOMPARE(runUpdate(writeFile(file)), QStringList{kSuccess});
    QCOMPARE(bootloader->image().toHex(), file.toHex());
    QVERIFY(bootloader->isComplete());
    // The line came back through the reset command and not because the wait ran out.
    QCOMPARE(bootloader->returnsAfterWait(), 0);
    QCOMPARE(bootloader->resets(), 1);
    expectMonitorBack();
    expectGatewayAnswering();
}

void tst_FirmwareUpdate::cancelledUpdateReturnsToTheFirmware()
{
    start();
    bootloader->setReturnWait(1500);
    // Limits the cancel to the first arrival of block 3, as a repeat would set it off again.
    bool cancelled = false;
    connect(bootloader.get(), &EmulatedBootloader::frameReceived, this, [&](const EmulatedBootloader::Frame &f) {
        if (f.command != 0x05 || f.block != 3 || cancelled)
            return;
        cancelled = true;
        QMetaObject::invokeMethod(this, [this] {
            if (QProgressDialog *p = progressDialog())
                p->findChild<QPushButton *>()->click();
        }, Qt::QueuedConnection);
    });
    QCOMPARE(runUpdate(writeFile(firmwareOf(100000))), QStringList{QStringLiteral("Error|timeoutTry again")});
    QVERIFY(cancelled);
    // No reset came: the wait gives the line back to the half-written
    // firmware.
    QTRY_VERIFY_WITH_TIMEOUT(!bootloader->isActive(), ConditionWaitMs);
    // Read after isActive() has turned false. The gateway answers again only once the bootloader
    // has let go of the line, so the two checks at the end have to follow this wait.
    QCOMPARE(bootloader->returnsAfterWait(), 1);
    QCOMPARE(bootloader->resets(), 0);
    QVERIFY(!bootloader->isComplete());
    expectMonitorBack();
    expectGatewayAnswering();
}

QTEST_MAIN(tst_FirmwareUpdate)
#include "tst_firmwareupdate.moc"
