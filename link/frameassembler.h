#ifndef FRAMEASSEMBLER_H
#define FRAMEASSEMBLER_H

#include <QByteArray>

// Turns the chunks read from the port into device frames.
//
// A frame starts at C2 (also at C1 while listening in sniffer mode) and is
// complete once it holds its length byte + 7 bytes, plus one for every C0
// seen. Escapes are resolved in the data bytes only; the header, the status
// or command byte and the CRC stay as received. At most one frame is
// completed per chunk: what follows it in the same chunk is dropped.
//
// A complete frame whose CRC does not match is line noise or a broken
// answer, never a frame: it is dropped, and the bytes after its start byte
// are searched again, so a good frame that the bad one swallowed still
// comes through. A bare start byte inside a frame (senders escape them)
// begins a new frame at once.
class FrameAssembler
{
public:
    // Largest frame that can ever complete: length 127, every byte after the
    // start byte escaped.
    static constexpr int MaxRawFrameBytes = 1 + 2 * (127 + 6);

    // Feeds one chunk. Returns the frame it completed (escapes resolved), or
    // an empty array. The state is reset before the frame is handed out, so
    // whatever the caller does with it cannot disturb the next frame.
    QByteArray feed(const QByteArray &chunk, bool acceptRequests);

    // Discards a partly received frame.
    void reset();

    bool inProgress() const { return m_count != 0; }
    int pendingBytes() const { return m_count; }

    // Complete frames dropped for their CRC, and the last of them as it
    // came off the line.
    int badFrames() const { return m_badFrames; }
    QByteArray lastBadFrame() const { return m_lastBad; }

    // Resolves the escape pairs among the data bytes of a complete frame.
    static QByteArray resolveEscapes(QByteArray frame);
    // True when a complete frame, as it came off the line, carries the CRC
    // of its bytes.
    static bool crcMatches(const QByteArray &raw);

private:
    QByteArray m_packet;
    int m_count = 0;
    int m_escapes = 0;
    int m_badFrames = 0;
    QByteArray m_lastBad;
};

#endif // FRAMEASSEMBLER_H
