#include "devices/sensorsbind.h"

#include "devices/delegate.h"
#include "devices/devicechannels.h"
#include "devices/deviceclass.h"
#include "devices/my_table.h"
#include "devices/sensors.h"
#include "devices/tablecells.h"
#include "monitor/monitor.h"
#include "tools/tabplace.h"

#include "ui_sensorsbind.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>

namespace {

struct ViewFlags {
    bool deviceMenu;
    bool releaseBindEntry;
    bool editOnPress;
    bool systemMenu;
};

// Index = table (device class, 5 the common table).
const ViewFlags viewFlags[ConfigColumns::TableCount] = {
    {false, true, true, true},    // system devices: coordinator menu
    {true, true, true, false},    // detectors and sensors
    {true, true, true, false},    // actuators
    {true, false, false, false},  // interface devices
    {true, true, true, false},    // analog devices
    {false, false, false, false}, // common table: read-only, no menu
};

// The order the views were built in with the page, which the Tab key
// follows.
const int kViewOrder[] = {DeviceClass::Sensor, DeviceClass::Actuator, DeviceClass::Interface,
                          DeviceClass::System, DeviceClass::Analog, ConfigColumns::CommonTable};

} // namespace

SensorsBind::SensorsBind(Monitor *monitor, QWidget *parent, const QStringList &periodTexts,
                         const NetDefaults &defaults)
    : QFrame(parent)
    , ui(new Ui::SensorsBind)
    , monitor(monitor)
{
    ui->setupUi(this);
    setMouseTracking(true);
    ui->tabWidget->setMouseTracking(true);
    this->periodTexts = periodTexts;

    for (int t = 0; t < ConfigColumns::TableCount; ++t) {
        tableModels[t].setColumnCount(ConfigColumns::columnCount(t));
        tableModels[t].setRowCount(ConfigColumns::RowCount);
        tableChannels[t] = new DeviceChannels(&tableModels[t], ConfigColumns::RowCount, this);
    }

    // Before the bind panel exists: it fills its type choice for this class.
    currentDeviceClass = ui->tabWidget->currentIndex();

    for (int t = 0; t < ConfigColumns::TableCount; ++t) {
        setTableHeaders(t);
        // The view comes with the first showing of its tab.
        tablePage(t)->installEventFilter(this);
    }
    // The views, built later, take this place in the Tab key's order, as
    // they did when they were built here.
    viewsTabPlace = TabPlace::last(this);

    m_bindPanel = new sensors(monitor, ui->tabWidget->currentIndex(), this, periodTexts, defaults);
    auto *panelLayout = new QHBoxLayout;
    panelLayout->setSpacing(4);
    panelLayout->addWidget(m_bindPanel);
    ui->gridLayout->addLayout(panelLayout, 4, 0);
    m_bindPanel->selectPeriod(defaults.ps, defaults.ns);

    ui->pushButton->setEnabled(false);
    ui->pushButton_2->setEnabled(false);
    ui->pushButton_3->hide();
    ui->setForAllButton->hide();

    connect(this, &SensorsBind::signal_RecivePacket, m_bindPanel, &sensors::signal_RecivePacket);
    connect(this, &SensorsBind::signal_RecivePacket, this, &SensorsBind::Receive_Data);
    connect(m_bindPanel, &sensors::on_connected0, this, &SensorsBind::on_Data_Receiver0);
    connect(m_bindPanel, &sensors::on_connected1, this, &SensorsBind::on_Data_Receiver1);
    connect(m_bindPanel, &sensors::on_connected2, this, &SensorsBind::on_Data_Receiver2);
    connect(m_bindPanel, &sensors::on_connected3, this, &SensorsBind::on_Data_Receiver3);
    connect(m_bindPanel, &sensors::on_connected4, this, &SensorsBind::on_Data_Receiver4);
    // In this order: the panel's button signal shows "Режим конфигурирования",
    // tabOpen hides it again.
    connect(ui->tabWidget, &QTabWidget::currentChanged, m_bindPanel, &sensors::tab_open);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SensorsBind::tabOpen);
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &SensorsBind::sensVisiblesChangeSlot);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &SensorsBind::activeConfModeVexil);
    connect(ui->pushButton, &QPushButton::clicked, this, &SensorsBind::slot_startSetting);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &SensorsBind::slot_cancelSetting);
    connect(ui->pshBt_clrStack, &QPushButton::clicked, this, &SensorsBind::clrCommStack);
    connect(m_bindPanel, &sensors::signalHideBtn, this, &SensorsBind::hideBtns);
    // Made once: a bind put off while the line was busy is pressed again
    // after the monitor's next poll.
    if (monitor)
        connect(m_bindPanel, &sensors::signal_repeatBind, monitor, &Monitor::slot_repeatBind);

    if (monitor) {
        connect(&tableModels[ConfigColumns::CommonTable], &QStandardItemModel::dataChanged, monitor,
                &Monitor::set_common_table);
        connect(ui->pushButton_treeLoad, &QPushButton::clicked, monitor, &Monitor::loadTree);
        // Queued: the question, the box and the tree build wait for answers,
        // which must not happen inside the view's drop.
        connect(monitor->treeModel(), &DragDropModel::droppedDev, this, &SensorsBind::setParamCR,
                Qt::QueuedConnection);
        connect(monitor->treeModel(), &DragDropModel::dragRefused, this,
                [this](const QString &title, const QString &text) {
                    QMessageBox::critical(this, title, text, QMessageBox::Yes);
                }, Qt::QueuedConnection);
        monitor->setTreeView(ui->treeView);
    }
    ui->treeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->treeView->setDragEnabled(true);
    ui->treeView->setAcceptDrops(true);
    ui->treeView->setDropIndicatorShown(true);
    // A drop is a request to the network, not a move in the view: with a
    // move the view would take the dragged row out of the tree itself. The
    // model offers copy alone, so that no key held during the drag makes one.
    ui->treeView->setDefaultDropAction(Qt::CopyAction);

    ui->progressBar->setFormat(tr("%v sec"));
    ui->progressBar->hide();
    ui->label_prog->hide();
    ui->label->hide();
    ui->pshBt_clrStack->setEnabled(false);
}

