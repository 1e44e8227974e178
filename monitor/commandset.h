#ifndef COMMANDSET_H
#define COMMANDSET_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The device protocol's vocabulary. A command byte is a group in its top
// three bits and an operation in its low five; system devices (coordinators
// and radio channels) are addressed with 0x7F and the operation in the first
// data byte. The first data byte of a device operation is the 1-based
// channel the device occupies.
namespace Command {

// Groups: the class base the operation is added to.
constexpr quint8 Class1Base = 0x00;   // detectors and sensors
constexpr quint8 Class2Base = 0x20;   // actuators
constexpr quint8 Class3Base = 0x40;   // interface devices
constexpr quint8 Class4Base = 0x80;   // analog devices
constexpr quint8 System = 0x7F;       // system devices: operation follows
constexpr quint8 OperationMask = 0x1F;

// The gateway's own commands.
constexpr quint8 SerialNumber = 0x61;
constexpr quint8 Poll = 0x69;
constexpr quint8 ReadNetwork = 0x6C;
constexpr quint8 WriteNetwork = 0x6D;
constexpr quint8 Clear = 0x6E;
constexpr quint8 Restart = 0x6F;

// Operations.
constexpr quint8 StateQuery = 0x01;
constexpr quint8 WriteGuard = 0x02;
constexpr quint8 StartBinding = 0x03;
constexpr quint8 StopBinding = 0x04;
constexpr quint8 WriteBuiltInSound = 0x05;
constexpr quint8 WriteSound = 0x06;
constexpr quint8 WriteIdentification = 0x07;
constexpr quint8 WriteIndication = 0x08;
constexpr quint8 WriteMode = 0x09;          // actuators only
constexpr quint8 AnalogQuery = 0x0A;
constexpr quint8 ReadConfiguration = 0x0C;
constexpr quint8 WritePeriod = 0x0D;
constexpr quint8 DeleteChannel = 0x0E;
constexpr quint8 SignalLevel = 0x0F;
constexpr quint8 ReadThreshold = 0x12;
constexpr quint8 WriteThreshold = 0x13;
constexpr quint8 DeviceQuery = 0x14;
constexpr quint8 DeviceList = 0x15;
constexpr quint8 WriteDataCoding = 0x19;
constexpr quint8 HandToRouter = 0x1A;
constexpr quint8 TakeFromRouter = 0x1B;
constexpr quint8 OccupiedAddresses = 0x1C;

// Data of a device-list request: every group of channels.
constexpr quint8 AllGroups = 0xFF;

// The command byte of an operation of one device class.
constexpr quint8 sensorCommand(quint8 operation) { return quint8(Class1Base | operation); }
constexpr quint8 actuatorCommand(quint8 operation) { return quint8(Class2Base | operation); }
constexpr quint8 interfaceCommand(quint8 operation) { return quint8(Class3Base | operation); }
constexpr quint8 analogCommand(quint8 operation) { return quint8(Class4Base | operation); }

// True when the command byte is this operation of one of the device
// classes 1 to 4 (the system devices' 0x7F form is not).
bool isDeviceOperation(quint8 command, quint8 operation);

// Base of a device class 1 to 4; System for class 0.
quint8 classBase(int deviceClass);
// Device class (0 to 4) a command byte addresses; -1 for gateway commands.
int classOf(quint8 command);

// Command byte and data bytes of an operation for a device class: a device
// class gets base + operation, the system devices 0x7F with the operation
// in front of the data.
struct Request {
    quint8 command = 0;
    QByteArray data;
};
Request forClass(int deviceClass, quint8 operation, const QByteArray &data = QByteArray());

// The command byte of an operation as the class reply handlers are told
// which answer follows: base + operation, the bare operation for class 0.
quint8 classCode(int deviceClass, quint8 operation);

// A state query: 0x01, 0x21, 0x41, 0x81, or 0x7F with 0x01.
bool isStateQuery(quint8 command, quint8 subCommand);

} // namespace Command

namespace Flag {
constexpr quint8 None = 0x00;
constexpr quint8 Repeat = 0x80;   // a repeated request
}

// Status byte of an answer.
namespace Status {
constexpr quint8 Done = 0;
constexpr quint8 CrcError = 1;
constexpr quint8 CannotExecute = 2;
constexpr quint8 ParameterError = 3;
constexpr quint8 NotSupported = 4;
constexpr quint8 BindingAttempt = 5;
constexpr quint8 ChannelBusy = 6;
constexpr quint8 NotFinished = 7;
constexpr quint8 LinkNotSet = 8;
constexpr quint8 AddressError = 9;

inline bool isError(quint8 status) { return status != Done && status != NotFinished; }
}

#endif // COMMANDSET_H
