#include "devices/dialog_binding.h"

#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include "ui_dialog_binding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTimerEvent>

namespace {

constexpr int kTickMs = 1000;
// Start-binding data: channel, class byte, type byte and up to three
// further channels.
constexpr int kMaxBindData = 6;

// The bound answer lists the device's channels from data byte 4 on (frame
// byte 9), four bytes each: channel, class and version, type,
// characteristic.
int recordIndex()
{
    return s_num_c_com_byte + 4;
}

} // namespace

Dialog_binding::Dialog_binding(Monitor *monitor, const QByteArray &payload, QWidget *parent, int payloadLength,
                               int deviceClass)
    : QDialog(parent)
    , ui(new Ui::Dialog_binding)
    , monitor(monitor)
    , payload(payload.leftJustified(5, '\0'))
    , payloadLength(payloadLength == 0 ? 3 : payloadLength)
    , m_class(deviceClass)
{
    ui->setupUi(this);
    setWindowTitle(tr("Связывание"));
    ui->textEdit->hide();

    sendTimer.setInterval(kTickMs);
    replyTimer.setInterval(kTickMs);
    if (m_class < 0 || m_class >= DeviceClass::Count)
        return;
    connect(&sendTimer, &QTimer::timeout, this, &Dialog_binding::timerSend);
    connect(ui->pushButton, &QPushButton::clicked, this, &Dialog_binding::buttonClicked);
    connect(this, &QDialog::rejected, this, &Dialog_binding::buttonClicked);
    connect(&replyTimer, &QTimer::timeout, this, &Dialog_binding::slot_timeout);
    progressTimer = startTimer(kTickMs);
    // The first command goes out one second after the dialog opens.
    sendTimer.start();
    replyTimer.stop();
}

Dialog_binding::~Dialog_binding()
{
    delete ui;
}

quint8 Dialog_binding::code(quint8 operation) const
{
    return Command::classCode(m_class, operation);
}

bool Dialog_binding::hasPeriodWrite() const
{
    return m_class == DeviceClass::Sensor || m_class == DeviceClass::Actuator || m_class == DeviceClass::Analog;
}

bool Dialog_binding::lastWas(quint8 operation) const
{
    return lastCommand == code(operation);
}

void Dialog_binding::send(quint8 operation, quint8 flag, const QByteArray &data)
{
    if (!monitor)
        return;
    // One request at a time. A request of the monitor's own may still be in
    // flight that the dialog never saw (the poll that opened a bind put off
    // until the next poll: frames reach the dialog only once polling is
    // paused): it gets its answer or its time-out first, else that answer
    // would be taken for this request's and the event records it carries
    // would be lost.
    QElapsedTimer clock;
    clock.start();
    const int bound = monitor->answerTimeoutMs + monitor->lateAnswerGuardMs;
    QTimer wake;
    wake.start(10);
    while (!monitor->isLineIdle() && clock.elapsed() < bound)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Command::Request request = Command::forClass(m_class, operation, data);
    monitor->sendCommand(request.command, flag, reinterpret_cast<const quint8 *>(request.data.constData()),
                         quint8(request.data.size()));
}

void Dialog_binding::emitConnected(const QByteArray &bytes)
{
    switch (m_class) {
    case DeviceClass::System: emit on_connected0(bytes); break;
    case DeviceClass::Sensor: emit on_connected1(bytes); break;
    case DeviceClass::Actuator: emit on_connected2(bytes); break;
    case DeviceClass::Interface: emit on_connected3(bytes); break;
    case DeviceClass::Analog: emit on_connected4(bytes); break;
    default: break;
    }
}

void Dialog_binding::trace(const QString &line)
{
    ui->textEdit->append(line);
}

