// Connection.cpp - one connection to a database: open, units of work, and
// running dialect text outside the embedded-SQL sections.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "CatalogSql.h"
#include "ossSafeOpen.h"
#include "Engine.h"
#include "SqliteOpen.h"
#include "Tokenizer.h"
#include "Utility.h"

namespace zur {

Connection::~Connection() {
    // A child process that inherited this connection through fork() must
    // not touch it: closing would act on the parent's database state.
    if (ownerPid != getpid()) return;
    if (!cursorRows.empty()) sqliteRowsStoodOn(-1);
    finalizeAll();
    if (schemaVersionStmt) sqlite3_finalize(schemaVersionStmt);
    // Closing with an open transaction rolls it back: work that was not
    // committed is never kept, as a server does when its client goes away.
    if (db) sqlite3_close_v2(db);
    // The connection lock goes last: the database is closed by then.
    if (connectLock >= 0) ::close(connectLock);
}

void Connection::finalizeAll() {
    for (auto& [k, s] : sections) s.finalize();
    sections.clear();
    lastFetchKey = ~0ull;
    lastFetch = nullptr;
}

namespace {
// The update hook kept while a FOR UPDATE cursor stands on a row: a row
// deleted (by a searched DELETE, a positioned one, a trigger) is marked
// gone for each cursor on it.
// While a positioned UPDATE runs, the row id of the row it updated is
// noted too.
void markDeleted(void* arg, int op, const char*, const char* table, sqlite3_int64 rowid) {
    Connection& c = *static_cast<Connection*>(arg);
    if (op == SQLITE_UPDATE && c.updatingTable && *c.updatingTable == table) c.updatedRowid = rowid;
    if (op != SQLITE_DELETE) return;
    for (Connection::CursorRow& r : c.cursorRows)
        if (r.rowid == rowid && r.table == table) r.gone = true;
}
}  // namespace

void Connection::standOn(const void* cursor, const std::string& table, int64_t rowid) {
    for (CursorRow& r : cursorRows)
        if (r.cursor == cursor) {
            if (r.table != table) r.table = table;
            r.rowid = rowid;
            r.gone = false;
            return;
        }
    if (cursorRows.empty() && db) {
        sqlite3_update_hook(db, markDeleted, this);
        sqliteRowsStoodOn(1);
        // Setting the authorizer again expires the connection's prepared
        // statements: a DELETE prepared before (a section's, kept) is
        // prepared again when it next runs, to delete row by row.  A
        // statement that is running (this cursor's) runs on.
        registerFunctionAuthorizer(db);
    }
    cursorRows.push_back(CursorRow{cursor, table, rowid, false});
}

void Connection::leaveRow(const void* cursor) {
    for (size_t k = 0; k < cursorRows.size(); ++k)
        if (cursorRows[k].cursor == cursor) {
            cursorRows.erase(cursorRows.begin() + static_cast<long>(k));
            if (cursorRows.empty()) {
                if (db) sqlite3_update_hook(db, nullptr, nullptr);
                sqliteRowsStoodOn(-1);
            }
            return;
        }
}

bool Connection::rowGone(const void* cursor) const {
    for (const CursorRow& r : cursorRows)
        if (r.cursor == cursor) return r.gone;
    return true;
}

void Connection::closeCursors(bool includeHeld) {
    for (auto& [k, s] : sections) {
        if (s.open && (includeHeld || !s.hold)) {
            sqlite3_reset(s.stmt);
            s.releasePins();
            s.open = false;
            s.onRow = false;
            leaveRow(&s);
        }
    }
}

SqlError Connection::begin() {
    if (inTxn) return {};
    int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(db, rc);
    inTxn = true;
    changesAtBegin = sqlite3_total_changes64(db);
    return {};
}

bool Connection::hasUncommittedChanges() const {
    return inTxn && !sqlite3_get_autocommit(db) && sqlite3_total_changes64(db) > changesAtBegin;
}

SqlError Connection::commit() {
    closeCursors(false);
    locators.clear();
    for (auto& [alias, server] : servers) {
        SqlError e = server->commit();
        if (e.sqlcode) {
            rollback();
            return e;
        }
    }
    if (!inTxn) return {};
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        SqlError e = fromSqlite(db, rc);
        rollback();
        return e;
    }
    inTxn = false;
    sharedLock = false;
    readsHeld = false;
    return {};
}

SqlError Connection::rollback() {
    closeCursors(true);
    if (interfaceRolledBack) interfaceRolledBack();
    locators.clear();
    for (auto& [alias, server] : servers) server->rollback();
    inTxn = false;
    sharedLock = false;
    readsHeld = false;
    if (sqlite3_get_autocommit(db)) {
        schemaGeneration();
        return {};
    }
    int rc = sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    // A schema changed in the unit of work is back as it was.
    schemaGeneration();
    return rc == SQLITE_OK ? SqlError{} : fromSqlite(db, rc);
}

