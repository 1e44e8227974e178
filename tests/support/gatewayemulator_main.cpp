// A gateway to try the configurator without hardware: prints the path of
// its serial port and nothing else on stdout, then answers the program with
// a small radio network (a few devices of every class, types taken from
// codEP.txt) in which something happens every few seconds: a lid is opened
// and closed, a power fault comes and goes, a keyfob button is pressed, a
// line is violated, a signal level or a measured value moves, the radio
// noise rises for a while; each device's level drifts a little from one
// level query to the next. The gateway keeps the radio network parameters
// and the serial number written to it, and a clear keeps it busy for a few
// flagged repeats. The devices keep the settings written to them (a
// detector takes a write at its next session, after a few status-7
// answers; the alarm button is out of reach) and report them when read
// back. Its bootloader takes a firmware update: the restart
// command hands the line to it, its reset gives it back, and so do a few
// seconds without a frame for it (a restart that no update follows, an
// update given up half-way). A bind from the
// configuration page binds a device of the type chosen a few seconds after
// it starts. The devices hang below the gateway or one of its two
// coordinators, and a device dragged to another node in the device tree
// moves there after a few seconds' countdown.
//
//   tenvara-gateway-emulator [LINK [SEED]]
//
// LINK is a symbolic link made to the port; SEED (a number) chooses another
// but equally repeatable course of events.
#include "emulatedbootloader.h"
#include "emulatedgateway.h"
#include "radionetwork.h"

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <functional>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Placement {
    int deviceClass;
    int channel;
    int channelCount;
    quint8 classByte;
    quint8 typeByte;
    quint8 characteristic = 0;
    int router = 0; // the coordinator's channel; 0 the gateway
};

// Class and type bytes as codEP.txt lists them, so that the program names
// every device.
const Placement placements[] = {
    {0, 1, 1, 0x01, 0x01},  // Координатор радиосети
    {0, 2, 1, 0x02, 0x02, 0, 1}, // Радиоканал, served by coordinator 1
    {0, 3, 1, 0x01, 0x01},  // Координатор радиосети, a second one
    {1, 1, 1, 0x18, 0x05},  // Извещатель ИК
    {1, 2, 1, 0x11, 0x01},  // Извещатель магнитоконтактный
    {1, 3, 2, 0x12, 0x03},  // Извещатель дымовой, two channels
    {1, 9, 1, 0x13, 0x04, 0, 1},  // Датчик протечки, served by coordinator 1
    {1, 10, 1, 0x14, 0x06, 0, 3}, // Извещатель разбития стекла, served by coordinator 3
    {1, 11, 2, 0x14, 0x31, 0x20}, // Извещатель тепловой, two channels, with thresholds
    {2, 1, 1, 0x21, 0x01},  // Оповещатель звуковой
    {2, 2, 1, 0x21, 0x02},  // Оповещатель светозвуковой
    {2, 3, 1, 0x22, 0x03, 0, 3},  // Реле исполнительное, served by coordinator 3
    {3, 1, 1, 0x31, 0x01},  // Брелок четырёхкнопочный
    {3, 2, 1, 0x32, 0x02},  // Клавиатура кодовая
    {3, 3, 1, 0x33, 0x03},  // Кнопка тревожная
    {4, 1, 1, 0x41, 0x01},  // Датчик температуры
    {4, 2, 1, 0x42, 0x02, 0, 1},  // Датчик влажности, served by coordinator 1
    {4, 3, 1, 0x41, 0x11},  // Датчик температуры пороговый
};

// Drives the network's course of events, one step per timer tick. The
// generator's output sequence is fixed by the C++ standard, and only its
// raw output is used, so a seed gives the same course on every platform.
class NetworkLife
{
public:
    NetworkLife(RadioNetwork &network, quint32 seed)
        : m_network(network)
        , m_random(seed)
    {
    }

    void populate()
    {
        quint8 address = 1;
        for (const Placement &p : placements) {
            RadioNetwork::Device d =
                RadioNetwork::device(p.deviceClass, p.channel, address++, p.classByte, p.typeByte);
            d.channelCount = p.channelCount;
            d.serial = quint16(1000 + pick(9000));
            d.level = quint8(130 + pick(60));
            d.periodCode = quint8(1 + pick(4));
            d.sessions = quint8(2 + pick(5));
            d.characteristic = p.characteristic;
            d.router = p.router;
            keepSettings(d);
            if (p.deviceClass == 4) {
                const int value = (p.typeByte == 0x01 || p.typeByte == 0x11) ? 21 : 45; // degrees, per cent
                m_measured.insert(p.channel, value);
                d.analog = RadioNetwork::bcdWord(value);
            }
            m_network.addDevice(d);
        }
    }

