// The configuration page as it comes up: the six tables empty and gray with
// their headers, tool tips, widths and hidden columns, the tab and class in
// front, each table in place at its tab's first showing and in the Tab
// key's order, the buttons' first state, the read-only common table, the
// sounder configuration mode, what a tab change does to the bind panel, the
// frame relay, and the device-type list read from the working folder. The
// page is built without a main window and without a monitor, in a
// temporary working folder, and shown off screen; the user's actions are
// mouse clicks.
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensors.h"
#include "devices/sensorsbind.h"
#include "devices/tablecells.h"

#include "programenvironment.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

// Handed to each page that build() makes. A period code counts from 1 in this list: code 2 is "15
// sec" and code 6 "10 min", as defaultsInBindPanel_data() expects, so a text added or moved here
// shifts those rows.
const QStringList periodTexts = {"10 sec", "15 sec", "30 sec", "1 min", "5 min", "10 min"};

// One page in a window of its own, in a fresh working folder. Files the page
// reads at construction are written before build().
struct PageFixture {
    // Declared before window and so destroyed after it: the page is gone before its environment is
    // taken down.
    ProgramEnvironment env;
    std::unique_ptr<QWidget> window;
    // Null until build() has run, so child(), tabs() and typeChoice() may be called only after it.
    // The fixture does not delete the page; it goes with window, which it is built into.
    SensorsBind *page = nullptr;

