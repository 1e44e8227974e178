// The command console without a line: the frames it builds from what is
// typed (compared byte for byte with the codec's frame), the trace and its
// bound (read as the user reads it: with the console on screen, whether it
// was on screen while the frames came or not), the repeat timer, the wait for a request in flight, the class
// lists shipped with the program and the one-line command files. The
// console's parent stands in for the main window: it echoes every frame
// sent on its signal_RecivePacket, as the main window does before writing
// it, and brings the answers a test hands it. The lists are the ones in
// the source tree, copied into a temporary working folder.
#include "link/linksettings.h"
#include "link/protocol.h"
#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"

#include "emulatedgateway.h"
#include "filedialog.h"
#include "hexbytes.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// The five class lists that init() copies beside each test's console. The class buttons read these
// names from the working folder, so a list that a test picks from has to be named here; otherwise
// the button finds no file and the previous class's items stay in place.
const char *const kListFiles[] = {"CMD_SYS.txt", "CMD_USENS.txt", "CMD_UEXEC.txt", "CMD_UINTERF.txt",
                                  "CMD_UTEMPSENS.txt"};

// The poll request and the answer of a quiet gateway to it.
const char *const kPoll = "C1 06 01 00 01 69 14 CB";
// Starts with C2 where a request starts with C1. The tests emit it whenever the line has to become
// free: it ends the request in flight, lets a waiting frame go out and starts the repeat timer
// again.
const char *const kAnswer = "C2 06 01 00 01 00 AE 39";

} // namespace

// The main window as far as the console sees it.
class LinkStub : public QWidget
{
    Q_OBJECT
public:
    // Frames in the order the console handed them over. makeConsole() replaces the whole stub, so
    // the list starts empty with each new console, and an empty list proves that nothing went out.
    QList<QByteArray> sent;

signals:
    // Carries both directions, as the trace shows them: the echo of a sent frame and whatever a
    // test emits as an answer or as another sender's request. No test connects it to the console;
    // the console's only hold on the stub is its parent pointer.
    void signal_RecivePacket(QByteArray frame);

public slots:
    // Runs inside the console's own emit, because the connection is direct within one thread. When
    // click() returns, the frame is therefore already recorded and already echoed into the trace,
    // and a test can check both without waiting. The frame is stored first, so it is in the list
    // before the console reacts to the echo.
    void send(QByteArray frame)
    {
        sent << frame;
        emit signal_RecivePacket(frame);
    }
};

// Qt Test runs the private slots in the order they are declared, and calls init() and cleanup()
// around each of them, once for every data row. A slot whose name ends in _data fills the table
// for the slot of the same name. No test therefore inherits a console, a folder or a sent frame
// from the one before; what is shared is the set of s_ globals.
class tst_Console : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void framesFromInput_data();
    void framesFromInput();
    void traceEntry();
    void traceClearedAfter1000_data();
    void traceClearedAfter1000();
    void clearListKeepsTheCount_data();
    void clearListKeepsTheCount();
    void hiddenTraceShowsEveryFrameWhenOpened();
    void repeatTimer();
    void waitsForTheRequestInFlight();
    void refusedPressReplacesTheWaitingFrame();
    void snifferBox();

    void shippedLists_data();
    void shippedLists();
    void listFileLines();
    void listFileInWindows1251();
    void missingListFiles();
    void damagedListFiles_data();
    void damagedListFiles();

    void loadCommandFile_data();
    void loadCommandFile();
    void refusedCommandFiles_data();
    void refusedCommandFiles();
    void systemCommandInEitherCase_data();
    void systemCommandInEitherCase();
    void itemsWithoutACode();
    void saveAndLoadBack_data();
    void saveAndLoadBack();
    void saveCancelledOrRefused();
    void failedSaveKeepsTheOldCommandFile();
    void openButtonLoadsWithoutSending();

private:
    // From here on the functions are plain private members, not slots, so Qt Test doesn't run them
    // as tests.
    void makeConsole();
    void writeFile(const QString &name, const QByteArray &content);
    // Picks the item of the command list as a user would.
    void pick(const QString &radio, const QString &itemStart);
    // The trace as the user sees it on opening the console; a console out
    // of sight goes out of sight again after the look.
    QStringList traceLines() const;
    // Counts paragraphs rather than splitting the text. A trace entry takes two, the time line and
    // the byte line, so 1000 entries make 2000 blocks.
    int traceBlocks() const;
    template<typename Look>
    auto lookAtTrace(Look look) const;
    // The list of commands of the ticked class. The second list, comboBox_2, holds the
    // sub-commands of 0x7F and is reached directly where it is needed.
    QComboBox *commands() const { return console->ui->comboBox; }

    // Declared before the link, so that it's destroyed after it: the working folder outlives the
    // console that reads from it. cleanup() keeps the same order by hand.
    std::unique_ptr<ProgramEnvironment> env;
    std::unique_ptr<LinkStub> link;
    // Not an owner: the console is a child widget of the link and is deleted with it. The pointer
    // is stale as soon as link is reset, so makeConsole() and cleanup() set it anew right after.
    LanTestInterfeice *console = nullptr;
};

// Sets the link globals that the expected frames rest on. kPoll shows the same values: 06 and 01
// follow its first byte, and the command 69 stands at index 5. Changing one of them here would
// make the frames written out in the tests disagree with those the codec builds. The protocol
// object is made only if there is none yet.
void tst_Console::initTestCase()
{
    if (!s_protocol_485)
        s_protocol_485 = new Protocol485VQ(nullptr);
    s_protocol = s_protocol_485;
    s_head_byte = 6;
    s_global_addr = 1;
    s_num_com_byte = 5;
    s_sniffer_mode = false;
}

// Gives every test and every data row its own folder with unchanged copies of the lists, so a test
// may overwrite or remove them freely. The folder has to be filled before makeConsole(), because
// the console reads the system list and the sub-command list while it is being built.
void tst_Console::init()
{
    env = std::make_unique<ProgramEnvironment>();
    for (const char *name : kListFiles) {
        const QString source = QFINDTESTDATA(QStringLiteral("../") + QLatin1String(name));
        QVERIFY2(!source.isEmpty(), name);
        QVERIFY(QFile::copy(source, env->filePath(QLatin1String(name))));
    }
    makeConsole();
}

// The console goes first, as a child of the link, and the folder after it. The listen-only flag is
// a global that snifferBox() switches on through the check box; it is cleared here too, so that a
// failure halfway through that test doesn't carry the mode into the next one.
void tst_Console::cleanup()
{
    link.reset();
    console = nullptr;
    env.reset();
    s_sniffer_mode = false;
}

// Also called in the middle of a test to get a console that reads changed list files, or a changed
// listen-only flag, from the start. The old pair is destroyed before the new one is made, so two
// consoles never exist side by side. Signal spies set on the old console see nothing of the new
// one.
void tst_Console::makeConsole()
{
    link.reset();
    link = std::make_unique<LinkStub>();
    console = new LanTestInterfeice(link.get());
    connect(console, &LanTestInterfeice::signal_SendPacket, link.get(), &LinkStub::send);
}

