// TestValues.h - small helpers of the utility tests: whether a recorded
// message carries a value, and the parameter table the utilities read.
#ifndef KIV_RUNTIME_TEST_TESTVALUES_H
#define KIV_RUNTIME_TEST_TESTVALUES_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "RecordingLogger.h"
#include "kivparm.h"

inline bool carries(const Issued& i, const std::string& value) {
    return std::find(i.values.begin(), i.values.end(), value) != i.values.end();
}


// The process's table of the rows the utilities read: 0 the database name, 1 debug, 2 a memory
// limit in megabytes, 7 the program's path; 3 to 6 fill the gap.
inline kivParmClass* makeUtilParms() {
    static parmStruct rows[8] = {
        {0, "DBNAME", 2, PT_STRING, 0, 512, 0, nullptr, 0, 0, 1, 1},
        {1, "DEBUG", 2, PT_BOOLEAN, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {2, "MEMORY_LIMIT", 2, PT_INTEGER, 1, 100000, 500, nullptr, 0, 0, 1, 1},
        {3, "FILLA", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {4, "FILLB", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {5, "FILLC", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {6, "FILLD", 5, PT_INTEGER, 0, 1, 0, nullptr, 0, 0, 1, 1},
        {7, "PATH", 2, PT_STRING, 0, 1024, 0, nullptr, 0, 0, 1, 1},
    };
    // One table for the process, as in a program (the table has no
    // destructor); each test sets the values it reads.
    static int rc = 0;
    static kivParmClass* t = new kivParmClass(rows, 8, &rc);
    return rc == 0 ? t : nullptr;
}

// A table of 34 rows whose row 33 is the compatibility level.
inline kivParmClass* makeUtilParmsWithLevel(const char* level) {
    static parmStruct rows[34];
    static char names[34][16];
    for (int k = 0; k < 34; ++k) {
        std::snprintf(names[k], sizeof names[k], "ROW%d", k);
        rows[k] = parmStruct{k, {}, 0, PT_STRING, 0, 64, 0, nullptr, 0, 0, 1, 1};
        std::strcpy(rows[k].name, names[k]);
        rows[k].minAbbrev = static_cast<int32_t>(std::strlen(names[k]));
    }
    int rc = 0;
    auto* t = new kivParmClass(rows, 34, &rc);
    if (rc != 0) return nullptr;
    t->setParm(33, level, PO_COMMANDLINE);
    return t;
}

#endif
