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
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>

#include "Decimal.h"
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
    int isolation = 2;  // SQL_ATTR_TXN_ISOLATION: SQL_TXN_READ_COMMITTED (cursor stability)
    std::set<SQLHANDLE> stmts;
    Connection* conn() const { return ctx ? ctx->conn.get() : nullptr; }
};

struct Param {
    bool bound = false;
    SQLSMALLINT io = SQL_PARAM_INPUT;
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
    MarkerTypings typings;  // its other translations (typed parameters)
    bool prepared = false;
    // The rows of a catalogue function (SQLColumns, SQLTables, ...): they
    // can be described and fetched, but no statement was prepared, so
    // SQLExecute has nothing to run.
    bool catalogRows = false;
    uint8_t open = cursorClosed;  // a CursorState: a query was executed and its cursor not closed
    bool atEnd = false;    // the cursor has passed its last row
    bool onRow = false;    // the cursor stands on a fetched row
    int64_t rowid = 0;     // the row id of that row, of a FOR UPDATE cursor
    // The row ids this FOR UPDATE cursor's positioned UPDATEs left their
    // rows at: a row met again there (moved ahead of the scan) is skipped.
    std::unordered_set<int64_t> changedRows;
    bool ownTxn = false;   // autocommit: this query began the unit of work
    SQLLEN rows = -1;
    int columns = 0;
    std::vector<Param> params;
    std::vector<Col> cols;
    std::vector<int> charLength;  // per result column: the length of a CHAR(n) column, else 0
    std::vector<LobValue> pins;   // locator values bound in place into st
    std::string cursorName;       // SQLSetCursorName; empty: SQL_CUR and the handle number
    // Statement attributes.
    SQLULEN maxRows = 0;          // 0: every row
    SQLULEN fetched = 0;          // rows fetched since the cursor opened
    int reprepares = 0;           // SQLite's own prepares of st again, when it opened
    SQLULEN* rowsFetchedPtr = nullptr;
    SQLUSMALLINT* rowStatusPtr = nullptr;
    SQLULEN rowBindType = 0;
    SQLULEN keysetSize = 0;
    bool noscan = false;
    bool metadataId = false;
    ~Stmt() override { finalize(); }
    // Finalizes its prepared statements.
    void finalize() {
        if (st) sqlite3_finalize(st);
        st = nullptr;
        typings.finalize();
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
    caSet(&ca, e);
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
        s->finalize();
        s->open = cursorClosed;
        s->prepared = s->atEnd = s->ownTxn = s->onRow = false;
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
    // No buffer asks for the length only: nothing is cut.
    if (!buf) return SQL_SUCCESS;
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
    if (d && d->conn()) d->conn()->leaveRow(&s);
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
            if (d.conn()) d.conn()->leaveRow(s);
        }
}

// The result columns of the statement's prepared query.
void describeResult(Stmt& s) {
    s.columns = s.tr.kind == StmtKind::Query ? sqlite3_column_count(s.st) - (s.tr.forUpdate ? 1 : 0) : 0;
    // Fixed-length character columns come blank-padded to their length.
    s.charLength.assign(static_cast<size_t>(s.columns), 0);
    for (int k = 0; k < s.columns; ++k) {
        const char* decl = sqlite3_column_decltype(s.st, k);
        if (decl && std::strncmp(decl, "CHAR(", 5) == 0) s.charLength[k] = std::atoi(decl + 5);
    }
}

// Translates the statement again when the schema changed since its
// translation was made (translationCurrent): SQLite would otherwise prepare
// its kept text again by itself against the new schema, with the old
// translation's * columns, row id name, types and judgements.  In the
// schema of its first translation; its result columns are described again.
// On an error (a name gone, a form now refused) the statement stays as it
// was and the error is its execute's answer; the next execute tries again.
SqlError retranslate(Connection& c, Stmt& s) {
    if (!s.st || !s.tr.schemaGeneration || translationCurrent(c, s.tr)) return {};
    Translated tr;
    SqlError e;
    const std::string schema = c.schema;
    c.schema = s.typings.schema;
    const bool ok = translateFor(c, s.text, tr, e);
    c.schema = schema;
    if (!ok) return e;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(c.db, tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc, s.text);
    const std::string first = s.typings.schema;
    s.finalize();
    s.pins.clear();
    s.st = st;
    s.tr = std::move(tr);
    s.typings.start(first, s.tr);
    describeResult(s);
    return {};
}

SQLRETURN prepare(Stmt& s, const std::string& text) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (s.open) closeCursor(s, d);
    s.finalize();
    s.pins.clear();
    s.prepared = false;
    s.catalogRows = false;
    s.text = text;
    s.rows = -1;
    SqlError e;
    if (!translateFor(*c, text, s.tr, e)) return fail(s, e);
    s.typings.start(c->schema, s.tr);
    switch (s.tr.kind) {
        case StmtKind::Ddl: case StmtKind::Set: case StmtKind::Commit: case StmtKind::Rollback:
            s.columns = 0;
            break;
        case StmtKind::Connect:
            return fail(s, SqlError{-104, "CONNECT"});
        default: {
            int rc = sqlite3_prepare_v3(c->db, s.tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.st, nullptr);
            if (rc != SQLITE_OK) return fail(s, fromSqlite(c->db, rc, text));
            describeResult(s);
        }
    }
    s.prepared = true;
    return SQL_SUCCESS;
}

// Whether parameter p holds a graphic value: the UTF-16 bytes of a
// character buffer given SQL type GRAPHIC, VARGRAPHIC, LONG VARGRAPHIC or
// DBCLOB.
bool graphicParam(const Param& p) {
    switch (p.cType) {
        case SQL_C_BLOB_LOCATOR: case SQL_C_CLOB_LOCATOR: case SQL_C_DBCLOB_LOCATOR: case SQL_C_BINARY:
        case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_SBIGINT: case SQL_C_DOUBLE:
            return false;
        default:
            return p.sqlType == SQL_GRAPHIC || p.sqlType == SQL_VARGRAPHIC || p.sqlType == SQL_LONGVARGRAPHIC ||
                   p.sqlType == SQL_DBCLOB;
    }
}

// The type that parameter p gives its marker (MarkerType): a graphic one
// a graphic string; one bound from an integer or double buffer that
// number's type, as the value bound is (a character buffer is bound as
// the text it holds, whatever SQL type it is given).
MarkerType paramType(const Param& p) {
    MarkerType m;
    if (graphicParam(p)) m.kind = 'G';
    switch (p.cType) {
        case SQL_C_SHORT: case SQL_C_SSHORT: m.kind = 'S'; break;
        case SQL_C_LONG: case SQL_C_SLONG: m.kind = 'I'; break;
        case SQL_C_SBIGINT: m.kind = 'B'; break;
        case SQL_C_DOUBLE: m.kind = 'F'; m.precision = 8; break;
        default: break;
    }
    return m;
}

SqlError bindParam(Connection& c, Stmt& s, int k, const Param& p) {
    sqlite3_stmt* st = s.st;
    if (p.ind && *p.ind == SQL_NULL_DATA) { sqlite3_bind_null(st, k); return {}; }
    if (!p.value) return SqlError{-313};
    switch (p.cType) {
        case SQL_C_BLOB_LOCATOR: case SQL_C_CLOB_LOCATOR: case SQL_C_DBCLOB_LOCATOR: {
            // The locator's value, bound in place and kept alive while the
            // statement may read it.
            uint32_t loc; std::memcpy(&loc, p.value, 4);
            auto it = c.locators.find(loc);
            if (it == c.locators.end()) return SqlError{-423, std::to_string(loc)};
            s.pins.push_back(it->second);
            const std::string& v = *it->second;
            if (p.cType == SQL_C_CLOB_LOCATOR) sqlite3_bind_text(st, k, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
            else sqlite3_bind_blob(st, k, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
            return {};
        }
        case SQL_C_BINARY: {
            size_t n = p.ind && *p.ind >= 0 ? static_cast<size_t>(*p.ind) : static_cast<size_t>(p.bufferLength > 0 ? p.bufferLength : 0);
            // A marker typed as a number or date/time takes no bytes: refused
            // before a row is read, as the statement with a hexadecimal
            // literal there is at prepare.
            if (SqlError e = bytesRefusal(c, s.text, s.typings.schema, s.tr, k); e.sqlcode) return e;
            // Where the marker is typed as a character string: that string,
            // the text of the bytes, as bindHostVar binds binary data there.
            if (bytesAsText(s.tr, k))
                sqlite3_bind_text(st, k, static_cast<const char*>(p.value), static_cast<int>(n), SQLITE_TRANSIENT);
            else sqlite3_bind_blob(st, k, p.value, static_cast<int>(n), SQLITE_TRANSIENT);
            return {};
        }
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
            // A graphic parameter (its UTF-16 bytes) where a character
            // value is met: the character string of its characters.
            if (graphicParam(p) && characterMarker(s.tr, k)) {
                const std::string text = graphicCharacters(v, n);
                sqlite3_bind_text(st, k, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                return {};
            }
            sqlite3_bind_text(st, k, v, static_cast<int>(n), SQLITE_TRANSIENT);
            return {};
        }
    }
}

bool upperStarts(const std::string& text, const char* word) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    for (size_t k = 0; word[k]; ++k, ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != word[k]) return false;
    return i >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i]));
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

