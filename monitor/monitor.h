#ifndef MONITOR_H
#define MONITOR_H

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <utility>

#include "devices/commandrecord.h"
#include "devices/freecellmodel.h"
#include "link/localclock.h"
#include "monitor/devicerowindex.h"
#include "monitor/devicetree.h"
#include "monitor/levelmean.h"
#include "monitor/staterules.h"

namespace Ui {
class Monitor;
}
class Form;
class FrameView;
class My_table;
class QShowEvent;
class QTimer;
class QTreeView;
class SensorsBind;
class TextLog;
class log_db;

// A pending threshold read: asked again while its countdown runs.
struct ThresholdRequest {
    int command = 0;   // 0x12 (class 1) or 0x92 (class 4)
    int address = 0;   // 1-based channel
    int state = -1;    // countdown in poll ticks; negative when none
    bool sameRequest(const ThresholdRequest &other) const
    {
        return command == other.command && address == other.address;
    }
};

// A timed state ask of one device.
struct StateAsk {
    int period = 0;     // seconds
    int countdown = 0;
};

// The radio network monitor: polls the gateway, runs every device command,
// decodes every frame seen on the link and shows the state of the gateway
// and of every device in six tables.
class Monitor : public QWidget
{
    Q_OBJECT
public:
    enum TableIndex { SystemTable = 0, AllDevicesTable = 5 };

    Monitor(QString name, QWidget *parent, QObject *mainWindow);
    ~Monitor() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    Ui::Monitor *ui;

    // --- wiring from the main window
    void setSensorsBind(SensorsBind *page) { sensorsBind = page; }
    void setRefreshPeriod(int ticks) { refreshPeriod = ticks; }
    // The configuration page's view of the device tree; the model is the
    // monitor's.
    void setTreeView(QTreeView *view);
    DragDropModel *treeModel() { return &deviceTree; }
    bool isTreeIdle() const { return treeIdle; }

    // --- command exchange
    void sendCommand(quint8 command, const quint8 *data, quint8 count, int extra = 0);
    void sendCommand(quint8 command, quint8 flag, const quint8 *data, quint8 count, int extra = 0);
    int sendCommandWait(quint8 command, const quint8 *data, int count, int tries, int extra = 0);
    void pausePolling();
    void resumePolling();
    void waitExchangeEnd(int seconds);
    void emitAskTimerDisconnect(bool stop);
    void requestRefresh(bool initParams);
    int get_global_addres() const;
    // The program is closing: no exchange starts and a running one ends.
    void shutDown();
    // While the connection dialog probes a port the line is the probe's:
    // the monitor takes no frame then, and the request it had in flight is
    // given up: it gets no answer, and its time-out says nothing of the
    // gateway. Back on the line, the monitor lets it be quiet for the guard
    // time first.
    void setListening(bool on);

    // --- queued settings writer
    // Takes the configuration page's command stack: merged into the queue,
    // sent one waiting exchange per record by the writer's timer.
    void queueSettings(const QVector<CommandRecord> &records);
    void mergeSettings(const QVector<CommandRecord> &records);
    // Empties the writer's queue; what was never sent is not on the
    // devices, so the dropped edits' cells show again what they showed
    // before. Returns what was dropped.
    QVector<CommandRecord> clearSettingsQueue();
    const QVector<CommandRecord> &queuedSettings() const { return settingsQueue; }
    bool isSettingsActive() const { return settingsActive; }
    // Timed state ask of a device of class 1, 2 or 4; period 0 when none.
    StateAsk stateAsk(int deviceClass, int channel) const;

    // --- event logger and journal
    void logEvent(const QString &text, int channel, int deviceClass, bool showInView, int level);
    void openLogDatabase(const QString &path);
    void changeLogDatabase(const QString &path);
    log_db *journal() const { return logStore; }
    TextLog *eventTextLog() const { return textLog; }
    // The event view, in sight, holds every block given to it so far. It
    // is laid out at most once per eventViewPeriodMs: laying it out and
    // painting it at every poll answer cost more than all the rest of the
    // answer with the monitor's tab in front. It is a plain text view for
    // the same reason: that lays out only the lines in sight, where a rich
    // text view laid out and shaped every line as it went in.
    static constexpr int eventViewPeriodMs = 150;
    // The state tables' cells a poll answer changes are repainted together
    // at most once per stateRepaintMs, however fast the answers come.
    static constexpr int stateRepaintMs = 100;
    bool eventViewUpToDate() const;
    // What the close of the event log could not keep: rows that never
    // reached the journal, and blocks the text log could not take (the
    // closing block among them) with the reason. A closing block that was
    // written holds the count of rows itself.
    struct LogLoss
    {
        qint64 journalRows = 0;
        qsizetype textBlocks = 0;
        QString textLogFile;
        QString textLogReason;
    };
    // Writes what the journal still keeps, closes it and appends the
    // closing block. Once: later calls give the same loss, and no event is
    // logged after it. The destructor calls it too.
    LogLoss closeEventLog();

