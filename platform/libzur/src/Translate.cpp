// Translate.cpp - the ZUR dialect rewritten into SQLite's.
//
// The file is organised in three divisions: the word tables, the walk over
// the tokens of one statement (table positions, clauses, registers, casts,
// labelled durations), and the statement-level entry point that classifies
// the statement and handles positioned and LOCK statements.
#include "Translate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Decimal.h"
#include "JoinScopes.h"
#include "Like.h"
#include "ReviewedFunctions.h"
#include "StatementTree.h"
#include "TreeEmit.h"
#include "TreeTyping.h"
#include "TypeRules.h"
#include "sqlca.h"

namespace zur {

// ---- word tables ---------------------------------------------------------

namespace {

const std::unordered_set<std::string> kClauseWords = {
    "WHERE", "GROUP", "HAVING", "ORDER", "UNION", "EXCEPT", "INTERSECT", "FETCH", "FOR", "WITH",
    "OPTIMIZE", "ON", "USING", "SET", "LIMIT", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "JOIN",
    "OUTER", "NATURAL", "VALUES", "SELECT", "QUERYNO", "SKIP", "WINDOW", "AS", "FROM", "INTO"};

const std::unordered_set<std::string> kJoinWords = {"INNER", "LEFT", "RIGHT", "FULL", "CROSS", "OUTER", "NATURAL"};

const std::unordered_set<std::string> kNonPrimaryWords = {
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "SET", "VALUES", "ON", "BY", "AS", "IN", "IS",
    "LIKE", "BETWEEN", "CASE", "WHEN", "THEN", "ELSE", "HAVING", "GROUP", "ORDER", "UNION", "ALL",
    "DISTINCT", "RETURN", "LIMIT"};

const std::unordered_map<std::string, std::string> kDurationUnits = {
    {"YEAR", "YEARS"}, {"YEARS", "YEARS"}, {"MONTH", "MONTHS"}, {"MONTHS", "MONTHS"},
    {"DAY", "DAYS"}, {"DAYS", "DAYS"}, {"HOUR", "HOURS"}, {"HOURS", "HOURS"},
    {"MINUTE", "MINUTES"}, {"MINUTES", "MINUTES"}, {"SECOND", "SECONDS"}, {"SECONDS", "SECONDS"},
    {"MICROSECOND", "MICROSECONDS"}, {"MICROSECONDS", "MICROSECONDS"}};

// Scalar functions of the dialect that SQLite lacks or spells differently.
const std::unordered_map<std::string, std::string> kFunctionNames = {
    {"VALUE", "coalesce"}, {"NVL", "coalesce"}, {"UCASE", "zur_upper"}, {"LCASE", "zur_lower"},
    {"UPPER", "zur_upper"}, {"LOWER", "zur_lower"}, {"POSSTR", "zur_posstr"}, {"STRIP", "zur_strip"},
    {"TRIM", "zur_strip"}, {"LTRIM", "zur_ltrim"}, {"RTRIM", "zur_rtrim"}, {"REPLACE", "zur_replace"},
    {"HEX", "zur_hex"}, {"RAND", "zur_rand"}, {"INTEGER", "zur_int"}, {"INT", "zur_int"},
    {"SMALLINT", "zur_smallint"}, {"BIGINT", "zur_bigint"}, {"DOUBLE", "zur_double"}, {"FLOAT", "zur_double"},
    {"DECIMAL", "zur_dec"}, {"DEC", "zur_dec"}, {"CHAR", "zur_char"},
    {"VARCHAR", "zur_varchar"}, {"DATE", "zur_datefn"}, {"TIME", "zur_timefn"},
    {"TIMESTAMP", "zur_tsfn"}, {"DAYS", "zur_days"}, {"YEAR", "zur_year"}, {"MONTH", "zur_month"},
    {"DAY", "zur_day"}, {"HOUR", "zur_hour"}, {"MINUTE", "zur_minute"}, {"SECOND", "zur_second"},
    {"MICROSECOND", "zur_microsecond"}, {"LOCATE", "zur_locate"}, {"CONCAT", "zur_concat"},
    {"DIGITS", "zur_digits"}, {"MOD", "zur_mod"}, {"LEFT", "zur_left"}, {"RIGHT", "zur_right"},
    {"SPACE", "zur_space"}, {"REPEAT", "zur_repeat"}, {"SUBSTR", "zur_substr"}};

// The numeric functions of the dialect, which the engine computes itself
// (Decimal.cpp): SQLite's own would make a double of a decimal text, answer
// Inf or null where the dialect refuses, and type results its own way.
const std::unordered_map<std::string, std::string> kNumericFunctionNames = {
    {"ABS", "zur_abs"}, {"ABSVAL", "zur_abs"}, {"ROUND", "zur_round"}, {"TRUNC", "zur_trunc"},
    {"TRUNCATE", "zur_trunc"}, {"FLOOR", "zur_floor"}, {"CEIL", "zur_ceil"}, {"CEILING", "zur_ceil"},
    {"SIGN", "zur_sign"}, {"NULLIF", "zur_nullif"}, {"EXP", "zur_exp"}, {"LN", "zur_ln"}, {"LOG", "zur_ln"},
    {"LOG10", "zur_log10"}, {"SQRT", "zur_sqrt"}, {"POWER", "zur_power"}, {"SIN", "zur_sin"}, {"COS", "zur_cos"},
    {"TAN", "zur_tan"}, {"ASIN", "zur_asin"}, {"ACOS", "zur_acos"}, {"ATAN", "zur_atan"}, {"ATAN2", "zur_atan2"},
    {"SINH", "zur_sinh"}, {"COSH", "zur_cosh"}, {"TANH", "zur_tanh"}, {"COT", "zur_cot"},
    {"DEGREES", "zur_degrees"}, {"RADIANS", "zur_radians"}, {"REAL", "zur_real"}};

// The data types of the dialect that CAST takes (after LONG, VARYING,
// PRECISION and LARGE OBJECT are read).
const std::unordered_set<std::string> kCastTypes = {
    "SMALLINT", "INTEGER", "INT", "BIGINT", "DECIMAL", "DEC", "NUMERIC", "NUM", "REAL", "DOUBLE", "FLOAT",
    "DECFLOAT", "CHARACTER", "CHAR", "VARCHAR", "LONG VARCHAR", "CLOB", "GRAPHIC", "VARGRAPHIC",
    "LONG VARGRAPHIC", "DBCLOB", "BLOB", "BINARY", "VARBINARY", "DATE", "TIME", "TIMESTAMP"};

// Schemas whose routines are the engine's built-in functions.
const std::unordered_set<std::string> kBuiltinFunctionSchemas = {"SYSFUN", "SYSPROC", "RURORU"};

// Table functions of the engine (TABLE(NAME(args)) in a FROM clause), the
// SQLite virtual table or view that answers each, and its argument count.
struct TableFunction {
    const char* sqliteName;
    int arguments;
};
const std::unordered_map<std::string, TableFunction> kTableFunctions = {
    {"DB_PARTITIONS", {"zur_db_partitions", 0}},
    {"ADMIN_GET_TAB_INFO", {"zur_admin_tab_info", 0}},
    {"AUTH_LIST_AUTHORITIES_FOR_AUTHID", {"zur_auth_list", 2}}};

thread_local const TranslateHooks* tlsHooks = nullptr;

// The first of SQLite's names of a row's id (rowid, _rowid_, oid) that no
// column of table takes, "" when each is a column of it (SQLite's column
// names ignore letter case).  Where the columns are not known, rowid.
std::string rowIdAlias(const std::string& table) {
    std::vector<std::string> columns;
    if (!tlsHooks || !tlsHooks->tableColumns || !tlsHooks->tableColumns(tlsHooks->ctx, table, columns)) return "rowid";
    for (const char* alias : {"rowid", "_rowid_", "oid"}) {
        const bool taken = std::any_of(columns.begin(), columns.end(),
                                       [&](const std::string& c) { return strcasecmp(c.c_str(), alias) == 0; });
        if (!taken) return alias;
    }
    return "";
}

// SQLite reserves these; as column names they must be quoted.  TRUE and
// FALSE are names in the dialect, values to SQLite (1 and 0).
const std::unordered_set<std::string> kSqliteOnlyReserved = {"AUTOINCREMENT", "ISNULL", "NOTNULL", "NOTHING", "RETURNING",
                                                             "TRUE", "FALSE"};

bool isNameTok(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

// A name as SQLite reads it: delimited, or an ordinary identifier of the
// dialect that SQLite would read as a parameter (@X, #X, $X) or split at a
// '@' or '#' within it.
std::string emitName(const Token& t) {
    if (t.kind == Tok::Delim) return quoteIdent(t.text);
    if (t.kind == Tok::Ident && (t.text.find_first_of("@#") != std::string::npos || t.text[0] == '$'))
        return quoteIdent(t.text);
    return t.text;
}

// A catalogue type name without the mark of bit data (kBitDataSuffix), for
// the readings that take a bit string as the character type it is declared.
std::string withoutBitData(const std::string& name) {
    const size_t n = std::strlen(kBitDataSuffix);
    if (name.size() > n && name.compare(name.size() - n, n, kBitDataSuffix) == 0) return name.substr(0, name.size() - n);
    return name;
}

std::string sqliteType(const std::string& type, bool forBitData) {
    if (forBitData || type == "BLOB" || type == "BINARY" || type == "VARBINARY") return "BLOB";
    if (type == "SMALLINT" || type == "INTEGER" || type == "INT" || type == "BIGINT") return "INTEGER";
    if (type == "DECIMAL" || type == "DEC" || type == "NUMERIC") return "NUMERIC";
    if (type == "REAL" || type == "DOUBLE" || type == "FLOAT" || type == "DECFLOAT") return "REAL";
    return "TEXT";
}

// ---- the walk over one statement ----------------------------------------

struct Frame {
    bool inFrom = false;        // inside a FROM list at this depth
    bool fromClause = false;    // in the FROM clause at this depth (its ON and USING conditions too)
    bool natural = false;       // after NATURAL: the next table joins on the columns of its name
    // The items of the FROM list at this depth: tables of the database, and
    // derived tables, common table expressions and table functions (no key).
    std::vector<JoinTable> tables;
    size_t from = 0;            // the piece FROM of that list
    bool outer = false;         // a RIGHT or FULL join in it
    std::set<std::string> joined;  // the columns of its USING lists and NATURAL JOINs
    size_t chain = 0;           // the first of its items after its last comma
    bool expectTable = false;   // next name is a table reference
    bool castAs = false;        // this parenthesis is CAST( ... ): AS starts the type
    bool graphic = false;       // CAST( ... AS DBCLOB|GRAPHIC|VARGRAPHIC): closes zur_graphic( too
    bool dateTime = false;      // CAST( ... AS DATE|TIME|TIMESTAMP): written zur_castdate( ... ) and alike
    bool group = false;         // a joined table in parentheses in a FROM list
};

class Walker {
public:
    Walker(const std::vector<Token>& t, const std::string& schema, Translated& out)
        : tokenPiece(t.size() + 1, kNoPiece), t_(t), schema_(schema), out_(out) {
        for (const Token& k : t_) setOperations_ = setOperations_ || k.is("UNION") || k.is("EXCEPT") || k.is("INTERSECT");
    }

    bool run(size_t from, size_t to, SqlError& err);
    int tableRefs() const { return tableRefs_; }
    // The FOR READ ONLY / FOR UPDATE read at the end of the outermost
    // query ("" none): its FOR token as written.
    const std::string& forClause() const { return forToken_; }
    std::vector<std::string> pieces;
    // Of each token, the first piece written for it (kNoPiece where it was
    // written with the tokens before it, or its pieces were rewritten by a
    // labelled duration afterwards): the statement tree replaces the
    // pieces of the nodes it emits (TreeEmit.h).
    static constexpr size_t kNoPiece = static_cast<size_t>(-1);
    std::vector<size_t> tokenPiece;
    // The SQLite names of the statement's table references, and each one's
    // by the first token of its name.
    std::vector<std::string> tableKeys;
    std::map<size_t, std::string> tableKeyAt;
    // The first table reference whose schema or name holds a "." and that
    // the catalogue does not have under that schema and name ("" none):
    // its SQLite name may be another object's ("Q"."X.Y" and "Q.X"."Y").
    std::string misnamed;
    // The FROM lists with a join that converts a column, and each
    // correlation name that a FROM list gives, with its piece.
    std::vector<JoinScope> joinScopes;
    std::vector<std::pair<size_t, std::string>> bindings;
    // The FROM lists of the frames still open, at the end of the walk.
    // (A joined table in parentheses left open joins the list around it.)
    void closeFromLists() {
        for (size_t k = frames_.size(); k-- > 1;)
            if (frames_[k].group) mergeGroup(frames_[k], frames_[k - 1]);
        for (Frame& f : frames_)
            if (!f.group) closeFrom(f);
    }

private:
    const std::vector<Token>& t_;
    const std::string& schema_;
    Translated& out_;
    std::vector<Frame> frames_{Frame{}};
    bool forClause_ = false;  // the outermost query's FOR READ ONLY / FOR UPDATE was read
    std::string forToken_;    // ... its FOR as written
    std::set<std::string> cteNames_;
    std::set<size_t> tableFunctionEnds_;  // the ")" that closes TABLE( of a function with arguments
    std::set<size_t> stripModes_;         // the B, L or T word of STRIP(x, word ...)
    int tableRefs_ = 0;
    std::string lastAlias_;
    bool setOperations_ = false;  // the statement has a UNION, EXCEPT or INTERSECT

    Frame& top() { return frames_.back(); }
    void tableRef(size_t& i, bool autoAlias);
    void joinColumns(Frame& f, const std::vector<std::string>& columns);
    void naturalColumns(Frame& f);
    // The columns of a FROM item that is no table of the database, by the
    // piece that writes it: their names, and the table and column that each
    // one reads as it is (none for an expression).
    struct ItemColumns {
        std::vector<std::string> names;
        std::map<std::string, std::pair<std::string, std::string>> origins;
    };
    std::map<size_t, ItemColumns> items_;
    SqlError joinRefused_;  // a USING or NATURAL JOIN column whose comparison is not known
public:
    // A USING or NATURAL JOIN column whose two sides' types the dialect
    // refuses to compare (-401: a number met with a date/time or graphic
    // value, a TIME with a DATE or TIMESTAMP): the statement is refused at
    // prepare, as "=" of the two is.
    SqlError typeRefused;
private:
    const ItemColumns& itemColumns(const JoinTable& t);
    void closeFrom(Frame& f);
    bool tableFunction(size_t& i, SqlError& err);
    bool joinedGroup(size_t& i, SqlError& err);
    static void mergeGroup(Frame& group, Frame& up);
    void correlation(size_t& i);
    bool duration(const std::string& unit);
    long primaryStart(long end) const;
    bool refusedFunction(size_t i, SqlError& err) const;
    void stripMode(size_t i);
};

// A call, written in the statement, of a function that is neither the
// dialect's nor a routine of the user's (whose calls are inlined before
// the translation): a name that SQLite has built in (RANDOM, TYPEOF,
// PRINTF, JULIANDAY, ...) or an engine function (zur_*) is -440 as a server
// answers a function it does not know, never SQLite's own value.  LIKE,
// GLOB, MATCH and REGEXP after an operand are operators: LIKE the
// dialect's predicate, the others -104 (they are not the dialect's).
bool Walker::refusedFunction(size_t i, SqlError& err) const {
    const Token& tk = t_[i];
    auto operandEnds = [this](long k) {
        if (k < 0) return false;
        const std::string& p = pieces[static_cast<size_t>(k)];
        if (p == ")") return true;
        if (p.empty() || kNonPrimaryWords.count(p) || p == "NOT" || p == "CASE" || p == "ESCAPE") return false;
        const char c = p[0];
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '"' || c == '\'' || c == '?';
    };
    const long last = static_cast<long>(pieces.size()) - 1;
    const bool operatorPlace = operandEnds(last) || (last >= 0 && pieces[last] == "NOT" && operandEnds(last - 1));
    if (tk.kind == Tok::Ident && (tk.text == "GLOB" || tk.text == "MATCH" || tk.text == "REGEXP") && operatorPlace) {
        err = SqlError{-104, tk.text};
        return true;
    }
    if (!t_[i + 1].punct("(") || (tk.kind == Tok::Ident && tk.text == "LIKE" && operatorPlace)) return false;
    // WITH name (columns) AS (...): a common table expression, no call.
    if (cteNames_.count(tk.text)) return false;
    if (tk.kind == Tok::Ident &&
        (kFunctionNames.count(tk.text) || kNumericFunctionNames.count(tk.text) || userMayCall(tk.text)))
        return false;
    if (!isSqliteOrEngineFunction(tk.text)) return false;
    err = SqlError{-440, tk.text + SQL_TOKEN_SEPARATOR + "FUNCTION"};
    return true;
}

// STRIP(x, B|L|T|BOTH|LEADING|TRAILING [, c]) at t_[i] = STRIP: the word
// is written as a text for zur_strip, which reads it.
void Walker::stripMode(size_t i) {
    int depth = 0;
    for (size_t k = i + 1; t_[k].kind != Tok::End; ++k) {
        if (t_[k].punct("(")) ++depth;
        else if (t_[k].punct(")") && --depth == 0) return;
        else if (depth == 1 && t_[k].punct(",")) {
            static const std::set<std::string> words = {"B", "L", "T", "BOTH", "LEADING", "TRAILING"};
            if (t_[k + 1].kind == Tok::Ident && words.count(t_[k + 1].text) &&
                (t_[k + 2].punct(",") || t_[k + 2].punct(")")))
                stripModes_.insert(k + 1);
            return;
        }
    }
}

long Walker::primaryStart(long end) const {
    if (end < 0) return -1;
    const std::string& p = pieces[end];
    if (p == ")") {
        int depth = 0;
        for (long k = end; k >= 0; --k) {
            if (pieces[k] == ")") ++depth;
            else if (pieces[k] == "(" && --depth == 0) {
                if (k > 0) {
                    const std::string& f = pieces[k - 1];
                    if (!f.empty() && (std::isalpha(static_cast<unsigned char>(f[0])) || f[0] == '_') &&
                        !kNonPrimaryWords.count(f))
                        return k - 1;
                }
                return k;
            }
        }
        return -1;
    }
    if (p == "END") {
        // CASE ... END (nested ones within): the primary begins at its CASE.
        int depth = 0;
        for (long k = end; k >= 0; --k) {
            if (pieces[k] == "END") ++depth;
            else if (pieces[k] == "CASE" && --depth == 0) return k;
        }
        return -1;
    }
    if (p.empty()) return -1;
    char c = p[0];
    bool primary = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '"' || c == '\'' || c == '?' || c == '.';
    if (!primary || kNonPrimaryWords.count(p)) return -1;
    long s = end;
    while (s >= 2 && pieces[s - 1] == ".") s -= 2;
    return s;
}

// X (+|-) N UNIT  ->  zur_adddur(X, (+|-)(N), 'UNIT')
bool Walker::duration(const std::string& unit) {
    long nEnd = static_cast<long>(pieces.size()) - 1;
    long nStart = primaryStart(nEnd);
    if (nStart < 2) return false;
    const std::string& op = pieces[nStart - 1];
    if (op != "+" && op != "-") return false;
    long xEnd = nStart - 2;
    long xStart = primaryStart(xEnd);
    if (xStart < 0) return false;
    auto join = [&](long a, long b) {
        std::string s;
        for (long k = a; k <= b; ++k) {
            if (!s.empty() && pieces[k] != "." && pieces[k - 1] != "." && pieces[k] != ")" && pieces[k - 1] != "(") s += ' ';
            s += pieces[k];
        }
        return s;
    };
    std::string rewritten = "zur_adddur(" + join(xStart, xEnd) + ", " + op + "(" + join(nStart, nEnd) + "), '" + unit + "')";
    for (size_t& p : tokenPiece)
        if (p != kNoPiece && p >= static_cast<size_t>(xStart)) p = kNoPiece;
    pieces.resize(xStart);
    pieces.push_back(rewritten);
    return true;
}

// Whether schema.name, a part of which holds a ".", is no table or view
// of the catalogue under that schema and name: its SQLite name may be
// another object's ("Q"."X.Y" and "Q.X"."Y" are both "Q.X.Y").
bool misnamedTable(const std::string& schema, const std::string& name) {
    return (schema.find('.') != std::string::npos || name.find('.') != std::string::npos) && tlsHooks &&
           tlsHooks->catalogued && !tlsHooks->catalogued(tlsHooks->ctx, schema, name);
}

void Walker::tableRef(size_t& i, bool autoAlias) {
    bool mapped = true;
    if (t_[i].kind == Tok::Ident && !t_[i + 1].punct(".") && cteNames_.count(t_[i].text)) {
        pieces.push_back(t_[i++].text);
        mapped = false;
    } else {
        std::string schema, name;
        bool qualified = t_[i + 1].punct(".");
        const size_t first = i;
        readQualifiedName(t_, i, schema_, schema, name);
        std::string key = tableKey(schema, name);
        if (misnamed.empty() && misnamedTable(schema, name)) misnamed = key;
        // An unqualified name that the current schema lacks may be a public alias.
        std::string aliased;
        if (!qualified && tlsHooks && tlsHooks->table && tlsHooks->table(tlsHooks->ctx, schema, name, aliased)) key = aliased;
        pieces.push_back(quoteIdent(key));
        tableKeys.push_back(key);
        tableKeyAt[first] = key;
        ++tableRefs_;
        out_.table = key;
        lastAlias_ = name;
    }
    // correlation name
    if (t_[i].is("AS") && isNameTok(t_[i + 1])) {
        pieces.push_back("AS");
        pieces.push_back(emitName(t_[i + 1]));
        lastAlias_ = t_[i + 1].text;
        i += 2;
    } else if ((t_[i].kind == Tok::Ident && !kClauseWords.count(t_[i].text) && !kJoinWords.count(t_[i].text)) ||
               t_[i].kind == Tok::Delim) {
        pieces.push_back("AS");
        pieces.push_back(emitName(t_[i]));
        lastAlias_ = t_[i].text;
        ++i;
    } else if (autoAlias && mapped) {
        pieces.push_back("AS");
        pieces.push_back(quoteIdent(lastAlias_));
    }
}

// TABLE ( [SCHEMA.]NAME ( [args] ) ) [AS] correlation, at t_[i] = TABLE: the
// engine's virtual table (or view) of the function, its arguments walked
// like any expression (a scalar subquery among them).  A function that the
// engine does not have, or a wrong number of arguments, is -440 as a server
// answers it.  False without err set when t_[i] does not start a function
// reference (TABLE of something else is left to the plain walk).
bool Walker::tableFunction(size_t& i, SqlError& err) {
    size_t k = i + 2;
    if (isNameTok(t_[k]) && t_[k + 1].punct(".") && isNameTok(t_[k + 2])) k += 2;
    if (!isNameTok(t_[k]) || !t_[k + 1].punct("(")) return false;
    const std::string& name = t_[k].text;
    size_t close = k + 2;
    int args = 0;
    bool any = false;
    for (int depth = 1; t_[close].kind != Tok::End; ++close) {
        if (t_[close].punct("(")) ++depth;
        else if (t_[close].punct(")") && --depth == 0) break;
        else if (depth == 1 && t_[close].punct(",")) ++args;
        any = true;
    }
    if (any) ++args;
    if (t_[close].kind == Tok::End || !t_[close + 1].punct(")")) return false;
    const bool schemaOk = k == i + 2 || kBuiltinFunctionSchemas.count(t_[i + 2].text);
    auto fn = kTableFunctions.find(name);
    if (!schemaOk || fn == kTableFunctions.end() || fn->second.arguments != args) {
        // A recorded table function of the catalogue: its result columns,
        // and a failure when a row of it is asked for.
        std::string sql;
        const std::string schema = k == i + 2 ? std::string() : t_[i + 2].text;
        if (tlsHooks && tlsHooks->function && tlsHooks->function(tlsHooks->ctx, schema, name, args, sql)) {
            pieces.push_back("(" + sql + ")");
            i = close + 2;
            correlation(i);
            return true;
        }
        err = SqlError{-440, name + SQL_TOKEN_SEPARATOR + "FUNCTION"};
        return false;
    }
    pieces.push_back(fn->second.sqliteName);
    if (args > 0) {
        // Walk on from the function's "(": its arguments are expressions;
        // the ")" of TABLE( is dropped when the walk reaches it.
        tableFunctionEnds_.insert(close + 1);
        i = k + 1;
        return true;
    }
    i = close + 2;
    correlation(i);
    return true;
}

// The correlation name of a table function, kept as its FROM item's.
void Walker::correlation(size_t& i) {
    size_t name = i;
    if (t_[i].is("AS") && isNameTok(t_[i + 1])) name = i + 1;
    else if (!(t_[i].kind == Tok::Ident && !kClauseWords.count(t_[i].text) && !kJoinWords.count(t_[i].text)) &&
             t_[i].kind != Tok::Delim)
        return;
    const std::string alias = t_[name].text;
    bindings.emplace_back(pieces.size(), alias);
    pieces.push_back("AS");
    pieces.push_back(emitName(t_[name]));
    i = name + 1;
    Frame& f = top();
    if (!f.tables.empty() && f.tables.back().key.empty() && f.tables.back().alias.empty()) f.tables.back().alias = alias;
}

// The columns that a JOIN ... USING (columns) or a NATURAL JOIN of the last
// table of f's FROM list with the tables before it compares: SQLite would
// compare their stored texts, so that a DATE, TIME or TIMESTAMP met with a
// character string (or a DATE with a TIMESTAMP), and a DECIMAL met with an
// integer, would not compare as ON a.c = b.c does.  The side to convert
// becomes a derived table of the same name whose column is read as the
// other's date/time type (zur_dtform, as a comparison reads it: -180 for a
// text of no such value, -401 for a value of another kind), so that SELECT
// *, the unqualified column and the rows are those of the join as written,
// whatever index either side has; the derived table is written when the
// FROM list ends (closeFrom, readOwnColumns), with the table's own values
// for its qualified references.
void Walker::joinColumns(Frame& f, const std::vector<std::string>& columns) {
    f.joined.insert(columns.begin(), columns.end());
    // The right side is the last item of the list.
    if (f.tables.empty()) return;
    f.tables.back().dropped.insert(columns.begin(), columns.end());
    if (!tlsHooks || !tlsHooks->columnType || !tlsHooks->tableColumns || f.tables.size() < 2) return;
    // SQLite joins the column with an item before a comma of the list too
    // (the comma is a join of its own list), where the join as written
    // does not see that item: refused.
    for (size_t k = 0; k < f.chain && k + 1 < f.tables.size(); ++k) {
        std::vector<std::string> names;
        if (f.tables[k].key.empty()) names = itemColumns(f.tables[k]).names;
        else tlsHooks->tableColumns(tlsHooks->ctx, f.tables[k].key, names);
        for (const std::string& column : columns)
            if (std::find(names.begin(), names.end(), column) != names.end())
                joinRefused_ = SqlError{-104, column};
    }
    // (A column of another item has the type of the column it reads; '?'
    // when it is an expression, or the item's columns are not known.)
    auto kind = [this](const JoinTable& t, const std::string& named) {
        std::string key = t.key, column = named, name;
        if (key.empty()) {
            const ItemColumns& item = itemColumns(t);
            if (item.names.empty()) return '?';
            if (std::find(item.names.begin(), item.names.end(), named) == item.names.end()) return '\0';
            auto origin = item.origins.find(named);
            if (origin == item.origins.end()) return '?';
            key = origin->second.first;
            column = origin->second.second;
        }
        int64_t length = 0;
        int scale = 0;
        if (!tlsHooks->columnType(tlsHooks->ctx, {key}, column, name, length, scale)) return t.key.empty() ? '?' : '\0';
        name = withoutBitData(name);
        if (name == "TIMESTAMP") return 'Z';
        if (name == "DATE") return 'D';
        if (name == "TIME") return 'T';
        if (name == "CHARACTER" || name == "VARCHAR" || name == "LONG VARCHAR" || name == "CLOB") return 'V';
        if (name == "DECIMAL") return 'N';
        if (name == "SMALLINT" || name == "INTEGER" || name == "BIGINT") return 'I';
        if (name == "DOUBLE" || name == "REAL") return 'F';
        if (name == "DECFLOAT") return 'E';
        if (name == "GRAPHIC" || name == "VARGRAPHIC" || name == "LONG VARGRAPHIC" || name == "DBCLOB") return 'G';
        return 'X';
    };
    auto number = [](char k) { return k == 'N' || k == 'I' || k == 'F' || k == 'E'; };
    auto dateTime = [](char k) { return k == 'Z' || k == 'D' || k == 'T'; };
    JoinTable& right = f.tables.back();
    for (const std::string& column : columns) {
        const char b = kind(right, column);
        size_t left = 0;
        char a = 0;
        for (; left + 1 < f.tables.size() && !(a = kind(f.tables[left], column)); ++left) {}
        if (!a || !b || a == b) continue;
        if (a == '?' || b == '?') {
            // An expression of another item: its type, and so the
            // comparison, is not known.
            joinRefused_ = SqlError{-104, column};
            continue;
        }
        if ((a == 'N' && b == 'I') || (a == 'I' && b == 'N')) {
            // A DECIMAL and an integer: the integer's digits, compared by
            // the DECIMAL column's collation (ZURDEC) exactly, where SQLite
            // would make a double of a decimal beyond 15 digits.
            const size_t side = a == 'I' ? left : f.tables.size() - 1;
            f.tables[side].converted[column] = "CAST(" + quoteIdent(column) + " AS TEXT) COLLATE ZURDEC";
            continue;
        }
        const size_t last = f.tables.size() - 1;
        if ((number(a) && (b == 'E' || b == 'V')) || (number(b) && (a == 'E' || a == 'V'))) {
            // A DECFLOAT met with another number, and a character string
            // met with a number: each side not a DECFLOAT read as a
            // DECFLOAT(34) (a number by zur_asdecfloat, a double by its
            // shortest digits; a character string by zur_hostnum, -420 for
            // a text of no number, as "=" answers), compared by ZURDEC
            // exactly, as "=" compares them; SQLite would read a DECFLOAT
            // as the nearest double, and zur_asdecfloat would keep a text
            // of no number as it is, equal to no number.
            for (const auto& [side, k] : {std::pair<size_t, char>{left, a}, {last, b}})
                if (k == 'V')
                    f.tables[side].converted[column] = "zur_hostnum(" + quoteIdent(column) + ") COLLATE ZURDEC";
                else if (k != 'E')
                    f.tables[side].converted[column] =
                        "zur_asdecfloat(" + quoteIdent(column) + ", " + std::to_string(kDecfloatLongDigits) + ") COLLATE ZURDEC";
            continue;
        }
        if ((a == 'G' && b == 'V') || (a == 'V' && b == 'G')) {
            // A character string met with a graphic one: the graphic string
            // of its characters, compared blank-padded, as "=" compares them.
            f.tables[a == 'V' ? left : last].converted[column] = "zur_asgraphic(" + quoteIdent(column) + ") COLLATE ZURGPAD";
            continue;
        }
        if ((a == 'G' && number(b)) || (number(a) && b == 'G')) {
            // A number met with a graphic string: -401, as "=" answers.
            f.tables[a == 'G' ? left : last].converted[column] = "zur_dtform(" + quoteIdent(column) + ", '!')";
            if (!typeRefused.sqlcode) typeRefused = SqlError{-401};
            continue;
        }
        if (!dateTime(a) && !dateTime(b)) continue;
        // The side that is read as the other's type, and that type.
        size_t side = last;
        char as = a;
        if (a == 'D' && b == 'Z') { side = left; as = 'Z'; }
        else if (dateTime(a) && (b == 'V' || (a == 'Z' && b == 'D'))) as = a;
        else if (dateTime(b) && a == 'V') { side = left; as = b; }
        else {  // a number or another kind: -401
            as = '!';
            side = dateTime(a) ? last : left;
            if (!typeRefused.sqlcode) typeRefused = SqlError{-401};
        }
        f.tables[side].converted[column] = "zur_dtform(" + quoteIdent(column) + ", '" + as + "')";
    }
}

// The ")" that ends a joined table in parentheses (t_[i]): its items join
// the FROM list around it, in their order, as SQLite reads them.  Neither
// a correlation name nor a USING condition may follow it (SQLite would
// make it a subquery of its own column names).
void Walker::mergeGroup(Frame& group, Frame& up) {
    for (JoinTable& t : group.tables) up.tables.push_back(std::move(t));
    group.tables.clear();
    up.joined.insert(group.joined.begin(), group.joined.end());
    up.outer = up.outer || group.outer;
}

bool Walker::joinedGroup(size_t& i, SqlError& err) {
    Frame group = std::move(frames_.back());
    frames_.pop_back();
    mergeGroup(group, top());
    pieces.push_back(")");
    ++i;
    const Token& next = t_[i];
    if (next.is("AS") || next.is("USING") || next.kind == Tok::Delim ||
        (next.kind == Tok::Ident && !kClauseWords.count(next.text) && !kJoinWords.count(next.text))) {
        err = SqlError{-104, next.text};
        return false;
    }
    return true;
}

const Walker::ItemColumns& Walker::itemColumns(const JoinTable& t) {
    auto known = items_.find(t.piece);
    if (known != items_.end()) return known->second;
    ItemColumns& item = items_[t.piece];
    std::vector<std::pair<std::string, std::string>> origins;
    SqlError ignored;
    if (tlsHooks && tlsHooks->queryColumns &&
        tlsHooks->queryColumns(tlsHooks->ctx, itemQuery(pieces, t), item.names, &origins, ignored))
        for (size_t k = 0; k < item.names.size() && k < origins.size(); ++k)
            if (!origins[k].first.empty()) item.origins.emplace(item.names[k], origins[k]);
    return item;
}

// NATURAL JOIN of the last item of f's list: the columns of its name that
// an item before it has too (another item's as its query names them).
void Walker::naturalColumns(Frame& f) {
    if (!tlsHooks || !tlsHooks->tableColumns || f.tables.size() < 2) return;
    auto names = [this](const JoinTable& t) {
        std::vector<std::string> columns;
        if (t.key.empty()) columns = itemColumns(t).names;
        else tlsHooks->tableColumns(tlsHooks->ctx, t.key, columns);
        return columns;
    };
    const std::vector<std::string> mine = names(f.tables.back());
    std::vector<std::string> shared;
    for (size_t k = 0; k + 1 < f.tables.size(); ++k) {
        const std::vector<std::string> theirs = names(f.tables[k]);
        for (const std::string& c : mine)
            if (std::find(theirs.begin(), theirs.end(), c) != theirs.end() &&
                std::find(shared.begin(), shared.end(), c) == shared.end())
                shared.push_back(c);
    }
    joinColumns(f, shared);
}

// The end of f's FROM list: when a join of it converts a column, or its
// query's select list has a * or Q.* in a statement with a UNION, EXCEPT
// or INTERSECT (the * of a set operation's branch is written out) or in a
// view's query (written out when the view is made), the list is kept for
// readOwnColumns, each table with its columns.
void Walker::closeFrom(Frame& f) {
    bool converts = false;
    for (const JoinTable& t : f.tables) converts = converts || !t.converted.empty();
    const bool writeOut = setOperations_ || (tlsHooks && tlsHooks->writeOutStars);
    if ((converts || (writeOut && !f.tables.empty() && selectsStar(pieces, f.from))) && tlsHooks &&
        tlsHooks->tableColumns) {
        JoinScope s;
        s.from = f.from;
        s.tables = f.tables;
        s.joined = f.joined;
        s.outer = f.outer;
        s.converts = converts;
        for (JoinTable& t : s.tables) {
            if (!t.key.empty() && (!tlsHooks->tableColumns(tlsHooks->ctx, t.key, t.columns) || t.columns.empty())) {
                t.converted.clear();  // read as it is stored
                s.starKnown = false;
            }
        }
        joinScopes.push_back(std::move(s));
    }
    f.tables.clear();
    f.outer = false;
    f.joined.clear();
    f.chain = 0;
}

bool Walker::run(size_t i, size_t to, SqlError& err) {
    // Common table expressions: WITH name AS ( ... ), ..., where the
    // statement begins with them or its query does (INSERT ... WITH).
    size_t with = i;
    while (with < to && !(t_[with].is("WITH") && isNameTok(t_[with + 1])) && !t_[with].is("SELECT") &&
           !t_[with].is("VALUES"))
        ++with;
    if (with < to && t_[with].is("WITH") && isNameTok(t_[with + 1])) {
        for (size_t k = with; k + 2 < to; ++k) {
            if (!isNameTok(t_[k])) continue;
            size_t a = k + 1;
            if (t_[a].punct("(")) {  // name (column, ...) AS (
                while (a < to && !t_[a].punct(")")) ++a;
                ++a;
            }
            if (t_[a].is("AS") && t_[a + 1].punct("(")) cteNames_.insert(t_[k].text);
        }
    }
    bool query = t_[i].is("SELECT") || t_[i].is("WITH") || t_[i].is("VALUES") || t_[i].punct("(");
    while (i < to) {
        if (tokenPiece[i] == kNoPiece) tokenPiece[i] = pieces.size();
        const Token& tk = t_[i];
        const Token& nx = t_[i + 1];
        Frame& f = top();

        if (tk.kind == Tok::Punct) {
            if (tk.text == ")" && tableFunctionEnds_.count(i)) {
                ++i;
                correlation(i);
                continue;
            }
            if (tk.text == "(") {
                size_t inner = i;
                while (t_[inner].punct("(")) ++inner;
                if (f.expectTable && !t_[inner].is("SELECT") && !t_[inner].is("WITH") && !t_[inner].is("VALUES")) {
                    // A joined table in parentheses: its items are items of
                    // the FROM list it stands in (joinedGroup).  As the
                    // right operand of NATURAL JOIN it is refused: SQLite
                    // would join it by the columns of a subquery of its own
                    // names.
                    if (f.natural) {
                        err = SqlError{-104, "("};
                        return false;
                    }
                    pieces.push_back("(");
                    f.expectTable = false;
                    Frame group;
                    group.inFrom = group.fromClause = group.expectTable = group.group = true;
                    frames_.push_back(std::move(group));  // f is not used after this
                    ++i;
                    continue;
                }
                if (f.expectTable) {  // a derived table
                    JoinTable derived;
                    derived.piece = pieces.size();
                    derived.natural = f.natural;
                    f.tables.push_back(std::move(derived));
                    f.natural = false;
                }
                pieces.push_back("(");
                f.expectTable = false;
                frames_.push_back(Frame{});  // f is not used after this
                ++i;
                continue;
            }
            if (tk.text == ")" && frames_.size() > 1 && frames_.back().group) {
                if (!joinedGroup(i, err)) return false;
                continue;
            }
            if (tk.text == ")") {
                bool graphicCast = false;
                if (frames_.size() > 1) {
                    graphicCast = frames_.back().graphic;
                    closeFrom(frames_.back());
                    frames_.pop_back();
                }
                pieces.push_back(")");
                if (graphicCast) pieces.push_back(")");
                ++i;
                // a derived table may be followed by its correlation name
                Frame& up = top();
                if (up.inFrom) {
                    std::string alias;
                    if (t_[i].is("AS") && isNameTok(t_[i + 1])) {
                        alias = t_[i + 1].text;
                        bindings.emplace_back(pieces.size(), alias);
                        pieces.push_back("AS"); pieces.push_back(emitName(t_[i + 1])); i += 2;
                    } else if ((t_[i].kind == Tok::Ident && !kClauseWords.count(t_[i].text) && !kJoinWords.count(t_[i].text)) || t_[i].kind == Tok::Delim) {
                        alias = t_[i].text;
                        bindings.emplace_back(pieces.size(), alias);
                        pieces.push_back("AS"); pieces.push_back(emitName(t_[i])); ++i;
                    }
                    if (!up.tables.empty() && up.tables.back().key.empty() && up.tables.back().alias.empty()) {
                        up.tables.back().alias = alias;
                        if (up.tables.back().natural) naturalColumns(up);
                    }
                }
                continue;
            }
            // (A comma after an ON or USING condition starts the next item.)
            if (tk.text == "," && (f.inFrom || f.fromClause)) {
                f.inFrom = f.expectTable = true;
                f.chain = f.tables.size();
            }
            if (tk.text == ";" ) { ++i; continue; }
            if (tk.text == "!=" || tk.text == "^=") { pieces.push_back("<>"); ++i; continue; }
            pieces.push_back(tk.text);
            ++i;
            continue;
        }
        if (tk.kind == Tok::Param) { pieces.push_back("?"); ++out_.markers; ++i; continue; }
        if (tk.kind == Tok::HostVar) { pieces.push_back("?"); ++out_.markers; ++i; continue; }
        if (tk.kind == Tok::Number && tk.text.find_first_of("eE") != std::string::npos &&
            !std::isfinite(std::strtod(tk.text.c_str(), nullptr))) {
            // A floating-point literal beyond the largest double (SQLite
            // would read it as Infinity).
            err = SqlError{-405, tk.text};
            return false;
        }
        if (tk.kind == Tok::String || tk.kind == Tok::HexString || tk.kind == Tok::Number) {
            pieces.push_back(tk.text);
            ++i;
            continue;
        }
        if (f.expectTable && tk.is("TABLE") && nx.punct("(")) {
            f.expectTable = false;
            JoinTable function;  // its columns are learned when the FROM list ends
            function.piece = pieces.size();
            function.natural = f.natural;
            f.tables.push_back(std::move(function));
            f.natural = false;
            if (tableFunction(i, err)) continue;
            if (err.sqlcode) return false;
        }
        if (f.expectTable && isNameTok(tk)) {
            f.expectTable = false;
            const size_t piece = pieces.size(), known = tableKeys.size();
            lastAlias_ = tk.text;  // a common table expression's name when no correlation name follows
            tableRef(i, true);
            bindings.emplace_back(piece, lastAlias_);
            JoinTable table;  // a common table expression's without key
            if (tableKeys.size() > known) table.key = tableKeys.back();
            table.alias = lastAlias_;
            table.piece = piece;
            table.natural = f.natural;
            f.tables.push_back(std::move(table));
            if (f.natural) naturalColumns(f);
            f.natural = false;
            continue;
        }
        if ((pieces.empty() || pieces.back() != ".") && refusedFunction(i, err)) return false;
        if (tk.kind == Tok::Delim) {
            // "A"."B"."C": three parts name a column of a table in a schema
            if (nx.punct(".") && isNameTok(t_[i + 2]) && t_[i + 3].punct(".") && (isNameTok(t_[i + 4]) || t_[i + 4].punct("*"))) {
                pieces.push_back(quoteIdent(t_[i + 2].text));
                pieces.push_back(".");
                pieces.push_back(t_[i + 4].kind == Tok::Punct ? "*" : emitName(t_[i + 4]));
                i += 5;
                continue;
            }
            pieces.push_back(quoteIdent(tk.text));
            ++i;
            continue;
        }
        // Ident
        const std::string& w = tk.text;
        bool afterDot = !pieces.empty() && pieces.back() == ".";
        if (afterDot) { pieces.push_back(emitName(tk)); ++i; continue; }
        if (stripModes_.count(i)) { pieces.push_back("'" + w.substr(0, 1) + "'"); ++i; continue; }
        if (w == "STRIP" && nx.punct("(")) stripMode(i);
        if (nx.punct(".")) {
            // SCHEMA.FUNCTION( -> built-in function
            if (isNameTok(t_[i + 2]) && t_[i + 3].punct("(") && kBuiltinFunctionSchemas.count(w)) {
                i += 2;
                continue;
            }
            if (isNameTok(t_[i + 2]) && t_[i + 3].punct(".") && (isNameTok(t_[i + 4]) || t_[i + 4].punct("*"))) {
                pieces.push_back(quoteIdent(t_[i + 2].text));
                pieces.push_back(".");
                pieces.push_back(t_[i + 4].kind == Tok::Punct ? "*" : emitName(t_[i + 4]));
                i += 5;
                continue;
            }
            pieces.push_back(emitName(tk));
            ++i;
            continue;
        }
        // The FROM of IS [NOT] DISTINCT FROM starts no FROM list.
        if (w == "FROM" && i >= 2 && t_[i - 1].is("DISTINCT") && (t_[i - 2].is("IS") || t_[i - 2].is("NOT"))) {
            pieces.push_back("FROM");
            ++i;
            continue;
        }
        if (w == "FROM") {
            closeFrom(f);
            f.from = pieces.size();
            pieces.push_back("FROM");
            f.inFrom = f.fromClause = true;
            f.expectTable = true;
            ++i;
            continue;
        }
        if (w == "JOIN") { pieces.push_back("JOIN"); f.inFrom = true; f.expectTable = true; ++i; continue; }
        if (w == "NATURAL" && (f.inFrom || f.fromClause)) f.natural = true;
        if ((w == "RIGHT" || w == "FULL") && (f.inFrom || f.fromClause) && (nx.is("JOIN") || nx.is("OUTER"))) f.outer = true;
        if (w == "USING" && f.inFrom && nx.punct("(") && !f.tables.empty()) {
            // JOIN ... USING (c, ...): the names, then each compared as ON
            // compares them (joinColumns).
            std::vector<std::string> columns;
            size_t k = i + 2;
            for (; isNameTok(t_[k]) && (t_[k + 1].punct(",") || t_[k + 1].punct(")")); k += 2) {
                columns.push_back(t_[k].text);
                if (t_[k + 1].punct(")")) break;
            }
            if (t_[k + 1].punct(")") && !columns.empty()) {
                pieces.push_back("USING");
                pieces.push_back("(");
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (c) pieces.push_back(",");
                    pieces.push_back(emitName(t_[i + 2 + 2 * c]));
                }
                pieces.push_back(")");
                joinColumns(f, columns);
                f.inFrom = false;
                i = k + 2;
                continue;
            }
        }
        if (f.inFrom && kClauseWords.count(w) && !kJoinWords.count(w) && w != "AS") f.inFrom = false;
        if (kClauseWords.count(w) && !kJoinWords.count(w) && w != "AS" && w != "ON" && w != "USING" && w != "JOIN")
            f.fromClause = false;
        if (w == "INTO" && query && (nx.kind == Tok::HostVar)) {
            // SELECT ... INTO :a, :b FROM: the output variables come from the descriptor
            ++i;
            while (t_[i].kind == Tok::HostVar || t_[i].punct(",") || t_[i].is("INDICATOR")) ++i;
            continue;
        }
        if (w == "INTO" || w == "UPDATE" || w == "TABLE") {
            pieces.push_back(w);
            ++i;
            if (isNameTok(t_[i])) tableRef(i, w == "UPDATE");
            continue;
        }
        if (w == "CURRENT" && nx.kind == Tok::Ident) {
            static const std::unordered_map<std::string, std::string> regs = {
                {"TIMESTAMP", "zur_ts()"}, {"DATE", "zur_date()"}, {"TIME", "zur_time()"},
                {"SERVER", "zur_reg('SERVER')"}, {"SCHEMA", "zur_reg('SCHEMA')"}, {"SQLID", "zur_reg('SCHEMA')"},
                {"USER", "zur_reg('USER')"}, {"PACKAGESET", "zur_reg('PACKAGESET')"}, {"TIMEZONE", "0"},
                {"PATH", "zur_reg('PATH')"}, {"ISOLATION", "zur_reg('ISOLATION')"}, {"DEGREE", "'1'"}};
            auto r = regs.find(nx.text);
            if (r != regs.end()) {
                if (nx.text == "TIMESTAMP" && t_[i + 2].punct("(")) {  // CURRENT TIMESTAMP(6)
                    size_t k = i + 3;
                    while (k < to && !t_[k].punct(")")) ++k;
                    i = k;
                }
                pieces.push_back(r->second);
                i += 2;
                continue;
            }
        }
        if (w == "CURRENT_TIMESTAMP") { pieces.push_back("zur_ts()"); ++i; continue; }
        if (w == "CURRENT_DATE") { pieces.push_back("zur_date()"); ++i; continue; }
        if (w == "CURRENT_TIME") { pieces.push_back("zur_time()"); ++i; continue; }
        if ((w == "USER" || w == "CURRENT_USER" || w == "SESSION_USER" || w == "SYSTEM_USER") && !nx.punct("(")) {
            pieces.push_back("zur_reg('USER')"); ++i; continue;
        }
        if (w == "CURRENT_SCHEMA") { pieces.push_back("zur_reg('SCHEMA')"); ++i; continue; }
        if (w == "CURRENT_SERVER") { pieces.push_back("zur_reg('SERVER')"); ++i; continue; }
        // FETCH FIRST [n] ROW[S] ONLY
        if (w == "FETCH" && (nx.is("FIRST") || nx.is("NEXT"))) {
            size_t k = i + 2;
            std::string n = "1";
            if (t_[k].kind == Tok::Number) n = t_[k++].text;
            if ((t_[k].is("ROW") || t_[k].is("ROWS")) && t_[k + 1].is("ONLY")) {
                pieces.push_back("LIMIT");
                pieces.push_back(n);
                i = k + 2;
                continue;
            }
        }
        // FOR READ ONLY, FOR FETCH ONLY and FOR UPDATE end the outermost
        // query, one of them: a second one, or one within parentheses (a
        // subquery, a derived table), is no form of the dialect.
        const bool readOnlyClause = w == "FOR" && (nx.is("READ") || nx.is("FETCH")) && t_[i + 2].is("ONLY");
        if (readOnlyClause || (w == "FOR" && nx.is("UPDATE"))) {
            if (frames_.size() != 1 || forClause_) {
                err = SqlError{-104, tk.text};
                return false;
            }
            forClause_ = true;
            forToken_ = tk.text;
        }
        if (readOnlyClause) { i += 3; continue; }
        if (w == "FOR" && nx.is("UPDATE")) {
            i += 2;
            if (t_[i].is("OF")) {
                ++i;
                // name, name, ...: a name not followed by a comma ends it
                while (isNameTok(t_[i])) {
                    out_.updateOf.push_back(t_[i++].text);
                    if (!t_[i].punct(",")) break;
                    ++i;
                }
            }
            out_.forUpdate = true;
            continue;
        }
        if (w == "OPTIMIZE" && nx.is("FOR")) {
            size_t k = i + 2;
            if (t_[k].kind == Tok::Number) ++k;
            if (t_[k].is("ROW") || t_[k].is("ROWS")) { i = k + 1; continue; }
        }
        if (w == "WITH" && (nx.is("UR") || nx.is("CS") || nx.is("RS") || nx.is("RR")) && !t_[i + 2].is("AS") && !t_[i + 2].punct("(")) {
            i += 2;
            if (t_[i].is("USE") && t_[i + 1].is("AND") && t_[i + 2].is("KEEP")) i += 5;  // ... SHARE|UPDATE|EXCLUSIVE LOCKS
            continue;
        }
        if (w == "SKIP" && nx.is("LOCKED") && t_[i + 2].is("DATA")) { i += 3; continue; }
        if (w == "QUERYNO" && nx.kind == Tok::Number) { i += 2; continue; }
        if (w == "CAST" && nx.punct("(")) {
            // A cast to a graphic string type marks its value as one
            // (zur_graphic), so that SUBSTR, LOCATE and POSSTR count its
            // double-byte characters; LENGTH of it is zur_glength.
            bool graphic = false;
            // A cast to DATE, TIME or TIMESTAMP converts and checks its
            // value as the functions DATE, TIME and TIMESTAMP do
            // (zur_castdate, zur_casttime, zur_castts).
            const char* dateTime = nullptr;
            for (size_t k = i + 2, depth = 0; k < to; ++k) {
                if (t_[k].punct("(")) ++depth;
                else if (t_[k].punct(")")) { if (depth == 0) break; --depth; }
                else if (depth == 0 && t_[k].is("AS")) {
                    graphic = t_[k + 1].is("DBCLOB") || t_[k + 1].is("GRAPHIC") || t_[k + 1].is("VARGRAPHIC");
                    dateTime = t_[k + 1].is("DATE") ? "zur_castdate" : t_[k + 1].is("TIME") ? "zur_casttime"
                               : t_[k + 1].is("TIMESTAMP") ? "zur_castts" : nullptr;
                    break;
                }
            }
            if (dateTime) {
                pieces.push_back(dateTime);
                pieces.push_back("(");
                frames_.push_back(Frame{});
                frames_.back().castAs = true;
                frames_.back().dateTime = true;
                i += 2;
                continue;
            }
            bool lengthOf = graphic && pieces.size() >= 2 && pieces.back() == "(" &&
                            (pieces[pieces.size() - 2] == "LENGTH" || pieces[pieces.size() - 2] == "length");
            if (lengthOf) {
                pieces[pieces.size() - 2] = "zur_glength";
            } else if (graphic) {
                pieces.push_back("zur_graphic");
                pieces.push_back("(");
            }
            pieces.push_back("CAST");
            pieces.push_back("(");
            frames_.push_back(Frame{});
            frames_.back().castAs = true;
            frames_.back().graphic = graphic && !lengthOf;
            i += 2;
            continue;
        }
        if (w == "AS" && f.castAs && f.dateTime) {
            // the target type of zur_castdate( ... ) and alike: in its name
            i += 2;
            if (t_[i].punct("(")) {  // TIMESTAMP(6)
                while (i < to && !t_[i].punct(")")) ++i;
                ++i;
            }
            continue;
        }
        if (w == "AS" && f.castAs && frames_.size() > 1) {
            // the target type of CAST
            ++i;
            std::string type = t_[i].text;
            ++i;
            if (type == "LONG" && t_[i].kind == Tok::Ident) { type += " " + t_[i].text; ++i; }
            if ((type == "CHARACTER" || type == "CHAR") && t_[i].is("VARYING")) { type = "VARCHAR"; ++i; }
            if ((type == "CHARACTER" || type == "CHAR" || type == "BINARY") && t_[i].is("LARGE") && t_[i + 1].is("OBJECT")) {
                type = type == "BINARY" ? "BLOB" : "CLOB";
                i += 2;
            }
            if (type == "DOUBLE" && t_[i].is("PRECISION")) ++i;
            if (!kCastTypes.count(type) || t_[i].punct(".")) {
                // A data type that the dialect does not have (SQLite's
                // TEXT, ANY, ...; the engine has no user-defined types):
                // -204 (42704), as a server answers a type it does not find.
                if (t_[i].punct(".") && isNameTok(t_[i + 1])) type += "." + t_[i + 1].text;
                err = SqlError{-204, type};
                return false;
            }
            if (type == "DECIMAL" || type == "DEC" || type == "NUMERIC" || type == "NUM") {
                // exact: the rewrite of the arithmetic makes it zur_dec(x, p, s)
                int p = 5, s = 0;
                if (t_[i].punct("(") && t_[i + 1].kind == Tok::Number) {
                    // A precision of 1 to 31 and a scale of 0 to it, else
                    // -604 (42611) naming the type, as for a string type's
                    // length.
                    auto attribute = [](const std::string& digits) {
                        return static_cast<int>(std::min<long long>(std::strtoll(digits.c_str(), nullptr, 10), 1000));
                    };
                    p = attribute(t_[i + 1].text);
                    if (t_[i + 2].punct(",") && t_[i + 3].kind == Tok::Number) s = attribute(t_[i + 3].text);
                    if (p < 1 || p > 31 || s > p) {
                        err = SqlError{-604, "DECIMAL(" + t_[i + 1].text +
                                                 (t_[i + 2].punct(",") ? "," + t_[i + 3].text : std::string()) + ")"};
                        return false;
                    }
                }
                if (t_[i].punct("(")) {
                    while (i < to && !t_[i].punct(")")) ++i;
                    ++i;
                }
                pieces.push_back("AS");
                pieces.push_back("ZUR_DECIMAL_" + std::to_string(p) + "_" + std::to_string(s));
                continue;
            }
            int length = 0;
            bool lengthGiven = false;
            int64_t written = 0;
            if (t_[i].punct("(")) {
                lengthGiven = t_[i + 1].kind == Tok::Number;
                if (lengthGiven) written = std::strtoll(t_[i + 1].text.c_str(), nullptr, 10);
                while (i < to && !t_[i].punct(")")) ++i;
                ++i;
            }
            // A string type's length attribute within its bounds (CHAR 1 to
            // 254, VARCHAR 0 to 32672, GRAPHIC 1 to 127, VARGRAPHIC 0 to
            // 16336, lengthFits), else -604 (42611), as a column's
            // declaration answers.
            const std::string lengthType = type == "CHAR" ? "CHARACTER" : type;
            if (lengthGiven && !lengthFits(lengthType, written)) {
                err = SqlError{-604, lengthType + "(" + std::to_string(written) + ")"};
                return false;
            }
            if (written > 0 && written <= INT32_MAX) length = static_cast<int>(written);
            bool bitData = false;
            if (t_[i].is("FOR") && t_[i + 2].is("DATA")) {
                bitData = t_[i + 1].is("BIT");
                i += 3;
            }
            pieces.push_back("AS");
            // DECFLOAT holds 34 digits, which no double keeps: refused by
            // the rewrite of the arithmetic, which names the operand's type
            // (-461), rather than converted through a double.
            if (type == "DECFLOAT") {
                pieces.push_back("ZUR_DECFLOAT");
                continue;
            }
            // DOUBLE, FLOAT, REAL: zur_double by the rewrite of the
            // arithmetic (a text must be a number as a whole, -420).
            if ((type == "DOUBLE" || type == "FLOAT" || type == "REAL") && !bitData) {
                pieces.push_back(type == "REAL" ? "ZUR_DOUBLE_R" : "ZUR_DOUBLE_F");
                continue;
            }
            // SMALLINT, INTEGER, BIGINT: range-checked by the rewrite of the
            // arithmetic (zur_icast, -413 for a value that does not fit).
            if (type == "SMALLINT" || type == "INTEGER" || type == "INT" || type == "BIGINT") {
                pieces.push_back(std::string("ZUR_INT_") + (type == "SMALLINT" ? "S" : type == "BIGINT" ? "B" : "I"));
                continue;
            }
            // CHAR(n): padded to n by the rewrite of the arithmetic, as a
            // CHAR(n) column is; of a number (CHAR(n) and VARCHAR(n)) its
            // character form, which must fit n.
            // FOR BIT DATA: cut to n bytes (CHAR padded with blanks, as a
            // CHAR(n) FOR BIT DATA column is), the value its bytes.
            const std::string bits = bitData ? "BIT" : "";
            if (type == "CHARACTER" || type == "CHAR")
                pieces.push_back("ZUR_" + bits + "CHAR_" + std::to_string(length > 0 ? length : 1));  // CHAR is CHAR(1)
            else if (type == "VARCHAR" && lengthGiven)
                pieces.push_back("ZUR_" + bits + "VARCHAR_" + std::to_string(length));
            // GRAPHIC(n) and VARGRAPHIC(n): cut to n double-byte characters
            // (GRAPHIC padded) by the rewrite of the arithmetic; the
            // zur_graphic( around the CAST marks the value as graphic.
            else if (type == "GRAPHIC")
                pieces.push_back("ZUR_GRAPHIC_" + std::to_string(length > 0 ? length : 1));  // GRAPHIC is GRAPHIC(1)
            else if (type == "VARGRAPHIC" && lengthGiven)
                pieces.push_back("ZUR_VARGRAPHIC_" + std::to_string(length));
            else
                pieces.push_back(sqliteType(type, bitData));
            continue;
        }
        auto unit = kDurationUnits.find(w);
        if (unit != kDurationUnits.end() && !nx.punct("(") && !pieces.empty() && duration(unit->second)) {
            ++i;
            continue;
        }
        if (nx.punct("(")) {
            auto fn = kFunctionNames.find(w);
            if (fn != kFunctionNames.end()) { pieces.push_back(fn->second); ++i; continue; }
            fn = kNumericFunctionNames.find(w);
            if (fn != kNumericFunctionNames.end()) { pieces.push_back(fn->second); ++i; continue; }
        }
        if (kSqliteOnlyReserved.count(w) && !nx.punct("(")) { pieces.push_back(quoteIdent(w)); ++i; continue; }
        if (w == "DEFAULT" && !pieces.empty()) {
            const std::string& p = pieces.back();
            bool before = p == "," || p == "(" || p == "SELECT" || p == "BY";
            bool after = nx.punct(",") || nx.punct(")") || nx.punct("=") || nx.punct("<") || nx.punct(">") ||
                         nx.punct("<>") || nx.is("FROM") || nx.is("IS") || nx.kind == Tok::End;
            bool insertValuesDefault = p == "(" && !pieces.empty() && pieces.size() >= 2 && pieces[pieces.size() - 2] == "VALUES";
            if (before && after && !insertValuesDefault) { pieces.push_back(quoteIdent("DEFAULT")); ++i; continue; }
        }
        pieces.push_back(emitName(tk));
        ++i;
    }
    if (tokenPiece[to] == kNoPiece) tokenPiece[to] = pieces.size();
    if (joinRefused_.sqlcode) {
        err = joinRefused_;
        return false;
    }
    return true;
}

std::string joinPieces(const std::vector<std::string>& p) {
    std::string s;
    s.reserve(p.size() * 8);
    for (size_t k = 0; k < p.size(); ++k) {
        if (k > 0 && p[k] != "." && p[k - 1] != "." && p[k] != "," && p[k] != ")" && p[k - 1] != "(") s += ' ';
        s += p[k];
    }
    return s;
}

// ---- assignments to numeric columns ----------------------------------------

// The assignment function of a numeric, character or binary column of
// table, "" for another: zur_asint(x, 'S'|'I'|'B') for an integer column,
// zur_asdec(x, p, s) for DECIMAL(p,s), zur_asdecfloat(x, 16|34) for
// DECFLOAT, zur_asnum(x, 'F'|'R') for DOUBLE and REAL, zur_ftext(x) for a
// character string (not bit data) or a CLOB, zur_asbytes(x, n) for a FOR
// BIT DATA string (n the length of a CHAR(n), else 0) or a BLOB; the text
// up to the value and the text after it.  strings: the column is a
// character string, bit data or not (its markers take its type).
struct Assignment {
    std::string open, close;
    bool strings = false;
    bool any() const { return !open.empty(); }
};

const char* const kCharacterAssignment = "zur_ftext(";
// One stored form per column type: a column of bytes (FOR BIT DATA, BLOB)
// holds blobs, whatever value was assigned (a character string its bytes,
// a CHAR(n) FOR BIT DATA one padded with X'20' to n), as a character
// column holds texts (zur_ftext makes the text of binary data's bytes), so
// that the column's comparisons, DISTINCT, GROUP BY and ORDER BY meet one
// kind of value.
const char* const kBytesAssignment = "zur_asbytes(";
// A character string assigned to a graphic column: the graphic string of
// its characters (zur_asgraphic), as a comparison of the two reads it, for
// a character column, expression or literal.  A host variable and a marker
// carry the graphic bytes themselves and are stored as they are.
const char* const kGraphicAssignment = "zur_asgraphic(";

Assignment columnAssignment(const std::string& table, const std::string& column) {
    if (!tlsHooks || !tlsHooks->columnType) return {};
    std::string type;
    int64_t length = 0;
    int scale = 0;
    if (!tlsHooks->columnType(tlsHooks->ctx, {table}, column, type, length, scale)) return {};
    if (type == "BLOB") return {kBytesAssignment, ", 0) "};
    if (const std::string base = withoutBitData(type); base != type)
        return {kBytesAssignment, ", " + std::to_string(base == "CHARACTER" ? length : 0) + ") ", true};
    if (type == "SMALLINT" || type == "INTEGER" || type == "BIGINT")
        return {"zur_asint(", std::string(", '") + (type == "SMALLINT" ? 'S' : type == "INTEGER" ? 'I' : 'B') + "') "};
    if (type == "DECIMAL") return {"zur_asdec(", ", " + std::to_string(length) + ", " + std::to_string(scale) + ") "};
    if (type == "DECFLOAT") return {"zur_asdecfloat(", length == 8 ? ", 16) " : ", 34) "};
    if (type == "DOUBLE" || type == "FLOAT") return {"zur_asnum(", ", 'F') "};
    if (type == "REAL") return {"zur_asnum(", ", 'R') "};
    // A double assigned to a character column: its character form (2.5E0).
    if (type == "CHARACTER" || type == "VARCHAR" || type == "LONG VARCHAR" || type == "CLOB")
        return {kCharacterAssignment, ") ", true};
    if (type == "GRAPHIC" || type == "VARGRAPHIC" || type == "LONG VARGRAPHIC" || type == "DBCLOB")
        return {kGraphicAssignment, ") "};
    return {};
}

// The end (exclusive) of the expression that starts at t[i]: the first
// token at its depth that is a "," or ")" closing it, or one of the words
// in `stops`.
size_t expressionEnd(const std::vector<Token>& t, size_t i, const std::set<std::string>& stops) {
    int depth = 0;
    for (; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")")) { if (depth == 0) break; --depth; }
        else if (depth == 0 && (t[i].punct(",") || (t[i].kind == Tok::Ident && stops.count(t[i].text)))) break;
        else if (depth == 0 && t[i].punct(";")) break;
    }
    return i;
}

