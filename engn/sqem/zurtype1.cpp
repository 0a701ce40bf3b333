// zurtype1.cpp - the type-1 index scan and its conversion script (see
// zurtype1.h).
#include "zurtype1.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "sqlca.h"
#include "zurcli.h"
#include "zurutil.h"
#include "ossSafeOpen.h"

namespace {

// 0, 1 and 100 are success for every call but the fetch.
bool succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO || r == SQL_NO_DATA; }

// A statement text built by appending fixed pieces to a zeroed buffer.
class Text {
public:
    Text() { std::memset(buffer_, 0, sizeof buffer_); }
    Text& operator<<(const char* piece) {
        std::strncat(buffer_, piece, sizeof buffer_ - 1 - std::strlen(buffer_));
        return *this;
    }
    SQLCHAR* sql() { return reinterpret_cast<SQLCHAR*>(buffer_); }

private:
    char buffer_[1024];
};

// One query's statement handle: allocated on the connection, its markers
// bound to texts of TYPE1_DATA, freed by finish(), whose failure turns the
// result into -100.
class Statement {
public:
    explicit Statement(int connection) : connection_(connection) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() {
        if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
    }
    bool allocate() {
        if (succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle_))) return true;
        handle_ = SQL_NULL_HANDLE;
        return false;
    }
    // Binds the markers in their order, then executes the text.
    bool execute(Text& text, const std::vector<char*>& markers) {
        SQLUSMALLINT number = 0;
        for (char* value : markers) {
            if (!succeeded(SQLBindParameter(handle_, ++number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 129, 0,
                                            value, 129, nullptr)))
                return false;
        }
        return succeeded(SQLExecDirect(handle_, text.sql(), SQL_NTS));
    }
    SQLHSTMT handle() const { return handle_; }
    int finish(int result) {
        SQLHSTMT h = handle_;
        handle_ = SQL_NULL_HANDLE;
        if (h != SQL_NULL_HANDLE && !succeeded(SQLFreeHandle(SQL_HANDLE_STMT, h))) return TYPE1_CLI_ERROR;
        return result;
    }

private:
    int connection_;
    SQLHSTMT handle_ = SQL_NULL_HANDLE;
};

// Runs a check's count query with its markers and commits: 0 when the
// count is positive, absent when it is not, or -100.
int countCheck(int connection, Text& text, const std::vector<char*>& markers, int absent) {
    int32_t count = 0;
    Statement st(connection);
    if (!st.allocate()) return TYPE1_CLI_ERROR;
    SQLLEN indicator = 0;
    if (!st.execute(text, markers) ||
        !succeeded(SQLBindCol(st.handle(), 1, SQL_C_LONG, &count, sizeof count, &indicator)))
        return st.finish(TYPE1_CLI_ERROR);
    SQLRETURN r = SQLFetch(st.handle());
    if (r < 0) return st.finish(TYPE1_CLI_ERROR);
    if (r == SQL_NO_DATA || indicator == SQL_NULL_DATA) count = 0;
    if (!succeeded(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT))) return st.finish(TYPE1_CLI_ERROR);
    return st.finish(count <= 0 ? absent : 0);
}

bool autocommitOn(int connection) {
    return succeeded(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_AUTOCOMMIT_ON)), 0));
}

// A name as a delimited identifier: in double quotes, inner ones doubled.
std::string delimited(const char* name) {
    std::string out = "\"";
    for (const char* p = name; *p; ++p) {
        out += *p;
        if (*p == '"') out += '"';
    }
    return out + "\"";
}

// The conversion script: opened at the first table, replacing any earlier
// file; its first line names the database, its last resets the connection.
class Script {
public:
    explicit Script(const TYPE1_DATA& data) : data_(data) {}
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    ~Script() {
        if (file_) std::fclose(file_);
    }
    bool started() const { return started_; }
    // Writes one table's command; false when the file cannot be opened or written.
    bool add(const char* schema, const char* table) {
        if (!started_) {
            started_ = true;
            // Made afresh, as the log is, inside its folder as vetted (the
            // output folder, walked again): an earlier regular file at the
            // name (of any user) is removed and a new one created
            // exclusively, so that nobody else owns or can edit the script;
            // a symbolic link, FIFO or device at the name is refused and
            // left alone.
            int fd = ossSafeOpenVetted(data_.fileName, O_WRONLY | O_CREAT, 0666, OSS_SAFE_REPLACE, nullptr, 0);
            if (fd < 0) return false;
            file_ = ::fdopen(fd, "w");
            if (!file_) {
                ::close(fd);
                return false;
            }
            if (std::fprintf(file_, "CONNECT TO %s;\n", data_.dbName) < 0) return false;
        }
        if (!file_) return false;
        std::string line = "REORG INDEXES ALL FOR TABLE \n      " + delimited(schema) + "." + delimited(table) +
                           " ALLOW WRITE ACCESS CONVERT;\n";
        return std::fputs(line.c_str(), file_) >= 0;
    }
    // Writes the last line; false when it cannot be written.
    bool end() { return file_ && std::fputs("CONNECT RESET;\n", file_) >= 0; }
    // Closes the file; false when what was buffered could not be written.
    bool close() {
        if (!file_) return true;
        FILE* f = file_;
        file_ = nullptr;
        return std::fclose(f) == 0;
    }

private:
    const TYPE1_DATA& data_;
    FILE* file_ = nullptr;
    bool started_ = false;
};

