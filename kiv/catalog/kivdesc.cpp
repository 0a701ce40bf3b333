// kivdesc.cpp - table description from the catalogue.
#include "kivdesc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "kivutil.h"

namespace {

// Reads the columns of a table from the catalogue into one decodeBase block. descTable checks the
// names, finds the connection and, on a server with letter 'D', lets descLUWTable run a single
// query over columns and data types. The rows arrive with the highest column number first, so the
// first row tells kivNewDecodeBase how many entries to allocate and later rows only fill theirs.
// kivTypeOfName turns the type names into SQL type numbers. The block passes to the caller only on
// success; every failing path frees it first.
struct TypeRow {
    const char* name;
    int type;
};
// The order of comparison: the first listed name that the catalogue's name
// begins matches.
const TypeRow kTypes[] = {
    {"SMALLINT", 500}, {"C STRING", 460}, {"CHARACTER", 452}, {"VARCHAR", 448},
    {"INTEGER", 496}, {"DECIMAL", 484}, {"DOUBLE", 480}, {"REAL", 480}, {"FLOAT", 480},
    {"DECFLOAT", 996}, {"BIGINT", 492}, {"LONG VARCHAR", 456}, {"DATE", 384}, {"TIME", 388},
    {"TIMESTAMP", 392}, {"TIMESTAMP WITH TIME ZONE", 2448}, {"GRAPHIC", 468},
    {"VARGRAPHIC", 464}, {"LONG VARGRAPHIC", 472}, {"BLOB", 404}, {"CLOB", 408},
    {"DBCLOB", 412}, {"XML", 988},
};

// Attempts of the catalogue query: the first run and at most three more
// after a deadlock or timeout.
constexpr int kDescRuns = 4;

}  // namespace

// The given name is a prefix of the listed one, not the reverse: "CHAR" with k = 4 finds CHARACTER
// and gives 452. "TIME" stops at TIME (388) because that row stands before TIMESTAMP. The name
// needs no terminator, since at most k characters are read.
int kivTypeOfName(const char* name, size_t k) {
    for (const TypeRow& r : kTypes)
        if (std::strlen(r.name) >= k && std::strncmp(r.name, name, k) == 0) return r.type;
    return -1;
}

decodeBase* kivNewDecodeBase(int n, const char* function) {
    // For 3 columns this is 32 + 3 * 200 = 632 bytes.
    size_t size = decodeBaseSize(n);
    auto* d = static_cast<decodeBase*>(std::calloc(1, size));
    if (d == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(size));
        ML_MsgToLog(543, function, 1, nullptr, nullptr, 2, text, "decodeBase");
        return nullptr;
    }
    d->numCols = static_cast<int16_t>(n);
    return d;
}

