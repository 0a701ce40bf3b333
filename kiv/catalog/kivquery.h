// kivquery.h - what every control-table and catalogue query shares: the
// counted name types, the lookup of the calling thread's connection and
// statement manager in either connection model, the server letter and
// version of that connection, the database message with the model's
// selector, the commit and rollback of either model, and the control-table
// schema written as a delimited identifier.
//
// All operations run on the calling thread and use that thread's own
// connection; none takes a lock.
#ifndef KIV_CATALOG_KIVQUERY_H
#define KIV_CATALOG_KIVQUERY_H

#include <cstddef>
#include <cstdint>

#include "kivrib.h"
#include "kivsqlstmt.h"

class dbConn;
struct dbConnection;

// Counted host variables: a 16-bit length, then at most N characters
// (VARCHAR(N) in an SQLDA).
template <int N>
struct kivVarChar {
    uint16_t length;
    char data[N];
};
using var30 = kivVarChar<30>;
using var48 = kivVarChar<48>;
using var128 = kivVarChar<128>;
using var132 = kivVarChar<132>;
static_assert(sizeof(var128) == 130 && offsetof(var128, data) == 2, "var128 layout");
static_assert(sizeof(var30) == 32 && sizeof(var48) == 50 && sizeof(var132) == 134, "counted layouts");

// Packed SQLDA codes: type << 16 | length.
constexpr unsigned kivDaCode(unsigned type, unsigned length) { return type << 16 | length; }

// Finds the calling thread's connection and statement manager.  Older
// model: the thread's current record, else its own embedded record; a
// record without a manager gets a new one (message 543 when it cannot be
// allocated) and the package bind probe runs right after.  Newer model: the
// thread's current connection object and its manager.  Returns 0 with mgr
// set; 6005 after message 8999 "Null dbConnection", "Null dbConn" or "Null
// sqlStmtMgr" (function "getConnAndSqlStmtMgr").  conn and dbc are set to
// null first; mgr is written only when a connection is found.
int getConnAndSqlStmtMgr(dbConnection*& conn, dbConn*& dbc, sqlStmtMgr*& mgr);

// The same lookup without the statement manager (nothing created, no bind
// probe): 0, or 6005 after "Null dbConnection" / "Null dbConn" (function
// "getConnOnly").
int getConnOnly(dbConnection*& conn, dbConn*& dbc);

// The server information block of whichever connection was found (null
// when neither is).
kivDbRIB* kivQryRib(dbConnection* conn, dbConn* dbc);
// The server letter of whichever connection was found (0 for none).
char kivQryLetter(dbConnection* conn, dbConn* dbc);
// True only for a connection object whose letter is 'O': the other vendor's texts
// are chosen for connection objects alone.
bool kivQryIsOtherVendor(dbConn* dbc);

// Issues the database message 552 for a failed statement: ML_DbMsg with
// olderSelector in the older model, the connection's dbMsg with
// newSelector in the connection-object model.
void kivQryDbMsg(const char* function, const char* context, const char* operation,
                 sqlStmtInfoStruct& info, dbConnection* conn, dbConn* dbc, int olderSelector = 1,
                 int newSelector = 0);

// Ends the unit of work: dbCommit() of the older model or the connection's
// own; 0 or the commit's code.
int kivQryCommit(dbConnection* conn, dbConn* dbc);
// Rolls the unit of work back on the thread's current connection of
// either model.
void kivQryRollback(dbConnection* conn, dbConn* dbc);

// Writes "\"<schema>\".<table>" into out (size bytes) with the
// control-table schema (string parameter 2) between the double quotes and
// every double quote inside it doubled.  True when it fit.
bool kivQryCtlTable(char* out, size_t size, const char* table);
// The control-table schema with its inner double quotes doubled (for texts
// that name two tables); empty without a parameter table.
void kivQryQuotedSchema(char* out, size_t size);

// The connection of one query: found by find, which issues message 589
// naming "getConnAndSqlStmtMgr" for the caller's function on failure.
struct kivQryConn {
    dbConnection* conn = nullptr;
    dbConn* dbc = nullptr;
    sqlStmtMgr* mgr = nullptr;
    // 0, or the lookup's code after the trace-back message.
    int find(const char* function);
    char letter() const { return kivQryLetter(conn, dbc); }
    void dbMsg(const char* function, const char* context, const char* op, sqlStmtInfoStruct& info,
               int olderSelector = 1, int newSelector = 0) {
        kivQryDbMsg(function, context, op, info, conn, dbc, olderSelector, newSelector);
    }
    int commit() { return kivQryCommit(conn, dbc); }
    // Closes a cursor left open before its end.
    void cancel(sqlStmtHandle** handle);
};

// Trace levels of the queries' data records: basic data (level 2) and
// detailed data (level 3), as bits of the trace's level mask.
constexpr uint16_t kQryTrcBasic = 0x2;
constexpr uint16_t kQryTrcDetailed = 0x4;

// Data record "tabname numCols" (or "tabname" without numCols) of a traced
// query: the owner and name texts and the 16-bit count, written at the
// level bit given when the trace has that level on for (component, function).
void kivQryTraceNames(uint16_t component, uint16_t function, uint16_t level, const char* label,
                      const var128* owner, const var128* name, const int16_t* numCols);

// Data record of one text (object type 3, at most 65,535 bytes) or of one
// 32-bit integer (object type 1, its 4 bytes as the machine holds them),
// written at the level bit given when the trace has that level on for
// (component, function).
void kivQryTraceText(uint16_t component, uint16_t function, uint16_t level, const char* label, const char* text);
void kivQryTraceInt(uint16_t component, uint16_t function, uint16_t level, const char* label, int32_t value);

// Whether the debug parameter (BOOLEAN 1) is set.
bool kivQryDebug();

// Binds one SQLDA variable to data (and a null indicator).
void kivQryBind(sqlda* da, int index, void* data, int16_t* indicator = nullptr);

// Copies a counted name into a text of at most size - 1 characters.
void kivQryText(char* out, size_t size, const var128& v);

// Issues free-text message 8999 for function: a counted name whose length
// field (length) is over its capacity.  Returns 6005.
int kivQryLengthRefused(const char* function, unsigned length, int capacity);

// 0 when the length field of every counted name is within its capacity
// (null names pass); otherwise 8999 and 6005 for the first one that is
// not.  Queries check the names they bind as host variables before any
// statement runs: a length over the capacity would make the database read
// past the name.
template <int... N>
int kivQryCheckLengths(const char* function, const kivVarChar<N>*... names) {
    int rc = 0;
    ((rc == 0 && names != nullptr && names->length > N
          ? (rc = kivQryLengthRefused(function, names->length, N))
          : 0),
     ...);
    return rc;
}

#endif
