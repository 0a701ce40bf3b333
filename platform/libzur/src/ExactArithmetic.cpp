// ExactArithmetic.cpp - the arithmetic of translated statements rewritten
// into the exact functions of Decimal.cpp.
//
// The rewrite reads the SQLite text of a translated statement as tokens and
// parses only the arithmetic layer: at every place where an operand can
// start, an expression of operands joined by + - * / (and %, ||), with unary
// signs and parentheses, * and / binding tighter than + and -, and one
// comparison or BETWEEN after it.  Everything else (keywords, commas, the *
// of SELECT * and COUNT(*), T.*) passes unchanged.  Inside parentheses,
// function arguments and CASE ... END (one operand) the same rules apply
// again.
//
// Operands carry their types where the engine knows them (a literal's, a
// column's declared one through the lookup), so that a result has the
// engine's type: SMALLINT and INTEGER operands give an INTEGER result that
// must fit 32 bits, a decimal division has the scale of the declared
// precisions and scales (one scale for the whole result column), SUM and
// AVG of integer types keep an integer type.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "Decimal.h"
#include "ExprEmit.h"
#include "TreeEmit.h"
#include "QueryScopes.h"
#include "Translate.h"
#include "Tokenizer.h"
#include "TypeRules.h"

namespace zur {

namespace {

// Words that never start or continue an operand.
const std::unordered_set<std::string> kKeywords = {
    "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "SET", "VALUES", "ON", "BY", "AS", "IN", "IS", "LIKE",
    "GLOB", "BETWEEN", "WHEN", "THEN", "ELSE", "END", "HAVING", "GROUP", "ORDER", "UNION", "ALL",
    "DISTINCT", "LIMIT", "OFFSET", "INTERSECT", "EXCEPT", "INTO", "INSERT", "UPDATE", "DELETE", "JOIN",
    "LEFT", "RIGHT", "INNER", "OUTER", "CROSS", "FULL", "NATURAL", "USING", "EXISTS", "ASC", "DESC",
    "ESCAPE", "COLLATE", "WITH", "RECURSIVE", "OVER", "PARTITION", "FILTER", "NULLS", "FIRST", "LAST",
    "DEFAULT", "RETURNING", "REPLACE", "ABORT", "IGNORE", "CONFLICT", "DO", "NOTHING", "ROWS", "RANGE",
    "PRECEDING", "FOLLOWING", "UNBOUNDED", "CURRENT", "ROW", "WINDOW", "REGEXP", "MATCH", "ISNULL",
    "NOTNULL", "INDEXED", "UPSERT"};

bool isComparison(const Token& t) {
    static const char* ops[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
    if (t.kind != Tok::Punct) return false;
    for (const char* o : ops)
        if (t.text == o) return true;
    return false;
}

bool isIntegerText(const std::string& s) { return s.find_first_of(".eE") == std::string::npos; }

// Significant digits of a number literal without exponent.
size_t significantDigits(const std::string& s) {
    size_t n = 0;
    bool leading = true;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) continue;
        if (leading && c == '0') continue;
        leading = false;
        ++n;
    }
    return n;
}

// An integer literal beyond the range of 64 bits (negative: of -digits).
bool beyond64(const std::string& digits, bool negative) {
    size_t n = significantDigits(digits);
    if (n < 19) return false;
    if (n > 19) return true;
    std::string t = digits.substr(digits.size() - 19);
    return t > (negative ? "9223372036854775808" : "9223372036854775807");
}

// A number literal with a decimal point (an exact decimal of its digits and
// scale), or an integer beyond 64 bits: a text that the exact functions and
// DECIMAL columns read.  A literal with an exponent is a double.
bool needsText(const std::string& digits, bool negative) {
    if (digits.find_first_of("eE") != std::string::npos) return false;
    if (isIntegerText(digits)) return beyond64(digits, negative);
    return true;
}

// The type of a number literal.
ExprType literalType(const std::string& digits, bool negative) {
    ExprType t;
    if (digits.find_first_of("eE") != std::string::npos) {
        t.kind = 'F';
        return t;
    }
    size_t point = digits.find('.');
    int scale = point == std::string::npos ? 0 : static_cast<int>(digits.size() - point - 1);
    // A decimal literal's precision counts every digit written, leading
    // zeros too: 0.5 is DECIMAL(2,1), 0.01 DECIMAL(3,2), .01 DECIMAL(2,2).
    int precision = static_cast<int>(std::count_if(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    }));
    if (precision < scale) precision = scale;
    if (precision < 1) precision = 1;
    if (point == std::string::npos && !beyond64(digits, negative)) {
        size_t n = significantDigits(digits);
        bool small = n < 10 || (n == 10 && digits.substr(digits.size() - 10) <= (negative ? "2147483648" : "2147483647"));
        t.kind = small ? 'I' : 'B';
        return t;
    }
    t.kind = 'N';
    t.precision = precision > kMaxDecimalPrecision ? kMaxDecimalPrecision : precision;
    t.scale = scale > kMaxDecimalPrecision ? kMaxDecimalPrecision : scale;
    return t;
}

bool isInteger(const ExprType& t) { return t.kind == 'S' || t.kind == 'I' || t.kind == 'B'; }
bool isNumber(const ExprType& t) { return isInteger(t) || t.kind == 'N' || t.kind == 'F'; }
bool isSmallInteger(const ExprType& t) { return t.kind == 'S' || t.kind == 'I'; }
bool isDateTime(const ExprType& t) { return t.kind == 'Z' || t.kind == 'D' || t.kind == 'T'; }
// A DECFLOAT: compared exactly (ZURDEC, zur_cmp), but no operand of the
// exact arithmetic, which computes DECIMALs of at most 31 digits: an
// operator or numeric function applied to it is refused (-171).
bool isDecfloat(const ExprType& t) { return t.kind == 'E'; }

int cap(int v) { return v > kMaxDecimalPrecision ? kMaxDecimalPrecision : v < 0 ? 0 : v; }

ExprType decimalType(int p, int s) {
    ExprType t;
    t.kind = 'N';
    t.scale = cap(s);
    t.precision = cap(p) < t.scale ? t.scale : cap(p);
    if (t.precision < 1) t.precision = 1;
    return t;
}

// DOUBLE (a double of eight bytes).
ExprType doubleType() {
    ExprType t;
    t.kind = 'F';
    t.precision = 8;
    return t;
}

// The type of a op b for op + - * /, kind 0 when not known.
ExprType resultType(const ExprType& a, const ExprType& b, char op) {
    ExprType r;
    if (!isNumber(a) || !isNumber(b)) return r;
    if (a.kind == 'F' || b.kind == 'F') { r.kind = 'F'; return r; }
    if (isInteger(a) && isInteger(b)) {
        r.kind = isSmallInteger(a) && isSmallInteger(b) ? 'I' : 'B';
        return r;
    }
    int p1 = 0, s1 = 0, p2 = 0, s2 = 0;
    a.asDecimal(p1, s1);
    b.asDecimal(p2, s2);
    switch (op) {
        case '+': case '-': {
            int s = s1 > s2 ? s1 : s2;
            int ip = p1 - s1 > p2 - s2 ? p1 - s1 : p2 - s2;
            return decimalType(ip + s + 1, s);
        }
        case '*': return decimalType(p1 + p2, s1 + s2);
        default: return decimalType(kMaxDecimalPrecision, kMaxDecimalPrecision - p1 + s1 - s2);
    }
}

ExprType commonType(const std::vector<ExprType>& types);
int characterLength(const std::string& function, const std::vector<ExprType>& args,
                    const std::vector<std::string>& texts);
int decfloatDigits(const std::vector<ExprType>& types, const std::vector<std::string>& texts);
// Functions of numbers (names as tokens, in upper case; the translation
// gives most of them the engine's names).
const std::unordered_set<std::string> kNumericFunctions = {
    "SUM", "AVG", "ABS", "ROUND", "FLOOR", "CEIL", "CEILING", "SIGN", "SQRT", "EXP", "LN", "LOG", "LOG10",
    "POWER", "TRUNCATE", "TRUNC", "ZUR_MOD", "ZUR_DIGITS", "ZUR_INT", "ZUR_SMALLINT", "ZUR_BIGINT",
    "ZUR_DOUBLE", "ZUR_DEC", "ZUR_ABS", "ZUR_SIGN", "ZUR_ROUND", "ZUR_TRUNC", "ZUR_FLOOR", "ZUR_CEIL",
    "ZUR_POWER", "ZUR_REAL", "ZUR_EXP", "ZUR_LN", "ZUR_LOG10", "ZUR_SQRT", "ZUR_SIN", "ZUR_COS", "ZUR_TAN",
    "ZUR_ASIN", "ZUR_ACOS", "ZUR_ATAN", "ZUR_ATAN2", "ZUR_SINH", "ZUR_COSH", "ZUR_TANH", "ZUR_COT",
    "ZUR_DEGREES", "ZUR_RADIANS"};

// The type of the result of a call of function (as the tokenizer spells
// it: the translation's names, in upper case) with arguments of the types
// args (their texts: texts), a window function's too; kind 0 when it is
// not one of these.  The engine computes the functions of numbers, SUM,
// AVG, COALESCE and the scalar MAX and MIN itself and types them there
// (numericFunction), the date/time functions in dateTimeResult.
ExprType resultOfCall(const std::string& function, const std::vector<ExprType>& args,
                      const std::vector<std::string>& texts) {
    // Character results (of a graphic string a graphic one: left untyped).
    static const std::unordered_set<std::string> character = {
        "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "ZUR_UPPER", "ZUR_LOWER", "ZUR_STRIP", "ZUR_LTRIM", "ZUR_RTRIM",
        "ZUR_CHAR", "ZUR_VARCHAR", "ZUR_LEFT", "ZUR_RIGHT", "ZUR_SPACE", "ZUR_REPEAT", "ZUR_SUBSTR", "SUBSTR",
        "REPLACE", "ZUR_REPLACE", "ZUR_HEX", "ZUR_CONCAT", "ZUR_REG"};
    static const std::map<std::string, char> fixed = {
        {"LENGTH", 'I'}, {"ZUR_GLENGTH", 'I'}, {"ZUR_POSSTR", 'I'}, {"ZUR_LOCATE", 'I'}, {"ZUR_DAYS", 'I'},
        {"ZUR_YEAR", 'I'},
        {"ZUR_MONTH", 'I'}, {"ZUR_DAY", 'I'}, {"ZUR_HOUR", 'I'}, {"ZUR_MINUTE", 'I'}, {"ZUR_SECOND", 'I'},
        {"ZUR_MICROSECOND", 'I'}, {"COUNT", 'I'}, {"ZUR_INT", 'I'}, {"ZUR_SMALLINT", 'S'}, {"ZUR_BIGINT", 'B'},
        // The numbering and distribution functions of a window.
        {"ROW_NUMBER", 'B'}, {"RANK", 'B'}, {"DENSE_RANK", 'B'}, {"PERCENT_RANK", 'F'}, {"CUME_DIST", 'F'},
        {"ZUR_RAND", 'F'}};
    // Functions whose result has the type of their first argument: the
    // column functions MAX and MIN of one argument, and the window
    // functions that give one of the window's values.
    static const std::unordered_set<std::string> firstArgument = {"MAX", "MIN", "LAG", "LEAD", "FIRST_VALUE",
                                                                   "LAST_VALUE", "NTH_VALUE"};
    // Of them, those that keep the bytes of binary data (of their first
    // argument, of any for CONCAT): binary data in, binary data out, so
    // that it is compared by its bytes as the column is.
    static const std::unordered_set<std::string> bytesKept = {"ZUR_LEFT",   "ZUR_RIGHT", "ZUR_REPEAT", "ZUR_SUBSTR",
                                                              "SUBSTR",     "ZUR_CONCAT", "ZUR_CHAR",  "ZUR_VARCHAR"};
    ExprType r;
    const ExprType first = args.empty() ? ExprType{} : args[0];
    if (character.count(function)) {
        if (first.kind != 'G') {
            r.kind = 'V';
            r.length = characterLength(function, args, texts);
            if (bytesKept.count(function))
                r.binary = function == "ZUR_CONCAT"
                               ? std::any_of(args.begin(), args.end(), [](const ExprType& a) { return a.binary; })
                               : first.binary;
        }
        return r;
    }
    // zur_graphic, the mark of a CAST to a graphic type: a graphic string,
    // the CAST's own type where it has one (VARGRAPHIC(5)).
    if (function == "ZUR_GRAPHIC") {
        if (first.kind == 'G') return first;
        r.kind = 'G';
        return r;
    }
    auto k = fixed.find(function);
    if (k != fixed.end()) {
        r.kind = k->second;
        return r;
    }
    if (firstArgument.count(function) && (args.size() == 1 || (function != "MAX" && function != "MIN"))) return first;
    // DECIMAL(x, p[, s]): DECIMAL(p, s).
    if (function == "ZUR_DEC" && texts.size() >= 2 && texts.size() <= 3) {
        auto number = [](const std::string& t) {
            return !t.empty() && t.size() <= 2 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (number(texts[1]) && (texts.size() == 2 || number(texts[2])))
            return decimalType(std::atoi(texts[1].c_str()), texts.size() == 3 ? std::atoi(texts[2].c_str()) : 0);
    }
    return r;
}

// x read as a DECFLOAT(34) (zur_asdecfloat: a text as this kind of database
// casts it, a double by its shortest digits), and that value as an operand.
std::string decfloat34(const std::string& x) {
    return "zur_asdecfloat(" + x + ", " + std::to_string(kDecfloatLongDigits) + ")";
}

Expr decfloat34Operand(const std::string& x) {
    Expr r;
    r.text = decfloat34(x);
    r.type.kind = 'E';
    r.type.precision = kDecfloatLongDigits;
    return r;
}

// text without the numeric order that decfloatOrder gives it: "(x COLLATE
// ZURDEC)" as x, where the parentheses are those of that one operand.
std::string withoutNumericOrder(const std::string& text) {
    static const std::string kTail = " COLLATE ZURDEC)";
    if (text.size() < kTail.size() + 2 || text[0] != '(' ||
        text.compare(text.size() - kTail.size(), kTail.size(), kTail) != 0)
        return text;
    // The "(" at 0 must close at the end: no other ")" brings its depth to
    // 0 before (a quoted literal's parentheses not counted).
    int depth = 0;
    bool quoted = false;
    for (size_t k = 0; k + 1 < text.size(); ++k) {
        const char c = text[k];
        if (c == '\'') quoted = !quoted;
        else if (!quoted && c == '(') ++depth;
        else if (!quoted && c == ')' && --depth == 0) return text;
    }
    return text.substr(1, text.size() - kTail.size() - 1);
}

// A number (an integer, a decimal, a double) met with a DECFLOAT where
// values are compared by their keys (IN of a subquery, a simple CASE): the
// DECFLOAT(34) text of its value (exact for every integer and decimal, a
// double's shortest digits), compared with the DECFLOAT by ZURDEC, which
// SQLite would otherwise read as the nearest double (a DECFLOAT
// 2.0000000000000000000000000001 IN (SELECT an INTEGER 2)).
Expr numberAsDecfloat(const Expr& e) { return isNumber(e.type) ? decfloat34Operand(e.text) : e; }

// e compared with DECFLOAT values by their numeric order: ZURDEC, the
// DECFLOAT columns' collation, which an expression (COALESCE of DECFLOATs,
// a scalar subquery, a converted number) does not carry.
std::string decfloatOrder(const std::string& text) { return "(" + text + " COLLATE ZURDEC)"; }

// An operand of a list whose operands share one type (the items of a
// function's arguments, of select lists joined by UNION, of the results of
// a CASE): the token where it starts, its type, and whether the item is
// that one operand alone.
struct Item {
    size_t start = 0;
    ExprType type;
    bool one = false;
    bool call = false;  // that operand is a function's result
    bool star = false;  // a select list's * or Q.* left as written: the columns it stands for are not known
    // Of a select item, its operand's type before the conversion that a
    // pass before chose for it (a reference first read untyped, and so as
    // a date/time among date/time values, may then turn out a number).
    ExprType own;
};

// Whether an operand's text is a value read as its bytes, CAST(x AS BLOB)
// as a whole.
bool bytesText(const std::string& text) {
    static const std::string open = "CAST(", close = " AS BLOB)";
    if (text.size() < open.size() + close.size() || text.compare(0, open.size(), open) != 0 ||
        text.compare(text.size() - close.size(), close.size(), close) != 0)
        return false;
    // The CAST's parenthesis closes at the end (outside quotes).
    int depth = 0;
    char quote = 0;
    for (size_t k = open.size() - 1; k < text.size(); ++k) {
        const char ch = text[k];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')' && --depth == 0) {
            return k + 1 == text.size();
        }
    }
    return false;
}

// Whether an operand's text is a select list's * or Q.*.
bool starText(const std::string& text) {
    return text == "*" || (text.size() > 2 && text.compare(text.size() - 2, 2, ".*") == 0);
}

// The columns of select lists joined by a set operation that line up in
// all of them: those before the first * or Q.* whose columns are not known
// (the translation writes out the others), after which a column's place in
// one list says nothing of its place in another.
size_t alignedColumns(const std::vector<std::vector<Item>>& cores) {
    size_t n = SIZE_MAX;
    for (const auto& core : cores)
        for (size_t k = 0; k < core.size() && k < n; ++k)
            if (core[k].star) n = k;
    return n;
}

bool bareText(const Expr& e);
std::string padded(const Expr& e, bool graphic);
bool isCharacter(const ExprType& t);
Expr refused(int sqlcode, const std::string& token1 = "", const std::string& token2 = "");

bool sameType(const ExprType& a, const ExprType& b) {
    return a.kind == b.kind && a.precision == b.precision && a.scale == b.scale && a.length == b.length &&
           a.columnTypeName == b.columnTypeName;
}

// What one pass over the text learns for the next: where an operand starts
// (its first token) -> the date/time kind that its value is read as
// (zur_dtform), from the other operands of its list; and the type of each
// select item (where its expression starts -> its type, kind 0 when it is
// not one operand of a known type), which a reference to a derived table's
// or common table expression's column has in the next pass (QueryScopes
// says which item gives the column), so that the arithmetic on such a
// column is typed as on the table's own (a DECFLOAT refused).
struct Conversions {
    // The conversion of the operand that starts at a token: a date/time
    // kind ('Z', 'D', 'T'), 'K' a number's exact key, 'X' a text's exact
    // key as a number, 'P' a character value compared blank-padded.
    std::map<size_t, char> at;
    std::map<size_t, ExprType> items;    // of the pass before
    std::map<size_t, ExprType> pending;  // of the current pass
    // A refusal found in any pass (a later pass reads the operands that it
    // converts as their new type: a graphic string read as a date is no
    // longer one).
    int refusal = 0;
    // The operands that the current pass types as refused (Rewriter::refuse),
    // innermost first, in the order of the text; the last pass's stand.
    std::vector<TypeRefusal> typed;
    // The numbers of the markers that meet a character value (see
    // markerMeets).
    std::set<int> characterMarkers;
    // The markers typed by their host variables (MarkerType), by number.
    std::map<int, MarkerType> typedMarkers;
    // The numbers of the markers compared with a value (Rewriter::compared).
    std::set<int> comparedMarkers;
    size_t size() const { return at.size(); }
    // The select items' types of the pass just made; true when they changed.
    bool learnItems() {
        const bool changed = pending.size() != items.size() ||
                             !std::equal(pending.begin(), pending.end(), items.begin(), [](const auto& a, const auto& b) {
                                 return a.first == b.first && sameType(a.second, b.second);
                             });
        items = std::move(pending);
        pending.clear();
        return changed;
    }
};

// A marker typed by the host variable given for it (MarkerType): a graphic
// one is a graphic string of unknown length; a number or date/time one (a
// marker compared with a value, the only ones so typed) is a value of its
// type, as a column of that type is: a DECIMAL the decimal at its scale
// (zur_dec, compared exactly), a DATE, TIME or TIMESTAMP read in any form
// that this kind of database accepts for one and compared in its stored
// form (zur_dtform: -180 for a text of no such value, -181 for one whose
// parts are out of range).
Expr typedMarker(Expr e, const MarkerType& m) {
    if (m.kind == 'N') {
        e.text = "zur_dec(" + e.text + ", " + std::to_string(m.precision) + ", " + std::to_string(m.scale) + ")";
        e.exact = true;
        e.type = decimalType(m.precision, m.scale);
        return e;
    }
    e.type.kind = m.kind;
    e.type.precision = m.precision;
    if (m.kind == 'D' || m.kind == 'T' || m.kind == 'Z') e.text = "zur_dtform(" + e.text + ", '" + m.kind + "')";
    return e;
}

bool numericCallOf(const std::string& word, const std::vector<ExprType>& types, const std::vector<std::string>& texts,
                   Expr& e);

class Rewriter : private ExprEmitter {
public:
    Rewriter(const std::vector<Token>& t, ColumnTypeLookup lookup, void* ctx, const QueryScopes& scopes,
             Conversions& convert, const std::vector<Expr>* emitted)
        : ExprEmitter(convert.typed), t_(t), lookup_(lookup), ctx_(ctx), scopes_(scopes), convert_(convert),
          emitted_(emitted) {}
    // The pieces up to an unmatched ")" (or, with casePart, up to the WHEN,
    // THEN, ELSE or END of a CASE).
    std::string sequence(size_t& i, bool casePart = false);
    // The types of the first top-level select list's items (of an INSERT
    // ... VALUES, the items of its rows, one row after another); false when
    // its items cannot be counted (a * among them).
    bool selectTypes(std::vector<std::string>& out) const;
    // Whether each top-level select item (of an INSERT ... VALUES, each
    // item of its rows) is a character string that is no lone character
    // literal, in any branch of a set operation (none when the select list
    // is not typed).
    void selectCharacters(std::vector<bool>& out) const;
    // Whether each top-level select item (or each value of the rows of
    // INSERT ... VALUES) is a graphic string (none when not typed).
    void selectGraphics(std::vector<bool>& out) const;
    // The SQLCODE with which the statement is refused before it runs, 0
    // when it is not: -415 for a column of a set operation's select lists,
    // or of the rows of a VALUES query, whose types are not compatible.
    int refusal() const;

private:
    const std::vector<Token>& t_;
    ColumnTypeLookup lookup_;
    void* ctx_;
    const QueryScopes& scopes_;
    std::map<size_t, ExprType> columns_;       // the references typed, by their first token
    int level_ = 0;                            // nesting of sequence
    ExprType seqType_;                         // of the sequence just read, when it was one operand
    ExprType seqNamed_;                        // its derived name's number type (Expr::named)
    // The level of the sequence that reads the arguments of a MAX, MIN or
    // COUNT call, which compare them (0: none).
    int comparedArguments_ = 0;
    bool seqOne_ = false;                      // the sequence just read was one operand
    bool seqCall_ = false;                     // ... and a function's result
    ExprType seqFirst_;                        // of its first operand, when nothing came before it
    std::vector<ExprType> seqItems_;           // of its items between commas (kind 0: not one operand)
    std::vector<std::string> seqItemTexts_;    // the text of each of those items
    std::vector<Item> seqItemList_;            // the same items with where they start
    std::vector<std::vector<Item>> seqCores_;  // its select lists (one per SELECT at its level)
    std::vector<std::vector<Item>> seqRows_;   // its rows of VALUES (each row's values)
    // The row of values (x, y, ...) before an IN of a subquery: each
    // value's type and text (empty when the operand is no such row).
    std::vector<std::pair<ExprType, std::string>> rowOperand_;
    Conversions& convert_;
    // The nodes that the statement tree emitted (TreeEmit.h), each standing
    // in the text as its placeholder ZUR_NODE_n: an operand of that text
    // and type.
    const std::vector<Expr>* emitted_;
    // The top-level select list: 0 before its SELECT, 1 in it, 2 after.
    int select_ = 0;
    bool selectStar_ = false;
    // The rows of INSERT ... VALUES and of a VALUES statement: read at the
    // top level, each row's item types in valuesItems_, one row after
    // another (valuesRowCount_ of them).
    bool valuesRows_ = false;
    bool valuesStatement_ = false;
    int valuesRowCount_ = 0;
    std::vector<ExprType> valuesItems_;
    std::vector<bool> valuesCharacters_;  // of each of valuesItems_: a character value
    int itemState_ = 0;  // 0 nothing of the item yet, 1 it began with an operand, 2 with something else
    ExprType itemType_;
    std::vector<ExprType> items_;
    // Of each column of the select lists: the item of some branch is a
    // character value that is no lone character literal.
    std::vector<bool> itemCharacters_;
    // The select lists of the branches of a top-level compound query (UNION,
    // EXCEPT, INTERSECT): each item's type and where its expression lies in
    // the text of the top-level sequence (npos when it cannot be wrapped).
    struct BranchItem {
        ExprType type;
        size_t start = std::string::npos, end = std::string::npos;
        bool aliased = false;  // the item names itself with AS
        size_t token = std::string::npos;  // the token its one operand starts at
    };
    std::vector<std::vector<BranchItem>> branches_;
    int selectLevel_ = 1;  // the nesting of the query whose select lists are followed
    bool compound_ = false;  // a UNION, EXCEPT or INTERSECT was read; its SELECT starts a branch
    bool itemAs_ = false;    // the item's AS was read: what follows is its name
    size_t itemStart_ = std::string::npos, itemEnd_ = std::string::npos;
    size_t itemToken_ = std::string::npos;  // the token of its first operand
    using Inserts = std::vector<std::pair<size_t, std::string>>;
    void commonBranchTypes(std::string& out, Inserts inserts = {});
    // The columns that every select list joined to the rows of a VALUES
    // clause gives as NULL: typed by the rows' values (valuesColumnTypes).
    void valuesColumnTypes(const std::vector<std::vector<Item>>& rows);
    Inserts byteItemNames(const std::string& out, size_t valuesAt);
    void endItem();
    // The type of the column reference whose first token is t_[at].
    ExprType columnType(size_t at, const std::string& qualifier, const std::string& column);
    // A call of a numeric function (args just read by group: seqItems_ and
    // seqItemTexts_) rewritten with the arguments' types; false when name
    // is not one.
    bool numericFunction(const std::string& name, Expr& e) const;

