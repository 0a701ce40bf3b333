// gtraceHost.cpp - the test-only trace host: creates a trace control block in
// a file-backed shared mapping, switches it, dumps it and prints the records
// the library's dump parser reads.
//
//   gtraceHost create BLOCK [size=N] [kind=N] [filter=N] [limit=N]
//                           [stopcount=N] [stoprc=N] [counter=N]
//       A new block (counter= starts a chunk ring's counter at N, a multiple
//       of 2,048, with the chunk laps that go with it).
//   gtraceHost enable|disable|clear BLOCK
//   gtraceHost autodump BLOCK 0|1
//   gtraceHost dump BLOCK OUT          an instant dump
//   gtraceHost dumps BLOCK PREFIX N    N instant dumps, one after the other,
//       into PREFIX0 to PREFIX<N-1> (dumps taken as fast as one process can
//       while writers run)
//   gtraceHost drain BLOCK OUT [COPY]  the continuous dumper: prints "ready",
//       drains chunks into OUT (a circular file when the options' dump limit
//       is set: that many bytes of slots) until a line "stop" or the end of
//       its standard input, then writes what was written since, prints
//       "drained slots=N" and exits.  COPY receives the same stream without
//       a limit (its header's dump limit 0), for comparison.
//   gtraceHost parse DUMP [reverse]    one line per record (GtraceTestSupport.h),
//       then "end records=N wrapped=W truncated=T"
//   gtraceHost validate DUMP [KIND]    "rc=0xHEX position=N"
// Exit status 0; 1 with "error 0xHEX" on standard error when a call failed;
// 2 for a usage error.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "GtraceTestSupport.h"
#include "gtraceInternal.h"
#include "ossAtomic.h"
#include "ossFile.h"
#include "ossParam.h"

namespace {

int fail(const char* what, EcfErrorCode rc)
{
    fprintf(stderr, "error 0x%08x in %s\n", rc, what);
    return 1;
}

int usage()
{
    fprintf(stderr, "usage: gtraceHost create|enable|disable|clear|autodump|dump|drain|parse|"
                    "validate ...\n");
    return 2;
}

bool attach(MappedBlock& mapped, const char* path)
{
    if (!mapped.open(path)) {
        fprintf(stderr, "cannot map %s\n", path);
        return false;
    }
    gtraceAttach(mapped.block(), static_cast<uint32_t>(getpid()), nullptr, nullptr, nullptr);
    return true;
}

int create(int argc, char** argv)
{
    static GTOptions options;
    memset(&options, 0, sizeof(options));
    options.size = 0x80000;
    options.kind = GTRACE_KIND_WRAP;
    options.hierMask.gtmClearMask();
    uint64_t counter = 0;
    bool setCounter = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            return usage();
        }
        const std::string key = arg.substr(0, eq);
        const uint64_t value = strtoull(arg.c_str() + eq + 1, nullptr, 0);
        if (key == "size") {
            options.size = static_cast<uint32_t>(value);
        } else if (key == "kind") {
            options.kind = static_cast<uint32_t>(value);
        } else if (key == "filter") {
            options.filter = static_cast<uint32_t>(value);
        } else if (key == "limit") {
            options.dumpLimit = value;
        } else if (key == "stopcount") {
            options.stopCount = static_cast<uint32_t>(value);
        } else if (key == "stoprc") {
            options.stopRc = static_cast<uint32_t>(value);
        } else if (key == "counter") {
            counter = value;
            setCounter = true;
        } else {
            return usage();
        }
    }
    MappedBlock mapped;
    if (!mapped.create(argv[2], gtraceTestAllocSize(options.size))) {
        fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    const EcfErrorCode rc = gtraceInitialize(mapped.block(), &options);
    if (rc != 0) {
        return fail("gtraceInitialize", rc);
    }
    if (setCounter) {
        // A chunk ring that starts at counter: the chunks from its index on
        // accept its lap, those before it the next one.
        RarezControlBlock* ring = mapped.ring();
        const uint32_t c = static_cast<uint32_t>(counter);
        const uint32_t slots = ring->numSlots;
        const uint32_t index = c & ring->indexMask;
        RarezChunkHeader* chunks = reinterpret_cast<RarezChunkHeader*>(
            reinterpret_cast<unsigned char*>(ring) + ring->chunkHeaderOffset);
        for (uint32_t k = 0; k < ring->numChunks; ++k) {
            const uint32_t lap = c / slots;
            chunks[k].lap = k * RAREZ_CHUNK_SLOTS >= index ? lap : rarezNextLap(lap, slots);
        }
        ring->counter = c;
    }
    return 0;
}

