#include "link/abstractserial.h"

#include "link/joinedthread.h"

#include <QFileInfo>
#include <QMutex>
#include <QSerialPort>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <utility>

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

// What the line's thread has read and not yet handed on, and whether a
// notice of it is on its way to the owner's thread.
struct SerialInbox
{
    QMutex mutex;
    QByteArray bytes;
    bool noticePosted = false;
    std::atomic<qint64> unsent{0};
};

// The port on the line's thread; everything here runs there.
class SerialLine : public QObject
{
public:
    SerialLine(std::shared_ptr<SerialInbox> inbox, AbstractSerial *owner)
        : m_port(new QSerialPort(this))
        , m_inbox(std::move(inbox))
        , m_owner(owner)
    {
        connect(m_port, &QSerialPort::readyRead, this, &SerialLine::read);
        connect(m_port, &QSerialPort::bytesWritten, this, [this] { m_inbox->unsent = m_port->bytesToWrite(); });
        connect(m_port, &QSerialPort::errorOccurred, this,
                [this](QSerialPort::SerialPortError error) { onError(error); });
    }

    QSerialPort *port() const { return m_port; }

    AbstractSerial::State state() const
    {
        AbstractSerial::State state;
        state.open = m_port->isOpen();
        state.error = int(m_port->error());
        state.errorText = m_port->errorString();
        state.baudRate = int(m_port->baudRate());
        state.dataBits = int(m_port->dataBits());
        state.parity = int(m_port->parity());
        state.stopBits = int(m_port->stopBits());
        state.flowControl = int(m_port->flowControl());
        return state;
    }

    bool open(QIODevice::OpenMode mode, quint64 opening)
    {
        m_opening = opening;
        // Nothing of an earlier opening is read in this one.
        forgetReceived();
        return m_port->open(mode);
    }

    void close()
    {
        if (m_port->isOpen())
            m_port->close();
        forgetReceived();
    }

    bool clear()
    {
        const bool cleared = m_port->clear(QSerialPort::AllDirections);
        // What was read and not taken yet was in the input queue too.
        forgetReceived();
        return cleared;
    }

    void write(const QByteArray &data)
    {
        // A port closed meanwhile (by itself, the owner not told yet)
        // takes nothing, as a closed port always did.
        if (!m_port->isOpen())
            return;
        // While the bytes are handed on, a resource error is a line that
        // cannot take them now (a full output queue), not a device that
        // has gone.
        m_writing = true;
        const qint64 taken = m_port->write(data);
        // QSerialPort only buffers here and writes once this thread's loop
        // next polls the line; hand the bytes to the driver now, which
        // does not block.
        if (taken > 0) {
            m_port->flush();
            // All of it with the driver: a second flush ends the write now.
            // Left to the port, it ends once the loop has seen the line
            // writable, a turn of the loop of its own for every request.
            if (m_port->bytesToWrite() == 0)
                m_port->flush();
        }
        m_writing = false;
        m_inbox->unsent = m_port->bytesToWrite();
    }

private:
    // The driver's "try again": the line cannot take more now. QSerialPort
    // tells it as a resource error, from a write of ours and from one of
    // its own once the line seemed to have room again, which a line whose
    // buffers are nearly full does (room for less than the driver takes).
    bool lineFull() const { return m_port->errorString() == qt_error_string(EAGAIN); }

    void forgetReceived()
    {
        QMutexLocker lock(&m_inbox->mutex);
        m_inbox->bytes.clear();
        m_inbox->unsent = m_port->bytesToWrite();
    }

    void read()
    {
        const QByteArray bytes = m_port->readAll();
        if (bytes.isEmpty())
            return;
        bool post = false;
        {
            QMutexLocker lock(&m_inbox->mutex);
            m_inbox->bytes += bytes;
            post = !m_inbox->noticePosted;
            m_inbox->noticePosted = true;
        }
        // One notice for all that comes before the owner gets to it.
        if (post) {
            AbstractSerial *owner = m_owner;
            QMetaObject::invokeMethod(owner, [owner] { owner->takeReceived(); }, Qt::QueuedConnection);
        }
    }

    void onError(QSerialPort::SerialPortError error)
    {
        if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_port->isOpen())
            return;
        // A write the line cannot take now stays in QSerialPort's buffer
        // and goes once the line drains. Closed for it, the port took
        // nothing more while still listed, and nothing ever opened it
        // again.
        if (error == QSerialPort::ResourceError && (m_writing || lineFull())) {
            // The port keeps what it could not write and writes it once
            // the line has room.
            m_port->clearError();
            return;
        }
        // An unplugged adapter, a line whose other end has gone: the driver
        // reports the loss, or a read that fails at every notice (thousands
        // a second, left open). Close now so that nothing keeps reading a
        // dead descriptor, and say so: a port still listed brings no notice
        // of the port list. What came in before the loss is still taken:
        // its notice is ahead of this one.
        m_port->close();
        m_inbox->unsent = 0;
        AbstractSerial *owner = m_owner;
        const quint64 opening = m_opening;
        QMetaObject::invokeMethod(owner, [owner, opening] { owner->lineLost(opening); }, Qt::QueuedConnection);
    }

    QSerialPort *m_port;
    std::shared_ptr<SerialInbox> m_inbox;
    AbstractSerial *m_owner;
    quint64 m_opening = 0;
    bool m_writing = false;
};