template<typename Condition>
void Dialog_binding::waitWhile(Condition condition)
{
    // Without the relay nothing of the line reaches the dialog any more.
    if (!m_relayOn)
        return;
    const int bound = monitor ? monitor->answerTimeoutMs : kTickMs;
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait when no other event comes.
    QTimer wake;
    wake.start(10);
    while (condition() && clock.elapsed() < bound)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Dialog_binding::endRelay()
{
    if (!m_relayOn)
        return;
    m_relayOn = false;
    if (monitor)
        monitor->emitAskTimerDisconnect(true);
}

void Dialog_binding::timerSend()
{
    // Stopped or suspended: nothing more goes out.
    if (!keepRunning || m_outcome != Outcome::Running) {
        sendTimer.stop();
        replyTimer.stop();
        return;
    }
    if (monitor)
        monitor->newBindingFlag = true;

    if (bindPhase) {
        QByteArray data;
        if (m_class == DeviceClass::System) {
            data = payload.left(2);
        } else {
            const int length = qBound(3, payloadLength, kMaxBindData);
            data = payload.left(3) + payload.mid(5, length - 3).leftJustified(length - 3, '\0');
        }
        send(Command::StartBinding, tickCount == 0 ? Flag::None : Flag::Repeat, data);
    } else if (hasPeriodWrite() && !periodWritten) {
        // The write goes out twice, each waiting for its answer or its
        // time-out: a device that missed the first over the radio gets the
        // second.
        send(Command::WritePeriod, Flag::None, QByteArray(1, char(assignedChannel)) + payload.at(4));
        ++periodWrites;
    } else if (m_class != DeviceClass::System) {
        send(Command::ReadConfiguration, Flag::None, QByteArray(1, char(assignedChannel)));
    }
    ++tickCount;
}

void Dialog_binding::Data_Receiver(QByteArray frame)
{
    if (frame.isEmpty() || !s_protocol)
        return;
    const bool request = s_protocol->isRequest(frame.constData());
    if (!request && !s_protocol->isAnswer(frame.constData()))
        return;

    QString line;
    for (const char c : std::as_const(frame))
        line += QStringLiteral("0x") + QString::number(quint8(c), 16) + QLatin1Char(' ');
    trace(line + (request ? QStringLiteral("  | ask") : QStringLiteral("  | answ")));

    if (request) {
        // The echo is the frame as written: its fields from an unescaped copy.
        const FrameView echo(Frame::unescape(frame));
        answered = false;
        const quint8 command = echo.at(s_num_com_byte);
        if (m_class == DeviceClass::System)
            lastCommand = command == Command::System ? echo.at(s_num_com_byte + 1) : 0;
        else
            lastCommand = command;
        if (m_outcome != Outcome::Running)
            return;
        // Each of these waits for its answer or its time-out.
        if (lastWas(Command::StartBinding) || (hasPeriodWrite() && lastWas(Command::WritePeriod))
            || (m_class != DeviceClass::System && lastWas(Command::ReadConfiguration))) {
            sendTimer.stop();
            replyTimer.start();
        }
        return;
    }

    answered = true;
    if (m_outcome != Outcome::Running)
        return;
    if (lastWas(Command::StartBinding))
        decodeBindAnswer(frame);
    else if (m_class != DeviceClass::System && lastWas(Command::ReadConfiguration))
        decodeConfigurationAnswer(frame);
    else if (hasPeriodWrite() && lastWas(Command::WritePeriod))
        decodePeriodAnswer(frame);
}

void Dialog_binding::decodeBindAnswer(const QByteArray &frame)
{
    const FrameView answer(frame);
    sendTimer.start();
    replyTimer.stop();
    if (Status::isError(answer.status())) {
        showError(tr("Канал занят"));
        return;
    }
    // Without a channel record the device is not bound yet: the next tick
    // asks again, flagged as a repeat.
    if (answer.length() <= 7)
        return;

    channelRecords.clear();
    trace(tr("Привязка завершена\nУстановка параметров"));
    ui->label_curr->setText(tr("Привязка завершена\nУстановка параметров"));
    ui->pushButton->setText(tr("Закрыть"));
    assignedChannel = answer.at(recordIndex());
    bindPhase = false;
    tickCount = 0;
    periodWrites = 0;
    periodWritten = false;
    emitConnected(QByteArray(1, char(code(Command::StartBinding))));

    if (m_class == DeviceClass::System) {
        emitConnected(frame);
        endRelay();
        sendTimer.stop();
        replyTimer.stop();
        bindPhase = true;
        tickCount = 0;
        finish(tr("Привязка успешно завершена"));
        // The stop command goes out once this frame has been dealt with.
        QMetaObject::invokeMethod(this, &Dialog_binding::buttonClicked, Qt::QueuedConnection);
        return;
    }

    boundClass = m_class;
    // One channel record at a time, each moved to the place of the first;
    // what follows the data is the CRC, never a record.
    QByteArray copy = frame;
    int size = answer.declaredSize();
    const int minimum = recordIndex() + 4 + 2;
    for (int i = 0; i < 6 && size >= minimum && copy.size() >= recordIndex() + 4; ++i) {
        channelRecords.append(copy.at(recordIndex()));
        emitConnected(copy);
        copy.remove(recordIndex(), 4);
        size -= 4;
    }
}

void Dialog_binding::decodePeriodAnswer(const QByteArray &frame)
{
    const FrameView answer(frame);
    replyTimer.stop();
    // The device is bound, but its period is not what was asked for.
    if (Status::isError(answer.status())) {
        showError(tr("Ошибка привязки"));
        return;
    }
    sendTimer.start();
    // The configuration is read once the second write, or a later one
    // after a time-out, has been answered.
    if (periodWrites >= 2)
        periodWritten = true;
}

void Dialog_binding::decodeConfigurationAnswer(const QByteArray &frame)
{
    const FrameView answer(frame);
    replyTimer.stop();
    if (Status::isError(answer.status())) {
        showError(tr("Ошибка привязки"));
        return;
    }
    // Without the period byte there is nothing to show: read again.
    if (!answer.hasData(1)) {
        sendTimer.start();
        return;
    }

    if (payload.at(3)) {
        trace(m_class == DeviceClass::Analog ? tr("Установлены параметры по умолчанию")
                                             : tr("Установлены стандартные параметры"));
    } else {
        trace(tr("Параметры установлены"));
    }
    ui->label_curr->setText(tr("Параметры установлены"));
    endRelay();
    sendTimer.stop();
    replyTimer.stop();
    emitConnected(QByteArray(1, char(code(Command::ReadConfiguration))));
    QByteArray copy = frame;
    for (const char channel : std::as_const(channelRecords)) {
        copy.append(channel);
        emitConnected(copy);
    }
    bindPhase = true;
    tickCount = 0;
    finish(m_class == DeviceClass::Analog ? tr("Привязка успешно завершена") : tr("Успешная привязка"));
    QMetaObject::invokeMethod(this, &Dialog_binding::buttonClicked, Qt::QueuedConnection);
}

void Dialog_binding::stopProgress()
{
    if (progressTimer) {
        killTimer(progressTimer);
        progressTimer = 0;
    }
}

void Dialog_binding::showOutcome(Outcome outcome, const QString &progressFormat, const QString &step)
{
    stopProgress();
    ui->progressBar->setValue(100);
    ui->progressBar->setFormat(progressFormat);
    ui->label_curr->setText(step);
    ui->label_Progress->hide();
    m_outcome = outcome;
}

void Dialog_binding::finish(const QString &progressFormat)
{
    showOutcome(Outcome::Bound, progressFormat, tr("Привязка успешно завершена\nЗакройте окно"));
}

void Dialog_binding::showError(const QString &traceLine)
{
    sendTimer.stop();
    replyTimer.stop();
    bindPhase = true;
    tickCount = 0;
    showOutcome(Outcome::Refused, tr("Ошибка привязки"), tr("Ошибка привязки"));
    trace(traceLine);
}

void Dialog_binding::slot_timeout()
{
    replyTimer.stop();
    if (m_outcome != Outcome::Running)
        return;
    // The unanswered step is done again.
    if (tickCount > 0)
        --tickCount;
    sendTimer.start();
}

void Dialog_binding::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != progressTimer || progressTimer == 0) {
        QDialog::timerEvent(event);
        return;
    }
    ++m_seconds;
    ui->progressBar->setValue(m_seconds);
    ui->label_Progress->setHidden(!ui->label_Progress->isHidden());
    if (m_seconds > m_timeLimit)
        suspend();
}