// Replaces the content of an existing file, since WriteOnly truncates it. The file is closed when
// the function returns, so the console can read all of it at once. A failed QVERIFY leaves only
// this helper: the test is marked as failed, but its next lines still run.
void tst_Console::writeFile(const QString &name, const QByteArray &content)
{
    QFile file(env->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The click loads the list of the class, and only then is there an item to search for. Callers
// pass the code with its blank, such as "21 ", so that the match ends at the code. The comparison
// heeds case: "2A " finds no item written "2a".
void tst_Console::pick(const QString &radio, const QString &itemStart)
{
    console->findChild<QRadioButton *>(radio)->click();
    for (int i = 0; i < commands()->count(); ++i) {
        if (commands()->itemText(i).startsWith(itemStart)) {
            commands()->setCurrentIndex(i);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no item ") + itemStart));
}

// The console fills its text only when it comes on screen, so a hidden trace has to be shown
// before it can be read. Look must return a value, not a pointer into the widget, as the window
// may be hidden again before the caller uses it. The return type is deduced, so this definition
// has to stay above its first use.
template<typename Look>
auto tst_Console::lookAtTrace(Look look) const
{
    const bool hidden = !link->isVisible();
    link->show();
    const auto seen = look(console->ui->textEdit_msg);
    if (hidden)
        link->hide();
    return seen;
}

// An empty trace gives a list with one empty string, not an empty list. Otherwise the lines come
// in pairs, time and bytes, apart from the three lines that a press of "Send" writes and the line
// of a refusal.
QStringList tst_Console::traceLines() const
{
    return lookAtTrace([](QTextEdit *trace) { return trace->toPlainText().split(QLatin1Char('\n')); });
}

int tst_Console::traceBlocks() const
{
    return lookAtTrace([](QTextEdit *trace) { return trace->document()->blockCount(); });
}

void tst_Console::framesFromInput_data()
{
    // A plain string literal streamed into a row is stored as a QString, which suits the text
    // columns. The data column is a QByteArray and needs hex() or an explicit QByteArray(), or the
    // row would hold a value of the wrong type.
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("sub");      // sub-command item of 0x7F
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("flags");        // 0x80 "Запрос повтора команды", 0x01 the hidden b1
    QTest::addColumn<QString>("refusal");  // the trace line when nothing is sent
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("data");

    // The rows with good input give the command and data that the codec is to frame. The rows with
    // a refusal give 0 and an empty array there, which are never looked at: the test returns after
    // checking the refusal.
    const QString exec = QStringLiteral("radioButton_Exec");
    const QString sys = QStringLiteral("radioButton_SYS");
    const QString notHex = QStringLiteral("Не отправлено: не байт в шестнадцатеричном виде: ");
    QTest::newRow("blank before") << exec << "21 " << "" << " 01 02" << 0 << "" << 0x21 << hex("01 02");
    QTest::newRow("blank after") << exec << "21 " << "" << "01 02 " << 0 << "" << 0x21 << hex("01 02");
    QTest::newRow("tab and blanks between") << exec << "21 " << "" << "01\t  02" << 0 << "" << 0x21
                                            << hex("01 02");
    QTest::newRow("non-breaking space between") << exec << "21 " << "" << QStringLiteral("01\u00A002") << 0 << ""
                                                << 0x21 << hex("01 02");
    QTest::newRow("other spaces of Unicode") << exec << "21 " << "" << QStringLiteral("\u200201\u2003\u300002\u202F")
                                             << 0 << "" << 0x21 << hex("01 02");
    // Empty input and blanks alone both mean a command without data, not a field that fails to
    // parse. With flags 0 these two rows must also give kPoll byte for byte.
    QTest::newRow("empty") << sys << "69 " << "" << "" << 0 << "" << 0x69 << QByteArray();
    QTest::newRow("only blanks") << sys << "69 " << "" << "   " << 0 << "" << 0x69 << QByteArray();
    // One digit makes a whole byte: 5 becomes 05 and a becomes 0A. Digits are not gathered across
    // blanks, so the result is two bytes and not 5A.
    QTest::newRow("one digit") << exec << "21 " << "" << "5 a" << 0 << "" << 0x21 << hex("05 0A");
    QTest::newRow("0x before the digits") << exec << "21 " << "" << "0x1f 0X2A 0x7" << 0 << "" << 0x21
                                          << hex("1F 2A 07");
    // C1 and C2 are also the bytes that requests and answers begin with. The data column holds
    // them as typed; turning them into what goes on the wire is left to the codec, on both sides
    // of the comparison.
    QTest::newRow("bytes the codec escapes") << exec << "2D " << "" << "C0 C1 C2" << 0 << "" << 0x2D
                                             << hex("C0 C1 C2");
    // Typos in a serial-number write: not one byte of it goes out.
    QTest::newRow("serial number with typos") << sys << "61 " << "" << "zz 1G -5 999" << 0
                                              << notHex + QStringLiteral("поле 1 «zz», поле 2 «1G», поле 3 «-5», "
                                                                         "поле 4 «999»")
                                              << 0 << QByteArray();
    QTest::newRow("1FF is no byte") << exec << "21 " << "" << "01 1FF" << 0 << notHex + QStringLiteral("поле 2 «1FF»")
                                    << 0 << QByteArray();
    QTest::newRow("-1 is no byte") << exec << "21 " << "" << "-1" << 0 << notHex + QStringLiteral("поле 1 «-1»") << 0
                                   << QByteArray();
    QTest::newRow("+5 is no byte") << exec << "21 " << "" << "+5 01" << 0 << notHex + QStringLiteral("поле 1 «+5»")
                                   << 0 << QByteArray();
    QTest::newRow("0x alone") << exec << "21 " << "" << "01 0x" << 0 << notHex + QStringLiteral("поле 2 «0x»") << 0
                              << QByteArray();
    QTest::newRow("0x and three digits") << exec << "21 " << "" << "0x123" << 0
                                         << notHex + QStringLiteral("поле 1 «0x123»") << 0 << QByteArray();
    QTest::newRow("full-width digits") << exec << "21 " << "" << QStringLiteral("０１") << 0
                                       << notHex + QStringLiteral("поле 1 «０１»") << 0 << QByteArray();
    // A comma doesn't separate fields, so "01,02" is one field and is refused as a whole under
    // number 1.
    QTest::newRow("comma between") << exec << "21 " << "" << "01,02" << 0 << notHex + QStringLiteral("поле 1 «01,02»")
                                   << 0 << QByteArray();
    // Sixteen data bytes are the most that go out; the next row has one more and is refused
    // without being cut to length.
    QTest::newRow("16 bytes") << exec << "21 " << "" << "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10" << 0 << ""
                              << 0x21 << hex("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    QTest::newRow("17 bytes") << exec << "21 " << "" << "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11" << 0
                              << "Не отправлено: больше 16 байт данных" << 0 << QByteArray();
    // The sub-command goes out as the first data byte, in front of the typed parameters: 05 chosen
    // and 01 typed give 05 01. It counts towards the sixteen bytes, so 15 typed bytes still fit,
    // as 1 + 15 = 16, and 16 typed bytes make 17 and are refused.
    QTest::newRow("0x7F with sub-command") << sys << "7F " << "05 " << "01" << 0 << "" << 0x7F << hex("05 01");
    QTest::newRow("0x7F with 15 bytes") << sys << "7F " << "14 " << "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"
                                        << 0 << "" << 0x7F
                                        << hex("14 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    QTest::newRow("0x7F with 16 bytes") << sys << "7F " << "14 "
                                        << "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10" << 0
                                        << "Не отправлено: больше 16 байт данных" << 0 << QByteArray();
    // Neither flag bit touches the command or the data; only the flags byte handed to the codec
    // differs. In the second row 0x81 is 0x80 and 0x01 together, which ticks both boxes.
    QTest::newRow("repeat flag") << exec << "32 " << "" << "01 02" << 0x80 << "" << 0x32 << hex("01 02");
    QTest::newRow("both flag bits") << exec << "32 " << "" << "01 02" << 0x81 << "" << 0x32 << hex("01 02");
}

void tst_Console::framesFromInput()
{
    QFETCH(QString, radio);
    QFETCH(QString, item);
    QFETCH(QString, sub);
    QFETCH(QString, params);
    QFETCH(int, flags);
    QFETCH(QString, refusal);
    QFETCH(int, command);
    QFETCH(QByteArray, data);

    pick(radio, item);
    if (!sub.isEmpty()) {
        // isVisibleTo() asks whether the list would be on screen if the console were. The console
        // is hidden in this test, so isVisible() would be false for every row and tell nothing.
        QVERIFY(console->ui->comboBox_2->isVisibleTo(console));
        QVERIFY(console->selectCommandItem(console->ui->comboBox_2, sub));
    } else {
        QVERIFY(!console->ui->comboBox_2->isVisibleTo(console));
    }
    console->ui->lineEdit_Params->setText(params);
    // Both boxes are set in every row, also to off, so the flags of the frame come from the row
    // alone and not from the state the console starts in.
    console->ui->checkBox_b7->setChecked(flags & 0x80);
    console->ui->checkBox_b1->setChecked(flags & 0x01);
    console->ui->pushButton_Send->click();

    // The three lines of the command, then the trace entry of its echo.
    const QStringList lines = traceLines();
    // Guards the at() calls below, which need these three lines. They are written before the input
    // is judged, so they stand in the trace for a refused command as well.
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.at(0), QStringLiteral("----------------"));
    QCOMPARE(lines.at(1), commands()->currentText());
    // toPlainText() gives a non-breaking space as a blank.
    QCOMPARE(lines.at(2), QString(params).replace(QChar::Nbsp, QLatin1Char(' ')));
    if (!refusal.isEmpty()) {
        QVERIFY(link->sent.isEmpty());
        QCOMPARE(lines.mid(3), QStringList{refusal});
        return;
    }
    QCOMPARE(link->sent.size(), 1);
    // Built by the same codec the console uses, so this checks what the console hands over:
    // command, flags, data and their order. Whether the codec itself is right isn't shown by this
    // comparison.
    const QByteArray expected = Frame::buildRequest(quint8(command), quint8(flags), data.constData(), int(data.size()));
    QCOMPARE(link->sent.first(), expected);
    // Three lines of the command and two of the echo. The time of day can't be foreseen, so only
    // the end of the fourth line is checked; section() drops the time line from the expected
    // entry, which is why an invalid QTime() will do there.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.at(3).endsWith(QLatin1Char('>')));
    QCOMPARE(lines.at(4), ConsoleText::traceEntry(QTime(), expected).section(QLatin1Char('\n'), 1));
    // The frame above was compared with the codec's own result, and a fault in the codec would be
    // on both sides. The frame written out as bytes catches that for one command.
    if (command == 0x69)
        QCOMPARE(link->sent.first(), hex(kPoll)); // the frame as the gateway knows it
}

void tst_Console::traceEntry()
{
    // Bytes are shown in lower-case hex without a leading zero, so 06 reads 0x6, and a blank
    // follows each of them, the last one too. The time is padded: 9:05:07 and 42 ms give
    // 09:05:07.042.
    QCOMPARE(ConsoleText::traceEntry(QTime(9, 5, 7, 42), hex(kPoll)),
             QStringLiteral("09:05:07.042>\n0xc1 0x6 0x1 0x0 0x1 0x69 0x14 0xcb "));

    emit link->signal_RecivePacket(hex(kPoll));
    const QStringList lines = traceLines();
    // Two lines and no more: the first entry doesn't leave an empty line above or below it.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d>$")).match(lines.at(0)).hasMatch(),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("0xc1 0x6 0x1 0x0 0x1 0x69 0x14 0xcb "));
}

void tst_Console::traceClearedAfter1000_data()
{
    QTest::addColumn<bool>("onScreen");
    QTest::newRow("on screen") << true;
    QTest::newRow("out of sight") << false;
}

void tst_Console::traceClearedAfter1000()
{
    QFETCH(bool, onScreen);
    if (onScreen)
        link->show();
    // All frames arrive without a turn of the event loop between them. In the "out of sight" row
    // they are held back until traceBlocks() shows the window, and the look hides it again, so the
    // next frame finds a trace that is already filled and hidden.
    for (int i = 0; i < 1000; ++i)
        emit link->signal_RecivePacket(hex(kAnswer));
    QCOMPARE(console->traceEntries(), 1000);
    QCOMPARE(traceBlocks(), 2000);

    // The 1001st frame clears the trace and is its first entry.
    emit link->signal_RecivePacket(hex(kPoll));
    // The frame that clears the trace starts the count at 0 and is not counted itself, though its
    // entry is shown. After a clear the count is thus one less than the number of entries on view.
    QCOMPARE(console->traceEntries(), 0);
    QCOMPARE(traceLines().size(), 2);
    QCOMPARE(traceLines().at(1), QStringLiteral("0xc1 0x6 0x1 0x0 0x1 0x69 0x14 0xcb "));

    // However long the link runs, the trace stays bounded.
    for (int i = 0; i < 2000; ++i)
        emit link->signal_RecivePacket(hex(kAnswer));
    // The 1001st frame of the loop cleared it again: it and the 999 after it.
    QCOMPARE(traceBlocks(), 2000);
    // The first 1000 frames of the loop take the count from 0 to 1000, frame 1001 clears and sets
    // it to 0, and the 999 left make it 999. The trace then shows 1000 entries, which are the 2000
    // blocks above.
    QCOMPARE(console->traceEntries(), 999);
}

void tst_Console::clearListKeepsTheCount_data()
{
    // Takes over the same two rows, on screen and out of sight, so both tests cover the same two
    // states.
    traceClearedAfter1000_data();
}

void tst_Console::clearListKeepsTheCount()
{
    QFETCH(bool, onScreen);
    if (onScreen)
        link->show();
    for (int i = 0; i < 10; ++i)
        emit link->signal_RecivePacket(hex(kAnswer));
    // In the "out of sight" row nobody has looked at the trace yet, so the ten entries are not in
    // the widget. The button has to drop them as well, or they would turn up at the next look.
    console->ui->pushButton_ClrList->click();
    QCOMPARE(traceLines(), QStringList({QString()}));
    // The button empties what is shown and leaves the count alone, so the ten frames before it
    // still count as entries.
    QCOMPARE(console->traceEntries(), 10);
    // What comes after the clear is all the trace shows.
    emit link->signal_RecivePacket(hex(kPoll));
    QCOMPARE(traceLines().size(), 2);
    QCOMPARE(traceLines().at(1), QStringLiteral("0xc1 0x6 0x1 0x0 0x1 0x69 0x14 0xcb "));
}

void tst_Console::hiddenTraceShowsEveryFrameWhenOpened()
{
    // Out of sight, as the console is after every start: nothing is laid
    // out while it is hidden.
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("69 "));
    // The line is free at this point, so the frame goes out at once and its echo is the first of
    // the entries held back.
    console->ui->pushButton_Send->click();
    for (int i = 0; i < 30; ++i)
        emit link->signal_RecivePacket(hex(i % 2 ? kPoll : kAnswer));
    // Read straight from the widget. traceLines() would show the window first and so fill the very
    // document that has to be empty here.
    QVERIFY(console->ui->textEdit_msg->document()->isEmpty());

    // Opened: the command's three lines, its echo and every frame after it,
    // in order, scrolled to the newest.
    console->resize(400, 300);
    link->show();
    QTextEdit *trace = console->ui->textEdit_msg;
    // Read right after show(), with no turn of the event loop between: the entries held back are
    // filled in during the showing itself, not later from a timer.
    QStringList lines = trace->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3 + 2 * 31);
    QCOMPARE(lines.at(0), QStringLiteral("----------------"));
    QCOMPARE(lines.at(1), commands()->currentText());
    QCOMPARE(lines.at(4), QStringLiteral("0xc1 0x6 0x1 0x0 0x1 0x69 0x14 0xcb "));
    for (int i = 0; i < 30; ++i) {
        QVERIFY(lines.at(5 + 2 * i).endsWith(QLatin1Char('>')));
        QCOMPARE(lines.at(6 + 2 * i), ConsoleText::traceEntry(QTime(), hex(i % 2 ? kPoll : kAnswer)).section('\n', 1));
    }
    QScrollBar *bar = trace->verticalScrollBar();
    // The small window makes sure that 65 lines don't fit, so there is something to scroll. The
    // layout may still need a few events before the range of the bar is known, and without this
    // wait the next line could pass as 0 equals 0.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), ConditionWaitMs);

    // Out of sight again and back: the frames meanwhile follow the others.
    link->hide();
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    link->show();
    lines = trace->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3 + 2 * 32);
    QCOMPARE(lines.last(), QStringLiteral("0xc1 0x6 0x1 0x0 0x2 0x21 0x1 0x0 0x0 "));
    // The echo, the 30 frames and the one that came while the console was hidden. The command's
    // own three lines are no entry and are not counted.
    QCOMPARE(console->traceEntries(), 32);

    // While it is on screen, a frame is shown as it comes.
    emit link->signal_RecivePacket(hex(kAnswer));
    QCOMPARE(trace->toPlainText().split(QLatin1Char('\n')).last(),
             QStringLiteral("0xc2 0x6 0x1 0x0 0x1 0x0 0xae 0x39 "));
}

void tst_Console::repeatTimer()
{
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("69 "));
    console->ui->spinBox_100ms->setValue(1);
    // Ticking the box is enough to start the timer; the first send needs no answer before it.
    console->ui->checkBox_TimerOn->setChecked(true);
    QVERIFY(console->isRepeatTimerActive());

    // One send, then nothing until an answer is seen.
    QTRY_COMPARE_WITH_TIMEOUT(link->sent.size(), 1, ConditionWaitMs);
    // The timer doesn't run on by itself after a send, so a gateway that stays silent isn't
    // flooded with repeats.
    QVERIFY(!console->isRepeatTimerActive());
    QCOMPARE(link->sent.first(), hex(kPoll));

    // An answer starts it again; the next send stops it.
    emit link->signal_RecivePacket(hex(kAnswer));
    QVERIFY(console->isRepeatTimerActive());
    QTRY_COMPARE_WITH_TIMEOUT(link->sent.size(), 2, ConditionWaitMs);
    QVERIFY(!console->isRepeatTimerActive());

    // Any request on the link stops it, the monitor's as well.
    emit link->signal_RecivePacket(hex(kAnswer));
    // From here to the end the test never enters the event loop. The timer can be found active but
    // can't fire between two lines, which is why the count of sent frames is still 2 at the end.
    QVERIFY(console->isRepeatTimerActive());
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    QVERIFY(!console->isRepeatTimerActive());

    // Unticked, an answer starts nothing.
    emit link->signal_RecivePacket(hex(kAnswer));
    // Unticking has to stop a timer that is already running, since the answer just before has
    // started it. The next answer then shows that the box is asked each time.
    console->ui->checkBox_TimerOn->setChecked(false);
    QVERIFY(!console->isRepeatTimerActive());
    emit link->signal_RecivePacket(hex(kAnswer));
    QVERIFY(!console->isRepeatTimerActive());
    QCOMPARE(link->sent.size(), 2);
}

void tst_Console::waitsForTheRequestInFlight()
{
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("69 "));

    // Another sender's request is in flight: the console's frame waits for
    // its answer and goes out after it.
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    console->ui->pushButton_Send->click();
    // The press isn't lost and isn't refused: the frame is built and kept until the line is free.
    // Sending it now would put two requests on the line before the first is answered.
    QVERIFY(link->sent.isEmpty());
    QVERIFY(console->hasWaitingFrame());
    emit link->signal_RecivePacket(hex(kAnswer));
    // Needs a wait, since the answer doesn't send the frame inside its own signal; a queued call
    // does it afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(link->sent.size(), 1, ConditionWaitMs);
    QCOMPARE(link->sent.first(), hex(kPoll));

    // A request that no answer ends keeps it waiting only so long.
    console->lineBusyLimitMs = 50;
    // Ends the console's own poll, sent just above, whose echo made the line busy. The limit
    // tested next then counts for the other sender's request alone.
    emit link->signal_RecivePacket(hex(kAnswer));
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    console->ui->pushButton_Send->click();
    // Checked straight after the press, before any event is handled: the frame must wait at first.
    // Then no answer comes, and it goes out once the limit of 50 ms has passed.
    QCOMPARE(link->sent.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(link->sent.size(), 2, ConditionWaitMs);
    QVERIFY(!console->hasWaitingFrame());
}

void tst_Console::refusedPressReplacesTheWaitingFrame()
{
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("69 "));
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    console->ui->pushButton_Send->click();
    QVERIFY(console->hasWaitingFrame());
    // The user's latest press is a typo: the earlier frame does not go out
    // behind the refusal's back.
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("61 "));
    console->ui->lineEdit_Params->setText(QStringLiteral("zz"));
    console->ui->pushButton_Send->click();
    // The refusal itself drops the waiting frame, before any answer comes. There is one place for
    // a waiting frame, and each press of "Send" decides anew what is in it.
    QVERIFY(!console->hasWaitingFrame());
    emit link->signal_RecivePacket(hex(kAnswer));
    // The frame freed by an answer is sent from a queued call: one round
    // of posted events delivers it if there is one.
    QCoreApplication::sendPostedEvents();
    QVERIFY(link->sent.isEmpty());
}

