// The device frame codec: escaping and its inverse, request building, the
// CRC, and the bounded read access to a frame.
//
// Input: a command byte, a flag byte, the two header bytes of the link, a
// data count (any byte: the builders must cut it to what a frame carries),
// then bytes used as data, as a frame to escape and as a frame to read.
//
// Checked: unescape(escape(f)) is f, and the escaped form has no start
// byte after the first and every C0 begins a pair; a built request is C1,
// the header, flags, length, command and data with a CRC that holds, is
// assembled back to itself in sniffer mode, and carries at most 16 data
// bytes; a frame read through FrameView never yields a byte it does not
// hold.
#include "link/frameassembler.h"
#include "link/frameview.h"
#include "link/linksettings.h"
#include "link/protocol.h"

#include "fuzzsupport.h"

namespace {

void checkEscaped(const QByteArray &frame, const QByteArray &escaped)
{
    if (frame.isEmpty()) {
        FUZZ_CHECK(escaped.isEmpty());
        return;
    }
    FUZZ_CHECK(escaped.at(0) == frame.at(0));
    qsizetype escapable = 0;
    for (qsizetype i = 1; i < frame.size(); ++i)
        escapable += Frame::isEscapable(quint8(frame.at(i))) ? 1 : 0;
    FUZZ_CHECK(escaped.size() == frame.size() + escapable);
    for (qsizetype i = 1; i < escaped.size(); ++i) {
        const quint8 b = quint8(escaped.at(i));
        FUZZ_CHECK(b != Frame::RequestStart && b != Frame::AnswerStart);
        if (b == Frame::Escape) {
            FUZZ_CHECK(i + 1 < escaped.size() && quint8(escaped.at(i + 1)) <= 2);
            ++i;
        }
    }
    FUZZ_CHECK(Frame::unescape(escaped) == frame);
}

void checkRequest(quint8 command, quint8 flags, const QByteArray &data, int count)
{
    // The caller's side of the contract: the data holds count bytes. Counts
    // above 16 and below 0 are the builder's to cut.
    count = qMin(count, int(data.size()));
    const QByteArray request = Frame::buildRequest(command, flags, data.constData(), count);
    const int taken = qBound(0, qMin(count, int(data.size())), Frame::MaxDataBytes);
    const QByteArray plain = Frame::unescape(request);
    FUZZ_CHECK(plain.size() == taken + 8);
    FUZZ_CHECK(quint8(plain.at(0)) == Frame::RequestStart);
    FUZZ_CHECK(quint8(plain.at(1)) == s_head_byte);
    FUZZ_CHECK(quint8(plain.at(2)) == s_global_addr);
    FUZZ_CHECK(quint8(plain.at(3)) == flags);
    FUZZ_CHECK(quint8(plain.at(4)) == taken + 1);
    FUZZ_CHECK(quint8(plain.at(5)) == command);
    FUZZ_CHECK(plain.mid(6, taken) == data.left(taken));
    // A CRC-16/MCRF4XX stored low byte first leaves no remainder.
    FUZZ_CHECK(Frame::crc16(plain.constData(), int(plain.size())) == 0);
    FUZZ_CHECK(FrameAssembler::crcMatches(request));
    checkEscaped(plain, request);
    FUZZ_CHECK(s_protocol->isRequest(request.constData()));
    FUZZ_CHECK(!s_protocol->isAnswer(request.constData()));

    // Its echo, read off the line in sniffer mode, is the request again.
    // The header bytes of a request are escaped like the rest; the
    // assembler reads an unescaped header only, as the gateway sends it.
    if (!Frame::isEscapable(s_head_byte) && !Frame::isEscapable(s_global_addr) && !Frame::isEscapable(flags)) {
        FrameAssembler assembler;
        const QByteArray echo = assembler.feed(request, true);
        FUZZ_CHECK(FrameView(echo).length() == taken + 1);
        FUZZ_CHECK(FrameView(echo).at(s_num_com_byte) == command || Frame::isEscapable(command));
        if (!Frame::isEscapable(command)) {
            for (int n = 1; n <= taken; ++n)
                FUZZ_CHECK(FrameView(echo).data(n) == quint8(data.at(n - 1)));
        }
        FUZZ_CHECK(assembler.feed(request, false).isEmpty());
    }
}

void checkView(const QByteArray &frame)
{
    const FrameView view(frame);
    FUZZ_CHECK(view.size() == frame.size());
    const int length = view.length();
    FUZZ_CHECK(length == (frame.size() > 4 ? int(quint8(frame.at(4))) : -1));
    FUZZ_CHECK(view.status() == (frame.size() > 5 ? quint8(frame.at(5)) : 0));
    FUZZ_CHECK(view.dataCount() >= 0 && view.dataCount() <= qMax(0, length - 1));
    FUZZ_CHECK(view.dataCount() <= qMax<qsizetype>(0, frame.size() - 6));
    FUZZ_CHECK(view.declaredSize() <= frame.size());
    for (int n = -2; n <= 260; ++n) {
        const bool inside = n >= 1 && n <= length - 1 && 5 + n < frame.size();
        FUZZ_CHECK(view.hasData(n) == inside);
        FUZZ_CHECK(view.data(n) == (inside ? quint8(frame.at(5 + n)) : 0));
        FUZZ_CHECK(view.hasData(n) == (n >= 1 && n <= view.dataCount()));
    }
    for (int i = -2; i <= frame.size() + 2; ++i)
        FUZZ_CHECK(view.at(i) == (i >= 0 && i < frame.size() ? quint8(frame.at(i)) : 0));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::startProgram(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const quint8 command = input.byte();
    const quint8 flags = input.byte();
    const quint8 oldHead = s_head_byte;
    const quint8 oldAddress = s_global_addr;
    s_head_byte = input.byte();
    s_global_addr = input.byte();
    const int count = qint8(input.byte());
    const QByteArray rest = input.rest();

    checkRequest(command, flags, rest, count);
    // The codec itself, asked for more data than a frame carries, cuts it.
    const int overlong = Frame::MaxDataBytes + 1 + command % (256 - Frame::MaxDataBytes - 1);
    if (rest.size() >= overlong) {
        const char c = char(command);
        const QByteArray cut = s_protocol->buildPacket(s_head_byte, s_global_addr, flags, c, rest.constData(),
                                                       quint8(overlong));
        FUZZ_CHECK(Frame::unescape(cut).size() == Frame::MaxDataBytes + 8);
    }
    s_head_byte = oldHead;
    s_global_addr = oldAddress;

    checkEscaped(rest, s_protocol->escape(rest.constData(), int(rest.size())));
    // Unescaping what was never escaped stays inside the bytes it has.
    const QByteArray unescaped = Frame::unescape(rest);
    FUZZ_CHECK(unescaped.size() <= rest.size());
    checkView(rest);
    checkView(unescaped);
    checkView(FrameAssembler::resolveEscapes(rest));
    FrameAssembler::crcMatches(rest);
    return 0;
}
