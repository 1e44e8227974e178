/*
 * Plays a radio network behind an emulated gateway: it keeps the devices of each class in memory
 * and answers the program's requests from them. A request enters through the function script()
 * returns, and answer() sorts it by command byte to the gateway's own commands or to the
 * operations on devices. Tests change devices directly, which can queue event records that later
 * polls carry away, while requests from the program change the same maps. Slow work (delayed
 * writes, binding, hand-overs, clearing) runs on no clock: it moves one step each time the program
 * asks again, so the counters kept between requests decide the answer.
 */
#include "radionetwork.h"

#include <bitset>
#include <cstdlib>

namespace {

// Operation codes in the low five bits of a device command (and in the
// first data byte after 0x7F for the system devices).
enum Operation : quint8 {
    OpState = 0x01,
    OpGuard = 0x02,
    OpStartBinding = 0x03,
    OpStopBinding = 0x04,
    OpBuiltInSound = 0x05,
    OpSound = 0x06,
    OpIdentification = 0x07,
    OpIndication = 0x08,
    OpMode = 0x09,
    OpAnalog = 0x0A,
    OpReadConfiguration = 0x0C,
    OpWritePeriod = 0x0D,
    OpDelete = 0x0E,
    OpLevel = 0x0F,
    OpReadThreshold = 0x12,
    OpWriteThreshold = 0x13,
    OpDeviceQuery = 0x14,
    OpDeviceList = 0x15,
    OpDataCoding = 0x19,
    OpGive = 0x1A,
    OpTake = 0x1B,
    OpServedMask = 0x1C,
};

// Operations whose first data byte is a channel. The others (binding,
// thresholds, hand-overs, address bitmasks) get the status alone.
bool takesChannel(quint8 operation)
{
    switch (operation) {
    case OpState:
    case OpGuard:
    case OpBuiltInSound:
    case OpSound:
    case OpIdentification:
    case OpIndication:
    case OpMode:
    case OpAnalog:
    case OpReadConfiguration:
    case OpWritePeriod:
    case OpDelete:
    case OpLevel:
    case OpDeviceQuery:
    case OpDataCoding:
    case OpReadThreshold:
    case OpWriteThreshold:
        return true;
    default:
        return false;
    }
}

// Operations that change a device's settings.
bool isWrite(quint8 operation)
{
    switch (operation) {
    case OpGuard:
    case OpBuiltInSound:
    case OpSound:
    case OpIdentification:
    case OpIndication:
    case OpMode:
    case OpWritePeriod:
    case OpWriteThreshold:
    case OpDataCoding:
        return true;
    default:
        return false;
    }
}

// A value of 0 to 99 as two BCD digits.
quint8 bcdByte(int value)
{
    // 47 gives 0x47. Hundreds are dropped, so 123 gives 0x23.
    return quint8(((value / 10 % 10) << 4) | (value % 10));
}

// The S3 bit a switch write sets or clears, 0 for an operation that is no
// switch.
quint8 switchBit(quint8 operation)
{
    switch (operation) {
    case OpGuard: return 0x01;
    case OpDataCoding: return 0x08;
    case OpBuiltInSound: return 0x10;
    case OpSound: return 0x20;
    case OpIdentification: return 0x40;
    case OpIndication: return 0x80;
    default: return 0;
    }
}

constexpr quint8 StatusDone = 0x00;
constexpr quint8 StatusParameterError = 0x03;
constexpr quint8 StatusChannelBusy = 0x06;
constexpr quint8 StatusNotFinished = 0x07;
constexpr quint8 GatewayBinding = 0x08; // state bit 3

QByteArray bytes(std::initializer_list<quint8> values)
{
    QByteArray out;
    for (quint8 v : values)
        out.append(char(v));
    return out;
}

} // namespace

// Nothing is checked here. Channel 0 and network address 0 are accepted and stand for "not chosen
// yet": placeBound() fills them in when the device is bound, while addDevice() refuses channel 0.
RadioNetwork::Device RadioNetwork::device(int deviceClass, int channel, quint8 networkAddress,
                                          quint8 classByte, quint8 typeByte)
{
    Device d;
    d.deviceClass = deviceClass;
    d.channel = channel;
    d.networkAddress = networkAddress;
    d.classByte = classByte;
    d.typeByte = typeByte;
    return d;
}