void tst_Console::snifferBox()
{
    QVERIFY(!console->ui->lti_SnifferModeCheckBox->isChecked());
    // click() does what the user's mouse does, and the console copies the state of the box to the
    // global flag.
    console->ui->lti_SnifferModeCheckBox->click();
    QVERIFY(s_sniffer_mode);

    // A console built in listen-only mode shows it; its frames are built
    // and echoed, never held back.
    makeConsole();
    QVERIFY(console->ui->lti_SnifferModeCheckBox->isChecked());
    emit link->signal_RecivePacket(hex("C1 06 01 00 02 21 01 00 00"));
    // No item is picked: a fresh console stands on the system list with its first command current.
    // The request just before has no answer, so outside listen-only mode this press would wait;
    // here the frame must be out as soon as click() returns.
    console->ui->pushButton_Send->click();
    QCOMPARE(link->sent.size(), 1);
    console->ui->lti_SnifferModeCheckBox->click();
    QVERIFY(!s_sniffer_mode);
}

void tst_Console::shippedLists_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("low");  // command bytes of the class
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("first");

    // Each class owns a block of 32 command codes, for example 0x60 to 0x7F for the system
    // commands. The first item is given with its blank, so a longer code can't pass for it.
    QTest::newRow("SYS") << "radioButton_SYS" << 0x60 << 0x7F << "61 ";
    QTest::newRow("Sensors") << "radioButton_Sens" << 0x00 << 0x1F << "01 ";
    QTest::newRow("Exec") << "radioButton_Exec" << 0x20 << 0x3F << "21 ";
    QTest::newRow("Interface") << "radioButton_Interf" << 0x40 << 0x5F << "41 ";
    QTest::newRow("TempSensor") << "radioButton_TempSens" << 0x80 << 0x9F << "81 ";
}

