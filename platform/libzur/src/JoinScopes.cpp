// JoinScopes.cpp - the converted tables of USING and NATURAL JOIN as derived
// tables, and the qualified references to their columns as the tables' own
// values (see JoinScopes.h).
//
// The work is on the pieces of the translated text: a query's extent is
// found by the parentheses around its FROM (a piece "(" or ")", or a piece
// that holds a whole function call or subquery, balanced), and every
// replacement is of one piece's text, so that the piece numbers that the
// translation has recorded stay true.
#include "JoinScopes.h"

#include "Tokenizer.h"
#include "Translate.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace zur {

namespace {

constexpr const char* kOwnPrefix = "zur$own$";
constexpr const char* kOwnNaturalPrefix = "zur$ownr$";
constexpr const char* kItemPrefix = "zur$item$";

// The name a piece spells (a delimited identifier without its quotes).
std::string nameOf(const std::string& piece) {
    if (piece.size() < 2 || piece.front() != '"' || piece.back() != '"') return piece;
    std::string s;
    for (size_t k = 1; k + 1 < piece.size(); ++k) {
        s += piece[k];
        if (piece[k] == '"') ++k;  // "" stands for "
    }
    return s;
}

// The parentheses a piece opens (positive) or closes (negative), those in
// its string literals and delimited identifiers not counted.
int depthChange(const std::string& piece) {
    int d = 0;
    char quote = 0;
    for (char c : piece) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++d;
        } else if (c == ')') {
            --d;
        }
    }
    return d;
}

// The pieces of the query whose FROM is pieces[from]: [begin, end), begin
// its SELECT, end the piece after it (an unmatched ")", a UNION, EXCEPT or
// INTERSECT that joins it to another query, or the end).
std::pair<size_t, size_t> queryExtent(const std::vector<std::string>& pieces, size_t from) {
    size_t begin = from;
    for (int depth = 0; begin > 0;) {
        --begin;
        depth -= depthChange(pieces[begin]);
        if (depth < 0) { ++begin; break; }
        if (depth == 0 && pieces[begin] == "SELECT") break;
    }
    size_t end = from;
    for (int depth = 0; end < pieces.size(); ++end) {
        const std::string& p = pieces[end];
        if (depth == 0 && (p == "UNION" || p == "EXCEPT" || p == "INTERSECT")) break;
        depth += depthChange(p);
        if (depth < 0) break;
    }
    return {begin, end};
}

// The pieces that open and close the innermost parenthesis around
// pieces[at] within [begin, end) (begin and end when there is none).
void enclosingGroup(const std::vector<std::string>& pieces, size_t at, size_t begin, size_t end, size_t& open,
                    size_t& close) {
    open = begin;
    for (int depth = 0, k = static_cast<int>(at) - 1; k >= static_cast<int>(begin); --k) {
        depth -= depthChange(pieces[k]);
        if (depth < 0) { open = static_cast<size_t>(k); break; }
    }
    close = end;
    for (int depth = 0; at < end; ++at) {
        depth += depthChange(pieces[at]);
        if (depth < 0) { close = at; break; }
    }
}

// The select list of the derived table that reads item t: each converted
// column as the join compares it, then the item's own values of them.
std::string convertedColumns(const JoinTable& t) {
    std::string list, owned;
    for (const std::string& c : t.columns) {
        auto conv = t.converted.find(c);
        list += (list.empty() ? "" : ", ") + (conv == t.converted.end() ? quoteIdent(c) : conv->second + " AS " + quoteIdent(c));
        if (conv != t.converted.end()) owned += ", " + quoteIdent(c) + " AS " + quoteIdent(ownColumnName(c, t.natural));
    }
    return list + owned;
}

// t.* as its own values: each column by its name, a converted one read
// from its own value.
std::string ownStar(const JoinTable& t) {
    const std::string q = quoteIdent(t.alias) + ".";
    std::string list;
    for (const std::string& c : t.columns) {
        list += list.empty() ? "" : ", ";
        list += t.converted.count(c) ? q + quoteIdent(ownColumnName(c, t.natural)) + " AS " + quoteIdent(c) : q + quoteIdent(c);
    }
    return list;
}

// The pieces [t.piece, end) that write FROM item t: a name, a
// parenthesis and what it holds (a derived table), or a function's name
// and its arguments.
size_t itemEnd(const std::vector<std::string>& pieces, const JoinTable& t) {
    if (t.piece >= pieces.size()) return pieces.size();
    size_t end = t.piece;
    if (pieces[end] != "(") ++end;
    if (end >= pieces.size() || pieces[end] != "(") return end;
    for (int depth = 0; end < pieces.size();) {
        depth += depthChange(pieces[end++]);
        if (depth <= 0) break;
    }
    return end;
}