// A device is stored once, under its first channel, but claims a run of them: one with four
// channels at 5 holds 5 to 8 and is refused if any of those is taken. This keeps devices of a
// class from overlapping, which findMutable() relies on. Network addresses are not compared here.
bool RadioNetwork::addDevice(const Device &device)
{
    if (device.deviceClass < 0 || device.deviceClass >= ClassCount)
        return false;
    if (device.channelCount < 1 || device.channelCount > 4)
        return false;
    if (device.channel < 1 || device.channel + device.channelCount - 1 > ChannelCount)
        return false;
    for (int ch = device.channel; ch < device.channel + device.channelCount; ++ch) {
        if (find(device.deviceClass, ch))
            return false;
    }
    m_devices[device.deviceClass].insert(device.channel, device);
    return true;
}

// Any channel the device occupies will do, not just its first. Records already queued stay, and
// devices whose router names a removed coordinator keep that number, unlike after an OpDelete
// request.
bool RadioNetwork::removeDevice(int deviceClass, int channel)
{
    const Device *d = find(deviceClass, channel);
    if (!d)
        return false;
    const int first = d->channel; // the key must outlive the node it names
    m_devices[deviceClass].remove(first);
    return true;
}

void RadioNetwork::clearDevices()
{
    for (auto &map : m_devices)
        map.clear();
    // Records go with the devices, so that polls after a clear report no event of a device that is
    // gone.
    m_records.clear();
}

// The pointer leads into the map itself, so it must not be used once that device is removed or the
// network cleared.
const RadioNetwork::Device *RadioNetwork::find(int deviceClass, int channel) const
{
    return const_cast<RadioNetwork *>(this)->findMutable(deviceClass, channel);
}

RadioNetwork::Device *RadioNetwork::findMutable(int deviceClass, int channel)
{
    if (deviceClass < 0 || deviceClass >= ClassCount || channel < 1 || channel > ChannelCount)
        return nullptr;
    QMap<int, Device> &map = m_devices[deviceClass];
    // The device starting at or below the channel is the only one that can
    // cover it: devices of one class never overlap.
    auto it = map.upperBound(channel);
    // upperBound() gives the first device starting above the channel, so begin() means none starts
    // at or below it. With a four-channel device at 1 and another at 9, channel 3 steps back from
    // 9 to 1 and is found; channel 6 steps back to 1 as well, but lies past its end at 4 and gives
    // null.
    if (it == map.begin())
        return nullptr;
    --it;
    return it->occupies(channel) ? &it.value() : nullptr;
}

// The list holds copies in channel order; changing them leaves the network as it was. Changes go
// through setState() or editDevice().
QList<RadioNetwork::Device> RadioNetwork::devices(int deviceClass) const
{
    if (deviceClass < 0 || deviceClass >= ClassCount)
        return {};
    return m_devices[deviceClass].values();
}

bool RadioNetwork::setState(int deviceClass, int channel, const State &state, Report report)
{
    Device *d = findMutable(deviceClass, channel);
    if (!d)
        return false;
    // Compared before the new state is stored, or IfChanged would never see a difference. The
    // record names the device's first channel, even when the caller gave a later one.
    const bool changed = d->state != state;
    d->state = state;
    if (report == Report::Always || (report == Report::IfChanged && changed))
        queueRecord(d->deviceClass, d->channel, state.s1, state.s2, state.s3);
    return true;
}

bool RadioNetwork::updateState(int deviceClass, int channel, const std::function<void(State &)> &edit,
                               Report report)
{
    const Device *d = find(deviceClass, channel);
    if (!d)
        return false;
    // The edit works on a copy, so that setState() still finds the old state in the device to
    // compare with.
    State state = d->state;
    edit(state);
    return setState(deviceClass, channel, state, report);
}

// Edits the stored device in place and queues no record. The edit must leave the class, the first
// channel and the channel count consistent with the map: the first channel is the key, and the
// lookups count on runs that do not overlap.
bool RadioNetwork::editDevice(int deviceClass, int channel, const std::function<void(Device &)> &edit)
{
    Device *d = findMutable(deviceClass, channel);
    if (!d)
        return false;
    edit(*d);
    return true;
}

bool RadioNetwork::setLevel(int deviceClass, int channel, quint8 level)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.level = level;
    });
}

bool RadioNetwork::setAnalog(int deviceClass, int channel, quint16 value)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.analog = value;
    });
}

// With answers at 2, a write is answered "not finished" twice and taken when asked the third time.
// The count is only a number those answers report; it does not shrink from one to the next.
bool RadioNetwork::setWriteDelay(int deviceClass, int channel, int answers, quint16 count)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.delayAnswers = answers < 0 ? 0 : answers;
        d.delayCount = count;
    });
}

