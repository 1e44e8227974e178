#ifndef SESSIONDRIVER_H
#define SESSIONDRIVER_H

#include "emulatedgateway.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class GatewayFaults;
class GatewaySession;
class Monitor;
class QWidget;
class RadioNetwork;
class SensorsBind;

// Answers what comes up while a session runs, as a user would: the step
// that expects a dialog answers it; anything else is read and closed
// (message boxes with their escape button, file dialogs cancelled, menus
// left). Every box shown is kept as "title|text".
class SessionBoxes : public QObject
{
public:
    // What a handler made of the widget: not its own, its own and not done
    // with yet, or done with.
    enum class Take { NotMine, Mine, Done };
    using Handler = std::function<Take(QWidget *)>;
    // A step of ModalDriver's kind: true when done.
    static Handler step(std::function<bool(QWidget *)> step)
    {
        return [step](QWidget *w) { return step(w) ? Take::Done : Take::NotMine; };
    }
    SessionBoxes();
    // The next modal widget (or menu) the handler takes; handlers wait in
    // order, as ModalDriver's steps do.
    void expect(Handler handler) { m_handlers.append(std::move(handler)); }
    bool expectationsMet() const { return m_handlers.isEmpty(); }
    // Takes what comes up later than its step (a dialog opened by a poll
    // the step waited for in vain), as the user who asked for it would;
    // tried when no step waits. One at a time: a new one replaces it.
    void standBy(Handler handler) { m_standing = std::move(handler); }
    void dropExpectations() { m_handlers.clear(); }
    QStringList shown;

private:
    void tick();
    QTimer m_timer;
    QList<Handler> m_handlers;
    Handler m_standing;
    QList<QPointer<QWidget>> m_done;
    QPointer<QWidget> m_seen;
    QElapsedTimer m_since;
    bool m_busy = false;
};

// A session of the whole program, as a user has it: the main window over
// the emulated gateway and its radio network, a list of steps (user
// actions and gateway faults) done one after another, and after each step
// the invariants every session keeps. A step is one line of text, so that
// a session can be printed, shrunk and replayed:
//
//   refresh | polling on | polling off | period N
//   edit K:CH COLUMN VALUE set|cancel      clear-stack
//   bind K wait|cancel                     tree-load
//   drag CH COORDINATOR yes|no             delete K:CH yes|no
//   save-config | open-config              journal CLASSES (e.g. "journal 1,2" or "journal -")
//   network NET LIT yes|no                 serial | clear yes|no | restart
//   console | tab N | port-pull
//   fault drop|late-in|late-out|cut|slow poll|any|cmd   fault status S poll|any|cmd
//   burst N | away K:CH | back K:CH
class SessionDriver
{
public:
    SessionDriver();
    ~SessionDriver();

    // The steps a seed gives: 20 to 40 user actions with faults between.
    static QStringList generate(quint32 seed);
    // Runs the steps in a fresh program. Empty when every invariant held,
    // else the first violation as "invariant: what was seen".
    QString run(const QStringList &steps);
    // The steps done when the violation was seen (the step that broke it
    // last).
    int stepsDone() const { return m_stepsDone; }
    int actionsDone() const { return m_actionsDone; }
    // Requests the gateway saw in the last run.
    int requestsSeen() const { return m_requestsSeen; }

private:
    bool start();
    QString perform(const QString &step);
    QString check(int stepIndex);
    QString finalCheck();
    QString checkLine();
    QString checkQueue();
    // The request is the default network the program writes after a
    // network read that got no network in its answer.
    bool isDefaultNetworkWrite(int index) const;
    QString checkShown();
    QString checkEvents();
    QString checkLoad();
    bool waitPollSince(int requestCount, int ms);
    // Waits for the end of a command the user gave and checks what he was
    // told against the gateway's last answer to it.
    QString awaitCommand(quint8 command, const QString &failure, int repliesBefore, int toldBefore);
    void settle();

    // --- actions
    QString refresh();
    QString polling(bool on);
    QString period(int tenths);
    QString edit(int k, int channel, int column, const QString &value, bool set);
    QString clearStack();
    QString bind(int k, bool cancel);
    QString treeLoad();
    QString drag(int channel, int coordinator, bool yes);
    QString remove(int k, int channel, bool yes);
    QString saveConfig();
    QString openConfig();
    QString journal(const QString &classes);
    QString network(int net, int lit, bool yes);
    QString serial();
    QString clear(bool yes);
    QString restart();
    QString console();
    QString tab(int index);
    QString portPull();

    Monitor *monitor() const;
    SensorsBind *page() const;
    bool waitUntil(const std::function<bool()> &done, int ms);
    void showPage(int configTab);
    void allow(const QString &key) { m_allowed.insert(key); }
    QString requestKey(int index) const;
    // What a request changes, as "W:class:channel:operation" (a write),
    // "E:class:channel", "H:class:channel", "6D", "6E", "6F", "61W"; empty
    // for a read.
    static QString keyOf(const EmulatedGateway::Request &r);
    QString cellText(int k, int row, int column) const;

    std::unique_ptr<RadioNetwork> m_network;
    std::unique_ptr<GatewaySession> m_session;
    std::unique_ptr<GatewayFaults> m_faults;
    std::unique_ptr<SessionBoxes> m_boxes;
    QStringList m_told;            // error texts the user was shown
    QSet<QString> m_allowed;       // writes the user asked for, by key
    int m_scanned = 0;             // requests looked at for unasked writes
    QList<qint64> m_requestTimes;  // when each request came, ms into the run
    QElapsedTimer m_clock;
    QMap<quint64, qint64> m_queuedSince;
    QElapsedTimer m_handOverSince;
    struct EditedCell {
        int k = 0;
        int row = 0;
        int column = 0;
        QString value;
        qint64 setAtMs = 0; // when "Установить" was pressed, on the faults' clock
    };
    QList<EditedCell> m_edited;
    // A hand-over the user confirmed, judged once it has ended.
    struct HandOver {
        int channel = 0;
        int coordinator = 0;
        int boxesBefore = 0;
        int repliesBefore = 0;
        qint64 atMs = 0;
    };
    QList<HandOver> m_handOvers;
    QString checkHandOvers();
    // A late answer of another request came while the last request of the
    // command waited: what the program took for its answer may be that.
    bool lateAnswerMet(quint8 command) const;
    // A late answer came, or the window's thread stalled, between the two
    // moments: what the program took then for which answer is not clear.
    bool unclear(qint64 fromMs, qint64 toMs) const;
    QString m_panelNet, m_panelLit;
    int m_stepsDone = 0;
    int m_actionsDone = 0;
    int m_requestsSeen = 0;
    qint64 m_rssAtStart = 0;
    qint64 m_rssPeak = 0;
    qint64 m_ratePeak = 0;
    std::unique_ptr<QTimer> m_stallWatch;
    qint64 m_lastTickMs = 0;
    QList<QPair<qint64, qint64>> m_stalls;
};

#endif // SESSIONDRIVER_H
