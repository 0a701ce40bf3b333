// kivversion.cpp - version control tables and partition-history pruning.
#include "kivversion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtabid.h"
#include "kivutil.h"

namespace {

constexpr const char* kTabVersion = "HOZBRAX_TABVERSION";
constexpr const char* kColVersion = "HOZBRAX_COLVERSION";
constexpr const char* kPartHist = "HOZBRAX_PART_HIST";
constexpr int kTextSize = 1000;

// A text naming the control tables: each "%T" is replaced by the schema as
// a delimited identifier, the table names follow in order.  False (after
// message 8999) when the text does not fit.
bool ctlText(char* out, const char* function, const char* format, const char* t1,
             const char* t2 = nullptr) {
    // The format must hold one pair of %s for the schema and a table, or two pairs when t2 is
    // given, and it supplies the double quotes around the schema itself. With schema ABC, the pair
    // "%s".%s and kTabVersion become "ABC".HOZBRAX_TABVERSION. The out buffer must have kTextSize
    // bytes.
    char schema[600];
    kivQryQuotedSchema(schema, sizeof schema);
    int n = t2 ? std::snprintf(out, kTextSize, format, schema, t1, schema, t2)
               : std::snprintf(out, kTextSize, format, schema, t1);
    // snprintf returns the length it wanted to write without the terminator, so 999 characters
    // still fit and 1000 are refused. A cut statement is never passed on.
    if (n < 0 || n >= kTextSize) {
        ML_MsgToLog(-1, function, 0, "statement text too long for the control-table schema", nullptr, 0);
        return false;
    }
    return true;
}

// The failure rule of the inserts and deletes: 8016 for 915, else the
// database message; the SQLCA to standard error; mapped results other than
// 915 and 928 become 902.
int failed(kivQryConn& c, const char* function, const char* table, const char* op, int rc,
           sqlStmtInfoStruct& info, bool mapped) {
    // Must be called before info is reset or reused, because the message and the printed SQLCA
    // both come from the failed statement.
    if (rc == 915) ML_MsgToLog(8016, function, 0, nullptr, nullptr, 0);
    else c.dbMsg(function, table, op, info);
    prn_sql_err(&info.sqlca);
    // 915 and 928 pass through unmapped, so the caller can still tell a deadlock or timeout and a
    // lost connection from other failures. Unmapped calls return the statement manager's code as
    // it is.
    if (mapped && rc != 915 && rc != 928) return 902;
    return rc;
}

}  // namespace

