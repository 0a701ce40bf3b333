// kivstoredparm.cpp - stored program parameters.
#include "kivstoredparm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivtrace.h"
#include "kivutil.h"

namespace {

// Loads a program's stored parameters from its one table row into pKivParm. Each reader records
// the table name for messages, finds the connection, counts the rows to refuse duplicates, fetches
// the row into slots and stores the columns that are not null, then commits. A ColDef table drives
// the last steps: its Conv picks the SQLDA code, the slot member bound and the setter called.
// Statement handles are static and outlive the call, as do the texts of the capture reader and the
// column probe.
enum class Conv { integer, smallint, flag, text, path, keyword, server };

// Columns are matched to the SELECT list by position, not by name, so a reader's table and its
// statement must keep the same order. The index is the parameter number in the running program's
// own table: AUTOPRUNE is 17 for the monitor but 36 for capture.
struct ColDef {
    const char* name;
    Conv conv;
    int index;
};

// One fetched column with its null indicator.
struct Slot {
    // 0 means a value is present; bindSlot presets -1, so a slot that no fetch filled counts as
    // null.
    int16_t ind;
    int32_t i;
    int16_t s;
    char c;
    // Shared by text, path and keyword: a 16-bit length, then room for the longest of them, the
    // 1040 characters of a path.
    struct {
        uint16_t length;
        char data[1040];
    } v;
    // 18 fixed characters plus one byte for the terminator that storeOne adds.
    char srv[19];
};

// The odd SQLDA types are the nullable forms, which is why each slot is bound with an indicator.
// The length is the most the database may write, so it must not exceed the slot member chosen in
// bindSlot: text gives 449 << 16 | 128.
unsigned codeOf(Conv c, const char* name) {
    switch (c) {
    case Conv::integer: return kivDaCode(497, 4);
    case Conv::smallint: return kivDaCode(501, 2);
    case Conv::flag: return kivDaCode(453, 1);
    case Conv::text: return kivDaCode(449, 128);
    case Conv::path: return kivDaCode(449, 1040);
    case Conv::keyword: return kivDaCode(449, 10);
    case Conv::server: return kivDaCode(453, 18);
    }
    (void)name;
    return 0;
}

void bindSlot(sqlda* da, int i, Conv c, Slot& s) {
    void* p = nullptr;
    switch (c) {
    case Conv::integer: p = &s.i; break;
    case Conv::smallint: p = &s.s; break;
    case Conv::flag: p = &s.c; break;
    case Conv::text:
    case Conv::path:
    case Conv::keyword: p = &s.v; break;
    case Conv::server: p = s.srv; break;
    }
    // Must come before the fetch: after a "no row" result the readers still call storeAll and
    // count on these indicators to make it store nothing.
    s.ind = -1;
    kivQryBind(da, i, p, &s.ind);
}

// Builds an output SQLDA of n columns.
void makeOut(snapDA& out, const ColDef* cols, int n, Slot* slots) {
    // Codes past n stay 0. n may be at most 17, the size of this array and of the callers' slot
    // arrays.
    unsigned c[17] = {};
    for (int i = 0; i < n && i < 17; ++i) c[i] = codeOf(cols[i].conv, cols[i].name);
    out.initialize(static_cast<unsigned>(n), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                   c[11], c[12], c[13], c[14], c[15], c[16]);
    // Failure is reported only by the null da, which callers test and turn into 801.
    if (out.da == nullptr) return;
    for (int i = 0; i < n; ++i) bindSlot(out.da, i, cols[i].conv, slots[i]);
}

// Stores one present column; 0 or the code that ends the reader (after
// its message).
int storeOne(const char* function, const ColDef& col, Slot& s, const char* const* words) {
    // A null column leaves its parameter at the value it already had.
    if (s.ind != 0) return 0;
    int rc = 0;
    std::string text;
    switch (col.conv) {
    case Conv::integer: rc = pKivParm->setParm(col.index, static_cast<int>(s.i), PO_TABLE); break;
    case Conv::smallint: rc = pKivParm->setParm(col.index, static_cast<int>(s.s), PO_TABLE); break;
    case Conv::flag: rc = pKivParm->setBool(col.index, s.c, PO_TABLE); break;
    case Conv::text:
        // The length is capped at the declared column size before it is used to read the buffer;
        // path and keyword do the same with their own sizes.
        text.assign(s.v.data, s.v.length > 128 ? 128 : s.v.length);
        rc = pKivParm->setParm(col.index, text.c_str(), PO_TABLE);
        break;
    case Conv::path:
        // With the closing slash, "/a/b" is stored as "/a/b/", while "/a/b/" stays as it is.
        text.assign(s.v.data, s.v.length > 1040 ? 1040 : s.v.length);
        // An empty path stays empty (never the root folder).
        if (!text.empty() && text.back() != '/') text += '/';
        rc = pKivParm->setParm(col.index, text.c_str(), PO_TABLE);
        break;
    case Conv::keyword: {
        text.assign(s.v.data, s.v.length > 10 ? 10 : s.v.length);
        // toupper is undefined for negative values, hence the cast to unsigned char. Folding lets
        // "disk" match "DISK"; blanks are not trimmed, so "DISK " is refused.
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        bool allowed = false;
        // The list ends with a null pointer. Without a list no keyword is accepted, so a reader
        // with a keyword column must pass one.
        for (const char* const* w = words; w != nullptr && *w != nullptr; ++w) allowed |= text == *w;
        if (!allowed) {
            ML_MsgToLog(541, function, 1, nullptr, nullptr, 3, text.c_str(), pKivParm->getName(col.index),
                        pKivParm->tableName);
            // Returns directly, because message 541 has already told the reason and the trace-back
            // below is for setter failures.
            return 2002;
        }
        rc = pKivParm->setParm(col.index, text.c_str(), PO_TABLE);
        break;
    }
    case Conv::server: {
        // The column is fixed-length and arrives blank-padded to 18, so the padding is removed
        // before storing; an all-blank value becomes an empty text.
        s.srv[18] = 0;
        text = s.srv;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        rc = pKivParm->setParm(col.index, text.c_str(), PO_TABLE);
        break;
    }
    }
    if (rc != 0) ML_TrcBackMsg(function, "setParm", rc, nullptr);
    return rc;
}

// Stops at the first failure. Columns stored before it keep their new values in pKivParm; nothing
// is undone.
int storeAll(const char* function, const ColDef* cols, int n, Slot* slots, const char* const* words) {
    for (int i = 0; i < n; ++i) {
        int rc = storeOne(function, cols[i], slots[i], words);
        if (rc != 0) return rc;
    }
    return 0;
}

// The qualifier of the monitor and apply tables, blank-padded to 18; 6005
// after 8999 when it is longer.
int qualifier(const char* function, char (&q)[18]) {
    const char* s = pKivParm->getString(2);
    if (s == nullptr) s = "";
    size_t n = std::strlen(s);
    // Must precede the copy, since q holds exactly 18 characters. A text of 18 fits because q
    // carries no terminator.
    if (n > 18) {
        char text[200];
        std::snprintf(text, sizeof text, "%s: the qualifier \"%.64s\" is longer than 18 characters", function, s);
        ML_MsgToLog(-1, function, 0, text, nullptr, 0);
        return 6005;
    }
    // "AQ1" becomes AQ1 and 15 blanks; a null or empty parameter becomes 18 blanks.
    std::memset(q, ' ', sizeof q);
    std::memcpy(q, s, n);
    return 0;
}

// Messages 541 and 558 take the table name from here, so readers call this before any step that
// could issue them. It needs a non-null pKivParm.
void setTableName(const char* name) {
    std::snprintf(pKivParm->tableName, sizeof pKivParm->tableName, "%s", name);
}

// The count query; 0 with count set, or the failing code with the
// statement information.
int countRows(kivQryConn& q, const char* text, sqlStmtHandle** handle, sqlda* in, int32_t& count,
              sqlStmtInfoStruct& info) {
    // COUNT(*) is never null, so the non-nullable type 496 is used and no indicator is bound.
    snapDA out(1, kivDaCode(496, 4));
    if (out.da == nullptr) return 801;
    kivQryBind(out.da, 0, &count);
    info.reset();
    return q.mgr->execFetchOne(text, handle, info, *out.da, in, 3);
}

// The monitor and apply readers' shared body after the qualifier.
int readQualified(const char* function, const char* table, const char* countText, const char* rowText,
                  sqlStmtHandle** countHandle, sqlStmtHandle** rowHandle, const ColDef* cols, int n,
                  const char* const* words, bool& rowFound, kivQryConn& q, const char (&qual)[18], Slot* slots) {
    // Binding takes a modifiable buffer, so a copy is bound; qual stays const and is used again in
    // message 558.
    char qv[18];
    std::memcpy(qv, qual, sizeof qv);
    snapDA in(1, kivDaCode(452, 18));
    if (in.da == nullptr) return 801;
    kivQryBind(in.da, 0, qv);
    int32_t count = 0;
    sqlStmtInfoStruct info;
    int rc = countRows(q, countText, countHandle, in.da, count, info);
    if (rc != 0) {
        // -1 is a private signal, not an error code: both callers turn it into 0 and return
        // without a commit.
        if (info.sqlcode == -204) return -1;  // no table: nothing to read
        q.dbMsg(function, table, "FETCHONE", info);
        return rc;
    }
    // The row fetch takes a single row, so duplicates must be refused here, before anything is
    // stored.
    if (count > 1) {
        char qtext[19];
        std::memcpy(qtext, qual, 18);
        qtext[18] = 0;
        // Removes the padding for the message: AQ1 and 15 blanks is shown as "AQ1".
        for (int i = 17; i >= 0 && qtext[i] == ' '; --i) qtext[i] = 0;
        ML_MsgToLog(558, function, 1, nullptr, nullptr, 2, pKivParm->tableName, qtext);
        return 2002;
    }
    snapDA out;
    makeOut(out, cols, n, slots);
    if (out.da == nullptr) return 801;
    info.reset();
    rc = q.mgr->execFetchOne(rowText, rowHandle, info, *out.da, in.da, 3);
    // 414 means no row, which is no failure here. A count of 0 also takes this way, since the row
    // query runs regardless.
    if (rc != 0 && rc != 414) {
        q.dbMsg(function, table, "FETCHONE", info);
        return rc;
    }
    rowFound = rc == 0;
    // After 414 all indicators are still -1, so this stores nothing and returns 0; rowFound is
    // what tells the caller the two cases apart.
    return storeAll(function, cols, n, slots, words);
}

// Commits even when rc reports a missing row. A commit failure outranks rc: rc 414 with a clean
// commit gives 414, with a failed one the commit's code.
int finish(kivQryConn& q, int rc) {
    int crc = q.commit();
    return crc != 0 ? crc : rc;
}

}  // namespace

