/*
 * Locates an answer's fields from s_num_c_com_byte, looked up at each call, and limits data counts
 * to the bytes present; unescape prepares a raw frame for the CRC check.
 */
#include "link/frameview.h"

#include "link/linksettings.h"
#include "link/protocol.h"

FrameView::FrameView(const QByteArray &frame)
    : m_frame(frame)
{
}

int FrameView::statusIndex()
{
    return s_num_c_com_byte;
}

int FrameView::length() const
{
    const int index = statusIndex() - 1;
    return has(index) ? int(at(index)) : -1;
}

quint8 FrameView::status() const
{
    return at(statusIndex());
}

bool FrameView::hasData(int n) const
{
    return n >= 1 && n <= length() - 1 && has(statusIndex() + n);
}

int FrameView::dataCount() const
{
    const int declared = length() - 1;
    const int present = size() - statusIndex() - 1;
    const int count = declared < present ? declared : present;
    return count > 0 ? count : 0;
}

int FrameView::declaredSize() const
{
    // With no length byte and the status index at 5, this is -1 + 5 + 2 = 6, more than the frame
    // holds, so its size is returned.
    const int declared = length() + statusIndex() + 2;
    return declared < size() ? declared : size();
}

QByteArray Frame::unescape(const QByteArray &raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const quint8 b = quint8(raw.at(i));
        if (i > 0 && b == Escape && i + 1 < raw.size()) {
            // The char cast keeps the low eight bits: C0 02 gives 02 + C0 = C2.
            out.append(char(quint8(raw.at(i + 1)) + Escape));
            ++i;
        } else {
            out.append(char(b));
        }
    }
    return out;
}
