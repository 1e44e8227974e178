#ifndef FRAMEVIEW_H
#define FRAMEVIEW_H

#include <QByteArray>

// Read access to a device frame. Frames come from outside: every byte is read
// through here, and a byte that is not there reads as 0.
//
// An answer is C2, three header bytes, the length byte L, the status byte and
// L - 1 data bytes, then the CRC. The status byte sits at s_num_c_com_byte.
class FrameView
{
public:
    explicit FrameView(const QByteArray &frame);

    int size() const { return int(m_frame.size()); }
    bool has(int index) const { return index >= 0 && index < m_frame.size(); }
    quint8 at(int index) const { return has(index) ? quint8(m_frame.at(index)) : 0; }

    // The length byte L (status or command byte plus data bytes), -1 when the
    // frame is too short to hold one.
    int length() const;
    quint8 status() const;
    // Data byte n is valid for 1 <= n <= L - 1 while it lies inside the frame.
    bool hasData(int n) const;
    quint8 data(int n) const { return hasData(n) ? at(statusIndex() + n) : 0; }
    // Data bytes n and n + 1 as one number, low byte first (the seconds a
    // "not finished" answer says are still to go); 0 unless the answer
    // carries both.
    int word(int n) const { return hasData(n + 1) ? data(n + 1) * 256 + data(n) : 0; }
    // Number of data bytes that are really there (at most L - 1).
    int dataCount() const;
    // Bytes the frame takes without escapes in its CRC: L + 7, at most its
    // size. Positions past the data are the CRC, never data.
    int declaredSize() const;

    const QByteArray &bytes() const { return m_frame; }

private:
    static int statusIndex();
    QByteArray m_frame;
};

namespace Frame {
// Resolves every escape pair after the start byte (header, length, command,
// data and CRC alike): the inverse of Protocol::escape.
QByteArray unescape(const QByteArray &raw);
}

#endif // FRAMEVIEW_H