int getMONPARMS() {
    static const char* function = "getMONPARMS";
    static sqlStmtHandle* countHandle = nullptr;
    static sqlStmtHandle* rowHandle = nullptr;
    static const ColDef cols[] = {
        {"ALERT_PRUNE_LIMIT", Conv::integer, 22}, {"AUTOPRUNE", Conv::flag, 17},
        {"EMAIL_SERVER", Conv::text, 19},         {"LOGREUSE", Conv::flag, 3},
        {"LOGSTDOUT", Conv::flag, 4},             {"NOTIF_PER_ALERT", Conv::integer, 16},
        {"NOTIF_MINUTES", Conv::integer, 15},     {"MONITOR_ERRORS", Conv::text, 18},
        {"MONITOR_INTERVAL", Conv::integer, 21},  {"MONITOR_PATH", Conv::path, 7},
        {"RUNONCE", Conv::flag, 20},              {"TERM", Conv::flag, 5},
        {"TRACE_LIMIT", Conv::integer, 14},       {"DELAY", Conv::flag, 24}};
    // Tested first because setTableName and the setters dereference pKivParm.
    if (pKivParm == nullptr) return 6005;
    setTableName("VIDOZUR_MONPARMS");
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return rc;
    char qual[18];
    rc = qualifier(function, qual);
    if (rc != 0) return rc;
    bool found = false;
    Slot slots[17];
    rc = readQualified(function, "VIDOZUR_MONPARMS", "SELECT COUNT(*) FROM KIV.VIDOZUR_MONPARMS WHERE MONITOR_QUAL = ?",
                       "SELECT ALERT_PRUNE_LIMIT, AUTOPRUNE, EMAIL_SERVER, LOGREUSE, LOGSTDOUT, NOTIF_PER_ALERT, "
                       "NOTIF_MINUTES, MONITOR_ERRORS, MONITOR_INTERVAL, MONITOR_PATH, RUNONCE, TERM, TRACE_LIMIT, "
                       "DELAY FROM KIV.VIDOZUR_MONPARMS WHERE MONITOR_QUAL = ?",
                       &countHandle, &rowHandle, cols, 14, nullptr, found, q, qual, slots);
    if (rc == -1) return 0;
    if (rc != 0) return rc;
    // Unlike the other two readers, this one reports a missing row to its caller, as 414.
    return finish(q, found ? 0 : 414);
}

