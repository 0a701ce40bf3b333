// Partitions.cpp - the database partitions of the instance and the table
// function DB_PARTITIONS that lists them.
//
// Divisions: the instance's `partitions` file; the read-only SQLite virtual
// table zur_db_partitions, which the translator puts in place of
// TABLE(DB_PARTITIONS()).
//
// An instance without the file has one partition, 0, on this host, as a
// single-partition server has.  The file is read when a connection is
// opened; the connection keeps the list, so a statement sees the partitions
// of the instance as they were at its CONNECT (a server reads its partition
// configuration when it starts, not at every query).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <sstream>

#include "Engine.h"

namespace zur {

// ---- the instance's partitions file ------------------------------------------

namespace {

// Partition numbers and logical ports of a server lie in 0 .. 999.
constexpr long kMaxPartitionNumber = 999;
constexpr long kMaxLogicalPort = 999;

std::string localHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

// A decimal number in 0 .. max, the whole word.
bool smallNumber(const std::string& word, long max, int& out) {
    if (word.empty() || word.size() > 4) return false;
    for (char ch : word)
        if (ch < '0' || ch > '9') return false;
    long v = std::strtol(word.c_str(), nullptr, 10);
    if (v > max) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool readPartitions(std::vector<Partition>& out, std::string& why) {
    out.clear();
    why.clear();
    const std::string path = instancePath() + "/partitions";
    std::string text;
    switch (readInstanceFile(path, text, why, "partitions")) {
        case FileRead::failed: return false;  // a FIFO, a link, another user's file
        case FileRead::missing: {
            const std::string host = localHostName();
            out.push_back(Partition{0, host, 0, host});
            return true;
        }
        case FileRead::ok: break;
    }
    std::istringstream in(text);
    std::set<int> numbers;
    std::string line;
    int lineNo = 0;
    auto bad = [&](const std::string& reason) {
        out.clear();
        why = "partitions line " + std::to_string(lineNo) + ": " + reason;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> words;
        for (std::string w; ls >> w;) words.push_back(w);
        if (words.empty()) continue;
        if (words.size() < 3 || words.size() > 4) return bad("NUMBER HOST PORT [SWITCH] expected");
        Partition p;
        if (!smallNumber(words[0], kMaxPartitionNumber, p.number)) return bad("partition number not in 0 to 999");
        if (!numbers.insert(p.number).second) return bad("partition " + words[0] + " named twice");
        p.host = words[1];
        if (!smallNumber(words[2], kMaxLogicalPort, p.port)) return bad("logical port not in 0 to 999");
        p.switchName = words.size() == 4 ? words[3] : p.host;
        out.push_back(p);
    }
    if (out.empty()) {
        why = "partitions: no partition";
        return false;
    }
    return true;
}

// ---- the table function -----------------------------------------------------------

namespace {

// Columns, in the order SELECT * gives them.
enum PartitionColumn { kNumber, kHost, kPort, kSwitch };

struct PartitionCursor {
    sqlite3_vtab_cursor base;  // first: SQLite casts between the two
    std::vector<Partition> rows;
    size_t at = 0;
};

struct PartitionTable {
    sqlite3_vtab base;  // first: SQLite casts between the two
    Connection* conn;
};

int ptConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** vt, char**) {
    int rc = sqlite3_declare_vtab(db,
        "CREATE TABLE x(PARTITION_NUMBER INTEGER, HOST_NAME TEXT COLLATE ZURPAD, "
        "PORT_NUMBER INTEGER, SWITCH_NAME TEXT COLLATE ZURPAD)");
    if (rc != SQLITE_OK) return rc;
    auto* t = new (std::nothrow) PartitionTable{};
    if (!t) return SQLITE_NOMEM;
    t->conn = static_cast<Connection*>(aux);
    *vt = &t->base;
    return SQLITE_OK;
}

int ptDisconnect(sqlite3_vtab* vt) {
    delete reinterpret_cast<PartitionTable*>(vt);
    return SQLITE_OK;
}

int ptBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    // A handful of rows: every scan reads them all; SQLite applies the
    // WHERE clause itself.
    info->estimatedCost = 10;
    info->estimatedRows = 4;
    return SQLITE_OK;
}

int ptOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cur) {
    auto* c = new (std::nothrow) PartitionCursor{};
    if (!c) return SQLITE_NOMEM;
    *cur = &c->base;
    return SQLITE_OK;
}

int ptClose(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<PartitionCursor*>(cur);
    return SQLITE_OK;
}

int ptFilter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
    auto* c = reinterpret_cast<PartitionCursor*>(cur);
    c->rows = reinterpret_cast<PartitionTable*>(cur->pVtab)->conn->partitions;
    c->at = 0;
    return SQLITE_OK;
}

int ptNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<PartitionCursor*>(cur)->at;
    return SQLITE_OK;
}

int ptEof(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<PartitionCursor*>(cur);
    return c->at >= c->rows.size();
}

int ptColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
    auto* c = reinterpret_cast<PartitionCursor*>(cur);
    const Partition& p = c->rows[c->at];
    switch (col) {
        case kNumber: sqlite3_result_int(ctx, p.number); break;
        case kHost: sqlite3_result_text(ctx, p.host.c_str(), -1, SQLITE_TRANSIENT); break;
        case kPort: sqlite3_result_int(ctx, p.port); break;
        case kSwitch: sqlite3_result_text(ctx, p.switchName.c_str(), -1, SQLITE_TRANSIENT); break;
        default: sqlite3_result_null(ctx); break;
    }
    return SQLITE_OK;
}

int ptRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<PartitionCursor*>(cur)->at);
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists in every connection under
// the module's name and cannot be created or written.
const sqlite3_module kPartitionModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ ptConnect,
    /* xBestIndex */ ptBestIndex,
    /* xDisconnect */ ptDisconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ ptOpen,
    /* xClose */ ptClose,
    /* xFilter */ ptFilter,
    /* xNext */ ptNext,
    /* xEof */ ptEof,
    /* xColumn */ ptColumn,
    /* xRowid */ ptRowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

}  // namespace

void registerPartitionTable(Connection& c) {
    sqlite3_create_module(c.db, "zur_db_partitions", &kPartitionModule, &c);
}

}  // namespace zur
