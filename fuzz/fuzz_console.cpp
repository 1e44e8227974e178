// The command console's command lists "CMD_*.txt" and its one-line command
// files, read by a console without a window, and the frame it sends for
// what a file selected.
//
// Input: two bytes of command-file length, the command file's bytes, then
// the bytes of the command list (every class's list gets them).
//
// Checked: a list loaded holds exactly the file's items, however often it
// is loaded (the list never grows); a command file that selects a command
// selects an item that begins with its code; the frame sent for it is a
// request of that command with at most 16 data bytes, one for every
// parameter field typed, and is assembled back to itself off the line; a
// list that asks for more, a field that is no byte or an item without a
// code is refused and nothing is sent.
#include "link/frameassembler.h"
#include "link/frameview.h"
#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"

#include "fuzzsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QWidget>

namespace {

const char *const kLists[] = {"CMD_SYS.txt", "CMD_USENS.txt", "CMD_UEXEC.txt", "CMD_UINTERF.txt",
                              "CMD_UTEMPSENS.txt"};

// Stands where the main window stands: the console takes the link's frames
// from its signal.
class FakeMainWindow : public QWidget
{
    Q_OBJECT
signals:
    void signal_RecivePacket(QByteArray frame);
};

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

FakeMainWindow *window = nullptr;
LanTestInterfeice *console = nullptr;
QList<QByteArray> sent;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::startProgram(true);
    // The lists the installation puts beside the program, for the start.
    for (const char *list : kLists)
        QFile::copy(QStringLiteral(TENVARA_SOURCE_DIR "/") + QLatin1String(list), QLatin1String(list));
    window = new FakeMainWindow;
    console = new LanTestInterfeice(window);
    QObject::connect(console, &LanTestInterfeice::signal_SendPacket, [](const QByteArray &frame) { sent.append(frame); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const size_t fileLength = size_t(input.byte()) << 8 | input.byte();
    const QByteArray commandFile = input.bytes(fileLength);
    const QByteArray listBytes = input.rest();
    for (const char *list : kLists)
        writeFile(QLatin1String(list), listBytes);
    writeFile(QStringLiteral("command.txt"), commandFile);
    const QStringList items = ConsoleText::readCommandList(QLatin1String(kLists[0]));
    for (const QString &item : items)
        FUZZ_CHECK(!item.contains(QLatin1String("//")));

    // A class chosen loads its list afresh, each time. The first may be
    // the class on show already, which loads nothing.
    Ui::LanTestInterfeice *ui = console->ui;
    ui->radioButton_Sens->setChecked(true);
    for (QRadioButton *button : {ui->radioButton_SYS, ui->radioButton_Sens, ui->radioButton_SYS}) {
        button->setChecked(true);
        FUZZ_CHECK(ui->comboBox->count() == items.size());
    }
    const int subCommands = ui->comboBox_2->count();

    const bool selected = console->readLastComm(QDir::current().filePath(QStringLiteral("command.txt")));
    FUZZ_CHECK(ui->comboBox->count() == items.size());
    FUZZ_CHECK(ui->comboBox_2->count() == subCommands);
    if (!selected) {
        console->on_pushButton_ClrList_clicked();
        return 0;
    }

    const ConsoleText::CommandFile file = ConsoleText::parseCommandFile(commandFile.left(1025), commandFile.size() > 1025);
    FUZZ_CHECK(file.usable);
    FUZZ_CHECK(file.commandText.size() + file.paramText.size() <= ConsoleText::MaxCommandFileChars);
    quint8 byte = 0;
    FUZZ_CHECK(ConsoleText::readByte(file.commandText, &byte));
    const int code = byte;
    FUZZ_CHECK(ui->comboBox->currentText().startsWith(ConsoleText::searchText(code), Qt::CaseInsensitive));

    // A file of 0x7F that selected a command has its sub-command list on
    // show, whatever case the list and the file write the code in.
    FUZZ_CHECK(code != 0x7F || console->isExtendedCommand());

    sent.clear();
    console->on_pushButton_Send_clicked();
    quint8 command = 0;
    bool refused = !ConsoleText::commandCode(ui->comboBox->currentText(), &command);
    QByteArray expected;
    if (console->isExtendedCommand()) {
        quint8 sub = 0;
        if (ui->comboBox_2->currentIndex() < 0 || !ConsoleText::commandCode(ui->comboBox_2->currentText(), &sub))
            refused = true;
        expected.append(char(sub));
    }
    QList<int> badFields;
    expected.append(ConsoleText::paramBytes(ui->lineEdit_Params->text(), &badFields));
    // Every field typed is one byte sent, or nothing is sent at all.
    if (refused || !badFields.isEmpty() || expected.size() > ConsoleText::MaxDataBytes) {
        FUZZ_CHECK(sent.isEmpty());
    } else {
        FUZZ_CHECK(sent.size() == 1);
        const QByteArray plain = Frame::unescape(sent.first());
        const FrameView request(plain);
        FUZZ_CHECK(quint8(plain.at(0)) == Frame::RequestStart);
        FUZZ_CHECK(request.at(s_num_com_byte) == command);
        FUZZ_CHECK(request.length() == expected.size() + 1);
        FUZZ_CHECK(plain.mid(s_num_com_byte + 1, expected.size()) == expected);
        FUZZ_CHECK(Frame::crc16(plain.constData(), int(plain.size())) == 0);
        FrameAssembler assembler;
        FUZZ_CHECK(!assembler.feed(sent.first(), true).isEmpty());
    }
    sent.clear();
    console->on_pushButton_ClrList_clicked();
    return 0;
}

#include "fuzz_console.moc"
