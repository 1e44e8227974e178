#ifndef HEXBYTES_H
#define HEXBYTES_H

#include <QByteArray>

#include <initializer_list>

// Bytes written as in a line trace: "C1 06 01 00 01 69 14 CB".
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Bytes written as numbers: bytes({0x02, 0x05, 0xFF}).
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

#endif // HEXBYTES_H
