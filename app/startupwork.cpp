#include "app/startupwork.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

// A pool thread that is slow to come up keeps the others waiting at most
// this long.
constexpr int kDrawingGateMs = 50;
// The loads take milliseconds. Should the system's font list never come,
// the window would have stood still at its first text long before; the
// end does not wait for it beyond this.
constexpr int kLoadsEndWaitMs = 10000;

void loadForFirstUse()
{
    QFontDatabase::families();
    // The first measure of the application's font also finds its files.
    QFontMetrics(QGuiApplication::font()).height();
    // Bytes of no format: every image format plugin is loaded to be asked
    // whether it reads them.
    QBuffer nothing;
    nothing.setData(QByteArray(16, '\0'));
    nothing.open(QIODevice::ReadOnly);
    QImageReader(&nothing).canRead();
}

} // namespace

FirstUseLoads::FirstUseLoads()
    : thread(QThread::create(loadForFirstUse))
{
    thread->setObjectName(QStringLiteral("first-use loads"));
    thread->start();
}

FirstUseLoads::~FirstUseLoads()
{
    // Left running, it ends with the process.
    if (!thread->wait(QDeadlineTimer(kLoadsEndWaitMs)))
        (void)thread.release();
}

void startDrawingThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // Only as many as are free: a task queued behind busy ones would hold
    // a thread that painting may want.
    const int count = pool->maxThreadCount() - pool->activeThreadCount();
    if (count < 2)
        return;
    // Each task keeps its thread until all have arrived, so that every
    // start finds no idle thread and the pool starts one more.
    struct Gate
    {
        std::atomic<int> arrived{0};
        QSemaphore open;
    };
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < count; ++i) {
        pool->start([gate, count] {
            if (gate->arrived.fetch_add(1) + 1 == count)
                gate->open.release(count);
            gate->open.tryAcquire(1, kDrawingGateMs);
        });
    }
}
