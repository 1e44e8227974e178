/*
 * Plays a session of user actions and gateway faults, written as short text steps, against the
 * program's own main window over an emulated gateway, and stops at the first broken rule. A seed
 * is turned into steps by generate; run starts the program, passes a step to perform, calls check,
 * and ends with finalCheck. An empty string means that nothing is wrong, any other text is the
 * violation. The actions work the widgets and note what they asked for (allowed request keys,
 * edited cells, hand-overs), and the checks hold these notes against the gateway's requests and
 * replies, the emulated network and the screen. SessionBoxes answers menus and modal windows from
 * a timer, because they block the step that opened them. Stretches with a late answer or a stalled
 * thread are left unjudged through unclear.
 */
#include "sessiondriver.h"

#include "app/dialog_error.h"
#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/dialog_binding.h"
#include "devices/my_table.h"
#include "devices/parameteredits.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"
#include "journal/log_db.h"
#include "journal/logwidget.h"
#include "monitor/devicetree.h"
#include "monitor/monitor.h"
#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"
#include "ui_logwidget.h"
#include "ui_monitor.h"

#include "filedialog.h"
#include "gatewayfaults.h"
#include "gatewaysession.h"
#include "journalreader.h"
#include "radionetwork.h"
#include "testwaits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <random>

namespace {

namespace Cfg = ConfigColumns;

// The network of every session: two coordinators, three detectors (one of
// them, on channel 9, reports the event bursts), a sounder, a keyfob and a
// temperature sensor.
constexpr int EventChannel = 9;
// Given in start both to the fault injector and to the monitor, so the two sides count the same
// time-out. The checks use it as well to span the time in which a request could be mixed up with
// another.
constexpr int AnswerTimeoutMs = 700;
// Added to the answer time-out it gives the console's busy limit of 700 + 200 = 900 ms, and with
// 400 ms more the quiet time of 1300 ms that awaitCommand asks for.
constexpr int GuardMs = 200;
// The monitor takes this as its wait for a user's command. awaitCommand must outlast it, so its
// own limit is built on top of this value.
constexpr int UserCommandWaitMs = 5000;
// After an action has ended, a poll goes out within the action's own
// waits plus a few seconds: a walk, a queued write and a hand-over each
// wait at most a few answer time-outs per device.
constexpr int PollBoundMs = 20000;
// A record of the writer stays no longer than its tries take: a few
// answer time-outs, or a hand-over's countdown and its asks.
constexpr int QueueBoundMs = 25000;
// A walk, a deletion or a hand-over holds the line no longer than this.
constexpr int HoldBoundMs = 30000;
// The window's thread did not run for this long: the machine is loaded.
constexpr int StallMs = 300;
// Requests per minute at the fastest poll period, with a walk and the
// writer busy: ten polls a second and as many requests of their own.
constexpr int RequestsPerMinuteBound = 2400;
// In kilobytes, the unit of VmRSS: 614400 kB above the figure taken at the end of start, so what
// the program needs to come up is not counted as growth.
constexpr qint64 ResidentGrowthBoundKb = 600 * 1024;

// Written to codEP.txt before the program starts. The four hex digits are the last two arguments
// of RadioNetwork::device in sessionDevices, 0x18 and 0x05 giving x1805; a device of a new type
// there needs its line here. bind picks from the types the program offers.
const char TypeList[] = "Любой\n"
                        "Координатор радиосети;x0101\n"
                        "Извещатель объёмный;x1805\n"
                        "Извещатель дымовой;x1101\n"
                        "Оповещатель;x2101\n"
                        "Брелок четырёхкнопочный;x3101\n"
                        "Датчик температуры;x4101\n";

// Copied from the source directory into the session's own directory, where they have to lie before
// the program is started.
const char *const ListFiles[] = {"CMD_SYS.txt", "CMD_USENS.txt", "CMD_UEXEC.txt", "CMD_UINTERF.txt",
                                 "CMD_UTEMPSENS.txt"};

// Builds the same list at each call. start fills the network from it and waits for these rows, and
// clear uses it to know which cells must turn empty, so a device added here is covered by both.
QList<RadioNetwork::Device> sessionDevices()
{
    QList<RadioNetwork::Device> list;
    list << RadioNetwork::device(0, 1, 1, 0x01, 0x01) << RadioNetwork::device(0, 3, 3, 0x01, 0x01);
    RadioNetwork::Device below = RadioNetwork::device(1, 5, 5, 0x18, 0x05);
    // The two detectors that drag moves start differently: channel 5 has its router set to 1,
    // channel 7 keeps what the factory function gives.
    below.router = 1;
    below.serial = 1005;
    list << below;
    RadioNetwork::Device free = RadioNetwork::device(1, 7, 7, 0x11, 0x01);
    free.serial = 1007;
    list << free;
    RadioNetwork::Device events = RadioNetwork::device(1, EventChannel, 9, 0x11, 0x01);
    events.serial = 1009;
    list << events;
    RadioNetwork::Device sounder = RadioNetwork::device(2, 1, 11, 0x21, 0x01);
    sounder.serial = 1011;
    list << sounder;
    RadioNetwork::Device keyfob = RadioNetwork::device(3, 2, 12, 0x31, 0x01);
    keyfob.serial = 1012;
    list << keyfob;
    RadioNetwork::Device thermometer = RadioNetwork::device(4, 1, 14, 0x41, 0x01);
    thermometer.serial = 1014;
    thermometer.analog = RadioNetwork::bcdWord(21);
    list << thermometer;
    for (RadioNetwork::Device &d : list) {
        // Fills in the serials left at zero, for example 1003 for network address 3. The loop
        // variable is a reference because the list itself has to change.
        if (d.serial == 0)
            d.serial = quint16(1000 + d.networkAddress);
    }
    return list;
}

// The S3 bit a switch column shows, 0 for a column that is no switch.
quint8 switchBit(int k, int column)
{
    switch (column) {
    case Cfg::Coding: return 0x08;
    case Cfg::Identification: return 0x40;
    default: break;
    }
    // The columns below are switches of class 1 alone. Another class gets 0 for the same column
    // number, and checkShown then skips the cell instead of comparing a bit that means something
    // else.
    if (k != 1)
        return 0;
    switch (column) {
    case Cfg::Sensor::IndicationEnable: return 0x80;
    case Cfg::Sensor::SoundIndication: return 0x20;
    case Cfg::Sensor::SoundEnable: return 0x10;
    case Cfg::Sensor::Guard: return 0x01;
    default: return 0;
    }
}

// Takes the VmRSS line of the process status, cuts the six characters of the label and keeps the
// first word: "VmRSS:   123456 kB" gives 123456. Where the file cannot be opened the result is 0,
// and checkLoad then leaves memory growth unjudged.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Two hex digits a byte, in capitals and parted by spaces: the bytes 0x0e 0x05 become "0E 05".
QString spaced(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Puts the command byte in front of its data, so a request in a report reads as one run of bytes.
QString requestText(const EmulatedGateway::Request &r)
{
    return spaced(QByteArray(1, char(r.command)) + r.data);
}

// The lid events of one channel of class 1 in the text log, in order:
// each with its block (stamp line and text line).
struct LidEvent {
    // Both lines joined by a line feed. checkEvents takes this as the identity of an event: two
    // equal changes within one second have equal blocks, since the stamp has no fraction.
    QString block;
    // One of the two lid words without channel and class, in the form in which the journal's
    // signal column is compared.
    QString text;
};

// Looks for a stamp line and takes the line right after it, which must equal the whole text, such
// as "Вскрыт; канал №9; класс №1". Lines that say more or name another channel do not count. A
// file that cannot be opened gives an empty list, which checkEvents reports if lid changes were
// sent.
QList<LidEvent> textLogLidEvents(const QString &path, int channel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Day, month and two-digit year, three spaces, then the time. checkEvents parses the same
    // layout with its own format string, so a change of the log's stamp has to be made in both
    // places.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d$"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    const QString tail = QStringLiteral("; канал №%1; класс №1").arg(channel);
    QList<LidEvent> events;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!stamp.match(lines.at(i)).hasMatch())
            continue;
        const QString &line = lines.at(i + 1);
        for (const char *text : {"Вскрыт", "Закрыт"}) {
            if (line == QString::fromUtf8(text) + tail)
                events << LidEvent{lines.at(i) + QLatin1Char('\n') + line, QString::fromUtf8(text)};
        }
    }
    return events;
}