// The cursor name of a statement: the one SQLSetCursorName gave, else
// SQL_CUR and the handle's number.
std::string cursorNameOf(const Stmt& s) { return s.cursorName.empty() ? "SQL_CUR" + std::to_string(s.id) : s.cursorName; }

// The statement of connection d whose cursor has the name (letter case
// does not matter, as for an ordinary identifier).
Stmt* cursorByName(Dbc& d, const std::string& name) {
    for (SQLHANDLE id : d.stmts)
        if (auto* s = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT)))
            if (sameName(cursorNameOf(*s), name)) return s;
    return nullptr;
}

// Whether a cursor of the connection's statements is open.
bool anyCursorOpen(Dbc& d) {
    for (SQLHANDLE id : d.stmts)
        if (auto* o = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT)))
            if (o->open) return true;
    return false;
}

// The isolation level of SQL_ATTR_TXN_ISOLATION: serializable is RR,
// repeatable read RS, read committed CS, read uncommitted UR.
Isolation attributeIsolation(int attr) {
    switch (attr) {
        case 1: return Isolation::UR;
        case 4: return Isolation::RS;
        case 8: return Isolation::RR;
        default: return Isolation::CS;
    }
}

SQLRETURN execute(Stmt& s) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (!s.prepared || s.catalogRows) return cliError(s, "HY010", "Function sequence error.");
    if (s.open) return cliError(s, "24000", "Invalid cursor state.");
    s.rows = -1;
    IsolationScope isolation(*c, attributeIsolation(d->isolation));
    SqlError e;
    const bool autoTxn = d->autocommit && !c->inTxn;  // this statement is its own unit of work
    switch (s.tr.kind) {
        case StmtKind::Ddl:
            if ((e = c->begin()).sqlcode) return fail(s, e);
            // (A DROP asks which tables the open cursors read.)
            c->openCursorsRead = [d, c](const std::string& table) {
                for (SQLHANDLE id : d->stmts)
                    if (auto* o = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT)))
                        if (o->open && statementReads(c->db, o->tr, table)) return true;
                return false;
            };
            if (!(e = c->beforeStatement(s.tr, anyCursorOpen(*d))).sqlcode) e = executeDdl(*c, s.text, s.tr);
            c->openCursorsRead = nullptr;
            // -911 says the unit of work was rolled back: it is, and the
            // cursors are closed (a DROP of a table an open cursor reads).
            if (e.sqlcode < 0) {
                if (autoTxn || e.sqlcode == -911) { c->rollback(); resetCursors(*d); }
                return fail(s, e);
            }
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
    // The unit of work begins before the schema is read, so that the
    // statement runs on the schema it is checked against; a unit begun here
    // under autocommit ends when the statement fails before it runs.
    if ((e = c->begin()).sqlcode) return fail(s, e);
    struct EndUnbegun {
        Connection* c;
        bool armed;
        ~EndUnbegun() {
            if (armed) c->commit();
        }
    } endUnbegun{c, autoTxn};
    if ((e = c->beforeStatement(s.tr, anyCursorOpen(*d))).sqlcode) {
        if (e.sqlcode == -911) {
            endUnbegun.armed = false;
            c->rollback();
            resetCursors(*d);
        }
        return fail(s, e);
    }
    if ((e = retranslate(*c, s)).sqlcode) return fail(s, e);
    const bool positioned = s.tr.kind == StmtKind::PositionedDelete || s.tr.kind == StmtKind::PositionedUpdate;
    // A positioned statement's last marker is the row id of its cursor's row.
    int markers = positioned ? sqlite3_bind_parameter_count(s.st) - 1 : s.tr.markers;
    sqlite3_reset(s.st);
    if (!s.pins.empty()) { sqlite3_clear_bindings(s.st); s.pins.clear(); }
    Stmt* cursor = nullptr;
    if (positioned) {
        cursor = cursorByName(*d, s.tr.cursorName);
        if (!cursor) return fail(s, SqlError{-504, s.tr.cursorName});
        if (!cursor->open) return fail(s, SqlError{-501, s.tr.cursorName});
        if (!cursor->onRow) return fail(s, SqlError{-508, s.tr.cursorName});
        if (!cursor->tr.forUpdate || cursor->tr.table != s.tr.table ||
            (cursor->tr.schemaGeneration == s.tr.schemaGeneration && cursor->tr.rowidName != s.tr.rowidName))
            return fail(s, SqlError{-510, s.tr.table});
        // Its row deleted since the fetch (by any statement): on no row.
        if (c->rowGone(cursor)) return fail(s, SqlError{-508, s.tr.cursorName});
        // A column it sets that its cursor's FOR UPDATE OF does not name.
        if (!cursor->tr.updateOf.empty())
            for (const std::string& col : s.tr.setColumns)
                if (std::find(cursor->tr.updateOf.begin(), cursor->tr.updateOf.end(), col) == cursor->tr.updateOf.end())
                    return fail(s, SqlError{-503, col});
    }
    const bool isCall = upperStarts(s.text, "CALL");
    // The translation for the types of the parameters bound (MarkerTypings).
    if (typesMarkers(s.tr)) {
        std::vector<MarkerType> given(static_cast<size_t>(std::max(markers, 0)));
        for (int k = 0; k < markers && k < static_cast<int>(s.params.size()); ++k)
            if (s.params[k].bound && s.params[k].io != SQL_PARAM_OUTPUT) given[k] = paramType(s.params[k]);
        sqlite3_stmt* const was = s.st;
        if ((e = retypeMarkers(*c, s.text, markerTypesFor(given, s.typings), s.typings, s.st, s.tr)).sqlcode)
            return fail(s, e);
        if (s.st != was) describeResult(s);
    }
    for (int k = 0; k < markers; ++k) {
        if (k >= static_cast<int>(s.params.size()) || !s.params[k].bound)
            return cliError(s, "07002", "COUNT field incorrect.");
        const Param& p = s.params[k];
        if (p.io == SQL_PARAM_OUTPUT) {
            // Only a CALL returns values into its markers.
            if (!isCall) return cliError(s, "HY105", "Invalid parameter type.");
            sqlite3_bind_null(s.st, k + 1);
            continue;
        }
        if ((e = bindParam(*c, s, k + 1, p)).sqlcode) return fail(s, e);
    }
    if (cursor) sqlite3_bind_int64(s.st, markers + 1, cursor->rowid);
    endUnbegun.armed = false;
    if (s.tr.kind == StmtKind::Query) {
        s.open = cursorUnfetched;
        s.atEnd = false;
        s.fetched = 0;
        s.reprepares = sqlite3_stmt_status(s.st, SQLITE_STMTSTATUS_REPREPARE, 0);
        s.changedRows.clear();
        s.ownTxn = autoTxn;
        return SQL_SUCCESS;
    }
    // (The update hook tells the row id a positioned UPDATE's row has after it.)
    if (cursor) {
        c->updatingTable = &cursor->tr.table;
        c->updatedRowid = cursor->rowid;
    }
    int rc = sqlite3_step(s.st);
    c->updatingTable = nullptr;
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        e = fromSqlite(c->db, rc);
        sqlite3_reset(s.st);
        if (e.sqlcode == -911 || autoTxn) { c->rollback(); resetCursors(*d); }
        return fail(s, e);
    }
    s.rows = sqlite3_changes(c->db);
    sqlite3_reset(s.st);
    // A positioned change changes the one row its cursor stands on: none
    // found is the cursor on no row, never a success.
    if (cursor && s.rows == 0) {
        if (autoTxn) c->commit();  // (nothing was changed)
        return fail(s, SqlError{-508, s.tr.cursorName});
    }
    if (cursor && s.tr.kind == StmtKind::PositionedDelete) {
        cursor->onRow = false;
        c->leaveRow(cursor);
    }
    if (cursor && s.tr.kind == StmtKind::PositionedUpdate) {
        cursor->changedRows.insert(c->updatedRowid);
        if (c->updatedRowid != cursor->rowid) c->standOn(cursor, cursor->tr.table, cursor->rowid = c->updatedRowid);
    }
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
int storeColumn(Connection& c, sqlite3_stmt* st, int k, const Col& col, int charLength,
                const std::vector<std::string>* resultTypes) {
    if (sqlite3_column_type(st, k) == SQLITE_NULL) {
        if (!col.ind) return -1;
        *col.ind = SQL_NULL_DATA;
        return 0;
    }
    switch (col.cType) {
        case SQL_C_BLOB_LOCATOR: case SQL_C_CLOB_LOCATOR: case SQL_C_DBCLOB_LOCATOR: {
            // A locator of the connection that refers to a copy of the value,
            // until the end of the unit of work.
            const void* p = sqlite3_column_blob(st, k);
            size_t n = static_cast<size_t>(sqlite3_column_bytes(st, k));
            uint32_t loc = c.nextLocator++;
            if (c.nextLocator == 0) c.nextLocator = 1;
            c.locators[loc] = std::make_shared<const std::string>(static_cast<const char*>(p ? p : ""), n);
            std::memcpy(col.target, &loc, 4);
            if (col.ind) *col.ind = 4;
            return 0;
        }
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
            // A text (an exact decimal) must be a number as a whole: 22018
            // for "abc", never SQLite's 0.0 of it.
            // A DECFLOAT's text of any exponent reads as the nearest
            // double (strtod, as a FETCH reads it); beyond the doubles 22003.
            const int t = sqlite3_column_type(st, k);
            double v;
            if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
                const std::string text(reinterpret_cast<const char*>(sqlite3_column_blob(st, k)),
                                       static_cast<size_t>(sqlite3_column_bytes(st, k)));
                std::string canonical;
                if (scaledText(text, 0, 0, canonical) < 0) return -3;
                errno = 0;
                v = std::strtod(text.c_str(), nullptr);
                if (!std::isfinite(v) || (v == 0 && errno == ERANGE)) return -2;
            } else {
                v = sqlite3_column_double(st, k);
            }
            std::memcpy(col.target, &v, 8);
            if (col.ind) *col.ind = 8;
            return 0;
        }
        default: {
            // The character form that a FETCH into a character host
            // variable gives (a double 2.5E0, a REAL by its float value).
            std::string form;
            size_t stored = 0;
            const void* v = characterBytes(st, k, resultTypes, form, stored, true);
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

// The first fetch of a cursor since it opened: its step, and the check of
// what SQLite's first step prepared.  Kept out of fetchRow, so that the
// fetches after it pay nothing for that check.  false: the fetch ends with
// result; true: rc is the step's result and the fetch goes on.
[[gnu::noinline, gnu::cold]] bool firstStep(Stmt& s, Connection* conn, int& rc, SQLRETURN& result) {
    s.open = cursorReading;
    if (s.atEnd) {
        result = SQL_NO_DATA;
        return false;
    }
    resumeStatementClock(*conn, s.st);
    rc = sqlite3_step(s.st);
    s.onRow = false;
    // A DDL statement of the connection between the OPEN and the first
    // FETCH changed what the cursor reads: SQLite prepared its text again
    // at this first step, on a schema its translation did not see (a * of
    // other columns, a row id name that is now a column's).  Unless its
    // translation made now is the same (the change was elsewhere), the
    // cursor is closed, never read so.
    if (rc == SQLITE_ROW && sqlite3_stmt_status(s.st, SQLITE_STMTSTATUS_REPREPARE, 0) != s.reprepares &&
        !translationCurrent(*conn, s.tr) &&
        !translationHolds(*conn, s.text, s.typings.schema, true, s.tr, s.st, s.columns)) {
        Dbc* d = dbcOf(s);
        closeCursor(s, d);
        result = fail(s, SqlError{-514, cursorNameOf(s)});
        return false;
    }
    return true;
}

SQLRETURN fetchRow(Stmt& s) {
    Connection* conn = s.owner->conn();
    if (!conn) return closedConnection(s, s.owner);
    int rc;
    if (s.open == cursorReading) [[likely]] {
        if (s.atEnd) return SQL_NO_DATA;
        if (s.maxRows && s.fetched >= s.maxRows) {  // SQL_ATTR_MAX_ROWS: the cursor ends here
            s.atEnd = true;
            s.onRow = false;
            return SQL_NO_DATA;
        }
        resumeStatementClock(*conn, s.st);
        rc = sqlite3_step(s.st);
        s.onRow = false;
    } else {
        if (!s.open) return cliError(s, "24000", "Invalid cursor state.");
        SQLRETURN result = SQL_SUCCESS;
        if (!firstStep(s, conn, rc, result)) return result;
    }
    if (s.tr.forUpdate) {
        // A row this cursor's positioned UPDATE moved ahead of its scan
        // (an index on the changed column, a new row id) was fetched
        // already: each row of the result is fetched once.
        if (!s.changedRows.empty())
            while (rc == SQLITE_ROW && s.changedRows.count(sqlite3_column_int64(s.st, s.columns)))
                rc = sqlite3_step(s.st);
        if (rc == SQLITE_ROW) conn->standOn(&s, s.tr.table, s.rowid = sqlite3_column_int64(s.st, s.columns));
        else conn->leaveRow(&s);
    }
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
    ++s.fetched;
    SQLRETURN r = SQL_SUCCESS;
    int n = static_cast<int>(s.cols.size()) < s.columns ? static_cast<int>(s.cols.size()) : s.columns;
    for (int k = 0; k < n; ++k) {
        const Col& col = s.cols[k];
        if (!col.target) continue;
        int got = storeColumn(*conn, s.st, k, col, s.charLength[k], &s.tr.resultTypes);
        if (got == -1) return cliError(s, "22002", "Indicator variable required but not supplied.");
        if (got == -2) return cliError(s, "22003", "Numeric value out of range.");
        if (got == -3) return cliError(s, "22018", "Invalid character value for the cast.");
        if (got > 0 && r == SQL_SUCCESS) {
            addCliDiag(s, "01004", "String data, right truncated.");
            r = SQL_SUCCESS_WITH_INFO;
        }
    }
    return r;
}

// A fetch of one row, reported through the row-status and rows-fetched
// attributes when they are set.
SQLRETURN fetch(Stmt& s) {
    SQLRETURN r = fetchRow(s);
    if (s.rowsFetchedPtr) *s.rowsFetchedPtr = r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO ? 1 : 0;
    if (s.rowStatusPtr)
        *s.rowStatusPtr = r == SQL_SUCCESS ? SQL_ROW_SUCCESS : r == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                          : r == SQL_NO_DATA ? SQL_ROW_NOROW : SQL_ROW_ERROR;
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
        SQL_API_SQLSETENVATTR, SQL_API_SQLSETCONNECTION, SQL_API_SQLCANCEL, SQL_API_SQLCOLATTRIBUTE,
        SQL_API_SQLCOLUMNS, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLFOREIGNKEYS,
        SQL_API_SQLSETCURSORNAME, SQL_API_SQLSETSTMTATTR, SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLSTATISTICS};
    return yes.count(fn) > 0;
}