uint64_t Connection::schemaGeneration(bool forQuery) {
    int64_t version = -1;
    if (!schemaVersionStmt)
        sqlite3_prepare_v3(db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &schemaVersionStmt, nullptr);
    if (schemaVersionStmt) {
        // A unit of work that has read nothing yet is ended for the read and
        // begun again before a statement that writes (a change, DDL, LOCK
        // TABLE): the read would otherwise take the unit of work's snapshot,
        // and the write would then find another connection's lock without
        // waiting for it (SQLite does not wait where a reader would have to
        // become the writer).  Before a query the read is the snapshot the
        // cursor reads from its OPEN on, as the table was then.
        const bool unread =
            !forQuery && !sqlite3_get_autocommit(db) && sqlite3_txn_state(db, nullptr) == SQLITE_TXN_NONE;
        if (unread) (void)sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (sqlite3_step(schemaVersionStmt) == SQLITE_ROW) version = sqlite3_column_int64(schemaVersionStmt, 0);
        sqlite3_reset(schemaVersionStmt);
        if (unread) (void)sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
    // A version that cannot be read is a new generation each time: every
    // translation is then made again.
    if (version < 0 || version != lastSchemaVersion) {
        lastSchemaVersion = version;
        ++schemaGenerationCount;
    }
    return schemaGenerationCount;
}

bool Connection::cursorsRunning() const {
    for (const auto& [k, s] : sections)
        if (s.open) return true;
    if (interfaceCursorsOpen && interfaceCursorsOpen()) return true;
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st; st = sqlite3_next_stmt(db, st))
        if (sqlite3_stmt_busy(st)) return true;
    return false;
}

SqlError Connection::takeWriteLock(bool cursorOpen) {
    if (!inTxn || sqlite3_get_autocommit(db)) return {};
    const int state = sqlite3_txn_state(db, nullptr);
    if (state == SQLITE_TXN_WRITE) return {};
    if (state == SQLITE_TXN_READ) {
        if (cursorOpen || sharedLock || readsHeld || cursorsRunning()) return {};
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return {};
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return {};
    SqlError e = fromSqlite(db, rc);
    (void)sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    return e;
}

void setLockTimeout(Connection& c, long long seconds) {
    // Negative: wait, here for an hour; a value beyond what the busy
    // timeout's milliseconds hold waits that longest time rather than
    // wrapping.
    sqlite3_busy_timeout(c.db, seconds < 0                 ? 3600 * 1000
                               : seconds > INT_MAX / 1000 ? INT_MAX
                                                          : static_cast<int>(seconds * 1000));
}

Isolation isolationNamed(const std::string& words) {
    static const std::pair<const char*, Isolation> kNames[] = {
        {"UR", Isolation::UR},          {"DIRTY READ", Isolation::UR},      {"READ UNCOMMITTED", Isolation::UR},
        {"CS", Isolation::CS},          {"CURSOR STABILITY", Isolation::CS}, {"READ COMMITTED", Isolation::CS},
        {"RS", Isolation::RS},          {"READ STABILITY", Isolation::RS},   {"RR", Isolation::RR},
        {"REPEATABLE READ", Isolation::RR}, {"SERIALIZABLE", Isolation::RR}};
    for (const auto& [name, level] : kNames)
        if (words == name) return level;
    return Isolation::Unset;
}

namespace {
// The isolation clause that ends a statement (WITH UR|CS|RS|RR outside any
// parenthesis; WITH RR AS or WITH RR ( starts a common table expression
// named RR instead); Unset when it has none.
Isolation isolationClause(const std::vector<Token>& t) {
    int depth = 0;
    for (size_t i = 0; i + 1 < t.size() && t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")")) --depth;
        else if (depth == 0 && t[i].is("WITH") && i + 2 < t.size() && !t[i + 2].is("AS") && !t[i + 2].punct("(")) {
            const Isolation level = t[i + 1].kind == Tok::Ident ? isolationNamed(t[i + 1].text) : Isolation::Unset;
            if (level != Isolation::Unset && t[i + 1].text.size() == 2) return level;
        }
    }
    return Isolation::Unset;
}
}  // namespace

void Connection::noteRead(const Translated& tr) {
    if (readsHeld) return;
    Isolation level = isolationClause(tr.tokens);
    if (level == Isolation::Unset) {
        auto reg = registers.find("ISOLATION");
        level = std::max(reg == registers.end() ? Isolation::Unset : isolationNamed(reg->second), interfaceIsolation);
    }
    if (level >= Isolation::RS) readsHeld = true;
}

SqlError Connection::beforeStatement(const Translated& tr, bool cursorOpen) {
    // The write lock is decided on what the unit of work read before this
    // statement; then this statement's own read is recorded.
    struct NoteRead {
        Connection& c;
        const Translated& tr;
        ~NoteRead() {
            // (DDL, LOCK TABLE, SET and the ends of the unit of work read
            // no rows of their own; a CALL's body's statements come here
            // themselves.)
            if (c.inTxn && tr.kind != StmtKind::Ddl && tr.kind != StmtKind::Lock && tr.kind != StmtKind::Set &&
                tr.kind != StmtKind::Commit && tr.kind != StmtKind::Rollback && tr.kind != StmtKind::Connect)
                c.noteRead(tr);
        }
    } noteRead{*this, tr};
    switch (tr.kind) {
        case StmtKind::Lock:
            if (tr.sql.rfind("SELECT", 0) == 0) {
                sharedLock = true;
                return {};
            }
            return takeWriteLock(cursorOpen);
        case StmtKind::Insert:
        case StmtKind::Update:
        case StmtKind::Delete:
            return takeWriteLock(cursorOpen);
        case StmtKind::Ddl: {
            // CALL and DECLARE write nothing by themselves.
            if (tr.tokens.empty() || tr.tokens.front().is("CALL") || tr.tokens.front().is("DECLARE")) return {};
            return takeWriteLock(cursorOpen);
        }
        default:
            return {};
    }
}