int insertIntoVersionTable(const snapLSN& lsn, const baseTable& table, int commit) {
    static const char* function = "insertIntoVersionTable";
    // The two statements keep separate handles that last across calls, since each handle belongs
    // to one statement text.
    static sqlStmtHandle* tabHandle = nullptr;
    static sqlStmtHandle* colHandle = nullptr;
    if (int lrc = kivQryCheckLengths(function, &table.sourceOwner, &table.sourceName)) return lrc;
    // All column names are checked before the first insert, so a bad name in a late column cannot
    // leave a version row with only part of its columns.
    if (table.columns != nullptr)
        for (int p = 0; p < table.columns->numCols; ++p)
            if (int lrc = kivQryCheckLengths(function, &table.columns->cols[p].name)) return lrc;
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    // A table without a column description cannot be recorded, as the version number itself comes
    // from it. The name check and the connection come first, so their codes take precedence.
    if (table.columns == nullptr) return 6005;
    snapLSN l = lsn;
    // The ids are unsigned but are stored in signed two-byte columns with the same bits: 40000 is
    // stored as -25536. descFromVersionTable casts back to unsigned when it reads them.
    int16_t id1 = static_cast<int16_t>(table.tableId.tableid1);
    int16_t id2 = static_cast<int16_t>(table.tableId.tableid2);
    int32_t version = table.columns->version;
    var128 owner = table.sourceOwner, name = table.sourceName;
    char text[kTextSize];
    if (!ctlText(text, function,
                 "INSERT INTO \"%s\".%s(LSN, TABLEID1, TABLEID2, VERSION, SOURCE_OWNER, SOURCE_NAME) "
                 "VALUES(?, ?, ?, ?, ?, ?)",
                 kTabVersion))
        return 6005;
    snapDA tab(6, kivDaCode(452, 10), kivDaCode(500, 2), kivDaCode(500, 2), kivDaCode(496, 4),
               kivDaCode(448, 128), kivDaCode(448, 128));
    if (tab.da == nullptr) return 801;
    // The order follows the column list in the statement and the type codes of the area; all three
    // must be changed together.
    void* tv[] = {&l, &id1, &id2, &version, &owner, &name};
    for (int i = 0; i < 6; ++i) kivQryBind(tab.da, i, tv[i]);
    sqlStmtInfoStruct info;
    info.reset();
    // The version row goes in before the column rows. They share its LSN and both ids, and that is
    // the key by which descFromVersionTable finds them again.
    rc = c.mgr->execDML(text, &tabHandle, info, tab.da, 3);
    if (rc != 0) return failed(c, function, kTabVersion, "INSERT", rc, info, true);

    if (!ctlText(text, function,
                 "INSERT INTO \"%s\".%s(LSN, TABLEID1, TABLEID2, POSITION, NAME, TYPE, LENGTH, NULLS, "
                 "DEFAULT, CODEPAGE, SCALE) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 kColVersion))
        return 6005;
    snapDA col(11, kivDaCode(452, 10), kivDaCode(500, 2), kivDaCode(500, 2), kivDaCode(500, 2),
               kivDaCode(448, 128), kivDaCode(500, 2), kivDaCode(496, 4), kivDaCode(452, 1),
               kivDaCode(448, 1536), kivDaCode(496, 4), kivDaCode(496, 4));
    if (col.da == nullptr) return 801;
    int16_t position = 0, type = 0;
    int32_t length = 0, codepage = 0, scale = 0;
    var128 colName{};
    char nulls = 'N';
    // Laid out as a two-byte length followed by the data. The loop never fills it, so each column
    // row gets a DEFAULT of length 0.
    struct {
        uint16_t length;
        char data[1536];
    } deflt{};
    void* cv[] = {&l, &id1, &id2, &position, &colName, &type, &length, &nulls, &deflt, &codepage, &scale};
    // Bound once by address: the loop only assigns new values to these variables, and each
    // execution picks up the current ones.
    for (int i = 0; i < 11; ++i) kivQryBind(col.da, i, cv[i]);
    for (int p = 0; p < table.columns->numCols; ++p) {
        const decodeBaseCol& e = table.columns->cols[p];
        // Positions count from 0 without gaps; descFromVersionTable takes the highest one plus 1
        // as the number of columns.
        position = static_cast<int16_t>(p);
        colName = e.name;
        // The low bit of sqltype marks a nullable column and is stored apart, in NULLS. A sqltype
        // of 497 is written as TYPE 496 with 'Y', and 496 as TYPE 496 with 'N'.
        type = static_cast<int16_t>(e.sqltype & ~1);
        length = e.length;
        nulls = (e.sqltype & 1) ? 'Y' : 'N';
        codepage = e.codepage;
        scale = e.scale;
        info.reset();
        rc = c.mgr->execDML(text, &colHandle, info, col.da, 3);
        // No rollback happens here: the version row and the earlier column rows are left in the
        // unit of work for the caller to deal with.
        if (rc != 0) return failed(c, function, kColVersion, "INSERT", rc, info, true);
    }
    // With commit 0 the rows stay in the caller's open unit of work, so they can be committed
    // together with other changes.
    return commit ? c.commit() : 0;
}

namespace {

// The two deletes of one table's rows (one: of that version only).
int deleteVersions(const char* function, const var128& owner, const var128& name, bool one,
                   int version, sqlStmtHandle** colHandle, sqlStmtHandle** tabHandle) {
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    var128 o = owner, n = name;
    int32_t v = version;
    snapDA in;
    // The third variable exists only for the single-version texts, whose marker count has to match
    // the area.
    if (one) in.initialize(3, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(496, 4));
    else in.initialize(2, kivDaCode(448, 128), kivDaCode(448, 128));
    if (in.da == nullptr) return 801;
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    if (one) kivQryBind(in.da, 2, &v);
    char text[kTextSize];
    // The column rows carry no table name, so they are found through the version table and must be
    // deleted first; once the version rows were gone, the subselect would find no keys. The
    // single-version form also matches the LSN, since a table's versions can share the same ids.
    if (!ctlText(text, function,
                 one ? "DELETE FROM \"%s\".%s A WHERE (A.TABLEID1, A.TABLEID2, A.LSN) IN (SELECT "
                       "B.TABLEID1, B.TABLEID2, B.LSN FROM \"%s\".%s B WHERE B.SOURCE_OWNER = ? AND "
                       "B.SOURCE_NAME = ? AND B.VERSION = ?)"
                     : "DELETE FROM \"%s\".%s A WHERE (A.TABLEID1, A.TABLEID2) IN (SELECT B.TABLEID1, "
                       "B.TABLEID2 FROM \"%s\".%s B WHERE B.SOURCE_OWNER = ? AND B.SOURCE_NAME = ?)",
                 kColVersion, kTabVersion))
        return 6005;
    sqlStmtInfoStruct info;
    info.reset();
    rc = c.mgr->execDML(text, colHandle, info, in.da, 3);
    // 414 means there were no column rows to delete; the version rows still have to go, so the
    // function carries on.
    if (rc != 0 && rc != 414) return failed(c, function, kColVersion, "DELETE", rc, info, true);
    if (!ctlText(text, function,
                 one ? "DELETE FROM \"%s\".%s WHERE SOURCE_OWNER = ? AND SOURCE_NAME = ? AND VERSION = ?"
                     : "DELETE FROM \"%s\".%s WHERE SOURCE_OWNER = ? AND SOURCE_NAME = ?",
                 kTabVersion))
        return 6005;
    info.reset();
    // The same input area serves again, because this text has its markers in the same order:
    // owner, name and, for one version, the version.
    rc = c.mgr->execDML(text, tabHandle, info, in.da, 3);
    // Nothing to delete counts as success, so removing an unknown table or version returns 0.
    if (rc == 414) return 0;
    // Only the single-version delete maps the second statement's failure.
    if (rc != 0) return failed(c, function, kTabVersion, "DELETE", rc, info, one);
    return 0;
}

}  // namespace

int deleteTableFromVersionTable(const var128& owner, const var128& name) {
    static sqlStmtHandle* colHandle = nullptr;
    static sqlStmtHandle* tabHandle = nullptr;
    return deleteVersions("deleteTableFromVersionTable", owner, name, false, 0, &colHandle, &tabHandle);
}

int deleteVersionFromVersionTable(const baseTable& table, int version) {
    static sqlStmtHandle* colHandle = nullptr;
    static sqlStmtHandle* tabHandle = nullptr;
    return deleteVersions("deleteVersionFromVersionTable", table.sourceOwner, table.sourceName,
                          true, version, &colHandle, &tabHandle);
}

int getVersionLSN(const var128& owner, const var128& name, int version, snapLSN& lsn) {
    static const char* function = "getVersionLSN";
    static sqlStmtHandle* handle = nullptr;
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    var128 o = owner, n = name;
    int32_t v = version;
    snapDA in(3, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(496, 4));
    // The result is declared nullable and has an indicator, since MAX over no rows still returns
    // one row, holding a null.
    snapDA out(1, kivDaCode(453, 10));
    if (in.da == nullptr || out.da == nullptr) return 801;
    snapLSN l{};
    int16_t ind = 0;
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    kivQryBind(in.da, 2, &v);
    kivQryBind(out.da, 0, &l, &ind);
    char text[kTextSize];
    if (!ctlText(text, function,
                 "SELECT MAX(LSN) FROM \"%s\".%s WHERE SOURCE_OWNER = ? AND SOURCE_NAME = ? AND VERSION = ?",
                 kTabVersion))
        return 6005;
    sqlStmtInfoStruct info;
    info.reset();
    rc = c.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    if (rc != 0) {
        c.dbMsg(function, kTabVersion, "FETCH", info);
        return rc;
    }
    // The null maximum is how a missing version shows itself; it becomes 431, and the caller's lsn
    // is left alone.
    if (ind < 0) return 431;
    lsn = l;
    return 0;
}

int getVersionAndVersionLSN(const var128& owner, const var128& name, int& version, snapLSN& lsn) {
    static const char* function = "getVersionAndVersionLSN";
    static sqlStmtHandle* handle = nullptr;
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    var128 o = owner, n = name;
    snapDA in(4, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA out(2, kivDaCode(496, 4), kivDaCode(452, 10));
    if (in.da == nullptr || out.da == nullptr) return 801;
    int32_t v = 0;
    snapLSN l{};
    kivQryBind(in.da, 0, &o);
    kivQryBind(in.da, 1, &n);
    // Owner and name are bound twice, once for the subselect and once for the outer query. Without
    // the outer pair, another table's row with the same LSN could be picked.
    kivQryBind(in.da, 2, &o);
    kivQryBind(in.da, 3, &n);
    kivQryBind(out.da, 0, &v);
    kivQryBind(out.da, 1, &l);
    char text[kTextSize];
    // The newest version is the one with the highest LSN, not the highest number. If version 1 has
    // LSN 10 and version 2 has LSN 20, the result is version 2 with LSN 20.
    if (!ctlText(text, function,
                 "SELECT A.VERSION, A.LSN FROM \"%s\".%s A WHERE A.LSN = (SELECT MAX(B.LSN) FROM "
                 "\"%s\".%s B WHERE B.SOURCE_OWNER = ? AND B.SOURCE_NAME = ?) AND A.SOURCE_OWNER = ? "
                 "AND A.SOURCE_NAME = ?",
                 kTabVersion, kTabVersion))
        return 6005;
    sqlStmtInfoStruct info;
    info.reset();
    rc = c.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    // Here an unknown table gives no row at all, unlike the bare MAX in getVersionLSN, so 414 is
    // turned into the same 431.
    if (rc == 414) return 431;
    if (rc != 0) {
        c.dbMsg(function, kTabVersion, "FETCH", info);
        return rc;
    }
    version = v;
    lsn = l;
    return 0;
}

int descFromVersionTable(const var128& owner, const var128& name, int version, int& versionOut,
                         tableID& id, decodeBase** out) {
    static const char* function = "descFromVersionTable";
    if (int lrc = kivQryCheckLengths(function, &owner, &name)) return lrc;
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    int32_t v = version;
    snapLSN lsn{};
    // -1 asks for the newest version, and v then takes its number. For a given version, v keeps
    // the requested one and only the LSN is looked up.
    rc = version == -1 ? getVersionAndVersionLSN(owner, name, v, lsn)
                       : getVersionLSN(owner, name, version, lsn);
    if (rc != 0) return rc;

    // The table's identity for that version.
    var128 o = owner, n = name;
    snapDA in(4, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(496, 4), kivDaCode(452, 10));
    snapDA ids(2, kivDaCode(500, 2), kivDaCode(500, 2));
    if (in.da == nullptr || ids.da == nullptr) return 801;
    int16_t id1 = 0, id2 = 0;
    // v and lsn were settled by the lookup above, so this query hits exactly the version row that
    // was chosen.
    void* iv[] = {&o, &n, &v, &lsn};
    for (int i = 0; i < 4; ++i) kivQryBind(in.da, i, iv[i]);
    kivQryBind(ids.da, 0, &id1);
    kivQryBind(ids.da, 1, &id2);
    char text[kTextSize];
    if (!ctlText(text, function,
                 "SELECT TABLEID1, TABLEID2 FROM \"%s\".%s WHERE SOURCE_OWNER = ? AND SOURCE_NAME = ? "
                 "AND VERSION = ? AND LSN = ? ",
                 kTabVersion))
        return 6005;
    sqlStmtInfoStruct info;
    info.reset();
    sqlStmtHandle* idHandle = nullptr;
    rc = c.mgr->execFetchOne(text, &idHandle, info, *ids.da, in.da, 3);
    if (rc != 0) {
        c.dbMsg(function, kTabVersion, "FETCH", info);
        return rc;
    }

    // The column rows, highest position first.
    snapDA keys(3, kivDaCode(452, 10), kivDaCode(500, 2), kivDaCode(500, 2));
    snapDA row(8, kivDaCode(500, 2), kivDaCode(448, 128), kivDaCode(500, 2), kivDaCode(496, 4),
               kivDaCode(452, 1), kivDaCode(448, 1536), kivDaCode(497, 4), kivDaCode(497, 4));
    snapDA upd(6, kivDaCode(496, 4), kivDaCode(496, 4), kivDaCode(452, 10), kivDaCode(500, 2),
               kivDaCode(500, 2), kivDaCode(500, 2));
    if (keys.da == nullptr || row.da == nullptr || upd.da == nullptr) return 801;
    int16_t position = 0, type = 0, scaleInd = 0, cpInd = 0;
    var128 colName{};
    int32_t length = 0, scale = 0, codepage = 0;
    char nulls = 'N';
    struct {
        uint16_t length;
        char data[1536];
    } deflt{};
    // lsn, id1 and id2 already hold the version row's key. The ids keep their signed form, which
    // is the form insertIntoVersionTable stored.
    kivQryBind(keys.da, 0, &lsn);
    kivQryBind(keys.da, 1, &id1);
    kivQryBind(keys.da, 2, &id2);
    void* rv[] = {&position, &colName, &type, &length, &nulls, &deflt, &scale, &codepage};
    // Only SCALE and CODEPAGE are read with indicators; a null in either one triggers the repair
    // in the loop.
    for (int i = 0; i < 8; ++i)
        kivQryBind(row.da, i, rv[i], i == 6 ? &scaleInd : i == 7 ? &cpInd : nullptr);
    // The update shares its variables with the fetched row, so a repaired scale and codepage are
    // written back to the position just read without any copying.
    void* uv[] = {&scale, &codepage, &lsn, &id1, &id2, &position};
    for (int i = 0; i < 6; ++i) kivQryBind(upd.da, i, uv[i]);
    if (!ctlText(text, function,
                 "SELECT POSITION, NAME, TYPE, LENGTH, NULLS, DEFAULT, SCALE, CODEPAGE FROM \"%s\".%s "
                 "WHERE LSN = ? AND TABLEID1 = ? AND TABLEID2 = ? ORDER BY POSITION DESC",
                 kColVersion))
        return 6005;
    char updText[kTextSize];
    if (!ctlText(updText, function,
                 "UPDATE \"%s\".%s SET SCALE = ?, CODEPAGE = ? WHERE LSN = ? AND TABLEID1 = ? AND "
                 "TABLEID2 = ? AND POSITION = ?",
                 kColVersion))
        return 6005;

    sqlStmtHandle* cursor = nullptr;
    decodeBase* desc = nullptr;
    decodeBase* live = nullptr;
    // Remembers that the live description was requested, so several rows with nulls cost a single
    // descTable call.
    bool liveRead = false;
    bool open = false;
    // Set when a statement in the loop failed, in which case info describes the error. Failures
    // such as 801 or 602 leave it false and get no database message.
    bool dbFailure = false;
    for (;;) {
        info.reset();
        rc = c.mgr->execFetch(text, &cursor, info, *row.da, keys.da, 0, 3);
        if (rc != 0) {
            dbFailure = rc != 414;
            break;
        }
        open = true;
        if (desc == nullptr) {
            // Rows come highest position first, so the first one gives the size: position 4 means
            // 5 columns. With ascending order, the description would be allocated too small.
            desc = kivNewDecodeBase(position + 1, function);
            if (desc == nullptr) {
                rc = 801;
                break;
            }
        }
        // Rows outside the allocated range are skipped, so a negative position cannot write in
        // front of the column array.
        if (position < 0 || position >= desc->numCols) continue;
        if (scaleInd < 0 || cpInd < 0) {
            if (!liveRead) {
                liveRead = true;
                rc = descTable(&o, &n, &live, 42);
                if (rc != 0) {
                    ML_TrcBackMsg(function, "descWubTable", rc, nullptr);
                    break;
                }
            }
            // The live table may have fewer columns than the stored version, for example 3 now
            // while the row is for position 3; there is then nothing to take the values from.
            if (live == nullptr || position >= live->numCols) {
                // No live description of this column to repair the row from.
                rc = 602;
                ML_TrcBackMsg(function, "descWubTable", rc, nullptr);
                break;
            }
            const decodeBaseCol& lc = live->cols[position];
            // Both values are replaced even when just one was null. The scale is taken over for
            // type 484 only and is 0 for other types.
            codepage = lc.codepage;
            scale = type == 484 ? lc.scale : 0;
            if (kivQryDebug()) {
                std::printf("%.*s: colversion codepage/scale are null\n", colName.length, colName.data);
                std::printf("  col_type:%d, descCodepage:%d, descLength:%d, descScale:%d\n", type,
                            lc.codepage, lc.length, lc.scale);
            }
            sqlStmtHandle* updHandle = nullptr;
            info.reset();
            // Saves the repaired values in the column table, so that once they are committed a
            // later read of this version needs no live description.
            rc = c.mgr->execDML(updText, &updHandle, info, upd.da, 3);
            if (rc != 0) {
                dbFailure = true;
                break;
            }
        }
        decodeBaseCol& e = desc->cols[position];
        // Undoes the split made on insert: TYPE 496 with NULLS 'Y' becomes 497 again.
        e.sqltype = type + (nulls == 'Y' ? 1 : 0);
        e.length = length;
        e.scale = static_cast<int16_t>(scale);
        e.codepage = codepage;
        e.name = colName;
    }
    // Releases the live description on each way out of the loop; a null pointer is harmless to
    // std::free.
    std::free(live);
    if (rc == 414) {
        // The version row exists but has no column rows, which is reported like a missing version.
        if (desc == nullptr) return 431;
        // The outputs are written only from here on, so a failed call leaves versionOut, id and
        // *out untouched. The description then belongs to the caller.
        versionOut = v;
        id.tableid1 = static_cast<uint16_t>(id1);
        id.tableid2 = static_cast<uint16_t>(id2);
        // Cleared before hashing so that the key comes from the two ids.
        id.objectId = 0;
        kivSetTableHash(id);
        *out = desc;
        return 0;
    }
    if (dbFailure) c.dbMsg(function, kColVersion, "FETCH", info);
    // An early exit after at least one row leaves the cursor unfinished, so it is cancelled here
    // before the partial description is freed.
    if (open && cursor != nullptr) {
        c.cancel(&cursor);
    }
    std::free(desc);
    return rc;
}

int prunePartHistTable(KIVBOOL verbose) {
    static const char* function = "prunePartHistTable";
    // Host variables of the group rows, also the delete cursor's input.
    static struct {
        uint16_t length;
        char data[10];
    } maxLsn;
    // These variables are static because the areas built on the first call keep their addresses
    // for all later calls.
    static var128 schema, table;
    static snapDA* groupDA = nullptr;
    static snapDA* deleteOut = nullptr;
    static char unusedTs[27];
    static sqlStmtHandle* groupHandle = nullptr;
    static sqlStmtHandle* deleteHandle = nullptr;
    if (groupDA == nullptr) {
        groupDA = new snapDA(3, kivDaCode(448, 10), kivDaCode(448, 128), kivDaCode(448, 128));
        deleteOut = new snapDA(1, kivDaCode(392, 26));
        if (groupDA->da == nullptr || deleteOut->da == nullptr) {
            // Both areas are dropped and the pointers reset, so the next call tries again instead
            // of using a half-built pair.
            delete groupDA;
            delete deleteOut;
            groupDA = deleteOut = nullptr;
            return 801;
        }
        // One area plays two parts: it receives a group row and is then the input of the delete.
        // The select list (LSN, schema, table) must therefore keep the order of the markers in the
        // delete text.
        kivQryBind(groupDA->da, 0, &maxLsn);
        kivQryBind(groupDA->da, 1, &schema);
        kivQryBind(groupDA->da, 2, &table);
        kivQryBind(deleteOut->da, 0, unusedTs);
    }
    kivQryConn c;
    int rc = c.find(function);
    if (rc != 0) return rc;
    // A number of minutes; without parameters it is 0, and rows written before the current moment
    // count as expired.
    const int retention = pKivParm ? pKivParm->getInt(25) : 0;
    char groupText[kTextSize], deleteText[kTextSize], tableName[260];
    char q[600];
    kivQryQuotedSchema(q, sizeof q);
    // Finds the highest expired LSN of each table. The delete removes only rows below it, so that
    // row itself stays. With expired LSNs 10, 20 and 30 and a recent 40, the maximum is 30: 10 and
    // 20 go, 30 and 40 remain.
    int n1 = std::snprintf(groupText, sizeof groupText,
                           "SELECT MAX(LSN), TABSCHEMA, TABNAME FROM \"%s\".%s WHERE HISTORY_TIME < "
                           "(CURRENT TIMESTAMP - %d MINUTES) GROUP BY TABSCHEMA, TABNAME",
                           q, kPartHist, retention);
    int n2 = std::snprintf(deleteText, sizeof deleteText,
                           "SELECT LSN FROM \"%s\".%s WHERE LSN < ? AND TABSCHEMA = ? AND TABNAME = ? "
                           "FOR UPDATE",
                           q, kPartHist);
    // The schema is cut to 200 characters, so the name takes at most 220 and fits the buffer; it
    // also appears in messages 566 and 567.
    std::snprintf(tableName, sizeof tableName, "\"%.200s\".%s", q, kPartHist);
    if (n1 >= kTextSize || n2 >= kTextSize) return 6005;
    sqlStmtInfoStruct info;
    for (;;) {
        info.reset();
        rc = c.mgr->execFetch(groupText, &groupHandle, info, *groupDA->da, nullptr, 1, 3);
        if (rc != 0) break;
        // The delete gets its own result structure; its sqlcode and row count feed the messages
        // below, apart from the state of the group cursor.
        sqlStmtInfoStruct del;
        del.reset();
        int drc = c.mgr->execDeleteWithCursor(deleteText, &deleteHandle, del, *deleteOut->da,
                                              groupDA->da, tableName, 500, 3);
        if (drc != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "%d", del.sqlcode);
            ML_MsgToLog(566, function, 1, nullptr, nullptr, 2, tableName, code);
            // A failed delete ends the whole run: the work is rolled back, the group cursor is
            // closed and the remaining tables wait for the next call.
            kivQryRollback(c.conn, c.dbc);
            c.cancel(&groupHandle);
            return drc;
        }
        if (del.rowCount > 0) {
            char count[16];
            std::snprintf(count, sizeof count, "%u", static_cast<unsigned>(del.rowCount));
            // Verbose or debug runs report through ML_MsgToLog; otherwise the same message 567
            // goes to pML, if there is one. Groups with no deleted rows report nothing.
            if (verbose || kivQryDebug()) ML_MsgToLog(567, function, 1, nullptr, nullptr, 2, count, tableName);
            else if (pML != nullptr)
                pML->putKivMsg(567, MD_DBTABLE, function, " ", count, tableName, " ", " ", " ", " ",
                               " ", " ", " ", nullptr);
        }
    }
    // The groups are used up, which is the normal end, also when no row had expired.
    if (rc == 414) return 0;
    // 915 is returned without a database message, but the cursor is cancelled for that code too.
    if (rc != 915) c.dbMsg(function, kPartHist, "FETCH", info);
    c.cancel(&groupHandle);
    return rc;
}
