// Cli.cpp - the call-level interface over the engine's connections.
//
// Divisions: the handle table (32-bit handle numbers, process-wide under
// its own mutex) and the diagnostic records; the guard that every entry
// point runs first (handle check, diagnostics reset, fault rules); the
// environment and connection calls; statement preparation, execution and
// fetch; the entry points that nothing relies on, which answer HYC00.
//
// A connection handle owns an application context of its own, or runs on
// one that attribute 1269 names; the engine's Connection lives in that
// context, so statements of the embedded-SQL run time and of this interface
// on the same context share one unit of work.  A handle is used by one
// thread at a time, as the contexts are.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>

#include "Engine.h"
#include "zurcli.h"
#include "zursql.h"

namespace zur {
namespace {

constexpr int kCliNative = -99999;  // native code of a failure found by this interface itself

struct Diag {
    std::string state;
    int native = 0;
    std::string text;
};

struct Handle {
    int type = 0;
    SQLHANDLE id = 0;
    std::vector<Diag> diags;
    virtual ~Handle() = default;
};

struct Env : Handle {
    int odbcVersion = SQL_OV_ODBC3;
    std::vector<DirEntry> sources;  // SQLDataSources: the directory read at SQL_FETCH_FIRST
    size_t nextSource = 0;
    bool sourcesRead = false;
    std::set<SQLHANDLE> dbcs;
};

struct Dbc : Handle {
    SQLHANDLE env = 0;
    std::unique_ptr<Context> own;  // the context of its own, unless attribute 1269 named another
    Context* ctx = nullptr;
    bool connected = false;
    bool autocommit = true;
    int isolation = 2;
    std::set<SQLHANDLE> stmts;
    Connection* conn() const { return ctx ? ctx->conn.get() : nullptr; }
};

struct Param {
    bool bound = false;
    SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
    void* value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* ind = nullptr;
};

struct Col {
    SQLSMALLINT cType = SQL_C_CHAR;
    void* target = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* ind = nullptr;
};

struct Stmt : Handle {
    SQLHANDLE dbc = 0;
    Dbc* owner = nullptr;  // the connection handle, which outlives its statements
    std::string text;
    Translated tr;
    sqlite3_stmt* st = nullptr;
    bool prepared = false;
    bool open = false;     // a query was executed and its cursor not closed
    bool atEnd = false;    // the cursor has passed its last row
    bool onRow = false;    // the cursor stands on a fetched row
    bool ownTxn = false;   // autocommit: this query began the unit of work
    SQLLEN rows = -1;
    int columns = 0;
    std::vector<Param> params;
    std::vector<Col> cols;
    std::vector<int> charLength;  // per result column: the length of a CHAR(n) column, else 0
    ~Stmt() override {
        if (st) sqlite3_finalize(st);
    }
};

std::mutex tableMutex;  // guards handles and nextId
std::unordered_map<SQLHANDLE, std::unique_ptr<Handle>> handles;
SQLHANDLE nextId = 1;

// Raised whenever a handle is freed: a thread's remembered lookup is valid
// while the generation it saw is current, so a fetch loop finds its
// statement without taking the table's mutex.
std::atomic<uint64_t> freeGeneration{0};
struct LastLookup {
    SQLHANDLE id = 0;
    int type = 0;
    Handle* handle = nullptr;
    uint64_t generation = ~0ull;
};
thread_local LastLookup lastLookup;

Handle* lookup(SQLHANDLE id, int type) {
    LastLookup& last = lastLookup;
    if (last.id == id && last.type == type && last.generation == freeGeneration.load(std::memory_order_acquire))
        return last.handle;
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = handles.find(id);
    if (it == handles.end() || it->second->type != type) return nullptr;
    last = LastLookup{id, type, it->second.get(), freeGeneration.load(std::memory_order_relaxed)};
    return it->second.get();
}

SQLHANDLE enter(std::unique_ptr<Handle> h) {
    std::lock_guard<std::mutex> lock(tableMutex);
    while (handles.count(nextId) || nextId <= 0) nextId = nextId <= 0 ? 1 : nextId + 1;
    SQLHANDLE id = nextId++;
    h->id = id;
    handles[id] = std::move(h);
    return id;
}

void erase(SQLHANDLE id) {
    std::unique_ptr<Handle> gone;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        auto it = handles.find(id);
        if (it == handles.end()) return;
        gone = std::move(it->second);
        handles.erase(it);
        freeGeneration.fetch_add(1, std::memory_order_acq_rel);
    }
}

// ---- diagnostics ------------------------------------------------------------

void addCliDiag(Handle& h, const char* state, const std::string& text) {
    h.diags.push_back(Diag{state, kCliNative, "[ZUR/CLI] " + text});
}

// A record from an SQLCA: the SQLSTATE, the SQLCODE and the catalogue's text.
void addSqlcaDiag(Handle& h, const sqlca& ca) {
    Diag d;
    d.state.assign(ca.sqlstate, 5);
    d.native = ca.sqlcode;
    char text[1024];
    int n = sqlaintp_api(text, sizeof text, 0, nullptr, &ca);
    if (n > 0) {
        d.text.assign(text, static_cast<size_t>(n));
        while (!d.text.empty() && d.text.back() == '\n') d.text.pop_back();
    } else {
        char num[32];
        std::snprintf(num, sizeof num, "SQL%04d%c", ca.sqlcode < 0 ? -ca.sqlcode : ca.sqlcode, ca.sqlcode < 0 ? 'N' : 'W');
        d.text = std::string(num) + "  SQLSTATE=" + d.state;
    }
    h.diags.push_back(d);
}

SQLRETURN fail(Handle& h, const SqlError& e) {
    sqlca ca;
    caReset(&ca);
    caSet(&ca, e.sqlcode, e.tokens);
    addSqlcaDiag(h, ca);
    return e.sqlcode < 0 ? SQL_ERROR : e.sqlcode == 100 ? SQL_NO_DATA : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN cliError(Handle& h, const char* state, const std::string& text) {
    addCliDiag(h, state, text);
    return SQL_ERROR;
}

struct Dbc;
// A call that needs the connection of d when it has none: -900 (08003)
// when the connection was lost, else the interface's own 08003.
SQLRETURN closedConnection(Handle& h, const Dbc* d);

// ---- connections lost ------------------------------------------------------------

void resetCursors(Dbc& d);

// Drops the prepared statements of every statement handle of the
// connections on ctx: they belonged to the connection that is gone.
void dropStatements(Context* ctx) {
    std::vector<Stmt*> gone;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto& [id, h] : handles)
            if (h->type == SQL_HANDLE_STMT) {
                auto* s = static_cast<Stmt*>(h.get());
                if (s->owner && s->owner->ctx == ctx) gone.push_back(s);
            }
    }
    for (Stmt* s : gone) {
        if (s->st) sqlite3_finalize(s->st);
        s->st = nullptr;
        s->prepared = s->open = s->atEnd = s->ownTxn = s->onRow = false;
    }
}

