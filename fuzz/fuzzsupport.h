#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

// Shared by the fuzz targets: the report of a broken invariant, a reader
// over the fuzzer's bytes, and the program's surroundings (an application
// object without a display, a working folder and settings of its own).

#include "link/linksettings.h"
#include "link/protocol.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QSettings>
#include <QFile>
#include <QTemporaryDir>

#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {
void finding();
}

// A broken invariant is a finding like a crash: abort, so that the fuzzer
// keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "broken invariant at %s:%d: %s\n", __FILE__, __LINE__,       \
                         #condition);                                                          \
            FuzzSupport::finding();                                                            \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// Reads the fuzzer's bytes front to back; past the end every byte is 0.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool atEnd() const { return m_pos >= m_size; }
    size_t remaining() const { return m_size - m_pos; }
    quint8 byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // Up to count bytes, fewer at the end.
    QByteArray bytes(size_t count)
    {
        if (count > remaining())
            count = remaining();
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(count));
        m_pos += count;
        return out;
    }
    QByteArray rest() { return bytes(remaining()); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

namespace FuzzSupport {

// The folder the fuzzer was started in, where its reports go.
inline QString &startFolder()
{
    static QString folder;
    return folder;
}

inline void (*&findingHandler())()
{
    static void (*handler)() = nullptr;
    return handler;
}

// Called once a run has a finding, a broken invariant or a sanitizer's
// report, before the process ends.
inline void onFinding(void (*handler)())
{
    findingHandler() = handler;
    __sanitizer_set_death_callback(handler);
}

inline void finding()
{
    if (findingHandler())
        findingHandler()();
}

// Writes inputs, one line of hexadecimal digits each, to
// NAME-replay-PID.txt in the folder the fuzzer was started in: the inputs
// a target with state carried across inputs ran since it was last built.
inline void writeReplay(const char *name, const QList<QByteArray> &inputs)
{
    const QString path = startFolder() + QStringLiteral("/%1-replay-%2.txt")
                                             .arg(QLatin1String(name))
                                             .arg(QCoreApplication::applicationPid());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QByteArray &input : inputs)
        file.write(input.toHex() + '\n');
    std::fprintf(stderr, "inputs since the target was built: %s\n", qPrintable(path));
}

inline void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The decoders' debug lines cost more than the decoding; a fatal
    // message still ends the run.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

// Once per process, from LLVMFuzzerInitialize: the application object, the
// codec and link settings as the main window sets them, and, when asked, a
// working folder of its own to run in (the decoders write log/tableLog.txt,
// the console reads its lists from there). The fuzzer resolves the paths it
// is given against the folder it was started in: give it absolute ones.
inline void startProgram(bool ownWorkingFolder)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics (the SQL drivers' registry) go
    // before a static application object would at exit.
    static QApplication *app = new QApplication(argc, argv);
    Q_UNUSED(app);
    static QTemporaryDir work;
    startFolder() = QDir::currentPath();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.path() + QStringLiteral("/settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.path() + QStringLiteral("/settings"));
    if (ownWorkingFolder) {
        QDir(work.path()).mkpath(QStringLiteral("log"));
        QDir::setCurrent(work.path());
    }

    if (!s_protocol_485)
        s_protocol_485 = new Protocol485VQ(nullptr);
    s_protocol = s_protocol_485;
    s_sniffer_mode = false;
}

inline bool isStart(quint8 b, bool acceptRequests)
{
    return b == Frame::AnswerStart || (acceptRequests && b == Frame::RequestStart);
}

// One byte as the line carries it after a start byte.
inline void appendEscaped(QByteArray &out, quint8 b)
{
    if (Frame::isEscapable(b)) {
        out.append(char(Frame::Escape));
        out.append(char(b - Frame::Escape));
    } else {
        out.append(char(b));
    }
}

// A byte that is never escaped: the gateway's header and status bytes are
// small numbers.
inline quint8 plain(quint8 b)
{
    return Frame::isEscapable(b) ? quint8(b & 0x3F) : b;
}

// A gateway answer with these header bytes, status and data (at most 126
// bytes), as the line carries it and as the assembler hands it out: data
// escapes resolved, the CRC's escape pairs kept.
struct Answer {
    QByteArray line;
    QByteArray assembled;
};

inline Answer makeAnswer(const quint8 header[3], quint8 status, QByteArray data)
{
    data.truncate(126);
    QByteArray frame;
    frame.append(char(Frame::AnswerStart));
    for (int i = 0; i < 3; ++i)
        frame.append(char(plain(header[i])));
    frame.append(char(quint8(data.size() + 1)));
    frame.append(char(plain(status)));
    frame.append(data);
    const quint16 crc = Frame::crc16(frame.constData(), int(frame.size()));

    Answer answer;
    answer.line = frame.left(6);
    answer.assembled = frame;
    for (const char c : std::as_const(data))
        appendEscaped(answer.line, quint8(c));
    for (const quint8 b : {quint8(crc & 0xFF), quint8(crc >> 8)}) {
        appendEscaped(answer.line, b);
        appendEscaped(answer.assembled, b);
    }
    return answer;
}

} // namespace FuzzSupport

// Font configuration keeps a cache of its own for the whole process; it is
// none of the program's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

#endif // FUZZSUPPORT_H