    const Token& at(size_t i) const { return t_[i]; }
    static std::string emit(const Token& t);
    bool operandStart(size_t i) const;
    Expr predicate(size_t& i);
    Expr sum(size_t& i);
    Expr term(size_t& i);
    Expr unary(size_t& i);
    Expr concat(size_t& i);
    // An operand (bytesResult of plainAtom's).
    Expr atom(size_t& i);
    Expr plainAtom(size_t& i);
    Expr caseExpression(size_t& i);  // at CASE
    std::string group(size_t& i);  // at "(": "(" sequence ")"
    void markerMeets(const Expr& marker, const Expr& other) const override;
    // The number (from 1, in the order of the text) of the marker at t_[i],
    // 0 when t_[i] is none.
    int markerNumber(size_t i) const;
    // Records that e, when it is a marker, is compared with a value.
    void compared(const Expr& e) const override {
        if (e.marker) convert_.comparedMarkers.insert(e.marker);
    }
    // The items of [NOT] IN (x, y, ...) at t_[i]; k set past the ")".
    // False for a subquery or what is no list of operands.
    bool inList(size_t i, size_t& k, std::vector<Expr>& items);
    bool subqueryIn(size_t& i, Expr& a);
    bool bytesRowIn(std::vector<std::pair<ExprType, std::string>>& row, std::string& sub) const;
    Expr converted(Expr e, size_t start) const;
    ExprType sharedDateTimeType(const std::vector<Item>& items, bool firstDecides = false);
    ExprType dateTimeResult(const std::string& function, bool window);
    void unionDateTimes(const std::vector<std::vector<Item>>& cores);
    void setOperationColumns(const std::vector<std::vector<Item>>& cores, size_t selects = SIZE_MAX);
};

// An operand compared with a TIMESTAMP, DATE or TIME (other): a character
// value (a literal, a marker, a character column or expression) is read as
// a value of that type in any accepted form and compared in its stored
// form (zur_dtform, -180 for a text of no such value); a DATE met with a
// TIMESTAMP is that date at midnight.  A number (a DECFLOAT too), or a TIME
// met with a DATE or TIMESTAMP, is no such operand: kind '!' (-401).  A constant's
// conversion is a constant, so an index on the column still serves.
}  // namespace

Expr ExprEmitter::dateTimeOperand(Expr e, const ExprType& other) const {
    if (!isDateTime(other) || e.text == "NULL" || e.text.empty() || e.type.kind == other.kind) return e;
    char kind = other.kind;
    if (isDateTime(e.type)) {
        if (e.type.kind == 'Z' && other.kind == 'D') return e;  // the date converts
        if (!(e.type.kind == 'D' && other.kind == 'Z')) kind = '!';
    } else if (isNumber(e.type) || isDecfloat(e.type) || e.type.kind == 'G') {
        // (A graphic string is not read as a date/time: it has no common
        // type with one, in a comparison as in a set operation.)
        kind = '!';
    }
    if (kind == '!') refusals_.push_back(TypeRefusal{-401, "", ""});
    e.text = std::string("zur_dtform(") + (e.decimalLiteral && e.text[0] != '\'' ? "'" + e.text + "'" : e.text) +
             ", '" + kind + "')";
    e.type = other;
    e.exact = false;
    e.decimalLiteral = false;
    e.column = false;
    return e;
}

namespace {

// Whether text is one literal of the quote (a character literal 'ab', or
// with an X before it a hexadecimal one), alone or in parentheses: no
// operator, function or second literal joins it ('a' || 'b' is no lone
// literal).
bool loneLiteral(const std::string& text, bool hex = false) {
    size_t from = 0, to = text.size();
    for (;;) {
        while (from < to && text[from] == ' ') ++from;
        while (to > from && text[to - 1] == ' ') --to;
        if (to - from < 2 || text[from] != '(' || text[to - 1] != ')') break;
        ++from, --to;
    }
    if (hex) {
        if (from >= to || (text[from] != 'X' && text[from] != 'x')) return false;
        ++from;
    }
    if (to - from < 2 || text[from] != '\'' || text[to - 1] != '\'') return false;
    for (size_t k = from + 1; k + 1 < to; ++k)
        if (text[k] == '\'') {
            if (text[k + 1] != '\'') return false;  // the literal ended before the text does
            ++k;
        }
    return true;
}

// A character value that a graphic value meets as the graphic string of
// its characters: a character column, expression or literal.
bool characterValue(const Expr& e) { return isCharacter(e.type); }

// A character column or expression, no lone literal: a marker that meets
// one takes its type (markerMeets).
bool characterColumnOrExpression(const Expr& e) {
    return isCharacter(e.type) && (e.column || e.call || !loneLiteral(e.text));
}

// A character operand met with a graphic string: the graphic string of its
// characters (zur_asgraphic, its UTF-16 form) compared blank-padded as
// graphic strings are (ZURGPAD), since character and graphic strings
// compare by their characters (SQLite would compare UTF-8 bytes with UTF-16
// bytes).  An operand of no known type (a marker, a host variable, NULL)
// stays as it is.  A character literal is such an operand: 'ab' met with a
// graphic value is the graphic string 'ab', as an INSERT or UPDATE stores
// it into a graphic column.
// A hexadecimal literal (an SQLite blob) is the text of its bytes, as an
// INSERT or UPDATE stores it into a graphic column, so that G = X'0061'
// finds the row that VALUES (X'0061') wrote (a blob never equals a text).
Expr graphicOperand(Expr e, const ExprType& other) {
    if (other.kind != 'G') return e;
    if (!e.column && !e.call && loneLiteral(e.text, true)) {
        e.text = "CAST(" + e.text + " AS TEXT)";
        return e;
    }
    if (!characterValue(e)) return e;
    e.text = "(zur_asgraphic(" + e.text + ") COLLATE ZURGPAD)";
    e.type = ExprType{};
    e.type.kind = 'G';
    e.exact = false;
    e.decimalLiteral = false;
    e.column = true;  // it carries its collation
    return e;
}

// An argument of a string function (or an operand of ||) that meets a
// graphic string: a character column, expression or literal the graphic
// string of its characters (zur_asgraphic), a graphic string as it is;
// each marked as graphic (zur_graphic), so that the function counts
// double-byte characters and refuses a value of an odd number of bytes (a
// host variable's, a hexadecimal literal's).  False where it has no
// graphic reading: a number, a date/time.
bool graphicArgument(std::string& text, const ExprType& type) {
    if (isNumber(type) || isDecfloat(type) || isDateTime(type)) return false;
    if (isCharacter(type)) text = "zur_asgraphic(" + text + ")";
    text = "zur_graphic(" + text + ")";
    return true;
}

// A number met with a graphic string: they do not compare (-401), since the
// engine keeps graphic strings as their UTF-16 bytes, which SQLite would
// read as a text of no number.
bool numberWithGraphic(const ExprType& a, const ExprType& b) {
    return (a.kind == 'G' && (isNumber(b) || isDecfloat(b))) || (b.kind == 'G' && (isNumber(a) || isDecfloat(a)));
}

// The items of [NOT] IN (x, y, ...) at t_[i], each read as an operand; k
// set past the ")".  False (nothing read) for a subquery or what is no list
// of operands.
bool Rewriter::inList(size_t i, size_t& k, std::vector<Expr>& items) {
    const size_t open = i + (at(i).is("NOT") ? 2 : 1);
    if (!at(open).punct("(") || at(open + 1).is("SELECT") || at(open + 1).is("WITH") || at(open + 1).is("VALUES") ||
        at(open + 1).punct(")"))
        return false;
    k = open + 1;
    for (;;) {
        if (!operandStart(k)) return false;
        items.push_back(sum(k));
        if (at(k).punct(",")) { ++k; continue; }
        if (!at(k).punct(")")) return false;
        break;
    }
    ++k;
    return true;
}


// The operand e that starts at token start, read as a date/time value when
// its list holds one (convert_).
Expr Rewriter::converted(Expr e, size_t start) const {
    auto c = convert_.at.find(start);
    if (c == convert_.at.end() || (isDateTime(e.type) && !(e.type.kind == 'D' && c->second == 'Z'))) return e;
    if (c->second == 'K') {  // a number compared by its exact key
        e.text = "zur_deckey(" + operand(e) + ")";
        e.exact = false;
        return e;
    }
    if (c->second == 'X') {  // a text compared with a number: its DECFLOAT(34)'s key
        e.text = "zur_deckey(" + decfloat34(e.text) + ")";
        e.exact = false;
        return e;
    }
    if (c->second == 'W') return graphicOperand(e, ExprType{'G'});  // a character value met with graphic ones
    if (c->second == 'Y') return numberAsDecfloat(e);  // a number met with DECFLOATs
    if (c->second == 'B') {  // a select list's value of a binary column joined to VALUES rows: its bytes
        if (bytesText(e.text)) return e;
        return bytesOperand(e);
    }
    if (c->second == 'P') {  // a character value that DISTINCT or UNION compares
        // (* and T.* stand for columns, which carry their collations.)
        const bool star = e.text == "*" || (e.text.size() > 2 && e.text.compare(e.text.size() - 2, 2, ".*") == 0);
        if (bareText(e) && !star) e.text = padded(e, e.type.kind == 'G');
        return e;
    }
    ExprType k;
    k.kind = c->second;
    return dateTimeOperand(e, k);
}

// The date/time type of a list of operands that share one type (the
// arguments of COALESCE, VALUE, NVL, NULLIF, MAX and MIN; the results of a
// CASE; a column of select lists joined by UNION, EXCEPT or INTERSECT): the
// type of the first TIMESTAMP, DATE or TIME among them (with firstDecides,
// of the first operand only).  Each other operand that is one character
// value (a text, a marker, a character column or expression) is then read
// as a value of that type (recorded in convert_ for the next pass), so that
// MAX(T, '2024-01-01') compares timestamps and COALESCE(T, '2024-01-01')
// has one stored form; a DATE among TIMESTAMPs (unless the first decides)
// makes it TIMESTAMP, and a DATE operand is then that date at midnight.
// Kind 0 when no operand is a date/time.
ExprType Rewriter::sharedDateTimeType(const std::vector<Item>& items, bool firstDecides) {
    ExprType k;
    for (const Item& it : items) {
        if (isDateTime(it.type)) { k = it.type; break; }
        if (firstDecides) break;
    }
    if (!k.kind) return k;
    if (k.kind == 'D' && !firstDecides)
        for (const Item& it : items)
            if (it.type.kind == 'Z') { k = it.type; break; }
    for (const Item& it : items)
        if (it.one && ((!isDateTime(it.type) && !isNumber(it.type)) || (it.type.kind == 'D' && k.kind == 'Z'))) {
            auto [at, added] = convert_.at.emplace(it.start, k.kind);
            if (!added && at->second == 'P') at->second = k.kind;  // the date/time compares alike
        }
    return k;
}

// The date/time type of the result of the function whose arguments were
// just read (seqItems_, seqItemList_), kind 0 when it is none: DATE, TIME,
// TIMESTAMP and their casts, the CURRENT registers, a labelled duration
// added to a date/time (zur_adddur: its first argument's type), MAX and MIN
// of one date/time, and the functions whose arguments share one type when
// one of them is a date/time (sharedDateTimeType).
ExprType Rewriter::dateTimeResult(const std::string& function, bool window) {
    // (The tokens of names are in upper case.)
    static const std::map<std::string, char> kinds = {
        {"ZUR_DATEFN", 'D'}, {"ZUR_CASTDATE", 'D'}, {"ZUR_DATE", 'D'}, {"ZUR_TIMEFN", 'T'}, {"ZUR_CASTTIME", 'T'},
        {"ZUR_TIME", 'T'}, {"ZUR_TSFN", 'Z'}, {"ZUR_CASTTS", 'Z'}, {"ZUR_TS", 'Z'}};
    ExprType r;
    std::string upper = function;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto k = kinds.find(upper);
    if (k != kinds.end()) {
        r.kind = k->second;
        return r;
    }
    if (upper == "ZUR_ADDDUR") {
        if (!seqItems_.empty() && isDateTime(seqItems_[0])) r = seqItems_[0];
        return r;
    }
    if (window) return r;
    if (upper == "MAX" || upper == "MIN" || upper == "COALESCE") return sharedDateTimeType(seqItemList_);
    if (upper == "NULLIF" || upper == "ZUR_NULLIF") return sharedDateTimeType(seqItemList_, true);
    return r;
}

// Select lists joined by UNION, EXCEPT or INTERSECT: each column whose
// values are a date/time in one of them has that type in all of them (a
// character value is read as one), so that equal values are one row.
void Rewriter::unionDateTimes(const std::vector<std::vector<Item>>& cores) {
    if (cores.size() < 2) return;
    for (size_t k = 0, n = alignedColumns(cores); k < n; ++k) {
        std::vector<Item> column;
        for (const auto& core : cores)
            if (k < core.size()) column.push_back(core[k]);
        if (column.empty()) return;
        sharedDateTimeType(column);
    }
}

// Select lists joined by UNION, EXCEPT or INTERSECT: a column whose values
// have no common type (compatibleColumns of the items' own types: a number
// that a pass before read as a date/time stays a number) is refused before
// the statement runs (-415, 42825), where SQLite would give the rows of
// both.  A column
// with a graphic string among character strings is graphic: its character
// values are read as graphic strings, so that a CHAR 'ab' and a GRAPHIC
// 'ab' are one row.  The first selects of cores are select lists, the
// others rows of VALUES joined to them: a column of binary data among
// character strings is binary data, and each select list's value of it is
// read as its bytes (the rows' values are made bytes with the rows:
// valuesCommonTypes), so that '1' and X'31' are one row whatever branch
// gives them.
void Rewriter::setOperationColumns(const std::vector<std::vector<Item>>& cores, size_t selects) {
    if (cores.size() < 2) return;
    for (size_t k = 0, n = alignedColumns(cores); k < n; ++k) {
        std::vector<const Item*> column;
        std::vector<bool> selected;
        for (size_t c = 0; c < cores.size(); ++c)
            if (k < cores[c].size()) {
                column.push_back(&cores[c][k]);
                selected.push_back(c < selects);
            }
        if (column.empty()) return;
        bool graphic = false, binary = false, bytes = true;
        for (const Item* a : column) {
            graphic = graphic || a->type.kind == 'G';
            binary = binary || a->type.binary;
            bytes = bytes && (a->type.binary || isCharacter(a->type) || !a->type.kind);
            for (const Item* b : column)
                if (!convert_.refusal && !compatibleColumns(a->own, b->own)) convert_.refusal = -415;
        }
        if (graphic)
            for (const Item* it : column)
                if (it->one && isCharacter(it->type)) convert_.at[it->start] = 'W';
        if (selects < cores.size() && binary && bytes)
            for (size_t c = 0; c < column.size(); ++c)
                if (selected[c] && column[c]->one) convert_.at[column[c]->start] = 'B';
    }
}

int Rewriter::refusal() const { return convert_.refusal; }

// The rows of a VALUES clause that makes a result (a VALUES statement, a
// common table expression's VALUES; each row's item types): each column's
// values have a common type, else -415 as in a set operation.
void valuesRowsCompatible(const std::vector<std::vector<ExprType>>& rows, int& refusal) {
    for (const auto& a : rows)
        for (const auto& b : rows)
            for (size_t c = 0; c < a.size() && c < b.size(); ++c)
                if (!refusal && !compatibleColumns(a[c], b[c])) refusal = -415;
}

// The rows of a VALUES clause (each row's item types and texts, and where
// the row stands in out), with the item types of the select lists that a
// set operation joins to them (others): a column whose values are numbers
// has their common type, each row's value made a value of it, as a set
// operation's column is (VALUES (1), (2.5) is 1.0 and 2.5).  A DECIMAL column is compared,
// ordered and grouped by ZURDEC, with a DECIMAL column's affinity (SQLite
// would order 10.25 before 9.5 as texts).  A column of DOUBLE and REAL
// values only, of integers only, or with a value of no known type (NULL, a
// marker) keeps its values.
void valuesCommonTypes(const std::vector<std::vector<ExprType>>& rows,
                       const std::vector<std::vector<std::string>>& texts,
                       const std::vector<std::pair<size_t, size_t>>& places,
                       const std::vector<std::vector<ExprType>>& others, const std::string& out,
                       std::vector<std::tuple<size_t, size_t, std::string>>& edits) {
    if (rows.size() + others.size() < 2 || rows.empty() || rows.size() != texts.size() ||
        rows.size() != places.size())
        return;
    const size_t columns = rows[0].size();
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].size() != columns || texts[r].size() != columns) return;
    for (const auto& other : others)
        if (other.size() != columns) return;
    std::vector<std::string> open(columns), close(columns);
    bool any = false;
    for (size_t c = 0; c < columns; ++c) {
        std::vector<ExprType> types;
        bool numbers = true;
        for (const auto& row : rows) {
            numbers = numbers && isNumber(row[c]);
            types.push_back(row[c]);
        }
        for (const auto& other : others) {
            numbers = numbers && isNumber(other[c]);
            types.push_back(other[c]);
        }
        // Binary data among character strings: each row's value its bytes
        // (a character string's UTF-8 text as a blob), so that DISTINCT,
        // GROUP BY and a set operation over the column find '1' and X'31'
        // one value, as = does.
        if (std::any_of(types.begin(), types.end(), [](const ExprType& t) { return t.binary; }) &&
            std::all_of(types.begin(), types.end(), [](const ExprType& t) { return t.binary || isCharacter(t) || !t.kind; })) {
            open[c] = "CAST(";
            close[c] = " AS BLOB)";
            any = true;
            continue;
        }
        if (!numbers) continue;
        const ExprType common = commonType(types);
        if (common.kind == 'N') {
            open[c] = "(CAST(zur_dec(";
            close[c] = ", " + std::to_string(common.precision) + ", " + std::to_string(common.scale) +
                       ") AS TEXT) COLLATE ZURDEC)";
            any = true;
        } else if (common.kind == 'F' &&
                   !std::all_of(types.begin(), types.end(), [](const ExprType& t) { return t.kind == 'F'; })) {
            open[c] = "zur_double(";
            close[c] = ")";
            any = true;
        }
    }
    if (!any) return;
    // Each row's items are found in its text in their order and wrapped;
    // a row whose text does not hold them so is left as it is.
    for (size_t r = rows.size(); r-- > 0;) {
        const auto [from, to] = places[r];
        if (from > to || to > out.size()) continue;
        std::string row = out.substr(from, to - from);
        std::string rebuilt;
        size_t at = 0;
        bool found = true;
        for (size_t c = 0; c < columns && found; ++c) {
            const size_t k = texts[r][c].empty() ? std::string::npos : row.find(texts[r][c], at);
            if (k == std::string::npos) {
                found = false;
                break;
            }
            rebuilt += row.substr(at, k - at) + open[c] + texts[r][c] + close[c];
            at = k + texts[r][c].size();
        }
        if (!found) continue;
        rebuilt += row.substr(at);
        edits.emplace_back(from, to, rebuilt);
    }
}

// The edits of out (each a replacement of [from, to) by a text, none
// overlapping another), applied from the last to the first.
void applyEdits(std::vector<std::tuple<size_t, size_t, std::string>>& edits, std::string& out) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const auto& x, const auto& y) { return std::get<0>(x) > std::get<0>(y); });
    for (const auto& [from, to, text] : edits)
        if (from <= to && to <= out.size()) out.replace(from, to - from, text);
}

// Whether a [NOT] IN (subquery) of an operand a and the subquery's values
// of the types of firsts compares bytes: binary data among them, every
// other a character string or of no type (a number or date/time met with
// binary data is refused by the typing, a graphic string reads a
// hexadecimal literal as the text of its bytes).
bool bytesIn(const Expr& a, const std::vector<Item>& firsts) {
    bool bytes = a.type.binary;
    auto other = [](const ExprType& t) { return t.binary || isCharacter(t) || !t.kind; };
    if (!other(a.type)) return false;
    for (const Item& it : firsts) {
        if (!other(it.type)) return false;
        bytes = bytes || it.type.binary;
    }
    return bytes;
}

// (x, y, ...) [NOT] IN (subquery) of as many columns (row: each value's
// type and text): each column of binary data among character strings (or
// values of no type) is compared by its bytes, a row's value and the
// subquery's read as their bytes (the subquery through a common table
// expression of its columns), as "=" compares them.  False (nothing
// rewritten) where no column is so or the columns are not known.
bool Rewriter::bytesRowIn(std::vector<std::pair<ExprType, std::string>>& row, std::string& sub) const {
    const size_t n = row.size();
    std::vector<bool> bytes(n, false);
    bool any = false;
    for (size_t c = 0; c < n; ++c) {
        std::vector<ExprType> column{row[c].first};
        for (const auto* lists : {&seqCores_, &seqRows_})
            for (const auto& items : *lists) {
                if (items.size() != n) return false;
                for (const Item& it : items)
                    if (it.star) return false;
                column.push_back(items[c].one ? items[c].type : ExprType{});
            }
        bool binary = false, other = true;
        for (const ExprType& t : column) {
            binary = binary || t.binary;
            other = other && (t.binary || isCharacter(t) || !t.kind);
        }
        bytes[c] = binary && other;
        any = any || bytes[c];
    }
    if (!any || seqCores_.size() + seqRows_.size() == 0) return false;
    std::string names, values;
    for (size_t c = 0; c < n; ++c) {
        const std::string name = "ZUR_NODE_B" + std::to_string(c + 1);
        names += (c ? ", " : "") + name;
        values += (c ? ", " : "") + (bytes[c] ? "CAST(" + name + " AS BLOB)" : name);
        if (bytes[c]) row[c].second = "CAST(" + row[c].second + " AS BLOB)";
    }
    sub = "(WITH ZUR_NODE_BYTES(" + names + ") AS " + sub + " SELECT " + values + " FROM ZUR_NODE_BYTES)";
    return true;
}

