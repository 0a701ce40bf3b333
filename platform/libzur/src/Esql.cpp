// Esql.cpp - the embedded-SQL run time: one call sequence per statement.
//
// Divisions: the per-thread call state (sqlastrt .. sqlastop); CONNECT;
// the section operations (PREPARE, EXECUTE, OPEN, FETCH, CLOSE, ...); the
// dispatcher sqlacall.  A section of a package holds one prepared SQLite
// statement for the life of the connection; a FETCH is one sqlite3_step
// and the column copies, nothing is parsed again.
#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Engine.h"
#include "FetchDirect.h"
#include "zurenv.h"

namespace zur {

namespace {

struct CallState {
    sqlca* ca = nullptr;
    const sqla_program_id* pid = nullptr;
    std::string text;

    // The input and output descriptors of the sequence.  sqlastrt marks
    // them stale and they are emptied at their first use, so that a
    // program that allocates the same number of entries as in its last
    // sequence (every row of a fetch loop) reuses them in place.
    std::vector<HostVar>& in() { return current(inVars, inStale); }
    std::vector<HostVar>& out() { return current(outVars, outStale); }
    std::vector<HostVar>& descriptor(uint16_t id) { return id == SQLA_OUTPUT_DA ? out() : in(); }
    void startSequence() { inStale = outStale = true; }
    // sqlausda: the descriptor as it stands, to be overwritten whole (its
    // entries are reused when the count is the same as last time).
    std::vector<HostVar>& refill(uint16_t id) {
        const bool output = id == SQLA_OUTPUT_DA;
        (output ? outStale : inStale) = false;
        return output ? outVars : inVars;
    }
    // sqlaaloc: count empty entries.
    void allocate(uint16_t id, uint16_t count) {
        const bool output = id == SQLA_OUTPUT_DA;
        std::vector<HostVar>& d = output ? outVars : inVars;
        (output ? outStale : inStale) = false;
        if (d.size() == count) {
            std::fill(d.begin(), d.end(), HostVar{});
        } else {
            d.clear();
            d.resize(count);
        }
    }

private:
    static std::vector<HostVar>& current(std::vector<HostVar>& d, bool& stale) {
        if (stale) {
            d.clear();
            stale = false;
        }
        return d;
    }
    std::vector<HostVar> inVars, outVars;
    bool inStale = false, outStale = false;
};
// The calling thread's call state: a plain pointer in static TLS, so that
// every call of a sequence reaches it with one segment-relative load.
thread_local CallState* tlsState __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t stateKey;
pthread_once_t stateOnce = PTHREAD_ONCE_INIT;

CallState& state() {
    if (__builtin_expect(tlsState != nullptr, 1)) return *tlsState;
    pthread_once(&stateOnce, [] { pthread_key_create(&stateKey, [](void* p) { delete static_cast<CallState*>(p); }); });
    tlsState = new CallState();
    pthread_setspecific(stateKey, tlsState);
    return *tlsState;
}
#define tls state()

void fail(sqlca* ca, const SqlError& e) { caSet(ca, e); }

std::string hostText(const HostVar& v) {
    if (!v.data || (v.ind && *v.ind < 0)) return "";
    const char* d = static_cast<const char*>(v.data);
    std::string s;
    switch (v.type & ~1) {
        case SQL_TYP_VARCHAR: case SQL_TYP_LONG: { uint16_t n; std::memcpy(&n, d, 2); s.assign(d + 2, n); break; }
        case SQL_TYP_CSTR: s.assign(d, strnlen(d, v.len)); break;
        case SQL_TYP_CHAR: s.assign(d, v.len); break;
        default: break;
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string osUser() {
    struct passwd pw, *res = nullptr;
    char buf[1024];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res) return upper(res->pw_name);
    return "ZURUSER";
}

// ---- CONNECT ------------------------------------------------------------

void connectTo(Context* ctx, const std::string& aliasIn, const std::string* user, const std::string* password, sqlca* ca) {
    std::string alias = upper(aliasIn);
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why)) { caSetDirectoryFailure(ca, why); return; }
    if (instanceStopped()) { caSet(ca, -1032, instanceName()); return; }
    std::string refused;
    if (faultsRefused(refused)) { caSet(ca, -1032, refused); return; }
    const DirEntry* entry = nullptr;
    for (const auto& e : dir)
        if (e.alias == alias) entry = &e;
    if (!entry) { caSet(ca, -1013, alias); return; }
    std::string authid;
    if (!authenticate(user, password, authid, ca)) return;
    if (ctx->conn) {
        if (ctx->conn->hasUncommittedChanges()) {
            caSet(ca, -752);
            return;
        }
        std::lock_guard<std::mutex> lock(ctx->mu);
        ctx->conn.reset();
    }
    auto conn = openConnection(*entry, authid, ca);
    if (!conn) return;
    Connection& c = *conn;
    {
        std::lock_guard<std::mutex> lock(ctx->mu);
        ctx->conn = std::move(conn);
        ctx->connectionLost = false;
    }
    // Tokens: territory, server code page, authorization id, database,
    // server type, agent id, product, partition, client code page, partitions.
    // The connection is made to the first partition of the instance's list.
    // The server code page is the database's; a server of the mainframe
    // product identifier reports its EBCDIC code page.  The client's is 1208.
    const std::string serverCodePage = c.product.rfind("XQT", 0) == 0 ? "37" : std::to_string(c.codePage);
    std::string tokens = tokenJoin({"1", serverCodePage, authid.substr(0, 8), c.dbname, "ZUR/LINUXX8664",
                                    std::to_string(getpid() % 100000), c.product,
                                    std::to_string(c.partitions.front().number), "1208",
                                    std::to_string(c.partitions.size())});
    caSet(ca, 0, tokens);
    std::memset(ca->sqlerrp, ' ', 8);
    std::memcpy(ca->sqlerrp, c.product.data(), c.product.size() < 8 ? c.product.size() : 8);
    ca->sqlerrd[3] = 1;  // one-phase commit, updatable
}

void connectReset(Context* ctx, sqlca* ca, bool commitFirst) {
    if (!ctx->conn) {
        ctx->connectionLost = false;  // the program has taken note of the loss
        return;
    }
    if (commitFirst) {
        SqlError e = ctx->conn->commit();
        if (e.sqlcode) { fail(ca, e); return; }
    } else {
        ctx->conn->rollback();
    }
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->conn.reset();
}

// ---- sections -------------------------------------------------------------

Section* findSection(Connection& c, int pkg, uint16_t section, bool prepareStatic, SqlError& e) {
    uint64_t key = (static_cast<uint64_t>(pkg) << 16) | section;
    auto it = c.sections.find(key);
    if (it != c.sections.end() && (it->second.stmt || it->second.tr.kind == StmtKind::Ddl || it->second.tr.kind == StmtKind::Set))
        return &it->second;
    if (!prepareStatic) return nullptr;
    // A static statement of the bound package.
    const Package& p = *c.packages[pkg];
    auto st = p.statics.find(section);
    if (st == p.statics.end()) return nullptr;
    Section s;
    // Static statements run with the rights of the package's binder.
    s.bindersRights = true;
    if (!translateFor(c, st->second, s.tr, e, false)) return nullptr;
    s.typings.start(c.schema, s.tr);
    if (s.tr.kind != StmtKind::Ddl && s.tr.kind != StmtKind::Set) {
        int rc = sqlite3_prepare_v3(c.db, s.tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.stmt, nullptr);
        if (rc != SQLITE_OK) { e = fromSqlite(c.db, rc, st->second); return nullptr; }
        s.columns = sqlite3_column_count(s.stmt) - (s.tr.forUpdate ? 1 : 0);
    }
    s.hold = p.holdSections.count(section) > 0;
    s.text = st->second;
    return &(c.sections[key] = std::move(s));
}

// Translates the section's statement again when the schema changed since
// its translation was made (translationCurrent): SQLite would otherwise
// prepare its kept text again by itself against the new schema, with the
// old translation's * columns, row id name, types and judgements.  In the
// schema of its first translation, with the rights it was translated with.
// On an error (a name gone, a form now refused) the section stays as it
// was and the error is the statement's answer; the next run tries again.
SqlError refreshSection(Connection& c, Section& s) {
    if (s.tr.kind == StmtKind::Ddl || s.tr.kind == StmtKind::Set || !s.tr.schemaGeneration || translationCurrent(c, s.tr))
        return {};
    Translated tr;
    SqlError e;
    const std::string schema = c.schema;
    c.schema = s.typings.schema;
    const bool ok = translateFor(c, s.text, tr, e, !s.bindersRights);
    c.schema = schema;
    if (!ok) return e;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(c.db, tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc, s.text);
    sqlite3_reset(s.stmt);
    s.releasePins();
    const std::string first = s.typings.schema;
    s.finalize();
    s.stmt = stmt;
    s.tr = std::move(tr);
    s.typings.start(first, s.tr);
    s.columns = sqlite3_column_count(s.stmt) - (s.tr.forUpdate ? 1 : 0);
    return {};
}

// Makes the section's translation the one for the types of the host
// variables among the first count entries of in, the inputs of its markers
// (MarkerTypings).  Its statement must be reset with no values pinned.
SqlError typeMarkers(Connection& c, Section& s, const std::vector<HostVar>& in, size_t count) {
    if (!typesMarkers(s.tr)) return {};
    std::vector<MarkerType> given(count);
    for (size_t k = 0; k < count && k < in.size(); ++k) given[k] = hostVarType(in[k]);
    SqlError e = retypeMarkers(c, s.text, markerTypesFor(given, s.typings), s.typings, s.stmt, s.tr);
    if (!e.sqlcode) s.columns = sqlite3_column_count(s.stmt) - (s.tr.forUpdate ? 1 : 0);
    return e;
}

// Binds host variable v as marker k (from 1) of section s.  Binary data (a
// BLOB variable, one given as binary) for a marker typed as a number or
// date/time is refused before a row is read, as the statement with a
// hexadecimal literal there is; for a marker typed as a character string it
// is the text of its bytes.
SqlError bindMarker(Connection& c, Section& s, int k, const HostVar& v) {
    const bool bytes = v.binary || (v.type & ~1) == SQL_TYP_BLOB;
    if (bytes && !(v.ind && *v.ind < 0) && v.data)
        if (SqlError e = bytesRefusal(c, s.text, s.typings.schema, s.tr, k); e.sqlcode) return e;
    return bindHostVar(c, s.stmt, k, v, &s.pins, bytes ? bytesAsText(s.tr, k) : characterMarker(s.tr, k));
}

SqlError bindAll(Connection& c, Section& s, const std::vector<HostVar>& in, int extra = 0) {
    if (static_cast<int>(in.size()) != s.tr.markers)
        return SqlError{-313};
    sqlite3_reset(s.stmt);
    s.releasePins();
    if (SqlError e = typeMarkers(c, s, in, in.size()); e.sqlcode) return e;
    for (size_t k = 0; k < in.size(); ++k) {
        SqlError e = bindMarker(c, s, static_cast<int>(k + 1), in[k]);
        if (e.sqlcode) {
            s.releasePins();
            return e;
        }
    }
    (void)extra;
    return {};
}

// Failures of a step: -911 ends the unit of work, as a server's deadlock or
// lock timeout does.
SqlError stepFailure(Connection& c, int rc) {
    SqlError e = fromSqlite(c.db, rc);
    if (e.sqlcode == -911) c.rollback();
    return e;
}

// A statement run to its end by EXECUTE whose step failed: the statement is
// reset before anything else (a failed statement not reset stays running,
// and keeps the unit of work's snapshot past its ROLLBACK, so that every
// later write of the connection would find its own read part and fail).
SqlError executeFailure(Connection& c, sqlite3_stmt* st, int rc) {
    SqlError e = fromSqlite(c.db, rc);
    sqlite3_reset(st);
    if (e.sqlcode == -911) c.rollback();
    return e;
}

void doPrepare(Connection& c, int pkg, uint16_t section, sqlca* ca) {
    uint64_t key = (static_cast<uint64_t>(pkg) << 16) | section;
    auto old = c.sections.find(key);
    c.lastFetchKey = ~0ull;
    c.lastFetch = nullptr;
    bool hold = c.packages[pkg]->holdSections.count(section) > 0;
    if (old != c.sections.end()) {
        old->second.finalize();
        c.sections.erase(old);
    }
    Section s;
    SqlError e;
    if (!translateFor(c, tls.text, s.tr, e)) { fail(ca, e); return; }
    s.typings.start(c.schema, s.tr);
    if (s.tr.kind == StmtKind::Commit || s.tr.kind == StmtKind::Rollback || s.tr.kind == StmtKind::Connect) {
        caSet(ca, -104, tls.text.substr(0, 20));
        return;
    }
    if (s.tr.kind != StmtKind::Ddl && s.tr.kind != StmtKind::Set) {
        int rc = sqlite3_prepare_v3(c.db, s.tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s.stmt, nullptr);
        if (rc != SQLITE_OK) { fail(ca, fromSqlite(c.db, rc, tls.text)); return; }
        s.columns = sqlite3_column_count(s.stmt) - (s.tr.forUpdate ? 1 : 0);
    }
    s.hold = hold;
    s.text = tls.text;
    c.sections[key] = std::move(s);
}

Section* cursorByName(Connection& c, int pkg, const std::string& name) {
    const Package& p = *c.packages[pkg];
    auto it = p.cursorSection.find(name);
    if (it == p.cursorSection.end()) return nullptr;
    auto s = c.sections.find((static_cast<uint64_t>(pkg) << 16) | it->second);
    return s == c.sections.end() ? nullptr : &s->second;
}

void doExecute(Connection& c, int pkg, uint16_t section, sqlca* ca) {
    SqlError e;
    Section* s = findSection(c, pkg, section, true, e);
    if (!s) { fail(ca, e.sqlcode ? e : SqlError{-518, std::to_string(section)}); return; }
    IsolationScope isolation(c, c.packages[pkg]->isolation);
    switch (s->tr.kind) {
        case StmtKind::Ddl:
            if ((e = c.begin()).sqlcode || (e = c.beforeStatement(s->tr, false)).sqlcode ||
                (e = executeDdl(c, s->tr.tokens.empty() ? "" : s->text, s->tr)).sqlcode) {
                // -911 says the unit of work was rolled back: it is, and
                // the cursors are closed (a DROP of a table a cursor reads).
                if (e.sqlcode == -911) c.rollback();
                fail(ca, e);
            }
            return;
        case StmtKind::Set:
            if ((e = executeSet(c, s->tr, "")).sqlcode) fail(ca, e);
            return;
        default:
            break;
    }
    if ((e = c.begin()).sqlcode) { fail(ca, e); return; }
    if ((e = c.beforeStatement(s->tr, false)).sqlcode) {
        if (e.sqlcode == -911) c.rollback();
        fail(ca, e);
        return;
    }
    if ((e = refreshSection(c, *s)).sqlcode) { fail(ca, e); return; }
    // The statement runs to its end here: the locator values bound into
    // it are let go when the call returns.
    struct PinRelease {
        Section* s;
        ~PinRelease() {
            if (s->pins.empty()) return;
            sqlite3_reset(s->stmt);
            s->releasePins();
        }
    } pinRelease{s};
    if (s->tr.kind == StmtKind::PositionedDelete || s->tr.kind == StmtKind::PositionedUpdate) {
        Section* cur = cursorByName(c, pkg, s->tr.cursorName);
        if (!cur) { caSet(ca, -504, s->tr.cursorName); return; }
        if (!cur->open) { caSet(ca, -501, s->tr.cursorName); return; }
        if (!cur->onRow) { caSet(ca, -508, s->tr.cursorName); return; }
        if (!cur->tr.forUpdate || cur->tr.table != s->tr.table ||
            (cur->tr.schemaGeneration == s->tr.schemaGeneration && cur->tr.rowidName != s->tr.rowidName)) {
            caSet(ca, -510, s->tr.table);
            return;
        }
        // Its row deleted since the fetch (by any statement): on no row.
        if (c.rowGone(cur)) { caSet(ca, -508, s->tr.cursorName); return; }
        // A column it sets that its cursor's FOR UPDATE OF does not name.
        if (!cur->tr.updateOf.empty())
            for (const std::string& col : s->tr.setColumns)
                if (std::find(cur->tr.updateOf.begin(), cur->tr.updateOf.end(), col) == cur->tr.updateOf.end()) {
                    caSet(ca, -503, col);
                    return;
                }
        // (The last marker of the statement is the row id of the cursor's row.)
        int params = s->tr.kind == StmtKind::PositionedUpdate ? sqlite3_bind_parameter_count(s->stmt) - 1 : 0;
        if (static_cast<int>(tls.in().size()) != params) { caSet(ca, -313); return; }
        sqlite3_reset(s->stmt);
        s->releasePins();
        if ((e = typeMarkers(c, *s, tls.in(), static_cast<size_t>(params))).sqlcode) {
            fail(ca, e);
            return;
        }
        for (int k = 0; k < params; ++k)
            if ((e = bindMarker(c, *s, k + 1, tls.in()[k])).sqlcode) {
                fail(ca, e);
                return;
            }
        sqlite3_bind_int64(s->stmt, params + 1, cur->rowid);
        // (The update hook tells the row id the row has after an UPDATE.)
        c.updatingTable = &cur->tr.table;
        c.updatedRowid = cur->rowid;
        int rc = sqlite3_step(s->stmt);
        c.updatingTable = nullptr;
        if (rc != SQLITE_DONE) { fail(ca, executeFailure(c, s->stmt, rc)); return; }
        ca->sqlerrd[2] = sqlite3_changes(c.db);
        sqlite3_reset(s->stmt);
        if (ca->sqlerrd[2] > 0 && s->tr.kind == StmtKind::PositionedUpdate) {
            cur->changedRows.insert(c.updatedRowid);
            if (c.updatedRowid != cur->rowid) c.standOn(cur, cur->tr.table, cur->rowid = c.updatedRowid);
        }
        // A positioned change changes the one row the cursor stands on:
        // none found is the cursor on no row, never a success.
        if (ca->sqlerrd[2] == 0) { caSet(ca, -508, s->tr.cursorName); return; }
        if (s->tr.kind == StmtKind::PositionedDelete) {
            cur->onRow = false;
            c.leaveRow(cur);
        }
        return;
    }
    if ((e = bindAll(c, *s, tls.in())).sqlcode) { fail(ca, e); return; }
    int rc = sqlite3_step(s->stmt);
    if (s->tr.kind == StmtKind::Query) {
        // A single-row SELECT or VALUES executed into the output variables.
        if (rc == SQLITE_DONE) { caSet(ca, 100); sqlite3_reset(s->stmt); return; }
        if (rc != SQLITE_ROW) { fail(ca, executeFailure(c, s->stmt, rc)); return; }
        for (int k = 0; k < s->columns && k < static_cast<int>(tls.out().size()); ++k)
            if ((e = fetchColumn(c, s->stmt, k, tls.out()[k], ca, &s->tr.resultTypes)).sqlcode) { fail(ca, e); sqlite3_reset(s->stmt); return; }
        rc = sqlite3_step(s->stmt);
        sqlite3_reset(s->stmt);
        if (rc == SQLITE_ROW) caSet(ca, -811);
        return;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) { fail(ca, executeFailure(c, s->stmt, rc)); return; }
    int changes = sqlite3_changes(c.db);
    sqlite3_reset(s->stmt);
    ca->sqlerrd[2] = changes;
    if (changes == 0 && (s->tr.kind == StmtKind::Update || s->tr.kind == StmtKind::Delete || s->tr.kind == StmtKind::Insert))
        caSet(ca, 100);
}

void doOpen(Connection& c, int pkg, uint16_t section, sqlca* ca) {
    SqlError e;
    Section* s = findSection(c, pkg, section, true, e);
    if (!s) { fail(ca, e.sqlcode ? e : SqlError{-514, std::to_string(section)}); return; }
    if (s->tr.kind != StmtKind::Query) { caSet(ca, -517, std::to_string(section)); return; }
    if (s->open) { caSet(ca, -502, std::to_string(section)); return; }
    if ((e = c.begin()).sqlcode) { fail(ca, e); return; }
    {
        IsolationScope isolation(c, c.packages[pkg]->isolation);
        c.noteRead(s->tr);
    }
    if ((e = refreshSection(c, *s)).sqlcode) { fail(ca, e); return; }
    if ((e = bindAll(c, *s, tls.in())).sqlcode) { fail(ca, e); return; }
    s->open = cursorUnfetched;
    s->onRow = false;
    s->reprepares = sqlite3_stmt_status(s->stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    s->changedRows.clear();
}

// One FETCH of an open cursor.  First: the cursor's first FETCH since its
// OPEN, which also checks what SQLite's first step prepared; the FETCHes
// after it pay nothing for that check.
template <bool First>
inline void fetchOpen(Connection& c, Section& s, uint16_t section, sqlca* ca) {
    resumeStatementClock(c, s.stmt);
    int rc = sqlite3_step(s.stmt);
    if constexpr (First) {
        // A DDL statement of the connection between the OPEN and the first
        // FETCH changed what the cursor reads: SQLite prepared its text
        // again at this first step, on a schema its translation did not see
        // (a * of other columns, a row id name that is now a column's).
        // Unless its translation made now is the same (the change was
        // elsewhere), the cursor is closed, never read so.
        s.open = cursorReading;
        if (rc == SQLITE_ROW && sqlite3_stmt_status(s.stmt, SQLITE_STMTSTATUS_REPREPARE, 0) != s.reprepares &&
            !translationCurrent(c, s.tr) &&
            !translationHolds(c, s.text, s.typings.schema, !s.bindersRights, s.tr, s.stmt, s.columns)) {
            sqlite3_reset(s.stmt);
            s.releasePins();
            s.open = cursorClosed;
            s.onRow = false;
            c.leaveRow(&s);
            caSet(ca, -514, std::to_string(section));
            return;
        }
    }
    if (s.tr.forUpdate) {
        // A row this cursor's positioned UPDATE moved ahead of its scan
        // (an index on the changed column, a new row id) was fetched
        // already: each row of the result is fetched once.
        if (!s.changedRows.empty())
            while (rc == SQLITE_ROW && s.changedRows.count(sqlite3_column_int64(s.stmt, s.columns)))
                rc = sqlite3_step(s.stmt);
        if (rc == SQLITE_ROW) c.standOn(&s, s.tr.table, s.rowid = sqlite3_column_int64(s.stmt, s.columns));
        else c.leaveRow(&s);
    }
    if (rc == SQLITE_DONE) { s.onRow = false; caSet(ca, 100); return; }
    if (rc != SQLITE_ROW) {
        s.open = cursorClosed;
        s.onRow = false;
        fail(ca, stepFailure(c, rc));
        return;
    }
    s.onRow = true;
    const std::vector<HostVar>& out = tls.out();
    int n = s.columns < static_cast<int>(out.size()) ? s.columns : static_cast<int>(out.size());
    for (int k = 0; k < n; ++k) {
        if (fetchColumnDirect(sqlite3_column_value(s.stmt, k), out[k])) continue;
        SqlError e = fetchColumn(c, s.stmt, k, out[k], ca, &s.tr.resultTypes);
        if (e.sqlcode) { fail(ca, e); return; }
    }
    if (n < s.columns) { ca->sqlwarn[0] = 'W'; ca->sqlwarn[3] = 'W'; }
    ca->sqlerrd[2] = 1;
}

void doFetch(Connection& c, int pkg, uint16_t section, sqlca* ca) {
    uint64_t key = (static_cast<uint64_t>(pkg) << 16) | section;
    Section* sp = c.lastFetchKey == key ? c.lastFetch : nullptr;
    if (!sp) {
        auto it = c.sections.find(key);
        if (it != c.sections.end()) { sp = &it->second; c.lastFetchKey = key; c.lastFetch = sp; }
    }
    if (sp && sp->open == cursorReading) [[likely]] {
        fetchOpen<false>(c, *sp, section, ca);
        return;
    }
    if (!sp || !sp->open) { caSet(ca, -501, std::to_string(section)); return; }
    fetchOpen<true>(c, *sp, section, ca);
}

void doClose(Connection& c, int pkg, uint16_t section, sqlca* ca) {
    auto it = c.sections.find((static_cast<uint64_t>(pkg) << 16) | section);
    if (it == c.sections.end() || !it->second.open) { caSet(ca, -501, std::to_string(section)); return; }
    sqlite3_reset(it->second.stmt);
    it->second.releasePins();
    it->second.open = false;
    it->second.onRow = false;
    c.leaveRow(&it->second);
}

const char* packageName(const sqla_program_id* pid, std::string& buf) {
    if (!pid) return nullptr;
    size_t n = pid->pkgname_len <= 128 ? pid->pkgname_len : 128;
    buf.assign(pid->pkgname, strnlen(pid->pkgname, n));
    while (!buf.empty() && buf.back() == ' ') buf.pop_back();
    return buf.c_str();
}

}  // namespace

void contextConnect(const std::string& alias, const std::string* user, const std::string* password, sqlca* ca) {
    connectTo(currentContext(), alias, user, password, ca);
}

void contextDisconnect(sqlca* ca) { connectReset(currentContext(), ca, true); }

void connectContext(Context* ctx, const std::string& alias, const std::string* user, const std::string* password,
                    sqlca* ca) {
    connectTo(ctx, alias, user, password, ca);
}

void disconnectContext(Context* ctx, sqlca* ca, bool commitFirst) { connectReset(ctx, ca, commitFirst); }

std::string processUser() { return osUser(); }

// The package lookup of a statement call whose program id is not the one
// found last (see statementTarget).
__attribute__((noinline)) bool lookUpTarget(const CallState& st, Connection& c, sqlca* ca, int& pkg) {
    SqlError e;
    pkg = lookupPackage(c, st.pid, e);
    if (pkg < 0) { fail(ca, e); return false; }
    return true;
}

// The package of a statement call on connection c (index 0: statements
// without a program id, which run outside any package).  False with the
// SQLCA set when there is no connection or the package is not bound.
inline bool statementTarget(const CallState& st, const Context* ctx, Connection* c, sqlca* ca, int& pkg) {
    if (!c) { caSet(ca, ctx->connectionLost ? -900 : -1024); return false; }
    pkg = 0;
    if (!st.pid) return true;
    // A module's later calls (every row of its fetch loop): the package
    // found for its record last time, with nothing to construct.
    pkg = lastPackageFound(*c, st.pid);
    return pkg >= 0 || lookUpTarget(st, *c, ca, pkg);
}

// The call itself, on the calling thread's call state and context.
void runCall(CallState& st, Context* ctx, uint16_t callType, uint16_t section, sqlca* ca) {
    Connection* c = ctx->conn.get();
    switch (callType) {
        case SQLA_CONNECT:
            if (section == SQLA_CONNECT_RESET) connectReset(ctx, ca, true);
            else if (section == SQLA_CONNECT_TO || section == SQLA_CONNECT_USER) {
                if (st.in().empty()) { caSet(ca, -313); break; }
                std::string alias = hostText(st.in()[0]);
                if (section == SQLA_CONNECT_USER) {
                    if (st.in().size() < 3) { caSet(ca, -313); break; }
                    std::string user = hostText(st.in()[1]), pw = hostText(st.in()[2]);
                    connectTo(ctx, alias, &user, &pw, ca);
                } else {
                    connectTo(ctx, alias, nullptr, nullptr, ca);
                }
            } else if (c) {
                // CONNECT without operands: describes the current connection
                caSet(ca, 0, tokenJoin({"1", "1208", c->authid.substr(0, 8), c->dbname}));
                std::memcpy(ca->sqlerrp, c->product.data(), c->product.size() < 8 ? c->product.size() : 8);
            }
            break;
        case SQLA_QUIESCE_FOLLOWUP:
            connectReset(ctx, ca, false);
            break;
        case SQLA_COMMIT:
            if (c) { SqlError e = c->commit(); if (e.sqlcode) fail(ca, e); }
            else if (ctx->connectionLost) caSet(ca, -900);
            break;
        case SQLA_ROLLBACK:
            if (c) { SqlError e = c->rollback(); if (e.sqlcode) fail(ca, e); }
            else if (ctx->connectionLost) caSet(ca, -900);
            break;
        case SQLA_SET:
            // The package set is a register of the connection that the
            // client sets itself: the statement needs no package of its own
            // in either collection, so a program can switch to another
            // collection and back without being bound in it.
            if (!c) { caSet(ca, ctx->connectionLost ? -900 : -1024); break; }
            if (st.in().empty()) { caSet(ca, -313); break; }
            c->packageset = hostText(st.in()[0]);
            break;
        default: {
            int pkg;
            if (!statementTarget(st, ctx, c, ca, pkg)) break;
            SqlError e;
            switch (callType) {
                case SQLA_PREPARE: doPrepare(*c, pkg, section, ca); break;
                case SQLA_EXECUTE: doExecute(*c, pkg, section, ca); break;
                case SQLA_OPEN: doOpen(*c, pkg, section, ca); break;
                case SQLA_FETCH: doFetch(*c, pkg, section, ca); break;
                case SQLA_CLOSE: doClose(*c, pkg, section, ca); break;
                case SQLA_EXECUTE_IMMEDIATE: {
                    int rows = 0;
                    IsolationScope isolation(*c, c->packages[pkg]->isolation);
                    e = execText(*c, st.text, &rows);
                    if (e.sqlcode) fail(ca, e);
                    ca->sqlerrd[2] = rows;
                    break;
                }
                case SQLA_FREE_LOCATOR:
                    for (const auto& v : st.in()) {
                        if (!v.data) continue;
                        uint32_t loc;
                        std::memcpy(&loc, v.data, 4);
                        if (!c->locators.erase(loc)) { caSet(ca, -423, std::to_string(loc)); break; }
                    }
                    break;
                default:
                    caSet(ca, -804, std::to_string(callType));
            }
        }
    }
}

// The text that fault rules match for a call: the statement of a PREPARE
// or EXECUTE IMMEDIATE, the prepared (or bound) statement of the section
// that an EXECUTE, OPEN, FETCH or CLOSE runs, the alias of a CONNECT; null
// for the calls that have none.
const std::string* faultText(CallState& st, Context* ctx, uint16_t callType, uint16_t section, std::string& buf) {
    switch (callType) {
        case SQLA_PREPARE: case SQLA_EXECUTE_IMMEDIATE:
            return &st.text;
        case SQLA_CONNECT:
            if ((section != SQLA_CONNECT_TO && section != SQLA_CONNECT_USER) || st.in().empty()) return nullptr;
            buf = hostText(st.in()[0]);
            return &buf;
        case SQLA_EXECUTE: case SQLA_OPEN: case SQLA_FETCH: case SQLA_CLOSE: {
            if (!st.text.empty()) return &st.text;
            Connection* c = ctx->conn.get();
            if (!c) return nullptr;
            int pkg = 0;
            if (st.pid) {
                SqlError e;
                pkg = lookupPackage(*c, st.pid, e);
                if (pkg < 0) return nullptr;
            }
            const uint64_t key = (static_cast<uint64_t>(pkg) << 16) | section;
            auto it = c->sections.find(key);
            if (it != c->sections.end()) return &it->second.text;
            // A static statement not yet prepared: its bound text.
            auto sit = c->packages[pkg]->statics.find(section);
            return sit == c->packages[pkg]->statics.end() ? nullptr : &sit->second;
        }
        default:
            return nullptr;
    }
}

// A lost connection: the unit of work is rolled back and the connection
// closed, as when the server or the network goes away; the context's later
// calls answer -900 until it connects again.
void loseConnection(Context* ctx) {
    if (!ctx->conn) return;
    ctx->conn->rollback();
    std::lock_guard<std::mutex> lock(ctx->mu);
    ctx->conn.reset();
    ctx->connectionLost = true;
}

// A call while the instance has fault rules: a rule with a negative
// SQLCODE replaces the call; one with 0 or a positive SQLCODE lets it run
// and then overlays its SQLCA.  A rule answering a communication failure
// on a statement, COMMIT or ROLLBACK also ends the connection.
__attribute__((noinline, cold)) void callWithFaults(CallState& st, Context* ctx, uint16_t callType,
                                                    uint16_t section, sqlca* ca) {
    std::string pkgBuf, textBuf;
    FaultMatch m{callType, section, packageName(st.pid, pkgBuf), faultText(st, ctx, callType, section, textBuf)};
    FaultAnswer fault;
    const bool faulted = faultCheck(m, fault);
    if (faulted && !fault.executeFirst) {
        // A CONNECT that fails leaves the connection it would have replaced.
        if (isCommunicationFailure(fault.sqlcode) && callType != SQLA_CONNECT) loseConnection(ctx);
        else if (fault.rollback && ctx->conn) ctx->conn->rollback();
        faultApply(fault, ca);
        return;
    }
    runCall(st, ctx, callType, section, ca);
    if (faulted) faultApply(fault, ca);
}

}  // namespace zur

