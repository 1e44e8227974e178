// The bootloader's reply reassembly on raw line bytes: noise, then a good
// reply, then more bytes, cut into chunks of every size.
//
// Input: the reply byte, a count and the bytes of the version text, the
// count of trailing bytes, then the line's bytes: noise in front of the
// reply and the trailing bytes behind it.
//
// Checked: every reply handed out is FA, a length byte n from 3 to 0x7F
// and n - 2 payload bytes; nothing pending outgrows the longest reply and
// its CRC; the version text shows only printable characters; and the good
// reply comes out exactly once, bytes intact, unless the noise in front of
// it in its chunk completes a reply first (the rest of that chunk is then
// dropped).
#include "tools/boot_protocol.h"

#include "fuzzsupport.h"

#include <algorithm>

namespace {

// Start byte, the length byte 0x7F, its payload and the CRC.
constexpr int kLongestReply = 0x7F + 2;

void checkReply(const QByteArray &reply)
{
    FUZZ_CHECK(reply.size() >= 3);
    FUZZ_CHECK(quint8(reply.at(0)) == BootFrame::Start);
    const int n = quint8(reply.at(1));
    FUZZ_CHECK(n >= 3 && n < 0x80);
    FUZZ_CHECK(reply.size() == n);
    const QString version = BootFrame::versionText(reply.mid(2));
    FUZZ_CHECK(version.size() >= reply.size() - 3);
    for (const QChar c : version)
        FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() < 0x7F);
    const int result = BootResult::ofReplyByte(quint8(reply.at(2)));
    FUZZ_CHECK(result == BootResult::Accepted || result == BootResult::Refused || result == BootResult::Complete
               || result == BootResult::Unexpected);
}

QByteArray feedChecked(BootReplyAssembler &assembler, const QByteArray &chunk)
{
    const QByteArray reply = assembler.feed(chunk);
    FUZZ_CHECK(assembler.pendingBytes() < kLongestReply);
    if (!reply.isEmpty()) {
        checkReply(reply);
        FUZZ_CHECK(assembler.pendingBytes() == 0);
    }
    return reply;
}

void runChunked(const QByteArray &line, qsizetype replyStart, qsizetype replySize, const QByteArray &expected,
                qsizetype chunkSize)
{
    const qsizetype firstChunk = replyStart / chunkSize;
    const qsizetype lastChunk = (replyStart + replySize - 1) / chunkSize;

    BootReplyAssembler assembler;
    QByteArray noiseReply;
    bool noiseInProgress = false;
    QList<QByteArray> repliesOverIt;
    for (qsizetype index = 0; index * chunkSize < line.size(); ++index) {
        const qsizetype from = index * chunkSize;
        const QByteArray chunk = line.mid(from, chunkSize);
        if (index == firstChunk) {
            BootReplyAssembler probe = assembler;
            noiseReply = probe.feed(line.mid(from, replyStart - from));
            noiseInProgress = probe.pendingBytes() != 0;
        }
        const QByteArray reply = feedChecked(assembler, chunk);
        if (index >= firstChunk && index <= lastChunk && !reply.isEmpty())
            repliesOverIt.append(reply);
    }

    // Bootloader replies are not escaped and carry no start byte that
    // ends what came before: a reply that noise has begun swallows the good
    // one's bytes, and its fate depends on them. Only a clean line says
    // what must come out.
    if (noiseInProgress)
        return;
    if (noiseReply.isEmpty()) {
        FUZZ_CHECK(repliesOverIt.size() == 1);
        FUZZ_CHECK(repliesOverIt.first() == expected);
    } else {
        FUZZ_CHECK(!repliesOverIt.isEmpty() && repliesOverIt.first() == noiseReply);
    }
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
    QByteArray payload;
    payload.append(char(input.byte()));
    payload.append(input.bytes(input.byte() % 0x7D));
    const size_t trailing = input.byte();
    const QByteArray rest = input.rest();
    const qsizetype trailStart = qMax<qsizetype>(0, rest.size() - qsizetype(trailing));

    // A reply is built like a request.
    const QByteArray reply = BootFrame::build(payload, int(payload.size()));
    FUZZ_CHECK(reply.size() == payload.size() + 4);
    const QByteArray expected = reply.left(reply.size() - 2);
    const QByteArray line = rest.left(trailStart) + reply + rest.mid(trailStart);

    const qsizetype largest = std::min<qsizetype>(line.size(), kLongestReply + 2);
    for (qsizetype chunkSize = 1; chunkSize <= largest; ++chunkSize)
        runChunked(line, trailStart, reply.size(), expected, chunkSize);
    if (line.size() > largest)
        runChunked(line, trailStart, reply.size(), expected, line.size());

    // The bytes alone, in chunks the input chooses.
    BootReplyAssembler assembler;
    qsizetype pos = 0;
    size_t cut = 0;
    while (pos < rest.size()) {
        const qsizetype chunkSize = 1 + quint8(rest.at(cut++ % size_t(rest.size())));
        feedChecked(assembler, rest.mid(pos, chunkSize));
        pos += chunkSize;
    }
    return 0;
}
