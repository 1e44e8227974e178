#ifndef RADIONETWORK_H
#define RADIONETWORK_H

#include "emulatedgateway.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QQueue>

#include <array>
#include <random>
#include <utility>

#include <functional>

// The radio network behind an emulated gateway: the gateway's own state and
// parameters and the devices bound to it, class by class (0 system devices,
// 1 detectors and sensors, 2 actuators, 3 interface devices, 4 analog
// devices). It answers every request the configurator's polling, refresh
// and reload send, in the byte layouts the configurator's decoders read.
//
//     RadioNetwork network;
//     network.addDevice(RadioNetwork::device(1, 9, 3, 0x11, 0x01));
//     gateway.setScript(network.script());
//     network.updateState(1, 9, [](RadioNetwork::State &s) { s.s2 |= RadioNetwork::S2LidOpen; });
//
// The network is passive: it changes only through its setters and through
// the requests it answers (a poll takes event records off the queue, a
// delete removes the device, a write changes the device). A test that wants
// silence or an error wraps script() and does not call answer() for that
// request, so that nothing is consumed.
class RadioNetwork
{
public:
    // The three state bytes a device reports, in an event record or in a
    // state answer. S1 depends on the class: the line state (classes 0 to 2,
    // bits 1..0), the operating mode (class 2, bits 7..4), the pressed
    // button (class 3), the measurement condition (class 4, bits 3..0).
    struct State {
        quint8 s1 = 0;
        quint8 s2 = 0;
        quint8 s3 = 0;
        bool operator==(const State &other) const
        {
            return s1 == other.s1 && s2 == other.s2 && s3 == other.s3;
        }
        bool operator!=(const State &other) const { return !(*this == other); }
    };

    // Bits of S2 and S3 that every class shares.
    static constexpr quint8 S2ContactLost = 0x08;
    static constexpr quint8 S2ReserveFault = 0x10;
    static constexpr quint8 S2MainFault = 0x20;
    static constexpr quint8 S2LidOpen = 0x40;
    static constexpr quint8 S3IdentificationOn = 0x40;

    struct Device {
        int deviceClass = 1;        // 0 to 4
        int channel = 0;            // first channel, 1 to 124
        int channelCount = 1;       // channels it occupies from the first on, 1 to 4
        quint8 networkAddress = 0;  // 1 to 124, one per device of the whole network
        quint8 classByte = 0x10;    // high digit the class, low digit the version
        quint8 typeByte = 0;
        quint8 characteristic = 0;
        quint16 serial = 0;
        State state;
        quint8 level = 150;         // signal level
        // Analog value as the device sends it: for classes 1 to 3 two BCD
        // bytes (hi, lo), for class 4 a 16-bit word; bcdWord() builds both.
        quint16 analog = 0;
        quint8 periodCode = 2;      // session period, 1 to 6 ("10 sec" .. "10 min")
        quint8 sessions = 5;        // sessions per control period, 1 to 15

        // Settings a device keeps besides its switches (the S3 bits), its
        // period and its mode (S1 bits 7..4 of class 2). Only a device that
        // holds thresholds answers a threshold read with them; the others
        // answer with the status alone.
        bool holdsThresholds = false;
        // Class 1: detection threshold code of each channel, from the first on.
        std::array<quint8, 4> thresholdCodes{{2, 2, 2, 2}};
        // Class 2: working time of the mode (units of 10 s), and the active
        // and passive phase of each of the sixteen modes (index = mode, 0 to
        // 16), in hundreds of milliseconds.
        quint8 workTime = 0;
        std::array<std::pair<quint8, quint8>, 17> phases{};
        // Class 4: upper and lower threshold, as analog words (bcdWord()).
        quint16 upperThreshold = 0;
        quint16 lowerThreshold = 0;

        // How the device takes writes: at once; after `delayAnswers` answers
        // of status 7 carrying `delayCount` (it takes the write at its next
        // session); refused with `refusal`; or not at all while the gateway
        // has no link to it (status 7 with the count 00 00).
        int delayAnswers = 0;
        quint16 delayCount = 0;
        quint8 refusal = 0;
        bool unreachable = false;

        // The node that serves the device: 0 the gateway itself, else the
        // channel of the system device (coordinator) it hangs below.
        int router = 0;

        quint8 periodByte() const { return quint8((sessions << 4) | (periodCode & 0x0F)); }
        bool occupies(int ch) const { return ch >= channel && ch < channel + channelCount; }
    };

    // One event record of a poll answer.
    struct EventRecord {
        quint8 deviceClass = 0;
        quint8 channel = 0;
        quint8 s1 = 0;
        quint8 s2 = 0;
        quint8 s3 = 0;
    };

