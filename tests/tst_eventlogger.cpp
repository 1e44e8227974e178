// The event logger: the blocks it appends to the text log, the journal
// rows it adds, and what the event view shows or keeps out.
#include "devices/tablecells.h"
#include "ui_monitor.h"

#include "emulatedgateway.h"
#include "monitorrig.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

class tst_EventLogger : public QObject
{
    Q_OBJECT
private slots:
    void blocks_data();
    void blocks();
    void journalRowTakesTheDeviceFromItsTable();
    void noiseAndSensorFaultsStayOutOfTheView();
    void viewIsClearedAfterAThousandEvents();
    void stateQueryAnswersAreNeverLogged();
    void missingLogFolderIsCreated();
};

void tst_EventLogger::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("deviceClass");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("block"); // after the date and time line

    QTest::newRow("deletion") << "удалён" << 5 << 2 << -1 << "удалён; канал №5; класс №2\n";
    QTest::newRow("level only") << "" << -1 << -1 << 170 << "\nуровень сигнала: 170\n";
    QTest::newRow("text with level") << "Помеха слабая" << -1 << -1 << 140 << "Помеха слабая; \nуровень сигнала: 140\n";
    QTest::newRow("class only") << "No connection" << -1 << 0 << -1 << "No connection; класс №0\n";
}

void tst_EventLogger::blocks()
{
    QFETCH(QString, text);
    QFETCH(int, channel);
    QFETCH(int, deviceClass);
    QFETCH(int, level);
    QFETCH(QString, block);

    MonitorRig rig;
    const QString before = rig.textLog();
    rig.monitor->logEvent(text, channel, deviceClass, true, level);
    const QString added = rig.textLog().mid(before.size());
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d\\n"));
    const QRegularExpressionMatch match = stamp.match(added);
    QVERIFY2(match.hasMatch(), qPrintable(added));
    QCOMPARE(added.mid(match.capturedLength()), block);
}

void tst_EventLogger::journalRowTakesTheDeviceFromItsTable()
{
    MonitorRig rig;
    TableCells::setText(rig.page->tableModel(2), 4, 0, QStringLiteral("7"));
    TableCells::setText(rig.page->tableModel(2), 4, 3, QStringLiteral("Сирена \"Гром\""));
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 5, 2, false, -1);
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 130, 2, false, -1); // no such row
    const QList<QStringList> rows = journalQuery(
        rig.monitor->journal(), QStringLiteral("select name, netAddr, channel, class, signal, level from log order by channel"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QStringList{"Сирена \"Гром\"", "7", "5", "2", "Вскрыт", "NULL"}));
    QCOMPARE(rows.at(1), (QStringList{"", "NULL", "130", "2", "Вскрыт", "NULL"}));
}

void tst_EventLogger::noiseAndSensorFaultsStayOutOfTheView()
{
    MonitorRig rig;
    QTextEdit *view = rig.monitor->ui->textEdit_msg;
    rig.monitor->logEvent(QStringLiteral("Помеха средняя"), -1, -1, true, 120);
    rig.monitor->logEvent(QStringLiteral("Не подключен датчик"), 3, 4, true, -1);
    QVERIFY(view->toPlainText().isEmpty());
    // Both reached the text log all the same.
    QVERIFY(rig.textLog().contains(QStringLiteral("Помеха средняя")));
    QVERIFY(rig.textLog().contains(QStringLiteral("Не подключен датчик; канал №3; класс №4")));

    rig.monitor->ui->chckBx_Noize->setChecked(true);
    rig.monitor->logEvent(QStringLiteral("Помеха сильная"), -1, -1, true, 90);
    QVERIFY(view->toPlainText().contains(QStringLiteral("Помеха сильная; \nуровень сигнала: 90")));
}

void tst_EventLogger::viewIsClearedAfterAThousandEvents()
{
    MonitorRig rig;
    QTextEdit *view = rig.monitor->ui->textEdit_msg;
    for (int i = 1; i <= 1000; ++i)
        rig.monitor->logEvent(QStringLiteral("event %1").arg(i), -1, -1, true, -1);
    QVERIFY(view->toPlainText().contains(QStringLiteral("event 1\n")));
    QVERIFY(view->toPlainText().contains(QStringLiteral("event 1000")));
    rig.monitor->logEvent(QStringLiteral("event 1001"), -1, -1, true, -1);
    QVERIFY(!view->toPlainText().contains(QStringLiteral("event 1000")));
    QVERIFY(view->toPlainText().contains(QStringLiteral("event 1001")));
    QVERIFY(!view->document()->isUndoAvailable());
}

void tst_EventLogger::stateQueryAnswersAreNeverLogged()
{
    MonitorRig rig;
    for (int c = 0; c < 10; ++c) {
        TableCells::setBackground(rig.monitor->stateModel(2), 4, c, QColor(Qt::white));
        TableCells::setBackground(rig.monitor->stateModel(0), 4, c, QColor(Qt::white));
    }
    // Opened lids reported by state answers: the cells turn red, no event.
    rig.inFlight(0x21, QByteArray::fromHex("05"));
    rig.link.answer(EmulatedGateway::answer(0, QByteArray::fromHex("004000")));
    rig.inFlight(0x7F, QByteArray::fromHex("0105"));
    rig.link.answer(EmulatedGateway::answer(0, QByteArray::fromHex("00400096")));
    QVERIFY(TableCells::hasBackground(rig.monitor->stateModel(2), 4, 2, QColor(Qt::red)));
    QVERIFY(TableCells::hasBackground(rig.monitor->stateModel(0), 4, 2, QColor(Qt::red)));
    QVERIFY(!rig.textLog().contains(QStringLiteral("Вскрыт")));
    QVERIFY(rig.journal().isEmpty());

    // A state query still in flight keeps nothing else out of the log.
    rig.inFlight(0x21, QByteArray::fromHex("05"));
    rig.monitor->logEvent(QStringLiteral("Cоединение с ГТЛН разорвано"), -1, -1, false, -1);
    QVERIFY(rig.textLog().contains(QStringLiteral("Cоединение с ГТЛН разорвано\n")));
}

void tst_EventLogger::missingLogFolderIsCreated()
{
    MonitorRig rig;
    QDir(rig.env.filePath(QStringLiteral("log"))).removeRecursively();
    rig.monitor->logEvent(QStringLiteral("Вскрыт"), 5, 2, true, -1);
    QVERIFY(rig.textLog().contains(QStringLiteral("Вскрыт; канал №5; класс №2")));
}

QTEST_MAIN(tst_EventLogger)
#include "tst_eventlogger.moc"
