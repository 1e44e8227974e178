#ifndef GATEWAYFAULTS_H
#define GATEWAYFAULTS_H

#include "emulatedgateway.h"
#include "radionetwork.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

// A radio network behind a gateway that goes wrong on demand: the next
// request of a kind gets no answer, a late one, an error status or half an
// answer, and a device can fall out of the gateway's reach and come back.
//
// An answer that does not reach the program whole and in time (dropped,
// refused, cut short) changes nothing in the network: the gateway never
// carried the request out, or (cut short) the bytes that told it were lost
// with the records they held. A command answered "not finished" (status 7)
// was taken, and so was one answered late;
// a late poll answer takes no records off the queue, so that the records
// come again. Only the records of answers that left whole and in time
// count as sent.
class GatewayFaults : public QObject
{
    Q_OBJECT
public:
    // Slow: the answer comes whole and in time, but half an answer
    // time-out after its request.
    enum class Kind { Drop, LateInsideGuard, LateAfterGuard, Status, CutShort, Slow };
    // Which request the fault waits for: the next poll, the next request
    // whatever it is, or the next one that is neither a poll nor one of the
    // monitor's own reads (a list, a state or a level query).
    enum class Target { Poll, Any, Command };

    struct Fault {
        Kind kind = Kind::Drop;
        Target target = Target::Any;
        quint8 status = 0;
    };

    // What became of one request.
    struct Reply {
        EmulatedGateway::Request request;
        bool faulted = false;
        Kind kind = Kind::Drop;
        quint8 status = 0;       // of the answer that left, 0xFF for none
        bool whole = true;       // the answer left whole and in time
        qint64 atMs = 0;         // when the request came, on clock()
    };

    GatewayFaults(EmulatedGateway *gateway, RadioNetwork *network, QObject *parent = nullptr);

    // The delays of late answers follow the program's answer time-out and
    // the guard after it.
    void setTimings(int answerTimeoutMs, int guardMs);
    void arm(const Fault &fault) { m_armed.append(fault); }
    int armedFaults() const { return int(m_armed.size()); }
    void disarm() { m_armed.clear(); }
    // The device answers nothing but "no link" (status 7, count 00 00)
    // while it is away.
    void setAway(int deviceClass, int channel, bool away);
    bool isAway(int deviceClass, int channel) const { return m_away.contains({deviceClass, channel}); }
    void clearAway() { m_away.clear(); }

    // A late answer (or a slow one that came after the next request)
    // reached the line between the two moments (clock()): the program may
    // have taken it for the answer of whatever request was then in flight,
    // as nothing in an answer names its request.
    bool lateAnswerBetween(qint64 fromMs, qint64 toMs) const
    {
        for (qint64 at : m_lateWritten) {
            if (at >= fromMs && at <= toMs)
                return true;
        }
        return false;
    }
    // Late answers written after a delay and not yet on the line.
    int lateAnswersPending() const { return m_latePending; }
    const QList<qint64> &lateWritten() const { return m_lateWritten; }
    const QList<Reply> &replies() const { return m_replies; }
    // Event records of the poll answers that left whole and in time, oldest
    // first.
    const QList<RadioNetwork::EventRecord> &sentRecords() const { return m_sent; }
    // When the poll that each of them answered came (clock()), in the same
    // order.
    const QList<qint64> &sentRecordTimes() const { return m_sentAt; }

    // Milliseconds since the faults were set up.
    qint64 clock() const { return m_clock.elapsed(); }

    // Requests that came while the one before still had the line: its
    // answer not yet written, or (unanswered) its time-out and the guard
    // after it not yet over. "request after previous, N ms early".
    const QStringList &overlaps() const { return m_overlaps; }
    // The port was closed and opened again: what was in flight is gone.
    void lineReset()
    {
        m_lineBusyUntil = 0;
        m_sends.clear();
        ++m_lineResets;
    }
    // The port is back: what the program sent while it was down never
    // reached the gateway, and must not be matched to a later read.
    void forgetUnreadSends() { m_sends.clear(); }
    // The program put a request on the line (its echo). The gateway reads
    // the line in the program's own thread, so it may read a request well
    // after it was sent: the line is judged by the program's sends.
    void requestSent(const QByteArray &frame);

    static bool isPoll(const EmulatedGateway::Request &r);
    // A request of the program's own reading: polls, lists, state, level
    // and analog queries, the network and serial number reads.
    static bool isRoutineRead(const EmulatedGateway::Request &r);
    // The class and first channel a device request names; false for other
    // requests.
    static bool deviceOf(const EmulatedGateway::Request &r, int *deviceClass, int *channel);

private:
    QByteArray answer(const EmulatedGateway::Request &request);
    QByteArray faulted(const EmulatedGateway::Request &request, const Fault &fault, Reply *reply);
    void noteRecords(const QByteArray &answer, qint64 askedAtMs);
    void later(const QByteArray &bytes, int ms);
    // When the program sent the request read now, as its echo told.
    qint64 takeSentAt(const QByteArray &asked, qint64 readAtMs);

    EmulatedGateway *m_gateway;
    RadioNetwork *m_network;
    QList<Fault> m_armed;
    QSet<QPair<int, int>> m_away;
    QList<Reply> m_replies;
    QList<RadioNetwork::EventRecord> m_sent;
    QList<qint64> m_sentAt;
    int m_answerTimeoutMs = 1000;
    int m_guardMs = 300;
    int m_latePending = 0;
    int m_lineResets = 0;
    QList<qint64> m_lateWritten;
    QStringList m_overlaps;
    qint64 m_lineBusyUntil = 0;
    QByteArray m_lastRequest;
    qint64 m_lastRequestAt = 0;
    struct SentRequest {
        QByteArray bytes; // command and data
        qint64 atMs = 0;
    };
    QList<SentRequest> m_sends;
    int m_requestsRead = 0;
    QElapsedTimer m_clock;
};

#endif // GATEWAYFAULTS_H