bool RadioNetwork::setWriteRefusal(int deviceClass, int channel, quint8 status)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.refusal = status;
    });
}

bool RadioNetwork::setUnreachable(int deviceClass, int channel, bool unreachable)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.unreachable = unreachable;
    });
}

bool RadioNetwork::setPeriod(int deviceClass, int channel, quint8 periodCode, quint8 sessions)
{
    return editDevice(deviceClass, channel, [&](Device &d) {
        d.periodCode = periodCode & 0x0F;
        d.sessions = sessions & 0x0F;
    });
}

// Four BCD digits with the sign in the top bit. The limit of 7999 keeps the thousands digit at 7
// or less, which leaves that bit free: 1234 gives 0x1234, -1234 gives 0x9234, and -8500 is cut to
// -7999 and gives 0xF999.
quint16 RadioNetwork::bcdWord(int value)
{
    const bool negative = value < 0;
    int v = std::abs(value);
    if (v > 7999)
        v = 7999;
    const int word = ((v / 1000) << 12) | ((v / 100 % 10) << 8) | ((v / 10 % 10) << 4) | (v % 10);
    return quint16(negative && v != 0 ? word | 0x8000 : word);
}

void RadioNetwork::queueRecord(const EventRecord &record)
{
    m_records.enqueue(record);
}

void RadioNetwork::queueRecord(int deviceClass, int channel, quint8 s1, quint8 s2, quint8 s3)
{
    EventRecord r;
    r.deviceClass = quint8(deviceClass);
    r.channel = quint8(channel);
    r.s1 = s1;
    r.s2 = s2;
    r.s3 = s3;
    queueRecord(r);
}

// Used by tests and by the gateway's write command 0x6D alike, so what the program writes is what
// the next 0x6C reads back, in the same order of bytes.
void RadioNetwork::setNetworkParameters(quint8 network, quint8 letter, quint8 periodByte)
{
    m_network = network;
    m_letter = letter;
    m_networkPeriod = periodByte;
}

QByteArray RadioNetwork::networkParameters() const
{
    return bytes({m_network, m_letter, m_networkPeriod});
}

void RadioNetwork::setIdentity(quint16 serial, quint8 firmwareMajor, quint8 firmwareMinor)
{
    m_serial = serial;
    m_firmwareMajor = firmwareMajor;
    m_firmwareMinor = firmwareMinor;
}

EmulatedGateway::Script RadioNetwork::script()
{
    // The function holds a plain pointer to this network, so the network must outlive every
    // gateway or link that still calls the script.
    return [this](const EmulatedGateway::Request &request) { return answer(request); };
}

QByteArray RadioNetwork::answer(const EmulatedGateway::Request &request)
{
    const quint8 command = request.command;
    if (command == 0x7F) {
        // System devices: the operation follows as the first data byte.
        if (request.data.isEmpty())
            return EmulatedGateway::answer(StatusParameterError);
        // With the operation byte cut off, the arguments begin at the same place as those of the
        // other classes, and deviceAnswer() can read both forms alike.
        return deviceAnswer(0, quint8(request.data.at(0)), request.data.mid(1));
    }
    if (command >= 0x60 && command <= 0x6F)
        return gatewayAnswer(request);

    // The top three bits choose the class and the low five the operation: 0x95 is class 4 with
    // 0x15, the device list, and 0x21 is class 2 with 0x01, the state. The 0x7F and 0x60 to 0x6F
    // commands have to be handled before this, as their top bits match no class. Commands left
    // without a class get the status alone.
    int deviceClass = -1;
    switch (command & 0xE0) {
    case 0x00: deviceClass = 1; break;
    case 0x20: deviceClass = 2; break;
    case 0x40: deviceClass = 3; break;
    case 0x80: deviceClass = 4; break;
    default: break;
    }
    if (deviceClass < 0)
        return EmulatedGateway::answer(StatusDone);
    return deviceAnswer(deviceClass, quint8(command & 0x1F), request.data);
}

