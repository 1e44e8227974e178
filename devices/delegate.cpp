/*
 * Chooses the control that edits a table cell, draws cells to look like their controls, and
 * reports the user's choice as a signal. createEditor builds what editorFor names; setEditorData
 * then fills it and remembers the cell and the combo box. The two slots depend on that memory,
 * since the editor's own signals carry a value but no cell, so a choice counts only after the
 * filling. paint decides separately, by column, row class and text, and creates no widgets.
 */
#include "devices/delegate.h"

#include "devices/configcolumns.h"
#include "devices/deviceclass.h"
#include "devices/parameteredits.h"
#include "devices/periodtext.h"
#include "devices/tablecells.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionProgressBar>
#include <QStyleOptionToolButton>

namespace CellEditors {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Delegate", text);
}

namespace Cfg = ConfigColumns;

// The last number is included when the steps land on it: numbers(0, 1000, 100) gives the eleven
// texts from 0 to 1000.
QStringList numbers(int first, int last, int step = 1)
{
    QStringList items;
    for (int n = first; n <= last; n += step)
        items << QString::number(n);
    return items;
}

// Degrees of a first channel, steps of a further one.
QStringList sensorThresholdItems(bool furtherChannel)
{
    if (furtherChannel)
        return {QStringLiteral("1-min"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                QStringLiteral("5"),     QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8-max")};
    const QChar degree(0x00B0);
    return {QStringLiteral("3") + degree, QStringLiteral("10") + degree, QStringLiteral("25") + degree,
            QStringLiteral("45") + degree};
}

// Measurable temperatures of the analog thresholds.
QStringList analogThresholdItems()
{
    return numbers(-53, 123);
}

// Text that is no number, the empty text included, is not zero: toInt then reports failure. A row
// with an empty serial cell therefore is not locked by this test.
bool readsAsZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value == 0;
}

Editor combo(const QStringList &items)
{
    return Editor{Editor::Combo, items};
}

// Serves columns 10 to 15, whose meaning depends on the class: column 12 is an actuator's status
// but a sensor's indication switch. The class is therefore settled before the column is looked at
// as an actuator's.
Editor switchEditor(int deviceClass, int row, int column, const QAbstractItemModel *model)
{
    namespace Col = Cfg::Actuator;
    // The status cell shows the transfer's countdown: nothing to choose.
    if (column == Cfg::statusColumn(deviceClass))
        return {};
    if (deviceClass != DeviceClass::Actuator)
        return combo({ParameterEdits::onText(), ParameterEdits::offText()});
    switch (column) {
    case Col::Mode:
        return combo(ParameterEdits::modeTexts());
    case Col::WorkTime:
        return combo(ParameterEdits::durationTexts());
    case Col::ActivePhase: {
        bool ok = false;
        const int mode = TableCells::text(model, row, Col::Mode).toInt(&ok);
        // The phase times depend on the Mode cell of the same row. With 6 there, 0, 100 and so on
        // up to 1000 are offered; with 5 or a text that is no number the box has no items.
        return combo(ok && mode > 5 ? numbers(0, 1000, 100) : QStringList());
    }
    default:
        return combo({ParameterEdits::onText(), ParameterEdits::offText()});
    }
}

} // namespace

int deviceClassOfRow(const QAbstractItemModel *model, int row)
{
    const QString text = TableCells::text(model, row, Cfg::ClassVersionType);
    // The emptiness test must come first, as at(0) needs a character. The digit is returned
    // unchecked against the known classes, so callers compare it with the ones they handle.
    if (text.isEmpty() || !text.at(0).isDigit())
        return -1;
    return text.at(0).digitValue();
}

QStringList periodItems()
{
    return PeriodText::texts();
}

