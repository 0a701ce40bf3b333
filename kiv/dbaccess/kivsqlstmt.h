// kivsqlstmt.h - the statement manager: 100 prepared statement slots of one
// connection over the package KIV2Q140, with cursors, DML, DDL, deletion
// through a held cursor and LOB transfer through locators.
//
// A caller keeps one handle variable (sqlStmtHandle*) per statement text,
// null before its first use.  The variable's address identifies the
// statement; the text is never compared.  On a miss the least recently used
// slot is taken and the text prepared into one of its sections: n+1 plain,
// n+101 for the cursor WITH HOLD "PREP<n>CURSWH", n+201 for the positioned
// DELETE through that cursor.  After a failure the manager sets the
// caller's variable to null, so the next call prepares the text again.
//
// Every operation returns a database-layer return code (0 success) and
// reports a failure itself through the report hooks (kivdbreport.h); the
// SQLCA of the call that decided the result is in the caller's status
// record.  A manager belongs to one connection of one thread and takes no
// lock.
#ifndef KIV_DBACCESS_KIVSQLSTMT_H
#define KIV_DBACCESS_KIVSQLSTMT_H

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kivsqlda.h"
#include "sqlca.h"
#include "sqlda.h"

typedef int32_t KIVBOOL;

class dbConn;
class sqlStmtMgr;

// The caller's description of one LOB column value (callers may carry more
// after these fields).
struct sqlStmtLobColumn {
    int16_t columnType;  // 404 BLOB, 408 CLOB, 412 DBCLOB; odd: the nullable form
    uint32_t locator;    // 0: none
    int32_t codePage;    // code page of the column's data (mainframe reads)
    char encoding;       // 'U' Unicode, 'A' ASCII, other EBCDIC (mainframe reads)
    int32_t bytesDone;   // bytes placed into the buffer by the current read
};

// Number of slots: the package's 100 section triples.
constexpr int kSqlStmtSlots = 100;
// The statement text host variable's room, in bytes.
constexpr int kSqlStmtTextMax = 20000;
// Re-preparations after -518 or -514 within one call; the next such
// SQLCODE is classed as any other.
constexpr int kSqlStmtMaxReprepare = 3;
// The longest table name of the positioned DELETE text (255 characters).
constexpr int kSqlStmtTableMax = 212;

// One statement slot.
struct sqlStmtHandle {
    sqlStmtHandle* next;     // towards the most recently used end; null for lruTail
    sqlStmtHandle* prev;     // towards the least recently used end; null for lruHead
    int32_t id;              // 0 to 99
    sqlStmtHandle** owner;   // the handle variable that owns the slot, or null
    sqlStmtMgr* sqlmgr;      // the manager that holds the slot

    // "handle this=0x... owner=0x...=>0x... id=N, sqlmgr=0x... state='S'"
    // into buf (at most size bytes, terminated); state null gives "OK" when
    // the owning variable points here, else "STALE".  Returns the length.
    int toString(unsigned size, char* buf, const char* state) const;
};

// The cursor state of one slot.
struct cachedZurSqlStmt {
    KIVBOOL cursorOpen;  // the slot's cursor is open
    KIVBOOL withHold;    // the hold choice of the slot's last preparation
};

// The status of one request.
struct sqlStmtInfoStruct {
    int32_t sqlcode;
    char tokens[500];
    int32_t rowCount;
    struct sqlca sqlca;

    // sqlcode 0, tokens empty, rowCount 0, sqlca all zero bytes.
    void reset() {
        sqlcode = 0;
        tokens[0] = '\0';
        rowCount = 0;
        // A copy of a zero record: a few vector stores, where a memset of
        // this size is compiled to a string store with a costly start-up
        // on every row of a fetch.
        static const struct sqlca zero = {};
        std::memcpy(&sqlca, &zero, sizeof sqlca);
    }
};