// ---- describe data ------------------------------------------------------------

struct ColumnInfo {
    std::string name, schema, table, baseColumn;
    SQLSMALLINT type = SQL_VARCHAR;
    SQLULEN size = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NULLABLE;
};

// The describe data of result column k (from 0) of a prepared query.
ColumnInfo describeColumn(Stmt& s, int k) {
    ColumnInfo ci;
    // A table column by its declared type, an expression by the type that
    // the engine derives for it.
    const char* decl = resultDecl(s.st, k, &s.tr.resultTypes);
    ci.type = sqlTypeOf(decl, ci.size, ci.scale);
    ci.name = resultColumnName(s.st, k);
    // A column of a table tells whether it takes nulls; an expression may.
    const char* table = sqlite3_column_table_name(s.st, k);
    const char* origin = sqlite3_column_origin_name(s.st, k);
    int notNull = 0;
    Dbc* d = dbcOf(s);
    if (table && origin && d && d->conn())
        sqlite3_table_column_metadata(d->conn()->db, nullptr, table, origin, nullptr, nullptr, &notNull, nullptr, nullptr);
    ci.nullable = notNull ? SQL_NO_NULLS : SQL_NULLABLE;
    if (table) {
        // The engine's table "SCHEMA.NAME".
        std::string t = table;
        size_t dot = t.find('.');
        ci.schema = dot == std::string::npos ? "" : t.substr(0, dot);
        ci.table = dot == std::string::npos ? t : t.substr(dot + 1);
    }
    if (origin) ci.baseColumn = origin;
    return ci;
}

const char* typeName(SQLSMALLINT type) {
    switch (type) {
        case SQL_CHAR: return "CHAR";
        case SQL_VARCHAR: return "VARCHAR";
        case SQL_DECIMAL: return "DECIMAL";
        case SQL_INTEGER: return "INTEGER";
        case SQL_SMALLINT: return "SMALLINT";
        case SQL_BIGINT: return "BIGINT";
        case SQL_REAL: return "REAL";
        case SQL_DOUBLE: return "DOUBLE";
        case SQL_TYPE_DATE: return "DATE";
        case SQL_TYPE_TIME: return "TIME";
        case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
        case SQL_BLOB: return "BLOB";
        case SQL_CLOB: return "CLOB";
        default: return "VARCHAR";
    }
}

bool isCharacter(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_CLOB || t == SQL_LONGVARCHAR; }
bool isExactNumber(SQLSMALLINT t) { return t == SQL_DECIMAL || t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_BIGINT; }

// The bytes that a value of the column takes in its C default form.
SQLLEN octetLength(const ColumnInfo& c) {
    switch (c.type) {
        case SQL_SMALLINT: return 2;
        case SQL_INTEGER: case SQL_REAL: return 4;
        case SQL_BIGINT: case SQL_DOUBLE: return 8;
        case SQL_DECIMAL: return static_cast<SQLLEN>(c.size) + 2;
        case SQL_TYPE_DATE: case SQL_TYPE_TIME: return 6;
        case SQL_TYPE_TIMESTAMP: return 16;
        default: return static_cast<SQLLEN>(c.size);
    }
}