namespace {
// Whether the view (SQLite name) reads the table, directly or through other
// views: SQLite's program for a query of the view opens the table or one of
// its indexes.  False for a name that is no view.
bool viewReads(sqlite3* db, const std::string& view, const std::string& table) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type = 'view' FROM sqlite_schema WHERE name = ?", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, view.c_str(), -1, SQLITE_TRANSIENT);
    const bool isView = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    if (!isView) return false;
    std::vector<int64_t> pages;  // of the table and its indexes
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE tbl_name = ? AND rootpage > 0", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (pages.empty()) return false;
    if (sqlite3_prepare_v2(db, ("EXPLAIN SELECT * FROM " + quoteIdent(view)).c_str(), -1, &st, nullptr) != SQLITE_OK)
        return false;
    bool reads = false;
    while (!reads && sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* op = sqlite3_column_text(st, 1);
        if (op && (std::strcmp(reinterpret_cast<const char*>(op), "OpenRead") == 0 ||
                   std::strcmp(reinterpret_cast<const char*>(op), "ReopenIdx") == 0) &&
            sqlite3_column_int(st, 4) == 0)  // P3 = 0: the main database; P2 the root page
            reads = std::find(pages.begin(), pages.end(), sqlite3_column_int64(st, 3)) != pages.end();
    }
    sqlite3_finalize(st);
    return reads;
}
}  // namespace

bool statementReads(sqlite3* db, const Translated& tr, const std::string& table) {
    if (tr.table == table || std::find(tr.tables.begin(), tr.tables.end(), table) != tr.tables.end()) return true;
    if (!tr.table.empty() && viewReads(db, tr.table, table)) return true;
    for (const std::string& named : tr.tables)
        if (named != tr.table && viewReads(db, named, table)) return true;
    return false;
}

bool Connection::cursorReads(const std::string& table) const {
    for (const auto& [k, s] : sections)
        if (s.open && statementReads(db, s.tr, table)) return true;
    return openCursorsRead && openCursorsRead(table);
}

bool translationHolds(Connection& c, const std::string& text, const std::string& schema, bool check, Translated& tr,
                      sqlite3_stmt* st, int columns) {
    Translated now;
    SqlError e;
    const std::string was = c.schema;
    c.schema = schema;
    const bool ok = translateFor(c, text, now, e, check, tr.markerTypes.empty() ? nullptr : &tr.markerTypes);
    c.schema = was;
    if (!ok || now.sql != tr.sql || now.rowidName != tr.rowidName || now.forUpdate != tr.forUpdate ||
        now.table != tr.table || now.readOnly != tr.readOnly || now.resultTypes != tr.resultTypes ||
        now.binaryColumns.size() != tr.binaryColumns.size() ||
        sqlite3_column_count(st) != columns + (tr.forUpdate ? 1 : 0))
        return false;
    for (size_t k = 0; k < now.binaryColumns.size(); ++k)
        if (now.binaryColumns[k].binary != tr.binaryColumns[k].binary ||
            now.binaryColumns[k].blob != tr.binaryColumns[k].blob ||
            now.binaryColumns[k].length != tr.binaryColumns[k].length)
            return false;
    tr.schemaGeneration = now.schemaGeneration;
    return true;
}

bool translationCurrent(Connection& c, const Translated& tr) {
    return tr.schemaGeneration == c.schemaGeneration(tr.kind == StmtKind::Query);
}

