// kivsqllob.cpp - the statement manager's LOB transfer: the length of a
// locator's value, reading it in chunks (static statements of the package,
// or SUBSTR queries over the one-row tables for a mainframe server), building
// a new value from a buffer in chunks, and freeing a locator.
//
// Lengths and positions count bytes for BLOB and CLOB and double-byte
// characters for DBCLOB; buffers are addressed in bytes.  The write host
// variables live on the calling thread's stack, so threads may write LOB
// values at the same time.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kivdbconn.h"
#include "kivdbreport.h"
#include "kivmodules.h"
#include "kivsqlstmt.h"
#include "kivzursqcall.h"
#include "ossString.h"
#include "zursql.h"

using namespace kivzursq;

namespace {

// Function numbers under which the methods below write their trace records.
constexpr uint16_t kFnFetchLOBData = 31;
constexpr uint16_t kFnFetchLOBDataChunk = 32;
constexpr uint16_t kFnWriteLOBData = 33;
constexpr uint16_t kFnWriteLOBDataChunk = 34;
constexpr uint16_t kFnGetLOBLength = 35;
constexpr uint16_t kFnFreeLocator = 36;

// The two read limits are the same size in bytes: 16384 double-byte characters take 32768 bytes,
// which is what the shared read buffer holds.
constexpr int kReadChunk = 32768;         // bytes of a BLOB or CLOB substring
constexpr int kReadChunkDbclob = 16384;   // characters of a DBCLOB substring
constexpr int kWriteChunk = 20480;        // units of one write statement

// The column's base type as an index: 0 BLOB, 1 CLOB, 2 DBCLOB, -1 other.
int lobKind(int16_t columnType) {
    // Db2 marks a nullable column by an odd type code, the base type plus 1. Clearing the low bit
    // maps both forms to one case, so a nullable BLOB, 405, is handled as 404.
    switch (columnType & ~1) {
        case SQL_TYP_BLOB: return 0;
        case SQL_TYP_CLOB: return 1;
        case SQL_TYP_DBCLOB: return 2;
        default: return -1;
    }
}

// The index is not checked. Callers must have refused the -1 of lobKind first, or the read would
// fall before the table; the same holds for lobType.
int16_t locatorType(int kind) {
    static const int16_t t[] = {SQL_TYP_BLOB_LOCATOR, SQL_TYP_CLOB_LOCATOR, SQL_TYP_DBCLOB_LOCATOR};
    return t[kind];
}

int16_t lobType(int kind) {
    static const int16_t t[] = {SQL_TYP_BLOB, SQL_TYP_CLOB, SQL_TYP_DBCLOB};
    return t[kind];
}

// One static statement of the package with its input and output host
// variables.
void staticCall(uint16_t callType, uint16_t section, const sqla_setdata_list* in, uint16_t nIn,
                const sqla_setdata_list* out, uint16_t nOut, sqlca& ca) {
    // The Db2 runtime calls must come in this order: start, allocate and fill the SQLDAs, call,
    // stop. The start call receives the address of ca, which is how the SQLCODE gets back to the
    // caller.
    sqlastrt(kivModuleProgramId(kivModule::zursq), kivModuleRuntimeInfo(kivModule::zursq), &ca);
    // A count of 0 skips the allocation, and the call below then gets 0 in place of the SQLDA's
    // identifier.
    if (nIn) {
        sqlaaloc(SQLA_INPUT_DA, nIn, section, nullptr);
        sqlasetdata(SQLA_INPUT_DA, 0, nIn, in, nullptr, nullptr);
    }
    if (nOut) {
        sqlaaloc(SQLA_OUTPUT_DA, nOut, section, nullptr);
        sqlasetdata(SQLA_OUTPUT_DA, 0, nOut, out, nullptr, nullptr);
    }
    sqlacall(callType, section, nIn ? SQLA_INPUT_DA : 0, nOut ? SQLA_OUTPUT_DA : 0, nullptr);
    sqlastop(nullptr);
}

// The common tail after a statement that ended with a nonzero SQLCODE.
int lobFailure(sqlStmtInfoStruct& info, sqlca& ca, sqlStmtLobColumn& col) {
    // Comes before the classification, so info carries the SQLCA details whichever result is
    // returned.
    zurSqlStmtMgr::setSqlStmtInfo(info, ca, 0);
    // Returns early and so leaves col.locator as it is, unlike the general failure below.
    if (ca.sqlcode == -911 || ca.sqlcode == -913) return 915;
    const bool lost = zurSqlStmtMgr::lostDbConn(ca.sqlcode);
    // After a failure on a live connection the column gives up its locator, and later calls do not
    // use it again.
    if (!lost) col.locator = 0;
    if (kivDbDebug()) prn_sql_err(&ca);
    return lost ? 928 : 902;
}

// A data record, written when the function's data level is on.
void traceText(unsigned mask, uint16_t function, const char* label, const char* text) {
    if (mask & kTrcLevelSqlData) kivDbTrcData(kTrc, function, label, text, std::strlen(text));
}

// A LOB host variable of the chunk readers and writers: a 4-byte length and
// the data.
template <size_t N>
struct LobVar {
    // Db2 expects the length directly before the data, so the order of the members matters. For a
    // DBCLOB the length counts characters, while N counts bytes.
    uint32_t length;
    char data[N];
};

// The write statements' host variables, per call.
struct WriteVars {
    // Sized for the worst case, a full DBCLOB chunk of 20480 characters, which takes 40960 bytes.
    LobVar<2 * kWriteChunk> chunk;  // 20480 units (DBCLOB: characters)
    uint32_t locator;
    // Position of the next chunk, counted from 1 in the units of the type.
    int32_t pos;
    int32_t chunkLength;
};

// The write loop of execWriteLOBData and execWriteLOBDataChunk: new value
// (section first) or append (section first + 1) per chunk; the SQLCA of the
// last statement is in ca.  True when every chunk was written.
bool writeChunks(int kind, uint16_t first, WriteVars& v, unsigned long length, const char* data,
                 sqlca& ca) {
    // Bytes per unit. Lengths and positions are in units, and just the offsets into the buffer are
    // multiplied by this.
    const int unit = kind == 2 ? 2 : 1;
    long r = static_cast<long>(length);
    // The body runs at least once, so a length of 0 still executes one statement with an empty
    // chunk and yields a locator.
    do {
        const long c = r < kWriteChunk ? r : kWriteChunk;
        v.chunkLength = static_cast<int32_t>(c);
        // Units written so far, turned into bytes. A DBCLOB of 50000 characters goes out as 20480,
        // 20480 and 9040, read from byte offsets 0, 40960 and 81920, with v.pos 1, 20481 and 40961
        // when it starts at 1.
        const size_t offset = static_cast<size_t>(length - static_cast<unsigned long>(r)) * unit;
        if (c) std::memcpy(v.chunk.data, data + offset, static_cast<size_t>(c) * unit);
        v.chunk.length = static_cast<uint32_t>(c);
        sqla_setdata_list chunkVar{&v.chunk, nullptr, lobType(kind), static_cast<uint32_t>(kWriteChunk)};
        sqla_setdata_list locVar{&v.locator, nullptr, locatorType(kind), 4};
        std::memset(&ca, 0, sizeof ca);
        // Position 1 means there is nothing to append to, so the first statement needs no input
        // locator.
        if (v.pos == 1) {
            staticCall(SQLA_EXECUTE, first, &chunkVar, 1, &locVar, 1, ca);
        } else {
            // The append statement takes the locator of the value so far and returns the new one
            // into the same variable, which makes it the input of the next chunk.
            sqla_setdata_list in[2] = {locVar, chunkVar};
            staticCall(SQLA_EXECUTE, static_cast<uint16_t>(first + 1), in, 2, &locVar, 1, ca);
        }
        // A warning does not stop the loop, and the next statement overwrites it, so the caller
        // sees the SQLCODE of the last chunk.
        if (ca.sqlcode < 0) return false;
        v.pos += static_cast<int32_t>(c);
        r -= c;
    } while (r > 0);
    return true;
}

// The nine SUBSTR texts of the mainframe road, by type and encoding
// (EBCDIC, ASCII, Unicode).
const char* const kSubstrTexts[9] = {
    "SELECT SUBSTR(CAST(? AS BLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMY1",
    "SELECT SUBSTR(CAST(? AS BLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYA",
    "SELECT SUBSTR(CAST(? AS BLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYU",
    "SELECT SUBSTR(CAST(? AS CLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMY1",
    "SELECT SUBSTR(CAST(? AS CLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYA",
    "SELECT SUBSTR(CAST(? AS CLOB),                  CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYU",
    "SELECT SUBSTR(CAST(? AS DBCLOB),                CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMY1",
    "SELECT SUBSTR(CAST(? AS DBCLOB),                CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYA",
    "SELECT SUBSTR(CAST(? AS DBCLOB),                CAST(? AS INTEGER),               CAST(? AS INTEGER)) FROM RURORU.SYSDUMMYU",
};

// Each encoding other than 'A' and 'U', an unset one included, selects the EBCDIC text.
int encodingIndex(char encoding) { return encoding == 'A' ? 1 : encoding == 'U' ? 2 : 0; }

// The input SQLDA of the mainframe road: locator, position and length.
struct SubstrInput {
    // An sqlda ends in an array of one sqlvar. The two in more follow it directly and give the
    // storage for the second and third parameter.
    sqlda head;
    sqlvar more[2];
};

}  // namespace