AbstractSerial::AbstractSerial(QObject *parent)
    : QObject(parent)
    , m_thread(std::make_unique<JoinedThread>(QStringLiteral("serial line")))
    , m_inbox(std::make_shared<SerialInbox>())
{
    m_line = new SerialLine(m_inbox, this);
    m_state = m_line->state();
    SerialLine *line = m_line;
    // The port goes with the thread, on the thread: its notifiers are
    // there.
    m_thread->start([line] { delete line; });
    m_line->moveToThread(m_thread->thread());
}

AbstractSerial::~AbstractSerial()
{
    // Closes the port, if open, as the line goes.
    m_thread->stop();
}

template<typename Work>
bool AbstractSerial::onLine(Work work)
{
    bool result = false;
    State state;
    SerialLine *line = m_line;
    QMetaObject::invokeMethod(
        m_line,
        [&] {
            result = work(line);
            state = line->state();
        },
        Qt::BlockingQueuedConnection);
    m_state = state;
    return result;
}

void AbstractSerial::takeReceived()
{
    bool any = false;
    {
        QMutexLocker lock(&m_inbox->mutex);
        m_inbox->noticePosted = false;
        any = !m_inbox->bytes.isEmpty();
    }
    if (any && m_inUse)
        emit readyRead();
}

void AbstractSerial::lineLost(quint64 opening)
{
    // Closed here since, or opened again: that loss is no longer this
    // port's. A setting asked for meanwhile may have seen the port closed
    // already: that is no close of the owner's, and the loss is still told.
    if (opening != m_openings || !m_inUse)
        return;
    m_state.open = false;
    m_inUse = false;
    emit lost();
}

void AbstractSerial::setDeviceName(const QString &name)
{
    m_name = name;
    onLine([name](SerialLine *line) {
        line->port()->setPortName(name);
        return true;
    });
}

bool AbstractSerial::open(QIODevice::OpenMode mode)
{
    if (m_name.isEmpty() || m_state.open)
        return m_state.open;
    const quint64 opening = ++m_openings;
    const bool opened = onLine([mode, opening](SerialLine *line) { return line->open(mode, opening); });
    m_inUse = opened && m_state.open;
    return opened;
}

QString AbstractSerial::errorString() const
{
    if (m_name.isEmpty())
        return tr("имя порта не задано");
    switch (m_state.error) {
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
        return m_state.errorText;
    }
}

bool AbstractSerial::isOpen() const
{
    return m_state.open;
}

void AbstractSerial::close()
{
    // Nothing of this opening is told from here on, a loss neither.
    m_inUse = false;
    ++m_openings;
    if (!m_state.open)
        return;
    onLine([](SerialLine *line) {
        line->close();
        return true;
    });
}

QString AbstractSerial::baudRate() const
{
    return QStringLiteral("%1 baud").arg(m_state.baudRate);
}

bool AbstractSerial::setBaudRate(int rate)
{
    return m_state.open && onLine([rate](SerialLine *line) {
               return line->port()->setBaudRate(rate, QSerialPort::AllDirections);
           });
}

QString AbstractSerial::dataBits() const
{
    return textOf(kDataBits, m_state.dataBits);
}

bool AbstractSerial::setDataBits(const QString &text)
{
    int value = 0;
    return m_state.open && valueOf(kDataBits, text, &value) && onLine([value](SerialLine *line) {
               return line->port()->setDataBits(QSerialPort::DataBits(value));
           });
}

QString AbstractSerial::parity() const
{
    return textOf(kParity, m_state.parity);
}

bool AbstractSerial::setParity(const QString &text)
{
    int value = 0;
    return m_state.open && valueOf(kParity, text, &value) && onLine([value](SerialLine *line) {
               return line->port()->setParity(QSerialPort::Parity(value));
           });
}

QString AbstractSerial::stopBits() const
{
    return textOf(kStopBits, m_state.stopBits);
}

bool AbstractSerial::setStopBits(const QString &text)
{
    int value = 0;
    return m_state.open && valueOf(kStopBits, text, &value) && onLine([value](SerialLine *line) {
               return line->port()->setStopBits(QSerialPort::StopBits(value));
           });
}

QString AbstractSerial::flowControl() const
{
    return textOf(kFlowControl, m_state.flowControl);
}

bool AbstractSerial::setFlowControl(const QString &text)
{
    int value = 0;
    return m_state.open && valueOf(kFlowControl, text, &value) && onLine([value](SerialLine *line) {
               return line->port()->setFlowControl(QSerialPort::FlowControl(value));
           });
}

qint64 AbstractSerial::bytesAvailable() const
{
    if (!m_inUse)
        return 0;
    QMutexLocker lock(&m_inbox->mutex);
    return m_inbox->bytes.size();
}

QByteArray AbstractSerial::readAll()
{
    if (!m_inUse)
        return QByteArray();
    QMutexLocker lock(&m_inbox->mutex);
    return std::exchange(m_inbox->bytes, QByteArray());
}

qint64 AbstractSerial::write(const QByteArray &data)
{
    // A closed or never opened port (a LAN choice) takes nothing.
    if (!m_state.open)
        return -1;
    SerialLine *line = m_line;
    QMetaObject::invokeMethod(m_line, [line, data] { line->write(data); }, Qt::QueuedConnection);
    return data.size();
}

qint64 AbstractSerial::bytesToWrite() const
{
    return m_state.open ? m_inbox->unsent.load() : 0;
}

bool AbstractSerial::reset()
{
    if (!m_state.open)
        return false;
    return onLine([](SerialLine *line) { return line->clear(); });
}