std::unique_ptr<Connection> openConnection(const DirEntry& entry, const std::string& authid, sqlca* ca) {
    // The database file passes the instance files' checks before SQLite
    // opens it: a FIFO there would block SQLite's first read for ever, and
    // in a folder others may write another user's file is not taken.  Its
    // folder is opened as vetted (the instance folder walked from "/", a
    // missing one refused, then databases/ and databases/NAME inside it, each
    // by its rule: SQLite makes the -wal and -shm files beside the database
    // by name, which only a database folder that nobody but its owner may
    // write, on a way nobody else may rename, keeps safe).  The file's
    // descriptor is closed before SQLite opens the file (closing a second
    // descriptor of a file would drop SQLite's locks on it); once SQLite has
    // opened it, the file SQLite holds must be the one checked, in the
    // folder vetted (sqliteOpenedVetted).
    const std::string file = databaseFile(entry.dbname);
    std::string base, why;
    int error = 0;
    const int folder = openInstanceFileFolder(file, base, why, error);
    if (folder < 0) {
        if (why.empty() && error == ENOENT) caSet(ca, -1013, entry.alias);
        else caSet(ca, -1032, why.empty() ? entry.dbname : why);
        return nullptr;
    }
    struct FolderFd {
        int fd;
        ~FolderFd() { ::close(fd); }
    } folderFd{folder};
    struct stat checked;
    auto vetFile = [&]() {
        const int fd = ossSafeOpenReadAt(folder, base.c_str());
        if (fd < 0) {
            error = errno;
            if (error == ENOENT || error == ENOTDIR) caSet(ca, -1013, entry.alias);
            else caSet(ca, -1032, entry.dbname + ".db: " + refusalText(error));
            return false;
        }
        const bool statted = fstat(fd, &checked) == 0;
        ::close(fd);
        if (!statted) {
            caSet(ca, -1032, entry.dbname);
            return false;
        }
        if (!trustedDatabaseOwner(checked.st_uid)) {
            caSet(ca, -1032, entry.dbname + ".db: " + kRefusedOtherUser);
            return false;
        }
        return true;
    };
    if (!vetFile()) return nullptr;
    // The connection lock, held while the connection is open: the
    // database's owner makes files that every user may read afresh under
    // its write lock, which a connection waits out here.  The file is
    // vetted again when the lock was taken after such a change.
    const int connectLock = takeDatabaseConnectLock(folder, base, checked, "databases/" + entry.dbname, why);
    if (connectLock < 0) {
        caSet(ca, -1032, why);
        return nullptr;
    }
    struct LockFd {
        int fd;
        ~LockFd() {
            if (fd >= 0) ::close(fd);
        }
    } lockFd{connectLock};
    struct stat now;
    if ((fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != checked.st_dev ||
         now.st_ino != checked.st_ino) &&
        !vetFile())
        return nullptr;
    // The instance's partitions: a server whose partition list is not valid
    // does not start, so no connection is made.
    std::vector<Partition> partitions;
    if (!readPartitions(partitions, why)) {
        caSet(ca, -1032, why);
        return nullptr;
    }
    // The database's configuration, read through the same checks.
    std::map<std::string, std::string> cfg;
    if (!readKeyValues(instancePath() + "/databases/" + entry.dbname + "/db.cfg", "db.cfg", cfg, why)) {
        caSet(ca, -1032, why);
        return nullptr;
    }
    auto c = std::make_unique<Connection>();
    c->ownerPid = getpid();
    c->connectLock = lockFd.fd;
    lockFd.fd = -1;
    c->partitions = std::move(partitions);
    // A connection is used by one thread at a time (its context's), so
    // SQLite's own per-connection mutex is not needed.  No link below the
    // instance folder is followed to the database file.
    const std::string openPath = databaseOpenPath(entry.dbname);
    // sqliteOpen fences the connection: no statement of it opens a file by
    // a name of its own (ATTACH, VACUUM INTO, the folder pragmas).
    int rc = sqliteOpen(openPath.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, &c->db);
    if (rc != SQLITE_OK) {
        const int extended = c->db ? sqlite3_extended_errcode(c->db) : rc;
        caSet(ca, -1032, extended == SQLITE_CANTOPEN_SYMLINK ? entry.dbname + ".db: " + kRefusedLink : entry.dbname);
        return nullptr;
    }
    // "x" is an identifier, never a string: no fallback to literals.
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(c->db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    c->configuredLockTimeout =
        cfg.count("LOCKTIMEOUT") ? std::strtoll(cfg["LOCKTIMEOUT"].c_str(), nullptr, 10) : 10;
    setLockTimeout(*c, c->configuredLockTimeout);
    // LIKE is the engine's own like() (Like.cpp, registered with the other
    // functions below): it compares characters exactly, letters by their case.
    // The -wal and -shm files stay when the last connection closes: a user
    // who may write the database's files but not its folder (which only its
    // owner may write) can then connect, since SQLite needs to make neither.
    // The last connection to close folds the log into the database and
    // cuts the -wal file to nothing (journal_size_limit): a log left whole
    // would be read through, frame by frame, by the next process's first
    // connection (about as many instructions as the last refresh wrote
    // rows times three thousand).  While connections are open a log of up
    // to 64 MiB is reused as it is.
    int persist = 1;
    sqlite3_file_control(c->db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_exec(c->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=67108864",
                 nullptr, nullptr, nullptr);
    // SQLite has opened the database, its -wal and its -shm by name (the
    // PRAGMA reads the database): they must be the files of the folder
    // vetted.  Nothing has been written for the connection yet.
    if (!sqliteOpenedVetted(c->db, folder, base, checked, openPath)) {
        caSet(ca, -1032, entry.dbname + ".db: replaced while opened");
        return nullptr;
    }
    c->alias = entry.alias;
    c->dbname = entry.dbname;
    c->authid = authid;
    c->schema = authid;
    c->product = entry.product;
    c->codePage = databaseCodePage(entry.dbname);
    c->packages.push_back(std::make_shared<Package>());  // index 0: no package
    registerFunctions(*c);
    registerPartitionTable(*c);
    registerAuthorityTable(*c);
    registerRoutineFunctions(*c);
    registerStringFunctions(c->db);
    // DECFLOAT columns that an older build kept as doubles: rebuilt before
    // any statement reads them.
    const SqlError upgraded = upgradeDecfloatTables(*c);
    if (upgraded.sqlcode) {
        caSet(ca, upgraded.sqlcode, upgraded.tokens);
        return nullptr;
    }
    registerFunctionAuthorizer(c->db);
    return c;
}

namespace {

using util::RemoteTable;
using util::connectAlias;
using util::findNickname;

// Finds the target of an INSERT, UPDATE or DELETE when it is a nickname:
// the statement then writes the nickname's remote table.  key is the
// nickname's own table name as the translation writes it.
bool nicknameTarget(Connection& c, const std::string& text, const Translated& tr, RemoteTable& remote,
                    std::string& key) {
    if (tr.kind != StmtKind::Insert && tr.kind != StmtKind::Update && tr.kind != StmtKind::Delete) return false;
    std::vector<Token> t;
    size_t errorAt = 0;
    if (!tokenize(text, t, errorAt) || t.size() < 3) return false;
    size_t i = 1;
    if (t[0].is("INSERT")) {
        if (!t[1].is("INTO")) return false;
        ++i;
    } else if (t[0].is("DELETE")) {
        if (t[1].is("FROM")) ++i;
    } else if (!t[0].is("UPDATE")) {
        return false;
    }
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return false;
    if (!findNickname(c, schema, name, remote)) return false;
    key = tableKey(schema, name);
    return true;
}

// Runs a translated write on the server of a nickname, in a unit of work
// that ends with the caller's.  The statement names the remote table in
// place of the nickname; other tables it names are the server's.
SqlError execOnServer(Connection& c, const Translated& tr, const std::string& key, const RemoteTable& remote,
                      int* rows) {
    auto it = c.servers.find(remote.alias);
    if (it == c.servers.end()) {
        SqlError e;
        std::unique_ptr<Connection> server = connectAlias(remote.alias, c.authid, e);
        if (!server) return e.sqlcode ? e : SqlError{-1013, remote.alias};
        it = c.servers.emplace(remote.alias, std::move(server)).first;
    }
    Connection& s = *it->second;
    std::string sql = tr.sql;
    const std::string from = quoteIdent(key), to = quoteIdent(tableKey(remote.schema, remote.table));
    for (size_t at = 0; (at = sql.find(from, at)) != std::string::npos; at += to.size())
        sql.replace(at, from.size(), to);
    SqlError e;
    if ((e = c.begin()).sqlcode || (e = s.begin()).sqlcode) return e;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(s.db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(s.db, rc);
    int64_t before = sqlite3_total_changes64(s.db);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        e = fromSqlite(s.db, rc);
        sqlite3_finalize(st);
        if (e.sqlcode == -911) c.rollback();
        return e;
    }
    sqlite3_finalize(st);
    int n = static_cast<int>(sqlite3_total_changes64(s.db) - before);
    if (rows) *rows = n;
    return n == 0 ? SqlError{100} : SqlError{};
}

}  // namespace

namespace {

// An unqualified name: a table or view of the current schema wins; else a
// public alias of that name (schema SYSPUBLIC) stands for its table.
bool resolvePublicAlias(void* ctx, const std::string& schema, const std::string& name, std::string& key) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT 1 FROM sqlite_schema WHERE name = ?", -1, &st, nullptr) != SQLITE_OK) return false;
    std::string own = tableKey(schema, name);
    sqlite3_bind_text(st, 1, own.c_str(), -1, SQLITE_TRANSIENT);
    bool exists = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    if (exists) return false;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT BASE_TABSCHEMA, BASE_TABNAME FROM \"RURORU.SYSTABLES\" WHERE CREATOR = 'SYSPUBLIC' "
                           "AND NAME = ? AND TYPE = 'A'",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) && sqlite3_column_text(st, 1);
    if (found)
        key = tableKey(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    return found;
}

// The type of a column named in an expression: the one that each of the
// statement's tables that has a column of that name records.
//
// A table is named SCHEMA.TABLE.  Where the name holds one dot, the lookup
// goes by the catalogue's key (creator, table name, column name) instead of
// comparing the joined name of every column in the catalogue: a statement
// of a few columns is typed without scanning the catalogue for each one.
// The joined name is still compared, exactly, so both lookups find the same
// rows; a name with more dots (a quoted schema or table name that holds
// one) is looked up by the joined name alone.
bool resolveColumnType(void* ctx, const std::vector<std::string>& tables, const std::string& column,
                       std::string& typeName, int64_t& length, int& scale) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* byKey = nullptr;
    sqlite3_stmt* byName = nullptr;
    auto statement = [&](bool keyed) -> sqlite3_stmt* {
        sqlite3_stmt*& st = keyed ? byKey : byName;
        if (!st &&
            sqlite3_prepare_v2(c.db,
                               keyed ? "SELECT TYPENAME, LENGTH, SCALE, CODEPAGE FROM \"RURORU.SYSCOLUMNS\" "
                                       "WHERE TBCREATOR = ?3 AND TBNAME = ?4 AND NAME = ?2 "
                                       "AND TBCREATOR || '.' || TBNAME = ?1"
                                     : "SELECT TYPENAME, LENGTH, SCALE, CODEPAGE FROM \"RURORU.SYSCOLUMNS\" "
                                       "WHERE TBCREATOR || '.' || TBNAME = ?1 AND NAME = ?2",
                               -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        return st;
    };
    bool found = false, agree = true, failed = false;
    for (const std::string& table : tables) {
        const size_t dot = table.find('.');
        const bool keyed = dot != std::string::npos && table.find('.', dot + 1) == std::string::npos;
        sqlite3_stmt* st = statement(keyed);
        if (!st) {
            failed = true;
            break;
        }
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
        if (keyed) {
            sqlite3_bind_text(st, 3, table.data(), static_cast<int>(dot), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, table.data() + dot + 1, static_cast<int>(table.size() - dot - 1),
                              SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            std::string name = t ? reinterpret_cast<const char*>(t) : "";
            // A character column of code page 0 holds bit data.
            if ((name == "CHARACTER" || name == "VARCHAR" || name == "LONG VARCHAR") &&
                sqlite3_column_type(st, 3) != SQLITE_NULL && sqlite3_column_int(st, 3) == 0)
                name += kBitDataSuffix;
            int64_t len = sqlite3_column_int64(st, 1);
            int sc = sqlite3_column_int(st, 2);
            if (found && (name != typeName || len != length || sc != scale)) agree = false;
            typeName = name;
            length = len;
            scale = sc;
            found = true;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(byKey);
    sqlite3_finalize(byName);
    return !failed && found && agree;
}

// The columns of a table in their order, as the catalogue records them.
bool resolveTableColumns(void* ctx, const std::string& table, std::vector<std::string>& columns) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT NAME FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR || '.' || TBNAME = ? ORDER BY COLNO",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    columns.clear();
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* n = sqlite3_column_text(st, 0);
        columns.emplace_back(n ? reinterpret_cast<const char*>(n) : "");
    }
    sqlite3_finalize(st);
    return !columns.empty();
}

// A column's default as its declaration wrote it, "NULL" for none.
bool resolveColumnDefault(void* ctx, const std::string& table, const std::string& column, std::string& text) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT \"DEFAULT\" FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR || '.' || TBNAME = ? AND "
                           "NAME = ?",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, column.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        const unsigned char* d = sqlite3_column_text(st, 0);
        text = d && *d ? reinterpret_cast<const char*>(d) : "NULL";
    }
    sqlite3_finalize(st);
    return found;
}

namespace {

// Whether SQLite's text t of a view made before the judgement of its query
// was kept (from its query's first token after SELECT, i, to end) shows,
// at the query's own level, GROUP BY, HAVING, a set operator, a FROM list
// of more than one item or of a derived table, or a call of an aggregate
// function (as SQLite lists it, of that number of arguments: the
// translation names the engine's own) without OVER among the select items
// outside their subqueries.
bool oldViewTextReadOnly(Connection& c, const std::vector<Token>& t, size_t i, size_t end) {
    sqlite3_stmt* st = nullptr;
    int level = 0;
    // The aggregate functions of SQLite and the engine: name and number of
    // arguments (-1: any).
    std::vector<std::pair<std::string, int>> aggregates;
    if (sqlite3_prepare_v2(c.db, "SELECT DISTINCT name, narg FROM pragma_function_list WHERE type IN ('a', 'w')",
                           -1, &st, nullptr) != SQLITE_OK)
        return true;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char* n = sqlite3_column_text(st, 0);
        std::string name = n ? reinterpret_cast<const char*>(n) : "";
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        aggregates.emplace_back(name, sqlite3_column_int(st, 1));
    }
    sqlite3_finalize(st);
    // The ")" that closes the "(" at t[open].
    auto closing = [&](size_t open) {
        int d = 0;
        for (size_t m = open; m < end; ++m) {
            if (t[m].punct("(")) ++d;
            else if (t[m].punct(")") && --d == 0) return m;
        }
        return end;
    };
    bool items = true, from = false;
    size_t fromItems = 0;
    for (size_t k = i + 1; k < end; ++k) {
        const Token& x = t[k];
        if (x.punct("(")) {
            // A subquery's own rows are its own.
            if (t[k + 1].is("SELECT") || t[k + 1].is("WITH") || t[k + 1].is("VALUES")) {
                if (level == 0 && from) return true;  // a derived table
                k = closing(k);
                continue;
            }
            ++level;
            continue;
        }
        if (x.punct(")")) {
            --level;
            continue;
        }
        if (items && x.kind == Tok::Ident && !x.is("FROM") && t[k + 1].punct("(")) {
            const size_t close = closing(k + 1);
            int args = t[k + 2].punct(")") ? 0 : 1;
            int d = 0;
            for (size_t m = k + 2; m < close; ++m) {
                if (t[m].punct("(")) ++d;
                else if (t[m].punct(")")) --d;
                else if (d == 0 && t[m].punct(",")) ++args;
            }
            if (t[k + 2].punct("*")) args = 0;
            if (!t[close + 1].is("OVER") && !t[close + 1].is("FILTER"))
                for (const auto& [name, narg] : aggregates)
                    if (name == x.text && (narg == args || narg < 0)) return true;
            continue;
        }
        if (level != 0) continue;
        if (x.is("FROM")) {
            items = false;
            from = true;
            fromItems = 1;
            continue;
        }
        if (x.is("WHERE") || x.is("ORDER") || x.is("LIMIT")) from = false;
        if (x.is("GROUP") || x.is("HAVING") || x.is("UNION") || x.is("EXCEPT") || x.is("INTERSECT") ||
            x.is("WINDOW"))
            return true;
        if (from && (x.punct(",") || x.is("JOIN"))) ++fromItems;
        if (fromItems > 1) return true;
    }
    return false;
}

}  // namespace

// Whether the view key (its SQLite name) gives rows that are not each one
// row of one table.  Its own query is judged on the tree of that query
// when the view is made (kViewReadOnlyNote); a view made before that
// judgement was kept has its SQLite text (the translation of its query)
// read through the same grammar and judged alike, and read-only when the
// grammar does not take it or the text shows a form of a read-only query
// (oldViewTextReadOnly).  A view whose own query is of one table or view
// is read-only when that object, as it is now, is a read-only view: the
// object of the name may have been dropped and made again of the other
// kind since the view was made, so it is judged at each prepare, not kept.
// False for a table and what is no view; true for a view whose text cannot
// be read so (no positioned change through it is promised) and for a chain
// of views deeper than the bound.
bool viewReadOnly(Connection& c, const std::string& key, int depth) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT sql FROM sqlite_schema WHERE type = 'view' AND name = ?", -1, &st, nullptr) !=
        SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string sql;
    bool view = false;
    if (sqlite3_step(st) == SQLITE_ROW) {
        view = true;
        const unsigned char* text = sqlite3_column_text(st, 0);
        if (text) sql = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(st);
    if (!view) return false;
    if (depth > 16) return true;
    std::vector<Token> t;
    size_t bad = 0;
    if (!tokenize(sql, t, bad)) return true;
    const size_t end = endIndex(t);
    // CREATE VIEW name [note] [(columns)] AS query
    size_t i = 0;
    int level = 0;
    for (; i < end; ++i) {
        if (t[i].punct("(")) ++level;
        else if (t[i].punct(")")) --level;
        else if (level == 0 && t[i].is("AS")) break;
    }
    if (++i >= end) return true;
    // The judgement of the view's own query, made when it was made.
    const std::string named = "CREATE VIEW " + quoteIdent(key) + " ";
    bool noted = false;
    if (sql.compare(0, named.size(), named) == 0) {
        if (sql.compare(named.size(), strlen(kViewReadOnlyNote), kViewReadOnlyNote) == 0) return true;
        noted = sql.compare(named.size(), strlen(kViewChangeableNote), kViewChangeableNote) == 0;
    }
    if (!noted) {
        // A view made before the judgement was kept.
        if (!t[i].is("SELECT") || t[i + 1].is("DISTINCT")) return true;  // WITH, VALUES, ...
        const std::vector<Token> query(t.begin() + static_cast<std::ptrdiff_t>(i), t.end());
        if (!queryOfOneTable(sql, query)) return true;
        if (oldViewTextReadOnly(c, t, i, end)) return true;
    }
    // The one FROM item of the query's own level: a table, or a view
    // judged as this one is.
    level = 0;
    for (size_t k = i; k < end; ++k) {
        if (t[k].punct("(")) ++level;
        else if (t[k].punct(")")) --level;
        else if (level == 0 && t[k].is("FROM"))
            return t[k + 1].kind != Tok::Delim || viewReadOnly(c, t[k + 1].text, depth + 1);
    }
    return true;
}

bool resolveReadOnlyView(void* ctx, const std::string& table) {
    return viewReadOnly(*static_cast<Connection*>(ctx), table, 0);
}

bool resolveCatalogued(void* ctx, const std::string& schema, const std::string& name) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT 1 FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", -1, &st,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// The names of a query's result columns, as SQLite gives them.
bool resolveQueryColumns(void* ctx, const std::string& sql, std::vector<std::string>& columns,
                         std::vector<std::pair<std::string, std::string>>* origins, SqlError& err) {
    auto& c = *static_cast<Connection*>(ctx);
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        err = rc != SQLITE_OK ? fromSqlite(c.db, rc) : SqlError{-104, "*"};
        sqlite3_finalize(st);
        return false;
    }
    columns.clear();
    if (origins) origins->clear();
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
        const char* n = sqlite3_column_name(st, k);
        columns.emplace_back(n ? n : "");
        if (!origins) continue;
        const char* table = sqlite3_column_table_name(st, k);
        const char* column = sqlite3_column_origin_name(st, k);
        origins->emplace_back(table && column ? table : "", table && column ? column : "");
    }
    sqlite3_finalize(st);
    return !columns.empty();
}

}  // namespace