    // A QVERIFY that fails in a helper marks the test as failed but returns from the helper alone;
    // the calling test runs on. The file is closed when the function returns, so its bytes are on
    // disk before build() reads them.
    void writeTypeList(const QByteArray &bytes) const
    {
        QFile file(env.filePath(QStringLiteral("codEP.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The window is given no layout, so the page does not follow its size and is resized
    // separately to the same 900 by 500. Nothing is shown yet: tests that look at isVisible() or
    // send clicks call show() afterwards.
    void build(const NetDefaults &defaults = NetDefaults{})
    {
        window = std::make_unique<QWidget>();
        page = new SensorsBind(nullptr, window.get(), periodTexts, defaults);
        window->resize(900, 500);
        page->resize(900, 500);
    }

    void show()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Searches the whole page by object name and type and returns null when either does not match.
    // Callers use the result at once, so a widget renamed in the form ends the test with a crash
    // rather than a failed comparison.
    template<typename T>
    T *child(const char *name) const
    {
        return page->findChild<T *>(QLatin1String(name));
    }

    QTabWidget *tabs() const { return child<QTabWidget>("tabWidget"); }

    // Reads the bind panel's type box in the order shown. Its entries depend on the tab in front,
    // so the same page gives different lists after a tab change.
    QStringList typeChoice() const
    {
        auto *box = page->bindPanel()->findChild<QComboBox *>(QStringLiteral("comboBox_TypeDev"));
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
};

} // namespace

// Each test builds its own PageFixture, so table contents do not pass from one to the next. The
// exception is currentDeviceClass, a global that keeps the value the previous page left in it.
class tst_SensorsBind : public QObject
{
    Q_OBJECT
private slots:
    void freshTablesEmptyAndGray();
    void headers_data();
    void headers();
    void columnLayout_data();
    void columnLayout();
    void tabsAndClassInFront();
    void tableInPlaceAtFirstShowing_data();
    void tableInPlaceAtFirstShowing();
    void tablesInTheirTabOrder();
    void widgetsAtStart_data();
    void widgetsAtStart();
    void commonTableOpensNoEditor();
    void classTablesTakeNoFreeText_data();
    void classTablesTakeNoFreeText();
    void sounderConfigurationMode();
    void tabChange_data();
    void tabChange();
    void frameRelay();
    void defaultsInBindPanel_data();
    void defaultsInBindPanel();
    void typeListFromWorkingFolder();
    void noTypeList();
};

// A free cell is one with no text and a gray background. With 88 columns in six tables of 124 rows
// this looks at 10912 cells, so the loop reports through QFAIL, which names the first cell that
// differs.
void tst_SensorsBind::freshTablesEmptyAndGray()
{
    PageFixture f;
    f.build();
    // Indexed by table: 0 to 4 are the device classes, 5 is the common table. The lists in
    // columnLayout_data() must have the same lengths, so a new column has to be entered in both
    // places.
    const int columns[] = {13, 18, 17, 12, 19, 9};
    for (int t = 0; t < 6; ++t) {
        QStandardItemModel *model = f.page->tableModel(t);
        QVERIFY(model);
        QCOMPARE(f.page->tableView(t)->model(), model);
        QCOMPARE(model->rowCount(), 124);
        QCOMPARE(model->columnCount(), columns[t]);
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c) {
                if (!TableCells::hasBackground(model, r, c, QColor(Qt::gray))
                    || !TableCells::text(model, r, c).isEmpty())
                    QFAIL(qPrintable(QStringLiteral("table %1 cell %2,%3 not free").arg(t).arg(r).arg(c)));
            }
        }
    }
    // The index just past either end must give null and not a neighbouring table. Index 6 is also
    // the number of the device tree's tab, which has no table.
    QVERIFY(!f.page->tableModel(6));
    QVERIFY(!f.page->tableView(-1));
}

// An empty toolTip stands for a column with none: the model then returns an invalid QVariant,
// whose toString() is empty and compares equal to "".
void tst_SensorsBind::headers_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("toolTip");

    const QString sessionsTip = QStringLiteral("Допустимое количество пропущенных сеансов связи\n в одном периоде контроля");
    // The address header begins with a Latin C, as the system has always shown it.
    const QString address = QLatin1String("C") + QStringLiteral("етевой\nадрес");

    QTest::newRow("class 0 address") << 0 << 0 << address << "";
    QTest::newRow("class 0 identification") << 0 << 11 << "Индикация\nопознования" << "";
    QTest::newRow("class 0 status") << 0 << 12 << "Статус" << "";
    QTest::newRow("class 1 class text") << 1 << 4 << "Класс\nВерсия | тип" << "";
    QTest::newRow("class 1 sessions") << 1 << 7 << "Допустимое\nчисло пропусков" << sessionsTip;
    QTest::newRow("class 1 identification") << 1 << 11 << "Индикация\nопознавания" << "";
    QTest::newRow("class 1 indication enable") << 1 << 12 << "Разрешить\nиндикацию"
                                               << "Разрешить встроенную индикацию состояния";
    QTest::newRow("class 1 built-in sound") << 1 << 14 << "РЗИ" << "Разрешить встроенную звуковую индикацию";
    QTest::newRow("class 1 threshold") << 1 << 17 << "Порог\nобнаружения" << "";
    QTest::newRow("class 2 mode") << 2 << 13 << "Режим\nработы" << "";
    QTest::newRow("class 2 working time") << 2 << 14 << "Время\nработы" << "Время работы режима";
    QTest::newRow("class 2 active phase") << 2 << 15 << "АФ" << "Длительность активной фазы режима";
    QTest::newRow("class 2 passive phase") << 2 << 16 << "ПФ" << "Длительность пассивной фазы режима";
    QTest::newRow("class 3 address") << 3 << 0 << address << "";
    // An empty header is expected, not a forgotten one: columnLayout_data() has columns 6 to 8 of
    // this table hidden.
    QTest::newRow("class 3 unnamed column") << 3 << 7 << "" << "";
    QTest::newRow("class 3 coding") << 3 << 10 << "Кодирование\nданных" << "";
    QTest::newRow("class 3 status") << 3 << 11 << "Статус" << "";
    QTest::newRow("class 4 upper threshold") << 4 << 17 << "ВПС" << "Верхний порог срабатывания";
    QTest::newRow("class 4 lower threshold") << 4 << 18 << "НПС" << "Нижний порог срабатывания";
    QTest::newRow("common name") << 5 << 0 << "Имя" << "Имя";
    QTest::newRow("common serial") << 5 << 3 << "Серийный\nномер" << "Серийный\nномер";
    QTest::newRow("common period") << 5 << 4 << "Connection\nPeriod" << "Период\nсвязи";
    QTest::newRow("common dropped sessions") << 5 << 5 << "Dropped\nsessions" << sessionsTip;
    QTest::newRow("common alarm") << 5 << 7 << "Тревога" << "Тревога";
}

// Both texts are read from the model's header data, so the page need not be shown. They are
// compared exactly, line breaks included.
void tst_SensorsBind::headers()
{
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(QString, header);
    QFETCH(QString, toolTip);

    PageFixture f;
    f.build();
    const QStandardItemModel *model = f.page->tableModel(table);
    QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), header);
    QCOMPARE(model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), toolTip);
}

