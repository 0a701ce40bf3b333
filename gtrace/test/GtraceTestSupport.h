// GtraceTestSupport.h - what the generic trace's tests and test programs
// share: a trace control block in a file-backed shared mapping, the record
// line the test host prints for every parsed record, and the known records
// of the writer program.
#ifndef GTRACE_TEST_GTRACETESTSUPPORT_H
#define GTRACE_TEST_GTRACETESTSUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtrace.h"

// A trace control block mapped from a file, shared by every process that maps
// the same file.
class MappedBlock {
public:
    MappedBlock() = default;
    ~MappedBlock();
    MappedBlock(const MappedBlock&) = delete;
    MappedBlock& operator=(const MappedBlock&) = delete;

    // Creates (or replaces) the file with bytes zero bytes and maps it.
    bool create(const std::string& path, uint64_t bytes);
    // Maps an existing block file.
    bool open(const std::string& path);
    GTCB* block() const { return reinterpret_cast<GTCB*>(address_); }
    RarezControlBlock* ring() const
    {
        return reinterpret_cast<RarezControlBlock*>(block()->dataArea());
    }
    uint64_t length() const { return length_; }

private:
    void* address_ = nullptr;
    uint64_t length_ = 0;
};

// Bytes to allocate for a block of any kind with a data area of size bytes.
uint64_t gtraceTestAllocSize(uint32_t size);

// 32-bit FNV-1a.
uint32_t gtraceFnv(const void* data, size_t length);

// The line the test host prints for one parsed record of length bytes:
//   type=T func=HEX probe=P flags=F tid=HEX:HEX pid=N fd1=HEX fd2=HEX
//   d1=HEX d2=HEX rc=HEX [d4=HEX d5=HEX] [count=N len=L items=K:L:FNV:HEAD,...]
// d4 and d5 appear for records of 64 bytes or more without a variable part;
// the items are decoded from offset 56 when the length field is not 0.  HEAD
// is the hexadecimal of at most the first 16 data bytes.
std::string gtraceRecordLine(const unsigned char* record, uint32_t length);

// Writes length bytes at offset at of descriptor fd; false on a failure.
bool gtraceTestWriteAt(int fd, const void* data, size_t length, long long at);

// Writes an instant dump of the attached block to path (for the statistics
// kinds: the header, a ring dump header of their own and the data area).
// Returns 0 or the failing code.
EcfErrorCode gtraceTestInstantDump(const std::string& path);

// One record the dump parser read.
struct ParsedRecord {
    uint64_t offset;
    std::vector<unsigned char> bytes;
    std::string line() const { return gtraceRecordLine(bytes.data(), static_cast<uint32_t>(bytes.size())); }
};
struct ParsedDump {
    EcfErrorCode rc = 0;        // of the open
    uint32_t kind = 0;          // 1 ring, 2 performance-count
    std::vector<ParsedRecord> records;
    uint8_t wrapped = 0;
    uint8_t truncated = 0;
};
// Opens path with the file handle and reads every record, forward or reverse.
ParsedDump gtraceTestParseDump(const std::string& path, bool forward);

// The writer program's known records: item 1 is a 16-byte header {writer,
// thread, number, checksum}, item 2 a payload of payloadLength(number) bytes
// filled from (writer, thread, number); the checksum is the payload's FNV.
// The record takes 1 to 1,026 slots as the number goes on.
struct WriterHeader {
    uint32_t writer;
    uint32_t thread;
    uint32_t number;
    uint32_t checksum;
};
uint32_t gtraceWriterPayloadLength(uint32_t number);
void gtraceWriterPayload(uint32_t writer, uint32_t thread, uint32_t number, unsigned char* out,
                         uint32_t length);

#endif
