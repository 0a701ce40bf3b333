// Catalog.cpp - DDL statements and the catalogue that describes them.
//
// Divisions: small SQLite helpers; column definitions (the ZUR type of a
// column, its SQLite declared type and its catalogue row); the DDL
// statements (CREATE TABLE/INDEX/VIEW/SCHEMA, DROP, ALTER, COMMENT, GRANT,
// REVOKE), each of which changes SQLite and the catalogue in the same unit
// of work; SET statements; creation of a new database's catalogue.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "CatalogDefs.h"
#include "CatalogSql.h"
#include "Decimal.h"
#include "Engine.h"
#include "SqliteOpen.h"
#include "TypeRules.h"

namespace zur {

// ---- SQLite helpers -------------------------------------------------------

SqlError run(Connection& c, const std::string& sql, const std::vector<Arg>& args, int64_t* value) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
    int k = 1;
    for (const auto& a : args) {
        if (a.kind == Arg::Null) sqlite3_bind_null(st, k);
        else if (a.kind == Arg::Int) sqlite3_bind_int64(st, k, a.i);
        else sqlite3_bind_text(st, k, a.s.c_str(), -1, SQLITE_TRANSIENT);
        ++k;
    }
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && value) *value = sqlite3_column_int64(st, 0);
    SqlError e;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) e = fromSqlite(c.db, rc);
    sqlite3_finalize(st);
    return e;
}

std::string nowStamp() {
    time_t t = time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char b[80];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d-%02d.%02d.%02d.000000", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return b;
}

SqlError syntaxAt(const Token& t) {
    return SqlError{-104, t.kind == Tok::End ? std::string("END OF STATEMENT") : t.text};
}

namespace {

SqlError syntax(const Token& t) { return syntaxAt(t); }

bool isName(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

// ---- column definitions -----------------------------------------------------

struct ColumnDef {
    std::string name, typeName, dflt, sqliteDefault;
    int64_t length = 0;
    int scale = 0;
    bool notNull = false, bitData = false, primaryKey = false, unique = false;
    int codepage = 0;
    std::string declType() const;
};

std::string ColumnDef::declType() const {
    // The declared type keeps the ZUR type readable (views report it) and
    // gives SQLite the right affinity.
    if (bitData) return typeName == "VARCHAR" ? "BLOB_FBD_VC(" + std::to_string(length) + ")"
                                              : "BLOB_FBD_C(" + std::to_string(length) + ")";
    if (typeName == "CHARACTER") return "CHAR(" + std::to_string(length) + ")";
    if (typeName == "VARCHAR") return "VARCHAR(" + std::to_string(length) + ")";
    // DECIMAL values are exact texts (TEXT affinity), compared by ZURDEC.
    if (typeName == "DECIMAL")
        return "DECIMAL_TEXT(" + std::to_string(length) + "," + std::to_string(scale) + ") COLLATE ZURDEC";
    // DECFLOAT values are exact texts too (decfloatText: 16 or 34 digits
    // and the value's exponent), compared numerically by ZURDEC, which
    // reads an exponent of any size.
    if (typeName == "DECFLOAT") return "DECFLOAT_TEXT(" + std::to_string(length == 8 ? 16 : 34) + ") COLLATE ZURDEC";
    if (typeName == "DATALINK") return "TEXT_DATALINK(" + std::to_string(length) + ")";
    if (typeName == "GRAPHIC" || typeName == "VARGRAPHIC" || typeName == "DBCLOB" || typeName == "XML" ||
        typeName == "LONG VARCHAR")
        return "TEXT_" + std::string(typeName == "LONG VARCHAR" ? "LONGVARCHAR" : typeName);
    return typeName;
}

bool textual(const ColumnDef& d) {
    return !d.bitData && d.typeName != "SMALLINT" && d.typeName != "INTEGER" && d.typeName != "BIGINT" &&
           d.typeName != "DECIMAL" && d.typeName != "REAL" && d.typeName != "DOUBLE" && d.typeName != "BLOB" &&
           d.typeName != "DECFLOAT";
}

// The collation of a column's values: text compares without its trailing
// blanks, graphic strings without their trailing double-byte blanks.
std::string collation(const ColumnDef& d) {
    if (!textual(d)) return "";
    if (d.typeName == "GRAPHIC" || d.typeName == "VARGRAPHIC" || d.typeName == "DBCLOB") return " COLLATE ZURGPAD";
    return " COLLATE ZURPAD";
}

int64_t lobSize(const std::vector<Token>& t, size_t& i, int64_t dflt) {
    if (!t[i].punct("(")) return dflt;
    int64_t n = std::atoll(t[i + 1].text.c_str());
    size_t k = i + 2;
    if (t[k].is("K")) { n *= 1024; ++k; }
    else if (t[k].is("M")) { n *= 1024 * 1024; ++k; }
    else if (t[k].is("G")) { n *= 1024LL * 1024 * 1024; ++k; }
    else if (t[i + 1].kind == Tok::Ident && t[i + 1].text.size() > 1) {  // 2M written as one token
        std::string s = t[i + 1].text;
        char u = s.back();
        n = std::atoll(s.c_str());
        if (u == 'K') n *= 1024; else if (u == 'M') n *= 1024 * 1024; else if (u == 'G') n *= 1024LL * 1024 * 1024;
    }
    if (t[k].punct(")")) ++k;
    i = k;
    return n;
}

// Reads a ZUR data type at t[i].
bool readType(const std::vector<Token>& t, size_t& i, ColumnDef& d, SqlError& e) {
    std::string w = t[i].text;
    if (t[i].kind != Tok::Ident) { e = syntax(t[i]); return false; }
    ++i;
    auto num = [&](int64_t dflt) -> int64_t {
        if (!t[i].punct("(")) return dflt;
        int64_t n = std::atoll(t[i + 1].text.c_str());
        i += 2;
        if (t[i].punct(",")) { d.scale = std::atoi(t[i + 1].text.c_str()); i += 2; }
        if (t[i].punct(")")) ++i;
        return n;
    };
    if (w == "SMALLINT") { d.typeName = "SMALLINT"; d.length = 2; }
    else if (w == "INTEGER" || w == "INT") { d.typeName = "INTEGER"; d.length = 4; }
    else if (w == "BIGINT") { d.typeName = "BIGINT"; d.length = 8; }
    else if (w == "DECIMAL" || w == "DEC" || w == "NUMERIC") { d.typeName = "DECIMAL"; d.length = num(5); }
    else if (w == "REAL") { d.typeName = "REAL"; d.length = 4; }
    else if (w == "DOUBLE") { if (t[i].is("PRECISION")) ++i; d.typeName = "DOUBLE"; d.length = 8; }
    else if (w == "FLOAT") { int64_t n = num(53); d.typeName = n <= 24 ? "REAL" : "DOUBLE"; d.length = n <= 24 ? 4 : 8; }
    else if (w == "DECFLOAT") { d.typeName = "DECFLOAT"; d.length = num(34) == 16 ? 8 : 16; }
    else if (w == "CHAR" || w == "CHARACTER") {
        if (t[i].is("VARYING")) { ++i; d.typeName = "VARCHAR"; d.length = num(1); }
        else if (t[i].is("LARGE") && t[i + 1].is("OBJECT")) { i += 2; d.typeName = "CLOB"; d.length = lobSize(t, i, 1048576); }
        else { d.typeName = "CHARACTER"; d.length = num(1); }
    }
    else if (w == "VARCHAR") { d.typeName = "VARCHAR"; d.length = num(1); }
    else if (w == "LONG" && t[i].is("VARCHAR")) { ++i; d.typeName = "LONG VARCHAR"; d.length = 32700; }
    else if (w == "CLOB") { d.typeName = "CLOB"; d.length = lobSize(t, i, 1048576); }
    else if (w == "BLOB") { d.typeName = "BLOB"; d.length = lobSize(t, i, 1048576); }
    else if (w == "DBCLOB") { d.typeName = "DBCLOB"; d.length = lobSize(t, i, 1048576); }
    else if (w == "GRAPHIC") { d.typeName = "GRAPHIC"; d.length = num(1); }
    else if (w == "VARGRAPHIC") { d.typeName = "VARGRAPHIC"; d.length = num(1); }
    else if (w == "DATE") { d.typeName = "DATE"; d.length = 4; }
    else if (w == "TIME") { d.typeName = "TIME"; d.length = 3; }
    else if (w == "TIMESTAMP") { d.typeName = "TIMESTAMP"; d.length = 10; d.scale = static_cast<int>(num(6)); if (d.scale == 0) d.scale = 6; }
    else if (w == "XML") { d.typeName = "XML"; d.length = 0; }
    else if (w == "DATALINK") {
        // A URL of at most n bytes; the link options (LINKTYPE URL, NO LINK
        // CONTROL, FILE LINK CONTROL with its permissions, recovery and
        // unlink words) are accepted: the stand-in links no files.
        d.typeName = "DATALINK";
        d.length = num(200);
        static const std::set<std::string> linkWords = {
            "LINKTYPE", "URL", "NO", "LINK", "CONTROL", "FILE", "INTEGRITY", "ALL", "SELECTIVE", "READ", "WRITE",
            "PERMISSION", "FS", "DB", "BLOCKED", "ADMIN", "REQUIRING", "NOT", "TOKEN", "FOR", "UPDATE", "RECOVERY",
            "YES", "ON", "UNLINK", "RESTORE", "DELETE", "MODE"};
        while (t[i].kind == Tok::Ident && linkWords.count(t[i].text) && !(t[i].is("NOT") && t[i + 1].is("NULL")))
            ++i;
    }
    else { e = SqlError{-204, w}; return false; }  // an undefined data type
    // A string type's length attribute within the type's bounds (CHAR 1
    // to 254, ...), as CAST checks its target type's.
    if (!lengthFits(d.typeName, d.length)) {
        e = SqlError{-604, d.typeName + "(" + std::to_string(d.length) + ")"};
        return false;
    }
    if (t[i].is("FOR") && t[i + 2].is("DATA")) {
        d.bitData = t[i + 1].is("BIT");
        i += 3;
    }
    if (t[i].is("CCSID")) i += 2;
    bool chars = d.typeName == "CHARACTER" || d.typeName == "VARCHAR" || d.typeName == "LONG VARCHAR" || d.typeName == "CLOB";
    d.codepage = d.bitData ? 0 : chars ? 1208 : (d.typeName == "GRAPHIC" || d.typeName == "VARGRAPHIC" || d.typeName == "DBCLOB") ? 1200 : 0;
    return true;
}

// Reads a default value; fills both the catalogue text and the SQLite form.
bool readDefault(const std::vector<Token>& t, size_t& i, ColumnDef& d, SqlError& e) {
    const Token& v = t[i];
    if (v.kind == Tok::String || v.kind == Tok::Number || v.kind == Tok::HexString) {
        d.dflt = v.text; d.sqliteDefault = v.text; ++i; return true;
    }
    if ((v.punct("-") || v.punct("+")) && t[i + 1].kind == Tok::Number) {
        d.dflt = v.text + t[i + 1].text; d.sqliteDefault = d.dflt; i += 2; return true;
    }
    if (v.is("NULL")) { d.dflt = "NULL"; d.sqliteDefault = "NULL"; ++i; return true; }
    if (v.is("CURRENT") && (t[i + 1].is("TIMESTAMP") || t[i + 1].is("DATE") || t[i + 1].is("TIME"))) {
        d.dflt = "CURRENT " + t[i + 1].text;
        d.sqliteDefault = t[i + 1].is("TIMESTAMP") ? "(zur_ts())" : t[i + 1].is("DATE") ? "(zur_date())" : "(zur_time())";
        i += 2;
        return true;
    }
    if (v.is("USER")) { d.dflt = "USER"; d.sqliteDefault = "(zur_reg('USER'))"; ++i; return true; }
    e = syntax(v);
    return false;
}

void implicitDefault(ColumnDef& d) {
    const std::string& ty = d.typeName;
    if (ty == "SMALLINT" || ty == "INTEGER" || ty == "BIGINT" || ty == "DECIMAL" || ty == "REAL" || ty == "DOUBLE" || ty == "DECFLOAT") {
        d.dflt = "0"; d.sqliteDefault = "0";
    } else if (ty == "DATE") { d.dflt = "CURRENT DATE"; d.sqliteDefault = "(zur_date())"; }
    else if (ty == "TIME") { d.dflt = "CURRENT TIME"; d.sqliteDefault = "(zur_time())"; }
    else if (ty == "TIMESTAMP") { d.dflt = "CURRENT TIMESTAMP"; d.sqliteDefault = "(zur_ts())"; }
    else if (ty == "CHARACTER") { d.dflt = "' '"; d.sqliteDefault = "'" + std::string(d.length, ' ') + "'"; }
    else if (d.bitData || ty == "BLOB") { d.dflt = "X''"; d.sqliteDefault = "X''"; }
    else { d.dflt = "''"; d.sqliteDefault = "''"; }
}

// Whether text is a number as the dialect writes one (a sign, digits with a
// point, an exponent), blanks around it aside; value set to it.
bool numberText(std::string text, long double& value) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    size_t k = text.find_first_not_of(' ');
    if (k == std::string::npos) return false;
    text = text.substr(k);
    k = text[0] == '-' || text[0] == '+' ? 1 : 0;
    size_t digits = 0;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k, ++digits;
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k, ++digits;
    }
    if (!digits) return false;
    if (k < text.size() && (text[k] == 'E' || text[k] == 'e')) {
        ++k;
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
        size_t exponent = 0;
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k, ++exponent;
        if (!exponent) return false;
    }
    if (k != text.size()) return false;
    value = std::strtold(text.c_str(), nullptr);
    return true;
}

