// The journal page: its form as the user sees it (texts, the event and
// channel items, the device types of each class, the date editors whatever
// the locale), every filter condition against a small journal of nine rows
// (the rows each one keeps, shown in the table's cells), load, clear and
// close, the preset of the date range, and the exports: byte for byte, in
// full for a journal longer than the table has fetched, the failures that
// must leave the old export file as it was, and an export onto the journal
// in use (itself, its -wal or -shm, through links), refused. The journal is a real
// store in a temporary folder, written through its writer and read once it
// has gone idle; file dialogs and boxes are answered through ModalDriver.
#include "journal/logwidget.h"
#include "ui_logwidget.h"

#include "filedialog.h"
#include "filecontent.h"
#include "journalreader.h"
#include "modaldriver.h"
#include "storagefaults.h"
#include "testwaits.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Twice the suite's limit: the writer commits one transaction per row on a
// busy disk.
constexpr int idleMs = 2 * ConditionWaitMs;

// Reads a "yyyy-MM-dd hh:mm:ss" text. A text of another shape raises no error here: it gives an
// invalid QDateTime, so callers must pass the full form, seconds included.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The rows of the small journal, by their times.
const QString r8 = QStringLiteral("2024-02-29 23:59:59");
// The constants stand in time order, not in the order of their numbers: r8 is the last second of
// the leap day, r5 the midnight that ends March 1. Since the texts go from year down to second,
// comparing them as texts gives the same order as comparing the times.
const QString r1 = QStringLiteral("2024-03-01 08:00:00");
const QString r2 = QStringLiteral("2024-03-01 09:00:00");
const QString r3 = QStringLiteral("2024-03-01 10:00:00");
const QString r4 = QStringLiteral("2024-03-01 11:00:00");
const QString r6 = QStringLiteral("2024-03-01 12:00:00");
const QString r7 = QStringLiteral("2024-03-01 12:30:00");
const QString r9 = QStringLiteral("2024-03-01 13:00:00");
const QString r5 = QStringLiteral("2024-03-02 00:00:00");

// A device name as outside input can make it: quotes, wildcards, a
// statement of its own.
const QString quotedName = QStringLiteral("Датчик \"Д'1\" 100%_; DROP TABLE log");

// The device-type list: its first two lines are never offered.
const QStringList typeLines = {
    QStringLiteral("Любой"),
    QStringLiteral("Извещатель первый;x1101"),
    QStringLiteral("Извещатель ИК;x1805"),
    QStringLiteral("Извещатель дымовой;x1203"),
    QStringLiteral("Пара x1;x1902"),
    quotedName + QStringLiteral(";x1307"),
    QStringLiteral("Реле;x2203"),
    QStringLiteral("Брелок;x3101"),
    QStringLiteral("Датчик температуры;x4101"),
};

// The messages the page offers, after "Все".
const QStringList eventTexts = {
    " Восстановление", "Нажата кнопка 1(Тревога)", "Нажата кнопка 2(Взять)", "Нажата кнопка 3(Снять)",
    "Нажата кнопка 4(Тест)", "Длинное нажатие кнопки 1(Тревога)", "Длинное нажатие кнопки 2(Взять)",
    "Длинное нажатие кнопки 3(Снять)", "Длинное нажатие кнопки 4(Тест)", "Восстановление", "Сброс датчика",
    "Нет питания датчика", "Замыкание между каналами", "Нет корректных данных",
    "Считанная температура вне диапазона -55/+55", "Авария", "Подключение", "Тревога", "Вскрыт", "Закрыт",
    "Запыление", "Запыление устранено", "Неисправность ОП", "Норма ОП", "Неисправность РП", "Норма РП",
    "Неисправность дополнительного питания", "Норма дополнительного питания", "Индикация опознавания",
    "Индикация опознавания включена", "Уровень сигнала", "Обрыв", "КЗ", "Новый канал: ", "Тип каннала",
    "Кодирование включено", "Кодирование выключено", "Индикация состояниявключена",
    "Индикация состояниявыключена", "Звуковая индикация состояния включена",
    "Звуковая индикация состояния выключена", "Режим охраны включен", "выключен ", "Нарушение",
    "Тревога по\nверхнему порогу ", "Тревога по\nнижнему порогу ", "Индикация состояниявключена",
    "Индикация состояниявыключена", "Режим охраны ", "Индикация состояния", "Установлен порог срабатывания: ",
    "Установлены пороги срабатывания (", "Выбран режим: ", "Не подключен датчик", "Не подключено питание датчика",
    "КЗ между каналом и землей", "КЗ между двумя каналами", "Ошибка времени преобразования",
    "Отключение датчика после преобразования", "Ошибка CRC", "Ошибка конфигурации датчика",
    "Считанная температура не находиться в диапазоне от -55 до +125",
};

// Returns the item texts from top to bottom, with the leading "Все" among them, so expected lists
// have to start with it.
QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Every row of the table, cell texts in column order; the table is made to
// fetch all it has.
QList<QStringList> shownRows(QTableView *view)
{
    QList<QStringList> rows;
    QAbstractItemModel *model = view->model();
    // A table without a model gives an empty list, just like a model without rows. Tests that need
    // to tell the two apart check model() themselves.
    if (!model)
        return rows;
    // A model may hold back part of its rows until they are asked for, and rowCount() counts only
    // those already fetched, so the fetching has to come before the loop below. The cap of 1000
    // batches ends the loop even if the model goes on reporting more.
    for (int batch = 0; batch < 1000 && model->canFetchMore(QModelIndex()); ++batch)
        model->fetchMore(QModelIndex());
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells;
    }
    return rows;
}

// Takes the time cell, column 5, of each row that shownRows() gives. The times differ within the
// small journal, so they are enough to name its rows, and their order shows the sorting too.
QStringList shownTimes(QTableView *view)
{
    QStringList times;
    for (const QStringList &row : shownRows(view))
        times << row.at(5);
    return times;
}

