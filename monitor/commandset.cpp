/*
 * Packs a device class and an operation into a command byte and takes such bytes apart again.
 * Classes 1 to 4 differ in the base that is added to the operation, while class 0 takes a separate
 * path because its operation travels in the data.
 */
#include "monitor/commandset.h"

namespace Command {

quint8 classBase(int deviceClass)
{
    switch (deviceClass) {
    case 1: return Class1Base;
    case 2: return Class2Base;
    case 3: return Class3Base;
    case 4: return Class4Base;
    default: return System;
    }
}

int classOf(quint8 command)
{
    // Must come before the mask: 0x7F & 0xE0 is 0x60, the gateway commands' group, which ends in
    // -1.
    if (command == System)
        return 0;
    switch (command & 0xE0) {
    case 0x00: return 1;
    case 0x20: return 2;
    case 0x40: return 3;
    case 0x80: return 4;
    default: return -1;
    }
}

Request forClass(int deviceClass, quint8 operation, const QByteArray &data)
{
    Request request;
    if (deviceClass >= 1 && deviceClass <= 4) {
        request.command = quint8(classBase(deviceClass) + (operation & OperationMask));
        request.data = data;
    } else {
        request.command = System;
        request.data = QByteArray(1, char(operation)) + data;
    }
    return request;
}

quint8 classCode(int deviceClass, quint8 operation)
{
    // Class 0 bypasses classBase(), whose 0x7F would turn operation 0x01 into 0x80.
    const quint8 base = (deviceClass >= 1 && deviceClass <= 4) ? classBase(deviceClass) : 0;
    return quint8(base + (operation & OperationMask));
}

bool isDeviceOperation(quint8 command, quint8 operation)
{
    const int deviceClass = classOf(command);
    return deviceClass >= 1 && deviceClass <= 4 && (command & OperationMask) == operation;
}

bool isStateQuery(quint8 command, quint8 subCommand)
{
    if (command == System)
        return subCommand == StateQuery;
    return isDeviceOperation(command, StateQuery);
}

} // namespace Command