// The null value sorts high in this kind of database: after every value
// in an ascending order, before them in a descending one; SQLite sorts it
// low.  Every ORDER BY item of the statement (of a query, a subquery, a
// window) that does not say NULLS FIRST or NULLS LAST is given the order
// of its direction.
std::string nullsSortHigh(const std::string& sql) {
    std::vector<Token> t;
    size_t bad = 0;
    if (sql.find("ORDER") == std::string::npos || !tokenize(sql, t, bad)) return sql;
    // Words that end an ORDER BY list at its own depth.
    static const std::set<std::string> ends = {"LIMIT", "OFFSET", "FOR",    "FETCH",     "OPTIMIZE", "WITH",
                                               "ROWS",  "RANGE",  "GROUPS", "UNION",     "EXCEPT",   "INTERSECT",
                                               "WINDOW"};
    std::vector<std::pair<size_t, std::string>> inserts;  // (offset, text)
    // The depth of each open ORDER BY list, and its current item's state.
    struct List {
        int depth;
        bool empty = true;   // no token of the item yet
        bool desc = false;   // the item's last word is DESC
        bool nulls = false;  // the item says NULLS FIRST or LAST
    };
    std::vector<List> lists;
    int depth = 0;
    auto close = [&](List& l, size_t at) {
        if (!l.empty && !l.nulls) inserts.push_back({at, l.desc ? " NULLS FIRST " : " NULLS LAST "});
        l = List{l.depth};
    };
    for (size_t i = 0; i < t.size(); ++i) {
        const Token& k = t[i];
        const size_t at = k.kind == Tok::End ? sql.size() : k.pos;
        if (!lists.empty() && lists.back().depth == depth) {
            List& l = lists.back();
            if (k.kind == Tok::End || k.punct(")") || k.punct(";") || (k.kind == Tok::Ident && ends.count(k.text))) {
                close(l, at);
                lists.pop_back();
            } else if (k.punct(",")) {
                close(l, at);
                continue;
            } else {
                l.empty = false;
                l.desc = k.is("DESC");
                if (k.is("NULLS")) l.nulls = true;
            }
        }
        if (k.punct("(")) ++depth;
        else if (k.punct(")")) {
            --depth;
            while (!lists.empty() && lists.back().depth > depth) lists.pop_back();
        }
        if (k.is("ORDER") && t[i + 1].is("BY")) {
            lists.push_back(List{depth});
            ++i;
        }
    }
    if (inserts.empty()) return sql;
    std::string out = sql;
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) out.insert(it->first, it->second);
    return out;
}