void writeFile(const QString &file, const QByteArray &content)
{
    // Opening with WriteOnly cuts an existing file to nothing first. The content is flushed when f
    // is destroyed at the end of the function. A failed QVERIFY leaves only this helper: the test
    // is marked as failed, but its caller runs on.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Answers the next message box with its only button, keeping
// "title|text|icon" of what it showed.
ModalDriver::Step answerBox(QStringList *seen)
{
    // The step returns false for a widget that is no message box and true once it has answered
    // one. It holds the bare pointer, so the list must live at least as long as the driver that
    // runs the step.
    return [seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        *seen << box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|')
                + (box->icon() == QMessageBox::Critical ? "critical" : "other icon");
        // A lone button is clicked as the user would do it. With several buttons, or none, the box
        // is rejected instead, so no choice is made on the test's behalf.
        const QList<QAbstractButton *> buttons = box->buttons();
        if (buttons.size() == 1)
            buttons.first()->click();
        else
            box->reject();
        return true;
    };
}

// A journal store in a temporary folder and the page on it.
struct JournalPage
{
    // Opens the store, then builds the page on it. An empty journalFile means a new Base.db in the
    // struct's own folder. A store that cannot open its file shows a box while it is being
    // constructed, so the answer is queued before that, and the box lands in boxes. The page gets
    // a function instead of the store itself: it asks for the store at each use, which lets a test
    // replace store under a living page. That function captures this, so the struct must stay
    // where it was built.
    explicit JournalPage(const QString &journalFile = QString())
    {
        const QString file = journalFile.isEmpty() ? dir.filePath(QStringLiteral("Base.db")) : journalFile;
        ModalDriver driver;
        driver.then(answerBox(&boxes));
        store = std::make_unique<log_db>(file);
        store->waitForIdle(idleMs);
        page = std::make_unique<logWidget>(typeLines, [this] { return store.get(); }, nullptr);
    }

    // Hands one row to the store. The default level of -1 stands for "no level": such a row shows
    // an empty last cell, while a level of 0 is a value of its own. Call written() before reading
    // the journal back.
    void add(const QString &name, int netAddr, int channel, int deviceClass, const QString &signal,
             const QString &time, int level = -1)
    {
        store->addRecord(name, netAddr, channel, deviceClass, signal, at(time), level);
    }

    // The nine rows the filters are tried on, added out of time order.
    void addFixture()
    {
        // The rows are chosen so that each filter has something to leave out. Channel 5 occurs
        // four times (r2, r4, r7, r8), class 1 five times, and "Тревога" is both a whole signal
        // and a part of longer ones. The adding order differs from the time order, so a table in
        // time order must have been sorted by the query.
        add("Координатор радиосети", 1, 1, 0, "Вскрыт", r1);
        add("Извещатель ИК", 3, 5, 1, "Тревога", r2, 150);
        // Level 0 is here for the "with a signal level" filter, which keeps r2 and r4 but not this
        // row. The signal also contains "Тревога" in brackets, which the message filter for that
        // word must pass over.
        add("Брелок", 11, 1, 3, "Нажата кнопка 1(Тревога)", r5, 0);
        add("Извещатель дымовой", 4, 6, 1, "Тревога по\nверхнему порогу 40", r3);
        add("Реле", 8, 5, 2, "Уровень сигнала 140", r4, 140);
        // This row and r7, the level difference, are the two that stay hidden until chckBx_Noize
        // is ticked. That is why an unfiltered load shows seven rows of the nine.
        add("Датчик температуры", 14, 1, 4, "Помеха 45", r6, 45);
        add("Извещатель ИК", 3, 5, 1, "Разница: -10 ср. уровень по каналам: 140", r7, 140);
        add(quotedName, 9, 7, 1, "Закрыт", r9);
        add("Извещатель ИК", 3, 5, 1, "Тревога", r8);
    }

    // Waits until the writer has nothing left to do; false means it was still busy after idleMs.
    // Tests wrap it in QVERIFY so that a slow disk shows up here and not as missing rows later on.
    bool written() { return store->waitForIdle(idleMs); }

    Ui::logWidget *ui() const { return page->ui; }
    QTableView *view() const { return page->tableView(); }

    // "name" ticks a check box; "name=text" chooses a combo item or sets a
    // date editor to a "yyyy-MM-dd hh:mm:ss" time.
    bool choose(const QStringList &steps)
    {
        // The steps are applied in order, and the first one that cannot be done ends the run with
        // false; the steps before it stay applied.
        for (const QString &step : steps) {
            // Splits at the first "=" only, so a value may hold further ones. "comboBox_ch=5" has
            // it at index 11, which gives the name "comboBox_ch" and the value "5". Without "="
            // the index is -1, and left(-1) returns the whole step as the name.
            const qsizetype eq = step.indexOf(QLatin1Char('='));
            const QString name = step.left(eq);
            const QString value = eq < 0 ? QString() : step.mid(eq + 1);
            if (auto *box = page->findChild<QCheckBox *>(name)) {
                // A click toggles, so naming the same box twice in one list would untick it again.
                // Clicking, unlike setChecked(), also emits clicked().
                box->click();
            } else if (auto *combo = page->findChild<QComboBox *>(name)) {
                // findText() looks for the exact text by default, so the trailing spaces and line
                // breaks of the messages count. Where a text is in the list twice, the first one
                // is chosen.
                const int index = combo->findText(value);
                if (index < 0)
                    return false;
                combo->setCurrentIndex(index);
            } else if (auto *edit = page->findChild<QDateTimeEdit *>(name)) {
                // The value has to be in the form that at() reads, since the editor ignores an
                // invalid time and keeps the one it had.
                edit->setDateTime(at(value));
            } else {
                return false;
            }
        }
        return true;
    }

    // Exports through the page's button and dialog into path, answering
    // the box that may follow; the dialog's title and filters are kept.
    void exportTo(const QString &path, QString *title = nullptr, QStringList *filters = nullptr)
    {
        // Both answers are queued before the click, because click() runs the page's handler to its
        // end before it returns. A successful export shows no box and leaves the second answer
        // unused, so this method doesn't ask the driver whether it has finished. The outcome is
        // read from boxes and from the file.
        ModalDriver driver;
        driver.then([path, title, filters](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog)
                return false;
            // The filters are read while the dialog is still open; chooseFile() then answers the
            // same dialog with the path. Both out-pointers may be null.
            if (filters)
                *filters = dialog->nameFilters();
            return chooseFile(path, title)(modal);
        });
        driver.then(answerBox(&boxes));
        ui()->pushButton->click();
    }

    // The order of the members matters, because they are destroyed from last to first: the page
    // goes before the store it asks for, and the store closes its files before the folder is
    // deleted. boxes has to exist before the store as well, since the constructor can already add
    // to it.
    QTemporaryDir dir;
    // What the answered boxes showed, oldest first, including a box shown while the journal was
    // opened. Tests that expect such a box clear the list before they go on.
    QStringList boxes;
    std::unique_ptr<log_db> store;
    std::unique_ptr<logWidget> page;
};

} // namespace

namespace {

// The head line has a plain " | " between its names and none at the end, unlike the rows, where
// each cell is followed by a tabbed separator. Text lines end in CR LF, HTML lines in a bare LF.
const QByteArray textHead = "Имя | Сетевой адрес | Канал | Класс | Сигнал | Время | Уровень сигнала\r\n";
const QByteArray htmlHead =
    "<html>\n<head>\n<meta http-equiv=\"Content-Type\" Content=\"text/html; charset=UTF-8\">"
    "<title>Журнал прибора ГТЛН-ЗВ-485</title></head><body>\n<table width=85% border=1>\n"
    "<tr><th width=20%,nowrap>Имя</th><th width=20%,nowrap>Сетевой адрес</th><th width=34%,nowrap>Канал</th>"
    "<th width=13%,nowrap>Класс</th><th width=13%,nowrap>Сигнал</th><th width=13%,nowrap>Время</th>"
    "<th width=13%,nowrap>Уровень сигнала</th></tr>\n";
const QByteArray htmlTail = "</table>\n</body>\n</html>\n";

} // namespace

// Qt Test runs the slots in the order they are declared and calls a test once for each row of the
// "_data" function of the same name. Each test builds its own JournalPage in a fresh folder, so no
// rows, boxes or choices pass from one to the next. The usual path is to add rows, wait for
// written(), choose filters, click a button, and compare the table, the boxes and the files with
// what was expected. Constants shared by the tests are read only.
class tst_LogWidget : public QObject
{
    Q_OBJECT
private slots:
    void formShowsItsWidgets();
    void offersEventsChannelsAndDeviceTypes();
    void dateEditorsWhateverTheLocale_data();
    void dateEditorsWhateverTheLocale();
    void filterKeepsTheRowsItNames_data();
    void filterKeepsTheRowsItNames();
    void filterBindsEveryValue();
    void loadShowsTheRowsUnderTheirHeaders();
    void clearEmptiesJournalAndTable();
    void clearThatFailsSaysWhy_data();
    void clearThatFailsSaysWhy();
    void closeEmptiesOnlyTheTable();
    void everyUseGoesToTheJournalOfTheMoment();
    void presetOfTheDateRange_data();
    void presetOfTheDateRange();
    void exportIsByteExact_data();
    void exportIsByteExact();
    void exportOfAJournalWrittenElsewhere_data();
    void exportOfAJournalWrittenElsewhere();
    void exportWritesWhatTheTableShows_data();
    void exportWritesWhatTheTableShows();
    void exportOfAJournalInUtf16_data();
    void exportOfAJournalInUtf16();
    void exportNameChoosesTheForm_data();
    void exportNameChoosesTheForm();
    void exportWithNothingLoadedWritesTheHead_data();
    void exportWithNothingLoadedWritesTheHead();
    void exportWritesRowsTheTableHasNotFetched();
    void failedExportKeepsTheOldFile_data();
    void failedExportKeepsTheOldFile();
    void exportOntoTheJournalIsRefused_data();
    void exportOntoTheJournalIsRefused();
};

