// Functions.cpp - SQL functions and the collation that the dialect needs.
//
// ZURPAD compares text as the dialect does: trailing blanks do not count.
// ZURGPAD does the same for graphic values (UTF-16 bytes): trailing
// double-byte blanks 00 20 do not count.
// Date and time values are texts in the dialect's formats:
// DATE 'YYYY-MM-DD', TIME 'HH.MM.SS', TIMESTAMP 'YYYY-MM-DD-HH.MM.SS.ffffff'.
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "Decimal.h"
#include "Engine.h"
#include "Like.h"
#include "TypeRules.h"

namespace zur {

namespace {

// The shorter text compares as if padded with blanks to the longer's
// length: 'ab' equals 'ab   ' and sorts after 'ab' followed by a
// character below the blank.
int padCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    const unsigned char* a = static_cast<const unsigned char*>(p1);
    const unsigned char* b = static_cast<const unsigned char*>(p2);
    const int n = n1 < n2 ? n1 : n2;
    int r = std::memcmp(a, b, static_cast<size_t>(n));
    if (r) return r;
    for (int k = n; k < n1; ++k)
        if (a[k] != ' ') return a[k] < ' ' ? -1 : 1;
    for (int k = n; k < n2; ++k)
        if (b[k] != ' ') return b[k] < ' ' ? 1 : -1;
    return 0;
}

// The same with the double-byte blank 00 20 of graphic values: the
// shorter value compares as if padded with it.  A value of an odd number
// of bytes (which the type rules keep out of graphic columns) compares its
// last byte against the blank's first.
int graphicPadCompare(void*, int n1, const void* p1, int n2, const void* p2) {
    const unsigned char* a = static_cast<const unsigned char*>(p1);
    const unsigned char* b = static_cast<const unsigned char*>(p2);
    const int n = n1 < n2 ? n1 : n2;
    int r = std::memcmp(a, b, static_cast<size_t>(n));
    if (r) return r;
    auto blank = [](int k) { return static_cast<unsigned char>(k % 2 ? ' ' : 0); };
    for (int k = n; k < n1; ++k)
        if (a[k] != blank(k)) return a[k] < blank(k) ? -1 : 1;
    for (int k = n; k < n2; ++k)
        if (b[k] != blank(k)) return b[k] < blank(k) ? 1 : -1;
    return 0;
}

struct Stamp { int y = 1, mo = 1, d = 1, h = 0, mi = 0, s = 0; long us = 0; };

std::string fmtTs(const Stamp& s) {
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d-%02d.%02d.%02d.%06ld", s.y, s.mo, s.d, s.h, s.mi, s.s, s.us);
    return b;
}
std::string fmtDate(const Stamp& s) { char b[16]; std::snprintf(b, sizeof b, "%04d-%02d-%02d", s.y, s.mo, s.d); return b; }
std::string fmtTime(const Stamp& s) { char b[16]; std::snprintf(b, sizeof b, "%02d.%02d.%02d", s.h, s.mi, s.s); return b; }

// The fields of a value in its stored form (yyyy-mm-dd, hh.mm.ss or
// yyyy-mm-dd-hh.mm.ss.nnnnnn), which the rules have checked.
int field(std::string_view v, size_t at, size_t n) {
    int x = 0;
    for (size_t k = at; k < at + n; ++k) x = x * 10 + (v[k] - '0');
    return x;
}
void storedFields(char kind, std::string_view v, Stamp& s) {
    s = Stamp{};
    if (kind != 'T') {
        s.y = field(v, 0, 4);
        s.mo = field(v, 5, 2);
        s.d = field(v, 8, 2);
    }
    const size_t t = kind == 'T' ? 0 : 11;
    if (kind != 'D') {
        s.h = field(v, t, 2);
        s.mi = field(v, t + 3, 2);
        s.s = field(v, t + 6, 2);
    }
    if (kind == 'S') s.us = field(v, 20, 6);
}

int64_t daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

int daysInMonth(int y, int m) {
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : dm[m - 1];
}

std::string text(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_value_bytes(v)) : std::string();
}

void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fail(sqlite3_context* ctx, int sqlcode) {
    sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + std::to_string(sqlcode)).c_str(), -1);
}

