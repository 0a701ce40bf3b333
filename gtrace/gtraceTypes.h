// gtraceTypes.h - the fixed layouts of the generic trace.
//
// The options record, the trace control block, the two masks, the trace
// record and the dump-file head live in memory shared between processes (and
// between the 64-bit and the 32-bit build of the services) and in dump files,
// so they hold no pointers and keep every field at the same offset in both
// builds.  The 64-bit counters sit at offsets that are multiples of 4 only;
// the records are packed to 4 bytes so that the 64-bit build keeps them there.
#ifndef GTRACE_GTRACETYPES_H
#define GTRACE_GTRACETYPES_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"

// Sizes of the layouts below.
#define GTM_NUM_GLOBAL_COMPONENTS 289u    // global component numbers 0 to 288
#define GTM_NUM_FUNCTIONS 4096u           // function bits per component
#define GTM_NUM_HASH_ENTRIES 2000u        // scan-point entries, index 0 unused
#define GTM_NUM_HASH_BUCKETS 1024u
#define GTM_PROBE_TYPES 0xA838u           // record types 3, 4, 5, 11, 13, 15
#define GTM_ALL 0xFFFFFFFFu               // "all" as a product, component, function or type

#define GTRACE_MAX_PROCESS_ENTRIES 64u
#define GTRACE_MAX_FIXED_DATA2 65u
#define GTRACE_HEADER_SIZE 184552u        // GTCB and _GTDumpHeader
#define GTRACE_MIN_SIZE 0x80000u
#define GTRACE_MAX_SIZE 0x40000000u
#define GTRACE_MAX_VAR_BYTES 65535u       // variable part of one record

// Kind bits (GTOptions::kind).
#define GTRACE_KIND_WRAP 0x1u
#define GTRACE_KIND_STOP_WHEN_FULL 0x2u
#define GTRACE_KIND_CHUNKS 0x4u
#define GTRACE_KIND_PERFCOUNT 0x8u
#define GTRACE_KIND_RANDSLEEP 0x10u
#define GTRACE_KIND_CODEPATH 0x80u
#define GTRACE_KIND_STATS_MASK 0x88u

// Filter bits (GTOptions::filter).
#define GTRACE_FLT_TIMESTAMP 0x2u
#define GTRACE_FLT_FLATMASK 0x4u
#define GTRACE_FLT_PROCESS 0x20u
#define GTRACE_FLT_STOP_COUNT 0x40u
#define GTRACE_FLT_STOP_RC 0x80u
#define GTRACE_FLT_APP_CALLBACK 0x100u
#define GTRACE_FLT_PERFCOUNT 0x200u
#define GTRACE_FLT_CALLSTACK 0x400u
#define GTRACE_FLT_RANDSLEEP 0x800u
#define GTRACE_FLT_HIERMASK 0x2000u
#define GTRACE_FLT_ERRORS_ONLY 0x4000u
#define GTRACE_FLT_CODEPATH 0x8000u
#define GTRACE_FLT_FIXED_DATA2 0x10000u
#define GTRACE_FLT_PRETRACE 0x20000u
#define GTRACE_FLT_SLOW_PATH 0x1EA3Eu     // any of these: the writer runs the filters
#define GTRACE_FLT_PERF_FILTERS 0x1203Eu  // the performance-count entry's filters

// Record types.
#define GTRACE_TYPE_ENTRY 1u
#define GTRACE_TYPE_EXIT 2u
#define GTRACE_TYPE_DATA 3u
#define GTRACE_TYPE_ERROR 4u
#define GTRACE_TYPE_STOP_ERROR 5u
#define GTRACE_TYPE_CORRELATOR 12u
#define GTRACE_TYPE_ERROR_TRANS 13u
#define GTRACE_ERRORS_ONLY_TYPES 0x2834u  // types 2, 4, 5, 11, 13

// Item kinds of the variable writers.
#define GTRACE_ITEM_POINTER 0u
#define GTRACE_ITEM_VALUE1 1u
#define GTRACE_ITEM_VALUE2 2u
#define GTRACE_ITEM_CUT 4u
#define GTRACE_ITEM_NULL_LENGTH 0xFFFFFFFFu

#pragma pack(push, 4)

// GTMask, the flat mask: a set bit admits the value.
struct GTMask {
    uint8_t types[2];        // record type 0 to 15
    uint8_t products[4];     // bits 27 to 31 of the function identifier
    uint8_t components[32];  // bits 19 to 26
    uint8_t functions[512];  // bits 0 to 15, functions 0 to 4095
    uint8_t category;        // bits 16 to 18
    uint8_t padding;
};
static_assert(sizeof(GTMask) == 552);
static_assert(offsetof(GTMask, products) == 2 && offsetof(GTMask, components) == 6);
static_assert(offsetof(GTMask, functions) == 38 && offsetof(GTMask, category) == 550);

