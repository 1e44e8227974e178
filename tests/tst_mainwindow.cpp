// The main window's own commands, with a window whose serial choice opens
// no port: the gateway panel (state rows, network fields, serial number and
// firmware version), the error box, help, the journal database choice, the
// recent command files, the tab and polling controls, the Tab key's way
// through the monitor's tables, the relay of frames to the configuration
// page and the window position the monitor keeps.
// Dialogs and boxes are answered through ModalDriver as a user would; the
// same commands over a line to a gateway are in tst_gatewaycommands.
#include "app/dialog_error.h"
#include "app/mainwindow.h"
#include "devices/my_table.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"
#include "journal/log_db.h"
#include "journal/logwidget.h"
#include "monitor/monitor.h"
#include "monitor/textlog.h"
#include "tools/lantestinterfeice.h"
#include "ui_lantestinterfeice.h"
#include "ui_logwidget.h"
#include "ui_monitor.h"

#include "connectiondialog.h"
#include "emulatedgateway.h"
#include "eventview.h"
#include "filecontent.h"
#include "filedialog.h"
#include "hexbytes.h"
#include "journalreader.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

const char *const kRecentKeys[5] = {"Settings/lastComm", "Settings/preLastComm", "Settings/3_LastComm",
                                    "Settings/4_LastComm", "Settings/5_LastComm"};
const char *const kRecentActions[5] = {"actLastComm", "actPreLastComm", "act_3_LastComm", "act_4_LastComm",
                                       "act_5_LastComm"};

// The program started on a port that is not there: every page is built,
// nothing is opened.
std::unique_ptr<MainWindow> startWindow()
{
    ModalDriver driver;
    driver.then([](QWidget *w) {
        if (!ConnectionDialog::isConnectionDialog(w))
            return false;
        ConnectionDialog::child<QComboBox>(w, "comboBox_DIP")->setEditText(QStringLiteral("ttyNOWHERE"));
        ConnectionDialog::pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    auto window = std::make_unique<MainWindow>();
    // Nothing answers here: the reads of the gateway's parameters at the
    // first refresh must not hold a test up for long.
    if (window->monitorPage())
        window->monitorPage()->answerTimeoutMs = 100;
    return window;
}

template <typename T>
T *child(MainWindow *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

QString labelText(MainWindow *window, const char *name)
{
    return child<QLabel>(window, name)->text();
}

// The signal column of a journal file (relative to the working folder or
// absolute), read through a connection of its own.
QStringList journalSignals(const QString &file)
{
    QStringList found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(QStringLiteral("select signal from log"), db);
            while (query.next())
                found << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return found;
}

// Answers the journal's file dialog with a path, as a user who typed it.
ModalDriver::Step chooseJournalFile(const QString &path, QString *caption = nullptr, QStringList *filters = nullptr)
{
    auto since = std::make_shared<QElapsedTimer>();
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        if (caption)
            *caption = dialog->windowTitle();
        if (filters)
            *filters = dialog->nameFilters();
        if (path.isEmpty()) {
            dialog->reject();
            return true;
        }
        // Accepted as the platform's dialog would hand back a name typed
        // in: the program creates a file that is not there yet.
        return typeFileNameAndAccept(dialog, path, since);
    };
}

// Clicks the button of the next message box and tells what it showed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

ModalDriver::Step answerBox(BoxSeen *seen)
{
    return [seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || qobject_cast<Dialog_error *>(w))
            return false;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = int(box->standardButtons());
        box->buttons().value(0)->click();
        return true;
    };
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gatewayState_data();
    void gatewayState();
    void serialAndVersion_data();
    void serialAndVersion();
    void networkBytes_data();
    void networkBytes();
    void errorBoxOnlyWhenTheMessageSaysSo_data();
    void errorBoxOnlyWhenTheMessageSaysSo();
    void secondMessageGoesIntoTheOpenBox();
    void missingHelpFile();
    void journalDatabase_data();
    void journalDatabase();
    void recentFilesShift_data();
    void recentFilesShift();
    void noCommandFileRecordsNothing();
    void journalTabPresetsTheFilters_data();
    void journalTabPresetsTheFilters();
    void journalViewFirstShownAsBuiltAtStart();
    void monitorTablesInTheirTabOrder();
    void pollingControlsFollowEachOther();
    void relayToTheConfigurationPage();
    void windowPositionForTheGraphs();
    void diskFullThroughTheCloseIsToldInABox();

private:
    std::unique_ptr<ProgramEnvironment> env;
    std::unique_ptr<MainWindow> window;
    Monitor *monitor() const { return window->monitorPage(); }
};

void tst_MainWindow::init()
{
    env = std::make_unique<ProgramEnvironment>();
    window = startWindow();
    QVERIFY(window->isInterfaceChosen());
}

void tst_MainWindow::cleanup()
{
    window.reset();
    env.reset();
}

void tst_MainWindow::gatewayState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("noise");

    QTest::newRow("0 lid closed") << 0 << 0 << "Крышка закрыта" << QColor(Qt::white) << 0;
    QTest::newRow("1 lid open") << 1 << 0 << "Вскрытие" << QColor(Qt::red) << 0;
    QTest::newRow("2 no binding") << 2 << 1 << "Связывания нет" << QColor(Qt::white) << 0;
    QTest::newRow("3 binding") << 3 << 1 << "Связывание" << QColor(Qt::red) << 0;
    QTest::newRow("4 input 1 normal") << 4 << 2 << "Вход 1" << QColor(Qt::white) << 0;
    QTest::newRow("5 input 1 active") << 5 << 2 << "Вход 1" << QColor(Qt::red) << 0;
    QTest::newRow("6 input 2 normal") << 6 << 3 << "Вход 2" << QColor(Qt::white) << 0;
    QTest::newRow("7 input 2 active") << 7 << 3 << "Вход 2" << QColor(Qt::red) << 0;
    QTest::newRow("8 no noise") << 8 << 4 << "Помехи нет" << QColor(Qt::white) << 0;
    QTest::newRow("9 weak noise") << 9 << 4 << "Помеха слабая" << QColor(Qt::green) << 1;
    QTest::newRow("10 medium noise") << 10 << 4 << "Помеха средняя" << QColor(Qt::yellow) << 2;
    QTest::newRow("11 strong noise") << 11 << 4 << "Помеха сильная" << QColor(Qt::red) << 3;
    QTest::newRow("12 unknown") << 12 << -1 << QString() << QColor() << 0;
    QTest::newRow("-1 unknown") << -1 << -1 << QString() << QColor() << 0;
}