void tst_LogWidget::formShowsItsWidgets()
{
    JournalPage j;
    QWidget *page = j.page.get();
    QCOMPARE(page->objectName(), QStringLiteral("logWidget"));
    QCOMPARE(page->windowTitle(), QStringLiteral("Form"));
    const QList<QPair<QString, QString>> texts = {
        {"but", "Загрузить"},
        {"close", "Закрыть"},
        {"pushButton", "Экспортировать"},
        {"clr_but", "Очистить журнал"},
        {"checkBox_ch", "№ канала"},
        {"checkBox_date", "Дата время"},
        {"label", "От"},
        {"label_2", "До"},
        {"checkBox_net", "Сообщения"},
        {"chckBx_lvl", "С уровнем сигнала"},
        {"checkBox_0", "Системные\n устройства"},
        {"checkBox_1", "Извещатели \nи датчики"},
        {"checkBox_2", "Исполнительные\n устройства"},
        {"checkBox_3", "Интерфейсные\n устройства"},
        {"checkBox_4", "Аналоговые\n устройства"},
        {"chckBx_Noize", "Отображать\nсигналы помех"},
    };
    // The group is looked up first because the loops below also check where the filter widgets
    // sit: check boxes and combos must be inside it. For push buttons and labels only the text is
    // compared.
    auto *group = page->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral("Фильтр"));
    for (const auto &[name, text] : texts) {
        QWidget *w = page->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            QCOMPARE(button->text(), text);
            if (auto *box = qobject_cast<QCheckBox *>(w)) {
                QVERIFY2(!box->isChecked(), qPrintable(name));
                QVERIFY2(group->isAncestorOf(box), qPrintable(name));
            }
        } else {
            QCOMPARE(qobject_cast<QLabel *>(w)->text(), text);
        }
    }
    // "Все" must be the current item from the start. A class box that is ticked without choosing a
    // type then stands for the whole class.
    for (const char *name : {"comboBox_ch", "comboBox_net", "comboBox_1", "comboBox_2", "comboBox_3", "comboBox_4"}) {
        auto *combo = page->findChild<QComboBox *>(name);
        QVERIFY2(combo && group->isAncestorOf(combo), name);
        QCOMPARE(combo->currentText(), QStringLiteral("Все"));
    }
    // The start editor begins at midnight, and presetDateRange() keeps the time it finds there.
    // That is how an untouched page gets a range starting at 00:00:00.
    QCOMPARE(j.ui()->dateTimeEdit_1->time(), QTime(0, 0, 0));
    // No model before the first load: the page opens with an empty table instead of running a
    // query by itself.
    QVERIFY(j.view() && !j.view()->model());
}

void tst_LogWidget::offersEventsChannelsAndDeviceTypes()
{
    JournalPage j;
    QCOMPARE(itemsOf(j.ui()->comboBox_net), QStringList{"Все"} + eventTexts);
    // 63 is "Все" plus the 62 texts above. The literal number still catches a text that was
    // dropped from the page and from the expected list alike.
    QCOMPARE(j.ui()->comboBox_net->count(), 63);

    QStringList channels{"Все"};
    for (int channel = 1; channel <= 64; ++channel)
        channels << QString::number(channel);
    QCOMPARE(itemsOf(j.ui()->comboBox_ch), channels);

    // The list's first two lines never, a line once for every "x" followed
    // by the class digit.
    QCOMPARE(itemsOf(j.ui()->comboBox_1),
             (QStringList{"Все", "Извещатель ИК;x1805", "Извещатель дымовой;x1203", "Пара x1;x1902", "Пара x1;x1902",
                          quotedName + ";x1307"}));
    QCOMPARE(itemsOf(j.ui()->comboBox_2), (QStringList{"Все", "Реле;x2203"}));
    QCOMPARE(itemsOf(j.ui()->comboBox_3), (QStringList{"Все", "Брелок;x3101"}));
    QCOMPARE(itemsOf(j.ui()->comboBox_4), (QStringList{"Все", "Датчик температуры;x4101"}));
}

void tst_LogWidget::dateEditorsWhateverTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("weeks from Sunday") << "en_US";
    QTest::newRow("weeks from Saturday, digits of its own") << "ar_EG";
    QTest::newRow("weeks from Monday") << "ru_RU";
}

void tst_LogWidget::dateEditorsWhateverTheLocale()
{
    QFETCH(QString, locale);
    // A default-constructed QLocale is the current default, so this keeps the one to go back to.
    const QLocale before;
    // The widgets take their locale when they are created, so the default has to change before the
    // page is built. It is set back right after, before the first check: a failing check returns
    // from the test at once and would leave the foreign locale to the tests that follow.
    QLocale::setDefault(QLocale(locale));
    JournalPage j;
    QLocale::setDefault(before);

    // The date box has to be ticked for buildFilter() to take the two times into its values, which
    // are compared at the end.
    j.ui()->checkBox_date->click();
    j.ui()->dateTimeEdit_1->setDateTime(at("2024-03-01 09:05:07"));
    j.ui()->dateTimeEdit_2->setDateTime(at("2024-12-31 23:59:58"));
    for (QDateTimeEdit *edit : {j.ui()->dateTimeEdit_1, j.ui()->dateTimeEdit_2}) {
        // Without calendarPopup an editor has no calendar widget, and calendarWidget() returns
        // null; the checks stand in this order so that a null is never followed.
        QVERIFY(edit->calendarPopup());
        QVERIFY(edit->calendarWidget());
        QCOMPARE(edit->calendarWidget()->firstDayOfWeek(), Qt::Monday);
    }
    // The display has a fixed format and plain digits in each locale, ar_EG included. The filter
    // has a form of its own: 01.03.2024 on the screen is 2024-03-01 in the values below, the form
    // in which the journal keeps its times.
    QCOMPARE(j.ui()->dateTimeEdit_1->text(), QStringLiteral("01.03.2024 09:05:07"));
    QCOMPARE(j.ui()->dateTimeEdit_2->text(), QStringLiteral("31.12.2024 23:59:58"));
    // The popup keeps Monday first once it is shown.
    j.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(j.page.get()));
    QCOMPARE(j.ui()->dateTimeEdit_1->calendarWidget()->firstDayOfWeek(), Qt::Monday);

    const JournalFilter filter = j.page->buildFilter();
    QVERIFY(filter.values.contains(QStringLiteral("2024-03-01 09:05:07")));
    QVERIFY(filter.values.contains(QStringLiteral("2024-12-31 23:59:58")));
}

void tst_LogWidget::filterKeepsTheRowsItNames_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("times"); // of the rows shown, top to bottom

    // The fixture in time order without r6 and r7. Several cases expect this list because a choice
    // whose check box is not ticked must change nothing.
    const QStringList withoutNoise{r8, r1, r2, r3, r4, r9, r5};
    QTest::newRow("nothing ticked hides noise and level differences") << QStringList() << withoutNoise;
    QTest::newRow("noise shown") << QStringList{"chckBx_Noize"} << QStringList{r8, r1, r2, r3, r4, r6, r7, r9, r5};
    // Channel 5 is also that of r7, but r7 is a level difference and stays hidden: the noise rule
    // applies on top of the chosen conditions.
    QTest::newRow("channel") << QStringList{"checkBox_ch", "comboBox_ch=5"} << QStringList{r8, r2, r4};
    QTest::newRow("channel ticked on Все") << QStringList{"checkBox_ch"} << withoutNoise;
    QTest::newRow("channel chosen, not ticked") << QStringList{"comboBox_ch=5"} << withoutNoise;
    // Only the signals that are exactly "Тревога". The threshold text of r3 starts with the same
    // word and the button text of r5 contains it, and neither may appear.
    QTest::newRow("message, whole text only") << QStringList{"checkBox_net", "comboBox_net=Тревога"}
                                              << QStringList{r8, r2};
    // The logged text is "Уровень сигнала 140": the offered message is only its beginning and the
    // value follows. Such messages are matched as a part of the text, unlike "Тревога" above.
    QTest::newRow("message that opens a text with its value")
        << QStringList{"checkBox_net", "comboBox_net=Уровень сигнала"} << QStringList{r4};
    QTest::newRow("threshold message with its line break")
        << QStringList{"checkBox_net", "comboBox_net=Тревога по\nверхнему порогу "} << QStringList{r3};
    QTest::newRow("message nobody logged") << QStringList{"checkBox_net", "comboBox_net=Обрыв"} << QStringList();
    QTest::newRow("date range, both ends inclusive")
        << QStringList{"checkBox_date", "dateTimeEdit_1=" + r2, "dateTimeEdit_2=" + r4} << QStringList{r2, r3, r4};
    // r8 and r1 lie on both sides of midnight, and of the end of February in a leap year, so the
    // day and the time must be compared together.
    QTest::newRow("date range over midnight")
        << QStringList{"checkBox_date", "dateTimeEdit_1=" + r8, "dateTimeEdit_2=" + r1} << QStringList{r8, r1};
    QTest::newRow("date range set, not ticked")
        << QStringList{"dateTimeEdit_1=" + r2, "dateTimeEdit_2=" + r2} << withoutNoise;
    QTest::newRow("system devices") << QStringList{"checkBox_0"} << QStringList{r1};
    QTest::newRow("detectors, every type") << QStringList{"checkBox_1"} << QStringList{r8, r2, r3, r9};
    QTest::newRow("detectors of one type") << QStringList{"checkBox_1", "comboBox_1=Извещатель ИК;x1805"}
                                           << QStringList{r8, r2};
    QTest::newRow("type whose name holds quotes, wildcards and a statement") << QStringList{"checkBox_1", "comboBox_1=" + quotedName + ";x1307"}
                                                  << QStringList{r9};
    QTest::newRow("type chosen, class not ticked") << QStringList{"comboBox_1=Извещатель ИК;x1805"} << withoutNoise;
    // Ticked classes add up: r3 comes from the chosen detector type, r4 from class 2 as a whole.
    // The other detectors, r2, r8 and r9, stay out because the chosen type narrows only its own
    // class.
    QTest::newRow("one type of detectors or any actuator")
        << QStringList{"checkBox_1", "comboBox_1=Извещатель дымовой;x1203", "checkBox_2"} << QStringList{r3, r4};
    QTest::newRow("system or interface devices") << QStringList{"checkBox_0", "checkBox_3"} << QStringList{r1, r5};
    // r5 has level 0 and r9 has none, and both are left out. r6 and r7 have levels above 0 but
    // count as noise; they come back in the case below that shows noise.
    QTest::newRow("with a signal level") << QStringList{"chckBx_lvl"} << QStringList{r2, r4};
    // The level condition narrows the class condition: r4 has a level but is of class 2, and r3 is
    // a detector without a level.
    QTest::newRow("detectors with a signal level") << QStringList{"checkBox_1", "chckBx_lvl"} << QStringList{r2};
    QTest::newRow("with a signal level, noise shown")
        << QStringList{"chckBx_lvl", "chckBx_Noize"} << QStringList{r2, r4, r6, r7};
    QTest::newRow("channel and message") << QStringList{"checkBox_ch", "comboBox_ch=5", "checkBox_net",
                                                        "comboBox_net=Тревога"}
                                         << QStringList{r8, r2};
    // The range runs from r2 to r5. r8 is on channel 5 but too early, r5 is in the range but on
    // channel 1, and r7 meets both conditions but is noise, which leaves r2 and r4.
    QTest::newRow("channel and date range")
        << QStringList{"checkBox_ch", "comboBox_ch=5", "checkBox_date", "dateTimeEdit_1=" + r2, "dateTimeEdit_2=" + r5}
        << QStringList{r2, r4};
}