SQLLEN displaySize(const ColumnInfo& c) {
    switch (c.type) {
        case SQL_SMALLINT: return 6;
        case SQL_INTEGER: return 11;
        case SQL_BIGINT: return 20;
        case SQL_DECIMAL: return static_cast<SQLLEN>(c.size) + 2;
        case SQL_REAL: return 14;
        case SQL_DOUBLE: return 24;
        default: return static_cast<SQLLEN>(c.size);
    }
}

// ---- catalogue result sets -------------------------------------------------------

// A value of a catalogue result: null, an integer or a text.
struct CatValue {
    enum { Null, Int, Text } kind = Null;
    int64_t i = 0;
    std::string t;
    CatValue() = default;
    CatValue(std::nullptr_t) {}
    CatValue(int64_t v) : kind(Int), i(v) {}
    CatValue(int v) : kind(Int), i(v) {}
    CatValue(std::string v) : kind(Text), t(std::move(v)) {}
    CatValue(const char* v) : kind(Text), t(v) {}
};
using CatRow = std::vector<CatValue>;

void jsonString(std::string& out, const std::string& v) {
    out += '"';
    for (unsigned char ch : v) {
        if (ch == '"' || ch == '\\') { out += '\\'; out += static_cast<char>(ch); }
        else if (ch < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", ch);
            out += b;
        } else out += static_cast<char>(ch);
    }
    out += '"';
}

// Makes rows the statement's result set: an open cursor over the columns
// (name and declared type), as an executed query's.
SQLRETURN openCatalogResult(Stmt& s, const std::vector<std::pair<const char*, const char*>>& columns,
                            const std::vector<CatRow>& rows) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (s.open) return cliError(s, "24000", "Invalid cursor state.");
    s.finalize();
    s.pins.clear();
    s.prepared = false;
    s.text.clear();
    s.rows = -1;
    // The rows travel as one JSON text that the statement takes apart.
    std::string json = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r) json += ',';
        json += '[';
        for (size_t k = 0; k < rows[r].size(); ++k) {
            if (k) json += ',';
            const CatValue& v = rows[r][k];
            if (v.kind == CatValue::Null) json += "null";
            else if (v.kind == CatValue::Int) json += std::to_string(v.i);
            else jsonString(json, v.t);
        }
        json += ']';
    }
    json += ']';
    std::string sql = "SELECT ";
    for (size_t k = 0; k < columns.size(); ++k) {
        if (k) sql += ", ";
        sql += "json_extract(value, '$[" + std::to_string(k) + "]') AS \"" + columns[k].first + "\"";
    }
    sql += " FROM json_each(?1) ORDER BY key";
    int rc = sqlite3_prepare_v3(c->db, sql.c_str(), -1, 0, &s.st, nullptr);
    if (rc != SQLITE_OK) return fail(s, fromSqlite(c->db, rc));
    sqlite3_bind_text(s.st, 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    s.tr = Translated{};
    s.tr.kind = StmtKind::Query;
    s.tr.markers = 0;
    for (const auto& col : columns) s.tr.resultTypes.push_back(col.second);
    s.columns = static_cast<int>(columns.size());
    s.charLength.assign(columns.size(), 0);
    s.prepared = true;
    s.catalogRows = true;
    s.open = cursorReading;  // rows of the catalogue, not a translation SQLite could prepare again
    s.atEnd = false;
    s.onRow = false;
    s.fetched = 0;
    s.ownTxn = false;
    return SQL_SUCCESS;
}

// An argument of a catalogue function: absent (null pointer) or a text.
struct CatArg {
    bool given = false;
    std::string v;
};

bool catArg(const SQLCHAR* p, SQLSMALLINT length, CatArg& out) {
    out.given = p != nullptr;
    return textArg(p, length, out.v);
}

// An ODBC search pattern: % any characters, _ one, \ escapes the next.
bool patternMatch(const char* p, const char* t) {
    for (; *p; ++p) {
        if (*p == '%') {
            while (p[1] == '%') ++p;
            if (!p[1]) return true;
            for (const char* r = t; *r; ++r)
                if (patternMatch(p + 1, r)) return true;
            return patternMatch(p + 1, t + std::strlen(t));
        }
        if (*p == '_') { if (!*t) return false; ++t; continue; }
        if (*p == '\\' && p[1]) ++p;
        if (*t != *p) return false;
        ++t;
    }
    return *t == 0;
}

// An absent or empty... argument matches everything; a pattern argument
// matches as a pattern unless SQL_ATTR_METADATA_ID makes it a name.
bool argMatches(const Stmt& s, const CatArg& a, const std::string& value, bool pattern) {
    if (!a.given) return true;
    if (pattern && !s.metadataId) return patternMatch(a.v.c_str(), value.c_str());
    return a.v == value;
}

// The rows of an engine query with text parameters.
std::vector<std::vector<CatValue>> queryRows(Connection& c, const char* sql, const std::vector<std::string>& args = {}) {
    std::vector<std::vector<CatValue>> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr) != SQLITE_OK) return out;
    for (size_t k = 0; k < args.size(); ++k)
        sqlite3_bind_text(st, static_cast<int>(k + 1), args[k].data(), static_cast<int>(args[k].size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<CatValue> row;
        for (int k = 0; k < sqlite3_column_count(st); ++k) {
            switch (sqlite3_column_type(st, k)) {
                case SQLITE_NULL: row.emplace_back(); break;
                case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(st, k))); break;
                default: {
                    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
                    row.emplace_back(std::string(t ? t : ""));
                }
            }
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    return out;
}

std::string textOf(const CatValue& v) { return v.kind == CatValue::Text ? v.t : v.kind == CatValue::Int ? std::to_string(v.i) : ""; }
int64_t intOf(const CatValue& v) { return v.kind == CatValue::Int ? v.i : v.kind == CatValue::Text ? std::atoll(v.t.c_str()) : 0; }

// The ODBC description of a catalogue column type (SYSCOLUMNS TYPENAME,
// LENGTH, SCALE, CODEPAGE 0 for bit data).
struct OdbcType {
    int type = SQL_VARCHAR;
    CatValue size, buffer, digits, radix, octets;
    int sqlDataType = SQL_VARCHAR;
    CatValue datetimeSub;
};

OdbcType odbcType(const std::string& name, int64_t length, int64_t scale, int64_t codepage) {
    OdbcType o;
    const bool bits = codepage == 0;
    auto chars = [&](int type, int bitType) {
        o.type = bits ? bitType : type;
        o.size = o.buffer = o.octets = length;
    };
    auto graphic = [&](int type) {
        o.type = type;
        o.size = length;
        o.buffer = o.octets = length * 2;
    };
    auto number = [&](int type, int64_t size, int64_t buffer, int radix, CatValue digits) {
        o.type = type;
        o.size = size;
        o.buffer = buffer;
        o.radix = radix;
        o.digits = std::move(digits);
    };
    if (name == "CHARACTER") chars(SQL_CHAR, SQL_BINARY);
    else if (name == "VARCHAR") chars(SQL_VARCHAR, SQL_VARBINARY);
    else if (name == "LONG VARCHAR") chars(SQL_LONGVARCHAR, SQL_LONGVARBINARY);
    else if (name == "CLOB") chars(SQL_CLOB, SQL_CLOB);
    else if (name == "BLOB") { o.type = SQL_BLOB; o.size = o.buffer = o.octets = length; }
    else if (name == "GRAPHIC") graphic(SQL_GRAPHIC);
    else if (name == "VARGRAPHIC") graphic(SQL_VARGRAPHIC);
    else if (name == "LONG VARGRAPHIC") graphic(SQL_LONGVARGRAPHIC);
    else if (name == "DBCLOB") graphic(SQL_DBCLOB);
    else if (name == "SMALLINT") number(SQL_SMALLINT, 5, 2, 10, 0);
    else if (name == "INTEGER") number(SQL_INTEGER, 10, 4, 10, 0);
    else if (name == "BIGINT") number(SQL_BIGINT, 19, 8, 10, 0);
    else if (name == "DECIMAL") number(SQL_DECIMAL, length, length + 2, 10, scale);
    else if (name == "REAL") number(SQL_REAL, 24, 4, 2, nullptr);
    else if (name == "DOUBLE") number(SQL_DOUBLE, 53, 8, 2, nullptr);
    else if (name == "DATE") { o.type = SQL_TYPE_DATE; o.size = 10; o.buffer = 6; }
    else if (name == "TIME") { o.type = SQL_TYPE_TIME; o.size = 8; o.buffer = 6; o.digits = 0; }
    else if (name == "TIMESTAMP") { o.type = SQL_TYPE_TIMESTAMP; o.size = 26; o.buffer = 16; o.digits = 6; }
    else if (name == "XML") { o.type = SQL_XML; o.size = o.buffer = o.octets = 0; }
    else if (name == "DATALINK") { o.type = SQL_DATALINK; o.size = o.buffer = o.octets = length; }
    else chars(SQL_VARCHAR, SQL_VARBINARY);
    o.sqlDataType = o.type;
    if (o.type == SQL_TYPE_DATE || o.type == SQL_TYPE_TIME || o.type == SQL_TYPE_TIMESTAMP) {
        o.sqlDataType = SQL_DATETIME;
        o.datetimeSub = o.type == SQL_TYPE_DATE ? SQL_CODE_DATE : o.type == SQL_TYPE_TIME ? SQL_CODE_TIME : SQL_CODE_TIMESTAMP;
    }
    return o;
}

