// gtraceDump.cpp - the dump front end of the generic trace: the calls a
// dumper uses to write dump files, and the validation and parsing of dump
// files, which dispatch to the ring reader or the performance-count parser.
//
// The kind of a dump is decided by the bits 0x88 of its options' kind, as
// everywhere: exactly 0x8 is a performance-count dump, exactly 0x80 a
// code-path dump (which has no record reader), anything else a ring dump.
#include <string.h>

#include "gtraceInternal.h"
#include "ossFile.h"
#include "ossMem.h"
#include "ossParam.h"
#include "ossTime.h"

// The caller's buffer must hold 184,552 + 16 = 184,568 bytes for a ring, because the ring dump
// header is written directly behind this one. For the statistics kinds nothing is written past the
// first 184,552.
EcfErrorCode gtraceGetDumpHeaderBuffer(uint8_t instant, _GTDumpHeader* header, void** data,
                                       uint32_t* size)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (header == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    memset(header->eyeCatcher, 0, sizeof(header->eyeCatcher));
    memcpy(header->eyeCatcher, GTRACE_DUMP_EYE_CATCHER, sizeof(GTRACE_DUMP_EYE_CATCHER));
    // The options move from offset 12 in the control block to offset 8 here. The four padding
    // bytes make up the difference, 8 + 184,540 + 4 = 184,552, and are zeroed so that no leftover
    // bytes of the caller's memory reach the file.
    memcpy(&header->options, &g_pGTCB->options, sizeof(GTOptions));
    memset(header->padding, 0, sizeof(header->padding));
    OSSTickConversionFactor::initialize();
    // Statistics kinds have no ring header, so the dumper gets the whole data area as one piece.
    // Either output pointer may be null when the caller does not want that value.
    if (gtraceKindOf(g_pGTCB->options.kind) != GTRACE_RING) {
        if (data != nullptr) {
            *data = g_pGTCB->dataArea();
        }
        if (size != nullptr) {
            *size = g_pGTCB->options.size;
        }
        return 0;
    }
    return rarezGetDumpHeaderBuffer(gtraceRingOf(g_pGTCB), instant, reinterpret_cast<RarezDumpHeader*>(header + 1),
                                    data, size);
}

EcfErrorCode gtraceGetDumpTail(RarezDumpTail* out)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (out == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // The statistics kinds have no tail: the call succeeds but leaves out untouched, so its
    // contents mean nothing to the caller.
    if (gtraceKindOf(g_pGTCB->options.kind) != GTRACE_RING) {
        return 0;
    }
    return rarezGetDumpTail(gtraceRingOf(g_pGTCB), out);
}

EcfErrorCode gtraceInstantDumpBegin(RarezDumpGuard* guard)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (guard == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // The guard is zeroed so that the caller holds defined contents even though no ring was
    // involved; gtraceInstantDumpEnd returns for these kinds before reading it.
    if (gtraceKindOf(g_pGTCB->options.kind) != GTRACE_RING) {
        memset(guard, 0, sizeof(*guard));
        return 0;
    }
    return rarezInstantDumpBegin(gtraceRingOf(g_pGTCB), guard);
}

EcfErrorCode gtraceInstantDumpEnd(RarezDumpGuard* guard, void* image, uint32_t size)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (guard == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    if (gtraceKindOf(g_pGTCB->options.kind) != GTRACE_RING) {
        return 0;
    }
    return rarezInstantDumpEnd(gtraceRingOf(g_pGTCB), guard, image, size);
}

EcfErrorCode gtraceAutoDumpEnabled(uint8_t on)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    return rc != 0 ? rc : rarezAutoDumpEnabled(gtraceRingOf(g_pGTCB), on);
}

