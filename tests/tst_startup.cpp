// Start-up and shutdown of the main window: what the connection dialog
// offers, what a cancelled dialog leads to, the pages and tabs after a
// serial or a LAN choice, and the settings read at start and written at the
// end, also when the system asks the program to end (SIGINT, SIGTERM,
// SIGHUP): the window closes as its close button closes it. The dialog is
// driven like a user would, through ModalDriver; no serial port is needed
// here.
#include "app/entry.h"
#include "app/localaddresses.h"
#include "app/mainwindow.h"
#include "journal/logwidget.h"
#include "link/abstractserial.h"
#include "monitor/monitor.h"
#include "link/linksettings.h"

#include "connectiondialog.h"
#include "journalreader.h"
#include "modaldriver.h"
#include "programenvironment.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <memory>

using namespace ConnectionDialog;

namespace {

// Reads the labels left to right, so a comparison with this list checks the order of the tabs as
// well as their number. The tab widget is found by its object name, which the compiler cannot
// check: a rename in the form shows only at run time.
QStringList tabTexts(MainWindow *window)
{
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

// Gives an empty string when no tab is current, since tabText() answers so for index -1.
QString currentTabText(MainWindow *window)
{
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));
    return tabs->tabText(tabs->currentIndex());
}

// Returns the text as it was set, tags included, whatever format the label draws it in. The search
// starts at the status bar, so a label of the same name elsewhere in the window is not found.
QString statusLabel(MainWindow *window, const char *name)
{
    return window->statusBar()->findChild<QLabel *>(QLatin1String(name))->text();
}

// A serial choice of a port that is not there.
bool chooseMissingPort(QWidget *w)
{
    // False says that this widget is not the one the step is for. It has to come before the
    // lookups below, which expect the dialog's own fields.
    if (!isConnectionDialog(w))
        return false;
    // The box is editable, so the name need not be among the ports it lists, and the test does not
    // depend on the machine's hardware.
    child<QComboBox>(w, "comboBox_DIP")->setEditText(QStringLiteral("ttyNOWHERE"));
    pressButton(w, QDialogButtonBox::Ok);
    return true;
}

} // namespace

// The connection dialog runs inside the MainWindow constructor, so a test first makes its
// ProgramEnvironment, stores the settings it needs and queues its dialog steps, and only then
// creates the window. What a step sees goes into local variables, which are compared after the
// constructor has returned. The settings are written when the window ends, so they are read back
// after that.
class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void cancelShowsCriticalBoxAndEndsWithoutWindow();
    void settingsReadAtStart_data();
    void settingsReadAtStart();
    void storedSettingsLeftAloneAtStart();
    void serialChoiceWithoutPortOpensNothing();
    void portNameShownAsTyped();
    void lanChoiceKeepsConsoleAndSavesItsValues();
    void unwritableJournalIsToldInTheStatusBar();
    void recentCommandFiles_data();
    void recentCommandFiles();
    void accessCodeShowsSnifferBox_data();
    void accessCodeShowsSnifferBox();
    void lanPageAndBack();
    void lanChoiceListsTheMachinesAddresses();
    void missingAddressModuleListsNone();
    void enlargedWindowGivesTheSpaceToTheTables();
    void endRequestClosesTheWindow_data();
    void endRequestClosesTheWindow();
};

