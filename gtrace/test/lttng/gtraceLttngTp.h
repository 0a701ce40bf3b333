// gtraceLttngTp.h - tracepoints of the same payload as the generic trace's
// benchmark records, for the comparison benchmark gtraceLttngBench only.
#undef LTTNG_UST_TRACEPOINT_PROVIDER
#define LTTNG_UST_TRACEPOINT_PROVIDER zur_gtrace_anchor

#undef LTTNG_UST_TRACEPOINT_INCLUDE
#define LTTNG_UST_TRACEPOINT_INCLUDE "gtraceLttngTp.h"

#if !defined(GTRACE_LTTNG_TP_H) || defined(LTTNG_UST_TRACEPOINT_HEADER_MULTI_READ)
#define GTRACE_LTTNG_TP_H

#include <lttng/tracepoint.h>

// The entry record's payload: thread id words, function, two data words.
LTTNG_UST_TRACEPOINT_EVENT(
    zur_gtrace_anchor, entry,
    LTTNG_UST_TP_ARGS(uint32_t, tidLow, uint32_t, tidHigh, uint32_t, func, uint32_t, data1,
                      uint32_t, data2),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(uint32_t, tid_low, tidLow)
                        lttng_ust_field_integer(uint32_t, tid_high, tidHigh)
                        lttng_ust_field_integer(uint32_t, func, func)
                        lttng_ust_field_integer(uint32_t, data1, data1)
                        lttng_ust_field_integer(uint32_t, data2, data2)))

// The two-item record's payload: 16 and 64 bytes.
LTTNG_UST_TRACEPOINT_EVENT(
    zur_gtrace_anchor, items,
    LTTNG_UST_TP_ARGS(uint32_t, tidLow, uint32_t, tidHigh, uint32_t, func, uint32_t, probe,
                      const unsigned char*, small, const unsigned char*, large),
    LTTNG_UST_TP_FIELDS(lttng_ust_field_integer(uint32_t, tid_low, tidLow)
                        lttng_ust_field_integer(uint32_t, tid_high, tidHigh)
                        lttng_ust_field_integer(uint32_t, func, func)
                        lttng_ust_field_integer(uint32_t, probe, probe)
                        lttng_ust_field_array(unsigned char, small, small, 16)
                        lttng_ust_field_array(unsigned char, large, large, 64)))

#endif

#include <lttng/tracepoint-event.h>
