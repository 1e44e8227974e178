// The monitor's frame dispatch and every decoder behind it, with the
// configuration page's reply handlers, on a monitor without a window or a
// line: a stand-in for the main window echoes what the monitor sends and
// plays the input's frames in.
//
// Input: one byte of switches (sniffer mode, polling shown, alarm memory),
// then steps, each a kind byte and its bytes:
//   kind 0: a request, as its echo: command byte, data count, data;
//   kind 1: a gateway answer with its CRC, read off the line through the
//           frame assembler: header byte, status, data count, data;
//   kind 2: raw bytes handed over as a frame: count, bytes.
//
// Checked: no table of the monitor or of the configuration page ever
// changes its size; the echo of a request makes it the one in flight; an
// answer to it ends it; an answer nobody waits for counts as stray and
// changes nothing else.
#include "devices/sensorsbind.h"
#include "link/frameassembler.h"
#include "link/frameview.h"
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "fuzzsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QStandardItemModel>

#include <memory>

namespace {

class FakeMainWindow : public QObject
{
    Q_OBJECT
public:
    int sent = 0;

    void echo(const QByteArray &frame)
    {
        ++sent;
        emit signal_RecivePacket(frame);
    }
    void receive(const QByteArray &frame) { emit signal_RecivePacket(frame); }

signals:
    void signal_RecivePacket(QByteArray frame);
};

struct TableSize {
    QStandardItemModel *model;
    int rows;
    int columns;
};

QStringList periodTexts()
{
    return {QStringLiteral("10 sec"), QStringLiteral("15 sec"), QStringLiteral("30 sec"),
            QStringLiteral("1 min"), QStringLiteral("5 min"), QStringLiteral("10 min")};
}

void setShown(QCheckBox *box, bool on)
{
    // Shown only: polling's timers never run here.
    const bool blocked = box->blockSignals(true);
    box->setChecked(on);
    box->blockSignals(blocked);
}

// The monitor and its page take a good part of a second to build, far
// longer than an input takes: they are built once for a run of inputs and
// built again after RigInputs of them, so no state lives for long. The
// inputs since the last build are kept, and written beside the fuzzer's
// own report when a run ends in a finding: together they replay it.
constexpr int RigInputs = 256;

struct Rig {
    FakeMainWindow window;
    QWidget pageParent;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<SensorsBind> page;
    QList<TableSize> tables;

    Rig()
    {
        monitor = std::make_unique<Monitor>(QString(), nullptr, &window);
        QObject::connect(monitor.get(), &Monitor::signal_SendPacket, &window, &FakeMainWindow::echo);
        page = std::make_unique<SensorsBind>(monitor.get(), &pageParent, periodTexts(), NetDefaults{});
        monitor->setSensorsBind(page.get());
        for (int k = 0; k < 6; ++k)
            tables.append({monitor->stateModel(k), monitor->stateModel(k)->rowCount(),
                           monitor->stateModel(k)->columnCount()});
        for (int k = 0; k <= 5; ++k)
            tables.append({page->tableModel(k), page->tableModel(k)->rowCount(), page->tableModel(k)->columnCount()});
    }
    ~Rig()
    {
        monitor->setSensorsBind(nullptr);
        monitor.reset();
        page.reset();
    }
};

Rig *rig = nullptr;
int rigUses = 0;
QList<QByteArray> history;

void writeHistory()
{
    FuzzSupport::writeReplay("dispatch", history);
}

void run(Rig &r, FuzzInput &input)
{
    Monitor *monitor = r.monitor.get();
    const quint8 switches = input.byte();
    s_sniffer_mode = switches & 0x01;
    setShown(monitor->ui->checkBox_TimerOn, switches & 0x02);
    if (bool(switches & 0x04) != monitor->ui->checkAlarm->isChecked())
        monitor->ui->checkAlarm->click();

    FrameAssembler assembler;
    while (!input.atEnd()) {
        const quint8 kind = input.byte() % 3;
        QByteArray frame;
        if (kind == 0) {
            const quint8 command = input.byte();
            const QByteArray bytes = input.bytes(input.byte() % (Frame::MaxDataBytes + 1));
            frame = Frame::buildRequest(command, 0, bytes.constData(), int(bytes.size()));
        } else if (kind == 1) {
            const quint8 header[3] = {s_head_byte, input.byte(), 0};
            const quint8 status = input.byte();
            const QByteArray bytes = input.bytes(input.byte() % 127);
            const FuzzSupport::Answer answer = FuzzSupport::makeAnswer(header, status, bytes);
            assembler.reset();
            frame = assembler.feed(answer.line, s_sniffer_mode);
            FUZZ_CHECK(frame == answer.assembled);
        } else {
            frame = input.bytes(input.byte());
        }

        const bool idleBefore = monitor->isLineIdle();
        const int strayBefore = monitor->strayAnswers();
        const int lateBefore = monitor->lateAnswers();
        r.window.receive(frame);

        const quint8 start = frame.isEmpty() ? 0 : quint8(frame.at(0));
        if (start == Frame::RequestStart) {
            FUZZ_CHECK(!monitor->isLineIdle());
            FUZZ_CHECK(monitor->currentRequestCommand() == FrameView(Frame::unescape(frame)).at(s_num_com_byte));
        } else if (start == Frame::AnswerStart) {
            if (idleBefore) {
                FUZZ_CHECK(monitor->strayAnswers() + monitor->lateAnswers() == strayBefore + lateBefore + 1);
                FUZZ_CHECK(monitor->isLineIdle());
            } else if (monitor->lateAnswers() == lateBefore) {
                // Taken as the answer: the request is over.
                FUZZ_CHECK(monitor->isLineIdle());
                FUZZ_CHECK(monitor->strayAnswers() == strayBefore);
            }
        }
        for (const TableSize &table : std::as_const(r.tables)) {
            FUZZ_CHECK(table.model->rowCount() == table.rows);
            FUZZ_CHECK(table.model->columnCount() == table.columns);
        }
        // The event view is not under test; it would only grow.
        monitor->ui->textEdit_msg->clear();
    }
    // Work the decoders put off for later (asks again after a binding
    // attempt) would wait for answers that never come.
    QCoreApplication::removePostedEvents(nullptr);
    QFile::remove(QStringLiteral("log/tableLog.txt"));
    s_sniffer_mode = false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::startProgram(true);
    // The device-type list the installation puts beside the program.
    QFile::copy(QStringLiteral(TENVARA_SOURCE_DIR "/codEP.txt"), QStringLiteral("codEP.txt"));
    FuzzSupport::onFinding(writeHistory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!rig || rigUses == RigInputs) {
        delete rig;
        rig = nullptr;
        QCoreApplication::removePostedEvents(nullptr);
        history.clear();
        rig = new Rig;
        rigUses = 0;
    }
    ++rigUses;
    history.append(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    FuzzInput input(data, size);
    run(*rig, input);
    return 0;
}

#include "fuzz_dispatch.moc"