    // A text of the decoders in the program's language, the prefix (when
    // given) joined before it; empty for a null text. Each is looked up
    // once: a look-up asks every translator installed, and a poll answer
    // of ten events asked some forty times. The texts are the literals of
    // QT_TRANSLATE_NOOP("Monitor", ...), told apart by their address.
    QString translated(const char *text, const char *prefix = nullptr) const;

    // --- table helpers used by the decoders
    static void clearRow(int row, int columnCount, QStandardItemModel *model);
    static void paintAlarmCell(QStandardItemModel *model, int row, int column, bool on);
    // Text colour of a signal level: dark green above 150, dark yellow from
    // 120 to 150, dark red below.
    static void signalLevelColour(QStandardItemModel *model, const QModelIndex &index, int level);

    // --- decoding of answers; the answer's data byte n is answer.data(n)
    void decodeAnswer(quint8 command, quint8 subCommand, const QByteArray &frame, int channel);
    void decodeSensorState(int channel, const FrameView &answer);
    void decodeActuatorState(int channel, const FrameView &answer);
    void decodeInterfaceState(int channel, const FrameView &answer);
    void decodeAnalogState(int channel, const FrameView &answer);
    void decodeSystemState(int channel, const FrameView &answer);
    void decodeSystemAnswer(quint8 subCommand, const FrameView &answer, int channel, const QByteArray &frame);
    void decodeOccupancy(int deviceClass, const FrameView &answer);
    void decodeLevel(quint8 command, int deviceClass, int channel, const FrameView &answer);
    void showAnswerError(const QByteArray &frame, quint8 command);

    // --- bookkeeping the configuration page drives
    void registerAnalogDevice(int channel, int deviceClass, int version, int type);
    void cancelThresholdAsk();
    // A bind put off until the next poll: the analog and threshold asks
    // start afresh.
    void resetBeforeRepeatBind();
    QStandardItemModel *stateModel(int index) { return &stateModels[index]; }
    // The state tables' views are not in sight before the monitor's page is
    // first opened: they are built then, or when asked for here. Their
    // models, which every poll answer writes to, are there from the start.
    My_table *stateView(int index);

    // --- state the other pages and the tests read
    bool isLineIdle() const { return lineIdle; }
    // Answers dropped because no request of ours was waiting for them:
    // late ones (within the guard after a time-out) and stray ones.
    int lateAnswers() const { return lateAnswerCount; }
    int strayAnswers() const { return strayAnswerCount; }
    bool isWaitFree() const { return waitFree; }
    bool isExchangeAllowed() const { return exchangeAllowed; }
    // A deletion holds the monitor's other waiting exchanges until its erase
    // command has gone out from the poll tick.
    void setExchangeAllowed(bool allowed);
    quint8 currentRequestCommand() const { return currentCommand; }
    // The last request seen on the line was the poll.
    bool lastRequestWasPoll() const { return lastWasPoll; }
    int pollIntervalMs() const;
    bool isPolling() const;