void tst_MainWindow::gatewayState()
{
    QFETCH(int, state);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QFETCH(int, noise);

    auto *table = child<QTableWidget>(window.get(), "tableWidget");
    const QStringList startTexts = {"Крышка закрыта", "Связывания нет", "Вход 1", "Вход 2", "Помехи нет"};
    window->setCoordState(state);
    for (int r = 0; r < 5; ++r) {
        QTableWidgetItem *item = table->item(r, 0);
        if (r == row) {
            QCOMPARE(item->text(), text);
            QCOMPARE(item->background().color(), colour);
        } else {
            QCOMPARE(item->text(), startTexts.at(r));
            QCOMPARE(item->background().style(), Qt::NoBrush);
        }
    }
    QCOMPARE(monitor()->noiseLevel, noise);
}

void tst_MainWindow::serialAndVersion_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("version");

    QTest::newRow("2.05") << hex("D2 04 05 02") << "1234" << "2.05";
    QTest::newRow("1.12") << hex("39 30 0C 01") << "12345" << "1.12";
    QTest::newRow("minor 10") << hex("01 00 0A 03") << "1" << "3.10";
    QTest::newRow("no serial number") << hex("FF FF 09 02") << "-----" << "2.09";
    QTest::newRow("three data bytes") << hex("D2 04 07") << "1234" << "0.07";
    QTest::newRow("one data byte") << hex("D2") << "210" << "0.00";
    QTest::newRow("status only") << QByteArray() << "0" << "0.00";
}

void tst_MainWindow::serialAndVersion()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, serial);
    QFETCH(QString, version);

    // The frame as the receiver hands it on: escapes resolved.
    QByteArray frame = hex("C2 06 01 00");
    frame.append(char(data.size() + 1));
    frame.append('\0');
    frame.append(data);
    const quint16 crc = EmulatedGateway::crc(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));

    window->slot_61(frame);
    QCOMPARE(labelText(window.get(), "label_DevSerNum"), serial);
    QCOMPARE(labelText(window.get(), "label_versFW"), version);
}

void tst_MainWindow::networkBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("lit");
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("defaultWrite");

    QTest::newRow("05 02 35") << hex("05 02 35") << "5" << "2" << "5 min" << 5 << 3 << false;
    QTest::newRow("no period byte") << hex("05 02") << "5" << "2" << QString() << 0 << 0 << false;
    QTest::newRow("letter only") << hex("00 03 23") << "0" << "3" << "30 sec" << 3 << 2 << false;
    QTest::newRow("signed number") << hex("85 01 14") << "-123" << "1" << "1 min" << 4 << 1 << false;
    // Network and letter 0: the fields keep their text, the default goes out.
    QTest::newRow("00 00 11") << hex("00 00 11") << "0" << "0" << "10 sec" << 1 << 1 << true;
    QTest::newRow("nothing") << QByteArray() << "0" << "0" << QString() << 0 << 0 << true;
}