void tst_Startup::cancelShowsCriticalBoxAndEndsWithoutWindow()
{
    ProgramEnvironment env;
    ModalDriver driver;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Starts as true, so the last check fails if the message box step never ran.
    bool windowVisible = true;
    driver.then([](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        pressButton(w, QDialogButtonBox::Cancel);
        return true;
    });
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return false;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        // Looked at while the box is still up: only at this moment would a main window shown
        // behind it be noticed.
        windowVisible = false;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (qobject_cast<MainWindow *>(top) && top->isVisible())
                windowVisible = true;
        }
        // Ends the box's own event loop. Without the click runConfigurator() would not return.
        box->button(QMessageBox::Ok)->click();
        return true;
    });

    // A process can have only one QApplication, so the one QTEST_MAIN made is handed on. The call
    // blocks until the program has ended, which is why both steps are queued before it.
    const int result = runConfigurator(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    QCOMPARE(result, 0);
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("Ошибка"));
    QCOMPARE(text, QStringLiteral("<u><b>Приложение будет закрыто.</b></u><i> Не выбран интерфейс.</i>"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(!windowVisible);

    // Shutdown still wrote the settings it had read.
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    // This test stores nothing beforehand, so the address and the rate are the program's defaults,
    // written back although no interface was chosen.
    QCOMPARE(settings->value("Settings/LastIP").toString(), QStringLiteral("192.168.1.242"));
    QCOMPARE(settings->value("Settings/LastBaud").toInt(), 57600);
}

void tst_Startup::settingsReadAtStart_data()
{
    QTest::addColumn<int>("savedBaud");
    QTest::addColumn<QString>("offeredBaud");
    QTest::newRow("9600") << 9600 << "9600";
    QTest::newRow("57600") << 57600 << "57600";
    // Of the stored rates tried here, 9600 and 57600 are offered as they are, while 38400 comes up
    // as 115200. The replacement is also what the program then uses and saves: 38400 goes in,
    // 115200 comes out.
    QTest::newRow("other rate") << 38400 << "115200";
    // Zero stands for a key that is not written at all, not for a stored 0.
    QTest::newRow("no saved rate") << 0 << "57600";
}

void tst_Startup::settingsReadAtStart()
{
    QFETCH(int, savedBaud);
    QFETCH(QString, offeredBaud);

    ProgramEnvironment env;
    {
        // The block ends the QSettings object before the window is made. Its destructor writes out
        // what is pending, so the program finds the values.
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        // A path that must not survive: the checks below expect log/Base.db in the window and,
        // after the end, in the store.
        settings->setValue("Settings/LastDatabase", "journals/other.db");
        if (savedBaud)
            settings->setValue("/Settings/LastBaud", savedBaud);
    }

    ModalDriver driver;
    QString baudShown, title, sniffer;
    // True until the dialog step has looked, so a step that did not run cannot pass for a hidden
    // box.
    bool snifferVisible = true;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        baudShown = child<QComboBox>(w, "comboBox")->currentText();
        title = w->windowTitle();
        // Has to be read while the dialog is open. A child of a closed dialog reports itself as
        // not visible, which would make the check below pass for nothing.
        snifferVisible = child<QCheckBox>(w, "CheckBoxSnifferMode")->isVisible();
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    s_sniffer_mode = true; // every dialog switches listen-only mode off
    auto window = std::make_unique<MainWindow>();
    QVERIFY(window->isInterfaceChosen());
    QCOMPARE(baudShown, offeredBaud);
    QCOMPARE(title, QStringLiteral("Выбор соединения"));
    QVERIFY(!snifferVisible);
    QVERIFY(!s_sniffer_mode);
    QCOMPARE(window->databasePath(), QStringLiteral("log/Base.db"));
    QCOMPARE(window->findChild<QLineEdit *>("lineEdit_DB")->text(), QStringLiteral("log/Base.db"));
    QCOMPARE(window->currentBaud(), offeredBaud.toInt());

    // Destroying the window is what writes the settings, so it comes before the store is opened
    // for reading.
    window.reset();
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    QCOMPARE(settings->value("Settings/LastDatabase").toString(), QStringLiteral("log/Base.db"));
    QCOMPARE(settings->value("Settings/LastBaud").toInt(), offeredBaud.toInt());
    QCOMPARE(settings->value("Settings/LastIP").toString(), QStringLiteral("192.168.1.242"));
    QCOMPARE(settings->value("Settings/LastPort").toInt(), 4000);
    QCOMPARE(settings->value("Settings/LastDIP").toString(), QStringLiteral("192.168.1.240"));
    QCOMPARE(settings->value("Settings/LastDPort").toInt(), 40000);
}

void tst_Startup::storedSettingsLeftAloneAtStart()
{
    // Started with the journal and the rate a run leaves in the store, the
    // program writes nothing there until it ends: not the same file again,
    // which costs a sync to disk on the window's thread.
    ProgramEnvironment env;
    QString path;
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue("Settings/LastDatabase", "log/Base.db");
        // QSettings drops a leading slash, so this is the same key as Settings/LastBaud, which is
        // read back at the end.
        settings->setValue("/Settings/LastBaud", 57600);
        // Puts the file on disk now, so that stat() finds it and no write of the test's own can
        // fall between the two measurements.
        settings->sync();
        path = settings->fileName();
    }
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    ModalDriver driver;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    auto window = std::make_unique<MainWindow>();
    QVERIFY(window->isInterfaceChosen());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A sync the store asked for runs on a pass of the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // Two ways of writing are caught: a file replaced by a new one gets another inode, a file
    // written in place another modification time. The nanoseconds matter because the whole start
    // may take less than a second.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // The measuring is over, so now the window may write. The values must come out as they went
    // in.
    window.reset();
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    QCOMPARE(settings->value("Settings/LastDatabase").toString(), QStringLiteral("log/Base.db"));
    QCOMPARE(settings->value("Settings/LastBaud").toInt(), 57600);
}

