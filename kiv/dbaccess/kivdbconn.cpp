// kivdbconn.cpp - the connection records of the runtime's threads: the
// context holder, pvnDbConn's context operations, connect, disconnect,
// interrupt and status, and the older model's record with its calls.
//
// Every connection runs on an application context that the program begins
// and attaches itself, so that the stop protocol can interrupt it from
// another thread: a connection with its own cell begins its own context on
// first use; the connections of a thread with one context per thread share
// the thread's cell, which the first of them begins, and only a context
// that is not shared is ended by dbCleanup.
#include "kivdbconn.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "kivbind.h"
#include "kivenv.h"
#include "kivmsg.h"
#include "kivparm.h"
#include "kivpwd.h"
#include "kivrecovery.h"
#include "kivsqlda.h"
#include "kivsqlstmt.h"
#include "kivthread.h"
#include "zurenv.h"
#include "zursql.h"

// A zeroed cell means that no context has been begun yet, which dbCreateOrAttachCtx takes as the
// order to begin one. On failure both pointers are null and h.shared is left as it was; the
// pvnDbConn constructor does not look at the result, so a lack of storage first shows as 913 from
// useCorrectCtxForThisConn.
bool dbCtxHandleInit(dbPVNCtxHandle& h, int32_t shared) {
    h.cell = static_cast<void**>(std::calloc(1, sizeof(void*)));
    h.count = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t)));
    if (h.cell == nullptr || h.count == nullptr) {
        std::free(h.cell);
        std::free(h.count);
        h.cell = nullptr;
        h.count = nullptr;
        return false;
    }
    *h.count = 1;
    h.shared = shared;
    return true;
}

// The shared flag is copied along with the pointers. The holder into must be empty before the
// call, because its former pointers are overwritten without being released.
void dbCtxHandleShare(dbPVNCtxHandle& into, const dbPVNCtxHandle& h) {
    into = h;
    if (into.count) ++*into.count;
}

// Only the memory is freed, not the client library's context stored in the cell, so the last
// holder must end that context beforehand. The pointers are cleared in this holder alone;
// releasing it a second time does nothing.
void dbCtxHandleRelease(dbPVNCtxHandle& h) {
    if (h.count && --*h.count == 0) {
        std::free(h.cell);
        std::free(h.count);
    }
    h.cell = nullptr;
    h.count = nullptr;
}

dbConn::~dbConn() = default;

namespace {

// One embedded-SQL call sequence without host variables.
void simpleCall(uint16_t type, uint16_t section, sqlca& ca) {
    // Start, call and stop must stay in this order. The outcome reaches the caller only through
    // ca, so each caller that cares has to test ca.sqlcode itself.
    sqlastrt(nullptr, nullptr, &ca);
    sqlacall(type, section, 0, 0, nullptr);
    sqlastop(nullptr);
}

// CONNECT TO alias [USER user USING password] on the calling thread's
// current context, the runtime's asynchronous signals blocked meanwhile.
void connectTo(const char* alias, const char* user, const char* password, sqlca& ca) {
    char name[129], u[33], pw[33];
    std::snprintf(name, sizeof name, "%s", alias);
    // The list describes all three values, but u and pw are filled only when both user and
    // password are given. Until then n stays 1, and only the alias is handed over below.
    sqla_setdata_list v[3] = {{name, nullptr, SQL_TYP_CSTR, sizeof name},
                              {u, nullptr, SQL_TYP_CSTR, sizeof u},
                              {pw, nullptr, SQL_TYP_CSTR, sizeof pw}};
    uint16_t n = 1;
    if (user && password) {
        std::snprintf(u, sizeof u, "%s", user);
        std::snprintf(pw, sizeof pw, "%s", password);
        n = 3;
    }
    // Without a recovery manager the CONNECT runs with the signals unblocked; a failure to block
    // them is traced and does not stop the CONNECT.
    recoveryMgr* m = findRcvyMgr();
    if (m && m->blockSignals(&recoveryMgr::erAsyncSigSet) != 0)
        ML_TrcBackMsg("blockRecovery", "blockSignals", -1, nullptr);
    sqlastrt(nullptr, nullptr, &ca);
    sqlaaloc(SQLA_INPUT_DA, n, 1, nullptr);
    sqlasetdata(SQLA_INPUT_DA, 0, n, v, nullptr, nullptr);
    sqlacall(SQLA_CONNECT, n == 3 ? SQLA_CONNECT_USER : SQLA_CONNECT_TO, SQLA_INPUT_DA, 0, nullptr);
    sqlastop(nullptr);
    // This has to follow sqlacall, which reads the password through the data set above.
    std::memset(pw, 0, sizeof pw);
    if (m && m->restoreOldSignals() != 0) ML_TrcBackMsg("restoreRecovery", "restoreOldSignals", -1, nullptr);
}

// The status words of a probe result.
void statusWord(char* text, int rc) {
    // The caller's buffer must hold at least 13 bytes, the length of "UNDETERMINED" with its NUL.
    // Any code other than 0, 928 and 929 ends in that word, for example 907 after a refused
    // CONNECT.
    if (text == nullptr) return;
    std::strcpy(text, rc == 0 ? "CONNECTED" : rc == 928 ? "TERMINATED" : rc == 929 ? "QUIESCED"
                                                                         : "UNDETERMINED");
}

// The connection classes' lost-connection list.
bool connLostCode(int sqlcode) {
    switch (sqlcode) {
    case -30081: case -30080: case -20157: case -1224: case -1032: case -1024: case -924:
    case -923: case -918: case -900: return true;
    default: return false;
    }
}

bool connErrState(const sqlca& ca) {
    // The state is compared by length because the SQLCA field has five characters and no
    // terminating NUL.
    return std::memcmp(ca.sqlstate, "57011", 5) == 0 || std::memcmp(ca.sqlstate, "57009", 5) == 0;
}

kivEnv* envOf(kivEnv* env) { return env ? env : pKivEnv; }

}  // namespace