// A failure with its message tokens, each after the one before it
// (separated as in the SQLCA).
void fail(sqlite3_context* ctx, int sqlcode, std::initializer_list<std::string> tokens) {
    std::string m = std::string(kArithmeticPrefix) + std::to_string(sqlcode);
    for (auto t = tokens.begin(); t != tokens.end(); ++t) m += (t == tokens.begin() ? ' ' : SQL_TOKEN_SEPARATOR) + *t;
    sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

// Reads the date, time or timestamp written as the text v in any accepted
// form (the column rules: dateTimeStoredForm), blanks after it dropped:
// 'D' a date, 'T' a time, 'S' a timestamp (with its time of day), with the
// fields in s; 0 with code -180 (no such form) or -181 (a field out of
// range).
char readStamp(const std::string& v, Stamp& s, int& code) {
    size_t n = v.size();
    while (n > 0 && v[n - 1] == ' ') --n;
    const char kind = n == 10 ? 'D' : n == 8 ? 'T' : 'S';
    std::string made;
    std::string_view stored;
    code = dateTimeStoredForm(kind == 'S' ? 'Z' : kind, v.data(), n, made, stored);
    if (code) return 0;
    storedFields(kind, stored, s);
    return kind;
}

// The clock of CURRENT DATE, TIME and TIMESTAMP: one reading for each
// execution of a statement, whatever its rows, so that every row of one
// INSERT, UPDATE or query (a column's DEFAULT among them) sees one value.
// SQLite reports each statement's start (a trigger's program aside, which
// runs for the statement that fired it) and its end; a cursor's statement
// is stepped again through resumeStatementClock.  The reading is taken at
// the first CURRENT value the execution asks for, in microseconds.
//
// A statement's reading is kept until SQLite reports its end (a reset or
// a finalize of a statement that started reports it too), however many
// statements run at once: a cursor's rows never take another statement's
// reading.  Should a statement end without a report, its entry is dropped
// when the list has grown past kClockPrune and twice what it held after the
// last such look, and then only if SQLite runs no statement of that
// address any more (the connection's statements walked once).
constexpr size_t kClockPrune = 64;

void pruneStatementClock(Connection& c) {
    std::unordered_set<const void*> live;
    for (sqlite3_stmt* s = sqlite3_next_stmt(c.db, nullptr); s; s = sqlite3_next_stmt(c.db, s))
        if (sqlite3_stmt_busy(s)) live.insert(s);
    auto& running = c.clockStatements;
    for (auto it = running.begin(); it != running.end();) {
        if (live.count(*it)) {
            ++it;
        } else {
            c.clocks.erase(*it);
            it = running.erase(it);
        }
    }
    c.clockPruneAt = std::max(kClockPrune, 2 * running.size());
}

int traceStatement(unsigned type, void* context, void* statement, void* text) {
    auto& c = *static_cast<Connection*>(context);
    auto& running = c.clockStatements;
    if (type == SQLITE_TRACE_STMT) {
        const char* sql = static_cast<const char*>(text);
        if (sql != nullptr && sql[0] == '-' && sql[1] == '-') return 0;
    }
    running.erase(std::remove(running.begin(), running.end(), statement), running.end());
    c.clocks.erase(statement);
    if (type == SQLITE_TRACE_STMT) {
        if (running.size() >= std::max(kClockPrune, c.clockPruneAt)) pruneStatementClock(c);
        running.push_back(statement);
    }
    return 0;
}

void statementStamp(sqlite3_context* ctx, Stamp& st) {
    auto& c = *static_cast<Connection*>(sqlite3_user_data(ctx));
    int64_t us = 0;
    const void* statement = c.clockStatements.empty() ? nullptr : c.clockStatements.back();
    auto it = statement ? c.clocks.find(statement) : c.clocks.end();
    if (it != c.clocks.end()) {
        us = it->second;
    } else {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
        if (statement) c.clocks.emplace(statement, us);
    }
    const time_t seconds = static_cast<time_t>(us / 1000000);
    struct tm t;
    localtime_r(&seconds, &t);
    st = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(us % 1000000)};
}

void fnTs(sqlite3_context* ctx, int, sqlite3_value**) { Stamp s; statementStamp(ctx, s); resultText(ctx, fmtTs(s)); }
void fnDate(sqlite3_context* ctx, int, sqlite3_value**) { Stamp s; statementStamp(ctx, s); resultText(ctx, fmtDate(s)); }
void fnTime(sqlite3_context* ctx, int, sqlite3_value**) { Stamp s; statementStamp(ctx, s); resultText(ctx, fmtTime(s)); }

void fnReg(sqlite3_context* ctx, int, sqlite3_value** a) {
    auto* c = static_cast<Connection*>(sqlite3_user_data(ctx));
    std::string r = text(a[0]);
    if (r == "SERVER") resultText(ctx, c->dbname);
    else if (r == "SCHEMA") resultText(ctx, c->schema);
    else if (r == "USER") resultText(ctx, c->authid);
    else if (r == "PACKAGESET") resultText(ctx, c->packageset);
    else if (r == "PATH") resultText(ctx, "\"RURORU\",\"SYSFUN\",\"SYSPROC\",\"" + c->authid + "\"");
    else if (r == "ISOLATION") { auto it = c->registers.find("ISOLATION"); resultText(ctx, it == c->registers.end() ? "" : it->second); }
    else sqlite3_result_null(ctx);
}

