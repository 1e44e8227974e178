#ifndef HELDWAKE_H
#define HELDWAKE_H

#include <functional>
#include <utility>

// The wake of a writer's thread, which the window's thread may hold back
// over a batch (the events of one poll answer): the wakes asked for
// meanwhile go as one when the hold ends. Holds do not nest: the first
// release ends the hold, so a hold begun around a dispatch that runs
// another one inside cannot keep anything back past it. Used on the
// window's thread only.
class HeldWake
{
public:
    explicit HeldWake(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // A wake is wanted: now, or at the end of the hold.
    void ask()
    {
        if (m_held)
            m_owed = true;
        else
            m_wake();
    }
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        flush();
    }
    // A wake owed goes now, held or not: someone waits for the writer.
    void flush()
    {
        if (m_owed) {
            m_owed = false;
            m_wake();
        }
    }

private:
    std::function<void()> m_wake;
    bool m_held = false;
    bool m_owed = false;
};

#endif // HELDWAKE_H
