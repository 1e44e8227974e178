#ifndef STARTUPWORK_H
#define STARTUPWORK_H

#include <memory>

class QThread;

// Work Qt does on the window's thread the first time it is needed, taken
// out of the way of the start. None of it changes what the program shows.

// What Qt loads the first time it measures a text and the first time it
// reads an image: the system's font list (fontconfig) and the image format
// plugins. On the window's thread that is several milliseconds inside the
// first table and the menu bar of the main form. FirstUseLoads, made first
// thing, loads both on a thread of its own while the window's thread loads
// the translations and builds the first widgets; those then wait only for
// what is left. Both are kept process-wide, so the window's thread finds
// them loaded. Its destructor waits for the thread, done long before.
class FirstUseLoads
{
public:
    FirstUseLoads();
    ~FirstUseLoads();
    FirstUseLoads(const FirstUseLoads &) = delete;
    FirstUseLoads &operator=(const FirstUseLoads &) = delete;

private:
    std::unique_ptr<QThread> thread;
};

// Qt's raster painting spreads each fill taller than about a hundred lines
// over the global thread pool, a band per thread, and the window's thread
// waits for every band. The areas this window paints are small: waking a
// thread per band costs more than the bands (on a virtual machine 4 ms of
// the main window's first paint with eight of them). The pool keeps one.
void keepDrawingOnOneThread();

// Qt starts the pool's thread the first time it fills so: inside the first
// paint of the main window. This starts it at once, for a moment in which
// the window's thread waits anyway (the connection probe's window). Nothing
// waits for it on the window's thread; the pool lets it end when it has
// stood idle as long as it lets any of its threads.
void startDrawingThread();

#endif // STARTUPWORK_H
