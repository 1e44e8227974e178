// The About box: its texts, the access code that shows the console tab when
// it is hidden and hides it when it is shown (typed as a user types, with
// the box's button holding the keyboard), the keys the box does not act on,
// and the change history it opens or reports missing. Last, the box as the
// main window's About action opens it, after a serial and a LAN choice.
#include "app/aboutdilog.h"
#include "app/mainwindow.h"
#include "monitor/monitor.h"

#include "connectiondialog.h"
#include "modaldriver.h"
#include "programenvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

QStringList tabTexts(const QTabWidget &tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs.count(); ++i)
        texts << tabs.tabText(i);
    return texts;
}

// Keys go where the user's keys go: to the widget with the focus.
void type(AboutDilog &box, const QString &text)
{
    QWidget *target = box.focusWidget() ? box.focusWidget() : &box;
    QTest::keyClicks(target, text);
}

} // namespace

// Takes the URLs the box hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class tst_AboutDilog : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void accessCode_data();
    void accessCode();
    void escapeAndEnterDoNotClose_data();
    void escapeAndEnterDoNotClose();
    void changeHistory();
    void missingChangeHistory();
    void fromTheMainWindow_data();
    void fromTheMainWindow();
};

void tst_AboutDilog::texts()
{
    QTabWidget tabs;
    AboutDilog box(&tabs, nullptr);
    QCOMPARE(box.windowTitle(), QStringLiteral("Dialog"));
    QCOMPARE(box.toolTip(), QStringLiteral("About Programm dialog"));
    QCOMPARE(box.whatsThis(), QStringLiteral("About programm dialog"));
    const QString label = box.findChild<QLabel *>(QStringLiteral("_textLabel"))->text();
    QVERIFY2(label.startsWith(QStringLiteral("Программа <b>Конфигуратор Тенвара-ЗВ</b><br>")), qPrintable(label));
    QVERIFY(label.contains(QLatin1String("2015")));
    QVERIFY(label.contains(QStringLiteral("Версия 1.1.91 (25.03.2016)<br>")));
    QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("pushButton"))->text(), QStringLiteral("Да"));
    auto *history = box.findChild<QPushButton *>(QStringLiteral("btn_lastChanges"));
    QCOMPARE(history->text(), QStringLiteral("Список изменений в версиях"));
    QVERIFY(history->isFlat());
}

void tst_AboutDilog::accessCode_data()
{
    QTest::addColumn<int>("tabsBefore");
    QTest::addColumn<QStringList>("typing"); // typed one after the other
    QTest::addColumn<QStringList>("after");  // tab texts after each

    const QStringList three = {"Журнал", "Состав", "Мониторинг"};
    const QStringList four = three + QStringList{"Команды"};
    QTest::newRow("code shows the tab") << 3 << QStringList{"594306"} << QStringList{four.join(',')};
    QTest::newRow("code again hides it") << 3 << QStringList{"594306", "594306"}
                                         << QStringList{four.join(','), three.join(',')};
    QTest::newRow("part of the code") << 3 << QStringList{"59430"} << QStringList{three.join(',')};
    QTest::newRow("other keys first") << 3 << QStringList{"12a594306"} << QStringList{four.join(',')};
    // The key after the code stays typed: with "94306" it makes the code.
    QTest::newRow("a key after the code") << 3 << QStringList{"5943065", "94306"}
                                          << QStringList{four.join(','), three.join(',')};
    QTest::newRow("after a LAN choice") << 4 << QStringList{"594306"} << QStringList{three.join(',')};
    QTest::newRow("fifth tab: the one at index 3 goes") << 5 << QStringList{"594306"}
                                                        << QStringList{three.join(',') + ",Пятая"};
}

