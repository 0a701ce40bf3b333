// Utility.h - the parts that the export, import and load utilities share.
//
// A utility run reads its request, checks the fault rules, writes its
// message file and ends by filling the caller's SQLCA (UtilityMessages.cpp).
// Rows travel between a source (an IXF file or a query) and a target table
// as zurixf::IxfValue vectors described by zurixf::IxfColumn vectors: the
// export and the cursor load describe query columns from the catalogue
// (UtilityColumns.cpp); TargetTable (UtilityTarget.cpp) checks a source's
// columns against the target's, converts each value to the target column's
// type and inserts the rows through one prepared statement.
#ifndef ZUR_LIBZUR_UTILITY_H
#define ZUR_LIBZUR_UTILITY_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine.h"
#include "IxfTypes.h"
#include "zurutil.h"

namespace zur::util {

// ---- SQLCODEs of the utilities ---------------------------------------------
inline constexpr int kPackagesNotBound = -2019;
inline constexpr int kBadParameter = -2032;
inline constexpr int kFileNotUsable = -31;
// A write that the system refused (a full disk, ...): the reason and the file.
inline constexpr int kFileNotWritten = -3002;
// A file the utility could not create: the reason and the file.
inline constexpr int kFileNotCreated = -3003;
inline constexpr int kBadIxfFile = -3301;
inline constexpr int kColumnMismatch = -3303;
inline constexpr int kBadLobFile = -3304;
inline constexpr int kBadExportValue = -3305;
inline constexpr int kNeedsLogArchive = -3522;
inline constexpr int kRowsRejected = 3107;

// ---- message file ----------------------------------------------------------

// The message file of one run: created (or emptied) at the start, one line
// per call, flushed as it goes so that it is complete whenever the run ends.
class MessageFile {
public:
    MessageFile() = default;
    ~MessageFile();
    MessageFile(const MessageFile&) = delete;
    MessageFile& operator=(const MessageFile&) = delete;
    // name null or empty: no file.  False when the file cannot be created.
    bool open(const char* name);
    void line(const std::string& text);
    const std::string& name() const { return name_; }

private:
    std::FILE* f_ = nullptr;
    std::string name_;
};

// Local time as "YYYY-MM-DD HH:MM:SS".
std::string nowText();

// One run: the utility's name, its message file and the SQLCA.
class Run {
public:
    // utility names the run in the message file; function is the entry
    // point's name, which fault rules match as their package.
    Run(const char* utility, const char* function, int faultCall, sqlca* ca);
    // Checks version, SQLCA and fault rules; opens the message file.  False
    // when the run is over already (the SQLCA is set; finish() gives the
    // result).
    bool start(uint32_t version, uint32_t minimumVersion, const char* messageFile,
               const std::string& actionText);
    MessageFile& messages() { return msg_; }
    // Ends the run with e (sqlcode 0 for success): writes the closing lines,
    // fills the SQLCA (and overlays a fault rule that let the call run) and
    // returns the function result.
    int finish(const SqlError& e);
    int finished() const { return result_; }

private:
    const char* utility_;
    const char* function_;
    int faultCall_;
    sqlca* ca_;
    MessageFile msg_;
    bool overlay_ = false;
    FaultAnswer answer_;
    int result_ = 0;
};

// Counts of one run, as both output records give them.
struct Counts {
    uint64_t read = 0, skipped = 0, inserted = 0, rejected = 0, deleted = 0, committed = 0;
};

// A run of import or load: a Run whose counts reach the caller's output
// record however the run ends once its request has been read.  The two
// output records (zurImportOut, zurLoadOut) hold the same six counts; only
// the name of the third, the rows that went in, differs.
class RowsRun : public Run {
public:
    // out may be null (no output record); moved names its third count.
    template <class Out>
    RowsRun(const char* utility, const char* function, int faultCall, sqlca* ca, Out* out, uint64_t Out::*moved)
        : Run(utility, function, faultCall, ca) {
        if (out)
            store_ = [out, moved](const Counts& n) {
                out->oRowsRead = n.read;
                out->oRowsSkipped = n.skipped;
                out->*moved = n.inserted;
                out->oRowsRejected = n.rejected;
                out->oRowsDeleted = n.deleted;
                out->oRowsCommitted = n.committed;
            };
    }
    // Starts the run (interface version 9000000 and later) and checks what
    // import and load both require first: a request, a connection and the
    // caller action SQLU_INITIATE.  The connection, or null when the run has
    // ended (finished() gives the function result).
    template <class Request>
    Connection* open(uint32_t version, const Request* request, const char* messageFile, const std::string& action) {
        if (!start(version, ZUR_UTIL_VERSION_9000000, messageFile, action)) return nullptr;
        if (!request) {
            finish(SqlError{kBadParameter, "request"});
            return nullptr;
        }
        return connectionFor(request->iCallerAction);
    }
    Counts& counts() { return counts_; }
    // Stores the counts in the output record, then ends the run with e (see
    // Run::finish) and returns the function result.
    int end(const SqlError& e);

private:
    Connection* connectionFor(int16_t callerAction);