void tst_LogWidget::filterKeepsTheRowsItNames()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, times);
    JournalPage j;
    j.addFixture();
    // The rows must be in the file before the load, otherwise the table could miss the last of
    // them.
    QVERIFY(j.written());

    // Checked, so that a misspelt widget name or item text fails here instead of running the case
    // with fewer filters than it names.
    QVERIFY(j.choose(steps));
    j.ui()->but->click();
    QCOMPARE(shownTimes(j.view()), times);
}

void tst_LogWidget::filterBindsEveryValue()
{
    // No rows are needed: buildFilter() only turns the state of the widgets into a condition and
    // its values, and both can be examined without running the query.
    JournalPage j;
    QVERIFY(j.choose({"checkBox_ch", "comboBox_ch=64", "checkBox_net", "comboBox_net=Выбран режим: ", "checkBox_date",
                      "dateTimeEdit_1=2024-03-01 00:00:00", "dateTimeEdit_2=2024-03-02 12:30:00", "checkBox_0",
                      "checkBox_1", "comboBox_1=" + quotedName + ";x1307", "checkBox_4", "chckBx_lvl"}));
    const JournalFilter filter = j.page->buildFilter();
    // The values follow the order of their placeholders: channel, message, the two times, then the
    // classes, with a chosen type right behind its class. The message is wrapped in "%" since its
    // value follows it in the log, and the type is bound by its name without ";x1307". checkBox_4
    // has no type chosen and gives only its 4. The level box binds nothing.
    QCOMPARE(filter.values, (QVariantList{64, "%Выбран режим: %", "2024-03-01 00:00:00", "2024-03-02 12:30:00", 0, 1,
                                          quotedName, 4}));
    // One placeholder for each value. With one too many or too few, the later values would be
    // bound to the wrong conditions or the query would fail.
    QCOMPARE(filter.condition.count(QLatin1Char('?')), filter.values.size());
    // Nothing the user chose stands in the statement.
    QVERIFY(!filter.condition.contains(QLatin1Char('"')));
    QVERIFY(!filter.condition.contains(QStringLiteral("Выбран")));
    QVERIFY(!filter.condition.contains(QStringLiteral("2024")));
    QVERIFY(!filter.condition.contains(QStringLiteral("DROP")));
}

void tst_LogWidget::loadShowsTheRowsUnderTheirHeaders()
{
    JournalPage j;
    // The later row is added first, so the expected order, r1 before r2, can only come from
    // sorting by time. The second row has no level and must show an empty cell, not -1.
    j.add("Извещатель ИК", 3, 5, 1, "Тревога", r2, 150);
    j.add("Реле", 8, 5, 2, "Норма", r1);
    QVERIFY(j.written());

    j.ui()->but->click();
    QAbstractItemModel *model = j.view()->model();
    QVERIFY(model);
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    // Two of the headers contain a line break, which is part of the compared text.
    QCOMPARE(headers, (QStringList{"Имя", "Сетевой\nадрес", "Канал", "Класс", "Сигнал", "Время", "Уровень\nсигнала"}));
    QCOMPARE(shownRows(j.view()), (QList<QStringList>{{"Реле", "8", "5", "2", "Норма", r1, ""},
                                                      {"Извещатель ИК", "3", "5", "1", "Тревога", r2, "150"}}));
    QCOMPARE(j.view()->columnWidth(4), 155);

    // A row written since shows at the next load.
    j.add("Брелок", 11, 1, 3, "Закрыт", r3);
    // The table is a picture of the journal at the moment of loading. The new row is looked for
    // only after another click on the load button, and it joins the rows already there.
    QVERIFY(j.written());
    j.ui()->but->click();
    QCOMPARE(shownTimes(j.view()), (QStringList{r1, r2, r3}));
}

void tst_LogWidget::clearEmptiesJournalAndTable()
{
    JournalPage j;
    j.addFixture();
    QVERIFY(j.written());
    j.ui()->but->click();
    QVERIFY(!shownRows(j.view()).isEmpty());

    ModalDriver driver;
    // The answer is queued although no box is expected. If one did open, it would be closed and
    // show up in boxes, and the check below would fail instead of the test hanging.
    driver.then(answerBox(&j.boxes));
    j.ui()->clr_but->click();
    QCOMPARE(j.boxes, QStringList());
    QVERIFY(!j.view()->model());
    // Counts in the journal file itself, not through the page, because an empty table alone would
    // not prove that the rows are gone. journalQuery() gives its cells as texts, hence "0".
    QCOMPARE(journalQuery(j.store->fileName(), "select count(*) from log"), QList<QStringList>{{"0"}});
    // With noise shown, the next load has no default condition left to hide rows, so an empty
    // table means an empty journal.
    j.ui()->chckBx_Noize->click();
    j.ui()->but->click();
    QCOMPARE(shownRows(j.view()), QList<QStringList>());
}

void tst_LogWidget::clearThatFailsSaysWhy_data()
{
    QTest::addColumn<bool>("locked"); // false: the journal file is no database
    QTest::newRow("journal that failed to open") << false;
    QTest::newRow("journal held by another program") << true;
}

void tst_LogWidget::clearThatFailsSaysWhy()
{
    QFETCH(bool, locked);
    QTemporaryDir dir;
    const QString file = dir.filePath("notes.db");
    // Plain text in place of a database, written in both cases but opened only in the unlocked
    // one.
    writeFile(file, "these are notes, not a journal\n");
    JournalPage j(locked ? QString() : file);
    // A file that is no database shows its box while the page is being built. The list is emptied
    // next, so that the count after the click covers the clearing alone.
    QCOMPARE(j.boxes.size(), locked ? 0 : 1); // the journal that cannot be opened
    j.boxes.clear();
    std::unique_ptr<JournalLock> lock;
    if (locked) {
        // The rows have to be written before the lock is taken, as the writer needs the journal
        // for itself to commit them.
        j.addFixture();
        QVERIFY(j.written());
        lock = std::make_unique<JournalLock>(j.store->fileName());
        QVERIFY(lock->hold());
    }

    j.ui()->but->click();
    // Reading goes on while the lock is held: the seven rows that are not noise are loaded. Only
    // the clearing is stopped by it. A journal that did not open gives no rows.
    QCOMPARE(shownRows(j.view()).size(), locked ? 7 : 0);
    ModalDriver driver;
    QString buttons;
    // Wraps answerBox() to note the buttons first, since the box is gone once it has been
    // answered. Only a box whose single standard button is Yes counts as "Yes".
    driver.then([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        buttons = box->standardButtons() == QMessageBox::Yes ? "Yes" : "other";
        return answerBox(&j.boxes)(modal);
    });
    j.ui()->clr_but->click();
    QCOMPARE(j.boxes.size(), 1);
    if (locked)
        QCOMPARE(j.boxes.first(), QStringLiteral("Database Error|database is locked|critical"));
    // For the file that is no database the wording of the reason is left open. The title, the icon
    // and the fact that some reason is given are what must hold.
    QVERIFY2(j.boxes.first().startsWith("Database Error|"), qPrintable(j.boxes.first()));
    QVERIFY2(j.boxes.first().endsWith("|critical"), qPrintable(j.boxes.first()));
    QVERIFY(j.boxes.first() != "Database Error||critical");
    QCOMPARE(buttons, QStringLiteral("Yes"));
    // The table is emptied even though the clearing failed. The rows in the file are a separate
    // matter, checked below.
    QVERIFY(!j.view()->model());
    if (locked) {
        // Every row is still there once the other program lets go.
        lock.reset();
        j.ui()->chckBx_Noize->click();
        j.ui()->but->click();
        QCOMPARE(shownRows(j.view()).size(), 9);
    } else {
        // Neither the opening, the load nor the clearing may have written to a file that is not a
        // journal.
        QCOMPARE(contentOf(file), QByteArray("these are notes, not a journal\n"));
    }
}

