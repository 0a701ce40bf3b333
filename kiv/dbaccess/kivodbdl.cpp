// kivodbdl.cpp - the ODBC driver table and the run-time library loader.
//
// Only the first use of a driver kind takes the entry's lock; the loader's
// state word is tested before the lock and again under it, and is read and
// written atomically.  After the first use the function table and the
// environment handle only change at program end.
#include "kivodbdl.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ecf.h"
#include "kivdbconn.h"
#include "kivmsg.h"
#include "kivthreadkey.h"
#include "kivtrace.h"

// Loads an ODBC driver library at run time and hands out its entry points by index. A request goes
// through odbcFunction to findOdbcDriver, which on first use of a driver kind takes the entry's
// lock, has loadLib fill the function table and has odbcInitEnv create the environment handle. The
// driver's entry points are then called through that table, and odbcCheck passes results worth
// reporting to ODBCmsg, which reads the driver's diagnostic records into a log message. The
// loader's state word carries the outcome between these steps: either flags for not loaded and
// failed, or the index of the library that was loaded. The locks must be initialised before the
// first request, and odbcDelEnv must run while the libraries are still loaded.
const OSSLibFunction kivDLLRequired = nullptr;
// A marker, not an address. Until the load, the address field of a table row holds one of these
// two markers; loadLib replaces it with the real address or null, so the marker can be read only
// once.
const OSSLibFunction kivDLLOptional = reinterpret_cast<OSSLibFunction>(static_cast<uintptr_t>(1));

