// QueryTraceRecords.h - a running in-process trace for the catalogue query
// tests and a reader of the records it holds, checked field by field
// against the trace record layout.
#ifndef KIV_CATALOG_TEST_QUERYTRACERECORDS_H
#define KIV_CATALOG_TEST_QUERYTRACERECORDS_H

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "ossString.h"
#include "kivtrace.h"
#include "kivtrcrec.h"

namespace cattest {

// One object of a record: its type and its bytes.
struct TraceObject {
    uint16_t type;
    std::string bytes;
    bool operator==(const TraceObject&) const = default;
};

// One data record: its label (the blanks that pad it dropped), its level bit
// and its objects.
struct TraceData {
    std::string label;
    uint16_t level;
    std::vector<TraceObject> objects;
    bool operator==(const TraceData&) const = default;
};

inline void PrintTo(const TraceData& d, std::ostream* os) {
    *os << '"' << d.label << "\" level " << d.level;
    for (const auto& o : d.objects) *os << " {" << o.type << ", " << testing::PrintToString(o.bytes) << "}";
}

// One record of any kind (1 entry, 2 exit, 3 data, 4 exit with a value):
// for data records the label, for the others no label (the time).
struct TraceRecord {
    uint8_t kind;
    uint16_t level;
    std::string label;
    std::vector<TraceObject> objects;
    bool operator==(const TraceRecord&) const = default;
};

inline void PrintTo(const TraceRecord& r, std::ostream* os) {
    *os << "kind " << int{r.kind} << " level " << r.level << " \"" << r.label << '"';
    for (const auto& o : r.objects) *os << " {" << o.type << ", " << testing::PrintToString(o.bytes) << "}";
}

// The 4 bytes of a 32-bit value and the 2 of a 16-bit one, as the machine
// holds them.
inline std::string bytesOf(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string bytesOf(int16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// Starts the process's trace with the given level mask (default: entry and
// exit, basic and detailed data) into a folder of its own for the object's
// lifetime.
class RunningTrace {
public:
    explicit RunningTrace(uint16_t mask = 0x7) {
        trcInit();
        started_ = _trcStart(262144, (dir_.path() + "/").c_str(), "cat", nullptr, 0, mask, 1) == 0;
    }
    ~RunningTrace() {
        if (started_) _trcStop();
    }
    RunningTrace(const RunningTrace&) = delete;
    RunningTrace& operator=(const RunningTrace&) = delete;
    bool started() const { return started_; }

    // The records of (component, function), oldest first.  Every header
    // field and every object is checked against the record layout on the
    // way (a failure of the test names the field): the length covers the
    // header and the objects, each object padded with zero bytes to a
    // multiple of 4; the process id is this process's; the thread id is
    // that of the calling thread (the queries run on it); a data record's
    // label is blank-padded to 15 characters with a NUL in byte 15; entry
    // and exit records carry level 1 and no label.
    std::vector<TraceRecord> recordsOf(uint16_t component, uint16_t function) const {
        std::vector<TraceRecord> out;
        const trcTraceCB* cb = pTrc->controlBlock;
        const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
        uint32_t at = cb->oldest;
        for (uint32_t k = 0; k < cb->count; ++k) {
            if (at >= cb->end) at = 0;
            // Records lie on 4-byte boundaries: the header, whose thread id
            // needs 8, is read through a copy.
            trcTraceRecord header;
            const unsigned char* start = data + at;
            std::memcpy(&header, start, sizeof header);
            const trcTraceRecord* r = &header;
            at += r->length;
            if (r->component != component || r->function != function) continue;
            const std::string where = "record " + std::to_string(k) + " of (" + std::to_string(component) + ", " +
                                      std::to_string(function) + ")";
            EXPECT_EQ(r->pid, static_cast<uint32_t>(getpid())) << where;
            EXPECT_EQ(r->tid, ossThreadIDAsInt()) << where;
            EXPECT_TRUE(r->kind >= TRC_KIND_ENTRY && r->kind <= TRC_KIND_EXITVALUE) << where << " kind " << int{r->kind};
            TraceRecord d{r->kind, r->level, {}, {}};
            const char* name = reinterpret_cast<const char*>(r->name);
            if (r->kind == TRC_KIND_DATA) {
                EXPECT_EQ(name[15], '\0') << where;
                d.label.assign(name, 15);
                const size_t end = d.label.find_last_not_of(' ');
                EXPECT_EQ(d.label.find('\0'), std::string::npos) << where << ": the label is padded with blanks";
                d.label.erase(end == std::string::npos ? 0 : end + 1);
            } else {
                EXPECT_EQ(r->level, 1) << where;
            }
            uint32_t length = sizeof(trcTraceRecord);
            const unsigned char* p = start + sizeof(trcTraceRecord);
            for (unsigned o = 0; o < r->objects; ++o) {
                uint16_t type, size;
                std::memcpy(&type, p, 2);
                std::memcpy(&size, p + 2, 2);
                d.objects.push_back({type, std::string(reinterpret_cast<const char*>(p + 4), size)});
                const unsigned padded = (size + 3u) & ~3u;
                for (unsigned b = size; b < padded; ++b)
                    EXPECT_EQ(p[4 + b], 0) << where << " object " << o << ": padding byte " << b;
                p += 4 + padded;
                length += 4 + padded;
            }
            EXPECT_EQ(r->length, length) << where;
            out.push_back(d);
        }
        return out;
    }

    // The data records of (component, function), oldest first, checked as
    // recordsOf checks them.
    std::vector<TraceData> dataOf(uint16_t component, uint16_t function) const {
        std::vector<TraceData> out;
        for (const TraceRecord& r : recordsOf(component, function))
            if (r.kind == TRC_KIND_DATA) out.push_back({r.label, r.level, r.objects});
        return out;
    }

private:
    zurtest::TempDir dir_;
    bool started_ = false;
};

}  // namespace cattest

#endif