void tst_Console::shippedLists()
{
    QFETCH(QString, radio);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QString, first);

    // Away from the class and back, so that its button loads it.
    console->findChild<QRadioButton *>(radio == QLatin1String("radioButton_SYS") ? "radioButton_Exec" : "radioButton_SYS")
        ->click();
    console->findChild<QRadioButton *>(radio)->click();
    QVERIFY(commands()->count() > 5);
    QCOMPARE(commands()->currentIndex(), 0);
    QVERIFY(commands()->currentText().startsWith(first));
    // Collects the codes seen so far. Two items with one code would make the choice by code
    // ambiguous when a command file is loaded.
    QSet<int> codes;
    for (int i = 0; i < commands()->count(); ++i) {
        const QString item = commands()->itemText(i);
        const int code = ConsoleText::hexValue(item.left(2));
        QVERIFY2(code >= low && code <= high, qPrintable(item));
        QVERIFY2(item.at(2) == QLatin1Char(' ') && item.size() > 3, qPrintable(item));
        QVERIFY2(!codes.contains(code), qPrintable(item));
        codes.insert(code);
    }
    if (radio == QLatin1String("radioButton_SYS")) {
        // These are the items that other tests lean on: 7F, whose choice brings up the sub-command
        // list, and 69 and 6F, which are sent and loaded elsewhere.
        QVERIFY(commands()->findText(QStringLiteral("7F [x]Расшир команды.")) >= 0);
        QVERIFY(codes.contains(0x69) && codes.contains(0x6F));
    }
    // The sub-command list of 0x7F is the sensor list.
    QCOMPARE(console->ui->comboBox_2->itemText(0).left(3), QStringLiteral("01 "));
    QVERIFY(console->ui->comboBox_2->findText(QStringLiteral("14 "), Qt::MatchStartsWith) >= 0);
}

