// kivtrcres.h - printable forms of the inter-process resource ids, as the
// trace and the environment's messages show them.
#ifndef KIV_RUNTIME_KIVTRCRES_H
#define KIV_RUNTIME_KIVTRCRES_H

#include <cstddef>

struct OSSIPCResID;
struct OSSIPCQueResID;

// "0x%08x" of a segment id; returns out.
char* _trc_OSSIPCResID_String(const OSSIPCResID& id, char* out, size_t size);
// "(0x%08x, 0x%08x, 0x%08x)" of a queue's three ids; returns out.
char* _trc_OSSIPCQueResID_String(const OSSIPCQueResID& id, char* out, size_t size);

#endif