// The position in a list is the column number, and the length of the list is the expected column
// count.
void tst_SensorsBind::columnLayout_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QList<int>>("widths"); // 0: hidden

    QTest::newRow("system devices") << 0 << QList<int>{60, 0, 0, 80, 80, 100, 60, 100, 65, 60, 80, 85, 60};
    QTest::newRow("detectors and sensors")
        << 1 << QList<int>{60, 0, 0, 80, 80, 100, 60, 100, 65, 60, 80, 75, 75, 70, 50, 50, 60, 80};
    // The last two columns, 15 and 16, are the phase columns АФ and ПФ of headers_data(). They
    // start hidden and come into sight in the mode that sounderConfigurationMode() tests.
    QTest::newRow("actuators") << 2 << QList<int>{60, 0, 0, 80, 80, 100, 60, 100, 65, 60, 85, 85, 60, 100, 100, 0, 0};
    QTest::newRow("interface devices") << 3 << QList<int>{60, 0, 0, 80, 80, 100, 0, 0, 0, 60, 85, 80};
    QTest::newRow("analog devices")
        << 4 << QList<int>{60, 0, 0, 80, 80, 100, 60, 100, 65, 60, 80, 75, 75, 70, 50, 50, 60, 80, 80};
    QTest::newRow("common table") << 5 << QList<int>{80, 0, 0, 80, 80, 80, 80, 80, 80};
}

// The count is compared first, so the loop cannot ask the view for a column it does not have. For
// a hidden column the width is not compared.
void tst_SensorsBind::columnLayout()
{
    QFETCH(int, table);
    QFETCH(QList<int>, widths);

    PageFixture f;
    f.build();
    const My_table *view = f.page->tableView(table);
    QCOMPARE(view->model()->columnCount(), int(widths.size()));
    for (int c = 0; c < widths.size(); ++c) {
        // Names the failing column in the message. It is kept in a variable because constData()
        // points into it and must stay valid while QVERIFY2 uses it.
        const QByteArray where = QByteArray::number(c);
        QVERIFY2(view->isColumnHidden(c) == (widths.at(c) == 0), where.constData());
        if (widths.at(c) != 0)
            QVERIFY2(view->columnWidth(c) == widths.at(c), where.constData());
    }
}

void tst_SensorsBind::tabsAndClassInFront()
{
    // Earlier tests leave a class in this global. Setting it to -1, which is no tab, proves that
    // the value checked at the end was set while this page was built.
    currentDeviceClass = -1;
    PageFixture f;
    f.build();

    // The position is the tab index. The first five tabs match the class numbers, which lets the
    // page take the tab index as the device class.
    const QStringList names = {"tab_0", "tab_1", "tab_2", "tab_3", "tab_4", "tab_common", "tab_6"};
    const QStringList texts = {"Системные устройства",    "Извещатели и датчики",  "Исполнительные устр-ва",
                               "Интерфейсные устройства", "Аналоговые усторйства", "Все",
                               "Дерево устройств"};
    QTabWidget *tabs = f.tabs();
    QCOMPARE(tabs->count(), 7);
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), names.at(i));
        QCOMPARE(tabs->tabText(i), texts.at(i));
    }
    // Each class table sits on the tab of its class.
    for (int t = 0; t < 6; ++t)
        QVERIFY(tabs->widget(t)->isAncestorOf(f.page->tableView(t)));

    // The page opens on tab 1, not on the first tab, and the global class has to agree with it
    // from the start, before any tab change by the user.
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(currentDeviceClass, int(DeviceClass::Sensor));
}

