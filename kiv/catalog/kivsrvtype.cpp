// kivsrvtype.cpp - the server type table.
#include "kivsrvtype.h"

#include <cstdio>
#include <cstring>

#include "kivenv.h"

namespace {

// Translates server type texts into small numbers and back through one table, in which a text's
// position is its dbServerType value; 9, the limit in dbServerTypeSTRING, is its last index.
const char* const kTexts[] = {"Unknown", "QZUR", "QZUR/TOLV", "QZUR/HPUX", "QZUR/NT", "QZUR/SUN",
                              "QZUR/LINUX", "QZUR/Windows", "QZUR/PYX64", "QORACLE"};
// The order of comparison.
const unsigned short kOrder[] = {8, 1, 2, 3, 4, 5, 6, 7, 9};

}  // namespace

unsigned short dbServerTypeOf(const char* text) {
    char copy[17];
    std::snprintf(copy, sizeof copy, "%.16s", text ? text : "");
    for (unsigned short t : kOrder)
        if (std::strcmp(copy, kTexts[t]) == 0) return t;
    return DB_SRV_UNKNOWN;
}

unsigned short getDBServerType() {
    if (pKivEnv == nullptr) return DB_SRV_UNKNOWN;
    char copy[17];
    // Copies the 16 bytes without relying on a terminator among them; the 17th byte supplies one.
    std::memcpy(copy, pKivEnv->rib.serverType, 16);
    copy[16] = 0;
    return dbServerTypeOf(copy);
}

const char* dbServerTypeSTRING(unsigned short type) {
    return type >= 1 && type <= 9 ? kTexts[type] : kTexts[0];
}

char* releaseSTRING(kivRel rel, char* out) {
    // Three values of 65535 give 17 characters plus the terminator, exactly the 18 bytes out must
    // have.
    std::sprintf(out, "%d.%d.%d", rel.version, rel.release, rel.modification);
    return out;
}
