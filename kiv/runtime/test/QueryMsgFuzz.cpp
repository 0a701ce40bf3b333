// QueryMsgFuzz.cpp - fuzz target of the query-parameters payload decoder:
// the command program decodes whatever bytes a queue message brought.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kivparm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kivParmClass* table = [] {
        static parmStruct row{0, "X", 0, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1};
        int rc = 0;
        return new kivParmClass(&row, 1, &rc);
    }();
    // An exact-size copy, so that a read past the end is caught by the
    // address checker.
    std::vector<uint8_t> copy(data, data + size);
    table->getQueryMsg(copy.data(), copy.size());
    return 0;
}