void tst_Console::listFileLines()
{
    // Five kinds of line and what becomes of them: a line that holds // is left out as a whole,
    // even when the comment follows a description, as with 42; an empty line stays as an empty
    // item. The line end after the last line adds no item of its own, so three items remain.
    writeFile(QStringLiteral("CMD_UINTERF.txt"),
              "// a comment line\r\n01 Запрос состояния\r\n\r\n   // indented comment\r\n7F [x]Расшир команды.\r\n"
              "42 description // with a comment after it\r\n");
    console->ui->radioButton_Interf->click();
    QStringList items;
    for (int i = 0; i < commands()->count(); ++i)
        items << commands()->itemText(i);
    QCOMPARE(items, (QStringList{"01 Запрос состояния", "", "7F [x]Расшир команды."}));
    QCOMPARE(commands()->currentIndex(), 0);
}

void tst_Console::listFileInWindows1251()
{
    // "21 Звук" in Windows-1251.
    writeFile(QStringLiteral("CMD_UEXEC.txt"), QByteArray("21 \xc7\xe2\xf3\xea\r\n"));
    console->ui->radioButton_Exec->click();
    QCOMPARE(commands()->count(), 1);
    QCOMPARE(commands()->itemText(0), QStringLiteral("21 Звук"));
}

void tst_Console::missingListFiles()
{
    console->ui->radioButton_Exec->click();
    const int items = commands()->count();
    QVERIFY(QFile::remove(env->filePath(QStringLiteral("CMD_UINTERF.txt"))));
    console->ui->radioButton_Interf->click();
    // A class without its file leaves the list as it was: the Interface button is ticked, and the
    // items are still those of Exec. An empty list would look like a class that has no commands.
    QCOMPARE(commands()->count(), items);
    QVERIFY(commands()->itemText(0).startsWith(QLatin1String("21 ")));

    // Without the sensor list the sub-command list says so.
    QVERIFY(QFile::remove(env->filePath(QStringLiteral("CMD_USENS.txt"))));
    // The sub-command list is read once, while the console is built, so removing its file shows
    // only in a new console.
    makeConsole();
    QCOMPARE(console->ui->comboBox_2->count(), 1);
    QCOMPARE(console->ui->comboBox_2->itemText(0), QStringLiteral("File not found"));
}

void tst_Console::damagedListFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("items");       // -1: as many as the file has lines
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // D0 is the first half of a two-byte Cyrillic letter. The half letter is dropped and the rest
    // is still read as UTF-8. A command file with such an end is treated differently: there the
    // whole text is taken as Windows-1251.
    QTest::newRow("cut inside a letter") << QByteArray("21 Звук\r\n22 Св\xD0") << 2 << "21 Звук" << "22 Св";
    QTest::newRow("cut inside a line end") << QByteArray("21 Звук\r\n22 Свет\r") << 2 << "21 Звук"
                                           << "22 Свет";
    QByteArray random(65536, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator generator(20261216);
    for (char &b : random)
        b = char(generator.bounded(256));
    QTest::newRow("random bytes") << random << -1 << "" << "";
    // All lines carry the code 21. Only the number after it tells the items apart, which shows
    // that the list is complete and keeps the order of the file.
    QByteArray huge;
    for (int i = 0; i < 200000; ++i)
        huge += "21 Команда " + QByteArray::number(i) + "\r\n";
    QTest::newRow("200000 lines") << huge << 200000 << "21 Команда 0" << "21 Команда 199999";
}

void tst_Console::damagedListFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, items);
    QFETCH(QString, first);
    QFETCH(QString, last);

    writeFile(QStringLiteral("CMD_UEXEC.txt"), content);
    console->ui->radioButton_Exec->click();
    if (items < 0) {
        // Whatever the bytes, every item is one line of the file.
        QVERIFY(commands()->count() > 0);
        for (int i = 0; i < commands()->count(); ++i)
            QVERIFY(!commands()->itemText(i).contains(QLatin1Char('\n')));
    } else {
        QCOMPARE(commands()->count(), items);
        QCOMPARE(commands()->itemText(0), first);
        QCOMPARE(commands()->itemText(items - 1), last);
    }
    QCOMPARE(commands()->currentIndex(), 0);

    // The current item is sent as its first two characters read, or not
    // at all when they are no code.
    console->ui->lineEdit_Params->clear();
    // The list has been loaded with item 0 current, so what is sent depends on the first line of
    // the file only.
    console->ui->pushButton_Send->click();
    quint8 code = 0;
    // The test asks the console's own parser whether the item has a code, because for the random
    // bytes no row can say so in advance. Both outcomes are then checked in full; for the other
    // rows the code is 0x21.
    if (!ConsoleText::commandCode(commands()->currentText(), &code)) {
        QVERIFY(link->sent.isEmpty());
        // The item may hold line breaks of its own: the refusal ends the trace.
        const QString trace = lookAtTrace([](QTextEdit *shown) { return shown->toPlainText(); });
        QVERIFY(trace.contains(QStringLiteral("Не отправлено: в строке «")));
        QVERIFY(trace.endsWith(QStringLiteral("» нет кода команды")));
        return;
    }
    QCOMPARE(link->sent.size(), 1);
    // Takes the frame apart again instead of building a second one, so the checksum and the
    // command are checked as a receiver would see them.
    const EmulatedGateway::Request request = EmulatedGateway::requestOf(link->sent.first());
    QVERIFY(request.crcOk);
    QCOMPARE(request.command, code);
}