    // What the devices keep and how they take writes: detectors and
    // sensors sleep between their sessions and take a write at the next
    // one, the alarm button is out of the gateway's reach, the rest take
    // writes at once.
    void keepSettings(RadioNetwork::Device &d)
    {
        if (d.deviceClass == 1 && d.typeByte == 0x31) {
            d.holdsThresholds = true;
            d.thresholdCodes = {{1, 3, 0, 0}}; // 10 degrees; step 4 on the second channel
        }
        if (d.deviceClass == 2) {
            d.holdsThresholds = true;
            for (size_t mode = 0; mode < d.phases.size(); ++mode)
                d.phases[mode] = {quint8(1 + mode % 5), quint8(2 + mode % 7)};
        }
        if (d.deviceClass == 4 && d.typeByte == 0x11) {
            d.holdsThresholds = true;
            d.upperThreshold = RadioNetwork::bcdWord(30);
            d.lowerThreshold = RadioNetwork::bcdWord(-10);
        }
        if (d.deviceClass == 1) {
            d.delayAnswers = 2;
            d.delayCount = quint16(20 + pick(40));
        }
        if (d.deviceClass == 3 && d.typeByte == 0x03)
            d.unreachable = true;
    }

    void step()
    {
        runDue();
        switch (pick(10)) {
        case 0: tamper(); break;
        case 1: powerFault(RadioNetwork::S2ReserveFault); break;
        case 2: powerFault(RadioNetwork::S2MainFault); break;
        case 3: button(); break;
        case 4: lineViolation(); break;
        case 5: levelChange(); break;
        case 6: measurement(); break;
        case 7: noise(); break;
        default: break; // a quiet moment
        }
    }

private:
    struct Due {
        int ticks;
        std::function<void()> action;
    };

    int pick(int n) { return n > 0 ? int(m_random() % quint32(n)) : 0; }

    void later(int ticks, std::function<void()> action) { m_due.append({ticks, std::move(action)}); }

    void runDue()
    {
        QList<std::function<void()>> ready;
        for (int i = m_due.size() - 1; i >= 0; --i) {
            if (--m_due[i].ticks <= 0) {
                ready.prepend(m_due.at(i).action);
                m_due.removeAt(i);
            }
        }
        for (const auto &action : ready)
            action();
    }

    // A device of one of the classes, or null when the user removed them all.
    const RadioNetwork::Device *anyOf(std::initializer_list<int> classes)
    {
        QList<RadioNetwork::Device> candidates;
        for (int c : classes)
            candidates += m_network.devices(c);
        if (candidates.isEmpty())
            return nullptr;
        const RadioNetwork::Device &d = candidates.at(pick(int(candidates.size())));
        return m_network.find(d.deviceClass, d.channel);
    }

    void setBits(int deviceClass, int channel, quint8 RadioNetwork::State::*byte, quint8 mask, bool on)
    {
        m_network.updateState(deviceClass, channel, [byte, mask, on](RadioNetwork::State &s) {
            s.*byte = on ? quint8(s.*byte | mask) : quint8(s.*byte & ~mask);
        });
    }

    void tamper()
    {
        const RadioNetwork::Device *d = anyOf({0, 1, 2, 4});
        if (!d || (d->state.s2 & RadioNetwork::S2LidOpen))
            return;
        const int c = d->deviceClass;
        const int ch = d->channel;
        setBits(c, ch, &RadioNetwork::State::s2, RadioNetwork::S2LidOpen, true);
        later(3 + pick(3), [this, c, ch] { setBits(c, ch, &RadioNetwork::State::s2, RadioNetwork::S2LidOpen, false); });
    }

    void powerFault(quint8 bit)
    {
        const RadioNetwork::Device *d = anyOf({1, 2, 3, 4});
        if (!d || (d->state.s2 & bit))
            return;
        const int c = d->deviceClass;
        const int ch = d->channel;
        setBits(c, ch, &RadioNetwork::State::s2, bit, true);
        later(4 + pick(5), [this, c, ch, bit] { setBits(c, ch, &RadioNetwork::State::s2, bit, false); });
    }