// A value assigned to a numeric column by INSERT or UPDATE goes through the
// column's assignment function (columnAssignment), so that it is converted
// by the engine's exact code on every road, never by SQLite's column
// affinity (which makes a double of a text of more than 15 digits, and a
// text of 15 digits of a double):
// - SMALLINT, INTEGER, BIGINT: a decimal text loses its fraction exactly, a
//   double its fraction toward zero; only the integer part must fit (-406);
// - DECIMAL(p,s): a number at scale s, extra fraction digits cut (a double
//   by its shortest digits), -406 beyond p - s integer digits;
// - DOUBLE, REAL: a text that is a number becomes its double;
// - a character string: a double becomes its character form (2.5E0).
// A text of no number passes to the column's rules (-408).  The values of
// INSERT ... VALUES and UPDATE ... SET are wrapped where they stand; a
// query's rows (a simple query, a compound one, SELECT *, WITH ...) are
// read from the query as a common table expression with one name per
// target column, whose columns are wrapped.  sql is the SQLite text of the
// statement, table its target, sourceTypes the types of an INSERT's query's
// result columns where the engine knows them (a REAL one into a character
// column is written in its float value's form).  characterMarkers receives
// the numbers of the markers assigned as a whole to a character column
// (markerAssigned).
std::string numericAssignments(const std::string& sql, const std::string& table, StmtKind kind,
                               const std::vector<std::string>& sourceTypes, const std::vector<bool>& sourceCharacters,
                               const std::vector<bool>& sourceGraphics, std::vector<int>& characterMarkers) {
    std::vector<Token> t;
    size_t bad = 0;
    if (!tlsHooks || !tlsHooks->columnType || !tokenize(sql, t, bad)) return sql;
    // A marker (a host variable or parameter marker) that is the whole value
    // t[from, to) assigned to a character column takes the column's type: a
    // graphic host variable given for it is bound as the character string
    // of its characters, as a graphic value assigned to a character column
    // is converted (its length then checked as any character value's).
    auto markerAssigned = [&](size_t from, size_t to, const Assignment& a) {
        if (!a.strings) return;
        if (to >= from + 3 && t[to - 2].is("AS")) to -= 2;  // (a select item's name)
        while (to > from + 2 && t[from].punct("(") && t[to - 1].punct(")")) ++from, --to;
        if (to != from + 1 || (t[from].kind != Tok::Param && t[from].kind != Tok::HostVar)) return;
        const int number = inputMarkerNumbers(t)[from];
        if (std::find(characterMarkers.begin(), characterMarkers.end(), number) == characterMarkers.end())
            characterMarkers.push_back(number);
    };
    std::vector<std::pair<size_t, std::string>> inserts;  // (offset, text)
    auto wrap = [&](size_t from, size_t to, const Assignment& a) {
        if (from >= to || t[from].is("DEFAULT") || (to == from + 1 && t[from].is("NULL"))) return;
        inserts.emplace_back(t[from].pos, a.open);
        inserts.emplace_back(t[to].kind == Tok::End ? sql.size() : t[to].pos, a.close);
    };
    if (kind == StmtKind::Update || kind == StmtKind::PositionedUpdate) {
        size_t i = 0;
        while (t[i].kind != Tok::End && !t[i].is("SET")) ++i;
        if (t[i].kind == Tok::End) return sql;
        ++i;
        static const std::set<std::string> stops = {"WHERE", "FROM", "RETURNING"};
        while (t[i].kind != Tok::End) {
            while ((t[i].kind == Tok::Ident || t[i].kind == Tok::Delim) && t[i + 1].punct(".")) i += 2;
            if ((t[i].kind != Tok::Ident && t[i].kind != Tok::Delim) || !t[i + 1].punct("=")) return sql;
            const Assignment a = columnAssignment(table, t[i].text);
            size_t from = i + 2, to = expressionEnd(t, from, stops);
            markerAssigned(from, to, a);
            // (Into a graphic column the rewrite of the arithmetic has
            // converted a character column or expression, whose type it
            // knows.)
            if (a.any() && a.open != kGraphicAssignment) wrap(from, to, a);
            i = to;
            if (!t[i].punct(",")) break;
            ++i;
        }
    } else {
        // INSERT INTO table [AS alias] [(columns)] VALUES (...), ... | query
        size_t i = 0;
        while (t[i].kind != Tok::End && !t[i].is("INTO")) ++i;
        if (t[i].kind == Tok::End || t[i + 1].kind == Tok::End) return sql;
        i += 2;
        if (t[i].is("AS") && t[i + 1].kind != Tok::End) i += 2;
        std::vector<std::string> columns;
        if (t[i].punct("(") && !t[i + 1].is("SELECT") && !t[i + 1].is("WITH") && !t[i + 1].is("VALUES")) {
            for (++i; t[i].kind == Tok::Ident || t[i].kind == Tok::Delim || t[i].punct(","); ++i)
                if (!t[i].punct(",")) columns.push_back(t[i].text);
            if (!t[i].punct(")")) return sql;
            ++i;
        } else if (!tlsHooks->tableColumns || !tlsHooks->tableColumns(tlsHooks->ctx, table, columns)) {
            return sql;
        }
        std::vector<Assignment> assignments;
        bool any = false;
        for (const std::string& c : columns) {
            assignments.push_back(columnAssignment(table, c));
            any = any || assignments.back().any();
        }
        if (!any) return sql;
        static const std::set<std::string> none;
        // The markers that are a whole value of the rows (VALUES) or of the
        // select lists of the query's branches, each assigned to its
        // target column.
        {
            static const std::set<std::string> listEnds = {"FROM",  "UNION", "EXCEPT", "INTERSECT", "WHERE",
                                                           "GROUP", "ORDER", "LIMIT",  "HAVING",    "WINDOW"};
            // The values of a list from t[m] (a select list's items or a
            // row's), each assigned to the next column; where the list ends.
            auto markerList = [&](size_t m, const std::set<std::string>& ends) {
                for (size_t n = 0;; ++n) {
                    const size_t to = expressionEnd(t, m, ends);
                    if (n < assignments.size()) markerAssigned(m, to, assignments[n]);
                    m = to;
                    if (!t[m].punct(",")) return m;
                    ++m;
                }
            };
            int depth = 0;
            for (size_t k = i; t[k].kind != Tok::End; ++k) {
                if (t[k].punct("(")) ++depth;
                else if (t[k].punct(")")) --depth;
                if (depth != 0) continue;
                if (t[k].is("SELECT")) {
                    size_t m = k + 1;
                    if (t[m].is("DISTINCT") || t[m].is("ALL")) ++m;
                    m = markerList(m, listEnds);
                    k = m - 1;
                } else if (t[k].is("VALUES")) {
                    size_t m = k + 1;
                    while (t[m].punct("(")) {
                        m = markerList(m + 1, none);
                        if (!t[m].punct(")")) break;
                        ++m;
                        if (!t[m].punct(",")) break;
                        ++m;
                    }
                    k = m - 1;
                }
            }
        }
        bool compound = false;  // VALUES ... UNION SELECT ...: the rows of a query
        for (size_t k = i, depth = 0; t[k].kind != Tok::End; ++k) {
            if (t[k].punct("(")) ++depth;
            else if (t[k].punct(")") && depth > 0) --depth;
            else if (depth == 0 && (t[k].is("UNION") || t[k].is("EXCEPT") || t[k].is("INTERSECT"))) compound = true;
        }
        // A REAL value (the k-th of the rows' values, or of the query's
        // select list) into a character column: the form of its float value.
        // A graphic value into a character column: the character string of
        // its characters (zur_gchars), not its UTF-16 bytes.
        auto typed = [&](const Assignment& a, size_t k) {
            Assignment r = a;
            if (a.open == kCharacterAssignment && k < sourceTypes.size() && sourceTypes[k] == "REAL") r.close = ", 'R') ";
            if (a.strings && k < sourceGraphics.size() && sourceGraphics[k]) {
                r.open = a.open + "zur_gchars(";
                r.close = ")" + r.close;
            }
            return r;
        };
        if (t[i].is("VALUES") && !compound) {
            ++i;
            size_t value = 0;  // the rows' values, counted on
            while (t[i].punct("(")) {
                ++i;
                for (size_t n = 0;; ++n) {
                    size_t to = expressionEnd(t, i, none);
                    // Into a graphic column a character column, expression
                    // or literal is converted, not a marker.
                    if (n < assignments.size() && assignments[n].any() &&
                        (assignments[n].open != kGraphicAssignment ||
                         (value < sourceCharacters.size() && sourceCharacters[value])))
                        wrap(i, to, typed(assignments[n], value));
                    ++value;
                    i = to;
                    if (!t[i].punct(",")) break;
                    ++i;
                }
                if (!t[i].punct(")")) return sql;
                ++i;
                if (!t[i].punct(",")) break;
                ++i;
            }
        } else if (t[i].is("SELECT") || t[i].is("WITH") || t[i].is("VALUES") || t[i].punct("(")) {
            // WITH "zur_rows"(c1, ..., cn) AS (query) SELECT f(c1), ..., cn FROM "zur_rows"
            size_t end = sql.size();
            while (end > t[i].pos && (std::isspace(static_cast<unsigned char>(sql[end - 1])) || sql[end - 1] == ';')) --end;
            std::string names, list;
            for (size_t n = 0; n < assignments.size(); ++n) {
                const std::string c = "\"zur_c" + std::to_string(n + 1) + "\"";
                // (the select list of a query that begins with VALUES is
                // that of a later branch)
                const bool known = sourceTypes.size() == assignments.size() && !t[i].is("VALUES");
                Assignment a = known || (sourceGraphics.size() == assignments.size() && sourceGraphics[n])
                                   ? typed(assignments[n], n)
                                   : assignments[n];
                // Into a graphic column only a character column or
                // expression of the query is converted (of any branch, the
                // rows of a VALUES clause joined to select lists too).
                if (a.open == kGraphicAssignment &&
                    !(sourceCharacters.size() == assignments.size() && sourceCharacters[n]))
                    a = Assignment{};
                names += (n ? ", " : "") + c;
                list += (n ? ", " : "") + (a.any() ? a.open + c + a.close : c);
            }
            return sql.substr(0, t[i].pos) + "WITH \"zur_rows\"(" + names + ") AS (" + sql.substr(t[i].pos, end - t[i].pos) +
                   ") SELECT " + list + " FROM \"zur_rows\"";
        }
    }
    if (inserts.empty()) return sql;
    std::string out = sql;
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) out.insert(it->first, it->second);
    return out;
}