// Whether a column's default, as readDefault read it (d.dflt: a literal, a
// signed number, CURRENT DATE/TIME/TIMESTAMP, USER, NULL), is of a type
// that the column takes by the rules of an INSERT's assignment: no bytes
// in a number or date/time, no number in binary data, no character literal
// of no number nor USER in a number.  Whether its value fits the column
// (range, length, a date that exists) is judged by storing it as an INSERT
// would (storedDefault); one that no INSERT could store is refused when
// the table is created (-574), never by each INSERT that takes it.
bool defaultFits(const ColumnDef& d) {
    const std::string& v = d.dflt;
    const std::string& ty = d.typeName;
    if (v.empty() || v == "NULL") return true;
    const bool hex = v.size() > 1 && (v[0] == 'X' || v[0] == 'x') && v[1] == '\'';
    const bool quoted = v[0] == '\'';
    const bool current = v.rfind("CURRENT ", 0) == 0;
    const bool user = v == "USER";
    const bool number = !hex && !quoted && !current && !user;
    const std::string text = quoted ? stringValue(Token{Tok::String, v, 0}) : std::string();
    // The value's type as the assignment sees it.
    ExprType value;
    if (number) value.kind = v.find_first_of("Ee") != std::string::npos ? 'F' : 'N';
    else if (current) value.kind = v == "CURRENT DATE" ? 'D' : v == "CURRENT TIME" ? 'T' : 'Z';
    else if (quoted || user) value.kind = 'V';
    value.binary = hex;
    ExprType column;
    const bool integer = ty == "SMALLINT" || ty == "INTEGER" || ty == "BIGINT";
    const bool numeric = integer || ty == "DECIMAL" || ty == "REAL" || ty == "DOUBLE" || ty == "DECFLOAT";
    const bool character = ty == "CHARACTER" || ty == "VARCHAR" || ty == "LONG VARCHAR" || ty == "CLOB";
    const bool graphic = ty == "GRAPHIC" || ty == "VARGRAPHIC" || ty == "LONG VARGRAPHIC" || ty == "DBCLOB";
    if (numeric) column.kind = 'N';
    else if (character) column.kind = 'V';
    else if (graphic) column.kind = 'G';
    else if (ty == "DATE") column.kind = 'D';
    else if (ty == "TIME") column.kind = 'T';
    else if (ty == "TIMESTAMP") column.kind = 'Z';
    column.binary = d.bitData;
    // A BLOB takes bytes and strings, no number nor date/time.
    if (ty == "BLOB") return !number && !current;
    if (!assignable(column, value)) return false;
    if (numeric) {
        // The number, or the character literal read as one.
        long double x = 0;
        if (user || (!number && !numberText(text, x))) return false;
        return !number || numberText(v, x);
    }
    if ((ty == "DATE" || ty == "TIME" || ty == "TIMESTAMP") && (hex || user)) return false;
    return true;
}

bool readColumn(const std::vector<Token>& t, size_t& i, ColumnDef& d, SqlError& e) {
    d.name = t[i].text;
    ++i;
    if (!readType(t, i, d, e)) return false;
    // A column has one DEFAULT clause: a second one (DEFAULT 5 NOT NULL
    // DEFAULT 6, WITH DEFAULT ... DEFAULT ...) is -104 naming its DEFAULT,
    // as a clause written twice is, never the last one kept.
    bool defaulted = false;
    for (;;) {
        if ((t[i].is("DEFAULT") || (t[i].is("WITH") && t[i + 1].is("DEFAULT"))) && defaulted) {
            e = syntax(t[i].is("WITH") ? t[i + 1] : t[i]);
            return false;
        }
        if (t[i].is("DEFAULT") || (t[i].is("WITH") && t[i + 1].is("DEFAULT"))) defaulted = true;
        if (t[i].is("NOT") && t[i + 1].is("NULL")) { d.notNull = true; i += 2; }
        else if (t[i].is("NULL")) { ++i; }
        else if (t[i].is("WITH") && t[i + 1].is("DEFAULT")) {
            i += 2;
            if (t[i].kind == Tok::String || t[i].kind == Tok::Number || t[i].kind == Tok::HexString || t[i].punct("-") ||
                t[i].is("CURRENT") || t[i].is("USER") || t[i].is("NULL")) {
                if (!readDefault(t, i, d, e)) return false;
                if (!defaultFits(d)) {
                    e = SqlError{-574, d.name};
                    return false;
                }
            } else {
                implicitDefault(d);
            }
        } else if (t[i].is("DEFAULT")) {
            ++i;
            if (!readDefault(t, i, d, e)) return false;
            if (!defaultFits(d)) {
                e = SqlError{-574, d.name};
                return false;
            }
        } else if (t[i].is("PRIMARY") && t[i + 1].is("KEY")) { d.primaryKey = true; d.notNull = true; i += 2; }
        else if (t[i].is("UNIQUE")) { d.unique = true; ++i; }
        else if (t[i].is("CONSTRAINT") && isName(t[i + 1])) { i += 2; }
        else if (t[i].is("NOT") && t[i + 1].is("LOGGED")) { i += 2; }
        else if (t[i].is("LOGGED") || t[i].is("COMPACT") || t[i].is("NOT") ) { if (t[i].is("NOT")) { e = syntax(t[i + 1]); return false; } ++i; }
        else if (t[i].is("INLINE") && t[i + 1].is("LENGTH")) { i += 3; }
        else break;
    }
    // A NOT NULL column (a primary key's too) whose default is NULL has a
    // default that no INSERT could store: refused as any such default is,
    // in whichever order the clauses stand, whether the table has rows or
    // not.
    if (d.notNull && d.dflt == "NULL") {
        e = SqlError{-574, d.name};
        return false;
    }
    // A DECIMAL default is stored in the column's canonical text, so that
    // rows that an ALTER TABLE ... ADD COLUMN gives it hold that form too.
    std::string canonical;
    if (d.typeName == "DECIMAL" && decimalText(d.sqliteDefault, d.scale, canonical))
        d.sqliteDefault = "'" + canonical + "'";
    // A character literal default of a graphic column is the graphic string
    // of its characters, as INSERT stores the literal written there.
    if ((d.typeName == "GRAPHIC" || d.typeName == "VARGRAPHIC" || d.typeName == "LONG VARGRAPHIC" ||
         d.typeName == "DBCLOB") &&
        !d.sqliteDefault.empty() && d.sqliteDefault[0] == '\'') {
        // (A constant, which ALTER TABLE ... ADD COLUMN takes: the bytes.)
        std::string text;
        for (size_t k = 1; k + 1 < d.sqliteDefault.size(); ++k) {
            text += d.sqliteDefault[k];
            if (d.sqliteDefault[k] == '\'') ++k;  // '' stands for one quote
        }
        d.sqliteDefault = "(CAST(X'" + hexDigits(graphicOfCharacters(text)) + "' AS TEXT))";
    }
    // USER, read by each INSERT that takes the default, is the graphic
    // string of its characters there, as an INSERT of USER written out
    // stores it (zur_asgraphic).
    if ((d.typeName == "GRAPHIC" || d.typeName == "VARGRAPHIC" || d.typeName == "LONG VARGRAPHIC" ||
         d.typeName == "DBCLOB") &&
        d.dflt == "USER")
        d.sqliteDefault = "(zur_asgraphic(zur_reg('USER')))";
    // A special register (USER, CURRENT DATE, TIME, TIMESTAMP), read by
    // each INSERT that takes the default, is its bytes in a FOR BIT DATA
    // column or a BLOB, padded with X'20' to n in a CHAR(n) FOR BIT DATA
    // one, as an INSERT of the register written out stores it (zur_asbytes).
    if ((d.bitData || d.typeName == "BLOB") && (d.dflt == "USER" || d.dflt.rfind("CURRENT ", 0) == 0))
        d.sqliteDefault = "(zur_asbytes(" + d.sqliteDefault + ", " +
                          std::to_string(d.bitData && d.typeName == "CHARACTER" ? d.length : 0) + "))";
    // A DECFLOAT default likewise, in the form zur_asdecfloat gives the
    // literal (one with an exponent is a double: its shortest digits).
    if (d.typeName == "DECFLOAT") {
        std::string number = d.sqliteDefault;
        if (number.find_first_of("eE") != std::string::npos && number.find('\'') == std::string::npos)
            number = doubleText(std::strtod(number.c_str(), nullptr));
        if (decfloatText(number, d.length == 8 ? kDecfloatShortDigits : kDecfloatLongDigits, canonical) == 0)
            d.sqliteDefault = "'" + canonical + "'";
    }
    return true;
}

