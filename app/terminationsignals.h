#ifndef TERMINATIONSIGNALS_H
#define TERMINATIONSIGNALS_H

#include <QObject>

class QSocketNotifier;

// The system's requests that the program end: SIGINT (Ctrl+C in the
// terminal), SIGTERM (a shutdown, kill) and SIGHUP (the terminal closed).
// A signal handler may call no Qt function: it writes the signal's number
// to one end of a socket pair, and the event loop reads it from the other
// and emits received(). One watcher at a time; it puts back the handlers it
// found when it goes. Where the system has no such signals it watches for
// nothing.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The handlers are in place.
    bool isWatching() const { return watching; }

signals:
    void received(int signal);

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
    bool watching = false;
};

#endif // TERMINATIONSIGNALS_H
