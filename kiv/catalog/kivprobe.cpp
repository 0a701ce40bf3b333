// kivprobe.cpp - package and server probes, signal acknowledgement.
#include "kivprobe.h"

#include <cstdio>
#include <cstring>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivthread.h"
#include "kivthreadkey.h"
#include "kivtrace.h"
#include "kivutil.h"
#include "ossTime.h"

// Builds short SQL statements and runs them through a statement manager, most of them on the
// connection kivQryConn finds for the calling thread. Names that cannot be parameter markers pass
// through kivQryDelimitName first, while values travel in descriptor areas bound to local buffers.
// Fetched values land in those locals and reach the caller's variables only after the result has
// been judged, so a failed fetch does not hand over half-read data. The package queries leave the
// unit of work open; the architecture-level query and the signal update end theirs with a commit.
int kivQryDelimitName(char* out, size_t size, const char* name, size_t length, const char* function) {
    if (name == nullptr || length == 0 || length > 128) {
        char text[200];
        std::snprintf(text, sizeof text, "%s: a name of %zu characters cannot go into a statement (1 to 128)",
                      function, name == nullptr ? size_t{0} : length);
        ML_MsgToLog(-1, function, 0, text, nullptr, 0);
        return 6005;
    }
    // The position o counts every character the result needs, even those that no longer fit, so
    // one test after the loop detects overflow. The name A"B becomes "A""B", which is 6 characters
    // and needs a size of 7. The longest accepted name, 128 double quotes, needs 2 * 128 + 2 + 1 =
    // 259 bytes, so the 300-byte buffers in this file hold any accepted name.
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 < size) out[o] = c;
        ++o;
    };
    put('"');
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '"') put('"');
        put(name[i]);
    }
    put('"');
    // Equality is also refused, because out[o] must still take the terminator. The partial text is
    // cut to an empty string so that it cannot slip into a statement.
    if (o >= size) {
        if (size > 0) out[0] = 0;
        ML_MsgToLog(-1, function, 0, "name too long for the statement text", nullptr, 0);
        return 6005;
    }
    out[o] = 0;
    return 0;
}

namespace {

// The classification the two package queries share.
int classifyPackageFetch(const char* function, kivQryConn& q, int rc, sqlStmtInfoStruct& info, bool& store) {
    // Cleared before anything else, so that the 414, warning and failure paths all tell the caller
    // to leave its output alone; only return code 0 together with SQL code 0 sets it.
    store = false;
    if (rc == 414) return 414;
    if (rc == 0) {
        if (info.sqlcode == 0) {
            store = true;
        } else {
            q.dbMsg(function, "SYSCAT.PACKAGES", "FETCH", info);
        }
        return 0;
    }
    // A failure without an SQL code has nothing for a database message to show, so it is only
    // traced; the return code still reaches the caller.
    if (info.sqlcode == 0) ML_TrcBackMsg(function, "execFetchOne", rc, nullptr);
    else q.dbMsg(function, "SYSCAT.PACKAGES", "FETCH", info);
    return rc;
}

}  // namespace

int getPkgBoundOptionAsVarchar(const char* column, const char* pkgPrefix, var128& value) {
    static const char* function = "getPkgBoundOptionAsChar";
    char pkg[9];
    // The precisions cap the result at 5 + 3 characters, which with the terminator exactly fills
    // pkg: the prefix "ABCDEFG" gives "ABCDE140" and "AB" gives "AB140".
    std::snprintf(pkg, sizeof pkg, "%.5s%.3s", pkgPrefix != nullptr ? pkgPrefix : "", "140");
    char name[300];
    int rc = kivQryDelimitName(name, sizeof name, column, column ? std::strlen(column) : 0, function);
    if (rc != 0) return rc;
    char text[500];
    std::snprintf(text, sizeof text, "SELECT %s FROM SYSCAT.PACKAGES WHERE PKGNAME = ?", name);
    var128 pkgName{};
    pkgName.length = static_cast<uint16_t>(std::strlen(pkg));
    std::memcpy(pkgName.data, pkg, pkgName.length);
    var128 fetched{};
    // The result column is described with the nullable type 449, so the fetch needs an indicator;
    // a negative value means null and becomes an empty text below.
    int16_t ind = -1;
    snapDA out(1, kivDaCode(449, 128));
    snapDA in(1, kivDaCode(448, 128));
    if (out.da == nullptr || in.da == nullptr) return 801;
    kivQryBind(out.da, 0, &fetched, &ind);
    kivQryBind(in.da, 0, &pkgName);
    if (kivQryDebug()) std::printf("PKGNAME = %.*s\n", static_cast<int>(pkgName.length), pkgName.data);
    kivQryConn q;
    rc = q.find(function);
    if (rc != 0) return rc;
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    bool store = false;
    rc = classifyPackageFetch(function, q, rc, info, store);
    if (store) {
        if (ind < 0) {
            value.length = 0;
        } else {
            // The length comes from the fetched data, so it is capped at the 128 bytes described
            // for the column before it controls the copy.
            value.length = fetched.length > 128 ? 128 : fetched.length;
            std::memcpy(value.data, fetched.data, value.length);
        }
    }
    return rc;
}

