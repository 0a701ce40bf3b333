// kivsrvtype.h - the server type of the connected database as a small number
// (from the server type text of the run-information block) and back, and
// the text of a version triple.
#ifndef KIV_CATALOG_KIVSRVTYPE_H
#define KIV_CATALOG_KIVSRVTYPE_H

#include <cstdint>

enum dbServerType : unsigned short {
    DB_SRV_UNKNOWN = 0,
    DB_SRV_QZUR = 1,
    DB_SRV_TOLV = 2,
    DB_SRV_HPUX = 3,
    DB_SRV_NT = 4,
    DB_SRV_SUN = 5,
    DB_SRV_LINUX = 6,
    DB_SRV_WINDOWS = 7,
    DB_SRV_PYX64 = 8,
    DB_SRV_OTHER_VENDOR = 9,
};

struct kivRel {
    uint16_t version;
    uint16_t release;
    uint16_t modification;
};
static_assert(sizeof(kivRel) == 6);

// The type of the server type text in the process's run-information block
// (whole, case-sensitive comparison); 0 when no row matches or there is no
// environment.
unsigned short getDBServerType();
// The type of a text (at most 16 characters are looked at).
unsigned short dbServerTypeOf(const char* text);
// The text of a type; "Unknown" for 0 and any value outside 1 to 9.
const char* dbServerTypeSTRING(unsigned short type);
// "%d.%d.%d" of version, release and modification into out (at least 18
// bytes); returns out.
char* releaseSTRING(kivRel rel, char* out);

#endif
