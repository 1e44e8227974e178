// Linked into every test program: at exit, after main has returned and
// before the leak checker's look at the process, waits until the process
// has no thread left but its own.
//
// The program joins its own threads. Qt's threads (Qt Test's watchdog, the
// file dialog's file information gatherer) are detached: their wait()
// returns while the system thread is still winding down, and on a loaded
// machine it can still be there when the process exits. The leak checker
// stops every thread to look at its stack, and a thread that vanishes under
// it makes it fail ("Tracer caught signal 11") although every test passed.
//
// A static object's destructor runs before the checker's own exit handler,
// which was registered first, at the process's start.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>

namespace {

int threadCount()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int n = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++n;
    }
    closedir(tasks);
    return n;
}

// The names of the threads but the first, for the log of a run that
// waited for them in vain.
std::string otherThreads()
{
    std::string names;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return names;
    bool first = true;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        if (first) {
            first = false;
            continue;
        }
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        if (FILE *comm = std::fopen(path.c_str(), "r")) {
            char name[64] = {0};
            if (std::fgets(name, sizeof name, comm))
                name[std::strcspn(name, "\n")] = 0;
            std::fclose(comm);
            names += std::string(names.empty() ? "" : ", ") + name;
        }
    }
    closedir(tasks);
    return names;
}

struct ThreadsGoneAtExit {
    ~ThreadsGoneAtExit()
    {
        if (std::getenv("TEST_THREADS_AT_EXIT") && threadCount() > 1)
            std::fprintf(stderr, "threads at exit: %s\n", otherThreads().c_str());
        // A thread that never ends is not waited for beyond ten seconds.
        for (int i = 0; i < 1000; ++i) {
            const int n = threadCount();
            if (n <= 1)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "threads still running at exit: %s\n", otherThreads().c_str());
    }
};

ThreadsGoneAtExit threadsGoneAtExit;

} // namespace
