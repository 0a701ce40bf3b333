// ossRlimit.h - the process's resource limits and their report.
//
// ossResourceGetRlimit reads the soft and hard limits of a chosen set of
// eight resources into one record; OSSRlimitInfo::toString prints them.  The
// self-diagnosis prints all eight when a failure may come from a limit; the
// replication runtime reads the data-segment limit to size its memory.
#ifndef ZIDE_CORE_OSSRLIMIT_H
#define ZIDE_CORE_OSSRLIMIT_H

#include <stddef.h>
#include <stdint.h>

#include "ecf.h"

// The platform's resource-limit value: 32 bits in the 32-bit build, 64 bits
// in the 64-bit build.  All bits set means unlimited.
typedef unsigned long OSSRlimit;
#define OSS_RLIMIT_UNLIMITED (~(OSSRlimit)0)

// Bits of OSSResourceGetRlimitParam::which, in record order.
enum : uint64_t {
    OSS_RLIMIT_AS = 0x01,     // address space
    OSS_RLIMIT_CORE = 0x02,   // core file
    OSS_RLIMIT_CPU = 0x04,    // processor time
    OSS_RLIMIT_DATA = 0x08,   // data segment
    OSS_RLIMIT_FSIZE = 0x10,  // file size
    OSS_RLIMIT_NOFILE = 0x20, // open files
    OSS_RLIMIT_STACK = 0x40,  // stack
    OSS_RLIMIT_RSS = 0x80,    // resident set
    OSS_RLIMIT_ALL = 0xFF,    // exactly this value: all eight
};

// Flags of OSSResourceGetRlimitParam.
#define OSS_RLIMIT_QUIET 0x1u  // no log record

struct OSSResourceGetRlimitParam {
    uint32_t version;  // at least 9.5 (OSS_PARAM_VERSION_V95) to read anything
    uint64_t which;    // OSS_RLIMIT_* bits
    uint32_t flags;    // OSS_RLIMIT_QUIET
};

struct OSSRlimitPair {
    OSSRlimit soft;
    OSSRlimit hard;
};

struct OSSRlimitInfo {
    uint32_t version;
    OSSRlimitPair as;
    OSSRlimitPair core;
    OSSRlimitPair cpu;
    OSSRlimitPair data;
    OSSRlimitPair fsize;
    OSSRlimitPair nofile;
    OSSRlimitPair stack;
    OSSRlimitPair rss;

    struct toStringParam {
        uint32_t version;  // at least 9.5, else nothing is written
        char text[636];
    };

    // Writes "Current process limits (unit in bytes except for nofiles) :\n
    //   mem     (S/H) = <soft> / <hard>\n ..." with the eight pairs in record
    // order, "unlimited" for an unlimited value.  A NULL request does nothing.
    void toString(toStringParam* param) const;
};
static_assert(offsetof(OSSRlimitInfo, as) == sizeof(OSSRlimit) &&
                  sizeof(OSSRlimitInfo) == 17 * sizeof(OSSRlimit),
              "version, then eight pairs of limits");

// Reads the limits that param->which selects (all eight when it is
// OSS_RLIMIT_ALL) into *info, in the order of the bits.  Returns 0, or the
// mapped code of the first getrlimit that fails (logged unless quiet); limits
// read before it stay in *info.  A missing record (param or info) returns
// ECF_INVALID_PARAMETER and a version below 20040702 ECF_INVALID_VERSION,
// both logged; a version below 9.5 reads nothing and returns 0.
EcfErrorCode ossResourceGetRlimit(const OSSResourceGetRlimitParam* param, OSSRlimitInfo* info);

#endif
