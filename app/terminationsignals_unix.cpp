#include "app/terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int watchedCount = int(sizeof(watchedSignals) / sizeof(watchedSignals[0]));

// [0] is written by the handler, [1] read by the event loop.
int signalSockets[2] = {-1, -1};
struct sigaction previous[watchedCount];

extern "C" void writeSignal(int signal)
{
    // Only async-signal-safe calls here. A full socket drops the byte: a
    // request to end is waiting to be read already.
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
    errno = savedErrno;
}

bool prepareSocket(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // Not inherited by the programs the process starts.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    if (signalSockets[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return;
    if (!prepareSocket(signalSockets[0]) || !prepareSocket(signalSockets[1])) {
        ::close(signalSockets[0]);
        ::close(signalSockets[1]);
        signalSockets[0] = signalSockets[1] = -1;
        return;
    }
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    // A read or write of the program that the signal breaks goes on.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < watchedCount; ++i)
        ::sigaction(watchedSignals[i], &action, &previous[i]);
    watching = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!watching)
        return;
    for (int i = 0; i < watchedCount; ++i)
        ::sigaction(watchedSignals[i], &previous[i], nullptr);
    delete notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void TerminationSignals::readSignal()
{
    char byte = 0;
    while (::read(signalSockets[1], &byte, 1) == 1)
        emit received(int(byte));
}