    void button()
    {
        const RadioNetwork::Device *d = anyOf({3});
        if (!d)
            return;
        static const quint8 buttons[] = {0x01, 0x02, 0x04, 0x08, 0x81};
        const quint8 code = buttons[pick(int(sizeof buttons))];
        RadioNetwork::State s = d->state;
        s.s1 = code;
        const int c = d->deviceClass;
        const int ch = d->channel;
        // A press is reported once; the device then rests without a report.
        m_network.setState(c, ch, s, RadioNetwork::Report::Always);
        s.s1 = 0;
        m_network.setState(c, ch, s, RadioNetwork::Report::Never);
    }

    void lineViolation()
    {
        const RadioNetwork::Device *d = anyOf({1});
        if (!d || (d->state.s1 & 0x03))
            return;
        const int ch = d->channel;
        m_network.updateState(1, ch, [](RadioNetwork::State &s) { s.s1 = quint8((s.s1 & ~0x03) | 0x01); });
        later(2 + pick(3), [this, ch] {
            m_network.updateState(1, ch, [](RadioNetwork::State &s) { s.s1 = quint8(s.s1 & ~0x03); });
        });
    }

    void levelChange()
    {
        if (const RadioNetwork::Device *d = anyOf({0, 1, 2, 3, 4}))
            m_network.setLevel(d->deviceClass, d->channel, quint8(100 + pick(110)));
    }

    void measurement()
    {
        const RadioNetwork::Device *d = anyOf({4});
        if (!d)
            return;
        const int base = m_measured.value(d->channel, 20);
        m_network.setAnalog(4, d->channel, RadioNetwork::bcdWord(base + pick(7) - 3));
    }

    void noise()
    {
        if (m_network.gatewayState() & 0x81)
            return;
        // Noise bits 7 and 0: 01 weak, 10 medium.
        const quint8 bits = pick(2) ? 0x01 : 0x80;
        m_network.setGatewayState(quint8(m_network.gatewayState() | bits));
        m_network.setNoiseLevel(quint8(40 + pick(60)));
        later(3 + pick(4), [this] {
            m_network.setGatewayState(quint8(m_network.gatewayState() & ~0x81));
            m_network.setNoiseLevel(quint8(pick(20)));
        });
    }

    RadioNetwork &m_network;
    std::mt19937 m_random;
    QList<Due> m_due;
    QMap<int, int> m_measured; // class-4 channel -> resting value
};

// SIGINT and SIGTERM end the event loop instead of the process, so that the
// gateway closes and removes its link on the way out. The handler may only
// write to a descriptor; the loop reads the other end.
int quitPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[0], &byte, 1);
}

void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, quitPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    quitOnSignals(app);
    const QStringList args = app.arguments();

    EmulatedGateway gateway;
    if (!gateway.open()) {
        QTextStream(stderr) << "cannot open a pseudo-terminal\n";
        return 1;
    }
    if (args.size() > 1 && !gateway.createLink(args.at(1))) {
        QTextStream(stderr) << "cannot create " << args.at(1) << "\n";
        return 1;
    }
    bool seedOk = false;
    const quint32 seed = args.size() > 2 ? args.at(2).toUInt(&seedOk) : 0;

    RadioNetwork network;
    const quint32 course = seedOk ? seed : 485u;
    NetworkLife life(network, course);
    life.populate();
    // The gateway on the side panel: its serial number and firmware; a clear
    // keeps it busy for a few repeats, as a real one does.
    network.setIdentity(quint16(20000 + course % 10000), 2, 5);
    network.setClearRepeats(3);
    // A device of the kind asked for binds after three status-7 answers,
    // as if the installer had pressed its button by then.
    network.setAutoBinding(3);
    // The monitor's survey asks every device's level in turn: each answer
    // moves it a little, so the level graphs show a course.
    network.setLevelDrift(4);
    gateway.setScript(network.script());
    EmulatedBootloader bootloader(&gateway);

    QTimer ticker;
    ticker.setInterval(2500);
    QObject::connect(&ticker, &QTimer::timeout, [&life] { life.step(); });
    ticker.start();

    QTextStream(stdout) << gateway.portPath() << Qt::endl;
    return app.exec();
}
