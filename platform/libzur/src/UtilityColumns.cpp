// UtilityColumns.cpp - tables, nicknames and query columns as the utilities
// see them.
//
// Divisions: table descriptions from the catalogue and their IXF columns;
// nicknames and connections to their servers; QuerySource, a query whose
// rows come out as IXF values.
//
// A query column that is a table column (directly or through a view) takes
// its type, length and nullability from the catalogue, so that an exported
// file describes the table exactly; an expression column takes the type
// that the engine derives for it (SUM of INTEGER is INTEGER, of DECIMAL(p,s)
// DECIMAL(31,s), A/3 over DECIMAL(p,s) DECIMAL(31,31-p+s), ...), as the
// call-level interface describes it, and is nullable.  Only an expression
// whose type the engine does not derive (a function it does not type) is
// typed from the value of the first row (BIGINT, DOUBLE, VARCHAR(32767) or
// BLOB).
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Decimal.h"
#include "IxfFormat.h"
#include "Utility.h"

namespace zur::util {

using zurixf::IxfColumn;
using zurixf::IxfValue;

// ---- tables ------------------------------------------------------------------

namespace {

// Copies the text at once, since SQLite's pointer is good only until the next step, conversion or
// finalize. NULL and an empty string both come back as "", so a caller that must tell them apart
// asks for the column type first.
std::string columnText(sqlite3_stmt* st, int i) {
    const unsigned char* p = sqlite3_column_text(st, i);
    return p ? reinterpret_cast<const char*>(p) : "";
}

// The types for which a code page of 0 means bit data. The spellings are the catalogue's:
// "CHARACTER" is known here, "CHAR" is not.
bool isCharacterType(const std::string& t) {
    return t == "CHARACTER" || t == "VARCHAR" || t == "LONG VARCHAR" || t == "CLOB";
}

}  // namespace

// Looks the table up first and its columns second, so that an unknown table gives -204 with
// "SCHEMA.NAME" as its token, while a known one without column rows succeeds with an empty list.
// An error in the middle of the column rows leaves those read so far in the list; go by the
// returned code.
SqlError describeTable(Connection& c, const std::string& schema, const std::string& name,
                       std::vector<TableColumn>& columns, char& type) {
    columns.clear();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, "SELECT TYPE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", -1,
                                &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SqlError{-204, schema + "." + name} : fromSqlite(c.db, rc);
    }
    std::string t = columnText(st, 0);
    // Only the first letter of the catalogue's type is kept; an empty or NULL type counts as 'T'.
    type = t.empty() ? 'T' : t[0];
    // Finalized here because st is used again for the column query, which would otherwise
    // overwrite the only pointer to this statement.
    sqlite3_finalize(st);
    rc = sqlite3_prepare_v2(c.db,
                            "SELECT NAME, TYPENAME, LENGTH, SCALE, NULLS, CODEPAGE FROM \"RURORU.SYSCOLUMNS\" "
                            "WHERE TBCREATOR = ? AND TBNAME = ? ORDER BY COLNO",
                            -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        TableColumn col;
        col.name = columnText(st, 0);
        col.typeName = columnText(st, 1);
        col.length = sqlite3_column_int64(st, 2);
        col.scale = sqlite3_column_int(st, 3);
        // Anything but exactly "N" counts as nullable, NULL included.
        col.nullable = columnText(st, 4) != "N";
        // NULL needs its own test, because sqlite3_column_int reads NULL as 0 and a column without
        // a code page would then pass for bit data.
        col.bitData = isCharacterType(col.typeName) && sqlite3_column_type(st, 5) != SQLITE_NULL &&
                      sqlite3_column_int(st, 5) == 0;
        columns.push_back(col);
    }
    SqlError e = rc == SQLITE_DONE ? SqlError{} : fromSqlite(c.db, rc);
    sqlite3_finalize(st);
    return e;
}