QByteArray RadioNetwork::gatewayAnswer(const EmulatedGateway::Request &request)
{
    const QByteArray &data = request.data;
    switch (request.command) {
    case 0x69:
        return pollAnswer();
    case 0x6C:
        return EmulatedGateway::answer(StatusDone, networkParameters());
    case 0x6D:
        if (data.size() < 3)
            return EmulatedGateway::answer(StatusParameterError);
        setNetworkParameters(quint8(data.at(0)), quint8(data.at(1)), quint8(data.at(2)));
        return EmulatedGateway::answer(StatusDone);
    case 0x61:
        // The same command reads and writes: no data means a read. Serial 0x1234 with firmware 2.5
        // is answered as 34 12 05 02, low byte of the serial first and minor version before major.
        if (data.isEmpty()) {
            return EmulatedGateway::answer(StatusDone,
                                           bytes({quint8(m_serial & 0xFF), quint8(m_serial >> 8),
                                                  m_firmwareMinor, m_firmwareMajor}));
        }
        // A write: serial number low and high byte, then two bytes the
        // gateway does not keep.
        if (data.size() >= 2)
            m_serial = quint16(quint8(data.at(0)) | (quint8(data.at(1)) << 8));
        return EmulatedGateway::answer(StatusDone);
    case 0x6E:
        return clearAnswer(request.flags);
    case 0x6F:
        // A restart is only counted; devices, records and settings stay as they are.
        ++m_restarts;
        return EmulatedGateway::answer(StatusDone);
    default:
        return EmulatedGateway::answer(StatusDone);
    }
}

QByteArray RadioNetwork::clearAnswer(quint8 flags)
{
    // A request without the repeat flag starts a clear anew.
    if (!(flags & 0x80))
        m_clearLeft = m_clearRepeats;
    // With two repeats set, the first request and one repeat get "not finished", and the second
    // repeat clears the network. A request without the flag in between sets the count back to the
    // full number.
    if (m_clearLeft > 0) {
        --m_clearLeft;
        return EmulatedGateway::answer(StatusNotFinished);
    }
    clearDevices();
    return EmulatedGateway::answer(StatusDone);
}

QByteArray RadioNetwork::pollAnswer()
{
    quint8 state = m_gatewayState;
    if (m_binding != Binding::Off)
        state |= GatewayBinding;
    // The first poll after binding still shows it; the next one shows its end.
    if (m_binding == Binding::Ending)
        m_binding = Binding::Off;
    QByteArray data(1, char(state));
    // Each record takes five bytes after the state byte. With two records a poll and three queued,
    // the first answer has 11 data bytes and the next 6. A record leaves the queue as soon as it
    // is put into an answer; the following poll does not repeat it.
    for (int i = 0; i < m_recordsPerPoll && !m_records.isEmpty(); ++i) {
        const EventRecord r = m_records.dequeue();
        data.append(bytes({r.deviceClass, r.channel, r.s1, r.s2, r.s3}));
    }
    return EmulatedGateway::answer(StatusDone, data);
}

