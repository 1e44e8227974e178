// Sending device commands: the plain send, the waiting exchange with its
// tries, the pause and resume of polling around it, and the bookkeeping of
// the one request in flight that ends a wait.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"
#include "monitor/commandset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>


namespace {
// A try whose echo never comes back (no line at all) still ends: the wait
// is bounded by the answer time-out and a little more.
constexpr int kWaitMarginMs = 250;
// How many requests of other senders (the console's) an exchange waits out
// for the line before it gives up without sending.
constexpr int kFreeLineWaits = 3;
}

void Monitor::sendCommand(quint8 command, const quint8 *data, quint8 count, int extra)
{
    sendCommand(command, Flag::None, data, count, extra);
}

void Monitor::sendCommand(quint8 command, quint8 flag, const quint8 *data, quint8 count, int)
{
    if (!s_protocol)
        return;
    emit signal_SendPacket(Frame::buildRequest(command, flag, data, count));
}

bool Monitor::runWait(int boundMs, bool *done)
{
    if (*done || closing)
        return *done;
    waitBound->start(boundMs);
    while (!*done && !closing && waitBound->isActive())
        waitLoop.exec();
    waitBound->stop();
    return *done;
}

bool Monitor::waitForFreeLine()
{
    // A request of the polling cycle, or an earlier try, may still be in
    // flight, or its late answer may still come: the line is ours only once
    // that is over. Another sender on the line (the console) may put a
    // request of its own on it meanwhile, which then holds the line for its
    // own answer or time-out: that one is waited for too, each wait bounded.
    for (int wait = 0; wait < kFreeLineWaits; ++wait) {
        if (runWait(answerTimeoutMs + lateAnswerGuardMs + kWaitMarginMs, &lineIdle) || closing)
            return true;
        // Nothing on the line runs out by itself: it is not held.
        if (!answerTimer->isActive() && !inLateAnswerGuard)
            return true;
    }
    return false;
}

int Monitor::sendCommandWait(quint8 command, const quint8 *data, int count, int tries, int)
{
    if (waitLoop.isRunning() || !exchangeAllowed || !waitFree || closing)
        return 1;
    waitFree = false;
    const bool wasPolling = ui->checkBox_TimerOn->isChecked();
    const bool wasHeld = pollingHeld;
    exchangePausing = true;
    holdPolling();
    exchangePausing = false;

    const quint8 length = quint8(qBound(0, count, int(Frame::MaxDataBytes)));
    exchangeNotSent = false;
    int n = 0;
    for (;;) {
        if (tries != 0)
            ++n;
        if (!waitForFreeLine()) {
            // Sent now, the request would go out beside the one in flight,
            // and either answer could be taken for the other's.
            exchangeOk = false;
            exchangeNotSent = true;
            break;
        }
        // Each try is judged by its own answer.
        exchangeOk = true;
        tryDone = false;
        const quint8 flag = pendingFlagByte;
        pendingFlagByte = 0;
        if (!s_sniffer_mode) {
            if (flag != 0)
                sendCommand(command, flag, data, length);
            else
                sendCommand(command, data, length);
        }
        if (!runWait(answerTimeoutMs + kWaitMarginMs, &tryDone))
            exchangeOk = false;
        if (exchangeOk || n >= tries || closing)
            break;
    }

    waitFree = true;
    exchangePausing = true;
    // Listening only, polling is not switched on by an exchange; but one
    // the poll tick started (a refresh's, a timed ask) gives it back as it
    // found it, or the cycle would stop there for good.
    const bool released = releasePolling();
    if (s_sniffer_mode) {
        pollingHeld = wasHeld;
        if (wasPolling && !released)
            ui->checkBox_TimerOn->setChecked(true);
    } else {
        resumePolling();
    }
    exchangePausing = false;
    return exchangeOk ? 0 : 1;
}

void Monitor::shutDown()
{
    closing = true;
    if (waitLoop.isRunning())
        waitLoop.quit();
}

void Monitor::holdPolling()
{
    // Off for the exchange's run, but the box stays ticked: the user sees
    // polling on throughout, as it is again when the exchange is over, and
    // the box and its parents are not repainted twice an exchange.
    if (!ui->checkBox_TimerOn->isChecked())
        return;
    exchangeHold = true;
    on_checkBox_TimerOn_toggled(false);
}

bool Monitor::releasePolling()
{
    const bool held = exchangeHold;
    exchangeHold = false;
    // Unticked meanwhile by the user: the box has said so already.
    if (!held || !ui->checkBox_TimerOn->isChecked())
        return false;
    on_checkBox_TimerOn_toggled(true);
    return true;
}

void Monitor::pausePolling()
{
    pollingHeld = true;
    ui->checkBox_TimerOn->setChecked(false);
}

void Monitor::resumePolling()
{
    if (s_sniffer_mode)
        return;
    pollingHeld = false;
    ui->checkBox_TimerOn->setChecked(true);
    pollTimer->setInterval(1);
    pollTimer->start();
}

void Monitor::waitExchangeEnd(int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!lineIdle && clock.elapsed() < qint64(seconds) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Monitor::emitAskTimerDisconnect(bool stop)
{
    emit ask_timer_disconnect(stop);
}

void Monitor::requestRefresh(bool initParams)
{
    ++refreshGeneration;
    refreshCountdown = refreshPeriod;
    pollTimer->setInterval(1);
    if (initParams)
        initParamsRequested = true;
}

int Monitor::get_global_addres() const
{
    return s_global_addr;
}

void Monitor::set_global_addres(int address)
{
    s_global_addr = quint8(address & 0xFF);
}

int Monitor::pollIntervalMs() const
{
    return pollTimer->interval();
}

bool Monitor::isPolling() const
{
    return ui->checkBox_TimerOn->isChecked() && !exchangeHold;
}

void Monitor::on_checkBox_TimerOn_toggled(bool on)
{
    pollTimer->stop();
    if (on) {
        pollingHeld = false;
        emit ask_timer_disconnect(true);
        pollTimer->setInterval(initParamsRequested ? 1 : ui->spinBox_100ms->value() * 100);
        pollTimer->start();
        // The pause of a waiting exchange does not start the survey's wait
        // again: analog and state asks follow the polls so often that the
        // first query would never come.
        if (!exchangePausing || !surveyTimer->isActive()) {
            surveyTimer->start(surveyFirstDelayMs);
            surveyFirstWait = true;
        }
    } else {
        emit ask_timer_disconnect(false);
        pollTimer->stop();
        if (!exchangePausing)
            surveyTimer->stop();
        // Unticked by the user, the box stops the polls, not a walk or an
        // erase under way; a request in flight restarts it with its answer.
        if (!exchangePausing && lineIdle && cycleWorkPending())
            pollTimer->start();
    }
}

void Monitor::sss()
{
    sendCommandWait(Command::Poll, nullptr, 0, 1);
    pausePolling();
    pollTimer->stop();
}