// The texts are static. Their order, type times 3 plus encoding, is also that of the
// lobSubstrHandles used in fetchMainframe.
const char* const* kivLobSubstrTexts() { return kSubstrTexts; }

// Builds an output SQLDA for one LOB column. It needs two entries, because the second one carries
// the LOB's long length and the pointer for the returned length. The caller owns the block and
// releases it with std::free; on failure *out is null and the result is 801.
int sqlStmtAllocOut1LOBDA(sqlda** out, short type) {
    constexpr size_t kSize = 128;
    // On a 64-bit platform this is the 16-byte header plus two entries of 56 bytes. The assertion
    // stops the build if the structures differ in size.
    static_assert(kSize == offsetof(sqlda, sqlvar) + 2 * sizeof(sqlvar), "one doubled LOB variable");
    void* p = std::calloc(1, kSize);
    if (p == nullptr) {
        kivDbMsgToLog(543, "zursqlstmtmgr:sqlStmtAllocOut1LOBDA", 1, {"128", "outDA"});
        *out = nullptr;
        return 801;
    }
    auto* da = static_cast<sqlda*>(p);
    std::memcpy(da->sqldaid, "SQLDA 2 ", 8);
    // Replaces the blank after "SQLDA", so the identifier reads "SQLDA+2 ". The 2 tells Db2 that
    // the entries are doubled.
    da->sqldaid[5] = '+';
    da->sqldabc = static_cast<int32_t>(kSize);
    // Two entries are allocated but one column is described; the second entry is its extension.
    da->sqln = 2;
    da->sqld = 1;
    da->sqlvar[0].sqltype = static_cast<int16_t>(type & ~1);
    // A LOB length does not fit this 16-bit field and goes into the extension entry instead.
    da->sqlvar[0].sqllen = 0;
    *out = da;
    return 0;
}