    // Whether a state change puts an event record on the queue.
    enum class Report { IfChanged, Always, Never };

    static constexpr int ChannelCount = 124;
    static constexpr int ClassCount = 5;

    RadioNetwork() = default;

    // A device of the given class on a channel with its class and type byte;
    // network address and serial number are left for the caller.
    static Device device(int deviceClass, int channel, quint8 networkAddress, quint8 classByte,
                         quint8 typeByte);

    // False when the class or a channel is out of range, or a channel it
    // needs is taken by another device of its class.
    bool addDevice(const Device &device);
    // Removes the device that occupies the channel (any of its channels).
    bool removeDevice(int deviceClass, int channel);
    // Forgets every device and every queued record, as the gateway's clear does.
    void clearDevices();

    // The device that occupies the channel, or null.
    const Device *find(int deviceClass, int channel) const;
    QList<Device> devices(int deviceClass) const;

    // State changes. The record, when one is queued, names the device's
    // first channel. False when no device occupies the channel.
    bool setState(int deviceClass, int channel, const State &state, Report report = Report::IfChanged);
    bool updateState(int deviceClass, int channel, const std::function<void(State &)> &edit,
                     Report report = Report::IfChanged);
    bool setLevel(int deviceClass, int channel, quint8 level);
    bool setAnalog(int deviceClass, int channel, quint16 value);
    bool setPeriod(int deviceClass, int channel, quint8 periodCode, quint8 sessions);
    // How the device takes writes (see Device); false when no device
    // occupies the channel.
    bool setWriteDelay(int deviceClass, int channel, int answers, quint16 count);
    bool setWriteRefusal(int deviceClass, int channel, quint8 status);
    bool setUnreachable(int deviceClass, int channel, bool unreachable);
    // Writes the devices have taken, oldest first: the request's command
    // and data bytes.
    const QList<QByteArray> &takenWrites() const { return m_takenWrites; }

    // The analog word for a signed decimal value in -7999..7999: sign in bit
    // 15, then the thousands (3 bits), hundreds, tens and units as BCD
    // digits. -125 gives 0x8125, 25 gives 0x0025, -7911 gives 0xF911.
    static quint16 bcdWord(int value);

    // Event records for the poll answers, oldest first.
    void queueRecord(const EventRecord &record);
    void queueRecord(int deviceClass, int channel, quint8 s1, quint8 s2, quint8 s3);
    int pendingRecords() const { return int(m_records.size()); }
    void clearRecords() { m_records.clear(); }
    // How many records one poll answer carries at most (10 unless set).
    void setRecordsPerPoll(int count) { m_recordsPerPoll = count < 0 ? 0 : count; }

    // State answers carry the signal level as their fourth data byte unless
    // this is switched off.
    void setLevelInStateAnswers(bool on) { m_levelInStateAnswers = on; }
    // Each level query moves the asked device's level by up to this much
    // either way before it is answered, so that its history shows a course;
    // the drift keeps within 100 to 180 (a level set outside stays outside
    // only as far as it already was). 0, the default: levels stay as set.
    void setLevelDrift(int step) { m_levelDrift = step < 0 ? 0 : step; }

    // The gateway: its state byte (noise bits 7 and 0, lid bit 6, binding
    // bit 3, inputs bits 2 and 1), the level its noise query reports, its
    // radio network parameters, serial number and firmware version.
    void setGatewayState(quint8 state) { m_gatewayState = state; }
    quint8 gatewayState() const { return m_gatewayState; }
    void setNoiseLevel(quint8 level) { m_noiseLevel = level; }
    quint8 noiseLevel() const { return m_noiseLevel; }
    void setNetworkParameters(quint8 network, quint8 letter, quint8 periodByte);
    // Network number, letter, period byte.
    QByteArray networkParameters() const;
    void setIdentity(quint16 serial, quint8 firmwareMajor, quint8 firmwareMinor);
    quint16 serialNumber() const { return m_serial; }
    // A clear takes this many repeats before it is done: the first request
    // (flag 0) and then each flagged repeat but the last are answered with
    // status 7. 0 (the default): done at once.
    void setClearRepeats(int repeats) { m_clearRepeats = repeats < 0 ? 0 : repeats; }
    // Restarts the gateway was asked for.
    int restarts() const { return m_restarts; }