void tst_Console::loadCommandFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("radio");    // ticked afterwards
    QTest::addColumn<QString>("item");     // start of the current item; "-": none is current
    QTest::addColumn<QString>("params");
    // loaded is what readLastComm() returns; announced says whether signal_lastFileCommand came
    // with the path. They are separate on purpose: a code in no list isn't loaded but is
    // announced, while a 0x7F command is loaded and isn't announced.
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QByteArray>("frame"); // command and data bytes sent with "Send" after loading
    QTest::addColumn<QString>("refusal");  // or the trace line of a "Send" that sends nothing

    const QString sys = QStringLiteral("radioButton_SYS");
    QTest::newRow("actuator 21 05 10") << QByteArray("21 05 10") << "radioButton_Exec" << "21 " << "05 10" << true
                                       << true << hex("21 05 10") << "";
    QTest::newRow("upper-case item from 2a") << QByteArray("2a 05") << "radioButton_Exec" << "2A " << "05" << true
                                             << true << hex("2A 05") << "";
    QTest::newRow("2A 05") << QByteArray("2A 05") << "radioButton_Exec" << "2A " << "05" << true << true
                           << hex("2A 05") << "";
    QTest::newRow("sensor 01 05") << QByteArray("01 05") << "radioButton_Sens" << "01 " << "05" << true << true
                                  << hex("01 05") << "";
    QTest::newRow("interface 54 03") << QByteArray("54 03") << "radioButton_Interf" << "54 " << "03" << true
                                     << true << hex("54 03") << "";
    QTest::newRow("analog 95 FF FF") << QByteArray("95 FF FF") << "radioButton_TempSens" << "95 " << "FF FF"
                                     << true << true << hex("95 FF FF") << "";
    QTest::newRow("gateway 6F, no parameters") << QByteArray("6F ") << sys << "6F " << "" << true << true
                                               << hex("6F") << "";
    QTest::newRow("command alone") << QByteArray("69") << sys << "69 " << "" << true << true << hex("69") << "";
    // A single digit is a full code here as well: 2 is command 02, so the file leads to the sensor
    // list and not to the actuators.
    QTest::newRow("cut after the first digit") << QByteArray("2") << "radioButton_Sens" << "02 " << "" << true
                                               << true << hex("02") << "";
    QTest::newRow("cut in its parameters") << QByteArray("21 0") << "radioButton_Exec" << "21 " << "0" << true
                                           << true << hex("21 00") << "";
    QTest::newRow("parameter in no byte") << QByteArray("21 05 x1") << "radioButton_Exec" << "21 " << "05 x1" << true
                                          << true << QByteArray()
                                          << "Не отправлено: не байт в шестнадцатеричном виде: поле 2 «x1»";
    QTest::newRow("system 7F 1C 01") << QByteArray("7F 1C 01") << sys << "7F " << "01" << true << false
                                     << hex("7F 1C 01") << "";
    QTest::newRow("system 7f 0f 00") << QByteArray("7f 0f 00") << sys << "7F " << "00" << true << false
                                     << hex("7F 0F 00") << "";
    // Without a sub-command the file selects nothing. In the row after it the sub-command is there
    // but unknown, so 7F becomes current while the second list has no current item, and "Send"
    // names the sub-command as what is missing.
    QTest::newRow("7F without sub-command") << QByteArray("7F ") << sys << "-" << "" << false << false
                                            << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("7F with a sub-command in no list") << QByteArray("7F 1D 01") << sys << "7F " << "01" << false
                                                      << false << QByteArray() << "Не отправлено: подкоманда не выбрана";
    QTest::newRow("actuator code in no list") << QByteArray("25 01") << "radioButton_Exec" << "-" << "" << false
                                              << true << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("code of no class") << QByteArray("A5 01") << sys << "-" << "" << false << true << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("no command") << QByteArray("zz 01") << sys << "-" << "" << false << true << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("command of three digits") << QByteArray("121 01") << sys << "-" << "" << false << true
                                             << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("command with a sign") << QByteArray("+61 01") << sys << "-" << "" << false << true
                                         << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("7F with a signed sub-command") << QByteArray("7F +1C 05") << sys << "-" << "" << false << false
                                                  << QByteArray() << "Не отправлено: команда не выбрана";
    QTest::newRow("command written 0x21") << QByteArray("0x21 05") << "radioButton_Exec" << "21 " << "05" << true
                                          << true << hex("21 05") << "";
    // Not UTF-8 to its end: the whole file is Windows-1251, and no byte of
    // it is dropped.
    QTest::newRow("letter cut at the end") << QByteArray("21 05 \xD0") << "radioButton_Exec" << "21 " << "05 Р"
                                           << true << true << QByteArray()
                                           << "Не отправлено: не байт в шестнадцатеричном виде: поле 2 «Р»";
    // The literal is split after BF because a \x escape takes in every hex digit that follows, and
    // the 21 would become part of it. The mark itself must not end up in the command code.
    QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF" "21 05 10") << "radioButton_Exec"
                                                  << "21 " << "05 10" << true << true << hex("21 05 10") << "";
    // The longest text accepted: 3 characters of "21 " and 253 zeros are 256. It is loaded like
    // any other, and only "Send" refuses the long field. With 254 zeros the file has 257
    // characters and is left alone.
    QTest::newRow("256 characters") << QByteArray("21 ") + QByteArray(253, '0') << "radioButton_Exec" << "21 "
                                    << QString(253, QLatin1Char('0')) << true << true << QByteArray()
                                    << QStringLiteral("Не отправлено: не байт в шестнадцатеричном виде: поле 1 «%1»")
                                           .arg(QString(253, QLatin1Char('0')));
    // Left alone: the console stays on the system list.
    QTest::newRow("empty") << QByteArray() << sys << "61 " << "" << false << false << QByteArray() << "";
    QTest::newRow("257 characters") << QByteArray("21 ") + QByteArray(254, '0') << sys << "61 " << "" << false
                                    << false << QByteArray() << "";
    QTest::newRow("large file") << QByteArray(100000, 'A') << sys << "61 " << "" << false << false << QByteArray() << "";
}

void tst_Console::loadCommandFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, radio);
    QFETCH(QString, item);
    QFETCH(QString, params);
    QFETCH(bool, loaded);
    QFETCH(bool, announced);
    QFETCH(QByteArray, frame);
    QFETCH(QString, refusal);

    writeFile(QStringLiteral("command.txt"), content);
    const QString path = env->filePath(QStringLiteral("command.txt"));
    // Set up before the call, as a spy sees only what is emitted after it was made.
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);
    QCOMPARE(console->readLastComm(path), loaded);
    QCOMPARE(announcements.count(), announced ? 1 : 0);
    if (announced)
        QCOMPARE(announcements.first().first().toString(), path);
    QVERIFY(console->findChild<QRadioButton *>(radio)->isChecked());
    // "-" stands for a cleared choice. The index must be -1; an item left over from before would
    // be sent as if the file had asked for it.
    if (item == QLatin1String("-"))
        QCOMPARE(commands()->currentIndex(), -1);
    else
        QVERIFY2(commands()->currentText().startsWith(item), qPrintable(commands()->currentText()));
    QCOMPARE(console->ui->lineEdit_Params->text(), params);
    // Loading fills in the console and nothing more. The command goes out only when the user
    // presses "Send".
    QVERIFY(link->sent.isEmpty());

    if (!refusal.isEmpty()) {
        // Nothing is made up for what the file did not select.
        console->ui->pushButton_Send->click();
        QVERIFY(link->sent.isEmpty());
        QCOMPARE(traceLines().last(), refusal);
        return;
    }
    // Only the files that were left alone have neither a frame nor a refusal. The console still
    // has its first system command current then, and pressing "Send" would test nothing about the
    // file.
    if (frame.isEmpty())
        return;
    console->ui->pushButton_Send->click();
    QCOMPARE(link->sent.size(), 1);
    // The first byte of the column is the command and the rest is its data, so 7F 1C 01 is command
    // 7F with the data 1C 01.
    const QByteArray data = frame.mid(1);
    QCOMPARE(link->sent.first(), Frame::buildRequest(quint8(frame.at(0)), 0, data.constData(), int(data.size())));
}

void tst_Console::refusedCommandFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // the second line of the message

    // The position is counted from 1. The text "61 01" in UTF-16 is 6, 0, 1, 0 and so on, so its
    // first zero is byte 2; with the two bytes of a byte order mark in front it is byte 4.
    const QString zero = QStringLiteral("в файле нулевой байт (байт %1): это не текст в кодировке UTF-8 или "
                                        "Windows-1251");
    // Cut at its first zero byte, each of them would send another command.
    QTest::newRow("UTF-16 without a byte order mark") << QByteArray("6\0" "1\0 \0" "0\0" "1\0", 10) << zero.arg(2);
    // The lengths are given because a QByteArray made from a literal alone would end at the first
    // zero byte. The literals are cut before a digit, since \0 followed by 0 or 5 would be read as
    // one octal escape.
    QTest::newRow("7F 1C 05 in UTF-16") << QByteArray("7\0F\0 \0" "1\0C\0 \0" "0\0" "5\0", 16) << zero.arg(2);
    QTest::newRow("UTF-16 with a byte order mark") << QByteArray("\xFF\xFE" "6\0" "1\0", 6) << zero.arg(4);
    QTest::newRow("zero byte after the parameters") << QByteArray("21 05\0\x01\x02garbage", 15) << zero.arg(6);
    QTest::newRow("binary") << QByteArray("\0\x7F\x01\xFF\xFE", 5) << zero.arg(1);
    QTest::newRow("control character") << QByteArray("21 05\x07") << QStringLiteral(
        "в файле управляющий знак U+0007: это не текст в кодировке UTF-8 или Windows-1251");
    // C2 85 is valid UTF-8 for U+0085, so the check has to look at the decoded characters; neither
    // byte is a control character by itself.
    QTest::newRow("control character in UTF-8") << QByteArray("21 05 \xC2\x85") << QStringLiteral(
        "в файле управляющий знак U+0085: это не текст в кодировке UTF-8 или Windows-1251");
    // E4 98 is the start of a three-byte letter without its last byte, so the text isn't UTF-8. In
    // Windows-1251 E4 is a letter, but 98 is assigned to nothing, so neither reading is left.
    QTest::newRow("byte without a character in Windows-1251") << QByteArray("21 \xE4\x98") << QStringLiteral(
        "в файле байт 98, которому в Windows-1251 нет знака: это не текст в кодировке UTF-8 или Windows-1251");
}