// The WITH list that a statement's common table expressions begin it
// with, up to its query's SELECT; while that is not yet translated, the
// expressions before the one being translated ("" when there are none).
std::string withList(const std::vector<std::string>& pieces) {
    if (pieces.empty() || pieces[0] != "WITH") return std::string();
    std::string text, before;
    int depth = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (depth == 0 && k > 0 && pieces[k] == "SELECT") return text;
        if (depth == 0 && pieces[k] == ",") before = text;
        text += pieces[k] + " ";
        depth += depthChange(pieces[k]);
    }
    return before;
}

// The columns of each item of s that is not a table of the database, as
// SQLite's * shows them: the item's own query prepared by learn (a common
// table expression's after the statement's WITH list).  Then the columns
// that SQLite's * leaves out of an item on the right of NATURAL JOIN are
// those it shares with any item before it.  An item of no correlation
// name is given one (readScope writes it), for the * to name its columns
// by.  False when an item's columns cannot be learned.
bool learnColumns(const std::vector<std::string>& pieces, JoinScope& s, const QueryColumns& learn) {
    for (size_t n = 0; n < s.tables.size(); ++n) {
        JoinTable& t = s.tables[n];
        if (!t.key.empty()) continue;
        if (!learn || t.piece >= pieces.size() || !learn(itemQuery(pieces, t), t.columns)) return false;
        if (t.alias.empty()) t.alias = kItemPrefix + std::to_string(n);
    }
    for (size_t k = 1; k < s.tables.size(); ++k) {
        JoinTable& right = s.tables[k];
        if (!right.natural) continue;
        for (const std::string& c : right.columns)
            for (size_t j = 0; j < k; ++j)
                if (std::find(s.tables[j].columns.begin(), s.tables[j].columns.end(), c) != s.tables[j].columns.end()) {
                    right.dropped.insert(c);
                    s.joined.insert(c);
                }
    }
    return true;
}

// The * of the query as SQLite expands it over a join: each item's
// columns in order, those a USING or NATURAL JOIN leaves out left out, a
// joined column as the join gives it (the converted value; of a RIGHT or
// FULL join the unqualified name, which SQLite coalesces).  With named,
// each column carries the name SQLite gives it (AS), which the rewrite
// keeps when it converts the column's value.
std::string star(const JoinScope& s, bool named = false) {
    std::string list;
    for (const JoinTable& t : s.tables) {
        for (const std::string& c : t.columns) {
            if (t.dropped.count(c)) continue;
            list += list.empty() ? "" : ", ";
            list += s.outer && s.joined.count(c) ? quoteIdent(c) : quoteIdent(t.alias) + "." + quoteIdent(c);
            if (named) list += " AS " + quoteIdent(c);
        }
    }
    return list;
}

// Q.* of item t, as SQLite expands it: every column of t (those of a USING
// or NATURAL JOIN too), each named as SQLite names it.
std::string itemStar(const JoinTable& t) {
    std::string list;
    for (const std::string& c : t.columns)
        list += (list.empty() ? "" : ", ") + quoteIdent(t.alias) + "." + quoteIdent(c) + " AS " + quoteIdent(c);
    return list;
}

// The * of each item of the select list of the query whose SELECT is
// pieces[begin] and FROM pieces[from], at the list's own depth: of a *
// alone (stars) and of a Q.* (qualified).
void selectStars(const std::vector<std::string>& pieces, size_t begin, size_t from, std::vector<size_t>& stars,
                 std::vector<size_t>& qualified) {
    auto itemStart = [](const std::string& p) { return p == "SELECT" || p == "DISTINCT" || p == "ALL" || p == ","; };
    int depth = 0;
    for (size_t k = begin + 1; k < from; ++k) {
        if (depth == 0 && pieces[k] == "*") {
            if (itemStart(pieces[k - 1])) stars.push_back(k);
            else if (k >= begin + 3 && pieces[k - 1] == "." && itemStart(pieces[k - 3])) qualified.push_back(k);
        }
        depth += depthChange(pieces[k]);
    }
}

// Whether the query [begin, end) is a branch of a UNION, EXCEPT or
// INTERSECT.
bool setOperationBranch(const std::vector<std::string>& pieces, size_t begin, size_t end) {
    auto setOperator = [](const std::string& p) { return p == "UNION" || p == "EXCEPT" || p == "INTERSECT"; };
    if (end < pieces.size() && setOperator(pieces[end])) return true;
    if (begin > 0 && pieces[begin - 1] == "ALL") --begin;
    return begin > 0 && setOperator(pieces[begin - 1]);
}

// Whether the columns learned for the items of s that are no tables of the
// database are names that the statement keeps: SQLite names the column of
// an expression by its text, which may be written otherwise once the whole
// statement is rewritten (a space, a parenthesis or a quotation mark in it).
bool plainNames(const JoinScope& s) {
    for (const JoinTable& t : s.tables)
        if (t.key.empty())
            for (const std::string& c : t.columns)
                if (c.find_first_of(" (),'\"") != std::string::npos) return false;
    return true;
}