void tst_LogWidget::closeEmptiesOnlyTheTable()
{
    JournalPage j;
    j.addFixture();
    QVERIFY(j.written());
    j.ui()->but->click();
    const QList<QStringList> loaded = shownRows(j.view());
    QCOMPARE(loaded.size(), 7);

    j.ui()->close->click();
    QVERIFY(!j.view()->model());
    // Loading again with the same filters must give the same rows, cell for cell, which shows that
    // closing took them from the table and not from the journal.
    j.ui()->but->click();
    QCOMPARE(shownRows(j.view()), loaded);
}

void tst_LogWidget::everyUseGoesToTheJournalOfTheMoment()
{
    JournalPage j;
    j.add("Извещатель ИК", 3, 5, 1, "Тревога", r1);
    QVERIFY(j.written());
    j.ui()->but->click();
    QCOMPARE(shownTimes(j.view()), QStringList{r1});

    // As the monitor does when the user picks another file: the old journal
    // goes first, and the table's rows with it.
    QTemporaryDir other;
    // With the store gone, the page's function returns null until the next line but one sets a new
    // store. The table's model must go along with the store, as it reads through the journal that
    // has just been closed.
    j.store.reset();
    QVERIFY(!j.view()->model());
    j.store = std::make_unique<log_db>(other.filePath("Other.db"));
    j.add("Реле", 8, 1, 2, "Норма", r2);
    QVERIFY(j.written());
    QTemporaryDir out;
    j.exportTo(out.filePath("a.txt"));
    // The new journal already holds a row, but nothing has been loaded from it, so the export
    // consists of the head alone. Rows of the old journal must not turn up either.
    QCOMPARE(contentOf(out.filePath("a.txt")), textHead);

    j.ui()->but->click();
    QCOMPARE(shownTimes(j.view()), QStringList{r2});
    j.exportTo(out.filePath("a.txt"));
    QVERIFY(contentOf(out.filePath("a.txt")).contains("Реле"));
    QVERIFY(!contentOf(out.filePath("a.txt")).contains("Извещатель ИК"));
    // The clearing, too, must reach the new journal only: Other.db ends up with no rows while
    // Base.db keeps its one.
    j.ui()->clr_but->click();
    QCOMPARE(journalQuery(other.filePath("Other.db"), "select count(*) from log"), QList<QStringList>{{"0"}});
    QCOMPARE(journalQuery(j.dir.filePath("Base.db"), "select count(*) from log"), QList<QStringList>{{"1"}});
}

void tst_LogWidget::presetOfTheDateRange_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("startTime"); // set by the user before, empty: untouched
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // The start is the day before "now" and the end is "now" itself. Going one day back from March
    // 1 gives February 29 in 2024, so the step has to be a calendar step and not a change of the
    // day number.
    QTest::newRow("first of a month in a leap year") << "2024-03-01 10:15:30" << "" << "29.02.2024 00:00:00"
                                                     << "01.03.2024 10:15:30";
    QTest::newRow("new year's day") << "2025-01-01 00:00:05" << "" << "31.12.2024 00:00:00" << "01.01.2025 00:00:05";
    // The user's 07:30:00 survives while the date moves to June 14: the preset replaces only the
    // date of the start editor, but both date and time of the end editor.
    QTest::newRow("the start keeps the user's time") << "2024-06-15 18:00:00" << "07:30:00" << "14.06.2024 07:30:00"
                                                     << "15.06.2024 18:00:00";
}

void tst_LogWidget::presetOfTheDateRange()
{
    QFETCH(QString, now);
    QFETCH(QString, startTime);
    QFETCH(QString, start);
    QFETCH(QString, end);
    JournalPage j;
    if (!startTime.isEmpty())
        j.ui()->dateTimeEdit_1->setTime(QTime::fromString(startTime, "hh:mm:ss"));

    j.page->presetDateRange(at(now));
    QCOMPARE(j.ui()->dateTimeEdit_1->text(), start);
    QCOMPARE(j.ui()->dateTimeEdit_2->text(), end);

    // Opening the tab presets it to today.
    j.page->slot_log_clicked();
    // Today is read after the slot has run, so midnight may have passed in between; the editor is
    // then one day behind, and that is accepted. The distance of one day between the two editors
    // holds in either case.
    const QDate today = QDate::currentDate();
    QVERIFY(j.ui()->dateTimeEdit_2->date() == today || j.ui()->dateTimeEdit_2->date() == today.addDays(-1));
    QCOMPARE(j.ui()->dateTimeEdit_1->date(), j.ui()->dateTimeEdit_2->date().addDays(-1));
}


void tst_LogWidget::exportIsByteExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("locked"); // another program holds the journal meanwhile
    QTest::addColumn<QByteArray>("content");

    // Each cell is followed by the separator, the last one as well, and then comes CR LF. A row
    // without a level keeps its empty cell, which puts two separators next to each other.
    const QByteArray text = textHead
        + "Извещатель ИК\t\t|\t\t3\t\t|\t\t5\t\t|\t\t1\t\t|\t\tТревога\t\t|\t\t2024-03-01 08:00:00\t\t|\t\t150\t\t|\t\t\r\n"
          "Датчик <b>&\t\t|\t\t7\t\t|\t\t2\t\t|\t\t4\t\t|\t\tНорма\t\t|\t\t2024-03-01 09:00:00\t\t|\t\t\t\t|\t\t\r\n"
          "Реле \"Р1\" 'дверь'\t\t|\t\t8\t\t|\t\t1\t\t|\t\t2\t\t|\t\tУровень сигнала 140\t\t|\t\t"
          "2024-03-01 10:00:00\t\t|\t\t140\t\t|\t\t\r\n";
    // In HTML the five characters &, <, >, double quote and apostrophe are escaped, each of them
    // present in one of the names. An empty level gives an empty td, so the number of columns
    // stays the same.
    const QByteArray html = htmlHead
        + "<tr><td>Извещатель ИК</td><td>3</td><td>5</td><td>1</td><td>Тревога</td><td>2024-03-01 08:00:00</td>"
          "<td>150</td></tr>\n"
          "<tr><td>Датчик &lt;b&gt;&amp;</td><td>7</td><td>2</td><td>4</td><td>Норма</td>"
          "<td>2024-03-01 09:00:00</td><td></td></tr>\n"
          "<tr><td>Реле &quot;Р1&quot; &#39;дверь&#39;</td><td>8</td><td>1</td><td>2</td><td>Уровень сигнала 140</td>"
          "<td>2024-03-01 10:00:00</td><td>140</td></tr>\n"
        + htmlTail;
    QTest::newRow("text") << "журнал.txt" << false << text;
    QTest::newRow("html") << "журнал.html" << false << html;
    QTest::newRow("text while another program holds the journal") << "журнал.txt" << true << text;
}

void tst_LogWidget::exportIsByteExact()
{
    QFETCH(QString, name);
    QFETCH(bool, locked);
    QFETCH(QByteArray, content);
    JournalPage j;
    j.add("Реле \"Р1\" 'дверь'", 8, 1, 2, "Уровень сигнала 140", r3, 140);
    j.add("Извещатель ИК", 3, 5, 1, "Тревога", r1, 150);
    j.add("Датчик <b>&", 7, 2, 4, "Норма", r2);
    // A noise row, missing from the expected content: the export follows the filter of the load
    // and not the whole journal.
    j.add("Датчик температуры", 14, 1, 4, "Помеха 45", r4, 45);
    QVERIFY(j.written());
    j.ui()->but->click();

    // Declared outside the if, so that the lock lasts until the test ends and the export runs
    // while it is held. It is taken after the load and must neither stop the export nor change a
    // byte of it.
    std::unique_ptr<JournalLock> lock;
    if (locked) {
        lock = std::make_unique<JournalLock>(j.store->fileName());
        QVERIFY(lock->hold());
    }
    QTemporaryDir out;
    j.exportTo(out.filePath(name));
    QCOMPARE(j.boxes, QStringList());
    QCOMPARE(contentOf(out.filePath(name)), content);
}

