#include "link/joinedthread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>

#include <future>

JoinedThread::JoinedThread(const QString &name)
    : m_name(name)
{
}

JoinedThread::~JoinedThread()
{
    stop();
}

void JoinedThread::start(std::function<void()> tearDown)
{
    if (m_thread.joinable())
        return;
    std::promise<QThread *> ready;
    std::future<QThread *> started = ready.get_future();
    m_thread = std::thread([this, &ready, tearDown = std::move(tearDown)] {
        QThread *self = QThread::currentThread();
        self->setObjectName(m_name);
        QEventLoop loop;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_loop = &loop;
        }
        ready.set_value(self);
        // A quit asked before the loop runs (thread()->quit() from an object
        // moved here) ends it as soon as it starts.
        loop.exec();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_loop = nullptr;
        }
        if (tearDown)
            tearDown();
        // What was posted to this thread and never ran goes with it.
        QCoreApplication::removePostedEvents(nullptr);
    });
    m_qthread = started.get();
}

void JoinedThread::stop()
{
    if (!m_thread.joinable())
        return;
    {
        // Not a posted event: the loop ends even while the application
        // object goes, when posted events are no longer delivered.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_loop)
            m_qthread->quit();
    }
    join();
}

void JoinedThread::join()
{
    if (!m_thread.joinable())
        return;
    m_thread.join();
    m_qthread = nullptr;
}