// Asks the server for the length through section 301, 302 or 303, by kind. The result counts
// characters for a DBCLOB. A column that is not a LOB gives 6005 and length 0 without a call to
// the server.
int zurSqlStmtMgr::execGetLOBLength(sqlStmtHandle*, sqlStmtInfoStruct& info, sqlStmtLobColumn& col,
                                    unsigned long& length) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnGetLOBLength);
    info.reset();
    length = 0;
    const int kind = lobKind(col.columnType);
    int result = 6005;
    if (kind >= 0) {
        uint32_t locator = col.locator;
        int32_t value = 0;
        sqla_setdata_list in{&locator, nullptr, locatorType(kind), 4};
        sqla_setdata_list out{&value, nullptr, SQL_TYP_INTEGER, 4};
        sqlca ca{};
        staticCall(SQLA_EXECUTE, static_cast<uint16_t>(301 + kind), &in, 1, &out, 1, ca);
        // On an error length keeps the 0 set at the top.
        if (ca.sqlcode >= 0) length = static_cast<unsigned long>(static_cast<long>(value));
        char text[256];
        ossSnprintf(text, sizeof text, "type=%d locator=%d length=%d, sqlcode=%d", col.columnType,
                    static_cast<int>(col.locator), static_cast<int>(length), ca.sqlcode);
        traceText(mask, kFnGetLOBLength, "GET LOB LENGTH", text);
        // Any nonzero code counts as a failure, so a warning returns an error although length has
        // been set.
        result = ca.sqlcode != 0 ? lobFailure(info, ca, col) : 0;
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnGetLOBLength, result);
    return result;
}

