#ifndef JOINEDTHREAD_H
#define JOINEDTHREAD_H

#include <QString>

#include <mutex>

#include <functional>
#include <thread>

class QEventLoop;
class QThread;

// A thread with an event loop of its own that is joined when it stops.
//
// QThread on Unix runs detached: its wait() returns once run() is over,
// while the system thread is still winding down (its thread-local data, its
// stack). A process that exits in that moment still has the thread, and
// the leak checker's stop of every thread at exit can trip over one that
// vanishes under it. stop() here returns only once the thread is gone.
class JoinedThread
{
public:
    explicit JoinedThread(const QString &name);
    // Stops the thread if it runs.
    ~JoinedThread();
    JoinedThread(const JoinedThread &) = delete;
    JoinedThread &operator=(const JoinedThread &) = delete;

    // Starts the thread and its loop; returns once the loop is there, so
    // that objects can be moved to thread() at once. tearDown runs on the
    // thread after the loop has ended, before the thread's own data goes:
    // the place to delete what lives there.
    void start(std::function<void()> tearDown = {});
    // The thread's QThread while it runs, else null.
    QThread *thread() const { return m_qthread; }
    bool isRunning() const { return m_thread.joinable(); }
    // Ends the loop now and joins the thread.
    void stop();
    // Joins the thread once its loop has ended by itself (an object there
    // called thread()->quit()).
    void join();

private:
    QString m_name;
    std::thread m_thread;
    QThread *m_qthread = nullptr;
    // The running loop; cleared by the thread under the lock before the
    // loop goes, so that a stop never reaches a thread that is gone.
    std::mutex m_lock;
    QEventLoop *m_loop = nullptr;
};

#endif // JOINEDTHREAD_H