// Operations whose arguments do not start with a device's channel are answered first. The rest
// look up the device by the first argument, so everything below that lookup can count on a device
// that occupies the channel asked for.
QByteArray RadioNetwork::deviceAnswer(int deviceClass, quint8 operation, const QByteArray &args)
{
    if (operation == OpDeviceList)
        return occupancy(deviceClass, args);
    if (operation == OpStartBinding)
        return startBinding(deviceClass, args);
    if (operation == OpStopBinding) {
        // Only an active binding goes to Ending. If a stop did this while binding was off, the
        // next poll would show a binding that never ran.
        if (m_binding == Binding::Active)
            m_binding = Binding::Ending;
        m_autoBindAnswers = 0;
        return EmulatedGateway::answer(StatusDone);
    }
    if (operation == OpServedMask)
        return servedMask(deviceClass, args);
    if (operation == OpGive || operation == OpTake)
        return handOver(deviceClass, operation, args);
    if (!takesChannel(operation))
        return EmulatedGateway::answer(StatusDone);
    if (args.isEmpty())
        return EmulatedGateway::answer(StatusParameterError);

    const int channel = quint8(args.at(0));
    // Channel 0 of the system devices' level query asks for the radio noise.
    if (deviceClass == 0 && operation == OpLevel && channel == 0)
        return EmulatedGateway::answer(StatusDone, QByteArray(1, char(m_noiseLevel)));

    Device *d = findMutable(deviceClass, channel);
    if (!d) // nothing bound there: the gateway answers with the status alone
        return EmulatedGateway::answer(StatusDone);

    switch (operation) {
    case OpState: {
        QByteArray data = bytes({d->state.s1, d->state.s2, d->state.s3});
        if (m_levelInStateAnswers)
            data.append(char(d->level));
        return EmulatedGateway::answer(StatusDone, data);
    }
    case OpLevel:
        if (m_levelDrift > 0) {
            // A drift of 3 gives a change from -3 to 3. The level is kept within 100 to 180, but
            // the range is widened to take in a level set outside it: one of 90 does not jump to
            // 100, it can only stay or climb from there. The result is stored, so the next query
            // drifts on from it.
            const int change = int(m_driftRandom() % quint32(2 * m_levelDrift + 1)) - m_levelDrift;
            d->level = quint8(qBound(qMin(100, int(d->level)), d->level + change, qMax(180, int(d->level))));
        }
        return EmulatedGateway::answer(StatusDone, QByteArray(1, char(d->level)));
    case OpAnalog:
        return EmulatedGateway::answer(StatusDone, bytes({quint8(d->analog >> 8), quint8(d->analog & 0xFF)}));
    case OpReadConfiguration:
        return EmulatedGateway::answer(StatusDone, QByteArray(1, char(d->periodByte())));
    case OpDeviceQuery:
        return EmulatedGateway::answer(StatusDone, description(*d));
    case OpDelete: {
        const int first = d->channel; // the key must outlive the node it names
        // Copied now because d points to nothing once the device is removed.
        const int router = d->router;
        m_devices[deviceClass].remove(first);
        // What an erased coordinator served hangs below its own node now.
        if (deviceClass == 0) {
            // Every class is searched, as a coordinator can serve devices of any class, other
            // coordinators included. If coordinator 5 hung below 2, whatever had router 5 now gets
            // router 2.
            for (auto &devices : m_devices) {
                for (Device &served : devices) {
                    if (served.router == first)
                        served.router = router;
                }
            }
        }
        return EmulatedGateway::answer(StatusDone);
    }
    case OpReadThreshold:
        return thresholdRead(*d, operation, args);
    default:
        break;
    }

    if (!isWrite(operation))
        return EmulatedGateway::answer(StatusDone);
    // The bytes each write needs: channel and value; a class-2 phase write
    // also the mode and both phases, a class-4 threshold write two words.
    int needed = 2;
    if (operation == OpWriteThreshold && deviceClass == 2)
        needed = 4;
    else if (operation == OpWriteThreshold && deviceClass == 4)
        needed = 5;
    // This check has to come before applyWrite(), which reads its arguments by position without
    // looking at their number. A write that is too short also leaves a pending delay untouched.
    if (args.size() < needed)
        return EmulatedGateway::answer(StatusParameterError);
    // An empty result means that nothing holds the write back and it is to be applied now.
    const QByteArray deferred = deferredWrite(deviceClass, *d, operation, args);
    if (!deferred.isEmpty())
        return deferred;
    applyWrite(deviceClass, *d, operation, args);
    return EmulatedGateway::answer(StatusDone);
}

QByteArray RadioNetwork::deferredWrite(int deviceClass, Device &device, quint8 operation, const QByteArray &args)
{
    // A refusal wins over an unreachable device, and both win over a delay, so neither uses up any
    // of the delay's answers.
    if (device.refusal != 0)
        return EmulatedGateway::answer(device.refusal);
    if (device.unreachable)
        return EmulatedGateway::answer(StatusNotFinished, bytes({0, 0}));
    if (device.delayAnswers <= 0)
        return QByteArray();
    // The same write asked again counts down; another write starts anew.
    const QPair<int, int> key(deviceClass, device.channel);
    const QByteArray write = QByteArray(1, char(operation)) + args;
    // One write is pending per device. A new entry starts with an empty array, which never equals
    // a write because that holds at least the operation byte, so the first request always loads
    // the count.
    QPair<QByteArray, int> &pending = m_pendingWrites[key];
    if (pending.first != write)
        pending = qMakePair(write, device.delayAnswers);
    if (pending.second > 0) {
        --pending.second;
        return EmulatedGateway::answer(StatusNotFinished,
                                       bytes({quint8(device.delayCount & 0xFF), quint8(device.delayCount >> 8)}));
    }
    // Forgetting the finished write makes the same one wait its full delay when it is sent again
    // later. The reference above must not be used after this.
    m_pendingWrites.remove(key);
    return QByteArray();
}

