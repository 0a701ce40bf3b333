// kivdbconn.h - the connection records that the runtime's thread objects
// carry: the abstract connection dbConn of the newer model, the sharable
// application-context holder dbPVNCtxHandle, pvnDbConn (a cataloged
// database of the same product, server letter 'D') and the older model's
// per-thread record dbConnection, with the calls the runtime makes on them.
//
// Result codes: 0 success; 913 an application-context call failed; 602 no
// current older-model connection; 928 and 929 a terminated or quiesced
// database; otherwise the SQLCODE of the failed request (negative).  A
// connection belongs to one thread; only the stop protocol reaches another
// thread's context, to interrupt its request.
#ifndef KIV_DBACCESS_KIVDBCONN_H
#define KIV_DBACCESS_KIVDBCONN_H

#include <cstdint>

#include "kivrib.h"
#include "ordlist.h"

class kivEnv;
class sqlStmtMgr;
struct sqlca;
struct sqlda;
struct sqlStmtInfoStruct;

// The application-context holder shared by the connections of one thread
// when one context per thread is in force.
struct dbPVNCtxHandle {
    void** cell = nullptr;      // the heap cell holding the client library's context
    uint16_t* count = nullptr;  // holders of the cell
    int32_t shared = 0;         // 1: the thread's cell, shared by its connections
};

// Allocates a zeroed cell with a count of 1; false without storage.
bool dbCtxHandleInit(dbPVNCtxHandle& h, int32_t shared);
// Adds a holder of h's cell to into (the count grows by one).
void dbCtxHandleShare(dbPVNCtxHandle& into, const dbPVNCtxHandle& h);
// Drops one holder; frees cell and count at zero.
void dbCtxHandleRelease(dbPVNCtxHandle& h);

// The longest alias a connection keeps (the thread's lookup compares 33
// characters).
constexpr int kDbConnAliasMax = 33;

// The abstract connection of the newer model.  Destinations (dest) are those
// of the runtime's message logger.
class dbConn {
public:
    // Ends the connection's application context unless it is shared.
    virtual int dbCleanup() = 0;
    // Connects (a null environment is allowed), beginning or attaching the
    // context first; with an environment the server information is copied
    // into its run-information block.
    virtual int dbConnect(kivEnv* env) = 0;
    virtual int dbDisconnect() = 0;
    // Detach / attach the calling thread from / to the connection's
    // context: here 0 and nothing done.
    virtual int dbCtxDetach() { return 0; }
    virtual int dbCtxAttach() { return 0; }
    virtual int dbCommit() = 0;
    virtual int dbRollback() = 0;
    // The statement manager, created on first use; null without one.
    virtual sqlStmtMgr* getSqlStmtMgr() = 0;
    // Reports the SQL failure held in info as message 552.
    virtual void dbMsg(const char* funcName, const char* tableName, const char* sqlRequest,
                       sqlStmtInfoStruct& info, int dest, int stmtLen, const char* stmtText,
                       sqlda* da) = 0;
    // Checks the connection and writes "CONNECTED", "TERMINATED",
    // "QUIESCED" or "UNDETERMINED" into stateOut when given.
    virtual int dbQueryStatus(char* stateOut) = 0;
    virtual ~dbConn();
    // 1 when info shows a lost connection (connected becomes 0), else 0.
    virtual int chkDbMsgConnErr(sqlStmtInfoStruct& info) = 0;

    int32_t connAttempted = 0;
    sqlStmtMgr* stmtMgr = nullptr;
    int32_t reportConnFail = 1;
    int32_t connected = 0;
    int32_t agentId = 0;
    uint16_t uid = 0;
    char alias[kDbConnAliasMax + 1] = {};  // upper case
    kivDbRIB rib;                          // server letter in rib.dbPlatform
    int32_t sbcsWarned = 0;
    int32_t lastLostSqlcode = 0;
    long lastReconnect = 0;  // seconds since the epoch of the last reconnect attempt; kept by the thread code
};