// Searches the children at any depth by type and object name and gives null if there is no match.
// The names come from the forms: a widget renamed there has to be renamed here, since callers such
// as refresh use the result at once.
template<typename T>
T *named(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// Yes, or whichever of No and Cancel the box has.
void answerBox(QMessageBox *box, bool yes)
{
    // Tried in order: the wanted button, Cancel for a no, the escape button, and last done(0). The
    // box thus gets closed in each case and the event loop it runs can return. A yes to a box
    // without a Yes button falls through to the escape button and so does not confirm anything.
    QAbstractButton *button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
    if (!button && !yes)
        button = box->button(QMessageBox::Cancel);
    if (!button)
        button = box->escapeButton();
    if (button)
        button->click();
    else
        box->done(0);
}

// A file dialog is the step's until the step is done with it.
SessionBoxes::Handler fileStep(ModalDriver::Step step)
{
    // NotMine leaves another window to the clean-up of tick. A file dialog the step has not
    // finished with is claimed as Mine, which keeps tick from closing it and offers it again at
    // the next tick.
    return [step](QWidget *w) {
        if (!qobject_cast<QFileDialog *>(w))
            return SessionBoxes::Take::NotMine;
        return step(w) ? SessionBoxes::Take::Done : SessionBoxes::Take::Mine;
    };
}

// A button of the configuration page itself by its text, not one of the
// bind panel's or of a dialog the page holds.
QPushButton *pageButton(QWidget *page, const QString &text)
{
    for (QPushButton *button : page->findChildren<QPushButton *>()) {
        if (button->text() == text && button->window() == page->window())
            return button;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- boxes

SessionBoxes::SessionBoxes()
{
    // Menus and modal dialogs run an event loop of their own inside the call that opened them. A
    // timer still fires there, so windows can be answered while the step itself is blocked.
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

// Forgets handled widgets that have gone, finds the front window, offers it to the first waiting
// handler or, with none waiting, to the standing one, and closes what nobody took. A handled
// widget stays in m_done while it is visible, so it is not offered a second time during its
// closing.
void SessionBoxes::tick()
{
    // A click made by a handler can open a further box, whose event loop fires this timer again
    // inside the first call. The flag turns such inner ticks away, which is also why a handler
    // that opens a box must leave that click for later, as remove does.
    if (m_busy)
        return;
    // A widget shown again (a menu the table keeps) is a new appearance.
    for (int i = int(m_done.size()) - 1; i >= 0; --i) {
        // Runs backwards so that a removal does not shift the entries still to be looked at. The
        // QPointer of a deleted widget reads as null, and that entry goes too.
        if (!m_done.at(i) || !m_done.at(i)->isVisible())
            m_done.removeAt(i);
    }
    // A menu lies above the modal window it was opened from, so the popup is dealt with first.
    QWidget *w = QApplication::activePopupWidget();
    if (!w)
        w = QApplication::activeModalWidget();
    if (!w || m_done.contains(w))
        return;
    m_busy = true;
    bool done = false;
    bool claimed = false;
    if (!m_handlers.isEmpty()) {
        // Copied, because the handler may run code that changes the list while it is being called.
        // The list is tested again before the removal for the same reason.
        const Handler handler = m_handlers.first();
        const Take take = handler(w);
        done = take == Take::Done;
        claimed = take == Take::Mine;
        if (done && !m_handlers.isEmpty())
            m_handlers.removeFirst();
    }
    // The standing handler has its turn only when no step expects anything; a waiting handler that
    // refused the widget keeps it from being asked.
    if (!done && !claimed && m_handlers.isEmpty() && m_standing) {
        const Take take = m_standing(w);
        done = take == Take::Done;
        claimed = take == Take::Mine;
    }
    // A widget no handler takes within a while was not what the step waits
    // for: it is closed as below, and the step's handler waits on.
    if (claimed) {
        // Not entered in m_done, so the same widget comes back to the handler 10 ms later. In this
        // way bind watches its dialog until the run in it has ended.
        m_busy = false;
        return;
    }
    // The time counts for one widget: when another one comes to the front it starts again.
    if (!done && w != m_seen) {
        m_seen = w;
        m_since.start();
    }
    // With no handler waiting the widget is closed at once; with one waiting it has two seconds to
    // be taken, since it may still turn into what the handler looks for. A Dialog_error does not
    // get that delay.
    const bool unexpected = m_handlers.isEmpty() || (m_since.isValid() && m_since.elapsed() > 2000);
    if (!done && (unexpected || qobject_cast<Dialog_error *>(w))) {
        // Read and closed, as a user closes what he did not expect. A box of
        // the error kind would close itself.
        if (auto *error = qobject_cast<Dialog_error *>(w)) {
            shown << QStringLiteral("error|") + error->text();
            error->done(0);
        } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
            // Title, bar, text. checkHandOvers recognises the report of a failed hand-over by the
            // beginning "Передача устройства|", so this layout must stay as it is.
            shown << box->windowTitle() + QLatin1Char('|') + box->text();
            // The escape button comes first, so a question that no step expected is declined where
            // the box allows it.
            QAbstractButton *button = box->escapeButton();
            if (!button)
                button = box->defaultButton();
            if (!button && !box->buttons().isEmpty())
                button = box->buttons().first();
            if (button)
                button->click();
            else
                box->done(0);
        } else if (auto *menu = qobject_cast<QMenu *>(w)) {
            menu->close();
        } else if (auto *dialog = qobject_cast<QDialog *>(w)) {
            shown << QStringLiteral("dialog|") + QLatin1String(w->metaObject()->className()) + QLatin1Char('|') + w->windowTitle();
            dialog->reject();
        } else {
            w->close();
        }
        qInfo("closed a %s nobody waited for: \"%s\"", w->metaObject()->className(), qPrintable(shown.value(shown.size() - 1)));
        done = true;
    }
    if (done)
        m_done.append(QPointer<QWidget>(w));
    m_busy = false;
}

// ---------------------------------------------------------------- steps

QStringList SessionDriver::generate(quint32 seed)
{
    // The engine's sequence is fixed by the C++ standard, so the seed stands for the session. A
    // pick added, removed or moved below shifts the draws after it, and a known seed then plays
    // other steps.
    std::mt19937 random(seed);
    // Gives 0 to n - 1, so n has to be positive. The remainder is taken by hand because the
    // standard leaves the results of its distributions to the library.
    auto pick = [&random](int n) { return int(random() % quint32(n)); };
    // Between 20 and 40 actions; faults, bursts and devices going away come on top of this number.
    const int actions = 20 + pick(21);
    QStringList steps;
    const char *yesNo[] = {"yes", "no"};
    const char *targets[] = {"poll", "any", "cmd"};
    // Devices out of reach at this point of the script. It keeps a device from being sent away
    // twice and lets "back" name one that is really away.
    QStringList away;
    for (int a = 0; a < actions; ++a) {
        // Faults between the actions, from the same seed.
        while (pick(3) == 0) {
            // The loop goes on with one chance in three, which makes half a draw before an action
            // on average and now and then several in a row.
            switch (pick(10)) {
            case 0: steps << QStringLiteral("fault drop %1").arg(targets[pick(3)]); break;
            case 1: steps << QStringLiteral("fault late-in %1").arg(targets[pick(3)]); break;
            case 2: steps << QStringLiteral("fault late-out %1").arg(targets[pick(3)]); break;
            case 3: {
                const int statuses[] = {1, 3, 5, 7};
                steps << QStringLiteral("fault status %1 %2").arg(statuses[pick(4)]).arg(targets[pick(3)]);
                break;
            }
            case 4: steps << QStringLiteral("fault cut %1").arg(targets[pick(3)]); break;
            case 5:
            // 1 to 24 toggles of the lid. An odd number leaves the lid the other way round, and
            // the next burst goes on from there.
            case 6: steps << QStringLiteral("burst %1").arg(1 + pick(24)); break;
            case 7: {
                // The event detector 1:9 is not in this list, so its lid records are not held up
                // by the detector being away.
                const char *devices[] = {"1:5", "1:7", "2:1", "0:3", "4:1"};
                const QString d = QLatin1String(devices[pick(5)]);
                if (!away.contains(d)) {
                    steps << QStringLiteral("away ") + d;
                    away << d;
                }
                break;
            }
            case 9: steps << QStringLiteral("fault slow %1").arg(targets[pick(3)]); break;
            case 8:
                // The device leaves the list as it is named. With nobody away this draw adds no
                // step.
                if (!away.isEmpty())
                    steps << QStringLiteral("back ") + away.takeAt(pick(int(away.size())));
                break;
            }
        }
        // Numbers listed together weigh an action: an edit has four chances in 27, a drag and a
        // change of tab two each. 22 and 23 have no case and fall to the default, so a refresh has
        // three.
        switch (pick(27)) {
        case 0: steps << QStringLiteral("refresh"); break;
        case 1: steps << QStringLiteral("polling off"); break;
        case 2: steps << QStringLiteral("polling on"); break;
        case 3: {
            // Tenths of a second. The fastest period stands twice and so comes up in half of the
            // draws.
            const int periods[] = {1, 1, 2, 5};
            steps << QStringLiteral("period %1").arg(periods[pick(4)]);
            break;
        }
        case 4:
        case 5:
        case 24:
        case 25: {
            // A switch of a detector, a coordinator or the sounder.
            const int devices[][2] = {{1, 5}, {1, 7}, {0, 3}, {2, 1}};
            const int *d = devices[pick(4)];
            int column = pick(2) ? Cfg::Coding : Cfg::Identification;
            // Half of the detector edits take one of four column numbers that follow on from
            // IndicationEnable, so the order of that enumeration matters here.
            if (d[0] == 1 && pick(2))
                column = Cfg::Sensor::IndicationEnable + pick(4);
            // The words are class and channel, column, value and button. Three edits in four are
            // sent off with "set", the rest are cancelled.
            steps << QStringLiteral("edit %1:%2 %3 %4 %5")
                         .arg(d[0])
                         .arg(d[1])
                         .arg(column)
                         .arg(pick(2) ? QStringLiteral("on") : QStringLiteral("off"))
                         .arg(pick(4) ? QStringLiteral("set") : QStringLiteral("cancel"));
            break;
        }
        case 6: steps << QStringLiteral("clear-stack"); break;
        case 7: {
            const int classes[] = {1, 2, 3};
            // Two runs in three are waited for, the third is cancelled as soon as its dialog is
            // seen.
            steps << QStringLiteral("bind %1 %2").arg(classes[pick(3)]).arg(pick(3) ? "wait" : "cancel");
            break;
        }
        case 8: steps << QStringLiteral("tree-load"); break;
        case 9:
        case 26: {
            const int channels[] = {5, 7};
            const int coordinators[] = {1, 3};
            steps << QStringLiteral("drag %1 %2 %3").arg(channels[pick(2)]).arg(coordinators[pick(2)]).arg(yesNo[pick(2)]);
            break;
        }
        case 10: {
            const char *devices[] = {"1:5", "1:7", "2:1", "3:2", "0:3"};
            steps << QStringLiteral("delete %1 %2").arg(devices[pick(5)], yesNo[pick(2)]);
            break;
        }
        case 11: steps << QStringLiteral("save-config"); break;
        case 12: steps << QStringLiteral("open-config"); break;
        case 13: {
            const char *filters[] = {"-", "1", "1,2", "0,4"};
            // The dash stands for a filter without classes. An empty word could not be used,
            // because perform drops empty parts when it splits the step.
            steps << QStringLiteral("journal %1").arg(filters[pick(4)]);
            break;
        }
        // Network 1 to 9 and letter 1 to 4; half of the dialogs are declined.
        case 14: steps << QStringLiteral("network %1 %2 %3").arg(1 + pick(9)).arg(1 + pick(4)).arg(yesNo[pick(2)]); break;
        case 15: steps << QStringLiteral("serial"); break;
        case 16:
            // A clear empties the network: rarely, and mostly declined.
            steps << QStringLiteral("clear %1").arg(pick(4) == 0 ? "yes" : "no");
            break;
        case 17: steps << QStringLiteral("restart"); break;
        case 18: steps << QStringLiteral("console"); break;
        case 19:
        case 20: steps << QStringLiteral("tab %1").arg(pick(3)); break;
        case 21: steps << QStringLiteral("port-pull"); break;
        default: steps << QStringLiteral("refresh"); break;
        }
    }
    return steps;
}

SessionDriver::SessionDriver() = default;

// The order matters: the fault injector was given pointers to the session's gateway and to the
// network and has to go before both.
SessionDriver::~SessionDriver()
{
    m_boxes.reset();
    m_faults.reset();
    m_session.reset();
    m_network.reset();
}

// Goes through the session's window, so neither this nor page may be called before start has
// brought the session up.
Monitor *SessionDriver::monitor() const
{
    return m_session->window->monitorPage();
}

SensorsBind *SessionDriver::page() const
{
    return m_session->window->configurationPage();
}

// Tests the condition first, so one that already holds returns without running the event loop.
// Otherwise it runs the loop in slices of 20 ms, in which the monitor, the timers and SessionBoxes
// go on working. False means that the time ran out; many callers ignore it and judge the state
// they find afterwards.
bool SessionDriver::waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Rows count from zero and channels from one, so callers pass channel - 1.
QString SessionDriver::cellText(int k, int row, int column) const
{
    return TableCells::text(const_cast<SessionDriver *>(this)->page()->tableModel(k), row, column);
}

// Builds the network and its devices, the files and the fault injector before the program is
// started, because its first walk already reads them. Then it hands over the shortened times,
// waits for that walk to fill the tables, and takes the starting values the checks compare with.
// False at any point makes run give up.
bool SessionDriver::start()
{
    m_network = std::make_unique<RadioNetwork>();
    m_network->setNetworkParameters(2, 1, 0x52);
    m_network->setHandOverSteps(1, 10);
    m_session = std::make_unique<GatewaySession>();
    if (!m_session->gatewayOk)
        return false;
    QFile types(m_session->env.filePath(QStringLiteral("codEP.txt")));
    if (!types.open(QIODevice::WriteOnly))
        return false;
    types.write(QByteArray(TypeList));
    types.close();
    for (const char *name : ListFiles)
        QFile::copy(QStringLiteral(TENVARA_SOURCE_DIR "/") + QLatin1String(name), m_session->env.filePath(QLatin1String(name)));
    for (const RadioNetwork::Device &d : sessionDevices()) {
        if (!m_network->addDevice(d))
            return false;
    }
    m_faults = std::make_unique<GatewayFaults>(&m_session->gateway, m_network.get());
    m_faults->setTimings(AnswerTimeoutMs, GuardMs);
    // Requests, queued records and the load are timed by this clock. Replies, stalls, edits and
    // hand-overs use the clock of m_faults, and a value of one is not to be compared with a value
    // of the other.
    m_clock.start();
    // Connected before the program starts, so checkLoad counts the requests of the first walk as
    // well.
    QObject::connect(&m_session->gateway, &EmulatedGateway::requestReceived, &m_session->gateway,
                     [this](const EmulatedGateway::Request &) { m_requestTimes.append(m_clock.elapsed()); });
    if (!m_session->start())
        return false;
    MainWindow *window = m_session->window.get();
    Monitor *m = monitor();
    // The same figures as given to setTimings above. If they differed, an answer meant to come
    // inside the guard could land outside it, and the step would test something else than it says.
    m->answerTimeoutMs = AnswerTimeoutMs;
    m->lateAnswerGuardMs = GuardMs;
    m->settingsIntervalMs = 100;
    m->userCommandWaitMs = UserCommandWaitMs;
    window->setErrorBoxSeconds(1);
    window->consolePage()->lineBusyLimitMs = AnswerTimeoutMs + GuardMs;
    // Every request the program sends is echoed here before it is written.
    QObject::connect(window, &MainWindow::signal_RecivePacket, window, [this](const QByteArray &frame) {
        // The signal may carry other frames too; those beginning with 0xC1 are passed on as sent
        // requests. The test for an empty frame has to come before the look at its first byte.
        if (!frame.isEmpty() && quint8(frame.at(0)) == 0xC1)
            m_faults->requestSent(frame);
    });
    // Messages without a box are left out, since the checks take m_told for what the user has
    // really been shown.
    QObject::connect(m, &Monitor::errMess, window, [this](const QString &text, bool showBox) {
        if (showBox)
            m_told << text;
    });
    if (qEnvironmentVariableIsSet("SESSION_DEBUG")) {
        QObject::connect(window, &MainWindow::signal_RecivePacket, window, [this](const QByteArray &frame) {
            qInfo("line at %lld ms: %s (monitor waits for %02x, polling %d)", m_faults->clock(),
                  qPrintable(spaced(frame.left(16))), monitor()->currentRequestCommand(), monitor()->isPolling());
        });
    }
    window->resize(1200, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    // By the split in keyOf, 0x95 is operation 0x15 of class 4, the highest class in this network.
    // Waiting for it first keeps the test below from passing before the walk has got that far.
    if (!waitUntil([this] { return !m_session->requestsOf(0x95).isEmpty(); }, ConditionWaitMs))
        return false;
    if (!waitUntil([m] { return m->isExchangeAllowed(); }, ConditionWaitMs))
        return false;
    // The walk of the start has read every device: the rows the user edits
    // are there.
    const bool read = waitUntil(
        [this] {
            for (const RadioNetwork::Device &d : sessionDevices()) {
                // Class 3 has its coding in another column than the other classes, so the row
                // would be judged by the wrong cell without this choice.
                const int coding = d.deviceClass == 3 ? int(Cfg::Interface::Coding) : int(Cfg::Coding);
                if (cellText(d.deviceClass, d.channel - 1, Cfg::Address).isEmpty()
                    || cellText(d.deviceClass, d.channel - 1, coding).isEmpty())
                    return false;
            }
            return true;
        },
        ConditionWaitMs);
    if (!read)
        return false;
    // The fastest poll period, as a user sets it.
    period(1);
    m_boxes = std::make_unique<SessionBoxes>();
    // On a loaded machine the window's thread may not run for a while: an
    // answer that came in time then waits unread past its time-out, and the
    // program rightly gives it up. Such stretches are noted, and what falls
    // in them is not judged, as with a late answer.
    m_lastTickMs = m_faults->clock();
    m_stallWatch = std::make_unique<QTimer>();
    m_stallWatch->setInterval(20);
    QObject::connect(m_stallWatch.get(), &QTimer::timeout, m_stallWatch.get(), [this] {
        // The timer is due each 20 ms, so a longer gap means the event loop did not run. Ticks at
        // 4000 and 4450 ms note the stretch 4000 to 4450, which unclear then matches against the
        // time of a request.
        const qint64 now = m_faults->clock();
        if (now - m_lastTickMs > StallMs)
            m_stalls.append({m_lastTickMs, now});
        m_lastTickMs = now;
    });
    m_stallWatch->start();
    // The requests of the start are passed over: no step allowed them, and checkLine would report
    // them as unasked.
    m_scanned = int(m_session->gateway.requests().size());
    // What the panel shows now is the first "before" for checkShown, which accepts an unchanged
    // panel.
    m_panelNet = named<QLabel>(window, "numnet")->text();
    m_panelLit = named<QLabel>(window, "numlit")->text();
    m_rssAtStart = residentKb();
    return true;
}

// Returns the first violation or an empty string. The summary of requests, faults and messages is
// logged in both cases once the program has come up, so a failed run can be read from its log.
QString SessionDriver::run(const QStringList &steps)
{
    m_stepsDone = 0;
    m_actionsDone = 0;
    if (!start()) {
        if (m_session)
            m_session->tellStartFailure("the session's start");
        return QStringLiteral("start: the program did not come up over the emulated gateway");
    }
    QString violation;
    for (int i = 0; i < steps.size() && violation.isEmpty(); ++i) {
        qInfo("step %d at %.1f s: %s", i + 1, m_clock.elapsed() / 1000.0, qPrintable(steps.at(i)));
        violation = perform(steps.at(i));
        // Set before the checks, so the step that broke a rule is included in the count. The steps
        // after it are not played.
        m_stepsDone = i + 1;
        if (violation.isEmpty())
            violation = check(i);
    }
    if (violation.isEmpty())
        violation = finalCheck();
    m_requestsSeen = int(m_session->gateway.requests().size());
    // What the session did on the line and showed, for the log of the run.
    QMap<QString, int> kinds;
    for (int i = 0; i < m_requestsSeen; ++i) {
        // Counted by the first part of the key, "W:1:5:08" under W. A request without a key is a
        // poll if its command is 0x69, else it counts as a read.
        const QString key = requestKey(i);
        const quint8 command = m_session->gateway.requests().at(i).command;
        kinds[key.isEmpty() ? (command == 0x69 ? QStringLiteral("poll") : QStringLiteral("read")) : key.section(QLatin1Char(':'), 0, 0)] += 1;
    }
    QStringList counts;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        counts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    int faulted = 0;
    for (const GatewayFaults::Reply &r : m_faults->replies())
        faulted += r.faulted ? 1 : 0;
    qInfo("session: %.0f s, %d requests (%s), at most %lld a minute, %d answers faulted, %lld records sent, %lld messages "
          "told, %lld boxes, rss %lld MB",
          m_clock.elapsed() / 1000.0, m_requestsSeen, qPrintable(counts.join(QStringLiteral(", "))), m_ratePeak, faulted, qlonglong(m_faults->sentRecords().size()),
          qlonglong(m_told.size()), qlonglong(m_boxes ? m_boxes->shown.size() : 0), m_rssPeak / 1024);
    qInfo("monitor: %d late answers, %d stray answers dropped; the window's thread stalled %lld times", monitor()->lateAnswers(),
          monitor()->strayAnswers(), qlonglong(m_stalls.size()));
    if (qEnvironmentVariableIsSet("SESSION_DEBUG")) {
        for (const QString &box : m_boxes->shown)
            qInfo("box: %s", qPrintable(box));
        for (qint64 at : m_faults->lateWritten())
            qInfo("late answer written at %lld ms", at);
        const QList<GatewayFaults::Reply> &replies = m_faults->replies();
        // The last 40 replies, the ones nearest to a violation; with fewer the loop starts at 0.
        for (qsizetype i = qMax<qsizetype>(0, replies.size() - 40); i < replies.size(); ++i)
            qInfo("at %lld ms: %s -> %s%s", replies.at(i).atMs, qPrintable(requestText(replies.at(i).request)),
                  qPrintable(QString::number(replies.at(i).status, 16)), replies.at(i).faulted ? " (fault)" : "");
    }
    for (const QString &text : m_told)
        qInfo("told: %s", qPrintable(text));
    // Stopped after the summary, which still reads the boxes. Actions and checks use m_boxes, so
    // none of them may be called once run has returned.
    m_stallWatch.reset();
    m_boxes.reset();
    return violation;
}

// ---------------------------------------------------------------- perform

QString SessionDriver::perform(const QString &step)
{
    // The first word picks the step and the others are its arguments; a word that is not there
    // reads as empty and as the number 0. Faults, bursts, away and back prepare what later actions
    // meet and return before the action count. A verb nobody knows gives a "replay:" text, which
    // ends the run like a violation.
    const QStringList w = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = w.value(0);
    auto device = [](const QString &text, int *k, int *channel) {
        *k = text.section(QLatin1Char(':'), 0, 0).toInt();
        *channel = text.section(QLatin1Char(':'), 1, 1).toInt();
    };
    if (verb == QLatin1String("fault")) {
        GatewayFaults::Fault fault;
        const QString kind = w.value(1);
        QString target = w.value(2);
        if (kind == QLatin1String("drop"))
            fault.kind = GatewayFaults::Kind::Drop;
        else if (kind == QLatin1String("late-in"))
            fault.kind = GatewayFaults::Kind::LateInsideGuard;
        else if (kind == QLatin1String("late-out"))
            fault.kind = GatewayFaults::Kind::LateAfterGuard;
        else if (kind == QLatin1String("cut"))
            fault.kind = GatewayFaults::Kind::CutShort;
        else if (kind == QLatin1String("slow"))
            fault.kind = GatewayFaults::Kind::Slow;
        else if (kind == QLatin1String("status")) {
            // This form has one word more: in "fault status 3 poll" the number is word 2 and the
            // target word 3.
            fault.kind = GatewayFaults::Kind::Status;
            fault.status = quint8(w.value(2).toInt());
            target = w.value(3);
        } else
            return QStringLiteral("replay: unknown step \"%1\"").arg(step);
        // A word other than "poll" and "cmd", or none, stands for any request.
        fault.target = target == QLatin1String("poll") ? GatewayFaults::Target::Poll
                       : target == QLatin1String("cmd") ? GatewayFaults::Target::Command
                                                        : GatewayFaults::Target::Any;
        // Arming sends nothing itself. The fault strikes at a fitting request of a later action or
        // poll.
        m_faults->arm(fault);
        return QString();
    }
    if (verb == QLatin1String("burst")) {
        const int n = w.value(1).toInt();
        // Flips the lid bit n times, so that the state changes with each call: three flips from
        // closed give open, closed, open. checkEvents looks for these changes in the log in the
        // same order.
        for (int i = 0; i < n; ++i)
            m_network->updateState(1, EventChannel, [](RadioNetwork::State &s) { s.s2 ^= RadioNetwork::S2LidOpen; });
        return QString();
    }
    if (verb == QLatin1String("away") || verb == QLatin1String("back")) {
        int k = 0, channel = 0;
        device(w.value(1), &k, &channel);
        m_faults->setAway(k, channel, verb == QLatin1String("away"));
        return QString();
    }

    // Counted before the branches, since each of them returns; an unknown verb takes its count
    // back at the end.
    ++m_actionsDone;
    if (verb == QLatin1String("refresh"))
        return refresh();
    if (verb == QLatin1String("polling"))
        return polling(w.value(1) == QLatin1String("on"));
    if (verb == QLatin1String("period"))
        return period(w.value(1).toInt());
    if (verb == QLatin1String("edit")) {
        int k = 0, channel = 0;
        device(w.value(1), &k, &channel);
        const QString value = w.value(3) == QLatin1String("on") ? ParameterEdits::onText() : ParameterEdits::offText();
        return edit(k, channel, w.value(2).toInt(), value, w.value(4) == QLatin1String("set"));
    }
    if (verb == QLatin1String("clear-stack"))
        return clearStack();
    if (verb == QLatin1String("bind"))
        return bind(w.value(1).toInt(), w.value(2) == QLatin1String("cancel"));
    if (verb == QLatin1String("tree-load"))
        return treeLoad();
    if (verb == QLatin1String("drag"))
        return drag(w.value(1).toInt(), w.value(2).toInt(), w.value(3) == QLatin1String("yes"));
    if (verb == QLatin1String("delete")) {
        int k = 0, channel = 0;
        device(w.value(1), &k, &channel);
        return remove(k, channel, w.value(2) == QLatin1String("yes"));
    }
    if (verb == QLatin1String("save-config"))
        return saveConfig();
    if (verb == QLatin1String("open-config"))
        return openConfig();
    if (verb == QLatin1String("journal"))
        return journal(w.value(1));
    if (verb == QLatin1String("network"))
        return network(w.value(1).toInt(), w.value(2).toInt(), w.value(3) == QLatin1String("yes"));
    if (verb == QLatin1String("serial"))
        return serial();
    if (verb == QLatin1String("clear"))
        return clear(w.value(1) == QLatin1String("yes"));
    if (verb == QLatin1String("restart"))
        return restart();
    if (verb == QLatin1String("console"))
        return console();
    if (verb == QLatin1String("tab"))
        return tab(w.value(1).toInt());
    if (verb == QLatin1String("port-pull"))
        return portPull();
    --m_actionsDone;
    return QStringLiteral("replay: unknown step \"%1\"").arg(step);
}

// Clicks the tabs as a user does and leaves a tab alone that is already in front. The outer page
// has to come first, or the inner bar would be clicked while hidden. The events are run at the end
// so that the page is laid out before callers ask for cell positions. For the tables the tab index
// equals the device class.
void SessionDriver::showPage(int configTab)
{
    auto *tabs = named<QTabWidget>(m_session->window.get(), "tabWidget_main");
    QWidget *configuration = named<QWidget>(m_session->window.get(), "tab_sensorsbind");
    const int index = tabs->indexOf(configuration);
    if (index >= 0 && tabs->currentIndex() != index)
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    auto *inner = named<QTabWidget>(page(), "tabWidget");
    if (inner->currentIndex() != configTab)
        QTest::mouseClick(inner->tabBar(), Qt::LeftButton, {}, inner->tabBar()->tabRect(configTab).center());
    QCoreApplication::processEvents();
}

// Only sets the refresh off. Whether polling goes on and the line comes free again is judged by
// check after the step, as with the other actions that return at once.
QString SessionDriver::refresh()
{
    named<QAction>(m_session->window.get(), "action_refresh")->trigger();
    return QString();
}

// Clicks near the left edge, where the indicator is. If that did not reach the box, click()
// switches it; since click() toggles, the state has to be tested again before it.
QString SessionDriver::polling(bool on)
{
    QCheckBox *box = monitor()->ui->checkBox_TimerOn;
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    if (box->isChecked() != on)
        box->click();
    return QString();
}

// Selecting the old value makes the typed digits replace it instead of joining it, and Return
// commits the entry. The unit is a tenth of a second, so 1 means 100 ms.
QString SessionDriver::period(int tenths)
{
    QSpinBox *spin = monitor()->ui->spinBox_100ms;
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(tenths));
    QTest::keyClick(spin, Qt::Key_Return);
    return QString();
}

// Opens the cell's editor, picks the value and commits it, which leaves the change pending on the
// page. Then it presses the button that sends the pending changes, or the one that drops them. For
// a "set" the expected requests and the edited cells are noted for checkLine and checkShown.
QString SessionDriver::edit(int k, int channel, int column, const QString &value, bool set)
{
    showPage(k);
    My_table *view = page()->tableView(k);
    const QModelIndex index = page()->tableModel(k)->index(channel - 1, column);
    const QString before = cellText(k, channel - 1, column);
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
    QCoreApplication::processEvents();
    QComboBox *editor = nullptr;
    // Editors are children of the viewport, and one just closed may linger there hidden until it
    // is deleted, so the visible one is taken.
    for (QComboBox *box : view->viewport()->findChildren<QComboBox *>()) {
        if (box->isVisible())
            editor = box;
    }
    if (qEnvironmentVariableIsSet("SESSION_DEBUG"))
        qInfo("edit: cell \"%s\", editor %p, tab %d, visible %d", qPrintable(before), static_cast<void *>(editor),
              named<QTabWidget>(page(), "tabWidget")->currentIndex(), view->isVisible());
    // A cell that offers no list leaves nothing to choose. The button is still tried, for changes
    // pending from before.
    if (editor) {
        const int item = editor->findText(value);
        // An item that is already current is not set again; Return then just closes the editor.
        if (item >= 0 && item != editor->currentIndex())
            editor->setCurrentIndex(item);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    if (set) {
        // Read before the click, because the click hands the pending records to the writer. They
        // must also be allowed by then, or checkLine could meet a request that nobody asked for.
        // The loop covers what is pending on the page, not just the cell edited here.
        for (const CommandRecord &r : page()->pendingEdits()) {
            EmulatedGateway::Request asked;
            asked.command = quint8(r.command);
            // Rebuilds the request as the gateway will see it, so keyOf gives the same key for
            // both, for example "W:1:5:08" for operation 0x08 on channel 5 of class 1.
            asked.data = QByteArray(reinterpret_cast<const char *>(r.payload.data()), r.length);
            allow(keyOf(asked));
            // Notes the text the cell shows now as the value to hold the device to. Records
            // without a cell are allowed but have nothing on screen to compare.
            if (r.cell.isValid())
                m_edited.append(EditedCell{r.deviceClass, r.cell.row(), r.cell.column(),
                                           cellText(r.deviceClass, r.cell.row(), r.cell.column()), m_faults->clock()});
        }
        QPushButton *button = pageButton(page(), QStringLiteral("Установить"));
        if (button && button->isEnabled())
            button->click();
    } else {
        // Nothing is allowed on this path. A write that goes out all the same is reported by
        // checkLine, unless an earlier step allowed the same key.
        QPushButton *button = pageButton(page(), QStringLiteral("Отмена"));
        if (button && button->isEnabled())
            button->click();
    }
    Q_UNUSED(before)
    return QString();
}

QString SessionDriver::clearStack()
{
    showPage(DeviceClass::Sensor);
    auto *button = named<QPushButton>(page(), "pshBt_clrStack");
    if (!button || !button->isEnabled())
        return QString();
    // The user drops what the writer still holds, a hand-over among it: one
    // he dropped ends without the gateway's word and without a message, the
    // device left where the tree shows it.
    QSet<int> dropped;
    // Collected before the click, while the queue still holds the records. A hand-over key reads
    // "H:1:5", and its third part, here 5, is the channel.
    for (const CommandRecord &r : monitor()->queuedSettings()) {
        EmulatedGateway::Request asked;
        asked.command = quint8(r.command);
        asked.data = QByteArray(reinterpret_cast<const char *>(r.payload.data()), r.length);
        const QString key = keyOf(asked);
        if (key.startsWith(QLatin1String("H:")))
            dropped.insert(key.section(QLatin1Char(':'), 2, 2).toInt());
    }
    button->click();
    // Taken out of the list, as checkHandOvers would otherwise ask for a confirmation or a message
    // that is not due.
    m_handOvers.erase(std::remove_if(m_handOvers.begin(), m_handOvers.end(),
                                     [&dropped](const HandOver &h) { return dropped.contains(h.channel); }),
                      m_handOvers.end());
    return QString();
}

QString SessionDriver::bind(int k, bool cancel)
{
    // Offers a new device in the emulated network, presses the page's bind button and lets a
    // handler see the dialog through, up to its end or straight to its cancelling.
    showPage(k);
    // Offered on a free channel; the gateway asks once more before it binds.
    RadioNetwork::Device d = RadioNetwork::device(k, 0, 0, quint8((k << 4) | 1), 0x01);
    m_network->offerBinding(d, 1);
    sensors *panel = page()->bindPanel();
    auto *types = named<QComboBox>(panel, "comboBox_TypeDev");
    if (types->count() > 0)
        types->setCurrentIndex(0);
    // The channel the program will bind to is not known beforehand, so writes to whichever channel
    // of the class are allowed; checkLine understands the star.
    allow(QStringLiteral("W:%1:*").arg(k));
    // Shared, because the handler is copied into two places and may be called after this method
    // has returned. The copies have to use one and the same timer.
    auto opened = std::make_shared<QElapsedTimer>();
    const SessionBoxes::Handler handler = [cancel, opened](QWidget *w) {
        auto *dialog = qobject_cast<Dialog_binding *>(w);
        if (!dialog)
            return SessionBoxes::Take::NotMine;
        if (!opened->isValid())
            opened->start();
        if (cancel) {
            named<QPushButton>(dialog, "pushButton")->click();
            return SessionBoxes::Take::Done;
        }
        // Waits for the run to end and closes the dialog then; a user who
        // has waited long enough closes it before.
        const bool ended = named<QProgressBar>(dialog, "progressBar")->value() >= 100
                           || named<QLabel>(dialog, "label_curr")->text().contains(QStringLiteral("Ошибка"));
        // Ten seconds from the first sight of the dialog, after which it is closed even with the
        // run still going on.
        if (ended || opened->elapsed() > 10000) {
            named<QPushButton>(dialog, "pushButton")->click();
            return SessionBoxes::Take::Done;
        }
        return SessionBoxes::Take::Mine;
    };
    m_boxes->expect(handler);
    // Registered a second time as the standing handler: tick turns to it when no expectation is
    // left, so a dialog that comes up late or again is still seen to.
    m_boxes->standBy(handler);
    auto *button = named<QPushButton>(panel, "pushButton_Bind");
    if (button->isEnabled() && button->isVisible())
        button->click();
    // With polling off the run is put off until the next poll: the user
    // waits for the dialog to come up. The run may end without the step's
    // help (the dialog closes itself).
    waitUntil([this, panel] { return m_boxes->expectationsMet() || panel->bindDialog(); }, 3000);
    // The wait before this one gives the dialog three seconds to appear, this one waits until it
    // is dealt with or gone. The last makes sure it is closed, since an open modal dialog would
    // take the clicks of the next step.
    waitUntil([this, panel] { return m_boxes->expectationsMet() || !panel->bindDialog(); }, ConditionWaitMs);
    m_boxes->dropExpectations();
    waitUntil([panel] { return !panel->bindDialog(); }, ConditionWaitMs);
    return QString();
}

// The end of the build is waited for here, because check looks at the line and at polling but not
// at the tree.
QString SessionDriver::treeLoad()
{
    showPage(ConfigTab::DeviceTree);
    named<QPushButton>(page(), "pushButton_treeLoad")->click();
    if (!waitUntil([this] { return monitor()->isTreeIdle(); }, ConditionWaitMs))
        return QStringLiteral("tree: the build never ended");
    return QString();
}

// Finds the detector and the coordinator in the tree, sets up the answer to the question and drops
// one on the other. The hand-over itself runs on after the step, so it is only noted here, and
// checkHandOvers judges it once it has ended.
QString SessionDriver::drag(int channel, int coordinator, bool yes)
{
    showPage(ConfigTab::DeviceTree);
    // While a hand-over is shown the tree is hidden: there is nothing to
    // drag from or drop on.
    if (page()->isHandOverShown())
        return QString();
    DragDropModel *tree = monitor()->treeModel();
    // Searches depth first by the channel in column 1 and the class in column 2. Both are needed:
    // coordinator 1 and the sounder on channel 1 differ in class alone. An invalid index means not
    // found; the std::function is there so that the lambda can call itself.
    std::function<QModelIndex(int, int, const QModelIndex &)> find = [&](int k, int ch, const QModelIndex &parent) {
        for (int r = 0; r < tree->rowCount(parent); ++r) {
            const QModelIndex index = tree->index(r, 0, parent);
            if (index.siblingAtColumn(1).data().toInt() == ch && index.siblingAtColumn(2).data().toInt() == k)
                return index;
            const QModelIndex below = find(k, ch, index);
            if (below.isValid())
                return below;
        }
        return QModelIndex();
    };
    const QModelIndex row = find(1, channel, QModelIndex());
    const QModelIndex target = find(0, coordinator, QModelIndex());
    // One of the two may have been deleted or cleared by an earlier step, or the tree may not show
    // it; there is nothing to drag then.
    if (!row.isValid() || !target.isValid())
        return QString();
    // mimeData returns an object the caller owns, and dropMimeData further down does not take it
    // over, so it is held here to the end of the step.
    std::unique_ptr<QMimeData> data(tree->mimeData({row, row.siblingAtColumn(1), row.siblingAtColumn(2)}));
    if (!data)
        return QString();
    QString asked;
    bool answered = false;
    // The question only: a hand-over that fails meanwhile tells it in a box
    // of the same title, which is the program's report, not this step's.
    m_boxes->expect(SessionBoxes::step([yes, &asked, &answered](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || box->windowTitle() != QStringLiteral("Передача устройства")
            || (box->text() != QStringLiteral("Передать устройство?")
                && box->text() != QStringLiteral("Забрать устройство?")))
            return false;
        asked = box->text();
        answerBox(box, yes);
        answered = true;
        return true;
    }));
    if (yes) {
        // A hand-over may be addressed to class 1 or, through command 0x7F, to class 0. In both
        // forms keyOf finds the channel in the second argument, so both keys are allowed for it.
        allow(QStringLiteral("H:1:%1").arg(channel));
        allow(QStringLiteral("H:0:%1").arg(channel));
    }
    // Taken before the drop: the numbers of boxes and replies mark where this hand-over's own
    // begin, and the time opens the stretch that must be free of late answers and stalls.
    const HandOver handOver{channel, coordinator, int(m_boxes->shown.size()), int(m_faults->replies().size()),
                            m_faults->clock()};
    auto *view = named<QTreeView>(page(), "treeView");
    if (QGuiApplication::platformName() == QLatin1String("minimal") && view && view->isVisible()) {
        // The mouse pressed on the row, moved with Shift held and released on
        // the coordinator, through the platform's own drag loop ("offscreen"
        // ends every drag at once without a drop).
        view->expandAll();
        // The rows need their final places before visualRect is asked for the start and the end of
        // the drag.
        QCoreApplication::processEvents();
        QWidget *viewport = view->viewport();
        const QPoint start = view->visualRect(row).center();
        const QPoint end = view->visualRect(target).center();
        const auto keys = Qt::KeyboardModifiers(Qt::ShiftModifier);
        auto move = [viewport, keys](const QPoint &pos) {
            // A move has no button of its own but reports the held ones, hence NoButton and then
            // LeftButton. The release below has them the other way round.
            QMouseEvent event(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &event);
        };
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
        move(start + QPoint(0, 2));
        // The drag loop runs inside the next move: its moves and its
        // release come from there.
        QTimer::singleShot(0, viewport, [viewport, end, keys, move] {
            move(end + QPoint(0, 1));
            move(end);
            QMouseEvent release(QEvent::MouseButtonRelease, end, viewport->mapToGlobal(end), Qt::LeftButton,
                                Qt::NoButton, keys);
            QApplication::sendEvent(viewport, &release);
        });
        // Four times the distance at which Qt takes a pressed move for a drag. This call blocks in
        // the drag loop, so the timer above has to be set before it; it returns after the release.
        move(start + QPoint(0, 4 * QApplication::startDragDistance()));
    } else {
        // A user's drop, as the view hands it to the model.
        tree->dropMimeData(data.get(), Qt::CopyAction, -1, -1, target);
    }
    waitUntil([&answered] { return answered; }, 2000);
    // The handler holds references to variables of this call, so it has to be withdrawn before
    // they go out of scope.
    m_boxes->dropExpectations();
    // Without an answered question no hand-over was started, for the model may refuse the drop
    // without asking.
    if (yes && answered)
        m_handOvers.append(handOver);
    return QString();
}

// Compares the last answer to a hand-over with the boxes shown since the drag. A confirmed one
// must not have been reported as failed, an unconfirmed one must have been. Nothing is judged
// while a record with command 0x1A or 0x1B is queued or the page still shows one.
QString SessionDriver::checkHandOvers()
{
    // Still under way: judged at a later step.
    bool queued = false;
    for (const CommandRecord &r : monitor()->queuedSettings())
        queued = queued || r.command == 0x1A || r.command == 0x1B;
    if (m_handOvers.isEmpty() || page()->isHandOverShown() || queued)
        return QString();
    // Copied and cleared first, so a hand-over is judged once, also when the loop skips it or
    // returns early.
    const QList<HandOver> ended = m_handOvers;
    m_handOvers.clear();
    for (const HandOver &h : ended) {
        // A device that is no longer in the network leaves nothing to compare, and a late answer
        // or a stall since the drag makes the outcome uncertain.
        if (!m_network->find(1, h.channel) || unclear(h.atMs, m_faults->clock()))
            continue;
        const GatewayFaults::Reply *last = nullptr;
        const QList<GatewayFaults::Reply> &replies = m_faults->replies();
        for (int i = h.repliesBefore; i < replies.size(); ++i) {
            // The last match counts, since a repeat may have succeeded after a lost answer. The
            // request to class 1 decides; that to class 0 is not looked at.
            if (keyOf(replies.at(i).request) == QStringLiteral("H:1:%1").arg(h.channel))
                last = &replies.at(i);
        }
        QString failure;
        for (int i = h.boxesBefore; i < m_boxes->shown.size(); ++i) {
            // The question itself is not in this list: a box taken by a handler is not added to
            // shown. What has this title here was closed unexpected, and so is a report.
            if (m_boxes->shown.at(i).startsWith(QStringLiteral("Передача устройства|")))
                failure = m_boxes->shown.at(i);
        }
        const bool done = last && last->whole && last->status == 0;
        if (done && !failure.isEmpty())
            return QStringLiteral("outcome: the gateway handed channel %1 over to coordinator %2, and the user was told \"%3\"")
                .arg(h.channel)
                .arg(h.coordinator)
                .arg(failure);
        if (!done && failure.isEmpty())
            return QStringLiteral("outcome: the hand-over of channel %1 to coordinator %2 ended without the gateway's "
                                  "confirmation (%3), and the user was not told")
                .arg(h.channel)
                .arg(h.coordinator)
                .arg(!last ? QStringLiteral("never sent")
                           : last->whole ? QStringLiteral("status %1").arg(last->status) : QStringLiteral("no answer in time"));
    }
    return QString();
}

// Opens the context menu on the row of the channel, picks the entry that deletes and answers the
// question. A yes allows the one erase request; whether it arrives or is refused is left to the
// checks after the step.
QString SessionDriver::remove(int k, int channel, bool yes)
{
    showPage(k);
    My_table *view = page()->tableView(k);
    const QModelIndex index = page()->tableModel(k)->index(channel - 1, Cfg::Name);
    view->scrollTo(index);
    QCoreApplication::processEvents();
    // A cell that is not laid out has an empty rectangle whose centre is (0, 0), which isNull
    // catches. The step then does nothing.
    const QPoint at = view->visualRect(index).center();
    if (at.isNull())
        return QString();
    bool picked = false;
    // Two expectations in the order in which the windows come: this one takes the menu, the next
    // one the question. Without a fitting entry the menu is closed, picked stays false and the
    // question is not waited for.
    m_boxes->expect(SessionBoxes::step([&picked](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        if (!menu)
            return false;
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(QStringLiteral("Удалить"))) {
                // After this look: the entry opens a box that this watch
                // must be free to answer.
                QPointer<QMenu> open(menu);
                // The menu is the timer's context, so the call is dropped if the menu is deleted
                // first. The pointer is tested again after the key press, because the entry's box
                // runs its own event loop, in which the menu may go.
                QTimer::singleShot(0, menu, [open, action] {
                    if (!open)
                        return;
                    open->setActiveAction(action);
                    QTest::keyClick(open, Qt::Key_Return);
                    // An entry the keyboard does not reach leaves the menu
                    // as a user would: with Escape.
                    if (open && open->isVisible())
                        QTest::keyClick(open, Qt::Key_Escape);
                    // The event sent below returns only when the menu has closed; one left open
                    // would hold up the step.
                    if (open && open->isVisible())
                        open->close();
                });
                picked = true;
                return true;
            }
        }
        menu->close();
        return true;
    }));
    m_boxes->expect(SessionBoxes::step([yes](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || box->windowTitle() != QStringLiteral("Команда удаления канала"))
            return false;
        answerBox(box, yes);
        return true;
    }));
    // Allowed ahead of the menu, as the request may go out while the call below is still blocked
    // in it.
    if (yes)
        allow(QStringLiteral("E:%1:%2").arg(k).arg(channel));
    QWidget *viewport = view->viewport();
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &press);
    // The menu runs inside the press; what its entry opened may still be up.
    if (picked)
        waitUntil([this] { return m_boxes->expectationsMet(); }, 3000);
    m_boxes->dropExpectations();
    return QString();
}