// A catalogue function's statement: connected, no cursor open.
SQLRETURN catalogReady(Stmt& s, Connection*& c) {
    Dbc* d = dbcOf(s);
    c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (s.open) return cliError(s, "24000", "Invalid cursor state.");
    return SQL_SUCCESS;
}

// The catalog argument: the stand-in has no catalogues, so only an absent
// or empty one names anything.
bool noCatalog(const CatArg& a) { return !a.given || a.v.empty(); }

// Index columns of SYSINDEXES.COLNAMES ("+A-B"): name and 'A' or 'D'.
std::vector<std::pair<std::string, char>> indexColumns(const std::string& colnames) {
    std::vector<std::pair<std::string, char>> out;
    for (size_t i = 0; i < colnames.size();) {
        char order = colnames[i] == '-' ? 'D' : 'A';
        size_t j = colnames.find_first_of("+-", i + 1);
        if (j == std::string::npos) j = colnames.size();
        out.push_back({colnames.substr(i + 1, j - i - 1), order});
        i = j;
    }
    return out;
}

const char* const kSysColumnsQuery =
    "SELECT C.TBCREATOR, C.TBNAME, C.NAME, C.TYPENAME, C.LENGTH, C.SCALE, C.NULLS, C.REMARKS, C.\"DEFAULT\", "
    "C.COLNO, C.CODEPAGE FROM \"RURORU.SYSCOLUMNS\" C ORDER BY C.TBCREATOR, C.TBNAME, C.COLNO";

// ---- LOB locators -------------------------------------------------------------

// The value of a locator of the statement's connection; -423 when it is
// not one (SQL_ERROR with its record).
SQLRETURN locatorValue(Stmt& s, SQLSMALLINT type, SQLINTEGER locator, LobValue& value) {
    Dbc* d = dbcOf(s);
    Connection* c = d ? d->conn() : nullptr;
    if (!c) return closedConnection(s, d);
    if (type != SQL_C_BLOB_LOCATOR && type != SQL_C_CLOB_LOCATOR && type != SQL_C_DBCLOB_LOCATOR)
        return cliError(s, "HY003", "Invalid application buffer type.");
    auto it = c->locators.find(static_cast<uint32_t>(locator));
    if (it == c->locators.end()) return fail(s, SqlError{-423, std::to_string(static_cast<uint32_t>(locator))});
    value = it->second;
    return SQL_SUCCESS;
}

// Positions and lengths of a LOB value: bytes of a BLOB and of a CLOB (as
// the engine's SUBSTR and LENGTH count a character string), double-byte
// characters of a DBCLOB.
struct LobUnits {
    SQLSMALLINT type;
    const std::string& v;
    int64_t count() const {
        return type == SQL_C_DBCLOB_LOCATOR ? static_cast<int64_t>(v.size() / 2) : static_cast<int64_t>(v.size());
    }
    // The byte offset of unit `unit` (from 0).
    size_t offset(int64_t unit) const {
        return type == SQL_C_DBCLOB_LOCATOR ? static_cast<size_t>(unit) * 2 : static_cast<size_t>(unit);
    }
    // The unit that starts at byte offset `at`.
    int64_t unitAt(size_t at) const {
        return type == SQL_C_DBCLOB_LOCATOR ? static_cast<int64_t>(at / 2) : static_cast<int64_t>(at);
    }
};

// ---- statement attributes ---------------------------------------------------------

// An attribute value that the interface changed to the one it supports.
SQLRETURN valueChanged(Stmt& s) {
    addCliDiag(s, "01S02", "Option value changed.");
    return SQL_SUCCESS_WITH_INFO;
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
        auto v = static_cast<int>(reinterpret_cast<intptr_t>(value));
        switch (attribute) {
            case SQL_ATTR_ODBC_VERSION: break;
            case SQL_ATTR_OUTPUT_NTS:  // texts always end with a NUL
                return v == SQL_TRUE ? SQL_SUCCESS : cliError(e, "HYC00", "Optional feature not implemented.");
            case SQL_ATTR_CONNECTION_POOLING:  // the driver pools nothing
                return v == SQL_CP_OFF ? SQL_SUCCESS : cliError(e, "HYC00", "Optional feature not implemented.");
            case SQL_ATTR_CP_MATCH:
                return SQL_SUCCESS;
            default:
                return cliError(e, "HY092", "Invalid attribute/option identifier.");
        }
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
            case SQL_ATTR_ACCESS_MODE:
                if (v != SQL_MODE_READ_WRITE && v != SQL_MODE_READ_ONLY) return cliError(d, "HY024", "Invalid attribute value.");
                return SQL_SUCCESS;  // a hint to the driver, as the standard has it
            case SQL_ATTR_LOGIN_TIMEOUT:
            case SQL_ATTR_CONNECTION_TIMEOUT:
                // Nothing here waits on a network: no time-out but 0.
                if (v == 0) return SQL_SUCCESS;
                addCliDiag(d, "01S02", "Option value changed.");
                return SQL_SUCCESS_WITH_INFO;
            case SQL_ATTR_CURRENT_CATALOG:
            case 106: case 107:  // translation library and option
                return cliError(d, "HYC00", "Optional feature not implemented.");
            default:
                return cliError(d, "HY092", "Invalid attribute/option identifier.");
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
        // Its cursors, fetched from or not, are seen by a write on any road
        // of the connection (Connection::cursorsRunning).
        Dbc* const dp = &d;
        d.conn()->interfaceCursorsOpen = [dp] { return anyCursorOpen(*dp); };
        d.conn()->interfaceRolledBack = [dp] { resetCursors(*dp); };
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
                s->finalize();
                s->open = cursorClosed;
                s->prepared = s->atEnd = s->ownTxn = false;
            }
        // The connection no longer asks this handle about its cursors
        // (the handle may be freed once disconnected).
        if (c) {
            c->interfaceCursorsOpen = nullptr;
            c->interfaceRolledBack = nullptr;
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
        // Input, input-output (read as input: no statement here gives a
        // value back) and output parameters (only a CALL takes one).
        if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_INPUT_OUTPUT && ioType != SQL_PARAM_OUTPUT)
            return cliError(s, "HY105", "Invalid parameter type.");
        static const std::set<int> cTypes = {SQL_C_CHAR, SQL_C_LONG, SQL_C_SLONG, SQL_C_SHORT, SQL_C_SSHORT,
                                             SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_DEFAULT, SQL_C_BINARY,
                                             SQL_C_BLOB_LOCATOR, SQL_C_CLOB_LOCATOR, SQL_C_DBCLOB_LOCATOR};
        if (!cTypes.count(cType)) return cliError(s, "HY003", "Invalid application buffer type.");
        if (!value && ioType != SQL_PARAM_OUTPUT && !(lengthOrIndicator && *lengthOrIndicator == SQL_NULL_DATA))
            return cliError(s, "HY009", "Invalid use of null pointer.");
        if (s.params.size() < number) s.params.resize(number);
        Param& p = s.params[number - 1];
        p.bound = true;
        p.io = ioType;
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
                                             SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_DEFAULT, SQL_C_BLOB_LOCATOR,
                                             SQL_C_CLOB_LOCATOR, SQL_C_DBCLOB_LOCATOR};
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
        ColumnInfo ci = describeColumn(s, column - 1);
        if (dataType) *dataType = ci.type;
        if (columnSize) *columnSize = ci.size;
        if (decimalDigits) *decimalDigits = ci.scale;
        if (nullable) *nullable = ci.nullable;
        return textResult(s, ci.name, name, nameMax, nameLength);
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

SQLRETURN SQLCancel(SQLHSTMT stmt) {
    // Every call runs to its end within the call: when SQLCancel comes,
    // nothing of the statement runs, and the standard makes it a success
    // that changes nothing.
    return guarded<Stmt>("SQLCancel", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt&) -> SQLRETURN { return SQL_SUCCESS; });
}