// Covers tabs 0 to 5; the device tree on tab 6 has no table to put in place.
void tst_SensorsBind::tableInPlaceAtFirstShowing_data()
{
    QTest::addColumn<int>("tab");
    const QStringList names = {"system devices", "class 1", "class 2", "class 3", "class 4", "common"};
    for (int tab = 0; tab < 6; ++tab)
        QTest::newRow(qPrintable(names.at(tab))) << tab;
}

void tst_SensorsBind::tableInPlaceAtFirstShowing()
{
    // Whichever tab is in front when the page is first shown, and whichever
    // is opened next, its table is there for the tab's first paint: on the
    // tab, in sight, showing its table, where it stays.
    QFETCH(int, tab);
    PageFixture f;
    f.build();
    // The view is looked up among the tab's children before anything is asked of tableView() or
    // tableModel(), so the test's own call cannot be what puts it there. Inside the lambda, page
    // is the tab's widget. A failed QVERIFY leaves the lambda but not the test.
    const auto check = [&f](int t) {
        QWidget *page = f.tabs()->widget(t);
        auto *view = page->findChild<My_table *>();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->model(), f.page->tableModel(t));
        const QRect placed = view->geometry();
        QVERIFY(page->rect().contains(placed));
        QVERIFY(placed.width() > page->width() / 2);
        // Lets pending layout and paint events run; a table placed only roughly at first would
        // move here and fail the comparison with its earlier geometry.
        QCoreApplication::processEvents();
        QCOMPARE(view->geometry(), placed);
    };
    f.tabs()->setCurrentIndex(tab);
    // The window is shown directly and not with the fixture's show(), which would wait and process
    // events first. The check must see the table as it is right after showing.
    f.window->show();
    check(tab);
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    // Wraps round within the six tabs that have tables: after tab 5 comes 0, since (5 + 1) % 6 is
    // 0, and never the device tree.
    const int next = (tab + 1) % 6;
    f.tabs()->setCurrentIndex(next);
    check(next);
}

void tst_SensorsBind::tablesInTheirTabOrder()
{
    // Tabbing through the page reaches its tables after the page's own
    // controls and before the bind panel's, classes 1, 2 and 3, the system
    // devices, class 4, then the common table, as when they were all built
    // with the page, whichever is built first.
    PageFixture f;
    f.build();
    // From here to the last tableView() call the tables are asked for or opened as class 4, 3,
    // common, 0, 2, 1, a different order from the expected 1, 2, 3, 0, 4, common. Tab order that
    // merely followed these calls would fail.
    f.page->tableView(DeviceClass::Analog);
    f.tabs()->setCurrentIndex(DeviceClass::Interface);
    f.show();
    f.page->tableView(ConfigTab::Common);
    f.page->tableView(DeviceClass::System);
    f.tabs()->setCurrentIndex(DeviceClass::Actuator);
    f.page->tableView(DeviceClass::Sensor);

    // The focus chain is a ring through the widgets of the window, so the walk ends when it is
    // back at the window. Widgets that take no focus are left out, since the Tab key passes them
    // by.
    QList<QWidget *> order;
    for (QWidget *w = f.window->nextInFocusChain(); w != f.window.get(); w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            order << w;
    }
    // Positions in the order the tables should be reached. A table missing from the chain gets -1
    // and cannot pass: the first must lie above lastOfForm, which is at least 0, and each later
    // one above the one before it.
    QList<int> tables;
    for (int t : {1, 2, 3, 0, 4, 5})
        tables << int(order.indexOf(f.page->tableView(t)));
    // Both start outside the list, at -1 and at its size, so that the first widget found on either
    // side replaces them.
    int lastOfForm = -1;
    int firstOfPanel = int(order.size());
    for (int i = 0; i < order.size(); ++i) {
        QWidget *w = order.at(i);
        // Sorts the widgets into three groups: those of the bind panel, the tables with the
        // widgets sitting directly in them, and the rest, which are the page's own controls.
        // Without the test for the parent, a focusable part of a table would count as a control
        // standing after the tables.
        if (f.page->bindPanel()->isAncestorOf(w))
            firstOfPanel = qMin(firstOfPanel, i);
        else if (!qobject_cast<My_table *>(w) && !qobject_cast<My_table *>(w->parentWidget()))
            lastOfForm = i;
    }
    QVERIFY(lastOfForm >= 0);
    QVERIFY2(tables.first() > lastOfForm, qPrintable(QString::number(tables.first())));
    for (int i = 1; i < tables.size(); ++i)
        QVERIFY2(tables.at(i) > tables.at(i - 1), qPrintable(QString::number(i)));
    QVERIFY2(tables.last() < firstOfPanel, qPrintable(QString::number(tables.last())));
}

