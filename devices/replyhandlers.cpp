// The configuration page learns what is bound on the radio network only
// from device answers: the answer that lists a device on a channel (to the
// bind command and to the device query), the answer to a channel's
// configuration read and the answer to a channel's erase command. Callers
// first announce which of the three follows with a one-byte array (the
// command byte; for the system devices the operation after 0x7F), then
// pass the answers, each decoded the same way until the next announcement.
#include "devices/sensorsbind.h"

#include "devices/my_table.h"
#include "devices/periodtext.h"
#include "devices/rowbytes.h"
#include "devices/tablecells.h"
#include "link/frameview.h"
#include "monitor/commandset.h"
#include "monitor/monitor.h"

#include <QDebug>

namespace {

// The class table columns a device answer paints white.
int lastWhiteColumn(int deviceClass, const FrameView &answer)
{
    switch (deviceClass) {
    case DeviceClass::System:
        return 12;
    case DeviceClass::Sensor:
        // The two-channel temperature detector also shows its indication
        // and guard columns.
        return (answer.data(5) == 0x14 && answer.data(6) == 0x31 && answer.data(7) == 0x20) ? 16 : 14;
    case DeviceClass::Actuator:
        return 13;
    case DeviceClass::Interface:
        return 11;
    default:
        return 18;
    }
}

// Classes 1 and 4 leave a trace of an error status; decoding goes on.
const char *statusTraceText(int deviceClass)
{
    switch (deviceClass) {
    case DeviceClass::Sensor:
        return "error a.at(s_num_c_com_byte) =";
    case DeviceClass::Analog:
        return "\n\nError a.at(s_num_c_com_byte) =";
    default:
        return nullptr;
    }
}

bool listsChannel(const QString &list, int channel)
{
    const QStringList parts = list.split(QLatin1Char('|'));
    for (const QString &part : parts) {
        bool ok = false;
        if (part.trimmed().toInt(&ok) == channel && ok)
            return true;
    }
    return false;
}

} // namespace

void SensorsBind::on_Data_Receiver0(QByteArray answer)
{
    decodeReply(DeviceClass::System, answer);
}

void SensorsBind::on_Data_Receiver1(QByteArray answer)
{
    decodeReply(DeviceClass::Sensor, answer);
}

void SensorsBind::on_Data_Receiver2(QByteArray answer)
{
    decodeReply(DeviceClass::Actuator, answer);
}

void SensorsBind::on_Data_Receiver3(QByteArray answer)
{
    decodeReply(DeviceClass::Interface, answer);
}

void SensorsBind::on_Data_Receiver4(QByteArray answer)
{
    decodeReply(DeviceClass::Analog, answer);
}

void SensorsBind::decodeReply(int k, const QByteArray &answer)
{
    if (answer.isEmpty())
        return;
    if (answer.size() == 1) {
        const quint8 code = quint8(answer.at(0));
        // No system-device operation is numbered 0: such a byte is no
        // announcement there.
        if (k == DeviceClass::System && code == 0)
            return;
        pendingAnswerCode[k] = code;
        return;
    }

    const FrameView view(answer);
    if (const char *trace = statusTraceText(k)) {
        if (Status::isError(view.status()))
            qDebug() << trace << QString::number(view.status(), 16);
    }

    const int code = pendingAnswerCode[k];
    if (code == Command::classCode(k, Command::StartBinding))
        decodeDeviceAnswer(k, view);
    else if (code == Command::classCode(k, Command::ReadConfiguration))
        decodeConfigurationAnswer(k, answer);
    else if (code == Command::classCode(k, Command::DeleteChannel))
        decodeEraseAnswer(k);
}