    // Binding. A start-binding request (operation 0x03; system devices
    // 0x7F 0x03 with channel and class byte) is answered with status 7 until
    // a device is activated: the one offered for its class, after
    // waitAnswers more status-7 answers, or with auto binding on a device
    // of the type the request names (class and type 1 for "any"). The
    // device takes the channel asked for, or for channel 0 the offered
    // device's channel or the first free channels of its class, and its
    // network address when that is free, else the lowest free one; the
    // answer lists it as a device query does. A channel asked for that is
    // taken, or a device that finds no room, is refused with status 6. The
    // gateway state shows binding (bit 3) from the first start-binding
    // request to the first poll after binding has ended (bound, refused or
    // stopped with operation 0x04).
    void offerBinding(const Device &device, int waitAnswers = 0);
    // Negative: off (the default); then only offered devices bind.
    void setAutoBinding(int waitAnswers) { m_autoBindWait = waitAnswers; }
    bool isBinding() const { return m_binding == Binding::Active; }

    // The device tree. A device hangs below the gateway (router 0) or below
    // a system device (its channel); the occupied-address query 0x1C of a
    // class (0x7F 0x1C for the system devices) with the node's number (0
    // the gateway) answers the 16-byte mask of that class's channels the
    // node serves. A hand-over 0x1A [router, device channel] gives a device
    // to a coordinator, 0x1B [router, device channel] takes it back from the
    // one serving it to the gateway: answered with status 7 and the seconds
    // still needed (low byte first) for `answers` asks, then done. False
    // when no device occupies the channel.
    bool setRouter(int deviceClass, int channel, int router);
    void setHandOverSteps(int answers, quint16 seconds);
    // Every hand-over is refused with this status; 0 (the default) takes them.
    void setHandOverRefusal(quint8 status) { m_handOverRefusal = status; }

    // The answer frame to a request, escaped, ready for the line.
    QByteArray answer(const EmulatedGateway::Request &request);
    // answer() as a gateway script. The network must outlive its use.
    EmulatedGateway::Script script();

private:
    Device *findMutable(int deviceClass, int channel);
    // Changes the device that occupies the channel; false when there is none.
    bool editDevice(int deviceClass, int channel, const std::function<void(Device &)> &edit);
    QByteArray gatewayAnswer(const EmulatedGateway::Request &request);
    QByteArray clearAnswer(quint8 flags);
    QByteArray deviceAnswer(int deviceClass, quint8 operation, const QByteArray &args);
    QByteArray occupancy(int deviceClass, const QByteArray &mask) const;
    QByteArray description(const Device &device) const;
    QByteArray servedMask(int deviceClass, const QByteArray &args) const;
    QByteArray handOver(int deviceClass, quint8 operation, const QByteArray &args);
    QByteArray pollAnswer();
    QByteArray startBinding(int deviceClass, const QByteArray &args);
    bool placeBound(Device &device, int askedChannel) const;
    bool addressTaken(int address) const;
    void setSwitch(Device &device, quint8 mask, quint8 value);
    QByteArray thresholdRead(const Device &device, quint8 operation, const QByteArray &args) const;
    // Null when the device takes the write now; else the answer that puts
    // it off or refuses it.
    QByteArray deferredWrite(int deviceClass, Device &device, quint8 operation, const QByteArray &args);
    void applyWrite(int deviceClass, Device &device, quint8 operation, const QByteArray &args);

    // Devices of each class by their first channel.
    QMap<int, Device> m_devices[ClassCount];
    QQueue<EventRecord> m_records;
    int m_recordsPerPoll = 10;
    bool m_levelInStateAnswers = true;
    int m_levelDrift = 0;
    // Raw output only, so that the course is the same on every platform.
    std::minstd_rand m_driftRandom{485};

    struct BindingOffer {
        Device device;
        int waitAnswers = 0;
    };
    enum class Binding { Off, Active, Ending };
    QMap<int, BindingOffer> m_bindOffers; // by device class
    int m_autoBindWait = -1;
    int m_autoBindAnswers = 0;
    Binding m_binding = Binding::Off;

    quint8 m_gatewayState = 0;
    quint8 m_noiseLevel = 0;
    quint8 m_network = 1;
    quint8 m_letter = 1;
    quint8 m_networkPeriod = 0x35;
    quint16 m_serial = 1234;
    quint8 m_firmwareMajor = 2;
    quint8 m_firmwareMinor = 5;
    QList<QByteArray> m_takenWrites;
    // The write a delayed device is putting off, and the answers left.
    QMap<QPair<int, int>, QPair<QByteArray, int>> m_pendingWrites;
    int m_handOverAnswers = 2;
    quint16 m_handOverSeconds = 20;
    quint8 m_handOverRefusal = 0;
    // The hand-over being carried out and the status-7 answers it has left.
    QByteArray m_handOverRequest;
    int m_handOverLeft = 0;
    int m_clearRepeats = 0;
    int m_clearLeft = 0;
    int m_restarts = 0;
};

#endif // RADIONETWORK_H