// ---------------------------------------------------------------- zurDbConn

zurDbConn::~zurDbConn() {
    // For a pvnDbConn the derived destructor has already deleted the manager and set the pointer
    // to null, so nothing is left to delete here.
    delete stmtMgr;
    stmtMgr = nullptr;
}

// A lost connection is only returned as 928: it is not reported, and connected stays as it was.
// The other failures go through dbMsg, whose check can still mark the connection lost by its
// SQLSTATE.
int zurDbConn::dbCommit() {
    sqlStmtInfoStruct info;
    info.reset();
    simpleCall(SQLA_COMMIT, 0, info.sqlca);
    int code = info.sqlca.sqlcode;
    if (code == 0) {
        lastLostSqlcode = 0;
        return 0;
    }
    if (connLostCode(code)) return 928;
    if (code == -925) return 952;
    // The code must be copied into info.sqlcode first, because dbMsg reads that field and reports
    // nothing while it is 0.
    info.sqlcode = code;
    dbMsg("zurDbConn::dbCommit", "N/A", "COMMIT", info, 0, 0, nullptr, nullptr);
    return 911;
}

int zurDbConn::dbRollback() {
    sqlStmtInfoStruct info;
    info.reset();
    simpleCall(SQLA_ROLLBACK, 0, info.sqlca);
    int code = info.sqlca.sqlcode;
    if (code == 0) {
        lastLostSqlcode = 0;
        return 0;
    }
    if (connLostCode(code)) return 928;
    info.sqlcode = code;
    dbMsg("zurDbConn::dbRollback", "N/A", "ROLLBACK", info, 0, 0, nullptr, nullptr);
    return 932;
}

// The reset is issued even on a connection that is not connected; its failure then is expected and
// gives 0. When connected is 1 the failure is reported and gives 908, but the connection counts as
// closed in both cases.
int zurDbConn::disconnect() {
    sqlStmtInfoStruct info;
    info.reset();
    simpleCall(SQLA_CONNECT, SQLA_CONNECT_RESET, info.sqlca);
    int rc = 0;
    if (info.sqlca.sqlcode != 0 && connected == 1) {
        info.sqlcode = info.sqlca.sqlcode;
        dbMsg("zurDbConn::disconnect", "N/A", "DISCONNECT", info, 0, 0, nullptr, nullptr);
        rc = 908;
    }
    connected = 0;
    return rc;
}

// The early return keeps the bind probe to the call that creates the manager. After a failed
// allocation stmtMgr stays null, so the next call tries again; callers must be ready for null.
sqlStmtMgr* zurDbConn::getSqlStmtMgr() {
    if (stmtMgr != nullptr) return stmtMgr;
    stmtMgr = new (std::nothrow) zurSqlStmtMgr(this);
    if (stmtMgr == nullptr) {
        char size[24];
        std::snprintf(size, sizeof size, "%zu", sizeof(zurSqlStmtMgr));
        ML_MsgToLog(543, "zurDbConn::getSqlStmtMgr", 1, nullptr, nullptr, 2, size, "zurSqlStmtMgr");
    }
    bindZurSqlStmt(rib);
    return stmtMgr;
}

