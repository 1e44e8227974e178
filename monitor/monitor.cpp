#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "devices/my_table.h"
#include "devices/tablecells.h"
#include "journal/log_db.h"
#include "link/linksettings.h"
#include "tools/tabplace.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

namespace {

struct Header {
    int column;
    const char *text;
    const char *toolTip;
};

// Columns 0 to 8 of the system-device and class tables.
const Header kDeviceHeaders[] = {
    {0, "Авария", nullptr},
    {1, "Тревога", nullptr},
    {2, "Вскрытие", nullptr},
    {3, "ОП", "Неисправность ОП"},
    {4, "РП", "Неисправность РП"},
    {5, "Неиспр.", "Неисправность"},
    {6, "ИО", "Индикация опознавания"},
    {7, "Уровень\nсигнала", nullptr},
    {8, "Имя", nullptr},
};

const Header kInterfaceHeaders[] = {
    {0, "Авария", nullptr},
    {1, "Тревога", nullptr},
    {2, "Вскрытие", nullptr},
    {3, "ОП", "Неисправность ОП"},
    {6, "ИО", "Индикация опознавания"},
    {7, "Уровень\nсигнала", nullptr},
    {8, "Имя", nullptr},
    {9, "Нажатая\nкнопка", nullptr},
};

const Header kAllDevicesHeaders[] = {
    {0, "Имя", nullptr},
    {1, "Класс\nустройства", nullptr},
    {2, "Канал", nullptr},
    {3, "Авария", nullptr},
    {4, "Тревога", nullptr},
    {5, "Вскрытие", nullptr},
    {6, "ОП", "Неисправность ОП"},
    {7, "РП", "Неисправность РП"},
    {8, "Неиспр.", "Неисправность"},
    {9, "ИО", "Индикация опознавания"},
    {10, "Уровень\nсигнала", nullptr},
};

template <size_t N>
void setHeaders(QStandardItemModel *model, const Header (&headers)[N])
{
    for (const Header &h : headers) {
        model->setHeaderData(h.column, Qt::Horizontal, Monitor::tr(h.text), Qt::DisplayRole);
        if (h.toolTip)
            model->setHeaderData(h.column, Qt::Horizontal, Monitor::tr(h.toolTip), Qt::ToolTipRole);
    }
}

} // namespace

