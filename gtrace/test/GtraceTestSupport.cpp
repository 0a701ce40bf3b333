// GtraceTestSupport.cpp - shared block mapping, record lines and the writer
// program's known records.
#include "GtraceTestSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gtraceInternal.h"
#include "ossFile.h"
#include "ossParam.h"

// Both create and open set address_ and length_ only after mmap succeeded, so an object whose
// mapping failed has nothing to release here.
MappedBlock::~MappedBlock()
{
    if (address_ != nullptr) {
        munmap(address_, length_);
    }
}

bool MappedBlock::create(const std::string& path, uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    // O_TRUNC has dropped any old content, so the grown file reads as zeros. The size must be set
    // before the block is used: touching a mapped page beyond the file's end raises SIGBUS.
    const bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    void* address = sized ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                          : MAP_FAILED;
    ::close(fd);
    // The mapping outlives the descriptor, so closing it first covers success and failure alike.
    // With bytes 0 mmap refuses the length and create returns false.
    if (address == MAP_FAILED) {
        return false;
    }
    address_ = address;
    length_ = bytes;
    return true;
}

bool MappedBlock::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    void* address = MAP_FAILED;
    // An empty file cannot be mapped, so address stays MAP_FAILED and takes the same path as a
    // failed mmap.
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        address = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (address == MAP_FAILED) {
        return false;
    }
    address_ = address;
    length_ = static_cast<uint64_t>(st.st_size);
    return true;
}

uint64_t gtraceTestAllocSize(uint32_t size)
{
    const uint32_t ring = gtraceGetAllocSize(size);
    // A result of 0 from the ring calculation selects the plain layout, data area plus header,
    // summed in 64 bits so that a size near 4 GiB cannot wrap.
    return ring != 0 ? ring : static_cast<uint64_t>(size) + GTRACE_HEADER_SIZE;
}

