#ifndef DIALOG_BINDING_H
#define DIALOG_BINDING_H

#include <QByteArray>
#include <QDialog>
#include <QTimer>

#include "devices/deviceclass.h"

namespace Ui {
class Dialog_binding;
}
class Monitor;

// One bind of a radio device to a channel through the gateway. The dialog
// repeats the start-binding command every second until the gateway reports
// the device bound (the operator meanwhile starts binding on the device),
// then, for classes 1 to 4, writes the device's period byte (not class 3)
// and reads its configuration back, and hands every result to the
// configuration page through its on_connected signals. It sends through
// the monitor, whose polling the bind panel has paused, and sees every
// frame on the link (the echo of its own requests and the answers)
// through the panel's relay. After the time limit the run is suspended.
class Dialog_binding : public QDialog
{
    Q_OBJECT
public:
    // payload: channel, class byte, type byte, defaults flag, period byte,
    // further channels; payloadLength: the bytes of it the start-binding
    // command carries (3 when 0 is given, at most 6). The command set is
    // that of the device class (0 to 4); any other class wires nothing.
    Dialog_binding(Monitor *monitor, const QByteArray &payload, QWidget *parent, int payloadLength,
                   int deviceClass = currentDeviceClass);
    ~Dialog_binding() override;

    // Seconds until the run is suspended (100).
    void setTimeLimit(int seconds) { m_timeLimit = seconds; }

signals:
    // A one-byte array names the command whose answers follow; a longer
    // one is an answer frame.
    void on_connected0(QByteArray answer);
    void on_connected1(QByteArray answer);
    void on_connected2(QByteArray answer);
    void on_connected3(QByteArray answer);
    void on_connected4(QByteArray answer);

public slots:
    // Every frame on the link while the run lasts.
    void Data_Receiver(QByteArray frame);

private slots:
    void timerSend();
    void buttonClicked();
    void slot_timeout();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    enum class Outcome { Running, Refused, Suspended, Bound, Stopped };

    quint8 code(quint8 operation) const;
    bool hasPeriodWrite() const;
    bool lastWas(quint8 operation) const;
    void send(quint8 operation, quint8 flag, const QByteArray &data);
    void emitConnected(const QByteArray &bytes);
    void trace(const QString &line);
    void decodeBindAnswer(const QByteArray &frame);
    void decodeConfigurationAnswer(const QByteArray &frame);
    void decodePeriodAnswer(const QByteArray &frame);
    void stopProgress();
    void showOutcome(Outcome outcome, const QString &progressFormat, const QString &step);
    void showError(const QString &traceLine);
    void finish(const QString &progressFormat);
    void suspend();
    void endRelay();
    // Processes events while the condition holds, for at most one answer
    // time-out: the run never hangs on a line that stays silent.
    template<typename Condition>
    void waitWhile(Condition condition);

    Ui::Dialog_binding *ui;
    Monitor *monitor;
    int tickCount = 0;
    QByteArray payload;
    int payloadLength = 3;
    bool bindPhase = true;
    bool answered = true;
    quint8 assignedChannel = 0;
    QByteArray channelRecords;
    // Command byte of the last request seen; for the system devices the
    // operation after 0x7F (0 for a request of another kind).
    quint8 lastCommand = 0;
    bool keepRunning = true;
    int progressTimer = 0;
    QTimer sendTimer;
    QTimer replyTimer;
    int boundClass = -1;
    // Period writes sent since the device was bound, and whether the
    // writing is over: two in a row, the last of them answered.
    int periodWrites = 0;
    bool periodWritten = false;

    int m_class;
    int m_timeLimit = 100;
    int m_seconds = 1;
    Outcome m_outcome = Outcome::Running;
    // The panel relays the frames of the link until the run ends it.
    bool m_relayOn = true;
    // The stop handler has run: closing the dialog runs it once more, and
    // that run must not send a second stop command.
    bool m_stopping = false;
};

#endif // DIALOG_BINDING_H