namespace {
// Whether statement text is a query (SELECT, WITH, VALUES, or one in
// parentheses), read from its first word: the read of the schema version
// before it may begin the unit of work's snapshot (Connection::schemaGeneration).
bool startsQuery(const std::string& text) {
    size_t k = 0;
    while (k < text.size() && (std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '(')) ++k;
    size_t end = k;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    std::string word = text.substr(k, end - k);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return word == "SELECT" || word == "WITH" || word == "VALUES";
}
}  // namespace

bool translateFor(Connection& c, const std::string& text, Translated& out, SqlError& err, bool check,
                  const std::vector<MarkerType>* markerTypes) {
    TranslateHooks hooks{resolvePublicAlias, resolveRecordedTableFunction, &c, resolveColumnType,
                         resolveTableColumns, resolveQueryColumns, markerTypes, resolveColumnDefault,
                         resolveReadOnlyView, resolveCatalogued};
    hooks.writeOutStars = c.viewQuery;
    // Calls of SQL functions are replaced by their bodies first.
    std::string inlined = text;
    const bool wasTrusted = c.trusted;
    if (!check) c.trusted = true;
    bool inlinedOk = inlineSqlFunctions(c, inlined, err);
    c.trusted = wasTrusted;
    if (!inlinedOk) return false;
    // The generation is read before the catalogue is: a schema changed
    // while the text is translated makes it older, never newer.
    const uint64_t generation = c.schemaGeneration(startsQuery(inlined));
    setTranslateHooks(&hooks);
    bool ok = translate(inlined, c.schema, out, err);
    setTranslateHooks(nullptr);
    out.schemaGeneration = generation;
    if (ok && check) {
        SqlError e = authorize(c, text, out);
        if (e.sqlcode) {
            err = e;
            return false;
        }
    }
    return ok;
}