// a [NOT] IN (subquery): a TIMESTAMP, DATE or TIME a reads the subquery's
// character values as its type; a character a compared with a subquery of
// date/time values is read as their type.  False (nothing read) when no
// subquery follows.
bool Rewriter::subqueryIn(size_t& i, Expr& a) {
    const bool negated = at(i).is("NOT");
    size_t open = i + (negated ? 2 : 1);
    if (!at(open).punct("(") || !(at(open + 1).is("SELECT") || at(open + 1).is("WITH") || at(open + 1).is("VALUES")))
        return false;
    std::string sub = group(open);
    auto row = std::move(rowOperand_);
    rowOperand_.clear();
    if (row.size() > 1 && bytesRowIn(row, sub)) {
        std::string values;
        for (const auto& [type, text] : row) values += (values.empty() ? "" : ", ") + text;
        Expr r;
        r.text = "(" + values + ")" + (negated ? " NOT IN " : " IN ") + sub;
        a = r;
        i = open;
        return true;
    }
    std::vector<Item> firsts;
    for (const auto& core : seqCores_)
        if (!core.empty()) firsts.push_back(core[0]);
    for (const auto& row : seqRows_)  // (the subquery's rows of VALUES)
        if (!row.empty()) firsts.push_back(row[0]);
    if (isDateTime(a.type)) {
        // A DATE a with TIMESTAMP values is a timestamp at midnight; a
        // number, or a TIME met with a DATE or TIMESTAMP, is -401 as in "=".
        for (const Item& it : firsts) {
            if (a.type.kind == 'D' && it.type.kind == 'Z') a = dateTimeOperand(a, it.type);
            if (isNumber(it.type) || isDecfloat(it.type) || (isDateTime(it.type) && (a.type.kind == 'T') != (it.type.kind == 'T')))
                a = refuse(-401);
        }
        Item left;
        left.type = a.type;
        firsts.insert(firsts.begin(), left);
        sharedDateTimeType(firsts, true);
    } else if (bytesIn(a, firsts)) {
        // Binary data with binary data or character strings: every value
        // of the subquery read as its bytes through a common table
        // expression of its one column, a by its bytes, as "=" compares
        // them, never SQLite's order of a text before any blob.
        a = bytesOperand(a);
        sub = "(WITH ZUR_NODE_BYTES(ZUR_NODE_B) AS " + sub +
              " SELECT CAST(ZUR_NODE_B AS BLOB) FROM ZUR_NODE_BYTES)";
    } else {
        for (const Item& it : firsts)
            if (isDateTime(it.type)) { a = dateTimeOperand(a, it.type); break; }
        // Character and graphic strings: compared as graphic strings (a
        // character a, or the subquery's character values, read as one).
        for (const Item& it : firsts)
            if (numberWithGraphic(a.type, it.type)) { a = refuse(-401); break; }
        for (const Item& it : firsts)
            if (it.type.kind == 'G') { a = graphicOperand(a, it.type); break; }
        if (a.type.kind == 'G')
            for (const Item& it : firsts)
                if (it.one && isCharacter(it.type)) convert_.at[it.start] = 'W';
        // A decimal met with integers or doubles, or one of those with
        // decimals: a and every value by their exact keys (zur_deckey),
        // since SQLite would compare a decimal's text with an integer as a
        // double (9223372036854775807.00 is no BIGINT 9223372036854775807).
        bool keys = isNumber(a.type) && !firsts.empty();
        bool mixed = false;
        for (const Item& it : firsts) {
            keys = keys && it.one && isNumber(it.type);
            mixed = mixed || (it.type.kind == 'N') != (a.type.kind == 'N');
        }
        // A number with texts, or a text with numbers: the texts read as
        // numbers (a DECFLOAT(34), -420 for a text of no number), every
        // value by its exact key.
        const bool aNumber = isNumber(a.type) || isDecfloat(a.type);
        bool texts = !firsts.empty(), numbers = !firsts.empty();
        for (const Item& it : firsts) {
            texts = texts && it.one && isCharacter(it.type);
            numbers = numbers && it.one && (isNumber(it.type) || isDecfloat(it.type));
        }
        if ((aNumber && texts) || (isCharacter(a.type) && a.text != "NULL" && numbers)) {
            if (!aNumber) a.text = decfloat34(a.text);
            a.text = "zur_deckey(" + operand(a) + ")";
            a.exact = false;
            for (const Item& it : firsts) convert_.at[it.start] = aNumber ? 'X' : 'K';
        } else if (keys && mixed) {
            a.text = "zur_deckey(" + operand(a) + ")";
            a.exact = false;
            for (const Item& it : firsts) convert_.at[it.start] = 'K';
        } else if (aNumber && numbers) {
            // A DECFLOAT among numbers: every number (a or a value) read as
            // a DECFLOAT(34) (a double by its shortest digits), compared by
            // ZURDEC, as "=" compares them; SQLite would read the DECFLOAT
            // as the nearest double.
            bool decfloat = isDecfloat(a.type);
            for (const Item& it : firsts) decfloat = decfloat || isDecfloat(it.type);
            if (decfloat) {
                a = numberAsDecfloat(a);
                a.text = decfloatOrder(a.text);
                for (const Item& it : firsts)
                    if (isNumber(it.type)) convert_.at[it.start] = 'Y';
            }
        }
    }
    if (a.exact) a.text = "(" + a.text + " COLLATE ZURDEC)";
    Expr r;
    r.text = a.text + (negated ? " NOT IN " : " IN ") + sub;
    a = r;
    i = open;
    return true;
}

std::string Rewriter::emit(const Token& t) {
    switch (t.kind) {
        case Tok::Delim: return quoteIdent(t.text);
        case Tok::HostVar: return ":" + t.text;
        default: return t.text;
    }
}

bool Rewriter::operandStart(size_t i) const {
    const Token& t = at(i);
    switch (t.kind) {
        case Tok::Number: case Tok::String: case Tok::HexString: case Tok::Param: case Tok::Delim: case Tok::HostVar:
            return true;
        case Tok::Ident: return !kKeywords.count(t.text);
        case Tok::Punct: return t.text == "(" || t.text == "-" || t.text == "+" || t.text == "*";
        default: return false;
    }
}

// The text of an operand of an exact function: a decimal literal as text.
}  // namespace

std::string ExprEmitter::operand(const Expr& e) {
    if (e.decimalLiteral && e.text[0] != '\'') return "'" + e.text + "'";
    return e.text;
}

namespace {

void joinInto(std::string& out, const std::string& piece) {
    if (piece.empty()) return;
    if (!out.empty()) {
        char a = out.back(), b = piece[0];
        if (a != '(' && a != '.' && b != ')' && b != ',' && b != '.') out += ' ';
    }
    out += piece;
}

// The name SQLite gives a select item of the text item without AS: a
// column reference (a name, qualified or not) its column's name, any other
// expression its text.
std::string itemName(const std::string& item) {
    std::string last;
    size_t i = 0;
    for (;;) {
        if (i < item.size() && item[i] == '"') {
            last.clear();
            for (++i; i < item.size(); ++i) {
                if (item[i] == '"' && (i + 1 >= item.size() || item[i + 1] != '"')) break;
                if (item[i] == '"') ++i;
                last += item[i];
            }
            if (i >= item.size()) return item;
            ++i;
        } else {
            const size_t from = i;
            while (i < item.size() && (std::isalnum(static_cast<unsigned char>(item[i])) || item[i] == '_' ||
                                       item[i] == '$' || item[i] == '#' || item[i] == '@'))
                ++i;
            if (i == from || std::isdigit(static_cast<unsigned char>(item[from]))) return item;
            last = item.substr(from, i - from);
        }
        if (i == item.size()) return last;
        if (item[i] != '.') return item;
        ++i;
    }
}

void Rewriter::endItem() {
    const ExprType type = itemState_ == 1 ? itemType_ : ExprType{};
    const bool characters = itemState_ == 1 && isCharacter(type);
    if (branches_.size() <= 1) {
        items_.push_back(type);
        itemCharacters_.push_back(characters);
    } else if (characters && branches_.back().size() < itemCharacters_.size()) {
        itemCharacters_[branches_.back().size()] = true;
    }
    if (!branches_.empty()) branches_.back().push_back(BranchItem{type, itemState_ == 1 ? itemStart_ : std::string::npos,
                                                                  itemEnd_, itemAs_, itemToken_});
    itemState_ = 0;
    itemAs_ = false;
    itemStart_ = itemEnd_ = itemToken_ = std::string::npos;
}

// The branches of a top-level compound query give each result column one
// type, the common type of the branches' items (a decimal at one scale, or
// a double), so that 9.00 and 9 are one value to UNION, EXCEPT, INTERSECT
// and the compound's ORDER BY, as they are to a comparison.
// A set operation of select lists and VALUES rows whose first branch is a
// select list (valuesAt: where the first VALUES clause begins in out): an
// item of that select list that is read as its bytes there (a binary
// column: setOperationColumns) keeps the name it had, as a column of the
// result, so that a view, derived table or common table expression over it
// and ORDER BY read the column by it (commonBranchTypes does the same for
// select lists alone).
Rewriter::Inserts Rewriter::byteItemNames(const std::string& out, size_t valuesAt) {
    Inserts inserts;
    if (branches_.empty() || selectStar_) return inserts;
    for (const BranchItem& b : branches_[0]) {
        if (b.aliased || b.start == std::string::npos || b.end == std::string::npos || b.start >= b.end ||
            b.start > valuesAt)
            continue;
        const auto mark = convert_.at.find(b.token);
        if (mark == convert_.at.end() || mark->second != 'B') continue;
        const std::string text = out.substr(b.start, b.end - b.start);
        if (!bytesText(text)) continue;
        // (CAST( x AS BLOB): the item as it was written is x.)
        const std::string name = itemName(text.substr(5, text.size() - 5 - 9));
        if (!name.empty()) inserts.emplace_back(b.end, " AS " + quoteIdent(name));
    }
    return inserts;
}

void Rewriter::commonBranchTypes(std::string& out, Inserts inserts) {
    // (inserts: texts to place in out with the ones made here.)
    auto place = [&] {
        std::sort(inserts.begin(), inserts.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        for (const auto& [at, text] : inserts) out.insert(at, text);
    };
    if (branches_.size() < 2 || selectStar_) return place();
    const size_t columns = branches_[0].size();
    for (const auto& b : branches_)
        if (b.size() != columns) return place();
    for (size_t c = 0; c < columns; ++c) {
        std::vector<ExprType> types;
        bool alike = true, placed = true;
        for (const auto& b : branches_) {
            types.push_back(b[c].type);
            alike = alike && b[c].type.kind == branches_[0][c].type.kind && b[c].type.scale == branches_[0][c].type.scale;
            placed = placed && b[c].start != std::string::npos && b[c].end != std::string::npos && b[c].start < b[c].end;
        }
        // With a DECFLOAT among numbers every branch gives a DECFLOAT, as
        // COALESCE does, so that 2, 2.00 and a DECFLOAT 2.0 are one value.
        if (const int digits = alike || !placed ? 0 : decfloatDigits(types, {})) {
            for (const auto& b : branches_) {
                if (isDecfloat(b[c].type)) continue;
                inserts.emplace_back(b[c].end, ", " + std::to_string(digits) + ") COLLATE ZURDEC)");
                inserts.emplace_back(b[c].start, "(zur_asdecfloat(");
            }
            if (c < items_.size()) items_[c] = ExprType{'E', digits};
            continue;
        }
        const ExprType common = commonType(types);
        // REAL and DOUBLE values are a DOUBLE column (SQLite keeps both as
        // doubles: no value changes), so that a DOUBLE is not fetched as a
        // REAL because the first branch's is one.
        if (common.kind == 'F' &&
            std::all_of(types.begin(), types.end(), [](const ExprType& t) { return t.kind == 'F'; })) {
            if (c < items_.size()) items_[c] = common;
            continue;
        }
        // Binary data among character strings is a binary column: each
        // item is its bytes (a character string its UTF-8 text as a blob,
        // and so is a FOR BIT DATA value stored from one), so that the set
        // operation, DISTINCT, GROUP BY and ORDER BY over the column find
        // '1' and X'31' one value, as = does.
        if (placed && std::any_of(types.begin(), types.end(), [](const ExprType& t) { return t.binary; }) &&
            std::all_of(types.begin(), types.end(), [](const ExprType& t) { return t.binary || isCharacter(t) || !t.kind; })) {
            for (size_t k = 0; k < branches_.size(); ++k) {
                const BranchItem& b = branches_[k][c];
                // (An item read as its bytes already, joined to VALUES
                // rows: setOperationColumns.)
                if (bytesText(out.substr(b.start, b.end - b.start))) continue;
                // The first branch names the column: the cast keeps the
                // name the item had (a column its own, an expression its
                // text), so that a view, derived table or common table
                // expression over the set operation is read by it.
                const std::string name = k || b.aliased ? std::string() : itemName(out.substr(b.start, b.end - b.start));
                inserts.emplace_back(b.end, " AS BLOB)" + (name.empty() ? std::string() : " AS " + quoteIdent(name)));
                inserts.emplace_back(b.start, "CAST(");
            }
            if (c < items_.size()) {
                items_[c] = ExprType{};
                items_[c].kind = 'V';
                items_[c].binary = true;
            }
            continue;
        }
        // Character and graphic strings are a graphic column (its
        // character values read as graphic strings: setOperationColumns).
        if (std::any_of(types.begin(), types.end(), [](const ExprType& t) { return t.kind == 'G'; }) &&
            std::all_of(types.begin(), types.end(),
                        [](const ExprType& t) { return !t.kind || t.kind == 'G' || isCharacter(t); })) {
            if (c < items_.size() && items_[c].kind != 'G') {
                items_[c] = ExprType{};
                items_[c].kind = 'G';
            }
            continue;
        }
        // SMALLINT, INTEGER and BIGINT values are a column of the widest
        // (no value changes), so that an INTEGER is not fetched or
        // recorded as the SMALLINT of the first branch.
        if (isInteger(common) && std::all_of(types.begin(), types.end(), [](const ExprType& t) { return isInteger(t); })) {
            if (c < items_.size()) items_[c] = common;
            continue;
        }
        if (alike || !placed || (common.kind != 'N' && common.kind != 'F')) continue;
        for (const auto& b : branches_) {
            const std::string open = common.kind == 'N' ? "(zur_dec(" : "zur_double(";
            const std::string close = common.kind == 'N' ? ", " + std::to_string(common.precision) + ", " +
                                                               std::to_string(common.scale) + ") COLLATE ZURDEC)"
                                                         : ")";
            inserts.emplace_back(b[c].end, close);
            inserts.emplace_back(b[c].start, open);
        }
        if (c < items_.size()) items_[c] = common;
    }
    place();
}

void Rewriter::valuesColumnTypes(const std::vector<std::vector<Item>>& rows) {
    if (selectStar_ || branches_.empty()) return;
    for (size_t c = 0; c < items_.size(); ++c) {
        if (items_[c].kind) continue;
        // (Only where each select list gives NULL there: a value of no type
        // the typing knows may be of any type.)
        bool nulls = true;
        for (const auto& b : branches_)
            nulls = nulls && c < b.size() && !b[c].type.kind && b[c].token < t_.size() && t_[b[c].token].is("NULL") &&
                    !t_[b[c].token + 1].punct(".") && !t_[b[c].token + 1].punct("(");
        if (!nulls) continue;
        // A REAL or DOUBLE, or a graphic string, in every row: the column
        // is one, so that the value is assigned and shown as the REAL or
        // the graphic string it is, as in the rows of VALUES alone.
        char kind = 0;
        int precision = 0;
        bool alike = true;
        for (const auto& row : rows) {
            const bool one = c < row.size() && row[c].one;
            const char k = one ? row[c].type.kind : 0;
            const int p = one ? row[c].type.precision : 0;
            alike = alike && (k == 'F' || k == 'G') && (!kind || (k == kind && (k == 'G' || p == precision)));
            if (!kind) {
                kind = k;
                precision = p;
            }
        }
        if (!alike || !kind) continue;
        items_[c] = ExprType{};
        items_[c].kind = kind;
        if (kind == 'F') items_[c].precision = precision;
    }
}

void Rewriter::selectCharacters(std::vector<bool>& out) const {
    out.clear();
    if (select_ == 0 && valuesRows_) {
        out = valuesCharacters_;
        return;
    }
    if (selectStar_ || select_ == 0) return;
    for (size_t k = 0; k < items_.size(); ++k)
        out.push_back(k < itemCharacters_.size() && itemCharacters_[k]);
}

void Rewriter::selectGraphics(std::vector<bool>& out) const {
    out.clear();
    if (select_ == 0 && valuesRows_) {
        for (const ExprType& t : valuesItems_) out.push_back(t.kind == 'G');
        return;
    }
    if (selectStar_ || select_ == 0) return;
    for (const ExprType& t : items_) out.push_back(t.kind == 'G');
}

bool Rewriter::selectTypes(std::vector<std::string>& out) const {
    out.clear();
    if (select_ == 0 && valuesRows_) {
        // A VALUES statement of one row has its items' types; of several
        // rows a column whose values all have one type has that type (a
        // REAL shows as the REAL it is, as in one row), another one is left
        // untyped (its rows' common type is what SQLite gives their values).
        if (valuesStatement_ && valuesRowCount_ > 1) {
            const size_t columns = valuesItems_.size() / static_cast<size_t>(valuesRowCount_);
            if (columns * static_cast<size_t>(valuesRowCount_) != valuesItems_.size()) return false;
            for (size_t c = 0; c < columns; ++c) {
                const ExprType& first = valuesItems_[c];
                bool alike = true;
                std::vector<ExprType> types = {first};
                for (size_t r = 1; r < static_cast<size_t>(valuesRowCount_); ++r) {
                    alike = alike && sameType(first, valuesItems_[r * columns + c]);
                    types.push_back(valuesItems_[r * columns + c]);
                }
                // Numbers of several types: their common type, which each
                // value was made (valuesCommonTypes).
                const ExprType common = alike ? first : commonType(types);
                out.push_back(alike || common.kind == 'N' || common.kind == 'F' ? common.decl() : std::string());
            }
            return true;
        }
        if (valuesStatement_ && valuesRowCount_ != 1) return false;
        for (const ExprType& t : valuesItems_) out.push_back(t.decl());
        return true;
    }
    if (selectStar_ || select_ == 0) return false;
    for (const ExprType& t : items_) out.push_back(t.decl());
    return true;
}

// A reference reads the column it resolves to (a base table's declared
// type, a derived table's select item's type as the pass before learned
// it); the columns of the branches of a derived table's compound query
// their common type; one that two FROM items have (a USING or NATURAL
// join's) the type they agree on.  Kind 0 when any of them is not known.
ExprType Rewriter::columnType(size_t at, const std::string& qualifier, const std::string& column) {
    if (!lookup_) return {};
    auto it = columns_.find(at);
    if (it != columns_.end()) return it->second;
    std::vector<ExprType> types;
    for (const ColumnLeaf& leaf : scopes_.resolve(at, qualifier, column)) {
        ExprType t;
        if (leaf.isItem) {
            auto item = convert_.items.find(leaf.item);
            if (item != convert_.items.end()) t = item->second;
        } else if (lookup_(ctx_, leaf.table, leaf.column, t) != 1) {
            t = ExprType{};
        }
        types.push_back(t);
    }
    ExprType t;
    if (!types.empty() && types.front().kind &&
        std::all_of(types.begin(), types.end(), [&](const ExprType& k) { return sameType(k, types.front()); }))
        t = types.front();
    else if (!types.empty() && std::all_of(types.begin(), types.end(), [](const ExprType& k) { return k.binary; }))
        t = types.front();  // binary data: compared by its bytes
    else if (std::any_of(types.begin(), types.end(), [](const ExprType& k) { return k.binary; }) &&
             std::all_of(types.begin(), types.end(), [](const ExprType& k) { return k.binary || isCharacter(k); })) {
        // Binary data among character strings (the branches of a set
        // operation): binary data, its character values made bytes.
        t = ExprType{};
        t.kind = 'V';
        t.binary = true;
    }
    else if (!types.empty() && std::all_of(types.begin(), types.end(),
                                           [](const ExprType& k) { return isCharacter(k) && k.length >= 0; })) {
        // Character columns of other lengths: a CHAR or VARCHAR as long as
        // the longest.
        t.kind = 'C';
        t.length = 0;
        for (const ExprType& k : types) {
            if (k.kind == 'V') t.kind = 'V';
            t.length = std::max(t.length, k.length);
        }
    } else if (const int digits = decfloatDigits(types, {})) {
        // A DECFLOAT among numbers: the DECFLOAT that they share.
        t.kind = 'E';
        t.precision = digits;
    } else if (!types.empty() && std::all_of(types.begin(), types.end(), [](const ExprType& k) {
                   return isCharacter(k) || k.kind == 'G';
               }) && std::any_of(types.begin(), types.end(), [](const ExprType& k) { return k.kind == 'G'; })) {
        // Character and graphic strings: graphic strings.
        t.kind = 'G';
    } else if (!types.empty())
        t = commonType(types);
    columns_.emplace(at, t);
    return t;
}

// An INTEGER result of SMALLINT and INTEGER operands: refused beyond 32 bits.
}  // namespace

Expr ExprEmitter::typedIntegerResult(Expr r) {
    if (r.type.kind == 'I') r.text = "zur_i32(" + r.text + ")";
    return r;
}

namespace {

// The kind letter of an integer type as the last argument of a function
// that checks its result against it ("" for other types).
std::string kindArgument(const ExprType& t) { return isInteger(t) ? std::string(", '") + t.kind + "'" : ""; }

// Whether arguments that share one type (COALESCE, NULLIF, the scalar MAX
// and MIN) are binary data among character strings (a NULL aside): their
// common type is binary data.
bool bytesAmongCharacters(const std::vector<ExprType>& types, const std::vector<std::string>& texts) {
    bool bytes = false, bytesOrCharacters = true;
    for (size_t k = 0; k < types.size() && k < texts.size(); ++k) {
        if (texts[k] == "NULL") continue;
        bytes = bytes || types[k].binary;
        bytesOrCharacters = bytesOrCharacters && (types[k].binary || isCharacter(types[k]));
    }
    return bytes && bytesOrCharacters;
}

// Each argument as its bytes, CAST(x AS BLOB) (a NULL as it is).
std::vector<std::string> asBytes(const std::vector<std::string>& texts) {
    std::vector<std::string> args;
    for (const std::string& t : texts) args.push_back(t == "NULL" || bytesText(t) ? t : "CAST(" + t + " AS BLOB)");
    return args;
}

std::string joinArguments(const std::vector<std::string>& texts) {
    std::string s;
    for (size_t k = 0; k < texts.size(); ++k) s += (k ? ", " : "") + texts[k];
    return s;
}

// The common type of values of the types (MAX, MIN, COALESCE): the widest
// integer, a double when one is a double (a REAL when all are), else a decimal with the largest
// integer digits and scale; kind 0 when a type is not a known number.
// The text of an operand that becomes a character string (CHAR, VARCHAR,
// CAST to a string type, ||, CONCAT): a DOUBLE or REAL value in its
// floating-point character form (zur_ftext: 2.5E0, not SQLite's 2.5);
// another value as it is (an integer's digits, a decimal's text).
std::string characterForm(const std::string& text, const ExprType& t) {
    if (t.kind != 'F') return text;
    return "zur_ftext(" + text + (t.precision == 4 ? ", 'R')" : ", 'F')");
}

// The length of CHAR(x) of a number or a date/time of type t, a CHAR(n)
// whose n is the longest character form of the type, the form padded with
// blanks to it: SMALLINT 6, INTEGER 11, BIGINT 20 (sign and digits),
// DECIMAL(p,s) p + 2 (sign, digits and point; p + 3 where s = p, whose
// form keeps the 0 before the point), DOUBLE and REAL 24, DECFLOAT(16) 23
// and DECFLOAT(34) 42 (sign, digits, point and the exponent's E, sign and
// digits: -9.999999999999999E-383), DATE 10, TIME 8, TIMESTAMP 26 (their
// stored forms); 0 for another type.
int charLength(const ExprType& t) {
    switch (t.kind) {
        case 'S': return 6;
        case 'I': return 11;
        case 'B': return 20;
        case 'N': return t.precision + (t.scale > 0 && t.scale == t.precision ? 3 : 2);
        case 'F': return 24;
        case 'E': return t.precision == kDecfloatShortDigits ? 23 : 42;
        case 'D': return 10;
        case 'T': return 8;
        case 'Z': return 26;
        default: return 0;
    }
}

// The longest CHAR(n): CHAR(x) of a longer string is refused.
constexpr int kMaxCharLength = 254;

bool isCharacter(const ExprType& t) { return t.kind == 'C' || t.kind == 'V'; }

ExprType characterType(int length, char kind = 'V') {
    ExprType t;
    t.kind = kind;
    t.length = length;
    return t;
}

// The length attribute of a value of type t made a string (||, CONCAT,
// VARCHAR): a character string's own, a number's or date/time's the length
// of its CHAR form; -1 when not known.
int lengthAttribute(const ExprType& t) {
    if (isCharacter(t)) return t.length;
    const int n = charLength(t);
    return n ? n : -1;
}

// A derived length attribute, -1 (not known) beyond the longest one an int
// holds (of large objects joined or repeated).
int boundedLength(int64_t length) { return length >= 0 && length <= INT32_MAX ? static_cast<int>(length) : -1; }

// A small non-negative integer literal's value (SUBSTR's start and length,
// REPEAT's count, SPACE's length), -1 for another text.
int smallConstant(const std::string& text) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::atoi(text.c_str());
}

// The length attribute of the character result of function (as
// resultOfCall names it) of arguments of the types args (texts): what the
// dialect derives from the arguments' length attributes, -1 where it
// cannot be known before the statement runs.
//   UPPER, LOWER, STRIP, TRIM, LTRIM, RTRIM, LEFT, RIGHT: the first
//     argument's; VARCHAR(x) x's (VARCHAR(x, n) n);
//   SUBSTR(s, start[, length]): a constant length; else, with a constant
//     start, L - start + 1; else L;
//   REPLACE(s, from, to): L1 where to is not longer than from, else the
//     longest result, L1 + (L1 / L2) * (L3 - L2), a from that is no
//     literal taken as one byte long;
//   REPEAT(s, n) with a constant n: L * n; SPACE(n) with a constant n: n;
//   HEX(s): 2 * L; CONCAT(a, b): La + Lb;
//   the special registers USER, CURRENT SCHEMA and PACKAGESET 128, CURRENT
//     SERVER 18.
int characterLength(const std::string& function, const std::vector<ExprType>& args,
                    const std::vector<std::string>& texts) {
    static const std::unordered_set<std::string> firstLength = {
        "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM", "ZUR_UPPER", "ZUR_LOWER", "ZUR_STRIP", "ZUR_LTRIM", "ZUR_RTRIM",
        "ZUR_LEFT", "ZUR_RIGHT"};
    const size_t n = args.size() == texts.size() ? args.size() : 0;
    const int first = n ? lengthAttribute(args[0]) : -1;
    if (firstLength.count(function)) return n ? first : -1;
    if (function == "ZUR_VARCHAR") return n == 1 ? first : n == 2 ? smallConstant(texts[1]) : -1;
    if (function == "ZUR_SUBSTR" || function == "SUBSTR") {
        if (n == 3 && smallConstant(texts[2]) >= 0) return smallConstant(texts[2]);
        const int start = n == 2 || n == 3 ? smallConstant(texts[1]) : -1;
        if (first >= 0 && start >= 1) return first - start + 1 > 0 ? first - start + 1 : 0;
        return n == 2 || n == 3 ? first : -1;
    }
    if ((function == "ZUR_REPLACE" || function == "REPLACE") && n == 3) {
        // A search string that is no literal may be as short as one byte
        // whatever its attribute: the result is measured against that, so
        // that no value is longer than its type ('c' of a VARCHAR(6)
        // replaced by 'abc' in 'abc' is 'abcc').
        const int to = lengthAttribute(args[2]);
        const int from = loneLiteral(texts[1]) ? lengthAttribute(args[1]) : std::min(1, lengthAttribute(args[1]));
        if (first < 0 || from < 0 || to < 0) return -1;
        return to <= from || from == 0 ? first : boundedLength(int64_t{first} + int64_t{first} / from * (to - from));
    }
    if (function == "ZUR_REPEAT" && n == 2) {
        const int times = smallConstant(texts[1]);
        return first >= 0 && times >= 0 ? boundedLength(int64_t{first} * times) : -1;
    }
    if (function == "ZUR_SPACE" && n == 1) return smallConstant(texts[0]);
    if (function == "ZUR_HEX" && n == 1) return first >= 0 ? boundedLength(2 * int64_t{first}) : -1;
    if (function == "ZUR_CONCAT" && n == 2) {
        const int second = lengthAttribute(args[1]);
        return first >= 0 && second >= 0 ? boundedLength(int64_t{first} + second) : -1;
    }
    if (function == "ZUR_REG" && n == 1) return texts[0] == "'SERVER'" ? 18 : 128;
    return -1;
}

ExprType commonType(const std::vector<ExprType>& types) {
    ExprType r;
    if (types.empty()) return r;
    bool integers = true, real = false, single = true;
    for (const ExprType& a : types) {
        if (!isNumber(a)) return ExprType{};
        integers = integers && isInteger(a);
        real = real || a.kind == 'F';
        single = single && a.kind == 'F' && a.precision == 4;
    }
    if (real) {  // REAL only with REAL, else DOUBLE
        r.kind = 'F';
        r.precision = single ? 4 : 0;
        return r;
    }
    if (integers) {
        for (const ExprType& a : types)
            if (!r.kind || a.kind == 'B' || (a.kind == 'I' && r.kind == 'S')) r = a;
        return r;
    }
    int ip = 0, sc = 0;
    for (const ExprType& a : types) {
        int p = 0, s = 0;
        a.asDecimal(p, s);
        if (p - s > ip) ip = p - s;
        if (s > sc) sc = s;
    }
    return decimalType(ip + sc, sc);
}

// The digits of the DECFLOAT that numbers with a DECFLOAT among them share:
// 34 when one of them is a DECFLOAT(34), a BIGINT, a DECIMAL of more than
// 16 digits or a double, else 16; 0 when none is a DECFLOAT or one is no
// number (a NULL, whose text is "NULL" in texts, takes any type).
int decfloatDigits(const std::vector<ExprType>& types, const std::vector<std::string>& texts) {
    bool decfloat = false;
    int digits = kDecfloatShortDigits;
    for (size_t k = 0; k < types.size(); ++k) {
        const ExprType& t = types[k];
        if (isDecfloat(t)) decfloat = true;
        else if (!isNumber(t) && !(k < texts.size() && texts[k] == "NULL")) return 0;
        if ((isDecfloat(t) && t.precision > kDecfloatShortDigits) || t.kind == 'B' || t.kind == 'F' ||
            (t.kind == 'N' && t.precision > kDecfloatShortDigits))
            digits = kDecfloatLongDigits;
    }
    return decfloat ? digits : 0;
}

// A value of a common type: a decimal at its scale (zur_dec), a double as
// a double; integers as they are.
std::string asCommonType(const std::string& text, const ExprType& t) {
    if (t.kind == 'N')
        return "zur_dec(" + text + ", " + std::to_string(t.precision) + ", " + std::to_string(t.scale) + ")";
    if (t.kind == 'F') return "zur_double(" + text + ")";
    return text;
}

bool Rewriter::numericFunction(const std::string& word, Expr& e) const {
    return numericCallOf(word, seqItems_, seqItemTexts_, e);
}

// A call of a numeric function (ExprEmit.h, numericCall).
bool numericCallOf(const std::string& word, const std::vector<ExprType>& types, const std::vector<std::string>& texts,
                   Expr& e) {
    const size_t n = texts.size() == 1 && texts[0].empty() ? 0 : texts.size();
    const ExprType a = n ? types[0] : ExprType{};
    auto call = [&](const std::string& fn, const std::string& args) {
        e.text = fn + "(" + args + ")";
        e.exact = true;
    };
    std::string upper = word, name = word;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name == "zur_abs" || name == "zur_sign") {
        if (n != 1) return false;
        call(name, texts[0] + (name == "zur_abs" ? kindArgument(a) : ""));
        e.type = isNumber(a) ? a : ExprType{};
        return true;
    }
    if (name == "zur_round" || name == "zur_trunc") {
        if (n != 1 && n != 2) return false;
        call(name, texts[0] + ", " + (n == 2 ? texts[1] : "0") + kindArgument(a));
        e.type = isNumber(a) ? a : ExprType{};
        // ROUND of DECIMAL(p,s) is DECIMAL(p + 1, s): it may carry a digit.
        if (name == "zur_round" && a.kind == 'N') e.type = decimalType(a.precision + 1, a.scale);
        return true;
    }
    if (name == "zur_floor" || name == "zur_ceil") {
        if (n != 1) return false;
        call(name, texts[0]);
        e.type = isNumber(a) ? a : ExprType{};
        if (a.kind == 'N') e.type = decimalType(a.precision, 0);
        return true;
    }
    if (name == "zur_mod") {
        if (n != 2) return false;
        call(name, joinArguments(texts));
        const ExprType b = types[1];
        if (isInteger(a) && isInteger(b)) e.type.kind = isSmallInteger(a) && isSmallInteger(b) ? 'I' : 'B';
        else if (a.kind == 'F' || b.kind == 'F') e.type.kind = isNumber(a) && isNumber(b) ? 'F' : 0;
        else if (isNumber(a) && isNumber(b)) e.type = commonType({a, b});
        return true;
    }
    if (name == "zur_digits") {
        if (n != 1) return false;
        int p = 0, s = 0;
        if (a.asDecimal(p, s)) {
            call(name, texts[0] + ", " + std::to_string(p) + ", " + std::to_string(s));
            e.type = characterType(p, 'C');
        } else {
            call(name, texts[0]);
        }
        e.exact = false;
        return true;
    }
    if (name == "zur_power") {
        if (n != 2) return false;
        call(name, joinArguments(texts));
        const ExprType b = types[1];
        if (isInteger(a) && isInteger(b)) e.type.kind = a.kind == 'B' || b.kind == 'B' ? 'B' : 'I';
        else e.type.kind = 'F';
        if (e.type.kind == 'I') e.text = "zur_i32(" + e.text + ")";
        return true;
    }
    if (name == "zur_real" || name == "zur_double") {
        if (n != 1) return false;
        call("zur_double", texts[0] + (name == "zur_real" ? ", 'R'" : ""));
        e.type.kind = 'F';
        if (name == "zur_real") e.type.precision = 4;
        return true;
    }
    if (name == "zur_nullif") {
        if (n != 2) return false;
        if (bytesAmongCharacters(types, texts)) {
            // Binary data with binary data or a character string: compared
            // as "=" compares them, by their bytes, and binary data itself.
            call(name, joinArguments(asBytes(texts)));
            e.type = characterType(-1);
            e.type.binary = true;
            e.exact = false;
            return true;
        }
        call(name, joinArguments(texts) + (isNumber(a) || isNumber(types[1]) ? ", 1" : ""));
        e.type = a;
        e.exact = isNumber(a) && !isInteger(a);
        return true;
    }
    static const std::unordered_set<std::string> doubles = {
        "zur_exp", "zur_ln", "zur_log10", "zur_sqrt", "zur_sin", "zur_cos", "zur_tan", "zur_asin", "zur_acos",
        "zur_atan", "zur_atan2", "zur_sinh", "zur_cosh", "zur_tanh", "zur_cot", "zur_degrees", "zur_radians"};
    if (doubles.count(name)) {
        call(name, joinArguments(texts));
        e.exact = false;
        e.type.kind = 'F';
        return true;
    }
    if ((upper == "MAX" || upper == "MIN") && n >= 2) {
        // The scalar MAX and MIN of numbers (a date/time among the
        // arguments was typed by dateTimeResult): they compare numerically
        // (zur_max) and the result has the arguments' common type.
        const ExprType common = commonType(types);
        if (bytesAmongCharacters(types, texts)) {
            // Binary data among character strings: binary data, each
            // argument as its bytes, compared byte by byte (zur_max of
            // blobs), nothing padded.
            call(upper == "MAX" ? "zur_max" : "zur_min", joinArguments(asBytes(texts)));
            e.type = characterType(-1);
            e.type.binary = true;
            e.exact = false;
            return true;
        }
        // Of character strings: compared as strings, blank-padded, never as
        // the numbers that a text such as '12' reads as.
        bool strings = true;
        for (size_t k = 0; k < n && strings; ++k)
            strings = types[k].kind == 'C' || types[k].kind == 'V' || (!types[k].kind && texts[k].rfind('\'', 0) == 0);
        if (strings) {
            call(upper == "MAX" ? "zur_strmax" : "zur_strmin", joinArguments(texts));
            e.type = ExprType{};
            e.type.kind = 'V';
            e.exact = false;
            return true;
        }
        if (isInteger(common)) {
            e.text = name + "(" + joinArguments(texts) + ")";
            e.type = common;
            return true;
        }
        call(upper == "MAX" ? "zur_max" : "zur_min", joinArguments(texts));
        e.text = asCommonType(e.text, common);
        e.type = common;
        // Of strings (no common numeric type) the result is one of the
        // strings: not a number that a comparison would read exactly.
        e.exact = isNumber(common) && common.kind != 'F';
        return true;
    }
    if ((upper == "MAX" || upper == "MIN") && n == 1 && (isInteger(a) || a.kind == 'N' || a.kind == 'F' || isDecfloat(a))) {
        // The column functions of an integer, a decimal, a floating-point
        // value or a DECFLOAT keep its type (MAX(I) + 1 is INTEGER
        // arithmetic, MAX(F) + 1 of a DECFLOAT refused; MAX(D) = 9 compares
        // exactly: SQLite orders the decimals and DECFLOATs by their ZURDEC
        // collation; CHAR(MAX(R)) of a REAL is its float's form).
        e.text = name + "(" + texts[0] + ")";
        e.type = a;
        e.exact = a.kind == 'N';
        return true;
    }
    if (upper == "LENGTH" && n == 1 && isDecfloat(a)) {
        // DECFLOAT(16) is 8 bytes long, DECFLOAT(34) 16.
        e.text = "CASE WHEN (" + texts[0] + ") IS NULL THEN NULL ELSE " + (a.precision == 16 ? "8" : "16") + " END";
        e.type.kind = 'I';
        return true;
    }
    if (upper == "LENGTH" && n == 1 && isNumber(a)) {
        // LENGTH of a number is its type's length in bytes (DECIMAL(p,s):
        // p / 2 + 1), not the length of the text the engine keeps it in.
        const int bytes = a.kind == 'S' ? 2 : a.kind == 'I' ? 4 : a.kind == 'N' ? a.precision / 2 + 1
                        : a.kind == 'F' && a.precision == 4 ? 4 : 8;
        e.text = "CASE WHEN (" + texts[0] + ") IS NULL THEN NULL ELSE " + std::to_string(bytes) + " END";
        e.type.kind = 'I';
        return true;
    }
    if ((upper == "COALESCE" || upper == "IFNULL") && n >= 2) {
        // With a DECFLOAT among numbers: a DECFLOAT, of 34 digits when one
        // of them is a DECFLOAT(34), a BIGINT, a DECIMAL of more than 16
        // digits or a double, the other numbers as a DECFLOAT column takes
        // them (zur_asdecfloat), so that COALESCE(F, 0) + 1 is refused as
        // F + 1 is.
        if (const int digits = decfloatDigits(types, texts)) {
            std::vector<std::string> args;
            for (size_t k = 0; k < n; ++k)
                args.push_back(isDecfloat(types[k]) || texts[k] == "NULL"
                                   ? texts[k]
                                   : "zur_asdecfloat(" + texts[k] + ", " + std::to_string(digits) + ")");
            e.text = name + "(" + joinArguments(args) + ")";
            e.type.kind = 'E';
            e.type.precision = digits;
            return true;
        }
        // Binary data among character strings: binary data, each argument
        // as its bytes (a character string's UTF-8 text as a blob, and so a
        // FOR BIT DATA value stored from one), so that the result is
        // compared, grouped and ordered by its bytes whichever argument
        // gives it.
        if (bytesAmongCharacters(types, texts)) {
            e.text = name + "(" + joinArguments(asBytes(texts)) + ")";
            e.type = characterType(-1);
            e.type.binary = true;
            return true;
        }
        // Of character strings: a VARCHAR as long as the longest of them
        // (not known when one of them is not).
        int longest = 0;
        bool strings = true;
        for (size_t k = 0; k < n && strings; ++k) {
            if (texts[k] == "NULL") continue;
            strings = isCharacter(types[k]);
            longest = types[k].length >= 0 && longest >= 0 ? std::max(longest, types[k].length) : -1;
        }
        if (strings) {
            e.text = name + "(" + joinArguments(texts) + ")";
            e.type = characterType(longest);
            return true;
        }
        // The common type of the arguments: COALESCE(D, 0) of a DECIMAL(5,2)
        // is 0.00 where D is null.
        const ExprType common = commonType(types);
        e.text = name + "(" + joinArguments(texts) + ")";
        e.type = common;
        if (common.kind == 'N' || common.kind == 'F') {
            e.text = asCommonType(e.text, common);
            e.exact = common.kind == 'N';
        }
        return true;
    }
    return false;
}