QString SessionDriver::saveConfig()
{
    const QString path = m_session->env.filePath(QStringLiteral("session.conf"));
    // Set up before the trigger, because the action does not return while its file dialog is open.
    // The same order holds wherever an expectation precedes a trigger.
    m_boxes->expect(fileStep(chooseFile(path)));
    named<QAction>(m_session->window.get(), "action_22")->trigger();
    m_boxes->dropExpectations();
    return QString();
}

QString SessionDriver::openConfig()
{
    const QString path = m_session->env.filePath(QStringLiteral("session.conf"));
    // There is no such file until a save-config step has written it, and the step is passed over
    // until then.
    if (!QFile::exists(path))
        return QString();
    m_boxes->expect(fileStep(chooseFile(path)));
    named<QAction>(m_session->window.get(), "action_33")->trigger();
    m_boxes->dropExpectations();
    return QString();
}

// Works the filter as a user does and reports just a tab without a view. The stored events are
// compared at the end by checkEvents, which reads the database and not this view.
QString SessionDriver::journal(const QString &classes)
{
    auto *tabs = named<QTabWidget>(m_session->window.get(), "tabWidget_main");
    QWidget *logTab = named<QWidget>(m_session->window.get(), "tab_log");
    const int index = tabs->indexOf(logTab);
    if (index >= 0)
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    // The view as the tab shows it: the first opening builds it.
    auto *view = logTab->findChild<logWidget *>();
    if (!view)
        return QStringLiteral("the journal tab shows no journal view");
    const QStringList wanted = classes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Brings the boxes of classes 0 to 4 in line with the list: "0,4" leaves 0 and 4 ticked, "-"
    // equals none of the numbers and leaves none. A click toggles, so a box that is right already
    // is not touched.
    for (int k = 0; k <= 4; ++k) {
        auto *box = view->findChild<QCheckBox *>(QStringLiteral("checkBox_%1").arg(k));
        if (box && box->isChecked() != wanted.contains(QString::number(k)))
            box->click();
    }
    view->ui->but->click();
    return QString();
}

