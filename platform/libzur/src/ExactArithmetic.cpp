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
#include <cctype>
#include <cstdlib>
#include <unordered_set>

#include "Decimal.h"
#include "Tokenizer.h"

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

// A number literal that a double does not hold exactly, or an integer
// beyond 64 bits: a text that the exact functions and DECIMAL columns read.
bool needsText(const std::string& digits, bool negative) {
    if (digits.find_first_of("eE") != std::string::npos) return false;
    if (isIntegerText(digits)) {
        size_t n = significantDigits(digits);
        if (n < 19) return false;
        if (n > 19) return true;
        std::string t = digits.substr(digits.size() - 19);
        return t > (negative ? "9223372036854775808" : "9223372036854775807");
    }
    return significantDigits(digits) > 15;
}

struct Expr {
    std::string text;
    bool exact = false;       // an exact function computes it
    bool decimalLiteral = false;  // a number literal with a point, or one kept as text
};

class Rewriter {
public:
    explicit Rewriter(const std::vector<Token>& t) : t_(t) {}
    // The pieces up to an unmatched ")" (or, with caseBody, the END of a CASE).
    std::string sequence(size_t& i, bool caseBody = false);

private:
    const std::vector<Token>& t_;

    const Token& at(size_t i) const { return t_[i]; }
    static std::string emit(const Token& t);
    bool operandStart(size_t i) const;
    Expr chain(size_t& i);
    Expr sum(size_t& i);
    Expr term(size_t& i);
    Expr unary(size_t& i);
    Expr concat(size_t& i);
    Expr atom(size_t& i);
    std::string group(size_t& i);  // at "(": "(" sequence ")"
    static std::string operand(const Expr& e);
};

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
std::string Rewriter::operand(const Expr& e) {
    if (e.decimalLiteral && e.text[0] != '\'') return "'" + e.text + "'";
    return e.text;
}

void joinInto(std::string& out, const std::string& piece) {
    if (piece.empty()) return;
    if (!out.empty()) {
        char a = out.back(), b = piece[0];
        if (a != '(' && a != '.' && b != ')' && b != ',' && b != '.') out += ' ';
    }
    out += piece;
}

std::string Rewriter::sequence(size_t& i, bool caseBody) {
    std::string out;
    bool afterOperand = false;  // the last piece ended an operand (a + or - there is binary)
    bool setList = false;       // in SET a = x, b = y: "=" assigns
    while (at(i).kind != Tok::End && !at(i).punct(")") && !(caseBody && at(i).is("END"))) {
        const Token& t = at(i);
        bool sign = t.punct("-") || t.punct("+");
        if (operandStart(i) && !(sign && afterOperand) && !(t.punct("*") && afterOperand)) {
            if (setList && (t.kind == Tok::Ident || t.kind == Tok::Delim) && at(i + 1).punct("=")) {
                joinInto(out, emit(t));
                joinInto(out, "=");
                i += 2;
                afterOperand = false;
                continue;
            }
            Expr e = chain(i);
            if (e.exact && !isComparison(at(i))) e.text = "(" + e.text + " COLLATE ZURDEC)";
            joinInto(out, e.text);
            afterOperand = true;
            continue;
        }
        joinInto(out, emit(t));
        afterOperand = t.is("END") || t.is("NULL");
        if (t.is("SET")) setList = true;
        else if (t.is("WHERE") || t.is("FROM") || t.is("RETURNING") || t.is("SELECT")) setList = false;
        ++i;
    }
    return out;
}

std::string Rewriter::group(size_t& i) {
    ++i;  // (
    std::string inner = sequence(i);
    if (at(i).punct(")")) ++i;
    return "(" + inner + ")";
}

Expr Rewriter::chain(size_t& i) {
    Expr a = sum(i);
    if (isComparison(at(i)) && operandStart(i + 1)) {
        std::string op = at(i).text;
        size_t save = ++i;
        Expr b = sum(i);
        if (i == save) { Expr r; r.text = a.text + " " + op; return r; }
        Expr r;
        if (a.exact || b.exact) r.text = "zur_cmp(" + operand(a) + ", " + operand(b) + ") " + op + " 0";
        else r.text = a.text + " " + op + " " + b.text;
        return r;
    }
    bool notBetween = at(i).is("NOT") && at(i + 1).is("BETWEEN");
    if ((at(i).is("BETWEEN") || notBetween) && a.exact) {
        size_t save = i;
        i += notBetween ? 2 : 1;
        Expr lo = sum(i);
        if (at(i).is("AND")) {
            ++i;
            Expr hi = sum(i);
            Expr r;
            r.text = std::string(notBetween ? "NOT " : "") + "(zur_cmp(" + operand(a) + ", " + operand(lo) +
                     ") >= 0 AND zur_cmp(" + operand(a) + ", " + operand(hi) + ") <= 0)";
            return r;
        }
        i = save;
    }
    return a;
}

Expr Rewriter::sum(size_t& i) {
    Expr a = term(i);
    while ((at(i).punct("+") || at(i).punct("-")) && operandStart(i + 1)) {
        bool add = at(i).punct("+");
        ++i;
        Expr b = term(i);
        Expr r;
        r.text = std::string(add ? "zur_add(" : "zur_sub(") + operand(a) + ", " + operand(b) + ")";
        r.exact = true;
        a = r;
    }
    return a;
}

