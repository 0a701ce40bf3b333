// kivtabid.cpp - table identity, change capture, existence and status.
#include "kivtabid.h"

#include <cstdio>
#include <cstring>

#include "kivdbconn.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivtrace.h"
#include "kivtrcrec.h"
#include "kivutil.h"

namespace {

// Works as Horner's scheme over the four key bytes, lowest first: each lookup multiplies by the
// table's constant in GF(2^8) and each XOR adds the next byte. With hashPoly157, whose entry 7 is
// 0x40, key 0x47474706 starts at index 6 ^ 1 = 7 and gives 0x40; each later byte gives index 0x40
// ^ 0x47 = 7 again, so the result is 0x40.
uint8_t hashOne(const std::array<uint8_t, 256>& t, uint32_t key) {
    // The XOR with 1 keeps key 0 from hashing to 0: entry 0 of a kivGfTable table is 0, and with
    // zero bytes following the chain would never leave it.
    uint8_t h = t[(key & 0xffu) ^ 1u];
    h = t[h ^ ((key >> 8) & 0xffu)];
    h = t[h ^ ((key >> 16) & 0xffu)];
    h = t[h ^ ((key >> 24) & 0xffu)];
    return h;
}

// Compares at most the size of the programName field. Without an environment the answer is false,
// so readTabID then skips its commit.
bool programIs(const char* name) {
    return pKivEnv != nullptr &&
           std::strncmp(pKivEnv->rib.programName, name, sizeof pKivEnv->rib.programName) == 0;
}

}  // namespace

uint32_t kivTableHash(uint32_t key) {
    // Each table supplies one byte, the first the lowest: results 0x40, 0xf7 and 0x99 pack into
    // 0x0099f740.
    return static_cast<uint32_t>(hashOne(hashPoly157, key)) |
           static_cast<uint32_t>(hashOne(hashPoly90, key)) << 8 |
           static_cast<uint32_t>(hashOne(hashPoly51, key)) << 16;
}

void kivSetTableHash(tableID& id) {
    // objectId counts only while both ids are 0, so whoever fills in an object identity must clear
    // the ids first, as readTabID does. Ids 2 and 5 give key 0x00020005. The cast before the shift
    // keeps a tableid1 of 0x8000 or more from overflowing a signed int.
    uint32_t key = id.objectId != 0 && id.tableid1 == 0 && id.tableid2 == 0
                       ? id.objectId
                       : static_cast<uint32_t>(id.tableid1) << 16 | id.tableid2;
    id.hash = kivTableHash(key);
}

int readTabID(const var128& owner, const var128& name, tableID& id) {
    static const char* function = "readTabID";
    kivTrcScope trc(38, 44);
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return trc.result(lrc);
    // The host variables are bound by address, so the lookup works on local copies rather than on
    // the caller's const names.
    var128 o = owner, n = name;
    snapDA in(2, kivDaCode(448, 128), kivDaCode(448, 128));
    if (in.da == nullptr) return trc.result(801);
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    const bool otherVendor = kivQryIsOtherVendor(q.dbc);
    const char letter = q.letter();
    // The text of the first call serves the process (one source server).
    static char text[100];
    if (text[0] == 0) {
        // Both two-column texts select the value for tableid2 first and the one for tableid1
        // second; the assignments after the fetch rely on that order.
        const char* t = letter == 'Z' ? "SELECT OBID, DBID FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?"
                      : otherVendor ? "SELECT OBJECT_ID FROM ALL_OBJECTS WHERE OWNER = :1 AND OBJECT_NAME = :2"
                               : "SELECT FID, TID FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?";
        std::snprintf(text, sizeof text, "%s", t);
    }
    const char* context = otherVendor ? "ALL_OBJECTS" : "RURORU.SYSTABLES";
    int16_t first = 0, second = 0;
    int32_t objectId = 0;
    snapDA out;
    // The output area has to match the select list of the chosen text: one four-byte integer for
    // ALL_OBJECTS, two two-byte integers for the SYSTABLES texts.
    if (otherVendor) {
        out.initialize(1, kivDaCode(496, 4));
        if (out.da) kivQryBind(out.da, 0, &objectId);
    } else {
        out.initialize(2, kivDaCode(500, 2), kivDaCode(500, 2));
        if (out.da) {
            kivQryBind(out.da, 0, &first);
            kivQryBind(out.da, 1, &second);
        }
    }
    if (out.da == nullptr) return trc.result(801);
    if (kivQryDebug()) std::printf("[%s] \"%s\"\n", function, text);
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 10);
    // 414 is held back here rather than returned, so that "zqpub" also commits after a lookup that
    // found no table.
    if (rc != 0 && rc != 414) {
        q.dbMsg(function, context, "FETCH", info, 1, 1);
        return trc.result(rc);
    }
    if (programIs("zqpub")) {
        int crc = q.commit();
        if (crc != 0) {
            ML_TrcBackMsg(function, "dbCommit", crc, nullptr);
            return trc.result(crc);
        }
    }
    if (rc == 414) return trc.result(rc);
    if (otherVendor) {
        id.tableid1 = id.tableid2 = 0;
        id.objectId = static_cast<uint32_t>(objectId);
    } else {
        // The columns cross over: the second one fetched becomes tableid1 and the first tableid2.
        // The casts take the signed two-byte values back to the unsigned ids, so -25536 becomes
        // 40000.
        id.tableid1 = static_cast<uint16_t>(second);
        id.tableid2 = static_cast<uint16_t>(first);
        id.objectId = 0;
    }
    kivSetTableHash(id);
    if (kivQryDebug()) {
        if (otherVendor) std::printf("[%s] Object ID:%d\n", function, static_cast<int>(id.objectId));
        else std::printf("[%s] Table ID:%d Tablespace ID:%d\n", function, id.tableid2, id.tableid1);
    }
    return trc.result(0);
}

