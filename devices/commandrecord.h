#ifndef COMMANDRECORD_H
#define COMMANDRECORD_H

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>

// One queued device command of the configuration page's command stack.
struct CommandRecord {
    int deviceClass = 0;             // 0 for hand-overs
    int channel = 0;                 // table row + 1; coordinator address for hand-overs
    int command = 0;                 // command byte
    std::array<quint8, 16> payload{}; // data bytes of the request
    int length = 0;                  // payload bytes sent
    int sendCount = 0;               // raised at every send
    int status = 0;                  // shown in the status column while the transfer runs
    QString previousText;            // the edited cell's text before the edit
    QModelIndex cell;                // the edited cell; invalid for records from no edit
    // Given by the monitor when the record is queued: tells the record that
    // was sent from a replacement queued while its answer was awaited.
    quint64 queueId = 0;

    // A cell the edit changed: what the device last confirmed for it, and
    // what the edit wrote. A sounder's mode edit changes its working time
    // too, a period edit stands for the sessions cell the record also
    // sends; a record that is dropped puts every one of them back.
    struct CellEdit {
        QPersistentModelIndex cell;
        QString before;
        QVariant beforeBackground;
        QString after;
        QVariant afterBackground;
    };
    QVector<CellEdit> cellEdits;

    // Two records are the same command when class, channel and command
    // agree. A class-2 threshold read names its sub-address too: the reads
    // of one sounder's sixteen modes are sixteen commands. Every system
    // device write is command 0x7F: its operation byte tells one setting
    // from another.
    bool sameCommand(const CommandRecord &other) const
    {
        if (deviceClass != other.deviceClass || channel != other.channel || command != other.command)
            return false;
        if (command == kActuatorThresholdRead)
            return payload[1] == other.payload[1];
        if (command == kSystemCommand)
            return payload[0] == other.payload[0];
        return true;
    }

    static constexpr int kActuatorThresholdRead = 0x32;
    static constexpr int kSystemCommand = 0x7F;
};

#endif // COMMANDRECORD_H