using namespace zur;

extern "C" {

int sqlastrt(const void* programId, const void* /*runtimeInfo*/, sqlca* ca) {
    CallState& st = tls;
    st.ca = ca;
    st.pid = static_cast<const sqla_program_id*>(programId);
    st.startSequence();
    st.text.clear();
    if (ca) caReset(ca);
    return 0;
}

int sqlaaloc(uint16_t id, uint16_t count, uint16_t /*number*/, void*) {
    tls.allocate(id, count);
    return 0;
}

int sqlasetdata(uint16_t id, uint16_t first, uint16_t count, const sqla_setdata_list* entries, void*, void*) {
    auto& d = tls.descriptor(id);
    if (d.size() < static_cast<size_t>(first) + count) d.resize(first + count);
    HostVar* h = d.data() + first;
    for (uint16_t k = 0; k < count; ++k) {
        const sqla_setdata_list& e = entries[k];
        h[k] = HostVar{e.sqldata, (e.sqltype & 1) ? e.sqlind : nullptr, e.sqltype, e.sqllen};
    }
    return 0;
}

int sqlausda(uint16_t id, sqlda* da, void*) {
    hostVarsFromSqlda(da, tls.refill(id));
    return 0;
}

int sqlastls(uint16_t length, const char* text, void*) {
    tls.text.assign(text ? text : "", text ? length : 0);
    return 0;
}

int sqlacall(uint16_t callType, uint16_t section, uint16_t /*inputId*/, uint16_t /*outputId*/, void*) {
    CallState& st = tls;
    sqlca* ca = st.ca;
    if (!ca) return -1;
    Context* ctx = currentContext();
    // A CONNECT rereads the fault rules, so that a rules file written
    // while the program runs takes effect at its next connection.
    if (callType == SQLA_CONNECT && section != SQLA_CONNECT_RESET) faultsReload();
    if (__builtin_expect(faultsActive(), 0)) {
        callWithFaults(st, ctx, callType, section, ca);
    } else if (callType == SQLA_FETCH) {
        // The call of every row of a cursor goes straight to the fetch.
        Connection* c = ctx->conn.get();
        int pkg;
        if (statementTarget(st, ctx, c, ca, pkg)) doFetch(*c, pkg, section, ca);
    } else {
        runCall(st, ctx, callType, section, ca);
    }
    return 0;
}

int sqlastop(void*) {
    CallState& st = tls;
    st.ca = nullptr;
    st.pid = nullptr;
    return 0;
}

void zurMakeProgramId(sqla_program_id* id, const char* collection, const char* package, const char* token) {
    std::memset(id, 0, sizeof *id);
    id->length = sizeof *id;
    id->creator_len = static_cast<uint16_t>(strnlen(collection, 128));
    std::memcpy(id->creator, collection, id->creator_len);
    id->pkgname_len = static_cast<uint16_t>(strnlen(package, 128));
    std::memcpy(id->pkgname, package, id->pkgname_len);
    std::memset(id->contoken, ' ', 8);
    std::memcpy(id->contoken, token, strnlen(token, 8));
}

}  // extern "C"
