// Painting the signal-level graph: what one repaint of the pop-up's
// visible part costs with a history of 10,000 samples (the most a history
// holds), scrolled to its middle, against the same with 100 samples. The
// picture paints only what is shown, so the two should cost about the same.
//
// Run by hand, e.g. QT_QPA_PLATFORM=offscreen ./bench/bench_signalgraph
#include "monitor/form.h"

#include "median.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QtTest>

namespace {

QMap<QDateTime, int> history(int samples)
{
    const QDateTime start(QDate(2024, 2, 1), QTime(0, 0));
    QMap<QDateTime, int> levels;
    for (int i = 0; i < samples; ++i)
        levels.insert(start.addSecs(i), 100 + (i * 37) % 90);
    return levels;
}

// Nanoseconds of one repaint of the visible part, the median of a few
// hundred.
double repaintNs(Form &form)
{
    QList<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < 301; ++i) {
        clock.start();
        const QPixmap shown = form.viewport()->grab();
        times.append(double(clock.nsecsElapsed()));
        Q_UNUSED(shown);
    }
    return median(times);
}

} // namespace

class bench_SignalGraph : public QObject
{
    Q_OBJECT
private slots:
    void repaint_data();
    void repaint();
    void longAgainstShort();
};

void bench_SignalGraph::repaint_data()
{
    QTest::addColumn<int>("samples");
    QTest::newRow("100 samples") << 100;
    QTest::newRow("10000 samples") << 10000;
}

void bench_SignalGraph::repaint()
{
    QFETCH(int, samples);
    Form form(history(samples));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.horizontalScrollBar()->setValue(form.horizontalScrollBar()->maximum() / 2);
    QBENCHMARK {
        const QPixmap shown = form.viewport()->grab();
        Q_UNUSED(shown);
    }
}

void bench_SignalGraph::longAgainstShort()
{
    Form shortForm(history(100));
    Form longForm(history(10000));
    for (Form *form : {&shortForm, &longForm}) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->horizontalScrollBar()->setValue(form->horizontalScrollBar()->maximum() / 2);
    }
    const double shortNs = repaintNs(shortForm);
    const double longNs = repaintNs(longForm);
    qInfo("repaint of the visible graph: %.1f us with 100 samples, %.1f us with 10000 samples, ratio %.2f",
          shortNs / 1000.0, longNs / 1000.0, longNs / shortNs);
}

QTEST_MAIN(bench_SignalGraph)
#include "bench_signalgraph.moc"
