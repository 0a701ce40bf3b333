// TestParms.h - the definition rows of a test's parameter table, as the
// connections and the catalogue queries read it.
#ifndef KIV_RUNTIME_TEST_TESTPARMS_H
#define KIV_RUNTIME_TEST_TESTPARMS_H

#include <cstdio>
#include <vector>

#include "kivparm.h"

// Rows 0..count-1, each named PARMn and of type STRING (texts of at most
// textMax characters), except row 1, the BOOLEAN debug switch, and row 8,
// the INTEGER server version tolerance (99: any version).  Callers change
// the rows they need before building the table from them.
inline std::vector<parmStruct> testParmRows(int count, int textMax = 128) {
    std::vector<parmStruct> rows(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        parmStruct& r = rows[static_cast<size_t>(i)];
        r = parmStruct{};
        r.index = i;
        std::snprintf(r.name, sizeof r.name, "PARM%d", i);
        r.type = PT_STRING;
        r.maxValue = textMax;
        r.printable = 1;
    }
    if (count > 1) rows[1].type = PT_BOOLEAN;
    if (count > 8) {
        rows[8].type = PT_INTEGER;
        rows[8].maxValue = 99;
        rows[8].intValue = 99;
    }
    return rows;
}

#endif