void tst_LogWidget::exportOfAJournalWrittenElsewhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");

    // A name whose last byte starts a character that never comes, a class
    // that is a text, a level with a fraction and a row of NULLs.
    QTest::newRow("text") << "a.txt"
                          << textHead
            + "A\xEF\xBF\xBD\t\t|\t\t3\t\t|\t\t5\t\t|\t\t<1>\t\t|\t\tТревога\t\t|\t\t2024-03-01 08:00:00\t\t|\t\t1.5"
              "\t\t|\t\t\r\n"
              "\t\t|\t\t\t\t|\t\t\t\t|\t\t\t\t|\t\tНорма\t\t|\t\t2024-03-01 09:00:00\t\t|\t\t\t\t|\t\t\r\n";
    QTest::newRow("html") << "a.html"
                          << htmlHead
            + "<tr><td>A\xEF\xBF\xBD</td><td>3</td><td>5</td><td>&lt;1&gt;</td><td>Тревога</td>"
              "<td>2024-03-01 08:00:00</td><td>1.5</td></tr>\n"
              "<tr><td></td><td></td><td></td><td></td><td>Норма</td><td>2024-03-01 09:00:00</td><td></td></tr>\n"
            + htmlTail;
}

void tst_LogWidget::exportOfAJournalWrittenElsewhere()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    JournalPage j;
    // The store has to be done with its journal before rows are put into the file from outside.
    QVERIFY(j.written());
    const QString file = j.store->fileName();
    // The name is the byte 41 ("A") and then D0, which opens a two-byte UTF-8 character that has
    // no second byte. The table and the export show U+FFFD for it, the bytes EF BF BD. SQLite's
    // column types do not force a value into shape, so the class stays the text "<1>" and the
    // level stays 1.5.
    QCOMPARE(journalQuery(file, "insert into log values (CAST(x'41D0' AS TEXT), 3, 5, '<1>', 'Тревога', '" + r1
                                    + "', 1.5)"),
             QList<QStringList>());
    // SQLite accepts NULL in the columns of such a primary key, so a foreign journal can hold a
    // row like this one. Its NULLs must come out as empty cells.
    QCOMPARE(journalQuery(file, "insert into log values (NULL, NULL, NULL, NULL, 'Норма', '" + r2 + "', NULL)"),
             QList<QStringList>());
    j.ui()->but->click();

    QTemporaryDir out;
    j.exportTo(out.filePath(name));
    QCOMPARE(j.boxes, QStringList());
    QCOMPARE(contentOf(out.filePath(name)), content);
}

namespace {

QByteArray escapedForHtml(const QByteArray &text)
{
    QByteArray escaped;
    // Going byte by byte is enough for UTF-8: the bytes of longer characters are all 80 or above
    // and cannot be taken for one of the five. Each input byte is looked at once, so the "&" of an
    // inserted entity is not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The export the table's rows make, as the table shows their cells.
QByteArray exportOfTheTable(QTableView *view, bool html)
{
    QByteArray content = html ? htmlHead : textHead;
    // shownRows() makes the table fetch everything it has, so this helper changes the table. The
    // expected content comes from the cells, which ties the export to what the user sees and not
    // to a second list of bytes.
    for (const QStringList &row : shownRows(view)) {
        if (html)
            content += "<tr>";
        // The separator follows each cell, the last included, as the text form wants it. In the
        // HTML form the cell is escaped after its conversion to UTF-8.
        for (const QString &cell : row)
            content += html ? "<td>" + escapedForHtml(cell.toUtf8()) + "</td>" : cell.toUtf8() + "\t\t|\t\t";
        content += html ? "</tr>\n" : "\r\n";
    }
    return content + (html ? htmlTail : QByteArray());
}

} // namespace

void tst_LogWidget::exportWritesWhatTheTableShows_data()
{
    QTest::addColumn<QString>("value"); // SQL of the name and the signal
    QTest::addColumn<bool>("html");

    // Texts of a file written elsewhere, whose bytes are no UTF-8 or are
    // read otherwise by SQLite than by Qt.
    QTest::newRow("stray continuation byte") << "CAST(x'418042' AS TEXT)" << false;
    // C0 80 spells the character zero in two bytes where one would do. UTF-8 forbids such long
    // spellings, and decoders differ in how many replacement characters they put in their place.
    QTest::newRow("overlong zero") << "CAST(x'41C08042' AS TEXT)" << false;
    QTest::newRow("surrogate") << "CAST(x'41EDA08042' AS TEXT)" << false;
    // F4 90 80 80 would be U+110000, one past the last character there is. The row with U+10FFFF
    // further down is its valid neighbour.
    QTest::newRow("past U+10FFFF") << "CAST(x'41F490808042' AS TEXT)" << false;
    // E2 announces three bytes and only two are there, so the text ends inside a character.
    QTest::newRow("character cut at the end") << "CAST(x'41E282' AS TEXT)" << false;
    QTest::newRow("U+FFFF") << "CAST(x'41EFBFBF42' AS TEXT)" << false;
    QTest::newRow("U+FFFE") << "CAST(x'EFBFBE' AS TEXT)" << false;
    QTest::newRow("byte order mark") << "CAST(x'EFBBBF41' AS TEXT)" << false;
    QTest::newRow("zero byte inside") << "CAST(x'410042' AS TEXT)" << false;
    QTest::newRow("Windows-1251") << "CAST(x'C4E0F2F7E8EA' AS TEXT)" << false;
    // HTML adds a second step: the replaced byte and the escaped markup have to come out right
    // together, without one disturbing the other.
    QTest::newRow("markup around a stray byte") << "CAST(x'3C803E26' AS TEXT)" << true;
    // Read alike: written as they are.
    QTest::newRow("Cyrillic and U+10FFFF") << "CAST(x'D094F48FBFBF' AS TEXT)" << false;
    // Not texts at all.
    QTest::newRow("bytes stored as a BLOB") << "x'41804200E282'" << false;
    QTest::newRow("BLOB in HTML") << "x'3C803E'" << true;
    QTest::newRow("a number with a fraction") << "1e20" << false;
    QTest::newRow("a whole number") << "-17" << true;
}

void tst_LogWidget::exportWritesWhatTheTableShows()
{
    QFETCH(QString, value);
    QFETCH(bool, html);
    JournalPage j;
    QVERIFY(j.written());
    const QString file = j.store->fileName();
    // The same value is used as the name and as the signal, and in the next row as the time, so it
    // passes through three columns of the export.
    QCOMPARE(journalQuery(file, "insert into log values (" + value + ", 3, 5, 1, " + value + ", '" + r1 + "', 150)"),
             QList<QStringList>());
    // A time written elsewhere, too.
    QCOMPARE(journalQuery(file, "insert into log values ('Реле', 4, 6, 2, 'Норма', " + value + ", NULL)"),
             QList<QStringList>());
    // An ordinary row from the writer itself goes in next to the foreign ones, so that odd and
    // normal rows are exported in one run.
    j.add("Извещатель ИК", 3, 5, 1, "Тревога", r2, 150);
    QVERIFY(j.written());
    j.ui()->but->click();
    // All three rows must be on show. If a foreign value made a row drop out of the table, the
    // comparison below would pass without having tested it.
    QCOMPARE(shownRows(j.view()).size(), 3);

    QTemporaryDir out;
    const QString name = html ? QStringLiteral("a.html") : QStringLiteral("a.txt");
    j.exportTo(out.filePath(name));
    QCOMPARE(j.boxes, QStringList());
    QCOMPARE(contentOf(out.filePath(name)), exportOfTheTable(j.view(), html));
}

void tst_LogWidget::exportOfAJournalInUtf16_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::newRow("little-endian") << "UTF-16le";
    QTest::newRow("big-endian") << "UTF-16be";
}