Editor editorFor(const QModelIndex &index)
{
    const QAbstractItemModel *model = index.model();
    if (!model)
        return {};
    const int row = index.row();
    const int column = index.column();
    // A device with serial number 0 takes no settings.
    if (readsAsZero(TableCells::text(model, row, Cfg::Serial)))
        return {};
    const QString text = TableCells::text(model, row, column);
    const int deviceClass = deviceClassOfRow(model, row);

    switch (column) {
    case Cfg::Period:
        // A default Editor has the kind None, for which createEditor returns no widget, so an
        // empty cell cannot be edited.
        return text.isEmpty() ? Editor{} : combo(periodItems());
    case Cfg::Sessions:
        return text.isEmpty() ? Editor{} : Editor{Editor::Spin, {}};
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: {
        // An empty cell normally has no editor. Column 15 is the exception: a white background
        // opens it while it is still empty, so that a first value can be chosen.
        const bool whitePhase = column == Cfg::Actuator::ActivePhase
                                && TableCells::hasBackground(model, row, column, QColor(Qt::white));
        if (text.isEmpty() && !whitePhase)
            return {};
        if (deviceClass == DeviceClass::Actuator && column == Cfg::Actuator::Status)
            return {};
        return switchEditor(deviceClass, row, column, model);
    }
    // Column 17 is a sensor's threshold or an analog device's upper one, so the class selects the
    // scale. A sensor's further channels take steps 1 to 8 where its first channel takes degrees.
    case 17:
        if (text.isEmpty())
            return {};
        if (deviceClass == DeviceClass::Sensor)
            return combo(sensorThresholdItems(ParameterEdits::isFurtherChannel(model, row)));
        if (deviceClass == DeviceClass::Analog)
            return combo(analogThresholdItems());
        return {};
    case 18:
        return text.isEmpty() ? Editor{} : combo(analogThresholdItems());
    default:
        return {};
    }
}

// The bar fills as the time runs out. With value "45" and control period "10 min" the maximum is
// 10 * 60 = 600 and the progress 600 - 45 = 555; "30 sec" gives a maximum of 30. A value of 0, or
// one that is no number, fills the bar and shows the text for a lost connection.
CountdownBar countdownBar(const QString &value, const QString &controlPeriod)
{
    CountdownBar bar;
    const int seconds = value.toInt();
    if (controlPeriod.size() > 2) {
        // The last four characters are taken as a space and a three-letter unit, and what precedes
        // them as the number. A unit without "sec" counts as minutes. A period text of two
        // characters or fewer keeps the default maximum of 100.
        const int number = controlPeriod.left(controlPeriod.size() - 4).toInt();
        bar.maximum = controlPeriod.right(3).contains(QLatin1String("sec")) ? number : number * 60;
    }
    bar.progress = bar.maximum - seconds;
    bar.text = seconds != 0 ? QString::number(seconds) + QStringLiteral("sec") : tr("Нет связи");
    return bar;
}

} // namespace CellEditors

namespace {

namespace Cfg = ConfigColumns;

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

// Columns 10 to 18 a class draws as combo boxes.
bool drawnAsCombo(int deviceClass, int column)
{
    switch (deviceClass) {
    case DeviceClass::System:
        return column == 10 || column == 11;
    case DeviceClass::Sensor:
    case DeviceClass::Analog:
        // The range takes in status column 16, but paint has finished with that column before it
        // asks here.
        return column >= 10 && column <= 18;
    case DeviceClass::Interface:
        return column == 10 || column == 12;
    case DeviceClass::Actuator:
        return column == 10 || column == 11 || column == 13 || column == 15 || column == 16;
    default:
        return false;
    }
}

} // namespace

Delegate::Delegate(const QStringList &periodTexts, int *unused, QObject *owner)
    : QItemDelegate(owner)
    , m_periodTexts(periodTexts)
    , m_unused(unused)
{
}