// Reads one substring through section 304 + kind. On entry length is what the caller wants, on
// return what arrived, both in units; it can be smaller than asked, and 0 means no data. A failure
// returns 905, clears bytesDone and gives up the locator, so the read cannot be continued with
// this column.
int zurSqlStmtMgr::fetchLOBChunk(int kind, char* dst, sqlStmtLobColumn& col, int& length,
                                 int position, sqlca& ca) {
    const int limit = kind == 2 ? kReadChunkDbclob : kReadChunk;
    // Trims the request to one chunk, so callers may ask for more and go on from the returned
    // length.
    int32_t n = length < limit ? length : limit;
    int32_t pos = position;
    uint32_t locator = col.locator;
    // Thread-local storage keeps 32 KB off the stack and gives each thread its own buffer. The
    // next read on the thread overwrites it, so the data is copied out before returning.
    static thread_local LobVar<kReadChunk> var;
    sqla_setdata_list in[3] = {{&locator, nullptr, locatorType(kind), 4},
                               {&pos, nullptr, SQL_TYP_INTEGER, 4},
                               {&n, nullptr, SQL_TYP_INTEGER, 4}};
    sqla_setdata_list out{&var, nullptr, lobType(kind), static_cast<uint32_t>(limit)};
    var.length = 0;
    std::memset(&ca, 0, sizeof ca);
    staticCall(SQLA_EXECUTE, static_cast<uint16_t>(304 + kind), in, 3, &out, 1, ca);
    if (ca.sqlcode >= 0) {
        const int unit = kind == 2 ? 2 : 1;
        // Caps the reported length at the buffer's capacity, so the copy cannot read past
        // var.data.
        uint32_t got = var.length > static_cast<uint32_t>(limit) ? static_cast<uint32_t>(limit) : var.length;
        if (got) std::memcpy(dst, var.data, static_cast<size_t>(got) * unit);
        length = static_cast<int>(got);
        // Counts bytes, whereas length counts units; 100 DBCLOB characters add 200.
        col.bytesDone += static_cast<int32_t>(got) * unit;
        return 0;
    }
    length = 0;
    col.bytesDone = 0;
    if (col.locator != 0) {
        // The release reports into its own structure and uses its own SQLCA, so ca still holds the
        // error of the read for the caller.
        sqlStmtInfoStruct own;
        execFreeLocator(nullptr, own, col);
    }
    col.locator = 0;
    return 905;
}

int zurSqlStmtMgr::fetchBLOBChunk(char* dst, sqlStmtLobColumn& col, int& length, int position, sqlca& ca) {
    return fetchLOBChunk(0, dst, col, length, position, ca);
}
int zurSqlStmtMgr::fetchCLOBChunk(char* dst, sqlStmtLobColumn& col, int& length, int position, sqlca& ca) {
    return fetchLOBChunk(1, dst, col, length, position, ca);
}
int zurSqlStmtMgr::fetchDBCLOBChunk(char* dst, sqlStmtLobColumn& col, int& length, int position, sqlca& ca) {
    return fetchLOBChunk(2, dst, col, length, position, ca);
}

