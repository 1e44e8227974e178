// Randomized sessions of the whole program: the main window over the
// emulated gateway on a pseudo-terminal, connected as a user connects, and
// from a seed 20 to 40 user actions (menu entries, buttons, cell editors,
// drops in the device tree, context menus, dialogs answered once shown)
// with gateway faults between them (answers dropped, late, refused, cut
// short, bursts of events, a device out of reach). After every step and at
// the end the invariants of every session are checked: polls go on, the
// writer's queue drains, what is shown is what the gateway did, nothing
// goes to the gateway that no action asked for, every event sent is logged,
// and the load stays bounded. Runs on the "minimal" platform, where a drag
// in the device tree goes through the platform's drag loop.
//
// A failing session is shrunk to the shortest list of steps that still
// fails the same invariant and printed as a row of sessions_data, so that
// it can be kept as a regression row. SESSION_SEEDS=N runs N seeds instead
// of the fixed ones, from SESSION_SEED_BASE (default 1); SESSION_STEPS runs
// the steps given ("refresh; polling off; ...").
#include "sessiondriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

namespace {

// Seeds CI runs: a few minutes in all.
const quint32 FixedSeeds[] = {1, 2, 3};

QString category(const QString &violation)
{
    return violation.section(QLatin1Char(':'), 0, 0);
}

QString runSteps(const QStringList &steps, int *actions = nullptr)
{
    SessionDriver driver;
    const QString violation = driver.run(steps);
    if (actions)
        *actions = driver.actionsDone();
    return violation;
}

// The shortest list found, within a budget of runs and time, that still
// breaks the same invariant: chunks taken out first, then single steps.
QStringList shrink(QStringList steps, const QString &violation)
{
    const QString kind = category(violation);
    QElapsedTimer spent;
    spent.start();
    const qint64 budgetMs = qEnvironmentVariableIsSet("SESSION_SHRINK_SECONDS")
                                ? qEnvironmentVariableIntValue("SESSION_SHRINK_SECONDS") * 1000LL
                                : 600000LL;
    int chunk = int(steps.size()) / 2;
    while (chunk >= 1 && spent.elapsed() < budgetMs) {
        bool removed = false;
        for (int from = 0; from < steps.size() && spent.elapsed() < budgetMs;) {
            QStringList candidate = steps;
            candidate.erase(candidate.begin() + from, candidate.begin() + qMin(int(candidate.size()), from + chunk));
            if (candidate.isEmpty()) {
                from += chunk;
                continue;
            }
            // A session's faults meet by timing: a candidate that passes
            // is run once more before it is given up.
            QString again = runSteps(candidate);
            if (again.isEmpty() || category(again) != kind)
                again = runSteps(candidate);
            if (!again.isEmpty() && category(again) == kind) {
                qInfo("shrunk to %lld steps: %s", qlonglong(candidate.size()), qPrintable(again));
                steps = candidate;
                removed = true;
            } else {
                from += chunk;
            }
        }
        if (!removed)
            chunk /= 2;
    }
    return steps;
}

} // namespace

class tst_Session : public QObject
{
    Q_OBJECT
private slots:
    void sessions_data();
    void sessions();
};