// Whether piece p names a column or an alias: an identifier, plain or
// delimited, that is no keyword ending an expression.
bool namePiece(const std::string& p) {
    if (p.empty()) return false;
    if (p[0] == '"') return true;
    if (!(std::isalpha(static_cast<unsigned char>(p[0])) || p[0] == '_')) return false;
    for (char c : p)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@')) return false;
    static const std::set<std::string> keywords = {"END", "NULL", "TRUE", "FALSE", "DATE", "TIME", "TIMESTAMP",
                                                   "USER", "DISTINCT", "ALL"};
    std::string upper = p;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !keywords.count(upper);
}

// Names each item of the first select list of derived table t (a
// subquery in FROM) that has no name of its own, an expression that is no
// column and has no AS name, by its position ("1", "2", ...), as this
// kind of database names such a result column: a * over it then writes
// out names that the statement keeps and reads each column by its item,
// whose type the rewrite knows.
void nameExpressionItems(std::vector<std::string>& pieces, const JoinTable& t) {
    // A common table expression's reference: the expression's own query,
    // NAME AS ( SELECT ... ) of the WITH list before it (one with a list of
    // its columns names them).
    size_t open = t.piece;
    if (open < pieces.size() && pieces[open] != "(") {
        const std::string name = nameOf(pieces[open]);
        for (open = 0; open + 3 < t.piece; ++open)
            if (nameOf(pieces[open]) == name && pieces[open + 1] == "AS" && pieces[open + 2] == "(" &&
                pieces[open + 3] == "SELECT" && (open == 0 || pieces[open - 1] == "WITH" || pieces[open - 1] == ","))
                break;
        if (open + 3 >= t.piece) return;
        open += 2;
    }
    size_t end = open;
    for (int depth = 0; end < pieces.size();) {
        depth += depthChange(pieces[end++]);
        if (depth <= 0) break;
    }
    if (open + 1 >= end || pieces[open] != "(" || pieces[open + 1] != "SELECT") return;
    size_t k = open + 2;
    if (k < end && (pieces[k] == "DISTINCT" || pieces[k] == "ALL")) ++k;
    int position = 0;
    while (k < end) {
        const size_t start = k;
        int depth = 0;
        for (; k < end; ++k) {
            const std::string& p = pieces[k];
            if (depth == 0 && (p == "," || p == "FROM" || p == ")")) break;
            depth += depthChange(p);
        }
        if (k <= start) return;
        ++position;
        const size_t n = k - start;
        const bool column = (n == 1 && namePiece(pieces[start])) ||
                            (n == 3 && pieces[start + 1] == "." && namePiece(pieces[start + 2]));
        const bool star = pieces[k - 1] == "*";
        // (An alias without AS: a name after what ends an operand.)
        static const std::set<std::string> joining = {"+",   "-",  "*",    "/",    "%",    "||",   ".",
                                                      "(",   "AND", "OR",  "NOT",  "CASE", "WHEN", "THEN",
                                                      "ELSE", "IS", "IN",  "LIKE", "BETWEEN", "ESCAPE"};
        // (An item the translation named by its position already: the
        // statement's own query, a derived table without column names.)
        const std::string named = " AS " + quoteIdent(std::to_string(position));
        const std::string& last = pieces[k - 1];
        const bool aliased =
            (n >= 2 && (pieces[k - 2] == "AS" || (namePiece(pieces[k - 1]) && !joining.count(pieces[k - 2])))) ||
            (last.size() > named.size() && last.compare(last.size() - named.size(), named.size(), named) == 0) ||
            last.find(std::string(" AS \"") + kUnnamedColumnPrefix) != std::string::npos;
        if (!column && !star && !aliased) pieces[k - 1] += " AS " + quoteIdent(std::to_string(position));
        if (k >= end || pieces[k] != ",") return;
        ++k;
    }
}