SqlError bytesRefusal(Connection& c, const std::string& text, const std::string& schema, Translated& tr, int k) {
    if (!typesMarkers(tr)) return {};
    for (const Translated::BytesChecked& b : tr.bytesChecked)
        if (b.marker == k) return b.sqlcode ? SqlError{b.sqlcode, b.tokens} : SqlError{};
    SqlError found;
    std::vector<Token> t;
    size_t errorAt = 0;
    if (tokenize(text, t, errorAt)) {
        const std::vector<int> numbers = inputMarkerNumbers(t);
        for (size_t i = 0; i < t.size(); ++i) {
            const Token& x = t[i];
            if (numbers[i] != k) continue;
            const size_t end = x.pos + (x.kind == Tok::HostVar ? x.text.size() + 1 : 1);
            const std::string literal = text.substr(0, x.pos) + "X'00'" + text.substr(std::min(end, text.size()));
            Translated other;
            SqlError e;
            // (The markers after it are one fewer in number there.)
            std::vector<MarkerType> typed;
            for (MarkerType m : tr.markerTypes) {
                if (m.marker == k) continue;
                if (m.marker > k) --m.marker;
                typed.push_back(m);
            }
            // (In the schema of the statement's first translation.)
            const std::string was = c.schema;
            if (!schema.empty()) c.schema = schema;
            const bool ok = translateFor(c, literal, other, e, false, typed.empty() ? nullptr : &typed);
            c.schema = was;
            if (!ok)
                switch (e.sqlcode) {
                    case -171: case -401: case -402: case -408: case -415: case -461: case -581: found = e; break;
                    default: break;
                }
            break;
        }
    }
    tr.bytesChecked.push_back({k, found.sqlcode, found.tokens});
    return found;
}