    // Members other parts of the program set directly.
    int windowX = 0;
    int windowY = 0;
    quint8 netBytes[3] = {0, 0, 0};
    bool writeNetAtInit = false;
    int noiseLevel = 0;
    int noiseLevelSeen = 0;
    bool settingsAcknowledged = false;
    quint8 pendingFlagByte = 0;
    bool newBindingFlag = false;
    int answerTimeoutMs = 1000;
    // The settings writer's tick.
    int settingsIntervalMs = 1000;
    // The signal-level survey: its first query this long after polling is
    // switched on, then one query per period.
    int surveyFirstDelayMs = 30000;
    int surveyPeriodMs = 1000;
    // After a time-out the line must stay quiet this long before the next
    // request goes out: answers carry no command, so one that comes within
    // this time is the late answer of the request that timed out, and is
    // dropped rather than taken for the next request's.
    int lateAnswerGuardMs = 300;
    // A command the user gave (network write, restart, clear, serial
    // number) waits this long at most for the line to be free; then the
    // user is told it was not sent.
    int userCommandWaitMs = 10000;
    // "Загрузить" on a busy line waits this long at most for it to be free;
    // then the user is told why the tree was not built.
    int treeLineWaitMs = 30000;
    // The device confirmed a mode write: state reports no longer write the
    // mode column.
    bool modeWritten = false;
    // The next class-3 level answer logs a level event.
    bool classThreeLevelEvent = false;
    // The last poll answer asked for a class-3 analog request.
    bool classThreeAsk = false;
    bool alarmMemory = false;

signals:
    // An error text; showBox tells whether the window shows it in its
    // error box (decided when the error is seen) or only the log has it.
    void errMess(QString text, bool showBox);
    void signal_SendPacket(QByteArray frame);
    void ask_timer_disconnect(bool stop);
    void signal_6c(QByteArray bytes);
    void signal_6c0(QByteArray frame);
    void signal_6e();
    // The answer to 0x61: serial number and firmware version.
    void signal_61(QByteArray frame);
    void set_lit_net();
    void reconnect();
    void signal_visible_Ncnt(int);
    void signal_getNetVal();
    void signal_event();
    void signal_initDevParams();
    void timeout_command(bool answered);
    void SetCoordState(int state);
    void signalDisablePbtnClrStack();
    // The journal or the text log cannot be written, or can again.
    void storageMessage(QString text);

private slots:
    void slot_onTimer();
    void endLateAnswerGuard();
    void procserialDataReceive();
    void on_Data_Receiver(QByteArray frame);
    void slot_onTimeout();
    void slot_onTimerSignal();
    void slot_settingsOnTimer();
    void slot_checkAlarm(bool on);
    void refreshAlarms();
    void slot_initDevParams();
    void slot_connection_control(bool on);
    void slot_refreshVal(int ticks);
    void set_common_table_params(QModelIndex topLeft, QModelIndex bottomRight);
    void drawSignalGraph1(QModelIndex index);
    void drawSignalGraph2(QModelIndex index);
    void drawSignalGraph4(QModelIndex index);
    void closeSignalGraph();
    void moveIntree(QModelIndex from, QModelIndex to);
    void translateChannelOne(int channel);
    void translateVexilMode(int row, int mode);
    void on_pushButton_ClrList_clicked();

public slots:
    void slot_setNet(int tries);
    void slot_setNet();
    void loadTree();
    void slot_getNet(int tries);
    void slot_getNet();
    void slot_getSN(int tries);
    void slot_getSN();
    int slot_setSN(int serial, int count);
    void slot_Reset(int tries);
    void slot_Reset();
    void slot_clear(int ignoredTries, bool keepTables);
    void slot_clear(int tries);
    void slot_clear();
    void slot_refreshAll();
    void set_global_addres(int address);
    void on_checkBox_TimerOn_toggled(bool on);
    void sss();
    void stop_analogAskTD(bool on);
    void slot_repeatBind(int);
    // The configuration page's common table changed: the all-devices
    // table shows the device's identity and alarm text from it.
    void set_common_table(QModelIndex topLeft, QModelIndex bottomRight);

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend class MainWindow;

