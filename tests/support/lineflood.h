#ifndef LINEFLOOD_H
#define LINEFLOOD_H

#include "emulatedgateway.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

// Bytes poured onto the line from a thread of its own, so that the flood
// lasts its time whatever the window's thread is doing: a chunk from the
// generator every interval until the time is up. What the line cannot take
// at once is written when it can.
class LineFlood
{
public:
    using Chunk = std::function<QByteArray()>;

    LineFlood(EmulatedGateway &gateway, Chunk chunk)
        : m_fd(gateway.duplicateLine())
        , m_chunk(std::move(chunk))
    {
    }
    ~LineFlood()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LineFlood(const LineFlood &) = delete;
    LineFlood &operator=(const LineFlood &) = delete;

    bool ok() const { return m_fd >= 0; }

    void start(std::chrono::milliseconds duration, std::chrono::milliseconds interval)
    {
        m_thread = std::thread([this, duration, interval] {
            const auto end = std::chrono::steady_clock::now() + duration;
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                const QByteArray bytes = m_chunk();
                qsizetype done = 0;
                while (!m_stop && done < bytes.size()) {
                    const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
                    if (n > 0)
                        done += n;
                    else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        break;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                m_written += done;
                std::this_thread::sleep_for(interval);
            }
            m_done = true;
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool isDone() const { return m_done; }
    qint64 written() const { return m_written; }

private:
    int m_fd = -1;
    Chunk m_chunk;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_written{0};
};

#endif // LINEFLOOD_H