void RadioNetwork::applyWrite(int deviceClass, Device &device, quint8 operation, const QByteArray &args)
{
    auto arg = [&args](int i) { return quint8(args.at(i)); };
    switch (operation) {
    case OpWritePeriod:
        // The period byte holds two halves: 0x3A means 3 sessions and period code 0x0A.
        device.sessions = arg(1) >> 4;
        device.periodCode = arg(1) & 0x0F;
        break;
    case OpMode:
        if (deviceClass == 2) {
            // The mode goes into the high half of S1 and the low half stays: S1 of 0x03 with mode
            // 2 becomes 0x23. The third byte is optional, and the work time keeps its value
            // without it.
            device.state.s1 = quint8((device.state.s1 & 0x0F) | ((arg(1) & 0x0F) << 4));
            if (args.size() > 2)
                device.workTime = arg(2);
        }
        break;
    case OpWriteThreshold:
        if (deviceClass == 1) {
            // A class-1 device has a threshold for each channel: for one starting at 5, a write to
            // channel 7 changes entry 2.
            const int offset = arg(0) - device.channel;
            if (offset >= 0 && offset < int(device.thresholdCodes.size()))
                device.thresholdCodes[size_t(offset)] = arg(1);
        } else if (deviceClass == 2) {
            // A mode beyond the table changes nothing, yet the write is still noted below and
            // answered as done.
            if (arg(1) < device.phases.size())
                device.phases[arg(1)] = {arg(2), arg(3)};
        } else if (deviceClass == 4) {
            // Thresholds travel high byte first, unlike serial numbers and waiting times, which go
            // low byte first.
            device.upperThreshold = quint16(arg(1) << 8 | arg(2));
            device.lowerThreshold = quint16(arg(3) << 8 | arg(4));
        }
        break;
    default:
        if (const quint8 bit = switchBit(operation))
            setSwitch(device, bit, arg(1));
        break;
    }
    static const quint8 bases[ClassCount] = {0x7F, 0x00, 0x20, 0x40, 0x80};
    // Puts together the bytes as the program sent them, the reverse of the split in answer():
    // guard on class 2 is noted as 22 and on a system device as 7F 02, each followed by its
    // arguments. Refused and waiting writes never get here, so the list holds only writes that
    // were taken.
    const QByteArray command = deviceClass == 0 ? bytes({0x7F, operation})
                                                : QByteArray(1, char(bases[deviceClass] | operation));
    m_takenWrites.append(command + args);
}

QByteArray RadioNetwork::thresholdRead(const Device &device, quint8, const QByteArray &args) const
{
    if (!device.holdsThresholds)
        return EmulatedGateway::answer(StatusDone);
    if (device.unreachable)
        return EmulatedGateway::answer(StatusNotFinished, bytes({0, 0}));
    switch (device.deviceClass) {
    case 1: {
        // The offset cannot be negative or pass the device's last channel, since deviceAnswer()
        // found the device by this very channel.
        const int offset = quint8(args.at(0)) - device.channel;
        return EmulatedGateway::answer(StatusDone, QByteArray(1, char(device.thresholdCodes[size_t(offset)])));
    }
    case 2: {
        const int mode = args.size() > 1 ? quint8(args.at(1)) : 0;
        if (mode >= int(device.phases.size()))
            return EmulatedGateway::answer(StatusParameterError);
        // Written in binary, reported in BCD.
        const auto &phase = device.phases[size_t(mode)];
        // A phase written as 0x2D, which is 45, is read back as 0x45.
        return EmulatedGateway::answer(StatusDone, bytes({bcdByte(phase.first), bcdByte(phase.second)}));
    }
    case 4:
        return EmulatedGateway::answer(StatusDone,
                                       bytes({quint8(device.upperThreshold >> 8), quint8(device.upperThreshold & 0xFF),
                                              quint8(device.lowerThreshold >> 8),
                                              quint8(device.lowerThreshold & 0xFF)}));
    default:
        return EmulatedGateway::answer(StatusDone);
    }
}

void RadioNetwork::setSwitch(Device &device, quint8 mask, quint8 value)
{
    // The device takes the new setting silently; the next state query shows it.
    if (value)
        device.state.s3 |= mask;
    else
        device.state.s3 &= quint8(~mask);
}

QByteArray RadioNetwork::occupancy(int deviceClass, const QByteArray &mask) const
{
    if (mask.size() < 2)
        return EmulatedGateway::answer(StatusParameterError);
    const quint16 groups = quint16(quint8(mask.at(0)) | (quint8(mask.at(1)) << 8));

    std::bitset<16 * 8 + 1> occupied; // by channel number, 1 to 128
    for (const Device &d : m_devices[deviceClass]) {
        // Bits are numbered by channel, so bit 0 stays unused. addDevice() keeps channels within
        // the range; set() would throw on one past the end.
        for (int ch = d.channel; ch < d.channel + d.channelCount; ++ch)
            occupied.set(size_t(ch));
    }

    QByteArray data;
    // The request names groups of eight channels, and only those asked for get a byte, in rising
    // order. A mask of 05 00 asks for groups 0 and 2, so the answer has two bytes, for channels 1
    // to 8 and 17 to 24; channel 18 taken shows as 0x02 in the second.
    for (int group = 0; group < 16; ++group) {
        if (!(groups & (1u << group)))
            continue;
        quint8 bits = 0;
        for (int k = 0; k < 8; ++k) {
            if (occupied.test(size_t(group * 8 + k + 1)))
                bits |= quint8(1u << k);
        }
        data.append(char(bits));
    }
    return EmulatedGateway::answer(StatusDone, data);
}