void zurDbConn::dbMsg(const char* funcName, const char* tableName, const char* sqlRequest,
                      sqlStmtInfoStruct& info, int dest, int stmtLen, const char* stmtText,
                      sqlda* da) {
    bool debug = pKivParm != nullptr && pKivParm->isParm(1);
    // With no SQLCODE there is nothing to report; only the debug parameter makes such a call
    // visible in the log.
    if (info.sqlcode == 0) {
        if (debug) {
            char text[1001];
            std::snprintf(text, sizeof text,
                          "zurDbConn::dbMsg called with uninitialized sqlStmtInfo. functionName='%s', "
                          "tableName='%s', SQLrequest='%s'. ",
                          funcName ? funcName : "", tableName ? tableName : "",
                          sqlRequest ? sqlRequest : "");
            ML_MsgToLog(-1, "zurDbConn::dbMsg", 0, text, nullptr, 0);
        }
        return;
    }
    if (debug) {
        if (da == nullptr) {
            if (stmtLen > 0)
                std::printf("\n--< start sql stmt >--\n%.*s\n--< end sql stmt>--\n", stmtLen, stmtText);
        } else {
            // The dump area is too large to put on the stack lightly, and one copy for each thread
            // keeps two threads from writing into the same dump. It is printed by its length, so
            // it needs no terminating NUL.
            static thread_local char area[16000];
            uint16_t length = 0;
            StmtBuffer dump(area, &length, sizeof area);
            dump.addSqlda(da, 0, -1);
            if (stmtLen > 0)
                std::printf("\n--< start sql stmt >--\n%.*s\n--< end sql stmt>--\n%.*s\n", stmtLen,
                            stmtText, static_cast<int>(length), area);
            else
                std::printf("\n%.*s\n", static_cast<int>(length), area);
        }
        std::fflush(stdout);
    }
    int code = info.sqlcode;
    // This return comes after the debug output but before the connection check, so -952 is still
    // dumped in debug mode and leaves connected unchanged.
    if (code == -952) return;
    if (code == -20157 || code == -1224) pKivEnv->dbUnavailable = 1;
    // This must be evaluated before chkDbMsgConnErr, which sets connected to 0; otherwise the
    // first loss would pass for a repeated one. With connected 1, a -1224 gives repeat false and
    // is logged; a second -1224 finds connected 0 and, once a connect has been attempted, is
    // dropped. During the very first connect connAttempted is still 0, so that failure is logged
    // too.
    bool repeat = connAttempted != 0 && connected == 0;
    int lost = chkDbMsgConnErr(info);
    if (!(repeat && lost == 1)) {
        char sqlcode[16], sqlstate[6], tokens[80], errp[9];
        std::snprintf(sqlcode, sizeof sqlcode, "%d", code);
        // The SQLSTATE, the tokens and the module name carry no terminating NUL in the SQLCA,
        // hence the precision in each format.
        std::snprintf(sqlstate, sizeof sqlstate, "%.5s", info.sqlca.sqlstate);
        // The token length is forced into 0 to 70, the size of the token field: -1 becomes 0 and
        // 75 becomes 70.
        int ml = info.sqlca.sqlerrml < 0 ? 0 : info.sqlca.sqlerrml > 70 ? 70 : info.sqlca.sqlerrml;
        std::snprintf(tokens, sizeof tokens, "%.*s", ml, info.sqlca.sqlerrmc);
        std::snprintf(errp, sizeof errp, "%.8s", info.sqlca.sqlerrp);
        msgExtParms ext;
        ext.ca = &info.sqlca;
        ML_MsgToLog(552, funcName, dest, nullptr, &ext, 7, alias, sqlRequest ? sqlRequest : "",
                    tableName ? tableName : "", sqlcode, sqlstate, tokens, errp);
    }
    // Message 554 comes in addition to 552 and does not depend on the repeat test above.
    if (code == -964) ML_MsgToLog(554, funcName, 1, nullptr, nullptr, 1, alias);
}

// A loss is recognised by the SQLCODE list or, for other codes, by the SQLSTATE. The code that
// caused it is kept in lastLostSqlcode until a COMMIT, ROLLBACK or connect succeeds.
int zurDbConn::chkDbMsgConnErr(sqlStmtInfoStruct& info) {
    if (!connLostCode(info.sqlcode) && !connErrState(info.sqlca)) return 0;
    if (info.sqlcode == -1224) pKivEnv->dbUnavailable = 1;
    connected = 0;
    lastLostSqlcode = info.sqlcode;
    return 1;
}

int zurDbConn::dbSetRib(sqlca& ca) {
    // Emptied on each CONNECT, because getInstanceName leaves a name that is already present
    // untouched.
    rib.instanceName[0] = 0;
    std::snprintf(rib.dbName, sizeof rib.dbName, "%.16s", alias);
    std::memcpy(rib.serverType, ca.sqlerrp, 3);
    rib.serverType[3] = 0;
    kivRibSetPlatform(rib, ca.sqlerrp);
    // The digits are cut from the product identifier, where positions 0 to 2 are the product, 3
    // and 4 the version, 5 and 6 the release and 7 the modification: "SQL09075" gives 9, 7 and 5.
    // The buffer has room for two digits and a NUL, so count must not exceed 2.
    auto num = [&](int from, int count) {
        char digits[3] = {};
        std::memcpy(digits, ca.sqlerrp + from, count);
        return static_cast<uint16_t>(std::atoi(digits));
    };
    rib.version = num(3, 2);
    rib.release = num(5, 2);
    rib.modification = num(7, 1);
    // This is the default; dbSetPVNRib changes it to 'R' afterwards when the SQLCA says so.
    rib.mode = 'U';
    return 0;
}