// A searched UPDATE computes every row's new values from the table as it
// was when the statement began.  SQLite evaluates the values of each row as
// it changes it, so a subquery among them that reads the target table sees
// the rows already changed (SET V = (SELECT SUM(V) FROM T U WHERE U.K <=
// T.K) adds up new values).  An UPDATE that holds a subquery (of its own or
// of a routine written into it) is therefore written as
//   UPDATE t AS c SET a = n.v1, ... FROM (SELECT c.rowid AS r, value1 AS v1,
//     ... FROM t AS c WHERE condition) AS n WHERE c.rowid = n.r
// for which SQLite computes the whole inner query into a table of its own
// before it changes a row.  The markers keep their order (the values, then
// the condition).  sql is the statement's SQLite text, as written by the
// translation: UPDATE "table" AS correlation SET ...; a text of another
// form (a row of names assigned) is returned as it is.
std::string updateFromSnapshot(const std::string& sql) {
    std::vector<Token> t;
    size_t bad = 0;
    if (!tokenize(sql, t, bad) || t.size() < 6 || !t[0].is("UPDATE") || t[1].kind != Tok::Delim || !t[2].is("AS") ||
        (t[3].kind != Tok::Ident && t[3].kind != Tok::Delim) || !t[4].is("SET"))
        return sql;
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return k.is("SELECT"); })) return sql;
    auto span = [&](size_t from, size_t to) {
        const size_t end = t[to].kind == Tok::End ? sql.size() : t[to].pos;
        std::string s = sql.substr(t[from].pos, end - t[from].pos);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    const std::string table = span(1, 2), correlation = span(3, 4);
    static const std::set<std::string> stops = {"WHERE"};
    std::string set, values;
    size_t i = 5, n = 0;
    for (;;) {
        const size_t name = i;
        while ((t[i].kind == Tok::Ident || t[i].kind == Tok::Delim) && t[i + 1].punct(".")) i += 2;
        if ((t[i].kind != Tok::Ident && t[i].kind != Tok::Delim) || !t[i + 1].punct("=")) return sql;
        const size_t from = i + 2, to = expressionEnd(t, from, stops);
        if (from >= to) return sql;
        if (!set.empty()) set += ", ";
        set += span(name, i + 1) + " = ";
        if (to == from + 1 && t[from].is("DEFAULT")) {
            set += "DEFAULT";
        } else {
            const std::string column = "\"zur_v" + std::to_string(++n) + "\"";
            set += "\"zur_new\"." + column;
            values += ", " + span(from, to) + " AS " + column;
        }
        i = to;
        if (!t[i].punct(",")) break;
        ++i;
    }
    std::string condition;
    if (t[i].is("WHERE")) condition = " WHERE " + span(i + 1, t.size() - 1);
    else if (t[i].kind != Tok::End) return sql;
    // Rows are matched by their row id, under a name no column of the
    // table hides (a column ROWID would match rows by its values).
    const std::string rowid = rowIdAlias(t[1].text);
    if (!rowid.empty())
        return "UPDATE " + table + " AS " + correlation + " SET " + set + " FROM (SELECT " + correlation + "." + rowid +
               " AS \"zur_rowid\"" + values + " FROM " + table + " AS " + correlation + condition +
               ") AS \"zur_new\" WHERE " + correlation + "." + rowid + " = \"zur_new\".\"zur_rowid\"";
    // A table whose columns take every such name has no row id SQL can
    // name: its rows are matched by the values of all their columns (the
    // bytes stored, a null matching a null).  Rows alike in every column
    // are alike to every value computed from them (a function of no fixed
    // value, RAND, aside, which then gives them one value), so whichever of
    // them a row is matched with, it takes the values computed for it.
    std::vector<std::string> columns;
    if (!tlsHooks || !tlsHooks->tableColumns || !tlsHooks->tableColumns(tlsHooks->ctx, t[1].text, columns) ||
        columns.empty())
        return sql;
    std::string keys, match;
    for (size_t k = 0; k < columns.size(); ++k) {
        std::string quoted = "\"";
        for (char ch : columns[k]) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        quoted += "\"";
        const std::string key = "\"zur_k" + std::to_string(k + 1) + "\"";
        keys += (k ? ", " : "") + correlation + "." + quoted + " AS " + key;
        match += std::string(k ? " AND " : "") + correlation + "." + quoted + " IS \"zur_new\"." + key + " COLLATE BINARY";
    }
    return "UPDATE " + table + " AS " + correlation + " SET " + set + " FROM (SELECT " + keys + values + " FROM " +
           table + " AS " + correlation + condition + ") AS \"zur_new\" WHERE " + match;
}