QWidget *Delegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const CellEditors::Editor editor = CellEditors::editorFor(index);
    QWidget *widget = nullptr;
    switch (editor.kind) {
    case CellEditors::Editor::Spin: {
        auto *spin = new QSpinBox(parent);
        // The range is set before the signal is connected: raising the minimum to 1 moves the
        // value up from 0, which would otherwise be reported as an edit.
        spin->setRange(1, 15);
        spin->setStyleSheet(QStringLiteral("QSpinBox {color : white}"));
        // Connected once here: the view fills an open editor again whenever
        // its cell changes.
        connect(spin, &QSpinBox::valueChanged, this, &Delegate::indexChanged);
        widget = spin;
        break;
    }
    case CellEditors::Editor::Combo: {
        auto *box = new QComboBox(parent);
        // The items must go in before the connection is made. The first item added makes index 0
        // current, and indexChanged could take that for a choice in the cell edited before, which
        // editingIndex may still name.
        box->addItems(editor.items);
        connect(box, &QComboBox::currentIndexChanged, this, &Delegate::indexChanged);
        connect(box, &QComboBox::editTextChanged, this, &Delegate::editTextChangedSlot);
        widget = box;
        break;
    }
    default:
        return nullptr;
    }
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(Qt::white));
    widget->setPalette(palette);
    return widget;
}

void Delegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The persistent index follows its cell when rows are inserted or moved and becomes invalid
    // when the row is removed; the slots test for that.
    editingIndex = index;
    const QString text = TableCells::text(index.model(), index.row(), index.column());
    // Filling reports nothing: only the user's choice is an edit.
    const QSignalBlocker blocker(editor);
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // An empty cell leaves the spin box at its present value, which is the minimum 1 in a new
        // editor.
        if (!text.isEmpty())
            spin->setValue(text.toInt());
        return;
    }
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        // A text that is not among the items gives -1, so the box shows nothing selected. Picking
        // any item, the first included, is then a change and gets reported, which would not be so
        // if index 0 were already current.
        box->setCurrentIndex(box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        editingCombo = box;
    }
}

// The override must stay although it does nothing: the base class would write the editor's value
// into the model when the editor commits.
void Delegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // The page's edit handler writes the cell.
}

void Delegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

bool Delegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                           const QModelIndex &index)
{
    // Not handled here, so that a press opens the cell's editor.
    return QItemDelegate::editorEvent(event, model, option, index);
}

// Receives the spin box's value as well as the combo box's index. Both are plain ints, so the
// column of the remembered cell tells which one it is: for column 7 a 5 is the number of sessions,
// elsewhere it is the sixth item.
void Delegate::indexChanged(int value)
{
    if (!editingIndex.isValid())
        return;
    const QModelIndex index = editingIndex;
    if (index.column() == Cfg::Sessions) {
        // Every step of the spin box is a value the user chose.
        emit signal_changed(index, QString::number(value));
        return;
    }
    QComboBox *box = editingCombo.data();
    // A negative index means that nothing is selected, which is no choice.
    if (!box || value < 0)
        return;
    // One choice per opened editor: it closes on it, so the cell never
    // shows a choice the page did not take.
    disconnect(box, &QComboBox::currentIndexChanged, this, &Delegate::indexChanged);
    const QString text = box->itemText(value);
    emit signal_changed(index, text);
    // The pointer is tested again because a receiver of the signal may have had the editor
    // destroyed in the meantime; the QPointer is then null.
    if (editingCombo)
        emit closeEditor(editingCombo.data());
}

void Delegate::editTextChangedSlot(const QString &text)
{
    QComboBox *box = editingCombo.data();
    if (!box || !editingIndex.isValid())
        return;
    // Disconnecting first limits each box to one reported text. Unlike after a choice by index,
    // the editor stays open.
    disconnect(box, &QComboBox::editTextChanged, this, &Delegate::editTextChangedSlot);
    emit signal_changed(editingIndex, text);
}