// One scan-point or exclusion entry of the hierarchical mask.
struct GTM_TRC_POINT {
    uint32_t funcId;  // 0 for a free entry
    uint64_t data;    // bit 1: exclusion
    uint16_t probe;
    uint16_t next;    // next entry of the bucket or of the free chain, 0 = end
};
static_assert(sizeof(GTM_TRC_POINT) == 16);
static_assert(offsetof(GTM_TRC_POINT, data) == 4 && offsetof(GTM_TRC_POINT, probe) == 12 &&
              offsetof(GTM_TRC_POINT, next) == 14);

// The hash of scan points; only its size is asked for.
struct GTM_TRC_POINT_HASH {
    static uint32_t gtmHashGetSize() { return GTM_NUM_HASH_ENTRIES; }
};

// Per global component: record-type bits and function bits.
struct GTMComponentRecord {
    uint8_t types[2];
    uint8_t functions[512];
};
static_assert(sizeof(GTMComponentRecord) == 514);

// GTM_TRC_MASK, the hierarchical mask (methods in gtmMask.cpp).
struct GTM_TRC_MASK {
    uint32_t products;
    uint8_t components[36];
    GTMComponentRecord comp[GTM_NUM_GLOBAL_COMPONENTS];
    uint8_t padding1[2];
    GTM_TRC_POINT entries[GTM_NUM_HASH_ENTRIES];
    uint16_t firstFree;
    uint16_t buckets[GTM_NUM_HASH_BUCKETS];
    uint8_t padding2[6];
    uint64_t inUse;
    uint64_t exclusions;

    uint32_t gtmClearMask();
    uint32_t gtmSetMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t, uint32_t flags,
                        uint64_t data);
    uint32_t gtmDelMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t, uint32_t flags);
    bool gtmIsElemInMask(uint32_t funcId, uint32_t type, uint32_t probe) const;
    void gtmReplicateMask(GTMask* out) const;
    bool gtmScanPointsHash(uint32_t* funcId, uint64_t* data, uint16_t* probe) const;
    bool gtmIsProdMaskFull() const;
    bool gtmIsCompMaskFull(uint32_t p) const;
    bool gtmIsCompInMask(uint32_t p, uint32_t c) const;
    bool gtmIsFuncInMask(uint32_t p, uint32_t c, uint32_t f) const;
    bool gtmIsTypeInMask(uint32_t p, uint32_t c, uint32_t t) const;
    bool gtmIsFuncMaskFull(uint32_t p, uint32_t c) const;
    bool gtmIsTypeMaskFull(uint32_t p, uint32_t c) const;
    bool gtmIsProbeTypesInMask(uint32_t p, uint32_t c) const;

    void _gtmSetProdMask(uint32_t p);
    void _gtmSetCompMask(uint32_t p, uint32_t c);
    void _gtmSetFuncMask(uint32_t p, uint32_t c, uint32_t f);
    void _gtmSetTypeMask(uint32_t p, uint32_t c, uint32_t t);
    void _gtmDelProdMask(uint32_t p);
    void _gtmDelCompMask(uint32_t p, uint32_t c);
    void _gtmDelFuncMask(uint32_t p, uint32_t c, uint32_t f);
    void _gtmFillAllFuncs(uint32_t p, uint32_t c, uint32_t t);
    void _gtmFillAllComps(uint32_t p, uint32_t t);
    void _gtmFillAllProds(uint32_t t);
    bool _gtmIsCompMaskEmpty(uint32_t p) const;
    bool _gtmIsFuncMaskEmpty(uint32_t p, uint32_t c) const;
    bool _gtmIsTypeMaskEmpty(uint32_t p, uint32_t c) const;
    bool _gtmIsOnlyFuncInMask(uint32_t p, uint32_t c, uint32_t f) const;
    bool _gtmFindCompInHash(uint32_t p, uint32_t c) const;
    uint32_t _gtmCheckHashGroup(uint32_t p, uint32_t c, uint32_t f) const;
    void _gtmDelTypeMask(uint32_t p, uint32_t c, uint32_t f, uint32_t t);
    void _gtmDelAllFuncs(uint32_t p, uint32_t c, uint32_t t);
    void _gtmDelAllComps(uint32_t p, uint32_t t);
    void _gtmDelAllProds(uint32_t t);
    void _gtmDelCompFromHash(uint32_t p, uint32_t c);

    // Helpers of the methods above.
    uint32_t findEntry(uint32_t funcId, bool withProbe, uint32_t probe) const;
    void removeEntry(uint32_t index);
    uint32_t addEntry(uint32_t funcId, uint64_t data, uint32_t probe);
    void removeFunctionEntries(uint32_t funcId);
};
static_assert(sizeof(GTM_TRC_MASK) == 182660);
static_assert(offsetof(GTM_TRC_MASK, components) == 4 && offsetof(GTM_TRC_MASK, comp) == 40);
static_assert(offsetof(GTM_TRC_MASK, entries) == 148588);
static_assert(offsetof(GTM_TRC_MASK, firstFree) == 180588);
static_assert(offsetof(GTM_TRC_MASK, buckets) == 180590);
static_assert(offsetof(GTM_TRC_MASK, inUse) == 182644);
static_assert(offsetof(GTM_TRC_MASK, exclusions) == 182652);