QByteArray RadioNetwork::description(const Device &device) const
{
    // Network address and serial number once, then one group of channel,
    // class byte, type byte and characteristic per channel of the device.
    QByteArray data = bytes({device.networkAddress, quint8(device.serial & 0xFF), quint8(device.serial >> 8)});
    for (int ch = device.channel; ch < device.channel + device.channelCount; ++ch)
        data.append(bytes({quint8(ch), device.classByte, device.typeByte, device.characteristic}));
    return data;
}

// There is one offer for each class, and a new one replaces the old. The device's own channel
// counts only when the request asks for none.
void RadioNetwork::offerBinding(const Device &device, int waitAnswers)
{
    m_bindOffers.insert(device.deviceClass, BindingOffer{device, waitAnswers});
}

// The program repeats this request until binding ends. An offered device comes before automatic
// binding, and with neither the answer stays "not finished" and binding stays active until it is
// stopped. Success and a busy channel both move it to Ending, so that the next poll shows it one
// last time.
QByteArray RadioNetwork::startBinding(int deviceClass, const QByteArray &args)
{
    m_binding = Binding::Active;
    const int asked = args.isEmpty() ? 0 : quint8(args.at(0));
    if (asked != 0 && find(deviceClass, asked)) {
        m_binding = Binding::Ending;
        return EmulatedGateway::answer(StatusChannelBusy);
    }

    Device device;
    if (m_bindOffers.contains(deviceClass)) {
        BindingOffer &offer = m_bindOffers[deviceClass];
        if (offer.waitAnswers > 0) {
            --offer.waitAnswers;
            return EmulatedGateway::answer(StatusNotFinished);
        }
        device = offer.device;
    } else if (m_autoBindWait >= 0) {
        // The count is shared by all classes and goes back to zero when a device is bound or
        // binding is stopped.
        if (m_autoBindAnswers < m_autoBindWait) {
            ++m_autoBindAnswers;
            return EmulatedGateway::answer(StatusNotFinished);
        }
        const quint8 classByte = args.size() > 1 ? quint8(args.at(1)) : 0;
        // A system device's request names no type: its list entries carry
        // the class byte twice.
        const quint8 typeByte = deviceClass == 0 ? classByte : (args.size() > 2 ? quint8(args.at(2)) : 0);
        // Channel and address are left at 0 for placeBound() to choose. Without a class byte in
        // the request, one is made from the class, 0x21 for class 2, and a missing type becomes 1.
        device = RadioNetwork::device(deviceClass, 0, 0,
                                      classByte != 0 ? classByte : quint8((deviceClass << 4) | 1),
                                      typeByte != 0 ? typeByte : 1);
    } else {
        return EmulatedGateway::answer(StatusNotFinished);
    }

    m_autoBindAnswers = 0;
    // The offer is used up even if no place is found below; the device was copied out of it
    // before.
    m_bindOffers.remove(deviceClass);
    m_binding = Binding::Ending;
    device.deviceClass = deviceClass;
    // placeBound() must run first, as it fills in the channel that addDevice() checks and stores
    // under, and the address that the description reports.
    if (!placeBound(device, asked) || !addDevice(device))
        return EmulatedGateway::answer(StatusChannelBusy);
    return EmulatedGateway::answer(StatusDone, description(device));
}