    void setStateHeaders();
    void buildStateViews();
    void buildView(int index, QWidget *page, int spacing);
    void clearAllTables();
    void appendTextLog(const QString &block);
    QString timeBlockLine() const;
    void recordRequest(const QByteArray &frame);
    void finishAnswer();
    void decodeThresholdStatus(quint8 command, const FrameView &answer);
    void replyHandler(int deviceClass, const QByteArray &bytes);
    void sendToClass(int deviceClass, quint8 operation, quint8 channel, bool wait);
    void askPendingThreshold();
    void mainTick();
    void ordinaryTick();
    void refreshTick();
    void reloadStep();
    // A reload step's query, remembered so that its answer is kept for the
    // step that decodes it.
    void sendReloadQuery(int deviceClass, quint8 operation, quint8 channel);
    void keepReloadAnswer(const QByteArray &frame);
    void decodePollAnswer(const FrameView &answer);
    void decodeRecord(int deviceClass, int channel, const FrameView &states);
    void decodeAnalogAnswer(quint8 command, const FrameView &answer, int channel);
    void decodeThresholdValue(quint8 command, const FrameView &answer, int channel);
    void occupancy(int deviceClass, const QList<int> &present);
    void levelStep(int channel, int level);
    void writeEvent(const QString &text, int channel, int deviceClass, int journalClass, bool showInView,
                    int level);
    void tellStorage(const QString &text);
    // The first line of an event's block, "dd.MM.yy   hh:mm:ss" and a line
    // feed: made once for each second, as the events of a poll answer and
    // those of the next few answers share it.
    QString stampLine(const QDateTime &moment);
    // The fixed parts of an event's block and the texts that keep an event
    // out of the view, translated: once, as each look-up goes through the
    // translator, a dozen for every event otherwise.
    struct EventTexts {
        QString channel;
        QString deviceClass;
        QString level;
        QString noise;
        QStringList quiet;
    };
    static EventTexts makeEventTexts();
    // What keeps an event out of the view, by its device's name and its
    // text joined with a blank: a noise text, shown only when asked for,
    // and the texts never shown. The same few come again and again, and
    // each look took ten searches: the answers are kept.
    struct ViewFilter {
        bool noise = false;
        bool quiet = false;
    };
    ViewFilter viewFilter(const QString &values);
    QHash<QString, ViewFilter> viewFilters;
    // The event view: a block shown now, or kept until the view is shown.
    void showInEventView(const QString &block);
    void holdPolling();
    bool releasePolling();
    void showHiddenEvents();
    void scheduleEventView();
    void clearEventView();
    void watchJournal();
    qint64 closeJournal();
    void leaveCycleForSilence();
    // Forgets where a reload walk stood; the next list answer that finds
    // devices starts a walk afresh.
    void resetWalk();
    // The walk's step was refused too often: its device is left for the
    // next refresh, whose list finds it new again.
    void leaveWalkDevice();
    // Work of the poll tick that is no poll: a reload walk, an erase the
    // user confirmed. The tick runs for it whether polling is on or not.
    bool cycleWorkPending() const;
    void runPendingDelete();
    // A device gone from its list: its rows leave the tables.
    void forgetRow(int deviceClass, int row);
    void restartGuard();
    void handRecords(int deviceClass, const QByteArray &frame);
    void decodeHandOver(const FrameView &answer, int address);
    void sendSurveyQuery(int deviceClass, int channel);
    void openSignalGraph(int deviceClass, const QModelIndex &index);

    // --- the device tree
    struct TreeRecord {
        int channel_dev = 0; // 0-based channel: the bit of the mask
        int devClass = 0;
        QString name;
        QPersistentModelIndex treeIndex;
    };
    // One pass of a build: asks address 0 and then every system device
    // found so far for the devices of the class; false when the build ends.
    bool treePass(int deviceClass, QList<int> &remaining, QList<TreeRecord> &records);
    void waitForTreeLine();
    void buildTree();
    // The hand-over in flight has failed: the queue lets it go and the page
    // shows the tree again.
    void failHandOver(const QString &text);
    void tellDroppedHandOver(const QVector<CommandRecord> &dropped);
    // The answer being dispatched is the one to the writer's hand-over.
    bool handOverInFlight() const;

    // --- the settings writer and the answers to its writes
    bool canStartExchange() const;
    void finishSettingsTransfer();
    void readBack(const CommandRecord &record);
    void decodeParameterAnswer(quint8 command, quint8 subCommand, const FrameView &answer, int channel);
    void paramAnswer0(quint8 subCommand, const FrameView &answer, int channel);
    void paramAnswer1(quint8 command, const FrameView &answer, int channel);
    void paramAnswer2(quint8 command, const FrameView &answer, int channel);
    void paramAnswer3(quint8 command, const FrameView &answer, int channel);
    void paramAnswer4(quint8 command, const FrameView &answer, int channel);
    void classParamAnswer(int deviceClass, quint8 command, const FrameView &answer, int channel);
    void setPeriodEntry(QMap<int, StateAsk> &classMap);
    // The record the answer being dispatched belongs to: the one the writer
    // sent, when the request in flight is its; null for any other request.
    const CommandRecord *answeredSetting() const;
    // The answer ends the record the writer sent: it leaves the queue.
    void settleAnsweredSetting(bool confirmed);
    void writeSettingStatus(int deviceClass, int channel, const QString &text);
    void restoreDroppedEdits(const QVector<CommandRecord> &dropped);
    // The record stands in for the edits of an older one of the same
    // command: its cells go back to what the older's went back to, or, when
    // the older was confirmed, to what the older wrote.
    static void takeOverCells(CommandRecord &record, const QVector<CommandRecord::CellEdit> &edits, bool confirmed);
    // A record of the row's still waits in the writer's queue.
    bool rowWriteWaits(int deviceClass, int channel) const;
    bool runWait(int boundMs, bool *done);
    // Waits until the line is free for a request of ours: false when it is
    // still held by a request in flight when the waits are over.
    bool waitForFreeLine();