// The schema and table markers of a listing or check, each when given.
void addFilters(Text& text, std::vector<char*>& markers, TYPE1_DATA* d, const char* tableFilter,
                const char* schemaFilter, const char* noSchemaFilter) {
    if (d->tableLength > 0) {
        text << tableFilter;
        markers.push_back(d->table);
    }
    if (d->schemaLength > 0) {
        text << schemaFilter;
        markers.push_back(d->schema);
    } else if (noSchemaFilter) {
        text << noSchemaFilter;
    }
}

// Copies a given text into its field of TYPE1_DATA with its length.
void setText(char* field, size_t size, int32_t& length, const char* text) {
    field[0] = '\0';
    length = 0;
    if (!text) return;
    std::snprintf(field, size, "%s", text);
    length = static_cast<int32_t>(std::strlen(field));
}

std::string loadQueryFailures;

}  // namespace

const std::string& zurtype1LoadQueryFailures() { return loadQueryFailures; }

int zurtype1GetVersion(int connection, int* version, int* is91) {
    SQLUSMALLINT supported = SQL_FALSE;
    if (!succeeded(SQLGetFunctions(connection, SQL_API_SQLGETINFO, &supported))) return TYPE1_CLI_ERROR;
    if (supported == SQL_FALSE) return 0;
    char text[255] = {};
    SQLSMALLINT length = 0;
    if (!succeeded(SQLGetInfo(connection, SQL_DBMS_VER, text, sizeof text, &length))) return TYPE1_CLI_ERROR;
    if (text[0] != '\0' && text[1] == '8') return 0;
    *version = 9;
    if (std::strlen(text) >= 5 && text[4] == '1') *is91 = 1;
    return 0;
}

int zurtype1SchemaExist(TYPE1_DATA* d, int connection) {
    Text text;
    text << "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = ? " << "WITH UR ";
    return countCheck(connection, text, {d->schema}, TYPE1_NO_SCHEMA);
}

int zurtype1TableExist(TYPE1_DATA* d, int connection) {
    Text text;
    std::vector<char*> markers;
    text << "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = ? ";
    markers.push_back(d->table);
    if (d->schemaLength > 0) {
        text << "AND TABSCHEMA = ? ";
        markers.push_back(d->schema);
    }
    text << "WITH UR ";
    return countCheck(connection, text, markers, TYPE1_NO_TABLE);
}

int zurtype1IndexesExist(TYPE1_DATA* d, int connection) {
    if (!autocommitOn(connection)) return TYPE1_CLI_ERROR;
    Text text;
    std::vector<char*> markers;
    text << "SELECT COUNT(*) FROM SYSCAT.INDEXES          WHERE USER_DEFINED = 1 ";
    addFilters(text, markers, d, "AND TABNAME = ? ", "AND TABSCHEMA = ? ", "AND TABSCHEMA != 'RURORU' ");
    text << "WITH UR ";
    return countCheck(connection, text, markers, TYPE1_NO_INDEXES);
}

namespace {

// Fetches the listing's rows (schema, table) and hands each to take, which
// answers 0 to go on or a result that ends the listing.  Returns 0 at the
// end of the rows, or the result that ended it.
template <class Take>
int eachRow(Statement& st, Take take) {
    char schema[129] = {};
    char table[129] = {};
    SQLLEN schemaIndicator = 0, tableIndicator = 0;
    if (!succeeded(SQLBindCol(st.handle(), 1, SQL_C_CHAR, schema, sizeof schema, &schemaIndicator)) ||
        !succeeded(SQLBindCol(st.handle(), 2, SQL_C_CHAR, table, sizeof table, &tableIndicator)))
        return TYPE1_CLI_ERROR;
    for (;;) {
        SQLRETURN r = SQLFetch(st.handle());
        if (r < 0) return TYPE1_CLI_ERROR;
        if (r == SQL_NO_DATA) return 0;
        if (int rc = take(schema, table); rc != 0) return rc;
    }
}

// The end of a listing: the script's last line when it was started, the
// file closed, the statement freed.  rc is the listing's own outcome.
int endListing(Statement& st, Script& script, int rc) {
    if (rc == 0 && script.started()) rc = script.end() ? TYPE1_SCRIPT_WRITTEN : TYPE1_FILE_ERROR;
    if (!script.close() && rc != TYPE1_CLI_ERROR) rc = TYPE1_FILE_ERROR;
    return st.finish(rc);
}

}  // namespace