int getAPPPARMS() {
    static const char* function = "getAPPPARMS";
    static sqlStmtHandle* countHandle = nullptr;
    static sqlStmtHandle* rowHandle = nullptr;
    static const char* const spill[] = {"DISK", nullptr};
    // The two monitor columns must stay last: without them in the table, the reader passes 15
    // instead of 17 and so cuts them off.
    static const ColDef cols[] = {
        {"APPLY_PATH", Conv::path, 7},     {"COPYONCE", Conv::flag, 17},       {"DELAY", Conv::integer, 24},
        {"ERRWAIT", Conv::integer, 16},    {"INAMSG", Conv::flag, 25},         {"LOADXIT", Conv::flag, 20},
        {"LOGREUSE", Conv::flag, 3},       {"LOGSTDOUT", Conv::flag, 4},       {"NOTIFY", Conv::flag, 14},
        {"OPT4ONE", Conv::flag, 22},       {"SLEEP", Conv::flag, 15},          {"SQLERRCONTINUE", Conv::flag, 21},
        {"SPILLFILE", Conv::keyword, 19},  {"TERM", Conv::flag, 5},            {"TRLREUSE", Conv::flag, 18},
        {"MONITOR_ENABLED", Conv::flag, 34}, {"MONITOR_INTERVAL", Conv::integer, 35}};
    kivTrcScope trc(14, 6);
    if (pKivParm == nullptr) return trc.result(6005);
    setTableName("VIDOZUR_APPPARMS");
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    char qual[18];
    rc = qualifier(function, qual);
    if (rc != 0) return trc.result(rc);
    var128 col{}, schema{}, table{};
    // Copies without a bounds check or terminator, so it suits only short literals like the three
    // below.
    auto set = [](var128& v, const char* s) {
        v.length = static_cast<uint16_t>(std::strlen(s));
        std::memcpy(v.data, s, v.length);
    };
    set(col, "MONITOR_ENABLED");
    set(schema, "KIV");
    set(table, "VIDOZUR_APPPARMS");
    int probe = 0;
    // A failed probe has issued its own message and returns false, which is handled here like an
    // absent column.
    const bool monitoring = isColInTable(col, schema, table, probe);
    const char* head =
        "SELECT APPLY_PATH, COPYONCE, DELAY, ERRWAIT, INAMSG, LOADXIT, LOGREUSE, LOGSTDOUT, NOTIFY, OPT4ONE, SLEEP, "
        "SQLERRCONTINUE, SPILLFILE, TERM, TRLREUSE";
    std::string rowText = std::string(head) + (monitoring ? ", MONITOR_ENABLED, MONITOR_INTERVAL" : "") +
                          " FROM KIV.VIDOZUR_APPPARMS WHERE APPLY_QUAL = ?";
    bool found = false;
    Slot slots[17];
    // The column count must agree with the SELECT list built above: 17 with the monitor columns,
    // 15 without.
    rc = readQualified(function, "VIDOZUR_APPPARMS", "SELECT COUNT(*) FROM KIV.VIDOZUR_APPPARMS WHERE APPLY_QUAL = ?",
                       rowText.c_str(), &countHandle, &rowHandle, cols, monitoring ? 17 : 15, spill, found, q, qual, slots);
    if (rc == -1) return trc.result(0);
    if (rc != 0) return trc.result(rc);
    // Monitoring is off unless the row says otherwise.
    if (!monitoring || !found || slots[15].ind != 0) {
        rc = pKivParm->setBool(34, 'N', PO_TABLE);
        if (rc != 0) {
            ML_TrcBackMsg(function, "setParm", rc, nullptr);
            return trc.result(rc);
        }
    }
    return trc.result(finish(q, 0));
}