// The hidden column means hidden by the page itself, whether or not its window is on screen. Each
// name must be that of a push button or a label, as widgetsAtStart() knows how to read just these
// two.
void tst_SensorsBind::widgetsAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("set") << "pushButton" << "Установить" << false << false;
    QTest::newRow("set for all") << "setForAllButton" << "Установить для всех" << true << true;
    QTest::newRow("configuration mode") << "pushButton_3" << "Режим конфигурирования" << true << true;
    QTest::newRow("cancel") << "pushButton_2" << "Отмена" << false << false;
    QTest::newRow("clear stack") << "pshBt_clrStack" << "Очистить стэк комманд" << false << false;
    QTest::newRow("tree load") << "pushButton_treeLoad" << "Загрузить" << true << false;
    QTest::newRow("command label") << "label" << "Команда \nвыполняется" << true << true;
    QTest::newRow("countdown label") << "label_prog" << "Осталось: " << true << true;
}

void tst_SensorsBind::widgetsAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);

    PageFixture f;
    f.build();
    QWidget *widget = f.page->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->isEnabled(), enabled);
    // isHidden() is used because the page is never shown here: isVisible() would be false for all
    // its widgets, while isHidden() is true just for those hidden explicitly.
    QCOMPARE(widget->isHidden(), hidden);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QCOMPARE(button->text(), text);
    } else {
        QString shown = qobject_cast<QLabel *>(widget)->text();
        // A label's text may be markup from the form. It is turned into plain text first, so that
        // the comparison is with what the user reads and not with its tags.
        if (Qt::mightBeRichText(shown)) {
            QTextDocument document;
            document.setHtml(shown);
            shown = document.toPlainText();
        }
        QCOMPARE(shown, text);
    }
}

// Tries the usual ways into an editor besides checking the setting, since a click handler could
// open one whatever the edit triggers say.
void tst_SensorsBind::commonTableOpensNoEditor()
{
    PageFixture f;
    f.build();
    f.show();
    f.tabs()->setCurrentIndex(ConfigTab::Common);
    My_table *view = f.page->tableView(ConfigColumns::CommonTable);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);

    // A cell has a usable rectangle only in a visible column of a laid-out view, hence the show
    // and the tab change before. Column 3 is taken because columns 1 and 2 of this table are
    // hidden.
    const QPoint cell = view->visualRect(view->model()->index(2, 3)).center();
    // The click also makes the cell the current one, which the key presses below act on.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClick(view, Qt::Key_A);

    // Qt's default editor for a text cell is a line edit created inside the view, so finding none
    // means that no text editor is open.
    QVERIFY(!view->findChild<QLineEdit *>());
    QVERIFY(TableCells::text(view->model(), 2, 3).isEmpty());
}

void tst_SensorsBind::classTablesTakeNoFreeText_data()
{
    QTest::addColumn<int>("table");
    for (int k = 0; k <= 4; ++k)
        QTest::newRow(qPrintable(QStringLiteral("class %1").arg(k))) << k;
}

void tst_SensorsBind::classTablesTakeNoFreeText()
{
    // A press, a double click, F2 or a typed key open no editor: an
    // address or a period is edited only with its column's own editor.
    QFETCH(int, table);
    PageFixture f;
    f.build();
    f.show();
    f.tabs()->setCurrentIndex(table);
    My_table *view = f.page->tableView(table);
    // Column 0 holds the address, one of the columns with an editor of its own. Row 2 is free, as
    // no device has been bound on this page.
    const QModelIndex index = view->model()->index(2, 0);
    const QPoint cell = view->visualRect(index).center();
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClicks(view, "junk");
    // Ends the typing the way a user would, so text taken by an editor that had opened and closed
    // again would show up in the cell.
    QTest::keyClick(view, Qt::Key_Return);

    QVERIFY(!view->findChild<QLineEdit *>());
    QVERIFY(TableCells::text(view->model(), 2, 0).isEmpty());
}