EcfErrorCode gtraceInitializeChunkWalker(RarezChunkWalker* walker)
{
    const EcfErrorCode rc = gtraceCheckAttached();
    if (rc != 0) {
        return rc;
    }
    if (walker == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    return rarezInitializeChunkWalker(gtraceRingOf(g_pGTCB), walker);
}

namespace {

// Reads the dump header at the current position.  Returns 0,
// ECF_GTRACE_DUMP_HEADER_TRUNCATED or the read's failure.
EcfErrorCode readDumpHeader(OSSHFile* file, _GTDumpHeader* header)
{
    uint32_t got = 0;
    const EcfErrorCode rc = gtraceReadFull(file, header, sizeof(*header), &got);
    // Both ways of running short become one code: a file of 100 bytes is reported as a truncated
    // header, not as a plain end of file. Other read failures pass through unchanged.
    if (rc == ECF_FILE_EOF || (rc == 0 && got < sizeof(*header))) {
        return ECF_GTRACE_DUMP_HEADER_TRUNCATED;
    }
    return rc;
}

// The dump header (184,552 bytes) is read into a block of the allocator,
// freed on every way out.
class HeaderBuffer {
public:
    // A constructor cannot return a code, so a failed allocation leaves the pointer null; users
    // must test get() before the first use and answer ECF_NO_MEMORY themselves.
    HeaderBuffer()
    {
        void* memory = nullptr;
        if (ossMemAlloc(&memory, sizeof(_GTDumpHeader), 0) == 0) {
            header_ = static_cast<_GTDumpHeader*>(memory);
        }
    }
    ~HeaderBuffer()
    {
        if (header_ != nullptr) {
            ossMemFree(&header_);
        }
    }
    // Copying is barred because two owners would free the same block twice.
    HeaderBuffer(const HeaderBuffer&) = delete;
    HeaderBuffer& operator=(const HeaderBuffer&) = delete;
    _GTDumpHeader* get() const { return header_; }

private:
    _GTDumpHeader* header_ = nullptr;
};

}  // namespace

EcfErrorCode gtraceValidateDumpFile(OSSHFile* file, uint32_t expectedKind)
{
    if (file == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // Seeking by 0 from the current position moves nothing and only reports where the dump starts,
    // which need not be the start of the file.
    OSSFileSeekParam here{OSS_PARAM_VERSION, 0, OSS_FILE_SEEK_CURRENT, 0};
    uint64_t start = 0;
    EcfErrorCode rc = file->seek(&here, &start);
    if (rc != 0) {
        return rc;
    }
    HeaderBuffer buffer;
    if (buffer.get() == nullptr) {
        return ECF_NO_MEMORY;
    }
    _GTDumpHeader& header = *buffer.get();
    rc = readDumpHeader(file, &header);
    // This return leaves the file where the failed read stopped; from here on, each path reaches
    // the seek back below.
    if (rc != 0) {
        return rc;
    }
    // The comparison covers all 8 bytes including the closing zero, so a longer name such as
    // "GTDUMP12" does not match.
    if (memcmp(header.eyeCatcher, GTRACE_DUMP_EYE_CATCHER, sizeof(GTRACE_DUMP_EYE_CATCHER)) != 0) {
        rc = ECF_GTRACE_INVALID_DUMP_EYE_CATCHER;
    } else {
        const GTraceKind kind = gtraceKindOf(header.options.kind);
        // A code-path dump also gets 1 here, but the next test refuses it before the value is
        // used. With expected kind 2, a ring file gives 1 and ends in ECF_INVALID_PARAMETER.
        const uint32_t fileKind = kind == GTRACE_PERFCOUNT ? 2u : 1u;
        if (kind == GTRACE_CODEPATH) {
            rc = ECF_NOT_SUPPORTED;
        } else if (expectedKind != 0 && expectedKind != fileKind) {
            rc = ECF_INVALID_PARAMETER;
        } else {
            rc = rarezValidateDumpFile(file);
        }
    }
    OSSFileSeekParam back{OSS_PARAM_VERSION, static_cast<int64_t>(start), OSS_FILE_SEEK_BEGIN, 0};
    const EcfErrorCode restore = file->seek(&back, nullptr);
    // A validation failure takes precedence; a failed seek back is reported only when the dump
    // itself passed.
    return rc != 0 ? rc : restore;
}

EcfErrorCode gtraceOpenDumpFileParser(OSSHFile* file, GTDumpParser* parser, uint8_t forward)
{
    if (file == nullptr || parser == nullptr) {
        return ECF_INVALID_PARAMETER;
    }
    // Zeroing first sets kind to 0, meaning nothing is open, so after any early return below
    // parsing yields 0 and closing does nothing.
    memset(parser, 0, sizeof(*parser));
    HeaderBuffer buffer;
    if (buffer.get() == nullptr) {
        return ECF_NO_MEMORY;
    }
    _GTDumpHeader& header = *buffer.get();
    // A header cut short is refused: its kind and sizes would be read from
    // bytes the file never held.
    EcfErrorCode rc = readDumpHeader(file, &header);
    if (rc != 0) {
        return rc;
    }
    switch (gtraceKindOf(header.options.kind)) {
    case GTRACE_PERFCOUNT:
        parser->kind = 2;
        // The header is freed when this function returns, so the parser must take what it needs
        // from it now. The forward flag has no effect on this kind.
        rc = gptraceOpenDumpFileParser(&header, file, &parser->perf);
        break;
    case GTRACE_CODEPATH:
        return ECF_NOT_SUPPORTED;
    case GTRACE_RING:
        parser->kind = 1;
        // A non-zero dump limit marks a circular file, which needs the limit-aware reader.
        rc = header.options.dumpLimit != 0
                 ? rarezOpenDumpFileLimitParser(file, &parser->ring, forward, 1)
                 : rarezOpenDumpFileParser(file, &parser->ring, forward);
        break;
    }
    // Resetting the kind keeps later parse and close calls away from a parser that did not open.
    // Close will therefore not reach it, so a failing open has to release whatever it acquired.
    if (rc != 0) {
        parser->kind = 0;
    }
    return rc;
}

// The result 0 also stands for a null or unopened parser, so a caller cannot tell these from the
// end of the records.
uint32_t gtraceParseRecords(OSSHFile* file, GTDumpParser* parser, uint64_t* recordOffset,
                            void* out, uint32_t outLength)
{
    if (parser == nullptr) {
        return 0;
    }
    if (parser->kind == 1) {
        return rarezParseDumpFile(file, &parser->ring, recordOffset, out, outLength);
    }
    if (parser->kind == 2) {
        return gptraceParseRecords(file, &parser->perf, recordOffset, out, outLength);
    }
    return 0;
}

// Accepts a null or unopened parser, so cleanup code can call it unconditionally. The file is not
// closed here and stays with the caller.
EcfErrorCode gtraceCloseDumpFileParser(GTDumpParser* parser)
{
    if (parser == nullptr) {
        return 0;
    }
    if (parser->kind == 1) {
        return rarezCloseDumpFileParser(&parser->ring);
    }
    if (parser->kind == 2) {
        return gptraceCloseDumpFileParser(&parser->perf);
    }
    return 0;
}
