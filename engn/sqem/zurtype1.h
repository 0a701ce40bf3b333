// zurtype1.h - the type-1 index scan of zurIdentifyType1: the server's
// version, the checks that the schema, the table and some user-defined
// index exist, the listing of the tables that still have type-1 indexes and
// the script of REORG INDEXES commands that converts them.
//
// Every query runs through the call-level interface on the caller's
// connection, with a statement handle of its own that it frees at its end.
#ifndef ZUR_ENGN_SQEM_ZURTYPE1_H
#define ZUR_ENGN_SQEM_ZURTYPE1_H

#include <cstdint>
#include <string>

// Results of the scan and of its checks.
enum : int {
    TYPE1_SCRIPT_WRITTEN = 1,    // the script was written
    TYPE1_NONE = 0,              // no table needs conversion; no file was created
    TYPE1_NO_INDEXES = 2,        // no user-defined index matches the schema and table
    TYPE1_NO_SCHEMA = 4,         // the schema has no tables
    TYPE1_NO_TABLE = 5,          // the table does not exist (in the schema, when one is given)
    TYPE1_NO_DATABASE = -1,      // the database name is empty
    TYPE1_FILE_ERROR = -10,      // the output file cannot be opened or written
    TYPE1_CLI_ERROR = -100,      // a call of the call-level interface failed
};

// The scan's parameters; lengths are 0 for a text that was not given.
struct TYPE1_DATA {
    int32_t dbNameLength;
    int32_t schemaLength;
    int32_t tableLength;
    int32_t fileNameLength;
    char dbName[9];
    char schema[129];
    char table[129];
    char fileName[247];
};

// The scan: the database name, the schema and the table (null or empty when
// not given), the output file name and a connected connection handle.
// Returns one of the results above; -100 leaves the diagnostics on the
// connection.
int zurtype1(char* dbName, char* schema, char* table, char* fileName, int connection);

// The server's version: *version becomes 9 for a server that does not
// report version 8 (else it stays), *is91 becomes 1 for a 9.1 server.
// Returns 0, or -100 when the information calls fail.
int zurtype1GetVersion(int connection, int* version, int* is91);

// The checks: 0 when the object exists, else 4, 5 or 2; -100 on a failure.
int zurtype1SchemaExist(TYPE1_DATA* data, int connection);
int zurtype1TableExist(TYPE1_DATA* data, int connection);
int zurtype1IndexesExist(TYPE1_DATA* data, int connection);

// The listings for servers of version 9 and later, and of version 8 (which
// asks the load query about each table).  Each returns 1 (script written),
// 0 (nothing listed, no file created), -10 or -100.
int zurtype1_v9(TYPE1_DATA* data, int connection);
int zurtype1_v8(TYPE1_DATA* data, int connection);

// The tables whose load query failed in the last version-8 listing, one
// line each with the SQLCODE and SQLSTATE; empty when none did.  The
// diagnostic log writes them before the call-level texts.
const std::string& zurtype1LoadQueryFailures();

#endif