// A lost connection: the unit of work is rolled back and the connection
// closed, as when the server or the network goes away; the connection's
// later calls answer -900 (08003) until SQLDisconnect and a new SQLConnect.
// Embedded SQL on the same context answers -900 as well.
void loseConnection(Dbc& d) {
    Context* ctx = d.ctx;
    if (!ctx || !ctx->conn) return;
    ctx->conn->rollback();
    dropStatements(ctx);
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->conn.reset();
    ctx->connectionLost = true;
}

// ---- the guard of every entry point -------------------------------------------

// Runs body for a valid handle of the type: the handle's earlier records
// are dropped, then a fault rule naming the entry point may replace the
// call (a negative SQLCODE, or result=N) or add its warning to the outcome.
template <class T, class F>
SQLRETURN guarded(const char* entry, SQLHANDLE id, int type, const std::string* text, F body) {
    T* h = static_cast<T*>(lookup(id, type));
    if (!h) return SQL_INVALID_HANDLE;
    h->diags.clear();
    FaultAnswer fa;
    if (faultForEntry(entry, text, fa)) {
        sqlca ca;
        caReset(&ca);
        if (!fa.executeFirst || fa.resultSet) {
            if (fa.sqlcode != 0) {
                faultApply(fa, &ca);
                addSqlcaDiag(*h, ca);
            }
            Dbc* d = nullptr;
            if constexpr (std::is_same_v<T, Dbc>) d = h;
            if constexpr (std::is_same_v<T, Stmt>) d = h->owner;
            // A communication failure on any call of a connection but its
            // SQLConnect loses the connection, as a real one does.
            if (d && isCommunicationFailure(fa.sqlcode) && std::strcmp(entry, "SQLConnect") != 0) loseConnection(*d);
            else if (d && fa.rollback && d->conn()) { d->conn()->rollback(); resetCursors(*d); }
            return fa.resultSet ? static_cast<SQLRETURN>(fa.result) : SQL_ERROR;
        }
        SQLRETURN r = body(*h);
        if (fa.sqlcode > 0 && lookup(id, type) == h) {
            faultApply(fa, &ca);
            addSqlcaDiag(*h, ca);
            if (r == SQL_SUCCESS) r = SQL_SUCCESS_WITH_INFO;
        }
        return r;
    }
    return body(*h);
}

// Text of a (pointer, length) pair; SQL_NTS: NUL-terminated.
bool textArg(const SQLCHAR* p, SQLINTEGER length, std::string& out) {
    if (!p) { out.clear(); return length == 0 || length == SQL_NTS; }
    if (length == SQL_NTS) { out = reinterpret_cast<const char*>(p); return true; }
    if (length < 0) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    return true;
}

// Copies a text into a character buffer: NUL-terminated, cut to fit.
// Returns true when it was cut.
bool putText(const std::string& s, SQLCHAR* buf, SQLLEN size) {
    if (!buf || size <= 0) return !s.empty();
    size_t n = s.size() < static_cast<size_t>(size) ? s.size() : static_cast<size_t>(size) - 1;
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    return n < s.size();
}

SQLRETURN textResult(Handle& h, const std::string& s, SQLPOINTER buf, SQLLEN size, SQLSMALLINT* length) {
    if (length) *length = static_cast<SQLSMALLINT>(s.size());
    if (putText(s, static_cast<SQLCHAR*>(buf), size)) {
        addCliDiag(h, "01004", "String data, right truncated.");
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

Dbc* dbcOf(const Stmt& s) { return s.owner; }

SQLRETURN closedConnection(Handle& h, const Dbc* d) {
    if (d && d->connected && d->ctx && d->ctx->connectionLost) return fail(h, SqlError{-900});
    return cliError(h, "08003", "Connection is closed.");
}

// ---- statements ---------------------------------------------------------------

void closeCursor(Stmt& s, Dbc* d) {
    if (s.st) sqlite3_reset(s.st);
    bool wasOpen = s.open;
    s.open = false;
    s.atEnd = false;
    s.onRow = false;
    // A query that began the unit of work under autocommit ends it when
    // its cursor closes.
    if (wasOpen && s.ownTxn && d && d->conn()) d->conn()->commit();
    s.ownTxn = false;
}

// Closes the cursors of every statement of the connection (ROLLBACK).
void resetCursors(Dbc& d) {
    for (SQLHANDLE id : d.stmts)
        if (auto* s = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT))) {
            if (s->st) sqlite3_reset(s->st);
            s->open = false;
            s->atEnd = false;
            s->onRow = false;
            s->ownTxn = false;
        }
}