std::string Rewriter::sequence(size_t& i, bool casePart) {
    std::string out;
    bool afterOperand = false;  // the last piece ended an operand (a + or - there is binary)
    bool setList = false;       // in SET a = x, b = y: "=" assigns
    bool fromList = false;      // in FROM a, b JOIN c: an operand there is a table
    ExprType setTarget;         // the type of the column that the next operand is assigned to
    int operands = 0, others = 0;
    ExprType only, first, onlyNamed;
    bool onlyCall = false;
    // The items between commas: each one's type when it is one operand.
    std::vector<ExprType> items;
    std::vector<std::string> itemTexts;
    size_t itemStart = 0;  // where the current item's text begins in out
    std::vector<Item> itemList;
    int itemOperands = 0, itemOthers = 0;
    Item item;
    item.start = i;
    auto endSeqItem = [&] {
        std::string text = out.substr(itemStart < out.size() ? itemStart : out.size());
        while (!text.empty() && text[0] == ' ') text.erase(0, 1);
        itemTexts.push_back(std::move(text));
        item.one = itemOperands == 1 && itemOthers == 0;
        items.push_back(item.one ? item.type : ExprType{});
        itemList.push_back(item);
        itemOperands = itemOthers = 0;
        item = Item{};
    };
    // The select lists at this level (SELECT ... FROM).
    std::vector<std::vector<Item>> cores;
    int coreState = 0;  // 1 in a select list
    bool alias = false;  // the name after AS in a select list
    int coreOperands = 0, coreOthers = 0;
    Item coreItem;
    auto endCoreItem = [&] {
        coreItem.one = coreOperands == 1 && coreOthers == 0;
        if (coreOperands > 0) convert_.pending[coreItem.start] = coreItem.one ? coreItem.type : ExprType{};
        cores.back().push_back(coreItem);
        coreOperands = coreOthers = 0;
        coreItem = Item{};
    };
    // Values that DISTINCT, UNION, EXCEPT, INTERSECT or GROUP BY compare.
    std::vector<bool> distinct;  // per select list
    bool setOperation = false;   // a UNION (not ALL), EXCEPT or INTERSECT joins them
    bool compound = false;       // a UNION, EXCEPT or INTERSECT joins them
    bool valuesHere = false;     // a VALUES clause at this level: its rows follow
    std::vector<std::vector<ExprType>> valuesRows;  // the item types of each of its rows
    std::vector<std::vector<std::string>> valuesRowTexts;  // ... their texts
    std::vector<std::pair<size_t, size_t>> valuesRowPlaces;  // ... and where each row stands in out
    // Each VALUES clause at this level: where it begins in out, and its first row's index in valuesRows.
    std::vector<std::pair<size_t, size_t>> valuesClauses;
    // A VALUES clause at this level that a set operation joins to select
    // lists (VALUES (...) UNION SELECT ...): each of its rows is a branch
    // whose columns the set operation's rules type as a select list's.
    bool inValues = false;  // the operands read are the rows of that clause
    std::vector<std::vector<Item>> valuesCores;
    std::vector<std::vector<bool>> valuesCoreCharacters;  // of each item: a character value, no lone literal
    bool groupBy = false;
    bool orderBy = false;  // in ORDER BY (of a query or a window)
    bool partitionBy = false;  // in a window's PARTITION BY
    ++level_;
    while (at(i).kind != Tok::End && !at(i).punct(")") &&
           !(casePart && (at(i).is("WHEN") || at(i).is("THEN") || at(i).is("ELSE") || at(i).is("END")))) {
        const Token& t = at(i);
        const bool top = level_ == selectLevel_;
        bool sign = t.punct("-") || t.punct("+");
        if (operandStart(i) && !(sign && afterOperand) && !(t.punct("*") && afterOperand)) {
            if (setList && (t.kind == Tok::Ident || t.kind == Tok::Delim) && at(i + 1).punct("=")) {
                joinInto(out, emit(t));
                joinInto(out, "=");
                setTarget = columnType(i, "", t.text);
                i += 2;
                afterOperand = false;
                ++others;
                continue;
            }
            const size_t start = i;
            const Expr read = predicate(i);
            Expr e = converted(read, start);
            const bool assigned = at(i).punct(",") || at(i).kind == Tok::End || at(i).is("WHERE") || at(i).is("FROM") ||
                                  at(i).is("RETURNING");
            // A REAL value assigned to a character column as a whole: the
            // form of its float value (the assignment sees only a double).
            if (setTarget.kind == 'V' && e.type.kind == 'F' && e.type.precision == 4 && assigned)
                e.text = characterForm(e.text, e.type);
            // A character column, expression or literal assigned to a
            // graphic column as a whole: the graphic string of its
            // characters, as INSERT ... SELECT writes it and a comparison
            // reads it.
            if (setTarget.kind == 'G' && assigned && characterValue(e)) e.text = "zur_asgraphic(" + e.text + ")";
            // A graphic value assigned to a character column as a whole:
            // the character string of its characters (zur_gchars), not its
            // UTF-16 bytes.
            if (isCharacter(setTarget) && assigned && e.type.kind == 'G') e.text = "zur_gchars(" + e.text + ")";
            setTarget = ExprType{};
            // A row of one value that the statement tree emitted whole
            // (VALUES (-1), (1 + 1)): its placeholder alone.
            const bool emittedRow = i == start + 1 && at(start).kind == Tok::Ident &&
                                    at(start).text.rfind("ZUR_NODE_", 0) == 0 &&
                                    (at(start - 1).is("VALUES") || at(start - 1).punct(","));
            const std::vector<ExprType> rowItems = emittedRow ? std::vector<ExprType>{e.type} : seqItems_;
            const std::vector<std::string> rowTexts = emittedRow ? std::vector<std::string>{e.text} : seqItemTexts_;
            if (valuesRows_ && level_ == 1 && (at(start).punct("(") || emittedRow) &&
                (at(start - 1).is("VALUES") || at(start - 1).punct(",")) && (at(i).punct(",") || at(i).kind == Tok::End)) {
                valuesItems_.insert(valuesItems_.end(), rowItems.begin(), rowItems.end());
                for (size_t k = 0; k < rowItems.size(); ++k)
                    valuesCharacters_.push_back(isCharacter(rowItems[k]));
                ++valuesRowCount_;
            }
            const bool valuesRow = valuesHere && (at(start).punct("(") || emittedRow) &&
                                   (at(start - 1).is("VALUES") || at(start - 1).punct(",")) &&
                                   (at(i).punct(",") || at(i).punct(")") || at(i).kind == Tok::End ||
                                    at(i).is("UNION") || at(i).is("EXCEPT") || at(i).is("INTERSECT") ||
                                    at(i).is("ORDER") || at(i).is("FETCH"));
            if (valuesRow) {
                valuesRows.push_back(rowItems);
                valuesRowTexts.push_back(rowTexts);
            }
            if (inValues) {
                // A row (x, y, ...) is its items; any other operand a row
                // of one value.
                size_t close = start, depth = 0;
                if (at(start).punct("("))
                    for (; close < i; ++close) {
                        if (at(close).punct("(")) ++depth;
                        else if (at(close).punct(")") && --depth == 0) break;
                    }
                if (at(start).punct("(") && close + 1 == i && seqItemList_.size() == seqItemTexts_.size()) {
                    valuesCores.push_back(seqItemList_);
                    for (Item& it : valuesCores.back()) {
                        it.own = it.type;  // (a row's items are as read)
                        // A row's value gives its column as a select item
                        // does (QueryScopes: a column of the rows' places).
                        convert_.pending[it.start] = it.one ? it.type : ExprType{};
                    }
                    valuesCoreCharacters.emplace_back();
                    for (size_t k = 0; k < seqItemList_.size(); ++k)
                        valuesCoreCharacters.back().push_back(seqItemList_[k].one && isCharacter(seqItemList_[k].type));
                } else {
                    Item row;
                    row.start = start;
                    row.type = e.type;
                    row.own = read.type;
                    row.one = true;
                    row.call = read.call;
                    valuesCores.push_back({row});
                    convert_.pending[start] = e.type;
                    valuesCoreCharacters.push_back({isCharacter(e.type) && characterValue(read)});
                }
            }
            // An exact result, and a DECFLOAT other than a column (which
            // carries it), ordered, grouped and compared by ZURDEC.
            const size_t open =
                at(start).is(kScalarSubqueryMark) || at(start).is(kScalarSubqueryMarkOne) ? start + 1 : start;
            const bool subquery = at(open).punct("(") &&
                                  (at(open + 1).is("SELECT") || at(open + 1).is("WITH") || at(open + 1).is("VALUES"));
            if ((e.exact || (isDecfloat(e.type) && !e.column && !fromList && !subquery)) && !isComparison(at(i)))
                e.text = decfloatOrder(e.text);
            if (top && select_ == 1) {
                if (e.text == "*" || (e.text.size() > 2 && e.text.compare(e.text.size() - 2, 2, ".*") == 0))
                    selectStar_ = true;
                if (itemState_ == 0) {
                    itemState_ = 1;
                    itemType_ = e.type;
                    itemStart_ = std::string::npos - 1;  // set once the text is joined
                    itemToken_ = start;
                }
            }
            if (coreState == 1 && !alias) {
                if (coreOperands++ == 0 && coreOthers == 0) {
                    coreItem.start = start;
                    coreItem.type = e.type;
                    coreItem.star = starText(e.text);
                    coreItem.own = read.type;
                }
            }
            alias = false;
            if (groupBy && bareText(e) &&
                (at(i).punct(",") || at(i).punct(")") || at(i).kind == Tok::End || at(i).is("HAVING") ||
                 at(i).is("ORDER") || at(i).is("LIMIT") || at(i).is("UNION") || at(i).is("EXCEPT") ||
                 at(i).is("INTERSECT") || at(i).is("WINDOW")))
                e.text = padded(e, e.type.kind == 'G');
            // A character value of no column that ORDER BY orders, or that
            // a select list gives a derived table, a view or a common table
            // expression as a column: blank-padded, as a column is (SQLite
            // would order RTRIM(C) or COALESCE(C, D) by its bytes: 'ab<tab>'
            // after 'ab').  A literal keeps its text.
            const bool ordered = orderBy && (at(i).punct(",") || at(i).punct(")") || at(i).kind == Tok::End ||
                                             at(i).is("ASC") || at(i).is("DESC") || at(i).is("NULLS") ||
                                             at(i).is("LIMIT") || at(i).is("FETCH") || at(i).is("OFFSET"));
            const bool selected = coreState == 1 && !alias && coreOperands == 1 && coreOthers == 0 &&
                                  (at(i).punct(",") || at(i).is("AS") || at(i).is("FROM") || at(i).punct(")") ||
                                   at(i).kind == Tok::End);
            // So is an argument of MAX, MIN or COUNT(DISTINCT ...) and a
            // PARTITION BY item, which SQLite would compare by its bytes.
            const bool listed =
                (partitionBy && (at(i).punct(",") || at(i).punct(")") || at(i).is("ORDER") || at(i).is("ROWS") ||
                                 at(i).is("RANGE"))) ||
                (comparedArguments_ == level_ && (at(i).punct(",") || at(i).punct(")")));
            const bool known = isCharacter(e.type) || e.type.kind == 'G';
            if ((ordered || ((selected || listed) && known && !loneLiteral(e.text) && !e.marker)) && bareText(e) &&
                e.text.find(" COLLATE ") == std::string::npos)
                e.text = padded(e, e.type.kind == 'G');
            // A literal that a select list gives as a column (of a derived
            // table, a common table expression, a view, an IN subquery):
            // a value of the literal's type, a DECIMAL(p,s) compared,
            // ordered and grouped by ZURDEC as a DECIMAL column is, a
            // character string blank-padded as a CHAR column is, whichever
            // side of a comparison it stands on.
            // So is any other DECIMAL value of no column there (DECIMAL(x,
            // p, s), a scalar subquery's value, an exact result), which
            // SQLite would compare as a text.  Its column has a DECIMAL
            // column's affinity too (TEXT), so that a number it meets (a
            // recursive common table expression's WHERE N < 100) is read
            // as a text that ZURDEC compares by its value, where SQLite
            // would take any text as greater than any number.
            // An ORDER BY key of such a value (a scalar subquery's) is
            // ordered by its value alike.
            if ((selected || ordered) && !e.marker && !e.column) {
                static const std::string kDecimalTail = " COLLATE ZURDEC)";
                if (e.type.kind == 'N') {
                    std::string inner = e.text;
                    if (inner.size() > kDecimalTail.size() + 1 && inner[0] == '(' &&
                        inner.compare(inner.size() - kDecimalTail.size(), kDecimalTail.size(), kDecimalTail) == 0)
                        inner = inner.substr(1, inner.size() - 1 - kDecimalTail.size());
                    e.text = decfloatOrder("CAST(" + inner + " AS TEXT)");
                } else if (selected && isCharacter(e.type) && !e.call && loneLiteral(e.text)) {
                    e.text = padded(e, false);
                }
            }
            joinInto(out, e.text);
            if (valuesRow) valuesRowPlaces.emplace_back(out.size() - e.text.size(), out.size());
            if (top && select_ == 1 && itemStart_ == std::string::npos - 1) itemStart_ = out.size() - e.text.size();
            if (top && select_ == 1 && !itemAs_) itemEnd_ = out.size();
            afterOperand = true;
            if (operands == 0 && others == 0) first = e.type;
            ++operands;
            only = e.type;
            onlyCall = e.call;
            onlyNamed = e.named;
            if (itemOperands++ == 0 && itemOthers == 0) item.start = start;
            item.type = e.type;
            continue;
        }
        if (top && select_ == 1) {
            if (t.punct(",")) endItem();
            else if (t.is("FROM") || t.is("INTO") || t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT") ||
                     t.is("WHERE") || t.is("GROUP") || t.is("ORDER") || t.is("LIMIT")) {
                endItem();
                select_ = 2;
            } else if (itemState_ == 0 && !t.is("DISTINCT") && !t.is("ALL")) {
                itemState_ = 2;
            } else if (itemState_ == 1 && !itemAs_ && !t.is("AS")) {
                itemState_ = 2;  // more than one operand (X IS NULL): of no known type
            }
        }
        if (top && (t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT"))) compound_ = true;
        if (level_ == 1 && t.is("VALUES") && (at(0).is("INSERT") || i == 0)) valuesRows_ = true;
        // (The rows of INSERT ... VALUES are each assigned to the target's
        // columns, whose rules check each value: no result column of theirs
        // needs a type.)
        if (t.is("VALUES") && !(level_ == 1 && at(0).is("INSERT"))) {
            valuesHere = true;
            valuesClauses.emplace_back(out.size() + (out.empty() || out.back() == ' ' || out.back() == '(' ? 0 : 1),
                                       valuesRows.size());
        }
        if (level_ == 1 && t.is("VALUES") && i == 0) valuesStatement_ = true;
        if (top && t.is("SELECT") && (select_ == 0 || (select_ == 2 && compound_))) {
            select_ = 1;
            compound_ = false;
            branches_.emplace_back();
        }
        if (top && select_ == 1 && t.is("AS")) itemAs_ = true;
        if (coreState == 1) {
            if (t.punct(",")) endCoreItem();
            else if (t.is("AS")) alias = true;
            else if (t.is("FROM") || t.is("INTO") || t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT") ||
                     t.is("WHERE") || t.is("GROUP") || t.is("ORDER") || t.is("LIMIT")) {
                endCoreItem();
                coreState = 0;
            } else if (!((t.is("DISTINCT") || t.is("ALL")) && coreOperands == 0 && coreOthers == 0)) {
                ++coreOthers;
            }
        }
        if (t.is("SELECT")) {
            cores.emplace_back();
            distinct.push_back(at(i + 1).is("DISTINCT"));
            coreState = 1;
        }
        if ((t.is("UNION") && !at(i + 1).is("ALL")) || t.is("EXCEPT") || t.is("INTERSECT")) setOperation = true;
        if (t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT")) compound = true;
        if (t.is("PARTITION") && at(i + 1).is("BY")) partitionBy = true;
        else if (t.is("ORDER") || t.is("ROWS") || t.is("RANGE")) partitionBy = false;
        if (t.is("ORDER") && at(i + 1).is("BY")) orderBy = true;
        else if (t.is("LIMIT") || t.is("FETCH") || t.is("OFFSET") || t.is("UNION") || t.is("EXCEPT") ||
                 t.is("INTERSECT") || t.is("SELECT") || t.is("ROWS") || t.is("RANGE"))
            orderBy = false;
        if (t.is("GROUP") && at(i + 1).is("BY")) groupBy = true;
        else if (t.is("HAVING") || t.is("ORDER") || t.is("LIMIT") || t.is("UNION") || t.is("EXCEPT") ||
                 t.is("INTERSECT") || t.is("SELECT") || t.is("WINDOW"))
            groupBy = false;
        if (t.is("VALUES")) inValues = true;
        else if (!t.punct(",")) inValues = false;
        if (t.punct(",")) endSeqItem();
        else ++itemOthers;
        joinInto(out, emit(t));
        if (t.punct(",")) itemStart = out.size();
        afterOperand = t.is("END") || t.is("NULL");
        if (t.is("SET")) setList = true;
        else if (t.is("WHERE") || t.is("FROM") || t.is("RETURNING") || t.is("SELECT")) setList = false;
        if (t.is("FROM") || t.is("JOIN") || t.is("USING")) fromList = true;
        else if (t.is("WHERE") || t.is("GROUP") || t.is("HAVING") || t.is("ORDER") || t.is("SELECT") || t.is("ON") ||
                 t.is("UNION") || t.is("EXCEPT") || t.is("INTERSECT") || t.is("FETCH") || t.is("LIMIT") || t.is("SET") ||
                 t.is("VALUES") || t.is("WINDOW"))
            fromList = false;
        ++i;
        ++others;
    }
    if (level_ == selectLevel_ && select_ == 1) {
        endItem();
        select_ = 2;
    }
    if (level_ == selectLevel_) {
        const Inserts names = compound && !valuesCores.empty() && !valuesClauses.empty()
                                  ? byteItemNames(out, valuesClauses.front().first)
                                  : Inserts{};
        commonBranchTypes(out, names);
        if (compound && !valuesCores.empty()) valuesColumnTypes(valuesCores);
        // The names stand before every VALUES clause: its places move on.
        size_t moved = 0;
        for (const auto& name : names) moved += name.second.size();
        if (moved) {
            for (auto& place : valuesRowPlaces) {
                place.first += moved;
                place.second += moved;
            }
            for (auto& clause : valuesClauses) clause.first += moved;
        }
    }
    // The rows of a VALUES clause joined to select lists give a column
    // character values as a branch's select list does.
    if (level_ == selectLevel_ && compound)
        for (const auto& row : valuesCoreCharacters)
            for (size_t k = 0; k < row.size() && k < itemCharacters_.size(); ++k)
                if (row[k]) itemCharacters_[k] = true;
    if (coreState == 1) endCoreItem();
    --level_;
    seqOne_ = operands == 1 && others == 0;
    seqType_ = seqOne_ ? only : ExprType{};
    seqCall_ = seqOne_ && onlyCall;
    seqNamed_ = seqOne_ ? onlyNamed : ExprType{};
    seqFirst_ = first;
    endSeqItem();
    seqItems_ = std::move(items);
    seqItemTexts_ = std::move(itemTexts);
    seqItemList_ = std::move(itemList);
    if (compound && !valuesCores.empty()) {
        std::vector<std::vector<Item>> branches = cores;
        branches.insert(branches.end(), valuesCores.begin(), valuesCores.end());
        setOperationColumns(branches, cores.size());
    } else if (compound) {
        setOperationColumns(cores);
    }
    valuesRowsCompatible(valuesRows, convert_.refusal);
    if (!convert_.refusal && !valuesRows.empty()) {
        // A VALUES clause joined to select lists by a set operation: the
        // select lists' items are values of the columns too.
        std::vector<std::vector<ExprType>> others;
        bool star = false;
        for (const auto& core : cores) {
            others.emplace_back();
            for (const Item& it : core) {
                star = star || it.star;
                others.back().push_back(it.one ? it.type : ExprType{});
            }
        }
        std::vector<std::tuple<size_t, size_t, std::string>> edits;
        if (!star) valuesCommonTypes(valuesRows, valuesRowTexts, valuesRowPlaces, others, out, edits);
        // Each VALUES clause's columns are named as the dialect names a
        // result column of no name, by its number (1, 2, ...), not by
        // SQLite's column1: SELECT column1 AS "1", ... FROM (VALUES ...).
        // A clause is named when its rows were all read as rows of as many
        // values (its last row is followed by the end of its query).
        for (size_t v = 0; v < valuesClauses.size(); ++v) {
            const size_t first = valuesClauses[v].second;
            const size_t last = v + 1 < valuesClauses.size() ? valuesClauses[v + 1].second : valuesRows.size();
            if (first >= last || last > valuesRowPlaces.size()) continue;
            const size_t columns = valuesRows[first].size();
            bool rows = columns > 0;
            for (size_t r = first; r < last && rows; ++r) rows = valuesRows[r].size() == columns;
            const size_t end = valuesRowPlaces[last - 1].second;
            const size_t after = out.find_first_not_of(' ', end);
            const std::string rest = after == std::string::npos ? "" : out.substr(after, 9);
            const bool ends = rest.empty() || rest[0] == ')' || rest.rfind("UNION", 0) == 0 ||
                              rest.rfind("EXCEPT", 0) == 0 || rest.rfind("INTERSECT", 0) == 0 ||
                              rest.rfind("ORDER", 0) == 0 || rest.rfind("FETCH", 0) == 0;
            if (!rows || !ends || valuesClauses[v].first >= end) continue;
            std::string names;
            for (size_t c = 1; c <= columns; ++c)
                names += (c > 1 ? ", column" : "column") + std::to_string(c) + " AS \"" + std::to_string(c) + "\"";
            edits.emplace_back(end, end, ")");
            edits.emplace_back(valuesClauses[v].first, valuesClauses[v].first, "SELECT " + names + " FROM (");
        }
        applyEdits(edits, out);
    }
    unionDateTimes(cores);
    for (size_t c = 0; c < cores.size(); ++c)
        if (setOperation || distinct[c])
            for (const Item& it : cores[c])
                if (it.one) convert_.at.emplace(it.start, 'P');
    seqCores_ = std::move(cores);
    seqRows_ = std::move(valuesCores);
    return out;
}

std::string Rewriter::group(size_t& i) {
    ++i;  // (
    if (at(i).is("SELECT") || at(i).is("WITH")) {
        // A subquery: its select lists are followed as the top-level
        // query's are (a compound one gets one type per column), then the
        // outer query's state is taken up again.
        const int select = select_, itemState = itemState_, level = selectLevel_;
        const bool star = selectStar_, compound = compound_, as = itemAs_;
        const ExprType itemType = itemType_;
        const size_t start = itemStart_, end = itemEnd_;
        std::vector<ExprType> items = std::move(items_);
        std::vector<bool> characters = std::move(itemCharacters_);
        std::vector<std::vector<BranchItem>> branches = std::move(branches_);
        select_ = itemState_ = 0;
        selectStar_ = compound_ = itemAs_ = false;
        items_.clear();
        itemCharacters_.clear();
        branches_.clear();
        itemStart_ = itemEnd_ = std::string::npos;
        selectLevel_ = level_ + 1;
        std::string inner = sequence(i);
        if (at(i).punct(")")) ++i;
        select_ = select;
        itemState_ = itemState;
        selectLevel_ = level;
        selectStar_ = star;
        compound_ = compound;
        itemAs_ = as;
        itemType_ = itemType;
        itemStart_ = start;
        itemEnd_ = end;
        items_ = std::move(items);
        itemCharacters_ = std::move(characters);
        branches_ = std::move(branches);
        return "(" + inner + ")";
    }
    std::string inner = sequence(i);
    if (at(i).punct(")")) ++i;
    return "(" + inner + ")";
}

// What the engine refuses with sqlcode wherever the statement runs
// (zur_fail, a constant: it fails before the first row): arithmetic
// operators and functions of numbers applied to a date/time (-402, -171).
Expr refused(int sqlcode, const std::string& token1, const std::string& token2) {
    Expr r;
    r.text = "zur_fail(" + std::to_string(sqlcode) +
             (token1.empty() ? "" : ", '" + token1 + "', '" + token2 + "'") + ")";
    return r;
}

// An operand that carries no column's collation and may be a character
// value: SQLite would compare it by its bytes.  Binary data is no such
// value: it is compared, grouped and ordered by its bytes, never
// blank-padded (X'3120' is not X'31').
bool bareText(const Expr& e) {
    return !e.column && !isNumber(e.type) && !isDateTime(e.type) && !isDecfloat(e.type) && !e.exact &&
           !e.decimalLiteral && !e.type.binary && e.text != "NULL";
}

// A function's result that the rewrite types as binary data, written so
// that SQLite holds a blob: the engine's string functions (REPEAT, LEFT,
// RIGHT, CONCAT, VARCHAR, ...) give texts, which SQLite compares with no
// blob as equal and, with a text, blank-padded.  One that is such a CAST
// already is left as it is.
Expr bytesResult(Expr e) {
    if (e.call && e.type.binary && !bytesText(e.text)) e.text = "CAST(" + e.text + " AS BLOB)";
    return e;
}

// The other operand of a comparison with a DECFLOAT, of no known numeric
// type (a host variable, a character value) or a DOUBLE or REAL: read as a
// DECFLOAT(34), so that the DECFLOAT's collation compares the two numbers
// (SQLite would make a text of a double host variable's 15 digits, and
// read the DECFLOAT as the nearest double).  A double is the DECFLOAT that
// an assignment of it stores, its shortest digits, as a set operation of
// the two takes it: 0.1E0 equals a DECFLOAT 0.1, and a DOUBLE 2^100
// (1.2676506002282294E+30) is no DECFLOAT 1267650600228229401496703205376.
Expr asDecfloat(const Expr& e, const Expr& other) {
    if (!isDecfloat(other.type) || isDecfloat(e.type) || (isNumber(e.type) && e.type.kind != 'F') ||
        isDateTime(e.type) || e.text == "NULL")
        return e;
    return decfloat34Operand(e.text);
}

// A character operand compared with a number: read as a DECFLOAT(34), as
// this kind of database casts it (leading and trailing blanks dropped,
// rounded to 34 digits), and compared by zur_cmp, which answers -420 for
// a text of no number (SQLite would order every text after every number
// and call 'abc' equal to none).  Other operands are returned unchanged.
bool textWithNumber(const Expr& e, const Expr& other) {
    return isCharacter(e.type) && (isNumber(other.type) || isDecfloat(other.type)) && e.text != "NULL";
}

Expr textAsNumber(const Expr& e, const Expr& other) {
    if (!textWithNumber(e, other)) return e;
    Expr r = decfloat34Operand(e.text);
    r.exact = true;
    return r;
}

// A marker (a parameter marker or host variable) compared with a number:
// its value read as a number when it is bound (a character host variable's
// text as a DECFLOAT(34), -420 for a text of no number; an integer or
// double as it is), and compared exactly: zur_hostcmp, zur_hostin and
// zur_hostbetween of the marker itself (exactCompare), zur_hostnum of it
// where it is read as a key or a DECFLOAT.  SQLite would give the marker
// the column's affinity, which makes the text
// '2.0000000000000000000000000001' the double 2, and calls '12abc' equal
// to none.  Other operands are returned unchanged.
Expr markerAsNumber(const Expr& e, const Expr& other) {
    if (!e.marker || e.type.kind || (!isNumber(other.type) && !isDecfloat(other.type))) return e;
    Expr r;
    r.text = "zur_hostnum(" + e.text + ")";
    r.exact = true;
    r.hostNumber = true;
    r.hostText = e.text;
    return r;
}

// Whether e's text holds a marker (a positional parameter, which each "?"
// of the text is one of): written twice it would be two.
bool holdsMarker(const Expr& e) {
    bool quoted = false;
    for (char ch : e.text) {
        if (ch == '\'') quoted = !quoted;
        else if (ch == '?' && !quoted) return true;
    }
    return false;
}

// The text of the exact comparison of a and b (-1, 0 or 1): zur_cmp, or,
// of a number and a marker read as a number, zur_hostcmp of the number and
// the marker's value (a double met with a text by its shortest digits).
std::string exactCompare(const Expr& a, const Expr& b, const std::string& x, const std::string& y) {
    if (b.hostNumber && isNumber(a.type)) return "zur_hostcmp(" + x + ", " + b.hostText + ")";
    if (a.hostNumber && isNumber(b.type)) return "(-zur_hostcmp(" + y + ", " + a.hostText + "))";
    return "zur_cmp(" + x + ", " + y + ")";
}

// e compared blank-padded, as every character comparison is (graphic
// values without their double-byte blanks): columns carry ZURPAD or
// ZURGPAD, other character operands are given it.
std::string padded(const Expr& e, bool graphic) {
    return "(" + e.text + ") COLLATE " + (graphic ? "ZURGPAD" : "ZURPAD");
}

// A comparison of a DECIMAL with another numeric type: the exact zur_cmp,
// since SQLite would compare a decimal text with an integer or a double as
// a double (or by the text where an index on the decimal serves).
bool mixedDecimal(const Expr& a, const Expr& b) {
    if (isDecfloat(a.type) != isDecfloat(b.type))  // a DECFLOAT with an integer, decimal or double
        return isNumber(a.type) || isNumber(b.type);
    // Two decimals neither of which is a column (whose ZURDEC collation
    // compares them): a scalar subquery's, a parenthesized value's.
    if (a.type.kind == 'N' && b.type.kind == 'N') return !a.column && !b.column;
    return isNumber(a.type) && isNumber(b.type) && (a.type.kind == 'N') != (b.type.kind == 'N');
}

// a [NOT] IN (x, y, ...) where a or an item is an exact result or a decimal
// literal: zur_cmp(a, x) = 0 OR ..., as each comparison is (SQLite would
// compare a decimal text with an integer as unequal).  False (nothing
// read) for a subquery or when no operand is exact.
// A marker (a parameter marker or host variable) that meets a character
// column or expression (in a comparison, BETWEEN, an IN list, a simple
// CASE's WHEN) takes that value's type, a character string: a graphic host
// variable given for it is the character string of its characters (the
// binding converts it), so that it compares with the character value by
// its characters, as a graphic column does.  A character literal is no
// such value: met with a graphic value it is the graphic literal.
void Rewriter::markerMeets(const Expr& marker, const Expr& other) const {
    if (marker.marker && characterColumnOrExpression(other)) convert_.characterMarkers.insert(marker.marker);
}

int Rewriter::markerNumber(size_t i) const {
    if (at(i).kind != Tok::Param && at(i).kind != Tok::HostVar) return 0;
    int n = 0;
    for (size_t k = 0; k <= i; ++k) n += at(k).kind == Tok::Param || at(k).kind == Tok::HostVar;
    return n;
}

// CASE ... END, one operand.  Its results have one type, the common type of
// the result expressions (the NULL of a missing ELSE, a NULL or a marker
// taking the others' type): a date/time when one of them is (its character
// results read as that type: sharedDateTimeType), else the common type of
// numbers (commonType: integers widen, a decimal wide enough for every
// integer digit and the largest scale, a double with any double), each
// result made a value of it (CASE WHEN x THEN 9.00 ELSE 10 END is 10.00
// where x is false).  A number among character or date/time results is
// -581 (42804), as a constant: it fails before the first row.  A simple
// CASE compares its operand with each WHEN value as "=" does
// (simpleCaseKeys); a WHEN value that is no single operand leaves the
// comparisons to SQLite.
Expr Rewriter::caseExpression(size_t& i) {
    ++i;  // CASE
    struct Part {
        std::string word;  // WHEN, THEN, ELSE; "" for the operand of a simple CASE
        std::string text;
        Item item;
        Expr value;  // the operand and the WHEN values of a simple CASE
    };
    std::vector<Part> parts;
    const bool simple = !at(i).is("WHEN") && !at(i).is("END") && at(i).kind != Tok::End;
    bool keyed = simple;
    auto read = [&](Part& p) {
        p.item.start = i;
        if (simple && p.word != "THEN" && p.word != "ELSE" && operandStart(i)) {
            const size_t save = i;
            p.value = sum(i);
            if (at(i).is(p.word.empty() ? "WHEN" : "THEN")) {
                p.text = p.value.text;
                p.item.type = p.value.type;
                p.item.one = true;
                return;
            }
            i = save;
        }
        if (p.word != "THEN" && p.word != "ELSE") keyed = false;
        p.text = sequence(i, true);
        p.item.type = seqType_;
        p.item.one = seqOne_;
        p.item.call = seqCall_;
    };
    if (simple) {
        parts.emplace_back();
        read(parts.back());
    }
    while (at(i).is("WHEN") || at(i).is("THEN") || at(i).is("ELSE")) {
        parts.emplace_back();
        parts.back().word = at(i).text;
        ++i;
        read(parts.back());
    }
    const bool closed = at(i).is("END");
    if (closed) ++i;

    std::vector<Item> results;
    for (const Part& p : parts)
        if (p.word == "THEN" || p.word == "ELSE") results.push_back(p.item);
    const ExprType dateTime = sharedDateTimeType(results);
    std::vector<CasePart> written;
    for (const Part& p : parts) {
        CasePart c;
        c.word = p.word;
        const bool operand = keyed && (p.word.empty() || p.word == "WHEN");
        if (operand) c.value = p.value;
        c.value.text = p.text;
        if (!operand) {
            c.value.type = p.item.type;
            c.value.call = p.item.call;
        }
        const Token& first = at(p.item.start);
        c.one = p.item.one;
        c.null = c.one && first.is("NULL");
        c.marker = c.one && (first.kind == Tok::Param || first.kind == Tok::HostVar);
        c.literal = c.one && (first.kind == Tok::String || first.kind == Tok::HexString);
        written.push_back(std::move(c));
    }
    return caseOf(written, dateTime, keyed, closed);
}

}  // namespace

// The operand of a simple CASE and its WHEN values (sides[0] and the
// rest), made into forms that SQLite's equality (the CASE's own, which
// evaluates the operand once, however it is computed: a subquery, RAND)
// compares as "=" compares them: with a TIMESTAMP, DATE or TIME among them
// each is read as that type (a DATE met with a TIMESTAMP as a timestamp);
// numbers with a double among them as doubles (zur_double); with a decimal
// among them, or an exact result, by their exact keys (zur_deckey: 9.00
// and 9 are one key); a character operand of no column blank-padded.
void ExprEmitter::simpleCaseKeys(std::vector<Expr*>& sides) const {
    for (const Expr* s : sides) compared(*s);
    // Binary data among them (and no graphic string): each compared by its
    // bytes, a character value read as its bytes, as "=" compares them.
    bool bytes = false, graphicAmong = false;
    for (const Expr* s : sides) {
        bytes = bytes || s->type.binary;
        graphicAmong = graphicAmong || s->type.kind == 'G';
    }
    if (bytes && !graphicAmong) {
        for (Expr* s : sides) *s = bytesOperand(*s);
        return;
    }
    ExprType dateTime;
    for (const Expr* s : sides)
        if (isDateTime(s->type) && (!dateTime.kind || (dateTime.kind == 'D' && s->type.kind == 'Z')))
            dateTime = s->type;
    if (dateTime.kind) {
        for (Expr* s : sides) *s = dateTimeOperand(*s, dateTime);
        return;
    }
    // Texts met with a number are read as numbers, as in "=".
    const Expr* number = nullptr;
    for (const Expr* s : sides)
        if (!number && (isNumber(s->type) || isDecfloat(s->type))) number = s;
    if (number) {
        const Expr n = *number;
        for (Expr* s : sides) *s = markerAsNumber(textAsNumber(*s, n), n);
    }
    bool exact = false, real = false, numbers = true, graphic = false;
    for (const Expr* s : sides) {
        exact = exact || s->exact || s->decimalLiteral || s->type.kind == 'N';
        real = real || s->type.kind == 'F';
        numbers = numbers && (isNumber(s->type) || s->text == "NULL");
        graphic = graphic || s->type.kind == 'G';
    }
    // With a graphic string among them the character values are read as
    // graphic strings, as "=" reads them.
    if (graphic && number) {
        for (Expr* s : sides) *s = refuse(-401);
        return;
    }
    for (const Expr* s : sides)
        for (const Expr* other : sides) markerMeets(*s, *other);
    if (graphic)
        for (Expr* s : sides) *s = graphicOperand(*s, ExprType{'G'});
    // A DECFLOAT among numbers: every number read as a DECFLOAT(34) (a
    // double by its shortest digits, a marker as "=" reads it), compared by
    // ZURDEC through the operand, as "=" compares them.
    const Expr* decfloat = nullptr;
    bool numeric = true;
    for (const Expr* s : sides) {
        if (!decfloat && isDecfloat(s->type) && !s->exact) decfloat = s;
        numeric = numeric && (isNumber(s->type) || isDecfloat(s->type) || s->marker || s->hostNumber || s->text == "NULL");
    }
    if (decfloat && numeric) {
        const Expr d = *decfloat;
        // (A text read as a number is compared by its key, which answers
        // -420 for a text of no number.)
        for (Expr* s : sides)
            if (s->exact && isDecfloat(s->type)) s->text = "zur_deckey(" + s->text + ")";
            else if (s->text != "NULL") *s = numberAsDecfloat(asDecfloat(*s, d));
        sides[0]->text = decfloatOrder(sides[0]->text);
        return;
    }
    for (Expr* s : sides) {
        if (s->text == "NULL") continue;
        if (real && numbers) {
            if (s->type.kind != 'F') s->text = "zur_double(" + operand(*s) + ")";
        } else if (exact) {
            s->text = "zur_deckey(" + operand(*s) + ")";
        }
    }
    Expr& subject = *sides[0];
    if (!exact && !(real && numbers) && !numbers && bareText(subject)) subject.text = padded(subject, graphic);
}

// CASE ... END from its parts (ExprEmit.h): the one form of every CASE,
// whether the statement tree or the rewrite reads it.
Expr ExprEmitter::caseOf(std::vector<CasePart>& parts, const ExprType& dateTime, bool keyed, bool closed) const {
    Expr e;
    std::vector<const CasePart*> results;
    for (const CasePart& p : parts)
        if (p.word == "THEN" || p.word == "ELSE") results.push_back(&p);
    e.type = dateTime;
    bool character = false, unknown = false, untypedCall = false;
    std::vector<ExprType> numbers;
    // DECFLOAT results only (a NULL or marker taking their type): a
    // DECFLOAT, of the most digits among them, which comparisons, ORDER BY
    // and the set operations read as one (zur_cmp, ZURDEC).
    ExprType decfloat;
    bool decfloats = true;
    for (const CasePart* r : results) {
        const ExprType& type = r->value.type;
        if (r->null || r->marker) continue;
        if (isDecfloat(type)) {
            if (!decfloat.kind || type.precision > decfloat.precision) decfloat = type;
        } else {
            decfloats = false;
        }
        if (isNumber(type)) numbers.push_back(type);
        else if (type.kind == 'V' || type.kind == 'C' || type.kind == 'G' || r->literal)
            character = true;
        else if (!isDateTime(type)) {
            unknown = true;
            untypedCall = untypedCall || (r->one && r->value.call && !type.kind);
        }
    }
    if (!numbers.empty() && (character || isDateTime(e.type))) return refuse(-581);
    if (decfloats && decfloat.kind) e.type = decfloat;
    // A number among the results, and a function's result whose type the
    // rewrite does not derive (resultOfCall has every function of the
    // dialect that it accepts): refused rather than left to SQLite, whose
    // results would keep their own forms.
    if (!numbers.empty() && untypedCall) return refuse(-581);
    if (!numbers.empty() && !unknown && !isDateTime(e.type)) {
        ExprType common = commonType(numbers);
        bool alike = true;
        for (const ExprType& n : numbers)
            alike = alike && n.kind == numbers[0].kind && n.precision == numbers[0].precision && n.scale == numbers[0].scale;
        if (alike) common = numbers[0];
        for (CasePart& p : parts) {
            if ((p.word != "THEN" && p.word != "ELSE") || p.null) continue;
            if (p.marker || p.value.type.kind != common.kind || p.value.type.scale != common.scale)
                p.value.text = asCommonType(p.value.text, common);
        }
        e.type = common;
        e.exact = common.kind == 'N';
    }
    // Binary data among character results: binary data, each result as
    // its bytes (a character string's UTF-8 text as a blob, and so a FOR
    // BIT DATA value stored from one), so that the CASE is compared,
    // grouped and ordered by its bytes whichever result it gives.
    bool bytes = false;
    for (const CasePart* r : results) bytes = bytes || (!r->null && r->value.type.binary);
    if (bytes && numbers.empty() && !isDateTime(e.type)) {
        for (CasePart& p : parts)
            if ((p.word == "THEN" || p.word == "ELSE") && !p.null && !p.marker &&
                (isCharacter(p.value.type) || p.value.type.binary))
                p.value.text = "CAST(" + p.value.text + " AS BLOB)";
        e.type = characterType(-1);
        e.type.binary = true;
    } else if (character && numbers.empty() && !isDateTime(e.type)) {
    // Character results: a VARCHAR as long as the longest of them (a NULL
    // result taking the others' type); not known when one of them is not.
        int longest = 0;
        for (const CasePart* r : results) {
            if (r->null) continue;
            const ExprType& type = r->value.type;
            longest = isCharacter(type) && type.length >= 0 && longest >= 0 ? std::max(longest, type.length) : -1;
        }
        e.type = characterType(longest);
        // With a graphic string among them the result is a graphic string,
        // a character column, expression or literal the graphic string of
        // its characters, as COALESCE gives it.
        bool graphic = false;
        for (const CasePart* r : results) graphic = graphic || r->value.type.kind == 'G';
        if (graphic) {
            for (CasePart& p : parts)
                if ((p.word == "THEN" || p.word == "ELSE") && isCharacter(p.value.type))
                    p.value.text = "zur_asgraphic(" + p.value.text + ")";
            e.type = ExprType{};
            e.type.kind = 'G';
        }
    }
    if (keyed) {
        std::vector<Expr*> sides;
        for (CasePart& p : parts)
            if (p.word.empty() || p.word == "WHEN") sides.push_back(&p.value);
        simpleCaseKeys(sides);
    }
    e.text = "CASE";
    for (const CasePart& p : parts) {
        if (!p.word.empty()) e.text += " " + p.word;
        if (!p.value.text.empty()) e.text += " " + p.value.text;
    }
    if (closed) e.text += " END";
    return e;
}

// CAST(x AS target) of a target type that the translation marks (ExprEmit.h).
Expr ExprEmitter::cast(const Expr& x, const std::string& target, bool literal) const {
    Expr e;
    const ExprType& source = x.type;
    auto starts = [&](const char* mark) { return target.rfind(mark, 0) == 0; };
    // ZUR_DECIMAL_p_s -> zur_dec(x, p, s)
    if (starts("ZUR_DECIMAL_")) {
        const std::string type = target.substr(12);
        const int p = std::atoi(type.c_str());
        const size_t u = type.find('_');
        const int s = u == std::string::npos ? 0 : std::atoi(type.c_str() + u + 1);
        e.text = "zur_dec(" + x.text + ", " + std::to_string(p) + ", " + std::to_string(s) + ")";
        e.exact = true;
        e.type = decimalType(p, s);
        return e;
    }
    // ZUR_INT_k -> zur_icast(x, 'k'): SMALLINT, INTEGER or BIGINT, -413
    // for a value that does not fit.
    if (starts("ZUR_INT_") && target.size() == 9) {
        const char kind = target[8];
        e.text = "zur_icast(" + x.text + ", '" + kind + "')";
        e.type.kind = kind;
        return e;
    }
    // ZUR_DOUBLE_k -> zur_double(x, 'k'): DOUBLE or REAL, -420 for a text
    // that is no number as a whole.
    if (starts("ZUR_DOUBLE_") && target.size() == 12) {
        e.text = "zur_double(" + x.text + ", '" + target[11] + "')";
        e.type.kind = 'F';
        if (target[11] == 'R') e.type.precision = 4;
        return e;
    }
    // ZUR_DECFLOAT: refused (-461), naming x's type (a character literal is
    // a VARCHAR; "VALUE" where the type is not known: a marker, NULL, a
    // function the rewrite does not type).
    if (target == "ZUR_DECFLOAT") {
        std::string name = source.name();
        if (name.empty() && literal) name = "VARCHAR";
        return refuse(-461, name.empty() ? "VALUE" : name, "DECFLOAT");
    }
    // ZUR_CHAR_n -> zur_charpad(CAST(x AS TEXT), n): cut to n bytes at a
    // character's end and padded with blanks; ZUR_VARCHAR_n ->
    // zur_charpad(CAST(x AS TEXT), n, 0), cut alone.  FOR BIT DATA
    // (ZUR_BITCHAR_n, ZUR_BITVARCHAR_n) -> zur_bytepad(x, n, pad): x's bytes
    // cut to n, CHAR padded with blanks.  Of a number zur_numchar(form, n,
    // pad), of a date/time zur_numchar(its text, n, pad): its character
    // form, -433 when longer than n, since cutting it would give another
    // value.
    struct CharacterCast {
        const char* mark;
        bool pad, bits;
    };
    static const CharacterCast kCharacterCasts[] = {{"ZUR_CHAR_", true, false},
                                                    {"ZUR_VARCHAR_", false, false},
                                                    {"ZUR_BITCHAR_", true, true},
                                                    {"ZUR_BITVARCHAR_", false, true}};
    for (const CharacterCast& c : kCharacterCasts) {
        if (!starts(c.mark)) continue;
        const int n = std::atoi(target.c_str() + std::strlen(c.mark));
        const std::string tail = ", " + std::to_string(n) + (c.pad ? ", 1)" : ", 0)");
        // (An exact value's numeric order, which the rewrite gives its
        // operand, is no order of its character form: SQLite would compare
        // the string as a number, '9.00' equal to '9.0'.)
        const std::string value = withoutNumericOrder(x.text);
        if (isNumber(source)) e.text = "zur_numchar(" + characterForm(value, source) + tail;
        else if (isDateTime(source)) e.text = "zur_numchar(CAST(" + value + " AS TEXT)" + tail;
        else if (c.bits) e.text = "zur_bytepad(" + value + tail;
        else e.text = "zur_charpad(CAST(" + value + " AS TEXT)" + tail;
        if (c.bits && (isNumber(source) || isDateTime(source))) e.text = "CAST(" + e.text + " AS BLOB)";
        // (A bit string has no character type the rewrite follows: as
        // CAST(x AS BLOB) had none.  Its length n is kept, which CHAR of it
        // takes.)
        e.type = c.bits ? ExprType{} : c.pad ? characterType(n, 'C') : characterType(n);
        e.type.binary = c.bits;
        if (c.bits) e.type.length = n;
        return e;
    }
    // ZUR_GRAPHIC_n -> zur_gcast(CAST(x AS TEXT), n, 1, type): cut to n
    // double-byte characters (a surrogate pair kept whole or not at all) and
    // padded with double-byte blanks; ZUR_VARGRAPHIC_n the same with 0, cut
    // alone.  A value of an odd number of bytes is no graphic string: -461
    // naming x's type.
    for (const char* graphicType : {"GRAPHIC", "VARGRAPHIC"}) {
        const std::string mark = std::string("ZUR_") + graphicType + "_";
        if (!starts(mark.c_str())) continue;
        // A number or a date/time is no graphic string (the bytes of its
        // text would be read as UTF-16).
        if (isNumber(source) || isDecfloat(source) || isDateTime(source)) return refuse(-461, source.name(), graphicType);
        std::string named = source.name();
        if (named.empty() && literal) named = "VARCHAR";
        // Binary data is named as the type it has: a BLOB's column type, a
        // FOR BIT DATA string's character type, a hexadecimal literal's
        // VARCHAR (the bytes of each are no graphic string when odd).
        if (named.empty() && source.binary) named = source.columnTypeName.empty() ? "VARCHAR" : source.columnTypeName;
        // A character column, expression or literal: the graphic string of
        // its characters, as an assignment to a graphic column takes it.
        std::string value = x.text;
        if (!source.binary && (isCharacter(source) || named == "VARCHAR")) value = "zur_asgraphic(" + value + ")";
        // A marker that no graphic host variable types (a graphic one met
        // with a character value is bound as its characters): the graphic
        // string of a character value's characters, the bytes of binary
        // data (named as a hexadecimal literal is, VARCHAR).
        if (x.marker && !source.kind && !source.binary) {
            value = "zur_asgraphic(" + value + ", 1)";
            named = "VARCHAR";
        }
        const int n = std::atoi(target.c_str() + mark.size());
        e.text = "zur_gcast(CAST(" + value + " AS TEXT), " + std::to_string(n) + ", " +
                 (graphicType[0] == 'G' ? "1" : "0") + ", '" + (named.empty() ? "VALUE" : named) + "', '" +
                 graphicType + "')";
        // A graphic string (its length is not kept, as a graphic column's is
        // not): SUBSTR, CHAR, || and the comparisons treat it as one.
        e.type.kind = 'G';
        e.type.columnTypeName = graphicType;
        e.type.length = n;
        return e;
    }
    return e;
}

// a [NOT] LIKE pattern [ESCAPE e] (ExprEmit.h).
Expr ExprEmitter::like(bool notLike, const Expr& a, const Expr& pattern, const Expr* escape) const {
    const bool hasEscape = escape != nullptr;
    const Expr none;
    const Expr& c = hasEscape ? *escape : none;
    auto notString = [](const Expr& e) {
        return isNumber(e.type) || isDateTime(e.type) || isDecfloat(e.type) || e.decimalLiteral;
    };
    if (notString(a) || notString(pattern) || (hasEscape && notString(c))) return refuse(-132);
    Expr r;
    // With a graphic operand: LIKE of graphic strings (zur_glike, whose '_'
    // and '%' are double-byte), each operand graphicArgument's.
    if (a.type.kind == 'G' || pattern.type.kind == 'G' || (hasEscape && c.type.kind == 'G')) {
        std::string x = a.text, p = pattern.text, e = c.text;
        if (!graphicArgument(x, a.type) || !graphicArgument(p, pattern.type) || (hasEscape && !graphicArgument(e, c.type)))
            return refuse(-132);
        r.text = std::string(notLike ? "(NOT " : "(") + "zur_glike(" + p + ", " + x + (hasEscape ? ", " + e : "") + "))";
        return r;
    }
    r.text = a.text + (notLike ? " NOT LIKE " : " LIKE ") + pattern.text + (hasEscape ? " ESCAPE " + c.text : "");
    return r;
}

// The markers of a [NOT] IN (x, y, ...) list and its operand a that are
// compared, and those that meet a character value (markerMeets).
void ExprEmitter::markersInList(const Expr& a, const std::vector<Expr>& items) const {
    for (const Expr& item : items) {
        compared(item);
        markerMeets(item, a);
        markerMeets(a, item);
    }
}

// a [NOT] IN (x, y, ...) of the types of a and the items (ExprEmit.h).
bool ExprEmitter::inValues(bool negated, Expr& a, std::vector<Expr> items, Expr& r) const {
    // Binary data among them: each character value read as its bytes, the
    // list compared byte by byte.
    std::vector<const Expr*> all{&a};
    for (const Expr& item : items) all.push_back(&item);
    if (bytesCompared(all)) {
        // A number or a date/time among them (a marker typed so by its
        // host variable) has no comparison with binary data: refused
        // before a row is read, as the typing refuses the literal.
        for (const Expr* e : all)
            if (isNumber(e->type) || isDecfloat(e->type) || isDateTime(e->type)) {
                r = refuse(-401);
                return true;
            }
        std::string list;
        for (const Expr& item : items) list += (list.empty() ? "" : ", ") + bytesOperand(item).text;
        r.text = bytesOperand(a).text + (negated ? " NOT IN (" : " IN (") + list + ")";
        return true;
    }
    // Where a or an item is a TIMESTAMP, DATE or TIME: a and each item as
    // in a comparison with the first of them that is one.
    {
        ExprType type = a.type;  // a's, or the first date/time item's
        for (const Expr& item : items)
            if (!isDateTime(type) && isDateTime(item.type)) type = item.type;
        // A DATE met with a TIMESTAMP is that date at midnight, as in "=".
        for (const Expr& item : items)
            if (type.kind == 'D' && item.type.kind == 'Z') type = item.type;
        if (isDateTime(type)) {
            a = dateTimeOperand(a, type);
            std::string list;
            for (const Expr& item : items) list += (list.empty() ? "" : ", ") + dateTimeOperand(item, a.type).text;
            r = Expr{};
            r.text = a.text + (negated ? " NOT IN (" : " IN (") + list + ")";
            return true;
        }
    }
    // Where a or an item is a graphic string: each character operand read
    // as the graphic string of its characters, as in a comparison, and the
    // list compared by ZURGPAD.
    {
        bool graphic = a.type.kind == 'G';
        for (const Expr& item : items) graphic = graphic || item.type.kind == 'G';
        if (graphic) {
            bool numbers = isNumber(a.type) || isDecfloat(a.type), graphics = a.type.kind == 'G';
            for (const Expr& item : items) {
                numbers = numbers || isNumber(item.type) || isDecfloat(item.type);
                graphics = graphics || item.type.kind == 'G';
            }
            if (numbers && graphics) {
                r = refuse(-401);
                return true;
            }
            const ExprType g{'G'};
            a = graphicOperand(a, g);
            std::string list;
            for (const Expr& item : items) list += (list.empty() ? "" : ", ") + graphicOperand(item, g).text;
            r = Expr{};
            r.text = (a.column ? a.text : padded(a, true)) + (negated ? " NOT IN (" : " IN (") + list + ")";
            return true;
        }
    }
    // Texts among numbers (or a text among number items) are read as
    // numbers, each compared as "=" compares it.
    for (const Expr& item : items)
        if (textWithNumber(a, item)) { a = textAsNumber(a, item); break; }
    for (Expr& item : items) item = textAsNumber(item, a);
    // Markers among numbers: read as numbers, as "=" reads them.
    for (const Expr& item : items)
        if (isNumber(item.type) || isDecfloat(item.type)) { a = markerAsNumber(a, item); break; }
    for (Expr& item : items) item = markerAsNumber(item, a);
    // Doubles and markers among DECFLOATs: read as DECFLOAT(34)s, as "=" reads them.
    for (const Expr& item : items)
        if (isDecfloat(item.type)) { a = asDecfloat(a, item); break; }
    for (Expr& item : items) item = asDecfloat(item, a);
    bool exact = a.exact || a.decimalLiteral || isDecfloat(a.type);
    for (const Expr& item : items)
        exact = exact || item.exact || item.decimalLiteral || isDecfloat(item.type) || mixedDecimal(a, item);
    if (!exact) return false;
    std::string any;
    // A number in a list of markers: zur_hostin, which reads every marker
    // whatever the number is (a text of no number is -420 on every row).
    bool markers = isNumber(a.type);
    std::string hosts;
    for (const Expr& item : items) {
        markers = markers && item.hostNumber;
        hosts += ", " + item.hostText;
    }
    r = Expr{};
    if (markers) {
        r.text = std::string(negated ? "NOT " : "") + "zur_hostin(" + operand(a) + hosts + ")";
        return true;
    }
    // An operand that holds a marker is written once (zur_inlist), so that
    // the marker stays one parameter.
    if (holdsMarker(a)) {
        bool host = a.hostNumber;
        std::string list;
        for (const Expr& item : items) {
            host = host && isNumber(item.type);
            list += ", " + operand(item);
        }
        r.text = std::string(negated ? "NOT " : "") + "zur_inlist(" + (host ? a.hostText : operand(a)) + ", " +
                 (host ? "1" : "0") + list + ")";
        return true;
    }
    for (const Expr& item : items)
        any += (any.empty() ? "" : " OR ") + exactCompare(a, item, operand(a), operand(item)) + " = 0";
    r.text = std::string(negated ? "NOT " : "") + "(" + any + ")";
    return true;
}

// a [NOT] IN (x, y, ...) (ExprEmit.h).
Expr ExprEmitter::in(bool negated, Expr a, const std::vector<Expr>& items) const {
    compared(a);
    markersInList(a, items);
    Expr r;
    if (inValues(negated, a, items, r)) return r;
    // A list of values: a character value of no column blank-padded.
    if (bareText(a)) {
        a.text = padded(a, a.type.kind == 'G');
        a.column = true;
    }
    std::string list;
    for (const Expr& item : items) list += (list.empty() ? "" : ", ") + item.text;
    r.text = a.text + (negated ? " NOT IN (" : " IN (") + list + ")";
    return r;
}

// Whether binary data is compared by its bytes among these operands
// (ExprEmit.h).
bool ExprEmitter::bytesCompared(const std::vector<const Expr*>& operands) {
    bool bytes = false;
    for (const Expr* e : operands) {
        if (e->type.kind == 'G') return false;
        bytes = bytes || e->type.binary;
    }
    return bytes;
}

// An operand met with binary data (ExprEmit.h).
Expr ExprEmitter::bytesOperand(Expr e) {
    if (isCharacter(e.type) || e.type.binary || (e.marker && !e.type.kind)) {
        e.text = "CAST(" + e.text + " AS BLOB)";
        e.type = ExprType{};
        e.type.binary = true;
        e.column = false;
    }
    return e;
}

// a || b (ExprEmit.h).
Expr ExprEmitter::concatenation(const Expr& a, const Expr& b) const {
    // A marker joined to a character column or expression takes its type
    // (C || ? is a character string).
    markerMeets(a, b);
    markerMeets(b, a);
    Expr r;
    r.text = characterForm(a.text, a.type) + " || " + characterForm(b.text, b.type);
    // Graphic strings joined are one, and so is a graphic string joined with
    // a character string (a column, expression or literal read as the
    // graphic string of its characters): zur_gconcat, which refuses a value
    // of an odd number of bytes.  A number or a date/time with a graphic
    // string is -171.  Anything else joined is a character string, as long
    // as the two together (a number by its CHAR form's length).
    if (a.type.kind == 'G' || b.type.kind == 'G') {
        std::string x = a.text, y = b.text;
        if (!graphicArgument(x, a.type)) return refuse(-171, "1", "||");
        if (!graphicArgument(y, b.type)) return refuse(-171, "2", "||");
        r.text = "zur_gconcat(" + x + ", " + y + ", '||')";
        r.type.kind = 'G';
        r.call = true;
    } else {
        const int la = lengthAttribute(a.type), lb = lengthAttribute(b.type);
        r.type = characterType(la >= 0 && lb >= 0 ? boundedLength(int64_t{la} + lb) : -1);
        // Binary data joined to binary data or a character string is
        // binary data, its bytes (SQLite's || gives a text).
        if (a.type.binary || b.type.binary) {
            r.text = "CAST(" + r.text + " AS BLOB)";
            r.type.binary = true;
        }
    }
    return r;
}

// name(args) of a numeric function (ExprEmit.h).
bool ExprEmitter::numericCall(const std::string& name, const std::vector<Expr>& args, Expr& e) const {
    std::vector<ExprType> types;
    std::vector<std::string> texts;
    for (const Expr& a : args) {
        types.push_back(a.type);
        texts.push_back(a.text);
    }
    e = Expr{};
    e.call = true;
    e.type = resultOfCall(name, types, texts);
    return numericCallOf(name, types, texts, e);
}

Expr ExprEmitter::refuse(int sqlcode, const std::string& token1, const std::string& token2) const {
    refusals_.push_back(TypeRefusal{sqlcode, token1, token2});
    return refused(sqlcode, token1, token2);
}

Expr ExprEmitter::number(const std::string& digits, bool negative) {
    Expr e;
    // (A literal that its unsigned digits make a text, an integer beyond
    // 64 bits, is read by the exact functions as one even when its minus
    // sign brings it within 64 bits.)
    e.decimalLiteral = (!isIntegerText(digits) && digits.find_first_of("eE") == std::string::npos) ||
                       needsText(digits, false);
    e.text = (negative ? "-" : "") + digits;
    e.type = literalType(digits, negative);
    // A decimal literal is the value of its type, written as every
    // DECIMAL(p,s) value is (00012.3400 is 12.3400, .01 is 0.01, 100. is
    // 100), so that it shows and converts the same on every road.  One of
    // more digits than a DECIMAL holds stays as written.
    const size_t written = static_cast<size_t>(std::count_if(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    }));
    if (e.type.kind == 'N' && written <= static_cast<size_t>(kMaxDecimalPrecision)) {
        const size_t point = digits.find('.');
        std::string whole = digits.substr(0, point);
        const std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        if (whole.empty()) whole = "0";
        const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
        e.text = (negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
    }
    if (needsText(digits, negative)) e.text = "'" + e.text + "'";
    return e;
}

Expr ExprEmitter::character(const std::string& quoted) {
    Expr e;
    e.text = quoted;
    int quotes = 0;
    for (size_t k = 1; k + 1 < quoted.size(); ++k)
        if (quoted[k] == '\'' && quoted[k + 1] == '\'') ++quotes, ++k;
    e.type = characterType(static_cast<int>(quoted.size()) - 2 - quotes);
    return e;
}

Expr ExprEmitter::comparison(const std::string& op, bool nullSafe, Expr a, Expr b) const {
    compared(a);
    compared(b);
    if (bytesCompared({&a, &b})) {
        // Binary data: the bytes of both compared (SQLite's order of a
        // blob, memcmp), a character value read as its bytes; never
        // SQLite's order of its storage classes (any text before any blob).
        Expr r;
        r.text = bytesOperand(a).text + " " + op + " " + bytesOperand(b).text;
        return r;
    }
    b = dateTimeOperand(b, a.type);
    a = dateTimeOperand(a, b.type);
    const Expr na = textAsNumber(a, b);
    b = textAsNumber(b, a);
    a = na;
    const Expr ma = markerAsNumber(a, b);
    b = markerAsNumber(b, a);
    a = ma;
    if (numberWithGraphic(a.type, b.type)) return refuse(-401);
    markerMeets(a, b);
    markerMeets(b, a);
    b = graphicOperand(b, a.type);
    a = graphicOperand(a, b.type);
    b = asDecfloat(b, a);
    a = asDecfloat(a, b);
    Expr r;
    if ((a.exact || b.exact || a.decimalLiteral || b.decimalLiteral || mixedDecimal(a, b)) && nullSafe)
        // (zur_cmpns: 0 for two nulls, 1 for a null and a value, each
        // operand, a marker among them, written once.)
        r.text = (b.hostNumber && isNumber(a.type)   ? "zur_cmpns(" + operand(a) + ", " + b.hostText + ", 1)"
                  : a.hostNumber && isNumber(b.type) ? "zur_cmpns(" + operand(b) + ", " + a.hostText + ", 1)"
                                                     : "zur_cmpns(" + operand(a) + ", " + operand(b) + ")") +
                 " " + (op == "IS" ? "=" : "<>") + " 0";
    else if (a.exact || b.exact || a.decimalLiteral || b.decimalLiteral || mixedDecimal(a, b))
        r.text = exactCompare(a, b, operand(a), operand(b)) + " " + op + " 0";
    else if (isDecfloat(a.type) && isDecfloat(b.type))
        r.text = decfloatOrder(a.text) + " " + op + " " + b.text;
    else if (bareText(a) && bareText(b))
        r.text = a.text + " " + op + " " + padded(b, a.type.kind == 'G' || b.type.kind == 'G');
    else r.text = a.text + " " + op + " " + b.text;
    return r;
}

Expr ExprEmitter::between(bool notBetween, Expr a, Expr lo, Expr hi) const {
    if (bytesCompared({&a, &lo, &hi})) {
        // Binary data among them: compared byte by byte, as "<=" compares.
        for (const Expr* x : {&a, &lo, &hi}) compared(*x);
        Expr r;
        r.text = bytesOperand(a).text + (notBetween ? " NOT BETWEEN " : " BETWEEN ") + bytesOperand(lo).text +
                 " AND " + bytesOperand(hi).text;
        return r;
    }
    // The bounds of a date/time read as its type (the rewrite has read
    // them so already; a bound read so is left as it is).
    lo = dateTimeOperand(lo, a.type);
    hi = dateTimeOperand(hi, a.type);
    for (const Expr* x : {&a, &lo, &hi}) compared(*x);
    // A character a takes its bounds' date/time type; a DATE met
    // with a TIMESTAMP bound is that date at midnight, as in "<=".
    const bool dateWithStamp = a.type.kind == 'D' && (lo.type.kind == 'Z' || hi.type.kind == 'Z');
    if ((!isDateTime(a.type) && (isDateTime(lo.type) || isDateTime(hi.type))) || dateWithStamp) {
        const bool fromLo = dateWithStamp ? lo.type.kind == 'Z' : isDateTime(lo.type);
        a = dateTimeOperand(a, fromLo ? lo.type : hi.type);
        lo = dateTimeOperand(lo, a.type);
        hi = dateTimeOperand(hi, a.type);
    }
    // A number between texts, or a text between numbers: the
    // texts read as numbers.
    if (textWithNumber(a, lo) || textWithNumber(a, hi)) a = textAsNumber(a, textWithNumber(a, lo) ? lo : hi);
    lo = textAsNumber(lo, a);
    hi = textAsNumber(hi, a);
    if (isNumber(lo.type) || isDecfloat(lo.type) || isNumber(hi.type) || isDecfloat(hi.type))
        a = markerAsNumber(a, isNumber(lo.type) || isDecfloat(lo.type) ? lo : hi);
    lo = markerAsNumber(lo, a);
    hi = markerAsNumber(hi, a);
    // A character a between graphic bounds is a graphic string, as
    // character bounds of a graphic a are.
    if (numberWithGraphic(a.type, lo.type) || numberWithGraphic(a.type, hi.type) ||
        numberWithGraphic(lo.type, hi.type))
        return refuse(-401);
    for (const Expr* x : {&lo, &hi}) {
        markerMeets(a, *x);
        markerMeets(*x, a);
    }
    a = graphicOperand(a, lo.type.kind == 'G' ? lo.type : hi.type);
    lo = graphicOperand(lo, a.type);
    hi = graphicOperand(hi, a.type);
    // A double or marker between DECFLOATs, or DECFLOAT bounds of a
    // double: read as DECFLOAT(34)s, as "<=" reads them.
    a = asDecfloat(a, isDecfloat(lo.type) ? lo : hi);
    lo = asDecfloat(lo, a);
    hi = asDecfloat(hi, a);
    Expr r;
    if (!a.exact && !a.decimalLiteral && !lo.exact && !lo.decimalLiteral && !hi.exact && !hi.decimalLiteral &&
        !mixedDecimal(a, lo) && !mixedDecimal(a, hi)) {
        const std::string x = bareText(a) && (bareText(lo) || bareText(hi)) ? padded(a, a.type.kind == 'G')
                              : isDecfloat(a.type)                           ? decfloatOrder(a.text)
                                                                             : a.text;
        r.text = x + (notBetween ? " NOT BETWEEN " : " BETWEEN ") + lo.text + " AND " + hi.text;
        return r;
    }
    // A number between two markers: zur_hostbetween, which reads
    // both whatever the number is (a text of no number is -420 on
    // every row); with one marker, its comparison first, which
    // every row makes.
    if (lo.hostNumber && hi.hostNumber && isNumber(a.type)) {
        r.text = std::string(notBetween ? "NOT " : "") + "zur_hostbetween(" + operand(a) + ", " + lo.hostText +
                 ", " + hi.hostText + ")";
        return r;
    }
    // An operand that holds a marker is written once (zur_between),
    // so that the marker stays one parameter.
    if (holdsMarker(a)) {
        const bool host = a.hostNumber && isNumber(lo.type) && isNumber(hi.type);
        r.text = std::string(notBetween ? "NOT " : "") + "zur_between(" + (host ? a.hostText : operand(a)) +
                 ", " + operand(lo) + ", " + operand(hi) + ", " + (host ? "1" : "0") + ")";
        return r;
    }
    const std::string low = exactCompare(a, lo, operand(a), operand(lo)) + " >= 0";
    const std::string high = exactCompare(a, hi, operand(a), operand(hi)) + " <= 0";
    const bool highFirst = hi.hostNumber && !lo.hostNumber;
    r.text = std::string(notBetween ? "NOT " : "") + "(" + (highFirst ? high : low) + " AND " +
             (highFirst ? low : high) + ")";
    return r;
}

Expr ExprEmitter::arithmetic(const std::string& op, const Expr& a, const Expr& b) const {
    Expr r;
    if (op == "+" || op == "-") {
        const bool add = op == "+";
        r.text = std::string(add ? "zur_add(" : "zur_sub(") + operand(a) + ", " + operand(b) + ")";
        r.exact = true;
        r.type = resultType(a.type, b.type, add ? '+' : '-');
        // -171 names the DECFLOAT operand and the operator.
        return isDateTime(a.type) || isDateTime(b.type) ? refuse(-402)
               : isDecfloat(a.type) || isDecfloat(b.type) ? refuse(-171, isDecfloat(a.type) ? "1" : "2", op)
                                                          : typedIntegerResult(r);
    }
    if (op == "%") {
        // The remainder as MOD computes it (SQLite's % makes integers
        // of decimals).
        r.text = "zur_mod(" + operand(a) + ", " + operand(b) + ")";
        r.exact = true;
        r.type = isInteger(a.type) && isInteger(b.type) ? resultType(a.type, b.type, '+') : ExprType{};
    } else {
        r.type = resultType(a.type, b.type, op[0]);
        std::string scale;
        if (op == "/" && r.type.kind == 'N') scale = ", " + std::to_string(r.type.scale);
        r.text = std::string(op == "*" ? "zur_mul(" : "zur_div(") + operand(a) + ", " + operand(b) + scale + ")";
        r.exact = true;
        r = typedIntegerResult(r);
    }
    return isDateTime(a.type) || isDateTime(b.type) ? refuse(-402)
           : isDecfloat(a.type) || isDecfloat(b.type) ? refuse(-171, isDecfloat(a.type) ? "1" : "2", op)
                                                      : r;
}

Expr ExprEmitter::plus(const Expr& inner) const {
    if (!isCharacter(inner.type)) return inner;
    return negate(negate(inner));
}

Expr ExprEmitter::negate(const Expr& inner) const {
    if (isDateTime(inner.type)) return refuse(-402);
    if (isDecfloat(inner.type)) return refuse(-171, "1", "-");
    Expr r;
    // The result has the operand's type: of a SMALLINT a SMALLINT, checked
    // by zur_neg against its range.
    const bool small = inner.type.kind == 'S';
    r.text = "zur_neg(" + operand(inner) + (small ? ", 'S')" : ")");
    r.exact = true;
    r.type = isNumber(inner.type) ? inner.type : ExprType{};
    return typedIntegerResult(r);
}

namespace {

Expr Rewriter::predicate(size_t& i) {
    const size_t start = i;
    Expr a = sum(i);
    if (at(i).is("IN") || (at(i).is("NOT") && at(i + 1).is("IN"))) {
        size_t save = i;
        // A row of values (x, y, ...) as the operand: its values as read.
        rowOperand_.clear();
        if (at(start).punct("(") && i > start + 1 && at(i - 1).punct(")") && seqItemTexts_.size() > 1 &&
            seqItemTexts_.size() == seqItems_.size()) {
            size_t depth = 0, close = start;
            for (; close < i; ++close) {
                if (at(close).punct("(")) ++depth;
                else if (at(close).punct(")") && --depth == 0) break;
            }
            if (close + 1 == i)
                for (size_t k = 0; k < seqItems_.size(); ++k) rowOperand_.emplace_back(seqItems_[k], seqItemTexts_[k]);
        }
        compared(a);
        size_t k = 0;
        std::vector<Expr> items;
        const bool list = inList(i, k, items);
        if (list) markersInList(a, items);
        if (subqueryIn(i, a)) return a;
        Expr r;
        if (list && inValues(at(i).is("NOT"), a, items, r)) {
            i = k;
            return r;
        }
        i = save;
        if (bareText(a)) {  // a list of values
            a.text = padded(a, a.type.kind == 'G');
            a.column = true;
        }
    }
    // a [NOT] LIKE pattern [ESCAPE e]: of strings only.  A number or a
    // date/time among the operands is -132 (42824), which SQLite would read
    // as its text; the engine's like() compares the strings (Like.cpp).
    const bool notLike = at(i).is("NOT") && at(i + 1).is("LIKE");
    if ((at(i).is("LIKE") || notLike) && operandStart(i + (notLike ? 2 : 1))) {
        i += notLike ? 2 : 1;
        const Expr pattern = sum(i);
        Expr escape;
        const bool hasEscape = at(i).is("ESCAPE") && operandStart(i + 1);
        if (hasEscape) escape = sum(++i);
        return like(notLike, a, pattern, hasEscape ? &escape : nullptr);
    }
    // a IS [NOT] DISTINCT FROM b: the null-safe comparison, whose operands
    // are read as "=" reads them (SQLite's IS would compare a DECIMAL with
    // an integer, or a timestamp with its text, by their bytes or doubles).
    const size_t distinctAt = at(i).is("IS") ? (at(i + 1).is("NOT") ? i + 2 : i + 1) : 0;
    const bool nullSafe =
        distinctAt && at(distinctAt).is("DISTINCT") && at(distinctAt + 1).punct("FROM") && operandStart(distinctAt + 2);
    if ((isComparison(at(i)) && operandStart(i + 1)) || nullSafe) {
        // (IS NOT DISTINCT FROM is SQLite's IS, IS DISTINCT FROM its IS NOT.)
        std::string op = nullSafe ? (distinctAt == i + 2 ? "IS" : "IS NOT") : at(i).text;
        i = nullSafe ? distinctAt + 2 : i + 1;
        size_t save = i;
        Expr b = sum(i);
        if (i == save) { Expr r; r.text = a.text + " " + op; return r; }
        return comparison(op, nullSafe, a, b);
    }
    bool notBetween = at(i).is("NOT") && at(i + 1).is("BETWEEN");
    if (at(i).is("BETWEEN") || notBetween) {
        size_t save = i;
        i += notBetween ? 2 : 1;
        Expr lo = dateTimeOperand(sum(i), a.type);
        if (at(i).is("AND")) {
            ++i;
            Expr hi = dateTimeOperand(sum(i), a.type);
            return between(notBetween, a, lo, hi);
        }
        i = save;
    }
    return a;
}

Expr Rewriter::sum(size_t& i) {
    Expr a = term(i);
    while ((at(i).punct("+") || at(i).punct("-")) && operandStart(i + 1)) {
        const std::string op = at(i).text;
        ++i;
        a = arithmetic(op, a, term(i));
    }
    return a;
}

Expr Rewriter::term(size_t& i) {
    Expr a = unary(i);
    while ((at(i).punct("*") || at(i).punct("/") || at(i).punct("%")) && operandStart(i + 1)) {
        const std::string op = at(i).text;
        ++i;
        a = arithmetic(op, a, unary(i));
    }
    return a;
}

Expr Rewriter::unary(size_t& i) {
    if (at(i).punct("+")) {
        ++i;
        return plus(unary(i));
    }
    if (at(i).punct("-")) {
        ++i;
        if (at(i).kind == Tok::Number && !at(i + 1).punct("||")) return number(at(i++).text, true);  // a signed literal
        return negate(unary(i));
    }
    return concat(i);
}

Expr Rewriter::concat(size_t& i) {
    Expr a = atom(i);
    while (at(i).punct("||") && operandStart(i + 1)) {
        ++i;
        const Expr b = atom(i);
        a = concatenation(a, b);
    }
    return a;
}

Expr Rewriter::atom(size_t& i) { return bytesResult(plainAtom(i)); }

Expr Rewriter::plainAtom(size_t& i) {
    Expr e;
    const Token& t = at(i);
    if (t.kind == Tok::Number) {
        ++i;
        return number(t.text, false);
    }
    // A scalar subquery that the statement tree marked (TreeEmit.h): the
    // subquery as any other, its type its select item's, guarded against
    // a second row.
    if (t.kind == Tok::Ident && (t.text == kScalarSubqueryMark || t.text == kScalarSubqueryMarkOne) &&
        at(i + 1).punct("(")) {
        const bool oneColumn = t.text == kScalarSubqueryMarkOne;
        ++i;
        Expr s = atom(i);
        s.text = scalarSubqueryGuard(s.text, oneColumn);
        return s;
    }
    // An operand that the statement tree emitted (TreeEmit.h).
    if (emitted_ && t.kind == Tok::Ident && t.text.rfind("ZUR_NODE_", 0) == 0 && !at(i + 1).punct("(")) {
        const size_t n = std::strtoul(t.text.c_str() + 9, nullptr, 10);
        if (n < emitted_->size()) {
            ++i;
            return (*emitted_)[n];
        }
    }
    if (t.punct("(")) {
        e.text = group(i);
        e.type = seqType_;
        e.named = seqNamed_;
        // A scalar subquery has the type of its one select item.
        if (seqCores_.size() == 1 && seqCores_[0].size() == 1 && seqCores_[0][0].one) e.type = seqCores_[0][0].type;
        // One that is a set operation whose column is binary data (a
        // branch gives binary data, none a graphic string) is binary data,
        // a BLOB where a branch gives one: the set operation writes each
        // of its values as its bytes, so it is compared as bytes too.
        if (seqCores_.size() > 1) {
            const Item* binary = nullptr;
            bool oneColumn = true, graphic = false;
            for (const auto& core : seqCores_) {
                if (core.size() != 1) {
                    oneColumn = false;
                    break;
                }
                graphic = graphic || core[0].type.kind == 'G';
                if (core[0].type.binary && (!binary || core[0].type.columnTypeName == "BLOB")) binary = &core[0];
            }
            if (oneColumn && binary && !graphic) {
                e.type = binary->type;
                e.column = false;
            }
        }
        return e;
    }
    if (t.punct("*")) {
        ++i;
        e.text = "*";
        return e;
    }
    if (t.is("CASE")) return caseExpression(i);  // CASE ... END is one operand
    if (t.kind == Tok::Ident || t.kind == Tok::Delim) {
        // name(.name)*[.*], or a function call
        const size_t start = i;
        std::string name = emit(t);
        std::string last = t.text, qualifier;
        ++i;
        while (at(i).punct(".") && (at(i + 1).kind == Tok::Ident || at(i + 1).kind == Tok::Delim || at(i + 1).punct("*"))) {
            name += "." + emit(at(i + 1));
            qualifier = last;
            last = at(i + 1).text;
            i += 2;
        }
        if (t.kind == Tok::Ident && at(i).punct("(")) {
            if (t.text == "CAST") {
                size_t k = i + 1;
                std::string inner = sequence(k);
                // CAST ( x AS ZUR_... ), the target types that the
                // translation marks (ExprEmitter::cast), each found as
                // before: a DECIMAL's mark anywhere after x, an integer's,
                // a double's and DECFLOAT's at the end, a string's anywhere.
                {
                    struct Mark {
                        const char* text;
                        int tail;  // the characters after it, where it ends what the cast read (-1: any)
                    };
                    static const Mark kMarks[] = {
                        {" AS ZUR_DECIMAL_", -1}, {" AS ZUR_INT_", 1},        {" AS ZUR_DOUBLE_", 1},
                        {" AS ZUR_DECFLOAT", 0},  {" AS ZUR_CHAR_", -1},      {" AS ZUR_VARCHAR_", -1},
                        {" AS ZUR_BITCHAR_", -1}, {" AS ZUR_BITVARCHAR_", -1}, {" AS ZUR_GRAPHIC_", -1},
                        {" AS ZUR_VARGRAPHIC_", -1}};
                    const bool literal = at(i + 1).kind == Tok::String && at(i + 2).is("AS");
                    for (const Mark& mark : kMarks) {
                        const size_t as = inner.rfind(mark.text);
                        if (as == std::string::npos || !at(k).punct(")")) continue;
                        if (mark.tail >= 0 && as + std::strlen(mark.text) + static_cast<size_t>(mark.tail) != inner.size())
                            continue;
                        const std::string target = inner.substr(as + 4);
                        Expr x;
                        x.text = inner.substr(0, as);
                        x.type = seqFirst_;
                        // A marker cast: a graphic host variable types it
                        // (markerTypes); a cast to a graphic type converts
                        // any other value (cast).
                        if ((at(i + 1).kind == Tok::Param || at(i + 1).kind == Tok::HostVar) && at(i + 2).is("AS"))
                            x.marker = markerNumber(i + 1);
                        e = cast(x, target, literal);
                        i = k + 1;
                        return e;
                    }
                }
                // zur_graphic(CAST ( x AS TEXT )), a cast to DBCLOB, LONG
                // VARGRAPHIC or VARGRAPHIC of no length: a character column,
                // expression or literal is the graphic string of its
                // characters, as a cast to GRAPHIC(n) takes it.
                const size_t as = inner.rfind(" AS TEXT");
                if (as != std::string::npos && as + 8 == inner.size() && at(k).punct(")") && i >= 3 &&
                    at(i - 2).punct("(") && at(i - 3).is("ZUR_GRAPHIC") && isCharacter(seqFirst_)) {
                    e.text = "CAST(zur_asgraphic(" + inner.substr(0, as) + ") AS TEXT)";
                    i = k + 1;
                    return e;
                }
            }
            const int compared = comparedArguments_;
            comparedArguments_ = t.text == "MAX" || t.text == "MIN" || t.text == "COUNT" ? level_ + 1 : 0;
            std::string args = group(i);
            comparedArguments_ = compared;
            const ExprType arg = seqType_, argNamed = seqNamed_;
            e.call = true;
            // The arguments of a function whose result is a character string
            // without the numeric order the rewrite gives an exact operand:
            // SQLite would give the string that order's collation (ZURDEC)
            // and compare it as a number (VARCHAR(D * 1) = '9.0' true for a
            // D of 9.00).
            if (isCharacter(resultOfCall(t.text, seqItems_, seqItemTexts_)) && !seqItems_.empty() &&
                seqItemTexts_.size() == seqItems_.size()) {
                bool plain = false;
                for (std::string& text : seqItemTexts_) {
                    std::string without = withoutNumericOrder(text);
                    plain = plain || without != text;
                    text = std::move(without);
                }
                if (plain) {
                    args = "(";
                    for (size_t k = 0; k < seqItemTexts_.size(); ++k) args += (k ? ", " : "") + seqItemTexts_[k];
                    args += ")";
                }
            }
            if (at(i).is("AS") && at(i + 1).punct("(") &&
                (at(i + 2).is("SELECT") || at(i + 2).is("WITH") || at(i + 2).is("VALUES"))) {
                // name (column, ...) AS (query) of WITH (its columns' types
                // are its select list's: QueryScopes).
                size_t open = i + 1;
                std::string body = group(open);
                e.text = name + args + " AS " + body;
                i = open;
                return e;
            }
            bool window = at(i).is("OVER") || at(i).is("FILTER");
            // The functions whose arguments share one type (COALESCE, VALUE,
            // NVL, IFNULL, NULLIF, the scalar MAX and MIN): a number with a
            // string or a date/time has none, -171 naming the first
            // argument that does not go with a number among them (SQLite
            // would hand on whichever value its own order or null test
            // picks: MAX(I, CURRENT DATE) the date).
            {
                std::string upper = t.text;
                for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                const bool shared = upper == "COALESCE" || upper == "IFNULL" || upper == "ZUR_NULLIF" ||
                                    ((upper == "MAX" || upper == "MIN") && seqItems_.size() > 1 && !window);
                bool number = false;
                size_t other = 0;
                for (size_t k = 0; shared && k < seqItems_.size(); ++k) {
                    const ExprType& a = seqItems_[k];
                    if (isNumber(a) || isDecfloat(a)) number = true;
                    else if (!other && (isCharacter(a) || a.kind == 'G' || isDateTime(a))) other = k + 1;
                }
                if (number && other) {
                    static const std::map<std::string, std::string> spelled = {{"ZUR_NULLIF", "NULLIF"}};
                    auto s = spelled.find(upper);
                    return refuse(-171, std::to_string(other), s != spelled.end() ? s->second : t.text);
                }
                // With a graphic string among character strings (COALESCE,
                // VALUE, NVL, IFNULL, the scalar MAX and MIN) the result is a
                // graphic string, the character columns and expressions
                // among them (a literal too) the graphic strings of their
                // characters, as a comparison reads them.
                bool graphic = false;
                for (size_t k = 0; shared && !number && upper != "ZUR_NULLIF" && k < seqItems_.size(); ++k)
                    graphic = graphic || seqItems_[k].kind == 'G';
                if (graphic) {
                    std::string list;
                    for (size_t k = 0; k < seqItemTexts_.size(); ++k) {
                        std::string text = seqItemTexts_[k];
                        if (isCharacter(seqItems_[k])) text = "zur_asgraphic(" + text + ")";
                        list += (k ? ", " : "") + text;
                    }
                    e.text = name + "(" + list + ")";
                    e.type.kind = 'G';
                    return e;
                }
            }
            // The date/time functions take a date/time or a string (DATE an
            // integer too): a decimal (DATE of one of scale 0 is read as its
            // integer) or a DECFLOAT is -171 naming it, where its text would
            // otherwise be read as a date/time string (-180).
            {
                static const std::map<std::string, std::string> kDateTimeFunctions = {
                    {"ZUR_DATEFN", "DATE"},   {"ZUR_TIMEFN", "TIME"},     {"ZUR_TSFN", "TIMESTAMP"},
                    {"ZUR_DAYS", "DAYS"},     {"ZUR_YEAR", "YEAR"},       {"ZUR_MONTH", "MONTH"},
                    {"ZUR_DAY", "DAY"},       {"ZUR_HOUR", "HOUR"},       {"ZUR_MINUTE", "MINUTE"},
                    {"ZUR_SECOND", "SECOND"}, {"ZUR_MICROSECOND", "MICROSECOND"}};
                auto f = kDateTimeFunctions.find(t.text);
                for (size_t k = 0; f != kDateTimeFunctions.end() && !window && k < seqItems_.size(); ++k) {
                    const ExprType& a = seqItems_[k];
                    if (a.kind != 'N' && !isDecfloat(a)) continue;
                    if (f->second == "DATE" && a.kind == 'N' && a.scale == 0 && seqItems_.size() == 1 &&
                        seqItemTexts_.size() == 1) {
                        args = "(zur_icast(" + seqItemTexts_[0] + ", 'B'))";
                        continue;
                    }
                    return refuse(-171, std::to_string(k + 1), f->second);
                }
            }
            const ExprType dateTime = dateTimeResult(t.text, window);
            if (dateTime.kind) {
                e.text = name + args;
                e.type = dateTime;
                return e;
            }
            // Numbers only: a date/time argument (any of them: ROUND(T, 0)
            // too) is refused (the labelled durations and DAYS are the
            // engine's date arithmetic).
            // -171 names the argument and the function by its name in the
            // statement (the translation's ZUR_ names without it).
            auto shownName = [&t]() -> std::string {
                static const std::map<std::string, std::string> spelled = {
                    {"ZUR_INT", "INTEGER"}, {"ZUR_DEC", "DECIMAL"}, {"ZUR_TRUNC", "TRUNCATE"}, {"ZUR_CEIL", "CEILING"}};
                auto s = spelled.find(t.text);
                return s != spelled.end() ? s->second : t.text.rfind("ZUR_", 0) == 0 ? t.text.substr(4) : t.text;
            };
            size_t dateTimeArgument = isDateTime(arg) ? 1 : 0;
            for (size_t k = 0; k < seqItems_.size() && !dateTimeArgument; ++k)
                if (isDateTime(seqItems_[k])) dateTimeArgument = k + 1;
            if (dateTimeArgument && kNumericFunctions.count(t.text)) {
                if (t.text == "SUM" || t.text == "AVG") return refuse(-402);
                return refuse(-171, std::to_string(dateTimeArgument), shownName());
            }
            // A DECFLOAT argument of a function of numbers (the scalar MAX,
            // MIN and NULLIF too; not the column functions MAX and MIN,
            // which compare by the column's collation): -171.
            size_t decfloatArgument = isDecfloat(arg) ? 1 : 0;
            for (size_t k = 0; k < seqItems_.size() && !decfloatArgument; ++k)
                if (isDecfloat(seqItems_[k])) decfloatArgument = k + 1;
            const bool scalarMaxMin = (t.text == "MAX" || t.text == "MIN") && seqItems_.size() > 1;
            if (decfloatArgument && (kNumericFunctions.count(t.text) || scalarMaxMin || t.text == "ZUR_NULLIF"))
                return refuse(-171, std::to_string(decfloatArgument), shownName());
            if ((t.text == "SUM" || t.text == "AVG") && !window) {
                e.exact = true;
                if (t.text == "SUM") {
                    // SUM of SMALLINT or INTEGER is INTEGER, of BIGINT
                    // BIGINT, of DECIMAL(p,s) DECIMAL(31,s), of REAL or
                    // DOUBLE DOUBLE (as AVG: a REAL's sum is no REAL).
                    e.text = "zur_sum" + args;
                    if (isInteger(arg)) e.type.kind = arg.kind == 'B' ? 'B' : 'I';
                    else if (arg.kind == 'N') e.type = decimalType(kMaxDecimalPrecision, arg.scale);
                    else if (arg.kind == 'F') e.type = doubleType();
                    e = typedIntegerResult(e);
                } else if (isInteger(arg)) {
                    // AVG of an integer type is that type, the quotient truncated.
                    e.text = "zur_iavg" + args;
                    e.type = arg;
                } else {
                    e.text = "zur_avg" + args;
                    if (arg.kind == 'N') e.type = decimalType(kMaxDecimalPrecision, arg.scale);
                    else if (arg.kind == 'F') e.type = doubleType();
                }
                return e;
            }
            // HEX shows the bytes of a string; of a number, date or time
            // the dialect shows its machine form, which the engine does not
            // keep.
            if (t.text == "ZUR_HEX" && seqItems_.size() == 1 && (isNumber(seqItems_[0]) || isDateTime(seqItems_[0])))
                return refuse(-171, "1", "HEX");
            // A double or REAL given to a string function where it takes a
            // string is its character form, as VARCHAR(x) gives it
            // (characterForm: 2.5E0, a REAL its float's shortest form),
            // not SQLite's text of the double.
            static const std::map<std::string, std::vector<size_t>> kStringArguments = {
                {"ZUR_UPPER", {0}}, {"ZUR_LOWER", {0}},  {"ZUR_STRIP", {0}},  {"ZUR_LTRIM", {0}},
                {"ZUR_RTRIM", {0}}, {"ZUR_SUBSTR", {0}}, {"ZUR_LEFT", {0}},   {"ZUR_RIGHT", {0}},
                {"ZUR_REPEAT", {0}}, {"ZUR_REPLACE", {0, 1, 2}}, {"ZUR_LOCATE", {0, 1}}, {"ZUR_POSSTR", {0, 1}}};
            if (auto strings = kStringArguments.find(t.text);
                strings != kStringArguments.end() && !window && seqItemTexts_.size() == seqItems_.size()) {
                bool formed = false;
                for (size_t k : strings->second)
                    if (k < seqItems_.size() && seqItems_[k].kind == 'F') {
                        seqItemTexts_[k] = characterForm(seqItemTexts_[k], seqItems_[k]);
                        formed = true;
                    }
                if (formed) {
                    args = "(";
                    for (size_t k = 0; k < seqItemTexts_.size(); ++k) args += (k ? ", " : "") + seqItemTexts_[k];
                    args += ")";
                }
            }
            // UPPER and LOWER of a graphic string map its UTF-16 characters;
            // the other string functions of the engine take character
            // strings only (-171), the blank and the positions of a graphic
            // string being double-byte.
            if (!seqItems_.empty() && seqItems_[0].kind == 'G') {
                if ((t.text == "ZUR_UPPER" || t.text == "ZUR_LOWER") && seqItems_.size() == 1) {
                    e.text = std::string(t.text == "ZUR_UPPER" ? "zur_gupper" : "zur_glower") + args;
                    e.type.kind = 'G';
                    return e;
                }
                // CHAR and VARCHAR of a graphic string: refused (-171), not
                // its bytes read as characters.
                if (t.text == "ZUR_CHAR" || t.text == "ZUR_VARCHAR") return refuse(-171, "1", shownName());
            }
            // The string functions with a graphic string among their string
            // arguments (bit k of strings: argument k + 1) count and work in
            // its double-byte characters, whatever road the graphic string
            // came by (a column, a view's or derived table's column, CASE,
            // COALESCE, a subquery, another function's result, a CAST): each
            // string argument graphicArgument's, the result a graphic string
            // (of POSSTR and LOCATE a position).  A number or a date/time
            // among them is -171.
            struct GraphicFunction {
                unsigned strings;
                char result;
            };
            static const std::map<std::string, GraphicFunction> kGraphicFunctions = {
                {"ZUR_SUBSTR", {1, 'G'}}, {"ZUR_LEFT", {1, 'G'}},        {"ZUR_RIGHT", {1, 'G'}},
                {"ZUR_REPEAT", {1, 'G'}}, {"ZUR_STRIP", {1 | 4, 'G'}},   {"ZUR_LTRIM", {1, 'G'}},
                {"ZUR_RTRIM", {1, 'G'}},  {"ZUR_REPLACE", {7, 'G'}},     {"ZUR_CONCAT", {3, 'G'}},
                {"ZUR_POSSTR", {3, 'I'}}, {"ZUR_LOCATE", {3, 'I'}}};
            const auto graphicFunction = kGraphicFunctions.find(t.text);
            if (graphicFunction != kGraphicFunctions.end() && !window) {
                const unsigned strings = graphicFunction->second.strings;
                bool graphic = false;
                for (size_t k = 0; k < seqItems_.size() && k < 32; ++k)
                    graphic = graphic || ((strings >> k & 1) && seqItems_[k].kind == 'G');
                if (graphic) {
                    std::string list;
                    for (size_t k = 0; k < seqItemTexts_.size(); ++k) {
                        std::string text = seqItemTexts_[k];
                        if (k < 32 && (strings >> k & 1) && !graphicArgument(text, seqItems_[k]))
                            return refuse(-171, std::to_string(k + 1), shownName());
                        list += (k ? ", " : "") + text;
                    }
                    e.text = (t.text == "ZUR_CONCAT" ? std::string("zur_gconcat") : name) + "(" + list +
                             (t.text == "ZUR_CONCAT" ? ", 'CONCAT')" : ")");
                    e.type.kind = graphicFunction->second.result;
                    return e;
                }
            }
            e.type = resultOfCall(t.text, seqItems_, seqItemTexts_);
            if (!window && numericFunction(t.text, e)) return e;
            // SUBSTR of a character string whose length attribute is known:
            // its start and length are measured against the attribute and a
            // shorter value is padded with blanks (zur_substr's fourth
            // argument), as a server does.
            // (A number or a date/time is a VARCHAR of its CHAR form's
            // length, lengthAttribute.)
            if (t.text == "ZUR_SUBSTR" && !window && (seqItems_.size() == 2 || seqItems_.size() == 3) &&
                seqItemTexts_.size() == seqItems_.size() &&
                ((isCharacter(seqItems_[0]) && seqItems_[0].length >= 0) || charLength(seqItems_[0]) > 0)) {
                e.text = name + "(" + seqItemTexts_[0] + ", " + seqItemTexts_[1] + ", " +
                         (seqItems_.size() == 3 ? seqItemTexts_[2] : std::string("NULL")) + ", " +
                         std::to_string(lengthAttribute(seqItems_[0])) + ")";
                return e;
            }
            // CHAR and VARCHAR of a DOUBLE or REAL, and CONCAT of one: its
            // character form.  CHAR of a number or a date/time is a CHAR(n)
            // of its type's length (charLength), the form padded with
            // blanks; VARCHAR gives the form alone.
            if ((t.text == "ZUR_CHAR" || t.text == "ZUR_VARCHAR") && seqItems_.size() == 1) {
                const ExprType charArg = arg.kind ? arg : argNamed;
                const int length = t.text == "ZUR_CHAR" ? charLength(charArg) : 0;
                if (length) {
                    e.text = "zur_numchar(" + characterForm(seqItemTexts_[0], charArg) + ", " + std::to_string(length) +
                             ", 1)";
                    e.type = characterType(length, 'C');
                    return e;
                }
                if (t.text == "ZUR_CHAR") {
                    // CHAR of a character string is a CHAR(n) of its length
                    // attribute n (of an empty literal CHAR(1)), the value
                    // padded with blanks.  Refused (-171): a string whose
                    // length the rewrite does not derive, one longer than
                    // the longest CHAR, a graphic string.
                    if (isCharacter(charArg)) {
                        if (charArg.length < 0 || charArg.length > kMaxCharLength) return refuse(-171, "1", "CHAR");
                        const int n = charArg.length > 0 ? charArg.length : 1;
                        e.type = characterType(n, 'C');
                        // Of binary data a CHAR(n) FOR BIT DATA: its bytes
                        // padded with X'20' (zur_bytepad, a blob).
                        e.type.binary = charArg.binary;
                        e.text = (charArg.binary ? "zur_bytepad(" : "zur_charpad(") + seqItemTexts_[0] + ", " +
                                 std::to_string(n) + (charArg.binary ? ", 1)" : ")");
                        return e;
                    }
                    if (charArg.kind == 'G') return refuse(-171, "1", "CHAR");
                    // Binary data of a length known at prepare (a CAST ...
                    // FOR BIT DATA, a hexadecimal literal): a CHAR(n) FOR BIT
                    // DATA of that length (of no bytes CHAR(1)), its bytes
                    // padded with X'20', as of a FOR BIT DATA column.
                    const Item& arg0 = seqItemList_[0];
                    const ExprType& bits = seqItems_[0];
                    int bytes = bits.binary && !bits.kind && bits.columnTypeName.empty() ? bits.length : -1;
                    if (bits.binary && arg0.one && at(arg0.start).kind == Tok::HexString) {
                        const std::string& hex = at(arg0.start).text;
                        const size_t quote = hex.find('\'');
                        if (quote != std::string::npos && hex.size() >= quote + 2)
                            bytes = static_cast<int>((hex.size() - quote - 2) / 2);
                    }
                    if (bytes >= 0 && bytes <= kMaxCharLength) {
                        const int n = bytes > 0 ? bytes : 1;
                        e.type = characterType(n, 'C');
                        e.type.binary = true;
                        e.text = "zur_bytepad(" + seqItemTexts_[0] + ", " + std::to_string(n) + ", 1)";
                        return e;
                    }
                    // Of no known type: a host variable or parameter marker
                    // (a string its own length, a number as a literal of its
                    // value), else a number as a literal, a string -171
                    // (zur_charof).
                    const Item& only = seqItemList_[0];
                    const Token& first = at(only.start);
                    if (!charArg.kind && !(only.one && (first.kind == Tok::HostVar || first.kind == Tok::Param ||
                                                        first.is("NULL")))) {
                        e.text = "zur_charof(" + seqItemTexts_[0] + ")";
                        return e;
                    }
                }
                e.text = name + "(" + characterForm(seqItemTexts_[0], arg) + ")";
                return e;
            }
            // CHAR(d, 'c') of a DECIMAL: its CHAR form with c for the
            // decimal point (the typing refuses another second argument of
            // a number or date/time).
            if (t.text == "ZUR_CHAR" && seqItems_.size() == 2 && seqItems_[0].kind == 'N' &&
                loneLiteral(seqItemTexts_[1]) && seqItemTexts_[1].size() == 3) {
                const int length = charLength(seqItems_[0]);
                e.text = "zur_replace(zur_numchar(" + characterForm(seqItemTexts_[0], seqItems_[0]) + ", " +
                         std::to_string(length) + ", 1), '.', " + seqItemTexts_[1] + ")";
                e.type = characterType(length, 'C');
                return e;
            }
            // CHAR(s, n) of a character string: a CHAR(n), s cut or padded;
            // of binary data its bytes cut anywhere or padded with X'20'
            // (zur_bytepad, a blob).
            if (t.text == "ZUR_CHAR" && seqItems_.size() == 2 && isCharacter(seqItems_[0]) &&
                smallConstant(seqItemTexts_[1]) > 0) {
                const int n = smallConstant(seqItemTexts_[1]);
                e.type = characterType(n, 'C');
                e.type.binary = seqItems_[0].binary;
                // (A length beyond the longest CHAR is zur_char's -171.)
                e.text = seqItems_[0].binary && n <= kMaxCharLength
                             ? "zur_bytepad(" + seqItemTexts_[0] + ", " + seqItemTexts_[1] + ", 1)"
                             : name + args;
                return e;
            }
            if (t.text == "ZUR_CONCAT" && seqItems_.size() == 2) {
                // CONCAT(C, ?) as C || ?.
                Expr sides[2];
                for (size_t k = 0; k < 2; ++k) {
                    const Item& item = seqItemList_[k];
                    sides[k].type = seqItems_[k];
                    sides[k].text = seqItemTexts_[k];
                    sides[k].call = item.call;
                    if (item.one) sides[k].marker = markerNumber(item.start);
                }
                markerMeets(sides[0], sides[1]);
                markerMeets(sides[1], sides[0]);
                e.text = name + "(" + characterForm(seqItemTexts_[0], seqItems_[0]) + ", " +
                         characterForm(seqItemTexts_[1], seqItems_[1]) + ")";
                return e;
            }
            // LENGTH of a graphic expression counts its double-byte
            // characters, of another string its bytes (zur_length; SQLite's
            // length() would count characters).
            if (t.text == "LENGTH" && !window) {
                e.text = (arg.kind == 'G' ? "zur_glength" : "zur_length") + args;
                return e;
            }
            e.text = name + args;
            // A window function's FILTER and OVER clauses belong to its
            // value: the call is one operand of its type.
            if (window && at(i).is("FILTER") && at(i + 1).punct("(")) {
                ++i;
                e.text += " FILTER " + group(i);
            }
            if (window && at(i).is("OVER")) {
                ++i;
                if (at(i).punct("(")) e.text += " OVER " + group(i);
                else if (at(i).kind == Tok::Ident || at(i).kind == Tok::Delim) e.text += " OVER " + emit(at(i++));
            }
            return e;
        }
        e.text = name;
        // A qualified column: the type of the column of the table that its
        // qualifier names (L.C and R.C of two tables may differ).
        if (last != "*") e.type = columnType(start, qualifier, last);
        e.column = last != "*";
        return e;
    }
    e.text = emit(t);
    if (t.kind == Tok::Param || t.kind == Tok::HostVar) {
        e.marker = markerNumber(i);
        const auto typed = convert_.typedMarkers.find(e.marker);
        if (typed != convert_.typedMarkers.end()) e = typedMarker(e, typed->second);
    }
    // A character literal is a VARCHAR of its length in bytes.
    if (t.kind == Tok::String && t.text.size() >= 2 && t.text[0] == '\'') e.type = character(e.text).type;
    if (t.kind == Tok::HexString) e.type.binary = true;
    if (t.kind != Tok::End) ++i;
    return e;
}

// Nesting (parentheses, CASE, unary signs in a row) beyond which a
// statement is refused (-101, too complex) rather than typed recursively:
// no text reaches SQLite untyped.
constexpr int kMaxNesting = 200;

bool tooDeep(const std::vector<Token>& t) {
    int depth = 0, signs = 0;
    for (const Token& k : t) {
        if (k.punct("(") || k.is("CASE")) ++depth;
        else if ((k.punct(")") || k.is("END")) && depth > 0) --depth;
        signs = k.punct("-") || k.punct("+") ? signs + 1 : 0;
        if (depth > kMaxNesting || signs > kMaxNesting) return true;
    }
    return false;
}

bool mayNeedRewrite(const std::vector<Token>& t) {
    for (const Token& k : t) {
        if (k.kind == Tok::Punct && (k.text == "+" || k.text == "-" || k.text == "*" || k.text == "/" || k.text == "%" ||
                                     k.text == "||"))
            return true;
        // The engine's own functions and the CAST targets it marks (every
        // name zur_...: the rewrite types their arguments, converts them and
        // refuses what they do not take), and the functions of SQLite whose
        // arguments or results it types.
        if (k.kind == Tok::Ident && (k.text.rfind("ZUR_", 0) == 0 || k.text == "SUM" || k.text == "AVG" ||
                                     k.text == "LENGTH" || k.text == "IFNULL"))
            return true;
        if (k.kind == Tok::Number && needsText(k.text, false)) return true;
        // The rows of VALUES have their columns' common types.
        if (k.kind == Tok::Ident && k.text == "VALUES") return true;
        // A comparison may meet a TIMESTAMP, DATE or TIME column; so may the
        // operands of a list that share one type.
        // LIKE takes strings only.
        if (isComparison(k) || (k.kind == Tok::Ident && (k.text == "BETWEEN" || k.text == "IN" || k.text == "LIKE")))
            return true;
        if (k.kind == Tok::Ident && (k.text == "UNION" || k.text == "EXCEPT" || k.text == "INTERSECT" ||
                                     k.text == "coalesce" || k.text == "COALESCE" || k.text == "MAX" ||
                                     k.text == "MIN" || k.text == "NULLIF" || k.text == "CASE" ||
                                     k.text == "DISTINCT" || k.text == "GROUP" ||
                                     kNumericFunctions.count(k.text)))
            return true;
    }
    return false;
}

}  // namespace

bool ExprType::asDecimal(int& p, int& s) const {
    s = 0;
    switch (kind) {
        case 'S': p = 5; return true;
        case 'I': p = 10; return true;
        case 'B': p = 19; return true;
        case 'N': p = precision; s = scale; return true;
        default: return false;
    }
}

std::string ExprType::name() const {
    switch (kind) {
        case 'S': return "SMALLINT";
        case 'I': return "INTEGER";
        case 'B': return "BIGINT";
        case 'F': return precision == 4 ? "REAL" : "DOUBLE";
        case 'N': return "DECIMAL";
        case 'E': return "DECFLOAT";
        case 'C': return "CHARACTER";
        case 'V': return columnTypeName.empty() ? "VARCHAR" : columnTypeName;
        case 'G': return columnTypeName.empty() ? "VARGRAPHIC" : columnTypeName;
        case 'Z': return "TIMESTAMP";
        case 'D': return "DATE";
        case 'T': return "TIME";
        default: return "";
    }
}

std::string ExprType::decl() const {
    switch (kind) {
        case 'S': return "SMALLINT";
        case 'I': return "INTEGER";
        case 'B': return "BIGINT";
        case 'F': return precision == 4 ? "REAL" : "DOUBLE";  // REAL(x), CAST(x AS REAL), a REAL column
        case 'N': return "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        case 'E': return "DECFLOAT_TEXT(" + std::to_string(precision) + ")";
        case 'C': return "CHAR(" + std::to_string(length) + ")";
        // A character expression of a known length (not a column, whose
        // declared type describes it).
        case 'V': return length >= 0 && columnTypeName.empty() ? "VARCHAR(" + std::to_string(length) + ")" : "";
        // A graphic expression: a CAST to GRAPHIC(n) or VARGRAPHIC(n) that
        // type, another (whose length the rewrite does not keep) a
        // VARGRAPHIC, which a view records of the longest length.
        case 'G':
            if (columnTypeName.empty()) return "TEXT_VARGRAPHIC";
            return length >= 0 ? "TEXT_" + columnTypeName + "(" + std::to_string(length) + ")" : "";
        case 'Z': return "TIMESTAMP";
        case 'D': return "DATE";
        case 'T': return "TIME";
        default: return "";
    }
}

// Passes over a text at most beyond the first: what one learns (the
// date/time operands of lists, the types of derived tables' columns, one
// level of derived tables a pass) the next one uses.
constexpr int kMaxPasses = 5;

std::string rewriteArithmetic(const std::string& sql, ColumnTypeLookup lookup, void* ctx,
                              std::vector<std::string>* resultTypes, TypeRefusal* refusal, std::vector<bool>* characterItems,
                              std::vector<int>* characterMarkers, std::vector<bool>* graphicItems,
                              const std::vector<MarkerType>* markerTypes, std::vector<int>* comparedMarkers,
                              const std::vector<Expr>* emitted) {
    std::vector<Token> t;
    size_t bad = 0;
    if (resultTypes) resultTypes->clear();
    if (characterItems) characterItems->clear();
    if (characterMarkers) characterMarkers->clear();
    if (graphicItems) graphicItems->clear();
    if (comparedMarkers) comparedMarkers->clear();
    if (refusal) *refusal = TypeRefusal{};
    if (!tokenize(sql, t, bad)) return sql;
    if (tooDeep(t)) {
        if (refusal) refusal->sqlcode = -101;
        return sql;
    }
    // The FROM of IS [NOT] DISTINCT FROM is part of the predicate: made a
    // punctuation token, so that no reading of the text (the query scopes,
    // the end of a select list, a FROM list's table) takes it for the FROM
    // of a query, wherever the predicate stands.
    for (size_t k = 2; k < t.size() && t[k].kind != Tok::End; ++k)
        if (t[k].is("FROM") && t[k - 1].is("DISTINCT") &&
            (t[k - 2].is("IS") || (k >= 3 && t[k - 2].is("NOT") && t[k - 3].is("IS"))))
            t[k].kind = Tok::Punct;
    // Text without arithmetic stays as it is; a query's result columns and
    // an INSERT's values are typed all the same (a REAL into a character
    // column is written as a REAL; a view's column that is a REAL
    // expression, which SQLite declares no type for, is fetched as a REAL).
    const bool rewrite = mayNeedRewrite(t) || (markerTypes && !markerTypes->empty());
    if (!rewrite && !resultTypes) return sql;
    // A pass learns which operands read a date/time from the others of
    // their list (convert); the text is read again while that grows.
    // Which FROM item each column reference reads.
    const QueryScopes scopes(t, [&](const std::string& table, const std::string& column) {
        ExprType type;
        return lookup ? lookup(ctx, table, column, type) : -1;
    });
    Conversions convert;
    if (markerTypes)
        for (const MarkerType& m : *markerTypes) convert.typedMarkers[m.marker] = m;
    for (int pass = 0;; ++pass) {
        const size_t known = convert.size();
        convert.typed.clear();
        Rewriter r(t, lookup, ctx, scopes, convert, emitted);
        size_t i = 0;
        std::string out;
        while (t[i].kind != Tok::End) {
            joinInto(out, r.sequence(i));
            if (t[i].punct(")")) {  // an unmatched ")": keep it and go on
                joinInto(out, ")");
                ++i;
            }
        }
        const bool items = convert.learnItems();
        if ((convert.size() != known || items) && pass < kMaxPasses) continue;
        if (resultTypes && !r.selectTypes(*resultTypes)) resultTypes->clear();
        if (characterItems) r.selectCharacters(*characterItems);
        if (graphicItems) r.selectGraphics(*graphicItems);
        if (characterMarkers) characterMarkers->assign(convert.characterMarkers.begin(), convert.characterMarkers.end());
        if (comparedMarkers) comparedMarkers->assign(convert.comparedMarkers.begin(), convert.comparedMarkers.end());
        if (refusal) {
            if (r.refusal()) refusal->sqlcode = r.refusal();
            else if (!convert.typed.empty()) {
                // (A form of no operand, -104, before the types of any.)
                auto syntax = std::find_if(convert.typed.begin(), convert.typed.end(),
                                           [](const TypeRefusal& r) { return r.sqlcode == -104; });
                *refusal = syntax != convert.typed.end() ? *syntax : convert.typed.front();
            }
        }
        return rewrite ? out : sql;
    }
}

}  // namespace zur