// The interface every SQL caller uses; the virtual operations are in slot
// order.
class sqlStmtMgr {
public:
    virtual int execFetch(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                          sqlda& outDA, sqlda* inDA, KIVBOOL withHold, int numRetry) = 0;
    virtual int cancelFetch(sqlStmtHandle** handleVar, sqlStmtInfoStruct& info) = 0;
    virtual int execFetchOne(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                             sqlda& outDA, sqlda* inDA, int numRetry) = 0;
    virtual int execDML(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                        sqlda* inDA, int numRetry) = 0;
    virtual int execDDL(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                        int numRetry) = 0;
    virtual int execDeleteWithCursor(const char* selectText, sqlStmtHandle** handleVar,
                                     sqlStmtInfoStruct& info, sqlda& outDA, sqlda* inDA,
                                     const char* table, int rowsPerCommit, int numRetry) = 0;
    virtual int validateStmt(char* text, sqlStmtInfoStruct& info, int unused) = 0;
    // LOB transfer (operations 8 to 13).
    virtual int execGetLOBLength(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                 sqlStmtLobColumn& column, unsigned long& length) = 0;
    virtual int execFetchLOBData(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                 sqlStmtLobColumn& column, unsigned long length, char* buffer) = 0;
    virtual int execFetchLOBDataChunk(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                      sqlStmtLobColumn& column, unsigned long offset,
                                      unsigned long length, char* buffer) = 0;
    virtual int execWriteLOBData(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                 sqlStmtLobColumn& column, unsigned long length, char* buffer) = 0;
    virtual int execWriteLOBDataChunk(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                      sqlStmtLobColumn& column, unsigned long offset,
                                      unsigned long length, char* buffer) = 0;
    virtual int execFreeLocator(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                                sqlStmtLobColumn& column) = 0;
    // Sends nothing to the database: no cursor is closed.
    virtual ~sqlStmtMgr() = default;

    // "Dump of sqlda '<title>':" and the SQLDA's dump on stream (uses no
    // state of the manager).
    static void printSqlda(FILE* stream, const char* title, const sqlda& da) {
        kivPrintSqlda(stream, title, da);
    }

    sqlStmtHandle* lruHead = nullptr;   // the slot taken on the next miss
    sqlStmtHandle* lruTail = nullptr;   // the most recently used slot
    sqlStmtHandle handles[kSqlStmtSlots];
    sqlStmtMgr* self = nullptr;

protected:
    sqlStmtMgr() = default;
    sqlStmtMgr(const sqlStmtMgr&) = delete;
    sqlStmtMgr& operator=(const sqlStmtMgr&) = delete;
};

// The embedded-SQL implementation over package KIV2Q140 of module kivzursq.
class zurSqlStmtMgr : public sqlStmtMgr {
public:
    // conn may be null (the older connection records).  Sends nothing.
    explicit zurSqlStmtMgr(dbConn* conn);