SQLRETURN prepare(Stmt& s, const std::string& text) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (s.open) closeCursor(s, d);
    if (s.st) { sqlite3_finalize(s.st); s.st = nullptr; }
    s.prepared = false;
    s.text = text;
    s.rows = -1;
    SqlError e;
    if (!translateFor(*c, text, s.tr, e)) return fail(s, e);
    switch (s.tr.kind) {
        case StmtKind::Ddl: case StmtKind::Set: case StmtKind::Commit: case StmtKind::Rollback:
            s.columns = 0;
            break;
        case StmtKind::Connect:
            return fail(s, SqlError{-104, "CONNECT"});
        case StmtKind::PositionedDelete: case StmtKind::PositionedUpdate:
            return fail(s, SqlError{-504, s.tr.cursorName});
        default: {
            int rc = sqlite3_prepare_v3(c->db, s.tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.st, nullptr);
            if (rc != SQLITE_OK) return fail(s, fromSqlite(c->db, rc));
            s.columns = s.tr.kind == StmtKind::Query ? sqlite3_column_count(s.st) - (s.tr.forUpdate ? 1 : 0) : 0;
            // Fixed-length character columns come blank-padded to their length.
            s.charLength.assign(static_cast<size_t>(s.columns), 0);
            for (int k = 0; k < s.columns; ++k) {
                const char* decl = sqlite3_column_decltype(s.st, k);
                if (decl && std::strncmp(decl, "CHAR(", 5) == 0) s.charLength[k] = std::atoi(decl + 5);
            }
        }
    }
    s.prepared = true;
    return SQL_SUCCESS;
}

SqlError bindParam(sqlite3_stmt* st, int k, const Param& p) {
    if (p.ind && *p.ind == SQL_NULL_DATA) { sqlite3_bind_null(st, k); return {}; }
    if (!p.value) return SqlError{-313};
    switch (p.cType) {
        case SQL_C_LONG: case SQL_C_SLONG: {
            int32_t v; std::memcpy(&v, p.value, 4); sqlite3_bind_int(st, k, v); return {};
        }
        case SQL_C_SHORT: case SQL_C_SSHORT: {
            int16_t v; std::memcpy(&v, p.value, 2); sqlite3_bind_int(st, k, v); return {};
        }
        case SQL_C_SBIGINT: {
            int64_t v; std::memcpy(&v, p.value, 8); sqlite3_bind_int64(st, k, v); return {};
        }
        case SQL_C_DOUBLE: {
            double v; std::memcpy(&v, p.value, 8); sqlite3_bind_double(st, k, v); return {};
        }
        default: {
            // Character data: NUL-terminated without an indicator or with
            // SQL_NTS (never read past the buffer), else the indicator's length.
            const char* v = static_cast<const char*>(p.value);
            size_t n;
            if (!p.ind || *p.ind == SQL_NTS) n = p.bufferLength > 0 ? strnlen(v, static_cast<size_t>(p.bufferLength)) : std::strlen(v);
            else if (*p.ind < 0) return SqlError{-302, std::to_string(k)};
            else n = static_cast<size_t>(*p.ind);
            sqlite3_bind_text(st, k, v, static_cast<int>(n), SQLITE_TRANSIENT);
            return {};
        }
    }
}

SQLRETURN execute(Stmt& s) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
    if (s.open) return cliError(s, "24000", "Invalid cursor state.");
    s.rows = -1;
    SqlError e;
    const bool autoTxn = d->autocommit && !c->inTxn;  // this statement is its own unit of work
    switch (s.tr.kind) {
        case StmtKind::Ddl:
            if ((e = c->begin()).sqlcode) return fail(s, e);
            e = executeDdl(*c, s.text, s.tr);
            if (e.sqlcode < 0) { if (autoTxn) { c->rollback(); resetCursors(*d); } return fail(s, e); }
            if (autoTxn && (e = c->commit()).sqlcode) return fail(s, e);
            return SQL_SUCCESS;
        case StmtKind::Set:
            e = executeSet(*c, s.tr, s.text);
            return e.sqlcode ? fail(s, e) : SQL_SUCCESS;
        case StmtKind::Commit:
            e = c->commit();
            return e.sqlcode ? fail(s, e) : SQL_SUCCESS;
        case StmtKind::Rollback:
            e = c->rollback();
            resetCursors(*d);
            return e.sqlcode ? fail(s, e) : SQL_SUCCESS;
        default:
            break;
    }
    int markers = s.tr.markers;
    sqlite3_reset(s.st);
    for (int k = 0; k < markers; ++k) {
        if (k >= static_cast<int>(s.params.size()) || !s.params[k].bound)
            return cliError(s, "07002", "COUNT field incorrect.");
        if ((e = bindParam(s.st, k + 1, s.params[k])).sqlcode) return fail(s, e);
    }
    if ((e = c->begin()).sqlcode) return fail(s, e);
    if (s.tr.kind == StmtKind::Query) {
        s.open = true;
        s.atEnd = false;
        s.ownTxn = autoTxn;
        return SQL_SUCCESS;
    }
    int rc = sqlite3_step(s.st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        e = fromSqlite(c->db, rc);
        sqlite3_reset(s.st);
        if (e.sqlcode == -911 || autoTxn) { c->rollback(); resetCursors(*d); }
        return fail(s, e);
    }
    s.rows = sqlite3_changes(c->db);
    sqlite3_reset(s.st);
    if (autoTxn && (e = c->commit()).sqlcode) return fail(s, e);
    if (s.rows == 0 && (s.tr.kind == StmtKind::Update || s.tr.kind == StmtKind::Delete)) return SQL_NO_DATA;
    return SQL_SUCCESS;
}

// The integer value of column k, the fraction cut: 0, -2 when it lies
// beyond 64 bits, -3 when it is no number.
int columnInteger(sqlite3_stmt* st, int k, int64_t& v) {
    int t = sqlite3_column_type(st, k);
    if (t == SQLITE_INTEGER) { v = sqlite3_column_int64(st, k); return 0; }
    double d;
    if (t == SQLITE_FLOAT) {
        d = sqlite3_column_double(st, k);
    } else {
        const char* b = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
        if (!b) return -3;
        while (*b == ' ') ++b;
        char* endp = nullptr;
        errno = 0;
        long long x = std::strtoll(b, &endp, 10);
        if (endp != b && (*endp == 0 || *endp == '.') && errno != ERANGE) {
            // An exact decimal's integer digits are the value; the
            // fraction must be digits only.
            const char* f = *endp == '.' ? endp + 1 : endp;
            while (*f >= '0' && *f <= '9') ++f;
            while (*f == ' ') ++f;
            if (*f) return -3;
            v = x;
            return 0;
        }
        d = std::strtod(b, &endp);
        if (endp == b) return -3;
        while (*endp == ' ') ++endp;
        if (*endp) return -3;
    }
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return -2;
    v = static_cast<int64_t>(d);
    return 0;
}