    std::function<void(const Counts&)> store_;
    Counts counts_;
};

// ---- request fields -------------------------------------------------------

// Text of a counted field (the length is clamped to 0 .. capacity).
std::string counted(const sqlchar* s);
std::string counted(const sqllob* s);
// The modifiers of a file type: true for LOBSINFILE, false for none; any
// other word sets e.
bool lobsInFile(const sqlchar* modifier, SqlError& e);
// Paths of an 'L' list (each ending in '/'), names of a 'C' list.
bool mediaPaths(const sqlu_media_list* list, std::vector<std::string>& out, SqlError& e);
bool locationNames(const sqlu_media_list* list, std::vector<std::string>& out, SqlError& e);
// Data descriptor: null or method D.
bool checkDescriptor(const sqldcol* d, SqlError& e);

// ---- action text of import and load --------------------------------------
struct Action {
    bool replace = false;
    std::string schema, table;
    std::vector<std::string> columns;  // empty: every column of the table
};
bool parseAction(const std::string& text, const std::string& defaultSchema, Action& a, SqlError& e);

// ---- catalogue ------------------------------------------------------------
struct TableColumn {
    std::string name, typeName;  // the catalogue's TYPENAME
    int64_t length = 0;
    int scale = 0;
    bool nullable = true;
    bool bitData = false;
};
// Columns of SCHEMA.NAME in column order; type is the SYSTABLES TYPE.
// -204 when the table is not in the catalogue.
SqlError describeTable(Connection& c, const std::string& schema, const std::string& name,
                       std::vector<TableColumn>& columns, char& type);

// The IXF column that holds values of a table column.
zurixf::IxfColumn ixfColumnFor(const TableColumn& t);

// A nickname's remote table: the alias of its server and the remote names.
struct RemoteTable {
    std::string server, alias, schema, table;
};
bool findNickname(Connection& c, const std::string& schema, const std::string& name, RemoteTable& r);

// Opens a connection of this thread's authorization to a directory alias.
std::unique_ptr<Connection> connectAlias(const std::string& alias, const std::string& authid, SqlError& e);

// ---- query sources (export, cursor load) ---------------------------------

// A query's rows as IXF columns and values.
class QuerySource {
public:
    QuerySource() = default;
    ~QuerySource();
    QuerySource(const QuerySource&) = delete;
    QuerySource& operator=(const QuerySource&) = delete;
    // Prepares the dialect text on c and describes its columns (those of
    // table columns from the catalogue; expressions by the engine's derived
    // types, or from the first row where it derives none).
    SqlError open(Connection& c, const std::string& text);
    const std::vector<zurixf::IxfColumn>& columns() const { return columns_; }
    const std::string& tableName() const { return table_; }
    // Next row into values: 1 a row, 0 the end, -1 failure (e set).
    int next(std::vector<zurixf::IxfValue>& values, SqlError& e);

private:
    Connection* c_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::vector<zurixf::IxfColumn> columns_;
    std::vector<bool> bitData_;
    std::string table_;
    bool pending_ = false;  // the first row was stepped while describing
    int count_ = 0;
};

// ---- the target table of import and load ---------------------------------

class TargetTable {
public:
    TargetTable() = default;
    ~TargetTable();
    TargetTable(const TargetTable&) = delete;
    TargetTable& operator=(const TargetTable&) = delete;

    // Resolves the action's table on c (a nickname: on its server's
    // database, through a connection of its own), checks every source
    // column against its target column and prepares the insert.  Fails with
    // -204, -206, -150 (not a table), -3303 (count or type mismatch).
    SqlError open(Connection& c, const Action& a, const std::vector<zurixf::IxfColumn>& source,
                  bool allowNickname);
    // The connection the rows go to (c, or the nickname server's).
    Connection& connection() { return *target_; }
    bool isNickname() const { return remote_ != nullptr; }
    const std::string& displayName() const { return display_; }
    const std::string& schema() const { return schema_; }
    const std::string& table() const { return table_; }

