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

// The application-context holder shared by the connections of one thread
// when one context per thread is in force.
struct dbPVNCtxHandle {
    void** ctx = nullptr;         // the 8-byte context cell
    int16_t* refCount = nullptr;  // holders of the cell
    int32_t shared = 0;           // 1: the thread's cell, shared by its connections
};

// Allocates a zeroed cell with a count of 1; false without storage.
bool dbCtxHandleInit(dbPVNCtxHandle& h, int32_t shared);
// Adds a holder of h's cell to into (the count grows by one).
void dbCtxHandleShare(dbPVNCtxHandle& into, const dbPVNCtxHandle& h);
// Drops one holder; frees cell and count at zero.
void dbCtxHandleRelease(dbPVNCtxHandle& h);

class dbConn {
public:
    // Ends the connection's application context unless it is shared.
    virtual int dbCleanup() = 0;
    // Connects (a null environment is allowed), beginning or attaching the
    // context first.
    virtual int dbConnect(kivEnv* env) = 0;
    virtual int dbDisconnect() = 0;
    // Detaches / attaches the context from / to the calling thread.
    virtual int dbCtxDetach() = 0;
    virtual int dbCtxAttach() = 0;
    virtual int dbCommit() = 0;
    virtual int dbRollback() = 0;
    // The statement manager, created on first use; null without one.
    virtual sqlStmtMgr* getSqlStmtMgr() = 0;
    // Reports an SQL failure as message 552.
    virtual void dbMsg(const char* function, const char* request, const sqlca* ca) = 0;
    // Probes the connection (reconnecting when it is not connected or the
    // probe fails) and writes "CONNECTED", "TERMINATED", "QUIESCED" or
    // "UNDETERMINED" into statusText when given.
    virtual int dbQueryStatus(char* statusText) = 0;
    virtual ~dbConn();
    // True when the SQLCODE means the connection is lost (-1224 also sets
    // the environment's dbUnavailable flag).
    virtual bool chkDbMsgConnErr(const sqlca* ca) = 0;

    int32_t connected = 0;
    char alias[33] = {};          // upper case
    uint16_t userNumber = 0;
    int32_t lostSqlcode = 0;
    long lastReconnect = 0;       // seconds since the epoch
    kivDbRIB rib;                 // server letter in rib.dbPlatform
};

class pvnDbConn : public dbConn {
public:
    // With a null handle the connection makes its own context cell (count
    // 1); with one it shares the cell and adds 1 to the count.
    pvnDbConn(const char* alias, dbPVNCtxHandle* handle, int (*autobind)(),
              unsigned short user, short partition);
    ~pvnDbConn() override;

    int dbCleanup() override;
    int dbConnect(kivEnv* env) override;
    int dbDisconnect() override;
    int dbCtxDetach() override;
    int dbCtxAttach() override;
    int dbCommit() override;
    int dbRollback() override;
    sqlStmtMgr* getSqlStmtMgr() override;
    void dbMsg(const char* function, const char* request, const sqlca* ca) override;
    int dbQueryStatus(char* statusText) override;
    bool chkDbMsgConnErr(const sqlca* ca) override;
    // Interrupts the request running on the connection's context: 0, or
    // 913 (reported) when the client refuses.
    int dbCtxInterrupt();

    int16_t partition;
    dbPVNCtxHandle ctxHandle;
    int (*autobind)();
    int32_t reportConnFail = 1;
    int32_t connAttempted = 0;
    char state[24] = {};  // state word of the last connect

private:
    // Detaches the thread from another context (unless a shared one is
    // still in use) and begins or attaches this connection's; 0 or 913.
    int useCorrectCtxForThisConn();
    sqlStmtMgr* stmtMgr_ = nullptr;
};

// The older model's per-thread connection record, linked on its thread's
// context list.
struct dbConnection : OrdListEntry {
    dbConnection();
    ~dbConnection();
    // Connects the calling thread's record, beginning or attaching its
    // context; 0 or the failing code.
    int dbConnectCtx(kivEnv* env, int (*autobind)(), int32_t quiet);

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
};

// Status of an older-model connection (null: the calling thread's current
// one; 602 without one).
int queryZURStatus(char* statusText, dbConnection* connection);
// Commit and roll back on the calling thread's current older-model record.
int dbCommit();
int dbRollback();
// Frees the call-level-interface driver environments that were allocated.
void odbcDelEnv();

#endif
