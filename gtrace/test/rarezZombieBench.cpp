// rarezZombieBench.cpp - what a writer that died in mid-record costs the
// writers of a wrap ring while its process is not yet reaped (a zombie),
// and what its release costs once it is reaped.  A measurement, not a test.
//
//   rarezZombieBench [RECORDS [nodead | alive]]
//   rarezZombieBench RECORDS many WRITERS THREADS [alive]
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
//
// With "many", WRITERS forked writers of THREADS threads each reserve a
// seven-slot record each and are killed in mid-record (or, with "alive",
// stay so while the records are written); their threads run on stacks
// 1 MiB apart, so that their entries share the low 8 bits and so one cell
// of a process's memo of probes.  This process writes RECORDS one-slot
// records from its main thread, which meets their entries only where it
// releases the entries of dead writers (at each quarter of the ring).
// Printed as well: the reads of /proc/<pid>/stat, the entries still held
// after the records, how far the ring had gone past the last released
// entry's sequence number when it was released, and the records lost once
// the writers are reaped and a quarter lap more is written.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "WriterProcesses.h"
#include "rarez.h"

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

double msSince(const timespec& from)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - from.tv_sec) * 1e3 + (now.tv_nsec - from.tv_nsec) / 1e6;
}

void* writeSevenSlots(void* ring)
{
    writeMany(static_cast<RarezControlBlock*>(ring), 0xDEAD, 1, 7, nullptr);
    return nullptr;
}

int runMany(RarezControlBlock* ring, uint32_t records, uint32_t writers, uint32_t threads,
            bool alive)
{
    void* stacks = mapWriterStacks(static_cast<size_t>(writers) * threads);
    int fds[2];
    if (stacks == MAP_FAILED || pipe(fds) != 0) {
        return 1;
    }
    rarezSetReserveHook(reportAndStop);
    std::vector<pid_t> children;
    for (uint32_t w = 0; w < writers; ++w) {
        const pid_t child = forkWriterOfThreads(stacks, w * threads, threads, writeSevenSlots,
                                                ring, fds[0], &g_reportFd, fds[1]);
        if (child < 0) {
            return 1;
        }
        children.push_back(child);
    }
    close(fds[1]);
    std::vector<uint32_t> reports(3 * static_cast<size_t>(writers) * threads);
    size_t got = 0;
    while (got < reports.size() * 4) {
        const ssize_t n =
            read(fds[0], reinterpret_cast<char*>(reports.data()) + got, reports.size() * 4 - got);
        if (n <= 0) {
            return 1;
        }
        got += static_cast<size_t>(n);
    }
    rarezSetReserveHook(nullptr);
    if (!alive) {
        for (const pid_t child : children) {
            kill(child, SIGKILL);
        }
        for (const pid_t child : children) {
            for (int k = 0; k < 10000 && !isWholeZombie(child); ++k) {
                usleep(1000);
            }
        }
    }
    const size_t entries = reports.size() / 3;
    uint32_t sameLowBits[256] = {};
    uint32_t shared = 0;
    for (size_t k = 0; k < entries; ++k) {
        const uint32_t cell = (reports[3 * k] - 1u) % 256u;
        if (++sameLowBits[cell] > shared) {
            shared = sameLowBits[cell];
        }
    }
    printf("%zu %s writers' entries, %u of them with the same low 8 bits\n", entries,
           alive ? "live" : "dead unreaped", shared);

    std::vector<uint32_t> releasedAt(entries, 0);
    std::vector<Written> written;
    written.reserve(records + 16);
    g_killCalls = 0;
    g_procReads = 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (uint32_t k = 0; k < records; ++k) {
        writeMany(ring, 1 + k, 1, 1, &written);
        for (size_t e = 0; e < entries; ++e) {
            if (releasedAt[e] == 0 && holderOf(ring, reports[3 * e]) == 0) {
                releasedAt[e] = ring->counter;
            }
        }
    }
    const double ms = msSince(start);
    uint32_t held = 0, farthest = 0;
    for (size_t e = 0; e < entries; ++e) {
        if (releasedAt[e] == 0) {
            ++held;
        } else if (releasedAt[e] - reports[3 * e + 1] > farthest) {
            farthest = releasedAt[e] - reports[3 * e + 1];
        }
    }
    printf("%s: %u records, %lu kill() calls, %lu /proc reads, %.1f ms; %u of %zu entries "
           "still held; released at most %u slots past their sequence number\n",
           alive ? "alive" : "unreaped", records, g_killCalls.load(), g_procReads.load(), ms, held,
           entries, farthest);
    for (const pid_t child : children) {
        if (alive) {
            kill(child, SIGKILL);
        }
        waitpid(child, nullptr, 0);
    }
    // A quarter lap more, so that a writer passes a quarter mark and
    // releases what is still held.
    writeMany(ring, 1 + records, ring->numSlots / 4 + 16, 1, &written);
    held = 0;
    for (size_t e = 0; e < entries; ++e) {
        held += holderOf(ring, reports[3 * e]) != 0 ? 1 : 0;
    }
    const uint32_t counter = ring->counter;
    uint32_t lost = 0, checked = 0;
    for (const Written& w : written) {
        if (counter - w.sequence <= ring->numSlots) {
            ++checked;
            lost += whole(ring, w) ? 0 : 1;
        }
    }
    printf("reaped, and a quarter lap written: %u entries held; %u of the ring's last %u records "
           "lost\n", held, lost, checked);
    return 0;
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
    if (argc > 4 && strcmp(argv[2], "many") == 0) {
        return runMany(ring, records, static_cast<uint32_t>(atoi(argv[3])),
                       static_cast<uint32_t>(atoi(argv[4])),
                       argc > 5 && strcmp(argv[5], "alive") == 0);
    }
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
        for (int k = 0; k < 10000 && processState(child) != 'Z'; ++k) {
            usleep(1000);
        }
    }
    printf("dead writer: entry %u, sequence %u, %u slots, process state %c\n", report[0],
           report[1], report[2], processState(child));

    g_killCalls = 0;
    g_procReads = 0;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::vector<Written> written;
    written.reserve(records + 16);
    writeMany(ring, 1, records, 1, &written);
    const double ms = msSince(start);
    printf("%s: %u records, %lu kill() calls, %lu /proc reads, %.1f ms; entry %s\n",
           alive ? "alive" : "unreaped", records, g_killCalls.load(), g_procReads.load(), ms,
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
