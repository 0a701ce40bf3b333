// odbcdriver.cpp - uses the ODBC driver table as a replication program does,
// for the table's tests (which choose the driver libraries the dynamic
// loader finds with LD_LIBRARY_PATH, read at process start).
//
//   odbcdriver first            first use of kinds 0 and 1, each twice
//   odbcdriver kinds            kinds 2 and -1
//   odbcdriver twice            kind 0 three times, then kind 1
//   odbcdriver call22           kinds 1 and 0, then a call through index 22
//                               of each
//   odbcdriver race             eight threads racing the first use of kind 0
//   odbcdriver diag ALIAS       ODBCmsg for a statement with two diagnostic
//                               records, for one without, and for result 42
//   odbcdriver find ALIAS...    odbcFindDB for each alias
//   odbcdriver delenv           odbcDelEnv with nothing allocated
//   odbcdriver delenv0          kind 0's first use, then odbcDelEnv
//
// Results are printed as "<what> rc=<n> ..."; every message is printed as
// "MSG <number> <value>|<value>|...".
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kivdbconn.h"
#include "PrintingLogger.h"
#include "kivmsg.h"
#include "kivodbdl.h"

namespace {

void find(int kind) {
    kivOdbcEnv* entry = reinterpret_cast<kivOdbcEnv*>(1);
    int rc = findOdbcDriver(&entry, static_cast<OdbcEnvMap>(kind));
    std::printf("find %d rc=%d entry=%s", kind, rc,
                entry == nullptr ? "null" : entry == &odbcEnvList[kind] ? "table" : "other");
    if (entry != nullptr) {
        int resolved = 0;
        for (int k = 0; k < entry->loader->functionCount; ++k)
            if (entry->loader->functions[k].address != nullptr &&
                entry->loader->functions[k].address != kivDLLOptional)
                ++resolved;
        std::printf(" state=0x%X resolved=%d env=%s", entry->loader->state.load(), resolved,
                    entry->envHandle != 0 ? "set" : "none");
    }
    std::printf("\n");
    std::fflush(stdout);
}

template <class F>
F fn(OdbcEnvMap kind, int index, SQLHENV* env = nullptr) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(odbcFunction(kind, index, env)));
}

int diag(const char* alias) {
    const OdbcEnvMap k = ODBC_ENV_ZUR;
    SQLHENV env = 0;
    auto alloc = fn<decltype(&SQLAllocHandle)>(k, kOdbcAllocHandle, &env);
    if (alloc == nullptr) return 3;
    SQLHDBC dbc = 0;
    SQLHSTMT stmt = 0, fresh = 0;
    if (alloc(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) return 4;
    SQLRETURN r = fn<decltype(&SQLConnect)>(k, kOdbcConnect)(
        dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(alias)), SQL_NTS, nullptr, 0, nullptr, 0);
    if (r != SQL_SUCCESS) return 5;
    alloc(SQL_HANDLE_STMT, dbc, &stmt);
    alloc(SQL_HANDLE_STMT, dbc, &fresh);
    char text[] = "VALUES ('abcdef', CAST(NULL AS CHAR(1)))";
    fn<decltype(&SQLExecDirect)>(k, kOdbcExecDirect)(stmt, reinterpret_cast<SQLCHAR*>(text), SQL_NTS);
    char first[3], second[4];
    SQLLEN indicator = 0;
    auto bind = fn<decltype(&SQLBindCol)>(k, kOdbcBindCol);
    bind(stmt, 1, SQL_C_CHAR, first, sizeof first, &indicator);
    bind(stmt, 2, SQL_C_CHAR, second, sizeof second, nullptr);
    r = fn<decltype(&SQLFetch)>(k, kOdbcFetch)(stmt);
    std::printf("fetch rc=%d\n", r);
    std::fflush(stdout);
    odbcCheck(k, kOdbcFetch, r, SQL_HANDLE_STMT, stmt);
    ODBCmsg("SQLFetch", r, SQL_HANDLE_STMT, fresh, k);
    ODBCmsg("SQLFetch", 42, SQL_HANDLE_STMT, stmt, k);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static PrintingLogger logger;
    pML = &logger;
    std::string what = argv[1];
    if (what == "first") {
        for (int kind : {0, 0, 1, 1}) find(kind);
    } else if (what == "kinds") {
        find(2);
        find(-1);
    } else if (what == "twice") {
        for (int kind : {0, 0, 0, 1}) find(kind);
    } else if (what == "call22") {
        find(1);
        find(0);
        for (int kind : {1, 0}) {
            OSSLibFunction f = odbcFunction(static_cast<OdbcEnvMap>(kind), kOdbcGetLength);
            std::printf("call22 %d address=%s\n", kind, f ? "set" : "null");
        }
    } else if (what == "race") {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        std::vector<int> results(8, 99);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                ++ready;
                while (!go.load()) std::this_thread::yield();
                kivOdbcEnv* e = nullptr;
                results[t] = findOdbcDriver(&e, ODBC_ENV_ZUR);
            });
        while (ready.load() < 8) std::this_thread::yield();
        go = true;
        for (std::thread& t : threads) t.join();
        for (int t = 0; t < 8; ++t) std::printf("race %d rc=%d\n", t, results[t]);
        find(0);
    } else if (what == "diag" && argc == 3) {
        return diag(argv[2]);
    } else if (what == "find") {
        for (int k = 2; k < argc; ++k) {
            dbConnection record;
            std::snprintf(record.dbName, sizeof record.dbName, "%s", argv[k]);
            int rc = odbcFindDB(ODBC_ENV_ZUR, &record);
            std::printf("odbcFindDB %s rc=%d handle=%s\n", argv[k], rc,
                        record.odbcHandle ? "set" : "none");
        }
    } else if (what == "delenv") {
        odbcDelEnv();
        std::printf("delenv state=0x%X env=%d\n", ozurDLL.state.load(),
                    static_cast<int>(odbcEnvList[0].envHandle));
    } else if (what == "delenv0") {
        find(0);
        odbcDelEnv();
        std::printf("delenv done\n");
    } else {
        return 2;
    }
    return 0;
}