void tst_SensorsBind::sounderConfigurationMode()
{
    namespace Col = ConfigColumns::Actuator;
    PageFixture f;
    f.build();
    f.show();
    f.tabs()->setCurrentIndex(DeviceClass::Actuator);
    QStandardItemModel *model = f.page->tableModel(DeviceClass::Actuator);
    My_table *view = f.page->tableView(DeviceClass::Actuator);

    // Two bound sounders and a free row that happens to hold a text.
    for (const int row : {0, 3}) {
        // White cells are what makes a row count as bound, so the whole row is painted, not just
        // the cells with text.
        for (int c = 0; c < model->columnCount(); ++c)
            TableCells::setBackground(model, row, c, Qt::white);
        TableCells::setText(model, row, Col::ActivePhase, QStringLiteral("300"));
        TableCells::setText(model, row, Col::PassivePhase, QStringLiteral("500"));
    }
    // Row 1 stays gray. Its "7" must survive both clicks, which shows that the rows to change are
    // chosen by colour and not by whether they hold a text.
    TableCells::setText(model, 1, Col::ActivePhase, QStringLiteral("7"));

    // The bind panel shows the buttons on a class tab.
    f.page->hideBtns(false);
    // This button is hidden on a new page, see widgetsAtStart_data(), and must be brought out by
    // hideBtns(false) before it can be clicked.
    auto *modeButton = f.child<QPushButton>("pushButton_3");
    QVERIFY(modeButton->isVisible());

    // Entering the mode swaps the working time column for the two phase columns and empties the
    // phases of the bound rows: the 300 and 500 of rows 0 and 3 are gone.
    QTest::mouseClick(modeButton, Qt::LeftButton);
    QVERIFY(f.page->isVexilConfigMode());
    // The button names the mode that the next click leads to, not the one the page is in.
    QCOMPARE(modeButton->text(), QStringLiteral("Режим настройки"));
    QVERIFY(view->isColumnHidden(Col::WorkTime));
    QVERIFY(!view->isColumnHidden(Col::ActivePhase));
    QVERIFY(!view->isColumnHidden(Col::PassivePhase));
    for (const int row : {0, 3}) {
        QCOMPARE(TableCells::text(model, row, Col::ActivePhase), QString());
        QCOMPARE(TableCells::text(model, row, Col::PassivePhase), QString());
    }
    QCOMPARE(TableCells::text(model, 1, Col::ActivePhase), QStringLiteral("7"));

    // Leaving the mode does not bring the old phases back: rows 0 and 3 now read "0" and not 300
    // and 500. The free rows keep what they had, "7" in row 1 and nothing in row 2.
    QTest::mouseClick(modeButton, Qt::LeftButton);
    QVERIFY(!f.page->isVexilConfigMode());
    QCOMPARE(modeButton->text(), QStringLiteral("Режим конфигурирования"));
    QVERIFY(!view->isColumnHidden(Col::WorkTime));
    QVERIFY(view->isColumnHidden(Col::ActivePhase));
    QVERIFY(view->isColumnHidden(Col::PassivePhase));
    for (const int row : {0, 3}) {
        QCOMPARE(TableCells::text(model, row, Col::ActivePhase), QStringLiteral("0"));
        QCOMPARE(TableCells::text(model, row, Col::PassivePhase), QStringLiteral("0"));
    }
    QCOMPARE(TableCells::text(model, 1, Col::ActivePhase), QStringLiteral("7"));
    QVERIFY(TableCells::text(model, 2, Col::ActivePhase).isEmpty());
}

// Tab 1 is not listed because it is already in front on a new page, so selecting it would change
// nothing; tabChange() goes back to it at the end instead. On the common table the panel stays in
// sight with its controls disabled, while on the device tree it is hidden too.
void tst_SensorsBind::tabChange_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("controlsEnabled");
    QTest::addColumn<bool>("panelShown");

    QTest::newRow("system devices") << 0 << true << true;
    QTest::newRow("actuators") << 2 << true << true;
    QTest::newRow("analog devices") << 4 << true << true;
    QTest::newRow("common table") << 5 << false << true;
    QTest::newRow("device tree") << 6 << false << false;
}