std::string colNames(const std::vector<Token>& t, size_t& i, std::vector<std::string>& names, std::string& zurList, SqlError& e) {
    std::string sql;
    if (!t[i].punct("(")) { e = syntax(t[i]); return ""; }
    ++i;
    while (isName(t[i])) {
        std::string n = t[i].text;
        ++i;
        char dir = '+';
        if (t[i].is("ASC")) ++i;
        else if (t[i].is("DESC")) { dir = '-'; ++i; }
        names.push_back(n);
        zurList += dir + n;
        if (!sql.empty()) sql += ", ";
        sql += quoteIdent(n) + (dir == '-' ? " DESC" : "");
        if (t[i].punct(",")) ++i;
    }
    if (!t[i].punct(")")) { e = syntax(t[i]); return ""; }
    ++i;
    return sql;
}

SqlError ensureSchema(Connection& c, const std::string& schema) {
    return run(c, "INSERT OR IGNORE INTO \"RURORU.SYSSCHEMATA\" (SCHEMANAME, OWNER, CREATE_TIME) VALUES (?, ?, ?)",
               {schema, c.authid, nowStamp()});
}

bool tableExists(Connection& c, const std::string& schema, const std::string& name, char* type = nullptr) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db, "SELECT TYPE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    bool found = sqlite3_step(st) == SQLITE_ROW;
    if (found && type) *type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0))[0];
    sqlite3_finalize(st);
    return found;
}

// Whether SQLite has a table, view, index or trigger of that name in the
// main or the temporary schema.
bool sqliteObjectExists(Connection& c, const std::string& key) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(c.db,
                       "SELECT 1 FROM main.sqlite_schema WHERE name = ?1 COLLATE NOCASE UNION ALL "
                       "SELECT 1 FROM temp.sqlite_schema WHERE name = ?1 COLLATE NOCASE",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

SqlError recordColumn(Connection& c, const std::string& schema, const std::string& table, int colno, const ColumnDef& d) {
    return run(c,
               "INSERT INTO \"RURORU.SYSCOLUMNS\" (NAME, TBNAME, TBCREATOR, COLNO, COLTYPE, TYPESCHEMA, TYPENAME, "
               "LENGTH, SCALE, NULLS, \"DEFAULT\", CODEPAGE) VALUES (?, ?, ?, ?, ?, 'RURORU', ?, ?, ?, ?, ?, ?)",
               {d.name, table, schema, colno, d.typeName.substr(0, 8), d.typeName, d.length, d.scale,
                d.notNull ? "N" : "Y", d.dflt.empty() ? Arg(nullptr) : Arg(d.dflt), d.codepage});
}

SqlError recordIndex(Connection& c, const std::string& ischema, const std::string& iname, const std::string& schema,
                     const std::string& table, const std::string& cols, char rule, int count) {
    return run(c,
               "INSERT INTO \"RURORU.SYSINDEXES\" (NAME, CREATOR, TBNAME, TBCREATOR, COLNAMES, UNIQUERULE, COLCOUNT, "
               "INDEXTYPE, USER_DEFINED, CREATE_TIME) VALUES (?, ?, ?, ?, ?, ?, ?, 'REG', ?, ?)",
               {iname, ischema, table, schema, cols, std::string(1, rule), count, rule == 'P' ? 0 : 1, nowStamp()});
}

enum class Mode { CreateAndRecord, CreateOnly, RecordOnly };

SqlError storedDefault(Connection& c, const std::string& schema, ColumnDef& d, std::string* value);

// With scratch given (Mode::CreateOnly), the table is made as a table of
// the connection's own (SQLite's temp schema) of that SQLite name, with
// the type rules of a user table and no catalogue rows.
SqlError createTable(Connection& c, const std::vector<Token>& t, Mode mode, const std::string& scratch = {}) {
    size_t i = 2;
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
    if (mode != Mode::RecordOnly && scratch.empty() && tableExists(c, schema, name))
        return SqlError{-601, schema + "." + name};
    if (!t[i].punct("(")) return syntax(t[i]);
    ++i;
    std::vector<ColumnDef> cols;
    std::vector<std::pair<char, std::vector<std::string>>> keys;  // 'P' or 'U'
    std::vector<std::string> keyZur;
    std::vector<std::string> keySql;  // each key's columns as SQLite's constraint names them
    SqlError e;
    for (;;) {
        if (t[i].is("CONSTRAINT") && isName(t[i + 1])) i += 2;
        if ((t[i].is("PRIMARY") && t[i + 1].is("KEY")) || t[i].is("UNIQUE")) {
            char rule = t[i].is("PRIMARY") ? 'P' : 'U';
            i += rule == 'P' ? 2 : 1;
            std::vector<std::string> names;
            std::string zl;
            std::string sql = colNames(t, i, names, zl, e);
            if (e.sqlcode) return e;
            keySql.push_back(sql);
            keys.push_back({rule, names});
            keyZur.push_back(zl);
        } else if (t[i].is("FOREIGN") || t[i].is("CHECK")) {
            return SqlError{-104, t[i].text};  // referential and check constraints are not kept by the stand-in
        } else if (isName(t[i])) {
            ColumnDef d;
            if (!readColumn(t, i, d, e)) {
                if (e.sqlcode == -574) e.tokens += '\xFF' + schema + "." + name;
                return e;
            }
            if (d.primaryKey || d.unique) {
                keys.push_back({d.primaryKey ? 'P' : 'U', {d.name}});
                keyZur.push_back("+" + d.name);
                keySql.push_back(quoteIdent(d.name));
            }
            cols.push_back(d);
        } else {
            return syntax(t[i]);
        }
        if (t[i].punct(",")) { ++i; continue; }
        if (t[i].punct(")")) { ++i; break; }
        return syntax(t[i]);
    }
    // Table options.
    std::string dataCapture = "N", partitionMode = " ", tbspace = "USERSPACE1";
    while (t[i].kind != Tok::End) {
        if (t[i].is("IN") && isName(t[i + 1])) { tbspace = t[i + 1].text; i += 2; }
        else if ((t[i].is("INDEX") || t[i].is("LONG")) && t[i + 1].is("IN")) i += 3;
        else if (t[i].is("DATA") && t[i + 1].is("CAPTURE")) { dataCapture = t[i + 2].is("CHANGES") ? "Y" : "N"; i += 3; }
        else if ((t[i].is("PARTITIONING") && t[i + 1].is("KEY")) || (t[i].is("DISTRIBUTE") && t[i + 1].is("BY"))) {
            i += 2;
            if (t[i].is("HASH")) ++i;
            std::vector<std::string> n; std::string z;
            colNames(t, i, n, z, e);
            if (e.sqlcode) return e;
            if (t[i].is("USING") && t[i + 1].is("HASHING")) i += 2;
            partitionMode = "H";
        } else if (t[i].is("NOT") && t[i + 1].is("LOGGED") && t[i + 2].is("INITIALLY")) i += 3;
        else if (t[i].is("COMPRESS") && (t[i + 1].is("YES") || t[i + 1].is("NO"))) i += 2;
        else if (t[i].is("ORGANIZE") && t[i + 1].is("BY")) i += 3;
        else if (t[i].is("CCSID")) i += 2;
        else return syntax(t[i]);
    }
    if (cols.empty()) return syntax(t[i]);
    // A primary key's columns hold no NULL: a key given after the columns
    // over a column that is not NOT NULL is refused (-542), and over one
    // whose default is NULL as that default is in the column's own key
    // (-574), when the table is made, never left to store NULL keys.
    for (const auto& [rule, names] : keys) {
        if (rule != 'P') continue;
        for (const std::string& n : names)
            for (const ColumnDef& d : cols) {
                if (d.name != n || d.notNull) continue;
                if (d.dflt == "NULL") return SqlError{-574, d.name + '\xFF' + schema + "." + name};
                return SqlError{-542, d.name};
            }
    }
    if (mode == Mode::CreateAndRecord)
        for (ColumnDef& d : cols)
            if ((e = storedDefault(c, schema, d, nullptr)).sqlcode) {
                if (e.sqlcode == -574) e.tokens += '\xFF' + schema + "." + name;
                return e;
            }
    const std::string key = scratch.empty() ? tableKey(schema, name) : scratch;
    const bool rules = mode == Mode::CreateAndRecord || !scratch.empty();
    if (mode != Mode::RecordOnly) {
        std::string sql = (scratch.empty() ? "CREATE TABLE " : "CREATE TEMP TABLE ") + quoteIdent(key) + " (";
        for (size_t k = 0; k < cols.size(); ++k) {
            const ColumnDef& d = cols[k];
            if (k) sql += ", ";
            sql += quoteIdent(d.name) + " " + d.declType();
            sql += collation(d);
            if (d.notNull) sql += " NOT NULL";
            if (!d.sqliteDefault.empty()) sql += " DEFAULT " + d.sqliteDefault;
            // User tables keep the type rules of their columns.
            if (rules) sql += typeRuleCheck(d.name, d.typeName, d.length, d.scale, d.bitData);
        }
        // A primary key of one INTEGER column would be SQLite's row id,
        // which numbers a NULL or a missing value instead of refusing it
        // (-407) and refuses a change to NULL with its own words: SQLite's
        // constraint is UNIQUE there, with the same NOT NULL and the same
        // refusal of a duplicate (-803).
        for (size_t k = 0; k < keys.size(); ++k) {
            bool rowId = false;
            if (keys[k].first == 'P' && keys[k].second.size() == 1)
                for (const ColumnDef& d : cols)
                    rowId = rowId || (d.name == keys[k].second[0] && d.declType() == "INTEGER");
            sql += std::string(", ") + (keys[k].first == 'P' && !rowId ? "PRIMARY KEY (" : "UNIQUE (") + keySql[k] + ")";
        }
        sql += ")";
        e = run(c, sql);
        if (e.sqlcode) return e;
        for (const ColumnDef& d : cols) {
            if (!rules) break;
            e = typeRuleTriggers(c, key, d.name, d.typeName, d.length, d.bitData, d.scale);
            if (e.sqlcode) return e;
        }
    }
    if (mode == Mode::CreateOnly) return {};
    if ((e = ensureSchema(c, schema)).sqlcode) return e;
    int64_t fid = 0, tid = 0;
    run(c, "SELECT COALESCE(MAX(TID), 0) + 1 FROM \"RURORU.SYSTABLES\"", {}, &tid);
    fid = schema == "RURORU" || schema == "SYSCAT" ? 0 : 2;
    e = run(c,
            "INSERT INTO \"RURORU.SYSTABLES\" (NAME, CREATOR, TYPE, OWNER, COLCOUNT, CTIME, DATACAPTURE, TBSPACE, "
            "OBID, DBID, FID, TID, PARTITION_MODE) VALUES (?, ?, 'T', ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
            {name, schema, c.authid, static_cast<int>(cols.size()), nowStamp(), dataCapture, tbspace, tid, fid, tid,
             partitionMode});
    if (e.sqlcode) return e;
    for (size_t k = 0; k < cols.size(); ++k)
        if ((e = recordColumn(c, schema, name, static_cast<int>(k), cols[k])).sqlcode) return e;
    int n = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "SQL%lld%02d", static_cast<long long>(tid), n++);
        e = recordIndex(c, schema, stamp, schema, name, keyZur[k], keys[k].first, static_cast<int>(keys[k].second.size()));
        if (e.sqlcode) return e;
        if (keys[k].first == 'P') {
            int seq = 1;
            for (const auto& col : keys[k].second)
                run(c, "UPDATE \"RURORU.SYSCOLUMNS\" SET KEYSEQ = ? WHERE TBCREATOR = ? AND TBNAME = ? AND NAME = ?",
                    {seq++, schema, name, col});
        }
    }
    return {};
}

