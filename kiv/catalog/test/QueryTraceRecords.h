// QueryTraceRecords.h - a running in-process trace for the catalogue query
// tests and a reader of the data records it holds, object by object.
#ifndef KIV_CATALOG_TEST_QUERYTRACERECORDS_H
#define KIV_CATALOG_TEST_QUERYTRACERECORDS_H

#include <cstring>
#include <string>
#include <vector>

#include "ZurTest.h"
#include "kivtrace.h"
#include "kivtrcrec.h"

namespace cattest {

// One object of a data record: its type and its bytes.
struct TraceObject {
    uint16_t type;
    std::string bytes;
    bool operator==(const TraceObject&) const = default;
};

// One data record: its label (blanks at the end dropped) and its objects.
struct TraceData {
    std::string label;
    std::vector<TraceObject> objects;
    bool operator==(const TraceData&) const = default;
};

inline void PrintTo(const TraceData& d, std::ostream* os) {
    *os << '"' << d.label << '"';
    for (const auto& o : d.objects) *os << " {" << o.type << ", " << testing::PrintToString(o.bytes) << "}";
}

// The 4 bytes of a 32-bit value and the 2 of a 16-bit one, as the machine
// holds them.
inline std::string bytesOf(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
inline std::string bytesOf(int16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// Starts the process's trace with data records (mask 3) into a folder of its
// own for the object's lifetime.
class RunningTrace {
public:
    RunningTrace() {
        trcInit();
        started_ = _trcStart(262144, (dir_.path() + "/").c_str(), "cat", nullptr, 0, 0x3, 1) == 0;
    }
    ~RunningTrace() {
        if (started_) _trcStop();
    }
    RunningTrace(const RunningTrace&) = delete;
    RunningTrace& operator=(const RunningTrace&) = delete;
    bool started() const { return started_; }

    // The data records of (component, function), oldest first.
    std::vector<TraceData> dataOf(uint16_t component, uint16_t function) const {
        std::vector<TraceData> out;
        const trcTraceCB* cb = pTrc->controlBlock;
        const unsigned char* data = reinterpret_cast<const unsigned char*>(cb) + cb->dataOffset;
        uint32_t at = cb->oldest;
        for (uint32_t k = 0; k < cb->count; ++k) {
            if (at >= cb->end) at = 0;
            auto* r = reinterpret_cast<const trcTraceRecord*>(data + at);
            at += r->length;
            if (r->component != component || r->function != function || r->kind != TRC_KIND_DATA) continue;
            TraceData d;
            d.label.assign(reinterpret_cast<const char*>(r->name), strnlen(reinterpret_cast<const char*>(r->name), 16));
            d.label.erase(d.label.find_last_not_of(' ') + 1);
            const unsigned char* p = reinterpret_cast<const unsigned char*>(r) + 48;
            for (unsigned o = 0; o < r->objects; ++o) {
                uint16_t type, length;
                std::memcpy(&type, p, 2);
                std::memcpy(&length, p + 2, 2);
                d.objects.push_back({type, std::string(reinterpret_cast<const char*>(p + 4), length)});
                p += 4 + ((length + 3u) & ~3u);
            }
            out.push_back(d);
        }
        return out;
    }

private:
    zurtest::TempDir dir_;
    bool started_ = false;
};

}  // namespace cattest

#endif