void tst_SensorsBind::tabChange()
{
    QFETCH(int, tab);
    QFETCH(bool, controlsEnabled);
    QFETCH(bool, panelShown);

    PageFixture f;
    f.build();
    f.show();
    sensors *panel = f.page->bindPanel();
    // Direct children are enough, as a widget inside a disabled one counts as disabled as well.
    // The check that the list is not empty keeps the loops below from passing without having
    // tested anything.
    const QList<QWidget *> controls = panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(!controls.isEmpty());
    auto *setButton = f.child<QPushButton>("pushButton");

    f.tabs()->setCurrentIndex(tab);
    // The global follows the tab index even on tabs 5 and 6, which are not device classes; code
    // that reads it has to expect these values.
    QCOMPARE(currentDeviceClass, tab);
    for (const QWidget *control : controls)
        QVERIFY2(control->isEnabled() == controlsEnabled, qPrintable(control->objectName()));
    QCOMPARE(panel->isVisible(), panelShown);
    QCOMPARE(setButton->isVisible(), panelShown);
    // This holds on the actuators' tab as well: a tab change alone does not bring out the mode
    // button.
    QVERIFY(!f.child<QPushButton>("pushButton_3")->isVisible());

    // Back on a class tab everything is usable again.
    f.tabs()->setCurrentIndex(DeviceClass::Sensor);
    QCOMPARE(currentDeviceClass, int(DeviceClass::Sensor));
    for (const QWidget *control : controls)
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    QVERIFY(panel->isVisible());
    QVERIFY(setButton->isVisible());
    // The button is back in sight but still disabled, as on a new page: a tab change does not make
    // it usable.
    QVERIFY(!setButton->isEnabled());
    QVERIFY(!f.child<QPushButton>("pushButton_3")->isVisible());
}

void tst_SensorsBind::frameRelay()
{
    PageFixture f;
    f.build();
    QSignalSpy relayed(f.page->bindPanel(), &sensors::signal_RecivePacket);
    // Seven bytes, the last three of them zero. A relay that treated the frame as a C string would
    // pass on four, and the comparison would fail.
    const QByteArray frame = QByteArray::fromHex("c2010669000000");

    // No event loop runs between this and the checks, so the frame has to arrive during the emit;
    // a queued connection would leave the count at 0.
    emit f.page->signal_RecivePacket(frame);

    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.at(0).at(0).toByteArray(), frame);
    QCOMPARE(f.page->collectedAnswer, frame);
}

// Code 2 selects the second text and code 6 the last. Code 0 names no period, and the box then
// stays on its first entry, "10 sec".
void tst_SensorsBind::defaultsInBindPanel_data()
{
    QTest::addColumn<int>("periodCode");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("periodShown");

    QTest::newRow("start-up defaults") << 2 << 5 << "15 sec";
    QTest::newRow("last period") << 6 << 15 << "10 min";
    QTest::newRow("no period") << 0 << 3 << "10 sec";
}

void tst_SensorsBind::defaultsInBindPanel()
{
    QFETCH(int, periodCode);
    QFETCH(int, sessions);
    QFETCH(QString, periodShown);

    PageFixture f;
    // The values go in by position: sessions is the third and the period code the fourth. The
    // first two are not looked at in this test.
    f.build(NetDefaults{1, 2, sessions, periodCode});
    sensors *panel = f.page->bindPanel();
    QCOMPARE(panel->findChild<QComboBox *>(QStringLiteral("comboBox_Tcontr"))->currentText(), periodShown);
    // A spin box cuts a value to its range, so the row with 15 sessions also requires that its
    // maximum is not below 15.
    QCOMPARE(panel->findChild<QSpinBox *>(QStringLiteral("spinBox_Ncontr"))->value(), sessions);
}