    // --- commands the user gives to the gateway
    enum class CommandOutcome { Done, Refused, Unanswered, NotSent };
    struct UserCommand {
        quint8 command = 0;
        QByteArray data;
        int tries = 1;
        // What the user is told when it fails, before the reason.
        QString failure;
        // Runs once it has ended, whatever the outcome.
        std::function<void(CommandOutcome)> done;
        QDeadlineTimer deadline;
    };
    // Sends it as a waiting exchange now when the line is free, else as
    // soon as it is, within userCommandWaitMs; a failure is told.
    void runUserCommand(UserCommand command);
    void runUserCommands();
    CommandOutcome userExchange(const UserCommand &command);
    void tellOutcome(const UserCommand &command, CommandOutcome outcome);
    QList<UserCommand> userCommands;
    QTimer *userCommandTimer = nullptr;
    // Status of the last answer dispatched.
    int answeredStatus = -1;
    // A command of the user's is on the line: a binding attempt's repeat is
    // its own, not the dispatch's.
    bool userExchangeRunning = false;

    SensorsBind *sensorsBind = nullptr;
    FreeCellModel stateModels[6];
    My_table *stateViews[6] = {};
    // Where the next state table goes in the Tab key's order.
    QPointer<QWidget> stateViewsTabPlace;
    // Mean signal level of each class.
    int meanLevels[6] = {};
    // The all-devices rows by class (column 1) and channel (column 2).
    DeviceRowIndex allDeviceRows{&stateModels[AllDevicesTable], 1, 2};
    // The mean signal level of the tables of classes 1 to 4 (column 7).
    LevelMean levelMeans[4] = {{&stateModels[1], 7}, {&stateModels[2], 7}, {&stateModels[3], 7}, {&stateModels[4], 7}};
    QEventLoop waitLoop;
    // The bound of a wait in waitLoop: one for all, as the waits never nest.
    QTimer *waitBound = nullptr;
    QTimer *pollTimer = nullptr;
    QTimer *answerTimer = nullptr;
    QTimer *surveyTimer = nullptr;
    QTimer *settingsTimer = nullptr;

    bool lineIdle = true;
    bool exchangeAllowed = true;
    bool exchangeOk = true;
    bool waitFree = true;
    // The answer or the time-out of the current try has been seen; checked
    // before the wait loop runs, so an end that comes first is not lost.
    bool tryDone = false;
    // The last exchange sent nothing: another sender's requests held the
    // line all the while it waited.
    bool exchangeNotSent = false;
    bool closing = false;
    bool listening = true;
    // The answer being dispatched answers a state query: it repaints cells
    // but is never an event.
    bool stateAnswerInDispatch = false;
    // The condition cells state answers repainted ahead of their records.
    StateRules::AnsweredCells answeredCells;
    // Raised by every refresh request, so a tick whose nested exchange asked
    // for a refresh does not step past the refresh's first request.
    int refreshGeneration = 0;
    // The line went silent in a refresh or a reload walk, which was left so
    // that polls go on; the first answer starts it again.
    bool refreshAfterSilence = false;