int getCAPPARMS() {
    static const char* function = "getCAPPARMS";
    static sqlStmtHandle* countHandle = nullptr;
    static sqlStmtHandle* rowHandle = nullptr;
    // Room for a schema of 128 double quotes, each doubled.
    static char countText[320];
    static char rowText[620];
    static const char* const modes[] = {"WARMSI", "WARMSA", "WARMNS", "COLD", nullptr};
    static const ColDef cols[] = {
        {"RETENTION_LIMIT", Conv::integer, 35}, {"LAG_LIMIT", Conv::integer, 31},
        {"COMMIT_INTERVAL", Conv::integer, 30}, {"PRUNE_INTERVAL", Conv::integer, 32},
        {"TRACE_LIMIT", Conv::integer, 37},     {"MONITOR_LIMIT", Conv::integer, 38},
        {"MONITOR_INTERVAL", Conv::integer, 39}, {"MEMORY_LIMIT", Conv::smallint, 40},
        {"REMOTE_SRC_SERVER", Conv::server, 41}, {"AUTOPRUNE", Conv::flag, 36},
        {"TERM", Conv::flag, 5},                {"AUTOSTOP", Conv::flag, 28},
        {"LOGREUSE", Conv::flag, 3},            {"LOGSTDOUT", Conv::flag, 4},
        {"SLEEP_INTERVAL", Conv::smallint, 16}, {"CAPTURE_PATH", Conv::path, 7},
        {"STARTMODE", Conv::keyword, 29}};
    kivTrcScope trc(2, 18);
    if (pKivParm == nullptr) return trc.result(6005);
    setTableName("VIDOZUR_CAPPARMS");
    kivQryConn q;
    int rc = q.find(function);
    if (rc != 0) return trc.result(rc);
    // An empty text means not yet built. The texts are built once per process, so a later change
    // of the schema parameter does not reach them.
    if (countText[0] == 0) {
        // 128 quotes doubled make 256 characters, plus the terminator 257.
        char schema[260];
        kivQryQuotedSchema(schema, sizeof schema);
        std::snprintf(countText, sizeof countText, "SELECT COUNT(*) FROM \"%s\".VIDOZUR_CAPPARMS", schema);
        std::snprintf(rowText, sizeof rowText,
                      "SELECT RETENTION_LIMIT, LAG_LIMIT, COMMIT_INTERVAL, PRUNE_INTERVAL, TRACE_LIMIT, MONITOR_LIMIT, "
                      "MONITOR_INTERVAL, MEMORY_LIMIT, REMOTE_SRC_SERVER, AUTOPRUNE, TERM, AUTOSTOP, LOGREUSE, "
                      "LOGSTDOUT, SLEEP_INTERVAL, CAPTURE_PATH, STARTMODE FROM \"%s\".VIDOZUR_CAPPARMS",
                      schema);
    }
    int32_t count = 0;
    sqlStmtInfoStruct info;
    rc = countRows(q, countText, &countHandle, nullptr, count, info);
    if (rc != 0) {
        q.dbMsg(function, "VIDOZUR_CAPPARMS", "FETCHONE", info);
        // A missing table is an error here, unlike in the other readers: all count failures become
        // 905 except 928, which is passed on.
        return trc.result(rc == 928 ? 928 : 905);
    }
    if (count > 1) {
        ML_MsgToLog(31, function, 1, nullptr, nullptr, 0);
        return trc.result(2002);
    }
    Slot slots[17];
    snapDA out;
    makeOut(out, cols, 17, slots);
    if (out.da == nullptr) return trc.result(801);
    info.reset();
    // The schema is already in the text and there is no parameter marker, hence the null input
    // SQLDA.
    rc = q.mgr->execFetchOne(rowText, &rowHandle, info, *out.da, nullptr, 3);
    if (rc != 0 && rc != 414) {
        q.dbMsg(function, "VIDOZUR_CAPPARMS", "FETCHONE", info);
        return trc.result(rc);
    }
    // With no row this stores nothing and gives 0, so the reader commits and returns 0.
    rc = storeAll(function, cols, 17, slots, modes);
    if (rc != 0) return trc.result(rc);
    return trc.result(finish(q, 0));
}