// One process/thread entry of the options.
struct GTProcessEntry {
    uint32_t flags;  // bit 0: in use, match the process id; bit 1: also the thread id
    uint32_t processId;
    uint32_t threadLow;
    uint32_t threadHigh;
};
static_assert(sizeof(GTProcessEntry) == 16);

// GTOptions: given to gtraceInitialize, copied into the block and every dump.
struct GTOptions {
    uint32_t size;       // data-area size
    uint32_t kind;       // GTRACE_KIND_*
    uint64_t dumpLimit;  // non-zero: continuous dumps are circular files of this many bytes
    uint32_t filter;     // GTRACE_FLT_*
    uint32_t reserved[2];
    uint32_t stopCount;
    uint32_t stopRc;     // also the random-sleep interval
    uint32_t numProcessEntries;
    GTProcessEntry processEntries[GTRACE_MAX_PROCESS_ENTRIES];
    GTMask flatMask;
    GTM_TRC_MASK hierMask;
    uint32_t numFixedData2;
    uint32_t fixedData2[GTRACE_MAX_FIXED_DATA2];
};
static_assert(sizeof(GTOptions) == 184540);
static_assert(offsetof(GTOptions, dumpLimit) == 8 && offsetof(GTOptions, filter) == 16);
static_assert(offsetof(GTOptions, stopCount) == 28 && offsetof(GTOptions, stopRc) == 32);
static_assert(offsetof(GTOptions, numProcessEntries) == 36);
static_assert(offsetof(GTOptions, processEntries) == 40 && offsetof(GTOptions, flatMask) == 1064);
static_assert(offsetof(GTOptions, hierMask) == 1616);
static_assert(offsetof(GTOptions, numFixedData2) == 184276);
static_assert(offsetof(GTOptions, fixedData2) == 184280);

// The part of the options that gtraceSetOptions replaces (filter bits to the end).
#define GTRACE_SETTABLE_OPTIONS_OFFSET 16u
#define GTRACE_SETTABLE_OPTIONS_SIZE 184524u
static_assert(sizeof(GTOptions) - GTRACE_SETTABLE_OPTIONS_OFFSET == GTRACE_SETTABLE_OPTIONS_SIZE);

// GTCB, the trace control block; the kind's data area follows it.
struct GTCB {
    uint32_t initialized;
    uint32_t enabled;
    uint32_t counter;
    GTOptions options;

    unsigned char* dataArea() { return reinterpret_cast<unsigned char*>(this) + sizeof(GTCB); }
};
static_assert(sizeof(GTCB) == GTRACE_HEADER_SIZE);
static_assert(offsetof(GTCB, counter) == 8 && offsetof(GTCB, options) == 12);

// _GTDumpHeader, the head of every dump file.
struct _GTDumpHeader {
    char eyeCatcher[8];  // "GTDUMP1" and a zero byte
    GTOptions options;
    uint8_t padding[4];
};
static_assert(sizeof(_GTDumpHeader) == GTRACE_HEADER_SIZE);
static_assert(offsetof(_GTDumpHeader, options) == 8);

#define GTRACE_DUMP_EYE_CATCHER "GTDUMP1"

// GtraceRecord, the record every writer lays down (8 bytes into its first slot).
struct GtraceRecord {
    uint32_t microseconds;
    uint32_t seconds;
    uint32_t threadLow;
    uint32_t threadHigh;
    uint32_t processId;
    uint32_t funcId;
    uint32_t fixedData1;
    uint32_t fixedData2;
    uint16_t type;
    uint16_t flags;
    uint16_t probe;
    uint16_t length;
    uint32_t data1;
    uint32_t data2;
    uint32_t rc;      // also data word 3
    uint32_t count;   // number of variable items
    uint32_t data4;   // first item header of the plain variable records
    uint32_t data5;
};
static_assert(sizeof(GtraceRecord) == 64);
static_assert(offsetof(GtraceRecord, type) == 32 && offsetof(GtraceRecord, length) == 38);
static_assert(offsetof(GtraceRecord, data1) == 40 && offsetof(GtraceRecord, count) == 52);
static_assert(offsetof(GtraceRecord, data4) == 56 && offsetof(GtraceRecord, data5) == 60);

#define GTRACE_FIXED_RECORD_BYTES 52u   // one-slot records
#define GTRACE_RC_RECORD_BYTES 64u      // error-with-code and error-translation records
#define GTRACE_VAR_OFFSET 56u           // items of the variable records
#define GTRACE_RC_VAR_OFFSET 64u        // items of the error-with-code variable record

#pragma pack(pop)

// Global component number of (product, component), or 0 when the product has
// no components or the number would be 289 or more.
uint32_t gtmGlobalComponent(uint32_t product, uint32_t component);

#endif