void tst_LogWidget::exportOfAJournalInUtf16()
{
    QFETCH(QString, encoding);
    // A journal made by another program that keeps its texts in UTF-16.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("utf16.db"));
    {
        // The inner block ends the life of db and query before removeDatabase() is called below.
        // Qt warns about a connection that is removed while still in use, and its queries stop
        // working.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("utf16"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery query(db);
        // SQLite fixes the encoding when the database is created and ignores a later change, so
        // this has to run before the table is made.
        QVERIFY(query.exec("PRAGMA encoding = '" + encoding + "'"));
        QVERIFY(query.exec(QStringLiteral("create table log (name varchar(50), netAddr int, channel int, class int, "
                                          "signal varchar(50), time DATETIME, level int, "
                                          "PRIMARY KEY(netAddr, channel, signal, time))")));
        QVERIFY(query.exec("insert into log values ('Датчик <1>', 3, 5, 1, 'Тревога', '" + r1 + "', 150)"));
        // The name is stored as a BLOB. The file's encoding applies to texts only, so these bytes
        // are not in UTF-16 like the rest of the row's texts.
        QVERIFY(query.exec("insert into log values (x'418042', 4, 6, 2, 'Норма', '" + r2 + "', NULL)"));
        QVERIFY(query.exec(QStringLiteral("PRAGMA encoding")) && query.next());
        QCOMPARE(query.value(0).toString(), encoding);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("utf16"));

    JournalPage j(file);
    QVERIFY(j.written());
    j.ui()->but->click();
    QCOMPARE(shownRows(j.view()).size(), 2);
    QCOMPARE(shownRows(j.view()).first().first(), QStringLiteral("Датчик <1>"));
    QTemporaryDir out;
    // Both forms are exported from the same loaded table. Building the expected content fetches
    // rows but does not change which rows the table shows.
    for (const bool html : {false, true}) {
        const QString name = html ? QStringLiteral("a.html") : QStringLiteral("a.txt");
        j.exportTo(out.filePath(name));
        QCOMPARE(contentOf(out.filePath(name)), exportOfTheTable(j.view(), html));
    }
    QCOMPARE(j.boxes, QStringList());
}

void tst_LogWidget::exportNameChoosesTheForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("form"); // "text", "html" or "" for refused

    QTest::newRow("txt") << "a.txt" << "text";
    QTest::newRow("txt in capitals") << "Журнал.TXT" << "text";
    QTest::newRow("html") << "a.html" << "html";
    QTest::newRow("html in mixed case") << "a.HtMl" << "html";
    QTest::newRow("doc") << "a.doc" << "";
    QTest::newRow("no suffix") << "журнал" << "";
    QTest::newRow("htm") << "a.htm" << "";
    // Only the last suffix decides, and here that is "doc". The two names after this one end in
    // the right letters but have no dot, so they have no suffix at all.
    QTest::newRow("txt before another suffix") << "a.txt.doc" << "";
    QTest::newRow("txt without its dot") << "журналtxt" << "";
    QTest::newRow("html without its dot") << "a_html" << "";
}

void tst_LogWidget::exportNameChoosesTheForm()
{
    QFETCH(QString, name);
    QFETCH(QString, form);
    JournalPage j;
    j.add("Извещатель ИК", 3, 5, 1, "Тревога", r1, 150);
    QVERIFY(j.written());
    j.ui()->but->click();
    QTemporaryDir out;
    const QString path = out.filePath(name);
    // The old file serves both outcomes: a refused name must leave it as it was, an accepted one
    // must replace it from the first byte.
    writeFile(path, "the old file\n");

    QString title;
    QStringList filters;
    j.exportTo(path, &title, &filters);
    QCOMPARE(title, QStringLiteral("Export"));
    QCOMPARE(filters.size(), 2);
    // Blanks around a filter's text are let through, but the order of the two filters is fixed.
    QVERIFY2(filters.at(0).trimmed() == "html file *.html", qPrintable(filters.at(0)));
    QVERIFY2(filters.at(1).trimmed() == "text file *.txt", qPrintable(filters.at(1)));

    const QByteArray content = contentOf(path);
    if (form.isEmpty()) {
        QCOMPARE(j.boxes, QStringList{"Ошибка|Данный тип файлов не поддерживается!|critical"});
        QCOMPARE(content, QByteArray("the old file\n"));
        // The refusal must come before a file is created: the folder still holds the old file and
        // nothing else.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList{name});
        return;
    }
    QCOMPARE(j.boxes, QStringList());
    QVERIFY2(content.startsWith(form == "text" ? textHead : htmlHead), content.constData());
    QVERIFY(content.contains("Извещатель ИК"));
}

void tst_LogWidget::exportWithNothingLoadedWritesTheHead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << "a.txt" << textHead;
    QTest::newRow("html") << "a.html" << htmlHead + htmlTail;
}

void tst_LogWidget::exportWithNothingLoadedWritesTheHead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    JournalPage j;
    // The journal has rows, but the export is about the table, and nothing has been loaded into it
    // yet. Only the head is written, and in HTML the tail as well.
    j.addFixture();
    QVERIFY(j.written());
    QTemporaryDir out;
    j.exportTo(out.filePath(name));
    QCOMPARE(contentOf(out.filePath(name)), content);

    // Nor after the table was closed.
    j.ui()->but->click();
    // Closing the table brings the export back to the state before the first load: the rows loaded
    // a line earlier must not be remembered.
    j.ui()->close->click();
    j.exportTo(out.filePath(name));
    QCOMPARE(j.boxes, QStringList());
    QCOMPARE(contentOf(out.filePath(name)), content);
}

void tst_LogWidget::exportWritesRowsTheTableHasNotFetched()
{
    JournalPage j;
    const QDateTime start = at("2024-03-01 00:00:00");
    // The rows are one second apart, which keeps them distinct even where channel and signal
    // repeat.
    const int rows = 1000;
    for (int i = 0; i < rows; ++i)
        j.store->addRecord("Извещатель ИК", 3, 1 + i % 64, 1, "Тревога", start.addSecs(i), 100 + i % 100);
    QVERIFY(j.written());
    j.ui()->but->click();
    // The rest of the rows come as the user scrolls.
    QAbstractItemModel *model = j.view()->model();
    QVERIFY(model);
    const int fetched = model->rowCount();
    // The test only means something if the table holds part of the rows at this point. Should the
    // model fetch all 1000 at once, this check fails instead of letting the test pass idly.
    QVERIFY2(fetched > 0 && fetched < rows, qPrintable(QString::number(fetched)));
    QVERIFY(model->canFetchMore(QModelIndex()));

    QTemporaryDir out;
    j.exportTo(out.filePath("all.txt"));
    QCOMPARE(j.boxes, QStringList());
    const QList<QByteArray> lines = contentOf(out.filePath("all.txt")).split('\n');
    // Splitting at LF gives one part more than there are line ends: 1 head and 1000 rows make 1001
    // ends and 1002 parts, the last of them empty. Each line keeps its CR, which the expected
    // texts below include.
    QCOMPARE(lines.size(), rows + 2); // the head, the rows, and nothing after the last CR LF
    QCOMPARE(lines.at(1), QByteArray("Извещатель ИК\t\t|\t\t3\t\t|\t\t1\t\t|\t\t1\t\t|\t\tТревога\t\t|\t\t"
                                     "2024-03-01 00:00:00\t\t|\t\t100\t\t|\t\t\r"));
    // The last row is i = 999. Its channel is 1 + 999 % 64 = 1 + 39 = 40, its level 100 + 99 =
    // 199, and 999 seconds after midnight is 00:16:39.
    QCOMPARE(lines.at(rows), QByteArray("Извещатель ИК\t\t|\t\t3\t\t|\t\t40\t\t|\t\t1\t\t|\t\tТревога\t\t|\t\t"
                                        "2024-03-01 00:16:39\t\t|\t\t199\t\t|\t\t\r"));
    // The export did not fill the table.
    QCOMPARE(model->rowCount(), fetched);

    // A filter chosen since the load is not the shown rows' filter.
    QVERIFY(j.choose({"checkBox_ch", "comboBox_ch=7"}));
    j.exportTo(out.filePath("all.txt"));
    // Still the head and 1000 rows. Had the export used the channel chosen after the load, only
    // the rows of channel 7 would be left.
    QCOMPARE(contentOf(out.filePath("all.txt")).count('\n'), rows + 1);
}

void tst_LogWidget::failedExportKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("folder not writable") << "folder";
    QTest::newRow("disk fills during the export") << "disk";
    QTest::newRow("journal that failed to open") << "journal";
    QTest::newRow("journal moved away after the load") << "moved";
}