SQLRETURN SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* numeric) {
    return guarded<Stmt>("SQLColAttribute", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
        auto number = [&](SQLLEN v) {
            if (numeric) *numeric = v;
            return SQL_SUCCESS;
        };
        if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) return number(s.columns);
        if (column == 0 || column > s.columns) return cliError(s, "07009", "Invalid descriptor index.");
        ColumnInfo ci = describeColumn(s, column - 1);
        auto str = [&](const std::string& v) {
            if (bufferLength < 0) return cliError(s, "HY090", "Invalid string or buffer length.");
            return textResult(s, v, text, bufferLength, textLength);
        };
        const bool chars = isCharacter(ci.type);
        switch (field) {
            case SQL_COLUMN_NAME: case SQL_DESC_NAME: case SQL_DESC_LABEL: return str(ci.name);
            case SQL_DESC_BASE_COLUMN_NAME: return str(ci.baseColumn);
            case SQL_DESC_TABLE_NAME: case SQL_DESC_BASE_TABLE_NAME: return str(ci.table);
            case SQL_DESC_SCHEMA_NAME: return str(ci.schema);
            case SQL_DESC_CATALOG_NAME: return str("");
            case SQL_DESC_TYPE_NAME: case SQL_DESC_LOCAL_TYPE_NAME: return str(typeName(ci.type));
            case SQL_DESC_LITERAL_PREFIX: case SQL_DESC_LITERAL_SUFFIX:
                return str(chars || ci.type == SQL_TYPE_DATE || ci.type == SQL_TYPE_TIME || ci.type == SQL_TYPE_TIMESTAMP
                               ? "'" : "");
            case SQL_DESC_CONCISE_TYPE: return number(ci.type);
            case SQL_DESC_TYPE:
                return number(ci.type == SQL_TYPE_DATE || ci.type == SQL_TYPE_TIME || ci.type == SQL_TYPE_TIMESTAMP
                                  ? SQL_DATETIME : ci.type);
            case SQL_DESC_LENGTH: case SQL_DESC_PRECISION: case SQL_COLUMN_PRECISION:
                return number(static_cast<SQLLEN>(ci.size));
            case SQL_COLUMN_LENGTH: case SQL_DESC_OCTET_LENGTH: return number(octetLength(ci));
            case SQL_DESC_SCALE: case SQL_COLUMN_SCALE: return number(ci.scale);
            case SQL_DESC_NULLABLE: case SQL_COLUMN_NULLABLE: return number(ci.nullable);
            case SQL_DESC_DISPLAY_SIZE: return number(displaySize(ci));
            case SQL_DESC_UNSIGNED: return number(isExactNumber(ci.type) || ci.type == SQL_REAL || ci.type == SQL_DOUBLE ? SQL_FALSE : SQL_TRUE);
            case SQL_DESC_FIXED_PREC_SCALE: case SQL_DESC_AUTO_UNIQUE_VALUE: return number(SQL_FALSE);
            case SQL_DESC_CASE_SENSITIVE: return number(chars ? SQL_TRUE : SQL_FALSE);
            case SQL_DESC_UPDATABLE: return number(SQL_ATTR_READWRITE_UNKNOWN);
            case SQL_DESC_SEARCHABLE:
                return number(ci.type == SQL_BLOB || ci.type == SQL_CLOB ? SQL_PRED_CHAR : SQL_PRED_SEARCHABLE);
            case SQL_DESC_UNNAMED: return number(ci.name.empty() ? SQL_UNNAMED : SQL_NAMED);
            case SQL_DESC_NUM_PREC_RADIX:
                return number(isExactNumber(ci.type) ? 10 : ci.type == SQL_REAL || ci.type == SQL_DOUBLE ? 2 : 0);
            default:
                return cliError(s, "HY091", "Invalid descriptor field identifier.");
        }
    });
}

SQLRETURN SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                     SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                     SQLSMALLINT columnLength) {
    return guarded<Stmt>("SQLColumns", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        Connection* c = nullptr;
        if (SQLRETURN r = catalogReady(s, c)) return r;
        CatArg cat, sch, tab, col;
        if (!catArg(catalog, catalogLength, cat) || !catArg(schema, schemaLength, sch) ||
            !catArg(table, tableLength, tab) || !catArg(column, columnLength, col))
            return cliError(s, "HY090", "Invalid string or buffer length.");
        std::vector<CatRow> rows;
        if (noCatalog(cat))
            for (const auto& r : queryRows(*c, kSysColumnsQuery)) {
                const std::string tbSchema = textOf(r[0]), tbName = textOf(r[1]), name = textOf(r[2]);
                if (!argMatches(s, sch, tbSchema, true) || !argMatches(s, tab, tbName, true) ||
                    !argMatches(s, col, name, true))
                    continue;
                OdbcType o = odbcType(textOf(r[3]), intOf(r[4]), intOf(r[5]), intOf(r[10]));
                const bool nulls = textOf(r[6]) == "Y";
                rows.push_back({nullptr, tbSchema, tbName, name, o.type, textOf(r[3]), o.size, o.buffer, o.digits,
                                o.radix, nulls ? SQL_NULLABLE : SQL_NO_NULLS, r[7], r[8], o.sqlDataType,
                                o.datetimeSub, o.octets, intOf(r[9]) + 1, nulls ? "YES" : "NO"});
            }
        return openCatalogResult(s,
                                 {{"TABLE_CAT", "VARCHAR(128)"}, {"TABLE_SCHEM", "VARCHAR(128)"},
                                  {"TABLE_NAME", "VARCHAR(128)"}, {"COLUMN_NAME", "VARCHAR(128)"},
                                  {"DATA_TYPE", "SMALLINT"}, {"TYPE_NAME", "VARCHAR(128)"},
                                  {"COLUMN_SIZE", "INTEGER"}, {"BUFFER_LENGTH", "INTEGER"},
                                  {"DECIMAL_DIGITS", "SMALLINT"}, {"NUM_PREC_RADIX", "SMALLINT"},
                                  {"NULLABLE", "SMALLINT"}, {"REMARKS", "VARCHAR(254)"},
                                  {"COLUMN_DEF", "VARCHAR(254)"}, {"SQL_DATA_TYPE", "SMALLINT"},
                                  {"SQL_DATETIME_SUB", "SMALLINT"}, {"CHAR_OCTET_LENGTH", "INTEGER"},
                                  {"ORDINAL_POSITION", "INTEGER"}, {"IS_NULLABLE", "VARCHAR(254)"}},
                                 rows);
    });
}

SQLRETURN SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* dataType, SQLULEN* size,
                           SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
    return guarded<Stmt>("SQLDescribeParam", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!s.prepared) return cliError(s, "HY010", "Function sequence error.");
        const bool positioned = s.tr.kind == StmtKind::PositionedDelete || s.tr.kind == StmtKind::PositionedUpdate;
        int markers = s.st ? sqlite3_bind_parameter_count(s.st) - (positioned ? 1 : 0) : 0;
        if (number == 0 || number > markers) return cliError(s, "07009", "Invalid descriptor index.");
        // The engine gives a marker no type: it takes any value, which the
        // assignment rules of its place convert.
        if (dataType) *dataType = SQL_VARCHAR;
        if (size) *size = 32672;
        if (decimalDigits) *decimalDigits = 0;
        if (nullable) *nullable = SQL_NULLABLE_UNKNOWN;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN, SQLULEN* rows, SQLUSMALLINT* status) {
    return guarded<Stmt>("SQLExtendedFetch", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (orientation != SQL_FETCH_NEXT) return cliError(s, "HY106", "Fetch type out of range.");
        SQLRETURN r = fetch(s);
        if (rows) *rows = r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO ? 1 : 0;
        if (status && (r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO))
            *status = r == SQL_SUCCESS ? SQL_ROW_SUCCESS : SQL_ROW_SUCCESS_WITH_INFO;
        return r;
    });
}

SQLRETURN SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLCHAR* pkSchema,
                         SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable, SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog,
                         SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema, SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable,
                         SQLSMALLINT fkTableLength) {
    return guarded<Stmt>("SQLForeignKeys", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        Connection* c = nullptr;
        if (SQLRETURN r = catalogReady(s, c)) return r;
        CatArg a[6];
        if (!catArg(pkCatalog, pkCatalogLength, a[0]) || !catArg(pkSchema, pkSchemaLength, a[1]) ||
            !catArg(pkTable, pkTableLength, a[2]) || !catArg(fkCatalog, fkCatalogLength, a[3]) ||
            !catArg(fkSchema, fkSchemaLength, a[4]) || !catArg(fkTable, fkTableLength, a[5]))
            return cliError(s, "HY090", "Invalid string or buffer length.");
        if (!a[2].given && !a[5].given) return cliError(s, "HY009", "Invalid use of null pointer.");
        // The engine keeps no referential constraints (CREATE TABLE refuses
        // FOREIGN KEY), so no table has a foreign key: the result set is
        // empty.
        return openCatalogResult(s,
                                 {{"PKTABLE_CAT", "VARCHAR(128)"}, {"PKTABLE_SCHEM", "VARCHAR(128)"},
                                  {"PKTABLE_NAME", "VARCHAR(128)"}, {"PKCOLUMN_NAME", "VARCHAR(128)"},
                                  {"FKTABLE_CAT", "VARCHAR(128)"}, {"FKTABLE_SCHEM", "VARCHAR(128)"},
                                  {"FKTABLE_NAME", "VARCHAR(128)"}, {"FKCOLUMN_NAME", "VARCHAR(128)"},
                                  {"KEY_SEQ", "SMALLINT"}, {"UPDATE_RULE", "SMALLINT"}, {"DELETE_RULE", "SMALLINT"},
                                  {"FK_NAME", "VARCHAR(128)"}, {"PK_NAME", "VARCHAR(128)"},
                                  {"DEFERRABILITY", "SMALLINT"}},
                                 {});
    });
}

