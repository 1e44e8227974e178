#include "devices/my_table.h"

#include "devices/devicechannels.h"
#include "devices/tablecells.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QPalette>
#include <QTimer>

namespace {

// A header that sizes each text once. Placing a table's headers sizes them
// from every section's text, shaped anew each time (the 120 row numbers
// and the columns' two-line titles), and Qt places them again at every
// resize and showing of a header: three times over when a table first
// comes into view, most of what showing it cost. The size of a text stays
// as long as the header's font and style do.
class TableHeader : public QHeaderView
{
public:
    TableHeader(Qt::Orientation orientation, QWidget *parent)
        : QHeaderView(orientation, parent)
    {
        // As the table view's own headers are.
        setSectionsClickable(true);
        setHighlightSections(true);
    }

protected:
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        const QAbstractItemModel *m = model();
        // Anything but a plain text is sized by Qt each time.
        if (!m || isSortIndicatorShown() || m->headerData(logicalIndex, orientation(), Qt::SizeHintRole).isValid()
            || m->headerData(logicalIndex, orientation(), Qt::FontRole).isValid()
            || m->headerData(logicalIndex, orientation(), Qt::DecorationRole).isValid())
            return QHeaderView::sectionSizeFromContents(logicalIndex);
        // Polished first, as Qt's sizing is: the polish may change the font.
        ensurePolished();
        const QString text = m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        const auto known = sizes.constFind(text);
        if (known != sizes.cend())
            return *known;
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        sizes.insert(text, size);
        return size;
    }

    // A new font or style reaches the viewport first, and Qt places the
    // header again from there.
    bool viewportEvent(QEvent *event) override
    {
        forgetSizesAt(event);
        return QHeaderView::viewportEvent(event);
    }
    void changeEvent(QEvent *event) override
    {
        forgetSizesAt(event);
        QHeaderView::changeEvent(event);
    }

private:
    void forgetSizesAt(const QEvent *event) const
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            sizes.clear();
    }

    mutable QHash<QString, QSize> sizes;
};

} // namespace

My_table::My_table(int rows, int columns, QAbstractItemModel *model, bool deviceMenu,
                   bool releaseBindEntry, bool editOnPress, bool systemMenu, QWidget *owner)
    : QTableView(owner)
    , m_model(model)
    , m_menu(nullptr)
    , m_owner(owner)
    , m_systemMenu(systemMenu)
    , m_rows(rows)
    , m_columns(columns)
    , m_deviceMenu(deviceMenu)
    , m_releaseBindEntry(releaseBindEntry)
{
    setMouseTracking(true);
    setHorizontalHeader(new TableHeader(Qt::Horizontal, this));
    setVerticalHeader(new TableHeader(Qt::Vertical, this));
    m_menu = new QMenu(this);
    setModel(model);
    // A press opens the cell's editor, while the view lets its cells be
    // edited at all: edit() itself would open one whatever the triggers.
    if (editOnPress) {
        connect(this, &QAbstractItemView::pressed, this, [this](const QModelIndex &index) {
            if (editTriggers() != QAbstractItemView::NoEditTriggers)
                edit(index);
        });
    }
    connect(this, &QAbstractItemView::clicked, this, &My_table::click_slot);

    QPalette pal = palette();
    pal.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(Qt::black));
    setPalette(pal);
}

void My_table::click_slot(const QModelIndex &index)
{
    const QAbstractItemModel *m = index.model();
    if (!m)
        return;
    if (TableCells::background(m, index.row(), index.column()) != QColor(Qt::gray))
        cellFilled = true;
    if (!TableCells::text(m, index.row(), index.column()).isEmpty())
        cellFilled = true;
    clickedIndex = index;
    const QString header = m->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    if (header.contains(QStringLiteral("Уровень"), Qt::CaseInsensitive))
        emit drawGraph(index);
}

QAction *My_table::addEntry(const QString &text, const char *ownerSlot, const char *secondSlot)
{
    QAction *action = m_menu->addAction(text);
    QPointer<QWidget> owner = m_owner;
    if (ownerSlot) {
        connect(action, &QAction::triggered, this, [owner, ownerSlot, secondSlot] {
            if (!owner)
                return;
            QMetaObject::invokeMethod(owner, ownerSlot);
            if (secondSlot)
                QMetaObject::invokeMethod(owner, secondSlot);
        });
    }
    return action;
}

