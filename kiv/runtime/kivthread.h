// kivthread.h - kivThread, one thread of a replication program: name,
// state, command interest, command lists, recovery manager and database
// connections; creation, start, prologue, status, health check with
// restart, the stop protocol and thread exit.
//
// Thread objects are created, stopped and reaped by the main thread; each
// thread changes its own state.  No lock guards an object's fields: they
// are single words written by one side and read by the other.
#ifndef KIV_RUNTIME_KIVTHREAD_H
#define KIV_RUNTIME_KIVTHREAD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "kivdbconn.h"
#include "kivrecovery.h"
#include "kivthreadkey.h"
#include "kivtypes.h"
#include "ordlist.h"

class kivEnv;

enum threadState : int32_t {
    TS_EXIST = 1, TS_START = 2, TS_INIT = 3, TS_RUN = 4, TS_REST = 5,
    TS_STOP = 6, TS_WAIT = 7, TS_DBWAIT = 8,
};

// The thread status block of the status reply (wire format).
struct kivTSIEntry {
    char name[16];
    int32_t state;
};
struct kivTSI {
    char reserved[8];
    int32_t count;  // capacity on input, entries on output
    kivTSIEntry entries[1];
};
static_assert(sizeof(kivTSIEntry) == 20 && offsetof(kivTSI, entries) == 12, "kivTSI layout");

// A node of the newer model's connection list.
struct dbConnNode {
    dbConn* conn;
    dbConnNode* next;  // toward the control end
    dbConnNode* prev;  // toward the list start
};

typedef void* (*kivRoutine)(void*);

class kivThread : public OrdListEntry {
public:
    kivThread();
    ~kivThread();
    kivThread(const kivThread&) = delete;
    kivThread& operator=(const kivThread&) = delete;

    void init(kivRoutine routine, const char* name, const char* database, OrdList* ownList,
              OrdList* adminList, KIVBOOL restart, KIVBOOL health);
    // Creates the system thread running the routine with this object; 0
    // (also when already started) or 802.
    int start(OrdList* list);
    // First statement of every thread body; 0, 819 or the arming result.
    int prologue();
    KIVBOOL interestedInCmd(int code);
    void setCmdInterest(int code, KIVBOOL on);
    void print();
    // The stop protocol; the exit code of a reaped thread, or 2009 when the
    // thread did not stop (it is then hidden).
    int stop();
    // Last statement of every thread body; does not return.
    [[noreturn]] void threadExit(int rc);
    static KIVBOOL usingOldConnections() { return useOldConnections; }

    // Connections (newer model).
    int setConnVars(char* subsystem, const char* planPrefix, KIVBOOL oneCtx);
    dbConn* initConn(char type, char* database, int (*autobind)(), unsigned short user,
                     short partition);
    dbConn* findConn(char type, const char* database, unsigned short user, short partition);
    int connect(dbConn* conn, kivEnv* env);
    int swapTo(dbConn* conn);
    int detachCurrentConn(dbConn* keep);
    int disconnect(dbConn* conn);
    void cleanupConns();
    dbConn* getThrdCtlConn();
    dbConn* getCurDbConn();

    // Shows REST while sleeping ms (unless in DBWAIT), then the old state.
    // The calling thread's own rest is a point safe to leave (erRestSafely).
    void restFor(uint32_t ms);

    char name[16];
    std::atomic<int32_t> state;
    int32_t restart;
    int32_t health;
    kivRoutine routine;
    pthread_attr_t attributes;
    pthread_t* handle;
    int32_t interest[64];
    dbPVNCtxHandle ctxHandle;
    pthread_t tid;
    dbConnection ctxRecord;
    OrdList ctxList;
    OrdList* adminList;
    OrdList* ownList;
    recoveryMgr rcvy;
    void* argument;
    int32_t exitCode;
    void* reserved;
    dbConnNode* ctlEnd;
    dbConnNode* listStart;
    dbConnNode* current;
    // Set by the ended system thread as its last touch of the object.
    std::atomic<int32_t> ended;
    // The context of the connection the thread works on, published by the
    // thread itself whenever it changes and cleared before the connection
    // goes: a stop from another thread interrupts this handle (the client
    // library looks it up among its live contexts) and never touches the
    // connection objects, which the thread may be deleting at that moment.
    std::atomic<void*> interruptCtx{nullptr};

    static int32_t thrdProcessInit;
    static int32_t useOldConnections;
    static int32_t connectionTypeSet;
    static int32_t oneCtx4Thread;
    static char dbSubsys[5];
    static char dbPlan[9];

private:
    bool inList(dbConn* conn) const;
    // Publishes the current connection's context in interruptCtx.
    void publishInterruptCtx();
    void reap();
};

extern kivThread mainThread;
extern OrdList adminITCqueue;

kivThread* createThread(int& rc, OrdList* list, kivRoutine routine, const char* name,
                        const char* database, KIVBOOL restart, void* argument,
                        KIVBOOL useAdminList, KIVBOOL health);
int recState(OrdList* list, kivTSI* block);
int getThreadState(OrdList* list, const char* name);
int printState(kivTSI* block);
const char* threadStatePhrase(int state);
int chkThreadHealth(OrdList* list, KIVBOOL stopping, int* highest);
void stopAllThreads(OrdList* list);
[[noreturn]] void kivExit(int code);
dbConn* findCurDbConn();

#endif