SQLRETURN SQLGetLength(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER locator, SQLINTEGER* length,
                       SQLINTEGER* indicator) {
    return guarded<Stmt>("SQLGetLength", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        LobValue v;
        if (SQLRETURN r = locatorValue(s, locatorType, locator, v)) return r;
        if (length) *length = static_cast<SQLINTEGER>(LobUnits{locatorType, *v}.count());
        if (indicator) *indicator = 0;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLGetPosition(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER source, SQLINTEGER searchLocator,
                         SQLCHAR* searchLiteral, SQLINTEGER searchLength, SQLUINTEGER start, SQLUINTEGER* position,
                         SQLINTEGER* indicator) {
    return guarded<Stmt>("SQLGetPosition", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        LobValue v;
        if (SQLRETURN r = locatorValue(s, locatorType, source, v)) return r;
        // The search string: the literal, else the value of the search locator.
        std::string literal;
        LobValue searchValue;
        if (searchLiteral) {
            if (searchLength == SQL_NTS && locatorType == SQL_C_DBCLOB_LOCATOR) {
                // Up to a double-byte NUL.
                const SQLCHAR* p = searchLiteral;
                size_t n = 0;
                while (p[n] || p[n + 1]) n += 2;
                literal.assign(reinterpret_cast<const char*>(p), n);
            } else if (!textArg(searchLiteral, searchLength, literal)) {
                return cliError(s, "HY090", "Invalid string or buffer length.");
            }
        } else {
            if (SQLRETURN r = locatorValue(s, locatorType, searchLocator, searchValue)) return r;
            literal = *searchValue;
        }
        LobUnits units{locatorType, *v};
        const int64_t count = units.count();
        if (start < 1 || static_cast<int64_t>(start) > count + 1) return fail(s, SqlError{-138});
        size_t from = units.offset(static_cast<int64_t>(start) - 1);
        size_t at = v->find(literal, from);
        // A double-byte string matches only on character boundaries.
        while (at != std::string::npos && locatorType == SQL_C_DBCLOB_LOCATOR && at % 2) at = v->find(literal, at + 1);
        if (position) *position = at == std::string::npos ? 0 : static_cast<SQLUINTEGER>(units.unitAt(at) + 1);
        if (indicator) *indicator = 0;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLGetSubString(SQLHSTMT stmt, SQLSMALLINT locatorType, SQLINTEGER source, SQLUINTEGER position,
                          SQLUINTEGER length, SQLSMALLINT targetType, SQLPOINTER target, SQLINTEGER bufferLength,
                          SQLINTEGER* stringLength, SQLINTEGER* indicator) {
    return guarded<Stmt>("SQLGetSubString", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        LobValue v;
        if (SQLRETURN r = locatorValue(s, locatorType, source, v)) return r;
        if (targetType == SQL_C_DEFAULT)
            targetType = locatorType == SQL_C_BLOB_LOCATOR ? SQL_C_BINARY : locatorType == SQL_C_CLOB_LOCATOR ? SQL_C_CHAR
                                                                                                              : SQL_C_DBCHAR;
        // A BLOB goes to binary data or a new locator, a CLOB also to
        // characters, a DBCLOB also to double-byte characters.
        const bool ok = targetType == SQL_C_BINARY || targetType == locatorType ||
                        (targetType == SQL_C_CHAR && locatorType == SQL_C_CLOB_LOCATOR) ||
                        (targetType == SQL_C_DBCHAR && locatorType == SQL_C_DBCLOB_LOCATOR);
        if (!ok) return cliError(s, "07006", "Restricted data type attribute violation.");
        if (bufferLength < 0) return cliError(s, "HY090", "Invalid string or buffer length.");
        LobUnits units{locatorType, *v};
        const int64_t count = units.count();
        // Positions from 1, as SUBSTR has them: -138 outside the value.
        if (position < 1 || static_cast<int64_t>(position) > count + 1 ||
            static_cast<int64_t>(length) > count - static_cast<int64_t>(position) + 1)
            return fail(s, SqlError{-138});
        const size_t from = units.offset(static_cast<int64_t>(position) - 1);
        const size_t to = units.offset(static_cast<int64_t>(position) - 1 + static_cast<int64_t>(length));
        const size_t n = to - from;
        if (indicator) *indicator = 0;
        if (targetType == locatorType) {
            if (!target) return cliError(s, "HY009", "Invalid use of null pointer.");
            Connection* c = dbcOf(s)->conn();
            uint32_t loc = c->nextLocator++;
            if (c->nextLocator == 0) c->nextLocator = 1;
            c->locators[loc] = std::make_shared<const std::string>(v->substr(from, n));
            std::memcpy(target, &loc, 4);
            if (stringLength) *stringLength = 4;
            return SQL_SUCCESS;
        }
        if (stringLength) *stringLength = static_cast<SQLINTEGER>(n);
        // Characters end with a NUL (two bytes for double-byte ones).
        const size_t nul = targetType == SQL_C_CHAR ? 1 : targetType == SQL_C_DBCHAR ? 2 : 0;
        size_t room = static_cast<size_t>(bufferLength) > nul ? static_cast<size_t>(bufferLength) - nul : 0;
        if (targetType == SQL_C_DBCHAR) room -= room % 2;
        const size_t put = n < room ? n : room;
        if (target && bufferLength > 0) {
            std::memcpy(target, v->data() + from, put);
            std::memset(static_cast<char*>(target) + put, 0, nul <= static_cast<size_t>(bufferLength) - put ? nul : 0);
        }
        if (put < n) {
            addCliDiag(s, "01004", "String data, right truncated.");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
    return guarded<Stmt>("SQLSetCursorName", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        if (!name) return cliError(s, "HY009", "Invalid use of null pointer.");
        std::string n;
        if (!textArg(name, length, n)) return cliError(s, "HY090", "Invalid string or buffer length.");
        if (s.open) return cliError(s, "24000", "Invalid cursor state.");
        // A name of an identifier's length that does not begin as the
        // generated names do.
        if (n.empty() || n.size() > 128 || sameName(n.substr(0, 6), "SQLCUR") || sameName(n.substr(0, 7), "SQL_CUR"))
            return cliError(s, "34000", "Invalid cursor name.");
        for (SQLHANDLE id : s.owner->stmts)
            if (auto* other = static_cast<Stmt*>(lookup(id, SQL_HANDLE_STMT)))
                if (other != &s && sameName(cursorNameOf(*other), n)) return cliError(s, "3C000", "Duplicate cursor name.");
        s.cursorName = n;
        return SQL_SUCCESS;
    });
}

SQLRETURN SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return guarded<Stmt>("SQLSetStmtAttr", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        const auto v = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
        auto onlyValue = [&](SQLULEN supported, bool changeable) -> SQLRETURN {
            if (v == supported) return SQL_SUCCESS;
            if (changeable) return valueChanged(s);
            return cliError(s, "HYC00", "Optional feature not implemented.");
        };
        switch (attribute) {
            case SQL_ATTR_MAX_ROWS: s.maxRows = v; return SQL_SUCCESS;
            case SQL_ATTR_ROWS_FETCHED_PTR: s.rowsFetchedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
            case SQL_ATTR_ROW_STATUS_PTR: s.rowStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
            case SQL_ATTR_NOSCAN:
                if (v != SQL_NOSCAN_OFF && v != SQL_NOSCAN_ON) return cliError(s, "HY024", "Invalid attribute value.");
                s.noscan = v == SQL_NOSCAN_ON;
                return SQL_SUCCESS;
            case SQL_ATTR_METADATA_ID:
                if (v != SQL_FALSE && v != SQL_TRUE) return cliError(s, "HY024", "Invalid attribute value.");
                s.metadataId = v == SQL_TRUE;
                return SQL_SUCCESS;
            case SQL_ATTR_ROW_BIND_TYPE: s.rowBindType = v; return SQL_SUCCESS;  // one row a fetch: no offset
            case SQL_ATTR_KEYSET_SIZE: s.keysetSize = v; return SQL_SUCCESS;    // forward-only: no keyset
            // The statement runs to its end in the call, without a time
            // or length limit; the cursors are forward-only and read-only,
            // one row a fetch.
            case SQL_ATTR_QUERY_TIMEOUT: case SQL_ATTR_MAX_LENGTH: return onlyValue(0, true);
            case SQL_ATTR_CURSOR_TYPE: return onlyValue(SQL_CURSOR_FORWARD_ONLY, true);
            case SQL_ATTR_CONCURRENCY: return onlyValue(SQL_CONCUR_READ_ONLY, true);
            case SQL_ROWSET_SIZE: case SQL_ATTR_ROW_ARRAY_SIZE:
                if (v == 0) return cliError(s, "HY024", "Invalid attribute value.");
                return onlyValue(1, true);
            case SQL_ATTR_PARAMSET_SIZE:
                if (v == 0) return cliError(s, "HY024", "Invalid attribute value.");
                return onlyValue(1, false);
            case SQL_ATTR_ASYNC_ENABLE: case SQL_ATTR_USE_BOOKMARKS: case SQL_ATTR_ENABLE_AUTO_IPD:
            case SQL_ATTR_CURSOR_SCROLLABLE: case SQL_ATTR_CURSOR_SENSITIVITY: case SQL_ATTR_SIMULATE_CURSOR:
                return onlyValue(0, false);
            case SQL_ATTR_RETRIEVE_DATA: return onlyValue(SQL_RD_ON, false);
            case SQL_ATTR_FETCH_BOOKMARK_PTR: case SQL_ATTR_PARAM_BIND_OFFSET_PTR: case SQL_ATTR_ROW_BIND_OFFSET_PTR:
            case SQL_ATTR_PARAM_OPERATION_PTR: case SQL_ATTR_ROW_OPERATION_PTR: case SQL_ATTR_PARAM_STATUS_PTR:
            case SQL_ATTR_PARAMS_PROCESSED_PTR: case SQL_ATTR_PARAM_BIND_TYPE:
                return onlyValue(0, false);
            case SQL_ATTR_APP_ROW_DESC: case SQL_ATTR_APP_PARAM_DESC:
                // No descriptor handles: only the implicit descriptor (null).
                return v == 0 ? SQL_SUCCESS : cliError(s, "HY024", "Invalid attribute value.");
            case SQL_ATTR_IMP_ROW_DESC: case SQL_ATTR_IMP_PARAM_DESC:
                return cliError(s, "HY017", "Invalid use of an automatically allocated descriptor handle.");
            default:  // SQL_ATTR_ROW_NUMBER is read-only
                return cliError(s, "HY092", "Invalid attribute/option identifier.");
        }
    });
}

SQLRETURN SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifier, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                            SQLUSMALLINT scope, SQLUSMALLINT nullable) {
    return guarded<Stmt>("SQLSpecialColumns", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        Connection* c = nullptr;
        if (SQLRETURN r = catalogReady(s, c)) return r;
        if (identifier != SQL_BEST_ROWID && identifier != SQL_ROWVER)
            return cliError(s, "HY097", "Column type out of range.");
        if (scope > SQL_SCOPE_SESSION) return cliError(s, "HY098", "Scope type out of range.");
        if (nullable != SQL_NO_NULLS && nullable != SQL_NULLABLE) return cliError(s, "HY099", "Nullable type out of range.");
        CatArg cat, sch, tab;
        if (!catArg(catalog, catalogLength, cat) || !catArg(schema, schemaLength, sch) || !catArg(table, tableLength, tab))
            return cliError(s, "HY090", "Invalid string or buffer length.");
        if (!tab.given) return cliError(s, "HY009", "Invalid use of null pointer.");
        std::vector<CatRow> rows;
        // The best row identifier: the columns of the primary key, else of
        // the first unique index (by schema and name) whose columns take no
        // null when nulls are not wanted; they identify a row for as long
        // as the session lasts.  No column changes by itself (SQL_ROWVER).
        if (identifier == SQL_BEST_ROWID && noCatalog(cat)) {
            auto indexes = queryRows(*c,
                                     "SELECT TBCREATOR, COLNAMES, UNIQUERULE FROM \"RURORU.SYSINDEXES\" "
                                     "WHERE TBNAME = ?1 AND UNIQUERULE IN ('P', 'U') "
                                     "ORDER BY TBCREATOR, UNIQUERULE = 'U', CREATOR, NAME",
                                     {tab.v});
            auto columns = queryRows(*c,
                                     "SELECT TBCREATOR, NAME, TYPENAME, LENGTH, SCALE, NULLS, CODEPAGE "
                                     "FROM \"RURORU.SYSCOLUMNS\" WHERE TBNAME = ?1",
                                     {tab.v});
            for (const auto& ix : indexes) {
                const std::string owner = textOf(ix[0]);
                if (!argMatches(s, sch, owner, false)) continue;
                std::vector<CatRow> key;
                bool usable = true;
                for (const auto& [name, order] : indexColumns(textOf(ix[1]))) {
                    const std::vector<CatValue>* colRow = nullptr;
                    for (const auto& cr : columns)
                        if (textOf(cr[0]) == owner && textOf(cr[1]) == name) colRow = &cr;
                    if (!colRow) { usable = false; break; }
                    const auto& cr = *colRow;
                    if (nullable == SQL_NO_NULLS && textOf(cr[5]) == "Y") { usable = false; break; }
                    OdbcType o = odbcType(textOf(cr[2]), intOf(cr[3]), intOf(cr[4]), intOf(cr[6]));
                    key.push_back({SQL_SCOPE_SESSION, name, o.type, textOf(cr[2]), o.size, o.buffer, o.digits,
                                   SQL_PC_NOT_PSEUDO});
                }
                if (!usable || key.empty()) continue;
                rows = std::move(key);
                break;
            }
        }
        return openCatalogResult(s,
                                 {{"SCOPE", "SMALLINT"}, {"COLUMN_NAME", "VARCHAR(128)"}, {"DATA_TYPE", "SMALLINT"},
                                  {"TYPE_NAME", "VARCHAR(128)"}, {"COLUMN_SIZE", "INTEGER"},
                                  {"BUFFER_LENGTH", "INTEGER"}, {"DECIMAL_DIGITS", "SMALLINT"},
                                  {"PSEUDO_COLUMN", "SMALLINT"}},
                                 rows);
    });
}

SQLRETURN SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                        SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                        SQLUSMALLINT reserved) {
    return guarded<Stmt>("SQLStatistics", stmt, SQL_HANDLE_STMT, nullptr, [&](Stmt& s) -> SQLRETURN {
        Connection* c = nullptr;
        if (SQLRETURN r = catalogReady(s, c)) return r;
        if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL)
            return cliError(s, "HY100", "Uniqueness option type out of range.");
        if (reserved != SQL_QUICK && reserved != SQL_ENSURE) return cliError(s, "HY101", "Accuracy option type out of range.");
        CatArg cat, sch, tab;
        if (!catArg(catalog, catalogLength, cat) || !catArg(schema, schemaLength, sch) || !catArg(table, tableLength, tab))
            return cliError(s, "HY090", "Invalid string or buffer length.");
        if (!tab.given) return cliError(s, "HY009", "Invalid use of null pointer.");
        std::vector<CatRow> rows;
        if (noCatalog(cat)) {
            // Per table: its statistics row (the catalogue's cardinality,
            // null while it is -1), then its indexes' columns, unique ones
            // first.
            auto tables = queryRows(*c,
                                    "SELECT CREATOR, NAME, CARD FROM \"RURORU.SYSTABLES\" WHERE NAME = ?1 "
                                    "AND TYPE IN ('T', 'S', 'H', 'U') ORDER BY CREATOR",
                                    {tab.v});
            auto indexes = queryRows(*c,
                                     "SELECT TBCREATOR, CREATOR, NAME, COLNAMES, UNIQUERULE FROM \"RURORU.SYSINDEXES\" "
                                     "WHERE TBNAME = ?1 ORDER BY UNIQUERULE = 'D', CREATOR, NAME",
                                     {tab.v});
            for (const auto& t : tables) {
                const std::string owner = textOf(t[0]);
                if (!argMatches(s, sch, owner, false)) continue;
                CatValue card = intOf(t[2]) < 0 ? CatValue() : CatValue(intOf(t[2]));
                rows.push_back({nullptr, owner, tab.v, nullptr, nullptr, nullptr, SQL_TABLE_STAT, nullptr, nullptr,
                                nullptr, card, nullptr, nullptr});
                for (const auto& ix : indexes) {
                    if (textOf(ix[0]) != owner) continue;
                    const bool isUnique = textOf(ix[4]) != "D";
                    if (unique == SQL_INDEX_UNIQUE && !isUnique) continue;
                    int ordinal = 0;
                    for (const auto& [name, order] : indexColumns(textOf(ix[3])))
                        rows.push_back({nullptr, owner, tab.v, isUnique ? SQL_FALSE : SQL_TRUE, textOf(ix[1]),
                                        textOf(ix[2]), SQL_INDEX_OTHER, ++ordinal, name, std::string(1, order),
                                        nullptr, nullptr, nullptr});
                }
            }
        }
        return openCatalogResult(s,
                                 {{"TABLE_CAT", "VARCHAR(128)"}, {"TABLE_SCHEM", "VARCHAR(128)"},
                                  {"TABLE_NAME", "VARCHAR(128)"}, {"NON_UNIQUE", "SMALLINT"},
                                  {"INDEX_QUALIFIER", "VARCHAR(128)"}, {"INDEX_NAME", "VARCHAR(128)"},
                                  {"TYPE", "SMALLINT"}, {"ORDINAL_POSITION", "SMALLINT"},
                                  {"COLUMN_NAME", "VARCHAR(128)"}, {"ASC_OR_DESC", "CHAR(1)"},
                                  {"CARDINALITY", "INTEGER"}, {"PAGES", "INTEGER"},
                                  {"FILTER_CONDITION", "VARCHAR(128)"}},
                                 rows);
    });
}

}  // extern "C"