void Dialog_binding::suspend()
{
    keepRunning = false;
    m_outcome = Outcome::Suspended;
    stopProgress();
    sendTimer.stop();
    // A request still in flight gets its answer or its time-out first.
    waitWhile([this] { return !answered; });
    // Closed meanwhile: the stop handler has done the rest.
    if (m_stopping)
        return;
    if (boundClass >= 0) {
        send(Command::StopBinding, Flag::None, QByteArray());
        waitWhile([this] { return answered; });
    }
    sendTimer.stop();
    replyTimer.stop();
    bindPhase = true;
    tickCount = 0;
    ui->progressBar->setFormat(tr("Связывание приостановлено"));
    ui->label_Progress->setText(tr("Связывание приостановлено"));
    ui->label_Progress->show();
    endRelay();
}

void Dialog_binding::buttonClicked()
{
    // Closing rejects the dialog, which runs this handler once more.
    if (m_stopping)
        return;
    m_stopping = true;
    keepRunning = false;
    sendTimer.stop();
    replyTimer.stop();
    stopProgress();
    // The configuration read is the last command of a bind that went
    // through: nothing is left to stop.
    const bool complete = m_class != DeviceClass::System && lastWas(Command::ReadConfiguration);
    if (!complete) {
        waitWhile([this] { return !answered; });
        send(Command::StopBinding, Flag::None, QByteArray());
        waitWhile([this] { return answered; });
    }
    if (m_outcome == Outcome::Running)
        m_outcome = Outcome::Stopped;
    endRelay();
    if (isVisible())
        reject();
}
