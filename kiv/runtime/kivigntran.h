// kivigntran.h - ignTranElement, one ignore-transaction criterion as the
// control-table code builds it; the wildcard preprocessing rewrites its
// pattern in place.
#ifndef KIV_RUNTIME_KIVIGNTRAN_H
#define KIV_RUNTIME_KIVIGNTRAN_H

#include <cstdint>

// Kinds of match, the sort key of the criteria list.
enum ignTranKind : int32_t { IGN_EXACT = 0, IGN_PREFIX = 1, IGN_GENERAL = 2, IGN_MATCH_ALL = 4 };

struct ignTranElement {
    int32_t reserved;  // not used by the runtime
    int32_t kind;      // ignTranKind
    char* pattern;     // rewritten in place by the wildcard preprocessing
};

#endif