void SensorsBind::decodeDeviceAnswer(int k, const FrameView &answer)
{
    // Address and serial number once, then the channel group the caller
    // has moved to data bytes 4 to 7. Bytes are unsigned: serial numbers,
    // types and versions above 0x7F are shown as positive numbers.
    const int address = answer.data(1);
    const int channel = answer.data(4);
    const quint8 classByte = answer.data(5);
    const quint8 typeByte = answer.data(6);
    const quint8 characteristic = answer.data(7);
    answerChannel[k] = channel;
    // A channel outside the network addresses no row; the common table
    // must not list it either.
    if (channel < 1 || channel > ConfigColumns::RowCount)
        return;

    QStandardItemModel *table = &tableModels[k];
    QStandardItemModel *common = &tableModels[ConfigColumns::CommonTable];
    QStandardItemModel *allDevices = monitor ? monitor->stateModel(Monitor::AllDevicesTable) : nullptr;
    const int row = channel - 1;
    const int addressRow = address - 1;

    for (int c = 0; c <= lastWhiteColumn(k, answer); ++c)
        TableCells::setBackground(table, row, c, QColor(Qt::white));
    for (int c = 0; c <= 8; ++c) {
        TableCells::setBackground(common, addressRow, c, QColor(Qt::white));
        TableCells::setBackground(allDevices, addressRow, c, QColor(Qt::white));
    }

    const QString serial = QString::number(answer.data(3) * 256 + answer.data(2));
    const QString name = deviceNameByCode(classByte, typeByte);

    // The channels of the device, as numbers: channel 1 is not hidden by 12.
    const QString channels = TableCells::text(common, addressRow, ConfigColumns::Common::ChannelAddress);
    if (channels.isEmpty())
        TableCells::setText(common, addressRow, ConfigColumns::Common::ChannelAddress, QString::number(channel));
    else if (!listsChannel(channels, channel))
        TableCells::setText(common, addressRow, ConfigColumns::Common::ChannelAddress,
                            channels + QStringLiteral(" | ") + QString::number(channel));

    TableCells::setText(common, addressRow, ConfigColumns::Common::Name, name);
    TableCells::setValue(common, addressRow, ConfigColumns::Common::Class, classByte >> 4);
    TableCells::setText(common, addressRow, ConfigColumns::Common::Serial, serial);

    TableCells::setValue(table, row, ConfigColumns::Address, address);
    TableCells::setText(table, row, ConfigColumns::Serial, serial);
    TableCells::setValue(table, row, ConfigColumns::ChannelAddress, channel);

    if (monitor && (k == DeviceClass::Sensor || k == DeviceClass::Actuator || k == DeviceClass::Analog))
        monitor->registerAnalogDevice(channel, classByte >> 4, classByte & 0x0F, typeByte);

    TableCells::setText(table, row, ConfigColumns::Name, name);
    RowBytes::setClassAndType(table, row, classByte, typeByte);
    TableCells::setText(table, row, ConfigColumns::Characteristic, QString::number(characteristic, 16));

    if (monitor) {
        TableCells::setText(monitor->stateModel(k), row, 8,
                            TableCells::text(table, row, ConfigColumns::Name) + QStringLiteral("\n(")
                                + TableCells::text(table, row, ConfigColumns::Serial) + QLatin1Char(')'));
    }
}

void SensorsBind::decodeConfigurationAnswer(int k, const QByteArray &answer)
{
    // The caller appends the channel to decode after the answer.
    const int channel = quint8(answer.at(answer.size() - 1));
    answerChannel[k] = channel;
    if (channel == 0)
        return;
    QStandardItemModel *table = &tableModels[k];
    QStandardItemModel *common = &tableModels[ConfigColumns::CommonTable];
    const int row = channel - 1;
    const int address = TableCells::number(table, row, ConfigColumns::Address);
    if (address <= 0)
        return;
    const FrameView view(answer);
    // An answer without its period byte configures nothing.
    if (!view.hasData(1))
        return;

    const int sessions = view.data(1) >> 4;
    const int code = view.data(1) & 0x0F;
    TableCells::setValue(table, row, ConfigColumns::Sessions, sessions);
    TableCells::setValue(common, address - 1, ConfigColumns::Common::Sessions, sessions);

    const QString period = periodTexts.value((code >= 1 && code <= 6) ? code - 1 : 0);
    TableCells::setText(table, row, ConfigColumns::Period, period);
    TableCells::setText(common, address - 1, ConfigColumns::Common::Period, period);

    // The unit is the one of the text shown: an unknown code shows the
    // first text, and its control period is counted in that text's unit.
    const int control = (sessions + 1) * PeriodText::number(period);
    const QString text = QString::number(control) + (PeriodText::inMinutes(period) ? tr(" min") : tr(" sec"));
    TableCells::setText(table, row, ConfigColumns::ControlPeriod, text);
    TableCells::setText(common, address - 1, ConfigColumns::Common::ControlPeriod, text);

    // The device being bound: its row is selected.
    if (monitor && monitor->newBindingFlag && TableCells::contains(table, row, 0))
        tableView(k)->setCurrentIndex(table->index(row, 0));
}

void SensorsBind::decodeEraseAnswer(int k)
{
    qDebug() << "Error erasing channel";
    // A deletion the user confirmed names its channel; a channel gone from
    // the network is pointed at by the clicked cell.
    const int deletedRow = pendingDeleteClass == k ? pendingDeleteChannel - 1 : -1;
    pendingDeleteClass = -1;
    pendingDeleteChannel = 0;
    if (k != DeviceClass::System) {
        const int row = deletedRow >= 0 ? deletedRow : clickedRow(k);
        if (TableCells::number(&tableModels[k], row, ConfigColumns::Address) <= 0)
            return;
    }
    // Erased or not, the network is read again.
    if (monitor)
        monitor->slot_refreshAll();
}