void tst_MainWindow::networkBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, net);
    QFETCH(QString, lit);
    QFETCH(QString, period);
    QFETCH(int, code);
    QFETCH(int, sessions);
    QFETCH(bool, defaultWrite);

    QSignalSpy timeChanged(window.get(), &MainWindow::time_changed);
    window->slot_6c(bytes);
    QCOMPARE(labelText(window.get(), "numnet"), net);
    QCOMPARE(labelText(window.get(), "numlit"), lit);
    QCOMPARE(child<QComboBox>(window.get(), "comboBox_DefTcontrol")->currentText(), period);
    if (sessions > 0)
        QCOMPARE(child<QSpinBox>(window.get(), "spinBox_DefaultNcontrol")->value(), sessions);
    QCOMPARE(window->networkDefaults().ps, code);
    QCOMPARE(window->networkDefaults().ns, sessions);
    QCOMPARE(timeChanged.count(), 1);
    QCOMPARE(monitor()->writeNetAtInit, defaultWrite);
    if (defaultWrite) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(monitor()->netBytes), 3), hex("01 01 35"));
        // The write itself goes out once the window is back in its loop.
        QSignalSpy sent(window.get(), &MainWindow::signal_RecivePacket);
        QTRY_VERIFY_WITH_TIMEOUT(sent.contains(QVariantList{hex("C1 06 01 00 04 6D 01 01 35 64 B9")}), ConditionWaitMs);
    }
}

void tst_MainWindow::errorBoxOnlyWhenTheMessageSaysSo_data()
{
    // The writer's acknowledgement when the error is seen, and when the
    // window gets to the message (queued): the first decides.
    QTest::addColumn<bool>("acknowledgedAtError");
    QTest::addColumn<bool>("acknowledgedAtDelivery");
    QTest::newRow("acknowledged, cleared before delivery") << true << false;
    QTest::newRow("not acknowledged, set before delivery") << false << true;
    QTest::newRow("acknowledged throughout") << true << true;
    QTest::newRow("never acknowledged") << false << false;
}

void tst_MainWindow::errorBoxOnlyWhenTheMessageSaysSo()
{
    QFETCH(bool, acknowledgedAtError);
    QFETCH(bool, acknowledgedAtDelivery);
    // Up until the test closes it: the events processed below may include
    // the monitor's own exchanges, which take their time.
    window->setErrorBoxSeconds(600);

    // A parameter refused by the gateway, seen by the monitor's dispatch;
    // the writer changes its mind before the window takes the message.
    monitor()->settingsAcknowledged = acknowledgedAtError;
    monitor()->showAnswerError(EmulatedGateway::answer(3), 0x06);
    monitor()->settingsAcknowledged = acknowledgedAtDelivery;
    // The message comes through a queued call: once it has been handled,
    // the box is open or it is not. It has no loop of its own to wait for.
    QCoreApplication::processEvents();
    Dialog_error *box = window->openErrorBox();
    QCOMPARE(box != nullptr, acknowledgedAtError);
    if (!box)
        return;
    QCOMPARE(box->text(), QStringLiteral("Ошибка параметра"));
    QVERIFY(box->isVisible());
    box->accept();
    QTRY_VERIFY_WITH_TIMEOUT(!window->openErrorBox(), ConditionWaitMs);
}

void tst_MainWindow::secondMessageGoesIntoTheOpenBox()
{
    window->setErrorBoxSeconds(0);
    QStringList texts;
    QSet<Dialog_error *> boxes;
    bool secondSent = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        Dialog_error *box = window->openErrorBox();
        if (!box)
            return;
        boxes.insert(box);
        if (texts.isEmpty() || texts.last() != box->text())
            texts << box->text();
        QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка"));
        if (!secondSent) {
            secondSent = true;
            emit monitor()->errMess(QStringLiteral("Канал занят"), true);
        }
    });
    watch.start(10);
    emit monitor()->errMess(QStringLiteral("Ошибка CRC"), true);
    QTRY_VERIFY_WITH_TIMEOUT(secondSent && !window->openErrorBox(), ConditionWaitMs);
    QCOMPARE(texts, (QStringList{"Ошибка CRC", "Канал занят"}));
    QCOMPARE(boxes.size(), 1);
    QVERIFY(window->findChildren<Dialog_error *>().isEmpty());
}