int getInsBufVal4Package(sqlStmtHandle*& handle, const char* pkgName, KIVBOOL& insertBuffered) {
    static const char* function = "getInsBufVal4Package";
    kivTrcScope trc(10, 24);
    var128 name{};
    size_t n = pkgName != nullptr ? std::strlen(pkgName) : 0;
    // A longer name is cut to 128 characters rather than refused, and a null name becomes a
    // zero-length value. Because it is bound to a marker and not written into the text, it needs
    // no delimiting.
    name.length = static_cast<uint16_t>(n > 128 ? 128 : n);
    if (name.length) std::memcpy(name.data, pkgName, name.length);
    char buffered = ' ';
    snapDA out(1, kivDaCode(452, 1));
    snapDA in(1, kivDaCode(448, 128));
    if (out.da == nullptr || in.da == nullptr) return trc.result(801);
    kivQryBind(out.da, 0, &buffered);
    kivQryBind(in.da, 0, &name);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne("SELECT INSERT_BUF FROM SYSCAT.PACKAGES WHERE PKGNAME = ?", &handle, info, *out.da,
                             in.da, 3);
    bool store = false;
    rc = classifyPackageFetch(function, q, rc, info, store);
    // Without a stored row insertBuffered keeps the caller's value, so a caller must look at the
    // return code before relying on it.
    if (store) insertBuffered = buffered == 'Y' ? 1 : 0;
    return trc.result(rc);
}

int getParmsArchLevel(char* archLevel, const char* table) {
    static const char* function = "getParmsArchLevel";
    kivTrcScope trc(10, 18);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    char name[300];
    rc = kivQryDelimitName(name, sizeof name, table, table ? std::strlen(table) : 0, function);
    if (rc != 0) return trc.result(rc);
    char schema[300];
    kivQryQuotedSchema(schema, sizeof schema);
    char text[1000];
    std::snprintf(text, sizeof text, "SELECT ARCH_LEVEL FROM \"%s\".%s", schema, name);
    if (kivQryDebug()) std::printf("[%s] %s\n", function, text);
    // Clearing happens after the connection and name checks: a 6005 from either leaves the
    // caller's bytes as they were, while a later failure leaves four zero bytes.
    std::memset(archLevel, 0, 4);
    char level[4] = {0, 0, 0, 0};
    snapDA out(1, kivDaCode(452, 4));
    if (out.da == nullptr) return trc.result(801);
    kivQryBind(out.da, 0, level);
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    rc = q.mgr->execFetchOne(text, &handle, info, *out.da, nullptr, 3);
    // Only a failure that carries an SQL code leaves here, without a commit. A warning with return
    // code 0 goes on and its value is used, unlike in the package queries.
    if (rc != 0 && info.sqlcode != 0) {
        q.dbMsg(function, table, "FETCH", info);
        return trc.result(rc);
    }
    // A nonzero code at this point has SQL code 0. It is traced, archLevel stays zero, and the
    // commit still runs; the code is returned unless the commit fails with one of its own.
    if (rc != 0) ML_TrcBackMsg(function, "execFetchOne", rc, nullptr);
    else std::memcpy(archLevel, level, 4);
    int crc = q.commit();
    if (crc != 0) rc = crc;
    return trc.result(rc);
}

int setXMLParsePreserveWS(sqlStmtMgr* mgr, kivDbRIB& rib) {
    static const char* function = "setXMLParsePreserveWS";
    // This test precedes the check of mgr, so a server that does not need the setting gives 0 even
    // with a null manager.
    if (rib.version < 9 || rib.dbPlatform != 'D') return 0;
    if (mgr == nullptr) {
        ML_TrcBackMsg(function, "pvnDbConn::getSqlStmtMgr", 602, nullptr);
        return 602;
    }
    sqlStmtHandle* handle = nullptr;
    sqlStmtInfoStruct info;
    info.reset();
    int rc = mgr->execDDL("SET CURRENT IMPLICIT XMLPARSE OPTION = 'PRESERVE WHITESPACE'", &handle, info, 3);
    // The message depends on the SQL code and not on rc: a warning is logged although 0 is
    // returned, and a failure without an SQL code is returned without a message here.
    if (info.sqlcode != 0) {
        char text[129];
        std::snprintf(text, sizeof text,
                      "Statement \"SET XMLPARSE OPTION = 'PRESERVE WHITESPACE'\" failed with SQLCODE %d.",
                      static_cast<int>(info.sqlcode));
        ML_MsgToLog(-1, function, 0, text, nullptr, 0);
    }
    return rc;
}

