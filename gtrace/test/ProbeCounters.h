// ProbeCounters.h - counts what the ring's probes of held writer entries
// cost a program: every kill() it makes, and every open() of a
// /proc/<pid> file (the reads of a holder's state).  The two functions
// stand in for the C library's in the program that includes this header;
// include it in exactly one source file of a program.
#ifndef GTRACE_TEST_PROBECOUNTERS_H
#define GTRACE_TEST_PROBECOUNTERS_H

#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

std::atomic<unsigned long> g_killCalls{0};
std::atomic<unsigned long> g_procReads{0};

extern "C" int kill(pid_t pid, int sig)
{
    g_killCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_kill, pid, sig));
}

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (strncmp(path, "/proc/", 6) == 0 && path[6] >= '0' && path[6] <= '9') {
        g_procReads.fetch_add(1, std::memory_order_relaxed);
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

#endif