void tst_MainWindow::missingHelpFile()
{
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/help.chm")));
    ModalDriver driver;
    BoxSeen seen;
    driver.then(answerBox(&seen));
    child<QAction>(window.get(), "action_help")->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(seen.title, QStringLiteral("Error"));
    QCOMPARE(seen.text, QStringLiteral("Файл справки не найден"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, int(QMessageBox::Yes));
}

void tst_MainWindow::journalDatabase_data()
{
    QTest::addColumn<QString>("name");      // relative to the working folder; empty: cancelled
    QTest::addColumn<QByteArray>("content"); // of a file there before; empty: none
    QTest::addColumn<QStringList>("schema"); // statements that make an SQLite file there before
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("boxText");    // part of the message shown; empty: none
    QTest::addColumn<QStringList>("before"); // signals the taken file holds before the event

    const QStringList none;
    const QString journalTable = QStringLiteral(
        "create table log (name varchar(50), netAddr int, channel int, class int, signal varchar(50), "
        "time DATETIME, level int, PRIMARY KEY(netAddr, channel, signal, time))");
    QTest::newRow("new file") << "journal2.db" << QByteArray() << none << true << QString() << none;
    QTest::newRow("cancelled") << QString() << QByteArray() << none << false << QString() << none;
    QTest::newRow("no such folder") << "nowhere/journal2.db" << QByteArray() << none << false
                                    << "nowhere/journal2.db" << none;
    QTest::newRow("not a database") << "notes.db" << QByteArray("just some notes\n") << none << false
                                    << "file is not a database" << none;
    QTest::newRow("journal of another installation")
        << "other.db" << QByteArray()
        << QStringList{journalTable, "insert into log values('ИК', 1, 1, 1, 'Тревога', '2024-03-01 08:00:00', NULL)"}
        << true << QString() << QStringList{"Тревога"};
    // Column names are not told apart by case in SQLite, nor types of one
    // affinity.
    QTest::newRow("journal with its columns in other case")
        << "upper.db" << QByteArray()
        << QStringList{"create table LOG (NAME text, NETADDR integer, CHANNEL int, CLASS int, SIGNAL text, "
                       "TIME timestamp, LEVEL int, primary key (NETADDR, CHANNEL, SIGNAL, TIME))"}
        << true << QString() << none;
    // A text or a quoted name that reads like a clause is no clause.
    QTest::newRow("journal whose default text reads CHECK")
        << "quoted.db" << QByteArray()
        << QStringList{"create table log (name varchar(50) default 'CHECK (x) COLLATE', netAddr int, channel int, "
                       "class int, \"signal\" varchar(50) /* on conflict */, time DATETIME, level int, "
                       "PRIMARY KEY(netAddr, channel, \"signal\", time))"}
        << true << QString() << none;
    QTest::newRow("journal table with a generated column")
        << "generated.db" << QByteArray()
        << QStringList{"create table log (name varchar(50), netAddr int, channel int, class int, "
                       "signal varchar(50), time DATETIME, level int, day text generated always as (substr(time, 1, 10)), "
                       "PRIMARY KEY(netAddr, channel, signal, time))"}
        << false << "таблица log в этом файле задана не так, как журнал событий: вычисляемый столбец day" << none;
    // Its inserts bind all seven values, NULLs among them, and take a
    // refusal for a duplicate only when the key's row is there.
    const QString journalColumns = QStringLiteral(
        "name varchar(50), netAddr int, channel int, class int, signal varchar(50), time DATETIME, level int");
    const QString key = QStringLiteral(", PRIMARY KEY(netAddr, channel, signal, time)");
    const auto definedOtherwise = [](const char *what) {
        return QStringLiteral("таблица log в этом файле задана не так, как журнал событий: ") + QString::fromUtf8(what);
    };
    QTest::newRow("journal table with NOT NULL columns")
        << "notnull.db" << QByteArray()
        << QStringList{"create table log (name text NOT NULL, netAddr int NOT NULL, channel int, class int, "
                       "signal varchar(50), time DATETIME, level int" + key + ")"}
        << false << definedOtherwise("столбец name NOT NULL; столбец netAddr NOT NULL") << none;
    QTest::newRow("journal table with a CHECK")
        << "check.db" << QByteArray() << QStringList{"create table log (" + journalColumns + key + ", CHECK (level > 0))"}
        << false << definedOtherwise("ограничение CHECK") << none;
    QTest::newRow("journal table with a unique name")
        << "unique.db" << QByteArray() << QStringList{"create table log (" + journalColumns + key + ", UNIQUE (name))"}
        << false << definedOtherwise("ограничение UNIQUE (name)") << none;
    QTest::newRow("journal table with a unique index")
        << "index.db" << QByteArray()
        << QStringList{"create table log (" + journalColumns + key + ")",
                       "create unique index one_per_second on log (time)"}
        << false << definedOtherwise("уникальный индекс one_per_second (time)") << none;
    QTest::newRow("journal table with a trigger")
        << "trigger.db" << QByteArray()
        << QStringList{"create table log (" + journalColumns + key + ")",
                       "create trigger guard before insert on log begin select raise(abort, 'нет'); end"}
        << false << definedOtherwise("триггер guard") << none;
    QTest::newRow("journal table with an address of text")
        << "types.db" << QByteArray()
        << QStringList{"create table log (name varchar(50), netAddr text, channel int, class int, "
                       "signal varchar(50), time DATETIME, level real" + key + ")"}
        << false << definedOtherwise("столбец netAddr типа TEXT, а не int; столбец level типа REAL, а не int") << none;
    QTest::newRow("journal table without its key")
        << "nokey.db" << QByteArray() << QStringList{"create table log (" + journalColumns + ")"}
        << false << definedOtherwise("нет ключа (netAddr, channel, signal, time)") << none;
    QTest::newRow("journal table with another key")
        << "otherkey.db" << QByteArray()
        << QStringList{"create table log (" + journalColumns + ", PRIMARY KEY(time, signal))"}
        << false << definedOtherwise("ключ (time, signal), а не (netAddr, channel, signal, time)") << none;
    QTest::newRow("journal table without rowid")
        << "norowid.db" << QByteArray() << QStringList{"create table log (" + journalColumns + key + ") WITHOUT ROWID"}
        << false << "WITHOUT ROWID" << none;
    QTest::newRow("journal table whose key ignores case")
        << "collate.db" << QByteArray()
        << QStringList{"create table log (name varchar(50), netAddr int, channel int, class int, "
                       "signal varchar(50) COLLATE NOCASE, time DATETIME, level int" + key + ")"}
        << false << definedOtherwise("сравнение COLLATE") << none;
    QTest::newRow("journal table that replaces on conflict")
        << "replace.db" << QByteArray()
        << QStringList{"create table log (" + journalColumns + key + " ON CONFLICT REPLACE)"}
        << false << definedOtherwise("ON CONFLICT") << none;
    QTest::newRow("database without a journal table")
        << "notes.db" << QByteArray() << QStringList{"create table notes (line text)", "insert into notes values('x')"}
        << true << QString() << none;
    QTest::newRow("table log of another program")
        << "foreign.db" << QByteArray()
        << QStringList{"create table log (id integer primary key, message text, at text)",
                       "insert into log values(1, 'backup done', '2024-03-01')"}
        << false << "её столбцы id, message, at" << none;
    QTest::newRow("journal table with a column more")
        << "wider.db" << QByteArray()
        << QStringList{"create table log (name varchar(50), netAddr int, channel int, class int, "
                       "signal varchar(50), time DATETIME, level int, note text)"}
        << false << "её столбцы name, netAddr, channel, class, signal, time, level, note" << none;
    QTest::newRow("view called log")
        << "view.db" << QByteArray()
        << QStringList{"create table events (name text, netAddr int, channel int, class int, signal text, "
                       "time text, level int)",
                       "create view log as select * from events"}
        << false << "не таблица журнала событий, а view" << none;
}

void tst_MainWindow::journalDatabase()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, schema);
    QFETCH(bool, taken);
    QFETCH(QString, boxText);
    QFETCH(QStringList, before);

    const QString path = name.isEmpty() ? QString() : env->filePath(name);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    for (const QString &statement : schema)
        QCOMPARE(journalQuery(path, statement), QList<QStringList>());
    const QByteArray bytesBefore = contentOf(path);
    const bool boxExpected = !boxText.isNull();
    ModalDriver driver;
    QString caption;
    QStringList filters;
    BoxSeen seen;
    driver.then(chooseJournalFile(path, &caption, &filters));
    if (boxExpected)
        driver.then(answerBox(&seen));
    child<QPushButton>(window.get(), "open_DB")->click();
    QVERIFY(driver.finished());
    QCOMPARE(caption, QStringLiteral("Open"));
    QCOMPARE(filters, QStringList{QStringLiteral("Database file *.db")});
    if (boxExpected) {
        // The refusal names the file and what is wrong with it.
        QCOMPARE(seen.title, QStringLiteral("Error"));
        QVERIFY2(seen.text.startsWith(path + QLatin1Char('\n')), qPrintable(seen.text));
        QVERIFY2(seen.text.contains(boxText), qPrintable(seen.text));
    }

    const QString shown = taken ? path : QStringLiteral("log/Base.db");
    QCOMPARE(window->databasePath(), shown);
    QCOMPARE(child<QLineEdit>(window.get(), "lineEdit_DB")->text(), shown);

    // The next event goes to the journal in use, and only there.
    monitor()->logEvent(QStringLiteral("Вскрыт"), 5, 1, false, -1);
    // In any order: the rows of a journal taken over come back in the
    // order of its key.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sorted(journalSignals(shown)), sorted(before + QStringList{QStringLiteral("Вскрыт")}),
                              ConditionWaitMs);
    QVERIFY(monitor()->journal()->waitForIdle(ConditionWaitMs));
    QCoreApplication::processEvents();
    const QString events = shownEventView(monitor());
    QVERIFY2(!events.contains(QStringLiteral("Журнал не записывается")), qPrintable(events));
    if (taken) {
        QVERIFY(journalSignals(QStringLiteral("log/Base.db")).isEmpty());
        if (name == QLatin1String("notes.db"))
            QCOMPARE(journalQuery(path, QStringLiteral("select line from notes")), QList<QStringList>{{"x"}});
    } else if (!bytesBefore.isEmpty() && bytesBefore != "<cannot read>") {
        // A refused file is left byte for byte.
        QCOMPARE(contentOf(path), bytesBefore);
    } else if (!path.isEmpty()) {
        QVERIFY(!QFile::exists(path));
    }
}

