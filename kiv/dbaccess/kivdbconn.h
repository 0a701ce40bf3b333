// kivdbconn.h - the connection records that the runtime's thread objects
// carry: the abstract connection dbConn of the newer model, the sharable
// application-context holder dbPVNCtxHandle, pvnDbConn (a cataloged
// database of the same product, server letter 'D') and the older model's
// per-thread record dbConnection, with the calls the runtime makes on them.
//
// Result codes: 0 success; 913 an application-context call failed; 602 no
// current older-model connection; otherwise the SQLCODE of the failed
// request (negative).  A connection belongs to one thread; only the stop
// protocol reaches another thread's context to interrupt its request.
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
    void** ctx;          // the 8-byte context cell
    int16_t* refCount;   // holders of the cell
    int32_t shared;      // 1: the cell is the thread's, not the connection's
};

// Allocates a zeroed cell with a count of 1; false without storage.
bool dbCtxHandleInit(dbPVNCtxHandle& h, int32_t shared);
// Drops one reference; frees cell and count at zero.
void dbCtxHandleRelease(dbPVNCtxHandle& h);

class dbConn {
public:
    virtual int dbCleanup() = 0;
    virtual int dbConnect(kivEnv* env) = 0;
    virtual int dbDisconnect() = 0;
    virtual int dbCtxDetach() = 0;
    virtual int dbCtxAttach() = 0;
    virtual int dbCommit() = 0;
    virtual int dbRollback() = 0;
    virtual sqlStmtMgr* getSqlStmtMgr() = 0;
    virtual void dbMsg(const char* function, const char* request, const sqlca* ca) = 0;
    // Probes the connection (reconnecting when it is lost); writes
    // "CONNECTED", "TERMINATED", "QUIESCED" or "UNDETERMINED".
    virtual int dbQueryStatus(char* statusText) = 0;
    virtual ~dbConn() = default;
    virtual KIVBOOLLIKE_chk();
};

#endif