int descLUWTable(const var128* owner, const var128* name, decodeBase*& out) {
    static const char* function = "descLUWTable";
    if (int lrc = kivQryCheckLengths(function, owner, name)) return lrc;
    // The names are copied so that a null owner or name is bound as a zero-filled value of length
    // 0.
    var128 o{}, n{};
    if (owner) o = *owner;
    if (name) n = *name;
    snapDA in(2, kivDaCode(448, 128), kivDaCode(448, 128));
    // The codes follow the select list one by one. 449 is the nullable form of 448, so SOURCENAME,
    // at index 7, is the one output bound with an indicator.
    snapDA da(12, kivDaCode(448, 128), kivDaCode(500, 2), kivDaCode(448, 128), kivDaCode(496, 4),
              kivDaCode(500, 2), kivDaCode(452, 1), kivDaCode(500, 2), kivDaCode(449, 128),
              kivDaCode(452, 1), kivDaCode(496, 4), kivDaCode(500, 2), kivDaCode(500, 2));
    if (in.da == nullptr || da.da == nullptr) return 801;
    var128 colName, typeName, sourceName;
    int16_t colNo, scale, codepage, srcScale, srcCodepage, srcInd;
    int32_t length, srcLength;
    char nulls, metaType;
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    void* outs[] = {&colName, &colNo, &typeName, &length, &scale, &nulls, &codepage,
                    &sourceName, &metaType, &srcLength, &srcScale, &srcCodepage};
    for (int i = 0; i < 12; ++i) kivQryBind(da.da, i, outs[i], i == 7 ? &srcInd : nullptr);

    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return rc;
    const kivDbRIB* rib = kivQryRib(q.conn, q.dbc);
    char text[600];
    // Each run starts with its own handle, description and cursor state; nothing of a failed run
    // is carried over.
    for (int run = 1;; ++run) {
        // ORDER BY COLNO DESC is essential: the size of the description is taken from the first
        // row alone.
        std::snprintf(text, sizeof text, "%s",
                      "SELECT A.COLNAME, A.COLNO, A.TYPENAME, A.LENGTH, A.SCALE, A.NULLS, A.CODEPAGE, "
                      "B.SOURCENAME, B.METATYPE, B.LENGTH, B.SCALE, B.CODEPAGE FROM SYSCAT.COLUMNS A, "
                      "SYSCAT.DATATYPES B WHERE A.TABSCHEMA = ? AND A.TABNAME = ? AND A.TYPESCHEMA = "
                      "B.TYPESCHEMA AND A.TYPENAME = B.TYPENAME ORDER BY COLNO DESC");
        sqlStmtHandle* handle = nullptr;
        sqlStmtInfoStruct info;
        decodeBase* desc = nullptr;
        bool cursorOpen = false;
        for (;;) {
            info.reset();
            rc = q.mgr->execFetch(text, &handle, info, *da.da, in.da, 0, 3);
            if (rc != 0) break;
            cursorOpen = true;
            // Column numbers start at 0: a first row with COLNO 4 gives 5 entries, 0 to 4.
            if (desc == nullptr) {
                desc = kivNewDecodeBase(colNo + 1, function);
                if (desc == nullptr) {
                    rc = 801;
                    break;
                }
                desc->flag = ' ';
            }
            if (colNo < 0 || colNo >= desc->numCols) continue;  // rows arrive highest first
            decodeBaseCol& c = desc->cols[colNo];
            c.name = colName;
            // With METATYPE 'S' the column's own type name and attributes count; otherwise those
            // of the source type do, so a distinct type is described by the type it is built on.
            const var128& tn = metaType == 'S' ? typeName : sourceName;
            int type = kivTypeOfName(tn.data, tn.length > 128 ? 128 : tn.length);
            if (metaType == 'S') {
                c.length = length;
                c.scale = scale;
                c.codepage = codepage;
            } else {
                c.length = srcLength;
                c.scale = srcScale;
                c.codepage = srcCodepage;
            }
            if (type < 0) {
                char t[129];
                kivQryText(t, sizeof t, typeName);
                ML_MsgToLog(629, function, 1, nullptr, nullptr, 1, t);
                rc = 6056;
                break;
            }
            // The lowest bit marks a nullable column: VARCHAR is 448, or 449 when NULLS is 'Y'.
            c.sqltype = type + (nulls == 'Y' ? 1 : 0);
            // For dates, times and timestamps the catalogue's length is replaced by the length of
            // the value as text.
            if (type == 384) c.length = 10;
            else if (type == 388) c.length = 8;
            else if (type == 392) {
                // Version and release are tested apart, so that version 10
                // release 1 also takes the older form: stored version rows
                // and the log decoding rely on exactly this rule.
                if (rib->version < 9 || rib->release < 7) {
                    c.length = 26;
                    c.scale = 6;
                } else {
                    // 19 characters reach down to the seconds; a fraction adds the point and its
                    // digits, so scale 6 gives 20 + 6 = 26.
                    c.length = c.scale == 0 ? 19 : 20 + c.scale;
                }
            } else if (type == 988) c.codepage = 1208;
        }
        // The fetch loop is left only with a nonzero code, and 414 is the normal end of the rows.
        // No description at that point means that no row came.
        if (rc == 414) {
            if (desc == nullptr) return 602;
            out = desc;
            return 0;
        }
        // The partly filled description is dropped before the query is repeated. Runs 1 to 3
        // repeat it, run 4 returns 915.
        if (rc == 915) {
            ML_MsgToLog(8016, function, 0, nullptr, nullptr, 0);
            std::free(desc);
            if (run < kDescRuns) continue;
            return rc;
        }
        // 801 and 6056 have already been reported with their own messages.
        if (rc != 801 && rc != 6056) q.dbMsg(function, "SYSCAT.COLUMNS", "FETCH", info);
        // Leaving before the last row abandons an open cursor, which has to be cancelled.
        if (cursorOpen && handle != nullptr) {
            q.cancel(&handle);
        }
        std::free(desc);
        return rc;
    }
}

int descTable(const var128* owner, const var128* name, decodeBase** out, short numCols) {
    static const char* function = "descTable";
    kivTrcScope trc(10, 2);
    kivQryTraceNames(10, 2, kQryTrcDetailed, "tabname numCols", owner, name, &numCols);
    if (int lrc = kivQryCheckLengths(function, owner, name)) return trc.result(lrc);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    const char letter = q.letter();
    // Any letter but 'D' ends in result 0 with a null description, so callers must test *out as
    // well as the code.
    if (letter != 'Z' && letter == 'D') {
        // The local pointer keeps *out unchanged when the query fails.
        decodeBase* d = nullptr;
        rc = descLUWTable(owner, name, d);
        if (rc != 0) {
            ML_TrcBackMsg(function, "descLUWTable", rc, nullptr);
            return trc.result(rc);
        }
        *out = d;
        return trc.result(0);
    }
    *out = nullptr;
    return trc.result(0);
}
