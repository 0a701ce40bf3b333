// kivload_media.h - media list records handed to the client library's export
// and load utilities (LOB paths and LOB file names).
//
// Layouts: a media entry is a 32-bit length followed by a 216-byte
// NUL-terminated path; a location entry a 32-bit length followed by a 256-byte
// NUL-terminated name; a media list a kind character, a 32-bit count and a
// pointer to the entries.
#ifndef KIV_LOAD_KIVLOAD_MEDIA_H
#define KIV_LOAD_KIVLOAD_MEDIA_H

#include <cstddef>
#include <cstdint>

struct sqlu_media_entry {
    uint32_t length;
    char path[216];
};

struct sqlu_location_entry {
    uint32_t length;
    char name[256];
};

struct sqlu_media_list {
    char kind;
    int32_t count;
    union {
        sqlu_media_entry* media;
        sqlu_location_entry* location;
        void* any;
    } entries;
};

static_assert(sizeof(sqlu_media_entry) == 220);
static_assert(sizeof(sqlu_location_entry) == 260);
static_assert(offsetof(sqlu_media_list, count) == 4);

#endif
