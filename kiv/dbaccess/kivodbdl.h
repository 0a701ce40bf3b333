// kivodbdl.h - the call-level-interface (ODBC) driver table of the
// replication runtime: the run-time library loader kivDLL, the process-wide
// table odbcEnvList with one entry per driver kind, the first use of a
// driver (load, entry points, environment), the report of a failed ODBC call
// and the search of a data source by name.
//
// Neither driver library is linked to the program: each is loaded by its
// bare file name through the library search path on the first use of its
// kind, and its 34 entry points are resolved by name into the loader's
// function table, which callers address by index (kOdbc... below).
#ifndef KIV_DBACCESS_KIVODBDL_H
#define KIV_DBACCESS_KIVODBDL_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ossLibrary.h"
#include "zurcli.h"

struct kivThread;
struct dbConnection;

// Driver kinds: 0 the client's own driver libzuro.so, 1 the federation
// server's client libtuqsqlcli.so.
enum OdbcEnvMap : int32_t { ODBC_ENV_ZUR = 0, ODBC_ENV_FED = 1 };
constexpr int ODBC_ENV_KINDS = 2;

// Loader states.
constexpr uint16_t KIVDLL_NOT_LOADED = 0x4000;
constexpr uint16_t KIVDLL_FAILED = 0x2000;
constexpr uint16_t KIVDLL_FAILED_AGAIN = 0x1000;

// Indexes of the entry-point table (the same in both drivers).
enum : int {
    kOdbcAllocHandle = 0, kOdbcBindCol, kOdbcBindParameter, kOdbcCancel, kOdbcCloseCursor,
    kOdbcColAttribute, kOdbcColumns, kOdbcConnect, kOdbcDataSources, kOdbcDescribeCol,
    kOdbcDescribeParam, kOdbcDisconnect, kOdbcEndTran, kOdbcExecDirect, kOdbcExecute,
    kOdbcExtendedFetch, kOdbcFetch, kOdbcForeignKeys, kOdbcFreeHandle, kOdbcFreeStmt,
    kOdbcGetDiagRec, kOdbcGetInfo, kOdbcGetLength, kOdbcGetPosition, kOdbcGetSubString,
    kOdbcNumResultCols, kOdbcPrepare, kOdbcRowCount, kOdbcSetConnectAttr, kOdbcSetCursorName,
    kOdbcSetEnvAttr, kOdbcSetStmtAttr, kOdbcSpecialColumns, kOdbcStatistics,
    kOdbcFunctionCount
};

// One candidate library: its file name and the suffix appended to every
// entry-point name before the lookup.
struct kivDLLCandidate {
    const char* file;
    const char* suffix;
};

// One entry point.  Before loading, address holds kivDLLRequired or
// kivDLLOptional; after loading the resolved address, or null.
struct kivDLLFunction {
    const char* name;
    OSSLibFunction address;
};
extern const OSSLibFunction kivDLLRequired;  // null
extern const OSSLibFunction kivDLLOptional;  // the value 1

// A loadable library with its entry points.
class kivDLL {
public:
    kivDLL(const char* name, const kivDLLCandidate* candidates, uint16_t candidateCount,
           kivDLLFunction* functions, uint16_t functionCount);
    // Unloads a loaded library; a failed unload is reported by a trace-back
    // message naming the object.
    ~kivDLL();
    kivDLL(const kivDLL&) = delete;
    kivDLL& operator=(const kivDLL&) = delete;

    // Loads the first candidate that loads (message 606) and resolves the
    // function table (message 617 for each missing required entry point,
    // which does not fail the load).  Returns 0, or 821 with message 616
    // when no candidate loads; a further call after such a failure that
    // fails again returns 0 without a message and sets KIVDLL_FAILED_AGAIN.
    int loadLib();
    // Reports a missing entry point (message 615, issued for caller).
    void funcError(const char* caller, const char* function);

    char name[8];
    std::atomic<uint16_t> state;  // read without the entry's lock
    uint16_t candidateCount;
    const kivDLLCandidate* candidates;
    uint16_t functionCount;
    kivDLLFunction* functions;
    OSSHLibrary library;
};

// One driver kind's entry of the table.
struct kivOdbcEnv {
    kivOdbcEnv(kivDLL* loader);
    // Destroys the lock when initDriverManager set it up.
    ~kivOdbcEnv();
    kivOdbcEnv(const kivOdbcEnv&) = delete;
    kivOdbcEnv& operator=(const kivOdbcEnv&) = delete;

    kivDLL* loader;
    SQLHENV envHandle;  // 0 until the first use allocated it
    uint32_t lockDepth;
    int32_t lockInitialised;
    pthread_mutex_t mutex;
    kivThread* owner;
    int32_t recursive;
};

extern kivDLL ozurDLL;
extern kivDLL oVorpDLL;
extern kivOdbcEnv odbcEnvList[ODBC_ENV_KINDS];

// Stores the kind's entry (null for a kind other than 0 and 1) and makes
// sure its driver is loaded and its environment set up.  Returns 0 ready, -1
// not usable: an unknown kind, a library that did not load, or an
// environment allocation that failed on this call.  Takes no lock once the
// driver is loaded.
int findOdbcDriver(kivOdbcEnv** entry, OdbcEnvMap kind);
// Allocates the kind's environment and asks for ODBC 3 behaviour.  Returns
// 0, or -1 when the driver is not usable or the allocation failed (a failed
// attribute call is only reported).
int odbcInitEnv(OdbcEnvMap kind);
// Initialises the locks of both entries.
void initDriverManager();
// Reports a failed ODBC call (message 625) from the handle's diagnostic
// records: the first record's native error in hexadecimal, the last
// record's SQLSTATE.
void ODBCmsg(const char* function, short result, short handleType, SQLHANDLE handle,
             OdbcEnvMap kind);
// Entry point index of the kind's driver by the calling protocol: null when
// the driver is not usable or not loaded, or the entry point is missing
// (then reported as message 615 for "kivodbdl:odbc_<name>", or
// "kivodbdl:SQLAllocHandle").  envHandle, when given, receives the entry's
// environment handle.
OSSLibFunction odbcFunction(OdbcEnvMap kind, int index, SQLHENV* envHandle = nullptr);
// Reports a result other than SQL_SUCCESS and SQL_NO_DATA of the call made
// through entry point index (ODBCmsg with its name) and returns the result.
SQLRETURN odbcCheck(OdbcEnvMap kind, int index, SQLRETURN result, short handleType,
                    SQLHANDLE handle);
// 0 when the kind's driver lists a data source whose name, cut at its first
// blank, equals the record's alias byte for byte; -1 otherwise.  Prints two
// lines per listed data source.  A connection handle is allocated for the
// search, and freed after it, when the record has none.
int odbcFindDB(OdbcEnvMap kind, dbConnection* record);
// The same search for an alias, with the caller's connection handle
// variable (0: none).
int odbcFindDataSource(OdbcEnvMap kind, const char* alias, SQLHDBC* handle);
// Frees the environment handles of both kinds (the handles stay set: the
// call is made once, at the main thread's end).
void odbcDelEnv();

#endif