void tst_Session::sessions_data()
{
    QTest::addColumn<int>("seed");
    // Empty: the steps the seed gives.
    QTest::addColumn<QString>("steps");

    // A list of steps to replay, as a failing session prints it.
    if (qEnvironmentVariableIsSet("SESSION_STEPS")) {
        QTest::newRow("replay") << 0 << qEnvironmentVariable("SESSION_STEPS");
        return;
    }
    const int count = qEnvironmentVariableIntValue("SESSION_SEEDS");
    const int base = qEnvironmentVariableIsSet("SESSION_SEED_BASE") ? qEnvironmentVariableIntValue("SESSION_SEED_BASE") : 1;
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            QTest::addRow("seed %d", base + i) << base + i << QString();
        return;
    }
    for (quint32 seed : FixedSeeds)
        QTest::addRow("seed %u", seed) << int(seed) << QString();

    // Sessions that failed once, shrunk.
    QTest::newRow("binding stopped at once, opened by the poll with polling off")
        << 0 << QStringLiteral("polling off; bind 1 cancel; burst 16");
    QTest::newRow("refresh while the console's command waits for its answer")
        << 0 << QStringLiteral("polling off; fault slow any; console; refresh");
    QTest::newRow("serial number read answered \"not finished\"")
        << 0 << QStringLiteral("polling off; fault status 7 any; serial");
    QTest::newRow("coordinator erased with polling off") << 0 << QStringLiteral("polling off; delete 0:3 yes");
    QTest::newRow("erase, write and serial number with polling off")
        << 0 << QStringLiteral("polling off; delete 1:7 yes; edit 1:5 11 on set; serial");
    QTest::newRow("poll sent in the guard after an analog ask that went unanswered")
        << 0 << QStringLiteral("delete 1:7 no; fault drop any");
    QTest::newRow("serial number read waiting while the console's command takes the line")
        << 0
        << QStringLiteral("polling off; tab 2; away 4:1; clear-stack; fault slow poll; fault drop poll; away 2:1; "
                          "back 4:1; fault drop poll; serial; polling off; fault late-in any; back 2:1; "
                          "edit 2:1 10 off set; console; burst 22; fault slow cmd; serial");
    QTest::newRow("refresh dropping a write queued with polling off, the console's answer late")
        << 0 << QStringLiteral("polling off; edit 1:7 14 on set; console; fault late-out any; refresh");
    QTest::newRow("hand-over queued behind a network write the gateway refuses")
        << 0 << QStringLiteral("tree-load; polling off; drag 7 1 yes; fault status 3 cmd; network 3 3 yes");
    QTest::newRow("restart sent while a late answer waits unread on the line")
        << 0 << QStringLiteral("refresh; fault late-out cmd; fault late-out any; polling off; tab 1; tab 0; restart");
    QTest::newRow("hand-over refused while the tree is hidden for it, a second drag tried")
        << 0 << QStringLiteral("tree-load; polling off; fault status 1 cmd; drag 7 3 yes; drag 5 1 no");
}

void tst_Session::sessions()
{
    QFETCH(int, seed);
    QFETCH(QString, steps);
    const QStringList list = steps.isEmpty() ? SessionDriver::generate(quint32(seed))
                                             : steps.split(QStringLiteral("; "), Qt::SkipEmptyParts);
    int actions = 0;
    const QString violation = runSteps(list, &actions);
    qInfo("seed %d: %d actions, %lld steps", seed, actions, qlonglong(list.size()));
    if (violation.isEmpty())
        return;

    qWarning("seed %d failed: %s\nsteps: %s", seed, qPrintable(violation), qPrintable(list.join(QStringLiteral("; "))));
    const QStringList shrunk = qEnvironmentVariableIntValue("SESSION_NO_SHRINK") ? list : shrink(list, violation);
    const QString again = shrunk.size() < list.size() ? runSteps(shrunk) : violation;
    qWarning("shrunk to %lld steps (%s); as a row of sessions_data:\n"
             "    QTest::newRow(\"...\") << 0 << QStringLiteral(\"%s\");",
             qlonglong(shrunk.size()), qPrintable(again.isEmpty() ? violation : again),
             qPrintable(shrunk.join(QStringLiteral("; "))));
    QFAIL(qPrintable(violation));
}

int main(int argc, char **argv)
{
    // A failing session is shrunk by running it again and again within the
    // one test function: more than Qt Test's five minutes.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "3600000");
    QApplication app(argc, argv);
    tst_Session test;
    QTEST_SET_MAIN_SOURCE_PATH
    // Many sessions log far more than Qt Test's 2000 messages; a failing
    // one's shrunk list comes last.
    QStringList args = app.arguments();
    if (!args.contains(QStringLiteral("-maxwarnings")))
        args << QStringLiteral("-maxwarnings") << QStringLiteral("0");
    return QTest::qExec(&test, args);
}
#include "tst_session.moc"