// ---------------------------------------------------------------- pvnDbConn

pvnDbConn::pvnDbConn(const char* a, dbPVNCtxHandle* sharedCtx, int (*ab)(), unsigned short u,
                     short n)
    : node(n), autoBind(ab) {
    std::snprintf(alias, sizeof alias, "%.*s", kDbConnAliasMax, a ? a : "");
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can have.
    for (char* c = alias; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    uid = u;
    rib.dbPlatform = 'D';  // findConn finds it before its first connect
    // Sharing takes over the shared flag of the thread's holder, while an own cell is marked 0.
    // That flag later decides whether detach and cleanup may touch the context.
    if (sharedCtx) dbCtxHandleShare(ctx, *sharedCtx);
    else dbCtxHandleInit(ctx, 0);
}

pvnDbConn::~pvnDbConn() {
    delete stmtMgr;
    stmtMgr = nullptr;
    // The context itself is not ended here: dbCleanup comes first.
    dbCtxHandleRelease(ctx);
}

namespace {

// Other connections of the thread still use a shared context while its
// counter is above 2 (the thread's own holder counts too).
bool sharedInUse(const dbPVNCtxHandle& h) { return h.shared && h.count && *h.count > 2; }

}  // namespace

int pvnDbConn::dbGetCurrentCtx(void*& context) {
    // The result is 0 in every case; callers judge by the pointer, where null means that the
    // thread has no current context.
    context = nullptr;
    sqlca ca{};
    sqleGetCurrentCtx(&context, nullptr, &ca);
    return 0;
}

int pvnDbConn::dbDetachFromCtx(void*& context) {
    sqlStmtInfoStruct info;
    info.reset();
    sqleDetachFromCtx(context, nullptr, &info.sqlca);
    if (info.sqlca.sqlcode != 0) {
        info.sqlcode = info.sqlca.sqlcode;
        dbMsg("pvnDbConn::dbDetachFromCtx", "N/A", "sqleDetachFromCtx", info, 0, 0, nullptr, nullptr);
        return 913;
    }
    return 0;
}

// The context is passed by reference to the heap cell, so a context begun here is stored for all
// holders of the cell, and their next call attaches to it instead of beginning another.
// useCorrectCtxForThisConn also calls this when the cell's context is already current; -1443 is
// therefore taken as success and turned into 0.
int pvnDbConn::dbCreateOrAttachCtx(void*& context, int options) {
    sqlStmtInfoStruct info;
    info.reset();
    const char* call = context == nullptr ? "sqleBeginCtx" : "sqleAttachToCtx";
    int rc = context == nullptr ? sqleBeginCtx(&context, options, nullptr, &info.sqlca)
                                : sqleAttachToCtx(context, nullptr, &info.sqlca);
    if (info.sqlca.sqlcode == 0 || info.sqlca.sqlcode == -1443) return rc == -1443 ? 0 : rc;
    info.sqlcode = info.sqlca.sqlcode;
    dbMsg("pvnDbConn::dbCreateOrAttachCtx", "N/A", call, info, 0, 0, nullptr, nullptr);
    return 913;
}

int pvnDbConn::dbEndCtx(void*& context) {
    sqlStmtInfoStruct info;
    info.reset();
    sqleEndCtx(&context, 0, nullptr, &info.sqlca);
    // Cleared even when ending failed, so that the next use begins a new context and does not
    // attach to this one.
    context = nullptr;
    if (info.sqlca.sqlcode != 0) {
        info.sqlcode = info.sqlca.sqlcode;
        dbMsg("pvnDbConn::dbEndCtx", "N/A", "sqleEndCtx", info, 0, 0, nullptr, nullptr);
        return 913;
    }
    return 0;
}

// The database calls work on whatever context the thread has current, so connect and disconnect
// call this first. A missing cell, left by a failed allocation, gives 913.
int pvnDbConn::useCorrectCtxForThisConn() {
    if (ctx.cell == nullptr) return 913;
    void* current = nullptr;
    dbGetCurrentCtx(current);
    // Another context is detached before the own one is attached; with no current context, or with
    // the right one already current, there is nothing to detach.
    if (current != nullptr && current != *ctx.cell && !sharedInUse(ctx)) {
        int rc = dbDetachFromCtx(current);
        if (rc != 0) return rc;
    }
    // The client library begins the context attached (options 0).
    int rc = dbCreateOrAttachCtx(*ctx.cell, 0);
    if (rc != 0)
        ML_TrcBackMsg("pvnDbConn::useCorrectCtxForThisConn", "pvnDbConn::dbCreateOrAttachCtx", rc,
                      nullptr);
    return rc;
}

int pvnDbConn::dbCtxAttach() {
    int rc = useCorrectCtxForThisConn();
    if (rc != 0) ML_TrcBackMsg("pvnDbConn::dbCtxAttach", "pvnDbConn::useCorrectCtxForThisConn", rc, nullptr);
    return rc;
}

int pvnDbConn::dbCtxDetach() {
    void* current = nullptr;
    dbGetCurrentCtx(current);
    // These cases return 0 without detaching: no current context, no cell, a context that belongs
    // to someone else, or a shared one that other connections of the thread still need attached.
    if (current == nullptr || ctx.cell == nullptr || current != *ctx.cell || sharedInUse(ctx)) return 0;
    int rc = dbDetachFromCtx(current);
    if (rc != 0) {
        ML_TrcBackMsg("pvnDbConn::dbCtxDetach", "pvnDbConn::dbDetachFromCtx", 913, nullptr);
        return 913;
    }
    return 0;
}

// Must run before the destructor, which frees the cell without ending the context. Afterwards the
// connection can connect again, but on its own unshared cell.
int pvnDbConn::dbCleanup() {
    int rc = 0;
    // A shared context is spared only while other connections use it. A count of 3 stands for the
    // thread's holder, this connection and one more, so the context stays; at 2 it is ended, and
    // the null written into the cell lets the thread's next connection begin a new one.
    if (ctx.cell && *ctx.cell && !sharedInUse(ctx) && dbEndCtx(*ctx.cell) != 0) {
        ML_TrcBackMsg("pvnDbConn::dbCleanup", "pvnDbConn::dbEndCtx", 913, nullptr);
        rc = 913;
    }
    // A new own holder replaces the old one.
    dbCtxHandleRelease(ctx);
    dbCtxHandleInit(ctx, 0);
    return rc;
}

int pvnDbConn::getDbAuth(char* userId, char* password) {
    // Both buffers are filled before any return, because dbConnect prints the user in message 530
    // even when the lookup failed.
    std::strcpy(userId, "N/A");
    std::strcpy(password, "N/A");
    const char* file = pKivParm ? pKivParm->getString(6) : nullptr;
    if (file == nullptr || *file == 0) return 1;
    const char* path = pKivParm->getString(7);
    // Path and file name are joined without a separator, so parameter 7 has to end with one.
    std::string name = std::string(path ? path : "") + file;
    char a[kPwdAliasMax + 1];
    std::snprintf(a, sizeof a, "%s", alias);
    char u[kPwdRecordSize + 1] = {}, p[kPwdRecordSize + 1] = {};
    int rc = kivPwdLookup(name.c_str(), a, u, p);
    if (rc == kPwdFound) {
        // The callers' buffers hold 32 bytes, so longer values from the file are cut to 31
        // characters.
        std::snprintf(userId, 32, "%s", u);
        std::snprintf(password, 32, "%s", p);
    }
    std::memset(p, 0, sizeof p);
    return rc;
}

int pvnDbConn::dbGetY7NodeList() {
    // The package must be bound before the partition query can run; a failed bind is returned and
    // the query is skipped.
    int rc = bindSQLCs(rib);
    if (rc == 0) rc = getY7NodeList(&rib);
    return rc;
}

// dbSetRib comes first: it sets the version tested below, and the mode and server type that this
// method then replaces with more exact values.
int pvnDbConn::dbSetPVNRib(sqlca& ca) {
    dbSetRib(ca);
    if (ca.sqlerrd[3] != 1) rib.mode = 'R';
    // The message tokens, separated by 0xFF.
    std::string tokens(ca.sqlerrmc, ca.sqlerrml < 0 ? 0 : ca.sqlerrml > 70 ? 70 : ca.sqlerrml);
    // The array is indexed by token number, so tok[0] stays unused. Tokens that the server did not
    // send remain empty and become 0 through atoi; with "1", "1208" and "USER1" as the first
    // three, tok[2] gives server code page 1208 and tok[3] the authorization ID.
    std::string tok[11];
    size_t from = 0;
    for (int k = 1; k <= 10; ++k) {
        size_t at = tokens.find('\xFF', from);
        tok[k] = tokens.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    // Cuts the token to max characters and then at the first blank, so a padded "USER1   " becomes
    // "USER1"; without a blank the whole piece is kept.
    auto word = [](const std::string& t, size_t max) {
        std::string w = t.substr(0, max);
        return w.substr(0, w.find(' '));
    };
    rib.serverCodePage = static_cast<uint16_t>(std::atoi(tok[2].c_str()));
    std::snprintf(rib.authId, sizeof rib.authId, "%s", word(tok[3], 8).c_str());
    std::snprintf(rib.serverType, sizeof rib.serverType, "%s", word(tok[5], 16).c_str());
    agentId = static_cast<int32_t>(std::atol(tok[6].c_str()));
    rib.partition = static_cast<uint16_t>(std::atoi(tok[8].c_str()));
    rib.applCodePage = static_cast<uint16_t>(std::atoi(tok[9].c_str()));
    rib.numPartitions = static_cast<uint16_t>(std::atoi(tok[10].c_str()));
    // A missing or zero partition count means a single partition, which also keeps the partition
    // query below from running.
    if (rib.numPartitions == 0) rib.numPartitions = 1;
    if (rib.version >= 8 && rib.numPartitions > 1) {
        int rc = dbGetY7NodeList();
        if (rc != 0) {
            ML_TrcBackMsg("pvnDbConn::dbSetPVNRib", "pvnDbConn::DbGetY7NodeList", rc, nullptr);
            return rc;
        }
    }
    return 0;
}

void pvnDbConn::dbGetDirEntry() {
    // The directory's alias field has 8 characters, so a longer alias could not match any entry.
    if (std::strlen(alias) > 8) return;
    char work[9];
    std::snprintf(work, sizeof work, "%s", alias);
    sqlStmtInfoStruct info;
    info.reset();
    uint16_t handle = 0, count = 0;
    // A successful open has to be paired with the close at the end; only a failed open may return
    // directly.
    if (sqledosd_api(nullptr, &handle, &count, &info.sqlca) != 0 || info.sqlca.sqlcode != 0) {
        info.sqlcode = info.sqlca.sqlcode;
        dbMsg("dbGetDirEntry", "N/A", "sqledosd", info, 0, 0, nullptr, nullptr);
        return;
    }
    auto field = [](const char* f, size_t n) {
        std::string s(f, n);
        return s.substr(0, s.find(' '));
    };
    for (uint16_t k = 0; k < count; ++k) {
        zurDbDirEntry* e = nullptr;
        info.reset();
        // The loop is left with break and not with return, so that the directory scan is still
        // closed.
        if (sqledgne_internal(handle, &e, &info.sqlca) != 0 || info.sqlca.sqlcode != 0 || e == nullptr) {
            info.sqlcode = info.sqlca.sqlcode;
            dbMsg("dbGetDirEntry", "N/A", "sqledgne", info, 0, 0, nullptr, nullptr);
            break;
        }
        // Directory fields are padded with blanks and have no NUL, so field trims them before the
        // comparison. The scan goes on after a match; with several matches the last one stays in
        // rib.
        if (field(e->alias, 8) != work) continue;
        std::snprintf(rib.dbName, sizeof rib.dbName, "%s", field(e->dbname, 8).c_str());
        std::snprintf(rib.nodeName, sizeof rib.nodeName, "%s", field(e->nodename, 8).c_str());
        rib.dirEntryType = e->type;
    }
    info.reset();
    if (sqledcls_api(handle, &info.sqlca) != 0 || info.sqlca.sqlcode != 0) {
        info.sqlcode = info.sqlca.sqlcode;
        dbMsg("dbGetDirEntry", "N/A", "sqledcls", info, 0, 0, nullptr, nullptr);
    }
}

void pvnDbConn::getInstanceName() {
    // The directory entry has to be read first, since it supplies the dirEntryType tested next.
    // Only type '0' goes on to ask the client for its instance name.
    dbGetDirEntry();
    if (rib.instanceName[0] != 0 || rib.dirEntryType != '0') return;
    char name[9] = {};
    sqlca ca{};
    sqlegins_api(name, &ca);
    if (ca.sqlcode != 0) {
        rib.instanceName[0] = 0;
        if (reportConnFail == 1) {
            char code[16];
            std::snprintf(code, sizeof code, "%d", ca.sqlcode);
            ML_MsgToLog(536, "pvnDbConn::getInstanceName", 1, nullptr, nullptr, 1, code);
        }
        return;
    }
    name[8] = 0;
    if (char* blank = std::strchr(name, ' ')) *blank = 0;
    std::snprintf(rib.instanceName, sizeof rib.instanceName, "%s", name);
}

namespace {

// One outcome of a failed or restricted CONNECT. A sqlcode of 0 marks an entry that was chosen by
// SQLSTATE or warning flag and not by a code from the table.
struct ConnectState {
    int sqlcode;
    const char* state;
    int result;
};

// The CONNECT failures that mean the database is not available, with the
// state word and the result; null for any other failure.
const ConnectState* unavailable(const sqlca& ca) {
    static const ConnectState table[] = {
        {-1336, "TERMINATED", 928}, {-30081, "TERMINATED", 928}, {-1032, "TERMINATED", 928},
        {-1035, "QUIESCED", 929},   {-20157, "QUIESCED", 929},   {-1776, "PAXR STANDBY", 928},
        {-1117, "ROLLFORWARD PENDING", 928}, {-1044, "UNAVAILABLE", 928},
    };
    for (const auto& e : table)
        if (e.sqlcode == ca.sqlcode) return &e;
    // Used for codes outside the table whose SQLSTATE still shows an unavailable database. The
    // entries are static, so the returned pointer stays valid after the call.
    static const ConnectState other{0, "UNAVAILABLE", 928};
    if (ca.sqlcode != 0 && connErrState(ca)) return &other;
    return nullptr;
}

}  // namespace

// Attaches the context, drops an existing connection, connects, and then takes one of three ways:
// database unavailable or quiesced, success, or any other failure. The return code alone does not
// tell whether a connection exists: 931 and 912 leave connected at 1.
int pvnDbConn::dbConnect(kivEnv* env) {
    int result = useCorrectCtxForThisConn();
    if (result != 0) {
        ML_TrcBackMsg("pvnDbConn::dbConnect", "pvnDbConn::useCorrectCtxForThisConn", result, nullptr);
        connAttempted = 1;
        return result;
    }
    // On a shared context, work still open there is committed before the new CONNECT; the outcome
    // is not examined and does not affect the result.
    if (ctx.shared) {
        sqlca c{};
        simpleCall(SQLA_COMMIT, 0, c);
    }
    // A reconnect first rolls back and resets the old connection. Its result is ignored, since the
    // CONNECT below decides.
    if (connected == 1) dbDisconnect();
    result = 907;
    // A negative node leaves the client's settings alone; otherwise both settings receive the same
    // node, and they must be in place before the CONNECT.
    if (node >= 0) {
        sqle_conn_setting set[2] = {{7, static_cast<uint16_t>(node)}, {8, static_cast<uint16_t>(node)}};
        sqlca c{};
        sqlesetc_api(set, 2, &c);
    }
    char user[32], password[32];
    int lookup = getDbAuth(user, password);
    sqlStmtInfoStruct info;
    info.reset();
    // Unless the lookup found the alias, null is passed and the CONNECT carries no user; the "N/A"
    // in user serves only the message.
    connectTo(alias, lookup == 0 ? user : nullptr, lookup == 0 ? password : nullptr, info.sqlca);
    std::memset(password, 0, sizeof password);
    sqlca& ca = info.sqlca;
    info.sqlcode = ca.sqlcode;
    bool success = false;
    const ConnectState* down = nullptr;
    static const ConnectState quiesced{0, "QUIESCED", 929};
    // The warning 863 still means a usable connection, so it takes the success path and is
    // reported once for each connection object.
    if (ca.sqlcode == 0 || ca.sqlcode == 863) {
        int rc = dbSetPVNRib(ca);
        if (rc != 0) {
            // The connection is not usable without its server information.
            ML_TrcBackMsg("pvnDbConn::dbConnect", "pvnDbConn::dbSetPVNRib", rc, nullptr);
            connected = 0;
            connAttempted = 1;
            return rc;
        }
        // The CONNECT itself succeeded, but these warning flags mark a quiesced database. It is
        // therefore treated as unavailable, with state "QUIESCED" and result 929, and success
        // stays false.
        if (ca.sqlwarn[0] == 'W' && (ca.sqlwarn[2] == 'D' || ca.sqlwarn[2] == 'I')) {
            down = &quiesced;
        } else {
            if (ca.sqlcode == 863 && sbcsWarned == 0) {
                msgExtParms ext;
                ext.ca = &ca;
                ML_MsgToLog(598, "pvnDbConn::dbConnect", 1, nullptr, &ext, 1, alias);
                sbcsWarned = 1;
            }
            result = rc;
            success = true;
        }
    } else if ((down = unavailable(ca)) != nullptr) {
        if (reportConnFail == 1)
            dbMsg("pvnDbConn::dbConnect", "N/A", "CONNECT", info, 0, 0, nullptr, nullptr);
    }
    if (down != nullptr) {
        result = down->result;
        std::snprintf(state, sizeof state, "%s", down->state);
        if (reportConnFail == 1) ML_MsgToLog(534, "pvnDbConn::dbConnect", 1, nullptr, nullptr, 2, alias, state);
        if (result == 929) {
            sqlca q{};
            simpleCall(SQLA_QUIESCE_FOLLOWUP, 24, q);
        }
        connected = 0;
        // Silences further messages while the database stays down, so that repeated reconnects do
        // not fill the log. A fully accepted connect sets the flag back to 1.
        reportConnFail = 0;
    } else if (success) {
        lastLostSqlcode = 0;
        connected = 1;
        std::snprintf(state, sizeof state, "CONNECTED");
        kivEnv* e = envOf(env);
        // A refused version skips the instance name, the copy into the environment, the autobind
        // and the reset of reportConnFail. With a null env the check uses the global environment.
        if (!kivDbVersionAccepted(rib, e)) {
            result = 931;
        } else {
            if (rib.dbPlatform == 'D') getInstanceName();
            // The whole record is copied to byte 232 of the environment's block. A change to the
            // layout of either structure must keep that offset and the room behind it correct.
            if (env) std::memcpy(reinterpret_cast<char*>(&env->rib) + 232, &rib, sizeof rib);
            if (autoBind && autoBindDone == 0) {
                if (autoBind() != 0) {
                    ML_TrcBackMsg("pvnDbConn::dbConnect", "autoBind", 912, nullptr);
                    result = 912;
                }
                // Set after a failure as well, so the callback runs at most once for each
                // connection object: a failed autobind gives 912 on this connect, and a later one
                // is not held back by it.
                autoBindDone = 1;
            }
            reportConnFail = 1;
        }
    } else {
        // Unlike the unavailable case, reportConnFail is not cleared here, so a refused CONNECT,
        // such as one with a wrong password, can be reported again on the next try.
        result = 907;
        if (reportConnFail == 1) {
            dbMsg("pvnDbConn::dbConnect", "N/A", "CONNECT", info, 0, 0, nullptr, nullptr);
            char code[16];
            std::snprintf(code, sizeof code, "%d", ca.sqlcode);
            ML_MsgToLog(530, "pvnDbConn::dbConnect", 1, nullptr, nullptr, 3, alias, user, code);
            const char* file = pKivParm ? pKivParm->getString(6) : nullptr;
            // The password-file reason is added only when a file is configured and its lookup
            // failed; otherwise the file had no part in the failure.
            if (file && *file && lookup != 0) {
                const char* path = pKivParm->getString(7);
                std::string name = std::string(path ? path : "") + file;
                getPwdRC("pvnDbConn::dbConnect", lookup, name.c_str(), alias, user);
            }
        }
    }
    // Set only after all reporting is done, because dbMsg uses it to tell the first failure from
    // repeated ones.
    connAttempted = 1;
    // Only 0 and 929 change the flag here. After 928 or 907 it keeps its value, which dbMsg may
    // have set during this connect.
    if (result == 0) envOf(env)->dbUnavailable = 0;
    else if (result == 929) envOf(env)->dbUnavailable = 1;
    return result;
}

int pvnDbConn::dbDisconnect() {
    int rc = useCorrectCtxForThisConn();
    if (rc != 0) ML_TrcBackMsg("pvnDbConn::dbDisconnect", "pvnDbConn::useCorrectCtxForThisConn", rc, nullptr);
    if (connected == 1) {
        // Uncommitted work is rolled back explicitly, so that its fate is not left to the CONNECT
        // RESET that follows. The result of the rollback is not used.
        dbRollback();
        if (disconnect() != 0) {
            ML_TrcBackMsg("pvnDbConn::dbDisconnect", "zurDbConn::disconnect", 913, nullptr);
            rc = 913;
        }
    }
    connected = 0;
    return rc;
}

// This is no passive check. For a directory entry of type '0' it makes a full dbConnect, which
// ends an existing connection and with it any open unit of work. Other servers are probed with a
// query first and reconnected only when the probe fails.
int pvnDbConn::dbQueryStatus(char* stateOut) {
    int rc;
    if (rib.dirEntryType == '0') {
        rc = dbConnect(nullptr);
    } else {
        // The probe: a trivial query chosen by the server letter.
        const char* probe = rib.dbPlatform == 'I' ? "SELECT 1 FROM JWBSYS2.SYSTABLES"
                          : rib.dbPlatform == 'V' ? "SELECT 1 FROM SYSTEM.SYSCATALOG"
                                                  : "SELECT 1 FROM RURORU.SYSDUMMY1";
        char text[64];
        std::snprintf(text, sizeof text, "%s", probe);
        sqlStmtMgr* m = getSqlStmtMgr();
        sqlStmtInfoStruct info;
        info.reset();
        // A missing statement manager is handled like a failed probe and leads to the reconnect.
        rc = m != nullptr && m->validateStmt(text, info, 3) == 0 ? 0 : dbConnect(nullptr);
    }
    statusWord(stateOut, rc);
    return rc;
}

// The calling thread is not attached to the context; it is only named to the client library, which
// is what allows the call from a thread other than the one whose request is running.
int pvnDbConn::dbCtxInterrupt() {
    sqlca ca{};
    void* context = ctx.cell ? *ctx.cell : nullptr;
    if (sqleInterruptCtx(context, nullptr, &ca) != 0) {
        ML_TrcBackMsg("pvnDbConn::dbCtxInterrupt", "pvnDbConn::dbCtxInterrupt", 913, nullptr);
        return 913;
    }
    return 0;
}

// ---------------------------------------------------------------- older model

dbConnection::dbConnection()
    : dbName{}, ctx(nullptr), partition(0xFFFF), node(-1), odbcKind(-1),
      rib(kivRibHolder::olderRecord), connected(0), lostSqlcode(0), lastReconnect(0),
      stmtMgr(nullptr) {
    std::strcpy(eyeCatcher, "KivCtxE");
}

// Only the statement manager is freed. The context and the call-level-interface handle are not
// touched, so dbCtxEnd has to come before the deletion.
dbConnection::~dbConnection() { delete stmtMgr; }