    quint8 currentCommand = 0;
    quint8 currentSubCommand = 0;
    int currentAddress = 0;
    QByteArray requestData;
    // The request the answer being dispatched belongs to, copied before
    // anything runs that could send another one. The decoders read it.
    struct AnsweredRequest {
        quint8 command = 0;
        quint8 subCommand = 0;
        int address = 0;
        QByteArray data;
    };
    AnsweredRequest answered;
    QTimer *guardTimer = nullptr;
    // A request timed out and its late answer may still come: the line is
    // not idle until the guard has run out.
    bool inLateAnswerGuard = false;
    int lateAnswerCount = 0;
    int strayAnswerCount = 0;
    // Time-outs since the last answer; two in a row leave a refresh or a
    // reload walk.
    int silentTimeouts = 0;
    bool lastWasPoll = false;
    bool repeatBindPending = false;
    bool settingsActive = false;
    QVector<CommandRecord> settingsQueue;
    quint64 nextQueueId = 1;
    // The record the writer has sent and waits for, as it was sent.
    bool settingInFlight = false;
    CommandRecord settingSent;
    // Its answer came: it left the queue, positively or not.
    bool settingSettled = false;
    bool settingConfirmed = false;
    bool settingsTickRunning = false;
    QList<int> addressLists[5];
    int analogClass = 100;
    QList<int> analogAddresses1;
    QList<int> analogAddresses4;
    QMap<int, StateAsk> stateAskMaps[3];
    QVector<ThresholdRequest> thresholdRequests;
    quint8 pendingThresholdCommand = 0;
    int pendingThresholdAddress = 0;
    QList<int> reloadList;
    // Channel indexes of the reload list whose device and configuration
    // have both been read.
    QList<int> reloadRead;
    int reloadIndex = 0;
    bool reloadPhase = true;
    QByteArray reloadAnswer;
    // The query of the walk's current step and the answer it got.
    AnsweredRequest reloadAsked;
    QByteArray reloadFrame;
    // Threshold reads the running walk has asked.
    QVector<ThresholdRequest> walkThresholdReads;
    // Error answers in a row to the walk's current step.
    int reloadErrors = 0;
    // Classes whose list a refresh reads again. Until its answer comes the
    // list and the rows known before serve, so that no event record of a
    // known device finds its channel unknown meanwhile.
    bool relisting[5] = {};
    // Rows of channels no list holds, painted by their event records: the
    // next answer of their class's list keeps or clears them.
    QSet<int> unlistedRows[5];
    int refreshPeriod = 100;
    int refreshCountdown = 0;
    int refreshStage = 1;
    int stageIndex = 0;
    int surveyStage = 1;
    int surveyIndex = 0;
    bool surveyHold = false;
    // The survey's timer runs its first wait, after polling was switched on.
    bool surveyFirstWait = false;
    // The survey's query is going out: its echo leaves the poll timer and
    // the poll's follow-ups alone.
    bool surveySending = false;
    // The request in flight is the survey's.
    bool surveyInFlight = false;
    // A waiting exchange pauses and resumes polling around its request; the
    // survey keeps its rhythm through that.
    bool exchangePausing = false;
    // Polling paused by the program (a bind run, a firmware update, the
    // connection dialog), not unticked by the user: then the poll tick
    // drives no walk or erase either, as the line is another's.
    bool pollingHeld = false;
    bool initParamsRequested = false;
    bool linkAlive = false;
    bool connectionControl = false;
    int lastErrorStatus = -1;
    QByteArray lastDeleteAnswer;
    QByteArray lastBitmaskAnswer;
    int eventCount = 0;
    // Level histories of network addresses 1 to 32, keyed by the moment of
    // the level (the shown text "dd.MM.yy | hh:mm:ss" would sort wrongly
    // across months and merge two levels of one second).
    QMap<QDateTime, int> signalHistory[32];
    QString noiseText;
    int lastLoggedLevels[255] = {};
    bool graphClosed = true;
    QPointer<Form> graphWindow;
    bool followEvents = true;
    log_db *logStore = nullptr;
    QString logPath;
    TextLog *textLog = nullptr;
    // Why the text log cannot be written, while it cannot.
    QString textLogFailure;
    bool eventLogClosed = false;
    // Made with the monitor: the translator is in place by then.
    const EventTexts loggedTexts = makeEventTexts();
    // What translated() looked up so far, by the addresses of prefix and
    // text.
    mutable QHash<std::pair<const void *, const void *>, QString> translations;
    // The last stamp line.
    SecondText stamp;
    // Blocks for the event view that came while it was out of sight, while
    // an answer is dispatched (eventViewBatch above 0), or since the view
    // was last laid out, less than eventViewPeriodMs ago.
    QString hiddenEvents;
    int eventViewBatch = 0;
    QTimer *eventViewTimer = nullptr;
    // Polling stopped by a waiting exchange while its box stays ticked.
    bool exchangeHold = false;
    LogLoss closingLoss;
    // The moment of every event and block; a cache of the zone's offset,
    // hence mutable.
    mutable LocalClock eventClock;
    bool treeIdle = true;
    QElapsedTimer treeLineWait;
    DragDropModel deviceTree;
    QTreeView *treeView = nullptr;
public:
    // Sends of a hand-over in a row that get no answer before it is given up.
    int handOverTries = 3;
private:
    int handOverSilences = 0;
};

#endif // MONITOR_H