Monitor::Monitor(QString, QWidget *parent, QObject *mainWindow)
    : QWidget(parent)
    , ui(new Ui::Monitor)
{
    stateModels[0].setColumnCount(9);
    stateModels[0].setRowCount(120);
    for (int k = 1; k <= 4; ++k) {
        stateModels[k].setColumnCount(10);
        stateModels[k].setRowCount(120);
    }
    stateModels[5].setColumnCount(11);
    stateModels[5].setRowCount(124);

    s_global_addr = 1;
    ui->setupUi(this);

    connect(this, &Monitor::signal_event, &waitLoop, &QEventLoop::quit);
    connect(this, &Monitor::signal_initDevParams, this, &Monitor::slot_initDevParams);
    connect(ui->ButtonDropAlarm, &QPushButton::clicked, this, &Monitor::refreshAlarms);
    connect(ui->checkAlarm, &QCheckBox::clicked, this, &Monitor::slot_checkAlarm);
    alarmMemory = ui->checkAlarm->isChecked();

    setStateHeaders();
    // The tables, built when the page is first shown, take this place in
    // the Tab key's order, as they did when they were built here.
    stateViewsTabPlace = TabPlace::last(this);

    ui->checkBox_TimerOn->setChecked(false);

    pollTimer = new QTimer(this);
    answerTimer = new QTimer(this);
    surveyTimer = new QTimer(this);
    settingsTimer = new QTimer(this);
    guardTimer = new QTimer(this);
    waitBound = new QTimer(this);
    waitBound->setSingleShot(true);
    connect(waitBound, &QTimer::timeout, &waitLoop, &QEventLoop::quit);
    // One time-out per request: the timer is armed again by the next echo.
    answerTimer->setSingleShot(true);
    guardTimer->setSingleShot(true);
    connect(guardTimer, &QTimer::timeout, this, &Monitor::endLateAnswerGuard);
    connect(pollTimer, &QTimer::timeout, this, &Monitor::slot_onTimer);
    connect(answerTimer, &QTimer::timeout, this, &Monitor::slot_onTimeout);
    connect(surveyTimer, &QTimer::timeout, this, &Monitor::slot_onTimerSignal);
    surveyTimer->setInterval(surveyFirstDelayMs);
    connect(settingsTimer, &QTimer::timeout, this, &Monitor::slot_settingsOnTimer);
    // The form names these two slots; its connection by name is off because
    // on_Data_Receiver looks like such a slot and names no widget.
    connect(ui->checkBox_TimerOn, &QCheckBox::toggled, this, &Monitor::on_checkBox_TimerOn_toggled);
    // The polling box is unticked and ticked again around a bind run, a
    // table reload and by the user. A box in no group looks at every button
    // under its parent each time it is unticked, to see whether it is the
    // checked one of an exclusive set: on this page of hundreds of widgets
    // that cost a tenth of the window's time for a poll. A group of its
    // own, not exclusive, answers at once and changes nothing else.
    auto *pollingBoxGroup = new QButtonGroup(this);
    pollingBoxGroup->setExclusive(false);
    pollingBoxGroup->addButton(ui->checkBox_TimerOn);
    connect(ui->pushButton_ClrList, &QPushButton::clicked, this, &Monitor::on_pushButton_ClrList_clicked);

    // The main window is known here only as an object: its frames are
    // taken by signature, so the monitor needs no main-window header.
    if (mainWindow)
        connect(mainWindow, SIGNAL(signal_RecivePacket(QByteArray)), this, SLOT(on_Data_Receiver(QByteArray)));
    for (int k = 0; k <= 4; ++k)
        connect(&stateModels[k], &QStandardItemModel::dataChanged, this, &Monitor::set_common_table_params);
    connect(ui->pushButton, &QPushButton::clicked, this, &Monitor::sss);
    // Once: a connection made again at every build would call the slot once
    // more per build for every change.
    connect(&deviceTree, &DragDropModel::dataChanged, this, &Monitor::moveIntree);

    // The event view follows the newest event unless the user has scrolled
    // up to read an older one. The text is laid out later than it is
    // added, so the view keeps to the end as its range grows.
    ui->textEdit_msg->installEventFilter(this);
    eventViewTimer = new QTimer(this);
    eventViewTimer->setSingleShot(true);
    eventViewTimer->setInterval(eventViewPeriodMs);
    connect(eventViewTimer, &QTimer::timeout, this, [this] {
        // What came meanwhile goes in now, and starts another such moment.
        if (eventViewBatch == 0 && ui->textEdit_msg->isVisible() && !hiddenEvents.isEmpty()) {
            showHiddenEvents();
            eventViewTimer->start();
        }
    });
    QScrollBar *bar = ui->textEdit_msg->verticalScrollBar();
    // A background of its own: the bar moves with every batch of events,
    // and a bar that paints on its parents' background had the main
    // window, the tabs and the monitor painted under it each time.
    bar->setAutoFillBackground(true);
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { followEvents = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followEvents)
            bar->setValue(maximum);
    });

    appendTextLog(QStringLiteral("\n------Start program-------\n") + timeBlockLine());
}

Monitor::~Monitor()
{
    // The journal goes with the monitor so its database connections are
    // closed before Qt's SQL plugin is unloaded.
    closeEventLog();
    // Leaving a waiting exchange: its loop must not outlive the monitor.
    if (waitLoop.isRunning())
        waitLoop.exit(1);
    delete ui;
}

void Monitor::setStateHeaders()
{
    // System devices.
    setHeaders(&stateModels[0], kDeviceHeaders);
    // Classes 1, 2 and 4 share the layout; each has its own details.
    for (int k : {1, 2, 4}) {
        setHeaders(&stateModels[k], kDeviceHeaders);
        stateModels[k].setHeaderData(9, Qt::Horizontal, tr("Данные"), Qt::DisplayRole);
    }
    stateModels[2].setHeaderData(5, Qt::Horizontal, tr("Неисправность дополнительного питания"), Qt::ToolTipRole);
    stateModels[2].setHeaderData(7, Qt::Horizontal,
                                 tr("Signal level") + tr("\n Средний уровень по каналам: ")
                                     + QString::number(meanLevels[2]),
                                 Qt::ToolTipRole);
    // Interface devices.
    setHeaders(&stateModels[3], kInterfaceHeaders);
    // All devices.
    setHeaders(&stateModels[5], kAllDevicesHeaders);
}

