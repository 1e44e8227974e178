#include "app/startupwork.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>

namespace {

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

void keepDrawingOnOneThread()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

void startDrawingThread()
{
    // An idle thread takes the task; without one the pool starts its thread.
    QThreadPool::globalInstance()->start([] {});
}