// The type of a column as a declaration writes it.
std::string typeText(const ColumnDef& d) {
    const std::string& ty = d.typeName;
    const std::string n = std::to_string(d.length);
    std::string s = ty;
    if (ty == "DECIMAL") s = "DECIMAL(" + n + "," + std::to_string(d.scale) + ")";
    else if (ty == "DECFLOAT") s = d.length == 8 ? "DECFLOAT(16)" : "DECFLOAT(34)";
    else if (ty == "CHARACTER") s = "CHAR(" + n + ")";
    else if (ty == "TIMESTAMP") s = "TIMESTAMP(" + std::to_string(d.scale) + ")";
    else if (ty == "VARCHAR" || ty == "CLOB" || ty == "BLOB" || ty == "DBCLOB" || ty == "GRAPHIC" ||
             ty == "VARGRAPHIC" || ty == "DATALINK")
        s = ty + "(" + n + ")";
    if (d.bitData) s += " FOR BIT DATA";
    return s;
}

// Whether SQLite reads the constant text as exactly the double x.
bool readsAs(Connection& c, const std::string& text, double x) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(c.db, ("SELECT " + text).c_str(), -1, &st, nullptr) != SQLITE_OK) return false;
    bool same = false;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_FLOAT) {
        const double y = sqlite3_column_double(st, 0);
        same = std::memcmp(&x, &y, sizeof x) == 0;
    }
    sqlite3_finalize(st);
    return same;
}

// The SQLite constant (which ALTER TABLE ... ADD COLUMN takes as a
// default) of a stored value: an integer, a double SQLite reads back to
// the same bits, a text (its bytes as a blob cast when it is not plain
// ASCII), bytes.
std::string constantOf(Connection& c, sqlite3_stmt* st, int k) {
    switch (sqlite3_column_type(st, k)) {
        case SQLITE_INTEGER: {
            const int64_t v = sqlite3_column_int64(st, k);
            if (v == INT64_MIN) return "(CAST('-9223372036854775808' AS INTEGER))";
            return std::to_string(v);
        }
        case SQLITE_FLOAT: {
            const double x = sqlite3_column_double(st, k);
            std::string first;
            for (int digits = 17; digits <= 25; ++digits) {
                char b[64];
                std::snprintf(b, sizeof b, "%.*e", digits - 1, x);
                if (first.empty()) first = b;
                if (readsAs(c, b, x)) return b;
            }
            return first;
        }
        case SQLITE_TEXT: {
            const std::string_view v(reinterpret_cast<const char*>(sqlite3_column_text(st, k)),
                                     static_cast<size_t>(sqlite3_column_bytes(st, k)));
            bool plain = true;
            for (unsigned char ch : v) plain = plain && ch >= 0x20 && ch < 0x7F;
            if (!plain) return "(CAST(X'" + hexDigits(v) + "' AS TEXT))";
            std::string q = "'";
            for (char ch : v) q += ch == '\'' ? std::string("''") : std::string(1, ch);
            return q + "'";
        }
        case SQLITE_BLOB:
            return "X'" + hexDigits(std::string_view(static_cast<const char*>(sqlite3_column_blob(st, k)),
                                                     static_cast<size_t>(sqlite3_column_bytes(st, k)))) +
                   "'";
        default:
            return "NULL";
    }
}

// Whether a failure is of the engine's resources or locks (a disk error,
// a full disk, no memory, a lock, an interrupt), not of a statement's values.
bool resourceFailure(const SqlError& e) {
    return e.sqlcode == -1032 || e.sqlcode == -1 || e.sqlcode == -911 || e.sqlcode == -913 ||
           e.sqlcode == -952;
}

// A column's default is typed and converted once, when the table or the
// column is made: its value is stored by an INSERT of the declared value
// (d.dflt) into a column of the same type, in a table made for that, so
// that the exact conversion and the value rules of an INSERT judge it
// (-574 when that INSERT is refused), and d.sqliteDefault is set to that
// stored value, which SQLite's DEFAULT clause then holds: an INSERT that
// names other columns, DEFAULT among VALUES or in SET and the rows an
// ALTER TABLE ... ADD COLUMN gives it all hold that value.
// CURRENT DATE/TIME/TIMESTAMP (read by each statement) and USER (whose
// length depends on who inserts) keep their SQLite form; with value given,
// the one each takes now is stored there as a constant.
//
// The table is undone without a rollback: SQLite ends every running
// statement of the connection (open cursors, WITH HOLD ones too) when a
// savepoint is rolled back after any change of the schema in the unit of
// work, and drops no table while one of them runs.  So the table is one of
// the connection's own (SQLite's temp schema, gone with the connection),
// made at the first default of its column type and kept; its SQLite name
// holds no dot, as no key of a user's table does.  Its row is deleted once
// the value is read, and the catalogue rows that type the INSERT are there
// only while it is translated and run.
SqlError storedDefault(Connection& c, const std::string& schema, ColumnDef& d, std::string* value) {
    if (d.dflt.empty() || d.dflt == "NULL") return {};
    const bool registerValue = d.dflt == "USER" || d.dflt.rfind("CURRENT ", 0) == 0;
    if (d.dflt == "USER" && !value) return {};
    struct Trusted {
        Connection& c;
        bool was;
        explicit Trusted(Connection& x) : c(x), was(x.trusted) { c.trusted = true; }
        ~Trusted() { c.trusted = was; }
    } trusted(c);
    auto quoted = [](const std::string& n) {
        std::string q = "\"";
        for (char ch : n) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return q + "\"";
    };
    // The catalogue rows that type the check's INSERT take a name that no
    // table, view or alias of the schema has (nor any SQLite object of its
    // key), so that a user object named like it never decides the outcome
    // and is never touched; they are deleted once the INSERT has run.
    std::string name;
    for (int n = 0; name.empty(); ++n) {
        const std::string candidate = "ZUR DEFAULT VALUE" + (n ? " " + std::to_string(n) : std::string());
        if (!tableExists(c, schema, candidate) && !sqliteObjectExists(c, tableKey(schema, candidate))) name = candidate;
    }
    const std::string target = quoted(schema) + "." + quoted(name);
    const std::string type = typeText(d);
    std::string scratch = name + " " + type;
    for (char& ch : scratch)
        if (ch == '.') ch = ' ';
    SqlError e;
    int64_t made = 0;
    run(c, "SELECT COUNT(*) FROM sqlite_temp_schema WHERE type = 'table' AND name = ?", {scratch}, &made);
    Translated tr;
    ColumnDef column;
    size_t i = 2;
    std::string tableSchema, tableName;
    if (!translate("CREATE TABLE " + target + " (C " + type + ")", schema, tr, e) ||
        !readQualifiedName(tr.tokens, i, c.schema, tableSchema, tableName) || !tr.tokens[i].punct("(") ||
        !readColumn(tr.tokens, ++i, column, e) ||
        (!made && (e = createTable(c, tr.tokens, Mode::CreateOnly, scratch)).sqlcode))
        return e.sqlcode ? e : SqlError{-574, d.name};
    // Only the refusal of the value's INSERT says that the default is not
    // valid for the column (-574); a failure of the work around it (the
    // scratch table, the catalogue rows, a disk error, a lock) is reported
    // as itself.
    bool refused = false;
    std::string constant;
    auto forget = [&] {
        run(c, "DELETE FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR = ? AND TBNAME = ?", {schema, name});
        run(c, "DELETE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", {schema, name});
    };
    if (!(e = run(c,
                  "INSERT INTO \"RURORU.SYSTABLES\" (NAME, CREATOR, TYPE, OWNER, COLCOUNT, CTIME, TBSPACE) "
                  "VALUES (?, ?, 'T', ?, 1, ?, NULL)",
                  {name, schema, c.authid, nowStamp()}))
             .sqlcode &&
        !(e = recordColumn(c, schema, name, 0, column)).sqlcode) {
        Translated ins;
        if (!translateFor(c, "INSERT INTO " + target + " (C) VALUES (" + d.dflt + ")", ins, e)) {
            refused = !resourceFailure(e);
        } else {
            // The statement names the catalogue's table as its target (its
            // first name; a string of the value may hold the same text): it
            // writes the connection's own.
            const std::string from = quoteIdent(tableKey(schema, name));
            const size_t at = ins.sql.find(from);
            if (at != std::string::npos) ins.sql.replace(at, from.size(), quoteIdent(scratch));
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(c.db, ins.sql.c_str(), -1, &st, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(st);
            if (rc != SQLITE_DONE) {
                e = fromSqlite(c.db, rc);
                refused = !resourceFailure(e);
            }
            sqlite3_finalize(st);
        }
    }
    forget();
    if (!e.sqlcode) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(c.db, ("SELECT \"C\" FROM " + quoteIdent(scratch)).c_str(), -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) constant = constantOf(c, st, 0);
        else if (rc != SQLITE_DONE) e = fromSqlite(c.db, rc);
        sqlite3_finalize(st);
    }
    const SqlError emptied = run(c, "DELETE FROM " + quoteIdent(scratch));
    if (!refused && !e.sqlcode) e = emptied;
    if (e.sqlcode && !refused) return e;
    // USER is typed as a string, which every character, graphic and binary
    // column takes; its value, the name of who inserts, is judged by each
    // INSERT (-404 for a column shorter than the name).  The value it now
    // has, given to the rows already there, is refused as that INSERT
    // refuses it, naming the column, not as a default of another type.
    if (value && d.dflt == "USER" && e.sqlcode == -404) return SqlError{-404, d.name};
    if (e.sqlcode || constant.empty()) return SqlError{-574, d.name};
    if (value) *value = constant;
    if (!registerValue) d.sqliteDefault = constant;
    return {};
}

std::string typeFromDecl(const char* decl, int64_t& length, int& scale) {
    length = 0;
    scale = 0;
    if (!decl) { length = 254; return "VARCHAR"; }
    std::string d = decl;
    auto arg = [&](size_t from) {
        size_t p = d.find('(', from);
        if (p != std::string::npos) {
            length = std::atoll(d.c_str() + p + 1);
            size_t comma = d.find(',', p);
            if (comma != std::string::npos) scale = std::atoi(d.c_str() + comma + 1);
        }
    };
    if (d.rfind("BLOB_FBD_VC", 0) == 0) { arg(0); return "VARCHAR"; }
    if (d.rfind("BLOB_FBD_C", 0) == 0) { arg(0); return "CHARACTER"; }
    if (d.rfind("TEXT_DATALINK", 0) == 0) { arg(0); return "DATALINK"; }
    if (d.rfind("TEXT_", 0) == 0) {
        std::string n = d.substr(5);
        // TEXT_GRAPHIC(n) and TEXT_VARGRAPHIC(n): a CAST's type (a column's
        // length is in the catalogue).
        if (n.find('(') != std::string::npos) {
            arg(0);
            n.resize(n.find('('));
        }
        return n == "LONGVARCHAR" ? "LONG VARCHAR" : n;
    }
    if (d.rfind("CHAR(", 0) == 0) { arg(0); return "CHARACTER"; }
    if (d.rfind("VARCHAR", 0) == 0) { arg(0); return "VARCHAR"; }
    if (d.rfind("DECIMAL", 0) == 0) { arg(0); return "DECIMAL"; }
    if (d.rfind("DECFLOAT_TEXT(", 0) == 0) { length = std::atoi(d.c_str() + 14) == 16 ? 8 : 16; return "DECFLOAT"; }
    static const std::map<std::string, int> fixed = {{"SMALLINT", 2}, {"INTEGER", 4}, {"BIGINT", 8}, {"REAL", 4},
                                                      {"DOUBLE", 8}, {"DATE", 4}, {"TIME", 3}, {"TIMESTAMP", 10}};
    auto f = fixed.find(d);
    if (f != fixed.end()) { length = f->second; return d; }
    if (d.rfind("CLOB", 0) == 0 || d.rfind("BLOB", 0) == 0) { length = 1048576; return d.substr(0, 4); }
    length = 254;
    return "VARCHAR";
}

SqlError createView(Connection& c, const std::string& text, const std::vector<Token>& t, size_t i) {
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
    std::string colList;
    if (t[i].punct("(")) {
        ++i;
        while (isName(t[i])) {
            if (!colList.empty()) colList += ", ";
            colList += quoteIdent(t[i].text);
            ++i;
            if (t[i].punct(",")) ++i;
        }
        if (!t[i].punct(")")) return syntax(t[i]);
        ++i;
        colList = " (" + colList + ")";
    }
    if (!t[i].is("AS")) return syntax(t[i]);
    ++i;
    // A view's query is no select-statement: FOR READ ONLY, FOR FETCH ONLY
    // and FOR UPDATE are no part of it.
    for (size_t k = i, depth = 0; k < endIndex(t); ++k) {
        if (t[k].punct("(")) ++depth;
        else if (t[k].punct(")") && depth) --depth;
        else if (!depth && t[k].is("FOR") &&
                 (t[k + 1].is("UPDATE") || ((t[k + 1].is("READ") || t[k + 1].is("FETCH")) && t[k + 2].is("ONLY"))))
            return SqlError{-104, t[k].text};
    }
    if (tableExists(c, schema, name)) return SqlError{-601, schema + "." + name};
    std::string select = joinTokensSource(text, t, i, endIndex(t));
    Translated tr;
    SqlError e;
    c.viewQuery = true;
    const bool translated = translateFor(c, select, tr, e);
    c.viewQuery = false;
    if (!translated) return e;
    if (tr.kind != StmtKind::Query) return syntax(t[i]);
    // Without a list of column names, the view's columns are named by its
    // query's result columns: two of one name would leave one of them
    // without a name to read it by (SQLite would record the second as
    // "NAME:1"), so such a view is refused.
    // A result column the translation named as having none is the view's
    // column of its position, so named in SQLite's view too, and of the
    // type its name carries.
    std::vector<std::string> unnamedDecls;
    if (colList.empty()) {
        sqlite3_stmt* q = nullptr;
        const int qrc = sqlite3_prepare_v2(c.db, tr.sql.c_str(), -1, &q, nullptr);
        if (qrc != SQLITE_OK) return fromSqlite(c.db, qrc);
        std::set<std::string> seen;
        std::string twice, names;
        bool unnamed = false;
        for (int k = 0; k < sqlite3_column_count(q) && twice.empty(); ++k) {
            const std::string n = resultColumnName(q, k);
            if (!seen.insert(n).second) twice = n;
            names += (k ? ", " : "") + quoteIdent(n);
            const char* raw = sqlite3_column_name(q, k);
            const bool own = !raw || n == raw;
            unnamed = unnamed || !own;
            const char* decl = own ? nullptr : resultDecl(q, k, nullptr);
            unnamedDecls.push_back(decl ? decl : "");
        }
        sqlite3_finalize(q);
        if (!twice.empty()) return SqlError{-153, twice};
        if (unnamed) colList = " (" + names + ")";
    }
    std::string key = tableKey(schema, name);
    if ((e = run(c, "CREATE VIEW " + quoteIdent(key) + " " + (tr.readOnlyQuery ? kViewReadOnlyNote : kViewChangeableNote) +
                        colList + " AS " + tr.sql))
            .sqlcode)
        return e;
    // Describe the view from what SQLite makes of it.
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, ("SELECT * FROM " + quoteIdent(key)).c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(c.db, rc);
    int n = sqlite3_column_count(st);
    if ((e = ensureSchema(c, schema)).sqlcode) { sqlite3_finalize(st); return e; }
    e = run(c,
            "INSERT INTO \"RURORU.SYSTABLES\" (NAME, CREATOR, TYPE, OWNER, COLCOUNT, CTIME, TBSPACE) "
            "VALUES (?, ?, 'V', ?, ?, ?, NULL)",
            {name, schema, c.authid, n, nowStamp()});
    for (int k = 0; k < n && !e.sqlcode; ++k) {
        ColumnDef d;
        d.name = sqlite3_column_name(st, k);
        // A column of a table by its declared type, an expression by the
        // type the engine derives for it.
        const char* decl = resultDecl(st, k, &tr.resultTypes);
        if (!decl && static_cast<size_t>(k) < unnamedDecls.size() && !unnamedDecls[k].empty())
            decl = unnamedDecls[k].c_str();
        d.typeName = typeFromDecl(decl, d.length, d.scale);
        // A graphic column's length is recorded in the catalogue only (its
        // declaration in the database is TEXT_GRAPHIC): the view's column
        // takes it from the table column it reads.
        const char* table = sqlite3_column_table_name(st, k);
        const char* origin = sqlite3_column_origin_name(st, k);
        if ((d.typeName == "GRAPHIC" || d.typeName == "VARGRAPHIC") && table && origin &&
            (e = run(c, "SELECT LENGTH FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR || '.' || TBNAME = ? AND NAME = ?",
                     {std::string(table), std::string(origin)}, &d.length))
                .sqlcode)
            break;
        // A graphic expression (the rewrite keeps no length of one): a
        // VARGRAPHIC of the longest length, which holds any of its values.
        if (d.typeName == "VARGRAPHIC" && !(table && origin) && decl && std::strchr(decl, '(') == nullptr)
            d.length = longestLength(d.typeName);
        d.codepage = (d.typeName == "VARCHAR" || d.typeName == "CHARACTER" || d.typeName == "CLOB") ? 1208 : 0;
        // Binary data as the tree types its select item (a FOR BIT DATA
        // column, a BLOB, a hexadecimal literal, an expression of them):
        // bytes through the view as in its table, a BLOB of its length, a
        // character string of bit data (code page 0).  A column read as it
        // is keeps its declaration's bit data where the tree does not know
        // the item (BLOB_FBD_*).
        const Translated::BinaryColumn binary =
            static_cast<size_t>(k) < tr.binaryColumns.size() ? tr.binaryColumns[static_cast<size_t>(k)]
                                                              : Translated::BinaryColumn{};
        if (binary.blob) {
            d.typeName = "BLOB";
            if (binary.length > 0) d.length = binary.length;
            d.codepage = 0;
        } else if (binary.binary || (decl && std::strncmp(decl, "BLOB_FBD_", 9) == 0)) {
            if (d.typeName != "VARCHAR" && d.typeName != "CHARACTER") {
                d.typeName = "VARCHAR";
                d.length = binary.length > 0 ? binary.length : longestLength(d.typeName);
            }
            d.codepage = 0;
        }
        e = recordColumn(c, schema, name, k, d);
    }
    sqlite3_finalize(st);
    return e;
}

SqlError createIndex(Connection& c, const std::vector<Token>& t, size_t i, bool unique) {
    std::string ischema, iname, schema, table;
    if (!readQualifiedName(t, i, c.schema, ischema, iname)) return syntax(t[i]);
    if (!t[i].is("ON")) return syntax(t[i]);
    ++i;
    if (!readQualifiedName(t, i, c.schema, schema, table)) return syntax(t[i]);
    char type = 0;
    if (!tableExists(c, schema, table, &type) || type != 'T') return SqlError{-204, schema + "." + table};
    std::vector<std::string> names;
    std::string zl;
    SqlError e;
    std::string cols = colNames(t, i, names, zl, e);
    if (e.sqlcode) return e;
    while (t[i].kind != Tok::End) {  // storage options that SQLite has no use for
        if (t[i].is("INCLUDE")) {
            std::vector<std::string> n2; std::string z2;
            ++i;
            colNames(t, i, n2, z2, e);
            if (e.sqlcode) return e;
        } else if (t[i].is("ALLOW") || t[i].is("DISALLOW")) i += 3;  // [DIS]ALLOW REVERSE SCANS
        else if (t[i].is("COMPRESS") || t[i].is("PCTFREE") || t[i].is("MINPCTUSED") || t[i].is("IN")) i += 2;
        else if (t[i].is("CLUSTER") || t[i].is("COLLECT")) { ++i; while (t[i].kind != Tok::End && !t[i].is("COMPRESS") && !t[i].is("ALLOW") && !t[i].is("DISALLOW")) ++i; }
        else return syntax(t[i]);
    }
    e = run(c, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + quoteIdent(tableKey(ischema, iname)) +
                   " ON " + quoteIdent(tableKey(schema, table)) + " (" + cols + ")");
    if (e.sqlcode) return e;
    return recordIndex(c, ischema, iname, schema, table, zl, unique ? 'U' : 'D', static_cast<int>(names.size()));
}

// The answer to a DROP that SQLite refused (e).  SQLite destroys no table
// or index while any statement of the connection reads, whatever it reads,
// and answers "locked".  A DROP of a table an open cursor reads (of an
// index, of its table) keeps the -911 that rolls the unit of work back and
// closes the cursors; a DROP that meets only cursors reading other objects
// fails alone: -913 reason 68 (SQLSTATE 57033), the statement not run, the
// unit of work and the cursors kept, so that it can be run again once the
// cursors are closed.
// locked: SQLite's answer was "locked" (read before any other call).
SqlError dropRefused(Connection& c, const SqlError& e, bool locked, const std::string& table) {
    if (e.sqlcode != -911 || !locked || c.cursorReads(table)) return e;
    return SqlError{-913, "68"};
}

SqlError dropObject(Connection& c, const std::vector<Token>& t) {
    size_t i = 2;
    std::string what = t[1].text, schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
    if (t[i].kind != Tok::End) return syntax(t[i]);
    std::string key = tableKey(schema, name);
    SqlError e;
    if (what == "TABLE" || what == "VIEW") {
        char type = 0;
        if (!tableExists(c, schema, name, &type) || (what == "TABLE") != (type == 'T')) return SqlError{-204, key};
        // SQLite refuses it only while a cursor is stepping: one opened and
        // not fetched from yet, or past its last row, reads the object too.
        if (c.cursorReads(key)) return SqlError{-911, "68"};
        if ((e = run(c, std::string("DROP ") + (type == 'T' ? "TABLE " : "VIEW ") + quoteIdent(key))).sqlcode)
            return dropRefused(c, e, (sqlite3_extended_errcode(c.db) & 0xFF) == SQLITE_LOCKED, key);
        run(c, "DELETE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", {schema, name});
        run(c, "DELETE FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR = ? AND TBNAME = ?", {schema, name});
        run(c, "DELETE FROM \"RURORU.SYSINDEXES\" WHERE TBCREATOR = ? AND TBNAME = ?", {schema, name});
        run(c, "DELETE FROM \"RURORU.SYSTABAUTH\" WHERE TCREATOR = ? AND TTNAME = ?", {schema, name});
        return {};
    }
    if (what == "INDEX") {
        int64_t n = 0;
        run(c, "SELECT COUNT(*) FROM \"RURORU.SYSINDEXES\" WHERE CREATOR = ? AND NAME = ? AND UNIQUERULE <> 'P'",
            {schema, name}, &n);
        if (!n) return SqlError{-204, key};
        std::string tbcreator, tbname;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT TBCREATOR, TBNAME FROM \"RURORU.SYSINDEXES\" WHERE CREATOR = ? AND NAME = ?",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, schema.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                tbcreator = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                tbname = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            }
        }
        sqlite3_finalize(st);
        // (An index of a table an open cursor reads, as a DROP TABLE above.)
        if (c.cursorReads(tableKey(tbcreator, tbname))) return SqlError{-911, "68"};
        if ((e = run(c, "DROP INDEX " + quoteIdent(key))).sqlcode)
            return dropRefused(c, e, (sqlite3_extended_errcode(c.db) & 0xFF) == SQLITE_LOCKED,
                              tableKey(tbcreator, tbname));
        return run(c, "DELETE FROM \"RURORU.SYSINDEXES\" WHERE CREATOR = ? AND NAME = ?", {schema, name});
    }
    return syntax(t[1]);
}

// Adds the column name (its SQLite definition column) of a default that SQLite does
// not take as a constant (a special register) to the table key, which has
// rows: SQLite's ALTER TABLE would refuse it, so the table is made again
// with the column, every row copied with value (the constant the register
// gives now) in it, and its indexes and triggers made again from their own
// texts; its views and catalogue rows stay.  Inside the caller's unit of
// work.
SqlError addColumnOverRows(Connection& c, const std::string& key, const std::string& name, const std::string& column,
                           const std::string& value) {
    // The rebuild drops the table: under an open cursor that reads it (one
    // not fetched from yet included, which SQLite would let the DROP pass)
    // it is refused as such a DROP is.
    if (c.cursorReads(key)) return SqlError{-911, "68"};
    std::string old;
    std::vector<std::string> dependents, names;
    auto each = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& f) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
        sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) f(st);
        sqlite3_finalize(st);
    };
    auto text = [](sqlite3_stmt* st, int k) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, k))); };
    each("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?", [&](sqlite3_stmt* st) { old = text(st, 0); });
    each("SELECT sql FROM sqlite_schema WHERE tbl_name = ? AND type IN ('index', 'trigger') AND sql IS NOT NULL "
         "ORDER BY rowid",
         [&](sqlite3_stmt* st) { dependents.push_back(text(st, 0)); });
    each("SELECT name FROM pragma_table_info(?) ORDER BY cid", [&](sqlite3_stmt* st) { names.push_back(text(st, 0)); });
    const std::string head = "CREATE TABLE " + quoteIdent(key);
    const size_t close = old.rfind(')');
    if (old.rfind(head, 0) != 0 || close == std::string::npos || names.empty()) return SqlError{-204, key};
    // The column goes after the last column, before the table's
    // constraints (a key, a unique constraint), which SQLite takes after
    // every column only: the first comma at the top level of the list that
    // is followed by no column's name.
    size_t place = close;
    {
        int depth = 0;
        for (size_t k = head.size(); k < close && place == close; ++k) {
            const char ch = old[k];
            if (ch == '\'' || ch == '"') {
                const size_t end = old.find(ch, k + 1);
                if (end == std::string::npos) break;
                k = end;  // a doubled quote reads as two quoted pieces
            } else if (ch == '(') ++depth;
            else if (ch == ')') --depth;
            else if (ch == ',' && depth == 1) {
                size_t n = old.find_first_not_of(" \t\r\n", k + 1);
                if (n == std::string::npos) break;
                for (const char* word : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
                    const size_t len = std::strlen(word);
                    if (old.size() > n + len && sqlite3_strnicmp(old.c_str() + n, word, static_cast<int>(len)) == 0 &&
                        !std::isalnum(static_cast<unsigned char>(old[n + len])) && old[n + len] != '_')
                        place = k;
                }
            }
        }
    }
    const std::string work = key + " zur_add_column";
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + quoteIdent(n);
    SqlError e = run(c, "SAVEPOINT zur_add_column");
    if (e.sqlcode) return e;
    if ((e = run(c, "CREATE TABLE " + quoteIdent(work) + old.substr(head.size(), place - head.size()) + ", " + column +
                        old.substr(place)))
            .sqlcode ||
        (e = run(c, "INSERT INTO " + quoteIdent(work) + " (" + list + ", " + quoteIdent(name) +
                        ") SELECT " + list + ", " + value + " FROM " + quoteIdent(key) + " ORDER BY rowid"))
            .sqlcode ||
        (e = run(c, "DROP TABLE " + quoteIdent(key))).sqlcode) {
        run(c, "ROLLBACK TO zur_add_column");
        run(c, "RELEASE zur_add_column");
        return e;
    }
    // The views that name the table keep naming it: the rename must not
    // rewrite or check them while the table is away.  (The rename calls
    // SQLite's own functions, which no statement of a user may call.)
    sqliteSetStatementAuthorizer(c.db, nullptr);
    sqlite3_exec(c.db, "PRAGMA legacy_alter_table = ON", nullptr, nullptr, nullptr);
    e = run(c, "ALTER TABLE " + quoteIdent(work) + " RENAME TO " + quoteIdent(key));
    sqlite3_exec(c.db, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
    registerFunctionAuthorizer(c.db);
    for (size_t k = 0; k < dependents.size() && !e.sqlcode; ++k) e = run(c, dependents[k]);
    if (e.sqlcode) run(c, "ROLLBACK TO zur_add_column");
    run(c, "RELEASE zur_add_column");
    return e;
}

SqlError alterTable(Connection& c, const std::vector<Token>& t) {
    size_t i = 2;
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
    char type = 0;
    if (!tableExists(c, schema, name, &type) || type != 'T') return SqlError{-204, tableKey(schema, name)};
    SqlError e;
    if (t[i].is("ADD")) {
        ++i;
        if (t[i].is("COLUMN")) ++i;
        ColumnDef d;
        if (!readColumn(t, i, d, e)) {
            if (e.sqlcode == -574) e.tokens += '\xFF' + schema + "." + name;
            return e;
        }
        if (t[i].kind != Tok::End) return syntax(t[i]);
        if (d.notNull && d.sqliteDefault.empty()) return SqlError{-193, d.name};
        const std::string key = tableKey(schema, name);
        int64_t rows = 0;
        run(c, "SELECT EXISTS (SELECT 1 FROM " + quoteIdent(key) + ")", {}, &rows);
        // The rows already there take the value an INSERT now stores: of
        // CURRENT DATE/TIME/TIMESTAMP and USER, one value taken now.
        const bool registerValue = d.dflt == "USER" || d.dflt.rfind("CURRENT ", 0) == 0;
        std::string now;
        if ((e = storedDefault(c, schema, d, registerValue && rows ? &now : nullptr)).sqlcode) {
            if (e.sqlcode == -574) e.tokens += '\xFF' + schema + "." + name;
            return e;
        }
        const std::string column = quoteIdent(d.name) + " " + d.declType() + collation(d) +
                                   (d.notNull ? " NOT NULL" : "") +
                                   (d.sqliteDefault.empty() ? "" : " DEFAULT " + d.sqliteDefault) +
                                   typeRuleCheck(d.name, d.typeName, d.length, d.scale, d.bitData);
        if (now.empty()) e = run(c, "ALTER TABLE " + quoteIdent(key) + " ADD COLUMN " + column);
        else e = addColumnOverRows(c, key, d.name, column, now);
        if (e.sqlcode) return e;
        if ((e = typeRuleTriggers(c, tableKey(schema, name), d.name, d.typeName, d.length, d.bitData, d.scale)).sqlcode) return e;
        int64_t colno = 0;
        run(c, "SELECT COUNT(*) FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR = ? AND TBNAME = ?", {schema, name}, &colno);
        if ((e = recordColumn(c, schema, name, static_cast<int>(colno), d)).sqlcode) return e;
        return run(c, "UPDATE \"RURORU.SYSTABLES\" SET COLCOUNT = COLCOUNT + 1 WHERE CREATOR = ? AND NAME = ?", {schema, name});
    }
    if (t[i].is("DATA") && t[i + 1].is("CAPTURE") && (t[i + 2].is("CHANGES") || t[i + 2].is("NONE"))) {
        return run(c, "UPDATE \"RURORU.SYSTABLES\" SET DATACAPTURE = ? WHERE CREATOR = ? AND NAME = ?",
                   {t[i + 2].is("CHANGES") ? "Y" : "N", schema, name});
    }
    return syntax(t[i]);
}

SqlError comment(Connection& c, const std::vector<Token>& t) {
    size_t i = 3;
    if (t[2].is("TABLE")) {
        std::string schema, name;
        if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
        if (!t[i].is("IS") || t[i + 1].kind != Tok::String) return syntax(t[i]);
        if (!tableExists(c, schema, name)) return SqlError{-204, tableKey(schema, name)};
        return run(c, "UPDATE \"RURORU.SYSTABLES\" SET REMARKS = ? WHERE CREATOR = ? AND NAME = ?",
                   {stringValue(t[i + 1]), schema, name});
    }
    if (t[2].is("COLUMN")) {
        // COMMENT ON COLUMN [schema.]table.column IS '...'
        std::vector<std::string> parts;
        while (isName(t[i])) { parts.push_back(t[i].text); ++i; if (t[i].punct(".")) ++i; else break; }
        if (parts.size() < 2 || !t[i].is("IS") || t[i + 1].kind != Tok::String) return syntax(t[i]);
        std::string col = parts.back(), table = parts[parts.size() - 2], schema = parts.size() > 2 ? parts[0] : c.schema;
        int64_t n = 0;
        run(c, "SELECT COUNT(*) FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR = ? AND TBNAME = ? AND NAME = ?", {schema, table, col}, &n);
        if (!n) return SqlError{-206, col};
        return run(c, "UPDATE \"RURORU.SYSCOLUMNS\" SET REMARKS = ? WHERE TBCREATOR = ? AND TBNAME = ? AND NAME = ?",
                   {stringValue(t[i + 1]), schema, table, col});
    }
    return syntax(t[2]);
}

// GRANT privileges ON [TABLE] name TO grantee, ... ; REVOKE ... FROM ...
SqlError grantRevoke(Connection& c, const std::vector<Token>& t, bool grant) {
    size_t i = 1;
    std::vector<std::string> privs;
    while (t[i].kind == Tok::Ident && !t[i].is("ON")) {
        if (t[i].is("ALL")) { privs = {"CONTROL", "ALTER", "DELETE", "INDEX", "INSERT", "SELECT", "REFERENCES", "UPDATE"}; ++i; if (t[i].is("PRIVILEGES")) ++i; }
        else { privs.push_back(t[i].text == "REFERENCES" ? "REF" : t[i].text); ++i; }
        if (t[i].punct("(")) while (!t[i].punct(")") && t[i].kind != Tok::End) ++i;
        if (t[i].punct(")")) ++i;
        if (t[i].punct(",")) ++i;
    }
    if (!t[i].is("ON")) return syntax(t[i]);
    ++i;
    if (t[i].is("TABLE")) ++i;
    else if (t[i].kind == Tok::Ident && !t[i + 1].punct(".") && (t[i].is("SCHEMA") || t[i].is("DATABASE")))
        return SqlError{-104, t[i].text};  // privileges on schemas and other database privileges are not kept
    std::string schema, name;
    if (!readQualifiedName(t, i, c.schema, schema, name)) return syntax(t[i]);
    if (!tableExists(c, schema, name)) return SqlError{-204, tableKey(schema, name)};
    if (!t[i].is(grant ? "TO" : "FROM")) return syntax(t[i]);
    ++i;
    static const std::map<std::string, std::string> column = {
        {"CONTROL", "CONTROLAUTH"}, {"ALTER", "ALTERAUTH"}, {"DELETE", "DELETEAUTH"}, {"INDEX", "INDEXAUTH"},
        {"INSERT", "INSERTAUTH"}, {"SELECT", "SELECTAUTH"}, {"REF", "REFAUTH"}, {"UPDATE", "UPDATEAUTH"}};
    for (const auto& p : privs)
        if (!column.count(p)) return SqlError{-104, p};
    std::vector<Grantee> grantees;
    SqlError ge;
    if (!readGrantees(c, t, i, grantees, ge)) return ge;
    for (const Grantee& g : grantees) {
        const std::string& grantee = g.name;
        const std::string kind(1, g.type);
        for (const auto& p : privs) {
            int64_t n = 0;
            run(c, "SELECT COUNT(*) FROM \"RURORU.SYSTABAUTH\" WHERE GRANTEE = ? AND TCREATOR = ? AND TTNAME = ? AND " + column.at(p) + " = 'Y'",
                {grantee, schema, name}, &n);
            SqlError e;
            if (grant) {
                if (!n) e = run(c, "INSERT INTO \"RURORU.SYSTABAUTH\" (GRANTOR, GRANTEE, GRANTEETYPE, TCREATOR, TTNAME, " + column.at(p) +
                                       ") VALUES (?, ?, ?, ?, ?, 'Y')", {c.authid, grantee, kind, schema, name});
            } else {
                if (!n) return SqlError{-556, tokenJoin({grantee, p, tableKey(schema, name)})};
                e = run(c, "DELETE FROM \"RURORU.SYSTABAUTH\" WHERE GRANTEE = ? AND TCREATOR = ? AND TTNAME = ? AND " + column.at(p) + " = 'Y'",
                        {grantee, schema, name});
            }
            if (e.sqlcode) return e;
        }
    }
    if (t[i].is("WITH") && t[i + 1].is("GRANT") && t[i + 2].is("OPTION")) i += 3;
    if (t[i].kind != Tok::End) return syntax(t[i]);
    return {};
}

}  // namespace

// ---- entry points ------------------------------------------------------------

bool readDataType(const std::vector<Token>& t, size_t& i, std::string& typeName, int64_t& length, int& scale,
                  SqlError& e) {
    ColumnDef d;
    if (!readType(t, i, d, e)) return false;
    typeName = d.bitData ? d.typeName + " FOR BIT DATA" : d.typeName;
    length = d.length;
    scale = d.scale;
    return true;
}

namespace {
SqlError ddlOutcome(Connection& c, const std::string& text, const Translated& tr);
}  // namespace

// A DDL statement's outcome: a -104 whose token is none of the statement's
// own (SQLite's words) names the statement's first token instead.
SqlError executeDdl(Connection& c, const std::string& text, const Translated& tr) {
    SqlError e = ddlOutcome(c, text, tr);
    if (e.sqlcode == -104 && !tr.tokens.empty() && tr.tokens.front().kind != Tok::End && !ownTokens(e.tokens, tr.tokens))
        e.tokens = tr.tokens.front().text;
    return e;
}

namespace {
SqlError ddlOutcome(Connection& c, const std::string& text, const Translated& tr) {
    const auto& t = tr.tokens;
    const std::string& w = t[0].text;
    SqlError routineOutcome;
    if (routineDdl(c, text, t, routineOutcome)) return routineOutcome;
    if (w == "CREATE") {
        if (t[1].is("TABLE")) return createTable(c, t, Mode::CreateAndRecord);
        if (t[1].is("VIEW")) return createView(c, text, t, 2);
        if (t[1].is("OR") && t[2].is("REPLACE") && t[3].is("VIEW")) {
            // The view is replaced; its privileges stay.
            size_t i = 4;
            std::string s, n;
            char type = 0;
            if (readQualifiedName(t, i, c.schema, s, n) && tableExists(c, s, n, &type)) {
                if (type != 'V') return SqlError{-601, s + "." + n};
                SqlError e = run(c, "DROP VIEW " + quoteIdent(tableKey(s, n)));
                if (!e.sqlcode) e = run(c, "DELETE FROM \"RURORU.SYSTABLES\" WHERE CREATOR = ? AND NAME = ?", {s, n});
                if (!e.sqlcode) e = run(c, "DELETE FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR = ? AND TBNAME = ?", {s, n});
                if (e.sqlcode) return e;
            }
            return createView(c, text, t, 4);
        }
        if (t[1].is("INDEX")) return createIndex(c, t, 2, false);
        if (t[1].is("UNIQUE") && t[2].is("INDEX")) return createIndex(c, t, 3, true);
        if (t[1].is("SCHEMA") && isName(t[2])) {
            int64_t n = 0;
            run(c, "SELECT COUNT(*) FROM \"RURORU.SYSSCHEMATA\" WHERE SCHEMANAME = ?", {t[2].text}, &n);
            if (n) return SqlError{-601, t[2].text};
            return ensureSchema(c, t[2].text);
        }
        return SqlError{-104, t[1].text};
    }
    if (w == "DROP") return dropObject(c, t);
    if (w == "ALTER" && t[1].is("TABLE")) return alterTable(c, t);
    if (w == "COMMENT" && t[1].is("ON")) return comment(c, t);
    if (w == "GRANT") return grantRevoke(c, t, true);
    if (w == "REVOKE") return grantRevoke(c, t, false);
    return SqlError{-104, t[1].kind == Tok::End ? w : t[1].text};
}
}  // namespace

namespace {
// SET CURRENT LOCK TIMEOUT [=] {WAIT | NOT WAIT | NULL | [WAIT] [-]n}, t[i]
// the token after TIMEOUT: n seconds taken as the database's LOCKTIMEOUT
// is (setLockTimeout), WAIT as -1 (wait), NOT WAIT as 0, NULL the
// database's own LOCKTIMEOUT again.
SqlError setCurrentLockTimeout(Connection& c, const std::vector<Token>& t, size_t i) {
    if (t[i].punct("=")) ++i;
    long long seconds = 0;
    if (t[i].is("NOT") && t[i + 1].is("WAIT")) {
        i += 2;
    } else if (t[i].is("NULL")) {
        seconds = c.configuredLockTimeout;
        ++i;
    } else {
        const bool wait = t[i].is("WAIT");
        if (wait) ++i;
        const bool negative = t[i].punct("-") && t[i + 1].kind == Tok::Number;
        if (negative) ++i;
        if (t[i].kind == Tok::Number) {
            const std::string& n = t[i].text;
            if (n.find_first_not_of("0123456789") != std::string::npos) return syntax(t[i]);
            // Digits beyond what a long long holds are its largest value
            // (strtoll's answer), which the busy timeout then clamps.
            seconds = std::strtoll(n.c_str(), nullptr, 10);
            if (negative) seconds = -seconds;
            ++i;
        } else if (wait && !negative) {
            seconds = -1;
        } else {
            return syntax(t[i]);
        }
    }
    if (t[i].kind != Tok::End) return syntax(t[i]);
    setLockTimeout(c, seconds);
    c.registers["LOCK TIMEOUT"] = std::to_string(seconds);
    return {};
}

// SET [CURRENT] ISOLATION [=] level, t[i] the token after ISOLATION: the
// register holds the level's short name (RR for REPEATABLE READ and
// SERIALIZABLE, ...), which the lock rule reads; RESET empties it.  Any
// other word is -104 naming it.
SqlError setCurrentIsolation(Connection& c, const std::vector<Token>& t, size_t i) {
    if (t[i].punct("=")) ++i;
    if (t[i].is("RESET") && t[i + 1].kind == Tok::End) {
        c.registers.erase("ISOLATION");
        return {};
    }
    std::string words;
    size_t k = i;
    if (t[k].kind == Tok::String) {
        words = stringValue(t[k++]);
        for (char& ch : words) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    } else {
        for (; k < i + 2 && t[k].kind == Tok::Ident; ++k) words += (words.empty() ? "" : " ") + t[k].text;
        // A one-word level followed by a word that makes no two-word one.
        if (isolationNamed(words) == Isolation::Unset && k == i + 2 && isolationNamed(t[i].text) != Isolation::Unset) {
            words = t[i].text;
            k = i + 1;
        }
    }
    const Isolation level = isolationNamed(words);
    if (level == Isolation::Unset) return syntax(t[i]);
    if (t[k].kind != Tok::End) return syntax(t[k]);
    static const char* const kShort[] = {"", "UR", "CS", "RS", "RR"};
    c.registers["ISOLATION"] = kShort[static_cast<int>(level)];
    return {};
}
}  // namespace

SqlError executeSet(Connection& c, const Translated& tr, const std::string&) {
    const auto& t = tr.tokens;
    size_t i = 1;
    if (t[i].is("CURRENT")) ++i;
    if (t[i].is("LOCK") && t[i + 1].is("TIMEOUT")) return setCurrentLockTimeout(c, t, i + 2);
    if (t[i].is("ISOLATION")) return setCurrentIsolation(c, t, i + 1);
    std::string reg = t[i].text;
    ++i;
    while (t[i].kind == Tok::Ident && !t[i].punct("=") && (t[i + 1].punct("=") || t[i + 1].kind == Tok::Ident || t[i + 1].kind == Tok::String)) {
        if (t[i].kind == Tok::Ident && (t[i + 1].punct("=") || reg == "LOCK" || reg == "IMPLICIT" || reg == "QUERY")) {
            reg += " " + t[i].text;
            ++i;
            if (t[i].punct("=")) break;
        } else break;
    }
    if (t[i].punct("=")) ++i;
    const Token& v = t[i];
    std::string value;
    if (v.kind == Tok::String) value = stringValue(v);
    else if (v.kind == Tok::Ident || v.kind == Tok::Delim || v.kind == Tok::Number) value = v.text;
    else return syntax(v);
    if (v.is("USER")) value = c.authid;
    if (t[i + 1].kind != Tok::End) return syntax(t[i + 1]);
    if (reg == "PACKAGESET") { c.packageset = value; return {}; }
    if (reg == "SCHEMA" || reg == "SQLID") { c.schema = value; return {}; }
    static const std::unordered_set<std::string> known = {
        "ISOLATION", "DEGREE", "QUERY OPTIMIZATION", "IMPLICIT XMLPARSE", "IMPLICIT XMLPARSE OPTION",
        "XMLPARSE OPTION", "PATH", "EXPLAIN MODE", "REFRESH AGE", "MAINTAINED TABLE TYPES FOR OPTIMIZATION"};
    if (known.count(reg) || reg.rfind("IMPLICIT", 0) == 0 || reg.rfind("XMLPARSE", 0) == 0) {
        c.registers[reg] = value;
        return {};
    }
    return SqlError{-104, reg};
}

bool createCatalog(Connection& c, SqlError& err) {
    // The engine's own statements: no privileges are checked.
    struct Trusted {
        Connection& c;
        explicit Trusted(Connection& x) : c(x) { c.trusted = true; }
        ~Trusted() { c.trusted = false; }
    } trusted(c);
    for (Mode m : {Mode::CreateOnly, Mode::RecordOnly}) {
        for (const char* ddl : kCatalogTables) {
            Translated tr;
            if (!translate(ddl, "RURORU", tr, err)) return false;
            err = createTable(c, tr.tokens, m);
            if (err.sqlcode) return false;
        }
    }
    for (const char* view : kEngineViews)
        if ((err = run(c, view)).sqlcode) return false;
    for (const char* stmt : kCatalogStatements) {
        err = execText(c, stmt);
        if (err.sqlcode) return false;
    }
    // The database's creator holds DBADM.
    err = run(c, "INSERT INTO \"RURORU.SYSDBAUTH\" (GRANTOR, GRANTEE, GRANTEETYPE, DBADMAUTH) VALUES ('RURORU', ?, 'U', 'Y')",
              {processUser()});
    return !err.sqlcode;
}

}  // namespace zur