void tst_AboutDilog::accessCode()
{
    QFETCH(int, tabsBefore);
    QFETCH(QStringList, typing);
    QFETCH(QStringList, after);

    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Журнал"));
    tabs.addTab(new QWidget, QStringLiteral("Состав"));
    tabs.addTab(new QWidget, QStringLiteral("Мониторинг"));
    // The console's page lives on while its tab is hidden.
    auto console = std::make_unique<QWidget>();
    if (tabsBefore >= 4)
        tabs.addTab(console.get(), QStringLiteral("Команды"));
    if (tabsBefore >= 5)
        tabs.addTab(new QWidget, QStringLiteral("Пятая"));

    AboutDilog box(&tabs, console.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (int i = 0; i < typing.size(); ++i) {
        type(box, typing.at(i));
        QCOMPARE(tabTexts(tabs).join(','), after.at(i));
    }
    if (tabTexts(tabs).contains(QStringLiteral("Команды")))
        QCOMPARE(tabs.widget(tabs.count() - 1), console.get());
    // The page is the caller's again, shown or hidden.
    const int index = tabs.indexOf(console.get());
    if (index >= 0)
        tabs.removeTab(index);
}

void tst_AboutDilog::escapeAndEnterDoNotClose_data()
{
    QTest::addColumn<int>("tabs"); // Tab presses before the key: the focus moves on
    QTest::addColumn<int>("key");

    QTest::newRow("Escape as the box opens") << 0 << int(Qt::Key_Escape);
    QTest::newRow("Return as the box opens") << 0 << int(Qt::Key_Return);
    QTest::newRow("keypad Enter as the box opens") << 0 << int(Qt::Key_Enter);
    QTest::newRow("Escape on the next button") << 1 << int(Qt::Key_Escape);
    QTest::newRow("Return on the next button") << 1 << int(Qt::Key_Return);
    QTest::newRow("keypad Enter on the next button") << 1 << int(Qt::Key_Enter);
}

void tst_AboutDilog::escapeAndEnterDoNotClose()
{
    QFETCH(int, tabs);
    QFETCH(int, key);

    // A click on the history button would hand the file to the desktop.
    const QString shipped = QFINDTESTDATA("../lastChanges.html");
    QVERIFY(!shipped.isEmpty());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTabWidget tabWidget;
    AboutDilog box(&tabWidget, nullptr);
    box.historyPath = shipped;
    QSignalSpy finished(&box, &QDialog::finished);
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    // The keys go where a user's keys go: to the widget with the focus,
    // which is one of the two buttons.
    QSet<QWidget *> focused;
    for (int i = 0; i <= tabs; ++i) {
        if (i > 0)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(qobject_cast<QPushButton *>(QApplication::focusWidget()));
        focused << QApplication::focusWidget();
    }
    QCOMPARE(focused.size(), tabs + 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QVERIFY(box.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(box.result(), 0);
    QVERIFY(catcher.urls.isEmpty());
    // "Да" clicked still closes it.
    box.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QDialog::Accepted));
}

void tst_AboutDilog::changeHistory()
{
    // The history the project ships, handed to the desktop as a local file.
    const QString shipped = QFINDTESTDATA("../lastChanges.html");
    QVERIFY(!shipped.isEmpty());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTabWidget tabs;
    AboutDilog box(&tabs, nullptr);
    QCOMPARE(QFileInfo(box.historyPath).fileName(), QStringLiteral("lastChanges.html"));
    QCOMPARE(QFileInfo(box.historyPath).absolutePath(), QCoreApplication::applicationDirPath());
    box.historyPath = shipped;
    box.findChild<QPushButton *>(QStringLiteral("btn_lastChanges"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(shipped)});
}

void tst_AboutDilog::missingChangeHistory()
{
    ProgramEnvironment env;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTabWidget tabs;
    AboutDilog box(&tabs, nullptr);
    box.historyPath = env.filePath(QStringLiteral("lastChanges.html"));
    ModalDriver driver;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    driver.then([&](QWidget *w) {
        auto *message = qobject_cast<QMessageBox *>(w);
        if (!message)
            return false;
        title = message->windowTitle();
        text = message->text();
        icon = message->icon();
        buttons = int(message->standardButtons());
        message->buttons().value(0)->click();
        return true;
    });
    box.findChild<QPushButton *>(QStringLiteral("btn_lastChanges"))->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Файл справки не найден"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, int(QMessageBox::Yes));
    QVERIFY(catcher.urls.isEmpty());
}

void tst_AboutDilog::fromTheMainWindow_data()
{
    QTest::addColumn<bool>("lan");
    QTest::addColumn<QStringList>("shown");  // after the code
    QTest::addColumn<QStringList>("hidden"); // after the code once more

    const QStringList three = {"Журнал", "Состав", "Мониторинг"};
    QTest::newRow("serial choice") << false << three + QStringList{"Команды"} << three;
    QTest::newRow("LAN choice") << true << three << three + QStringList{"Команды"};
}

void tst_AboutDilog::fromTheMainWindow()
{
    QFETCH(bool, lan);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);

    ProgramEnvironment env;
    std::unique_ptr<MainWindow> window;
    {
        ModalDriver driver;
        driver.then([lan](QWidget *w) {
            if (!ConnectionDialog::isConnectionDialog(w))
                return false;
            if (lan)
                ConnectionDialog::child<QRadioButton>(w, "radioButton__Net")->setChecked(true);
            else
                ConnectionDialog::child<QComboBox>(w, "comboBox_DIP")->setEditText(QStringLiteral("ttyNOWHERE"));
            ConnectionDialog::pressButton(w, QDialogButtonBox::Ok);
            return true;
        });
        window = std::make_unique<MainWindow>();
    }
    QVERIFY(window->isInterfaceChosen());
    // Nothing answers here: the reads of the first refresh must not hold
    // the test up.
    window->monitorPage()->answerTimeoutMs = 100;
    QCOMPARE(window->isLanMode(), lan);
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("tabWidget_main"));

    ModalDriver driver;
    QString title;
    QStringList afterFirst, afterSecond;
    driver.then([&](QWidget *w) {
        auto *box = qobject_cast<AboutDilog *>(w);
        if (!box)
            return false;
        title = box->windowTitle();
        type(*box, QStringLiteral("594306"));
        afterFirst = tabTexts(*tabs);
        type(*box, QStringLiteral("594306"));
        afterSecond = tabTexts(*tabs);
        type(*box, QStringLiteral("594306"));
        box->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        return true;
    });
    window->findChild<QAction *>(QStringLiteral("actionAbout"))->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(title, QStringLiteral("О Программе"));
    QCOMPARE(afterFirst, shown);
    QCOMPARE(afterSecond, hidden);
    // The third code stays in force once the box is gone; the box does not.
    QCOMPARE(tabTexts(*tabs), shown);
    QVERIFY(window->findChildren<AboutDilog *>().isEmpty());
    if (shown.contains(QStringLiteral("Команды"))) {
        QWidget *page = tabs->widget(3);
        QCOMPARE(page->objectName(), QStringLiteral("tab_test"));
        QVERIFY(page->isEnabled());
    }
}

QTEST_MAIN(tst_AboutDilog)
#include "tst_aboutdilog.moc"