// Reads length units from the 1-based position into buffer, which must hold twice as many bytes
// for a DBCLOB. Returns 414 if the value ends early; bytesDone then tells how much arrived. The
// locator is kept after a success or a 414, so a caller can read on from a later position.
int zurSqlStmtMgr::execFetchLOBDataChunk(sqlStmtHandle*, sqlStmtInfoStruct& info,
                                         sqlStmtLobColumn& col, unsigned long position,
                                         unsigned long length, char* buffer) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnFetchLOBDataChunk);
    info.reset();
    char text[512];
    ossSnprintf(text, sizeof text, "type=%d locator=%d length=%lu substr=%d bufptr=0x%p", col.columnType,
                static_cast<int>(col.locator), length, static_cast<int>(position),
                static_cast<void*>(buffer));
    traceText(mask, kFnFetchLOBDataChunk, "GET LOB DATA", text);
    const int kind = lobKind(col.columnType);
    int result = 0;
    if (kind < 0 || buffer == nullptr) {
        result = 6005;
    } else if (conn != nullptr && conn->rib.dbPlatform == kRibMainframe) {
        result = fetchMainframe(mask, kind, info, col, position, length, buffer);
    } else {
        sqlca ca{};
        col.bytesDone = 0;
        const int unit = kind == 2 ? 2 : 1;
        long p = static_cast<long>(position);
        long r = static_cast<long>(length);
        while (r > 0) {
            int c = static_cast<int>(r < kReadChunk ? r : kReadChunk);
            // Units already read give the place in the buffer. For 40000 DBCLOB characters
            // fetchLOBChunk trims the requests to 16384, 16384 and 7232, and they land at byte
            // offsets 0, 32768 and 65536.
            const long o = static_cast<long>(length) - r;
            char* dst = buffer + o * unit;
            int rc = fetchLOBChunk(kind, dst, col, c, static_cast<int>(p), ca);
            ossSnprintf(text, sizeof text, "offset=0x%016lx len=%d pos=%d sqlcode=%d",
                        reinterpret_cast<unsigned long>(dst), c, static_cast<int>(p), ca.sqlcode);
            traceText(mask, kFnFetchLOBDataChunk, "GET LOB SUBSTR", text);
            // A failed chunk, or one without data (the value ends), ends
            // the loop.
            if (rc != 0 || c == 0) break;
            // c now holds what arrived, not what was asked, so a short chunk is followed by a
            // request for the rest.
            p += c;
            r -= c;
        }
        // The SQLCODE is examined before the remainder, because a failed read also leaves r above
        // 0 and would otherwise pass for an early end.
        if (ca.sqlcode != 0) result = lobFailure(info, ca, col);
        else if (r > 0) result = 414;  // the value ended before the requested length
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnFetchLOBDataChunk, result);
    return result;
}