void tst_MainWindow::recentFilesShift_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after"); // the new file is "NEW"

    QTest::newRow("empty list") << QStringList{"", "", "", "", ""} << QStringList{"NEW", "", "", "", ""};
    QTest::newRow("full list") << QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}
                               << QStringList{"NEW", "a.txt", "b.txt", "c.txt", "d.txt"};
    // An empty place copies nothing; the place after it keeps its path.
    QTest::newRow("gaps") << QStringList{"a.txt", "", "c.txt", "", ""}
                          << QStringList{"NEW", "a.txt", "c.txt", "c.txt", ""};
}

void tst_MainWindow::recentFilesShift()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    // The recent list is read at start.
    window.reset();
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        for (int i = 0; i < 5; ++i)
            settings->setValue(QLatin1String(kRecentKeys[i]), before.at(i));
    }
    window = startWindow();
    const QString file = env->filePath(QStringLiteral("commands/restart_gateway_now.txt"));
    QVERIFY(QDir().mkpath(env->filePath(QStringLiteral("commands"))));
    {
        QFile command(file);
        QVERIFY(command.open(QIODevice::WriteOnly));
        command.write("6F ");
    }
    emit window->consolePage()->signal_lastFileCommand(file);

    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    for (int i = 0; i < 5; ++i) {
        const QString expected = after.at(i) == QLatin1String("NEW") ? file : after.at(i);
        QCOMPARE(settings->value(QLatin1String(kRecentKeys[i])).toString(), expected);
        QAction *entry = child<QAction>(window.get(), kRecentActions[i]);
        QCOMPARE(entry->isVisible(), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(entry->text(), QStringLiteral("...") + expected.right(23));
    }
}

