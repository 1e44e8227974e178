// The signal-level survey: besides the poll, every known device is asked for
// its signal level, one device per tick, class 1, 2, 3, the system devices,
// then class 4, and again from class 1.
#include "monitor/monitor.h"
#include "ui_monitor.h"

#include "link/linksettings.h"
#include "monitor/commandset.h"

#include <QTimer>

void Monitor::slot_onTimerSignal()
{
    // The first wait is over whatever this tick does: a tick left out
    // costs one period, never the first wait again. Timed state asks come
    // more often than that wait, and each brings a level: the survey would
    // never start.
    if (surveyTimer->interval() != surveyPeriodMs)
        surveyTimer->setInterval(surveyPeriodMs);
    // The survey only fills quiet moments of the line: it waits for no
    // request and never runs inside a waiting exchange, a reload walk or
    // while another program has the line.
    if (!lineIdle || !waitFree || waitLoop.isRunning() || !exchangeAllowed || !listening || closing)
        return;
    if (!isPolling() || s_sniffer_mode)
        return;
    // A state answer has just brought a level: this tick is left out. The
    // hold lasts one tick; only the survey asks for levels, so a hold kept
    // until the next level answer would end the survey for good. The first
    // query goes out when the first wait is over, hold or not.
    const bool firstQuery = surveyFirstWait;
    surveyFirstWait = false;
    if (surveyHold && !firstQuery) {
        surveyHold = false;
        return;
    }
    surveyHold = false;

    for (;;) {
        if (surveyStage < 0 || surveyStage > 4)
            surveyStage = 1;
        const QList<int> &list = addressLists[surveyStage];
        if (surveyIndex >= 0 && surveyIndex < list.size()) {
            const int channel = list.at(surveyIndex) + 1;
            ++surveyIndex;
            sendSurveyQuery(surveyStage, channel);
            return;
        }
        // The stage is done (or its list shrank under it): the next one is
        // tried in the same tick.
        surveyIndex = 0;
        switch (surveyStage) {
        case 1: surveyStage = 2; break;
        case 2: surveyStage = 3; break;
        case 3: surveyStage = 0; break;
        case 0: surveyStage = 4; break;
        default:
            surveyStage = 1;
            return;
        }
    }
}

void Monitor::sendSurveyQuery(int deviceClass, int channel)
{
    // The query is no step of the polling cycle: the poll timer keeps
    // running, so the poll goes out on time whatever the survey asks.
    const Command::Request request =
        Command::forClass(deviceClass, Command::SignalLevel, QByteArray(1, char(quint8(channel))));
    surveySending = true;
    sendCommand(request.command, reinterpret_cast<const quint8 *>(request.data.constData()),
                quint8(request.data.size()));
    surveySending = false;
}
