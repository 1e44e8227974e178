// A run of the program that only logs events, for the fault test to kill:
// the monitor in the working folder logs bursts of events "Событие R.k"
// (R the run, k from 1) to its text log and journal, and prints
// "committed N" each time the count of rows its journal has committed
// grows. Rows are committed in the order they were logged.
//
//   event_burst <run>
#include "journal/log_db.h"
#include "monitor/monitor.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 2;
    const QString run = args.at(1);

    Monitor monitor(QString(), nullptr, nullptr);
    monitor.openLogDatabase(QStringLiteral("log/Base.db"));
    log_db *journal = monitor.journal();

    int logged = 0;
    qint64 told = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int i = 0; i < 20; ++i) {
            ++logged;
            monitor.logEvent(QStringLiteral("Событие %1.%2").arg(run).arg(logged), logged % 120 + 1, 1, true, -1);
        }
        const qint64 written = journal->writtenCount();
        if (written != told) {
            told = written;
            std::printf("committed %lld\n", static_cast<long long>(written));
            std::fflush(stdout);
        }
    });
    tick.start(5);
    return app.exec();
}