// Whether a node of roots or an operand of one (not a subquery's own
// items, which are its own scope's) is a call of a column function.
bool holdsColumnFunction(const std::vector<Token>& t, const StatementTree& tree, const std::vector<int>& roots) {
    std::vector<int> pending(roots.begin(), roots.end());
    while (!pending.empty()) {
        const int n = pending.back();
        pending.pop_back();
        if (n < 0 || static_cast<size_t>(n) >= tree.nodes.size()) continue;
        const TreeNode& node = tree.nodes[static_cast<size_t>(n)];
        pending.insert(pending.end(), node.kids.begin(), node.kids.end());
        if (columnFunctionCall(t, node)) return true;
    }
    return false;
}

// The table whose rows a cursor over the query read into tree stands on,
// or null when its result table is read-only: the query is one subselect
// (no set operation, no VALUES) whose FROM names one table or view (no
// join, no list of several, no derived table or table function), without
// DISTINCT, GROUP BY or HAVING and without a column function among its
// select items (a window function and a subquery's own are none).  Every
// row of another query is made of several rows, or of none of a table: a
// positioned UPDATE or DELETE would change a row the cursor does not show.
// What a subquery among the select items or in WHERE reads is its own: it
// neither makes the result read-only nor names the cursor's table.  (The
// name may be a common table expression's, which no table is: the caller
// finds no table behind it.)
const TreeTable* changeableTable(const std::vector<Token>& t, const StatementTree& tree) {
    if (tree.top < 0 || static_cast<size_t>(tree.top) >= tree.queries.size()) return nullptr;
    const TreeQuery& query = tree.queries[static_cast<size_t>(tree.top)];
    if (query.branches.size() != 1 || query.branches[0].scope < 0) return nullptr;
    const TreeScope& scope = tree.scopes[static_cast<size_t>(query.branches[0].scope)];
    if (scope.tables.size() != 1 || !scope.tables[0].named || !scope.joins.empty()) return nullptr;
    if (scope.distinct || !scope.groupKeys.empty() || scope.having >= 0) return nullptr;
    if (holdsColumnFunction(t, tree, scope.items)) return nullptr;
    return &scope.tables[0];
}

// Names each result column of a query that has no name of its own (a
// select item of its first subselect that is no column and has no AS
// name) by its position, "1", "2", ..., as this kind of database names
// it: of the statement's query, so that the call-level describe, an
// export's column records and a view's columns read that name, never the
// text the item is written as for SQLite; of a derived table or common
// table expression without a list of column names, so that a * over it
// reads the same.  The rewrite of a * over a derived table
// (nameExpressionItems) finds such an item named.  Where the position
// cannot be the name in the SQLite text (a select list with * or Q.*, whose
// items' positions depend on the tables' columns; a list with another item
// of that name, a column "1" or an AS "1", which the position would hide
// from the names that read it) the item is named kUnnamedColumnPrefix, a
// number unique in its list and its type (types, by node), which the
// readers of the result show as its position.
void nameUnnamedResultColumns(const std::vector<Token>& t, const StatementTree& tree, const std::vector<size_t>& tokenPiece,
                              std::vector<std::string>& pieces, const std::vector<ExprType>& types) {
    auto name = [&](int body) {
        if (body < 0 || static_cast<size_t>(body) >= tree.queries.size()) return;
        const TreeQuery* q = &tree.queries[static_cast<size_t>(body)];
        while (!q->branches.empty() && q->branches.front().query >= 0)
            q = &tree.queries[static_cast<size_t>(q->branches.front().query)];
        if (q->branches.empty() || q->branches.front().scope < 0) return;
        const TreeScope& s = tree.scopes[static_cast<size_t>(q->branches.front().scope)];
        if (s.items.size() != s.itemNames.size()) return;
        std::set<std::string> named;
        for (size_t name : s.itemNames)
            if (name) named.insert(t[name].text);
        for (size_t k = 0; k < s.items.size(); ++k) {
            if (s.itemNames[k]) continue;
            // The token that ends the item: a "," or the word after the
            // list, outside parentheses (the FROM of IS DISTINCT FROM is
            // the item's own).
            size_t end = tree.nodes[static_cast<size_t>(s.items[k])].token;
            for (int depth = 0; end < t.size() && t[end].kind != Tok::End; ++end) {
                if (t[end].punct("(")) ++depth;
                else if (t[end].punct(")")) --depth;
                const bool from = t[end].is("FROM") && !(end > 0 && t[end - 1].is("DISTINCT"));
                if (depth < 0 || (depth == 0 && (t[end].punct(",") || from || t[end].is("INTO")))) break;
            }
            if (end >= tokenPiece.size() || tokenPiece[end] == Walker::kNoPiece || tokenPiece[end] == 0 ||
                tokenPiece[end] > pieces.size())
                continue;
            std::string as = std::to_string(k + 1);
            if (s.star || named.count(as)) {
                const size_t node = static_cast<size_t>(s.items[k]);
                const ExprType type = node < types.size() ? types[node] : ExprType{};
                as = kUnnamedColumnPrefix + as + "$" + (type.kind ? type.decl() : "");
            }
            pieces[tokenPiece[end] - 1] += " AS " + quoteIdent(as);
        }
    };
    name(tree.top);
    for (const TreeScope& scope : tree.scopes)
        for (const TreeTable& table : scope.tables)
            if (!table.named && !table.renamed) name(table.body);
    for (size_t c = 0; c < tree.commonBodies.size(); ++c)
        if (c >= tree.commonColumns.size() || tree.commonColumns[c].empty()) name(tree.commonBodies[c]);
}

// A subselect with HAVING, or a column function among its ORDER BY keys,
// but neither GROUP BY nor a column function among its select items is
// one group of all its rows (of none too), whose items are constants.
// SQLite takes HAVING and a column function in ORDER BY only of a query
// with an aggregate among its items: the subselect's FROM, WHERE and
// HAVING are written as a derived table of count(*), which has its one row
// (when HAVING holds), the items are read over that row (their names stay
// as written), and the ORDER BY of that one row is left out.  Pieces whose
// FROM, HAVING or ORDER is not where its token put it are left as they are.
void wrapOneGroup(const std::vector<Token>& t, const StatementTree& tree, const std::vector<size_t>& tokenPiece,
                  std::vector<std::string>& pieces) {
    auto holdsFunction = [&](const std::vector<int>& roots) { return holdsColumnFunction(t, tree, roots); };
    // The first token at depth 0 from k on that ends a clause of the
    // subselect (or the query) it stands in.
    auto clauseEnd = [&](size_t k, bool orderEnds) {
        for (int depth = 0; t[k].kind != Tok::End; ++k) {
            if (t[k].punct("(")) ++depth;
            else if (t[k].punct(")") && --depth < 0) break;
            else if (depth == 0 && ((orderEnds && t[k].is("ORDER")) || t[k].is("FETCH") || t[k].is("UNION") ||
                                    t[k].is("EXCEPT") || t[k].is("INTERSECT") || t[k].is("FOR") || t[k].is("WITH") ||
                                    t[k].is("OPTIMIZE") || t[k].is("LIMIT") || t[k].is("OFFSET")))
                break;
        }
        return k;
    };
    auto pieceOf = [&](size_t k) {
        return t[k].kind == Tok::End || tokenPiece[k] > pieces.size() ? pieces.size() : tokenPiece[k];
    };
    struct Wrap {
        size_t open, close;            // the pieces: after FROM, before which the derived table closes
        size_t orderFrom = 0, orderTo = 0;  // the ORDER BY's pieces left out (none when equal)
        bool operator<(const Wrap& o) const { return open < o.open; }
    };
    std::vector<Wrap> wraps;
    for (const TreeScope& scope : tree.scopes) {
        if (!scope.groupKeys.empty() || scope.items.empty() || holdsFunction(scope.items)) continue;
        const bool orderFunction = holdsFunction(scope.orderKeys);
        if (scope.having < 0 && !orderFunction) continue;
        // The subselect's FROM: before its HAVING, or its first item's
        // first token's FROM at its depth.
        size_t from = 0, having = 0;
        if (scope.having >= 0) {
            const size_t first = tree.nodes[static_cast<size_t>(scope.having)].token;
            if (first == 0 || !t[first - 1].is("HAVING")) continue;
            having = first - 1;
            for (size_t k = having, depth = 0; k-- > 0;) {
                if (t[k].punct(")")) ++depth;
                else if (t[k].punct("(")) {
                    if (depth == 0) break;
                    --depth;
                } else if (depth == 0 && t[k].is("FROM")) {
                    from = k;
                    break;
                }
            }
        } else {
            size_t k = tree.nodes[static_cast<size_t>(scope.items.front())].token;
            for (int depth = 0; t[k].kind != Tok::End; ++k) {
                if (t[k].punct("(")) ++depth;
                else if (t[k].punct(")") && --depth < 0) break;
                else if (depth == 0 && t[k].is("FROM")) break;
            }
            if (t[k].is("FROM")) from = k;
        }
        if (!from) continue;
        const size_t close = clauseEnd(having ? having + 1 : from + 1, true);
        Wrap w{tokenPiece[from] + 1, pieceOf(close)};
        if (tokenPiece[from] >= pieces.size() || pieces[tokenPiece[from]] != "FROM" || w.close < w.open) continue;
        if (having && (tokenPiece[having] >= pieces.size() || pieces[tokenPiece[having]] != "HAVING")) continue;
        if (t[close].is("ORDER") && !scope.orderKeys.empty()) {
            w.orderFrom = pieceOf(close);
            w.orderTo = pieceOf(clauseEnd(close + 2, false));
            if (w.orderTo < w.orderFrom) continue;
        } else if (orderFunction) {
            continue;
        }
        wraps.push_back(w);
    }
    // From the last, so that the pieces of the ones before stay in place.
    std::sort(wraps.begin(), wraps.end());
    for (auto w = wraps.rbegin(); w != wraps.rend(); ++w) {
        for (size_t p = w->orderFrom; p < w->orderTo; ++p) pieces[p].clear();
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(w->close), ") AS \"zur_group\"");
        pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(w->open), "(SELECT count(*) FROM");
    }
}

// ---- SQLite's own syntax ----------------------------------------------------

// Forms of SQLite's expression and statement grammar that the dialect does
// not have.  SQLite would run them and give its own value (a bitwise
// operator, IS of a value, GLOB, COLLATE, an empty IN list, INSERT OR
// REPLACE, ...) or fail in its own words; the engine answers -104 (42601)
// naming the token, as a server answers a token it does not expect there.
struct SqliteOnlyForm {
    const char* what;
    // The source tokens in order: a word (an identifier, upper case) or a
    // punctuation; "<name>" any name.
    std::vector<const char*> tokens;
    // Written without blanks between the tokens: one operator of several
    // characters (the tokenizer splits them), named as written.
    bool adjacent = false;
    // The token that the error names.
    size_t named = 0;
    // Only where an operand ends before the first token (or before a NOT
    // in front of it): an operator there, a name elsewhere.
    bool afterOperand = false;
    // And where something follows that is no end of a select item (an
    // operand of a binary operator; an alias ends there).
    bool beforeOperand = false;
};

const std::vector<SqliteOnlyForm> kSqliteOnlyForms = {
    {"bitwise and", {"&"}},
    {"bitwise or", {"|"}},
    {"bitwise not", {"~"}},
    {"left shift", {"<", "<"}, true},
    {"right shift", {">", ">"}, true},
    {"double equals", {"=", "="}, true},
    {"JSON extraction as SQL value", {"-", ">", ">"}, true},
    {"JSON extraction", {"-", ">"}, true},
    {"GLOB operator", {"GLOB"}, false, 0, true, true},
    {"REGEXP operator", {"REGEXP"}, false, 0, true, true},
    {"MATCH operator", {"MATCH"}, false, 0, true, true},
    {"postfix ISNULL", {"ISNULL"}, false, 0, true},
    {"postfix NOTNULL", {"NOTNULL"}, false, 0, true},
    {"postfix NOT NULL", {"NOT", "NULL"}, false, 1, true},
    {"COLLATE", {"COLLATE", "<name>"}},
    {"empty IN list", {"IN", "(", ")"}, false, 2},
    {"bracketed identifier", {"["}},
    {"back-quoted identifier", {"`"}},
    {"INSERT OR conflict clause", {"INSERT", "OR"}, false, 1},
    {"UPDATE OR conflict clause", {"UPDATE", "OR"}, false, 1},
    {"upsert", {"ON", "CONFLICT"}, false, 1},
    {"DEFAULT VALUES", {"DEFAULT", "VALUES"}},
    {"RETURNING", {"RETURNING"}, false, 0, true, true},
    {"INDEXED BY", {"INDEXED", "BY"}},
    {"NOT INDEXED", {"NOT", "INDEXED"}, false, 1, true},
    {"aggregate FILTER", {")", "FILTER", "("}, false, 1},
    {"WITH RECURSIVE", {"WITH", "RECURSIVE"}, false, 1},
    {"MATERIALIZED", {"AS", "MATERIALIZED", "("}, false, 1},
    {"NOT MATERIALIZED", {"AS", "NOT", "MATERIALIZED", "("}, false, 1},
    {"named window", {"WINDOW", "<name>", "AS"}},
};

// Whether t[k] ends an operand: a name, a literal, a marker, a ")", or the
// END of a CASE and NULL.
bool endsOperand(const Token& t) {
    switch (t.kind) {
        case Tok::Delim: case Tok::String: case Tok::HexString: case Tok::Number: case Tok::HostVar: case Tok::Param:
            return true;
        case Tok::Punct: return t.text == ")";
        case Tok::Ident:
            return t.text == "END" || t.text == "NULL" ||
                   (!kNonPrimaryWords.count(t.text) && !kClauseWords.count(t.text) && t.text != "ESCAPE" &&
                    t.text != "EXISTS" && t.text != "CASE");
        default: return false;
    }
}

bool formAt(const std::vector<Token>& t, size_t k, size_t to, const SqliteOnlyForm& f) {
    if (k + f.tokens.size() > to) return false;
    for (size_t n = 0; n < f.tokens.size(); ++n) {
        const Token& x = t[k + n];
        const std::string_view want = f.tokens[n];
        if (want == "<name>" ? !isNameTok(x) : x.kind == Tok::Punct ? x.text != want
                                                                     : x.kind != Tok::Ident || x.text != want)
            return false;
        if (f.adjacent && n > 0 && x.pos != t[k + n - 1].pos + t[k + n - 1].text.size()) return false;
    }
    if (f.afterOperand) {
        size_t before = k;
        if (before > 0 && t[before - 1].is("NOT") && f.tokens[0] != std::string_view("NOT")) --before;
        if (before == 0 || !endsOperand(t[before - 1])) return false;
    }
    const Token& next = t[k + f.tokens.size()];
    if (f.beforeOperand && (next.kind == Tok::End || next.punct(",") || next.punct(")") || next.punct(";") ||
                            (next.kind == Tok::Ident && kClauseWords.count(next.text))))
        return false;
    return true;
}