int zurtype1_v9(TYPE1_DATA* d, int connection) {
    Text text;
    std::vector<char*> markers;
    text << "SELECT DISTINCT TABSCHEMA, TABNAME FROM RURORUADM.ADMINTABINFO          WHERE TABTYPE != 'H' AND "
            "INDEX_TYPE = 1 ";
    addFilters(text, markers, d, "AND TABNAME = ? ", "AND TABSCHEMA = ? ", "AND TABSCHEMA != 'RURORU' ");
    text << "UNION SELECT DISTINCT ROOT_SCHEMA, ROOT_NAME          FROM SYSCAT.HIERARCHIES H, SYSCAT.NAMEMAPPINGS "
            "N,          RURORUADM.ADMINTABINFO T          WHERE METATYPE='U' AND N.LOGICAL_NAME=H.ROOT_NAME      "
            "    AND N.LOGICAL_SCHEMA = H.ROOT_SCHEMA          AND T.TABNAME=N.IMPL_NAME AND T.TABSCHEMA = "
            "N.IMPL_SCHEMA          AND INDEX_TYPE=1 ";
    addFilters(text, markers, d, "AND H.ROOT_NAME = ? ", "AND T.TABSCHEMA = ?", nullptr);
    text << " WITH UR";

    Statement st(connection);
    if (!st.allocate()) return TYPE1_CLI_ERROR;
    Script script(*d);
    if (!st.execute(text, markers)) return endListing(st, script, TYPE1_CLI_ERROR);
    int rc = eachRow(st, [&](const char* schema, const char* table) {
        return script.add(schema, table) ? 0 : TYPE1_FILE_ERROR;
    });
    return endListing(st, script, rc);
}

int zurtype1_v8(TYPE1_DATA* d, int connection) {
    loadQueryFailures.clear();
    if (!autocommitOn(connection)) return TYPE1_CLI_ERROR;
    Text text;
    std::vector<char*> markers;
    text << "SELECT TABSCHEMA, TABNAME FROM SYSCAT.TABLES          WHERE (TYPE = 'T' OR TYPE = 'S') ";
    addFilters(text, markers, d, "AND TABNAME = ? ", "AND TABSCHEMA = ?", "AND TABSCHEMA != 'RURORU' ");
    text << " WITH UR";

    Statement st(connection);
    if (!st.allocate()) return TYPE1_CLI_ERROR;
    Script script(*d);
    if (!st.execute(text, markers)) return endListing(st, script, TYPE1_CLI_ERROR);
    bool unchecked = false;
    int rc = eachRow(st, [&](const char* schema, const char* table) {
        char name[129 + 1 + 129];
        std::snprintf(name, sizeof name, "%s.%s", schema, table);
        zurLoadQueryOut out;
        std::memset(&out, 0, sizeof out);
        zurLoadQueryStruct request;
        std::memset(&request, 0, sizeof request);
        request.iStringType = 0;
        request.piString = name;
        request.iShowLoadMessages = 0;
        request.poOutputStruct = &out;
        request.piLocalMessageFile = "zurIdentifyType1.OUT";
        sqlca ca;
        std::memset(&ca, 0, sizeof ca);
        zurLoadQuery(8010000, &request, &ca);
        if (ca.sqlcode < 0) {
            // The table could not be checked: the scan goes on and fails at its end.
            char line[512];
            std::snprintf(line, sizeof line, "%s.%s: SQLCODE %d, SQLSTATE %.5s\n", delimited(schema).c_str(),
                          delimited(table).c_str(), static_cast<int>(ca.sqlcode), ca.sqlstate);
            loadQueryFailures += line;
            unchecked = true;
            return 0;
        }
        if ((out.oTableState & 0x400u) == 0) return 0;
        return script.add(schema, table) ? 0 : TYPE1_FILE_ERROR;
    });
    rc = endListing(st, script, rc);
    if (unchecked && rc >= 0) rc = TYPE1_CLI_ERROR;
    return rc;
}

int zurtype1(char* dbName, char* schema, char* table, char* fileName, int connection) {
    TYPE1_DATA d;
    std::memset(&d, 0, sizeof d);
    setText(d.dbName, sizeof d.dbName, d.dbNameLength, dbName);
    setText(d.schema, sizeof d.schema, d.schemaLength, schema);
    setText(d.table, sizeof d.table, d.tableLength, table);
    setText(d.fileName, sizeof d.fileName, d.fileNameLength, fileName);
    if (d.dbNameLength == 0) return TYPE1_NO_DATABASE;

    int version = 8, is91 = 0;
    int rc = zurtype1GetVersion(connection, &version, &is91);
    if (rc < 0) return rc;
    if (d.schemaLength > 0) {
        rc = zurtype1SchemaExist(&d, connection);
        if (rc < 0 || rc == TYPE1_NO_SCHEMA) return rc;
    }
    if (d.tableLength > 0) {
        rc = zurtype1TableExist(&d, connection);
        if (rc < 0 || rc == TYPE1_NO_TABLE) return rc;
    }
    rc = zurtype1IndexesExist(&d, connection);
    if (rc < 0 || rc == TYPE1_NO_INDEXES) return rc;
    return version == 8 ? zurtype1_v8(&d, connection) : zurtype1_v9(&d, connection);
}
