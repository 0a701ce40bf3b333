// ossLogItems.h - shorthands for the data items of log records.
//
// A data item travels through the variable arguments of ossLog, ossLogRC,
// ossLogSysRC and ossSystemErrorHandler as the triple
// (const void* data, uint32_t length, int32_t type).  These macros spell a
// triple for a variable of the services' own code so that the argument
// types are always exactly those the log facility reads back.
#ifndef ZIDE_CORE_OSSLOGITEMS_H
#define ZIDE_CORE_OSSLOGITEMS_H

#include <stdint.h>
#include <string.h>

#include "ossLog.h"

#define OSS_ITEM(data, length, type)                                        \
    static_cast<const void*>(data), static_cast<uint32_t>(length),          \
        static_cast<int32_t>(type)

// A variable shown as unsigned, signed or hexadecimal integer of its width.
#define OSS_ITEM_UINT(var) OSS_ITEM(&(var), sizeof(var), OSS_LOG_ITEM_UINT)
#define OSS_ITEM_SINT(var) OSS_ITEM(&(var), sizeof(var), OSS_LOG_ITEM_SINT)
#define OSS_ITEM_HEX(var) OSS_ITEM(&(var), sizeof(var), OSS_LOG_ITEM_HEX)
// A terminated text (NULL is shown as NULL).
#define OSS_ITEM_STRING(text)                                               \
    OSS_ITEM((text), ((text) != nullptr ? strlen(text) : 0u), OSS_LOG_ITEM_STRING)
// Raw bytes, shown as a hex dump.
#define OSS_ITEM_RAW(data, length) OSS_ITEM((data), (length), OSS_LOG_ITEM_RAW)

// The count argument of ossLogRC and ossLogSysRC that numbers n items by the
// positions 1 to n ("ARG #1" ...) instead of counting them ("DATA #1" ...).
#define OSS_LOG_ARGS(n) static_cast<int32_t>(0x80000000u | ((1u << (n)) - 1u))

#endif