// zur_adddur(x, n, unit): x plus n labelled units (YEARS ... MICROSECONDS).
// A date takes years, months and days, a time hours, minutes and seconds,
// a timestamp any unit (another is -401, 42818); x is read as its column's
// rules read a value (-180, -181), and a result before the year 1 or after
// 9999 is -183 (22008).
void fnAddDur(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    if (sqlite3_value_type(a[0]) != SQLITE_TEXT) { fail(ctx, -401); return; }
    Stamp s;
    int code = 0;
    const char kind = readStamp(text(a[0]), s, code);
    if (!kind) { fail(ctx, code); return; }
    const int64_t n = sqlite3_value_int64(a[1]);
    const std::string unit = text(a[2]);
    const bool dateUnit = unit == "YEARS" || unit == "MONTHS" || unit == "DAYS";
    if ((kind == 'D' && !dateUnit) || (kind == 'T' && (dateUnit || unit == "MICROSECONDS"))) { fail(ctx, -401); return; }
    // Years beyond this limit leave 0001 to 9999 whatever the value.
    constexpr int64_t kLimit = 100000000LL;
    if (unit == "YEARS" || unit == "MONTHS") {
        if (n > kLimit || n < -kLimit) { fail(ctx, -183); return; }
        int64_t months = s.y * 12LL + (s.mo - 1) + (unit == "YEARS" ? n * 12 : n);
        if (months < 12 || months >= 10000 * 12) { fail(ctx, -183); return; }
        s.y = static_cast<int>(months / 12);
        s.mo = static_cast<int>(months % 12) + 1;
        if (s.d > daysInMonth(s.y, s.mo)) s.d = daysInMonth(s.y, s.mo);
    } else {
        int64_t mult = unit == "DAYS" ? 86400000000LL : unit == "HOURS" ? 3600000000LL : unit == "MINUTES" ? 60000000LL
                     : unit == "SECONDS" ? 1000000LL : 1;
        int64_t us = (daysFromCivil(s.y, s.mo, s.d) * 86400LL + s.h * 3600LL + s.mi * 60LL + s.s) * 1000000LL + s.us;
        int64_t step = 0;
        if (__builtin_mul_overflow(n, mult, &step) || __builtin_add_overflow(us, step, &us)) { fail(ctx, -183); return; }
        int64_t secs = us >= 0 ? us / 1000000 : (us - 999999) / 1000000;
        s.us = static_cast<long>(us - secs * 1000000);
        int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
        int64_t rem = secs - days * 86400;
        if (kind != 'T') {
            if (days < daysFromCivil(1, 1, 1) || days > daysFromCivil(9999, 12, 31)) { fail(ctx, -183); return; }
            civilFromDays(days, s.y, s.mo, s.d);
        }
        s.h = static_cast<int>(rem / 3600); s.mi = static_cast<int>(rem / 60 % 60); s.s = static_cast<int>(rem % 60);
    }
    resultText(ctx, kind == 'S' ? fmtTs(s) : kind == 'D' ? fmtDate(s) : fmtTime(s));
}

