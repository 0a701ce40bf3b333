// kivtrcres.cpp - printable forms of the inter-process resource ids.
#include "kivtrcres.h"

#include <cstdio>

#include "ossIPC.h"

// Formats ids as zero-padded hex in the caller's buffer, cut short to fit size.
char* _trc_OSSIPCResID_String(const OSSIPCResID& id, char* out, size_t size) {
    std::snprintf(out, size, "0x%08x", id.id);
    return out;
}

char* _trc_OSSIPCQueResID_String(const OSSIPCQueResID& id, char* out, size_t size) {
    // Uncut text takes 37 bytes: three 10-character ids, six of punctuation, the terminator.
    std::snprintf(out, size, "(0x%08x, 0x%08x, 0x%08x)", id.ids[0], id.ids[1], id.ids[2]);
    return out;
}