    // Next row of the query into outDA's host variables: 0 a row; 414 no
    // more rows (the cursor is closed; info holds SQLCODE 100), also for
    // SQLCODE +438 and -438 (info holds that SQLCODE; the cursor is closed
    // too); 905 OPEN, FETCH or CLOSE failed; 915 deadlock or lock timeout
    // (-913 with reason "80" is retried numRetry times first); 928
    // connection lost; 6005 bad argument; 903 preparation failed.  Any
    // result but 0 and 414 sets *handleVar to null, after closing a cursor
    // this call had open.
    int execFetch(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                  sqlda& outDA, sqlda* inDA, KIVBOOL withHold, int numRetry) override;
    // Closes the slot's open cursor (the held one when the text was prepared
    // with hold): 0 closed, nothing open, or CLOSE gave -501 or -514; 902
    // CLOSE failed; 915; 928; 6005 no handle.  cursorOpen is clear after.
    int cancelFetch(sqlStmtHandle** handleVar, sqlStmtInfoStruct& info) override;
    // The first row, then the cursor is closed: 0, or execFetch's result, or
    // cancelFetch's when the CLOSE failed.
    int execFetchOne(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                     sqlda& outDA, sqlda* inDA, int numRetry) override;
    // EXECUTE of the slot's plain section with inDA (or none): 0 (rowCount
    // the rows changed); 414 SQLCODE +100 (handle variable kept); 915; 928;
    // 902 any other SQLCODE, +438 and -438 included; 6005; 903.
    int execDML(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                sqlda* inDA, int numRetry) override;
    // EXECUTE without SQLDA: 0 (info as the attempt left it); 915; 928; 902
    // any other SQLCODE, +100 included; 6005; 903.
    int execDDL(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                int numRetry) override;
    // Deletes every row of selectText through the slot's held cursor,
    // committing every rowsPerCommit rows: 0 (rowCount the rows deleted);
    // 902; 903; 915; 928; 952 (COMMIT not allowed); 6005 bad argument (no
    // text, table or handle variable, a text over 20,000 bytes, rowsPerCommit
    // below 1, a table name over 212 characters).
    int execDeleteWithCursor(const char* selectText, sqlStmtHandle** handleVar,
                             sqlStmtInfoStruct& info, sqlda& outDA, sqlda* inDA,
                             const char* table, int rowsPerCommit, int numRetry) override;
    // Prepares text once into the least recently used slot: 0, 903, 915,
    // 928, or 6005 for no text.
    int validateStmt(char* text, sqlStmtInfoStruct& info, int unused) override;

    // LOB transfer.  Lengths and positions count bytes for BLOB and CLOB
    // and characters for DBCLOB (buffers: two bytes a character).  The
    // results after a failed statement: 915 deadlock or lock timeout and
    // 928 connection lost (the locator kept), 902 any other SQLCODE, a
    // warning included (the locator set to 0); info holds its SQLCA.  A
    // column type other than BLOB, CLOB or DBCLOB, or no buffer, gives 6005
    // with nothing run.
    //
    // The length of the locator's value: 0 (length set), 915, 928, 902, 6005.
    int execGetLOBLength(sqlStmtHandle* handle, sqlStmtInfoStruct& info, sqlStmtLobColumn& column,
                         unsigned long& length) override;
    // Reads length units from position 1, then frees the locator: the read's
    // result, or the free's when the read succeeded and the free did not.
    int execFetchLOBData(sqlStmtHandle* handle, sqlStmtInfoStruct& info, sqlStmtLobColumn& column,
                         unsigned long length, char* buffer) override;
    // Reads length units from offset (the position, from 1) into buffer
    // from its first byte, in substrings of at most 32,768 bytes (16,384
    // DBCLOB characters); bytesDone counts the bytes placed.  0; 414 the
    // value ended before length units (the locator kept); 801 no storage
    // for the mainframe SQLDA; 915, 928, 902, 6005, or the mainframe
    // query's result (the locator then 0).
    int execFetchLOBDataChunk(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                              sqlStmtLobColumn& column, unsigned long offset, unsigned long length,
                              char* buffer) override;
    // Builds a new value from length units of buffer in chunks of 20,480
    // units and delivers its locator: 0, 801, 915, 928, 902, 6005.
    int execWriteLOBData(sqlStmtHandle* handle, sqlStmtInfoStruct& info, sqlStmtLobColumn& column,
                         unsigned long length, char* buffer) override;
    // Offset 1 starts a new value; any other appends to the column's
    // locator's value; delivers the resulting locator.  Results as above.
    int execWriteLOBDataChunk(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                              sqlStmtLobColumn& column, unsigned long offset, unsigned long length,
                              char* buffer) override;
    // Frees the column's locator and sets it to 0: 0 (also for locator 0,
    // another type and an unknown locator), 928, 902.
    int execFreeLocator(sqlStmtHandle* handle, sqlStmtInfoStruct& info,
                        sqlStmtLobColumn& column) override;