QString SessionDriver::network(int net, int lit, bool yes)
{
    if (yes)
        allow(QStringLiteral("6D"));
    bool done = false;
    // This dialog is recognised by its object name; other windows are left to the clean-up in
    // tick. The flag it sets tells a declined or absent dialog from one that was filled in.
    m_boxes->expect(SessionBoxes::step([net, lit, yes, &done](QWidget *w) {
        if (w->objectName() != QLatin1String("setNewNet"))
            return false;
        named<QSpinBox>(w, "Net")->setValue(net);
        named<QSpinBox>(w, "Lit")->setValue(lit);
        named<QPushButton>(w, yes ? "pushButton" : "pushButton_2")->click();
        done = true;
        return true;
    }));
    // Taken before the trigger, so that awaitCommand looks at the replies and messages of this
    // command and not at those of an earlier step.
    const int replies = int(m_faults->replies().size());
    const int told = int(m_told.size());
    named<QAction>(m_session->window.get(), "action_net")->trigger();
    waitUntil([&done] { return done; }, 2000);
    m_boxes->dropExpectations();
    // After a no, or if the dialog did not come up, no command is due and there is nothing to wait
    // for.
    if (!yes || !done)
        return QString();
    const QString v = awaitCommand(0x6D, QStringLiteral("Параметры сети не установлены"), replies, told);
    if (!v.isEmpty())
        return v;
    // Done: the panel shows what the gateway now holds.
    const GatewayFaults::Reply *last = nullptr;
    for (const GatewayFaults::Reply &r : m_faults->replies()) {
        if (r.request.command == 0x6D)
            last = &r;
    }
    if (last && last->whole && last->status == 0) {
        const QString shownNet = named<QLabel>(m_session->window.get(), "numnet")->text();
        const QString shownLit = named<QLabel>(m_session->window.get(), "numlit")->text();
        if (shownNet != QString::number(net) || shownLit != QString::number(lit))
            return QStringLiteral("outcome: the gateway took network %1 letter %2, the panel shows %3 / %4")
                .arg(net)
                .arg(lit)
                .arg(shownNet, shownLit);
    }
    return QString();
}