// The integer conversions: INTEGER(x), SMALLINT(x), BIGINT(x) (user data
// the kind 'I', 'S', 'B') and zur_icast(x, kind) of CAST(x AS INTEGER |
// SMALLINT | BIGINT).  The fraction is dropped (a decimal text exactly, a
// double toward zero) and the integer part must fit the type: the
// functions answer -802, a CAST -413, both 22003; a text of no number -420.
void integerResult(sqlite3_context* ctx, sqlite3_value* x, char kind, int overflow) {
    const int type = sqlite3_value_type(x);
    if (type == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int64_t lo = kind == 'S' ? INT16_MIN : kind == 'I' ? INT32_MIN : INT64_MIN;
    const int64_t hi = kind == 'S' ? INT16_MAX : kind == 'I' ? INT32_MAX : INT64_MAX;
    int64_t v = 0;
    int r;
    if (type == SQLITE_INTEGER) {
        v = sqlite3_value_int64(x);
        r = v < lo || v > hi ? 1 : 0;
    } else if (type == SQLITE_FLOAT) {
        r = doubleIntegerPart(sqlite3_value_double(x), lo, hi, v);
    } else {
        r = integerPart(text(x), lo, hi, v);
    }
    if (r) {
        // -420 names the text of no number.
        const std::string m = std::string(kArithmeticPrefix) + std::to_string(r < 0 ? -420 : overflow) +
                              (r < 0 ? " " + text(x).substr(0, 60) : std::string());
        sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
        return;
    }
    sqlite3_result_int64(ctx, v);
}
void fnInt(sqlite3_context* ctx, int, sqlite3_value** a) {
    integerResult(ctx, a[0], static_cast<char>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx))), -802);
}
void fnIntCast(sqlite3_context* ctx, int, sqlite3_value** a) {
    const unsigned char* k = sqlite3_value_text(a[1]);
    integerResult(ctx, a[0], k ? static_cast<char>(k[0]) : 'B', -413);
}
// zur_asint(x, kind): a value assigned to a SMALLINT ('S'), INTEGER ('I')
// or BIGINT ('B') column.  A number loses its fraction (a decimal text
// exactly, a double toward zero) and its integer part must fit: -406
// (22003).  A text of no number and other values pass unchanged, for the
// column's rules to refuse.
void fnAssignInteger(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type != SQLITE_FLOAT && type != SQLITE_TEXT) { sqlite3_result_value(ctx, a[0]); return; }
    const unsigned char* k = sqlite3_value_text(a[1]);
    const char kind = k ? static_cast<char>(k[0]) : 'B';
    const int64_t lo = kind == 'S' ? INT16_MIN : kind == 'I' ? INT32_MIN : INT64_MIN;
    const int64_t hi = kind == 'S' ? INT16_MAX : kind == 'I' ? INT32_MAX : INT64_MAX;
    int64_t v = 0;
    const int r = type == SQLITE_FLOAT ? doubleIntegerPart(sqlite3_value_double(a[0]), lo, hi, v)
                                       : integerPart(text(a[0]), lo, hi, v);
    if (r < 0) { sqlite3_result_value(ctx, a[0]); return; }
    if (r > 0) { sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-406").c_str(), -1); return; }
    sqlite3_result_int64(ctx, v);
}
// zur_dtform(x, kind): a value compared with, or of one expression with, a
// TIMESTAMP ('Z'), DATE ('D') or TIME ('T') as that value in its stored
// form, read from any accepted form of a text by the column rules (a date
// alone is a timestamp at midnight, a time's ":" becomes "."); a text of no
// valid value is -180 or -181 (22007).  A number or binary value, and any
// value of kind '!' (a time met with a date or timestamp), is no operand
// of such a comparison: -401 (42818).
void fnDateTimeForm(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const unsigned char* k = sqlite3_value_text(a[1]);
    const char kind = k ? static_cast<char>(k[0]) : 'Z';
    if (sqlite3_value_type(a[0]) != SQLITE_TEXT || kind == '!') { fail(ctx, -401); return; }
    const char* s = reinterpret_cast<const char*>(sqlite3_value_text(a[0]));
    const size_t n = static_cast<size_t>(sqlite3_value_bytes(a[0]));
    std::string out;
    std::string_view stored;
    const int r = dateTimeStoredForm(kind, s ? s : "", n, out, stored);
    if (r) { fail(ctx, r); return; }
    // A value in its stored form already is the result as it stands.
    if (stored.data() == s && stored.size() == n) sqlite3_result_value(ctx, a[0]);
    else sqlite3_result_text(ctx, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
}
// zur_char(x [, n]): CHAR(x).  Where the rewrite of the arithmetic knows a
// number's or a date/time's type it gives CHAR(x) its type's length
// (zur_numchar); a number whose type it does not know is taken as a
// literal is: an integer within 32 bits an INTEGER (CHAR(11)), another a
// BIGINT (CHAR(20)), a double a DOUBLE (its character form, CHAR(24)), the
// form padded with blanks.
void fnChar(sqlite3_context* ctx, int n, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    if (n == 1 && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) {
        std::string s;
        size_t length = 24;
        if (type == SQLITE_FLOAT) {
            s = floatText(sqlite3_value_double(a[0]));
        } else {
            const int64_t v = sqlite3_value_int64(a[0]);
            s = std::to_string(v);
            length = v >= INT32_MIN && v <= INT32_MAX ? 11 : 20;
        }
        s.resize(std::max(length, s.size()), ' ');
        resultText(ctx, s);
        return;
    }
    std::string s = text(a[0]);
    if (n >= 2 && sqlite3_value_type(a[1]) == SQLITE_INTEGER) {
        // CHAR(s, n): a CHAR(n), n from 1 to 254 (-171 otherwise), s cut
        // where a character ends and padded with blanks.
        const int64_t length = sqlite3_value_int64(a[1]);
        if (length < 1 || length > longestLength("CHAR")) { fail(ctx, -171, {"2", "CHAR"}); return; }
        s.resize(characterCut(s, static_cast<size_t>(length)));
        s.resize(static_cast<size_t>(length), ' ');
    }
    resultText(ctx, s);
}
// zur_charof(x): CHAR(x) of a value whose type the rewrite does not know
// and that is no host variable or parameter marker (a function it does not
// type, a name of values of two types): a number as zur_char takes it; a
// string's length attribute is not known, so -171 rather than a CHAR of
// another length.
void fnCharOf(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) { fail(ctx, -171, {"1", "CHAR"}); return; }
    fnChar(ctx, 1, a);
}
void fnVarchar(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    std::string s = text(a[0]);
    if (n >= 2) {
        // VARCHAR(s, n): n from 0 to 32672 (-171 otherwise), s cut where a
        // character ends.
        if (sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
        const int64_t length = sqlite3_value_int64(a[1]);
        if (length < 0 || length > longestLength("VARCHAR")) { fail(ctx, -171, {"2", "VARCHAR"}); return; }
        s.resize(characterCut(s, static_cast<size_t>(length)));
    }
    resultText(ctx, s);
}
// The date and time functions, user data the function: 0 DATE, 1 TIME, 2
// TIMESTAMP, 3 DAYS, 4 YEAR, 5 MONTH, 6 DAY, 7 HOUR, 8 MINUTE, 9 SECOND,
// 10 MICROSECOND, plus kCast for CAST(x AS DATE | TIME | TIMESTAMP).  The
// argument is read as the column rules read a value (-180 a text of no
// date, time or timestamp form, -181 a field out of range, 22007), and must
// hold what the function takes: a date or timestamp for DATE, DAYS, YEAR,
// MONTH, DAY; a time or timestamp for TIME, HOUR, MINUTE, SECOND; a
// timestamp or date for TIMESTAMP and MICROSECOND; another is -180.  DATE
// of an integer n is the n-th day from 0001-01-01 (1 to 3652059, else
// -181); DATE of a text yyyynnn is day nnn of year yyyy.  Any other number
// or binary value is -171 (42815) for a function and -461 (42846) for a
// CAST.
constexpr intptr_t kCast = 16;
constexpr int64_t kLastDay = 3652059;  // 9999-12-31 counted from 0001-01-01
void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const intptr_t data = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
    const intptr_t which = data & (kCast - 1);
    const int wrongType = data & kCast ? -461 : -171;
    Stamp s;
    char k = 0;
    if (type == SQLITE_INTEGER && which == 0 && !(data & kCast)) {
        const int64_t n = sqlite3_value_int64(a[0]);
        if (n < 1 || n > kLastDay) { fail(ctx, -181); return; }
        civilFromDays(daysFromCivil(1, 1, 1) + n - 1, s.y, s.mo, s.d);
        k = 'D';
    } else if (type != SQLITE_TEXT) {
        // -171 names the argument and the function, -461 the value's type
        // and the CAST's.
        static const char* const names[] = {"DATE", "TIME", "TIMESTAMP", "DAYS", "YEAR", "MONTH",
                                            "DAY", "HOUR", "MINUTE", "SECOND", "MICROSECOND"};
        const std::string source = type == SQLITE_INTEGER ? "INTEGER" : type == SQLITE_FLOAT ? "DOUBLE" : "BLOB";
        if (data & kCast) fail(ctx, wrongType, {source, names[which]});
        else fail(ctx, wrongType, {"1", names[which]});
        return;
    } else {
        const std::string v = text(a[0]);
        int code = 0;
        k = readStamp(v, s, code);
        size_t n = v.size();
        while (n > 0 && v[n - 1] == ' ') --n;
        if (!k && which == 0 && n == 7 && v.find_first_not_of("0123456789") >= 7) {
            // yyyynnn: day nnn of year yyyy
            const int y = field(v, 0, 4), day = field(v, 4, 3);
            if (y < 1 || day < 1 || day > (daysInMonth(y, 2) == 29 ? 366 : 365)) { fail(ctx, -181); return; }
            civilFromDays(daysFromCivil(y, 1, 1) + day - 1, s.y, s.mo, s.d);
            k = 'D';
        }
        if (!k) { fail(ctx, code); return; }
    }
    const bool takesDate = which != 1 && (which < 7 || which == 10);
    const bool takesTime = which == 1 || (which >= 7 && which <= 9);
    if ((k == 'D' && !takesDate) || (k == 'T' && !takesTime)) { fail(ctx, -180); return; }
    switch (which) {
        case 0: resultText(ctx, fmtDate(s)); break;
        case 1: resultText(ctx, fmtTime(s)); break;
        case 2: resultText(ctx, fmtTs(s)); break;
        case 3: sqlite3_result_int64(ctx, daysFromCivil(s.y, s.mo, s.d) - daysFromCivil(1, 1, 1) + 1); break;
        case 4: sqlite3_result_int(ctx, s.y); break;
        case 5: sqlite3_result_int(ctx, s.mo); break;
        case 6: sqlite3_result_int(ctx, s.d); break;
        case 7: sqlite3_result_int(ctx, s.h); break;
        case 8: sqlite3_result_int(ctx, s.mi); break;
        case 9: sqlite3_result_int(ctx, s.s); break;
        default: sqlite3_result_int64(ctx, s.us); break;
    }
}
// zur_fail(sqlcode [, token, token]): what the engine refuses (an
// operation that no value of its operands' types allows) fails with that
// SQLCODE and its message tokens.
void fnFail(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (n == 3) fail(ctx, sqlite3_value_int(a[0]), {text(a[1]), text(a[2])});
    else fail(ctx, sqlite3_value_int(a[0]));
}
// TIMESTAMP(date, time): the date at that time of day.
void fnTimestampOf(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) return;
    if (sqlite3_value_type(a[0]) != SQLITE_TEXT || sqlite3_value_type(a[1]) != SQLITE_TEXT) {
        fail(ctx, -171, {sqlite3_value_type(a[0]) != SQLITE_TEXT ? "1" : "2", "TIMESTAMP"});
        return;
    }
    Stamp d, t;
    int code = 0;
    const char dk = readStamp(text(a[0]), d, code);
    if (!dk) { fail(ctx, code); return; }
    const char tk = readStamp(text(a[1]), t, code);
    if (!tk) { fail(ctx, code); return; }
    if (dk != 'D' || tk != 'T') { fail(ctx, -180); return; }
    d.h = t.h;
    d.mi = t.mi;
    d.s = t.s;
    resultText(ctx, fmtTs(d));
}
// A value that CAST(... AS DBCLOB|GRAPHIC|VARGRAPHIC) marked (zur_graphic):
// its positions and lengths count double-byte characters.
constexpr unsigned kGraphicSubtype = 'G';
bool isGraphic(sqlite3_value* v) { return sqlite3_value_subtype(v) == kGraphicSubtype; }
std::string bytesOf(sqlite3_value* v) {
    const char* p = static_cast<const char*>(sqlite3_value_blob(v));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v)));
}
// The double-byte character (from 1) where needle starts in the graphic
// hay at or after character start (from 1), 0 when it does not.
int64_t graphicFind(const std::string& hay, const std::string& needle, int64_t start) {
    size_t at = hay.find(needle, static_cast<size_t>(start > 1 ? start - 1 : 0) * 2);
    while (at != std::string::npos && at % 2) at = hay.find(needle, at + 1);
    return at == std::string::npos ? 0 : static_cast<int64_t>(at / 2 + 1);
}
// The bytes of argument k (from 0) of a string function working on graphic
// strings (the rewrite marks each such argument, graphicArgument): false,
// with -171 naming the argument and the function, for a value of an odd
// number of bytes, which is no graphic string (a host variable's).
bool graphicBytes(sqlite3_context* ctx, sqlite3_value** a, int k, const char* function, std::string& out) {
    out = bytesOf(a[k]);
    if (out.size() % 2 == 0) return true;
    fail(ctx, -171, {std::to_string(k + 1), function});
    return false;
}
// A graphic string result, marked as one for the function it is given to.
void resultGraphic(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_result_subtype(ctx, kGraphicSubtype);
}
void fnGraphic(sqlite3_context* ctx, int, sqlite3_value** a) {
    sqlite3_result_value(ctx, a[0]);
    if (sqlite3_value_type(a[0]) != SQLITE_NULL) sqlite3_result_subtype(ctx, kGraphicSubtype);
}
// zur_gcast(x, n, pad, type, target): CAST(x AS GRAPHIC(n)) (pad 1) or
// CAST(x AS VARGRAPHIC(n)) (pad 0) of x's bytes, UTF-16 two bytes a
// double-byte character: cut to n characters, a surrogate pair kept whole
// or dropped, and with pad filled to n with double-byte blanks 00 20.  A
// value of an odd number of bytes is no graphic string: -461 naming x's
// type and the target's.
void fnGraphicCast(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    std::string s = bytesOf(a[0]);
    if (s.size() % 2) { fail(ctx, -461, {text(a[3]), text(a[4])}); return; }
    const size_t length = static_cast<size_t>(std::max<int64_t>(0, sqlite3_value_int64(a[1]))) * 2;
    if (s.size() > length) {
        size_t cut = length;
        // The last unit kept is a high surrogate (D800 to DBFF) and the
        // first cut off its low one (DC00 to DFFF): the pair goes.
        auto unit = [&s](size_t at) { return static_cast<unsigned char>(s[at]) & 0xFC; };
        if (cut >= 2 && unit(cut - 2) == 0xD8 && unit(cut) == 0xDC) cut -= 2;
        s.resize(cut);
    }
    if (sqlite3_value_int(a[2]))
        while (s.size() < length) s += std::string("\0 ", 2);
    if (sqlite3_value_type(a[0]) == SQLITE_BLOB) sqlite3_result_blob64(ctx, s.data(), s.size(), SQLITE_TRANSIENT);
    else sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
// POSSTR(source, search): the position of search in source, bytes of a
// character or binary string, double-byte characters of a graphic value;
// 1 for an empty search, 0 when not found.
void fnPosstr(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) return;
    if (isGraphic(a[0]) || isGraphic(a[1])) {
        std::string hay, needle;
        if (graphicBytes(ctx, a, 0, "POSSTR", hay) && graphicBytes(ctx, a, 1, "POSSTR", needle))
            sqlite3_result_int64(ctx, graphicFind(hay, needle, 1));
        return;
    }
    const bool binary = sqlite3_value_type(a[0]) == SQLITE_BLOB && sqlite3_value_type(a[1]) == SQLITE_BLOB;
    std::string hay = binary ? bytesOf(a[0]) : text(a[0]), needle = binary ? bytesOf(a[1]) : text(a[1]);
    size_t at = hay.find(needle);
    if (at == std::string::npos) { sqlite3_result_int64(ctx, 0); return; }
    sqlite3_result_int64(ctx, static_cast<int64_t>(at) + 1);
}
void fnLocate(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    if (isGraphic(a[0]) || isGraphic(a[1])) {
        std::string needle, hay;
        if (graphicBytes(ctx, a, 0, "LOCATE", needle) && graphicBytes(ctx, a, 1, "LOCATE", hay))
            sqlite3_result_int64(ctx, graphicFind(hay, needle, n >= 3 ? sqlite3_value_int64(a[2]) : 1));
        return;
    }
    std::string needle = text(a[0]), hay = text(a[1]);
    // (The start read whole: one beyond 32 bits is no smaller start.)
    const int64_t from = n >= 3 ? sqlite3_value_int64(a[2]) : 1;
    const size_t start = from > 1 ? static_cast<size_t>(std::min<int64_t>(from - 1, INT64_MAX / 2)) : 0;
    size_t p = start > hay.size() ? std::string::npos : hay.find(needle, start);
    sqlite3_result_int64(ctx, p == std::string::npos ? 0 : static_cast<int64_t>(p + 1));
}
void fnConcat(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    resultText(ctx, text(a[0]) + text(a[1]));
}
// zur_gconcat(x, y, name): || or CONCAT of graphic strings (the rewrite
// gives a character operand as the graphic string of its characters):
// their bytes joined, -171 for one of an odd number of bytes.
void fnGraphicConcat(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) return;
    const std::string name = text(a[2]);
    std::string x, y;
    if (graphicBytes(ctx, a, 0, name.c_str(), x) && graphicBytes(ctx, a, 1, name.c_str(), y)) resultGraphic(ctx, x + y);
}
void fnLeftRight(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    bool left = sqlite3_user_data(ctx) == nullptr;
    // (The count read whole: one beyond 32 bits is no smaller count.)
    size_t n = static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(0, sqlite3_value_int64(a[1])), INT64_MAX / 4));
    if (isGraphic(a[0])) {
        // Of a graphic string: n double-byte characters.
        std::string s;
        if (!graphicBytes(ctx, a, 0, left ? "LEFT" : "RIGHT", s)) return;
        n = std::min(n * 2, s.size());
        resultGraphic(ctx, left ? s.substr(0, n) : s.substr(s.size() - n));
        return;
    }
    std::string s = text(a[0]);
    if (n > s.size()) n = s.size();
    resultText(ctx, left ? s.substr(0, n) : s.substr(s.size() - n));
}
// Whether a result of size bytes is beyond the longest value the database
// holds: refused (too big, -302) before it is made, so that a count of
// SPACE, REPEAT or SUBSTR cannot make the process take all memory.
bool tooBig(sqlite3_context* ctx, int64_t size) {
    if (size <= sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1)) return false;
    sqlite3_result_error_toobig(ctx);
    return true;
}