uint32_t gtraceFnv(const void* data, size_t length)
{
    uint32_t h = 2166136261u;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

namespace {

uint32_t word(const unsigned char* record, uint32_t offset)
{
    // Copied rather than cast, because the record bytes carry no alignment promise. The caller
    // answers for the four bytes lying inside the record.
    uint32_t value;
    memcpy(&value, record + offset, 4);
    return value;
}

uint16_t half(const unsigned char* record, uint32_t offset)
{
    uint16_t value;
    memcpy(&value, record + offset, 2);
    return value;
}

}  // namespace

// The fixed fields are read without a look at length, so r must hold at least 52 bytes, and 56
// when the length field at offset 38 is not 0.
std::string gtraceRecordLine(const unsigned char* r, uint32_t length)
{
    char text[512];
    snprintf(text, sizeof(text),
             "type=%u func=%08x probe=%u flags=%u tid=%08x:%08x pid=%u fd1=%08x fd2=%08x "
             "d1=%08x d2=%08x rc=%08x",
             half(r, 32), word(r, 20), half(r, 36), half(r, 34), word(r, 8), word(r, 12),
             word(r, 16), word(r, 24), word(r, 28), word(r, 40), word(r, 44), word(r, 48));
    std::string line = text;
    const uint32_t varLength = half(r, 38);
    if (varLength == 0) {
        if (length >= 64) {
            snprintf(text, sizeof(text), " d4=%08x d5=%08x", word(r, 56), word(r, 60));
            line += text;
        }
        return line;
    }
    const uint32_t count = word(r, 52);
    snprintf(text, sizeof(text), " count=%u len=%u items=", count, varLength);
    line += text;
    // The end is capped at the record's own bytes, so an overlong length field cannot lead reads
    // past them: with varLength 100 and length 116 it is 116, not 156.
    const uint32_t end = 56 + varLength < length ? 56 + varLength : length;
    // Item data starts after the table of 8-byte entries: for two items at 56 + 16 = 72.
    uint32_t dataAt = 56 + 8 * count;
    for (uint32_t i = 0; i < count && 56 + 8 * i + 8 <= end; ++i) {
        const uint32_t kind = word(r, 56 + 8 * i);
        const uint32_t itemLength = word(r, 60 + 8 * i);
        // A length of 0xFFFFFFFF stands for no data: the item is still printed with that length,
        // but hashes zero bytes.
        const uint32_t bytes = itemLength == 0xFFFFFFFFu ? 0 : itemLength;
        const uint32_t available = dataAt < end ? end - dataAt : 0;
        // An item cut off by the end hashes only what is there, while its full length is printed.
        // With dataAt 72, end 116 and 100 bytes claimed, take is 44; dataAt then equals end and
        // later items get 0.
        const uint32_t take = bytes < available ? bytes : available;
        snprintf(text, sizeof(text), "%s%u:%u:%08x:", i == 0 ? "" : ",", kind, itemLength,
                 gtraceFnv(r + dataAt, take));
        line += text;
        for (uint32_t k = 0; k < take && k < 16; ++k) {
            snprintf(text, sizeof(text), "%02x", r[dataAt + k]);
            line += text;
        }
        dataAt += take;
    }
    return line;
}

uint32_t gtraceWriterPayloadLength(uint32_t number)
{
    // Record bytes 56 + 2 x 8 + 16 + payload: one slot needs a payload of
    // 0 bytes (still 88 bytes: 2 slots); the lengths cycle through every
    // size from 2 slots up to the longest record (65,535 bytes of items).
    static const uint32_t kLengths[] = {0, 1, 40, 100, 500, 4000, 20000, 65000, 65503};
    // The lengths repeat every nine numbers, so number 10 gives 1 byte. The longest fills the
    // 16-bit length field exactly: 16 bytes of entries + 16 of header + 65,503 = 65,535.
    return kLengths[number % (sizeof(kLengths) / sizeof(kLengths[0]))];
}

void gtraceWriterPayload(uint32_t writer, uint32_t thread, uint32_t number, unsigned char* out,
                         uint32_t length)
{
    // The bytes depend on nothing but the three numbers, so a reader can rebuild the payload from
    // a record's WriterHeader. The products wrap modulo 2^32.
    uint32_t x = writer * 2654435761u ^ thread * 40503u ^ number * 2246822519u;
    for (uint32_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
        // steps.
        out[i] = static_cast<unsigned char>(x >> 16);
    }
}

bool gtraceTestWriteAt(int fd, const void* data, size_t length, long long at)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // pwrite may store fewer bytes than asked, so the loop goes on from where it stopped. It
        // leaves the descriptor's own offset alone; a result of 0 counts as failure, which keeps
        // the loop from spinning.
        const ssize_t n = pwrite(fd, p, length, at);
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

EcfErrorCode gtraceTestInstantDump(const std::string& path)
{
    std::vector<unsigned char> head(sizeof(_GTDumpHeader) + sizeof(RarezDumpHeader));
    _GTDumpHeader* header = reinterpret_cast<_GTDumpHeader*>(head.data());
    RarezDumpHeader* ringHeader = reinterpret_cast<RarezDumpHeader*>(header + 1);
    void* data = nullptr;
    uint32_t size = 0;
    EcfErrorCode rc = gtraceGetDumpHeaderBuffer(1, header, &data, &size);
    if (rc != 0) {
        return rc;
    }
    // The kind comes from the header the call above filled in, so this test cannot move before it.
    const bool ring = gtraceKindOf(header->options.kind) == GTRACE_RING;
    RarezDumpTail tail;
    memset(&tail, 0, sizeof(tail));
    if (!ring) {
        // A statistics area: a ring dump header of its own, no tail.
        memcpy(ringHeader->eyeCatcher, RAREZ_HEAD_EYE_CATCHER, 8);
        ringHeader->size = size;
        // The ring validation looks for a tail after an instant dump's data; the continuous kind
        // passes without one.
        ringHeader->kind = RAREZ_DUMP_CONTINUOUS;
        ringHeader->wrap = 0;
        ringHeader->zero = 0;
    } else {
        // The tail first: records written while the slots are copied lie
        // after its counter and are not read back.
        rc = gtraceGetDumpTail(&tail);
        if (rc != 0) {
            return rc;
        }
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return ECF_FILE_DOESNT_EXIST;
    }
    RarezDumpGuard guard;
    if (ring) {
        // Begin and end must enclose the copy, or slots overwritten during it would go unmarked.
        rc = gtraceInstantDumpBegin(&guard);
        if (rc != 0) {
            ::close(fd);
            return rc;
        }
    }
    // The marks go into this private copy, so the live block stays untouched.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + size);
    if (ring) {
        // The slots written while they were copied are marked in the copy.
        rc = gtraceInstantDumpEnd(&guard, copy.data(), size);
        if (rc != 0) {
            ::close(fd);
            return rc;
        }
    }
    bool ok = gtraceTestWriteAt(fd, head.data(), head.size(), 0);
    ok = ok && gtraceTestWriteAt(fd, copy.data(), copy.size(), static_cast<off_t>(head.size()));
    if (ring) {
        // The parser skips exactly the header's size in bytes to find the tail, so it must follow
        // the data directly.
        ok = ok && gtraceTestWriteAt(fd, &tail, sizeof(tail), static_cast<off_t>(head.size() + size));
    }
    ::close(fd);
    return ok ? 0 : ECF_FILE_INCOMPLETE_WRITE;
}

ParsedDump gtraceTestParseDump(const std::string& path, bool forward)
{
    ParsedDump result;
    OSSHFile file;
    OSSFileOpenParam param{OSS_PARAM_VERSION, path.c_str(), OSS_FILE_OPEN_EXISTING,
                           OSS_FILE_ACCESS_READ, 0, 0, 0};
    result.rc = file.open(&param);
    if (result.rc != 0) {
        return result;
    }
    static thread_local GTDumpParser parser;
    result.rc = gtraceOpenDumpFileParser(&file, &parser, forward ? 1 : 0);
    if (result.rc == 0) {
        result.kind = parser.kind;
        // Sized for the longest ring record: the parser cuts the copy to the buffer but returns
        // the full length, which the range below relies on.
        std::vector<unsigned char> record(RAREZ_MAX_RECORD_SLOTS * RAREZ_SLOT_SIZE);
        for (;;) {
            uint64_t offset = 0;
            const uint32_t length = gtraceParseRecords(&file, &parser, &offset, record.data(),
                                                       static_cast<uint32_t>(record.size()));
            // A length of 0 means the end or an unreadable record; result.rc keeps the code of the
            // open either way.
            if (length == 0) {
                break;
            }
            result.records.push_back(
                ParsedRecord{offset, std::vector<unsigned char>(record.begin(), record.begin() + length)});
        }
        // Both queries reject a closed parser, so they must come before the close.
        if (parser.kind == 1) {
            rarezDidBufferWrap(&parser.ring, &result.wrapped);
            rarezWasBufferTruncated(&parser.ring, &result.truncated);
        }
        gtraceCloseDumpFileParser(&parser);
    }
    file.close();
    return result;
}
