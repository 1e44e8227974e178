/*
 * Stands in for a gateway on the master side of a pseudo-terminal pair. A socket notifier calls
 * onReadable(), which drains the line and hands the bytes to the tap if one is set, otherwise to
 * m_buffer and parse(). parse() cuts out request frames, records and signals each one, then asks
 * the script for an answer and writes it at once or after the set delay. open() has to come before
 * createLink(), which needs the slave's path.
 */
#include "emulatedgateway.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// speed_t values are codes rather than rates, hence the table; a rate not listed gives 0.
int baudOf(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

} // namespace

EmulatedGateway::EmulatedGateway(QObject *parent)
    : QObject(parent)
    , m_script(&EmulatedGateway::defaultAnswer)
{
}

EmulatedGateway::~EmulatedGateway()
{
    close();
}

bool EmulatedGateway::open()
{
    if (m_master >= 0)
        return true;
    int master = -1;
    int slave = -1;
    char name[256] = {0};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;

    termios tio;
    if (tcgetattr(master, &tio) == 0) {
        // Raw mode keeps the terminal layer from echoing, translating or acting on bytes such as
        // 0x0D or 0x03, which are plain data in these frames.
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    // onReadable() reads until nothing is left and writeRaw() limits its own waiting; both could
    // hang on a blocking descriptor.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    m_master = master;
    // Keeping one slave descriptor open means the master never sees a
    // hang-up while the program closes and reopens the port.
    m_slaveKeep = slave;
    m_slavePath = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EmulatedGateway::onReadable);
    return true;
}

void EmulatedGateway::close()
{
    removeLink();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_slaveKeep >= 0) {
        ::close(m_slaveKeep);
        m_slaveKeep = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

QString EmulatedGateway::portPath() const
{
    return m_linkPath.isEmpty() ? m_slavePath : m_linkPath;
}

bool EmulatedGateway::createLink(const QString &linkPath)
{
    // QFile::link() does not replace an existing file, so whatever lies at linkPath is deleted
    // first. If linking fails, m_linkPath stays empty and portPath() gives the slave path.
    removeLink();
    QFile::remove(linkPath);
    if (!QFile::link(m_slavePath, linkPath))
        return false;
    m_linkPath = linkPath;
    return true;
}

void EmulatedGateway::removeLink()
{
    if (!m_linkPath.isEmpty()) {
        QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
}

void EmulatedGateway::clearRecords()
{
    m_requests.clear();
    m_received.clear();
}

void EmulatedGateway::writeRaw(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    qsizetype done = 0;
    int spins = 0;
    // A partial write goes on from done. When the line's buffer is full the loop sleeps 1 ms, and
    // after 1000 such sleeps in one call, about a second, the rest is dropped.
    while (done < bytes.size() && spins < 1000) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            ++spins;
            usleep(1000);
        }
    }
}

int EmulatedGateway::duplicateLine() const
{
    return m_master < 0 ? -1 : ::dup(m_master);
}

int EmulatedGateway::lineBaudRate() const
{
    if (m_master < 0)
        return 0;
    termios tio;
    if (tcgetattr(m_master, &tio) != 0)
        return 0;
    return baudOf(cfgetospeed(&tio));
}

void EmulatedGateway::setStalled(bool stalled)
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(!stalled);
    if (!stalled)
        onReadable();
}

void EmulatedGateway::onReadable()
{
    char chunk[512];
    QByteArray read;
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            read.append(chunk, int(n));
            m_received.append(chunk, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            // No slave open at the moment; nothing to read.
            break;
        }
        break;
    }
    if (read.isEmpty())
        return;
    if (m_tap) {
        // A copy: the tap may remove itself while it runs.
        const ByteTap tap = m_tap;
        tap(read);
        return;
    }
    m_buffer.append(read);
    parse();
}

// The length byte at index 4 counts the command and the data, so a whole frame has length + 7
// bytes: with length 3 the command is at 5, the data at 6 and 7, the CRC at 8 and 9. If the size
// does not fit, crcOk stays false and the other fields keep their defaults.
EmulatedGateway::Request EmulatedGateway::fields(const QByteArray &raw, const QByteArray &frame)
{
    Request request;
    request.raw = raw;
    request.frame = frame;
    if (frame.size() < 7 || frame.size() != quint8(frame.at(4)) + 7)
        return request;
    const int length = quint8(frame.at(4));
    const quint16 expected = crc(frame.left(length + 5));
    const quint16 got = quint16(quint8(frame.at(length + 5)) | (quint8(frame.at(length + 6)) << 8));
    request.crcOk = expected == got;
    request.flags = quint8(frame.at(3));
    request.command = quint8(frame.at(5));
    request.data = frame.mid(6, length - 1);
    return request;
}