void tst_LogWidget::failedExportKeepsTheOldFile()
{
    QFETCH(QString, fault);
    QTemporaryDir journalDir;
    const QString notes = journalDir.filePath("notes.db");
    writeFile(notes, "these are notes, not a journal\n");
    JournalPage j(fault == "journal" ? notes : QString());
    // Drops the box that the unreadable journal showed on opening, so that the single box expected
    // below is the export's own.
    j.boxes.clear();
    // The number of rows the journal must still hold at the end: 9, or 5009 in the "disk" case. A
    // failed export may not cost the journal a row.
    int journalRows = 0;
    if (fault != "journal") {
        j.addFixture();
        journalRows = 9;
    }
    if (fault == "disk") {
        // Enough for the disk to fill in the middle of the rows, not only
        // at the end: the rows go out some thousands at a time.
        const int more = 5000;
        for (int i = 0; i < more; ++i)
            j.store->addRecord("Извещатель ИК", 3, 2, 1, "Тревога", at("2024-04-01 00:00:00").addSecs(i));
        journalRows += more;
    }
    QVERIFY(j.written());
    // Shows noise as well, so the load keeps all the rows of the fixture.
    j.ui()->chckBx_Noize->click();
    j.ui()->but->click();

    QTemporaryDir out;
    const QString path = out.filePath("журнал.html");
    const QByteArray old = "<html>the export of last week, 3 rows</html>\n";
    writeFile(path, old);
    // Kept so that the folder can be made writable again; the temporary folder could not be
    // cleaned up otherwise.
    const QFile::Permissions folder = QFile::permissions(out.path());
    {
        // The faults last for this block only. They must be over before the checks read files and
        // query the journal, and the destructors see to that even when a check inside the block
        // returns early.
        std::unique_ptr<AsOrdinaryUser> ordinary;
        std::unique_ptr<FileSizeLimit> diskFull;
        if (fault == "folder") {
            // Root may write to a folder whatever its mode says, so the fault would not take
            // effect until that right is given up. Where this is not possible the case is skipped,
            // not failed.
            ordinary = std::make_unique<AsOrdinaryUser>();
            if (!ordinary->ok())
                QSKIP("root could not give up overriding file modes");
            // Without the right to write to the folder no file can be created or renamed in it,
            // though it can still be listed and the old file read.
            QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::ExeOwner);
        } else if (fault == "disk") {
            // Stands in for a full disk: writing past the limit fails, while the rows are already
            // on their way out.
            diskFull = std::make_unique<FileSizeLimit>();
            QVERIFY(diskFull->ok());
        } else if (fault == "moved") {
            // The export reads the file afresh, and there is none.
            QVERIFY(QFile::rename(j.store->fileName(), j.store->fileName() + ".away"));
        }
        j.exportTo(path);
        // Done for each fault, not just "folder", as setting the saved permissions again changes
        // nothing. It runs before the first check after the export, so a failure cannot leave the
        // folder locked.
        QFile::setPermissions(out.path(), folder);
        if (fault == "moved")
            QVERIFY(QFile::rename(j.store->fileName() + ".away", j.store->fileName()));
    }
    QCOMPARE(j.boxes.size(), 1);
    QCOMPARE(j.boxes.first(), QStringLiteral("Ошибка|Ошибка сохранения в указанный файл|critical"));
    // The same box is expected for all four faults, and the old export must be intact byte for
    // byte. A new export may therefore take its place only once it is complete.
    QCOMPARE(contentOf(path), old);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"журнал.html"});
    if (fault == "journal")
        QCOMPARE(contentOf(notes), QByteArray("these are notes, not a journal\n"));
    else
        QCOMPARE(journalQuery(j.store->fileName(), "select count(*) from log"),
                 QList<QStringList>{{QString::number(journalRows)}});
}

void tst_LogWidget::exportOntoTheJournalIsRefused_data()
{
    QTest::addColumn<QString>("journalName"); // in the journal's folder
    QTest::addColumn<QString>("target");      // in the export folder; "@" stands for the journal's folder
    QTest::addColumn<QString>("link");        // what target is made a link to; empty: no link

    // Each target ends in .txt or .html in some case, so the name is accepted as an export and the
    // refusal can only come from what the path leads to. The first journal even has such a name
    // itself.
    QTest::newRow("the journal itself") << "журнал.txt" << "@/журнал.txt" << "";
    QTest::newRow("a link to the journal") << "Base.db" << "ссылка.txt" << "@/Base.db";
    QTest::newRow("a link to its -wal") << "Base.db" << "wal.html" << "@/Base.db-wal";
    QTest::newRow("a link to its -shm") << "Base.db" << "shm.TXT" << "@/Base.db-shm";
    QTest::newRow("the journal through a linked folder") << "журнал.html" << "папка/журнал.html" << "";
}

void tst_LogWidget::exportOntoTheJournalIsRefused()
{
    QFETCH(QString, journalName);
    QFETCH(QString, target);
    QFETCH(QString, link);
    QTemporaryDir journalDir;
    const QString journalFile = journalDir.filePath(journalName);
    JournalPage j(journalFile);
    QCOMPARE(j.boxes, QStringList());
    j.addFixture();
    QVERIFY(j.written());
    // Both side files must exist, otherwise the links to them would point nowhere and the cases
    // would test something else.
    QVERIFY(QFile::exists(journalFile + "-wal") && QFile::exists(journalFile + "-shm"));
    // Watches from here on for rows the store could not write, so that damage done by the export
    // attempt is seen when the last row is added.
    QSignalSpy failures(j.store.get(), &log_db::writeFailed);
    j.ui()->chckBx_Noize->click();
    j.ui()->but->click();

    QTemporaryDir out;
    // The linked folder is made in each case but used only by the last one, where the path to the
    // journal is spelled differently from the store's own.
    QVERIFY(QFile::link(journalDir.path(), out.filePath("папка")));
    QString path = target;
    // "@/журнал.txt" turns into an absolute path in the journal's folder and is used as it is. A
    // target without "@" stays relative and is placed in the export folder.
    path.replace(QLatin1Char('@'), journalDir.path());
    if (!path.startsWith(QLatin1Char('/')))
        path = out.filePath(path);
    if (!link.isEmpty()) {
        // Works on a copy, because replace() changes the string it is called on and link is const.
        QVERIFY(QFile::link(QString(link).replace(QLatin1Char('@'), journalDir.path()), path));
    }

    QString informative;
    // The steps are written out here instead of using exportTo(), because the informative text of
    // the box is needed as well.
    ModalDriver driver;
    driver.then(chooseFile(path));
    driver.then([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        j.boxes << box->windowTitle() + QLatin1Char('|') + box->text() + QLatin1Char('|')
                + (box->icon() == QMessageBox::Critical ? "critical" : "other icon");
        informative = box->informativeText();
        box->buttons().value(0)->click();
        return true;
    });
    j.ui()->pushButton->click();
    // Both steps must have been used, the file dialog and the box; otherwise the texts compared
    // below would be those of a refusal that was not shown.
    QVERIFY(driver.finished());

    QCOMPARE(j.boxes, QStringList{"Ошибка|Ошибка сохранения в указанный файл|critical"});
    // The message names the path as the user chose it, link or linked folder included, and then
    // the journal file it leads to.
    QCOMPARE(informative, QDir::toNativeSeparators(path) + "\nэто файл журнала событий, который сейчас ведётся: "
                              + QDir::toNativeSeparators(journalFile));
    // Nothing was written: the journal is whole and goes on taking rows,
    // the link is still a link, and no export lies beside it.
    if (!link.isEmpty())
        QVERIFY(QFileInfo(path).isSymLink());
    // Files does not list the link to the folder, and System adds links whose target is missing.
    // What remains is the link under test, or nothing in the cases without one.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             link.isEmpty() ? QStringList() : QStringList{QFileInfo(path).fileName()});
    // The listing is sorted by name, which puts -shm before -wal. A further entry would be a
    // leftover of the export.
    QCOMPARE(QDir(journalDir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({journalName, journalName + "-shm", journalName + "-wal"}));
    j.add("Реле", 8, 5, 2, "Вскрыт", "2024-03-03 10:00:00");
    QVERIFY(j.written());
    // The spy is read only after written(), when the new row has been dealt with. integrity_check
    // then answers "ok" for a sound file, and the count is the nine rows of the fixture plus this
    // one.
    QCOMPARE(failures.size(), 0);
    QCOMPARE(journalQuery(journalFile, "PRAGMA integrity_check"), QList<QStringList>{{"ok"}});
    QCOMPARE(journalQuery(journalFile, "select count(*) from log"), QList<QStringList>{{"10"}});
}

// With Qt Widgets included, this macro creates a QApplication, which the page and its dialogs
// need, and then runs the slots of the class.
QTEST_MAIN(tst_LogWidget)
#include "tst_logwidget.moc"