// Reads the value by running a prepared SUBSTR query once per chunk. Both SQLDAs are set up a
// single time and hold addresses, so each turn changes the variables behind them. The output block
// is owned here and freed after the loop, which all paths past the allocation reach.
int zurSqlStmtMgr::fetchMainframe(unsigned mask, int kind, sqlStmtInfoStruct& info, sqlStmtLobColumn& col,
                                  unsigned long position, unsigned long length, char* buffer) {
    sqlda* out = nullptr;
    int rc = sqlStmtAllocOut1LOBDA(&out, lobType(kind));
    if (rc != 0) {
        kivDbTrcBack("zurSqlStmtMgr::execFetchLOBDataChunk", "sqlStmtAllocOut1LOBDA", rc, nullptr);
        return rc;
    }
    int32_t pos = 0, len = 0;
    SubstrInput in{};
    std::memcpy(in.head.sqldaid, "SQLDA   ", 8);
    in.head.sqldabc = static_cast<int32_t>(sizeof in);
    in.head.sqln = 3;
    in.head.sqld = 3;
    sqlvar* iv = in.head.sqlvar;
    iv[0].sqltype = locatorType(kind);
    iv[0].sqllen = 4;
    // Points at the caller's field itself, so the column must outlive the loop.
    iv[0].sqldata = reinterpret_cast<char*>(&col.locator);
    iv[1].sqltype = SQL_TYP_INTEGER;
    iv[1].sqllen = 4;
    iv[1].sqldata = reinterpret_cast<char*>(&pos);
    iv[2].sqltype = SQL_TYP_INTEGER;
    iv[2].sqllen = 4;
    iv[2].sqldata = reinterpret_cast<char*>(&len);
    // A Unicode CLOB gives 1 * 3 + 2 = 5. The same index picks the text and the handle, so each of
    // the nine statements keeps a handle of its own between calls.
    const int which = kind * 3 + encodingIndex(col.encoding);
    const char* stmt = kSubstrTexts[which];
    sqlStmtHandle** handleVar = &lobSubstrHandles[which];
    int16_t indicator = 0;
    uint32_t returned = 0;
    sqlvar& ov = out->sqlvar[0];
    auto* ext = reinterpret_cast<sqlvar2*>(&out->sqlvar[1]);
    ov.sqlind = &indicator;
    // The column's code page travels in the first four bytes of the name field. It is copied
    // bytewise because the field is a character array.
    ov.sqlname.length = 8;
    std::memcpy(ov.sqlname.data, &col.codePage, 4);
    // With this pointer set, Db2 stores the returned length there, in bytes, and writes the data
    // to sqldata without a length in front. Chunks can therefore go straight into the caller's
    // buffer, one behind the other.
    ext->sqldatalen = reinterpret_cast<char*>(&returned);
    {
        char desc[256] = "";
        if (*handleVar) (*handleVar)->toString(sizeof desc, desc, nullptr);
        char text[400];
        ossSnprintf(text, sizeof text, "cp=%d enc=%c %s", col.codePage, col.encoding ? col.encoding : ' ', desc);
        traceText(mask, kFnFetchLOBDataChunk, "GET LOB DATA WUB", text);
    }
    if (kivDbDebug()) {
        std::printf("[%s] ****** substrStmt: '%s'\n", "zurSqlStmtMgr::execFetchLOBDataChunk", stmt);
        std::fflush(stdout);
    }
    const int unit = kind == 2 ? 2 : 1;
    col.bytesDone = 0;
    long p = static_cast<long>(position);
    long r = static_cast<long>(length);
    int result = 0;
    while (r > 0) {
        long c = r < kReadChunk ? r : kReadChunk;
        // A DBCLOB chunk is limited in characters, so that it stays within 32768 bytes.
        if (kind == 2 && c > kReadChunkDbclob) c = kReadChunkDbclob;
        pos = static_cast<int32_t>(p);
        len = static_cast<int32_t>(c);
        // bytesDone is a byte count and serves directly as the offset, with no factor for DBCLOB.
        ov.sqldata = buffer + col.bytesDone;
        ext->sqllonglen = static_cast<int32_t>(c);
        // Reset on each turn, so the length of the previous chunk cannot be taken for this one's.
        returned = 0;
        rc = execFetchOne(stmt, handleVar, info, *out, &in.head, 3);
        if (rc != 0) {
            kivDbTrcBack("zurSqlStmtMgr::execFetchLOBDataChunk", "sqlStmtMgr::execFetch", rc, nullptr);
            // A failed query ends the use of the locator, while the 414 below leaves it in the
            // column.
            col.locator = 0;
            result = rc;
            break;
        }
        // A negative indicator means the substring is null; it counts as no data and leads to 414.
        const long g = indicator < 0 ? 0 : static_cast<long>(returned);
        col.bytesDone += static_cast<int32_t>(g);
        // Back from bytes to units, since position and remainder are counted in units.
        c = g / unit;
        if (c == 0) {
            result = 414;  // the value ended before the requested length
            break;
        }
        p += c;
        r -= c;
    }
    std::free(out);
    return result;
}

// Reads from position 1 and then releases the locator whatever the outcome, so the value can be
// read this way just once. If the read has already cleared the locator, the release makes no
// server call and returns 0.
int zurSqlStmtMgr::execFetchLOBData(sqlStmtHandle* h, sqlStmtInfoStruct& info, sqlStmtLobColumn& col,
                                    unsigned long length, char* buffer) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnFetchLOBData);
    const int r1 = self->execFetchLOBDataChunk(h, info, col, 1, length, buffer);
    // The release gets its own structure, because it resets the one it is given and would wipe the
    // details of the read.
    sqlStmtInfoStruct own;
    own.reset();
    const int r2 = self->execFreeLocator(h, own, col);
    int result = r1;
    // An error of the read takes precedence; one of the release is reported when the read
    // succeeded.
    if (r1 == 0 && r2 != 0) {
        info = own;
        result = r2;
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnFetchLOBData, result);
    return result;
}