namespace {

// Symbol suffix for a library that exports the plain ODBC names.
constexpr const char* kEmpty = "";
constexpr unsigned long kLoadOptions = 4;  // immediate binding, local symbols, failure logged

const kivDLLCandidate OzurLibNameList[] = {{"libzuro.so", kEmpty}};
const kivDLLCandidate OVorpLibNameList[] = {{"libtuqsqlcli.so", kEmpty}};

// Both drivers' tables come from this one list, so an index selects the same function in either.
// The order has to agree with the kOdbc index constants, because callers cast the address at an
// index to a fixed function type. OPT is the marker for the functions that one of the drivers may
// lack.
#define KIV_ODBC_NAMES(OPT)                                                                     \
    {"SQLAllocHandle", kivDLLRequired}, {"SQLBindCol", kivDLLRequired},                        \
        {"SQLBindParameter", OPT}, {"SQLCancel", OPT}, {"SQLCloseCursor", kivDLLRequired},     \
        {"SQLColAttribute", kivDLLRequired}, {"SQLColumns", kivDLLRequired},                   \
        {"SQLConnect", kivDLLRequired}, {"SQLDataSources", kivDLLRequired},                    \
        {"SQLDescribeCol", kivDLLRequired}, {"SQLDescribeParam", kivDLLRequired},              \
        {"SQLDisconnect", kivDLLRequired}, {"SQLEndTran", kivDLLRequired},                     \
        {"SQLExecDirect", kivDLLRequired}, {"SQLExecute", kivDLLRequired},                     \
        {"SQLExtendedFetch", OPT}, {"SQLFetch", kivDLLRequired}, {"SQLForeignKeys", OPT},      \
        {"SQLFreeHandle", kivDLLRequired}, {"SQLFreeStmt", kivDLLRequired},                    \
        {"SQLGetDiagRec", kivDLLRequired}, {"SQLGetInfo", kivDLLRequired},                     \
        {"SQLGetLength", OPT}, {"SQLGetPosition", OPT}, {"SQLGetSubString", OPT},              \
        {"SQLNumResultCols", kivDLLRequired}, {"SQLPrepare", kivDLLRequired},                  \
        {"SQLRowCount", kivDLLRequired}, {"SQLSetConnectAttr", kivDLLRequired},                \
        {"SQLSetCursorName", kivDLLRequired}, {"SQLSetEnvAttr", kivDLLRequired},               \
        {"SQLSetStmtAttr", kivDLLRequired}, {"SQLSpecialColumns", kivDLLRequired},             \
    {                                                                                           \
        "SQLStatistics", kivDLLRequired                                                         \
    }

kivDLLFunction OzurFunctionNameList[kOdbcFunctionCount] = {KIV_ODBC_NAMES(kivDLLRequired)};
// Here the OPT functions carry the optional marker: if the library has no SQLCancel, for example,
// loadLib stores null without logging message 617. The tables are not const because loadLib writes
// the addresses into them.
kivDLLFunction OVorpFunctionNameList[kOdbcFunctionCount] = {KIV_ODBC_NAMES(kivDLLOptional)};

#undef KIV_ODBC_NAMES

// Accepts an array of exactly one element, so adding a second candidate to a list stops the build
// until this count is adapted.
constexpr uint16_t kCount(const kivDLLCandidate (&)[1]) { return 1; }

// The candidates' file names joined by ", ".
std::string candidateNames(const kivDLL& dll) {
    std::string names;
    for (uint16_t k = 0; k < dll.candidateCount; ++k) {
        if (k) names += ", ";
        names += dll.candidates[k].file;
    }
    return names;
}

// Whether the dynamic loader can find file: a path as given, a bare name in
// a folder of the library search path or of the system's library folders.
bool loaderFinds(const char* file) {
    struct stat st;
    if (std::strchr(file, '/') != nullptr) return ::stat(file, &st) == 0;
    std::string folders;
    // With the variable unset the list consists of the fixed folders below.
    if (const char* path = std::getenv("LD_LIBRARY_PATH")) folders = path;
    folders += ":/lib:/usr/lib:/lib64:/usr/lib64:/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // An empty element of a library path, as between the two colons of "/a::/b", stands for
        // the current folder.
        if (folder.empty()) folder = ".";
        if (::stat((folder + "/" + file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
        // After the last folder end equals the size, so start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

// The system error of a failed load.  The dynamic loader leaves errno
// unset in most failures, so it is worked out from what the loader could
// find: no file is ENOENT, an unreadable one EACCES, a file that is there
// but did not load is not a loadable library (ENOEXEC).
int loadErrno(const char* file) {
    if (!loaderFinds(file)) return ENOENT;
    if (std::strchr(file, '/') != nullptr && ::access(file, R_OK) != 0) return EACCES;
    return ENOEXEC;
}

// Formats a return code for a message, for example 255 as "0xFF".
std::string hexText(unsigned value) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", value);
    return b;
}

// Turns a missing description into an empty text, because the result goes into %s formatting and
// message values.
const char* describe(EcfErrorCode code) {
    const char* d = ecfErrorGetDescription(code);
    return d ? d : "";
}

// Takes the entry's lock: again by its owning thread, else the mutex; a
// failed lock lets the work go on without it.
void lockEntry(kivOdbcEnv& e) {
    kivThread* self = findThread();
    // A null self is ruled out first: a free entry also has a null owner, and the two would
    // otherwise compare equal and skip the mutex.
    if (e.recursive && self != nullptr && e.owner == self) {
        ++e.lockDepth;
        return;
    }
    if (pthread_mutex_lock(&e.mutex) == 0) {
        // Counts successful locks only, so after a failed lock the depth tells unlockEntry that
        // there may be nothing to release.
        ++e.lockDepth;
        if (e.recursive) e.owner = self;
    }
}

// Undoes one lockEntry call; the mutex is released when the depth returns to 0. Nested calls by
// the owner, say depth 2 to 1, just count down.
void unlockEntry(kivOdbcEnv& e) {
    kivThread* self = findThread();
    if (e.recursive && e.owner != self) return;
    if (e.lockDepth == 0) return;  // the lock was not taken
    if (--e.lockDepth > 0) return;
    // Cleared while the mutex is still held; done after the unlock, it could wipe out the owner
    // that the next thread has just entered.
    e.owner = nullptr;
    pthread_mutex_unlock(&e.mutex);
}

}  // namespace

// Static set-up: the loaders first, then the table, so that at exit the
// table's entries go before the loaders, and the federation server's loader
// before the client's.
kivDLL ozurDLL("ODB_DLL", OzurLibNameList, kCount(OzurLibNameList), OzurFunctionNameList,
               kOdbcFunctionCount);
kivDLL oVorpDLL("ODB_DLL", OVorpLibNameList, kCount(OVorpLibNameList), OVorpFunctionNameList,
                kOdbcFunctionCount);
// OdbcEnvMap values index this table directly, so the order of the entries must follow that
// enumeration.
kivOdbcEnv odbcEnvList[ODBC_ENV_KINDS] = {kivOdbcEnv(&ozurDLL), kivOdbcEnv(&oVorpDLL)};

// Keeps pointers to the candidate and function arrays, which must therefore outlive the loader.
// Each loader needs a function array of its own, since loadLib writes into it.
kivDLL::kivDLL(const char* n, const kivDLLCandidate* c, uint16_t cc, kivDLLFunction* f,
               uint16_t fc)
    : name{}, state(KIVDLL_NOT_LOADED), candidateCount(cc), candidates(c), functionCount(fc),
      functions(f) {
    std::snprintf(name, sizeof name, "%s", n);
}

// Unloads the library if one was loaded. A failure to unload is reported and otherwise ignored.
kivDLL::~kivDLL() {
    if (state.load() & KIVDLL_NOT_LOADED) return;
    EcfErrorCode rc = library.unload();
    if (rc != 0) ML_TrcBackMsg("kivDLL::~kivDLL", "ZIDE:lib::unload", static_cast<int>(rc), name);
}

// Tries the candidates in order until one loads, then resolves every function name in it. Returns
// 821 when the first attempt finds no loadable library and 0 otherwise. A repeated failure also
// gives 0; the caller still notices it, because the failed flag stays set and the findOdbcDriver
// call inside odbcInitEnv then returns -1.
int kivDLL::loadLib() {
    kivTrcScope trc(11, 93);
    static const char* const fn = "kivdll::loadLib";
    std::string errors;
    EcfErrorCode last = 0;
    for (uint16_t k = 0; (state.load() & KIVDLL_NOT_LOADED) && k < candidateCount; ++k) {
        last = library.load(candidates[k].file, kLoadOptions);
        if (last == 0) {
            // The index replaces the whole state word, so the flags go with it: candidate 0 leaves
            // the state at 0, which reads as loaded and not failed.
            state.store(k);
            ML_MsgToLog(606, fn, 1, nullptr, nullptr, 1, candidates[k].file);
            break;
        }
        int err = loadErrno(candidates[k].file);
        // Collects one entry per failed candidate for message 616. A missing file followed by one
        // that is no library would give "2,ENOEXEC", as ENOENT is 2 on Linux.
        errors += err == ENOEXEC ? std::string("ENOEXEC") : std::to_string(err);
        if (k + 1 < candidateCount) errors += ",";
    }
    uint16_t s = state.load();
    if (s & KIVDLL_FAILED) {
        // Reached when a thread was already waiting for the lock while another one failed to load.
        // The failure has been logged by then, so this attempt adds a flag but no second message
        // 616.
        if (s & KIVDLL_NOT_LOADED) state.store(s | KIVDLL_FAILED_AGAIN);
        else state.store(s);  // loaded at this second attempt
        return trc.result(0);
    }
    if (s & KIVDLL_NOT_LOADED) {
        state.store(s | KIVDLL_FAILED);
        char text[300];
        std::snprintf(text, sizeof text, "ZIDe return code 0x%X with description %s",
                      static_cast<unsigned>(last), describe(last));
        ML_MsgToLog(616, fn, 1, text, nullptr, 2, candidateNames(*this).c_str(), errors.c_str());
        return trc.result(821);
    }
    // From here on s holds no flags and is the index of the loaded candidate.
    const char* suffix = candidates[s].suffix ? candidates[s].suffix : "";
    for (uint16_t k = 0; k < functionCount; ++k) {
        // Read before the address is overwritten below, since the marker shares that field.
        const bool optional = functions[k].address == kivDLLOptional;
        std::string symbol = std::string(functions[k].name) + suffix;
        OSSLibFunction address = nullptr;
        EcfErrorCode rc = library.getFuncAddress(symbol.c_str(), &address);
        if (rc == 0) {
            functions[k].address = address;
            continue;
        }
        // Null now means that the function is absent, whichever marker stood here. A missing
        // required function is logged but does not fail the load; a later request for it gets null
        // and message 615 from odbcFunction.
        functions[k].address = nullptr;
        if (!optional)
            ML_MsgToLog(617, fn, 1, nullptr, nullptr, 4, symbol.c_str(), candidates[s].file,
                        hexText(rc).c_str(), describe(rc));
    }
    return trc.result(0);
}

// Logs message 615 for a function the library does not offer, with the names of all candidates
// rather than just the loaded one.
void kivDLL::funcError(const char* caller, const char* function) {
    ML_MsgToLog(615, caller, 1, nullptr, nullptr, 2, function, candidateNames(*this).c_str());
}

// The mutex is not usable yet: lockInitialised stays 0 until initDriverManager has run.
kivOdbcEnv::kivOdbcEnv(kivDLL* l)
    : loader(l), envHandle(0), lockDepth(0), lockInitialised(0), mutex{}, owner(nullptr),
      recursive(1) {}

// Destroys the mutex if it was ever initialised. A failure, such as EBUSY for a mutex still
// locked, is printed to standard output. The environment handle is not released here; that is the
// task of odbcDelEnv.
kivOdbcEnv::~kivOdbcEnv() {
    if (lockInitialised) {
        int rc = pthread_mutex_destroy(&mutex);
        if (rc != 0) {
            std::printf("\nThe program is unable to destroy a mutex. The return code is \"%d\",  "
                        "the reason is \"%s\".\n",
                        rc, std::strerror(rc));
            std::fflush(stdout);
        }
    }
    lockInitialised = 0;
    lockDepth = 0;
    owner = nullptr;
    recursive = 0;
}

void initDriverManager() {
    for (kivOdbcEnv& e : odbcEnvList) {
        // Once per process: a second call would initialise a mutex in use.
        if (e.lockInitialised) continue;
        e.owner = nullptr;
        e.recursive = 1;
        e.lockDepth = 0;
        pthread_mutex_init(&e.mutex, nullptr);
        e.lockInitialised = 1;
    }
}

namespace {
// The locks are set up before the first use also in a program whose start
// does not run initDriverManager (its mutex is usable only once initialised).
struct DriverManagerStart {
    // This object is defined after odbcEnvList in the same source file, so the entries are already
    // constructed when it runs. In the other order their constructors would reset lockInitialised
    // to 0 afterwards.
    DriverManagerStart() { initDriverManager(); }
} driverManagerStart;
}  // namespace

// Returns 0 when the driver is loaded, loading it on first use, and -1 for an unknown kind or a
// failed driver. For a valid kind *entry is set even when the result is -1; for an unknown one it
// becomes null. A recorded failure is final for later callers, who get -1 without another load
// attempt.
int findOdbcDriver(kivOdbcEnv** entry, OdbcEnvMap kind) {
    if (kind != ODBC_ENV_ZUR && kind != ODBC_ENV_FED) {
        if (entry) *entry = nullptr;
        return -1;
    }
    kivOdbcEnv& e = odbcEnvList[kind];
    if (entry) *entry = &e;
    uint16_t s = e.loader->state.load();
    if (s & KIVDLL_FAILED) return -1;
    if (!(s & KIVDLL_NOT_LOADED)) return 0;
    lockEntry(e);
    int result = 0;
    // Tested again because another thread may have loaded the library while this one waited for
    // the lock; the result then stays 0.
    if (e.loader->state.load() & KIVDLL_NOT_LOADED) {
        // odbcInitEnv calls findOdbcDriver again while the lock is held. That call returns before
        // reaching the lock, because loadLib has already changed the state to loaded or failed.
        result = e.loader->loadLib() != 0 ? -1 : odbcInitEnv(kind);
    }
    unlockEntry(e);
    return result;
}

// Gives the address of a driver function, or null when the driver failed, the index is out of
// range or the library lacks the function. *envHandle is written only when an address is returned.
OSSLibFunction odbcFunction(OdbcEnvMap kind, int index, SQLHENV* envHandle) {
    kivOdbcEnv* e = nullptr;
    if (findOdbcDriver(&e, kind) != 0) return nullptr;
    // In an unloaded table the address fields still hold the markers, and the optional marker is
    // not null, so it would pass the test below and be called as a function.
    if (e->loader->state.load() & KIVDLL_NOT_LOADED) return nullptr;
    if (index < 0 || index >= e->loader->functionCount) return nullptr;
    const kivDLLFunction& f = e->loader->functions[index];
    if (f.address == nullptr) {
        // Builds the caller name for message 615, for example "kivodbdl:odbc_SQLFetch".
        std::string caller = index == kOdbcAllocHandle ? std::string("kivodbdl:SQLAllocHandle")
                                                       : std::string("kivodbdl:odbc_") + f.name;
        e->loader->funcError(caller.c_str(), f.name);
        return nullptr;
    }
    if (envHandle) *envHandle = e->envHandle;
    return f.address;
}

// Wraps a driver call and returns its result unchanged. SQL_SUCCESS_WITH_INFO is reported too,
// although callers treat it as success; SQL_NO_DATA is not, since it is the normal end of a
// listing. The kind and index are not checked here.
SQLRETURN odbcCheck(OdbcEnvMap kind, int index, SQLRETURN result, short handleType,
                    SQLHANDLE handle) {
    if (result != SQL_SUCCESS && result != SQL_NO_DATA)
        ODBCmsg(odbcEnvList[kind].loader->functions[index].name, result, handleType, handle, kind);
    return result;
}

namespace {
// Typed entry point by the calling protocol.
template <class F>
F entry(OdbcEnvMap kind, int index, SQLHENV* env = nullptr) {
    // Through the generic function type, which any function type converts to.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(odbcFunction(kind, index, env)));
}
bool succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }
}  // namespace

// Allocates the environment handle if there is none yet and declares ODBC 3 behaviour on it. ODBC
// requires the version to be set before a connection handle is allocated from the environment. A
// failure to set it is logged but still returns 0.
int odbcInitEnv(OdbcEnvMap kind) {
    kivOdbcEnv* e = nullptr;
    if (findOdbcDriver(&e, kind) != 0) return -1;
    if (e->envHandle == 0) {
        auto alloc = entry<decltype(&SQLAllocHandle)>(kind, kOdbcAllocHandle);
        if (alloc == nullptr) return -1;
        SQLHANDLE env = 0;
        SQLRETURN r = odbcCheck(kind, kOdbcAllocHandle, alloc(SQL_HANDLE_ENV, 0, &env),
                                SQL_HANDLE_ENV, 0);
        // Anything but success fails the first use: no attribute call is made
        // on a handle that was not allocated.
        if (!succeeded(r)) return -1;
        e->envHandle = env;
    }
    auto setAttr = entry<decltype(&SQLSetEnvAttr)>(kind, kOdbcSetEnvAttr);
    if (setAttr != nullptr) {
        odbcCheck(kind, kOdbcSetEnvAttr,
                  setAttr(e->envHandle, SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0),
                  SQL_HANDLE_ENV, e->envHandle);
    }
    return 0;
}

namespace {
// Known codes give a literal; any other is written as a number into buffer, which must therefore
// live as long as the returned text is used.
const char* resultName(short result, char* buffer, size_t size) {
    switch (result) {
    case -2: return "SQL_INVALID_HANDLE";
    case -1: return "SQL_ERROR";
    case 0: return "SQL_SUCCESS";
    case 1: return "SQL_SUCCESS_WITH_INFO";
    case 2: return "SQL_STILL_EXECUTING";
    case 99: return "SQL_NEED_DATA";
    case 100: return "SQL_NO_DATA";
    default: std::snprintf(buffer, size, "%d", result); return buffer;
    }
}
}  // namespace

// Joins the texts of the handle's diagnostic records and logs them as message 625. The native code
// shown comes from the first record, while the SQLSTATE is overwritten by each record and so comes
// from the last one read. The message is logged even when no record could be read.
void ODBCmsg(const char* function, short result, short handleType, SQLHANDLE handle,
             OdbcEnvMap kind) {
    char sqlstate[6] = {};
    char native[16] = {};
    char text[1024] = {};
    size_t used = 0;
    auto getDiag = entry<decltype(&SQLGetDiagRec)>(kind, kOdbcGetDiagRec);
    SQLRETURN r = SQL_ERROR;
    bool readFirst = false;
    // Records are numbered from 1. The test for a positive number ends the loop should the 16-bit
    // counter wrap round.
    for (SQLSMALLINT record = 1; record > 0; ++record) {
        if (getDiag == nullptr) break;
        SQLCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        // Space left for the next text: after a first message of 100 characters, 924 of the 1024
        // bytes remain. It does not fall below 1, because used stops at 1023.
        const size_t room = sizeof text - used;
        r = getDiag(handleType, handle, record, state, &nativeError,
                    reinterpret_cast<SQLCHAR*>(text + used), static_cast<SQLSMALLINT>(room),
                    &length);
        // The reading ends at the first call that does not succeed; its
        // failure is not reported again (that report would read the same
        // records).
        if (!succeeded(r)) break;
        readFirst = true;
        text[sizeof text - 1] = '\0';
        // Measured from the text itself, because ODBC reports in length the full size of a message
        // even when it was cut to fit.
        used += std::strlen(text + used);
        // Hexadecimal without a prefix; a negative code appears in two's complement, so -204
        // becomes "ffffff34".
        if (record == 1) std::snprintf(native, sizeof native, "%x", static_cast<unsigned>(nativeError));
        std::memcpy(sqlstate, state, 5);
        sqlstate[5] = '\0';
        if (used >= sizeof text - 1) used = sizeof text - 1;
    }
    if (!readFirst) {
        std::printf("SQLGetDiagRec failed with return code %d\n", static_cast<int>(r));
        std::fflush(stdout);
    }
    char numberText[16];
    ML_MsgToLog(625, "ODBCmsg", 2, text, nullptr, 4, function,
                resultName(result, numberText, sizeof numberText), sqlstate, native);
}

// Looks for alias among the data sources the driver lists; returns 0 when found, otherwise -1. If
// *handle is 0, a connection handle is allocated for the duration of the search, then freed and
// set back to 0; a handle the caller already had is left alone. The comparison is case-sensitive,
// and alias must not be null.
int odbcFindDataSource(OdbcEnvMap kind, const char* alias, SQLHDBC* handle) {
    const size_t aliasLength = std::strlen(alias);
    bool allocated = false;
    SQLHENV env = 0;
    if (*handle == 0) {
        auto alloc = entry<decltype(&SQLAllocHandle)>(kind, kOdbcAllocHandle, &env);
        if (alloc == nullptr) return -1;
        SQLHANDLE dbc = 0;
        // Errors are read from the environment handle, as no connection handle exists when the
        // allocation fails.
        SQLRETURN r = odbcCheck(kind, kOdbcAllocHandle, alloc(SQL_HANDLE_DBC, env, &dbc),
                                SQL_HANDLE_ENV, env);
        if (!succeeded(r)) return -1;
        *handle = dbc;
        allocated = true;
    }
    int result = -1;
    auto sources = entry<decltype(&SQLDataSources)>(kind, kOdbcDataSources, &env);
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST; sources != nullptr; direction = SQL_FETCH_NEXT) {
        SQLCHAR name[33] = {};
        SQLCHAR description[255] = {};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLRETURN r = odbcCheck(kind, kOdbcDataSources,
                                sources(env, direction, name, sizeof name, &nameLength, description,
                                        sizeof description, &descriptionLength),
                                SQL_HANDLE_ENV, env);
        // Also the normal end of the list, where the driver returns SQL_NO_DATA.
        if (!succeeded(r)) break;
        name[sizeof name - 1] = '\0';
        description[sizeof description - 1] = '\0';
        const char* dsn = reinterpret_cast<const char*>(name);
        const char* desc = reinterpret_cast<const char*>(description);
        std::printf("SQLDataSource: %.*s compare %.*s driver %.*s \n", static_cast<int>(aliasLength),
                    alias, static_cast<int>(std::strlen(dsn)), dsn,
                    static_cast<int>(std::strlen(desc)), desc);
        const char* blank = std::strchr(dsn, ' ');
        // Compares the name up to its first blank, so a padded "SAMPLE  " counts as 6 characters.
        const size_t cut = blank ? static_cast<size_t>(blank - dsn) : std::strlen(dsn);
        std::printf("SQLDataSource: myDBnameLen=%d outDSN=%s outDSNlen=%d \n",
                    static_cast<int>(aliasLength), dsn, static_cast<int>(cut));
        std::fflush(stdout);
        // Equal lengths are required first, so "SAMP" does not match "SAMPLE".
        if (cut == aliasLength && std::memcmp(dsn, alias, cut) == 0) {
            result = 0;
            break;
        }
    }
    if (allocated) {
        auto freeHandle = entry<decltype(&SQLFreeHandle)>(kind, kOdbcFreeHandle);
        if (freeHandle != nullptr)
            odbcCheck(kind, kOdbcFreeHandle, freeHandle(SQL_HANDLE_DBC, *handle), SQL_HANDLE_DBC,
                      *handle);
        *handle = 0;
    }
    return result;
}

// Searches for the record's database name, lending the record's own handle field to the search. A
// field that was 0 is 0 again afterwards.
int odbcFindDB(OdbcEnvMap kind, dbConnection* record) {
    if (record == nullptr) return -1;
    return odbcFindDataSource(kind, record->dbName, &record->odbcHandle);
}

// Frees the environment handles at program end. ODBC refuses this while connections are still
// allocated from an environment, so they have to be released first.
void odbcDelEnv() {
    for (int kind = ODBC_ENV_ZUR; kind <= ODBC_ENV_FED; ++kind) {
        kivOdbcEnv& e = odbcEnvList[kind];
        // Skipping unused kinds matters beyond saving a call: asking for SQLFreeHandle below would
        // otherwise load a driver that the program never used.
        if (e.envHandle == 0) continue;
        auto k = static_cast<OdbcEnvMap>(kind);
        auto freeHandle = entry<decltype(&SQLFreeHandle)>(k, kOdbcFreeHandle);
        if (freeHandle != nullptr)
            odbcCheck(k, kOdbcFreeHandle, freeHandle(SQL_HANDLE_ENV, e.envHandle), SQL_HANDLE_ENV,
                      e.envHandle);
    }
}
