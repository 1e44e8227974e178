#ifndef SENSORSBIND_H
#define SENSORSBIND_H

#include <QByteArray>
#include <QFrame>
#include <QModelIndex>
#include <QPointer>
#include <QStandardItemModel>
#include <QStringList>
#include <QVector>

#include "devices/commandrecord.h"
#include "devices/configcolumns.h"
#include "devices/configfile.h"
#include "devices/deviceclass.h"
#include "devices/freecellmodel.h"
#include "devices/netdefaults.h"

namespace Ui {
class SensorsBind;
}
class Delegate;
class DeviceChannels;
class FrameView;
class Monitor;
class My_table;
class sensors;

// The configuration page "Состав": the five class tables and the common
// table, the device tree tab, the bind panel and the buttons that send,
// cancel and clear the queued parameter edits. The page wires; cell layout
// lives in ConfigColumns, the type list in DeviceTypeList.
class SensorsBind : public QFrame
{
    Q_OBJECT
public:
    // The monitor may be null (the page then sends nothing); it is not owned.
    SensorsBind(Monitor *monitor, QWidget *parent, const QStringList &periodTexts,
                const NetDefaults &defaults);
    ~SensorsBind() override;

    sensors *bindPanel() const { return m_bindPanel; }
    void setDefaults(const NetDefaults &defaults);

    // Table 0-4: class tables by device class; 5: the common table. Null
    // outside that range. A table's view is built when its tab is first
    // shown, or when asked for here; its model is there from the start.
    QStandardItemModel *tableModel(int table);
    My_table *tableView(int table);
    // Channels (row + 1, one byte each) of the device on a row of a table,
    // read from its model: a view not built yet is not built for it.
    QByteArray channelsOfDevice(int table, int row) const;

    // Device name for the codes a device reported.
    QString deviceNameByCode(quint8 classByte, quint8 typeByte) const;

    // "Установить": enabled while queued edits wait to be sent.
    bool isSetButtonEnabled() const;
    void disableSetButton(bool disable);

    bool isVexilConfigMode() const { return vexilConfigMode; }

    // The tables were cleared under the command stack: its edits name cells
    // that no longer hold them. The stack is dropped, nothing restored.
    void dropEdits();
    // A write of the cell was dropped: the cell shows again what the device
    // holds, the background too when the write had changed it.
    void restoreConfirmed(const QModelIndex &cell, const QString &text, const QVariant &background,
                          bool withBackground);
    // The edits waiting for "Установить", oldest first.
    const QVector<CommandRecord> &pendingEdits() const { return commandStack; }

    // Progress of a hand-over: elapsed seconds of the whole period. At the
    // end of the period the tree shows again.
    void showCountdown(int elapsed, int period);
    // A hand-over is under way: the device-tree tab shows its countdown.
    bool isHandOverShown() const;
    // The hand-over is over without its countdown having run out: the tree
    // shows again. With a failure text the user is told.
    void endHandOver(const QString &failure);

    // The monitor's poll has gone out after a bind was put off because the
    // line was busy: the bind panel runs it now, with the channel and the
    // class it was pressed for.
    void repeatBind();

