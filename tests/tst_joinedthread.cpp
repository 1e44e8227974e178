// The thread with an event loop that the port scanner, the journal writer
// and the text log writer run on: objects moved there get their queued
// calls and timers there, the loop ends by a stop from outside or by a quit
// from inside, the tear-down runs on the thread itself, and once stop() or
// join() has returned the system thread is gone: the process lists no more
// threads than before it started (a QThread's wait() returns while its
// thread still winds down).
#include "link/joinedthread.h"

#include "testwaits.h"

#include <QDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

int threadsOfTheProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class tst_JoinedThread : public QObject
{
    Q_OBJECT
private slots:
    void endsBy_data();
    void endsBy();
    void stopBeforeTheLoopRunsEndsIt();
};

void tst_JoinedThread::endsBy_data()
{
    QTest::addColumn<bool>("quitFromInside");
    QTest::newRow("stop from outside") << false;
    QTest::newRow("quit from an object on the thread, then join") << true;
}

void tst_JoinedThread::endsBy()
{
    QFETCH(bool, quitFromInside);
    const int before = threadsOfTheProcess();
    std::atomic<QThread *> tornDownOn{nullptr};
    QThread *ranOn = nullptr;
    int ticks = 0;
    QObject *worker = nullptr;
    bool deletedThere = false;
    {
        JoinedThread thread(QStringLiteral("test worker"));
        // What lives on the thread is deleted there, its timer with it.
        thread.start([&tornDownOn, &worker, &deletedThere] {
            tornDownOn = QThread::currentThread();
            deletedThere = worker && worker->thread() == QThread::currentThread();
            delete worker;
        });
        QVERIFY(thread.isRunning());
        QVERIFY(thread.thread());
        QCOMPARE(thread.thread()->objectName(), QStringLiteral("test worker"));

        auto *made = new QObject;
        made->moveToThread(thread.thread());
        worker = made;
        QTimer *timer = nullptr;
        QMetaObject::invokeMethod(worker, [worker, &ranOn, &ticks, &timer] {
            ranOn = QThread::currentThread();
            timer = new QTimer(worker);
            QObject::connect(timer, &QTimer::timeout, worker, [&ticks] { ++ticks; });
            timer->start(5);
        }, Qt::BlockingQueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, ConditionWaitMs);
        QCOMPARE(ranOn, thread.thread());
        QVERIFY(ranOn != QThread::currentThread());

        if (quitFromInside) {
            QMetaObject::invokeMethod(worker, [worker] { worker->thread()->quit(); }, Qt::QueuedConnection);
            thread.join();
        } else {
            thread.stop();
        }
        QVERIFY(!thread.isRunning());
        QVERIFY(!thread.thread());
    }
    QVERIFY(deletedThere);
    QVERIFY(tornDownOn.load() != nullptr);
    QVERIFY(tornDownOn.load() != QThread::currentThread());
    // Gone once join returned: no wait for it to wind down.
    QCOMPARE(threadsOfTheProcess(), before);
}

void tst_JoinedThread::stopBeforeTheLoopRunsEndsIt()
{
    const int before = threadsOfTheProcess();
    for (int i = 0; i < 20; ++i) {
        JoinedThread thread(QStringLiteral("short"));
        thread.start();
        thread.stop();
        QCOMPARE(threadsOfTheProcess(), before);
    }
    // A destroyed one that still ran is stopped and joined by its destructor.
    {
        JoinedThread thread(QStringLiteral("left running"));
        thread.start();
    }
    QCOMPARE(threadsOfTheProcess(), before);
}

QTEST_GUILESS_MAIN(tst_JoinedThread)
#include "tst_joinedthread.moc"
