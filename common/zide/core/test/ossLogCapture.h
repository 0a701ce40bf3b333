// ossLogCapture.h - captures the log records of the services in a test.
//
// Installs a log callback (the host program's hook of the log facility) for
// the life of the object and decodes every record into plain values: the
// record's raw arguments and its data items, nested lists unfolded into
// children.  Records of all threads are kept in arrival order.
#ifndef ZIDE_CORE_TEST_OSSLOGCAPTURE_H
#define ZIDE_CORE_TEST_OSSLOGCAPTURE_H

#include <stdarg.h>
#include <stdint.h>
#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "ossLog.h"

namespace osstest {

struct CapturedItem {
    int32_t type = 0;
    uint32_t length = 0;
    bool isNull = false;
    std::string bytes;                  // the item's bytes (texts without terminator)
    std::vector<CapturedItem> children; // a nested list's items

    // The value of a 1-, 2-, 4- or 8-byte integer item.
    uint64_t number() const
    {
        uint64_t v = 0;
        memcpy(&v, bytes.data(), bytes.size() < sizeof v ? bytes.size() : sizeof v);
        return v;
    }
};

struct CapturedRecord {
    bool facilityGiven = false;
    EcfFunctionId funcId = 0;
    EcfFunctionId calledId = 0;
    uint32_t rcOrErrno = 0;
    EcfErrorCode code = 0;
    uint32_t probe = 0;
    uint32_t level = 0;
    uint32_t kind = 0;
    int32_t count = 0;
    std::vector<CapturedItem> items;
};

class LogCapture {
public:
    LogCapture()
    {
        instance() = this;
        ossSetZIDeLogCallback(nullptr);
        ossSetZIDeLogCallback(&LogCapture::callback);
    }
    ~LogCapture()
    {
        ossSetZIDeLogCallback(nullptr);
        instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedRecord> records() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // The records written under one function identifier.
    std::vector<CapturedRecord> recordsOf(EcfFunctionId funcId) const
    {
        std::vector<CapturedRecord> out;
        for (const CapturedRecord& r : records()) {
            if (r.funcId == funcId) {
                out.push_back(r);
            }
        }
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

    // Decodes one item of a memory list or of the variable arguments.
    static CapturedItem decode(const void* data, uint32_t length, int32_t type)
    {
        CapturedItem item;
        item.type = type;
        item.length = length;
        if (data == nullptr) {
            item.isNull = true;
            return item;
        }
        if (type == OSS_LOG_ITEM_NESTED) {
            const auto* list = static_cast<const OSSLogItem*>(data);
            for (uint32_t i = 0; i < length; ++i) {
                item.children.push_back(decode(list[i].data, list[i].length, list[i].type));
            }
        } else if (type == OSS_LOG_ITEM_STRING) {
            item.bytes.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), length));
        } else {
            item.bytes.assign(static_cast<const char*>(data), length);
        }
        return item;
    }

private:
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }

    static EcfErrorCode callback(OSSLogFac* fac, EcfFunctionId funcId, EcfFunctionId calledId,
                                 uint32_t rcOrErrno, EcfErrorCode code, uint32_t probe,
                                 uint32_t level, uint32_t kind, int32_t count, va_list items)
    {
        CapturedRecord record;
        record.facilityGiven = fac != nullptr;
        record.funcId = funcId;
        record.calledId = calledId;
        record.rcOrErrno = rcOrErrno;
        record.code = code;
        record.probe = probe;
        record.level = level;
        record.kind = kind;
        record.count = count;
        // A negative count is a position mask: one item per bit 0 to 30.
        uint32_t n = count >= 0 ? static_cast<uint32_t>(count)
                                : static_cast<uint32_t>(__builtin_popcount(
                                      static_cast<uint32_t>(count) & 0x7FFFFFFFu));
        va_list args;
        va_copy(args, items);
        for (uint32_t i = 0; i < n; ++i) {
            const void* data = va_arg(args, const void*);
            const uint32_t length = va_arg(args, unsigned int);
            const int32_t type = va_arg(args, int);
            record.items.push_back(decode(data, length, type));
        }
        va_end(args);
        LogCapture* self = instance();
        if (self != nullptr) {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->records_.push_back(record);
        }
        return 0;
    }

    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

}  // namespace osstest

#endif
