// What one poll answer with ten event records costs: the bytes go through
// the frame assembly, the monitor's dispatch, the state decoders and the
// event logger (text log and journal on a temporary folder). Reported per
// answer (QBENCHMARK) and as a share of the time the answer takes on the
// line at 57600 baud.
#include "pollanswers.h"

#include <QElapsedTimer>
#include <QtTest>

class bench_PollAnswer : public QObject
{
    Q_OBJECT
private slots:
    void perAnswer();
    void shareOfLineTime();
};

void bench_PollAnswer::perAnswer()
{
    PollAnswers answers(10);
    QBENCHMARK {
        answers.next();
    }
}

void bench_PollAnswer::shareOfLineTime()
{
    PollAnswers answers(10);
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