    // Deletes every row; deleted gets their number.
    SqlError deleteAll(uint64_t& deleted);
    // Inserts one row.  0 inserted; 1 rejected (reason set: the SQLCODE
    // and its text); -1 failure of the unit of work (e set).
    int insert(const std::vector<zurixf::IxfValue>& row, std::string& reason, SqlError& e);

    // Rows inserted together by one statement (1: no batches).  A batch is
    // filled slot by slot (slots 0 to batchRows() - 1; the values of a row
    // must stay in place until the batch is inserted): bindBatchRow gives
    // 0, or 1 when the row's values do not fit (reason set; the slot is to
    // be filled again).  insertBatch: 0 all inserted; 1 a row was refused and
    // none is inserted; -1 failure of the unit of work (e set).
    size_t batchRows() const { return batchRows_; }
    int bindBatchRow(size_t slot, const std::vector<zurixf::IxfValue>& row, std::string& reason);
    int insertBatch(SqlError& e);

private:
    static constexpr size_t kBatchRows = 64;
    static constexpr size_t kBatchParameters = 999;

    int bindValue(size_t k, const zurixf::IxfValue& v, std::string& reason);
    // Binds a text (with bytes a blob) that bindValue made for parameter idx
    // of the statement it binds into: copied into that parameter's own buffer,
    // which keeps its memory from one row to the next, and bound from there
    // without SQLite copying it again (a copy by SQLite allocates and frees
    // on every value).
    void bindHeld(int idx, const char* p, size_t n, bool bytes = false);

    Connection* target_ = nullptr;
    std::unique_ptr<Connection> remote_;
    std::string schema_, table_, display_;
    std::vector<TableColumn> columns_;   // the target column of each source column
    std::vector<int> kinds_;             // the type of each target column, as a switch value
    std::vector<zurixf::IxfColumn> source_;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* batch_ = nullptr;   // the insert of batchRows_ rows
    size_t batchRows_ = 1;
    sqlite3_stmt* bindTo_ = nullptr;  // the statement bindValue binds into,
    int bindBase_ = 0;                // after this many parameters
    bool checksOff_ = false;  // SQLite's CHECKs left out while this table inserts
    std::string scratch_;
    // The values bindHeld bound, one buffer per parameter: the batch's
    // first, then the single-row insert's.
    std::vector<std::string> held_;
};

// ---- moving rows into the target -------------------------------------------

struct PumpOptions {
    bool replace = false;        // delete every row first, in the first unit of work
    uint64_t skip = 0;           // rows read and skipped at the start
    uint64_t limit = 0;          // 0: no limit; else at most this many rows after the skipped ones
    uint64_t commitEvery = 0;    // 0: one unit of work; else commit after so many rows
    // Runs once, before the first commit that is not the last: a check that
    // the rest of the source can be read (the import reads its file once
    // more), so that a broken source never leaves a target half filled.
    std::function<SqlError()> beforeFirstCommit;
    // Runs before the final commit (statistics of the load).
    std::function<SqlError()> beforeLastCommit;
    // Called for every row inserted (the load's copy image).
    std::function<SqlError(const std::vector<zurixf::IxfValue>&)> onInserted;
};

// The source's next row: 1 a row, 0 the end, -1 failure (e set).
using NextRow = std::function<int(std::vector<zurixf::IxfValue>&, SqlError&)>;

// Moves the source's rows into the target, rejecting the rows that the
// target refuses (each one named in the message file).  On failure the
// unit of work in progress is rolled back and counts tells what stays
// committed.
SqlError pumpRows(TargetTable& target, const NextRow& next, const PumpOptions& options, Counts& counts,
                  MessageFile& msg);

// Writes the counts to the message file.
void writeCounts(MessageFile& msg, const Counts& counts, const char* insertedLabel);

// Maps a codec failure to the utility's SQLCODE.
SqlError fromIxf(const zurixf::IxfStatus& s, const std::string& file);

// Text of an SQLCODE with tokens, as the message catalogue gives it.
std::string sqlText(int sqlcode, const std::string& tokens);

}  // namespace zur::util

#endif