int commitSignal(const sigRecvd* signal, const var128& signalTable, const char* state) {
    static const char* function = "commitSignal";
    kivTrcScope trc(10, 16);
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    const char letter = q.letter();
    const bool otherVendor = kivQryIsOtherVendor(q.dbc);
    if (!otherVendor && letter != 'D' && letter != 'Z') {
        char text[120];
        std::snprintf(text, sizeof text, "no signal statement for a server of letter '%c'", letter ? letter : ' ');
        ML_MsgToLog(-1, function, 0, text, nullptr, 0);
        return trc.result(6005);
    }
    char name[300];
    // An oversized length becomes 129, which kivQryDelimitName refuses before it reads a
    // character, so the name's buffer is not overrun.
    size_t n = signalTable.length > 128 ? 129 : signalTable.length;
    rc = kivQryDelimitName(name, sizeof name, signalTable.data, n, function);
    if (rc != 0) return trc.result(rc);
    char schema[300];
    kivQryQuotedSchema(schema, sizeof schema);
    char text[1000];
    // This form compares signal_time cut to whole seconds, so several rows can share one value.
    // ROWNUM < 2 limits the update to one of them, and the state test passes over rows that
    // already have the new state. It has four markers, so the descriptor below must have four
    // entries in the same order.
    if (otherVendor)
        std::snprintf(text, sizeof text,
                      "UPDATE \"%s\".%s  SET SIGNAL_STATE = :1, SIGNAL_LSN = :2  WHERE "
                      "to_timestamp(to_char(signal_time, 'YYYY-MM-DD-hh24.mi.ss'),  'YYYY-MM-DD-hh24.mi.ss.ff6') = "
                      ":3   AND ROWNUM < 2   AND SIGNAL_STATE <> :4",
                      schema, name);
    else
        std::snprintf(text, sizeof text,
                      "UPDATE \"%s\".%s SET SIGNAL_STATE = ?, SIGNAL_LSN = ? WHERE SIGNAL_TIME = ?", schema, name);
    kivQryTraceText(10, 16, kQryTrcDetailed, "SQL statement", text);
    char st = state != nullptr ? state[0] : ' ';
    char st2 = st;
    // The signal is const but a descriptor entry takes a writable pointer, so the values are
    // copied. The copies live outside the retry loop and serve every attempt.
    snapLSN lsn = signal->signalLsn;
    char when[26];
    std::memcpy(when, signal->signalTime, sizeof when);
    snapDA in;
    if (otherVendor)
        in.initialize(4, kivDaCode(452, 1), kivDaCode(452, 10), kivDaCode(392, 26), kivDaCode(452, 1));
    else
        in.initialize(3, kivDaCode(452, 1), kivDaCode(452, 10), kivDaCode(392, 26));
    if (in.da == nullptr) return trc.result(801);
    kivQryBind(in.da, 0, &st);
    kivQryBind(in.da, 1, lsn.bytes);
    kivQryBind(in.da, 2, when);
    if (otherVendor) kivQryBind(in.da, 3, &st2);
    // The LSN travels as binary data, without code-page conversion.
    in.da->sqldaid[5] = '+';
    // Together with the '+' flag, a name length of 8 with zero bytes marks this one entry,
    // SIGNAL_LSN, as bit data.
    in.da->sqlvar[1].sqlname.length = 8;
    std::memset(in.da->sqlvar[1].sqlname.data, 0, 8);
    int retries = 0;
    for (;;) {
        // Each attempt starts with a null handle, so nothing from an attempt that was rolled back
        // is carried into the next.
        sqlStmtHandle* handle = nullptr;
        sqlStmtInfoStruct info;
        info.reset();
        rc = q.mgr->execDML(text, &handle, info, in.da, 3);
        if (rc == 0 || rc == 414) {
            rc = 0;
            break;
        }
        // Ten retries follow the first attempt: retries goes from 0 to 10 with about 20 seconds of
        // sleep in total, and the eleventh 915 ends the loop without another rollback.
        if (rc == 915) {
            if (retries >= 10) {
                ML_MsgToLog(542, function, 1, nullptr, nullptr, 0);
                return trc.result(915);
            }
            ML_MsgToLog(-1, function, 0, "deadlock during EXECUTE", nullptr, 0);
            ++retries;
            // The rollback releases the locks held so far, but it also discards whatever the
            // caller had left uncommitted on this connection.
            kivQryRollback(q.conn, q.dbc);
            // A thread without a kivThread record cannot show a resting state, so it just sleeps
            // for the same time.
            kivThread* self = findThread();
            if (self != nullptr) self->restFor(2001);
            else ossSleep(2001);
            continue;
        }
        char context[130];
        kivQryText(context, sizeof context, signalTable);
        q.dbMsg(function, context, "UPDATE", info);
        return trc.result(rc == 928 ? 928 : 902);
    }
    // Reached also when no row matched, so the unit of work is closed in that case too.
    int crc = q.commit();
    if (crc != 0) rc = crc;
    return trc.result(rc);
}