EmulatedGateway::Request EmulatedGateway::requestOf(const QByteArray &raw)
{
    QByteArray frame;
    for (int i = 0; i < raw.size(); ++i) {
        // C0 01 becomes C1. The first byte is the bare start byte, and a C0 at the very end is
        // kept as it is.
        if (i > 0 && quint8(raw.at(i)) == 0xC0 && i + 1 < raw.size())
            frame.append(char(quint8(raw.at(++i)) + 0xC0));
        else
            frame.append(raw.at(i));
    }
    return fields(raw, frame);
}

void EmulatedGateway::parse()
{
    for (;;) {
        const int start = int(m_buffer.indexOf(char(0xC1)));
        if (start < 0) {
            m_buffer.clear();
            return;
        }
        if (start > 0)
            m_buffer.remove(0, start);

        QByteArray frame;
        frame.append(m_buffer.at(0));
        int consumed = 1;
        bool complete = false;
        while (consumed < m_buffer.size()) {
            quint8 b = quint8(m_buffer.at(consumed));
            // Inside a frame these two values travel escaped, so a bare one cannot be data.
            if (b == 0xC1 || b == 0xC2) // a new start: the frame was cut short
                break;
            if (b == 0xC0) {
                if (consumed + 1 >= m_buffer.size())
                    break;
                b = quint8(quint8(m_buffer.at(consumed + 1)) + 0xC0);
                consumed += 2;
            } else {
                consumed += 1;
            }
            frame.append(char(b));
            // Compares the resolved size with the length byte; consumed counts raw bytes and can
            // be larger. Length 1 ends the frame at 8 resolved bytes.
            if (frame.size() >= 5 && frame.size() == quint8(frame.at(4)) + 7) {
                complete = true;
                break;
            }
        }
        if (!complete) {
            if (consumed < m_buffer.size()) { // cut short by a new start byte
                m_buffer.remove(0, consumed);
                continue;
            }
            return; // wait for more bytes
        }

        const Request request = fields(m_buffer.left(consumed), frame);
        // Removed before the signal and the script run, since a slot may set a tap, which clears
        // m_buffer.
        m_buffer.remove(0, consumed);

        m_requests.append(request);
        emit requestReceived(request);

        // A request with a bad CRC is recorded and signalled but gets no answer.
        if (m_silent || !request.crcOk || !m_script)
            continue;
        const QByteArray reply = m_script(request);
        if (reply.isEmpty())
            continue;
        if (m_answerDelayMs > 0)
            QTimer::singleShot(m_answerDelayMs, this, [this, reply] { writeRaw(reply); });
        else
            writeRaw(reply);
    }
}

// Bits go lowest first, with 0x8408 as the reflected polynomial and no final inversion. A single
// 00 byte gives 0x0F87, no bytes give 0xFFFF.
quint16 EmulatedGateway::crc(const QByteArray &bytes)
{
    quint16 value = 0xFFFF;
    for (char c : bytes) {
        value ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? quint16((value >> 1) ^ 0x8408) : quint16(value >> 1);
    }
    return value;
}

// C1 goes out as C0 01 and C0 as C0 00, CRC bytes included. The first byte stays bare, as a reader
// finds the start by it.
QByteArray EmulatedGateway::escape(const QByteArray &frame)
{
    QByteArray out;
    for (int i = 0; i < frame.size(); ++i) {
        const quint8 b = quint8(frame.at(i));
        if (i > 0 && (b == 0xC0 || b == 0xC1 || b == 0xC2)) {
            out.append(char(0xC0));
            out.append(char(b - 0xC0));
        } else {
            out.append(char(b));
        }
    }
    return out;
}

// The length counts the status byte as well as the data, so the data may have 254 bytes at most.
// The CRC is taken before escaping, as it is checked on the resolved frame.
QByteArray EmulatedGateway::answer(quint8 status, const QByteArray &data)
{
    QByteArray frame;
    frame.append(char(0xC2));
    frame.append(char(0x06));
    frame.append(char(0x01));
    frame.append(char(0x00));
    frame.append(char(quint8(data.size() + 1)));
    frame.append(char(status));
    frame.append(data);
    const quint16 c = crc(frame);
    frame.append(char(c & 0xFF));
    frame.append(char(c >> 8));
    return escape(frame);
}

QByteArray EmulatedGateway::defaultAnswer(const Request &request)
{
    switch (request.command) {
    case 0x69: // poll: gateway state 0, no event records
        return answer(0x00, QByteArray(1, '\0'));
    case 0x6C: // network 1, letter 1, period byte 0x35
        return answer(0x00, QByteArray::fromHex("010135"));
    case 0x61: // serial number 1234, firmware 2.05
        // Low byte first: d2 04 is 0x04D2 = 1234, and 05 02 is 2.05.
        return answer(0x00, QByteArray::fromHex("d2040502"));
    // A bare status 0, which also answers the restart command 0x6F.
    default:
        return answer(0x00);
    }
}