void fnSpace(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int64_t n = std::max<int64_t>(0, sqlite3_value_int64(a[0]));
    if (tooBig(ctx, n)) return;
    resultText(ctx, std::string(static_cast<size_t>(n), ' '));
}
void fnRepeat(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL || sqlite3_value_type(a[1]) == SQLITE_NULL) return;
    const bool graphic = isGraphic(a[0]);
    std::string s = text(a[0]), r;
    if (graphic && !graphicBytes(ctx, a, 0, "REPEAT", s)) return;
    const int64_t times = std::max<int64_t>(0, sqlite3_value_int64(a[1]));
    if (!s.empty() && tooBig(ctx, times > INT64_MAX / static_cast<int64_t>(s.size()) ? INT64_MAX
                                                                                    : times * static_cast<int64_t>(s.size())))
        return;
    r.reserve(s.size() * static_cast<size_t>(s.empty() ? 0 : times));
    for (int64_t k = 0; k < times && !s.empty(); ++k) r += s;
    if (graphic) resultGraphic(ctx, r);
    else resultText(ctx, r);
}

// SUBSTR(s, start[, length]): positions count bytes of a character or
// binary string (a character of several bytes may be cut, as a server cuts
// it) and double-byte characters of a graphic string, from 1.  A start below 1 or beyond the value's
// end plus one, or a length below 0 or beyond what remains of the value,
// is -138 (22011) with nothing returned.  A binary value (a LOB locator's
// value among them) is read in place: only the substring is copied.
// zur_substr(s, start, length, attribute) of a character string whose
// length attribute the statement declares (length NULL when not given):
// start and length are measured against the attribute, and a value shorter
// than the substring is padded with blanks, so that SUBSTR(V, 1, 3) of a
// VARCHAR(10) 'a' is 'a  '.
void fnSubstr(sqlite3_context* ctx, int n, sqlite3_value** a) {
    const bool attributed = n == 4;
    for (int k = 0; k < n; ++k)
        if (sqlite3_value_type(a[k]) == SQLITE_NULL && !(attributed && k == 2)) return;
    if (attributed && !isGraphic(a[0]) && sqlite3_value_type(a[0]) != SQLITE_BLOB) {
        const std::string s = text(a[0]);
        const int64_t attribute = sqlite3_value_int64(a[3]), start = sqlite3_value_int64(a[1]);
        const bool given = sqlite3_value_type(a[2]) != SQLITE_NULL;
        const int64_t length = given ? sqlite3_value_int64(a[2]) : attribute - start + 1;
        if (start < 1 || start > attribute + 1 || length < 0 || length > attribute - start + 1) {
            sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-138").c_str(), -1);
            return;
        }
        // The bytes from start on, as many as length asks for (a
        // character of several bytes may be cut, as a server cuts it).
        const size_t i = std::min(static_cast<size_t>(start - 1), s.size());
        const size_t end = std::min(s.size(), i + static_cast<size_t>(length));
        if (given && tooBig(ctx, length)) return;
        std::string r = s.substr(i, end - i);
        if (given) r.append(static_cast<size_t>(length) - (end - i), ' ');
        resultText(ctx, r);
        return;
    }
    if (attributed) n = sqlite3_value_type(a[2]) == SQLITE_NULL ? 2 : 3;
    const bool graphic = isGraphic(a[0]);
    const bool binary = sqlite3_value_type(a[0]) == SQLITE_BLOB || graphic;
    // A text's bytes as they are (the blob view of a text converts
    // nothing); a number as its text.
    const unsigned char* p = sqlite3_value_type(a[0]) == SQLITE_TEXT || binary
                                 ? static_cast<const unsigned char*>(sqlite3_value_blob(a[0]))
                                 : sqlite3_value_text(a[0]);
    const int64_t bytes = sqlite3_value_bytes(a[0]);
    if (graphic && bytes % 2) {
        fail(ctx, -171, {"1", "SUBSTR"});
        return;
    }
    const int64_t start = sqlite3_value_int64(a[1]);
    // Byte offsets of the start and of the end of the substring.
    // A graphic value's units are its double-byte characters.
    const int64_t unit = graphic ? 2 : 1;
    int64_t units = bytes / unit;
    auto advance = [&](int64_t from, int64_t count) { return from + count * unit; };
    const int64_t length = n >= 3 ? sqlite3_value_int64(a[2]) : units - start + 1;
    if (start < 1 || start > units + 1 || length < 0 || length > units - start + 1) {
        sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-138").c_str(), -1);
        return;
    }
    const int64_t from = advance(0, start - 1), to = advance(from, length);
    // An empty value has no bytes to point at (SQLite gives a null
    // pointer), and a null pointer would make the result NULL: the empty
    // substring points at an empty string instead.
    const char* at = p ? reinterpret_cast<const char*>(p) + from : "";
    if (sqlite3_value_type(a[0]) == SQLITE_BLOB) sqlite3_result_blob64(ctx, at, static_cast<sqlite3_uint64>(to - from), SQLITE_TRANSIENT);
    else sqlite3_result_text64(ctx, at, static_cast<sqlite3_uint64>(to - from), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (graphic) sqlite3_result_subtype(ctx, kGraphicSubtype);
}

// zur_gchars(g): a graphic value assigned to a character column, the
// character string (UTF-8) of its characters (graphicCharacters).
void fnGraphicCharacters(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
    const auto* p = static_cast<const char*>(sqlite3_value_blob(a[0]));
    resultText(ctx, graphicCharacters(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(a[0]))));
}