void tst_Console::refusedCommandFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    // Puts the console into a state it doesn't have at the start: another class, another item and
    // a parameter. Only then can the checks at the end tell "left as it was" from "set back".
    pick(QStringLiteral("radioButton_Exec"), QStringLiteral("21 "));
    console->ui->lineEdit_Params->setText(QStringLiteral("01"));
    writeFile(QStringLiteral("command.txt"), content);
    const QString path = env->filePath(QStringLiteral("command.txt"));
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);
    QSignalSpy refusals(console, &LanTestInterfeice::signal_commandFileRefused);
    QVERIFY(!console->readLastComm(path));

    const QString message = QStringLiteral("Файл команды не загружен: ") + QDir::toNativeSeparators(path) + '\n' + reason;
    QCOMPARE(refusals.count(), 1);
    QCOMPARE(refusals.first().first().toString(), message);
    // The message has a line break in it and takes up the last two lines of the trace. The trace
    // and the signal must give the user the same words.
    QCOMPARE(traceLines().mid(traceLines().size() - 2).join('\n'), message);
    QCOMPARE(announcements.count(), 0);
    // The console shows what it showed before.
    QVERIFY(console->ui->radioButton_Exec->isChecked());
    QVERIFY(commands()->currentText().startsWith(QLatin1String("21 ")));
    QCOMPARE(console->ui->lineEdit_Params->text(), QStringLiteral("01"));
    QVERIFY(link->sent.isEmpty());
}

void tst_Console::systemCommandInEitherCase_data()
{
    QTest::addColumn<QByteArray>("item");    // the item of 0x7F in the system list
    QTest::addColumn<QByteArray>("subItem"); // the item of 0x1C in the sensor list
    QTest::addColumn<QByteArray>("file");

    // The case of the hex digits differs between the list and the file, in the command in the
    // first rows and in the sub-command in the last. The item is to be found by its value, not by
    // its spelling.
    QTest::newRow("list 7f, file 7F") << QByteArray("7f [x]Расшир команды.") << QByteArray("1C Маска") << QByteArray("7F 1C 05");
    QTest::newRow("list 7f, file 7f 1c") << QByteArray("7f [x]Расшир команды.") << QByteArray("1C Маска")
                                         << QByteArray("7f 1c 05");
    QTest::newRow("list 7F, file 7f") << QByteArray("7F [x]Расшир команды.") << QByteArray("1C Маска") << QByteArray("7f 1C 05");
    QTest::newRow("sub-command list 1c") << QByteArray("7F [x]Расшир команды.") << QByteArray("1c Маска")
                                         << QByteArray("7F 1C 05");
}

void tst_Console::systemCommandInEitherCase()
{
    QFETCH(QByteArray, item);
    QFETCH(QByteArray, subItem);
    QFETCH(QByteArray, file);

    writeFile(QStringLiteral("CMD_SYS.txt"), "61 Серийный номер\r\n" + item + "\r\n");
    writeFile(QStringLiteral("CMD_USENS.txt"), "05 Звук\r\n" + subItem + "\r\n");
    // Both files are read while the console is built, so the console from init() still has the
    // shipped lists and has to be replaced.
    makeConsole();
    writeFile(QStringLiteral("command.txt"), file);
    QVERIFY(console->readLastComm(env->filePath(QStringLiteral("command.txt"))));
    QCOMPARE(commands()->currentText(), QString::fromUtf8(item));
    QVERIFY(console->isExtendedCommand());
    QVERIFY(console->ui->comboBox_2->isVisibleTo(console));
    QCOMPARE(console->ui->comboBox_2->currentText(), QString::fromUtf8(subItem));
    QCOMPARE(console->ui->lineEdit_Params->text(), QStringLiteral("05"));

    // The sub-command goes out in front of the parameter: with the
    // sub-command list hidden the frame would be 7F 05, a write.
    console->ui->pushButton_Send->click();
    // Written out as bytes: 03 is the length, the command and two data bytes, then come 7F, the
    // sub-command 1C, the parameter 05 and two bytes of checksum. The next line ties the same
    // frame to the codec.
    QCOMPARE(link->sent, QList<QByteArray>{hex("C1 06 01 00 03 7F 1C 05 88 8B")});
    QCOMPARE(link->sent.first(), Frame::buildRequest(0x7F, 0, "\x1C\x05", 2));

    // Picked by hand, the item shows its sub-command list just the same.
    pick(QStringLiteral("radioButton_Exec"), QStringLiteral("21 "));
    QVERIFY(!console->isExtendedCommand());
    console->ui->radioButton_SYS->click();
    // Index 1 is the 7F item of the two-line list written above. The change of index alone has to
    // bring up the sub-command list, without a file being loaded.
    commands()->setCurrentIndex(1);
    QVERIFY(console->isExtendedCommand());
    QVERIFY(console->ui->comboBox_2->isVisibleTo(console));
}

void tst_Console::itemsWithoutACode()
{
    // An empty line and a line of text are items of the list, but no
    // command: none of them becomes command 0x00.
    writeFile(QStringLiteral("CMD_UEXEC.txt"), "\r\nЗвук включить\r\n21 Звук\r\n");
    console->ui->radioButton_Exec->click();
    QCOMPARE(commands()->count(), 3);
    const QStringList refusals = {QStringLiteral("Не отправлено: в строке «» нет кода команды"),
                                  QStringLiteral("Не отправлено: в строке «Звук включить» нет кода команды")};
    for (int i = 0; i < 2; ++i) {
        commands()->setCurrentIndex(i);
        console->ui->pushButton_Send->click();
        // The refusal quotes the item, so the user can find the line in the list file; for the
        // empty line the quotes hold nothing.
        QCOMPARE(traceLines().last(), refusals.at(i));
    }
    QVERIFY(link->sent.isEmpty());
    commands()->setCurrentIndex(2);
    console->ui->pushButton_Send->click();
    // The one item with a code, sent without parameters. It shows that the refusals before it left
    // the console able to send.
    QCOMPARE(link->sent, QList<QByteArray>{Frame::buildRequest(0x21, 0, nullptr, 0)});

    // Without the sensor list the sub-command list holds "File not found":
    // no sub-command, so nothing goes out for 0x7F.
    QVERIFY(QFile::remove(env->filePath(QStringLiteral("CMD_USENS.txt"))));
    makeConsole();
    pick(QStringLiteral("radioButton_SYS"), QStringLiteral("7F "));
    console->ui->lineEdit_Params->setText(QStringLiteral("01"));
    console->ui->pushButton_Send->click();
    QVERIFY(link->sent.isEmpty());
    // "File not found" begins with F, which is a hex digit, and still must not be taken for
    // sub-command 0F. The refusal speaks of the sub-command, since 7F itself was read without
    // trouble.
    QCOMPARE(traceLines().last(), QStringLiteral("Не отправлено: в строке «File not found» нет кода подкоманды"));
}

