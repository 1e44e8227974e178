#ifndef STORAGEFAULTS_H
#define STORAGEFAULTS_H

// Faults of the disk as the program meets them, made without privileges.
// Linux only, like the pseudo-terminals of the serial tests.

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

// Permission bits bind root only without its capabilities to override
// them. While an AsOrdinaryUser lives, this thread, and every thread it
// starts meanwhile (capabilities are per thread), is refused what an
// ordinary user would be refused: a read-only file, a folder it may not
// write. For an ordinary user there is nothing to do.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser() { m_ok = geteuid() != 0 || setOverride(false); }
    ~AsOrdinaryUser()
    {
        if (geteuid() == 0)
            setOverride(true);
    }
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;

    // False when root could not give up the override (a file mode then
    // makes no fault).
    bool ok() const { return m_ok; }

private:
    static bool setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        const __u32 override = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        if (on)
            data[0].effective |= data[0].permitted & override;
        else
            data[0].effective &= ~override;
        return syscall(SYS_capset, &header, data) == 0;
    }

    bool m_ok = false;
};

// A full disk: while a FileSizeLimit lives no file of this process grows
// past the limit (by default one byte), so every append and every new page
// fails as on a disk with no room left; the process is not killed for it
// (SIGXFSZ ignored), the write fails. A write that crosses the limit is cut
// short there, as one that fills the disk: the kernel writes what fits and
// fails the write of the rest ("File too large").
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes = 1)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit full = m_old;
        full.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

#endif // STORAGEFAULTS_H