// LENGTH of a graphic string: its double-byte characters, two bytes each.
void fnGraphicLength(sqlite3_context* ctx, int, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
    sqlite3_result_int64(ctx, sqlite3_value_bytes(a[0]) / 2);
}

// SQLite's optimisation bits of its Bloom filters (SQLITE_BloomFilter and
// SQLITE_BloomPulldown of its sources, not in its public header).
constexpr int kSqliteBloomFilter = 0x00080000;
constexpr int kSqliteBloomPulldown = 0x00100000;

}  // namespace

void moveStatementClock(Connection& c, const void* st) {
    auto& running = c.clockStatements;
    auto it = std::find(running.begin(), running.end(), st);
    if (it != running.end()) std::rotate(it, it + 1, running.end());
}

void registerFunctions(Connection& c) {
    sqlite3* db = c.db;
    // The query planner's Bloom filters test a join's values by a hash of
    // their bytes, whatever the collation, so that values that ZURPAD,
    // ZURGPAD or ZURDEC hold equal ('ab' and 'ab   ', 2.00 and 2.0000)
    // would find no match where no index on the joined column exists: a
    // join's rows would depend on an index.  The engine plans without them.
    sqlite3_test_control(SQLITE_TESTCTRL_OPTIMIZATIONS, db, kSqliteBloomFilter | kSqliteBloomPulldown);
    sqlite3_create_collation(db, "ZURPAD", SQLITE_UTF8, nullptr, padCompare);
    sqlite3_create_collation(db, "ZURGPAD", SQLITE_UTF8, nullptr, graphicPadCompare);
    auto reg = [&](const char* name, int n, void (*f)(sqlite3_context*, int, sqlite3_value**), void* data = nullptr, bool det = true) {
        sqlite3_create_function(db, name, n, SQLITE_UTF8 | (det ? SQLITE_DETERMINISTIC : 0), data, f, nullptr, nullptr);
    };
    reg("zur_ts", 0, fnTs, &c, false);
    reg("zur_date", 0, fnDate, &c, false);
    reg("zur_time", 0, fnTime, &c, false);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, traceStatement, &c);
    reg("zur_reg", 1, fnReg, &c, false);
    reg("zur_adddur", 3, fnAddDur);
    reg("zur_glength", 1, fnGraphicLength);
    reg("zur_int", 1, fnInt, reinterpret_cast<void*>(static_cast<intptr_t>('I')));
    reg("zur_smallint", 1, fnInt, reinterpret_cast<void*>(static_cast<intptr_t>('S')));
    reg("zur_bigint", 1, fnInt, reinterpret_cast<void*>(static_cast<intptr_t>('B')));
    reg("zur_icast", 2, fnIntCast);
    reg("zur_dtform", 2, fnDateTimeForm);
    reg("zur_asint", 2, fnAssignInteger);
    registerDecimalFunctions(db);  // zur_dec, the exact arithmetic and numeric functions, ZURDEC
    reg("zur_char", 1, fnChar);
    reg("zur_char", 2, fnChar);
    reg("zur_charof", 1, fnCharOf);
    reg("zur_varchar", 1, fnVarchar);
    reg("zur_varchar", 2, fnVarchar);
    const char* parts[] = {"zur_datefn", "zur_timefn", "zur_tsfn", "zur_days", "zur_year", "zur_month",
                           "zur_day", "zur_hour", "zur_minute", "zur_second", "zur_microsecond"};
    for (intptr_t k = 0; k < 11; ++k) reg(parts[k], 1, fnDatePart, reinterpret_cast<void*>(k));
    reg("zur_tsfn", 2, fnTimestampOf);
    reg("zur_fail", 1, fnFail);
    reg("zur_fail", 3, fnFail);
    // CAST(x AS DATE | TIME | TIMESTAMP)
    reg("zur_castdate", 1, fnDatePart, reinterpret_cast<void*>(kCast | 0));
    reg("zur_casttime", 1, fnDatePart, reinterpret_cast<void*>(kCast | 1));
    reg("zur_castts", 1, fnDatePart, reinterpret_cast<void*>(kCast | 2));
    reg("zur_locate", 2, fnLocate);
    reg("zur_locate", 3, fnLocate);
    reg("zur_concat", 2, fnConcat);
    reg("zur_gconcat", 3, fnGraphicConcat);
    reg("zur_left", 2, fnLeftRight, nullptr);
    reg("zur_right", 2, fnLeftRight, reinterpret_cast<void*>(1));
    reg("zur_space", 1, fnSpace);
    reg("zur_repeat", 2, fnRepeat);
    reg("zur_substr", 2, fnSubstr);
    reg("zur_substr", 3, fnSubstr);
    reg("zur_substr", 4, fnSubstr);
    reg("zur_graphic", 1, fnGraphic);
    reg("zur_gchars", 1, fnGraphicCharacters);
    reg("zur_gcast", 5, fnGraphicCast);
    reg("zur_posstr", 2, fnPosstr);
    registerLike(db);  // LIKE compares characters exactly (Like.cpp)
}

}  // namespace zur