bool RadioNetwork::placeBound(Device &device, int askedChannel) const
{
    auto fits = [&](int first) {
        if (first < 1 || first + device.channelCount - 1 > ChannelCount)
            return false;
        for (int ch = first; ch < first + device.channelCount; ++ch) {
            if (find(device.deviceClass, ch))
                return false;
        }
        return true;
    };
    // A channel asked for replaces the device's own and is never swapped for another. A
    // two-channel device asked onto 4 fails if 5 is taken, though 4 itself is free.
    if (askedChannel != 0) {
        device.channel = askedChannel;
    } else if (device.channel == 0 || !fits(device.channel)) {
        device.channel = 0;
        // Takes the lowest start where the whole run fits: with 1 and 3 taken, a two-channel
        // device goes to 4.
        for (int first = 1; first <= ChannelCount && device.channel == 0; ++first) {
            if (fits(first))
                device.channel = first;
        }
    }
    // Also catches a search that found nothing, since channel 0 never fits.
    if (!fits(device.channel))
        return false;

    // Addresses are unique over all classes here, not just within one. A free address the device
    // brought is kept; otherwise it gets the lowest free one.
    if (device.networkAddress == 0 || addressTaken(device.networkAddress)) {
        device.networkAddress = 0;
        for (int address = 1; address <= ChannelCount && device.networkAddress == 0; ++address) {
            if (!addressTaken(address))
                device.networkAddress = quint8(address);
        }
    }
    if (device.networkAddress == 0)
        return false;
    if (device.serial == 0)
        device.serial = quint16(1000 + device.networkAddress);
    return true;
}

bool RadioNetwork::addressTaken(int address) const
{
    for (const auto &map : m_devices) {
        for (const Device &d : map) {
            if (d.networkAddress == address)
                return true;
        }
    }
    return false;
}

bool RadioNetwork::setRouter(int deviceClass, int channel, int router)
{
    return editDevice(deviceClass, channel, [router](Device &d) { d.router = router; });
}

void RadioNetwork::setHandOverSteps(int answers, quint16 seconds)
{
    m_handOverAnswers = answers < 0 ? 0 : answers;
    m_handOverSeconds = seconds;
}

// Node 0 asks for the devices that no coordinator serves; any other node must be a channel of a
// system device.
QByteArray RadioNetwork::servedMask(int deviceClass, const QByteArray &args) const
{
    const int node = args.isEmpty() ? 0 : quint8(args.at(0));
    if (node != 0 && !find(0, node))
        return EmulatedGateway::answer(StatusParameterError);
    QByteArray mask(16, '\0');
    for (const Device &d : m_devices[deviceClass]) {
        // A coordinator is left out of its own list.
        if (d.router != node || (deviceClass == 0 && d.channel == node))
            continue;
        // The answer always has 16 bytes, one bit for each channel: channel 10 is bit 1 of the
        // second byte.
        for (int ch = d.channel; ch < d.channel + d.channelCount && ch <= 128; ++ch)
            mask[(ch - 1) / 8] = char(quint8(mask.at((ch - 1) / 8)) | (1u << ((ch - 1) % 8)));
    }
    return EmulatedGateway::answer(StatusDone, mask);
}

QByteArray RadioNetwork::handOver(int deviceClass, quint8 operation, const QByteArray &args)
{
    if (m_handOverRefusal != 0)
        return EmulatedGateway::answer(m_handOverRefusal);
    if (args.size() < 2)
        return EmulatedGateway::answer(StatusParameterError);
    const int router = quint8(args.at(0));
    const int channel = quint8(args.at(1));
    Device *d = findMutable(deviceClass, channel);
    const Device *coordinator = find(0, router);
    // A device is given to a coordinator other than itself, and taken back
    // only from the one that serves it.
    const bool sound = d && coordinator && !(deviceClass == 0 && d->channel == router)
                       && (operation == OpGive || d->router == router);
    if (!sound)
        return EmulatedGateway::answer(StatusParameterError);

    // Only class, operation, router and channel tell one hand-over from another. Asking for a
    // different one starts the count anew and forgets the one before.
    const QByteArray request = QByteArray(1, char(deviceClass)) + char(operation) + args.left(2);
    if (request != m_handOverRequest) {
        m_handOverRequest = request;
        m_handOverLeft = m_handOverAnswers;
    }
    if (m_handOverLeft > 0) {
        // With 3 answers and 30 seconds, the answers report 30, 20 and 10, and the fourth request
        // completes the hand-over. The lower limit of 1 avoids dividing by zero if the steps are
        // set to 0 while one is under way.
        const int steps = qMax(1, m_handOverAnswers);
        const quint16 remaining = quint16(m_handOverSeconds * m_handOverLeft / steps);
        --m_handOverLeft;
        return EmulatedGateway::answer(StatusNotFinished, bytes({quint8(remaining & 0xFF), quint8(remaining >> 8)}));
    }
    m_handOverRequest.clear();
    // The router changes only at the end, so repeats of a take still pass the check above while it
    // runs. Once it is done, the same take gets a parameter error.
    d->router = operation == OpGive ? router : 0;
    return EmulatedGateway::answer(StatusDone);
}