// Stores column k of the current row into its bound target.  Returns 0,
// 1 when character data was cut, -1 (22002: null without an indicator), or
// -2 (22003: a value that its C type does not hold) or -3 (22018: no
// number); the target is then left as it was.
int storeColumn(sqlite3_stmt* st, int k, const Col& col, int charLength) {
    if (sqlite3_column_type(st, k) == SQLITE_NULL) {
        if (!col.ind) return -1;
        *col.ind = SQL_NULL_DATA;
        return 0;
    }
    switch (col.cType) {
        case SQL_C_LONG: case SQL_C_SLONG: {
            int64_t x;
            if (int r = columnInteger(st, k, x)) return r;
            if (x < INT32_MIN || x > INT32_MAX) return -2;
            int32_t v = static_cast<int32_t>(x);
            std::memcpy(col.target, &v, 4);
            if (col.ind) *col.ind = 4;
            return 0;
        }
        case SQL_C_SHORT: case SQL_C_SSHORT: {
            int64_t x;
            if (int r = columnInteger(st, k, x)) return r;
            if (x < INT16_MIN || x > INT16_MAX) return -2;
            int16_t v = static_cast<int16_t>(x);
            std::memcpy(col.target, &v, 2);
            if (col.ind) *col.ind = 2;
            return 0;
        }
        case SQL_C_SBIGINT: {
            int64_t v;
            if (int r = columnInteger(st, k, v)) return r;
            std::memcpy(col.target, &v, 8);
            if (col.ind) *col.ind = 8;
            return 0;
        }
        case SQL_C_DOUBLE: {
            double v = sqlite3_column_double(st, k);
            std::memcpy(col.target, &v, 8);
            if (col.ind) *col.ind = 8;
            return 0;
        }
        default: {
            const unsigned char* v = sqlite3_column_text(st, k);
            size_t stored = static_cast<size_t>(sqlite3_column_bytes(st, k));
            size_t n = stored < static_cast<size_t>(charLength) ? static_cast<size_t>(charLength) : stored;
            if (col.ind) *col.ind = static_cast<SQLLEN>(n);
            if (col.bufferLength <= 0) return n > 0 ? 1 : 0;
            size_t m = n < static_cast<size_t>(col.bufferLength) ? n : static_cast<size_t>(col.bufferLength) - 1;
            char* out = static_cast<char*>(col.target);
            std::memcpy(out, v, m < stored ? m : stored);
            if (m > stored) std::memset(out + stored, ' ', m - stored);
            out[m] = 0;
            return m < n ? 1 : 0;
        }
    }
}

SQLRETURN fetch(Stmt& s) {
    if (!s.owner->conn()) return closedConnection(s, s.owner);
    if (!s.open) return cliError(s, "24000", "Invalid cursor state.");
    if (s.atEnd) return SQL_NO_DATA;
    int rc = sqlite3_step(s.st);
    s.onRow = false;
    if (rc == SQLITE_DONE) {
        s.atEnd = true;
        sqlite3_reset(s.st);
        return SQL_NO_DATA;
    }
    if (rc != SQLITE_ROW) {
        Dbc* d = dbcOf(s);
        Connection* c = d ? d->conn() : nullptr;
        SqlError e = fromSqlite(c ? c->db : nullptr, rc);
        closeCursor(s, d);
        if (e.sqlcode == -911 && c) { c->rollback(); resetCursors(*d); }
        return fail(s, e);
    }
    s.onRow = true;
    SQLRETURN r = SQL_SUCCESS;
    int n = static_cast<int>(s.cols.size()) < s.columns ? static_cast<int>(s.cols.size()) : s.columns;
    for (int k = 0; k < n; ++k) {
        const Col& col = s.cols[k];
        if (!col.target) continue;
        int got = storeColumn(s.st, k, col, s.charLength[k]);
        if (got == -1) return cliError(s, "22002", "Indicator variable required but not supplied.");
        if (got == -2) return cliError(s, "22003", "Numeric value out of range.");
        if (got == -3) return cliError(s, "22018", "Invalid character value for cast specification.");
        if (got > 0 && r == SQL_SUCCESS) {
            addCliDiag(s, "01004", "String data, right truncated.");
            r = SQL_SUCCESS_WITH_INFO;
        }
    }
    return r;
}

// The SQL type of a result column from its declared type.
SQLSMALLINT sqlTypeOf(const char* decl, SQLULEN& size, SQLSMALLINT& scale) {
    std::string d = decl ? decl : "";
    auto arg = [&](SQLULEN dflt) {
        size_t p = d.find('(');
        size = p == std::string::npos ? dflt : std::strtoull(d.c_str() + p + 1, nullptr, 10);
        size_t comma = d.find(',');
        if (comma != std::string::npos) scale = static_cast<SQLSMALLINT>(std::atoi(d.c_str() + comma + 1));
    };
    scale = 0;
    if (d.rfind("CHAR(", 0) == 0 || d.rfind("BLOB_FBD_C(", 0) == 0) { arg(1); return SQL_CHAR; }
    if (d.rfind("VARCHAR", 0) == 0 || d.rfind("BLOB_FBD_VC", 0) == 0) { arg(254); return SQL_VARCHAR; }
    if (d.rfind("DECIMAL", 0) == 0) { arg(5); return SQL_DECIMAL; }
    if (d == "SMALLINT") { size = 5; return SQL_SMALLINT; }
    if (d == "INTEGER") { size = 10; return SQL_INTEGER; }
    if (d == "BIGINT") { size = 19; return SQL_BIGINT; }
    if (d == "REAL") { size = 7; return SQL_REAL; }
    if (d == "DOUBLE") { size = 15; return SQL_DOUBLE; }
    if (d == "DATE") { size = 10; return SQL_TYPE_DATE; }
    if (d == "TIME") { size = 8; return SQL_TYPE_TIME; }
    if (d == "TIMESTAMP") { size = 26; return SQL_TYPE_TIMESTAMP; }
    if (d.rfind("CLOB", 0) == 0) { size = 1048576; return SQL_CLOB; }
    if (d.rfind("BLOB", 0) == 0) { size = 1048576; return SQL_BLOB; }
    size = 254;
    return SQL_VARCHAR;
}