// Maps by the catalogue's type name; one that is not in the chain goes out as a VARCHAR of the
// greatest length. Date and time types get the length of their text: a TIMESTAMP of scale 6 takes
// 26 bytes, 19 for date and time, one for the point and six digits, and one of scale 0 takes 19.
IxfColumn ixfColumnFor(const TableColumn& t) {
    IxfColumn c;
    c.name = t.name;
    c.nullable = t.nullable;
    const std::string& n = t.typeName;
    // A negative length becomes 0 before the cast, which would turn -1 into 4294967295.
    uint32_t len = t.length < 0 ? 0 : static_cast<uint32_t>(t.length);
    if (n == "SMALLINT") c.sqlType = zurixf::kTypeSmallint;
    else if (n == "INTEGER") c.sqlType = zurixf::kTypeInteger;
    else if (n == "BIGINT") c.sqlType = zurixf::kTypeBigint;
    else if (n == "DECIMAL") {
        c.sqlType = zurixf::kTypeDecimal;
        // For DECIMAL the catalogue's LENGTH is the precision: DECIMAL(31,2) arrives as length 31,
        // scale 2.
        c.precision = static_cast<uint8_t>(t.length);
        c.scale = static_cast<uint8_t>(t.scale);
    }
    // REAL values are kept as doubles by the engine; eight bytes keep them
    // exactly, whatever was stored.
    else if (n == "REAL" || n == "DOUBLE") { c.sqlType = zurixf::kTypeFloat; c.length = 8; }
    else if (n == "DECFLOAT") { c.sqlType = zurixf::kTypeDecfloat; c.length = len == 8 ? 8 : 16; }
    else if (n == "CHARACTER") { c.sqlType = zurixf::kTypeChar; c.length = len; }
    else if (n == "VARCHAR") {
        // A VARCHAR beyond the format's limit for varying-length columns is described as a CLOB of
        // the same length.
        c.sqlType = len > zurixf::format::kMaxVarLength ? zurixf::kTypeClob : zurixf::kTypeVarchar;
        c.length = len;
    }
    else if (n == "LONG VARCHAR") { c.sqlType = zurixf::kTypeLongVarchar; c.length = len ? len : 32700; }
    else if (n == "CLOB") { c.sqlType = zurixf::kTypeClob; c.length = len; }
    else if (n == "BLOB") { c.sqlType = zurixf::kTypeBlob; c.length = len; }
    else if (n == "DBCLOB") { c.sqlType = zurixf::kTypeDbclob; c.length = len; }
    else if (n == "GRAPHIC") { c.sqlType = zurixf::kTypeGraphic; c.length = len; }
    else if (n == "VARGRAPHIC") { c.sqlType = zurixf::kTypeVargraphic; c.length = len; }
    else if (n == "DATE") { c.sqlType = zurixf::kTypeDate; c.length = 10; }
    else if (n == "TIME") { c.sqlType = zurixf::kTypeTime; c.length = 8; }
    else if (n == "TIMESTAMP") { c.sqlType = zurixf::kTypeTimestamp; c.length = t.scale > 0 ? 20 + t.scale : 19; }
    else if (n == "XML") { c.sqlType = zurixf::kTypeXml; c.length = 0; }
    else if (n == "DATALINK") { c.sqlType = zurixf::kTypeDatalink; c.length = len; }
    else { c.sqlType = zurixf::kTypeVarchar; c.length = zurixf::format::kMaxVarLength; }
    // The lowest bit of the type code marks a nullable column; takeValue() masks it off again
    // before it compares types.
    if (c.nullable) c.sqlType |= 1;
    return c;
}

// ---- nicknames -----------------------------------------------------------------

