// gtraceDumpFuzz.cpp - fuzz target of the dump-file readers.
//
// The first input byte chooses the dump: bit 1 a dump limit in the options (a circular continuous dump), bit 2 an instant
// dump image (the rest is a ring dump header, slot bytes laid over a zeroed
// 512 KiB image, and the last 32 bytes as the tail), bit 3 a
// performance-count dump, bit 4 a code-path dump.  The rest follows a
// _GTDumpHeader in a memory file that the readers open with the file handle.
// Every dump is read forward and in reverse; besides not crashing, reverse
// parsing must give exactly the forward records, newest first.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtraceDumpFuzz.h"
#include "gtrace.h"
#include "ossFile.h"
#include "ossParam.h"

namespace {

std::vector<unsigned char> buildFile(const uint8_t* data, size_t size)
{
    const uint8_t flags = size > 0 ? data[0] : 0;
    const uint8_t* rest = size > 0 ? data + 1 : data;
    const size_t restSize = size > 0 ? size - 1 : 0;
    std::vector<unsigned char> file(sizeof(_GTDumpHeader), 0);
    _GTDumpHeader* header = reinterpret_cast<_GTDumpHeader*>(file.data());
    memcpy(header->eyeCatcher, "GTDUMP1", 8);
    header->options.size = 0x80000;
    header->options.kind = (flags & 8) ? GTRACE_KIND_PERFCOUNT
                           : (flags & 16) ? GTRACE_KIND_CODEPATH
                                          : GTRACE_KIND_CHUNKS;
    header->options.dumpLimit = (flags & 2) ? 1 : 0;
    if (!(flags & 4)) {
        file.insert(file.end(), rest, rest + restSize);
        return file;
    }
    // An instant image: ring dump header, slots, tail.
    RarezDumpHeader ringHeader;
    memset(&ringHeader, 0, sizeof(ringHeader));
    memcpy(&ringHeader, rest, restSize < sizeof(ringHeader) ? restSize : sizeof(ringHeader));
    memcpy(ringHeader.eyeCatcher, "@HEAD\n \0", 8);
    ringHeader.size = 0x80000;
    ringHeader.kind = RAREZ_DUMP_INSTANT;
    std::vector<unsigned char> image(0x80000 + sizeof(RarezDumpTail), 0);
    if (restSize > sizeof(ringHeader)) {
        const size_t slots = restSize - sizeof(ringHeader);
        memcpy(image.data(), rest + sizeof(ringHeader), slots < 0x80000 ? slots : 0x80000);
    }
    RarezDumpTail* tail = reinterpret_cast<RarezDumpTail*>(image.data() + 0x80000);
    if (restSize >= sizeof(ringHeader) + sizeof(RarezDumpTail)) {
        memcpy(tail, rest + restSize - sizeof(RarezDumpTail), sizeof(RarezDumpTail));
    }
    memcpy(tail->eyeCatcher, "@TAIL\n \0", 8);
    file.insert(file.end(), reinterpret_cast<unsigned char*>(&ringHeader),
                reinterpret_cast<unsigned char*>(&ringHeader) + sizeof(ringHeader));
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Parses the file in one direction; the records' offsets and lengths.
EcfErrorCode parseAll(const std::string& path, bool forward,
                      std::vector<std::pair<uint64_t, uint32_t>>* records)
{
    OSSHFile file;
    OSSFileOpenParam param{OSS_PARAM_VERSION, path.c_str(), OSS_FILE_OPEN_EXISTING,
                           OSS_FILE_ACCESS_READ, 0, 0, 0};
    EcfErrorCode rc = file.open(&param);
    if (rc != 0) {
        return rc;
    }
    rc = gtraceValidateDumpFile(&file, 0);
    std::unique_ptr<GTDumpParser> parser(new GTDumpParser());
    const EcfErrorCode openRc = gtraceOpenDumpFileParser(&file, parser.get(), forward ? 1 : 0);
    if (rc == 0 && openRc != 0) {
        rc = openRc;
    }
    if (openRc == 0) {
        std::vector<unsigned char> record(131072);
        for (size_t guard = 0; guard < 1000000; ++guard) {
            uint64_t offset = 0;
            const uint32_t length = gtraceParseRecords(&file, parser.get(), &offset, record.data(),
                                                       static_cast<uint32_t>(record.size()));
            if (length == 0) {
                break;
            }
            records->push_back({offset, length});
        }
        gtraceCloseDumpFileParser(parser.get());
    }
    file.close();
    return rc;
}

}  // namespace

FuzzOutcome gtraceFuzzDump(const uint8_t* data, size_t size)
{
    FuzzOutcome outcome;
    const std::vector<unsigned char> content = buildFile(data, size);
    const int fd = memfd_create("gtrace-fuzz", 0);
    if (fd < 0) {
        outcome.rc = 0xFFFFFFFFu;
        return outcome;
    }
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::pair<uint64_t, uint32_t>> forward, reverse;
    outcome.rc = parseAll(path, true, &forward);
    parseAll(path, false, &reverse);
    close(fd);
    outcome.records = forward.size();
    outcome.reverseMatches = forward.size() == reverse.size();
    for (size_t i = 0; outcome.reverseMatches && i < forward.size(); ++i) {
        outcome.reverseMatches = forward[i] == reverse[reverse.size() - 1 - i];
    }
    return outcome;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzOutcome outcome = gtraceFuzzDump(data, size);
    if (!outcome.reverseMatches) {
        abort();  // reverse parsing disagrees with forward parsing
    }
    return 0;
}