void tst_MainWindow::noCommandFileRecordsNothing()
{
    // A cancelled dialog and a file that cannot be read.
    emit window->consolePage()->signal_lastFileCommand(QString());
    emit window->consolePage()->signal_lastFileCommand(env->filePath(QStringLiteral("gone.txt")));
    ModalDriver driver;
    QString caption;
    QStringList filters;
    driver.then(chooseJournalFile(QString(), &caption, &filters));
    child<QAction>(window.get(), "act_commFile")->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(caption, QStringLiteral("Open"));
    QCOMPARE(filters, QStringList{QStringLiteral("*.txt")});

    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    for (const char *key : kRecentKeys)
        QCOMPARE(settings->value(QLatin1String(key)).toString(), QString());
    QVERIFY(!child<QAction>(window.get(), "actLastComm")->isVisible());
}

void tst_MainWindow::journalTabPresetsTheFilters_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<int>("presets");
    QTest::newRow("Журнал") << "tab_log" << 1;
    QTest::newRow("Мониторинг") << "tab_monior" << 0;
    QTest::newRow("Состав") << "tab_sensorsbind" << 0;
}

void tst_MainWindow::journalTabPresetsTheFilters()
{
    QFETCH(QString, tab);
    QFETCH(int, presets);
    auto *tabs = child<QTabWidget>(window.get(), "tabWidget_main");
    // Start from a tab that is none of the rows'.
    tabs->setCurrentWidget(child<QWidget>(window.get(), tab == QLatin1String("tab_monior") ? "tab_log" : "tab_monior"));
    QSignalSpy clicked(window.get(), &MainWindow::signal_log_click);
    tabs->setCurrentWidget(child<QWidget>(window.get(), qPrintable(tab)));
    QCOMPARE(clicked.count(), presets);
}