Expr Rewriter::term(size_t& i) {
    Expr a = unary(i);
    while ((at(i).punct("*") || at(i).punct("/") || at(i).punct("%")) && operandStart(i + 1)) {
        std::string op = at(i).text;
        ++i;
        Expr b = unary(i);
        Expr r;
        if (op == "%") {
            r.text = "(" + a.text + " % " + b.text + ")";
        } else {
            r.text = std::string(op == "*" ? "zur_mul(" : "zur_div(") + operand(a) + ", " + operand(b) + ")";
            r.exact = true;
        }
        a = r;
    }
    return a;
}

Expr Rewriter::unary(size_t& i) {
    if (at(i).punct("+")) {
        ++i;
        return unary(i);
    }
    if (at(i).punct("-")) {
        ++i;
        if (at(i).kind == Tok::Number && !at(i + 1).punct("||")) {
            Expr e = atom(i);  // a signed literal
            std::string digits = e.text[0] == '\'' ? e.text.substr(1, e.text.size() - 2) : e.text;
            e.text = "-" + digits;
            if (needsText(digits, true)) e.text = "'" + e.text + "'";
            return e;
        }
        Expr inner = unary(i);
        Expr r;
        r.text = "zur_neg(" + operand(inner) + ")";
        r.exact = true;
        return r;
    }
    return concat(i);
}

Expr Rewriter::concat(size_t& i) {
    Expr a = atom(i);
    while (at(i).punct("||") && operandStart(i + 1)) {
        ++i;
        Expr b = atom(i);
        Expr r;
        r.text = a.text + " || " + b.text;
        a = r;
    }
    return a;
}

Expr Rewriter::atom(size_t& i) {
    Expr e;
    const Token& t = at(i);
    if (t.kind == Tok::Number) {
        ++i;
        e.decimalLiteral = !isIntegerText(t.text) && t.text.find_first_of("eE") == std::string::npos;
        e.text = needsText(t.text, false) ? "'" + t.text + "'" : t.text;
        if (e.text[0] == '\'') e.decimalLiteral = true;
        return e;
    }
    if (t.punct("(")) {
        e.text = group(i);
        return e;
    }
    if (t.punct("*")) {
        ++i;
        e.text = "*";
        return e;
    }
    if (t.is("CASE")) {  // CASE ... END is one operand
        ++i;
        e.text = "CASE " + sequence(i, true);
        if (at(i).is("END")) {
            e.text += " END";
            ++i;
        }
        return e;
    }
    if (t.kind == Tok::Ident || t.kind == Tok::Delim) {
        // name(.name)*[.*], or a function call
        std::string name = emit(t);
        ++i;
        while (at(i).punct(".") && (at(i + 1).kind == Tok::Ident || at(i + 1).kind == Tok::Delim || at(i + 1).punct("*"))) {
            name += "." + emit(at(i + 1));
            i += 2;
        }
        if (t.kind == Tok::Ident && at(i).punct("(")) {
            if (t.text == "CAST") {
                // CAST ( x AS ZUR_DECIMAL_p_s ) -> zur_dec(x, p, s)
                size_t k = i + 1;
                std::string inner = sequence(k);
                // sequence stops at ")"; find the AS of the cast in what it read
                size_t as = inner.rfind(" AS ZUR_DECIMAL_");
                if (as != std::string::npos && at(k).punct(")")) {
                    std::string type = inner.substr(as + 16);
                    int p = std::atoi(type.c_str());
                    size_t u = type.find('_');
                    int s = u == std::string::npos ? 0 : std::atoi(type.c_str() + u + 1);
                    e.text = "zur_dec(" + inner.substr(0, as) + ", " + std::to_string(p) + ", " + std::to_string(s) + ")";
                    e.exact = true;
                    i = k + 1;
                    return e;
                }
            }
            std::string args = group(i);
            bool window = at(i).is("OVER") || at(i).is("FILTER");
            if ((t.text == "SUM" || t.text == "AVG") && !window) {
                e.text = (t.text == "SUM" ? "zur_sum" : "zur_avg") + args;
                e.exact = true;
                return e;
            }
            e.text = name + args;
            return e;
        }
        e.text = name;
        return e;
    }
    e.text = emit(t);
    if (t.kind != Tok::End) ++i;
    return e;
}

// Nesting (parentheses, CASE, unary signs in a row) beyond which the text
// is left to SQLite, which refuses it, rather than parsed recursively.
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
        if (k.kind == Tok::Punct && (k.text == "+" || k.text == "-" || k.text == "*" || k.text == "/")) return true;
        if (k.kind == Tok::Ident && (k.text == "SUM" || k.text == "AVG" || k.text.rfind("ZUR_DECIMAL_", 0) == 0))
            return true;
        if (k.kind == Tok::Number && needsText(k.text, false)) return true;
    }
    return false;
}

}  // namespace

std::string rewriteArithmetic(const std::string& sql) {
    std::vector<Token> t;
    size_t bad = 0;
    if (!tokenize(sql, t, bad) || !mayNeedRewrite(t) || tooDeep(t)) return sql;
    Rewriter r(t);
    size_t i = 0;
    std::string out;
    while (t[i].kind != Tok::End) {
        joinInto(out, r.sequence(i));
        if (t[i].punct(")")) {  // an unmatched ")": keep it and go on
            joinInto(out, ")");
            ++i;
        }
    }
    return out;
}

}  // namespace zur