int control(const std::string& command, char** argv)
{
    MappedBlock mapped;
    if (!attach(mapped, argv[2])) {
        return 1;
    }
    EcfErrorCode rc = 0;
    if (command == "enable") {
        rc = gtraceEnable();
    } else if (command == "disable") {
        rc = gtraceDisable();
    } else if (command == "clear") {
        rc = gtraceClear();
    } else {
        rc = gtraceAutoDumpEnabled(static_cast<uint8_t>(atoi(argv[3])));
    }
    gtraceDetach();
    return rc != 0 ? fail(command.c_str(), rc) : 0;
}

int instantDump(char** argv)
{
    MappedBlock mapped;
    if (!attach(mapped, argv[2])) {
        return 1;
    }
    const EcfErrorCode rc = gtraceTestInstantDump(argv[3]);
    gtraceDetach();
    return rc != 0 ? fail("dump", rc) : 0;
}

int instantDumps(char** argv)
{
    MappedBlock mapped;
    if (!attach(mapped, argv[2])) {
        return 1;
    }
    const unsigned long n = strtoul(argv[4], nullptr, 10);
    EcfErrorCode rc = 0;
    for (unsigned long k = 0; k < n && rc == 0; ++k) {
        rc = gtraceTestInstantDump(argv[3] + std::to_string(k));
    }
    gtraceDetach();
    return rc != 0 ? fail("dump", rc) : 0;
}

std::atomic<bool> g_stop{false};

int drain(int argc, char** argv)
{
    const char* copyPath = argc > 4 ? argv[4] : nullptr;
    MappedBlock mapped;
    if (!attach(mapped, argv[2])) {
        return 1;
    }
    std::vector<unsigned char> head(sizeof(_GTDumpHeader) + sizeof(RarezDumpHeader));
    _GTDumpHeader* header = reinterpret_cast<_GTDumpHeader*>(head.data());
    void* data = nullptr;
    uint32_t size = 0;
    EcfErrorCode rc = gtraceGetDumpHeaderBuffer(0, header, &data, &size);
    if (rc != 0) {
        return fail("gtraceGetDumpHeaderBuffer", rc);
    }
    RarezChunkWalker walker;
    rc = gtraceInitializeChunkWalker(&walker);
    if (rc != 0) {
        return fail("gtraceInitializeChunkWalker", rc);
    }
    const int fd = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || !gtraceTestWriteAt(fd, head.data(), head.size(), 0)) {
        return fail("open", ECF_FILE_DOESNT_EXIST);
    }
    int copyFd = -1;
    if (copyPath != nullptr) {
        std::vector<unsigned char> copyHead(head);
        reinterpret_cast<_GTDumpHeader*>(copyHead.data())->options.dumpLimit = 0;
        copyFd = ::open(copyPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (copyFd < 0 || !gtraceTestWriteAt(copyFd, copyHead.data(), copyHead.size(), 0)) {
            return fail("open", ECF_FILE_DOESNT_EXIST);
        }
    }
    const off_t slotsAt = static_cast<off_t>(head.size());
    const uint64_t limitSlots = header->options.dumpLimit / RAREZ_SLOT_SIZE;
    uint64_t written = 0;  // slots written to the file so far
    // Writes slots of the ring to the file, wrapping at the limit.
    auto emit = [&](const unsigned char* from, uint64_t count) {
        if (copyFd >= 0 &&
            !gtraceTestWriteAt(copyFd, from, count * RAREZ_SLOT_SIZE,
                      slotsAt + static_cast<off_t>(written * RAREZ_SLOT_SIZE))) {
            return false;
        }
        while (count > 0) {
            uint64_t at = written;
            uint64_t piece = count;
            if (limitSlots != 0) {
                at = written % limitSlots;
                if (piece > limitSlots - at) {
                    piece = limitSlots - at;
                }
            }
            if (!gtraceTestWriteAt(fd, from, piece * RAREZ_SLOT_SIZE,
                          slotsAt + static_cast<off_t>(at * RAREZ_SLOT_SIZE))) {
                return false;
            }
            from += piece * RAREZ_SLOT_SIZE;
            written += piece;
            count -= piece;
        }
        return true;
    };
    RarezControlBlock* ring = walker.control;
    const uint32_t slots = ring->numSlots;
    uint32_t position = __atomic_load_n(&ring->counter, __ATOMIC_ACQUIRE);
    std::thread reader([] {
        std::string line;
        while (std::getline(std::cin, line) && line != "stop") {
        }
        g_stop = true;
    });
    printf("ready\n");
    fflush(stdout);
    bool ok = true;
    while (ok && !g_stop) {
        const uint32_t index = position & ring->indexMask;
        RarezChunkHeader* chunk = walker.chunkHeaders + index / RAREZ_CHUNK_SLOTS;
        if (__atomic_load_n(&chunk->count, __ATOMIC_ACQUIRE) < RAREZ_CHUNK_SLOTS) {
            usleep(100);
            continue;
        }
        ok = emit(walker.firstSlot + static_cast<size_t>(index) * RAREZ_SLOT_SIZE,
                  RAREZ_CHUNK_SLOTS);
        ossLinuxIA32FetchAndAdd32Internal(&chunk->count, static_cast<uint32_t>(-RAREZ_CHUNK_SLOTS));
        __atomic_store_n(&chunk->lap, rarezNextLap(chunk->lap, slots), __ATOMIC_RELEASE);
        position += RAREZ_CHUNK_SLOTS;
    }
    reader.join();
    // The writers have finished: write what was written since the last chunk.
    const uint32_t end = __atomic_load_n(&ring->counter, __ATOMIC_ACQUIRE);
    while (ok && static_cast<int32_t>(end - position) > 0) {
        const uint32_t index = position & ring->indexMask;
        uint32_t count = RAREZ_CHUNK_SLOTS - index % RAREZ_CHUNK_SLOTS;
        if (count > end - position) {
            count = end - position;
        }
        ok = emit(walker.firstSlot + static_cast<size_t>(index) * RAREZ_SLOT_SIZE, count);
        position += count;
    }
    ::close(fd);
    if (copyFd >= 0) {
        ::close(copyFd);
    }
    gtraceDetach();
    printf("drained slots=%llu\n", static_cast<unsigned long long>(written));
    return ok ? 0 : fail("write", ECF_FILE_INCOMPLETE_WRITE);
}