bool findNickname(Connection& c, const std::string& schema, const std::string& name, RemoteTable& r) {
    // False covers both a missing nickname and a failed query, and leaves r untouched. When found,
    // the empty fields are filled in: the alias from the server name, the remote schema and table
    // from the nickname's own.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db,
                           "SELECT N.SERVERNAME, N.REMOTE_SCHEMA, N.REMOTE_TABLE, "
                           "(SELECT O.SETTING FROM \"RURORU.SYSSERVEROPTIONS\" O WHERE O.SERVERNAME = N.SERVERNAME "
                           "AND O.OPTION = 'DBNAME') FROM \"RURORU.SYSNICKNAMES\" N WHERE N.TABSCHEMA = ? AND N.TABNAME = ?",
                           -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found) {
        r.server = columnText(st, 0);
        r.schema = columnText(st, 1);
        r.table = columnText(st, 2);
        r.alias = columnText(st, 3);
        if (r.alias.empty()) r.alias = r.server;
        if (r.schema.empty()) r.schema = schema;
        if (r.table.empty()) r.table = name;
    }
    sqlite3_finalize(st);
    return found;
}

// Returns the open connection, owned by the caller, or null with e set. On success e is not
// written, so test the pointer and not e.
std::unique_ptr<Connection> connectAlias(const std::string& aliasIn, const std::string& authid, SqlError& e) {
    std::string alias = aliasIn;
    // The alias is compared exactly after this, so a directory entry is found only if its own
    // alias is in upper case.
    for (char& ch : alias) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::vector<DirEntry> dir;
    std::string why;
    if (!readDirectory(dir, &why)) {
        // A directory that cannot be read gives -1390 when no reason is known and -1032 with the
        // reason otherwise.
        e = why.empty() ? SqlError{-1390} : SqlError{-1032, why};
        return nullptr;
    }
    for (const auto& d : dir) {
        // The first entry with this alias decides: if its connection fails, that error is returned
        // and no later entry is tried.
        if (d.alias != alias) continue;
        sqlca ca;
        caReset(&ca);
        auto conn = openConnection(d, authid, &ca);
        // The tokens are taken by their stated length, as sqlerrmc need not end in a NUL.
        if (!conn) e = SqlError{ca.sqlcode, std::string(ca.sqlerrmc, static_cast<size_t>(ca.sqlerrml))};
        return conn;
    }
    e = SqlError{-1013, alias};
    return nullptr;
}

// ---- query sources ------------------------------------------------------------

QuerySource::~QuerySource() {
    if (st_) sqlite3_finalize(st_);
}

