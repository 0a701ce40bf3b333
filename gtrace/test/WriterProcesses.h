// WriterProcesses.h - what the ring's tests and its zombie measurement
// share about writer processes: the state of a writer's process, and the
// count of what the ring's probes of held writer entries cost a program,
// every kill() it makes and every open() of a /proc/<pid> file (the reads
// of a holder's state).  The two counting functions stand in for the C
// library's in the program that includes this header; include it in
// exactly one source file of a program.
#ifndef GTRACE_TEST_WRITERPROCESSES_H
#define GTRACE_TEST_WRITERPROCESSES_H

#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <pthread.h>
#include <sys/mman.h>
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

// The state letter of process pid (the 3rd field of /proc/<pid>/stat), or
// '?' when it cannot be read; *threads (when not null) receives its number
// of threads (the 20th field), 0 when unknown.  Read through the C
// library's stream, so not counted as a /proc read.
inline char processState(pid_t pid, unsigned long* threads = nullptr)
{
    if (threads != nullptr) {
        *threads = 0;
    }
    char path[64];
    char text[1024];
    snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return '?';
    }
    const size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
    const char* p = strrchr(text, ')');
    if (p == nullptr || p[1] != ' ' || p[2] == 0) {
        return '?';
    }
    const char state = p[2];
    for (int field = 3; field <= 20 && p != nullptr; ++field) {
        p = strchr(p + 1, ' ');  // the blank before the field
    }
    if (threads != nullptr && p != nullptr) {
        *threads = strtoul(p + 1, nullptr, 10);
    }
    return state;
}

// A zombie whose threads have all ended.  Its leader shows as a zombie
// while its other threads may still be ending.
inline bool isWholeZombie(pid_t pid)
{
    unsigned long threads = 0;
    return processState(pid, &threads) == 'Z' && threads == 1;
}

// Stacks for the threads of forked writers, one at the start of each MiB of
// one mapping made before the forks.  A writer looks for a free entry from
// one chosen by its stack page (the page times an odd number, modulo the
// 8,192 entries), so threads whose stack pages lie a multiple of 256 pages
// apart begin at entries equal in their low 8 bits: up to 32 distinct
// entries, which a process remembers its probes of in one and the same cell.
constexpr size_t kWriterStackSpacing = 1024 * 1024;
constexpr size_t kWriterStackBytes = 256 * 1024;

// Maps room for count such stacks (unmapped with munmap(stacks,
// kWriterStackSpacing * count)); MAP_FAILED when it cannot.
inline void* mapWriterStacks(size_t count)
{
    return mmap(nullptr, kWriterStackSpacing * count, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
}

// Forks a writer process of threads threads, thread t on stack first + t of
// stacks, each running body(argument); the process then waits until it is
// killed.  In the child, descriptor unused is closed and *reportFd set to
// report before the threads start; a thread that cannot be started ends the
// child with 4.  Returns the child's id, or -1.
inline pid_t forkWriterOfThreads(void* stacks, uint32_t first, uint32_t threads,
                                 void* (*body)(void*), void* argument, int unused, int* reportFd,
                                 int report)
{
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    close(unused);
    *reportFd = report;
    for (uint32_t t = 0; t < threads; ++t) {
        pthread_attr_t attributes;
        pthread_t thread;
        char* stack = static_cast<char*>(stacks) + kWriterStackSpacing * (first + t);
        if (pthread_attr_init(&attributes) != 0 ||
            pthread_attr_setstack(&attributes, stack, kWriterStackBytes) != 0 ||
            pthread_create(&thread, &attributes, body, argument) != 0) {
            _exit(4);
        }
    }
    for (;;) {
        pause();
    }
}

#endif