SensorsBind::~SensorsBind()
{
    // The views go before the member models they show.
    for (My_table *&view : tableViews) {
        delete view;
        view = nullptr;
    }
    delete ui;
}

void SensorsBind::setTableHeaders(int table)
{
    QStandardItemModel &model = tableModels[table];
    const QVector<ConfigColumns::Column> columns = ConfigColumns::columns(table);
    for (int c = 0; c < columns.size(); ++c) {
        const ConfigColumns::Column &column = columns.at(c);
        model.setHeaderData(c, Qt::Horizontal, tr(column.header), Qt::DisplayRole);
        if (column.toolTip)
            model.setHeaderData(c, Qt::Horizontal, tr(column.toolTip), Qt::ToolTipRole);
    }
}

void SensorsBind::buildView(int table)
{
    QStandardItemModel &model = tableModels[table];
    const QVector<ConfigColumns::Column> columns = ConfigColumns::columns(table);
    const ViewFlags &f = viewFlags[table];
    auto *view = new My_table(ConfigColumns::RowCount, int(columns.size()), &model, f.deviceMenu,
                              f.releaseBindEntry, f.editOnPress, f.systemMenu, this);
    tableViews[table] = view;
    // No cell takes free text: the delegate opens an editor only on the
    // columns a device lets be set, each with the values it accepts.
    if (table == ConfigColumns::CommonTable) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        auto *delegate = new Delegate(periodTexts, nullptr, this);
        tableDelegates[table] = delegate;
        view->setItemDelegate(delegate);
        using Handler = void (SensorsBind::*)(QModelIndex, QString);
        static const Handler handlers[DeviceClass::Count] = {
            &SensorsBind::slot_delegate_changed0, &SensorsBind::slot_delegate_changed1,
            &SensorsBind::slot_delegate_changed2, &SensorsBind::slot_delegate_changed3,
            &SensorsBind::slot_delegate_changed4};
        connect(delegate, &Delegate::signal_changed, this, handlers[table]);
    }
    for (int c = 0; c < columns.size(); ++c) {
        view->setColumnWidth(c, columns.at(c).width);
        view->setColumnHidden(c, columns.at(c).hidden);
    }
    // In the Tab key's order the tables follow one another as they were
    // built with the page, whichever is built first.
    QWidget *after = viewsTabPlace;
    for (const int t : kViewOrder) {
        if (t == table)
            break;
        if (tableViews[t])
            after = tableViews[t];
    }
    TabPlace::putAfter(after, view);

    QWidget *page = tablePage(table);
    auto *layout = new QGridLayout(page);
    layout->addWidget(view, 0, 0);
    // Built while its page is being shown: in place and in sight for the
    // page's first paint.
    if (page->isVisible()) {
        view->show();
        layout->activate();
    }
}

