// TraceFileFuzz.cpp - fuzz target of the trace file as the trace command
// reads it: the input gives the header's counts and offsets (first 24
// bytes: components, functions, data offset, next, end, count, then a
// word whose low 16 bits are the global mask and bits 16 and 17 a second
// flow listing's window) and the record bytes; the target writes that file
// and runs the status check, the cursor and the three listings over it,
// output discarded; then a traced program's wrap appends a buffer of one
// record to it twice (its check of the file's records: the whole file the
// first time, from where it left off the second).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TraceFileBuilder.h"
#include "kivtrcfile.h"
#include "kivtrcfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 24) return 0;
    static TraceFileBuilder* base = [] {
        auto* b = new TraceFileBuilder();
        b->thread(0x1111, "main");
        return b;
    }();
    std::string file = base->bytes();
    auto* h = reinterpret_cast<trcTraceCB*>(&file[0]);
    std::memcpy(&h->components, data, 2);
    std::memcpy(&h->functions, data + 2, 2);
    std::memcpy(&h->dataOffset, data + 4, 4);
    std::memcpy(&h->next, data + 8, 4);
    std::memcpy(&h->end, data + 12, 4);
    std::memcpy(&h->count, data + 16, 4);
    uint32_t mask;
    std::memcpy(&mask, data + 20, 4);
    h->globalMask = static_cast<uint16_t>(mask);
    file.append(reinterpret_cast<const char*>(data + 24), size - 24);

    // A folder of this process's own, which the wrap's check of the name
    // accepts; removed (empty) when the process ends.
    static char made[4096];
    static const std::string folder = [] {
        const char* dir = std::getenv("TMPDIR");
        std::snprintf(made, sizeof made, "%s/kivTraceFileFuzzXXXXXX", dir && *dir ? dir : "/tmp");
        if (mkdtemp(made) == nullptr) return std::string(dir && *dir ? dir : "/tmp");
        std::atexit([] { (void)rmdir(made); });
        return std::string(made);
    }();
    std::string p = folder + "/kivTraceFileFuzzXXXXXX";
    int fd = mkstemp(&p[0]);
    if (fd < 0) return 0;
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        close(fd);
        unlink(p.c_str());
        return 0;
    }
    close(fd);

    static FILE* sink = std::fopen("/dev/null", "w");
    trcInit();
    pTrc->output = sink;
    trcTraceCB* header = static_cast<trcTraceCB*>(std::malloc(sizeof(trcTraceCB)));
    std::memcpy(static_cast<void*>(header), file.data(), sizeof(trcTraceCB));
    std::snprintf(header->fileName, sizeof header->fileName, "%s", p.c_str());
    if (_trcCompatibleFileHeader(header, p.c_str(), 1)) {
        _trcPrintHeaderBlock(header);
        // The flow listing with its whole window, and with a window of 1 to
        // 4 records (bits 16 and 17 of the mask word), which lists the
        // threads in groups read again.
        _trcPrintFlow(header, 1);
        const size_t window = _trcFlowWindowRecords;
        _trcFlowWindowRecords = 1 + ((mask >> 16) & 3u);
        _trcPrintFlow(header, 1);
        _trcFlowWindowRecords = window;
        _trcPrintFormat(header, 1, 0);
        _trcPrintFormat(header, 1, 1);
        _trcPrintV7Fmt(header, 1);
    }
    std::free(header);
    // A buffer of one record, its file the input's, wrapped to it twice.
    constexpr uint32_t kData = 256;
    auto* src = static_cast<trcTraceCB*>(std::calloc(1, TRC_DATA_OFFSET + kData));
    if (src != nullptr) {
        std::memcpy(static_cast<void*>(src), &base->header(), sizeof(trcTraceCB));
        src->dataOffset = TRC_DATA_OFFSET;
        src->segmentSize = TRC_DATA_OFFSET + kData;
        src->maxFileSize = UINT32_MAX;
        trcTraceRecord r{};
        r.length = sizeof r;
        r.kind = TRC_KIND_DATA;
        std::memcpy(reinterpret_cast<unsigned char*>(src) + TRC_DATA_OFFSET, &r, sizeof r);
        src->next = src->end = sizeof r;
        src->oldest = 0;
        src->count = 1;
        std::snprintf(src->fileName, sizeof src->fileName, "%s", p.c_str());
        (void)trcWrapToFile(src);
        (void)trcWrapToFile(src);
        std::free(src);
    }
    pTrc->output = nullptr;
    unlink(p.c_str());
    return 0;
}