    // Set when an edit goes onto the command stack, cleared whenever the
    // stack empties (handed over, cancelled, dropped); while set the
    // monitor's decoders leave the configuration cells alone.
    bool editsPending = false;
    // Class whose channel deletion the monitor's poll tick sends; -1 none.
    int pendingDeleteClass = -1;
    // The channel (row + 1) the user confirmed for that deletion.
    int pendingDeleteChannel = 0;
    // The last frame relayed to the page, and the channels gathered by the
    // monitor's table reload, which also empties both.
    QByteArray collectedAnswer;
    QByteArray collectedChannels;
    // Class-2 sub-address of the threshold reads.
    int sounderSubAddress = 0;

signals:
    // Frames the main window relays while the monitor's polling is off.
    void signal_RecivePacket(QByteArray frame);

public slots:
    // The context menus of the class tables invoke several of these by name.
    void on_Data_Receiver0(QByteArray answer);
    void on_Data_Receiver1(QByteArray answer);
    void on_Data_Receiver2(QByteArray answer);
    void on_Data_Receiver3(QByteArray answer);
    void on_Data_Receiver4(QByteArray answer);
    void Receive_Data(QByteArray frame);
    void slot_bind(int channel);
    void slot_bind();
    void disabled_pbt_clrStack();
    void hideBtns(bool hide);
    void slot_startSetting();
    void slot_cancelSetting();
    void slot_delete();
    void slot_delete_load();
    void slot_bind_load();
    void openConfig();
    void saveConfig();
    // The records of one class table's bound rows, as "a.conf" holds them.
    QByteArray saveConf(QStandardItemModel *model, My_table *view);
    void slot_delegate_changed0(QModelIndex index, QString text);
    void slot_delegate_changed1(QModelIndex index, QString text);
    void slot_delegate_changed2(QModelIndex index, QString text);
    void slot_delegate_changed3(QModelIndex index, QString text);
    void slot_delegate_changed4(QModelIndex index, QString text);
    void hideBind(bool show);
    // A device dropped on a node of the device tree: class and channel of
    // the device, of the drop target and of the device's present parent.
    void setParamCR(int devClass, int devAddr, int targetClass, int targetAddr, int parentClass, int parentAddr);
    void askTD1();
    void askSM();
    void sensVisiblesChangeSlot(int tab);
    void activeConfModeVexil();
    void tabOpen(int tab);
    void clrCommStack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setTableHeaders(int table);
    void buildView(int table);
    // The row clicked last in the table; -1 when none was.
    int clickedRow(int table) const;
    // The row clicked last in the class table in front; -1 when a class tab
    // is not in front or nothing was clicked.
    int clickedRowOfClassTab() const;
    void showTreeAgain();
    QWidget *tablePage(int table) const;

    // Saved configurations. Rows that cannot be saved are named in skipped.
    QByteArray configRecords(QStandardItemModel *model, My_table *view, QStringList *skipped) const;
    void loadConfRecord(const ConfigFile::Record &record);
    void fillSavedRow(const ConfigFile::Record &record, int row);
    // The row was loaded from a saved configuration, is not bound yet and
    // holds what a bind needs.
    bool isSavedRow(int table, int row) const;
    // The "Err file" box, naming the file and the reason.
    void showFileError(const QString &reason);

    // The reply handlers of the five classes: one family, told apart by
    // the class.
    void decodeReply(int deviceClass, const QByteArray &answer);
    void decodeDeviceAnswer(int deviceClass, const FrameView &answer);
    void decodeConfigurationAnswer(int deviceClass, const QByteArray &answer);
    void decodeEraseAnswer(int deviceClass);

    // The edit handlers of the five classes: one family.
    void takeEdit(int deviceClass, const QModelIndex &cell, const QString &text);
    // "Установить" and "Отмена" are enabled exactly while edits wait.
    void updateStackButtons();
    void clearStack();

    Ui::SensorsBind *ui;
    Monitor *monitor;
    sensors *m_bindPanel = nullptr;
    FreeCellModel tableModels[ConfigColumns::TableCount];
    My_table *tableViews[ConfigColumns::TableCount] = {};
    DeviceChannels *tableChannels[ConfigColumns::TableCount] = {};
    // Where the views go in the Tab key's order.
    QPointer<QWidget> viewsTabPlace;
    Delegate *tableDelegates[DeviceClass::Count] = {};
    QStringList periodTexts;

    // Command stack and the last taken edit.
    QVector<CommandRecord> commandStack;
    QStandardItemModel *editedModel = nullptr;
    QModelIndex editedIndex;
    QString previousText;
    // What every edited cell showed before its first edit on the stack:
    // "Отмена" puts these back, newest first. A spin box reports each of
    // its steps; only the text before the first one is the cell's own.
    struct Undo {
        QPersistentModelIndex cell;
        QString text;
        QVariant background;
    };
    void rememberUndo(const QModelIndex &cell, const QString &text, const QVariant &background);
    QVector<Undo> undoTexts;

    bool vexilConfigMode = false;
    bool handOverRunning = false;
    // Reply handler bookkeeping, per class: the answer code announced for
    // the answers that follow (-1 until the first announcement) and the
    // channel of the answer decoded last.
    int pendingAnswerCode[DeviceClass::Count] = {-1, -1, -1, -1, -1};
    int answerChannel[DeviceClass::Count] = {};
};

#endif // SENSORSBIND_H
