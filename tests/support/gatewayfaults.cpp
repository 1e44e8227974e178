#include "gatewayfaults.h"

#include <QTimer>

namespace {

constexpr quint8 PollCommand = 0x69;
constexpr quint8 SystemCommand = 0x7F;
constexpr quint8 NotFinished = 0x07;

// Operations whose first data byte (after the operation byte for the
// system devices) names a device's channel.
bool namesChannel(quint8 operation)
{
    switch (operation) {
    case 0x01: case 0x02: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A:
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x12: case 0x13: case 0x14: case 0x19:
        return true;
    default:
        return false;
    }
}

int classOfCommand(quint8 command)
{
    switch (command & 0xE0) {
    case 0x00: return 1;
    case 0x20: return 2;
    case 0x40: return 3;
    case 0x80: return 4;
    default: return -1;
    }
}

} // namespace

GatewayFaults::GatewayFaults(EmulatedGateway *gateway, RadioNetwork *network, QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_network(network)
{
    m_clock.start();
    gateway->setScript([this](const EmulatedGateway::Request &request) { return answer(request); });
}

void GatewayFaults::setTimings(int answerTimeoutMs, int guardMs)
{
    m_answerTimeoutMs = answerTimeoutMs;
    m_guardMs = guardMs;
}

void GatewayFaults::setAway(int deviceClass, int channel, bool away)
{
    if (away)
        m_away.insert({deviceClass, channel});
    else
        m_away.remove({deviceClass, channel});
}

bool GatewayFaults::isPoll(const EmulatedGateway::Request &r)
{
    return r.command == PollCommand;
}

bool GatewayFaults::isRoutineRead(const EmulatedGateway::Request &r)
{
    if (r.command == PollCommand || r.command == 0x6C || (r.command == 0x61 && r.data.isEmpty()))
        return true;
    quint8 operation = 0;
    if (r.command == SystemCommand) {
        if (r.data.isEmpty())
            return false;
        operation = quint8(r.data.at(0));
    } else if (classOfCommand(r.command) >= 0) {
        operation = r.command & 0x1F;
    } else {
        return false;
    }
    switch (operation) {
    case 0x01: // state
    case 0x0A: // analog value
    case 0x0C: // configuration
    case 0x0F: // level
    case 0x12: // threshold
    case 0x14: // device query
    case 0x15: // list
    case 0x1C: // served mask
        return true;
    default:
        return false;
    }
}

bool GatewayFaults::deviceOf(const EmulatedGateway::Request &r, int *deviceClass, int *channel)
{
    int k = -1;
    quint8 operation = 0;
    int at = 0;
    if (r.command == SystemCommand) {
        if (r.data.isEmpty())
            return false;
        k = 0;
        operation = quint8(r.data.at(0));
        at = 1;
    } else {
        k = classOfCommand(r.command);
        operation = r.command & 0x1F;
    }
    if (k < 0 || !namesChannel(operation) || r.data.size() <= at)
        return false;
    *deviceClass = k;
    *channel = quint8(r.data.at(at));
    return true;
}

QByteArray GatewayFaults::answer(const EmulatedGateway::Request &request)
{
    Reply reply;
    reply.request = request;
    reply.atMs = m_clock.elapsed();
    QByteArray out;
    // One request at a time: the program sends the next one once the last
    // has its answer, or once its time-out and the guard after it are over.
    // The program's clock starts a little before the request is read here.
    constexpr qint64 slackMs = 60;
    const QByteArray asked = QByteArray(1, char(request.command)) + request.data;
    const qint64 sentAt = takeSentAt(asked, reply.atMs);
    ++m_requestsRead;
    // A late answer that came meanwhile may have been taken for the one in
    // flight, which rightly frees the line: nothing in an answer names its
    // request.
    if (sentAt < m_lineBusyUntil - slackMs && !lateAnswerBetween(m_lastRequestAt, reply.atMs))
        m_overlaps << QStringLiteral("%1 after %2, %3 ms early")
                          .arg(QString::fromLatin1(asked.toHex(' ').toUpper()),
                               QString::fromLatin1(m_lastRequest.toHex(' ').toUpper()))
                          .arg(m_lineBusyUntil - sentAt);
    m_lastRequest = asked;
    m_lastRequestAt = sentAt;
    m_lineBusyUntil = 0;

    int k = -1;
    int channel = 0;
    const RadioNetwork::Device *device = nullptr;
    if (deviceOf(request, &k, &channel))
        device = m_network->find(k, channel);
    int armedIndex = -1;
    for (int i = 0; i < m_armed.size() && armedIndex < 0; ++i) {
        const Target t = m_armed.at(i).target;
        if (t == Target::Any || (t == Target::Poll && isPoll(request))
            || (t == Target::Command && !isRoutineRead(request)))
            armedIndex = i;
    }
    if (armedIndex >= 0) {
        const Fault fault = m_armed.takeAt(armedIndex);
        out = faulted(request, fault, &reply);
    } else if (device && m_away.contains({k, device->channel})) {
        reply.faulted = true;
        reply.kind = Kind::Status;
        reply.status = NotFinished;
        reply.whole = false;
        out = EmulatedGateway::answer(NotFinished, QByteArray(2, '\0'));
    } else {
        out = m_network->answer(request);
        reply.status = quint8(EmulatedGateway::requestOf(out).command);
        if (isPoll(request))
            noteRecords(out, reply.atMs);
    }
    m_replies.append(reply);
    return out;
}

QByteArray GatewayFaults::faulted(const EmulatedGateway::Request &request, const Fault &fault, Reply *reply)
{
    reply->faulted = true;
    reply->kind = fault.kind;
    reply->whole = false;
    reply->status = 0xFF;
    // Unanswered as far as the program can tell: the line is the request's
    // for its time-out and the guard after it.
    // The program's time-out runs from its send; a slow answer is on the
    // line once the gateway has written it.
    if (fault.kind == Kind::Slow)
        m_lineBusyUntil = reply->atMs + m_answerTimeoutMs / 2;
    else if (fault.kind != Kind::Status)
        m_lineBusyUntil = m_lastRequestAt + m_answerTimeoutMs + m_guardMs;
    switch (fault.kind) {
    case Kind::Drop:
        return QByteArray();
    case Kind::Status:
        reply->status = fault.status;
        // Not finished: the gateway has taken the command (a poll's records
        // stay queued).
        if (fault.status == NotFinished && !isPoll(request))
            m_network->answer(request);
        // Not finished yet: the gateway tells how long it still needs.
        return EmulatedGateway::answer(fault.status, fault.status == NotFinished ? QByteArray::fromHex("0500")
                                                                                  : QByteArray());
    case Kind::Slow: {
        const QByteArray whole = m_network->answer(request);
        reply->whole = true;
        reply->status = quint8(EmulatedGateway::requestOf(whole).command);
        // Once another request has been read, the program has taken some
        // other answer for this request's (a late one): this one then comes
        // as a stray answer, as a late one does.
        const int readBefore = m_requestsRead;
        // A port pulled meanwhile loses the answer, and the records it
        // held with it: they count as sent only once they are on the line.
        const int line = m_lineResets;
        const bool poll = isPoll(request);
        const qint64 askedAt = reply->atMs;
        QTimer::singleShot(m_answerTimeoutMs / 2, this, [this, whole, readBefore, line, poll, askedAt] {
            if (line != m_lineResets)
                return;
            if (m_requestsRead != readBefore)
                m_lateWritten.append(m_clock.elapsed());
            if (poll)
                noteRecords(whole, askedAt);
            m_gateway->writeRaw(whole);
        });
        return QByteArray();
    }
    case Kind::CutShort: {
        RadioNetwork copy = *m_network;
        const QByteArray whole = copy.answer(request);
        return whole.left(qMax(1, int(whole.size()) / 2));
    }
    case Kind::LateInsideGuard:
    case Kind::LateAfterGuard: {
        QByteArray late;
        if (isPoll(request)) {
            RadioNetwork copy = *m_network;
            late = copy.answer(request);
        } else {
            late = m_network->answer(request);
        }
        reply->status = quint8(EmulatedGateway::requestOf(late).command);
        const int delay = fault.kind == Kind::LateInsideGuard ? m_answerTimeoutMs + m_guardMs / 3
                                                               : m_answerTimeoutMs + m_guardMs + 250;
        later(late, delay);
        return QByteArray();
    }
    }
    return QByteArray();
}

void GatewayFaults::requestSent(const QByteArray &frame)
{
    const EmulatedGateway::Request r = EmulatedGateway::requestOf(frame);
    m_sends.append({QByteArray(1, char(r.command)) + r.data, m_clock.elapsed()});
}

qint64 GatewayFaults::takeSentAt(const QByteArray &asked, qint64 readAtMs)
{
    // Sends before it that the gateway never read (the port was closed) are
    // passed over.
    for (qsizetype i = 0; i < m_sends.size(); ++i) {
        if (m_sends.at(i).bytes == asked) {
            const qint64 at = m_sends.at(i).atMs;
            m_sends.remove(0, i + 1);
            return qMin(at, readAtMs);
        }
    }
    return readAtMs;
}

void GatewayFaults::later(const QByteArray &bytes, int ms)
{
    ++m_latePending;
    QTimer::singleShot(ms, this, [this, bytes] {
        --m_latePending;
        m_lateWritten.append(m_clock.elapsed());
        m_gateway->writeRaw(bytes);
    });
}

void GatewayFaults::noteRecords(const QByteArray &answer, qint64 askedAtMs)
{
    const EmulatedGateway::Request fields = EmulatedGateway::requestOf(answer);
    if (fields.command != 0)
        return;
    const QByteArray &data = fields.data;
    for (int at = 1; at + 5 <= data.size(); at += 5) {
        RadioNetwork::EventRecord r;
        r.deviceClass = quint8(data.at(at));
        r.channel = quint8(data.at(at + 1));
        r.s1 = quint8(data.at(at + 2));
        r.s2 = quint8(data.at(at + 3));
        r.s3 = quint8(data.at(at + 4));
        m_sent.append(r);
        m_sentAt.append(askedAtMs);
    }
}