bool SensorsBind::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        for (int t = 0; t < ConfigColumns::TableCount; ++t) {
            if (watched == tablePage(t) && !tableViews[t]) {
                buildView(t);
                watched->removeEventFilter(this);
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

QWidget *SensorsBind::tablePage(int table) const
{
    switch (table) {
    case DeviceClass::System:
        return ui->tab_0;
    case DeviceClass::Sensor:
        return ui->tab_1;
    case DeviceClass::Actuator:
        return ui->tab_2;
    case DeviceClass::Interface:
        return ui->tab_3;
    case DeviceClass::Analog:
        return ui->tab_4;
    default:
        return ui->tab_common;
    }
}

QStandardItemModel *SensorsBind::tableModel(int table)
{
    if (table < 0 || table >= ConfigColumns::TableCount)
        return nullptr;
    return &tableModels[table];
}

My_table *SensorsBind::tableView(int table)
{
    if (table < 0 || table >= ConfigColumns::TableCount)
        return nullptr;
    if (!tableViews[table])
        buildView(table);
    return tableViews[table];
}

QByteArray SensorsBind::channelsOfDevice(int table, int row) const
{
    if (table < 0 || table >= ConfigColumns::TableCount)
        return QByteArray();
    return tableChannels[table]->ofRow(row);
}

int SensorsBind::clickedRow(int table) const
{
    // A view not built yet has had no click.
    if (table < 0 || table >= ConfigColumns::TableCount || !tableViews[table])
        return -1;
    return tableViews[table]->clickedIndex.row();
}

void SensorsBind::setDefaults(const NetDefaults &defaults)
{
    m_bindPanel->setDefaults(defaults);
}

QString SensorsBind::deviceNameByCode(quint8 classByte, quint8 typeByte) const
{
    return m_bindPanel->typeList().deviceNameByCode(classByte, typeByte);
}

bool SensorsBind::isSetButtonEnabled() const
{
    return ui->pushButton->isEnabled();
}

void SensorsBind::disableSetButton(bool)
{
    // The button follows the stack whatever the caller asks: edits on it
    // could not be sent otherwise, and an empty stack has nothing to send.
    ui->pushButton->setEnabled(!commandStack.isEmpty());
}

void SensorsBind::Receive_Data(QByteArray frame)
{
    collectedAnswer = frame;
}

void SensorsBind::hideBtns(bool hide)
{
    ui->pushButton->setHidden(hide);
    ui->pushButton_2->setHidden(hide);
    ui->pushButton_3->setHidden(hide);
    ui->pshBt_clrStack->setHidden(hide);
}

void SensorsBind::hideBind(bool show)
{
    m_bindPanel->setVisible(show);
}

void SensorsBind::tabOpen(int)
{
    ui->pushButton_3->hide();
}

void SensorsBind::sensVisiblesChangeSlot(int tab)
{
    m_bindPanel->setControlsEnabled(tab != ConfigTab::Common && tab != ConfigTab::DeviceTree);
}

void SensorsBind::activeConfModeVexil()
{
    namespace Col = ConfigColumns::Actuator;
    vexilConfigMode = !vexilConfigMode;
    My_table *view = tableView(DeviceClass::Actuator);
    view->setColumnHidden(Col::WorkTime, vexilConfigMode);
    view->setColumnHidden(Col::ActivePhase, !vexilConfigMode);
    view->setColumnHidden(Col::PassivePhase, !vexilConfigMode);

    // Entering the mode empties the phases of the bound sounders so that
    // what the user types is what gets written; leaving it shows 0 until the
    // devices report their phases again.
    QStandardItemModel *model = &tableModels[DeviceClass::Actuator];
    const QVariant phase = vexilConfigMode ? QVariant(QString()) : QVariant(0);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (!TableCells::hasBackground(model, r, ConfigColumns::Address, QColor(Qt::white)))
            continue;
        TableCells::setValue(model, r, Col::ActivePhase, phase);
        TableCells::setValue(model, r, Col::PassivePhase, phase);
    }
    ui->pushButton_3->setText(vexilConfigMode ? tr("Режим настройки") : tr("Режим конфигурирования"));
}

void SensorsBind::slot_bind(int channel)
{
    m_bindPanel->on_pushButton_Bind_clicked(channel);
}

void SensorsBind::slot_bind()
{
    // The channel of the row clicked last in the class table in front.
    const int row = (currentDeviceClass >= 0 && currentDeviceClass < DeviceClass::Count)
                        ? clickedRow(currentDeviceClass)
                        : -1;
    m_bindPanel->on_pushButton_Bind_clicked(row >= 0 ? row + 1 : 0);
}

void SensorsBind::repeatBind()
{
    // Not inside the monitor's tick: the bind runs a modal dialog.
    QMetaObject::invokeMethod(m_bindPanel, &sensors::repeatDeferredBind, Qt::QueuedConnection);
}
