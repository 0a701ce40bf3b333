// rarezZombieBench.cpp - what a writer that died in mid-record costs the
// writers of a wrap ring while its process is not yet reaped (a zombie),
// and what its release costs once it is reaped.  A measurement, not a test.
//
//   rarezZombieBench [RECORDS [nodead | alive]]
//
// With "nodead" no writer dies: the same records' time for comparison.  With
// "alive" the writer stays alive in mid-record while the records are
// written (its entry stays held, as the entry of a writer whose process id
// went to another process does), and is then killed and reaped.
//
// A forked writer reserves a seven-slot record and is killed in mid-record;
// its process is left unreaped.  This process then writes RECORDS one-slot
// records (default 20000) from the same place, so that every one of its
// writers looks for a free writer entry from the dead writer's.  Printed:
// the kill() calls and the time those records took, whether the dead
// writer's entry was still held after them, then, after the reap and one
// more lap of records, the records of the last lap that are no longer whole
// in the ring (lost).
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "rarez.h"

namespace {

std::atomic<unsigned long> g_killCalls{0};

}  // namespace

// Every kill() of this program, the ring's probes among them, is counted.
extern "C" int kill(pid_t pid, int sig)
{
    g_killCalls.fetch_add(1, std::memory_order_relaxed);
    return static_cast<int>(syscall(SYS_kill, pid, sig));
}

namespace {

int g_reportFd = -1;

// The forked writer reports its reservation {entry + 1, sequence, slots}
// and stops in mid-record.
void reportAndStop(const RarezReservation* r)
{
    if (g_reportFd < 0) {
        return;
    }
    const uint32_t words[3] = {r->writer, r->sequence, r->slots};
    if (write(g_reportFd, words, sizeof(words)) != static_cast<ssize_t>(sizeof(words))) {
        _exit(2);
    }
    for (;;) {
        pause();
    }
}

struct Written {
    uint32_t sequence;
    uint32_t number;
};

// Record number: slots slots, the number and then bytes that depend on it.
__attribute__((noinline)) Written writeNumbered(RarezControlBlock* ring, uint32_t number,
                                                uint32_t slots)
{
    RarezReservation r;
    const uint32_t bytes = slots * RAREZ_SLOT_SIZE - 12u;
    unsigned char* area = static_cast<unsigned char*>(rarezReserveSlots(ring, bytes, &r));
    memcpy(area, &number, 4);
    for (uint32_t k = 4; k < bytes; ++k) {
        area[k] = static_cast<unsigned char>(number * 31u + k);
    }
    rarezSync(ring, &r);
    return Written{r.sequence, number};
}

// Writes count records of slots slots from one place (one stack page).
__attribute__((noinline)) void writeMany(RarezControlBlock* ring, uint32_t first, uint32_t count,
                                         uint32_t slots, std::vector<Written>* out)
{
    for (uint32_t k = 0; k < count; ++k) {
        const Written w = writeNumbered(ring, first + k, slots);
        if (out != nullptr) {
            out->push_back(w);
        }
    }
}

bool whole(RarezControlBlock* ring, const Written& w)
{
    const unsigned char* slot = reinterpret_cast<unsigned char*>(ring) + ring->slotOffset +
                                static_cast<size_t>(w.sequence & ring->indexMask) * RAREZ_SLOT_SIZE;
    RarezSlotSeal seal;
    memcpy(&seal, slot, sizeof(seal));
    uint32_t complement, number;
    memcpy(&complement, slot + RAREZ_SLOT_SIZE - 4u, 4);
    memcpy(&number, slot + 8, 4);
    return seal.sequence == w.sequence && seal.magic == RAREZ_SEAL_MAGIC && seal.slots == 1u &&
           complement == ~w.sequence && number == w.number;
}

uint32_t holderOf(RarezControlBlock* ring, uint32_t writer)
{
    const RarezWriterEntry* table = reinterpret_cast<const RarezWriterEntry*>(
        reinterpret_cast<unsigned char*>(ring) + ring->scratchOffset +
        sizeof(RarezWriterTableHeader));
    return static_cast<uint32_t>(__atomic_load_n(&table[writer - 1].claim, __ATOMIC_SEQ_CST));
}

char stateOf(pid_t pid)
{
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return '?';
    }
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    const char* close = strrchr(text, ')');
    return close != nullptr && close[1] == ' ' ? close[2] : '?';
}

double msSince(const timespec& from)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from.tv_sec) * 1e3 + (now.tv_nsec - from.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t records = argc > 1 ? static_cast<uint32_t>(atoi(argv[1])) : 20000u;
    const uint32_t size = 0x80000;
    const size_t bytes = rarezGetAllocSize(size);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return 1;
    }
    auto* ring = static_cast<RarezControlBlock*>(memory);
    if (rarezInitialize(ring, size, RAREZ_MODE_WRAP) != 0) {
        return 1;
    }
    writeMany(ring, 0, 1, 1, nullptr);
    if (argc > 2 && strcmp(argv[2], "nodead") == 0) {
        // A child that ends at once, so that this process has forked too.
        const pid_t quiet = fork();
        if (quiet == 0) {
            _exit(0);
        }
        waitpid(quiet, nullptr, 0);
        std::vector<Written> written;
        written.reserve(records + 16);
        g_killCalls = 0;
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        writeMany(ring, 1, records, 1, &written);
        const double ms = msSince(start);
        printf("no dead writer: %u records, %lu kill() calls, %.1f ms\n", records,
               g_killCalls.load(), ms);
        return 0;
    }

    int fds[2];
    if (pipe(fds) != 0) {
        return 1;
    }
    rarezSetReserveHook(reportAndStop);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_reportFd = fds[1];
        writeMany(ring, 0xDEAD, 1, 7, nullptr);
        _exit(3);
    }
    close(fds[1]);
    uint32_t report[3] = {0, 0, 0};
    size_t got = 0;
    while (got < sizeof report) {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(report) + got, sizeof report - got);
        if (n <= 0) {
            return 1;
        }
        got += static_cast<size_t>(n);
    }
    rarezSetReserveHook(nullptr);
    const bool alive = argc > 2 && strcmp(argv[2], "alive") == 0;
    if (!alive) {
        kill(child, SIGKILL);
        for (int k = 0; k < 10000 && stateOf(child) != 'Z'; ++k) {
            usleep(1000);
        }
    }
    printf("dead writer: entry %u, sequence %u, %u slots, process state %c\n", report[0],
           report[1], report[2], stateOf(child));

    g_killCalls = 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<Written> written;
    written.reserve(records + 16);
    writeMany(ring, 1, records, 1, &written);
    const double ms = msSince(start);
    printf("%s: %u records, %lu kill() calls, %.1f ms; entry %s\n", alive ? "alive" : "unreaped",
           records, g_killCalls.load(), ms,
           holderOf(ring, report[0]) != 0 ? "still held" : "released");
    if (alive) {
        kill(child, SIGKILL);
    }

    int status = 0;
    waitpid(child, &status, 0);
    g_killCalls = 0;
    writeMany(ring, 1 + records, 16, 1, &written);
    const uint32_t counter = ring->counter;
    uint32_t lost = 0, checked = 0;
    for (const Written& w : written) {
        if (counter - w.sequence <= ring->numSlots) {
            ++checked;
            if (!whole(ring, w)) {
                ++lost;
            }
        }
    }
    printf("reaped: 16 records written after the reap, %lu kill() calls; entry %s; %u of the "
           "ring's last %u records lost\n",
           g_killCalls.load(), holderOf(ring, report[0]) != 0 ? "still held" : "released", lost,
           checked);
    return 0;
}