// Calls the monitor's slot itself. Nothing has to be allowed: keyOf gives a 0x61 request without
// data no key, so it counts as a read.
QString SessionDriver::serial()
{
    const int replies = int(m_faults->replies().size());
    const int told = int(m_told.size());
    monitor()->slot_getSN();
    return awaitCommand(0x61, QStringLiteral("Серийный номер не прочитан"), replies, told);
}

// Answers the question, waits for the command to end and, if the gateway confirmed it, for the
// tables to empty. A declined question must not send 0x6E: it is not allowed here, so checkLine
// would report it unless an earlier yes had allowed it.
QString SessionDriver::clear(bool yes)
{
    if (yes)
        allow(QStringLiteral("6E"));
    m_boxes->expect(SessionBoxes::step([yes](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || box->windowTitle() != QStringLiteral("Команда очистить"))
            return false;
        answerBox(box, yes);
        return true;
    }));
    const int replies = int(m_faults->replies().size());
    const int told = int(m_told.size());
    named<QAction>(m_session->window.get(), "action_clr")->trigger();
    m_boxes->dropExpectations();
    if (!yes)
        return QString();
    const QString v = awaitCommand(0x6E, QStringLiteral("ГТЛН не очищен"), replies, told);
    if (!v.isEmpty())
        return v;
    // A clear the gateway confirmed empties the tables; one it did not keeps
    // them. The gateway may have cleared itself on a try whose answer came
    // late, and refused the repeat: the program, told "refused", rightly
    // keeps the tables then.
    bool anyLeft = false;
    for (int k = 0; k <= 4; ++k)
        anyLeft = anyLeft || !m_network->devices(k).isEmpty();
    const GatewayFaults::Reply *last = nullptr;
    for (int i = replies; i < m_faults->replies().size(); ++i) {
        if (m_faults->replies().at(i).request.command == 0x6E)
            last = &m_faults->replies().at(i);
    }
    // An answer at 12000 ms is trusted if nothing unclear happened from 11950 to 12900 ms. Outside
    // such a clean stretch the program may have taken another answer for this one.
    const bool confirmed = last && last->whole && last->status == 0
                           && !unclear(last->atMs - 50, last->atMs + AnswerTimeoutMs + 200);
    // Both must hold: the network is really empty and the program was told so in time. The tables
    // then have as long as a walk may hold the line.
    if (!anyLeft && confirmed) {
        const bool read = waitUntil(
            [this] {
                for (const RadioNetwork::Device &d : sessionDevices()) {
                    if (!cellText(d.deviceClass, d.channel - 1, Cfg::Address).isEmpty())
                        return false;
                }
                return true;
            },
            HoldBoundMs);
        if (!read)
            return QStringLiteral("outcome: the gateway was cleared and the tables still show its devices");
    }
    return QString();
}

