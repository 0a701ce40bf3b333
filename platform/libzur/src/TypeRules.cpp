// TypeRules.cpp - the type rules of a table's columns, kept by SQLite itself
// so that every write path (INSERT, UPDATE, the utilities, the call-level
// interface) meets them.
//
// Each column of a user table gets named CHECK constraints written in
// SQLite's own functions only, so that the database files stay writable by
// any SQLite connection.  A constraint's name is "zur_rule <SQLCODE>
// [<tokens>]"; fromSqlite answers its failure with that SQLCODE:
//   -408 (42821)  a value of another kind (text that is no number in a
//                 numeric column, a number in a DATE, TIME or TIMESTAMP)
//   -406 (22003)  a number out of its column's range (DECIMAL(p,s): more
//                 than p - s integer digits; REAL and DOUBLE: beyond the
//                 largest finite value of the type, Infinity among them)
//   -404 (22001)  a string longer than its column (bytes; blanks beyond the
//                 length are allowed and cut by the triggers below); a
//                 graphic string longer than its column's double-byte
//                 characters (two bytes each; double-byte blanks 00 20
//                 beyond the length are allowed and cut)
//   -408 (42821)  also a graphic string of an odd number of bytes, which is
//                 no string of double-byte characters
//   -180 (22007)  a DATE, TIME or TIMESTAMP string of a wrong form
//   -181 (22007)  a DATE, TIME or TIMESTAMP whose fields are out of range
// SQLite checks a row's constraints in the order they were declared, so the
// kind comes before the range and the form before the fields.  DECIMAL
// columns hold exact texts (TEXT affinity, collation ZURDEC): the rules
// count the integer digits of the text, and AFTER INSERT and AFTER UPDATE
// triggers rewrite a value not yet in its canonical form (decimalForm);
// they compare the value by GLOB only, which needs no collation, so that a
// connection without ZURDEC writes the table too.
// Fixed-length CHAR and GRAPHIC columns have one stored form, padded to
// their length (CHAR with blanks, GRAPHIC with the double-byte blank 00 20,
// since graphic values are kept as the UTF-16 bytes that host variables and
// IXF files carry): AFTER INSERT and AFTER UPDATE triggers pad a shorter
// value and cut the padding beyond the length of any character or graphic
// column.  The triggers fire
// only for values not yet in that form, so the utilities, which store padded
// values, pay one comparison per row.
#include "TypeRules.h"

#include "CatalogSql.h"
#include "Engine.h"