    // Finds the caller's slot or takes the least recently used one, and
    // prepares text on a miss or with force: 0; 903, 915, 928 or 6005 from
    // the preparation, which also sets *handleVar to null.  text and
    // handleVar must not be null.
    int getPreparedStmt(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                        KIVBOOL force, KIVBOOL withHold);
    // Prepares text into the slot *handleVar points at: section n+201 with
    // isDeleteWhere, else n+101 with withHold, else n+1.  0 (also for
    // +437, whose SQLCA is in info); 915 (-911, -913); 928 (lostDbConn);
    // 903 any other SQLCODE; 6005 a text over 20,000 bytes or a bad slot.
    int prepStmt(const char* text, sqlStmtHandle** handleVar, sqlStmtInfoStruct& info,
                 KIVBOOL withHold, KIVBOOL isDeleteWhere);
    // Finds or prepares the held cursor's SELECT and the positioned DELETE
    // of table in one slot: 0, prepStmt's code, or 6005.
    int getDeleteWithCurStmt(const char* selectText, sqlStmtHandle** handleVar,
                             sqlStmtInfoStruct& info, const char* table, KIVBOOL force);

    // One static substring of at most length units (32,768 bytes, 16,384
    // DBCLOB characters) at position into dst: 0 (length the units read),
    // or 905 with the locator freed and set to 0.
    int fetchBLOBChunk(char* dst, sqlStmtLobColumn& column, int& length, int position, sqlca& ca);
    int fetchCLOBChunk(char* dst, sqlStmtLobColumn& column, int& length, int position, sqlca& ca);
    int fetchDBCLOBChunk(char* dst, sqlStmtLobColumn& column, int& length, int position, sqlca& ca);

    // TRUE for the SQLCODEs that mean the connection is gone.
    static KIVBOOL lostDbConn(int sqlcode);
    // sqlcode, the tokens as text, rowCount and the whole SQLCA into info.
    static void setSqlStmtInfo(sqlStmtInfoStruct& info, const sqlca& ca, int rowCount);

    dbConn* conn;
    cachedZurSqlStmt cached[kSqlStmtSlots];
    sqlStmtHandle* lobSubstrHandles[9];

private:
    bool isHit(sqlStmtHandle** handleVar) const;
    sqlStmtHandle* lookupSlot(sqlStmtHandle** handleVar);
    int closeCursor(int section, sqlca& ca);
    int execStatement(bool dml, const char* text, sqlStmtHandle** handleVar,
                      sqlStmtInfoStruct& info, sqlda* inDA, int numRetry);
    int fetchLOBChunk(int kind, char* dst, sqlStmtLobColumn& column, int& length, int position,
                      sqlca& ca);
    int fetchMainframe(unsigned mask, int kind, sqlStmtInfoStruct& info, sqlStmtLobColumn& column,
                       unsigned long position, unsigned long length, char* buffer);
    void traceHandle(uint16_t function, const char* label, const sqlStmtHandle* slot,
                     const char* second);

    // The statement text host variable of PREPARE.
    struct {
        uint16_t length;
        char data[kSqlStmtTextMax];
    } stmtText_;
};

// Allocates the one-variable doubled output SQLDA (128 bytes) of a
// mainframe LOB read into *out: 0, or 801 (message 543) without storage.
// The caller frees it with free().
int sqlStmtAllocOut1LOBDA(sqlda** out, short type);
// The nine SUBSTR texts of the mainframe LOB read: BLOB, CLOB, DBCLOB, each
// for EBCDIC, ASCII and Unicode data.
const char* const* kivLobSubstrTexts();

// Sets CURRENT PACKAGESET of the current connection to name (cut to 29
// characters), or resets it for a null name.  A failed SET is reported as
// a free-text message; the result is always 0.
int switchCurrentPackageSet(const char* name);

// Writes the client library's message text of ca to standard error ("sqlaintp
// return code = N" when the library has none).  Returns what the print
// returns.
int prn_sql_err(struct sqlca* ca);

#endif