namespace {

// The body of both write operations: a new value from the first chunk
// (position 1) or appended to startLocator's value, through the section
// pair from first on; the resulting locator in col.
int writeLob(const char* function, uint16_t fn, uint16_t first, sqlStmtInfoStruct& info,
             sqlStmtLobColumn& col, unsigned long position, uint32_t startLocator,
             unsigned long length, const char* data) {
    const unsigned mask = kivDbTrcEntry(kTrc, fn);
    info.reset();
    const int kind = lobKind(col.columnType);
    int result = 6005;
    // A null buffer is accepted for an empty value, where nothing is copied from it.
    if (kind >= 0 && (data != nullptr || length == 0)) {
        // About 40 KB, allocated for each call, so concurrent writes share no host variables. A
        // failed allocation returns 801 and leaves the column unchanged.
        auto* v = new (std::nothrow) WriteVars;
        if (v == nullptr) {
            const std::string size = std::to_string(sizeof(WriteVars));
            kivDbMsgToLog(543, function, 1, {size.c_str(), "WriteVars"});
            result = 801;
        } else {
            v->pos = static_cast<int32_t>(position);
            v->locator = startLocator;
            sqlca ca{};
            // Each type has a pair of sections, for a new value and for an append. From 307 these
            // are 307 and 308 for BLOB, 309 and 310 for CLOB, 311 and 312 for DBCLOB.
            if (writeChunks(kind, static_cast<uint16_t>(first + 2 * kind), *v, length, data, ca))
                col.locator = v->locator;
            result = ca.sqlcode != 0 ? lobFailure(info, ca, col) : 0;
            delete v;
        }
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, fn, result);
    return result;
}

}  // namespace

// Creates a whole new value. The start locator 0 is not sent, because position 1 selects the
// statement without an input locator.
int zurSqlStmtMgr::execWriteLOBData(sqlStmtHandle*, sqlStmtInfoStruct& info, sqlStmtLobColumn& col,
                                    unsigned long length, char* data) {
    return writeLob("zurSqlStmtMgr::execWriteLOBData", kFnWriteLOBData, 307, info, col, 1, 0, length,
                    data);
}

// Appends to the value behind col.locator and replaces that locator with the new one. Position 1
// starts a new value and ignores the old locator. The sections run from 313 to 318.
int zurSqlStmtMgr::execWriteLOBDataChunk(sqlStmtHandle*, sqlStmtInfoStruct& info,
                                         sqlStmtLobColumn& col, unsigned long position,
                                         unsigned long length, char* data) {
    return writeLob("zurSqlStmtMgr::execWriteLOBDataChunk", kFnWriteLOBDataChunk, 313, info, col,
                    position, col.locator, length, data);
}

// May be called repeatedly: a locator of 0 or a column that is not a LOB skips the server call,
// leaves the SQLCODE at 0 and returns 0.
int zurSqlStmtMgr::execFreeLocator(sqlStmtHandle*, sqlStmtInfoStruct& info, sqlStmtLobColumn& col) {
    const unsigned mask = kivDbTrcEntry(kTrc, kFnFreeLocator);
    info.reset();
    sqlca ca{};
    const int kind = lobKind(col.columnType);
    if (col.locator != 0 && kind >= 0) {
        uint32_t locator = col.locator;
        sqla_setdata_list in{&locator, nullptr, locatorType(kind), 4};
        staticCall(SQLA_FREE_LOCATOR, static_cast<uint16_t>(319 + kind), &in, 1, nullptr, 0, ca);
    }
    char text[256];
    ossSnprintf(text, sizeof text, "type=%d locator=%d sqlcode=%d", col.columnType,
                static_cast<int>(col.locator), ca.sqlcode);
    traceText(mask, kFnFreeLocator, "FREE LOCATOR", text);
    // Cleared after the trace has printed it and before the result is known, so a failed release
    // also leaves the column without a locator.
    col.locator = 0;
    int result = 0;
    // SQLCODE -423 says the locator is not valid, so there is nothing left to release and the call
    // counts as a success.
    if (ca.sqlcode == 0 || ca.sqlcode == -423) {
        // A lost connection returns 928 and leaves info as reset, whereas the branch below fills
        // it from the SQLCA.
        result = 0;
    } else if (lostDbConn(ca.sqlcode)) {
        if (kivDbDebug()) prn_sql_err(&ca);
        result = 928;
    } else {
        setSqlStmtInfo(info, ca, 0);
        if (kivDbDebug()) prn_sql_err(&ca);
        result = 902;
    }
    if (mask & kTrcLevelExit) kivDbTrcExit(kTrc, kFnFreeLocator, result);
    return result;
}