int retrieveCDCFromDB(const var128& owner, const var128& name, char& cdc) {
    static const char* function = "retrieveCDCFromDB";
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    var128 o = owner, n = name;
    snapDA in(2, kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA out(1, kivDaCode(453, 1));
    if (in.da == nullptr || out.da == nullptr) return 801;
    int16_t ind = 0;
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    // DATACAPTURE is fetched straight into the caller's variable, with an indicator because the
    // column may be null.
    kivQryBind(out.da, 0, &cdc, &ind);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return rc;
    const char letter = q.letter();
    const bool otherVendor = kivQryIsOtherVendor(q.dbc);
    char text[500];
    std::snprintf(text, sizeof text, "%s",
                  letter == 'Z' ? "SELECT DATACAPTURE FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ? "
                  : otherVendor
                      ? "SELECT COUNT(OBJECT_NAME) FROM ALL_OBJECTS AO, ALL_LOG_GROUPS ALG WHERE AO.OWNER = :1 AND AO.OBJECT_NAME = :2 AND AO.OWNER = ALG.OWNER AND AO.OBJECT_NAME = ALG.TABLE_NAME AND ALG.LOG_GROUP_TYPE = 'ALL COLUMN LOGGING' AND ALG.ALWAYS = 'ALWAYS'"
                      : "SELECT DATACAPTURE FROM SYSCAT.TABLES WHERE TABSCHEMA = ? AND TABNAME = ? ");
    // The 'O' server's count arrives as one character into a local.
    char count = 0;
    // Rebinding replaces the caller's cdc as the target, so the raw count character never reaches
    // the caller; it is turned into 'Y' or 'N' after the fetch.
    if (otherVendor) kivQryBind(out.da, 0, &count, &ind);
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    if (rc != 0) {
        ML_TrcBackMsg(function, "execFetchOne", rc, nullptr);
        // An unknown table is an ordinary answer and is only traced. The database message is kept
        // for real failures on the 'Z' and 'D' connections.
        if (rc != 414 && (letter == 'Z' || letter == 'D')) {
            // Two names cut to 128 characters, the dot and the terminator need 258 bytes, so the
            // context always fits.
            char context[259];
            std::snprintf(context, sizeof context, "%.*s.%.*s", o.length > 128 ? 128 : o.length,
                          o.data, n.length > 128 ? 128 : n.length, n.data);
            q.dbMsg(function, context, "FETCHONE", info, 1, 1);
        }
        return rc;
    }
    // A null count or '0' means no matching log group, and any other character means at least one.
    if (otherVendor) cdc = ind < 0 || count == '0' ? 'N' : 'Y';
    return 0;
}

int retrieveCDCAndTableIdFromDB(const var128& owner, const var128& name, char& cdc, tableID& id) {
    static const char* function = "retrieveCDCAndTableIdFromDB";
    // Both results are gathered in locals, so a failure of the second query leaves the caller's id
    // as it was even though the identity had been read.
    tableID local{};
    int rc = readTabID(owner, name, local);
    if (rc != 0) {
        ML_TrcBackMsg(function, "retrieveTableIdFromDB", rc, nullptr);
        return rc;
    }
    char c = 'N';
    rc = retrieveCDCFromDB(owner, name, c);
    if (rc != 0) {
        ML_TrcBackMsg(function, "retrieveCDCFromDB", rc, nullptr);
        return rc;
    }
    id = local;
    cdc = c;
    return 0;
}

// The return value only says whether the table was seen; rc says whether the answer can be relied
// on. COUNT(*) yields a row even when nothing matches, so an absent table normally gives 0 with rc
// 0, and a failed query gives 0 with a nonzero rc.
int checkTableExist(const var128* owner, const var128* name, int& rc) {
    static const char* function = "checkTableExist";
    kivTrcScope trc(10, 17);
    rc = 0;
    if (owner == nullptr || name == nullptr) {
        rc = 603;
        trc.result(rc);
        return 0;
    }
    if ((rc = kivQryCheckLengths(function, owner, name)) != 0) {
        trc.result(rc);
        return 0;
    }
    var128 o = *owner, n = *name;
    int32_t count = 0;
    snapDA out(1, kivDaCode(496, 4));
    snapDA in(2, kivDaCode(448, 128), kivDaCode(448, 128));
    if (in.da == nullptr || out.da == nullptr) {
        rc = 801;
        trc.result(rc);
        return 0;
    }
    kivQryBind(out.da, 0, &count);
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    kivQryConn q;
    rc = q.find(function);
    if (rc != 0) {
        trc.result(rc);
        return 0;
    }
    kivQryTraceNames(10, 17, kQryTrcDetailed, "tabname", &o, &n, nullptr);
    static char text[1000];
    if (text[0] == 0)
        std::snprintf(text, sizeof text, "%s",
                      kivQryIsOtherVendor(q.dbc) ? "SELECT COUNT(*) FROM ALL_TABLES WHERE OWNER = :1 AND TABLE_NAME = :2"
                                          : "SELECT COUNT(*) FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?");
    // Taken from the text itself and not from the current connection, so that the message names
    // the catalogue view that was really queried.
    const char* context = std::strstr(text, "ALL_TABLES") ? "ALL_TABLES" : "RURORU.SYSTABLES";
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    int exists = 0;
    // With 414 no row arrived, count still holds its initial 0 and the table is reported as
    // absent, while rc keeps the 414.
    if (rc == 0 || rc == 414) exists = count > 0 ? 1 : 0;
    else q.dbMsg(function, context, "FETCH", info);
    // The unit of work ends here whatever the query gave.
    int crc = q.commit();
    // A failed commit replaces the query's code but leaves exists alone, so the function can
    // return 1 together with a nonzero rc.
    if (crc != 0) rc = crc;
    if (trcEnabled(10, 17) & kQryTrcDetailed) _trcData(10, 17, function, kQryTrcDetailed, 1, 1, 4, &exists);
    trc.result(rc);
    return exists;
}

int getTableStatus(const var128& owner, const var128& name, char& status, var30& tableStatus) {
    static const char* function = "getTableStatus";
    kivTrcScope trc(10, 15);
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    var128 o = owner, n = name;
    snapDA in(2, kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA out(2, kivDaCode(453, 1), kivDaCode(449, 30));
    if (in.da == nullptr || out.da == nullptr) return 801;
    int16_t ind1 = 0, ind2 = 0;
    // The fetch goes into copies of the caller's values, which are handed back one by one only
    // after success and only for columns that are not null.
    char s = status;
    var30 ts = tableStatus;
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    kivQryBind(out.da, 0, &s, &ind1);
    kivQryBind(out.da, 1, &ts, &ind2);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return rc;
    char text[] = "SELECT STATUS, TABLESTATUS FROM RURORU.SYSTABLES WHERE CREATOR = ? AND NAME = ?";
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    // 414 is returned without a message, since an unknown table is left for the caller to judge.
    if (rc != 0 && rc != 414) q.dbMsg(function, "N/A", "FETCHONE", info);
    if (rc == 0) {
        if (ind1 >= 0) status = s;
        if (ind2 >= 0) tableStatus = ts;
    }
    return rc;
}
