// gtraceWriter.cpp - a test program that attaches to a trace control block in
// a shared block file and writes known records, or runs a traced service.
//
//   gtraceWriter BLOCK records WRITER THREADS COUNT
//       THREADS threads each write COUNT records numbered 0 to COUNT - 1:
//       every tenth a one-slot exit record {d1 = writer << 16 | thread,
//       d2 = number, rc = checksum}, the others a data record of two items
//       (a WriterHeader and its payload) of 2 to 1,026 slots.
//   gtraceWriter BLOCK openmissing PATH
//       Opens PATH (which must not exist) with the file handle and prints the
//       code it returned.
// Exits 0 after printing "done", 2 on a usage error, 3 when the block cannot
// be mapped.
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "GtraceTestSupport.h"
#include "ossFile.h"
#include "ossParam.h"
#include "ossString.h"

namespace {

void writeRecords(uint32_t writer, uint32_t thread, uint32_t count)
{
    std::vector<unsigned char> payload(65536);
    const uint64_t tid = ossThreadIDAsInt();
    for (uint32_t number = 0; number < count; ++number) {
        if (number % 10 == 9) {
            const uint32_t key[3] = {writer, thread, number};
            const uint32_t checksum = gtraceFnv(key, sizeof(key));
            _gtraceExit(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), 0x08200001u,
                        &checksum, (writer << 16) | thread, number);
            continue;
        }
        const uint32_t length = gtraceWriterPayloadLength(number);
        gtraceWriterPayload(writer, thread, number, payload.data(), length);
        const WriterHeader header{writer, thread, number, gtraceFnv(payload.data(), length)};
        _gtraceVar(static_cast<uint32_t>(tid), static_cast<uint32_t>(tid >> 32), 0x08200002u, 7,
                   GTRACE_TYPE_DATA, 2, 0u, static_cast<uint32_t>(sizeof(header)),
                   static_cast<const void*>(&header), 0u, length,
                   static_cast<const void*>(payload.data()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: gtraceWriter BLOCK records|openmissing ...\n");
        return 2;
    }
    MappedBlock mapped;
    if (!mapped.open(argv[1])) {
        fprintf(stderr, "cannot map %s\n", argv[1]);
        return 3;
    }
    gtraceAttach(mapped.block(), static_cast<uint32_t>(getpid()), nullptr, nullptr, nullptr);
    const std::string command = argv[2];
    if (command == "records" && argc == 6) {
        const uint32_t writer = static_cast<uint32_t>(strtoul(argv[3], nullptr, 0));
        const uint32_t threads = static_cast<uint32_t>(strtoul(argv[4], nullptr, 0));
        const uint32_t count = static_cast<uint32_t>(strtoul(argv[5], nullptr, 0));
        std::vector<std::thread> workers;
        for (uint32_t t = 0; t < threads; ++t) {
            workers.emplace_back(writeRecords, writer, t, count);
        }
        for (auto& w : workers) {
            w.join();
        }
    } else if (command == "openmissing" && argc == 4) {
        OSSHFile file;
        OSSFileOpenParam param{OSS_PARAM_VERSION, argv[3], OSS_FILE_OPEN_EXISTING,
                               OSS_FILE_ACCESS_READ, 0, 0, 0};
        printf("rc=0x%08x\n", file.open(&param));
    } else {
        fprintf(stderr, "usage: gtraceWriter BLOCK records|openmissing ...\n");
        return 2;
    }
    gtraceDetach();
    printf("done\n");
    return 0;
}