// The program asks no question here, so the request is allowed and awaited outright. A message
// beginning with the text below counts as being told of the failure.
QString SessionDriver::restart()
{
    allow(QStringLiteral("6F"));
    const int replies = int(m_faults->replies().size());
    const int told = int(m_told.size());
    named<QAction>(m_session->window.get(), "action_reset")->trigger();
    return awaitCommand(0x6F, QStringLiteral("Рестарт ГТЛН не выполнен"), replies, told);
}

// Sends one command through the console page. Nothing is allowed for it: a command 0x21 is
// operation 0x01 of class 2 in keyOf, which yields no key.
QString SessionDriver::console()
{
    LanTestInterfeice *c = m_session->window->consolePage();
    c->findChild<QRadioButton *>(QStringLiteral("radioButton_Exec"))->click();
    if (!c->selectCommandItem(c->ui->comboBox, QStringLiteral("21 ")))
        return QString();
    c->ui->lineEdit_Params->setText(QStringLiteral("01"));
    c->ui->pushButton_Send->click();
    return QString();
}

QString SessionDriver::tab(int index)
{
    auto *tabs = named<QTabWidget>(m_session->window.get(), "tabWidget_main");
    if (index < tabs->count())
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    return QString();
}

// Removes the emulated port, waits until the status bar says so, and brings it back. The two
// status texts are compared whole, so a change of their wording in the program would show up here
// as a violation.
QString SessionDriver::portPull()
{
    MainWindow *window = m_session->window.get();
    auto *link = window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"));
    // Read while the link exists, because the port has to come back under the same path for the
    // program to find it.
    const QString path = m_session->gateway.portPath();
    m_session->gateway.removeLink();
    m_faults->lineReset();
    if (!waitUntil([link] { return link->text() == QLatin1String("PORT CLOSED. DEVICE FAILED"); }, ConditionWaitMs))
        return QStringLiteral("port: the pulled adapter was never shown as closed");
    m_faults->lineReset();
    m_session->gateway.createLink(path);
    if (!waitUntil([link] { return link->text() == QLatin1String("Connected"); }, ConditionWaitMs))
        return QStringLiteral("port: the adapter plugged back was never shown as connected");
    m_faults->forgetUnreadSends();
    return QString();
}

// ---------------------------------------------------------------- checks

QString SessionDriver::awaitCommand(quint8 command, const QString &failure, int repliesBefore, int toldBefore)
{
    // Scans from the end, so a repeated command is judged by its last try, and stops at the
    // replies that were there before the step. The result points into a list that grows while
    // events run, so it is fetched anew after a wait and not kept across one.
    const auto lastReply = [this, command, repliesBefore]() -> const GatewayFaults::Reply * {
        const QList<GatewayFaults::Reply> &replies = m_faults->replies();
        for (int i = int(replies.size()) - 1; i >= repliesBefore; --i) {
            if (replies.at(i).request.command == command)
                return &replies.at(i);
        }
        return nullptr;
    };
    // Compares the beginning of the text, as a message may go on with a reason.
    const auto toldFailure = [this, failure, toldBefore]() {
        for (int i = toldBefore; i < m_told.size(); ++i) {
            if (m_told.at(i).startsWith(failure))
                return m_told.at(i);
        }
        return QString();
    };
    // Ended: told as failed, or answered and a repeat's time has passed with
    // the monitor at rest.
    const int quiet = AnswerTimeoutMs + GuardMs + 400;
    // At most 5000 + 20 * 1300 = 31000 ms. The result is not used: whether the command ended or
    // the time ran out, the state found afterwards is judged below.
    waitUntil(
        [&] {
            if (!toldFailure().isEmpty())
                return true;
            const GatewayFaults::Reply *last = lastReply();
            return last && m_faults->clock() - last->atMs > quiet && m_faults->lateAnswersPending() == 0
                   && monitor()->isWaitFree() && monitor()->isLineIdle();
        },
        UserCommandWaitMs + 20 * quiet);
    // A late answer on its way may still end it.
    waitUntil([this] { return m_faults->lateAnswersPending() == 0; }, ConditionWaitMs);
    // Leaves the program a moment to turn the last answer into a message before the messages are
    // read.
    QTest::qWait(50);
    const GatewayFaults::Reply *last = lastReply();
    const QString told = toldFailure();
    const QString name = QStringLiteral("%1").arg(command, 2, 16, QLatin1Char('0')).toUpper();
    // A command that did not go out at all is in order if the user was told so, for example
    // because the line stayed busy.
    if (!last) {
        if (told.isEmpty())
            return QStringLiteral("outcome: the command %1 was never sent, and the user was not told").arg(name);
        return QString();
    }
    // Status 7: the gateway has taken the command and not finished it; the
    // command's own rules say what follows.
    if (last->faulted && last->kind == GatewayFaults::Kind::Status && last->status == 0x07)
        return QString();
    // A late answer of another request came while this one waited: the
    // program cannot tell it from this one's.
    if (unclear(last->atMs - 50, last->atMs + AnswerTimeoutMs + 200))
        return QString();
    // Done and not told agree, and so do failed and told. The two mixed cases are the violations.
    const bool done = last->whole && last->status == 0;
    if (done && !told.isEmpty())
        return QStringLiteral("outcome: the gateway carried out %1 and answered it, yet the user was told \"%2\"").arg(name, told);
    if (!done && told.isEmpty())
        return QStringLiteral("outcome: the last %1 got no answer in time (%2), yet the user was not told it failed")
            .arg(name, last->whole ? QStringLiteral("status %1").arg(last->status) : QStringLiteral("fault"));
    return QString();
}


// Counts by position and not by time: requests from index requestCount on were received after the
// caller noted the number, so an earlier poll cannot satisfy the wait.
bool SessionDriver::waitPollSince(int requestCount, int ms)
{
    return waitUntil(
        [this, requestCount] {
            const auto &requests = m_session->gateway.requests();
            for (int i = requestCount; i < requests.size(); ++i) {
                if (requests.at(i).command == 0x69)
                    return true;
            }
            return false;
        },
        ms);
}