int parse(int argc, char** argv)
{
    const bool reverse = argc > 3 && std::string(argv[3]) == "reverse";
    const ParsedDump dump = gtraceTestParseDump(argv[2], !reverse);
    if (dump.rc != 0) {
        return fail("gtraceOpenDumpFileParser", dump.rc);
    }
    for (const ParsedRecord& record : dump.records) {
        if (dump.kind == 2) {
            uint32_t words[4];
            memcpy(words, record.bytes.data(), sizeof(words));
            printf("calls=%u func=%08x total=%08x:%08x\n", words[0], words[1], words[3], words[2]);
        } else {
            printf("%s\n", record.line().c_str());
        }
    }
    printf("end records=%zu wrapped=%u truncated=%u\n", dump.records.size(), dump.wrapped,
           dump.truncated);
    return 0;
}

int validate(int argc, char** argv)
{
    OSSHFile file;
    OSSFileOpenParam param{OSS_PARAM_VERSION, argv[2], OSS_FILE_OPEN_EXISTING, OSS_FILE_ACCESS_READ,
                           0, 0, 0};
    EcfErrorCode rc = file.open(&param);
    if (rc != 0) {
        return fail("open", rc);
    }
    const uint32_t kind = argc > 3 ? static_cast<uint32_t>(atoi(argv[3])) : 0;
    rc = gtraceValidateDumpFile(&file, kind);
    OSSFileSeekParam here{OSS_PARAM_VERSION, 0, OSS_FILE_SEEK_CURRENT, 0};
    uint64_t position = 0;
    file.seek(&here, &position);
    printf("rc=0x%08x position=%llu\n", rc, static_cast<unsigned long long>(position));
    file.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return usage();
    }
    const std::string command = argv[1];
    if (command == "create") {
        return create(argc, argv);
    }
    if (command == "enable" || command == "disable" || command == "clear") {
        return control(command, argv);
    }
    if (command == "autodump" && argc == 4) {
        return control(command, argv);
    }
    if (command == "dump" && argc == 4) {
        return instantDump(argv);
    }
    if (command == "dumps" && argc == 5) {
        return instantDumps(argv);
    }
    if (command == "drain" && (argc == 4 || argc == 5)) {
        return drain(argc, argv);
    }
    if (command == "parse") {
        return parse(argc, argv);
    }
    if (command == "validate") {
        return validate(argc, argv);
    }
    return usage();
}