bool readScope(std::vector<std::string>& pieces, JoinScope& s, const std::vector<std::pair<size_t, std::string>>& bindings,
               const QueryColumns& learn, bool writeOut) {
    const auto [begin, end] = queryExtent(pieces, s.from);
    // The * and Q.* of the select list, at its own depth.
    std::vector<size_t> stars, qualified;
    selectStars(pieces, begin, s.from, stars, qualified);
    // (A view's select list is written out as a branch's is.)
    const bool branch = (!stars.empty() || !qualified.empty()) && (writeOut || setOperationBranch(pieces, begin, end));
    // A * that cannot be written out would show the converted columns'
    // own values, an item that converts is read by its columns: the query
    // is refused rather than R.C read as compared.
    bool itemConverts = false;
    std::vector<size_t> ends;
    for (const JoinTable& t : s.tables) {
        itemConverts = itemConverts || (t.key.empty() && !t.converted.empty());
        ends.push_back(t.key.empty() ? itemEnd(pieces, t) : t.piece + 1);
    }
    bool learned = s.converts && (!stars.empty() || itemConverts);
    if (learned && !(s.starKnown && learnColumns(pieces, s, learn))) return false;
    // A set operation's branch: its * and Q.* written out where the
    // columns are known, else left as written; a derived table's
    // expressions named first.
    if (!learned && branch) {
        for (const JoinTable& t : s.tables)
            if (t.key.empty()) nameExpressionItems(pieces, t);
        learned = s.starKnown && learnColumns(pieces, s, learn) && plainNames(s);
    }
    if (!s.converts && !learned) return true;
    for (size_t n = 0; n < s.tables.size(); ++n) {
        const JoinTable& t = s.tables[n];
        // A table of the database is read through a derived table of its
        // name; another item is that derived table's FROM.
        if (!t.converted.empty() && !t.key.empty())
            pieces[t.piece] = "(SELECT " + convertedColumns(t) + " FROM " + quoteIdent(t.key) + ")";
        if (!t.converted.empty() && t.key.empty()) {
            pieces[t.piece] = "(SELECT " + convertedColumns(t) + " FROM " + pieces[t.piece];
            pieces[ends[n] - 1] += ")";
        }
        const bool named = ends[n] < pieces.size() && pieces[ends[n]] == "AS";
        if (learned && t.key.empty() && !named) pieces[ends[n] - 1] += " AS " + quoteIdent(t.alias);
    }
    if (learned)
        for (size_t k : stars) pieces[k] = star(s, branch);
    for (const JoinTable& t : s.tables) {
        if (t.converted.empty()) continue;
        // The groups (subqueries) where a FROM list names the alias anew.
        std::vector<std::pair<size_t, size_t>> shadowed;
        for (const auto& [at, name] : bindings) {
            if (at <= begin || at >= end || name != t.alias || at == t.piece) continue;
            size_t open = 0, close = 0;
            enclosingGroup(pieces, at, begin, end, open, close);
            if (open > begin) shadowed.emplace_back(open, close);
        }
        for (size_t k = begin + 2; k < end; ++k) {
            if (pieces[k - 1] != "." || nameOf(pieces[k - 2]) != t.alias) continue;
            if (k >= 3 && pieces[k - 3] == ".") continue;  // a column of a table of another schema
            bool hidden = false;
            for (const auto& [open, close] : shadowed) hidden = hidden || (k > open && k < close);
            if (hidden) continue;
            if (pieces[k] == "*") {
                pieces[k - 2] = pieces[k - 1] = "";
                pieces[k] = ownStar(t);
            } else if (t.converted.count(nameOf(pieces[k]))) {
                pieces[k] = quoteIdent(ownColumnName(nameOf(pieces[k]), t.natural));
            }
        }
    }
    // A branch's Q.* of an item that converts nothing (one that converts
    // reads its own values above).
    if (branch && learned)
        for (size_t k : qualified) {
            if (pieces[k] != "*" || pieces[k - 1] != ".") continue;
            for (const JoinTable& t : s.tables)
                if (t.converted.empty() && t.alias == nameOf(pieces[k - 2]) && !t.columns.empty()) {
                    pieces[k - 2] = pieces[k - 1] = "";
                    pieces[k] = itemStar(t);
                    break;
                }
        }
    return true;
}

}  // namespace

std::string ownColumnName(const std::string& column, bool naturalRight) {
    return (naturalRight ? kOwnNaturalPrefix : kOwnPrefix) + column;
}

bool selectsStar(const std::vector<std::string>& pieces, size_t from) {
    if (from >= pieces.size()) return false;
    std::vector<size_t> stars, qualified;
    selectStars(pieces, queryExtent(pieces, from).first, from, stars, qualified);
    return !stars.empty() || !qualified.empty();
}

std::string itemQuery(const std::vector<std::string>& pieces, const JoinTable& t) {
    std::string item;
    for (size_t k = t.piece, end = itemEnd(pieces, t); k < end; ++k) item += pieces[k] + " ";
    return withList(pieces) + "SELECT * FROM " + item;
}

bool ownColumn(const std::string& name, std::string& column) {
    for (const std::string prefix : {kOwnPrefix, kOwnNaturalPrefix}) {
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        column = name.substr(prefix.size());
        return true;
    }
    return false;
}

bool readOwnColumns(std::vector<std::string>& pieces, std::vector<JoinScope>& scopes,
                    const std::vector<std::pair<size_t, std::string>>& bindings, const QueryColumns& learn,
                    bool writeOut) {
    for (JoinScope& s : scopes)
        if (!readScope(pieces, s, bindings, learn, writeOut)) return false;
    return true;
}

}  // namespace zur