void tst_MainWindow::journalViewFirstShownAsBuiltAtStart()
{
    // The journal view is built when its tab is first opened, long after
    // the start: it must offer the device types read at start (not a file
    // changed since), be in view together with its tab, and have its dates
    // preset as any opening of the tab does.
    window.reset();
    const auto writeTypes = [this](const QByteArray &lines) {
        QFile types(env->filePath(QStringLiteral("codEP.txt")));
        return types.open(QIODevice::WriteOnly) && types.write(lines) == lines.size();
    };
    QVERIFY(writeTypes("Любой\nКоординатор радиосети;x0101\nИзвещатель магнитоконтактный;x1101\n"
                       "Оповещатель;x2101\n"));
    window = startWindow();
    QVERIFY(window->isInterfaceChosen());
    QVERIFY(writeTypes("Любой\nКоординатор радиосети;x0101\nИзвещатель дымовой;x1101\n"));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    auto *tabLog = child<QWidget>(window.get(), "tab_log");
    child<QTabWidget>(window.get(), "tabWidget_main")->setCurrentWidget(tabLog);
    auto *page = tabLog->findChild<logWidget *>();
    QVERIFY(page);
    // Before the loop runs again: the tab's first paint already has it.
    QVERIFY(page->isVisible());

    Ui::logWidget *form = page->ui;
    QCOMPARE(form->dateTimeEdit_1->date(), form->dateTimeEdit_2->date().addDays(-1));
    QVERIFY(form->comboBox_1->findText(QStringLiteral("Извещатель магнитоконтактный;x1101")) >= 0);
    QVERIFY(form->comboBox_2->findText(QStringLiteral("Оповещатель;x2101")) >= 0);
    QCOMPARE(form->comboBox_1->findText(QStringLiteral("Извещатель дымовой;x1101")), -1);

    // Every filter as a view built at start from the same list offers it.
    logWidget atStart(window->configurationPage()->bindPanel()->typeLines(),
                      [this] { return window->monitorPage()->journal(); }, nullptr);
    const auto items = [](QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };
    for (const char *name : {"comboBox_ch", "comboBox_net", "comboBox_1", "comboBox_2", "comboBox_3", "comboBox_4"}) {
        auto *shown = page->findChild<QComboBox *>(QLatin1String(name));
        auto *reference = atStart.findChild<QComboBox *>(QLatin1String(name));
        QVERIFY2(shown && reference, name);
        QCOMPARE(items(shown), items(reference));
    }
    QCOMPARE(form->dateTimeEdit_1->displayFormat(), atStart.ui->dateTimeEdit_1->displayFormat());
    QVERIFY(form->dateTimeEdit_1->calendarPopup());
}

void tst_MainWindow::monitorTablesInTheirTabOrder()
{
    // Tabbing through the monitor's page reaches its tables after the
    // page's own controls and before anything of the pages built after it
    // (system devices, classes 1, 2 and 4, then 3, then all devices), as
    // when the tables were built with the page, however late they are.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    child<QTabWidget>(window.get(), "tabWidget_main")->setCurrentWidget(child<QWidget>(window.get(), "tab_monior"));
    Monitor *monitor = window->monitorPage();
    QList<QWidget *> order;
    for (QWidget *w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            order << w;
    }
    QList<int> tables;
    for (int k : {0, 1, 2, 4, 3, 5})
        tables << int(order.indexOf(monitor->stateView(k)));
    int lastOfPage = -1;
    int firstOfConfiguration = int(order.size());
    for (int i = 0; i < order.size(); ++i) {
        QWidget *w = order.at(i);
        if (monitor->isAncestorOf(w) && !qobject_cast<My_table *>(w) && !qobject_cast<My_table *>(w->parentWidget()))
            lastOfPage = i;
        if (window->configurationPage()->isAncestorOf(w))
            firstOfConfiguration = qMin(firstOfConfiguration, i);
    }
    QVERIFY(lastOfPage >= 0);
    QVERIFY2(tables.first() > lastOfPage, qPrintable(QString::number(tables.first())));
    for (int i = 1; i < tables.size(); ++i)
        QVERIFY(tables.at(i) > tables.at(i - 1));
    QVERIFY2(tables.last() < firstOfConfiguration, qPrintable(QString::number(tables.last())));
}