bool bytesAsText(const Translated& tr, int k) {
    return std::find(tr.characterMarkers.begin(), tr.characterMarkers.end(), k) != tr.characterMarkers.end() ||
           std::find(tr.textMarkers.begin(), tr.textMarkers.end(), k) != tr.textMarkers.end();
}

void MarkerTypings::start(const std::string& inSchema, const Translated& tr) {
    finalize();
    schema = inSchema;
    characterMarkers = tr.characterMarkers;
    comparedMarkers = tr.comparedMarkers;
}

void MarkerTypings::finalize() {
    for (auto& [markers, k] : kept)
        if (k.stmt) sqlite3_finalize(k.stmt);
    kept.clear();
}

bool typesMarkers(const Translated& tr) {
    return tr.kind == StmtKind::Query || tr.kind == StmtKind::Insert || tr.kind == StmtKind::Update ||
           tr.kind == StmtKind::Delete || tr.kind == StmtKind::PositionedUpdate;
}

std::vector<MarkerType> markerTypesFor(const std::vector<MarkerType>& given, const MarkerTypings& typings) {
    auto among = [](const std::vector<int>& markers, int number) {
        return std::find(markers.begin(), markers.end(), number) != markers.end();
    };
    std::vector<MarkerType> out;
    for (size_t k = 0; k < given.size(); ++k) {
        MarkerType m = given[k];
        m.marker = static_cast<int>(k + 1);
        if (!m.kind) continue;
        if (m.kind == 'G' ? among(typings.characterMarkers, m.marker) : !among(typings.comparedMarkers, m.marker))
            continue;
        out.push_back(m);
    }
    return out;
}

