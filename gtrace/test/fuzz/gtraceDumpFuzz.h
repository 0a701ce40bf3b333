// gtraceDumpFuzz.h - the dump readers' fuzz target, callable from the suite.
#ifndef GTRACE_TEST_FUZZ_GTRACEDUMPFUZZ_H
#define GTRACE_TEST_FUZZ_GTRACEDUMPFUZZ_H

#include <stddef.h>
#include <stdint.h>

struct FuzzOutcome {
    uint32_t rc = 0;              // of validation, or of the forward open
    size_t records = 0;           // read forward
    bool reverseMatches = true;   // reverse gave the forward records, newest first
};

// Builds the dump the input describes and reads it both ways.
FuzzOutcome gtraceFuzzDump(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif
