// TypeRules.cpp - the type rules of a table's columns, kept by SQLite itself
// so that every write path (INSERT, UPDATE, the utilities, the call-level
// interface) meets them.
//
// Each column of a user table gets a CHECK that calls zur_fits(value, kind,
// length, scale, column).  A value that breaks the rule fails the statement
// with a text that fromSqlite turns into the SQLCODE and its tokens:
//   -404 (22001)  a string longer than its column (bytes; blanks beyond the
//                 length are allowed and cut by the triggers below)
//   -406 (22003)  a number out of its column's range
//   -408 (42821)  a value of another kind (a number for a DATE, text that is
//                 no number for a numeric column)
//   -180 (22007)  a DATE, TIME or TIMESTAMP string of a wrong form
//   -181 (22007)  a DATE, TIME or TIMESTAMP whose fields are out of range
// Fixed-length CHAR columns have one stored form, blank-padded to their
// length: AFTER INSERT and AFTER UPDATE triggers pad a shorter value and cut
// the blanks beyond the length of any character column.  The triggers fire
// only for values not yet in that form, so the utilities, which store padded
// values, pay one comparison per row.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "TypeRules.h"

#include "CatalogSql.h"
#include "Engine.h"

namespace zur {

namespace {

void fail(sqlite3_context* ctx, int sqlcode, const std::string& tokens) {
    std::string m = std::string(kTypeRulePrefix) + std::to_string(sqlcode) + " " + tokens;
    sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

bool digits(const char* p, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isdigit(static_cast<unsigned char>(p[k]))) return false;
    return true;
}

int num(const char* p, int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (p[k] - '0');
    return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// 0 valid, -180 wrong form, -181 fields out of range.
int checkDate(const char* s, size_t n) {
    if (n != 10 || !digits(s, 4) || s[4] != '-' || !digits(s + 5, 2) || s[7] != '-' || !digits(s + 8, 2)) return -180;
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = num(s, 4), m = num(s + 5, 2), d = num(s + 8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1) return -181;
    return d > dm[m - 1] + (m == 2 && leap(y) ? 1 : 0) ? -181 : 0;
}

// HH.MM.SS or HH:MM:SS; 24.00.00 is the end of the day.
int checkTime(const char* s, size_t n) {
    if (n != 8 || !digits(s, 2) || !digits(s + 3, 2) || !digits(s + 6, 2) || (s[2] != '.' && s[2] != ':') ||
        s[5] != s[2])
        return -180;
    int h = num(s, 2), m = num(s + 3, 2), sec = num(s + 6, 2);
    if (h > 24 || m > 59 || sec > 59 || (h == 24 && (m || sec))) return -181;
    return 0;
}

// YYYY-MM-DD-HH.MM.SS[.ffffff] (also with a blank or T and colons), or a
// date alone.
int checkTimestamp(const char* s, size_t n) {
    if (n == 10) return checkDate(s, n);
    if (n < 19 || (s[10] != '-' && s[10] != ' ' && s[10] != 'T')) return -180;
    int r = checkDate(s, 10);
    if (r) return r;
    if ((r = checkTime(s + 11, 8))) return r;
    if (n == 19) return 0;
    if (s[19] != '.' || n == 20 || n > 26 || !digits(s + 20, static_cast<int>(n - 20))) return -180;
    if (s[11] == '2' && s[12] == '4' && std::strspn(s + 20, "0") != n - 20) return -181;
    return 0;
}

// Integer digits of a decimal number's text; -1 when it is no number.
int integerDigits(const char* s, size_t n) {
    size_t i = 0;
    while (i < n && s[i] == ' ') ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < n && s[i] == '0' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1]))) ++i;
    size_t start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    int intDigits = static_cast<int>(i - start);
    if (intDigits == 1 && s[start] == '0') intDigits = 0;
    bool any = i > start;
    if (i < n && s[i] == '.') {
        size_t f = ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        any = any || i > f;
    }
    while (i < n && s[i] == ' ') ++i;
    return any && i == n ? intDigits : -1;
}

// zur_fits(value, kind, length, scale, column): 1, or the failure.
void fnFits(sqlite3_context* ctx, int, sqlite3_value** a) {
    sqlite3_value* v = a[0];
    int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) { sqlite3_result_int(ctx, 1); return; }
    const char* kind = reinterpret_cast<const char*>(sqlite3_value_text(a[1]));
    int64_t length = sqlite3_value_int64(a[2]);
    int scale = sqlite3_value_int(a[3]);
    std::string column(reinterpret_cast<const char*>(sqlite3_value_text(a[4])));
    char k = kind ? kind[0] : 0;
    switch (k) {
        case 'S': case 'I': case 'B': case 'N': {
            double lo, hi;
            if (type == SQLITE_TEXT) {
                // Text that SQLite's affinity left as text is no number.
                const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
                int id = integerDigits(s, static_cast<size_t>(sqlite3_value_bytes(v)));
                if (id < 0) return fail(ctx, -408, column);
                if (k == 'N') {
                    if (id > length - scale) return fail(ctx, -406, "");
                    break;
                }
            }
            if (type == SQLITE_BLOB) return fail(ctx, -408, column);
            if (k == 'S') { lo = -32768; hi = 32767; }
            else if (k == 'I') { lo = -2147483648.0; hi = 2147483647; }
            else if (k == 'B') { lo = -9223372036854775808.0; hi = 9223372036854775807.0; }
            else { hi = std::pow(10.0, static_cast<double>(length - scale)); lo = -hi; }
            if (type == SQLITE_INTEGER) {
                int64_t i = sqlite3_value_int64(v);
                if (k == 'N') {
                    // Count the digits exactly: a double bound would round.
                    uint64_t m = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
                    int d = 0;
                    for (; m; m /= 10) ++d;
                    if (d > length - scale) return fail(ctx, -406, "");
                } else if (i < lo || i > hi) {
                    return fail(ctx, -406, "");
                }
                break;
            }
            double d = sqlite3_value_double(v);
            bool out = k == 'N' ? !(std::fabs(d) < hi) : (k == 'B' ? !(d >= lo && d < hi) : !(d >= lo && d <= hi));
            if (out || !std::isfinite(d)) return fail(ctx, -406, "");
            break;
        }
        case 'C': case 'X': {
            if (k == 'C' && type != SQLITE_TEXT) break;  // a number stored in a character column: its text fits
            int n = sqlite3_value_bytes(v);
            if (n <= length) break;
            if (k == 'X' || type != SQLITE_TEXT) return fail(ctx, -404, column);
            const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
            for (int64_t i = length; i < n; ++i)
                if (s[i] != ' ') return fail(ctx, -404, column);
            break;
        }
        case 'D': case 'T': case 'Z': {
            if (type != SQLITE_TEXT) return fail(ctx, -408, column);
            const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
            size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
            int r = k == 'D' ? checkDate(s, n) : k == 'T' ? checkTime(s, n) : checkTimestamp(s, n);
            if (r) return fail(ctx, r, "");
            break;
        }
        default:
            break;
    }
    sqlite3_result_int(ctx, 1);
}

// zur_fixlen(value, length, padded): blanks beyond length cut; padded to
// length when padded is 1.
void fnFixlen(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) != SQLITE_TEXT) { sqlite3_result_value(ctx, a[0]); return; }
    const char* s = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    size_t n = static_cast<size_t>(sqlite3_value_bytes(a[0]));
    size_t length = static_cast<size_t>(sqlite3_value_int64(a[1]));
    std::string r(s, n);
    while (r.size() > length && r.back() == ' ') r.pop_back();
    if (sqlite3_value_int(a[2]) && r.size() < length) r.append(length - r.size(), ' ');
    sqlite3_result_text(ctx, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
}

std::string literal(const std::string& s) {
    std::string r = "'";
    for (char ch : s) {
        if (ch == '\'') r += '\'';
        r += ch;
    }
    return r + "'";
}

char ruleKind(const std::string& typeName, bool bitData) {
    if (typeName == "SMALLINT") return 'S';
    if (typeName == "INTEGER") return 'I';
    if (typeName == "BIGINT") return 'B';
    if (typeName == "DECIMAL") return 'N';
    if (typeName == "DATE") return 'D';
    if (typeName == "TIME") return 'T';
    if (typeName == "TIMESTAMP") return 'Z';
    if (bitData || typeName == "BLOB") return 'X';
    if (typeName == "CHARACTER" || typeName == "VARCHAR" || typeName == "LONG VARCHAR" || typeName == "CLOB" ||
        typeName == "DATALINK")
        return 'C';
    return 0;  // REAL and DOUBLE (SQLite's own), graphic strings, XML, DECFLOAT
}

}  // namespace

std::string typeRuleCheck(const std::string& column, const std::string& typeName, int64_t length, int scale,
                          bool bitData) {
    char k = ruleKind(typeName, bitData);
    if (!k) return "";
    return " CHECK (zur_fits(" + quoteIdent(column) + ", '" + std::string(1, k) + "', " + std::to_string(length) +
           ", " + std::to_string(scale) + ", " + literal(column) + "))";
}

SqlError typeRuleTriggers(Connection& c, const std::string& tableKey, const std::string& column,
                          const std::string& typeName, int64_t length, bool bitData) {
    if (ruleKind(typeName, bitData) != 'C' || typeName == "CLOB") return {};
    bool fixed = typeName == "CHARACTER";
    std::string col = quoteIdent(column), len = std::to_string(length);
    std::string when = "length(CAST(NEW." + col + " AS BLOB)) " + (fixed ? "<> " : "> ") + len;
    std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = zur_fixlen(" + col + ", " + len +
                       ", " + (fixed ? "1" : "0") + ") WHERE rowid = NEW.rowid; END";
    std::string stem = tableKey + ":" + column;
    SqlError e = run(c, "CREATE TRIGGER " + quoteIdent("zur_len_i:" + stem) + " AFTER INSERT ON " +
                            quoteIdent(tableKey) + " WHEN " + when + body);
    if (e.sqlcode) return e;
    return run(c, "CREATE TRIGGER " + quoteIdent("zur_len_u:" + stem) + " AFTER UPDATE OF " + col + " ON " +
                      quoteIdent(tableKey) + " WHEN " + when + body);
}

void registerTypeRules(sqlite3* db) {
    sqlite3_create_function(db, "zur_fits", 5, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnFits, nullptr, nullptr);
    sqlite3_create_function(db, "zur_fixlen", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnFixlen, nullptr,
                            nullptr);
}

}  // namespace zur