void tst_MainWindow::pollingControlsFollowEachOther()
{
    Ui::LanTestInterfeice *console = window->consolePage()->ui;
    Ui::Monitor *form = monitor()->ui;
    QVERIFY(form->checkBox_TimerOn->isChecked());
    QVERIFY(console->checkBoxMTI->isChecked());

    form->checkBox_TimerOn->click();
    QVERIFY(!console->checkBoxMTI->isChecked());
    console->checkBoxMTI->click();
    QVERIFY(form->checkBox_TimerOn->isChecked());

    form->spinBox_100ms->setValue(7);
    QCOMPARE(console->spinBoxMTI->value(), 7);
    console->spinBoxMTI->setValue(4);
    QCOMPARE(form->spinBox_100ms->value(), 4);

    // "Обновить" switches polling on through the console's box as well.
    form->checkBox_TimerOn->click();
    child<QAction>(window.get(), "action_refresh")->trigger();
    QVERIFY(console->checkBoxMTI->isChecked());
    QVERIFY(form->checkBox_TimerOn->isChecked());
}

void tst_MainWindow::relayToTheConfigurationPage()
{
    // While polling is off the page sees every frame of the link.
    QSignalSpy relayed(window->configurationPage(), &SensorsBind::signal_RecivePacket);
    const QByteArray frame = hex("C2 06 01 00 01 00 AE 39");
    window->ask_timer_pssbSignal(false);
    window->ask_timer_pssbSignal(false);
    emit window->signal_RecivePacket(frame);
    QCOMPARE(relayed.count(), 1);
    window->ask_timer_pssbSignal(true);
    emit window->signal_RecivePacket(frame);
    QCOMPARE(relayed.count(), 1);
}

void tst_MainWindow::windowPositionForTheGraphs()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->move(140, 90);
    QTRY_COMPARE_WITH_TIMEOUT(monitor()->windowX, window->pos().x(), ConditionWaitMs);
    QCOMPARE(monitor()->windowY, window->pos().y());
    QCOMPARE(window->pos(), QPoint(140, 90));
}

void tst_MainWindow::diskFullThroughTheCloseIsToldInABox()
{
    const QString textLog = env->filePath(QStringLiteral("log/tableLog.txt"));
    log_db *journal = monitor()->journal();
    QVERIFY(journal->waitForIdle(ConditionWaitMs));
    QVERIFY(monitor()->eventTextLog()->waitForIdle(ConditionWaitMs));
    const QByteArray textBefore = contentOf(textLog);
    QVERIFY(textBefore.contains("Start program"));

    QString title, text, detail;
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || qobject_cast<Dialog_error *>(w))
            return false;
        title = box->windowTitle();
        text = box->text();
        detail = box->informativeText();
        box->buttons().value(0)->click();
        return true;
    });
    {
        // The disk fills and stays full until the program has gone: neither
        // the journal nor the text log takes these events, nor the closing
        // block that would count them.
        FileSizeLimit diskFull;
        QVERIFY(diskFull.ok());
        for (int i = 1; i <= 5; ++i)
            monitor()->logEvent(QStringLiteral("Событие %1").arg(i), -1, 1, false, -1);
        QVERIFY(window->close());
        QVERIFY(driver.finished());
    }
    QCOMPARE(title, QStringLiteral("Журнал событий"));
    QCOMPARE(text, QStringLiteral("Не записано в журнал событий: 5"));
    const QStringList lines = detail.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("Текстовый лог ") + QDir::toNativeSeparators(textLog)
                                    + QStringLiteral(" не записывается: ")),
             qPrintable(lines.at(0)));
    // Five event blocks and the closing block.
    QCOMPARE(lines.at(1), QStringLiteral("Не записано в текстовый лог блоков: 6"));

    // What the box counts is indeed on record nowhere; nothing is written
    // after the close, once the disk has room again.
    window.reset();
    QCOMPARE(contentOf(textLog), textBefore);
    const QStringList inJournal = journalSignals(QStringLiteral("log/Base.db"));
    for (int i = 1; i <= 5; ++i)
        QVERIFY(!inJournal.contains(QStringLiteral("Событие %1").arg(i)));
    QCOMPARE(journalQuery(env->filePath(QStringLiteral("log/Base.db")), QStringLiteral("PRAGMA integrity_check")),
             QList<QStringList>({{"ok"}}));
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