SqlError retypeMarkers(Connection& c, const std::string& text, const std::vector<MarkerType>& markers,
                       MarkerTypings& typings, sqlite3_stmt*& stmt, Translated& tr) {
    if (markers == tr.markerTypes) return {};
    MarkerTypings::Kept next;
    auto found = typings.kept.find(markers);
    if (found != typings.kept.end()) {
        next = std::move(found->second);
        typings.kept.erase(found);
    } else {
        // The statement was checked when it was first translated; it is
        // translated again in the schema of that translation.
        SqlError e;
        const std::string schema = c.schema;
        c.schema = typings.schema;
        const bool ok = translateFor(c, text, next.tr, e, false, &markers);
        c.schema = schema;
        if (!ok) return e;
        const int rc = sqlite3_prepare_v3(c.db, next.tr.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &next.stmt, nullptr);
        if (rc != SQLITE_OK) return fromSqlite(c.db, rc, text);
    }
    const std::vector<MarkerType> replaced = tr.markerTypes;
    typings.kept[replaced] = MarkerTypings::Kept{stmt, std::move(tr)};
    stmt = next.stmt;
    tr = std::move(next.tr);
    return {};
}

SqlError execText(Connection& c, const std::string& text, int* rows) {
    Translated tr;
    SqlError e;
    if (rows) *rows = 0;
    if (!translateFor(c, text, tr, e)) return e;
    switch (tr.kind) {
        case StmtKind::Ddl:
            if ((e = c.begin()).sqlcode) return e;
            // -911 says the unit of work was rolled back: it is, and the
            // cursors are closed (a DROP, or the rebuild of an ALTER, under
            // a running statement of the connection), as on every road.
            if ((e = c.beforeStatement(tr, false)).sqlcode || (e = executeDdl(c, text, tr)).sqlcode)
                if (e.sqlcode == -911) c.rollback();
            return e;
        case StmtKind::Set:
            return executeSet(c, tr, text);
        case StmtKind::Commit:
            return c.commit();
        case StmtKind::Rollback:
            return c.rollback();
        case StmtKind::Connect:
            return SqlError{-104, "CONNECT"};
        case StmtKind::PositionedDelete:
        case StmtKind::PositionedUpdate:
            return SqlError{-504, tr.cursorName};
        default:
            break;
    }
    RemoteTable remote;
    std::string key;
    if (!tr.markers && nicknameTarget(c, text, tr, remote, key)) return execOnServer(c, tr, key, remote, rows);
    if ((e = c.begin()).sqlcode) return e;
    if ((e = c.beforeStatement(tr, false)).sqlcode) {
        if (e.sqlcode == -911) c.rollback();
        return e;
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, tr.sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc, text);
    if (tr.markers) {
        sqlite3_finalize(st);
        return SqlError{-313};
    }
    int64_t before = sqlite3_total_changes64(c.db);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        e = fromSqlite(c.db, rc);
        sqlite3_finalize(st);
        if (e.sqlcode == -911) c.rollback();
        return e;
    }
    sqlite3_finalize(st);
    if (tr.kind == StmtKind::Insert || tr.kind == StmtKind::Update || tr.kind == StmtKind::Delete) {
        int n = static_cast<int>(sqlite3_total_changes64(c.db) - before);
        if (rows) *rows = n;
        if (n == 0) return SqlError{100};
    }
    return {};
}

}  // namespace zur