void tst_Startup::serialChoiceWithoutPortOpensNothing()
{
    ProgramEnvironment env;
    ModalDriver driver;
    driver.then(chooseMissingPort);
    MainWindow window;
    QVERIFY(window.isInterfaceChosen());
    QVERIFY(!window.serialPort()->isOpen());
    // The port did not open, yet the constructor goes on: the link label stays empty while the
    // status text still names the chosen port and rate.
    QCOMPARE(statusLabel(&window, "linkText"), QString());
    QCOMPARE(statusLabel(&window, "statusText"),
             QStringLiteral("UART     ttyNOWHERE     57600     "));
    QCOMPARE(window.windowTitle(), QStringLiteral("ttyNOWHERE Конфигуратор Тенвара-ЗВ"));
    // Three tabs here against four after a LAN choice: the command tab is left out on a serial
    // link. The console page itself still exists, as the last check of this test shows.
    QCOMPARE(tabTexts(&window), (QStringList{"Журнал", "Состав", "Мониторинг"}));
    QCOMPARE(currentTabText(&window), QStringLiteral("Состав"));
    QVERIFY(window.monitorPage());
    QVERIFY(window.configurationPage());
    QVERIFY(window.journalPage());
    QVERIFY(window.consolePage());
}

void tst_Startup::portNameShownAsTyped()
{
    ProgramEnvironment env;
    ModalDriver driver;
    driver.then([](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        child<QComboBox>(w, "comboBox_DIP")->setEditText(QStringLiteral("<b>x</b>"));
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    QVERIFY(window.isInterfaceChosen());
    // The tags are text the user typed: the status bar shows them, it does
    // not render them.
    QCOMPARE(statusLabel(&window, "statusText"), QStringLiteral("UART     <b>x</b>     57600     "));
    // The comparison above cannot tell shown tags from rendered ones, because text() returns the
    // same string in both cases. The format decides it, so it is checked on each of the three
    // labels.
    for (const char *name : {"statusText", "linkText", "storageText"}) {
        auto *label = window.statusBar()->findChild<QLabel *>(QLatin1String(name));
        QVERIFY2(label->textFormat() == Qt::PlainText, name);
    }
}

void tst_Startup::lanChoiceKeepsConsoleAndSavesItsValues()
{
    ProgramEnvironment env;
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue("/Settings/LastIP", "10.0.0.2"); // offered first as the local address
    }
    ModalDriver driver;
    driver.then([](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        // Switched before the fields are filled, because comboBox_DIP serves both kinds of link:
        // it takes a port name on the serial page and the target address on the LAN page.
        child<QRadioButton>(w, "radioButton__Net")->setChecked(true);
        child<QComboBox>(w, "comboBox_DIP")->setEditText("10.0.0.7");
        child<QComboBox>(w, "comboBox_DPort")->setEditText("40001");
        child<QComboBox>(w, "comboBox_SPort")->setEditText("4100");
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    auto window = std::make_unique<MainWindow>();
    QVERIFY(window->isLanMode());
    QCOMPARE(tabTexts(window.get()), (QStringList{"Журнал", "Состав", "Мониторинг", "Команды"}));
    QCOMPARE(currentTabText(window.get()), QStringLiteral("Состав"));
    QVERIFY(window->findChild<QWidget *>("tab_test")->isEnabled());
    QCOMPARE(window->windowTitle(), QStringLiteral("10.0.0.2 Конфигуратор Тенвара-ЗВ"));
    QVERIFY(!window->serialPort()->isOpen());

    window.reset();
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    // The fields map to the keys in pairs: the local address and comboBox_SPort go to LastIP and
    // LastPort, comboBox_DIP and comboBox_DPort to LastDIP and LastDPort. Four different values
    // make a mix-up visible.
    QCOMPARE(settings->value("Settings/LastIP").toString(), QStringLiteral("10.0.0.2"));
    QCOMPARE(settings->value("Settings/LastPort").toInt(), 4100);
    QCOMPARE(settings->value("Settings/LastDIP").toString(), QStringLiteral("10.0.0.7"));
    QCOMPARE(settings->value("Settings/LastDPort").toInt(), 40001);
}

void tst_Startup::recentCommandFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty key hides the entry") << QString() << false << QString();
    QTest::newRow("short path shown whole") << "cmd/reset.txt" << true << "...cmd/reset.txt";
    // The longest path that is still shown whole. The three dots are put in front even when
    // nothing is cut.
    QTest::newRow("23 characters") << "abcdefghijklmnopqrstuvw" << true << "...abcdefghijklmnopqrstuvw";
    // The path has 44 characters. The first 21 go and the last 23 stay, so the cut falls inside
    // "commands" and leaves "nds/restart_gateway.txt".
    QTest::newRow("long path cut to 23") << "/home/installer/commands/restart_gateway.txt" << true
                                         << "...nds/restart_gateway.txt";
}

void tst_Startup::recentCommandFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, visible);
    QFETCH(QString, text);

    ProgramEnvironment env;
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue("Settings/3_LastComm", path);
    }
    ModalDriver driver;
    driver.then([](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    QAction *entry = window.findChild<QAction *>("act_3_LastComm");
    QCOMPARE(entry->isVisible(), visible);
    if (visible)
        QCOMPARE(entry->text(), text);
    // Only the third key was stored, so the entry without a number has to stay hidden in every
    // row. This catches a path that lands on the wrong entry.
    QVERIFY(!window.findChild<QAction *>("actLastComm")->isVisible());
}

void tst_Startup::accessCodeShowsSnifferBox_data()
{
    QTest::addColumn<bool>("firstInPortBox");
    QTest::addColumn<bool>("restInPortBox");
    QTest::newRow("typed into the dialog") << false << false;
    QTest::newRow("typed into the port box") << true << true;
    QTest::newRow("begun in the dialog, ended in the port box") << false << true;
}

void tst_Startup::accessCodeShowsSnifferBox()
{
    QFETCH(bool, firstInPortBox);
    QFETCH(bool, restInPortBox);
    ProgramEnvironment env;
    ModalDriver driver;
    bool hiddenBefore = false, shownAfter = false, stillOpenAfterEsc = false;
    QString portText;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        auto *box = child<QCheckBox>(w, "CheckBoxSnifferMode");
        QWidget *portBox = child<QComboBox>(w, "comboBox_DIP")->lineEdit();
        // Emptied first, so that the text read later consists only of what the test typed.
        child<QComboBox>(w, "comboBox_DIP")->setEditText(QString());
        // The code is typed in two parts, four digits and then two, to show that the box stays
        // hidden until the code is complete. The parts may go to different widgets, and the digits
        // must still count as one sequence.
        QTest::keyClicks(firstInPortBox ? portBox : w, "5943");
        hiddenBefore = !box->isVisible();
        QTest::keyClicks(restInPortBox ? portBox : w, "06");
        shownAfter = box->isVisible();
        // What was typed into the port box is still the box's text.
        portText = child<QComboBox>(w, "comboBox_DIP")->currentText();
        // Escape would normally reject a dialog. Here it must leave it open, so the visibility is
        // read before OK closes it.
        QTest::keyClick(w, Qt::Key_Escape);
        stillOpenAfterEsc = w->isVisible();
        box->setChecked(true);
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    QVERIFY(hiddenBefore);
    QVERIFY(shownAfter);
    QVERIFY(stillOpenAfterEsc);
    // Only digits sent to the port box end up in it: all six when both parts go there, the last
    // two when only the second does, none when the dialog itself gets them.
    QCOMPARE(portText, QString(firstInPortBox ? "594306" : (restInPortBox ? "06" : "")));
    QVERIFY(s_sniffer_mode);
    // The flag is global to the process, so it is put back for the tests that follow.
    s_sniffer_mode = false;
}

void tst_Startup::enlargedWindowGivesTheSpaceToTheTables()
{
    ProgramEnvironment env;
    ModalDriver driver;
    driver.then([](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        child<QComboBox>(w, "comboBox_DIP")->setEditText(QStringLiteral("ttyNOWHERE"));
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    window.resize(900, 549);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *panel = window.findChild<QWidget *>(QStringLiteral("groupBox"));
    auto *tabs = window.findChild<QWidget *>(QStringLiteral("tabWidget_main"));
    // The layout may settle only after the window is exposed. The widths below are the base for
    // all later differences, so they are taken once the tabs have one.
    QTRY_VERIFY_WITH_TIMEOUT(tabs->width() > 0, ConditionWaitMs);
    const int panelWidth = panel->width();
    const int tabsWidth = tabs->width();

    // 700 pixels more: the panel takes at most what it needs to show its
    // contents, the tables the rest.
    window.resize(1600, 900);
    QTRY_VERIFY_WITH_TIMEOUT(tabs->width() > tabsWidth, ConditionWaitMs);
    // The larger of two limits: a panel already wider than its size hint may keep its width but
    // not grow, a narrower one may grow up to the hint.
    QVERIFY(panel->width() <= qMax(panelWidth, panel->sizeHint().width()));
    // What the panel did not take must reach the tables, with 10 pixels of tolerance. If the panel
    // grows by 60, the tabs must gain at least 630.
    QVERIFY(tabs->width() - tabsWidth >= 700 - (panel->width() - panelWidth) - 10);
    // A fixed floor next to the relative check: a panel with a very large size hint would satisfy
    // the two lines above and still take too much.
    QVERIFY(tabs->width() - tabsWidth >= 550);
}

void tst_Startup::lanPageAndBack()
{
    ProgramEnvironment env;
    ModalDriver driver;
    bool baudHiddenOnLan = false, baudShownAgain = false, lanFieldsHidden = false;
    QStringList lanTargets;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        child<QRadioButton>(w, "radioButton__Net")->setChecked(true);
        // The rate box and its label are checked together, so a label left standing without its
        // box also fails.
        baudHiddenOnLan = !child<QComboBox>(w, "comboBox")->isVisible()
                          && !child<QLabel>(w, "label")->isVisible();
        auto *dip = child<QComboBox>(w, "comboBox_DIP");
        for (int i = 0; i < dip->count(); ++i)
            lanTargets << dip->itemText(i);
        // Going back must undo the switch completely: the rate returns and the LAN port field
        // disappears, all within the same open dialog.
        child<QRadioButton>(w, "radioButton_Com")->setChecked(true);
        baudShownAgain = child<QComboBox>(w, "comboBox")->isVisible() && child<QLabel>(w, "label")->isVisible();
        lanFieldsHidden = !child<QComboBox>(w, "comboBox_DPort")->isVisible();
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    QVERIFY(baudHiddenOnLan);
    QVERIFY(baudShownAgain);
    QVERIFY(lanFieldsHidden);
    // The same address is expected twice: the list does not remove duplicates.
    QCOMPARE(lanTargets, (QStringList{"192.168.1.240", "192.168.1.240"}));
    QVERIFY(!window.isLanMode());
}

// The local address box offers the last one used, then the machine's own
// IPv4 addresses, which come from a module loaded only now.
void tst_Startup::lanChoiceListsTheMachinesAddresses()
{
    // Told by a process of its own: this test links no network library, so
    // the module has to bring its own, as in the program.
    QProcess lister;
    // MACHINE_ADDRESSES is a string literal set by the build, naming the helper program to run.
    lister.start(QStringLiteral(MACHINE_ADDRESSES), QStringList());
    // Gives false when the helper could not be started as well as when it took over 60 seconds.
    // The error string tells which.
    QVERIFY2(lister.waitForFinished(60000), qPrintable(lister.errorString()));
    // One address per line. Skipping empty parts drops the piece after the last line break and
    // turns empty output into an empty list, not into a list with one empty entry.
    const QStringList machine =
        QString::fromLatin1(lister.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Also on a machine with no address up: the module must load.
    QTest::failOnWarning(QRegularExpression("^The machine's addresses are not listed"));

    ProgramEnvironment env;
    {
        std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
        settings->setValue("/Settings/LastIP", "10.0.0.2");
    }
    ModalDriver driver;
    QStringList offered;
    driver.then([&](QWidget *w) {
        if (!isConnectionDialog(w))
            return false;
        child<QRadioButton>(w, "radioButton__Net")->setChecked(true);
        auto *local = child<QComboBox>(w, "comboBox_SIP");
        for (int i = 0; i < local->count(); ++i)
            offered << local->itemText(i);
        pressButton(w, QDialogButtonBox::Ok);
        return true;
    });
    MainWindow window;
    QVERIFY(window.isLanMode());
    QCOMPARE(offered, QStringList{"10.0.0.2"} + machine);
    QCOMPARE(window.windowTitle(), QStringLiteral("10.0.0.2 Конфигуратор Тенвара-ЗВ"));
}

// A module that is not there lists nothing, told once, and asked again
// lists nothing again, without a word.
void tst_Startup::missingAddressModuleListsNone()
{
    // A fresh, empty directory guarantees that the path built below names no existing file.
    QTemporaryDir empty;
    const QString missing = QDir(empty.path()).filePath(QStringLiteral("tenvara-localaddresses"));
    // Has to be set before the call. The test also fails if the expected message never comes, so
    // this line proves the first warning, and ".+" requires a reason after the colon.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^The machine's addresses are not listed: .+"));
    QVERIFY(LocalAddresses::list(missing).isEmpty());
    // Set only after the first call, whose warning is wanted. From here on any warning fails the
    // test, which proves that the second call is silent.
    QTest::failOnWarning(QRegularExpression(".*"));
    QVERIFY(LocalAddresses::list(missing).isEmpty());
}

void tst_Startup::unwritableJournalIsToldInTheStatusBar()
{
    // Before the window: the journal's writer thread starts without the
    // override of file modes too.
    AsOrdinaryUser ordinary;
    if (!ordinary.ok())
        QSKIP("root could not give up overriding file modes");
    ProgramEnvironment env;
    const QString journal = env.filePath(QStringLiteral("log/Base.db"));
    // The journal must exist before its write permission is taken away on the next line.
    earlierJournal(journal);
    QVERIFY(QFile::setPermissions(journal, QFile::ReadOwner | QFile::ReadUser));

    ModalDriver driver;
    driver.then(chooseMissingPort);
    QString box;
    driver.then([&box](QWidget *w) {
        auto *message = qobject_cast<QMessageBox *>(w);
        if (!message)
            return false;
        box = message->windowTitle();
        message->button(QMessageBox::Yes)->click();
        return true;
    });
    MainWindow window;
    QVERIFY(window.isInterfaceChosen());
    // The failure is reported some time after the window is up, so the label is polled. The
    // English part of the text is SQLite's own error message, passed on unchanged.
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel(&window, "storageText"),
                              QStringLiteral("Журнал не записывается: attempt to write a readonly database; "
                                             "только для чтения: log/Base.db"), ConditionWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(box, QStringLiteral("Error"), ConditionWaitMs);
    // The window is still alive here. Write permission comes back before it and the environment
    // are torn down at the end of the function.
    QVERIFY(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
}

void tst_Startup::endRequestClosesTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("boxUp"); // the export's file dialog is open meanwhile
    QTest::newRow("Ctrl+C") << int(SIGINT) << false;
    QTest::newRow("shutdown") << int(SIGTERM) << false;
    QTest::newRow("terminal closed") << int(SIGHUP) << false;
    QTest::newRow("Ctrl+C over a file dialog") << int(SIGINT) << true;
}

void tst_Startup::endRequestClosesTheWindow()
{
    QFETCH(int, signal);
    QFETCH(bool, boxUp);
    ProgramEnvironment env;
    const QString journal = env.filePath(QStringLiteral("log/Base.db"));
    ModalDriver driver;
    driver.then(chooseMissingPort);

    // Once the window is up and its journal has a row in its write-ahead
    // log, the system asks the program to end.
    QTimer watch;
    watch.setInterval(10);
    bool asked = false;
    bool logged = false;
    bool exportAsked = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        MainWindow *window = nullptr;
        // runConfigurator() keeps the window to itself, so it is searched for among the top-level
        // widgets on each tick.
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *w = qobject_cast<MainWindow *>(top); w && w->isVisible())
                window = w;
        }
        if (!window || asked)
            return;
        // Logged once only: the condition below waits for exactly one row, and a second event
        // would keep it from ever being met.
        if (!logged) {
            window->monitorPage()->logEvent(QStringLiteral("Вскрыт"), 1, 0, true, -1);
            logged = true;
        }
        // The file is checked first, so the journal is queried only once its write-ahead log
        // exists. Until the row can be read by a second connection, the tick ends here.
        if (!QFile::exists(journal + QStringLiteral("-wal"))
            || journalQuery(journal, QStringLiteral("select count(*) from log")) != QList<QStringList>{{"1"}})
            return;
        // The click is queued so that it runs after this handler has returned. Called directly, it
        // would keep the handler inside the file dialog's loop, the timer would not fire again,
        // and the signal would never be raised.
        if (boxUp && !exportAsked) {
            // "Экспортировать": its file dialog runs a loop of its own.
            QMetaObject::invokeMethod(window->journalPage()->findChild<QPushButton *>(QStringLiteral("pushButton")),
                                      &QPushButton::click, Qt::QueuedConnection);
            exportAsked = true;
        }
        // The signal has to arrive while the dialog is really up, so the ticks go on until it is
        // the active modal widget.
        if (boxUp && !qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            return;
        // Set before the signal goes out, so no later tick can raise a second one while the window
        // is closing.
        asked = true;
        std::raise(signal);
    });
    watch.start();
    const int result = runConfigurator(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    watch.stop();
    // Without this a program that ended by itself, before any signal, would pass the checks that
    // follow.
    QVERIFY(asked);
    QCOMPARE(result, 0);
    // Covers the file dialog as well as the main window: neither may be left on the screen.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY2(!top->isVisible(), qPrintable(top->objectName()));

    // Closed as at any other end: the text log's closing block, the
    // journal folded into its file, the settings written.
    QFile log(env.filePath(QStringLiteral("log/tableLog.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The closing block must be the very end of the log: a line of dashes, then date and time with
    // milliseconds. The anchor at the end rules out anything written after it.
    static const QRegularExpression closing(
        QStringLiteral("\n------Close-------\n\\d\\d\\.\\d\\d\\.\\d\\d  \\d\\d:\\d\\d:\\d\\d\\.\\d{3}r>\n$"));
    QVERIFY2(closing.match(text).hasMatch(), qPrintable(text.right(80)));
    // SQLite removes these two files when the last connection to the database closes properly. One
    // left behind would mean that a connection was still open at the end.
    QVERIFY(!QFile::exists(journal + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(journal + QStringLiteral("-shm")));
    // With the write-ahead log gone, the row can only come from the main file, so closing has lost
    // nothing.
    QCOMPARE(journalQuery(journal, QStringLiteral("select signal from log")), QList<QStringList>{{"Вскрыт"}});
    std::unique_ptr<QSettings> settings(ProgramEnvironment::settings());
    QCOMPARE(settings->value("Settings/LastDatabase").toString(), QStringLiteral("log/Base.db"));
}

// Makes the process's QApplication, which the two tests that call runConfigurator() pass to it.
QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