namespace {

// The catalogue description of a result column that is a table column.
bool catalogColumn(Connection& c, sqlite3_stmt* st, int i, TableColumn& out) {
    // SQLite names the base table and column behind a result column, even through a view or an AS
    // name, and gives null for an expression.
    const char* table = sqlite3_column_table_name(st, i);
    const char* column = sqlite3_column_origin_name(st, i);
    if (!table || !column) return false;
    sqlite3_stmt* q = nullptr;
    // The engine's table name is a single string, "SCHEMA.TABLE", so the two catalogue columns are
    // joined to match it. The name in out stays as the caller set it.
    if (sqlite3_prepare_v2(c.db,
                           "SELECT TYPENAME, LENGTH, SCALE, NULLS, CODEPAGE FROM \"RURORU.SYSCOLUMNS\" "
                           "WHERE TBCREATOR || '.' || TBNAME = ? AND NAME = ?",
                           -1, &q, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(q, 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, column, -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(q) == SQLITE_ROW;
    if (found) {
        out.typeName = columnText(q, 0);
        out.length = sqlite3_column_int64(q, 1);
        out.scale = sqlite3_column_int(q, 2);
        out.nullable = columnText(q, 3) != "N";
        out.bitData = isCharacterType(out.typeName) && sqlite3_column_type(q, 4) != SQLITE_NULL &&
                      sqlite3_column_int(q, 4) == 0;
    }
    sqlite3_finalize(q);
    return found;
}

// The column description of a derived result type ("INTEGER",
// "DECIMAL(31,2)", "CHAR(4)", ...); false for "" and for a type that the
// export does not describe by its text.
bool derivedColumn(const std::string& decl, TableColumn& out) {
    // Reads the numbers after the parenthesis: "DECIMAL(31,2)" gives 31 and 2, "CHAR(4)" gives 4
    // and 0. Fails without a parenthesis or when the first number is not above zero.
    auto args = [&](int64_t& a, int& b) {
        size_t p = decl.find('(');
        if (p == std::string::npos) return false;
        a = std::strtoll(decl.c_str() + p + 1, nullptr, 10);
        size_t comma = decl.find(',', p);
        b = comma == std::string::npos ? 0 : std::atoi(decl.c_str() + comma + 1);
        return a > 0;
    };
    // Written before the type is known, so out may be changed even when the answer is false;
    // open() then uses only its name or has it filled anew.
    out.nullable = true;
    out.bitData = false;
    out.length = 0;
    out.scale = 0;
    if (decl == "SMALLINT" || decl == "INTEGER" || decl == "BIGINT" || decl == "REAL" || decl == "DOUBLE") {
        out.typeName = decl;
        return true;
    }
    if (decl.rfind("DECIMAL(", 0) == 0) {
        out.typeName = "DECIMAL";
        // DECIMAL(31,2) passes; DECIMAL(32,2) and DECIMAL(5,7) do not, and the column is then
        // typed by one of open()'s later ways.
        return args(out.length, out.scale) && out.length <= 31 && out.scale >= 0 && out.scale <= out.length;
    }
    if (decl.rfind("CHAR(", 0) == 0) {
        // Renamed to the catalogue's spelling, since ixfColumnFor() would treat "CHAR" as an
        // unknown type and make it a VARCHAR.
        out.typeName = "CHARACTER";
        int unused;
        return args(out.length, unused) && out.length <= 254;
    }
    return false;
}

// Takes a whole number with blanks around it: " 42 " gives 42. Empty text, "4.0", "12a" and values
// beyond 64 bits are refused, and v is then left alone.
bool parseInteger(const std::string& s, int64_t& v) {
    const char* b = s.c_str();
    while (*b == ' ') ++b;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE would make a good number look like an
    // overflow.
    errno = 0;
    long long x = std::strtoll(b, &end, 10);
    if (end == b || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    v = x;
    return true;
}

// Leading white space is skipped by strtod itself, trailing blanks here. Unlike parseInteger(), v
// is written even when the answer is false.
bool parseDouble(const std::string& s, double& v) {
    const char* b = s.c_str();
    char* end = nullptr;
    v = std::strtod(b, &end);
    if (end == b) return false;
    while (*end == ' ') ++end;
    return *end == 0;
}

// The result columns are read through their values (sqlite3_column_value):
// the same conversions as the sqlite3_column_ calls, without their checks
// of the statement on every call.  The statement's connection is used by
// one thread only.
std::string storedText(sqlite3_value* x) {
    // The bytes are asked for before their count: the first call may turn a number into text, and
    // the count must be that of the converted value. The pointer is null for an empty BLOB, hence
    // the "".
    const void* p = sqlite3_value_blob(x);
    int n = sqlite3_value_bytes(x);
    return std::string(static_cast<const char*>(p ? p : ""), static_cast<size_t>(n));
}

// The stored bytes of a result value into v, without a copy between.
void storedBytes(sqlite3_value* x, IxfValue& v) {
    const void* p = sqlite3_value_blob(x);
    v.mutableBytes().assign(static_cast<const char*>(p ? p : ""), static_cast<size_t>(sqlite3_value_bytes(x)));
}

// Takes the result value x of the current row as a value of column c.
bool takeValue(sqlite3_value* x, const IxfColumn& c, IxfValue& v, std::string& why) {
    // Read before any conversion, because SQLite leaves the type undefined once a value has been
    // converted.
    int storage = sqlite3_value_type(x);
    if (storage == SQLITE_NULL) {
        // A NULL is passed on whatever the column's nullable flag says.
        v.setNull();
        return true;
    }
    switch (c.sqlType & ~1) {
        case zurixf::kTypeSmallint:
        case zurixf::kTypeInteger:
        case zurixf::kTypeBigint: {
            if (storage == SQLITE_INTEGER) {
                v.setInteger(sqlite3_value_int64(x));
                return true;
            }
            if (storage == SQLITE_FLOAT) {
                double d = sqlite3_value_double(x);
                int64_t whole;
                // A stored double is taken only if it is whole and fits 64 bits: 3.0 becomes 3,
                // while 3.5 ends in the error below. The false answer of doubleIntegerPart() is
                // the good one.
                if (d == std::trunc(d) && !doubleIntegerPart(d, INT64_MIN, INT64_MAX, whole)) {
                    v.setInteger(whole);
                    return true;
                }
            } else {
                int64_t parsed;
                if (parseInteger(storedText(x), parsed)) {
                    v.setInteger(parsed);
                    return true;
                }
            }
            why = "the value \"" + storedText(x) + "\" is not an integer";
            return false;
        }
        case zurixf::kTypeFloat: {
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
                v.setReal(sqlite3_value_double(x));
                return true;
            }
            double d;
            if (parseDouble(storedText(x), d)) {
                v.setReal(d);
                return true;
            }
            why = "the value \"" + storedText(x) + "\" is not a number";
            return false;
        }
        case zurixf::kTypeDecimal: {
            if (storage == SQLITE_INTEGER) {
                v.setInteger(sqlite3_value_int64(x));
            } else if (storage == SQLITE_FLOAT) {
                // The shortest exact digits, cut to the scale, as %.*f would.
                char b[400];
                // The scale fixes the number of decimals: 2.5 at scale 2 gives "2.50". The largest
                // double has 309 digits before the point, so with a sign, the point and 31
                // decimals it needs 342 bytes; a much larger scale can overrun the buffer's end,
                // which to_chars reports instead of writing past it.
                auto r = std::to_chars(b, b + sizeof b, sqlite3_value_double(x), std::chars_format::fixed,
                                       static_cast<int>(c.scale));
                if (r.ec != std::errc()) {
                    why = "the value cannot be written as a decimal";
                    return false;
                }
                // to_chars writes no NUL, so r.ptr is the only mark of the end.
                v.mutableBytes().assign(b, r.ptr);
            } else {
                storedBytes(x, v);
            }
            return true;
        }
        case zurixf::kTypeDecfloat: {
            if (storage == SQLITE_INTEGER) {
                v.setInteger(sqlite3_value_int64(x));
            } else if (storage == SQLITE_FLOAT) {
                char b[64];
                // Seventeen significant digits are enough to read back the same double; 0.1 comes
                // out as "0.10000000000000001".
                std::snprintf(b, sizeof b, "%.17g", sqlite3_value_double(x));
                v.setBytes(b);
            } else {
                v.setBytes(storedText(x));
            }
            return true;
        }
        default:
            break;
    }
    // Character, graphic, date and time, LOB and XML values: their bytes.
    const void* p = storage == SQLITE_BLOB ? sqlite3_value_blob(x)
                                           : static_cast<const void*>(sqlite3_value_text(x));
    // Asked after the call above, which may have converted a number: the integer 123 becomes the
    // text "123" and counts 3 bytes.
    size_t n = static_cast<size_t>(sqlite3_value_bytes(x));
    v.mutableBytes().assign(static_cast<const char*>(p ? p : ""), n);
    return true;
}

}  // namespace

// Translates and prepares the query, then settles each column's type before the first row is
// handed out, so that the column descriptions are complete when it returns. It must succeed before
// next() is called.
SqlError QuerySource::open(Connection& c, const std::string& text) {
    // The connection is borrowed: next() takes its error texts from it, and the statement belongs
    // to it, so it must outlive this object.
    c_ = &c;
    Translated tr;
    SqlError e;
    if (!translateFor(c, text, tr, e)) return e;
    if (tr.kind != StmtKind::Query) return SqlError{-104, text.substr(0, 20)};
    // Parameter markers are refused, as nothing here binds values to them.
    if (tr.markers) return SqlError{-313};
    int rc = sqlite3_prepare_v2(c.db, tr.sql.c_str(), -1, &st_, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
    table_ = tr.table;
    // With FOR UPDATE the last column of the translated query is left out of the count, so it is
    // neither described nor exported: four engine columns give three.
    count_ = sqlite3_column_count(st_) - (tr.forUpdate ? 1 : 0);
    columns_.assign(static_cast<size_t>(count_), IxfColumn());
    bitData_.assign(static_cast<size_t>(count_), false);
    std::vector<int> untyped;
    for (int i = 0; i < count_; ++i) {
        TableColumn t;
        t.name = resultColumnName(st_, i);
        // (A set operation's column that the rewrite widens from its first
        // branch's column, resultDecl, is of the wider type.)
        const char* declared = sqlite3_column_decltype(st_, i);
        const char* chosen = resultDecl(st_, i, &tr.resultTypes);
        // True only when both types are known and differ, for example INTEGER declared and BIGINT
        // chosen. The catalogue would then describe the narrower type, so it is passed over.
        const bool widened = declared && chosen && std::strcmp(declared, chosen) != 0;
        // The order matters: the catalogue is the most exact source, then the translator's type
        // for this position, and last the engine's chosen type, used only where no declared type
        // exists.
        if ((!widened && catalogColumn(c, st_, i, t)) ||
            (static_cast<size_t>(i) < tr.resultTypes.size() && derivedColumn(tr.resultTypes[i], t)) ||
            (!declared && chosen && derivedColumn(chosen, t))) {
            columns_[i] = ixfColumnFor(t);
            bitData_[i] = t.bitData;
        } else {
            columns_[i].name = t.name;
            untyped.push_back(i);
        }
    }
    // The query is run here only if some column needs a value to be typed; otherwise its first
    // step is left to next().
    if (!untyped.empty()) {
        rc = sqlite3_step(st_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return fromSqlite(c.db, rc);
        // The step above has already consumed the first row. This flag makes next() deliver that
        // row before it steps again; without it the row would be lost.
        pending_ = true;
        for (int i : untyped) {
            IxfColumn& col = columns_[i];
            // No row and a NULL in the first row are treated alike and give the VARCHAR. Later
            // rows do not change the type: after a first value of 1 the column is BIGINT, and a
            // later "abc" fails in takeValue().
            int storage = rc == SQLITE_ROW ? sqlite3_column_type(st_, i) : SQLITE_NULL;
            if (storage == SQLITE_INTEGER) col.sqlType = zurixf::kTypeBigint;
            else if (storage == SQLITE_FLOAT) { col.sqlType = zurixf::kTypeFloat; col.length = 8; }
            else if (storage == SQLITE_BLOB) { col.sqlType = zurixf::kTypeBlob; col.length = 0; }
            else { col.sqlType = zurixf::kTypeVarchar; col.length = zurixf::format::kMaxVarLength; }
            col.sqlType |= 1;
            col.nullable = true;
        }
        if (rc == SQLITE_DONE) {
            // An empty result is rewound and the flag dropped, so that next() steps afresh and
            // finds the end itself.
            sqlite3_reset(st_);
            pending_ = false;
        }
    }
    return {};
}

// Gives 1 with a row in values, 0 at the end, and -1 with e set. Stop at 0, because another
// sqlite3_step would start the query again. After -1 the values may be partly those of the new
// row.
int QuerySource::next(std::vector<IxfValue>& values, SqlError& e) {
    int rc = SQLITE_ROW;
    if (pending_) pending_ = false;
    else rc = sqlite3_step(st_);
    if (rc == SQLITE_DONE) return 0;
    if (rc != SQLITE_ROW) {
        e = fromSqlite(c_->db, rc);
        return -1;
    }
    // The vector is passed in again for each row, so after the first call its size already fits
    // and its elements are overwritten in place.
    values.resize(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        std::string why;
        if (!takeValue(sqlite3_column_value(st_, i), columns_[i], values[i], why)) {
            // The column's name is put before the reason, as takeValue() knows the value but does
            // not name the column.
            e = SqlError{kBadExportValue, "column " + columns_[i].name + ": " + why};
            return -1;
        }
    }
    return 1;
}

}  // namespace zur::util