void My_table::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_systemMenu && !m_deviceMenu) {
        cellFilled = false;
        return;
    }

    // Qt opens the menu on the press and reports clicks of the left button
    // only: the cell under the cursor becomes the clicked cell, so a menu
    // never acts on a channel clicked earlier.
    const QModelIndex under = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!under.isValid()) {
        cellFilled = false;
        return;
    }
    click_slot(under);

    const QString n = QString::number(clickedIndex.row() + 1);
    const QString deleteText = tr("Удалить %1 канал").arg(n);
    const QString bindText = tr("Привязать к %1 -му каналу").arg(n);
    const QString thresholdText = tr("Узнать порог для %1 канала").arg(n);
    const int row = clickedIndex.row();
    const int column = clickedIndex.column();

    if (m_systemMenu) {
        if (TableCells::hasBackground(m_model, row, column, QColor(Qt::white))) {
            addEntry(tr("Забрать у роутера ОУ"), nullptr);
            addEntry(deleteText, "slot_delete");
            addEntry(tr("Передать роутеру ОУ"), nullptr);
        } else {
            addEntry(tr("Привязать роутер"), "slot_bind");
        }
        m_menu->exec(event->globalPos());
    } else if (m_deviceMenu) {
        if (cellFilled) {
            addEntry(deleteText, "slot_delete");
            if (classDigit(clickedIndex) == 1)
                addEntry(thresholdText, "askTD1", "askSM");
            m_menu->exec(event->globalPos());
            // A saved row not yet bound is yellow all through; a row that a
            // device's answer has painted since is white from column 0 on.
            if (TableCells::hasBackground(m_model, row, column, QColor(Qt::yellow))
                && TableCells::hasBackground(m_model, row, 0, QColor(Qt::yellow))) {
                addEntry(deleteText, "slot_delete_load");
                QAction *bindLoaded = addEntry(bindText + QLatin1Char(' ') + TableCells::text(m_model, row, 3),
                                               "slot_bind_load");
                m_menu->exec(event->globalPos());
                if (m_releaseBindEntry)
                    bindLoaded->deleteLater();
            }
        } else if (TableCells::hasBackground(m_model, row, 1, QColor(Qt::gray))) {
            addEntry(bindText, "slot_bind");
            m_menu->exec(event->globalPos());
        }
    }

    m_menu->clear();
    cellFilled = false;
}

void My_table::clearRowCells(int row)
{
    for (int c = 0; c < m_columns; ++c)
        TableCells::clearCell(m_model, row, c);
}

void My_table::clearTable()
{
    for (int r = 0; r < m_rows; ++r)
        clearRowCells(r);
}

void My_table::clearDeviceRows(int row, bool byChannelText)
{
    const int column = byChannelText ? 2 : 0;
    // A row outside the table names no device; its invalid value would
    // otherwise match every row that has no value in that column.
    if (!TableCells::contains(m_model, row, column))
        return;
    const QVariant reference = TableCells::value(m_model, row, column);
    for (int r = 0; r < m_rows; ++r) {
        if (TableCells::value(m_model, r, column) == reference)
            clearRowCells(r);
    }
}

QByteArray My_table::channelsOfDevice(int row) const
{
    // Made when first asked for: most views never are, and each would
    // follow every change of its model for nothing.
    if (!m_deviceChannels)
        m_deviceChannels = new DeviceChannels(m_model, m_rows, const_cast<My_table *>(this));
    return m_deviceChannels->ofRow(row);
}

void My_table::setCell(int row, int column, const QVariant &value, int role)
{
    TableCells::setValue(m_model, row, column, value, role);
}

int My_table::classDigit(const QModelIndex &index)
{
    if (!index.model())
        return -1;
    const QString text = TableCells::text(index.model(), index.row(), 4);
    if (text.isEmpty() || !text.at(0).isDigit())
        return -1;
    return text.at(0).digitValue();
}

void My_table::updateGeometries()
{
    // Placing the headers sizes them from their texts, one text of each of
    // the 120 rows: most of what building a table cost, paid again after
    // every change of its columns. Of the twelve tables one is in view at
    // start; a table out of sight is placed when it comes into view, before
    // it is painted, so no one sees the difference.
    if (!isVisible()) {
        m_geometriesPending = true;
        return;
    }
    m_geometriesPending = false;
    QTableView::updateGeometries();
}

void My_table::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    if (m_geometriesPending)
        updateGeometries();
}

void My_table::setRepaintPeriod(int msecs)
{
    if (!m_repaintTimer) {
        m_repaintTimer = new QTimer(this);
        m_repaintTimer->setSingleShot(true);
        connect(m_repaintTimer, &QTimer::timeout, this, &My_table::repaintChangedCells);
    }
    m_repaintTimer->setInterval(msecs);
}

void My_table::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A change of more than one cell repaints its cells at once, as a view
    // does; so does a table out of sight, where nothing is painted anyway.
    // These views have no editors the base would have to refresh.
    if (!m_repaintTimer || m_repaintTimer->interval() <= 0 || topLeft != bottomRight || !topLeft.isValid()
        || !isVisible()) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    m_changedCells.insert(quint32(topLeft.row()) << 16 | quint32(topLeft.column() & 0xFFFF));
    if (!m_repaintTimer->isActive())
        m_repaintTimer->start();
}

void My_table::repaintChangedCells()
{
    // Where a cell is now: the user may have scrolled since it changed.
    QAbstractItemModel *shown = model();
    for (quint32 cell : std::as_const(m_changedCells)) {
        const QModelIndex index = shown ? shown->index(int(cell >> 16), int(cell & 0xFFFF)) : QModelIndex();
        if (index.isValid())
            update(index);
    }
    m_changedCells.clear();
}
