// TraceFileBuilder.h - hand-made trace files for the formatter tests and
// the trace file's fuzz target: a compatible header with chosen thread
// names, and records of chosen ids, thread, time and objects.
#ifndef KIV_RUNTIME_TEST_TRACEFILEBUILDER_H
#define KIV_RUNTIME_TEST_TRACEFILEBUILDER_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kivtrcrec.h"

// Builds a trace file image in memory. The constructor fills a control block with defaults that a
// test can change through header(), thread() fills slots of its thread table, and record() encodes
// records onto the end of a string. bytes() joins a copy of the control block to that string, so
// it can be called again after more records are added.
class TraceFileBuilder {
public:
    struct Obj {
        uint16_t type;
        std::string data;
    };

    TraceFileBuilder() : cb_(new trcTraceCB()) {
        // The text copied in below mostly omits its terminating NUL and relies on these zeros.
        std::memset(static_cast<void*>(cb_.get()), 0, sizeof *cb_);
        std::memcpy(cb_->platform, "Linux", 5);
        std::memcpy(cb_->structVersion, "0012", 4);
        std::memcpy(cb_->symbolVersion, "0024", 4);
        cb_->components = 54;
        cb_->functions = 250;
        std::memcpy(cb_->traceRib, "trace", 5);
        int16_t v = 8, r = 1;
        std::memcpy(cb_->traceRib + 10, &v, 2);
        std::memcpy(cb_->traceRib + 12, &r, 2);
        std::strcpy(reinterpret_cast<char*>(cb_->traceRib) + 17, "inst1.SAMPLE.Q1.APP");
        std::memcpy(cb_->rib, "kivsample", 9);
        int64_t start = 1000000000;
        std::memcpy(cb_->startTime, &start, 8);
        cb_->dataOffset = TRC_DATA_OFFSET;
        // The memset also wiped whatever construction had put in the slots, so they are assigned
        // defaults again.
        for (auto& t : cb_->threads) t = TrcThreadInfo();
        for (auto& t : cb_->collisions) t = TrcThreadInfo();
    }

    trcTraceCB& header() { return *cb_; }

    void thread(uint64_t tid, const char* name) {
        // The low 32 bits of tid pick the slot; a later thread that maps to the same slot replaces
        // the earlier one.
        TrcThreadInfo& t = cb_->threads[static_cast<uint32_t>(tid) % TRC_THREAD_SLOTS];
        t.setTID(tid);
        t.setThreadName(name);
        t.key = static_cast<uint32_t>(tid);
    }

    // kind 1, 2, 4: label is ignored and seconds/micro form the time.
    void record(uint8_t kind, uint16_t component, uint16_t function, uint64_t tid, uint16_t level,
                const std::string& label, uint32_t seconds, uint32_t micro,
                const std::vector<Obj>& objects = {}) {
        // Reserves room for the header, which is copied in last because its length depends on the
        // objects.
        std::string r(48, '\0');
        for (const Obj& o : objects) {
            uint16_t len = static_cast<uint16_t>(o.data.size());
            r.append(reinterpret_cast<const char*>(&o.type), 2);
            r.append(reinterpret_cast<const char*>(&len), 2);
            r += o.data;
            // Pads to a multiple of 4, which len leaves out: 5 data bytes get 3 zeros, 8 get none.
            r.append((4 - o.data.size() % 4) % 4, '\0');
        }
        trcTraceRecord h{};
        h.length = static_cast<uint32_t>(r.size());
        h.level = level;
        h.objects = static_cast<uint16_t>(objects.size());
        h.component = component;
        h.function = function;
        h.pid = 4242;
        h.tid = tid;
        h.kind = kind;
        if (kind == TRC_KIND_DATA) {
            std::memset(h.name, ' ', 15);
            std::memcpy(h.name, label.data(), label.size() < 15 ? label.size() : 15);
        } else {
            int64_t s = seconds;
            std::memcpy(h.name, &s, 8);
            std::memcpy(h.name + 12, &micro, 4);
        }
        // Ends a full 15-character label. In the time form this is the last byte of micro, already
        // zero on a little-endian machine for values below 1000000.
        h.name[15] = 0;
        std::memcpy(&r[0], &h, sizeof h);
        records_ += r;
        ++count_;
    }

    // The file's bytes.
    std::string bytes() const {
        trcTraceCB h = *cb_;
        // Counts record bytes only, without the header.
        h.next = h.end = static_cast<uint32_t>(records_.size());
        h.oldest = 0;
        h.count = count_;
        return std::string(reinterpret_cast<const char*>(&h), sizeof h) + records_;
    }

private:
    std::unique_ptr<trcTraceCB> cb_;
    std::string records_;
    uint32_t count_ = 0;
};

#endif
