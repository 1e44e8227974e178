// What one poll answer with ten event records costs: the bytes go through
// the frame assembly, the monitor's dispatch, the state decoders and the
// event logger (text log and journal on a temporary folder). Reported per
// answer (QBENCHMARK) and as a share of the time the answer takes on the
// line at 57600 baud.
#include "link/frameassembler.h"
#include "monitor/commandset.h"

#include "emulatedgateway.h"
#include "monitorrig.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// The monitor with ten known detectors, and two poll answers that undo each
// other, so that every record of every answer is an event.
class PollAnswers
{
public:
    PollAnswers()
    {
        rig.inFlight(0x15, QByteArray::fromHex("FFFF"));
        QByteArray map(16, '\0');
        map[0] = char(0xFF);
        map[1] = char(0x03);
        rig.link.answer(EmulatedGateway::answer(0, map));
        for (int k = 0; k < 2; ++k) {
            QByteArray data(1, '\0');
            for (int channel = 1; channel <= 10; ++channel) {
                data.append(char(1));
                data.append(char(channel));
                data.append(char(0));
                data.append(char(k == 0 ? 0x10 : 0x00));
                data.append(char(0));
            }
            raw[k] = EmulatedGateway::answer(0, data);
        }
    }

    void next()
    {
        rig.inFlight(Command::Poll);
        rig.link.answer(assembler.feed(raw[turn], false));
        turn ^= 1;
    }

    qsizetype frameBytes() const { return raw[0].size(); }

private:
    MonitorRig rig;
    QByteArray raw[2];
    FrameAssembler assembler;
    int turn = 0;
};

} // namespace

class bench_PollAnswer : public QObject
{
    Q_OBJECT
private slots:
    void perAnswer();
    void shareOfLineTime();
};

void bench_PollAnswer::perAnswer()
{
    PollAnswers answers;
    QBENCHMARK {
        answers.next();
    }
}

void bench_PollAnswer::shareOfLineTime()
{
    PollAnswers answers;
    const int rounds = 200;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i)
        answers.next();
    const double perAnswerUs = double(clock.nsecsElapsed()) / rounds / 1000.0;
    const double lineUs = double(answers.frameBytes()) * 10.0 / 57600.0 * 1e6;
    qInfo("poll answer with 10 records (%d bytes): %.1f us per answer, %.1f %% of its %.0f us on the line at 57600 baud",
          int(answers.frameBytes()), perAnswerUs, 100.0 * perAnswerUs / lineUs, lineUs);
}

QTEST_MAIN(bench_PollAnswer)
#include "bench_pollanswer.moc"