// "SQLvvrrm" of the directory to "vv.rr.mmmm".
std::string versionText(const std::string& product) {
    auto digits = [&](size_t from, size_t n) {
        std::string s = product.size() >= from + n ? product.substr(from, n) : std::string(n, '0');
        for (char& ch : s)
            if (ch < '0' || ch > '9') ch = '0';
        return s;
    };
    return digits(3, 2) + "." + digits(5, 2) + ".000" + digits(7, 1);
}

bool supported(SQLUSMALLINT fn) {
    static const std::set<int> yes = {
        SQL_API_SQLALLOCHANDLE, SQL_API_SQLBINDCOL, SQL_API_SQLBINDPARAMETER, SQL_API_SQLCLOSECURSOR,
        SQL_API_SQLCONNECT, SQL_API_SQLDATASOURCES, SQL_API_SQLDESCRIBECOL, SQL_API_SQLDISCONNECT,
        SQL_API_SQLENDTRAN, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE, SQL_API_SQLFETCH, SQL_API_SQLFREEHANDLE,
        SQL_API_SQLFREESTMT, SQL_API_SQLGETDIAGREC, SQL_API_SQLGETFUNCTIONS, SQL_API_SQLGETINFO,
        SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLPREPARE, SQL_API_SQLROWCOUNT, SQL_API_SQLSETCONNECTATTR,
        SQL_API_SQLSETENVATTR, SQL_API_SQLSETCONNECTION};
    return yes.count(fn) > 0;
}

SQLRETURN notImplemented(const char* entry, SQLHSTMT stmt) {
    return guarded<Stmt>(entry, stmt, SQL_HANDLE_STMT, nullptr,
                         [&](Stmt& s) { return cliError(s, "HYC00", std::string("Optional feature not implemented: ") + entry + "."); });
}

}  // namespace
}  // namespace zur

using namespace zur;

namespace {

// The text that a fault rule on SQLAllocHandle matches: the kind of handle
// asked for ("text=STMT" fails only statement allocations).
const std::string* allocKind(SQLSMALLINT type) {
    static const std::string env = "ENV", dbc = "DBC", stmt = "STMT";
    return type == SQL_HANDLE_ENV ? &env : type == SQL_HANDLE_DBC ? &dbc : &stmt;
}

}  // namespace

extern "C" {

SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    if (type == SQL_HANDLE_ENV) {
        if (!output) return SQL_ERROR;
        *output = SQL_NULL_HANDLE;
        FaultAnswer fa;
        if (faultForEntry("SQLAllocHandle", allocKind(type), fa) && (!fa.executeFirst || fa.resultSet))
            return fa.resultSet ? static_cast<SQLRETURN>(fa.result) : SQL_ERROR;
        auto e = std::make_unique<Env>();
        e->type = SQL_HANDLE_ENV;
        *output = enter(std::move(e));
        return SQL_SUCCESS;
    }
    if (type == SQL_HANDLE_DBC) {
        return guarded<Env>("SQLAllocHandle", input, SQL_HANDLE_ENV, allocKind(type), [&](Env& env) -> SQLRETURN {
            if (!output) return cliError(env, "HY009", "Invalid use of null pointer.");
            auto d = std::make_unique<Dbc>();
            d->type = SQL_HANDLE_DBC;
            d->env = env.id;
            d->own = std::make_unique<Context>();
            d->ctx = d->own.get();
            *output = enter(std::move(d));
            env.dbcs.insert(*output);
            return SQL_SUCCESS;
        });
    }
    if (type == SQL_HANDLE_STMT) {
        return guarded<Dbc>("SQLAllocHandle", input, SQL_HANDLE_DBC, allocKind(type), [&](Dbc& d) -> SQLRETURN {
            if (!output) return cliError(d, "HY009", "Invalid use of null pointer.");
            if (!d.connected || !d.conn()) return closedConnection(d, &d);
            auto s = std::make_unique<Stmt>();
            s->type = SQL_HANDLE_STMT;
            s->dbc = d.id;
            s->owner = &d;
            *output = enter(std::move(s));
            d.stmts.insert(*output);
            return SQL_SUCCESS;
        });
    }
    return SQL_ERROR;
}

SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    switch (type) {
        case SQL_HANDLE_ENV:
            return guarded<Env>("SQLFreeHandle", handle, SQL_HANDLE_ENV, nullptr, [&](Env& e) -> SQLRETURN {
                if (!e.dbcs.empty()) return cliError(e, "HY010", "Function sequence error.");
                erase(e.id);
                return SQL_SUCCESS;
            });
        case SQL_HANDLE_DBC:
            return guarded<Dbc>("SQLFreeHandle", handle, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
                if (d.connected) return cliError(d, "HY010", "Function sequence error.");
                for (SQLHANDLE id : std::set<SQLHANDLE>(d.stmts)) erase(id);  // statements not freed before
                if (auto* env = static_cast<Env*>(lookup(d.env, SQL_HANDLE_ENV))) env->dbcs.erase(d.id);
                if (cliContext() == d.ctx) setCliContext(nullptr);
                erase(d.id);
                return SQL_SUCCESS;
            });
        case SQL_HANDLE_STMT:
            return guarded<Stmt>("SQLFreeHandle", handle, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
                Dbc* d = dbcOf(s);
                closeCursor(s, d);
                if (d) d->stmts.erase(s.id);
                erase(s.id);
                return SQL_SUCCESS;
            });
        default:
            return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
    if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return guarded<Stmt>("SQLFreeStmt", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        switch (option) {
            case SQL_CLOSE: closeCursor(s, dbcOf(s)); return SQL_SUCCESS;
            case SQL_UNBIND: s.cols.clear(); return SQL_SUCCESS;
            case SQL_RESET_PARAMS: s.params.clear(); return SQL_SUCCESS;
            default: return cliError(s, "HY092", "Invalid attribute/option identifier.");
        }
    });
}

SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return guarded<Env>("SQLSetEnvAttr", env, SQL_HANDLE_ENV, nullptr, [&](Env& e) -> SQLRETURN {
        if (attribute != SQL_ATTR_ODBC_VERSION) return cliError(e, "HYC00", "Optional feature not implemented.");
        auto v = static_cast<int>(reinterpret_cast<intptr_t>(value));
        if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3) return cliError(e, "HY024", "Invalid attribute value.");
        e.odbcVersion = v;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return guarded<Dbc>("SQLSetConnectAttr", dbc, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
        auto v = reinterpret_cast<intptr_t>(value);
        switch (attribute) {
            case SQL_ATTR_AUTOCOMMIT: {
                if (v != SQL_AUTOCOMMIT_OFF && v != SQL_AUTOCOMMIT_ON) return cliError(d, "HY024", "Invalid attribute value.");
                bool on = v == SQL_AUTOCOMMIT_ON;
                // Switching autocommit on commits the unit of work in progress.
                if (on && !d.autocommit && d.conn() && d.conn()->inTxn) {
                    SqlError e = d.conn()->commit();
                    if (e.sqlcode) return fail(d, e);
                }
                d.autocommit = on;
                return SQL_SUCCESS;
            }
            case SQL_ATTR_TXN_ISOLATION:
                if (v != 1 && v != 2 && v != 4 && v != 8) return cliError(d, "HY024", "Invalid attribute value.");
                d.isolation = static_cast<int>(v);
                return SQL_SUCCESS;
            case SQL_ATTR_CONTEXT: {
                if (d.connected) return cliError(d, "08002", "Connection name in use.");
                if (!contextIsValid(value)) return cliError(d, "HY024", "Invalid attribute value.");
                bool current = cliContext() == d.ctx;
                d.ctx = static_cast<Context*>(value);
                d.own.reset();
                if (current) setCliContext(d.ctx);
                return SQL_SUCCESS;
            }
            default:
                return cliError(d, "HYC00", "Optional feature not implemented.");
        }
    });
}

