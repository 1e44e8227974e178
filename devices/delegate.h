#ifndef DELEGATE_H
#define DELEGATE_H

#include <QItemDelegate>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>

class QComboBox;

// What the cell editors offer, as plain values: no widgets.
namespace CellEditors {

struct Editor {
    enum Kind { None, Combo, Spin };
    Kind kind = None;
    QStringList items; // for a combo box, in the order offered
};

// The editor a cell of a class table gets: by its column, its text and the
// device class of its row.
Editor editorFor(const QModelIndex &index);

// The device class of a row: the digit column 4 begins with; -1 when it
// begins with none.
int deviceClassOfRow(const QAbstractItemModel *model, int row);

// The session periods the period editor offers.
QStringList periodItems();

// The status cell of a device in its control period: the seconds left
// (the cell's text) against the control period of its row (column 8).
struct CountdownBar {
    int maximum = 100;
    int progress = 0;
    QString text;
};
CountdownBar countdownBar(const QString &value, const QString &controlPeriod);

} // namespace CellEditors

// The item delegate of the configuration page's class tables: which cells
// can be edited and with which control, the values a device accepts, and
// cells drawn like the control that edits them. It writes no model: every
// choice goes to the page as signal_changed, and the page's edit handler
// stores it.
class Delegate : public QItemDelegate
{
    Q_OBJECT
public:
    // The page is the owner and parent. The period texts and the pointer
    // are kept for the page; the period editor has a list of its own.
    Delegate(const QStringList &periodTexts, int *unused, QObject *owner);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // The cell and the value the user chose.
    void signal_changed(QModelIndex index, QString text);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private slots:
    void indexChanged(int value);
    void editTextChangedSlot(const QString &text);

private:
    void paintCombo(QPainter *painter, const QStyleOptionViewItem &option, const QString &text,
                    const QColor &textColour) const;
    void paintToolButton(QPainter *painter, const QStyleOptionViewItem &option, const QString &text) const;
    void paintCountdown(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    QStringList m_periodTexts;
    int *m_unused;
    // The cell whose editor was filled last, and that editor when it is a
    // combo box: there is one edit at a time.
    mutable QPersistentModelIndex editingIndex;
    mutable QPointer<QComboBox> editingCombo;
};

#endif // DELEGATE_H
