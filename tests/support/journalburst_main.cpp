// A journal writer for the journal test to kill: hands a burst of rows to
// the store at once and prints "committed N" each time the count of rows
// its writer has committed grows. The rows are committed in the order they
// were handed, so N committed means the first N of the burst.
//
//   journal_burst <journal file> <first netAddr> <rows>
#include "journal/log_db.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // An application with widgets: a store that cannot open its file shows
    // a box.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const int first = args.at(2).toInt();
    const int rows = args.at(3).toInt();

    log_db store(args.at(1));
    const QDateTime start = QDateTime::fromString(QStringLiteral("2024-03-01 00:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    for (int i = 0; i < rows; ++i)
        store.addRecord(QStringLiteral("Извещатель"), first + i, 1, 1, QStringLiteral("Событие"), start.addSecs(first + i));

    qint64 told = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 written = store.writtenCount();
        if (written != told) {
            told = written;
            std::printf("committed %lld\n", static_cast<long long>(written));
            std::fflush(stdout);
        }
        if (written == rows)
            app.quit();
    });
    poll.start(1);
    return app.exec();
}
