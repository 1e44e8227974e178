#include "link/abstractserial.h"

#include <QFileInfo>
#include <QSerialPort>

namespace {

struct TextValue {
    const char *text;
    int value;
};

const TextValue kDataBits[] = {
    {"5 bit", QSerialPort::Data5}, {"6 bit", QSerialPort::Data6},
    {"7 bit", QSerialPort::Data7}, {"8 bit", QSerialPort::Data8},
};
const TextValue kParity[] = {
    {"None", QSerialPort::NoParity}, {"Even", QSerialPort::EvenParity},
    {"Odd", QSerialPort::OddParity}, {"Space", QSerialPort::SpaceParity},
    {"Mark", QSerialPort::MarkParity},
};
const TextValue kStopBits[] = {
    {"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop},
    {"2", QSerialPort::TwoStop},
};
const TextValue kFlowControl[] = {
    {"Disable", QSerialPort::NoFlowControl}, {"Hardware", QSerialPort::HardwareControl},
    {"Xon/Xoff", QSerialPort::SoftwareControl},
};

template <size_t N>
QString textOf(const TextValue (&table)[N], int value)
{
    for (const TextValue &entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.text);
    }
    return QStringLiteral("Undefined");
}

template <size_t N>
bool valueOf(const TextValue (&table)[N], const QString &text, int *value)
{
    for (const TextValue &entry : table) {
        if (text == QLatin1String(entry.text)) {
            *value = entry.value;
            return true;
        }
    }
    return false;
}

} // namespace

AbstractSerial::AbstractSerial(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &AbstractSerial::readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(int(error)); });
}

AbstractSerial::~AbstractSerial()
{
    if (m_port->isOpen())
        m_port->close();
}

void AbstractSerial::setDeviceName(const QString &name)
{
    m_name = name;
    m_port->setPortName(name);
}

bool AbstractSerial::open(QIODevice::OpenMode mode)
{
    if (m_name.isEmpty() || m_port->isOpen())
        return m_port->isOpen();
    return m_port->open(mode);
}

QString AbstractSerial::errorString() const
{
    if (m_name.isEmpty())
        return tr("имя порта не задано");
    switch (m_port->error()) {
    case QSerialPort::DeviceNotFoundError:
        return tr("нет такого устройства");
    case QSerialPort::PermissionError: {
        // The serial port layer says "permission" for a port another
        // program holds (its lock, or the exclusive open) just as for one
        // the user may not open; only the device's own rights tell them
        // apart. A COM name is no file: there it is always the other
        // program.
        QString location = m_name;
#ifndef Q_OS_WIN
        if (!location.contains(QLatin1Char('/')))
            location.prepend(QStringLiteral("/dev/"));
#endif
        const QFileInfo device(location);
        if (!device.exists() || (device.isReadable() && device.isWritable()))
            return tr("порт занят другой программой");
        // The group that owns the device is the one to join; an adapter's
        // is "dialout".
        QString group = device.group();
        if (group.isEmpty() || group == QLatin1String("root"))
            group = QStringLiteral("dialout");
        return tr("нет прав на доступ к порту; добавьте пользователя в группу %1 и войдите в систему заново")
            .arg(group);
    }
    default:
        return m_port->errorString();
    }
}

bool AbstractSerial::isOpen() const
{
    return m_port->isOpen();
}

void AbstractSerial::close()
{
    if (m_port->isOpen())
        m_port->close();
}

QString AbstractSerial::baudRate() const
{
    return QStringLiteral("%1 baud").arg(m_port->baudRate());
}

bool AbstractSerial::setBaudRate(int rate)
{
    return m_port->isOpen() && m_port->setBaudRate(rate, QSerialPort::AllDirections);
}

QString AbstractSerial::dataBits() const
{
    return textOf(kDataBits, m_port->dataBits());
}

bool AbstractSerial::setDataBits(const QString &text)
{
    int value = 0;
    return m_port->isOpen() && valueOf(kDataBits, text, &value)
        && m_port->setDataBits(QSerialPort::DataBits(value));
}

QString AbstractSerial::parity() const
{
    return textOf(kParity, m_port->parity());
}

bool AbstractSerial::setParity(const QString &text)
{
    int value = 0;
    return m_port->isOpen() && valueOf(kParity, text, &value)
        && m_port->setParity(QSerialPort::Parity(value));
}

QString AbstractSerial::stopBits() const
{
    return textOf(kStopBits, m_port->stopBits());
}

bool AbstractSerial::setStopBits(const QString &text)
{
    int value = 0;
    return m_port->isOpen() && valueOf(kStopBits, text, &value)
        && m_port->setStopBits(QSerialPort::StopBits(value));
}

QString AbstractSerial::flowControl() const
{
    return textOf(kFlowControl, m_port->flowControl());
}

bool AbstractSerial::setFlowControl(const QString &text)
{
    int value = 0;
    return m_port->isOpen() && valueOf(kFlowControl, text, &value)
        && m_port->setFlowControl(QSerialPort::FlowControl(value));
}

qint64 AbstractSerial::bytesAvailable() const
{
    return m_port->isOpen() ? m_port->bytesAvailable() : 0;
}

QByteArray AbstractSerial::readAll()
{
    return m_port->isOpen() ? m_port->readAll() : QByteArray();
}

qint64 AbstractSerial::write(const QByteArray &data)
{
    // A closed or never opened port (a LAN choice) takes nothing.
    if (!m_port->isOpen())
        return -1;
    // While the bytes are handed on, a resource error is a line that cannot
    // take them now (a full output queue), not a device that has gone.
    m_writing = true;
    const qint64 taken = m_port->write(data);
    // QSerialPort only buffers here and writes once the event loop next
    // polls the line: a request would wait behind whatever the loop does
    // first (a window's first paint, a tab's layout), and its answer with
    // it. Hand it to the driver now; this does not block.
    if (taken > 0) {
        m_port->flush();
        // All of it with the driver: a second flush ends the write now.
        // Left to the port, it ends once the loop has seen the line
        // writable, a turn of the loop of its own for every request.
        if (m_port->bytesToWrite() == 0)
            m_port->flush();
    }
    m_writing = false;
    return taken;
}

bool AbstractSerial::reset()
{
    return m_port->isOpen() && m_port->clear(QSerialPort::AllDirections);
}

void AbstractSerial::onError(int error)
{
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_port->isOpen())
        return;
    // A write the line cannot take now stays in QSerialPort's buffer and
    // goes once the line drains. Closed for it, the port took nothing more
    // while still listed, and nothing ever opened it again.
    if (error == QSerialPort::ResourceError && m_writing) {
        m_port->clearError();
        return;
    }
    // An unplugged adapter, a line whose other end has gone: the driver
    // reports the loss, or a read that fails at every notice (thousands a
    // second, left open). Close now so that nothing keeps reading a dead
    // descriptor, and say so: a port still listed brings no notice of the
    // port list.
    m_port->close();
    emit lost();
}