// The embedded-SQL base (package KIV2C140 of module kivzurcn).
class zurDbConn : public dbConn {
public:
    ~zurDbConn() override;
    // COMMIT: 0; 928 connection lost; 952 COMMIT not allowed (-925); 911
    // any other failure (reported through dbMsg).
    int dbCommit() override;
    // ROLLBACK: 0; 928 connection lost; 932 any other failure (reported).
    int dbRollback() override;
    // Creates the manager on first use (message 543 without storage) and runs
    // its package bind probe once; null only when it cannot be allocated.
    sqlStmtMgr* getSqlStmtMgr() override;
    // Nothing for -952; -20157 and -1224 set the environment's dbUnavailable;
    // a lost connection already known is not reported again; -964 adds 554.
    // With the debug parameter the statement and the SQLDA dump go to
    // standard output.
    void dbMsg(const char* funcName, const char* tableName, const char* sqlRequest,
               sqlStmtInfoStruct& info, int dest, int stmtLen, const char* stmtText,
               sqlda* da) override;
    int chkDbMsgConnErr(sqlStmtInfoStruct& info) override;
    // Fills rib from the CONNECT SQLCA (server letter, version, mode);
    // returns 0.
    virtual int dbSetRib(sqlca& ca);
    // CONNECT RESET: 0, or 908 (reported) when it fails on a connected
    // connection; connected is 0 afterwards.
    int disconnect();
};

class pvnDbConn : public zurDbConn {
public:
    // With a null handle the connection makes its own context cell (count
    // 1); with one it shares the cell and adds 1 to the count.  The alias is
    // upper-cased and cut to 33 characters.
    pvnDbConn(const char* alias, dbPVNCtxHandle* sharedCtx, int (*autoBind)(),
              unsigned short uid, short node);
    ~pvnDbConn() override;

    // 0 or 913.
    int dbCleanup() override;
    // 0; 907 CONNECT failed; 928 and 929 database unavailable or quiesced;
    // 931 server version outside the tolerance (connected); 912 autobind
    // failed (connected); 913 a context call failed; a failing dbSetPVNRib's
    // code.
    int dbConnect(kivEnv* env) override;
    int dbDisconnect() override;
    int dbCtxDetach() override;
    int dbCtxAttach() override;
    int dbQueryStatus(char* stateOut) override;
    // Interrupts the request running on the connection's context: 0, or
    // 913 when the client refuses.  Called from another thread.
    int dbCtxInterrupt();
    // The client library's context of the connection (null before it is
    // made).  Read by the connection's own thread, which publishes it for
    // a stop from another thread (kivThread::interruptCtx).
    void* contextHandle() const { return ctx.cell ? *ctx.cell : nullptr; }

    // Makes the connection's context the calling thread's current one: 0 or
    // 913.
    int useCorrectCtxForThisConn();
    int dbGetCurrentCtx(void*& context);
    int dbDetachFromCtx(void*& context);
    int dbCreateOrAttachCtx(void*& context, int options);
    int dbEndCtx(void*& context);
    // Completes rib after a CONNECT: 0 or the partition list's code.
    int dbSetPVNRib(sqlca& ca);
    int dbGetY7NodeList();
    void getInstanceName();
    void dbGetDirEntry();
    // The password-file lookup for alias: 0 found, 1 no file configured,
    // or the reader's code; userId and password (32 bytes each) hold "N/A"
    // unless found.
    int getDbAuth(char* userId, char* password);

    int16_t node;
    dbPVNCtxHandle ctx;
    int32_t autoBindDone = 0;
    int (*autoBind)();
    char state[24] = {};  // state word of the last connect
};

// The older model's per-thread connection record, linked on its thread's
// context list.
struct dbConnection : OrdListEntry {
    dbConnection();
    ~dbConnection();
    // Connects the calling thread's record, beginning or attaching its
    // context; 0 or the failing code.
    // noUserId connects without user and password even when the password
    // file has them.  Results: 0, 907, 912, 913, 928, 929, 931, or after
    // the warning +863 the result of the success steps.
    int dbConnectCtx(kivEnv* env, int (*autobind)(), int32_t noUserId);
    int dbConnectCtx() { return dbConnectCtx(nullptr, nullptr, 0); }
    // Fills rib and agentId from the SQLCA of a successful embedded
    // CONNECT; 0, or the partition list query's result.
    int dbSetRib(const sqlca* connectSqlca);
    // Connects the record through its call-level-interface driver (kind
    // odbcKind), on the record's context for the client's own driver; user
    // and password may be null.  0, or 907 after a failed allocation,
    // attribute or connect (reported by the driver table).
    int getOdbcCon(const char* user, const char* password);
    // Fills rib from the connected call-level-interface handle; information
    // calls that fail leave their fields as they were.
    void dbOdbcSetRib();
    // Message 561 when the application and server code pages differ.
    void chkAppDbCodePage();
    // Kept for its callers; there is no function mode to check.
    void chkNewFunctionMode() {}
    // The first record of the list the record is on (the thread's own
    // record); null when it is on no list.
    dbConnection* getCurThrdCtx();
    // Prepares the record and the process for the older model: the alias
    // (as given), the autobind callback, the driver table's locks, both
    // model flags when the model is not chosen yet, context type 1.
    // Returns 0, or 913 when the context type cannot be set.
    int dbInit(const char* alias, const char* unused, int (*autobind)());
    // Makes the record the thread's current one, connected: the current
    // record's context is detached (or, without one, its embedded
    // connection released), then the record's context attached or the
    // record connected.  0, 913 after a failed attach, or the connect's
    // result.
    int dbSwapCtx();
    // Rolls back and disconnects the record, ends its context and frees its
    // call-level-interface handle.  0, 913 after a failed context call, or
    // the swap's result.
    int dbCtxEnd();
    // Commits, then CONNECT RESET; the record is no longer connected nor
    // current.
    void dbDisconnect();
    // Fills rib's dbName, nodeName and dirEntryType from the system
    // database directory's entry of the alias (aliases of at most 8
    // characters; a longer one changes nothing).
    void dbGetDirEntry();
    // Attaches the calling thread's current context to the record's
    // instance: the one named by rib's instanceName for a local database
    // (dirEntryType '0'), else the node rib's nodeName, with user and
    // password (either may be null).  0 (instanceAttached set; also when
    // the server cannot attach, SQLCODE -1651), or 918 after any other
    // failure (reported).
    int attachDbInst(const char* user, const char* password);

