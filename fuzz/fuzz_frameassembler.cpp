// The frame assembler on raw line bytes: noise, then a good gateway answer,
// then more bytes, cut into chunks of every size, listening for answers
// only and in sniffer mode.
//
// Input: three header bytes, the status byte, a data count and the data of
// the answer, the count of trailing bytes, then the line's bytes: noise in
// front of the answer and the trailing bytes behind it.
//
// Checked: every frame handed out starts with a start byte the mode takes
// and holds at least its length byte + 7 bytes; nothing pending outgrows the
// largest frame; and the answer comes out exactly once, bytes intact, unless
// the noise in its own chunk completes a frame first (the rest of that
// chunk is then dropped, as the line's framing says).
#include "link/frameassembler.h"
#include "link/frameview.h"

#include "fuzzsupport.h"

#include <algorithm>

namespace {

void checkFrame(const QByteArray &frame, bool acceptRequests)
{
    FUZZ_CHECK(frame.size() >= Frame::Overhead);
    FUZZ_CHECK(FuzzSupport::isStart(quint8(frame.at(0)), acceptRequests));
    const int length = quint8(frame.at(4));
    FUZZ_CHECK(length <= 127);
    FUZZ_CHECK(frame.size() >= length + Frame::Overhead);
    FUZZ_CHECK(frame.size() <= FrameAssembler::MaxRawFrameBytes);
    const FrameView view(frame);
    FUZZ_CHECK(view.length() == length);
    FUZZ_CHECK(view.dataCount() == qMax(0, length - 1));
    FUZZ_CHECK(view.declaredSize() == length + Frame::Overhead);
}

QByteArray feedChecked(FrameAssembler &assembler, const QByteArray &chunk, bool acceptRequests)
{
    const QByteArray frame = assembler.feed(chunk, acceptRequests);
    FUZZ_CHECK(assembler.pendingBytes() >= 0);
    FUZZ_CHECK(assembler.pendingBytes() <= FrameAssembler::MaxRawFrameBytes);
    if (!frame.isEmpty()) {
        checkFrame(frame, acceptRequests);
        // Handed out with the state reset.
        FUZZ_CHECK(!assembler.inProgress());
    }
    return frame;
}

void runChunked(const QByteArray &line, qsizetype answerStart, const FuzzSupport::Answer &answer, qsizetype chunkSize,
                bool acceptRequests)
{
    const qsizetype answerEnd = answerStart + answer.line.size(); // one past its last byte
    const qsizetype firstChunk = answerStart / chunkSize;
    const qsizetype lastChunk = (answerEnd - 1) / chunkSize;

    FrameAssembler assembler;
    QByteArray noiseFrame;
    QList<QByteArray> framesOverAnswer;
    for (qsizetype index = 0; index * chunkSize < line.size(); ++index) {
        const qsizetype from = index * chunkSize;
        const QByteArray chunk = line.mid(from, chunkSize);
        if (index == firstChunk) {
            // What the noise in front of the answer does on its own, in the
            // answer's chunk: a frame it completes drops the rest.
            FrameAssembler probe = assembler;
            noiseFrame = probe.feed(line.mid(from, answerStart - from), acceptRequests);
        }
        const QByteArray frame = feedChecked(assembler, chunk, acceptRequests);
        if (index >= firstChunk && index <= lastChunk && !frame.isEmpty())
            framesOverAnswer.append(frame);
    }

    if (noiseFrame.isEmpty()) {
        FUZZ_CHECK(framesOverAnswer.size() == 1);
        FUZZ_CHECK(framesOverAnswer.first() == answer.assembled);
    } else {
        // The answer's start went with the rest of its chunk; its other
        // bytes start nothing. Only bytes behind it in its last chunk may.
        FUZZ_CHECK(!framesOverAnswer.isEmpty() && framesOverAnswer.first() == noiseFrame);
        FUZZ_CHECK(framesOverAnswer.size() <= (lastChunk > firstChunk ? 2 : 1));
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
    quint8 header[3];
    for (quint8 &b : header)
        b = input.byte();
    const quint8 status = input.byte();
    const QByteArray answerData = input.bytes(input.byte() % 127);
    const size_t trailing = input.byte();
    const QByteArray rest = input.rest();
    const qsizetype trailStart = qMax<qsizetype>(0, rest.size() - qsizetype(trailing));

    const FuzzSupport::Answer answer = FuzzSupport::makeAnswer(header, status, answerData);
    const QByteArray line = rest.left(trailStart) + answer.line + rest.mid(trailStart);
    const qsizetype answerStart = trailStart;

    // Every chunk size up to a little past the largest frame, then the
    // whole line at once.
    const qsizetype largest = std::min<qsizetype>(line.size(), FrameAssembler::MaxRawFrameBytes + 2);
    for (const bool acceptRequests : {false, true}) {
        for (qsizetype chunkSize = 1; chunkSize <= largest; ++chunkSize)
            runChunked(line, answerStart, answer, chunkSize, acceptRequests);
        if (line.size() > largest)
            runChunked(line, answerStart, answer, line.size(), acceptRequests);
    }

    // The bytes alone, without the answer, in chunks the input chooses.
    for (const bool acceptRequests : {false, true}) {
        FrameAssembler assembler;
        qsizetype pos = 0;
        size_t cut = 0;
        while (pos < rest.size()) {
            const qsizetype chunkSize = 1 + quint8(rest.at(cut++ % size_t(rest.size())));
            feedChecked(assembler, rest.mid(pos, chunkSize), acceptRequests);
            pos += chunkSize;
        }
    }
    return 0;
}