QString SessionDriver::requestKey(int index) const
{
    return keyOf(m_session->gateway.requests().at(index));
}

// Reduces a request to a key for what it changes. Writes give "W:class:channel:operation", erasing
// "E:class:channel", a hand-over "H:class:channel", and four gateway commands fixed names. An
// empty key marks a request that needs no permission, so an operation that changes something has
// to be listed here or checkLine will let it pass.
QString SessionDriver::keyOf(const EmulatedGateway::Request &r)
{
    switch (r.command) {
    case 0x6D: return QStringLiteral("6D");
    case 0x6E: return QStringLiteral("6E");
    case 0x6F: return QStringLiteral("6F");
    case 0x61: return r.data.isEmpty() ? QString() : QStringLiteral("61W");
    default: break;
    }
    int k = -1;
    quint8 operation = 0;
    QByteArray args;
    // Class 0 has no command range of its own: the first data byte is the operation and the
    // arguments follow it. 7F with the data 0E 03 gives "E:0:3".
    if (r.command == 0x7F) {
        if (r.data.isEmpty())
            return QString();
        k = 0;
        operation = quint8(r.data.at(0));
        args = r.data.mid(1);
    } else if (r.command < 0x60 || (r.command >= 0x80 && r.command < 0xA0)) {
        // The upper three bits choose the class and the lower five the operation: 0x05 is class 1,
        // 0x25 class 2, 0x45 class 3 and 0x85 class 4, each with operation 0x05. Commands from
        // 0x60 to 0x7F do not reach this line, which is why class 4 needs its own case.
        k = (r.command & 0xE0) == 0x80 ? 4 : ((r.command & 0xE0) >> 5) + 1;
        operation = r.command & 0x1F;
        args = r.data;
    } else {
        return QString();
    }
    switch (operation) {
    case 0x02: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0D: case 0x13: case 0x19:
        // A request without its channel byte gets -1 in the key instead of being passed over, so
        // it still has to be allowed.
        return QStringLiteral("W:%1:%2:%3").arg(k).arg(args.isEmpty() ? -1 : quint8(args.at(0))).arg(operation, 2, 16, QLatin1Char('0'));
    case 0x0E:
        return QStringLiteral("E:%1:%2").arg(k).arg(args.isEmpty() ? -1 : quint8(args.at(0)));
    case 0x1A: case 0x1B:
        // In a hand-over the channel is the second argument, hence the test for two bytes.
        return QStringLiteral("H:%1:%2").arg(k).arg(args.size() < 2 ? -1 : quint8(args.at(1)));
    default:
        return QString();
    }
}

// Reports the first overlap of two requests on the line, then looks up the new requests among the
// allowed keys.
QString SessionDriver::checkLine()
{
    if (!m_faults->overlaps().isEmpty())
        return QStringLiteral("one at a time: %1, while the request before it still had the line").arg(m_faults->overlaps().first());
    const auto &requests = m_session->gateway.requests();
    // m_scanned is kept between the steps, so a request is looked up once and against what had
    // been allowed by then. For "W:1:5:08" the general form tried is "W:1:*", the one bind allows.
    for (; m_scanned < requests.size(); ++m_scanned) {
        const QString key = requestKey(m_scanned);
        if (key.isEmpty() || m_allowed.contains(key) || m_allowed.contains(key.section(QLatin1Char(':'), 0, 1) + QStringLiteral(":*")))
            continue;
        // The program may write a network by itself after a failed read of it; such a write is
        // passed if the replies bear that out.
        if (key == QLatin1String("6D") && isDefaultNetworkWrite(m_scanned))
            continue;
        return QStringLiteral("unasked: %1 went to the gateway, and no action asked for it")
            .arg(requestText(requests.at(m_scanned)));
    }
    return QString();
}

bool SessionDriver::isDefaultNetworkWrite(int index) const
{
    const auto &requests = m_session->gateway.requests();
    // A write with other data than these three bytes cannot be the program's own default and needs
    // permission like the rest.
    if (requests.at(index).data != QByteArray::fromHex("010135"))
        return false;
    // The reply of this write: the gateway's replies are in the order of
    // its requests.
    int writes = 0;
    // Finds which 0x6D request of the session this is; the loop over the replies then looks for
    // the one of the same number. For the second write it is the second 0x6D reply. If that reply
    // is not there yet, at stays -1 and the result is false.
    for (int i = 0; i <= index; ++i)
        writes += requests.at(i).command == 0x6D ? 1 : 0;
    const QList<GatewayFaults::Reply> &replies = m_faults->replies();
    int at = -1;
    for (int i = 0; i < replies.size() && writes > 0; ++i) {
        if (replies.at(i).request.command == 0x6D && --writes == 0)
            at = i;
    }
    // The program writes the default network when its read of the
    // network got an answer that holds no network: an error status, half
    // an answer, or a late answer of another request taken for it.
    for (int i = at - 1; i >= 0; --i) {
        const GatewayFaults::Reply &r = replies.at(i);
        // Goes back to the nearest 0x6C reply before the write. That one read decides, older ones
        // are not consulted.
        if (r.request.command != 0x6C)
            continue;
        return !r.whole || r.status != 0 || unclear(r.atMs - 50, r.atMs + AnswerTimeoutMs + 200);
    }
    return false;
}

// Keeps for a queued record the time at which it was first seen here, by its queueId, and reports
// one that stays too long. The age therefore starts at a check and not at the queueing. finalCheck
// calls this repeatedly, so the limits also work while it waits.
QString SessionDriver::checkQueue()
{
    const qint64 now = m_clock.elapsed();
    QSet<quint64> present;
    for (const CommandRecord &r : monitor()->queuedSettings()) {
        present.insert(r.queueId);
        if (!m_queuedSince.contains(r.queueId))
            m_queuedSince.insert(r.queueId, now);
        if (now - m_queuedSince.value(r.queueId) > QueueBoundMs)
            return QStringLiteral("queue: the record %1 of class %2 channel %3 has been queued for %4 s, sent %5 times")
                .arg(r.command, 2, 16, QLatin1Char('0'))
                .arg(r.deviceClass)
                .arg(r.channel)
                .arg((now - m_queuedSince.value(r.queueId)) / 1000)
                .arg(r.sendCount);
    }
    // The same idea for a hand-over on the page: the timer starts at the first check that sees it
    // and is made invalid when one does not.
    if (page()->isHandOverShown()) {
        if (!m_handOverSince.isValid())
            m_handOverSince.start();
        if (m_handOverSince.elapsed() > HoldBoundMs)
            return QStringLiteral("held: the device tree has shown the hand-over under way for %1 s")
                .arg(m_handOverSince.elapsed() / 1000);
    } else {
        m_handOverSince.invalidate();
    }
    // Drops the times of records that have left the queue. erase already returns the next entry,
    // so the iterator is moved on only in the other branch.
    for (auto it = m_queuedSince.begin(); it != m_queuedSince.end();) {
        if (!present.contains(it.key()))
            it = m_queuedSince.erase(it);
        else
            ++it;
    }
    return QString();
}

// Tells whether something in this stretch could have made the program mistake or miss an answer.
// Two stretches touch if each begins before the other ends: a stall from 4000 to 4450 ms spoils
// one from 4300 to 5200 ms. Callers take 50 ms before a reply to 900 ms after it, or the time
// since an action.
bool SessionDriver::unclear(qint64 fromMs, qint64 toMs) const
{
    if (m_faults->lateAnswerBetween(fromMs, toMs))
        return true;
    for (const QPair<qint64, qint64> &stall : m_stalls) {
        if (stall.second >= fromMs && stall.first <= toMs)
            return true;
    }
    return false;
}

// Looks at the newest reply to the command and no further; a command that was not answered yet
// gives false.
bool SessionDriver::lateAnswerMet(quint8 command) const
{
    const QList<GatewayFaults::Reply> &replies = m_faults->replies();
    for (qsizetype i = replies.size() - 1; i >= 0; --i) {
        if (replies.at(i).request.command == command)
            return unclear(replies.at(i).atMs - 50, replies.at(i).atMs + AnswerTimeoutMs + 200);
    }
    return false;
}

// Compares the panel, the serial number and the edited cells with what the emulated network holds.
// Differences that a late answer or a stall can explain are not reported.
QString SessionDriver::checkShown()
{
    MainWindow *window = m_session->window.get();
    // The network fields show what the gateway holds, or what they showed
    // before: never a value the gateway did not take.
    const QString net = named<QLabel>(window, "numnet")->text();
    const QString lit = named<QLabel>(window, "numlit")->text();
    const QByteArray held = m_network->networkParameters();
    const QString heldNet = QString::number(quint8(held.at(0)));
    const QString heldLit = QString::number(quint8(held.at(1)));
    // A violation must differ from the gateway and also from the panel's last state. With 2 / 1
    // shown before and 4 / 2 in the gateway, both of these pass, while 4 / 1 is reported.
    if ((net != heldNet || lit != heldLit) && (net != m_panelNet || lit != m_panelLit) && !lateAnswerMet(0x6C)
        && !lateAnswerMet(0x6D))
        return QStringLiteral("shown: the panel shows network %1 letter %2; the gateway holds %3 / %4, and the panel showed %5 / %6")
            .arg(net, lit, heldNet, heldLit, m_panelNet, m_panelLit);
    m_panelNet = net;
    m_panelLit = lit;

    // The row of x stands for a number that has not been read, so it is accepted beside the true
    // one.
    const QString serialShown = named<QLabel>(window, "label_DevSerNum")->text();
    if (serialShown != QString::number(m_network->serialNumber()) && serialShown != QLatin1String("xxxxxx")
        && !lateAnswerMet(0x61))
        return QStringLiteral("shown: the serial number shows \"%1\", the gateway's is %2").arg(serialShown).arg(m_network->serialNumber());

    // Edited switches, once the writer has done with them: a cell that shows
    // the new value stands for a device that holds it.
    if (monitor()->queuedSettings().isEmpty() && !monitor()->isSettingsActive()) {
        // The edits are judged when the writer is at rest; before that a cell may rightly show a
        // value still on its way.
        for (const EditedCell &e : m_edited) {
            const quint8 bit = switchBit(e.k, e.column);
            const RadioNetwork::Device *d = m_network->find(e.k, e.row + 1);
            // Passed over: a column that is no switch, a device deleted since, and one that is
            // away and cannot have taken the write.
            if (!bit || !d || m_faults->isAway(e.k, d->channel))
                continue;
            // A late answer taken for a write's would confirm what the
            // device never got: nothing in an answer names its request.
            if (unclear(e.setAtMs, m_faults->clock()))
                continue;
            // Two mirrored tests follow. First, the cell shows the new value while the device
            // holds the other one. Second, the device took the value and confirmed it while the
            // cell shows something else.
            const QString shown = cellText(e.k, e.row, e.column);
            const QString held = (d->state.s3 & bit) ? ParameterEdits::onText() : ParameterEdits::offText();
            if (shown == e.value && shown != held && (shown == ParameterEdits::onText() || shown == ParameterEdits::offText()))
                return QStringLiteral("shown: class %1 channel %2 column %3 shows \"%4\" as written; the device holds \"%5\"")
                    .arg(e.k)
                    .arg(e.row + 1)
                    .arg(e.column)
                    .arg(shown, held);
            // The last write of the cell's device answered as done in time:
            // the cell shows what the device took.
            const GatewayFaults::Reply *last = nullptr;
            for (const GatewayFaults::Reply &r : m_faults->replies()) {
                const QString key = keyOf(r.request);
                // The colon at the end matters: "W:1:1:" would otherwise also match the writes to
                // channel 12.
                if (key.startsWith(QStringLiteral("W:%1:%2:").arg(e.k).arg(d->channel)))
                    last = &r;
            }
            // An empty cell is accepted, since it makes no claim about the device.
            if (last && last->whole && last->status == 0 && held == e.value && shown != e.value && !shown.isEmpty()
                && !unclear(last->atMs - 50, last->atMs + AnswerTimeoutMs + 200))
                return QStringLiteral("shown: the device of class %1 channel %2 took \"%3\" for column %4 and answered so, "
                                      "the cell shows \"%5\"")
                    .arg(e.k)
                    .arg(e.row + 1)
                    .arg(e.value)
                    .arg(e.column)
                    .arg(shown);
        }
        // Emptied as a whole, skipped entries included: an edit is compared once, and later
        // changes of the device are not held against it.
        m_edited.clear();
    }
    return QString();
}

