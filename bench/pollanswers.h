/*
 * The constructor gives the rig its map of channels and builds both frames once; each next() then
 * passes one of them through the assembler to the rig's link and switches to the other, so a timed
 * next() builds no frame.
 */
#ifndef POLLANSWERS_H
#define POLLANSWERS_H

#include "link/frameassembler.h"
#include "monitor/commandset.h"

#include "emulatedgateway.h"
#include "monitorrig.h"

// The monitor with `records` known detectors, and two poll answers that
// undo each other, so that every record of every answer is an event.
class PollAnswers
{
public:
    explicit PollAnswers(int records)
    {
        rig.inFlight(0x15, QByteArray::fromHex("FFFF"));
        QByteArray map(16, '\0');
        // One bit per channel, lowest first: channel 10 sets bit 1 of byte 1. The 16 bytes hold
        // channels 1 to 128, so records must not exceed 128.
        for (int channel = 1; channel <= records; ++channel)
            map[(channel - 1) / 8] = char(map.at((channel - 1) / 8) | (1 << ((channel - 1) % 8)));
        rig.link.answer(EmulatedGateway::answer(0, map));
        for (int k = 0; k < 2; ++k) {
            QByteArray data(1, '\0');
            for (int channel = 1; channel <= records; ++channel) {
                data.append(char(1));
                data.append(char(channel));
                data.append(char(0));
                // The only byte in which the two answers differ.
                data.append(char(k == 0 ? 0x10 : 0x00));
                data.append(char(0));
            }
            raw[k] = EmulatedGateway::answer(0, data);
        }
    }

    void next()
    {
        rig.inFlight(Command::Poll);
        rig.link.answer(assembler.feed(raw[turn], false));
        // Strict alternation matters: the same answer twice running would bring no change.
        turn ^= 1;
    }

    qsizetype frameBytes() const { return raw[0].size(); }
    // Ten bit times per byte at 57600 bits a second: 72 bytes take 12500 microseconds.
    double lineUs() const { return double(frameBytes()) * 10.0 / 57600.0 * 1e6; }
    log_db *journal() const { return rig.monitor->journal(); }
    QString journalFile() const { return rig.env.filePath(QStringLiteral("log/Base.db")); }

    MonitorRig rig;

private:
    QByteArray raw[2];
    FrameAssembler assembler;
    int turn = 0;
};

#endif // POLLANSWERS_H