void tst_SensorsBind::typeListFromWorkingFolder()
{
    PageFixture f;
    // Each entry is a name and a code, the class byte followed by the type byte in hex. The list
    // also has Windows line ends, a comment line and the code x1805 twice, and it is written
    // before build() because the page reads it while being built.
    f.writeTypeList(QStringLiteral("Любой\r\n"
                                   "// системные\r\n"
                                   "Координатор;x0101\r\n"
                                   "Извещатель ИК;x1805\r\n"
                                   "Оповещатель;x2101\r\n"
                                   "Извещатель дымовой;x1203\r\n"
                                   "Копия ИК;x1805\r\n")
                        .toUtf8());
    f.build();
    f.show();

    // Seven lines give six entries: the comment line is dropped, the line ends are cut off and the
    // order of the file is kept.
    QCOMPARE(f.page->bindPanel()->typeLines(),
             QStringList({"Любой", "Координатор;x0101", "Извещатель ИК;x1805", "Оповещатель;x2101",
                          "Извещатель дымовой;x1203", "Копия ИК;x1805"}));
    // Tab 1 offers the lines whose class byte begins with 1, so x1805 and x1203 but not x2101 or
    // x0101. Both lines with x1805 stay, and the entry without a code is offered on each tab tried
    // here.
    QCOMPARE(f.typeChoice(),
             QStringList({"Любой", "Извещатель ИК;x1805", "Извещатель дымовой;x1203", "Копия ИК;x1805"}));
    f.tabs()->setCurrentIndex(DeviceClass::System);
    QCOMPARE(f.typeChoice(), QStringList({"Любой", "Координатор;x0101"}));
    f.tabs()->setCurrentIndex(ConfigTab::Common);
    QCOMPARE(f.typeChoice(), QStringList({"Любой"}));

    // Two lines carry this code and the earlier one gives the name, so the order of the file
    // matters for duplicates.
    QCOMPARE(f.page->deviceNameByCode(0x18, 0x05), QStringLiteral("Извещатель ИК"));
    QCOMPARE(f.page->deviceNameByCode(0x21, 0x01), QStringLiteral("Оповещатель"));
    // The class byte 0x21 is in the list but not with this type; both bytes have to match, or the
    // fixed text is returned in place of a name.
    QCOMPARE(f.page->deviceNameByCode(0x21, 0x02), QStringLiteral("No such device in list"));

    sensors *panel = f.page->bindPanel();
    panel->parseTypeCodes(QStringLiteral("Извещатель дымовой;x1203"));
    QCOMPARE(int(panel->classByte()), 0x12);
    QCOMPARE(int(panel->typeByte()), 0x03);
    // Parsed after a line with a code on purpose: an entry without one must reset both bytes to 0
    // and not leave 0x12 and 0x03 from the call before.
    panel->parseTypeCodes(QStringLiteral("Любой"));
    QCOMPARE(int(panel->classByte()), 0);
    QCOMPARE(int(panel->typeByte()), 0);
}

// No list is written, so the page is built in a folder without codEP.txt and has to come up all
// the same.
void tst_SensorsBind::noTypeList()
{
    PageFixture f;
    f.build();
    QVERIFY(f.page->bindPanel()->typeLines().isEmpty());
    // The form's own entries stay, and a bind takes class and type 0.
    QCOMPARE(f.typeChoice(), QStringList({"Любой", "Извещатель ИК"}));
    // Bytes 1 and 2 of the payload are the class and the type; byte 0 is not looked at here.
    const QByteArray payload = f.page->bindPanel()->bindPayload(0);
    QCOMPARE(int(payload.at(1)), 0);
    QCOMPARE(int(payload.at(2)), 0);
    // A tab change fills the box anew from the list. With no list it ends up empty, without even
    // "Любой", which is itself a line of the file.
    f.tabs()->setCurrentIndex(DeviceClass::Actuator);
    QVERIFY(f.typeChoice().isEmpty());
    QCOMPARE(f.page->deviceNameByCode(0, 0), QStringLiteral("No such device in list"));
}

// Supplies main() with the QApplication that widgets need. The test class is declared in this
// source file, so its generated meta-object code has to be included after it.
QTEST_MAIN(tst_SensorsBind)
#include "tst_sensorsbind.moc"
