#ifndef COMMITTEDCOUNT_H
#define COMMITTEDCOUNT_H

#include <QByteArray>
#include <QList>
#include <QProcess>

// The count a writer that is killed mid-burst prints as it goes: lines
// "committed N", the newest one the last.
class CommittedCount
{
public:
    explicit CommittedCount(QProcess &writer)
        : m_writer(writer)
    {
    }

    // Reads what the writer printed since the last call; the count it
    // last reported.
    qint64 read()
    {
        m_output += m_writer.readAllStandardOutput();
        const QList<QByteArray> lines = m_output.trimmed().split('\n');
        if (lines.last().startsWith("committed "))
            m_reported = lines.last().mid(10).toLongLong();
        return m_reported;
    }

private:
    QProcess &m_writer;
    QByteArray m_output;
    qint64 m_reported = 0;
};

#endif // COMMITTEDCOUNT_H