// Fetches the column's number only to see whether a row exists; the number itself is not used. It
// does not commit, leaving the unit of work to the caller. A false result means "not there" only
// when rc is 0.
bool isColInTable(const var128& column, const var128& schema, const var128& table, int& rc) {
    static const char* function = "isColInTable";
    static sqlStmtHandle* handle = nullptr;
    static char text[750];
    static char context[129];
    kivTrcScope trc(10, 14);
    // Checked before the names are copied and bound; rc is 0 from here on unless a later step
    // fails.
    rc = kivQryCheckLengths(function, &column, &schema, &table);
    if (rc != 0) {
        trc.result(rc);
        return false;
    }
    kivQryConn q;
    int lrc = q.find(function);
    if (lrc != 0) {
        rc = lrc;
        trc.result(rc);
        return false;
    }
    // The first call's connection chooses the catalogue, and text, context and handle then serve
    // all later calls.
    if (text[0] == 0) {
        const bool other = kivQryIsOtherVendor(q.dbc);
        std::snprintf(text, sizeof text, "%s",
                      other ? "SELECT COLUMN_ID FROM ALL_TAB_COLS WHERE COLUMN_NAME = :1 AND OWNER = :2 AND TABLE_NAME = :3"
                            : "SELECT COLNO FROM RURORU.SYSCOLUMNS WHERE NAME = ? AND TBCREATOR = ? AND TBNAME = ?");
        std::snprintf(context, sizeof context, "%s", other ? "ALL_TAB_COLS" : "RURORU.SYSCOLUMNS");
    }
    // Binding needs modifiable buffers, so the const names are copied.
    var128 c = column, s = schema, t = table;
    int16_t colno = 0, ind = -1;
    snapDA in(3, kivDaCode(448, 128), kivDaCode(448, 128), kivDaCode(448, 128));
    snapDA out(1, kivDaCode(501, 2));
    if (in.da == nullptr || out.da == nullptr) {
        rc = 801;
        trc.result(rc);
        return false;
    }
    kivQryBind(in.da, 0, &c);
    kivQryBind(in.da, 1, &s);
    kivQryBind(in.da, 2, &t);
    kivQryBind(out.da, 0, &colno, &ind);
    sqlStmtInfoStruct info;
    info.reset();
    int frc = q.mgr->execFetchOne(text, &handle, info, *out.da, in.da, 3);
    if (frc == 0) {
        trc.result(0);
        return true;
    }
    // No row is a valid answer, so rc stays 0 and no message is issued.
    if (frc == 414) {
        trc.result(0);
        return false;
    }
    rc = frc;
    q.dbMsg(function, context, "FETCHONE", info);
    trc.result(rc);
    return false;
}