SQLRETURN SQLSetConnection(SQLHDBC dbc) {
    return guarded<Dbc>("SQLSetConnection", dbc, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
        setCliContext(d.ctx);
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR* alias, SQLSMALLINT aliasLength, SQLCHAR* user, SQLSMALLINT userLength,
                     SQLCHAR* password, SQLSMALLINT passwordLength) {
    // The fault rules are read again at every connection, as for CONNECT.
    faultsReload();
    std::string a, u, p;
    bool argsOk = textArg(alias, aliasLength, a) && textArg(user, userLength, u) && textArg(password, passwordLength, p);
    return guarded<Dbc>("SQLConnect", dbc, SQL_HANDLE_DBC, &a, [&](Dbc& d) -> SQLRETURN {
        if (!argsOk || a.empty()) return cliError(d, "HY090", "Invalid string or buffer length.");
        if (d.connected || d.conn()) return cliError(d, "08002", "Connection name in use.");
        sqlca ca;
        caReset(&ca);
        if (u.empty()) connectContext(d.ctx, a, nullptr, nullptr, &ca);
        else connectContext(d.ctx, a, &u, &p, &ca);
        if (ca.sqlcode < 0 || !d.conn()) {
            addSqlcaDiag(d, ca);
            return SQL_ERROR;
        }
        d.connected = true;
        if (ca.sqlcode > 0) { addSqlcaDiag(d, ca); return SQL_SUCCESS_WITH_INFO; }
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLDisconnect(SQLHDBC dbc) {
    return guarded<Dbc>("SQLDisconnect", dbc, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
        if (!d.connected) return cliError(d, "08003", "Connection is closed.");
        Connection* c = d.conn();
        if (c && c->hasUncommittedChanges()) return cliError(d, "25000", "Invalid transaction state.");
        // The statements of the connection lose their prepared statements
        // with it; their handles stay allocated until they are freed (a
        // program may free them after the disconnect), and answer 08003
        // until the connection is made again.
        for (SQLHANDLE id : d.stmts)
            if (auto* s = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT))) {
                if (s->st) sqlite3_finalize(s->st);
                s->st = nullptr;
                s->prepared = s->open = s->atEnd = s->ownTxn = false;
            }
        sqlca ca;
        caReset(&ca);
        disconnectContext(d.ctx, &ca, false);
        d.connected = false;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    auto end = [&](Handle& h, Dbc& d) -> SQLRETURN {
        Connection* c = d.conn();
        if (!c) return d.connected ? closedConnection(h, &d) : SQL_SUCCESS;
        SqlError e;
        if (completion == SQL_COMMIT) e = c->commit();
        else if (completion == SQL_ROLLBACK) { e = c->rollback(); resetCursors(d); }
        else return cliError(h, "HY012", "Invalid transaction operation code.");
        return e.sqlcode ? fail(h, e) : SQL_SUCCESS;
    };
    if (type == SQL_HANDLE_DBC)
        return guarded<Dbc>("SQLEndTran", handle, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) { return end(d, d); });
    if (type == SQL_HANDLE_ENV)
        return guarded<Env>("SQLEndTran", handle, SQL_HANDLE_ENV, nullptr, [&](Env& env) -> SQLRETURN {
            SQLRETURN r = SQL_SUCCESS;
            for (SQLHANDLE id : env.dbcs)
                if (auto* d = static_cast<Dbc*>(lookup(id, SQL_HANDLE_DBC)))
                    if (end(env, *d) == SQL_ERROR) r = SQL_ERROR;
            return r;
        });
    return SQL_INVALID_HANDLE;
}

SQLRETURN SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* result) {
    return guarded<Dbc>("SQLGetFunctions", dbc, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
        if (!result) return cliError(d, "HY009", "Invalid use of null pointer.");
        if (function == 0) {  // the first 100 ids, one flag each
            for (int k = 0; k < 100; ++k) result[k] = supported(static_cast<SQLUSMALLINT>(k)) ? SQL_TRUE : SQL_FALSE;
        } else if (function == 999) {  // every id as a bit of 250 16-bit words
            std::memset(result, 0, 250 * sizeof *result);
            for (int k = 0; k < 4000; ++k)
                if (supported(static_cast<SQLUSMALLINT>(k))) result[k >> 4] |= static_cast<SQLUSMALLINT>(1u << (k & 15));
        } else {
            *result = supported(function) ? SQL_TRUE : SQL_FALSE;
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT item, SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* length) {
    return guarded<Dbc>("SQLGetInfo", dbc, SQL_HANDLE_DBC, nullptr, [&](Dbc& d) -> SQLRETURN {
        Connection* c = d.conn();
        if (!d.connected || !c) return closedConnection(d, &d);
        switch (item) {
            case SQL_SERVER_NAME: {
                std::string name = instanceName();
                return textResult(d, name, value, bufferLength, length);
            }
            case SQL_DATABASE_NAME: return textResult(d, c->dbname, value, bufferLength, length);
            case SQL_DBMS_NAME: return textResult(d, "ZUR/LINUXX8664", value, bufferLength, length);
            case SQL_DBMS_VER: return textResult(d, versionText(c->product), value, bufferLength, length);
            case SQL_DATA_SOURCE_READ_ONLY: return textResult(d, "N", value, bufferLength, length);
            case SQL_USER_NAME: return textResult(d, c->authid, value, bufferLength, length);
            case SQL_DATABASE_CODEPAGE:
            case SQL_APPLICATION_CODEPAGE: {
                if (!value) return cliError(d, "HY009", "Invalid use of null pointer.");
                // The database's own code page; the application's is 1208.
                SQLUINTEGER cp = item == SQL_DATABASE_CODEPAGE ? static_cast<SQLUINTEGER>(c->codePage) : 1208;
                std::memcpy(value, &cp, sizeof cp);
                if (length) *length = sizeof cp;
                return SQL_SUCCESS;
            }
            default:
                return cliError(d, "HY096", "Information type out of range.");
        }
    });
}

SQLRETURN SQLDataSources(SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLCHAR* description, SQLSMALLINT descriptionMax,
                         SQLSMALLINT* descriptionLength) {
    return guarded<Env>("SQLDataSources", env, SQL_HANDLE_ENV, nullptr, [&](Env& e) -> SQLRETURN {
        if (direction != SQL_FETCH_FIRST && direction != SQL_FETCH_NEXT)
            return cliError(e, "HY103", "Invalid retrieval code.");
        if (direction == SQL_FETCH_FIRST || !e.sourcesRead) {
            e.sources.clear();
            readDirectory(e.sources);
            e.sourcesRead = true;
            e.nextSource = 0;
        }
        if (e.nextSource >= e.sources.size()) {
            e.sourcesRead = false;  // the next SQL_FETCH_NEXT starts again
            return SQL_NO_DATA;
        }
        const DirEntry& entry = e.sources[e.nextSource++];
        SQLRETURN r = textResult(e, entry.alias, name, nameMax, nameLength);
        SQLRETURN r2 = textResult(e, "ZUR", description, descriptionMax, descriptionLength);
        return r == SQL_SUCCESS ? r2 : r;
    });
}

SQLRETURN SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    std::string t;
    bool ok = textArg(text, length, t);
    return guarded<Stmt>("SQLPrepare", stmt, SQL_HANDLE_STMT, &t, [&](Stmt& s) -> SQLRETURN {
        if (!ok || !text) return cliError(s, "HY090", "Invalid string or buffer length.");
        return prepare(s, t);
    });
}

SQLRETURN SQLExecute(SQLHSTMT stmt) {
    Stmt* peek = static_cast<Stmt*>(lookup(stmt, SQL_HANDLE_STMT));
    return guarded<Stmt>("SQLExecute", stmt, SQL_HANDLE_STMT, peek ? &peek->text : nullptr,
                         [&](Stmt& s) { return execute(s); });
}

SQLRETURN SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
    std::string t;
    bool ok = textArg(text, length, t);
    return guarded<Stmt>("SQLExecDirect", stmt, SQL_HANDLE_STMT, &t, [&](Stmt& s) -> SQLRETURN {
        if (!ok || !text) return cliError(s, "HY090", "Invalid string or buffer length.");
        SQLRETURN r = prepare(s, t);
        if (r != SQL_SUCCESS) return r;
        return execute(s);
    });
}

SQLRETURN SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                           SQLSMALLINT sqlType, SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN bufferLength,
                           SQLLEN* lengthOrIndicator) {
    return guarded<Stmt>("SQLBindParameter", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (number == 0) return cliError(s, "07009", "Invalid descriptor index.");
        if (ioType != SQL_PARAM_INPUT) return cliError(s, "HYC00", "Optional feature not implemented.");
        static const std::set<int> cTypes = {SQL_C_CHAR, SQL_C_LONG, SQL_C_SLONG, SQL_C_SHORT, SQL_C_SSHORT,
                                             SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_DEFAULT};
        if (!cTypes.count(cType)) return cliError(s, "HY003", "Invalid application buffer type.");
        if (!value && !(lengthOrIndicator && *lengthOrIndicator == SQL_NULL_DATA))
            return cliError(s, "HY009", "Invalid use of null pointer.");
        if (s.params.size() < number) s.params.resize(number);
        Param& p = s.params[number - 1];
        p.bound = true;
        p.cType = cType == SQL_C_DEFAULT ? (sqlType == SQL_INTEGER ? SQL_C_SLONG : sqlType == SQL_SMALLINT ? SQL_C_SSHORT
                                            : sqlType == SQL_BIGINT ? SQL_C_SBIGINT : sqlType == SQL_DOUBLE ? SQL_C_DOUBLE : SQL_C_CHAR)
                                         : cType;
        p.sqlType = sqlType;
        p.value = value;
        p.bufferLength = bufferLength;
        p.ind = lengthOrIndicator;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER target, SQLLEN bufferLength,
                     SQLLEN* indicator) {
    return guarded<Stmt>("SQLBindCol", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (column == 0) return cliError(s, "07009", "Invalid descriptor index.");
        static const std::set<int> cTypes = {SQL_C_CHAR, SQL_C_LONG, SQL_C_SLONG, SQL_C_SHORT, SQL_C_SSHORT,
                                             SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_DEFAULT};
        if (!cTypes.count(cType)) return cliError(s, "HY003", "Invalid application buffer type.");
        if (bufferLength < 0) return cliError(s, "HY090", "Invalid string or buffer length.");
        if (s.cols.size() < column) s.cols.resize(column);
        Col& c = s.cols[column - 1];
        c.cType = cType == SQL_C_DEFAULT ? SQL_C_CHAR : cType;
        c.target = target;
        c.bufferLength = bufferLength;
        c.ind = indicator;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLFetch(SQLHSTMT stmt) {
    return guarded<Stmt>("SQLFetch", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) { return fetch(s); });
}

SQLRETURN SQLCloseCursor(SQLHSTMT stmt) {
    return guarded<Stmt>("SQLCloseCursor", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!s.open) return cliError(s, "24000", "Invalid cursor state.");
        closeCursor(s, dbcOf(s));
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLRowCount(SQLHSTMT stmt, SQLLEN* rows) {
    return guarded<Stmt>("SQLRowCount", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!rows) return cliError(s, "HY009", "Invalid use of null pointer.");
        if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
        *rows = s.rows;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns) {
    return guarded<Stmt>("SQLNumResultCols", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!columns) return cliError(s, "HY009", "Invalid use of null pointer.");
        if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
        *columns = static_cast<SQLSMALLINT>(s.columns);
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLSMALLINT* dataType, SQLULEN* columnSize,
                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return guarded<Stmt>("SQLDescribeCol", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
        if (column == 0 || column > s.columns) return cliError(s, "07009", "Invalid descriptor index.");
        int k = column - 1;
        SQLULEN size = 0;
        SQLSMALLINT scale = 0;
        // A table column by its declared type, an expression by the type
        // that the engine derives for it.
        const char* decl = sqlite3_column_decltype(s.st, k);
        if (!decl && static_cast<size_t>(k) < s.tr.resultTypes.size() && !s.tr.resultTypes[k].empty())
            decl = s.tr.resultTypes[k].c_str();
        SQLSMALLINT type = sqlTypeOf(decl, size, scale);
        if (dataType) *dataType = type;
        if (columnSize) *columnSize = size;
        if (decimalDigits) *decimalDigits = scale;
        if (nullable) {
            // A column of a table tells whether it takes nulls; an expression may.
            const char* table = sqlite3_column_table_name(s.st, k);
            const char* origin = sqlite3_column_origin_name(s.st, k);
            int notNull = 0;
            Dbc* d = dbcOf(s);
            if (table && origin && d && d->conn())
                sqlite3_table_column_metadata(d->conn()->db, nullptr, table, origin, nullptr, nullptr, &notNull, nullptr, nullptr);
            *nullable = notNull ? SQL_NO_NULLS : SQL_NULLABLE;
        }
        return textResult(s, sqlite3_column_name(s.st, k), name, nameMax, nameLength);
    });
}

SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlstate,
                        SQLINTEGER* nativeError, SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
    if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC && type != SQL_HANDLE_STMT) return SQL_INVALID_HANDLE;
    Handle* h = lookup(handle, type);
    if (!h) return SQL_INVALID_HANDLE;
    // The records of the handle stay for the next reader: this call does
    // not reset them, and a fault rule can only replace its result.
    FaultAnswer fa;
    if (faultForEntry("SQLGetDiagRec", nullptr, fa) && (!fa.executeFirst || fa.resultSet))
        return fa.resultSet ? static_cast<SQLRETURN>(fa.result) : SQL_ERROR;
    if (record <= 0) return SQL_ERROR;
    if (bufferLength < 0) return SQL_ERROR;
    if (static_cast<size_t>(record) > h->diags.size()) return SQL_NO_DATA;
    const Diag& d = h->diags[record - 1];
    if (sqlstate) putText(d.state, sqlstate, 6);
    if (nativeError) *nativeError = d.native;
    if (textLength) *textLength = static_cast<SQLSMALLINT>(d.text.size());
    return putText(d.text, message, bufferLength) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN SQLCancel(SQLHSTMT stmt) { return notImplemented("SQLCancel", stmt); }
SQLRETURN SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*) {
    return notImplemented("SQLColAttribute", stmt);
}
SQLRETURN SQLColumns(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                     SQLSMALLINT) {
    return notImplemented("SQLColumns", stmt);
}
SQLRETURN SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) {
    return notImplemented("SQLDescribeParam", stmt);
}
SQLRETURN SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) {
    return notImplemented("SQLExtendedFetch", stmt);
}
SQLRETURN SQLForeignKeys(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
    return notImplemented("SQLForeignKeys", stmt);
}
SQLRETURN SQLGetLength(SQLHSTMT stmt, SQLSMALLINT, SQLINTEGER, SQLINTEGER*, SQLINTEGER*) {
    return notImplemented("SQLGetLength", stmt);
}
SQLRETURN SQLGetPosition(SQLHSTMT stmt, SQLSMALLINT, SQLINTEGER, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLUINTEGER,
                         SQLUINTEGER*, SQLINTEGER*) {
    return notImplemented("SQLGetPosition", stmt);
}
SQLRETURN SQLGetSubString(SQLHSTMT stmt, SQLSMALLINT, SQLINTEGER, SQLUINTEGER, SQLUINTEGER, SQLSMALLINT, SQLPOINTER,
                          SQLINTEGER, SQLINTEGER*, SQLINTEGER*) {
    return notImplemented("SQLGetSubString", stmt);
}
SQLRETURN SQLSetCursorName(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT) { return notImplemented("SQLSetCursorName", stmt); }
SQLRETURN SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return notImplemented("SQLSetStmtAttr", stmt); }
SQLRETURN SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                            SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) {
    return notImplemented("SQLSpecialColumns", stmt);
}
SQLRETURN SQLStatistics(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLUSMALLINT,
                        SQLUSMALLINT) {
    return notImplemented("SQLStatistics", stmt);
}

}  // extern "C"