// Checks the request rate and the growth of memory, and keeps the highest values for the summary
// of run.
QString SessionDriver::checkLoad()
{
    const qint64 now = m_clock.elapsed();
    int inLastMinute = 0;
    // The times are in ascending order, so counting from the newest can stop at the first one a
    // minute old.
    for (int i = int(m_requestTimes.size()) - 1; i >= 0 && now - m_requestTimes.at(i) < 60000; --i)
        ++inLastMinute;
    // Scaled to a minute over a shorter run.
    const qint64 span = qMax<qint64>(10000, qMin<qint64>(60000, now));
    // The span is the running time held between 10 and 60 seconds. 100 requests in the first 4
    // seconds count over 10 and give 600 a minute, not 1500; 900 in 30 seconds give 1800.
    const qint64 perMinute = qint64(inLastMinute) * 60000 / span;
    m_ratePeak = qMax(m_ratePeak, perMinute);
    if (perMinute > RequestsPerMinuteBound)
        return QStringLiteral("load: %1 requests in the last minute").arg(perMinute);
    const qint64 rss = residentKb();
    m_rssPeak = qMax(m_rssPeak, rss);
    // Skipped when the first figure is 0, which means that the memory could not be read.
    if (m_rssAtStart > 0 && rss - m_rssAtStart > ResidentGrowthBoundKb)
        return QStringLiteral("load: resident memory grew from %1 MB to %2 MB").arg(m_rssAtStart / 1024).arg(rss / 1024);
    return QString();
}

// Runs after each step. It first waits for the exchange to prove itself alive, with a poll if
// polling is on and then with a free line, and only then compares states, so that a walk still
// under way is not taken for an error. The first violation found is returned.
QString SessionDriver::check(int stepIndex)
{
    Q_UNUSED(stepIndex)
    // Late answers still on their way are part of the step that caused them.
    waitUntil([this] { return m_faults->lateAnswersPending() == 0; }, ConditionWaitMs);
    // Noted after the wait for late answers, so the poll looked for below is one that goes out
    // from now on.
    const int requestCount = int(m_session->gateway.requests().size());
    const bool pollingOn = monitor()->ui->checkBox_TimerOn->isChecked();
    auto *link = m_session->window->statusBar()->findChild<QLabel *>(QStringLiteral("linkText"));
    // With polling off or the port closed no poll is due, and this wait is left out.
    if (pollingOn && link->text() == QLatin1String("Connected") && !waitPollSince(requestCount, PollBoundMs))
        return QStringLiteral("poll: polling is on and no poll went out for %1 s after the step").arg(PollBoundMs / 1000);
    // The line comes free again: a walk or a deletion ends whether polling
    // is on or not.
    if (!waitUntil([this] { return monitor()->isExchangeAllowed(); }, HoldBoundMs))
        return QStringLiteral("held: the monitor has taken no waiting exchange for %1 s after the step (a walk or a "
                              "deletion that never ends); polling %2")
            .arg(HoldBoundMs / 1000)
            .arg(pollingOn ? QStringLiteral("on") : QStringLiteral("off"));
    QString v = checkLine();
    if (v.isEmpty())
        v = checkQueue();
    if (v.isEmpty())
        v = checkShown();
    if (v.isEmpty())
        v = checkHandOvers();
    if (v.isEmpty())
        v = checkLoad();
    return v;
}

// Ends the disturbances and lets the session run dry before the events are compared: faults off,
// devices back, polling on. The waits have no verdict of their own; a queue that does not empty
// shows up in the checks that follow.
void SessionDriver::settle()
{
    m_faults->disarm();
    m_faults->clearAway();
    m_boxes->dropExpectations();
    polling(true);
    waitUntil([this] { return m_faults->lateAnswersPending() == 0; }, ConditionWaitMs);
    // Every record the network holds goes out, and the writer is done.
    waitUntil([this] { return m_network->pendingRecords() == 0 && monitor()->queuedSettings().isEmpty(); },
              ConditionWaitMs);
    const int requestCount = int(m_session->gateway.requests().size());
    // Three more polls after the network has handed out its records, so that the answer with the
    // last record has been taken in and logged before checkEvents reads the log.
    waitUntil(
        [this, requestCount] {
            int polls = 0;
            const auto &requests = m_session->gateway.requests();
            for (int i = requestCount; i < requests.size(); ++i)
                polls += requests.at(i).command == 0x69 ? 1 : 0;
            return polls >= 3;
        },
        ConditionWaitMs);
}

// Compares in two stages: the records sent with the text log, then the text log with the rows of
// the journal. It relies on settle having run, as a record still on its way would look like a lost
// one.
QString SessionDriver::checkEvents()
{
    // What the records sent say of the lid of the event detector, change by
    // change, from the closed lid it starts with.
    QStringList expected;
    bool open = false;
    const QList<RadioNetwork::EventRecord> &sent = m_faults->sentRecords();
    for (qsizetype i = 0; i < sent.size(); ++i) {
        const RadioNetwork::EventRecord &r = sent.at(i);
        // Other devices have no lid changes to follow here, so their records are left out.
        if (r.deviceClass != 1 || r.channel != EventChannel)
            continue;
        // A late answer came while the poll that carried the record waited:
        // the program took that one for the poll's, and the poll's own
        // answer, which it cannot tell from a stray one, with it.
        const qint64 at = m_faults->sentRecordTimes().at(i);
        // One uncertain record ends the comparison as a whole, for without it the order of the
        // later changes can no longer be told.
        if (unclear(at - 50, at + AnswerTimeoutMs + 200)) {
            qInfo("events: a record went out in a poll answer a late answer may have stood in for; not judged");
            return QString();
        }
        const bool nowOpen = (r.s2 & RadioNetwork::S2LidOpen) != 0;
        // Only a change is expected in the log: records with the lid open, open, closed give
        // "Вскрыт" and "Закрыт", two entries for three records.
        if (nowOpen != open)
            expected << (nowOpen ? QStringLiteral("Вскрыт") : QStringLiteral("Закрыт"));
        open = nowOpen;
    }
    const QList<LidEvent> logged = textLogLidEvents(m_session->env.filePath(QStringLiteral("log/tableLog.txt")), EventChannel);
    // Each change in its turn; a late answer taken for a later poll's may
    // have told one again.
    qsizetype at = 0;
    for (const LidEvent &e : logged) {
        // Moves on only at a match, so additional entries do no harm: open, open, closed in the
        // log satisfies open, closed. If just "open" is found, at ends at 1 and change 2 is
        // reported.
        if (at < expected.size() && e.text == expected.at(at))
            ++at;
    }
    if (at < expected.size())
        return QStringLiteral("events: the network sent %1 lid changes of channel %2; the text log has %3 of them in order, "
                              "and lacks change %4 (\"%5\")")
            .arg(expected.size())
            .arg(EventChannel)
            .arg(at)
            .arg(at + 1)
            .arg(expected.at(at));

    // The journal holds every block of the text log, but for one that
    // repeats a block of the same second, which its key folds into one row.
    const QList<QStringList> rows = journalQuery(
        monitor()->journal(),
        QStringLiteral("select signal, time from log where class = 1 and channel = %1 and (signal = 'Вскрыт' or signal = 'Закрыт') "
                       "order by rowid")
            .arg(EventChannel));
    // A row is the block's when its text and its second agree.
    const auto sameEvent = [](const QStringList &row, const LidEvent &e) {
        // Qt reads a two-digit year as 19yy, so 25 becomes 1925 and a hundred years are added. The
        // journal's time is cut to 19 characters, which ends it at the seconds. Time of day and
        // day of the month are then compared.
        const QDateTime stamped = QDateTime::fromString(e.block.section(QLatin1Char('\n'), 0, 0),
                                                        QStringLiteral("dd.MM.yy   hh:mm:ss"))
                                      .addYears(100);
        const QDateTime written = QDateTime::fromString(row.value(1).left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        return row.value(0) == e.text && stamped.time() == written.time() && stamped.date().day() == written.date().day();
    };
    QSet<QString> seen;
    qsizetype row = 0;
    for (const LidEvent &e : logged) {
        // Looked up before the block is entered, otherwise the first one would already count as a
        // repeat.
        const bool repeat = seen.contains(e.block);
        seen.insert(e.block);
        // Log and rows are walked together. For the blocks A, A, B and the rows A, B the second A
        // does not fit row B but is a repeat and is passed over, and B then finds its row. A block
        // that is neither matched nor repeated is reported.
        if (row < rows.size() && sameEvent(rows.at(row), e))
            ++row;
        else if (!repeat) {
            QStringList near;
            // Up to two rows before and two after the place where the comparison stopped, kept
            // inside the list.
            for (qsizetype i = qMax<qsizetype>(0, row - 2); i < qMin<qsizetype>(rows.size(), row + 3); ++i)
                near << rows.at(i).join(QLatin1Char(' '));
            return QStringLiteral("events: the journal lacks \"%1\" after %2 of its %3 rows of channel %4 (rows there: %5)")
                .arg(e.block)
                .arg(row)
                .arg(rows.size())
                .arg(EventChannel)
                .arg(near.join(QStringLiteral(" | ")));
        }
    }
    return QString();
}

// First the program must come to rest unaided, then settle removes the disturbances, and after
// that the usual checks and the comparison of events run. The order matters: settle switches
// polling on, which could hide a writer that stands still without it.
QString SessionDriver::finalCheck()
{
    // With polling as the user left it, the writer, the line and the tree
    // come to rest by themselves.
    waitUntil([this] { return m_faults->lateAnswersPending() == 0; }, ConditionWaitMs);
    QString rest;
    // At most 25000 + 30000 = 55000 ms. checkQueue is called at each look, so a record or a
    // hand-over over its limit ends the wait early with its own text in rest.
    waitUntil(
        [this, &rest] {
            rest = checkQueue();
            return !rest.isEmpty()
                   || (monitor()->queuedSettings().isEmpty() && monitor()->isExchangeAllowed()
                       && !page()->isHandOverShown());
        },
        QueueBoundMs + HoldBoundMs);
    if (!rest.isEmpty())
        return rest;
    if (!monitor()->isExchangeAllowed())
        return QStringLiteral("held: at the end the monitor takes no waiting exchange");
    settle();
    // The argument is not used by check; -1 stands here because no step belongs to this call.
    QString v = check(-1);
    if (v.isEmpty())
        v = checkEvents();
    return v;
}