void tst_Console::saveAndLoadBack_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("savedName");
    QTest::addColumn<QByteArray>("content");

    // The proposed name takes the first two bytes of the command: 21 05 10 gives 2105, and 7F with
    // sub-command 14 gives 7F14. A typed name without a suffix gets .txt, and one that has a
    // suffix keeps it, as restart.cmd does. A command without parameters is written with its
    // blank, "6F ".
    QTest::newRow("21 05 10") << "radioButton_Exec" << "21 " << "" << "05 10" << "cmd21" << "script_command_2105"
                              << "cmd21.txt" << QByteArray("21 05 10");
    QTest::newRow("name with .txt") << "radioButton_TempSens" << "8A " << "" << "02" << "analog.txt"
                                    << "script_command_8A02" << "analog.txt" << QByteArray("8A 02");
    QTest::newRow("name with another suffix") << "radioButton_SYS" << "6F " << "" << "" << "restart.cmd"
                                              << "script_command_6F" << "restart.cmd" << QByteArray("6F ");
    QTest::newRow("0x7F keeps its sub-command") << "radioButton_SYS" << "7F " << "14 " << "05" << "system"
                                                << "script_command_7F14" << "system.txt" << QByteArray("7F 14 05");
}

void tst_Console::saveAndLoadBack()
{
    QFETCH(QString, radio);
    QFETCH(QString, item);
    QFETCH(QString, sub);
    QFETCH(QString, params);
    QFETCH(QString, typedName);
    QFETCH(QString, proposed);
    QFETCH(QString, savedName);
    QFETCH(QByteArray, content);

    pick(radio, item);
    if (!sub.isEmpty())
        QVERIFY(console->selectCommandItem(console->ui->comboBox_2, sub));
    console->ui->lineEdit_Params->setText(params);
    const QString itemText = commands()->currentText();
    const QString subText = console->ui->comboBox_2->currentText();

    ModalDriver driver;
    QString title, proposedSeen;
    QStringList filters;
    const ModalDriver::Step typeName = chooseFile(env->filePath(typedName), &title);
    // The step runs while the click below is still waiting in the modal dialog. Returning false
    // means that this window isn't ready or isn't the right one, so the step may be called again;
    // the check for empty filters keeps the first look from being overwritten after the name has
    // been typed.
    driver.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        // What the dialog first offers, before the name is typed over it.
        if (filters.isEmpty()) {
            proposedSeen = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            filters = dialog->nameFilters();
        }
        return typeName(w);
    });
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);
    // Returns only when the dialog has been closed, so the file is written and the signal emitted
    // by the next line. finished() then confirms that the dialog did appear and that the steps
    // were not left over.
    console->ui->pbSaveComm->click();
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("Save"));
    QCOMPARE(proposedSeen, proposed);
    QCOMPARE(filters, QStringList{QStringLiteral("*.txt")});

    const QString saved = env->filePath(savedName);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QCOMPARE(announcements.count(), 1);
    QCOMPARE(announcements.first().first().toString(), saved);

    // Loaded into a fresh console, the file gives the same command back.
    makeConsole();
    QVERIFY(console->readLastComm(saved));
    QVERIFY(console->findChild<QRadioButton *>(radio)->isChecked());
    QCOMPARE(commands()->currentText(), itemText);
    QCOMPARE(console->ui->lineEdit_Params->text(), params);
    if (!sub.isEmpty())
        QCOMPARE(console->ui->comboBox_2->currentText(), subText);
}

void tst_Console::saveCancelledOrRefused()
{
    pick(QStringLiteral("radioButton_Exec"), QStringLiteral("21 "));
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);
    {
        // The braces end the first driver before the second one is made, so that each handles only
        // its own dialog.
        ModalDriver driver;
        driver.then(cancelFileDialog());
        console->ui->pbSaveComm->click();
        QVERIFY(driver.finished());
    }
    QCOMPARE(announcements.count(), 0);

    // A folder that is not there: the user is told, nothing is recorded.
    ModalDriver driver;
    driver.then(chooseFile(env->filePath(QStringLiteral("nowhere/cmd.txt"))));
    QString boxTitle, boxText;
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        boxTitle = box->windowTitle();
        boxText = box->text();
        // The box has to be closed by the step itself, or the click on the save button would never
        // return.
        box->buttons().value(0)->click();
        return true;
    });
    console->ui->pbSaveComm->click();
    QVERIFY(driver.finished());
    QCOMPARE(boxTitle, QStringLiteral("Error"));
    // The message begins with the path, so the user sees which file it was that couldn't be
    // written.
    QVERIFY2(boxText.startsWith(env->filePath(QStringLiteral("nowhere/cmd.txt"))), qPrintable(boxText));
    QCOMPARE(announcements.count(), 0);
}

void tst_Console::failedSaveKeepsTheOldCommandFile()
{
    // The command of last week, saved under the name the user types again.
    const QString path = env->filePath(QStringLiteral("cmd21.txt"));
    writeFile(QStringLiteral("cmd21.txt"), "21 05 10 07");
    pick(QStringLiteral("radioButton_Exec"), QStringLiteral("21 "));
    // The new command, 21 06 11, is shorter than the old one and differs from it in each
    // parameter. Neither a partial nor a full overwrite could leave the old bytes as they are
    // expected below.
    console->ui->lineEdit_Params->setText(QStringLiteral("06 11"));
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);

    ModalDriver driver;
    driver.then(chooseFile(path));
    QString boxTitle, boxText;
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        boxTitle = box->windowTitle();
        boxText = box->text();
        box->buttons().value(0)->click();
        return true;
    });
    {
        // A real short write: no file of the process may grow past a byte.
        FileSizeLimit diskFull;
        QVERIFY(diskFull.ok());
        console->ui->pbSaveComm->click();
        QVERIFY(driver.finished());
    }
    QCOMPARE(boxTitle, QStringLiteral("Error"));
    // The path stands on the first line, and there must be something after the line break: the
    // reason for the failure, whose wording depends on the system.
    QVERIFY2(boxText.startsWith(path + QLatin1Char('\n')) && boxText.size() > path.size() + 1, qPrintable(boxText));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("21 05 10 07"));
    // Hidden files are listed too, so a temporary file left beside the old one under a name that
    // begins in the same way would be found.
    QCOMPARE(QDir(env->path()).entryList({QStringLiteral("cmd21*")}, QDir::Files | QDir::Hidden),
             QStringList{"cmd21.txt"});
    QCOMPARE(announcements.count(), 0);
}

void tst_Console::openButtonLoadsWithoutSending()
{
    writeFile(QStringLiteral("state.txt"), "41 07");
    ModalDriver driver;
    QString title;
    driver.then(chooseFile(env->filePath(QStringLiteral("state.txt")), &title));
    QSignalSpy announcements(console, &LanTestInterfeice::signal_lastFileCommand);
    console->ui->pbOpenCommFile->click();
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("Open"));
    QVERIFY(console->ui->radioButton_Interf->isChecked());
    QVERIFY(commands()->currentText().startsWith(QLatin1String("41 ")));
    QCOMPARE(console->ui->lineEdit_Params->text(), QStringLiteral("07"));
    // Opening a file announces its path just as saving does, and the count of 1 is the base for
    // the cancelled choice below.
    QCOMPARE(announcements.count(), 1);
    QVERIFY(link->sent.isEmpty());

    // A cancelled choice loads and records nothing.
    ModalDriver cancel;
    // The dialog is opened a second time on a console that already has a command. Cancelling must
    // leave the parameters and the count of announcements as they were, not clear them.
    cancel.then(cancelFileDialog());
    console->ui->pbOpenCommFile->click();
    QVERIFY(cancel.finished());
    QCOMPARE(announcements.count(), 1);
    QCOMPARE(console->ui->lineEdit_Params->text(), QStringLiteral("07"));
}

// Makes the application object that widgets need and then runs the class. The moc file is included
// below because the classes with Q_OBJECT, LinkStub among them, are defined in this source file
// and not in a header.
QTEST_MAIN(tst_Console)
#include "tst_console.moc"
