// Authorities.cpp - who holds SYSADM and DBADM, from one set of data behind
// every call that answers it: sqlex_get_user_authinfo, sqluadau and the
// table function AUTH_LIST_AUTHORITIES_FOR_AUTHID.
//
// SYSADM: root, the owner of the instance folder (held directly), and the
// members of the group that the instance's dbm.cfg names as SYSADM_GROUP
// (held through the group).  DBADM: the grants of the database
// (RURORU.SYSDBAUTH) to the user, to its groups, to PUBLIC, and to roles
// granted to any of them.  A user's groups are its operating-system groups.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "CatalogSql.h"
#include "zurenv.h"

namespace zur {

namespace {

// The operating-system groups of a user (upper-cased); none for a name
// that is not a user of this system.
std::vector<std::string> osGroups(const std::string& authid) {
    std::vector<std::string> out;
    struct passwd pw, *res = nullptr;
    std::vector<char> buf(16384);
    // Authorization ids are upper-cased: find the user by either spelling.
    std::string lower = authid;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((getpwnam_r(lower.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res) &&
        (getpwnam_r(authid.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res))
        return out;
    int n = 64;
    std::vector<gid_t> gids(static_cast<size_t>(n));
    if (getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &n) < 0) {
        gids.resize(static_cast<size_t>(n));
        if (getgrouplist(pw.pw_name, pw.pw_gid, gids.data(), &n) < 0) return out;
    }
    for (int k = 0; k < n; ++k) {
        struct group gr, *gres = nullptr;
        std::vector<char> gbuf(16384);
        if (getgrgid_r(gids[static_cast<size_t>(k)], &gr, gbuf.data(), gbuf.size(), &gres) == 0 && gres)
            out.push_back(upper(gr.gr_name));
    }
    return out;
}

std::string userName(uid_t uid) {
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res) return upper(res->pw_name);
    return "";
}

struct Holder {
    bool user = false, group = false, pub = false, roleUser = false, roleGroup = false, rolePublic = false, role = false;
    bool any() const { return user || group || pub || roleUser || roleGroup || rolePublic || role; }
};

// SYSADM of an authorization id of type 'U' or 'G'.
Holder sysadmOf(const std::string& authid, char type) {
    Holder h;
    std::string ip = instancePath();
    if (ip.empty()) return h;
    auto cfg = readKeyValues(ip + "/dbm.cfg");
    std::string group = upper(cfg.count("SYSADM_GROUP") ? cfg["SYSADM_GROUP"] : "");
    if (type == 'G') {
        h.group = !group.empty() && authid == group;
        return h;
    }
    if (type != 'U') return h;
    struct stat st;
    h.user = authid == "ROOT" || (stat(ip.c_str(), &st) == 0 && authid == userName(st.st_uid));
    if (!group.empty())
        for (const auto& g : osGroups(authid))
            if (g == group) h.group = true;
    return h;
}

bool granted(Connection& c, const std::string& sql, const std::vector<Arg>& args) {
    int64_t n = 0;
    run(c, sql, args, &n);
    return n > 0;
}

// DBADM of an authorization id of type 'U', 'G' or 'R' in c's database.
Holder dbadmOf(Connection& c, const std::string& authid, char type) {
    Holder h;
    const char* direct = "SELECT COUNT(*) FROM \"RURORU.SYSDBAUTH\" WHERE GRANTEE = ? AND GRANTEETYPE = ? AND DBADMAUTH = 'Y'";
    // A role held by the grantee that holds DBADM itself.
    const char* viaRole =
        "SELECT COUNT(*) FROM \"RURORU.SYSROLEAUTH\" R JOIN \"RURORU.SYSDBAUTH\" D ON D.GRANTEE = R.ROLENAME "
        "AND D.GRANTEETYPE = 'R' AND D.DBADMAUTH = 'Y' WHERE R.GRANTEE = ? AND R.GRANTEETYPE = ?";
    std::vector<std::string> groups = type == 'U' ? osGroups(authid) : std::vector<std::string>{};
    if (type == 'U') {
        h.user = granted(c, direct, {authid, "U"});
        h.roleUser = granted(c, viaRole, {authid, "U"});
        for (const auto& g : groups) {
            h.group = h.group || granted(c, direct, {g, "G"});
            h.roleGroup = h.roleGroup || granted(c, viaRole, {g, "G"});
        }
    } else if (type == 'G') {
        h.group = granted(c, direct, {authid, "G"});
        h.roleGroup = granted(c, viaRole, {authid, "G"});
    } else if (type == 'R') {
        h.role = granted(c, direct, {authid, "R"});
    }
    if (type != 'R') {
        h.pub = granted(c, direct, {"PUBLIC", "G"});
        h.rolePublic = granted(c, viaRole, {"PUBLIC", "G"});
    }
    return h;
}

// ---- AUTH_LIST_AUTHORITIES_FOR_AUTHID ----------------------------------------

struct AuthRow {
    std::string authority;
    Holder h;
    bool applies;  // false: '*' in every column (not applicable to the id's type)
};

const char* const kAuthorities[] = {"SYSADM", "SYSCTRL", "SYSMAINT", "SYSMON", "DBADM", "SECADM", "SQLADM",
                                    "WLMADM", "EXPLAIN", "ACCESSCTRL", "DATAACCESS", "CREATETAB", "BINDADD",
                                    "CONNECT"};

struct AuthTable {
    sqlite3_vtab base;  // first: SQLite casts between the two
    Connection* conn;
};

struct AuthCursor {
    sqlite3_vtab_cursor base;  // first
    std::vector<AuthRow> rows;
    size_t at = 0;
};

enum { kAuthority, kDUser, kDGroup, kDPublic, kRoleUser, kRoleGroup, kRolePublic, kDRole, kArgId, kArgType };

int alConnect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** vt, char**) {
    int rc = sqlite3_declare_vtab(db,
        "CREATE TABLE x(AUTHORITY TEXT COLLATE ZURPAD, D_USER TEXT, D_GROUP TEXT, D_PUBLIC TEXT, ROLE_USER TEXT, "
        "ROLE_GROUP TEXT, ROLE_PUBLIC TEXT, D_ROLE TEXT, authid HIDDEN, authidtype HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* t = new (std::nothrow) AuthTable{};
    if (!t) return SQLITE_NOMEM;
    t->conn = static_cast<Connection*>(aux);
    *vt = &t->base;
    return SQLITE_OK;
}

int alDisconnect(sqlite3_vtab* vt) {
    delete reinterpret_cast<AuthTable*>(vt);
    return SQLITE_OK;
}

// Both arguments are required: they arrive as equality constraints on the
// hidden columns.
int alBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int have = 0;
    for (int k = 0; k < info->nConstraint; ++k) {
        const auto& con = info->aConstraint[k];
        if (con.op != SQLITE_INDEX_CONSTRAINT_EQ || (con.iColumn != kArgId && con.iColumn != kArgType)) continue;
        if (!con.usable) return SQLITE_CONSTRAINT;
        info->aConstraintUsage[k].argvIndex = con.iColumn == kArgId ? 1 : 2;
        info->aConstraintUsage[k].omit = 1;
        have |= con.iColumn == kArgId ? 1 : 2;
    }
    if (have != 3) return SQLITE_CONSTRAINT;
    info->estimatedCost = 10;
    info->estimatedRows = 14;
    return SQLITE_OK;
}

int alOpen(sqlite3_vtab*, sqlite3_vtab_cursor** cur) {
    auto* c = new (std::nothrow) AuthCursor{};
    if (!c) return SQLITE_NOMEM;
    *cur = &c->base;
    return SQLITE_OK;
}

int alClose(sqlite3_vtab_cursor* cur) {
    delete reinterpret_cast<AuthCursor*>(cur);
    return SQLITE_OK;
}

int alFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<AuthCursor*>(cur);
    c->rows.clear();
    c->at = 0;
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
    std::string authid = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    while (!authid.empty() && authid.back() == ' ') authid.pop_back();
    const unsigned char* t = sqlite3_value_text(argv[1]);
    char type = t && *t ? static_cast<char>(std::toupper(*t)) : 'U';
    Connection& conn = *reinterpret_cast<AuthTable*>(cur->pVtab)->conn;
    Holder sys = sysadmOf(authid, type), db = dbadmOf(conn, authid, type);
    for (const char* a : kAuthorities) {
        AuthRow r{a, Holder{}, true};
        if (std::strcmp(a, "SYSADM") == 0) { r.h = sys; r.applies = type != 'R'; }
        else if (std::strcmp(a, "DBADM") == 0) r.h = db;
        else if (std::strcmp(a, "CONNECT") == 0 || std::strcmp(a, "CREATETAB") == 0 || std::strcmp(a, "BINDADD") == 0)
            r.h.pub = type != 'R';  // every user of the stand-in may connect, create tables and bind
        c->rows.push_back(r);
    }
    return SQLITE_OK;
}

int alNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<AuthCursor*>(cur)->at;
    return SQLITE_OK;
}

int alEof(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<AuthCursor*>(cur);
    return c->at >= c->rows.size();
}

int alColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
    auto* c = reinterpret_cast<AuthCursor*>(cur);
    const AuthRow& r = c->rows[c->at];
    auto yn = [&](bool v) { sqlite3_result_text(ctx, !r.applies ? "*" : v ? "Y" : "N", 1, SQLITE_STATIC); };
    switch (col) {
        case kAuthority: sqlite3_result_text(ctx, r.authority.c_str(), -1, SQLITE_TRANSIENT); break;
        case kDUser: yn(r.h.user); break;
        case kDGroup: yn(r.h.group); break;
        case kDPublic: yn(r.h.pub); break;
        case kRoleUser: yn(r.h.roleUser); break;
        case kRoleGroup: yn(r.h.roleGroup); break;
        case kRolePublic: yn(r.h.rolePublic); break;
        case kDRole: yn(r.h.role); break;
        default: sqlite3_result_null(ctx); break;
    }
    return SQLITE_OK;
}

int alRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<AuthCursor*>(cur)->at);
    return SQLITE_OK;
}

const sqlite3_module kAuthListModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ alConnect,
    /* xBestIndex */ alBestIndex,
    /* xDisconnect */ alDisconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ alOpen,
    /* xClose */ alClose,
    /* xFilter */ alFilter,
    /* xNext */ alNext,
    /* xEof */ alEof,
    /* xColumn */ alColumn,
    /* xRowid */ alRowid,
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