namespace zur {

namespace {

char ruleKind(const std::string& typeName, bool bitData) {
    if (typeName == "SMALLINT") return 'S';
    if (typeName == "INTEGER") return 'I';
    if (typeName == "BIGINT") return 'B';
    if (typeName == "DECIMAL") return 'N';
    if (typeName == "DECFLOAT") return 'E';
    if (typeName == "DOUBLE") return 'F';
    if (typeName == "REAL") return 'R';
    if (typeName == "DATE") return 'D';
    if (typeName == "TIME") return 'T';
    if (typeName == "TIMESTAMP") return 'Z';
    if (bitData || typeName == "BLOB") return 'X';
    if (typeName == "CHARACTER" || typeName == "VARCHAR" || typeName == "LONG VARCHAR" || typeName == "CLOB" ||
        typeName == "DATALINK")
        return 'C';
    if (typeName == "GRAPHIC" || typeName == "VARGRAPHIC" || typeName == "DBCLOB") return 'G';
    return 0;  // XML
}

std::string constraint(int sqlcode, const std::string& tokens, const std::string& condition) {
    std::string name = "zur_rule " + std::to_string(sqlcode) + (tokens.empty() ? "" : " " + tokens);
    return " CONSTRAINT " + quoteIdent(name) + " CHECK (" + condition + ")";
}

const char* const kDigit = "[0-9]";

std::string repeat(const char* part, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += part;
    return r;
}

// GLOB patterns of the parts of a date and a time.
std::string datePattern() { return repeat(kDigit, 4) + "-" + repeat(kDigit, 2) + "-" + repeat(kDigit, 2); }
std::string timePattern() { return repeat(kDigit, 2) + "[.:]" + repeat(kDigit, 2) + "[.:]" + repeat(kDigit, 2); }

// The fields of the date in the first ten characters of x, in range.
std::string dateFields(const std::string& x) {
    std::string y = "CAST(substr(" + x + ", 1, 4) AS INTEGER)", m = "substr(" + x + ", 6, 2)",
                d = "substr(" + x + ", 9, 2)";
    std::string leap = "(" + y + " % 4 = 0 AND (" + y + " % 100 <> 0 OR " + y + " % 400 = 0))";
    return "(" + y + " >= 1 AND " + m + " BETWEEN '01' AND '12' AND " + d + " >= '01' AND " + d +
           " <= CASE " + m + " WHEN '02' THEN CASE WHEN " + leap +
           " THEN '29' ELSE '28' END WHEN '04' THEN '30' WHEN '06' THEN '30' WHEN '09' THEN '30' "
           "WHEN '11' THEN '30' ELSE '31' END)";
}

// The fields of the time of eight characters at position `at` of x, in
// range (24.00.00 is the end of the day), and its two separators alike.
std::string timeFields(const std::string& x, int at) {
    auto part = [&](int off, int len) {
        return "substr(" + x + ", " + std::to_string(at + off) + ", " + std::to_string(len) + ")";
    };
    return "(" + part(0, 2) + " <= '24' AND " + part(3, 2) + " <= '59' AND " + part(6, 2) + " <= '59' AND (" +
           part(0, 2) + " < '24' OR " + part(3, 2) + " || " + part(6, 2) + " = '0000'))";
}

bool digits(const char* p, int n) {
    for (int k = 0; k < n; ++k)
        if (p[k] < '0' || p[k] > '9') return false;
    return true;
}

int num(const char* p, int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (p[k] - '0');
    return v;
}

// The length of the value in s without the blanks after it: a string
// representation of a date, time or timestamp may be followed by blanks (a
// CHAR host variable or column pads it), on every road alike.
size_t unpadded(const char* s, size_t n) {
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

int checkDate(const char* s, size_t n) {
    if (n != 10 || !digits(s, 4) || s[4] != '-' || !digits(s + 5, 2) || s[7] != '-' || !digits(s + 8, 2)) return -180;
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = num(s, 4), m = num(s + 5, 2), d = num(s + 8, 2);
    if (y < 1 || m < 1 || m > 12 || d < 1) return -181;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d > dm[m - 1] + (m == 2 && leap ? 1 : 0) ? -181 : 0;
}

int checkTime(const char* s, size_t n) {
    if (n != 8 || !digits(s, 2) || !digits(s + 3, 2) || !digits(s + 6, 2) || (s[2] != '.' && s[2] != ':') ||
        s[5] != s[2])
        return -180;
    int h = num(s, 2), m = num(s + 3, 2), sec = num(s + 6, 2);
    return h > 24 || m > 59 || sec > 59 || (h == 24 && (m || sec)) ? -181 : 0;
}

int checkTimestamp(const char* s, size_t n) {
    if (n == 10) return checkDate(s, n);
    if (n < 19 || n == 20 || n > 26 || (s[10] != '-' && s[10] != ' ' && s[10] != 'T') ||
        (n > 19 && (s[19] != '.' || !digits(s + 20, static_cast<int>(n - 20)))))
        return -180;
    int dateForm = checkDate(s, 10), timeForm = checkTime(s + 11, 8);
    if (dateForm == -180 || timeForm == -180) return -180;
    if (dateForm || timeForm) return -181;
    for (size_t k = 20; k < n && s[11] == '2' && s[12] == '4'; ++k)
        if (s[k] != '0') return -181;
    return 0;
}

// The bytes of x as a blob, and their count.
std::string bytesOf(const std::string& x) { return "CAST(" + x + " AS BLOB)"; }
std::string byteCount(const std::string& x) { return "length(" + bytesOf(x) + ")"; }

// A blob literal of `units` double-byte blanks (00 20).
std::string graphicBlanks(int64_t units) {
    std::string r = "X'";
    for (int64_t k = 0; k < units; ++k) r += "0020";
    return r + "'";
}

// The parts of the decimal text of x: t its trimmed text, u without its
// sign, the integer digits without leading zeros.
std::string decTrim(const std::string& x) { return "trim(" + x + ")"; }
std::string decUnsigned(const std::string& x) { return "ltrim(" + decTrim(x) + ", '+-')"; }
std::string decIntDigits(const std::string& x) {
    std::string u = decUnsigned(x);
    return "ltrim(substr(" + u + ", 1, instr(" + u + " || '.', '.') - 1), '0')";
}

// A text that is a number, blanks around it dropped: an optional sign,
// digits with at most one point (at least one digit), and an optional
// exponent (E or e, an optional sign, at least one digit).  Nothing else:
// a date's text ('2024-01-01'), a sign inside the digits ('1-2') or an
// exponent of no digits ('1E') is no number.
std::string decimalKind(const std::string& x) {
    const std::string t = decTrim(x);
    // Its text without a leading sign, the place of its exponent's E (the
    // last E or e: a mantissa with another one is no number), its mantissa
    // and its exponent (0 when it has none).  (SQLite's own functions only:
    // the engine's UPPER is not one of them.)
    const std::string u = "CASE WHEN substr(" + t + ", 1, 1) IN ('+', '-') THEN substr(" + t + ", 2) ELSE " + t + " END";
    const std::string e = "max(instr(" + u + ", 'E'), instr(" + u + ", 'e'))";
    const std::string m = "CASE WHEN " + e + " > 0 THEN substr(" + u + ", 1, " + e + " - 1) ELSE " + u + " END";
    const std::string p = "CASE WHEN " + e + " > 0 THEN substr(" + u + ", " + e + " + 1) ELSE '0' END";
    return "typeof(" + x + ") IN ('integer', 'real') OR (typeof(" + x + ") = 'text' AND (" + m +
           ") GLOB '*[0-9]*' AND (" + m + ") NOT GLOB '*[^0-9.]*' AND (" + m + ") NOT GLOB '*.*.*' AND ((" + p +
           ") GLOB '[0-9]*' OR (" + p + ") GLOB '[+-][0-9]*') AND substr(" + p + ", 2) NOT GLOB '*[^0-9]*')";
}

// The integer part of x (the fraction is truncated on assignment) has at
// most `digits` digits; a text with an exponent (a double's) by its value.
std::string decimalFits(const std::string& x, int64_t digits) {
    return "CASE WHEN " + decTrim(x) + " GLOB '*[eE]*' THEN abs(" + x + ") < 1e" + std::to_string(digits) +
           " ELSE length(" + decIntDigits(x) + ") <= " + std::to_string(digits) + " END";
}

// The AFTER INSERT and AFTER UPDATE triggers "<stem>_i:<table>:<column>"
// and "<stem>_u:..." that run body for a row when `when` holds.
SqlError formTriggers(Connection& c, const std::string& stem, const std::string& tableKey, const std::string& column,
                      const std::string& when, const std::string& body) {
    std::string name = tableKey + ":" + column;
    SqlError e = run(c, "CREATE TRIGGER " + quoteIdent(stem + "_i:" + name) + " AFTER INSERT ON " +
                            quoteIdent(tableKey) + " WHEN " + when + body);
    if (e.sqlcode) return e;
    return run(c, "CREATE TRIGGER " + quoteIdent(stem + "_u:" + name) + " AFTER UPDATE OF " + quoteIdent(column) +
                      " ON " + quoteIdent(tableKey) + " WHEN " + when + body);
}

// A valid timestamp (the CHECKs hold) already in its one stored form
// yyyy-mm-dd-hh.mm.ss.nnnnnn.
std::string timestampCanonicalTest(const std::string& x) {
    // A value padded with blanks to the form's length (as a CHAR(26) holds a
    // shorter one) has the length and the separators but not the form.
    return "(length(" + x + ") = 26 AND substr(" + x + ", 11, 1) = '-' AND substr(" + x + ", 14, 1) = '.' AND substr(" + x +
           ", 26, 1) <> ' ')";
}

// The stored form of a valid timestamp: a date alone at midnight, the
// separators "-" and ".", six fraction digits.
std::string timestampForm(const std::string& x) {
    auto part = [&](int at, int n) {
        return "substr(" + x + ", " + std::to_string(at) + ", " + std::to_string(n) + ")";
    };
    return "CASE WHEN length(" + x + ") = 10 THEN " + x + " || '-00.00.00.000000' ELSE " + part(1, 10) +
           " || '-' || " + part(12, 2) + " || '.' || " + part(15, 2) + " || '.' || " + part(18, 2) +
           " || '.' || substr(substr(" + x + ", 21) || '000000', 1, 6) END";
}

}  // namespace

std::string decimalCanonicalTest(const std::string& x, int scale) {
    // Pattern tests only: ends in a digit and the scale's point and digits,
    // holds digits, one point and a leading "-" only, no leading zero
    // before another digit, no negative zero.
    std::string tail = scale > 0 ? "[0-9]." + repeat(kDigit, scale) : std::string(kDigit);
    std::string zero = scale > 0 ? "0." + std::string(static_cast<size_t>(scale), '0') : "0";
    std::string other = scale > 0 ? "[^0-9.-]" : "[^0-9-]";
    return "(typeof(" + x + ") = 'text' AND " + x + " GLOB '*" + tail + "' AND " + x + " NOT GLOB '*" + other + "*' AND " +
           x + " NOT GLOB '?*-*' AND " + x + " NOT GLOB '*.*.*' AND " + x + " NOT GLOB '0[0-9]*' AND " + x +
           " NOT GLOB '-0[0-9]*' AND " + x + " NOT GLOB '-" + zero + "')";
}

std::string decimalForm(const std::string& x, int scale) {
    std::string t = decTrim(x), u = decUnsigned(x), ip = decIntDigits(x);
    std::string fp = "substr(substr(" + u + ", instr(" + u + " || '.', '.') + 1) || '" +
                     std::string(static_cast<size_t>(scale), '0') + "', 1, " + std::to_string(scale) + ")";
    std::string body = "CASE " + ip + " WHEN '' THEN '0' ELSE " + ip + " END" + (scale > 0 ? " || '.' || " + fp : "");
    std::string nonZero = ip + " <> ''" + (scale > 0 ? " OR " + fp + " GLOB '*[1-9]*'" : "");
    // A double's text with an exponent: its digits, cut (not rounded) to the scale.
    std::string wide = "printf('%." + std::to_string(scale + 3) + "f', " + x + ")";
    std::string exponent = "substr(" + wide + ", 1, length(" + wide + ") - " + std::to_string(scale ? 3 : 4) + ")";
    return "CASE WHEN " + t + " GLOB '*[eE]*' THEN " + exponent + " ELSE CASE WHEN substr(" + t +
           ", 1, 1) = '-' AND (" + nonZero + ") THEN '-' ELSE '' END || " + body + " END";
}

bool timestampStoredForm(const char* s, size_t n, std::string& out) {
    const size_t written = n;
    n = unpadded(s, n);
    if (n == 26 && written == 26 && s[10] == '-' && s[13] == '.') return false;
    out.assign(s, n < 10 ? n : 10);
    if (n < 19) {
        out += "-00.00.00.000000";
        return true;
    }
    out += '-';
    out.append(s + 11, 2);
    out += '.';
    out.append(s + 14, 2);
    out += '.';
    out.append(s + 17, 2);
    out += '.';
    if (n > 20) out.append(s + 20, n - 20);
    out.resize(26, '0');
    return true;
}

int datetimeRule(const std::string& typeName, const char* s, size_t n) {
    if (typeName == "DATE") return dateRule(s, n);
    if (typeName == "TIME") return timeRule(s, n);
    if (typeName == "TIMESTAMP") return timestampRule(s, n);
    return 0;
}

int dateRule(const char* s, size_t n) { return checkDate(s, unpadded(s, n)); }
int timeRule(const char* s, size_t n) { return checkTime(s, unpadded(s, n)); }
int timestampRule(const char* s, size_t n) { return checkTimestamp(s, unpadded(s, n)); }

int dateTimeStoredForm(char kind, const char* s, size_t n, std::string& out, std::string_view& stored) {
    n = unpadded(s, n);
    const int r = kind == 'D' ? checkDate(s, n) : kind == 'T' ? checkTime(s, n) : checkTimestamp(s, n);
    if (r) return r;
    // A valid value is its stored form as it stands unless it is a time
    // written with ":" or a timestamp in another form than the 26 bytes of
    // yyyy-mm-dd-hh.mm.ss.nnnnnn (the checks have seen the rest of it).
    if (kind == 'D' || (kind == 'T' && s[2] == '.') || (kind == 'Z' && n == 26 && s[10] == '-' && s[13] == '.')) {
        stored = std::string_view(s, n);
        return 0;
    }
    if (kind != 'Z' || !timestampStoredForm(s, n, out)) out.assign(s, n);
    if (kind == 'T') out[2] = out[5] = '.';
    stored = out;
    return 0;
}

std::string typeRuleCheck(const std::string& column, const std::string& typeName, int64_t length, int scale,
                          bool bitData) {
    char k = ruleKind(typeName, bitData);
    if (!k) return "";
    const std::string x = quoteIdent(column);
    const std::string kindOk = x + " IS NULL OR typeof(" + x + ")";
    // A string of digits that a DATE, TIME or TIMESTAMP column's numeric
    // affinity made a number ('20240101') is a string of the wrong form
    // (-180) like any other; only binary data is of another kind.
    const std::string dateKind = kindOk + " <> 'blob'";
    // A date, time or timestamp may be written with blanks after it (the
    // triggers drop them).
    const std::string v = "rtrim(" + x + ", ' ')";
    switch (k) {
        case 'N': {
            return constraint(-408, column, x + " IS NULL OR " + decimalKind(x)) +
                   constraint(-406, "", x + " IS NULL OR " + decimalFits(x, length - scale));
        }
        case 'E':
            // zur_asdecfloat and the utilities write the stored form and
            // refuse what lies beyond the exponent range; a text of no
            // number (NaN, Infinity) passes them to this rule.
            return constraint(-408, column, x + " IS NULL OR " + decimalKind(x));
        case 'S': case 'I': case 'B': {
            // The fraction of a value is dropped on assignment (triggers
            // below), so only its integer part must fit.  A BIGINT that
            // SQLite holds as a double lies strictly inside the range (a
            // double of -2^63 stands for a text or literal below it).
            std::string range;
            if (k == 'S') range = x + " > -32769 AND " + x + " < 32768";
            else if (k == 'I') range = x + " > -2147483649 AND " + x + " < 2147483648";
            else
                range = "typeof(" + x + ") = 'integer' OR (" + x + " > -9223372036854775808 AND " + x +
                        " < 9223372036854775807)";
            return constraint(-408, column, kindOk + " IN ('integer', 'real')") +
                   constraint(-406, "", x + " IS NULL OR (" + range + ")");
        }
        case 'F': case 'R': {
            // A number (REAL affinity has made a number of a text that is
            // one); a finite one within the type's range: Infinity is no
            // value of the floating types, nor is 1E39 a REAL.
            const std::string largest = k == 'R' ? "<= 3.4028234663852886e38" : "< 1e999";  // 1e999 is Infinity
            return constraint(-408, column, kindOk + " IN ('integer', 'real')") +
                   constraint(-406, "", x + " IS NULL OR typeof(" + x + ") = 'integer' OR abs(" + x + ") " +
                                            largest);
        }
        case 'C': case 'X': {
            std::string fits = x + " IS NULL OR length(CAST(" + x + " AS BLOB)) <= " + std::to_string(length);
            if (k == 'C') fits += " OR length(CAST(rtrim(" + x + ", ' ') AS BLOB)) <= " + std::to_string(length);
            return constraint(-404, column, fits);
        }
        case 'G': {
            // At most 2n bytes, or more whose excess is double-byte blanks:
            // the hex digits of the excess equal those of as many blanks.
            const std::string limit = std::to_string(2 * length);
            std::string excess = "hex(substr(" + bytesOf(x) + ", " + std::to_string(2 * length + 1) + "))";
            std::string blanks = "replace(hex(zeroblob((" + byteCount(x) + " - " + limit + ") / 2)), '00', '0020')";
            return constraint(-408, column, x + " IS NULL OR " + byteCount(x) + " % 2 = 0") +
                   constraint(-404, column, x + " IS NULL OR " + byteCount(x) + " <= " + limit + " OR " + excess +
                                                " = " + blanks);
        }
        case 'D':
            return constraint(-408, column, dateKind) +
                   constraint(-180, "", x + " IS NULL OR (length(" + v + ") = 10 AND " + v + " GLOB '" +
                                            datePattern() + "')") +
                   constraint(-181, "", x + " IS NULL OR " + dateFields(v));
        case 'T':
            return constraint(-408, column, dateKind) +
                   constraint(-180, "", x + " IS NULL OR (length(" + v + ") = 8 AND " + v + " GLOB '" +
                                            timePattern() + "' AND substr(" + v + ", 3, 1) = substr(" + v +
                                            ", 6, 1))") +
                   constraint(-181, "", x + " IS NULL OR " + timeFields(v, 1));
        default: {  // 'Z': a date alone, or date, separator, time, and up to six fraction digits
            std::string form = "length(" + v + ") = 10 AND " + v + " GLOB '" + datePattern() + "'";
            std::string full = "length(" + v + ") IN (19, 21, 22, 23, 24, 25, 26) AND substr(" + v +
                               ", 1, 19) GLOB '" + datePattern() + "[- T]" + timePattern() + "' AND substr(" + v +
                               ", 14, 1) = substr(" + v + ", 17, 1) AND (length(" + v + ") = 19 OR (substr(" + v +
                               ", 20, 1) = '.' AND substr(" + v + ", 21) NOT GLOB '*[^0-9]*'))";
            std::string fields = dateFields(v) + " AND (length(" + v + ") = 10 OR (" + timeFields(v, 12) +
                                 " AND (substr(" + v + ", 12, 2) < '24' OR substr(" + v +
                                 ", 21) NOT GLOB '*[1-9]*')))";
            return constraint(-408, column, dateKind) +
                   constraint(-180, "", x + " IS NULL OR (" + form + ") OR (" + full + ")") +
                   constraint(-181, "", x + " IS NULL OR (" + fields + ")");
        }
    }
}

SqlError typeRuleTriggers(Connection& c, const std::string& tableKey, const std::string& column,
                          const std::string& typeName, int64_t length, bool bitData, int scale) {
    if (typeName == "DECIMAL") {
        // The canonical text of the column's scale, written only for values
        // not yet in that form (the utilities and packed host variables of
        // the same scale store it directly).
        std::string col = quoteIdent(column);
        std::string when = "NEW." + col + " IS NOT NULL AND NOT " + decimalCanonicalTest("NEW." + col, scale);
        std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = " + decimalForm(col, scale) +
                           " WHERE rowid = NEW.rowid; END";
        return formTriggers(c, "zur_dec", tableKey, column, when, body);
    }
    const char kind = ruleKind(typeName, bitData);
    if (kind == 'S' || kind == 'I' || kind == 'B') {
        // A number with a fraction loses it: the integer part, truncated
        // toward zero, is the value stored.
        std::string col = quoteIdent(column);
        std::string when = "typeof(NEW." + col + ") = 'real'";
        std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = CAST(" + col +
                           " AS INTEGER) WHERE rowid = NEW.rowid; END";
        return formTriggers(c, "zur_int", tableKey, column, when, body);
    }
    if (kind == 'Z') {
        // One stored form of a timestamp: yyyy-mm-dd-hh.mm.ss.nnnnnn.
        std::string col = quoteIdent(column);
        std::string when = "NEW." + col + " IS NOT NULL AND NOT " + timestampCanonicalTest("NEW." + col);
        std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = " +
                           timestampForm("rtrim(" + col + ", ' ')") + " WHERE rowid = NEW.rowid; END";
        return formTriggers(c, "zur_ts", tableKey, column, when, body);
    }
    if (kind == 'T') {
        // One stored form of a time: hh.mm.ss (the rule has made sure that
        // both separators are alike), without the blanks after it.
        std::string col = quoteIdent(column);
        std::string when = "(substr(NEW." + col + ", 3, 1) = ':' OR NEW." + col + " GLOB '* ')";
        std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = replace(rtrim(" + col +
                           ", ' '), ':', '.') WHERE rowid = NEW.rowid; END";
        return formTriggers(c, "zur_time", tableKey, column, when, body);
    }
    if (kind == 'D') {
        // One stored form of a date: yyyy-mm-dd, without the blanks after it.
        std::string col = quoteIdent(column);
        std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = rtrim(" + col +
                           ", ' ') WHERE rowid = NEW.rowid; END";
        return formTriggers(c, "zur_date", tableKey, column, "NEW." + col + " GLOB '* '", body);
    }
    if (typeName == "DBCLOB") {
        // A DBCLOB value is text, also when it was written as a blob (a
        // hexadecimal literal), as the other graphic columns hold theirs,
        // so that it compares with the other paths' values.
        std::string col = quoteIdent(column);
        return formTriggers(c, "zur_len", tableKey, column, "typeof(NEW." + col + ") = 'blob'",
                            " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = CAST(" + col +
                                " AS TEXT) WHERE rowid = NEW.rowid; END");
    }
    if ((kind != 'C' && kind != 'G') || typeName == "CLOB") return {};
    const bool graphic = kind == 'G';
    const bool fixed = typeName == "CHARACTER" || typeName == "GRAPHIC";
    std::string col = quoteIdent(column), len = std::to_string(graphic ? 2 * length : length);
    std::string when = "length(CAST(NEW." + col + " AS BLOB)) " + (fixed ? "<> " : "> ") + len;
    // Graphic values are text, also when they were written as a blob (a
    // hexadecimal literal), so that they compare with the other paths'.
    if (graphic) when = "(" + when + " OR typeof(NEW." + col + ") = 'blob')";
    std::string value;
    if (!graphic) {
        // The value without its trailing blanks, then blanks up to the
        // length in bytes (the rule has made sure that only blanks lay
        // beyond it).
        std::string trimmed = "rtrim(" + col + ", ' ')";
        value = trimmed + " || printf('%*s', " + len + " - length(CAST(" + trimmed + " AS BLOB)), '')";
    } else {
        // The first 2n bytes (the rule has made sure that only double-byte
        // blanks lay beyond them), then double-byte blanks up to 2n bytes;
        // text, as the other write paths store graphic values.
        // (SQLite's substr of an empty blob is NULL, hence the COALESCE.)
        value = "COALESCE(CAST(substr(" + bytesOf(col) + ", 1, " + len + ") AS TEXT), '')";
        if (fixed)
            value += " || CAST(substr(" + graphicBlanks(length) + ", 1, max(0, " + len + " - " + byteCount(col) +
                     ")) AS TEXT)";
    }
    std::string body = " BEGIN UPDATE " + quoteIdent(tableKey) + " SET " + col + " = " + value +
                       " WHERE rowid = NEW.rowid; END";
    return formTriggers(c, "zur_len", tableKey, column, when, body);
}

}  // namespace zur