// -104 naming the token of the first SQLite-only form among t[from, to),
// or -130 for an ESCAPE literal (with a pattern literal before it) that
// LIKE refuses; false with err set.
bool refuseSqliteOnlyForms(const std::vector<Token>& t, size_t from, size_t to, SqlError& err) {
    for (size_t k = from; k < to; ++k) {
        for (const SqliteOnlyForm& f : kSqliteOnlyForms) {
            if (!formAt(t, k, to, f)) continue;
            std::string token;
            if (f.adjacent)
                for (size_t n = 0; n < f.tokens.size(); ++n) token += t[k + n].text;
            else
                token = t[k + f.named].text;
            err = SqlError{-104, token};
            return false;
        }
        // IS NULL, IS NOT NULL and IS [NOT] DISTINCT FROM only: SQLite's
        // IS of a value is its null-safe equality.
        if (t[k].is("IS")) {
            const size_t n = t[k + 1].is("NOT") ? k + 2 : k + 1;
            if (!t[n].is("NULL") && !(t[n].is("DISTINCT") && t[n + 1].is("FROM"))) {
                err = SqlError{-104, n < to ? t[n].text : std::string("END OF STATEMENT")};
                return false;
            }
        }
        // LIKE ... ESCAPE 'c': the escape and a literal pattern checked
        // where the statement is prepared (the engine's like() checks the
        // values of markers and columns).
        if (t[k].is("ESCAPE") && t[k + 1].kind == Tok::String && k >= 2) {
            const bool literalPattern = t[k - 1].kind == Tok::String && t[k - 2].is("LIKE");
            if (const char* state = likePatternFault(literalPattern ? stringValue(t[k - 1]) : std::string(),
                                                     stringValue(t[k + 1]), false)) {
                err = SqlError{-130};
                err.sqlstate = state;
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// ---- statement level -------------------------------------------------------

void setTranslateHooks(const TranslateHooks* hooks) { tlsHooks = hooks; }

bool readQualifiedName(const std::vector<Token>& t, size_t& i, const std::string& defaultSchema,
                       std::string& schema, std::string& name) {
    if (!isNameTok(t[i])) return false;
    if (t[i + 1].punct(".") && isNameTok(t[i + 2])) {
        schema = t[i].text;
        name = t[i + 2].text;
        i += 3;
    } else {
        schema = defaultSchema;
        name = t[i].text;
        i += 1;
    }
    return true;
}

std::string joinTokensSource(const std::string& text, const std::vector<Token>& t, size_t from, size_t to) {
    if (from >= to) return "";
    size_t a = t[from].pos;
    size_t b = t[to].kind == Tok::End ? text.size() : t[to].pos;
    std::string s = text.substr(a, b - a);
    while (!s.empty() && (std::isspace(static_cast<unsigned char>(s.back())) || s.back() == ';')) s.pop_back();
    return s;
}

namespace {

// Where the FROM list of `SELECT * FROM` or `SELECT Q.* FROM` at t[i]
// begins; 0 when the query at t[i] is not of that form.
size_t starFrom(const std::vector<Token>& t, size_t i) {
    if (!t[i].is("SELECT")) return 0;
    if (t[i + 1].punct("*") && t[i + 2].is("FROM")) return i + 3;
    if ((t[i + 1].kind == Tok::Ident || t[i + 1].kind == Tok::Delim) && t[i + 2].punct(".") && t[i + 3].punct("*") &&
        t[i + 4].is("FROM"))
        return i + 5;
    return 0;
}

// Whether the FROM list ends at t[k]: after an optional correlation name,
// the statement's end, WHERE, ORDER BY or the like.
bool fromEnds(const std::vector<Token>& t, size_t k) {
    static const std::set<std::string> after = {"WHERE", "ORDER", "FETCH", "FOR", "WITH", "OPTIMIZE"};
    if (t[k].is("AS")) ++k;
    if (t[k].kind == Tok::Ident && !after.count(t[k].text)) ++k;
    return t[k].kind == Tok::End || (t[k].kind == Tok::Ident && after.count(t[k].text));
}

// The index of the ")" that closes the "(" at t[i]; that of the end when none does.
size_t closing(const std::vector<Token>& t, size_t i) {
    int depth = 0;
    for (; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")") && --depth == 0) break;
    }
    return i;
}

// Whether t[i] on, outside parentheses, holds UNION, EXCEPT or INTERSECT:
// a compound query, whose columns have the common types of its branches.
bool compoundFrom(const std::vector<Token>& t, size_t i) {
    for (int depth = 0; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) ++depth;
        else if (t[i].punct(")")) --depth;
        else if (depth == 0 && (t[i].is("UNION") || t[i].is("EXCEPT") || t[i].is("INTERSECT"))) return true;
    }
    return false;
}

// The result types of the query of t[from, to) translated on its own (a
// derived table's or a common table expression's); false when it is none.
bool queryTypes(const std::string& text, const std::string& schema, const std::vector<Token>& t, size_t from,
                size_t to, std::vector<std::string>& types) {
    Translated inner;
    SqlError e;
    if (!translate(joinTokensSource(text, t, from, to), schema, inner, e) || inner.kind != StmtKind::Query) return false;
    types = inner.resultTypes;
    return true;
}

// The declared type's text of a column that the catalogue records as
// typeName (length, scale): of a number, date or time; "" of another type.
std::string catalogueDecl(const std::string& typeName, int64_t length, int scale) {
    static const std::set<std::string> named = {"SMALLINT", "INTEGER", "BIGINT", "REAL",
                                                "DOUBLE",   "DATE",    "TIME",   "TIMESTAMP"};
    if (typeName == "DECIMAL") return "DECIMAL(" + std::to_string(length) + "," + std::to_string(scale) + ")";
    return named.count(typeName) ? typeName : std::string();
}

// The result types of a query whose select list is `*` or `Q.*` over one
// FROM item: one table or view (tables its only table: the types of its
// numeric and date/time columns), one derived table, or the one common
// table expression of `WITH S AS (...) SELECT * FROM S` (the result types of
// their queries); none otherwise (a compound query among them).
void starTypes(const std::string& text, const std::string& schema, const std::vector<Token>& t,
               const std::vector<std::string>& tables, std::vector<std::string>& types) {
    if (compoundFrom(t, 0)) return;
    if (t[0].is("WITH")) {
        if (t[1].kind != Tok::Ident || !t[2].is("AS") || !t[3].punct("(")) return;
        const size_t close = closing(t, 3), from = t[close].kind == Tok::End ? 0 : starFrom(t, close + 1);
        if (from && t[from].kind == Tok::Ident && t[from].text == t[1].text && !t[from + 1].punct(".") &&
            fromEnds(t, from + 1))
            queryTypes(text, schema, t, 4, close, types);
        return;
    }
    size_t i = starFrom(t, 0);
    if (!i) return;
    if (t[i].punct("(")) {
        const size_t close = closing(t, i);
        if (t[close].kind != Tok::End && fromEnds(t, close + 1)) queryTypes(text, schema, t, i + 1, close, types);
        return;
    }
    std::string s, n;
    if (tables.size() != 1 || !tlsHooks || !tlsHooks->columnType || !tlsHooks->tableColumns ||
        !readQualifiedName(t, i, schema, s, n) || !fromEnds(t, i))
        return;
    std::vector<std::string> columns;
    if (!tlsHooks->tableColumns(tlsHooks->ctx, tables.front(), columns)) return;
    for (const std::string& column : columns) {
        std::string typeName;
        int64_t length = 0;
        int scale = 0;
        types.push_back(tlsHooks->columnType(tlsHooks->ctx, tables, column, typeName, length, scale)
                            ? catalogueDecl(withoutBitData(typeName), length, scale)
                            : std::string());
    }
}

}  // namespace

namespace {

// DEFAULT as a whole value that INSERT's rows of VALUES or UPDATE's SET
// assign to a column is that column's default, as its declaration wrote
// it (a literal or a special register; NULL for a column of none), so
// that it is typed, converted and checked as that value assigned is (SQLite
// has no DEFAULT among values).  The text with each such DEFAULT so
// written: true with expanded set, false when the statement has none.  A
// DEFAULT of a column the target lacks, or beyond its columns, is NULL, so
// that the statement is refused for that (-206, -117) as it would be.
bool expandDefaults(const std::string& text, const std::vector<Token>& t, size_t end, const std::string& schema,
                    std::string& expanded) {
    if (!tlsHooks || !tlsHooks->columnDefault) return false;
    const bool update = t[0].is("UPDATE");
    if (!update && !(t[0].is("INSERT") && t[1].is("INTO"))) return false;
    size_t i = update ? 1 : 2;
    std::string s, n;
    if (!readQualifiedName(t, i, schema, s, n)) return false;
    std::string table = tableKey(s, n);
    // A DEFAULT that is an item: between "(" or "," and "," or ")" (or,
    // in SET, the end of the item).
    auto whole = [&](size_t k, bool set) {
        const Token& after = t[k + 1];
        return t[k].is("DEFAULT") && (after.punct(",") || after.punct(")") ||
                                      (set && (k + 1 >= end || after.is("WHERE") || after.is("WITH") ||
                                               after.is("QUERYNO"))));
    };
    bool any = false;
    for (size_t k = i; k < end && !any; ++k) any = t[k].is("DEFAULT");
    if (!any) return false;
    auto defaultOf = [&](const std::string& column) {
        std::string d;
        if (tlsHooks->columnDefault(tlsHooks->ctx, table, column, d)) return d;
        // An unqualified name of a public alias: its table's column.
        std::string key;
        if (s == schema && tlsHooks->table && tlsHooks->table(tlsHooks->ctx, schema, n, key) &&
            tlsHooks->columnDefault(tlsHooks->ctx, key, column, d))
            return d;
        return std::string("NULL");
    };
    std::vector<std::pair<size_t, std::string>> edits;  // (token, text)
    if (update) {
        while (i < end && !t[i].is("SET")) ++i;
        int depth = 0;
        for (size_t k = i + 1; k < end; ++k) {
            if (t[k].punct("(")) ++depth;
            else if (t[k].punct(")")) --depth;
            else if (depth == 0 && t[k].is("WHERE")) break;
            else if (depth == 0 && k >= 2 && t[k - 1].punct("=") && whole(k, true) &&
                     (t[k - 2].kind == Tok::Ident || t[k - 2].kind == Tok::Delim))
                edits.emplace_back(k, defaultOf(t[k - 2].text));
        }
    } else {
        std::vector<std::string> columns;
        if (t[i].punct("(")) {
            for (++i; i < end && !t[i].punct(")"); ++i)
                if (t[i].kind == Tok::Ident || t[i].kind == Tok::Delim) columns.push_back(t[i].text);
            if (i >= end) return false;
            ++i;
        } else if (!tlsHooks->tableColumns || !tlsHooks->tableColumns(tlsHooks->ctx, table, columns)) {
            std::string key;
            if (!(s == schema && tlsHooks->table && tlsHooks->table(tlsHooks->ctx, schema, n, key) &&
                  tlsHooks->tableColumns && tlsHooks->tableColumns(tlsHooks->ctx, key, columns)))
                return false;
        }
        if (!t[i].is("VALUES")) return false;
        // The rows: (a, b, ...) or a single value, separated by commas.
        size_t k = i + 1;
        while (k < end) {
            if (t[k].punct("(")) {
                size_t position = 0;
                int depth = 0;
                size_t m = k;
                for (; m < end; ++m) {
                    if (t[m].punct("(")) {
                        ++depth;
                    } else if (t[m].punct(")")) {
                        if (--depth == 0) break;
                    } else if (depth == 1 && t[m].punct(",")) {
                        ++position;
                    } else if (depth == 1 && t[m - 1].punct(m - 1 == k ? "(" : ",") && whole(m, false)) {
                        edits.emplace_back(m, position < columns.size() ? defaultOf(columns[position]) : "NULL");
                    }
                }
                k = m + 1;
            } else {
                if (whole(k, false) || (t[k].is("DEFAULT") && k + 1 >= end))
                    edits.emplace_back(k, columns.empty() ? "NULL" : defaultOf(columns[0]));
                int depth = 0;
                while (k < end && !(depth == 0 && t[k].punct(","))) {
                    if (t[k].punct("(")) ++depth;
                    else if (t[k].punct(")")) --depth;
                    ++k;
                }
            }
            if (k >= end || !t[k].punct(",")) break;
            ++k;
        }
    }
    if (edits.empty()) return false;
    std::string out;
    size_t copied = 0;
    for (const auto& [k, value] : edits) {
        out += text.substr(copied, t[k].pos - copied) + value;
        copied = t[k].pos + t[k].text.size();
    }
    expanded = out + text.substr(copied);
    return true;
}

// UPDATE's assignment of a row of values to a list of columns, SET (A, B)
// = (x, y), is the assignments A = x, B = y: each value is read against the
// row as it was, as every value of a SET is, and each is then assigned by
// its own column's rules (the conversions and refusals of a SET item).
// The text with every such item so written: 1 with expanded set, 0 when
// the statement has none, -1 with err set: -117 (42802) when the numbers
// of names and values differ.  A row given by a subquery, which the engine
// does not assign, is left as written, its first word (SELECT, WITH or
// VALUES) in subquery: the statement is refused, -104 naming it, once its
// types are found to be no reason to refuse it (-408 first).
int expandRowAssignments(const std::string& text, const std::vector<Token>& t, size_t end, std::string& expanded,
                         SqlError& err, std::string& subquery) {
    if (!t[0].is("UPDATE")) return 0;
    size_t k = 1;
    int depth = 0;
    for (; k < end; ++k) {
        if (t[k].punct("(")) ++depth;
        else if (t[k].punct(")")) --depth;
        else if (depth == 0 && t[k].is("SET")) break;
    }
    if (k >= end) return 0;
    ++k;
    // The end of the item that starts at t[from]: its comma or the clause
    // after the SET list, outside parentheses.
    auto itemEnd = [&](size_t from) {
        int d = 0;
        size_t m = from;
        for (; m < end; ++m) {
            if (t[m].punct("(")) ++d;
            else if (t[m].punct(")")) --d;
            if (d < 0) break;
            if (d == 0 && (t[m].punct(",") || t[m].is("WHERE") || t[m].is("WITH") || t[m].is("QUERYNO"))) break;
        }
        return m;
    };
    // The pieces of t[from, to) between its commas outside parentheses.
    auto split = [&](size_t from, size_t to) {
        std::vector<std::pair<size_t, size_t>> parts;
        int d = 0;
        size_t start = from;
        for (size_t m = from; m < to; ++m) {
            if (t[m].punct("(")) ++d;
            else if (t[m].punct(")")) --d;
            else if (d == 0 && t[m].punct(",")) {
                parts.emplace_back(start, m);
                start = m + 1;
            }
        }
        parts.emplace_back(start, to);
        return parts;
    };
    // The ")" that closes the "(" at t[open].
    auto closing = [&](size_t open) {
        int d = 0;
        for (size_t m = open; m < end; ++m) {
            if (t[m].punct("(")) ++d;
            else if (t[m].punct(")") && --d == 0) return m;
        }
        return end;
    };
    std::string out;
    size_t copied = 0;  // text copied up to this offset
    bool any = false;
    while (k < end) {
        const size_t item = k;
        const size_t to = itemEnd(item);
        if (t[item].punct("(")) {
            const size_t close = closing(item);
            if (close >= to || !t[close + 1].punct("=")) return 0;  // (the reader answers the form)
            const auto names = split(item + 1, close);
            const size_t value = close + 2;
            std::vector<std::pair<size_t, size_t>> values;
            if (t[value].punct("(") && (t[value + 1].is("SELECT") || t[value + 1].is("WITH") ||
                                        t[value + 1].is("VALUES"))) {
                if (subquery.empty()) subquery = t[value + 1].text;
                if (to >= end || !t[to].punct(",")) break;
                k = to + 1;
                continue;
            }
            if (t[value].punct("(") && closing(value) + 1 == to) values = split(value + 1, to - 1);
            else values.emplace_back(value, to);
            if (values.size() != names.size()) {
                err = SqlError{-117};
                return -1;
            }
            out += text.substr(copied, t[item].pos - copied);
            for (size_t n = 0; n < names.size(); ++n) {
                if (n) out += ", ";
                out += joinTokensSource(text, t, names[n].first, names[n].second) + " = " +
                       joinTokensSource(text, t, values[n].first, values[n].second);
            }
            copied = t[to].kind == Tok::End ? text.size() : t[to].pos;
            if (copied < text.size()) out += ' ';
            any = true;
        }
        if (to >= end || !t[to].punct(",")) break;
        k = to + 1;
    }
    if (!any) return 0;
    expanded = out + text.substr(copied);
    return 1;
}

// The graphic and binary string literals, a prefix written against its
// quoted string: G'...' and N'...' (a graphic string of the characters
// written), GX'...' and UX'...' (a graphic string of the UTF-16 code units
// written as four hexadecimal digits each), BX'...' (a binary string of the
// bytes written as two digits each).  Each is written as the value it
// stands for, of its type: CAST('...' AS VARGRAPHIC(n)) of n UTF-16 code
// units, CAST(X'...' AS VARGRAPHIC(n)), X'...', so that it is typed as a
// graphic string (or binary data) wherever it stands and compared, joined
// and assigned as a graphic column's value is.  1 with expanded set, 0 when
// the statement has none, -1 with err set: a hexadecimal literal of a digit
// that is none or of a number of digits that is no whole number of
// characters (bytes) is -104 naming it.
int expandGraphicLiterals(const std::string& text, const std::vector<Token>& t, size_t end, std::string& expanded,
                          SqlError& err) {
    std::string out;
    size_t copied = 0;
    for (size_t k = 0; k + 1 < end; ++k) {
        const Token& prefix = t[k];
        const Token& value = t[k + 1];
        if (prefix.kind != Tok::Ident || value.kind != Tok::String || value.pos != prefix.pos + prefix.text.size())
            continue;
        const std::string& w = prefix.text;
        std::string literal;
        if (w == "G" || w == "N") {
            // Its UTF-16 code units: one per character, two beyond U+FFFF
            // (a four-byte UTF-8 sequence).
            const std::string v = stringValue(value);
            size_t units = 0;
            for (unsigned char c : v) units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
            literal = "CAST(" + value.text + " AS VARGRAPHIC(" + std::to_string(units) + "))";
        } else if (w == "GX" || w == "UX" || w == "BX") {
            const std::string digits = value.text.substr(1, value.text.size() - 2);
            const size_t unit = w == "BX" ? 2 : 4;
            if (digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos || digits.size() % unit) {
                err = SqlError{-104, w + value.text};
                return -1;
            }
            literal = w == "BX" ? "X" + value.text
                                : "CAST(X" + value.text + " AS VARGRAPHIC(" + std::to_string(digits.size() / 4) + "))";
        } else {
            continue;
        }
        out += text.substr(copied, prefix.pos - copied) + literal;
        copied = value.pos + value.text.size();
        ++k;
    }
    if (!copied) return 0;
    expanded = out + text.substr(copied);
    return 1;
}

// Each set operation of the tokens t[0, n) (match: each "("'s ")"), at
// the statement's own level and in every pair of parentheses: f(starts,
// ends, intersect) with its operands' first tokens, the tokens after them
// (a set operator, ORDER BY, FETCH FIRST or LIMIT of the whole, the end),
// and whether each operator is INTERSECT.
template <typename F>
void forEachSetOperation(const std::vector<Token>& t, size_t n, const std::vector<size_t>& match, F f) {
    // A query's first token: SELECT, VALUES, or a fullselect's "(".
    auto queryStart = [&](size_t k) {
        return t[k].is("SELECT") || t[k].is("VALUES") ||
               (t[k].punct("(") && (t[k + 1].is("SELECT") || t[k + 1].is("VALUES") || t[k + 1].is("WITH") ||
                                    t[k + 1].punct("(")));
    };
    // Past a WITH list at k (name [(columns)] AS (query), ...).
    auto skipWith = [&](size_t k, size_t end) {
        if (!t[k].is("WITH")) return k;
        ++k;
        if (t[k].is("RECURSIVE")) ++k;
        while (k < end) {
            ++k;  // the name
            if (t[k].punct("(")) k = match[k] + 1;
            if (!t[k].is("AS") || !t[k + 1].punct("(")) return end;
            k = match[k + 1] + 1;
            if (!t[k].punct(",")) break;
            ++k;
        }
        return k;
    };
    auto level = [&](size_t begin, size_t end, bool top) {
        size_t k = skipWith(begin, end);
        // (The statement's query follows INSERT's target or a view's AS.)
        if (top)
            while (k < end && !queryStart(k)) {
                if (t[k].is("WITH") && k > 0 && t[k - 1].is("AS")) k = skipWith(k, end);
                else if (t[k].punct("(")) k = match[k] + 1;
                else ++k;
            }
        if (k >= end || !queryStart(k)) return;
        std::vector<size_t> starts{k}, ends;
        std::vector<bool> intersect;
        for (; k < end; ++k) {
            if (t[k].punct("(")) {
                k = match[k];
                continue;
            }
            if (t[k].is("UNION") || t[k].is("EXCEPT") || t[k].is("INTERSECT")) {
                ends.push_back(k);
                intersect.push_back(t[k].is("INTERSECT"));
                if (t[k + 1].is("ALL") || t[k + 1].is("DISTINCT")) ++k;
                starts.push_back(k + 1);
            } else if (t[k].is("ORDER") || t[k].is("LIMIT") || t[k].is("OFFSET") || t[k].is("FETCH")) {
                break;
            }
        }
        ends.push_back(k);
        if (starts.size() >= 2) f(starts, ends, intersect);
    };
    level(0, n, true);
    for (size_t k = 0; k < n; ++k)
        if (t[k].punct("(")) level(k + 1, match[k], false);
}

// Each "("'s ")" among t[0, n) (n where there is none); false when a
// parenthesis is not matched.
bool matchParentheses(const std::vector<Token>& t, size_t n, std::vector<size_t>& match) {
    match.assign(n + 1, n);
    std::vector<size_t> open;
    for (size_t k = 0; k < n; ++k) {
        if (t[k].punct("(")) open.push_back(k);
        else if (t[k].punct(")")) {
            if (open.empty()) return false;
            match[open.back()] = k;
            open.pop_back();
        }
    }
    return open.empty();
}

bool anySetOperator(const std::vector<Token>& t) {
    return std::any_of(t.begin(), t.end(),
                       [](const Token& k) { return k.is("UNION") || k.is("EXCEPT") || k.is("INTERSECT"); });
}

// A fullselect in parentheses as an operand of a set operation ((SELECT
// ...) UNION (SELECT ...)), which SQLite's grammar does not take, written
// in the text of the statement t[0, end) (of text) as its operand of the
// same rows, typed as any other: a subselect without ORDER BY or FETCH
// FIRST without its parentheses, one with them as SELECT * FROM
// (subselect).  A fullselect of a set operation keeps its parentheses (and
// is refused).  And the list of IN that is a fullselect in parentheses
// without them.  False when there is none of these.
bool parenthesizedOperands(const std::string& text, const std::vector<Token>& t, size_t end, std::string& rewritten) {
    std::vector<size_t> match;
    if (!matchParentheses(t, end, match)) return false;
    struct Insert {
        size_t pos, length;
        std::string text;
    };
    std::vector<Insert> edits;
    forEachSetOperation(t, end, match, [&](const std::vector<size_t>& starts, const std::vector<size_t>& ends,
                                           const std::vector<bool>&) {
        for (size_t o = 0; o < starts.size(); ++o) {
            const size_t open = starts[o];
            if (!t[open].punct("(") || match[open] + 1 != ends[o] || !t[open + 1].is("SELECT")) continue;
            bool sorted = false, compound = false;
            for (size_t k = open + 1; k < match[open]; ++k) {
                if (t[k].punct("(")) k = match[k];
                else if (t[k].is("UNION") || t[k].is("EXCEPT") || t[k].is("INTERSECT")) compound = true;
                else if (t[k].is("ORDER") || t[k].is("FETCH")) sorted = true;
            }
            if (compound) continue;
            if (sorted) {
                edits.push_back({t[open].pos, 0, "SELECT * FROM "});
            } else {
                edits.push_back({t[open].pos, 1, " "});
                edits.push_back({t[match[open]].pos, 1, " "});
            }
        }
    });
    // The list of IN that is one fullselect in parentheses (K IN ((SELECT
    // ...))), which SQLite reads as a list of one scalar subquery (its
    // first row): IN of the fullselect.
    for (size_t k = 0; k + 1 < end; ++k) {
        if (!t[k].is("IN") || !t[k + 1].punct("(")) continue;
        for (size_t outer = k + 1, inner = k + 2;
             t[inner].punct("(") && match[inner] + 1 == match[outer] &&
             (t[inner + 1].is("SELECT") || t[inner + 1].is("WITH") || t[inner + 1].is("VALUES") ||
              t[inner + 1].punct("("));
             outer = inner, inner = outer + 1) {
            edits.push_back({t[inner].pos, 1, " "});
            edits.push_back({t[match[inner]].pos, 1, " "});
        }
    }
    if (edits.empty()) return false;
    std::sort(edits.begin(), edits.end(), [](const Insert& a, const Insert& b) { return a.pos < b.pos; });
    rewritten.clear();
    size_t copied = 0;
    for (const Insert& e : edits) {
        rewritten += text.substr(copied, e.pos - copied) + e.text;
        copied = e.pos + e.length;
    }
    rewritten += text.substr(copied);
    return true;
}

// A quantified comparison (x op ANY|SOME|ALL (fullselect)), which SQLite
// does not have, written in the text of the statement t[0, end) (of text)
// as predicates of the dialect over the fullselect as a derived table
// (ZUR_QUANT), its one column named ZUR_QUANT_C: typed and refused as x op
// that column, with the dialect's truth.  ANY (SOME) is true when x op c
// is true for some row c, else unknown when x or some c is null, else
// false (so false of no row); ALL is false when x op c is false for some
// row, else unknown when x or some c is null, else true (so true of no
// row):
//   (EXISTS (... WHERE (x) op c) OR CASE WHEN EXISTS (... WHERE (x) IS NULL
//    OR c IS NULL) THEN NULL ELSE 0 END = 1)
//   (NOT EXISTS (... WHERE NOT ((x) op c)) AND CASE WHEN EXISTS (...) THEN
//    NULL ELSE 1 END = 1)
// A fullselect whose first subselect's columns are not known by name (*),
// and one whose comparison holds a parameter marker or host variable
// (which the text would hold twice), is left as it is (and refused).  The outermost ones are written; those
// inside them are written when the text is read again.  False when there
// is none.
bool quantifiedComparisons(const std::string& text, const std::vector<Token>& t, size_t end, std::string& rewritten) {
    bool any = false;
    for (size_t k = 1; k + 1 < end && !any; ++k)
        any = (t[k].is("ANY") || t[k].is("SOME") || t[k].is("ALL")) && t[k - 1].kind == Tok::Punct &&
              t[k + 1].punct("(");
    if (!any) return false;
    StatementTree tree;
    SqlError ignored;
    std::vector<size_t> match;
    if (!readStatementTree(text, t, end, tree, ignored) || !matchParentheses(t, end, match)) return false;
    // In the order of the text (an inner one, made first, is skipped).
    std::vector<const TreeNode*> quantified;
    for (const TreeNode& x : tree.nodes)
        if (x.kind == TreeNode::Kind::Quantified) quantified.push_back(&x);
    std::sort(quantified.begin(), quantified.end(),
              [](const TreeNode* a, const TreeNode* b) { return a->token < b->token; });
    rewritten.clear();
    size_t copied = 0;
    for (const TreeNode* node : quantified) {
        const TreeNode& x = *node;
        if (t[x.token].pos < copied || x.op + 2 >= end) continue;
        const size_t open = x.op + 2;
        if (!t[open].punct("(") || x.body < 0) continue;
        const size_t close = match[open];
        // (x is written twice, and the fullselect twice in the form above: a
        // parameter marker or host variable among them would be two.  One
        // in the fullselect only: the form below, which writes it once.)
        const auto marker = [&](size_t from, size_t to) {
            return std::any_of(t.begin() + static_cast<std::ptrdiff_t>(from), t.begin() + static_cast<std::ptrdiff_t>(to),
                               [](const Token& k) { return k.kind == Tok::Param || k.kind == Tok::HostVar; });
        };
        if (marker(x.token, open)) continue;
        const bool once = marker(open, close);
        const TreeQuery& q = tree.queries[static_cast<size_t>(x.body)];
        if (q.branches.empty() || q.branches[0].scope < 0) continue;
        const TreeScope& first = tree.scopes[static_cast<size_t>(q.branches[0].scope)];
        if (first.star || first.items.size() != 1) continue;
        // Its column named ZUR_QUANT_C: a named one (a column, an alias)
        // through a derived table of its own, whose name no name of x
        // sees; another by an AS written after it.
        const TreeNode& item = tree.nodes[static_cast<size_t>(first.items[0])];
        size_t after = item.token;
        for (int depth = 0; after < close; ++after) {
            if (t[after].punct("(")) ++depth;
            else if (t[after].punct(")")) --depth;
            else if (depth == 0 && (t[after].is("FROM") || t[after].is("INTO") || t[after].punct(","))) break;
        }
        if (after >= close) continue;
        const size_t name = first.itemNames[0];
        const std::string subquery = text.substr(t[open].pos, t[close].pos + 1 - t[open].pos);
        std::string query;
        if (name)
            query = "(SELECT " + (t[name].kind == Tok::Delim ? quoteIdent(t[name].text) : t[name].text) +
                    " AS ZUR_QUANT_C FROM " + subquery + " AS ZUR_QUANT_I)";
        else
            query = text.substr(t[open].pos, t[after].pos - t[open].pos) + " AS ZUR_QUANT_C " +
                    text.substr(t[after].pos, t[close].pos + 1 - t[after].pos);
        const std::string lhs = "(" + text.substr(t[x.token].pos, t[x.op].pos - t[x.token].pos) + ")";
        const std::string from = "(SELECT 1 FROM " + query + " AS ZUR_QUANT WHERE ";
        const std::string unknown = "EXISTS " + from + lhs + " IS NULL OR ZUR_QUANT.ZUR_QUANT_C IS NULL)";
        const std::string compared = lhs + " " + t[x.op].text + " ZUR_QUANT.ZUR_QUANT_C";
        rewritten += text.substr(copied, t[x.token].pos - copied);
        if (once) {
            // The fullselect read once: the greatest of each row's answer
            // (ANY: true 2, unknown 1, false 0; ALL: false 2, unknown 1,
            // true 0), no row counting as 0, and 1 read as unknown.
            const bool all = t[x.op + 1].is("ALL");
            rewritten += "(NULLIF(COALESCE((SELECT MAX(CASE WHEN " + compared + " THEN " + (all ? "0" : "2") +
                         " WHEN NOT (" + compared + ") THEN " + (all ? "2" : "0") + " ELSE 1 END) FROM " + query +
                         " AS ZUR_QUANT), 0), 1) = " + (all ? "0" : "2") + ")";
        } else if (t[x.op + 1].is("ALL"))
            rewritten += "(NOT EXISTS " + from + "NOT (" + compared + ")) AND CASE WHEN " + unknown +
                         " THEN NULL ELSE 1 END = 1)";
        else
            rewritten += "(EXISTS " + from + compared + ") OR CASE WHEN " + unknown + " THEN NULL ELSE 0 END = 1)";
        copied = t[close].pos + 1;
    }
    if (!copied) return false;
    rewritten += text.substr(copied);
    return true;
}

// The set operations of the SQLite text sql as the dialect reads them:
// INTERSECT binds more tightly than UNION and EXCEPT (A UNION B INTERSECT C
// is A UNION (B INTERSECT C), where SQLite reads every set operator left to
// right).  A run of operands joined by INTERSECT after another operator is
// written SELECT * FROM (run): the same rows, each column's value and
// collation as the rewrite typed the set operation's columns.  The text
// is returned as it is when it has no such run.
std::string groupIntersections(const std::string& sql) {
    std::vector<Token> t;
    size_t errorAt = 0;
    if (!tokenize(sql, t, errorAt) || !anySetOperator(t)) return sql;
    const size_t n = endIndex(t);
    std::vector<size_t> match;
    if (!matchParentheses(t, n, match)) return sql;
    std::vector<std::pair<size_t, const char*>> inserts;
    forEachSetOperation(t, n, match, [&](const std::vector<size_t>& starts, const std::vector<size_t>& ends,
                                         const std::vector<bool>& intersect) {
        if (std::find(intersect.begin(), intersect.end(), false) == intersect.end()) return;
        // Each run of INTERSECT from operand o (after another operator).
        for (size_t o = 1; o < intersect.size(); ++o) {
            if (!intersect[o] || intersect[o - 1]) continue;
            size_t last = o + 1;
            while (last < intersect.size() && intersect[last]) ++last;
            inserts.emplace_back(t[starts[o]].pos, "SELECT * FROM (");
            inserts.emplace_back(ends[last] < n ? t[ends[last]].pos : sql.size(), ") ");
        }
    });
    if (inserts.empty()) return sql;
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    size_t copied = 0;
    for (const auto& i : inserts) {
        out += sql.substr(copied, i.first - copied) + i.second;
        copied = i.first;
    }
    return out + sql.substr(copied);
}

}  // namespace

bool translate(const std::string& text, const std::string& schema, Translated& out, SqlError& err) {
    out = Translated{};
    size_t errorAt = 0;
    if (!tokenize(text, out.tokens, errorAt)) {
        err.sqlcode = -104;
        err.tokens = text.substr(errorAt, 20);
        return false;
    }
    auto& t = out.tokens;
    size_t end = endIndex(t);
    while (end > 0 && t[end - 1].punct(";")) --end;
    if (end == 0) {
        err.sqlcode = -104;
        err.tokens = std::string("END OF STATEMENT");
        return false;
    }
    const Token& first = t[0];
    if (first.kind != Tok::Ident && !first.punct("(")) {
        err.sqlcode = -104;
        err.tokens = first.text;
        return false;
    }
    if (first.is("SELECT") || first.is("WITH") || first.is("VALUES") || first.is("INSERT") || first.is("UPDATE") ||
        first.is("DELETE") || first.punct("(")) {
        std::string expanded;
        const int literals = expandGraphicLiterals(text, t, end, expanded, err);
        if (literals < 0) return false;
        if (literals > 0) return translate(expanded, schema, out, err);
        if (parenthesizedOperands(text, t, end, expanded)) return translate(expanded, schema, out, err);
        if (quantifiedComparisons(text, t, end, expanded)) return translate(expanded, schema, out, err);
    }
    // (A row subquery of UPDATE's SET: refused after the typing below.)
    std::string rowSubquery;
    if (first.is("UPDATE")) {
        std::string expanded;
        const int rows = expandRowAssignments(text, t, end, expanded, err, rowSubquery);
        if (rows < 0) return false;
        if (rows > 0) return translate(expanded, schema, out, err);
    }
    if (first.is("UPDATE") || first.is("INSERT")) {
        std::string expanded;
        if (expandDefaults(text, t, end, schema, expanded)) return translate(expanded, schema, out, err);
    }
    const std::string& w = first.text;
    static const std::set<std::string> ddl = {"CREATE", "DROP", "ALTER", "COMMENT", "GRANT", "REVOKE", "RENAME", "DECLARE", "CALL"};
    if (ddl.count(w)) { out.kind = StmtKind::Ddl; return true; }
    if (w == "SET") { out.kind = StmtKind::Set; return true; }
    if (w == "COMMIT" && (end == 1 || (end == 2 && t[1].is("WORK")))) { out.kind = StmtKind::Commit; return true; }
    if (w == "ROLLBACK" && (end == 1 || (end == 2 && t[1].is("WORK")))) { out.kind = StmtKind::Rollback; return true; }
    if (w == "CONNECT") { out.kind = StmtKind::Connect; return true; }
    if (w == "LOCK" && t[1].is("TABLE")) {
        size_t i = 2;
        std::string s, n;
        if (!readQualifiedName(t, i, schema, s, n) || !t[i].is("IN") || !(t[i + 1].is("SHARE") || t[i + 1].is("EXCLUSIVE")) || !t[i + 2].is("MODE") || i + 3 != end) {
            err.sqlcode = -104;
            err.tokens = t[i].kind == Tok::End ? "END OF STATEMENT" : t[i].text;
            return false;
        }
        out.kind = StmtKind::Lock;
        out.table = tableKey(s, n);
        if (misnamedTable(s, n)) { err = SqlError{-204, out.table}; return false; }
        // A write that changes nothing takes the database's write lock for
        // the rest of the unit of work; a read takes a shared one.
        out.sql = t[i + 1].is("EXCLUSIVE") ? "DELETE FROM " + quoteIdent(out.table) + " WHERE 0"
                                            : "SELECT 1 FROM " + quoteIdent(out.table) + " WHERE 0";
        return true;
    }
    if (!refuseSqliteOnlyForms(t, 0, end, err)) return false;
    // A key of ORDER BY or GROUP BY that is a signed integer, in
    // parentheses or not (ORDER BY (- 3)): no column's number, which is an
    // unsigned integer, and a constant that orders nothing; SQLite would
    // take it for a column's number.  -104 naming its sign.
    for (size_t k = 0; k + 2 < end; ++k) {
        if (!((t[k].is("ORDER") || t[k].is("GROUP")) && t[k + 1].is("BY"))) continue;
        for (size_t n = k + 2; n < end;) {
            size_t m = n, open = 0;
            while (t[m].punct("(")) ++m, ++open;
            // Super-groups (ROLLUP, CUBE, GROUPING SETS) are not supported
            // here: -104 naming the word (GROUPING of GROUPING SETS), never
            // a grouping error of their operands as a function's call, nor
            // the word after it.
            if (t[k].is("GROUP") &&
                (((t[m].is("ROLLUP") || t[m].is("CUBE")) && t[m + 1].punct("(")) ||
                 (t[m].is("GROUPING") && t[m + 1].is("SETS")))) {
                err = SqlError{-104, t[m].text};
                return false;
            }
            if ((t[m].punct("-") || t[m].punct("+")) && t[m + 1].kind == Tok::Number &&
                t[m + 1].text.find_first_not_of("0123456789") == std::string::npos) {
                size_t c = m + 2, closed = 0;
                while (closed < open && t[c].punct(")")) ++c, ++closed;
                if (closed == open && (c >= end || t[c].punct(",") || t[c].is("ASC") || t[c].is("DESC") ||
                                       t[c].is("NULLS") || t[c].is("HAVING") || t[c].is("ORDER") ||
                                       t[c].is("FETCH") || t[c].is("FOR") || t[c].is("WITH") || t[c].is("OPTIMIZE") ||
                                       t[c].is("LIMIT") || t[c].is("OFFSET") || t[c].punct(")"))) {
                    err = SqlError{-104, t[m].text};
                    return false;
                }
            }
            // The next key of the list (at this depth), or the clause's end.
            int depth = 0;
            for (; n < end; ++n) {
                if (t[n].punct("(")) ++depth;
                else if (t[n].punct(")") && --depth < 0) break;
                else if (depth == 0 && t[n].punct(",")) break;
            }
            if (n >= end || !t[n].punct(",")) break;
            ++n;
        }
    }
    // WHERE CURRENT OF cursor
    size_t currentOf = 0;
    if (end >= 4 && t[end - 4].is("WHERE") && t[end - 3].is("CURRENT") && t[end - 2].is("OF") && isNameTok(t[end - 1])) {
        currentOf = end - 4;
        out.cursorName = t[end - 1].text;
    }
    // The statement read by the dialect's grammar into a tree whose every
    // expression is typed a predicate or a value (StatementTree.h): a form
    // the grammar does not have, or a predicate or value out of its place,
    // is refused here, before any of it is translated for SQLite.
    StatementTree tree;
    if (!readStatementTree(text, t, currentOf ? currentOf : end, tree, err)) return false;
    if (w == "DELETE" && currentOf) {
        size_t i = 1;
        if (t[i].is("FROM")) ++i;
        std::string s, n;
        if (!readQualifiedName(t, i, schema, s, n)) { err.sqlcode = -104; err.tokens = t[i].text; return false; }
        out.kind = StmtKind::PositionedDelete;
        out.table = tableKey(s, n);
        if (misnamedTable(s, n)) { err = SqlError{-204, out.table}; return false; }
        // (A table of no free name has no FOR UPDATE cursor: the statement
        // is -510 whatever cursor it names.)
        out.rowidName = rowIdAlias(out.table);
        out.sql = "DELETE FROM " + quoteIdent(out.table) + " WHERE " +
                  (out.rowidName.empty() ? "rowid" : out.rowidName) + " = ?";
        return true;
    }
    Walker walker(t, schema, out);
    if (w == "VALUES" && !t[1].punct("(")) {
        walker.pieces.push_back("SELECT");
        if (!walker.run(1, currentOf ? currentOf : end, err)) return false;
    } else {
        if (!walker.run(0, currentOf ? currentOf : end, err)) return false;
    }
    if (!walker.misnamed.empty()) {
        err = SqlError{-204, walker.misnamed};
        return false;
    }
    if (w == "SELECT" || w == "WITH" || w == "VALUES" || first.punct("(")) out.kind = StmtKind::Query;
    else if (w == "INSERT") out.kind = StmtKind::Insert;
    else if (w == "UPDATE") out.kind = currentOf ? StmtKind::PositionedUpdate : StmtKind::Update;
    else if (w == "DELETE") out.kind = StmtKind::Delete;
    else {
        err.sqlcode = -104;
        err.tokens = w;
        return false;
    }
    // A FOR clause ends a select-statement: an INSERT's query is none.
    if (out.kind != StmtKind::Query && !walker.forClause().empty()) {
        err = SqlError{-104, walker.forClause()};
        return false;
    }
    // (The length of a graphic string counts its double-byte characters:
    // the rewrite types LENGTH's argument by the column it resolves to.)
    // The columns of each table of the statement as the catalogue records
    // them, and their types: the rewrite resolves each reference to one.
    // (Each answer is kept for the statement's translation: the tree's
    // typing and the rewrite ask the same columns.)
    struct Lookup {
        const TranslateHooks* hooks;
        std::map<std::string, std::vector<std::string>> columns;  // of each table asked about
        std::map<std::pair<std::string, std::string>, std::pair<int, ExprType>> answers;
        ColumnTypeLookup ask = nullptr;
    } lookup{tlsHooks, {}, {}, nullptr};
    ColumnTypeLookup columnType = nullptr;
    if (tlsHooks && tlsHooks->columnType && tlsHooks->tableColumns) {
        columnType = [](void* ctx, const std::string& table, const std::string& column, ExprType& type) -> int {
            auto* l = static_cast<Lookup*>(ctx);
            auto known = l->answers.find({table, column});
            if (known == l->answers.end()) {
                ExprType found;
                const int r = l->ask(ctx, table, column, found);
                known = l->answers.emplace(std::make_pair(table, column), std::make_pair(r, std::move(found))).first;
            }
            if (known->second.first > 0) type = known->second.second;
            return known->second.first;
        };
        lookup.ask = [](void* ctx, const std::string& table, const std::string& column, ExprType& type) -> int {
            auto* l = static_cast<Lookup*>(ctx);
            // The columns of the built-in table functions (the engine's
            // virtual table and view that answer them): INTEGER numbers
            // and VARCHAR names.
            struct BuiltInColumns {
                const char* table;
                std::set<std::string> numbers, names;
            };
            static const BuiltInColumns kBuiltIn[] = {
                {"ZUR_DB_PARTITIONS", {"PARTITION_NUMBER", "PORT_NUMBER"}, {"HOST_NAME", "SWITCH_NAME"}},
                {"ZUR_ADMIN_TAB_INFO", {"INDEX_TYPE"}, {"TABSCHEMA", "TABNAME", "TABTYPE"}},
            };
            std::string upper = table;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            for (const BuiltInColumns& b : kBuiltIn) {
                if (upper != b.table) continue;
                type = ExprType{};
                if (b.numbers.count(column)) {
                    type.kind = 'I';
                    return 1;
                }
                if (b.names.count(column)) {
                    type.kind = 'V';
                    type.columnTypeName = "VARCHAR";
                    return 1;
                }
                return 0;
            }
            auto known = l->columns.find(table);
            if (known == l->columns.end()) {
                std::vector<std::string> columns;
                if (!l->hooks->tableColumns(l->hooks->ctx, table, columns)) columns.clear();
                known = l->columns.emplace(table, std::move(columns)).first;
            }
            if (known->second.empty()) return -1;
            // (R's own value of a converted column is R's column.)
            std::string own, declared = column;
            if (ownColumn(column, own)) declared = own;
            if (std::find(known->second.begin(), known->second.end(), declared) == known->second.end()) return 0;
            type = ExprType{};
            int64_t length = 0;
            int scale = 0;
            std::string name;
            if (!l->hooks->columnType(l->hooks->ctx, {table}, declared, name, length, scale)) return 1;
            if (name == "SMALLINT") type.kind = 'S';
            else if (name == "INTEGER") type.kind = 'I';
            else if (name == "BIGINT") type.kind = 'B';
            else if (name == "DOUBLE" || name == "REAL") {
                type.kind = 'F';
                type.precision = name == "REAL" ? 4 : 8;  // its length in bytes
            }
            else if (name == "GRAPHIC" || name == "VARGRAPHIC" || name == "DBCLOB") {
                type.kind = 'G';
                type.columnTypeName = name;
            }
            else if (name == "TIMESTAMP") type.kind = 'Z';
            else if (name == "DATE") type.kind = 'D';
            else if (name == "TIME") type.kind = 'T';
            else if (name == "CHARACTER" || name == "VARCHAR" || name == "LONG VARCHAR" || name == "CLOB") {
                type.kind = 'V';
                type.columnTypeName = name;
                type.length = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
            }
            else if (name == "DECIMAL") {
                type.kind = 'N';
                type.precision = static_cast<int>(length);
                type.scale = scale;
            } else if (name == "DECFLOAT") {
                type.kind = 'E';
                type.precision = length == 8 ? kDecfloatShortDigits : kDecfloatLongDigits;
            } else if (name == "BLOB") {
                // A large object of bytes: no kind the rewrite types, but
                // no number nor character string.
                type.binary = true;
                type.columnTypeName = name;
                type.length = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
            } else if (const std::string base = withoutBitData(name); base != name) {
                // A character string of bit data: typed as its character
                // type, its bytes no number.
                type.kind = 'V';
                type.columnTypeName = base;
                type.length = static_cast<int>(std::min<int64_t>(length, INT32_MAX));
                type.binary = true;
            } else {
                type = ExprType{};  // a type the rewrite does not type
            }
            return 1;
        };
    }
    // The tree typed (TreeTyping.h): its names resolved by its scopes, each
    // value given its type, and the type rules applied to it, so that a
    // statement refused for its operands' types is refused here, before a
    // row is read, whatever its rows, conjuncts or plan; where the typing of
    // the translation below also refuses it, the tree's refusal is the one
    // answered.
    std::vector<ExprType> types;
    std::vector<int> columnScopes;  // (each column reference's subselect, TreeTyping.h)
    if (columnType) {
        struct Aliases {
            const TranslateHooks* hooks;
            const std::string& schema;
        } aliases{tlsHooks, schema};
        TreeCatalogue catalogue;
        catalogue.column = columnType;
        catalogue.ctx = &lookup;
        catalogue.schema = schema;
        if (tlsHooks->table) {
            catalogue.unqualified = [](void* ctx, const std::string& name, std::string& key) {
                auto* a = static_cast<Aliases*>(ctx);
                return a->hooks->table(a->hooks->ctx, a->schema, name, key);
            };
            catalogue.unqualifiedCtx = &aliases;
        }
        if (tlsHooks->tableColumns) {
            catalogue.columns = [](void* ctx, const std::string& table, std::vector<std::string>& names) {
                auto* h = static_cast<const TranslateHooks*>(ctx);
                return h->tableColumns(h->ctx, table, names);
            };
            catalogue.columnsCtx = const_cast<TranslateHooks*>(tlsHooks);
        }
        TreeQualifiers qualifiers;
        std::vector<ExprType> results;
        if (!typeStatementTree(t, tree, catalogue, types, err, &columnScopes, &qualifiers, &results)) return false;
        std::vector<bool> met;
        const std::vector<ExprType> places = markerPlaceTypes(t, tree, types, &met);
        // A marker met with a graphic value itself (compared with it, an
        // item of its IN list) takes binary data as a hexadecimal literal
        // there is taken, as the text of its bytes: G = ? finds the row that
        // G = X'00610062' finds.  Joined with one (COALESCE, a CASE result,
        // a subquery's value) it stays binary data, as the literal does.
        for (size_t k = 0; k < places.size(); ++k)
            if ((places[k].kind == 'C' || places[k].kind == 'V' || (places[k].kind == 'G' && met[k])) &&
                !places[k].binary)
                out.textMarkers.push_back(static_cast<int>(k + 1));
        if (out.kind == StmtKind::Query)
            for (const ExprType& r : results)
                out.binaryColumns.push_back({r.binary, r.binary && r.columnTypeName == "BLOB", r.length});
        // The references SQLite would read as a select item of their name
        // are written qualified by their table's correlation name.
        for (const auto& [n, qualifier] : qualifiers.columns) {
            const size_t p = walker.tokenPiece[tree.nodes[static_cast<size_t>(n)].token];
            if (p != Walker::kNoPiece && p < walker.pieces.size()) walker.pieces[p] = qualifier + "." + walker.pieces[p];
        }
    }
    // A GROUP BY key that is an unsigned integer is the constant it is,
    // never a column's number (which SQLite would read): it is written as a
    // string of its digits, which groups the rows as the integer does.
    for (const TreeScope& scope : tree.scopes)
        for (int key : scope.groupKeys) {
            int at = key;
            while (tree.nodes[static_cast<size_t>(at)].kind == TreeNode::Kind::Parenthesized &&
                   tree.nodes[static_cast<size_t>(at)].kids.size() == 1)
                at = tree.nodes[static_cast<size_t>(at)].kids[0];
            const TreeNode& x = tree.nodes[static_cast<size_t>(at)];
            if (x.kind != TreeNode::Kind::Literal || t[x.token].kind != Tok::Number ||
                t[x.token].text.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const size_t p = walker.tokenPiece[x.token];
            if (p != Walker::kNoPiece && p < walker.pieces.size() && walker.pieces[p] == t[x.token].text)
                walker.pieces[p] = "'" + t[x.token].text + "'";
        }
    if (!rowSubquery.empty()) {
        err = SqlError{-104, rowSubquery};
        return false;
    }
    // (The pieces as the walk wrote them: the tree's emission tells what
    // the closing of the FROM lists changed.)
    const std::vector<std::string> walked = columnType ? walker.pieces : std::vector<std::string>();
    // The result columns without a name, named before the columns of a
    // derived table are learned by their names.
    if (out.kind == StmtKind::Query) nameUnnamedResultColumns(t, tree, walker.tokenPiece, walker.pieces, types);
    // The converted tables of USING and NATURAL JOIN, and the qualified
    // references to their own values (before any piece is added).
    walker.closeFromLists();
    // (The columns of an item are named as in the rewritten text.)
    // A query whose * cannot be written out over such a join is not run
    // (its R.C would read the value as compared): the error of the item
    // whose columns are not known.
    SqlError unknown{-104, "*"};
    const QueryColumns learn = [&](const std::string& sql, std::vector<std::string>& columns) {
        return tlsHooks && tlsHooks->queryColumns &&
               tlsHooks->queryColumns(tlsHooks->ctx, rewriteArithmetic(sql, columnType, &lookup, nullptr), columns, nullptr,
                                      unknown);
    };
    if (!readOwnColumns(walker.pieces, walker.joinScopes, walker.bindings, learn, tlsHooks && tlsHooks->writeOutStars)) {
        err = unknown;
        return false;
    }
    // The operators and predicates that the typed tree writes (TreeEmit.h),
    // wherever they stand; the rewrite below writes the rest around them.
    std::vector<Expr> emitted;
    // The emitted nodes stand in the text as ZUR_NODE_n: a statement that
    // spells such a name itself (a column, a correlation name) is written
    // whole by the rewrite, so that its name is never taken for a node.
    const bool spellsPlaceholder = std::any_of(t.begin(), t.end(), [](const Token& k) {
        return k.text.size() >= 9 && strncasecmp(k.text.c_str(), "ZUR_NODE_", 9) == 0;
    });
    if (columnType && !spellsPlaceholder) {
        std::vector<TypeRefusal> refused;
        emitStatementTree(t, tree, types, walker.tokenPiece, walked, walker.pieces, emitted, refused);
        if (!refused.empty()) {
            err = SqlError{refused.front().sqlcode};
            if (!refused.front().token2.empty()) err.tokens = refused.front().token1 + '\xFF' + refused.front().token2;
            else err.tokens = refused.front().token1;
            return false;
        }
    }
    guardScalarSubqueries(t, tree, columnScopes, walker.tokenPiece, walker.pieces, !spellsPlaceholder);
    out.tables = walker.tableKeys;
    // A positioned UPDATE changes a row of its target, whatever a subquery
    // of its SET reads: the cursor's table is compared with the target's.
    if (out.kind == StmtKind::PositionedUpdate && !walker.tableKeys.empty()) out.table = walker.tableKeys.front();
    if (out.kind == StmtKind::PositionedUpdate) {
        // The columns it sets (SET A = ..., (B, C) = ...): each must be one
        // its cursor may change (FOR UPDATE OF), checked when it runs.
        size_t k = 0;
        while (k < currentOf && !t[k].is("SET")) ++k;
        bool start = true;
        for (int depth = 0; ++k < currentOf;) {
            if (t[k].punct("(")) {
                if (start && depth == 0)
                    for (size_t n = k + 1; n < currentOf && !t[n].punct(")"); ++n)
                        if (isNameTok(t[n])) out.setColumns.push_back(t[n].text);
                ++depth;
            } else if (t[k].punct(")")) {
                --depth;
            } else if (depth == 0 && t[k].punct(",")) {
                start = true;
                continue;
            } else if (start && depth == 0 && isNameTok(t[k])) {
                out.setColumns.push_back(t[k].text);
            }
            start = false;
        }
        out.rowidName = rowIdAlias(out.table);
        walker.pieces.push_back("WHERE " + (out.rowidName.empty() ? std::string("rowid") : out.rowidName) + " = ?");
    }
    // A query's result table is read-only unless each of its rows is one
    // row of the one table of its outermost FROM, a table or a view that
    // is not read-only itself (a view is judged so when it is made, on the
    // tree of its own query).  FOR UPDATE of a read-only result is refused
    // (-511), and so is OF a name of no column of that table (-206): a
    // positioned change through such a cursor would change a row it does
    // not show.
    if (out.kind == StmtKind::Query) {
        const TreeTable* base = changeableTable(t, tree);
        std::string key;
        if (base) {
            const auto at = walker.tableKeyAt.find(base->schema);
            if (at != walker.tableKeyAt.end()) key = at->second;
        }
        out.readOnlyQuery = key.empty();
        out.readOnly = key.empty() || (tlsHooks && tlsHooks->readOnlyView && tlsHooks->readOnlyView(tlsHooks->ctx, key));
        if (out.forUpdate && out.readOnly) {
            err = SqlError{-511};
            return false;
        }
        if (out.forUpdate) {
            out.table = key;
            std::vector<std::string> columns;
            if (tlsHooks && tlsHooks->tableColumns && tlsHooks->tableColumns(tlsHooks->ctx, key, columns)) {
                int depth = 0;
                for (size_t k = 0; k + 2 < end; ++k) {
                    if (t[k].punct("(")) ++depth;
                    else if (t[k].punct(")")) --depth;
                    if (depth != 0 || !t[k].is("FOR") || !t[k + 1].is("UPDATE") || !t[k + 2].is("OF")) continue;
                    for (size_t n = k + 3; n < end && isNameTok(t[n]); n += 2) {
                        if (std::find(columns.begin(), columns.end(), t[n].text) == columns.end()) {
                            err = SqlError{-206, t[n].text};
                            return false;
                        }
                        if (!t[n + 1].punct(",")) break;
                    }
                }
            }
            // The hidden rowid column, before the outermost FROM: the piece
            // before the table's name, whose correlation name follows it.
            const size_t p = walker.tokenPiece[base->schema];
            if (p == Walker::kNoPiece || p == 0 || p + 2 >= walker.pieces.size() || walker.pieces[p - 1] != "FROM" ||
                walker.pieces[p + 1] != "AS") {
                err = SqlError{-511};
                return false;
            }
            // A table whose every name of its row id is a column of it has
            // no row id a positioned change could find: not changeable.
            out.rowidName = rowIdAlias(key);
            if (out.rowidName.empty()) {
                err = SqlError{-511};
                return false;
            }
            const std::string corr = walker.pieces[p + 2];
            walker.pieces.insert(walker.pieces.begin() + static_cast<long>(p - 1), {",", corr, ".", out.rowidName});
        }
    }
    // An INSERT's query: the types of its select list, for the assignments.
    std::vector<std::string> sourceTypes;
    std::vector<bool> sourceCharacters, sourceGraphics;
    TypeRefusal refusal;
    // The markers typed by their host variables, of a statement whose
    // markers are all input values.
    const std::vector<MarkerType>* markerTypes =
        tlsHooks && tlsHooks->markerTypes && !tlsHooks->markerTypes->empty() ? tlsHooks->markerTypes : nullptr;
    if (markerTypes) out.markerTypes = *markerTypes;
    if (out.kind == StmtKind::Query || out.kind == StmtKind::Insert)
        wrapOneGroup(t, tree, walker.tokenPiece, walker.pieces);
    out.sql = rewriteArithmetic(joinPieces(walker.pieces), columnType, &lookup,
                                out.kind == StmtKind::Query    ? &out.resultTypes
                                : out.kind == StmtKind::Insert ? &sourceTypes
                                                               : nullptr,
                                &refusal, out.kind == StmtKind::Insert ? &sourceCharacters : nullptr,
                                &out.characterMarkers, out.kind == StmtKind::Insert ? &sourceGraphics : nullptr,
                                markerTypes, &out.comparedMarkers, &emitted);
    out.sql = groupIntersections(out.sql);
    // A statement refused for its operands' types, as its typing found it:
    // refused at prepare, whatever its rows, the conjuncts around the
    // refused operand (1 = 0 AND TM = DT) or the plan SQLite would choose.
    if (refusal.sqlcode) {
        err = SqlError{refusal.sqlcode};
        if (!refusal.token2.empty()) err.tokens = refusal.token1 + '\xFF' + refusal.token2;
        else err.tokens = refusal.token1;
        return false;
    }
    if (walker.typeRefused.sqlcode) {
        err = walker.typeRefused;
        return false;
    }
    // A reference named ROWID, _ROWID_ or OID that no table of the
    // statement has as a column is -206, as any name of no column is:
    // SQLite would read it as the row's id.
    if (tlsHooks && tlsHooks->tableColumns)
        for (size_t k : tree.columnNames) {
            if (!rowIdName(t[k].text)) continue;
            bool has = false;
            for (const std::string& table : walker.tableKeys) {
                std::vector<std::string> columns;
                if (!tlsHooks->tableColumns(tlsHooks->ctx, table, columns)) continue;
                has = has || std::find(columns.begin(), columns.end(), t[k].text) != columns.end();
            }
            if (!has) {
                err = SqlError{-206, t[k].text};
                return false;
            }
        }
    // SELECT * FROM one table, view, derived table or common table
    // expression: the types of its columns, so that a column that is a REAL
    // expression of a view, derived table or common table expression
    // (SQLite declares no type for it) is fetched as a REAL, as it is when
    // the query names it.
    if (out.kind == StmtKind::Query && out.resultTypes.empty())
        starTypes(text, schema, t, walker.tableKeys, out.resultTypes);
    if ((out.kind == StmtKind::Insert || out.kind == StmtKind::Update || out.kind == StmtKind::PositionedUpdate) &&
        !walker.tableKeys.empty())
        out.sql = numericAssignments(out.sql, walker.tableKeys.front(), out.kind, sourceTypes, sourceCharacters,
                                     sourceGraphics, out.characterMarkers);
    if (out.kind == StmtKind::Update) out.sql = updateFromSnapshot(out.sql);
    out.sql = nullsSortHigh(out.sql);
    return true;
}

bool queryOfOneTable(const std::string& text, const std::vector<Token>& t) {
    StatementTree tree;
    SqlError ignored;
    return readStatementTree(text, t, endIndex(t), tree, ignored) && changeableTable(t, tree) != nullptr;
}

}  // namespace zur