    char dbName[33];
    void* ctx;                // the application context
    uint16_t partition;       // 0xFFFF at construction
    int16_t node;             // -1
    int16_t odbcKind;         // -1
    kivDbRIB rib;
    int32_t connected;
    int32_t lostSqlcode;
    long lastReconnect;
    sqlStmtMgr* stmtMgr;
    int32_t odbcHandle = 0;   // call-level-interface connection handle; 0 for none
    uint16_t uid = 0;         // the creator's number, part of the record's key
    uint32_t agentId = 0;     // server agent, token 6 of the CONNECT
    int32_t instanceAttached = 0;
    int32_t sbcsWarned = 0;   // message 598 was issued for the record
    uint16_t msgFlags = 0;    // 1: a CONNECT failure reported; 2: message 534 issued
    int32_t autoBindDone = 0;
    int32_t isOdbc = 0;       // made for a call-level-interface driver kind
    int (*autoBind)() = nullptr;
};

// Status of an older-model connection (null: the calling thread's current
// one; 602 without one).
int queryZURStatus(char* statusText, dbConnection* connection);
// Commit and roll back on the calling thread's current older-model record.
// dbCommit: 0, 928 after a lost connection (the first loss rolls back and
// marks the current record), 952 when COMMIT is not allowed (-925), or 911
// after any other failure (reported).  dbRollback returns 0 whatever the
// ROLLBACK gave.
int dbCommit();
int dbRollback();
// The calling thread's current older-model record, or null.
dbConnection* findCurDbConnection();
// 1 when the SQLCODE means the connection is lost and the thread has a
// current record (the first loss marks it not connected and rolls back);
// -1224 also sets the environment's database-unavailable flag.
int curDbConError(const sqlca* ca);
// The calling thread's record for (alias upper-cased, uid, node, kind),
// made and appended to its list when there is none; null without a thread
// object (trace-back 602) or storage (message 543).
dbConnection* dbCtxAdd(const char* alias, unsigned short uid, short node, int kind);
// Ends every record of a thread's list and frees all but the first (the
// thread's own); returns the first one's dbCtxEnd result, 0 for a null or
// empty list.
int dbCtxListEnd(OrdList* list);
// The server version check of a connect: with tolerance parameter 8 (2
// without a parameter table; 99 accepts any version), a server 'I' needs
// version 4 or more, any other one the program's version in env's
// run-information block plus or minus the tolerance.  A refused version
// issues message 532.
bool kivDbVersionAccepted(const kivDbRIB& rib, const kivEnv* env);
// The start of a statement of the kivsqlcd module's package, and its
// CONNECT RESET (SQLCODE in ca, not reported).
void kivSqlcdStart(sqlca* ca);
void kivSqlcdConnectReset(sqlca* ca);
// CONNECT RESET of the thread's embedded connection (a failure is reported).
void disconnectZURDistributed();
// Writes the CURRENT SERVER register (at most 16 characters and a NUL: the
// buffer holds 17 bytes); a failure is reported and leaves server as it was.
void getCurrentServer(char* server);
// Frees the call-level-interface driver environments that were allocated.
void odbcDelEnv();

#endif