void Monitor::buildView(int index, QWidget *page, int spacing)
{
    QStandardItemModel *model = &stateModels[index];
    auto *view = new My_table(model->rowCount(), model->columnCount(), model, false, true, false, false, nullptr);
    // The state tables show what the gateway reports: nothing typed there
    // may pass for it.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setRepaintPeriod(stateRepaintMs);
    stateViews[index] = view;
    auto *layout = new QGridLayout(page);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addWidget(view);
    TabPlace::putAfter(stateViewsTabPlace, view);
    stateViewsTabPlace = view;
    // Added to a page in sight, the view would be shown only after the
    // page's paint, on the next pass of the event loop.
    if (page->isVisible())
        view->show();
}

void Monitor::buildStateViews()
{
    if (stateViews[0])
        return;
    QWidget *pages[6] = {ui->tab_0, ui->tab_1, ui->tab_2, ui->tab_3, ui->tab_4, ui->tab_5};

    buildView(0, pages[0], -1);
    stateViews[0]->setColumnHidden(5, true);
    for (int k : {1, 2, 4})
        buildView(k, pages[k], (k == 1 || k == 2) ? 30 : -1);
    stateViews[4]->setColumnHidden(5, true);
    buildView(3, pages[3], -1);
    stateViews[3]->setColumnHidden(4, true);
    stateViews[3]->setColumnHidden(5, true);
    buildView(5, pages[5], -1);

    for (int k = 0; k <= 4; ++k) {
        for (int c = 0; c < stateModels[k].columnCount(); ++c)
            stateViews[k]->setColumnWidth(c, 50);
        stateViews[k]->setColumnWidth(2, 60);
        stateViews[k]->setColumnWidth(7, 140);
    }
    for (int c = 0; c < 11; ++c)
        stateViews[5]->setColumnWidth(c, 40);
    stateViews[5]->setColumnWidth(0, 75);
    stateViews[5]->setColumnWidth(2, 65);
    stateViews[5]->setColumnWidth(4, 95);

    connect(stateViews[1], &My_table::drawGraph, this, &Monitor::drawSignalGraph1);
    connect(stateViews[2], &My_table::drawGraph, this, &Monitor::drawSignalGraph2);
    connect(stateViews[4], &My_table::drawGraph, this, &Monitor::drawSignalGraph4);
}

My_table *Monitor::stateView(int index)
{
    buildStateViews();
    return stateViews[index];
}

void Monitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Before the page's first paint.
    buildStateViews();
}

void Monitor::clearRow(int row, int columnCount, QStandardItemModel *model)
{
    for (int c = 0; c < columnCount; ++c)
        TableCells::clearCell(model, row, c);
}

void Monitor::paintAlarmCell(QStandardItemModel *model, int row, int column, bool on)
{
    TableCells::setBackground(model, row, column, on ? QColor(Qt::red) : QColor(Qt::white));
}

QString Monitor::translated(const char *text, const char *prefix) const
{
    if (!text)
        return QString();
    const std::pair<const void *, const void *> key(prefix, text);
    const auto kept = translations.constFind(key);
    if (kept != translations.cend())
        return *kept;
    const QString made = prefix ? tr(prefix) + tr(text) : tr(text);
    translations.insert(key, made);
    return made;
}

QString Monitor::timeBlockLine() const
{
    const QDateTime now = eventClock.now();
    return now.toString(QStringLiteral("dd.MM.yy")) + QStringLiteral("  ")
           + now.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("r>\n");
}

// Built by later parts of the monitor.
void Monitor::procserialDataReceive() {}
void Monitor::moveIntree(QModelIndex, QModelIndex) {}