bool holdsSysadm(const std::string& authid) { return sysadmOf(authid, 'U').any(); }

bool holdsDbadm(Connection& c, const std::string& authid) { return dbadmOf(c, authid, 'U').any(); }

std::vector<std::string> groupsOf(const std::string& authid) { return osGroups(authid); }

void registerAuthorityTable(Connection& c) {
    sqlite3_create_module(c.db, "zur_auth_list", &kAuthListModule, &c);
}

}  // namespace zur

using namespace zur;

extern "C" {

uint32_t sqlex_get_user_authinfo(int, int, int, int, void*, sqlca* ca) {
    if (ca) caReset(ca);
    uint32_t result = 0;
    EntryFault fault("sqlex_get_user_authinfo", ca, ZUR_AUTH_CHECK_FAILED);
    if (fault.replaces(result)) return result;
    if (instancePath().empty()) {
        if (ca) caSet(ca, -1390);
        return ZUR_AUTH_CHECK_FAILED;
    }
    Holder h = sysadmOf(processUser(), 'U');
    if (h.any()) {
        result = ZUR_AUTH_SYSADM;
        if (h.group) result |= ZUR_AUTH_SYSADM_GROUP;
    } else {
        if (ca) caSet(ca, -1092, "SYSADM");
        result = ZUR_AUTH_CHECK_FAILED;
    }
    fault.overlay();
    return result;
}

int sqluadau(zurAuthorizations* auth, sqlca* ca) {
    caReset(ca);
    int result = 0;
    EntryFault fault("sqluadau", ca);
    if (fault.replaces(result)) return result;
    if (!auth || auth->length != sizeof *auth) {
        caSet(ca, -2032, "authorizations");
        return ca->sqlcode;
    }
    Connection* c = currentConnection();
    if (!c) {
        caSet(ca, -1024);
        return ca->sqlcode;
    }
    std::memset(reinterpret_cast<char*>(auth) + 2, 0, sizeof *auth - 2);
    Holder sys = sysadmOf(c->authid, 'U'), db = dbadmOf(*c, c->authid, 'U');
    auth->sysadm = sys.user;
    auth->dbadm = db.user;
    auth->sysadmGroup = sys.group;
    // Held through a group: a group of the user, PUBLIC, or a role (a role
    // is held as a group's privileges are), so that a caller reading only
    // the four fields agrees with the authority list.
    auth->dbadmRole = db.roleUser || db.roleGroup || db.rolePublic;
    auth->dbadmGroup = db.group || db.pub || auth->dbadmRole;
    // Every user of the stand-in may connect, create tables and bind (PUBLIC).
    auth->createtabGroup = auth->bindaddGroup = auth->connectGroup = 1;
    fault.overlay();
    return ca->sqlcode;
}

}  // extern "C"
