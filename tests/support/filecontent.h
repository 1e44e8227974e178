#ifndef FILECONTENT_H
#define FILECONTENT_H

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a file as a user would find them; "<cannot read>" when it
// cannot be opened.
inline QByteArray contentOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read>");
    return f.readAll();
}

#endif // FILECONTENT_H
