#ifndef ANSWERFRAME_H
#define ANSWERFRAME_H

#include "link/frameview.h"

#include "emulatedgateway.h"

#include <QByteArray>

// An answer as the frame assembler delivers it: escapes resolved.
inline QByteArray answerFrame(quint8 status, const QByteArray &data)
{
    return Frame::unescape(EmulatedGateway::answer(status, data));
}

#endif // ANSWERFRAME_H