// The branches go from the particular to the general and the first that fits finishes the cell.
// The countdown comes before them and does not return, so barDrawn must keep the later branches
// from painting over it.
void Delegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QAbstractItemModel *model = index.model();
    const int row = index.row();
    const int column = index.column();
    const int deviceClass = CellEditors::deviceClassOfRow(model, row);
    const QString text = TableCells::text(model, row, column);

    bool barDrawn = false;
    if (column == Cfg::statusColumn(deviceClass) && !text.isEmpty() && !text.contains(QLatin1String("error"))) {
        paintCountdown(painter, option, index);
        barDrawn = true;
    }

    if (column == Cfg::Period) {
        if (text.isEmpty()) {
            QItemDelegate::paint(painter, option, index);
            return;
        }
        // The role may hold a colour or a brush, so it is read as both, and gray in either form
        // gives gray text.
        const QColor foreground = TableCells::value(model, row, column, Qt::ForegroundRole).value<QColor>();
        const bool gray = foreground == QColor(Qt::gray)
                          || TableCells::value(model, row, column, Qt::ForegroundRole).value<QBrush>().color()
                                 == QColor(Qt::gray);
        paintCombo(painter, option, text, gray ? QColor(Qt::gray) : option.palette.color(QPalette::ButtonText));
        return;
    }
    if (column == Cfg::Sessions) {
        if (text.isEmpty())
            QItemDelegate::paint(painter, option, index);
        else
            paintToolButton(painter, option, text);
        return;
    }
    if (column == 16 && deviceClass != DeviceClass::Actuator && !text.isEmpty())
        return;
    if (column >= 10 && column <= 18) {
        if (text.isEmpty()) {
            QItemDelegate::paint(painter, option, index);
            return;
        }
        if (drawnAsCombo(deviceClass, column)) {
            QColor colour = option.palette.color(QPalette::ButtonText);
            // The switch texts are compared exactly with those ParameterEdits supplies, the same
            // ones the editor offers; any other value keeps the normal text colour.
            if (text == ParameterEdits::offText())
                colour = QColor(Qt::darkRed);
            else if (text == ParameterEdits::onText())
                colour = QColor(Qt::darkGreen);
            paintCombo(painter, option, text, colour);
            return;
        }
        if (deviceClass == DeviceClass::Actuator && column == Cfg::Actuator::Status) {
            // A text with "error" in it was passed over above. countdownBar reads it as 0 seconds,
            // so the cell shows a full bar with the text for a lost connection.
            if (!barDrawn)
                paintCountdown(painter, option, index);
            return;
        }
        // A status bar stays; any other text is shown as it is, so that no
        // cell hides what it holds.
        if (!barDrawn)
            QItemDelegate::paint(painter, option, index);
        return;
    }
    if (!barDrawn)
        QItemDelegate::paint(painter, option, index);
}

void Delegate::paintCombo(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                          const QColor &textColour) const
{
    QStyleOptionComboBox box;
    box.rect = option.rect;
    box.state = QStyle::State_Enabled;
    box.subControls = QStyle::SC_All;
    box.currentText = text;
    box.palette = option.palette;
    // Styles differ in the palette role they take for the label, so both are set.
    box.palette.setColor(QPalette::ButtonText, textColour);
    box.palette.setColor(QPalette::Text, textColour);
    QStyle *style = styleOf(option);
    // The complex control draws the frame and the arrow but not the text. The label is a second
    // call and must follow, or the frame would cover it.
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter, option.widget);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter, option.widget);
}

void Delegate::paintToolButton(QPainter *painter, const QStyleOptionViewItem &option, const QString &text) const
{
    QStyleOptionToolButton button;
    button.rect = option.rect;
    button.state = QStyle::State_Enabled;
    button.text = text;
    button.features = QStyleOptionToolButton::HasMenu;
    button.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    button.toolButtonStyle = Qt::ToolButtonTextOnly;
    button.palette = option.palette;
    // Unlike for the combo box, this one call also draws the text.
    styleOf(option)->drawComplexControl(QStyle::CC_ToolButton, &button, painter, option.widget);
}

void Delegate::paintCountdown(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const CellEditors::CountdownBar values = CellEditors::countdownBar(
        TableCells::text(index.model(), index.row(), index.column()),
        TableCells::text(index.model(), index.row(), Cfg::ControlPeriod));
    QStyleOptionProgressBar bar;
    bar.rect = option.rect;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.minimum = 0;
    // The maximum is made non-negative first, because qBound needs its upper limit not to be below
    // the lower one. A value of 700 seconds in a period of 600 gives a progress of -100, which is
    // drawn as 0.
    bar.maximum = qMax(values.maximum, 0);
    bar.progress = qBound(0, values.progress, bar.maximum);
    bar.text = values.text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.palette = option.palette;
    styleOf(option)->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}
