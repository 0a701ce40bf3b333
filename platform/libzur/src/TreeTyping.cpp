// TreeTyping.cpp - the statement tree typed at prepare (TreeTyping.h).
//
// Each node's type is computed once, on demand (a column of a derived table
// asks for its select item's type, which the text may hold further on), and
// each node keeps its own refusal, if its rule refuses its operands' types.
// The refusal answered is that of the first node made by the reader, which
// made every operand before the node over it and the nodes in the order of
// the text: the innermost first, in the order of the text.  A node whose
// refusal the translation's typing names with a type this typing does not
// derive (the source type of a CAST to DECFLOAT of a function's value) is
// left to it: when it is the first, the tree refuses nothing.
#include "TreeTyping.h"

#include "TypeRules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include <strings.h>

namespace zur {

namespace {

using Kind = TreeNode::Kind;

bool isInteger(const ExprType& t) { return t.kind == 'S' || t.kind == 'I' || t.kind == 'B'; }
bool isNumber(const ExprType& t) { return isInteger(t) || t.kind == 'N' || t.kind == 'F'; }
bool isDecfloat(const ExprType& t) { return t.kind == 'E'; }
bool isNumeric(const ExprType& t) { return isNumber(t) || isDecfloat(t); }
bool isDateTime(const ExprType& t) { return t.kind == 'Z' || t.kind == 'D' || t.kind == 'T'; }
bool isCharacter(const ExprType& t) { return t.kind == 'C' || t.kind == 'V'; }

ExprType typeOfKind(char kind, int precision = 0, int scale = 0) {
    ExprType t;
    t.kind = kind;
    t.precision = precision;
    t.scale = scale;
    return t;
}

// A refusal a node's rule makes (code 0: none); defer, one that the
// translation's typing names and this typing cannot.
struct Refused {
    int code = 0;
    std::string token1, token2;
    bool defer = false;
};

// The names that a refusal of a function shows: the dialect's function that
// the translation calls by another of its names.
std::string shownName(const std::string& name) {
    static const std::map<std::string, std::string> kShown = {
        {"ABSVAL", "ABS"},   {"CEIL", "CEILING"},   {"TRUNC", "TRUNCATE"}, {"LOG", "LN"},
        {"INT", "INTEGER"},  {"FLOAT", "DOUBLE"},   {"DEC", "DECIMAL"},    {"VALUE", "COALESCE"},
        {"NVL", "COALESCE"}};
    auto s = kShown.find(name);
    return s == kShown.end() ? name : s->second;
}

// The functions of numbers: a date/time argument is -171 (SUM and AVG
// -402), a DECFLOAT one -171.
const std::set<std::string> kNumberFunctions = {
    "ABS",   "ABSVAL", "SIGN",   "ROUND",  "TRUNCATE", "TRUNC",   "FLOOR",    "CEIL",    "CEILING", "MOD",
    "SQRT",  "EXP",    "LN",     "LOG",    "LOG10",    "POWER",   "SIN",      "COS",     "TAN",     "ASIN",
    "ACOS",  "ATAN",   "ATAN2",  "SINH",   "COSH",     "TANH",    "COT",      "DEGREES", "RADIANS", "INTEGER",
    "INT",   "SMALLINT", "BIGINT", "DOUBLE", "FLOAT",  "REAL",    "DECIMAL",  "DEC",     "DIGITS",  "SUM",
    "AVG"};
// Those of them whose result is a double.
const std::set<std::string> kDoubleFunctions = {"SQRT", "EXP",  "LN",   "LOG",  "LOG10", "SIN",     "COS",
                                                "TAN",  "ASIN", "ACOS", "ATAN", "ATAN2", "SINH",    "COSH",
                                                "TANH", "COT",  "DEGREES", "RADIANS", "DOUBLE", "FLOAT", "RAND"};
// The date/time functions: DATE, TIME, TIMESTAMP and the parts.
const std::set<std::string> kDateTimeFunctions = {"DATE", "TIME",   "TIMESTAMP", "DAYS",   "YEAR",
                                                  "MONTH", "DAY",   "HOUR",      "MINUTE", "SECOND",
                                                  "MICROSECOND"};
// The functions whose result is a character string (a graphic one where a
// graphic string is among their arguments).
const std::set<std::string> kStringFunctions = {"SUBSTR", "LEFT",  "RIGHT", "UPPER",  "LOWER", "UCASE",
                                                "LCASE",  "STRIP", "TRIM",  "LTRIM",  "RTRIM", "REPLACE",
                                                "REPEAT", "CONCAT", "SPACE", "HEX",   "VARCHAR"};
// Of them, those that change a string's characters, which take no binary
// data (-171), and those that keep its bytes (of their first argument;
// CONCAT of every one): binary data in, binary data out.
const std::set<std::string> kCharacterChangingFunctions = {"UPPER", "LOWER", "UCASE", "LCASE", "STRIP",
                                                           "TRIM",  "LTRIM", "RTRIM", "REPLACE"};
const std::set<std::string> kByteKeepingFunctions = {"SUBSTR", "LEFT", "RIGHT", "REPEAT", "CONCAT", "VARCHAR", "CHAR"};
// The functions whose result is an INTEGER.
const std::set<std::string> kIntegerFunctions = {"LENGTH", "POSSTR", "LOCATE", "DAYS", "YEAR", "MONTH", "DAY",
                                                 "HOUR", "MINUTE", "SECOND", "MICROSECOND", "COUNT"};

class Typer {
public:
    Typer(const std::vector<Token>& t, const StatementTree& tree, const TreeCatalogue& catalogue,
          std::vector<ExprType>& types, std::vector<int>* columnScopes, TreeQualifiers* qualifiers)
        : t_(t), tree_(tree), catalogue_(catalogue), types_(types), columnScopes_(columnScopes),
          qualifiers_(qualifiers) {}

    // The statement's own query's result columns (false where not known).
    bool resultColumns(std::vector<ExprType>& out) { return tree_.top >= 0 && queryColumns(tree_.top, out); }

    bool run(SqlError& err) {
        const size_t n = tree_.nodes.size();
        types_.assign(n, ExprType{});
        if (columnScopes_) columnScopes_->assign(n, -1);
        if (qualifiers_) qualifiers_->columns.clear();
        resolvedScope_.assign(n, -1);
        resolvedTable_.assign(n, nullptr);
        state_.assign(n, 0);
        refused_.assign(n, Refused{});
        queryState_.assign(tree_.queries.size(), 0);
        queryTypes_.assign(tree_.queries.size(), {});
        parent_.assign(n, -1);
        unresolved_ = false;
        unresolvedNodes_.clear();
        for (size_t k = 0; k < n; ++k)
            for (int kid : tree_.nodes[k].kids) parent_[static_cast<size_t>(kid)] = static_cast<int>(k);
        for (size_t k = 0; k < n; ++k) typeOf(static_cast<int>(k));
        // A name that is no column but a select item's (in its own WHERE,
        // GROUP BY or HAVING) is refused before any type rule.
        if (const Refused named = itemNames(); named.code) {
            err = SqlError{named.code, named.token1};
            return false;
        }
        // Then the rules of the statement's forms: the columns of each set
        // operation and VALUES of several rows, the USING and NATURAL JOIN
        // columns, the assignments of INSERT and UPDATE.
        std::vector<Refused> forms;
        for (size_t q = 0; q < tree_.queries.size(); ++q) forms.push_back(setColumns(static_cast<int>(q)));
        for (const TreeScope& scope : tree_.scopes)
            for (const TreeJoin& join : scope.joins) forms.push_back(joinColumns(scope, join));
        forms.push_back(assignments());
        forms.push_back(scalarColumns());
        for (size_t q = 0; q < tree_.scopes.size(); ++q) forms.push_back(functionPlaces(static_cast<int>(q)));
        // (A name of no column is answered before the grouping of the
        // columns: the grouping is judged on resolved names only.)
        for (size_t q = 0; q < tree_.scopes.size(); ++q) {
            forms.push_back(grouping(static_cast<int>(q)));
            if (forms.back().code && (unresolvedName() || unknownTable())) forms.back() = Refused{0, {}, {}, true};
        }
        for (const std::vector<Refused>* list : {&refused_, &forms})
            for (const Refused& r : *list) {
                if (r.defer) return true;
                if (!r.code) continue;
                err = SqlError{r.code};
                err.tokens = r.token2.empty() ? r.token1 : r.token1 + '\xFF' + r.token2;
                return false;
            }
        return true;
    }

private:
    const std::vector<Token>& t_;
    const StatementTree& tree_;
    const TreeCatalogue& catalogue_;
    std::vector<ExprType>& types_;
    std::vector<int>* columnScopes_;  // (may be null)
    TreeQualifiers* qualifiers_;      // (may be null)
    // Each column reference's subselect and table reference (-1, null
    // where it is not resolved to one of known columns).
    std::vector<int> resolvedScope_;
    std::vector<const TreeTable*> resolvedTable_;
    std::vector<char> state_;  // 0 not typed, 1 being typed, 2 typed
    std::vector<Refused> refused_;
    int depth_ = 0;  // the tables being looked into, one in another
    // The queries' result columns: 0 not typed, 1 being typed, 2 typed
    // (queryTypes_ the types), 3 not known.
    std::vector<char> queryState_;
    std::vector<std::vector<ExprType>> queryTypes_;
    std::vector<int> parent_;  // each node's operator (-1: a root)
    // Whether a column reference names no column of the tables in scope,
    // or one of two of them, every table's columns known: the statement is
    // refused for that name when SQLite prepares it (-206, -203), before
    // any rule of the values the names give.
    bool unresolved_ = false;
    std::vector<int> unresolvedNodes_;  // the column references of which it holds

    const TreeNode& node(int n) const { return tree_.nodes[static_cast<size_t>(n)]; }
    const Token& tok(size_t k) const { return t_[k]; }

    // Types node n, its operands first.  The operands are typed from a
    // list of the nodes still to be typed rather than by recursion, so that
    // a long chain of operators (1 + 1 + ... + 1) is typed in bounded stack
    // when a reference reaches it before the reader's order does (a derived
    // table's select item, read after the select list that names it).
    const ExprType& typeOf(int n) {
        const size_t k = static_cast<size_t>(n);
        if (state_[k] != 0) return types_[k];
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const int top = pending.back();
            const size_t at = static_cast<size_t>(top);
            if (state_[at] != 0) {
                pending.pop_back();
                continue;
            }
            bool ready = true;
            for (int kid : node(top).kids)
                if (state_[static_cast<size_t>(kid)] == 0) {
                    pending.push_back(kid);
                    ready = false;
                }
            if (!ready) continue;
            pending.pop_back();
            state_[at] = 1;
            ExprType type = compute(top, refused_[at]);
            types_[at] = std::move(type);
            state_[at] = 2;
        }
        return types_[k];
    }

    static Refused refuse(int code, std::string token1 = "", std::string token2 = "") {
        Refused r;
        r.code = code;
        r.token1 = std::move(token1);
        r.token2 = std::move(token2);
        return r;
    }

    // ---- names -----------------------------------------------------------

    // The type of column `column` of table reference `table`: 1 it has it
    // (type set; kind 0 when of no type typed), 0 it has none, -1 its columns
    // are not known.
    int tableColumn(const TreeTable& table, const std::string& column, ExprType& type) {
        // (A common table expression that reads itself is not followed.)
        if (table.renamed || depth_ > kMaxTreeNesting) return -1;
        ++depth_;
        const int r = tableColumnOf(table, column, type);
        --depth_;
        return r;
    }
    int tableColumnOf(const TreeTable& table, const std::string& column, ExprType& type) {
        if (table.named) {
            const std::string& name = tok(table.name).text;
            if (table.schema == table.name)
                for (size_t c = 0; c < tree_.commonTables.size(); ++c) {
                    const auto& [token, query] = tree_.commonTables[c];
                    if (tok(token).text != name) continue;
                    if (query >= 0) return itemColumn(query, column, type);
                    const std::vector<size_t>& names = tree_.commonColumns[c];
                    if (names.empty()) return bodyColumn(tree_.commonBodies[c], column, type);
                    for (size_t k = 0; k < names.size(); ++k)
                        if (tok(names[k]).text == column) return positionColumn(tree_.commonBodies[c], k, type);
                    return 0;
                }
            if (!catalogue_.column) return -1;
            const std::string schema = table.schema == table.name ? catalogue_.schema : tok(table.schema).text;
            std::string key = schema + "." + name;
            int r = catalogue_.column(catalogue_.ctx, key, column, type);
            if (r < 0 && table.schema == table.name && catalogue_.unqualified &&
                catalogue_.unqualified(catalogue_.unqualifiedCtx, name, key))
                r = catalogue_.column(catalogue_.ctx, key, column, type);
            return r;
        }
        if (table.derived >= 0) return itemColumn(table.derived, column, type);
        return bodyColumn(table.body, column, type);
    }
    // The column at position k of query b's result: 1 (type set), -1 not
    // known.
    int positionColumn(int b, size_t k, ExprType& type) {
        std::vector<ExprType> columns;
        if (!queryColumns(b, columns) || k >= columns.size()) return -1;
        type = columns[k];
        return 1;
    }
    // The column of query b's result named column: the names are those of
    // its first branch's select items (a subselect's, or its first
    // branch's in turn); -1 where they are not known (rows of VALUES, a *).
    int bodyColumn(int b, const std::string& column, ExprType& type) {
        for (int depth = 0; b >= 0 && depth <= kMaxTreeNesting; ++depth) {
            const TreeBranch& first = tree_.queries[static_cast<size_t>(b)].branches.front();
            if (first.query >= 0) {
                b = first.query;
                continue;
            }
            if (first.scope < 0) return -1;
            const TreeScope& s = tree_.scopes[static_cast<size_t>(first.scope)];
            if (s.star) return -1;
            int found = -1;
            for (size_t k = 0; k < s.items.size(); ++k) {
                if (!s.itemNames[k] || tok(s.itemNames[k]).text != column) continue;
                if (found >= 0) return -1;
                found = static_cast<int>(k);
            }
            if (found < 0) return 0;
            return positionColumn(b, static_cast<size_t>(found), type);
        }
        return -1;
    }
    // A derived table's or common table expression's column: its select
    // item of that name, or with * among the items, the column of its
    // tables (one item or column of that name, else not known).
    int itemColumn(int query, const std::string& column, ExprType& type) {
        const TreeScope& s = tree_.scopes[static_cast<size_t>(query)];
        int found = -1, names = 0;
        for (size_t k = 0; k < s.items.size(); ++k) {
            if (!s.itemNames[k] || tok(s.itemNames[k]).text != column) continue;
            ++names;
            found = s.items[k];
        }
        if (s.star) {
            for (const TreeTable& table : s.tables) {
                ExprType one;
                const int r = tableColumn(table, column, one);
                if (r < 0) return -1;
                if (r > 0) {
                    ++names;
                    type = one;
                }
            }
            if (names == 1 && found < 0) return 1;
        }
        if (names > 1) return -1;
        if (found < 0) return 0;
        type = typeOf(found);
        return 1;
    }
    // Whether a qualified reference's qualifier (parts but the last) names
    // table.
    bool qualifies(const TreeTable& table, const std::vector<std::string>& parts) const {
        if (parts.size() == 2) {
            if (table.correlation) return tok(table.correlation).text == parts[0];
            return table.named && tok(table.name).text == parts[0];
        }
        if (table.correlation || !table.named) return false;
        const std::string schema = table.schema == table.name ? catalogue_.schema : tok(table.schema).text;
        return schema == parts[0] && tok(table.name).text == parts[1];
    }
    // A column reference's type, by the scope it resolves to (noted in
    // columnScopes_ when it is known).
    ExprType column(const TreeNode& n) {
        int at = -1;
        const TreeTable* table = nullptr;
        unresolved_ = false;
        const ExprType type = columnIn(n, at, table);
        const size_t k = static_cast<size_t>(&n - tree_.nodes.data());
        if (unresolved_) unresolvedNodes_.push_back(static_cast<int>(k));
        if (columnScopes_ && at >= 0) (*columnScopes_)[k] = at;
        if (at >= 0) {
            resolvedScope_[k] = at;
            resolvedTable_[k] = table;
        }
        return type;
    }
    ExprType columnIn(const TreeNode& n, int& at, const TreeTable*& table) {
        std::vector<std::string> parts;
        for (size_t k = n.token; k <= n.op; k += 2) parts.push_back(tok(k).text);
        const std::string& name = parts.back();
        bool known = true;  // every table in scope so far of known columns
        for (int s = n.scope; s >= 0; s = tree_.scopes[static_cast<size_t>(s)].parent) {
            const TreeScope& scope = tree_.scopes[static_cast<size_t>(s)];
            if (parts.size() == 1) {
                int found = 0;
                bool unknown = false;
                ExprType type;
                const TreeTable* hit = nullptr;
                for (const TreeTable& candidate : scope.tables) {
                    ExprType one;
                    const int r = tableColumn(candidate, name, one);
                    if (r < 0) unknown = true;
                    else if (r > 0) {
                        ++found;
                        type = one;
                        hit = &candidate;
                    }
                }
                if (found == 1 && !unknown) {
                    at = s;
                    table = hit;
                    return type;
                }
                // (Of two tables' columns, every table's columns known: a
                // name that could refer to either.)
                if (found > 1 && !unknown) unresolved_ = true;
                if (found || unknown) return {};
            } else {
                const TreeTable* match = nullptr;
                int matches = 0;
                for (const TreeTable& table : scope.tables)
                    if (qualifies(table, parts)) {
                        match = &table;
                        ++matches;
                    }
                if (matches > 1) return {};
                if (matches == 1) {
                    ExprType type;
                    const int r = tableColumn(*match, name, type);
                    if (r == 0) unresolved_ = true;
                    if (r <= 0) return {};
                    at = s;
                    table = match;
                    return type;
                }
                known = false;
            }
        }
        // An unqualified name that no table in scope has, every one's
        // columns known: no column at all.
        // (A special register written as one word is no column.)
        static const std::set<std::string> kRegisterWords = {
            "USER",         "CURRENT_USER", "SESSION_USER",   "SYSTEM_USER",   "CURRENT_DATE",
            "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_SCHEMA", "CURRENT_SERVER"};
        if (known && n.scope >= 0 && parts.size() == 1 &&
            !(tok(n.op).kind == Tok::Ident && kRegisterWords.count(name)))
            unresolved_ = true;
        return {};
    }

    // ---- select items' names and grouping -----------------------------

    // Whether a select item of scope has the name `name` as its AS name
    // (a column item's own name is none), compared as SQLite compares
    // names, without case: SQLite would read such a name in the item's
    // own WHERE, GROUP BY and HAVING as the item.
    bool hasAsName(const TreeScope& scope, const std::string& name) const {
        for (size_t k = 0; k < scope.items.size(); ++k) {
            const size_t alias = scope.itemNames[k];
            if (!alias) continue;
            const TreeNode& item = node(scope.items[k]);
            if (item.kind == Kind::Column && alias == item.op) continue;
            if (strcasecmp(tok(alias).text.c_str(), name.c_str()) == 0) return true;
        }
        return false;
    }
    // Whether node n stands in an ORDER BY key, where a select item's name
    // is the item.
    bool inOrderKey(int n) const {
        while (parent_[static_cast<size_t>(n)] >= 0) n = parent_[static_cast<size_t>(n)];
        return std::find(tree_.orderKeys.begin(), tree_.orderKeys.end(), n) != tree_.orderKeys.end();
    }
    // The names of select items are not the items anywhere but in ORDER
    // BY: an unqualified name elsewhere is a column of the tables of its
    // subselect or, correlated, of an enclosing one.  Such a reference
    // that SQLite could read as a select item of the same name is written
    // qualified by its table's correlation name (qualifiers_); one that
    // names no column of any table in scope but such an item is -206
    // naming it.
    Refused itemNames() {
        bool any = false;
        for (const TreeScope& scope : tree_.scopes)
            for (size_t k = 0; k < scope.items.size() && !any; ++k)
                any = scope.itemNames[k] && !(node(scope.items[k]).kind == Kind::Column &&
                                              scope.itemNames[k] == node(scope.items[k]).op);
        if (!any) return {};
        for (size_t k = 0; k < tree_.nodes.size(); ++k) {
            const TreeNode& n = tree_.nodes[k];
            if (n.kind != Kind::Column || n.token != n.op || n.scope < 0) continue;
            const std::string& name = tok(n.op).text;
            bool named = false;
            for (const TreeScope& scope : tree_.scopes) named = named || hasAsName(scope, name);
            if (!named || inOrderKey(static_cast<int>(k))) continue;
            if (const TreeTable* table = resolvedTable_[k]) {
                const TreeScope& at = tree_.scopes[static_cast<size_t>(resolvedScope_[k])];
                // (A column of a USING or NATURAL JOIN is written by the
                // join's own rules.)
                if (!at.joins.empty()) continue;
                const size_t qualifier = table->correlation ? table->correlation : table->named ? table->name : 0;
                if (qualifier && qualifiers_)
                    qualifiers_->columns.emplace_back(static_cast<int>(k), quoteIdent(tok(qualifier).text));
                continue;
            }
            // Of no table's column: refused where an item of its scope or
            // an enclosing one has the name and every table's columns are
            // known.
            bool item = false, unknown = false;
            for (int s = n.scope; s >= 0 && !unknown; s = tree_.scopes[static_cast<size_t>(s)].parent) {
                const TreeScope& scope = tree_.scopes[static_cast<size_t>(s)];
                item = item || hasAsName(scope, name);
                for (const TreeTable& table : scope.tables) {
                    ExprType ignored;
                    if (tableColumn(table, name, ignored) != 0) unknown = true;
                }
            }
            if (item && !unknown) return refuse(-206, name);
        }
        return {};
    }

    // Whether a column reference names no column (unresolvedNodes_), an
    // ORDER BY key's name of a select item aside, which is that item.
    bool unresolvedName() const {
        for (int k : unresolvedNodes_) {
            const TreeNode& n = node(k);
            if (n.token == n.op && inOrderKey(k)) {
                bool item = false;
                for (const TreeScope& scope : tree_.scopes)
                    for (size_t a = 0; a < scope.itemNames.size() && !item; ++a)
                        item = scope.itemNames[a] && tok(scope.itemNames[a]).text == tok(n.op).text;
                if (item) continue;
            }
            return true;
        }
        return false;
    }
    // Whether a table the statement names (no common table expression) is
    // one of columns not known: one the database may not have, which SQLite
    // refuses by its name (-204) when it prepares the statement.
    bool unknownTable() {
        for (const TreeScope& scope : tree_.scopes)
            for (const TreeTable& table : scope.tables) {
                if (!table.named || table.renamed || commonTable(table) >= 0) continue;
                ExprType ignored;
                if (tableColumn(table, std::string(1, '\x01'), ignored) < 0) return true;
            }
        return false;
    }
    // The common table expression that named table reference table reads
    // (its index in the tree's), -1 when it reads none.
    int commonTable(const TreeTable& table) const {
        if (!table.named || table.schema != table.name) return -1;
        const std::string& name = tok(table.name).text;
        for (size_t c = 0; c < tree_.commonTables.size(); ++c)
            if (tok(tree_.commonTables[c].first).text == name) return static_cast<int>(c);
        return -1;
    }
    // The text of a column reference, as its names are written.
    std::string columnText(int n) const {
        const TreeNode& x = node(n);
        std::string text;
        for (size_t k = x.token; k <= x.op; k += 2) text += (text.empty() ? "" : ".") + tok(k).text;
        return text;
    }
    // Whether the values a and b are the same expression: the same nodes,
    // the same names read the same column (of the same table), parentheses
    // aside.
    bool sameValue(int a, int b) const {
        while (node(a).kind == Kind::Parenthesized && node(a).kids.size() == 1) a = node(a).kids[0];
        while (node(b).kind == Kind::Parenthesized && node(b).kids.size() == 1) b = node(b).kids[0];
        const TreeNode& x = node(a);
        const TreeNode& y = node(b);
        if (x.kind != y.kind) return false;
        if (x.kind == Kind::Column) {
            const size_t i = static_cast<size_t>(a), j = static_cast<size_t>(b);
            if (resolvedTable_[i] || resolvedTable_[j])
                return resolvedTable_[i] == resolvedTable_[j] && resolvedScope_[i] == resolvedScope_[j] &&
                       tok(x.op).text == tok(y.op).text;
            return columnText(a) == columnText(b);
        }
        // (A CAST's own token is its target's name, compared below.)
        if ((x.kind != Kind::Cast && tok(x.op).text != tok(y.op).text) || x.kids.size() != y.kids.size())
            return false;
        // The first token, where it is the node's own (a function's name,
        // a sign, a literal); where it is its first operand's, that operand
        // is compared as a value (`X.K + 1` is `K + 1` over the same K).
        const auto ownFirst = [&](const TreeNode& n) { return n.kids.empty() || node(n.kids[0]).token != n.token; };
        if (ownFirst(x) != ownFirst(y)) return false;
        if (ownFirst(x) && (tok(x.token).text != tok(y.token).text || tok(x.token).kind != tok(y.token).kind))
            return false;
        // (A subquery is the same only as itself.)
        if (x.kind == Kind::Subquery || x.kind == Kind::Exists || x.kind == Kind::Quantified) return a == b;
        // A CAST's whole target type: its length, precision, scale and FOR
        // BIT DATA make another value of the same operand, its spelling
        // none (DEC(5) is DECIMAL(5,0), INT INTEGER, CHARACTER CHAR).
        if (x.kind == Kind::Cast && !sameCastTarget(a, b)) return false;
        for (size_t k = 0; k < x.kids.size(); ++k)
            if (!sameValue(x.kids[k], y.kids[k])) return false;
        return true;
    }
    // Whether the CASTs a and b have the same target type: by the types
    // the typing gives them where it knows the whole type, else by their
    // targets as written.
    bool sameCastTarget(int a, int b) const {
        const ExprType& p = types_[static_cast<size_t>(a)];
        const ExprType& q = types_[static_cast<size_t>(b)];
        const auto whole = [](const ExprType& t) {
            if (!t.kind || !std::strchr("SIBFNCVDTZ", t.kind)) return false;
            return !isCharacter(t) || t.length >= 0;
        };
        if (whole(p) && whole(q))
            return p.kind == q.kind && p.precision == q.precision && p.scale == q.scale && p.length == q.length &&
                   p.binary == q.binary;
        return castTarget(node(a)) == castTarget(node(b));
    }
    // The tokens of a CAST's target (from its type's name to the ")" that
    // closes the CAST), each as its kind and text.
    std::vector<std::pair<Tok, std::string>> castTarget(const TreeNode& x) const {
        std::vector<std::pair<Tok, std::string>> target;
        int depth = 0;
        for (size_t k = x.op; t_[k].kind != Tok::End; ++k) {
            if (t_[k].punct("(")) ++depth;
            else if (t_[k].punct(")") && --depth < 0) break;
            target.emplace_back(t_[k].kind, t_[k].text);
        }
        return target;
    }
    // Whether value n holds a column function of its own subselect (not
    // one of a subquery in it).
    bool holdsColumnFunction(int n) const {
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const TreeNode& x = node(pending.back());
            pending.pop_back();
            if (columnFunctionCall(t_, x)) return true;
            if (x.kind == Kind::Subquery || x.kind == Kind::Exists) continue;
            for (int kid : x.kids) pending.push_back(kid);
        }
        return false;
    }
    // The roots of the clauses of query q, of its branches' queries and of
    // their derived tables (a quantified comparison is read as one over a
    // derived table of its subquery), in the order of the text.
    void queryRoots(int q, std::vector<int>& roots, int depth = 0) const {
        if (q < 0 || static_cast<size_t>(q) >= tree_.queries.size() || depth > kMaxTreeNesting) return;
        for (const TreeBranch& branch : tree_.queries[static_cast<size_t>(q)].branches) {
            if (branch.scope >= 0) {
                const TreeScope& scope = tree_.scopes[static_cast<size_t>(branch.scope)];
                roots.insert(roots.end(), scope.items.begin(), scope.items.end());
                for (const TreeTable& table : scope.tables) queryRoots(table.body, roots, depth + 1);
                if (scope.where >= 0) roots.push_back(scope.where);
                roots.insert(roots.end(), scope.groupKeys.begin(), scope.groupKeys.end());
                if (scope.having >= 0) roots.push_back(scope.having);
            }
            queryRoots(branch.query, roots, depth + 1);
            roots.insert(roots.end(), branch.values.begin(), branch.values.end());
        }
    }
    // The number of subselects that enclose subselect s.
    int scopeDepth(int s) const {
        int depth = 0;
        while (s >= 0 && depth <= kMaxTreeNesting) {
            s = tree_.scopes[static_cast<size_t>(s)].parent;
            ++depth;
        }
        return depth;
    }
    // Whether column function call x, read within grouped subselect s,
    // aggregates the rows of a subquery in s rather than s's groups (or an
    // enclosing query's rows): it aggregates the rows of the innermost
    // subselect whose columns its argument reads, of the subselect it
    // stands in where it reads none (COUNT(*)).  Within such a function a
    // column of s's rows is one value of the group, as anywhere else in the
    // subquery, so it must be a GROUP BY key.
    bool subqueryOwnFunction(int s, const TreeNode& x) const {
        int inner = -1, innerDepth = -1;
        std::vector<int> pending(x.kids.begin(), x.kids.end());
        while (!pending.empty()) {
            const int m = pending.back();
            pending.pop_back();
            const TreeNode& y = node(m);
            if (y.kind == Kind::Subquery || y.kind == Kind::Exists || y.kind == Kind::Quantified) continue;
            if (y.kind == Kind::Column) {
                const int at = resolvedScope_[static_cast<size_t>(m)];
                if (at >= 0 && scopeDepth(at) > innerDepth) {
                    inner = at;
                    innerDepth = scopeDepth(at);
                }
            }
            pending.insert(pending.end(), y.kids.begin(), y.kids.end());
        }
        if (inner < 0) inner = x.scope;
        // (s itself or a subselect that encloses it: a value of s's groups.)
        return inner >= 0 && scopeDepth(inner) > scopeDepth(s);
    }
    // The first column reference of value n (in the order of the text) that
    // reads a row of grouped subselect s outside its GROUP BY keys and
    // column functions; -1 when there is none.  A subquery in n is read
    // too: a reference of it to s's rows (correlated) is one of s's values.
    int ungrouped(int s, int n, bool orderKey = false) const {
        const TreeScope& scope = tree_.scopes[static_cast<size_t>(s)];
        // An ORDER BY key's unqualified name of a select item is that item.
        const auto itemName = [&](int m) {
            const TreeNode& x = node(m);
            if (!orderKey || x.token != x.op) return false;
            for (size_t k = 0; k < scope.itemNames.size(); ++k)
                if (scope.itemNames[k] && tok(scope.itemNames[k]).text == tok(x.op).text) return true;
            return false;
        };
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const int m = pending.back();
            pending.pop_back();
            const TreeNode& x = node(m);
            if (std::any_of(scope.groupKeys.begin(), scope.groupKeys.end(),
                            [&](int key) { return sameValue(key, m); }))
                continue;
            if (columnFunctionCall(t_, x) && !subqueryOwnFunction(s, x)) continue;
            if (x.kind == Kind::Column && resolvedScope_[static_cast<size_t>(m)] == s && !itemName(m)) return m;
            for (auto kid = x.kids.rbegin(); kid != x.kids.rend(); ++kid) pending.push_back(*kid);
            if (x.kind == Kind::Subquery || x.kind == Kind::Exists || x.kind == Kind::Quantified) {
                std::vector<int> roots;
                queryRoots(x.body, roots);
                for (auto root = roots.rbegin(); root != roots.rend(); ++root) pending.push_back(*root);
            }
        }
        return -1;
    }
    // Whether node x is a call of a function with OVER (a window function).
    bool windowCall(const TreeNode& x) const {
        if (x.kind != Kind::Call) return false;
        size_t close = x.token;
        while (t_[close].kind != Tok::End && !t_[close].punct("(")) ++close;
        for (int open = 0; t_[close].kind != Tok::End; ++close) {
            if (t_[close].punct("(")) ++open;
            else if (t_[close].punct(")") && --open == 0) break;
        }
        return t_[close].kind != Tok::End && t_[close + 1].is("OVER");
    }
    // The first node of value or predicate n (in the order of the text, not
    // within a subquery) for which found holds; -1 when there is none.
    template <typename Found>
    int firstOf(int n, Found found) const {
        std::vector<int> pending{n};
        while (!pending.empty()) {
            const int m = pending.back();
            pending.pop_back();
            const TreeNode& x = node(m);
            if (found(x)) return m;
            if (x.kind == Kind::Subquery || x.kind == Kind::Exists) continue;
            for (auto kid = x.kids.rbegin(); kid != x.kids.rend(); ++kid) pending.push_back(*kid);
        }
        return -1;
    }
    // Where a subselect takes no column function: a column function or
    // window function in its WHERE or a GROUP BY key, a window function in
    // HAVING (-120, 42903); a column function within another's argument
    // (-112, 42607, naming the outer one).  SQLite would answer them in its
    // own words.
    Refused functionPlaces(int s) {
        const TreeScope& scope = tree_.scopes[static_cast<size_t>(s)];
        const auto anyFunction = [&](const TreeNode& x) { return columnFunctionCall(t_, x) || windowCall(x); };
        std::vector<int> keys = scope.groupKeys;
        if (scope.where >= 0) keys.insert(keys.begin(), scope.where);
        for (int key : keys)
            if (firstOf(key, anyFunction) >= 0) return refuse(-120);
        if (scope.having >= 0 && firstOf(scope.having, [&](const TreeNode& x) { return windowCall(x); }) >= 0)
            return refuse(-120);
        std::vector<int> values = scope.items;
        if (scope.having >= 0) values.push_back(scope.having);
        for (int value : values) {
            int nested = -1;
            const int outer = firstOf(value, [&](const TreeNode& x) {
                if (!columnFunctionCall(t_, x)) return false;
                for (int argument : x.kids)
                    if ((nested = firstOf(argument, [&](const TreeNode& y) { return columnFunctionCall(t_, y); })) >= 0)
                        return true;
                return false;
            });
            if (outer >= 0) {
                size_t name = node(outer).token;
                while (t_[name + 1].punct(".") && t_[name + 2].kind != Tok::End) name += 2;
                return refuse(-112, t_[name].text);
            }
        }
        return {};
    }
    // A scalar subquery gives one value, and so does IN's subquery of one
    // operand: a subselect of several select items there is -412 (42823),
    // where SQLite would answer in its words.
    Refused scalarColumns() {
        for (size_t k = 0; k < tree_.nodes.size(); ++k) {
            const TreeNode& x = tree_.nodes[k];
            if (x.kind != Kind::Subquery || x.query < 0) continue;
            // (IN's subquery compares as many columns as its operand has.)
            const int up = parent_[k];
            if (up >= 0 && node(up).kind == Kind::In && !node(up).kids.empty() &&
                node(node(up).kids.front()).kind == Kind::Row)
                continue;
            // (A row subquery of UPDATE's SET gives a list of names theirs.)
            const TreeAssignment& a = tree_.assignment;
            bool row = false;
            for (size_t v = 0; v < a.values.size() && v < a.listed.size(); ++v)
                row = row || (a.values[v] == static_cast<int>(k) && a.listed[v] > 1);
            if (row) continue;
            const TreeScope& scope = tree_.scopes[static_cast<size_t>(x.query)];
            if (!scope.star && scope.items.size() > 1) return refuse(-412);
        }
        return {};
    }
    // A grouped subselect (GROUP BY, HAVING, or a column function among its
    // select items) gives one row of each group: a column of its rows in a
    // select item or HAVING outside the GROUP BY keys and the column
    // functions has no one value there.  -119 (42803) naming it, -122
    // (42803) for a select item of a subselect without GROUP BY; SQLite
    // would take the value of an arbitrary row of the group.
    Refused grouping(int s) {
        const TreeScope& scope = tree_.scopes[static_cast<size_t>(s)];
        bool grouped = !scope.groupKeys.empty() || scope.having >= 0;
        // (A column function among its ORDER BY keys groups it too.)
        for (size_t k = 0; k < scope.orderKeys.size() && !grouped; ++k) grouped = holdsColumnFunction(scope.orderKeys[k]);
        for (size_t k = 0; k < scope.items.size() && !grouped; ++k) grouped = holdsColumnFunction(scope.items[k]);
        if (!grouped) return {};
        for (int item : scope.items)
            if (const int bad = ungrouped(s, item); bad >= 0)
                return refuse(scope.groupKeys.empty() ? -122 : -119, columnText(bad));
        // A window's PARTITION BY and ORDER BY keys read the groups too.
        for (const auto& [key, inOrder] : scope.windowKeys)
            if (const int bad = ungrouped(s, key); !inOrder && bad >= 0)
                return refuse(scope.groupKeys.empty() ? -122 : -119, columnText(bad));
        // A * gives every column of its tables: each one a GROUP BY key.
        for (const TreeStar& star : scope.stars) {
            std::vector<std::string> parts;
            for (size_t k = star.first; star.first && k <= star.last; k += 2) parts.push_back(tok(k).text);
            if (!parts.empty()) parts.emplace_back();  // (qualifies reads the qualifier before a column's name)
            for (const TreeTable& table : scope.tables) {
                if (!parts.empty() && !qualifies(table, parts)) continue;
                std::vector<std::string> names;
                if (!groupStarColumns(table, names)) {
                    // (A table's, a view's or a common table expression's
                    // columns not known: none is checked; an unknown name
                    // is answered when SQLite prepares it.)
                    if (table.named) continue;
                    std::string written;
                    for (const std::string& part : parts) written += part.empty() ? "*" : part + ".";
                    return refuse(scope.groupKeys.empty() ? -122 : -119, written.empty() ? "*" : written);
                }
                for (const std::string& name : names) {
                    const bool key = std::any_of(scope.groupKeys.begin(), scope.groupKeys.end(), [&](int at) {
                        while (node(at).kind == Kind::Parenthesized && node(at).kids.size() == 1) at = node(at).kids[0];
                        const TreeNode& x = node(at);
                        if (x.kind != Kind::Column || tok(x.op).text != name) return false;
                        const TreeTable* of = resolvedTable_[static_cast<size_t>(at)];
                        return of == &table || (!of && x.token == x.op);
                    });
                    if (!key) return refuse(scope.groupKeys.empty() ? -122 : -119, name);
                }
            }
        }
        if (scope.having >= 0)
            if (const int bad = ungrouped(s, scope.having); bad >= 0) return refuse(-119, columnText(bad));
        // ORDER BY orders the groups: a key reads a select item (by its
        // name or position), a GROUP BY key or a column function.
        for (int key : scope.orderKeys)
            if (const int bad = ungrouped(s, key, true); bad >= 0) return refuse(-119, columnText(bad));
        for (const auto& [key, inOrder] : scope.windowKeys)
            if (const int bad = ungrouped(s, key); inOrder && bad >= 0) return refuse(-119, columnText(bad));
        return {};
    }

    // ---- literals ------------------------------------------------------

    ExprType literal(const TreeNode& n) const {
        const Token& x = tok(n.token);
        if (x.kind == Tok::Number) return number(x.text);
        if (x.kind == Tok::String) {
            ExprType type = typeOfKind('V');
            type.length = static_cast<int>(std::min<size_t>(stringValue(x).size(), INT32_MAX));
            return type;
        }
        if (x.kind == Tok::Ident && x.text == "G") return typeOfKind('G');
        if (x.kind == Tok::HexString) return binaryType();
        return {};
    }
    // A hexadecimal literal's type: binary data, of no kind the typing
    // follows (a graphic value meets it as the text of its bytes).
    static ExprType binaryType() {
        ExprType type;
        type.binary = true;
        return type;
    }
    // A numeric literal: an integer within 32 bits INTEGER, within 64
    // BIGINT, beyond a DECIMAL of its digits; one with a point a DECIMAL of
    // every digit written (0.5 is DECIMAL(2,1), .01 DECIMAL(2,2)); one
    // with an exponent a DOUBLE.
    static ExprType number(const std::string& text) {
        if (text.find_first_of("Ee") != std::string::npos) return typeOfKind('F', 8);
        const size_t point = text.find('.');
        int digits = 0;
        for (char c : text) digits += c >= '0' && c <= '9';
        if (point != std::string::npos) {
            const int scale = static_cast<int>(text.size() - point - 1);
            return typeOfKind('N', digits, scale);
        }
        size_t first = text.find_first_not_of('0');
        const std::string significant = first == std::string::npos ? "0" : text.substr(first);
        if (significant.size() < 10 || (significant.size() == 10 && significant <= "2147483647"))
            return typeOfKind('I');
        if (significant.size() < 19 || (significant.size() == 19 && significant <= "9223372036854775807"))
            return typeOfKind('B');
        return typeOfKind('N', static_cast<int>(significant.size()), 0);
    }
    // The value of an integer literal (with a sign), when node n is one.
    bool integerLiteral(int n, int64_t& value) const {
        bool negative = false;
        while (node(n).kind == Kind::Parenthesized) n = node(n).kids[0];
        if (node(n).kind == Kind::Negate) {
            negative = tok(node(n).op).punct("-");
            n = node(n).kids[0];
        }
        const Token& x = tok(node(n).token);
        if (node(n).kind != Kind::Literal || x.kind != Tok::Number || x.text.find_first_not_of("0123456789") !=
                                                                               std::string::npos)
            return false;
        const size_t first = x.text.find_first_not_of('0');
        const std::string digits = first == std::string::npos ? "0" : x.text.substr(first);
        if (digits.size() > 12) {
            value = negative ? -1000000000000LL : 1000000000000LL;  // beyond every length and precision
            return true;
        }
        value = std::stoll(digits);
        if (negative) value = -value;
        return true;
    }

    // ---- rules ---------------------------------------------------------

    // Whether values of types a and b may be compared: a date/time with a
    // number, a graphic string or a date/time of another kind (a DATE and a
    // TIMESTAMP may), a number with a graphic string, are -401; so is
    // binary data with a number or a date/time (its bytes are neither), and
    // a BLOB with a character string that is not bit data (a large object
    // of bytes has no characters; FOR BIT DATA and a hexadecimal literal
    // meet a character string as its bytes).
    static bool comparable(const ExprType& a, const ExprType& b) {
        auto bytesMeet = [](const ExprType& x, const ExprType& y) {
            return x.binary &&
                   (isNumeric(y) || isDateTime(y) || (x.columnTypeName == "BLOB" && isCharacter(y) && !y.binary));
        };
        if (bytesMeet(a, b) || bytesMeet(b, a)) return false;
        if (isDateTime(a) || isDateTime(b)) {
            const ExprType& d = isDateTime(a) ? a : b;
            const ExprType& o = isDateTime(a) ? b : a;
            if (isDateTime(o)) return o.kind == d.kind || (o.kind != 'T' && d.kind != 'T');
            return !(isNumeric(o) || o.kind == 'G');
        }
        return !((a.kind == 'G' && isNumeric(b)) || (b.kind == 'G' && isNumeric(a)));
    }
    // The type of what a subquery (or the query of a quantified comparison)
    // gives: its one select item's.
    ExprType queryType(int query, int body) {
        if (query < 0) {
            std::vector<ExprType> columns;
            if (body < 0 || !queryColumns(body, columns) || columns.size() != 1) return {};
            return columns[0];
        }
        const TreeScope& s = tree_.scopes[static_cast<size_t>(query)];
        if (s.star || s.items.size() != 1) return {};
        return typeOf(s.items[0]);
    }
    // The common type of the results of CASE, COALESCE and the scalar MAX
    // and MIN, kind 0 where one is not known or they have none.
    ExprType common(const std::vector<int>& values) {
        ExprType r;
        bool first = true;
        for (int v : values) {
            const Kind kind = node(v).kind;
            if (kind == Kind::Null || kind == Kind::Marker) continue;
            const ExprType& x = typeOf(v);
            if (!x.kind && !x.binary) return {};
            if (first) {
                r = x;
                first = false;
                continue;
            }
            if (!unite(r, x, true)) return {};  // (a DATE with a TIMESTAMP: a TIMESTAMP)
        }
        return r;
    }
    // r made the common type of r and x; false where they have none.  Of
    // the columns of a set operation or VALUES rows (columns), a DATE with a
    // TIMESTAMP is a TIMESTAMP (that date at midnight).  Character strings
    // give the longer, varying unless both are CHAR.
    static bool unite(ExprType& r, const ExprType& x, bool columns) {
        if (r.binary || x.binary) return uniteBytes(r, x);
        if (isNumber(r) && isNumber(x)) {
            int p1 = 0, s1 = 0, p2 = 0, s2 = 0;
            if (r.kind == 'F' || x.kind == 'F') r = typeOfKind('F', r.kind == 'F' && x.kind == 'F' &&
                                                                         r.precision == 4 && x.precision == 4
                                                                     ? 4
                                                                     : 8);
            else if (isInteger(r) && isInteger(x))
                r = typeOfKind(r.kind == 'B' || x.kind == 'B' ? 'B' : r.kind == 'I' || x.kind == 'I' ? 'I' : 'S');
            else if (r.asDecimal(p1, s1) && x.asDecimal(p2, s2)) {
                const int s = std::max(s1, s2);
                r = typeOfKind('N', std::min(31, std::max(p1 - s1, p2 - s2) + s), s);
            }
        } else if (isDecfloat(r) && isDecfloat(x)) {
            r.precision = std::max(r.precision, x.precision);
        } else if (isNumeric(r) && isNumeric(x)) {
            r = typeOfKind('E', 34);  // a number with a DECFLOAT: a DECFLOAT(34)
        } else if (isCharacter(r) && isCharacter(x)) {
            const int length = r.length < 0 || x.length < 0 ? -1 : std::max(r.length, x.length);
            r = typeOfKind(r.kind == 'C' && x.kind == 'C' ? 'C' : 'V');
            r.length = length;
        } else if ((isCharacter(r) || r.kind == 'G') && (isCharacter(x) || x.kind == 'G')) {
            r = typeOfKind('G');
        } else if (isDateTime(r) && isCharacter(x)) {
        } else if (isCharacter(r) && isDateTime(x)) {
            r = x;
        } else if (isDateTime(r) && isDateTime(x) && r.kind == x.kind) {
        } else if (columns && isDateTime(r) && isDateTime(x) && r.kind != 'T' && x.kind != 'T') {
            r = typeOfKind('Z');
        } else {
            return false;
        }
        return true;
    }

    // Of values that share one type (CASE's results, COALESCE's, NULLIF's
    // or the scalar MAX's and MIN's arguments): the index of the first BLOB
    // where a character string that is not bit data is among them (the two
    // have no common type), else -1.
    static int blobAmongCharacters(const std::vector<ExprType>& values) {
        int blob = -1;
        bool characters = false;
        for (size_t k = 0; k < values.size(); ++k) {
            const ExprType& e = values[k];
            if (e.binary && e.columnTypeName == "BLOB" && blob < 0) blob = static_cast<int>(k);
            characters = characters || (isCharacter(e) && !e.binary);
        }
        return characters ? blob : -1;
    }

    // r made the common type of r and x where either is binary data: with
    // binary data or a character string it is binary data, its bytes (a
    // character string read as its UTF-8 bytes, as = reads it): a BLOB
    // where one is (with a hexadecimal literal or bit data; a BLOB with a
    // character string that is not bit data has none), else a FOR BIT DATA
    // string of the longer length (varying unless both are CHAR), or a
    // hexadecimal literal's type of two of them.  With a number, a
    // date/time or a graphic string binary data has no common type.
    static bool uniteBytes(ExprType& r, const ExprType& x) {
        auto blob = [](const ExprType& e) { return e.binary && e.columnTypeName == "BLOB"; };
        auto hex = [&](const ExprType& e) { return e.binary && !e.kind && !blob(e); };
        auto bytesOrCharacters = [](const ExprType& e) { return e.binary || isCharacter(e); };
        if (!bytesOrCharacters(r) || !bytesOrCharacters(x)) return false;
        if (blob(r) || blob(x)) {
            const ExprType& other = blob(r) ? x : r;
            if (!other.binary) return false;
            ExprType b = blob(r) ? r : x;
            b.length = blob(other) && other.length > b.length ? other.length : b.length;
            r = b;
            return true;
        }
        if (hex(r) && hex(x)) return true;
        if (hex(r) || hex(x)) {
            r = hex(r) ? x : r;
            r.binary = true;
            r.length = -1;
            r.columnTypeName.clear();
            return true;
        }
        const int length = r.length < 0 || x.length < 0 ? -1 : std::max(r.length, x.length);
        r = typeOfKind(r.kind == 'C' && x.kind == 'C' ? 'C' : 'V');
        r.length = length;
        r.binary = true;
        return true;
    }

    // ---- queries, joins and assignments --------------------------------

    // A branch's columns: each its type, and whether it is free (NULL, a
    // marker or a host variable, which take any type); false where they
    // are not known (a * among a subselect's items).
    struct Column {
        ExprType type;
        bool free = false;
    };
    bool branchColumns(const TreeBranch& branch, std::vector<Column>& out) {
        auto value = [&](int n) {
            const Kind kind = node(n).kind;
            out.push_back({typeOf(n), kind == Kind::Null || kind == Kind::Marker || kind == Kind::Default});
        };
        if (branch.scope >= 0) {
            const TreeScope& s = tree_.scopes[static_cast<size_t>(branch.scope)];
            size_t star = 0;
            for (size_t k = 0; k <= s.items.size(); ++k) {
                for (; star < s.stars.size() && s.stars[star].before == k; ++star)
                    if (!starColumns(s, s.stars[star], out)) return false;
                if (k < s.items.size()) value(s.items[k]);
            }
            return true;
        }
        if (branch.query >= 0) {
            std::vector<ExprType> types;
            if (!queryColumns(branch.query, types)) return false;
            for (const ExprType& t : types) out.push_back({t, false});
            return true;
        }
        for (int v : branch.values) value(v);
        return true;
    }
    // The columns that a * (every table of the scope, in the order of the
    // FROM list) or Q.* (the table Q names) gives, each of its table
    // column's type; false where they are not known (a table whose columns
    // are not known, a scope with USING or NATURAL JOIN, whose * gives a
    // joined column once).
    bool starColumns(const TreeScope& s, const TreeStar& star, std::vector<Column>& out) {
        if (!s.joins.empty()) return false;
        std::vector<std::string> parts;
        if (star.first) {
            for (size_t k = star.first; k <= star.last; k += 2) parts.push_back(tok(k).text);
            parts.push_back("*");
        }
        bool found = false;
        if (!parts.empty() &&
            std::count_if(s.tables.begin(), s.tables.end(), [&](const TreeTable& t) { return qualifies(t, parts); }) > 1)
            return false;  // (a qualifier of two tables: not known which)
        for (const TreeTable& table : s.tables) {
            if (!parts.empty() && !qualifies(table, parts)) continue;
            std::vector<std::string> names;
            if (!columnNames(table, names)) return false;
            for (const std::string& name : names) {
                ExprType type;
                if (tableColumn(table, name, type) <= 0) return false;
                out.push_back({type, false});
            }
            found = true;
        }
        return found;
    }
    // Query b's result columns, each the common type of its branches'
    // values (kind 0 where one is not known); false where the columns are
    // not known.
    bool queryColumns(int b, std::vector<ExprType>& out) {
        const size_t at = static_cast<size_t>(b);
        if (queryState_[at] == 2) {
            out = queryTypes_[at];
            return true;
        }
        if (queryState_[at] != 0) return false;  // (being typed: a query that reads itself)
        queryState_[at] = 1;
        std::vector<ExprType> result;
        std::vector<bool> typed;
        bool known = true;
        for (const TreeBranch& branch : tree_.queries[at].branches) {
            std::vector<Column> columns;
            if (!branchColumns(branch, columns) || (!typed.empty() && columns.size() != typed.size())) {
                known = false;
                break;
            }
            if (typed.empty()) {
                result.assign(columns.size(), ExprType{});
                typed.assign(columns.size(), false);
            }
            for (size_t k = 0; k < columns.size(); ++k) {
                if (columns[k].free) continue;
                ExprType& r = result[k];
                auto untyped = [](const ExprType& e) { return !e.kind && !e.binary; };
                if (untyped(columns[k].type) || (typed[k] && untyped(r))) {
                    r = ExprType{};
                } else if (!typed[k]) {
                    r = columns[k].type;
                } else if (!unite(r, columns[k].type, true)) {
                    r = ExprType{};
                }
                typed[k] = true;
            }
        }
        queryState_[at] = known ? 2 : 3;
        if (!known) return false;
        queryTypes_[at] = result;
        out = std::move(result);
        return true;
    }
    // Whether query b is the rows of INSERT ... VALUES, which are each
    // assigned to the columns rather than made one result.
    bool insertedRows(int b) const {
        const TreeAssignment& a = tree_.assignment;
        if (!a.present || a.update || a.query != b) return false;
        for (const TreeBranch& branch : tree_.queries[static_cast<size_t>(b)].branches)
            if (branch.scope >= 0 || branch.query >= 0) return false;
        return true;
    }
    // The columns of a set operation or of VALUES rows: each column's
    // values of a common type (compatibleColumns), else -415.
    Refused setColumns(int b) {
        const TreeQuery& q = tree_.queries[static_cast<size_t>(b)];
        if (q.branches.size() < 2 || insertedRows(b)) return {};
        std::vector<std::vector<Column>> branches;
        for (const TreeBranch& branch : q.branches) {
            branches.emplace_back();
            if (!branchColumns(branch, branches.back())) branches.pop_back();
        }
        // Branches of other numbers of columns: -421.
        for (size_t i = 1; i < branches.size(); ++i)
            if (branches[i].size() != branches[0].size()) return refuse(-421);
        for (size_t i = 0; i < branches.size(); ++i)
            for (size_t j = i + 1; j < branches.size(); ++j)
                for (size_t k = 0; k < branches[i].size() && k < branches[j].size(); ++k)
                    if (!compatibleColumns(branches[i][k].type, branches[j][k].type)) return refuse(-415);
        return {};
    }

    // The type of column `column` among tables [from, to) of a scope: 1 one
    // of them has it (type set), 0 none, -1 not known.
    int sideColumn(const TreeScope& scope, size_t from, size_t to, const std::string& column, ExprType& type) {
        int found = 0;
        for (size_t k = from; k < to && k < scope.tables.size(); ++k) {
            ExprType one;
            const int r = tableColumn(scope.tables[k], column, one);
            if (r < 0) return -1;
            if (r > 0) {
                if (found) return -1;
                found = 1;
                type = one;
            }
        }
        return found;
    }
    // The names of the columns of a table reference, in order; false where
    // they are not known.
    bool columnNames(const TreeTable& table, std::vector<std::string>& names) {
        if (table.renamed) return false;
        if (table.named) {
            if (!catalogue_.columns) return false;
            const std::string& name = tok(table.name).text;
            if (table.schema == table.name)
                for (const auto& common : tree_.commonTables)
                    if (tok(common.first).text == name) return false;
            const std::string schema = table.schema == table.name ? catalogue_.schema : tok(table.schema).text;
            std::string key = schema + "." + name;
            if (catalogue_.columns(catalogue_.columnsCtx, key, names)) return true;
            return table.schema == table.name && catalogue_.unqualified &&
                   catalogue_.unqualified(catalogue_.unqualifiedCtx, name, key) &&
                   catalogue_.columns(catalogue_.columnsCtx, key, names);
        }
        if (table.derived < 0) return false;
        const TreeScope& s = tree_.scopes[static_cast<size_t>(table.derived)];
        if (s.star) return false;
        for (size_t name : s.itemNames) {
            if (!name) return false;
            names.push_back(tok(name).text);
        }
        return true;
    }
    // The names of the columns a * gives of table, for the grouping check:
    // a table's or view's, a derived table's items (those of a * in it
    // too, of the tables it names), or of its first branch where it is a
    // set operation.  False where a column has no name that a GROUP BY key
    // could write (VALUES, a table function, an item without a name) or
    // the columns are not known.
    bool groupStarColumns(const TreeTable& table, std::vector<std::string>& names, int depth = 0) {
        if (columnNames(table, names)) return true;
        names.clear();
        if (table.renamed || depth > kMaxTreeNesting) return false;
        int at = table.derived, body = table.body;
        if (table.named) {
            // A common table expression's: its list of column names, else
            // its query's items.
            const int common = commonTable(table);
            if (common < 0) return false;
            const size_t c = static_cast<size_t>(common);
            if (!tree_.commonColumns[c].empty()) {
                for (size_t column : tree_.commonColumns[c]) names.push_back(tok(column).text);
                return true;
            }
            at = tree_.commonTables[c].second;
            body = tree_.commonBodies[c];
        }
        for (int q = body, d = 0; at < 0 && q >= 0 && static_cast<size_t>(q) < tree_.queries.size() &&
                                        !tree_.queries[static_cast<size_t>(q)].branches.empty() && d < kMaxTreeNesting;
             ++d) {
            const TreeBranch& first = tree_.queries[static_cast<size_t>(q)].branches.front();
            at = first.scope;
            q = first.query;
        }
        if (at < 0 || static_cast<size_t>(at) >= tree_.scopes.size()) return false;
        const TreeScope& s = tree_.scopes[static_cast<size_t>(at)];
        for (size_t name : s.itemNames) {
            if (!name) return false;
            names.push_back(tok(name).text);
        }
        for (const TreeStar& star : s.stars) {
            std::vector<std::string> parts;
            for (size_t k = star.first; star.first && k <= star.last; k += 2) parts.push_back(tok(k).text);
            if (!parts.empty()) parts.emplace_back();
            for (const TreeTable& inner : s.tables) {
                if (!parts.empty() && !qualifies(inner, parts)) continue;
                std::vector<std::string> more;
                if (!groupStarColumns(inner, more, depth + 1)) return false;
                names.insert(names.end(), more.begin(), more.end());
            }
        }
        return true;
    }
    // A USING list's or NATURAL JOIN's columns: the two sides' columns of
    // each name compared as = compares them (-401).
    Refused joinColumns(const TreeScope& scope, const TreeJoin& join) {
        std::vector<std::string> names;
        if (join.natural) {
            for (size_t k = join.right; k < join.end && k < scope.tables.size(); ++k)
                if (!columnNames(scope.tables[k], names)) return {};
        } else {
            for (size_t name : join.columns) names.push_back(tok(name).text);
        }
        for (const std::string& name : names) {
            ExprType a, b;
            if (sideColumn(scope, join.left, join.right, name, a) <= 0) continue;
            if (sideColumn(scope, join.right, join.end, name, b) <= 0) continue;
            if (!comparable(a, b)) return refuse(-401);
        }
        return {};
    }

    // INSERT's rows or query and UPDATE's values against the target's
    // columns (assignable): -408 naming the column.
    Refused assignments() {
        const TreeAssignment& a = tree_.assignment;
        if (!a.present) return {};
        std::vector<std::string> names;
        for (size_t c : a.columns) names.push_back(tok(c).text);
        // A column named twice among INSERT's columns or UPDATE's SET
        // names is -121 naming it: which of the two values is stored would
        // be SQLite's choice.
        for (size_t k = 0; k < names.size(); ++k)
            for (size_t j = 0; j < k; ++j)
                if (names[j] == names[k]) return refuse(-121, names[k]);
        // A column that INSERT lists and its target lacks: -206 naming it.
        if (!a.update)
            for (const std::string& name : names) {
                ExprType column;
                if (tableColumn(a.table, name, column) == 0) return refuse(-206, name);
            }
        if (names.empty() && (a.update || !columnNames(a.table, names))) return {};
        auto check = [&](size_t k, const ExprType& value) -> Refused {
            ExprType column;
            if (k >= names.size() || tableColumn(a.table, names[k], column) <= 0) return {};
            return assignable(column, value) ? Refused{} : refuse(-408, names[k]);
        };
        // A hexadecimal literal is bytes, which a number or a date/time
        // column does not take (-408, as the column's rule refuses them).
        auto hexInto = [&](size_t k, int v) -> Refused {
            while (node(v).kind == Kind::Parenthesized && !node(v).kids.empty()) v = node(v).kids[0];
            ExprType column;
            if (node(v).kind != Kind::Literal || tok(node(v).token).kind != Tok::HexString || k >= names.size() ||
                tableColumn(a.table, names[k], column) <= 0)
                return {};
            return isNumeric(column) || isDateTime(column) ? refuse(-408, names[k]) : Refused{};
        };
        // A marker or host variable assigned as a whole takes its column's
        // type.
        auto typeAssigned = [&](size_t k, int v) {
            while (node(v).kind == Kind::Parenthesized && !node(v).kids.empty()) v = node(v).kids[0];
            ExprType column;
            if (node(v).kind == Kind::Marker && k < names.size() && tableColumn(a.table, names[k], column) > 0)
                types_[static_cast<size_t>(v)] = column;
        };
        if (a.update) {
            size_t k = 0;
            for (size_t item = 0; item < a.values.size() && item < a.listed.size(); ++item) {
                const TreeNode& v = node(a.values[item]);
                std::vector<ExprType> values;
                if (a.listed[item] == 1) {
                    values.push_back(typeOf(a.values[item]));
                    typeAssigned(k, a.values[item]);
                    Refused r = hexInto(k, a.values[item]);
                    if (r.code) return r;
                } else if (v.kind == Kind::Row) {
                    for (int kid : v.kids) values.push_back(typeOf(kid));
                } else if (v.kind == Kind::Subquery && v.query < 0 && v.body >= 0) {
                    queryColumns(v.body, values);
                } else if (v.kind == Kind::Subquery && v.query >= 0 && !tree_.scopes[static_cast<size_t>(v.query)].star) {
                    for (int i : tree_.scopes[static_cast<size_t>(v.query)].items) values.push_back(typeOf(i));
                }
                for (size_t j = 0; j < a.listed[item]; ++j, ++k)
                    if (j < values.size()) {
                        Refused r = check(k, values[j]);
                        if (r.code) return r;
                    }
            }
            return {};
        }
        if (a.query < 0) return {};
        // Each branch's values (each row's of VALUES) to the columns in
        // turn: as many as the columns (-117), each of a type its column
        // takes.
        for (const TreeBranch& branch : tree_.queries[static_cast<size_t>(a.query)].branches) {
            for (size_t k = 0; k < branch.values.size(); ++k) typeAssigned(k, branch.values[k]);
            std::vector<Column> columns;
            if (!branchColumns(branch, columns)) continue;
            if (columns.size() != names.size()) return refuse(-117);
            for (size_t k = 0; k < branch.values.size(); ++k) {
                Refused r = hexInto(k, branch.values[k]);
                if (r.code) return r;
            }
            for (size_t k = 0; k < columns.size(); ++k) {
                if (columns[k].free) continue;
                Refused r = check(k, columns[k].type);
                if (r.code) return r;
            }
        }
        return {};
    }

    // Whether the date/time function (or CAST) `function` takes a value of
    // type a: a TIME only TIME, HOUR, MINUTE and SECOND, a DATE all others.
    static bool takes(const std::string& function, const ExprType& a) {
        const bool time = function == "TIME" || function == "HOUR" || function == "MINUTE" || function == "SECOND";
        return !((a.kind == 'D' && time) || (a.kind == 'T' && !time));
    }

    // ---- parameter markers and host variables ---------------------------

    // Whether node n (in parentheses or not) is a parameter marker (?) that
    // its context gives no type: the dialect types a host variable by its
    // declaration, a marker only by where it stands.
    bool untypedParameter(int n) const {
        while (node(n).kind == Kind::Parenthesized && !node(n).kids.empty()) n = node(n).kids[0];
        return node(n).kind == Kind::Marker && tok(node(n).token).kind == Tok::Param &&
               !types_[static_cast<size_t>(n)].kind;
    }
    // Whether node n (in parentheses or not) is a hexadecimal literal: bytes,
    // which are no number (a graphic value may meet one as its UTF-16 text).
    bool hexLiteral(int n) const {
        while (node(n).kind == Kind::Parenthesized && !node(n).kids.empty()) n = node(n).kids[0];
        return node(n).kind == Kind::Literal && tok(node(n).token).kind == Tok::HexString;
    }
    // The first known type among nodes `values` but `self` (kind 0: none).
    ExprType firstTyped(const std::vector<int>& values, int self) {
        for (int v : values)
            if (v != self && typeOf(v).kind) return types_[static_cast<size_t>(v)];
        return {};
    }
    // A marker's or host variable's type, from where it stands: the other
    // operand of a comparison, BETWEEN, IN (its operand, or its list's
    // items), a quantified comparison's subquery, the other operand of
    // arithmetic, a character (graphic) string of ||, the target of CAST.
    // Elsewhere none (an assigned one takes its column's type: assignments).
    ExprType marker(int n) {
        int self = n, p = parent_[static_cast<size_t>(n)];
        while (p >= 0 && node(p).kind == Kind::Parenthesized && !node(p).predicate) {
            self = p;
            p = parent_[static_cast<size_t>(p)];
        }
        if (p < 0) return {};
        const TreeNode& x = node(p);
        const std::vector<int>& kids = x.kids;
        switch (x.kind) {
            case Kind::Comparison:
            case Kind::Distinct:
                return kids.size() == 2 ? typeOf(kids[0] == self ? kids[1] : kids[0]) : ExprType{};
            case Kind::Between:
                if (kids[0] == self) return firstTyped({kids[1], kids[2]}, self);
                return typeOf(kids[0]).kind ? types_[static_cast<size_t>(kids[0])] : firstTyped({kids[1], kids[2]}, self);
            case Kind::In:
                if (kids[0] != self) return {};
                if (node(kids[1]).kind == Kind::Row) return firstTyped(node(kids[1]).kids, self);
                return typeOf(kids[1]);
            case Kind::Row: {
                const int in = parent_[static_cast<size_t>(p)];
                if (in < 0 || node(in).kind != Kind::In || node(in).kids[1] != p) return {};
                const ExprType& a = typeOf(node(in).kids[0]);
                return a.kind ? a : firstTyped(kids, self);
            }
            case Kind::Quantified: return kids[0] == self ? queryType(x.query, x.body) : ExprType{};
            case Kind::Arithmetic: {
                const int other = kids[0] == self ? kids[1] : kids[0];
                if (node(other).kind == Kind::Duration) return {};
                const ExprType& o = typeOf(other);
                return isNumeric(o) || isDateTime(o) ? o : ExprType{};
            }
            case Kind::Concat: {
                const ExprType& o = typeOf(kids[0] == self ? kids[1] : kids[0]);
                return typeOfKind(o.kind == 'G' ? 'G' : 'V');
            }
            case Kind::Cast: return typeOf(p);
            default: return {};
        }
    }
    // ---- nodes ---------------------------------------------------------

    ExprType compute(int n, Refused& own) {
        const TreeNode& x = node(n);
        const std::vector<int>& kids = x.kids;
        switch (x.kind) {
            case Kind::Literal: return literal(x);
            case Kind::Column: return column(x);
            case Kind::Marker: return marker(n);
            case Kind::Register: {
                const Token& what = tok(x.token + 1);
                if (what.is("DATE")) return typeOfKind('D');
                if (what.is("TIME")) return typeOfKind('T');
                if (what.is("TIMESTAMP")) return typeOfKind('Z');
                return {};
            }
            case Kind::Parenthesized: return x.predicate ? ExprType{} : typeOf(kids[0]);
            case Kind::Subquery: return queryType(x.query, x.body);
            case Kind::Negate: {
                const ExprType& a = typeOf(kids[0]);
                // A sign of either kind is an operator of numbers: of a
                // date/time, a graphic string or binary data -402, of a
                // DECFLOAT -171, as + is no less than -; of a character
                // string the number it is read as.
                if (isDateTime(a) || a.kind == 'G' || a.binary) own = refuse(-402);
                else if (isDecfloat(a)) own = refuse(-171, "1", tok(x.op).text);
                // Either sign's result has its operand's type (-S of a
                // SMALLINT a SMALLINT, checked against its range).
                if (tok(x.op).punct("+")) return isCharacter(a) ? ExprType{} : a;
                return isNumber(a) ? a : ExprType{};
            }
            case Kind::Arithmetic: return arithmetic(x, own);
            case Kind::Concat: {
                const ExprType& a = typeOf(kids[0]);
                const ExprType& b = typeOf(kids[1]);
                if (a.kind == 'G' || b.kind == 'G') {
                    auto notGraphic = [](const ExprType& e) { return isNumeric(e) || isDateTime(e); };
                    if (notGraphic(a)) own = refuse(-171, "1", "||");
                    else if (notGraphic(b)) own = refuse(-171, "2", "||");
                    return typeOfKind('G');
                }
                // Binary data joins bytes: a number or a date/time has no
                // bytes but its character form's, as with a graphic string
                // -171 naming that operand (X'31' || 1 is no X'3131').
                // The result is binary data too, as its operands' bytes.
                ExprType joined = typeOfKind('V');
                if (a.binary || b.binary) {
                    auto notBytes = [](const ExprType& e) { return isNumeric(e) || isDateTime(e); };
                    if (notBytes(a)) own = refuse(-171, "1", "||");
                    else if (notBytes(b)) own = refuse(-171, "2", "||");
                    joined.binary = true;
                }
                return joined;
            }
            case Kind::Duration: {
                // Its count is a number: a date/time or graphic string is
                // none (-402), never read as the digits it begins with.
                const ExprType& n = typeOf(kids[0]);
                if (isDateTime(n) || n.kind == 'G' || n.binary) own = refuse(-402);
                return {};
            }
            case Kind::Cast: return cast(x, own);
            case Kind::Case: return caseOf(x, own);
            case Kind::Call: return call(x, own);
            case Kind::Comparison:
            case Kind::Distinct:
                if (!comparable(typeOf(kids[0]), typeOf(kids[1])))
                    own = refuse(-401);
                else if (untypedParameter(kids[0]) && untypedParameter(kids[1])) own = refuse(-418);
                return {};
            case Kind::Quantified:
                if (!comparable(typeOf(kids[0]), queryType(x.query, x.body))) own = refuse(-401);
                return {};
            case Kind::Between: {
                const ExprType& a = typeOf(kids[0]);
                const ExprType& lo = typeOf(kids[1]);
                const ExprType& hi = typeOf(kids[2]);
                if (!comparable(a, lo) || !comparable(a, hi) ||
                    (isCharacter(a) && isDateTime(lo) && isDateTime(hi) && !comparable(lo, hi)) ||
                    (lo.kind == 'G' && isNumeric(hi)) || (hi.kind == 'G' && isNumeric(lo)) ||
                    ((lo.binary || hi.binary) && !comparable(lo, hi)))
                    own = refuse(-401);
                else if (untypedParameter(kids[0]) && untypedParameter(kids[1]) && untypedParameter(kids[2]))
                    own = refuse(-418);
                return {};
            }
            case Kind::In: {
                const ExprType& a = typeOf(kids[0]);
                const TreeNode& list = node(kids[1]);
                if (list.kind == Kind::Row) {
                    bool untyped = untypedParameter(kids[0]);
                    for (int item : list.kids) {
                        if (!comparable(a, typeOf(item)))
                            own = refuse(-401);
                        untyped = untyped && untypedParameter(item);
                    }
                    // The values of the list meet each other too, as
                    // BETWEEN's bounds do: binary data with a number or a
                    // date/time among them has no comparison, whatever
                    // the operand (V IN (X'31', 6) as BV IN (X'31', 6)).
                    for (int x : list.kids)
                        for (int y : list.kids)
                            if (typeOf(x).binary && !comparable(typeOf(x), typeOf(y)) && !own.code) own = refuse(-401);
                    if (untyped && !own.code) own = refuse(-418);
                } else if (!comparable(a, typeOf(kids[1]))) {
                    own = refuse(-401);
                }
                return {};
            }
            case Kind::Like: {
                // Of a number or date/time (a decimal literal too): -132.
                bool refused = false;
                for (int k : kids) {
                    const ExprType& e = typeOf(k);
                    refused = refused || isNumeric(e) || isDateTime(e);
                }
                if (refused) own = refuse(-132);
                return {};
            }
            default:
                for (int k : kids) typeOf(k);
                return {};
        }
    }

    ExprType arithmetic(const TreeNode& x, Refused& own) {
        const int l = x.kids[0], r = x.kids[1];
        const ExprType a = typeOf(l);
        const ExprType b = typeOf(r);
        const std::string op = tok(x.op).text;
        if (node(l).kind == Kind::Duration) {
            own.defer = true;  // (3 DAYS + x: the translation's to type)
            return {};
        }
        if (node(r).kind == Kind::Duration) {
            if (op != "+" && op != "-") {
                own.defer = true;
                return {};
            }
            // x + n UNIT: a date takes years, months and days, a time
            // hours, minutes and seconds, a timestamp any unit; a number is
            // no such operand (-401).
            const std::string unit = tok(node(r).op).text;
            const bool dateUnit = unit.rfind("YEAR", 0) == 0 || unit.rfind("MONTH", 0) == 0 || unit.rfind("DAY", 0) == 0;
            const bool microseconds = unit.rfind("MICROSECOND", 0) == 0;
            if (isInteger(a) || a.kind == 'F' || (a.kind == 'D' && !dateUnit) ||
                (a.kind == 'T' && (dateUnit || microseconds)))
                own = refuse(-401);
            return isDateTime(a) ? a : ExprType{};
        }
        if (isDateTime(a) || isDateTime(b) || a.kind == 'G' || b.kind == 'G' || a.binary || b.binary) {
            own = refuse(-402);
            return {};
        }
        if (untypedParameter(l) && untypedParameter(r)) {
            own = refuse(-418);
            return {};
        }
        if (isDecfloat(a) || isDecfloat(b)) {
            own = refuse(-171, isDecfloat(a) ? "1" : "2", op);
            return {};
        }
        if (!isNumber(a) || !isNumber(b)) return {};
        if (a.kind == 'F' || b.kind == 'F') return op == "%" ? ExprType{} : typeOfKind('F', 8);
        if (isInteger(a) && isInteger(b))
            return typeOfKind(a.kind == 'B' || b.kind == 'B' ? 'B' : 'I');
        if (op == "%") return {};
        int p1 = 0, s1 = 0, p2 = 0, s2 = 0;
        a.asDecimal(p1, s1);
        b.asDecimal(p2, s2);
        if (op == "+" || op == "-") {
            const int s = std::max(s1, s2);
            return typeOfKind('N', std::min(31, std::max(p1 - s1, p2 - s2) + s + 1), s);
        }
        if (op == "*") return typeOfKind('N', std::min(31, p1 + p2), std::min(31, s1 + s2));
        return typeOfKind('N', 31, std::max(0, 31 - p1 + s1 - s2));
    }

    ExprType cast(const TreeNode& x, Refused& own) {
        const int source = x.kids[0];
        const ExprType& a = typeOf(source);
        size_t k = x.op;
        const std::string name = tok(k).text;
        ++k;
        std::string second;
        if (tok(k).kind == Tok::Ident && !tok(k).is("FOR")) second = tok(k++).text;
        int64_t length = -1, scale = 0;
        if (tok(k).punct("(") && tok(k + 1).kind == Tok::Number) {
            const std::string& digits = tok(k + 1).text;
            if (digits.size() < 10 && digits.find_first_not_of("0123456789") == std::string::npos)
                length = std::stoll(digits);
            k += 2;
            if (tok(k).punct(",") && tok(k + 1).kind == Tok::Number) {
                const std::string& s = tok(k + 1).text;
                if (s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos) scale = std::stoll(s);
                k += 2;
            }
            if (tok(k).punct(")")) ++k;
        }
        // FOR BIT DATA: a character string of its bytes, typed as a column
        // of that type is (CHAR(n) or VARCHAR(n)), binary data.
        const bool bitData = tok(k).is("FOR") && tok(k + 1).is("BIT");
        if (name == "DECFLOAT" && second.empty()) {
            // Refused, naming the value's type (VALUE where it has none).
            const Kind kind = node(source).kind;
            const bool named = kind == Kind::Column || kind == Kind::Literal || kind == Kind::Arithmetic ||
                               kind == Kind::Negate;
            if (kind == Kind::Null || kind == Kind::Marker)
                own = refuse(-461, "VALUE", "DECFLOAT");
            else if (named && a.kind)
                own = refuse(-461, a.name(), "DECFLOAT");
            else
                own.defer = true;
            return {};
        }
        if (!second.empty()) {
            if ((name == "CHAR" || name == "CHARACTER") && second == "VARYING") return typeOfKind('V');
            if (name == "DOUBLE" && second == "PRECISION") return typeOfKind('F', 8);
            return {};
        }
        // A date/time, a graphic string or binary data is no number: CAST
        // of one to a number has no cast (-461, naming the value's type and
        // the number's), never read as the digits it begins with (X'31' is
        // no 1).  A hexadecimal literal is named as the VARCHAR FOR BIT DATA
        // it is, a BLOB by its column's type.
        const bool toNumber = name == "SMALLINT" || name == "INTEGER" || name == "INT" || name == "BIGINT" ||
                              name == "DOUBLE" || name == "FLOAT" || name == "REAL" || name == "DECIMAL" ||
                              name == "DEC" || name == "NUMERIC" || name == "NUM";
        if (toNumber && (isDateTime(a) || a.kind == 'G' || a.binary)) {
            const std::string target = name == "INT"                      ? "INTEGER"
                                       : name == "FLOAT"                  ? "DOUBLE"
                                       : name == "DEC" || name == "NUMERIC" || name == "NUM" ? "DECIMAL"
                                                                                            : name;
            own = refuse(-461, a.binary ? binaryName(a) : a.name(), target);
        }
        if (name == "SMALLINT") return typeOfKind('S');
        if (name == "INTEGER" || name == "INT") return typeOfKind('I');
        if (name == "BIGINT") return typeOfKind('B');
        if (name == "DOUBLE" || name == "FLOAT") return typeOfKind('F', 8);
        if (name == "REAL") return typeOfKind('F', 4);
        if (name == "DECIMAL" || name == "DEC" || name == "NUMERIC" || name == "NUM")
            return typeOfKind('N', length < 0 ? 5 : static_cast<int>(length), static_cast<int>(scale));
        if (name == "CHAR" || name == "CHARACTER" || name == "VARCHAR") {
            ExprType type = typeOfKind(name == "VARCHAR" ? 'V' : 'C');
            type.length = length < 0 ? (name == "VARCHAR" ? -1 : 1) : static_cast<int>(length);
            type.binary = bitData;
            return type;
        }
        if (name == "GRAPHIC" || name == "VARGRAPHIC") return typeOfKind('G');
        // A BLOB: binary data of its length, whatever the value cast (NULL too).
        if (name == "BLOB") {
            ExprType type;
            type.binary = true;
            type.columnTypeName = "BLOB";
            type.length = static_cast<int>(length);
            return type;
        }
        if (name == "DATE" || name == "TIME" || name == "TIMESTAMP") {
            // An integer or a double is no date/time (-461, naming the
            // value's type as the engine holds it).
            // Binary data is no date/time either (its bytes are no
            // date's text), named as it is in a CAST to a number.
            if (isInteger(a)) own = refuse(-461, "INTEGER", name);
            else if (a.kind == 'F') own = refuse(-461, "DOUBLE", name);
            else if (a.kind == 'N' || isDecfloat(a) || a.kind == 'G') own = refuse(-461, a.name(), name);
            else if (a.binary) own = refuse(-461, binaryName(a), name);
            else if (!takes(name, a)) own = refuse(-180);
            return typeOfKind(name == "DATE" ? 'D' : name == "TIME" ? 'T' : 'Z');
        }
        return {};
    }

    // The name of binary data's type in a message: a FOR BIT DATA string's
    // character type, a BLOB's, a hexadecimal literal's VARCHAR.
    static std::string binaryName(const ExprType& a) {
        std::string source = a.name();
        if (source.empty()) source = a.columnTypeName.empty() ? "VARCHAR" : a.columnTypeName;
        return source;
    }

    ExprType caseOf(const TreeNode& x, Refused& own) {
        const std::vector<int>& kids = x.kids;
        const bool searched = tok(x.token + 1).is("WHEN");
        std::vector<int> results;
        size_t k = searched ? 0 : 1;
        for (; k + 1 < kids.size(); k += 2) {
            const ExprType& when = typeOf(kids[k]);
            if (!searched && !comparable(typeOf(kids[0]), when) && !own.code) own = refuse(-401);
            results.push_back(kids[k + 1]);
        }
        if (k < kids.size()) results.push_back(kids[k]);
        bool number = false, other = false, bytes = false, dateTime = false;
        for (int r : results) {
            const ExprType& e = typeOf(r);
            number = number || isNumeric(e);
            other = other || isCharacter(e) || isDateTime(e) || e.binary;
            bytes = bytes || e.binary;
            dateTime = dateTime || isDateTime(e);
        }
        // A number among character, date/time or binary results, binary
        // data among date/time ones, and a BLOB among character strings
        // that are not bit data, have no common type.
        if (((number && other) || (bytes && dateTime)) && !own.code) own = refuse(-581);
        std::vector<ExprType> typed;
        for (int r : results) typed.push_back(typeOf(r));
        if (!own.code && blobAmongCharacters(typed) >= 0) own = refuse(-581);
        return own.code ? ExprType{} : common(results);
    }

    ExprType call(const TreeNode& x, Refused& own) {
        std::vector<ExprType> args;
        for (int k : x.kids) args.push_back(typeOf(k));
        const Token& first = tok(x.token);
        if (first.kind != Tok::Ident || tok(x.token + 1).punct(".")) return {};
        const std::string& name = first.text;
        const std::string shown = shownName(name);
        auto argument = [](size_t k) { return std::to_string(k + 1); };

        // COALESCE (VALUE, NVL, IFNULL), NULLIF and the scalar MAX and MIN:
        // a number with a string or date/time has no common type with it.
        const bool scalarMaxMin = (name == "MAX" || name == "MIN") && args.size() > 1;
        const bool shared = name == "COALESCE" || name == "VALUE" || name == "NVL" || name == "IFNULL" ||
                            name == "NULLIF" || scalarMaxMin;
        if (shared) {
            bool number = false;
            size_t other = 0;
            for (size_t k = 0; k < args.size(); ++k) {
                if (isNumeric(args[k])) number = true;
                else if (!other && (isCharacter(args[k]) || args[k].kind == 'G' || isDateTime(args[k]) || args[k].binary))
                    other = k + 1;
            }
            if (number && other) {
                own = refuse(-171, std::to_string(other), shown);
                return {};
            }
            // Binary data with a date/time value: no common type either,
            // naming the first binary argument.
            const auto bytes = std::find_if(args.begin(), args.end(), [](const ExprType& a) { return a.binary; });
            if (bytes != args.end() && std::any_of(args.begin(), args.end(), [](const ExprType& a) { return isDateTime(a); })) {
                own = refuse(-171, argument(static_cast<size_t>(bytes - args.begin())), shown);
                return {};
            }
            // A BLOB with a character string that is not bit data: no
            // common type, naming the first BLOB argument.
            if (const int blob = blobAmongCharacters(args); blob >= 0) {
                own = refuse(-171, argument(static_cast<size_t>(blob)), shown);
                return {};
            }
            if (name == "NULLIF" || scalarMaxMin)
                for (size_t k = 0; k < args.size(); ++k)
                    if (isDecfloat(args[k])) {
                        own = refuse(-171, argument(k), shown);
                        return {};
                    }
            if (name == "NULLIF") return args.empty() ? ExprType{} : args[0];
            return common(x.kids);
        }
        if (kNumberFunctions.count(name)) {
            for (size_t k = 0; k < args.size(); ++k)
                if (isDateTime(args[k]) || args[k].kind == 'G' || args[k].binary) {
                    own = name == "SUM" || name == "AVG" ? refuse(-402) : refuse(-171, argument(k), shown);
                    return {};
                }
            for (size_t k = 0; k < args.size(); ++k)
                if (isDecfloat(args[k])) {
                    own = refuse(-171, argument(k), shown);
                    return {};
                }
        }
        // DIGITS takes an integer or a decimal: a DOUBLE or REAL is -171.
        if (name == "DIGITS" && args.size() == 1 && args[0].kind == 'F') {
            own = refuse(-171, "1", "DIGITS");
            return {};
        }
        // The counts and positions of the string functions (and the length
        // of CHAR and VARCHAR) are numbers: a date/time, a graphic string
        // or binary data there is -171, never read as the digits it begins
        // with.
        {
            size_t from = 0;
            if (name == "SUBSTR" || name == "SUBSTRING" || name == "LEFT" || name == "RIGHT" || name == "REPEAT")
                from = 2;
            else if (name == "SPACE")
                from = 1;
            else if (name == "LOCATE")
                from = 3;
            else if ((name == "CHAR" || name == "VARCHAR") && args.size() == 2)
                from = 2;  // (the length; a format is a name or a string)
            if (from)
                for (size_t k = from - 1; k < args.size(); ++k)
                    if (isDateTime(args[k]) || args[k].kind == 'G' || args[k].binary) {
                        own = refuse(-171, argument(k), shown);
                        return {};
                    }
        }
        // ROUND and TRUNCATE take an integer number of places.
        if ((shown == "ROUND" || shown == "TRUNCATE") && args.size() == 2 &&
            (args[1].kind == 'N' || args[1].kind == 'F')) {
            own = refuse(-171, "2", shown);
            return {};
        }
        if (name == "RAND" && args.size() == 1) {
            const ExprType& seed = args[0];
            if (node(x.kids[0]).kind == Kind::Null || (seed.kind && !isInteger(seed))) own = refuse(-171, "1", "RAND");
            return typeOfKind('F', 8);
        }
        if (kDateTimeFunctions.count(name)) {
            // A number is no date/time: DATE takes an integer (a day's
            // number) and a DECIMAL of scale 0 as one.
            for (size_t k = 0; k < args.size(); ++k) {
                const ExprType& a = args[k];
                // Binary data is no date/time nor its text: -171.
                if (a.binary) {
                    own = refuse(-171, argument(k), name);
                    return {};
                }
                if (!isNumeric(a)) continue;
                if (name == "DATE" && args.size() == 1 && (isInteger(a) || (a.kind == 'N' && a.scale == 0))) continue;
                own = refuse(-171, argument(k), name);
                return {};
            }
            // A date or time where the function does not take one: -180,
            // as its text read as a value of the function's kind is.
            if (args.size() == 1 && !takes(name, args[0])) own = refuse(-180);
            if (args.size() == 2 && name == "TIMESTAMP" &&
                (args[0].kind == 'T' || args[0].kind == 'Z' || args[1].kind == 'D' || args[1].kind == 'Z'))
                own = refuse(-180);
            if (name == "DATE") return typeOfKind('D');
            if (name == "TIME") return typeOfKind('T');
            if (name == "TIMESTAMP") return typeOfKind('Z');
            return typeOfKind('I');
        }
        // CHAR and VARCHAR of a number or a date/time take no length: a
        // second argument is refused (-171, argument 2), but for CHAR of a
        // DECIMAL a one-character literal that is no digit, sign or blank,
        // its decimal character.
        if ((name == "CHAR" || name == "VARCHAR") && args.size() == 2 &&
            (isNumber(args[0]) || isDecfloat(args[0]) || isDateTime(args[0]))) {
            const Token& c = tok(node(x.kids[1]).token);
            const bool decimalCharacter = name == "CHAR" && args[0].kind == 'N' &&
                                          node(x.kids[1]).kind == Kind::Literal && c.kind == Tok::String &&
                                          c.text.size() == 3 && !std::strchr("0123456789+- '", c.text[1]);
            if (!decimalCharacter) {
                own = refuse(-171, "2", name);
                return {};
            }
        }
        // CHAR, VARCHAR: a literal length out of the type's range.
        if ((name == "CHAR" || name == "VARCHAR") && args.size() == 2 &&
            (isNumber(args[0]) || isCharacter(args[0]))) {
            int64_t length = 0;
            const int64_t lowest = name == "CHAR" ? 1 : 0, longest = name == "CHAR" ? 254 : 32672;
            if (integerLiteral(x.kids[1], length) && (length < lowest || length > longest)) {
                own = refuse(-171, "2", name);
                return {};
            }
        }
        // DECIMAL(x, p, s): a literal precision or scale out of range.
        if ((name == "DECIMAL" || name == "DEC") && args.size() >= 2) {
            int64_t p = 0, s = 0;
            if (integerLiteral(x.kids[1], p)) {
                if (p < 1 || p > 31) {
                    own = refuse(-171, "2", "DECIMAL");
                    return {};
                }
                if (args.size() >= 3 && integerLiteral(x.kids[2], s) && (s < 0 || s > p)) {
                    own = refuse(-171, "3", "DECIMAL");
                    return {};
                }
                return typeOfKind('N', static_cast<int>(p), args.size() >= 3 ? static_cast<int>(s) : 0);
            }
            return typeOfKind('N');
        }
        // STRIP(x, B|L|T|..., c): a literal c of one character.
        if (name == "STRIP" && args.size() == 3 && isCharacter(args[0])) {
            const TreeNode& c = node(x.kids[2]);
            if (c.kind == Kind::Literal && tok(c.token).kind == Tok::String) {
                const std::string v = stringValue(tok(c.token));
                size_t characters = 0;
                for (unsigned char ch : v) characters += (ch & 0xC0) != 0x80;
                if (characters != 1) {
                    own = refuse(-171, "3", "STRIP");
                    return {};
                }
            }
        }
        // The result types.
        if (name == "COUNT") return typeOfKind('I');
        if (name == "COUNT_BIG") return typeOfKind('B');
        if ((name == "MAX" || name == "MIN") && args.size() == 1) return args[0];
        if (name == "SUM" || name == "AVG") {
            if (args.size() != 1) return {};
            const ExprType& a = args[0];
            if (a.kind == 'S' || a.kind == 'I') return typeOfKind(name == "SUM" ? 'I' : a.kind);
            if (a.kind == 'B') return a;
            if (a.kind == 'N') return typeOfKind('N', 31, a.scale);
            if (a.kind == 'F') return typeOfKind('F', 8);
            return {};
        }
        // POWER of two integers is an exact integer of the wider type, of
        // other numbers a double.
        if (name == "POWER" && args.size() == 2 && isNumber(args[0]) && isNumber(args[1])) {
            if (isInteger(args[0]) && isInteger(args[1]))
                return typeOfKind(args[0].kind == 'B' || args[1].kind == 'B' ? 'B' : 'I');
            return typeOfKind('F', 8);
        }
        if (kIntegerFunctions.count(name)) return typeOfKind('I');
        if (kDoubleFunctions.count(name)) return typeOfKind('F', 8);
        if (name == "INTEGER" || name == "INT") return typeOfKind('I');
        if (name == "SMALLINT") return typeOfKind('S');
        if (name == "BIGINT") return typeOfKind('B');
        if (name == "REAL") return typeOfKind('F', 4);
        if (name == "ABS" || name == "ABSVAL" || name == "SIGN" || name == "ROUND" || name == "TRUNCATE" ||
            name == "TRUNC")
            return !args.empty() && isNumber(args[0]) ? args[0] : ExprType{};
        if (name == "DIGITS") return typeOfKind('C');
        if (kStringFunctions.count(name) || name == "CHAR") {
            for (const ExprType& a : args)
                if (a.kind == 'G') return typeOfKind('G');
            // Binary data: the functions that change characters take none
            // (-171 naming the argument), those that keep bytes give binary
            // data of the string they read (a BLOB's part is a BLOB), HEX
            // its digits.
            // CHAR without a length gives a fixed-length string of the
            // length of its argument, which a BLOB's value (of any length up
            // to its attribute) has none of: -171 naming it, as for the
            // functions below.  CHAR(BL, n) gives n bytes.
            if (name == "CHAR" && args.size() == 1 && args[0].binary && args[0].columnTypeName == "BLOB") {
                own = refuse(-171, argument(0), name);
                return {};
            }
            for (size_t k = 0; k < args.size(); ++k)
                if (args[k].binary && kCharacterChangingFunctions.count(name)) {
                    own = refuse(-171, argument(k), name);
                    return {};
                }
            const size_t strings = name == "CONCAT" ? args.size() : kByteKeepingFunctions.count(name) ? 1 : 0;
            for (size_t k = 0; k < strings && k < args.size(); ++k) {
                if (!args[k].binary) continue;
                if (name == "CONCAT")
                    for (size_t j = 0; j < args.size(); ++j)
                        if (isNumeric(args[j]) || isDateTime(args[j])) {
                            own = refuse(-171, argument(j), name);
                            return {};
                        }
                if (args[k].columnTypeName == "BLOB" && name != "CONCAT") return args[k];
                ExprType bytes = typeOfKind(name == "CHAR" ? 'C' : 'V');
                bytes.binary = true;
                return bytes;
            }
            return typeOfKind(name == "CHAR" ? 'C' : 'V');
        }
        return {};
    }
};

}  // namespace

namespace {

// The type that node n's place gives it, for markerPlaceTypes: its own type
// when it has one, else that of what it joins or fills.
class MarkerPlaces {
public:
    MarkerPlaces(const std::vector<Token>& t, const StatementTree& tree, const std::vector<ExprType>& types)
        : t_(t),
          tree_(tree),
          types_(types),
          parent_(tree.nodes.size(), -1),
          itemScope_(tree.nodes.size(), -1),
          itemAt_(tree.nodes.size(), 0),
          scopeQuery_(tree.scopes.size(), {-1, 0}),
          queryParent_(tree.queries.size(), {-1, 0}),
          holder_(tree.queries.size(), -1) {
        for (size_t n = 0; n < tree.nodes.size(); ++n)
            for (int k : tree.nodes[n].kids)
                if (k >= 0 && static_cast<size_t>(k) < parent_.size()) parent_[static_cast<size_t>(k)] = static_cast<int>(n);
        // Each select item's subselect and place among its items.
        for (size_t s = 0; s < tree.scopes.size(); ++s)
            for (size_t j = 0; j < tree.scopes[s].items.size(); ++j) {
                const int item = tree.scopes[s].items[j];
                if (item < 0 || static_cast<size_t>(item) >= itemScope_.size()) continue;
                itemScope_[static_cast<size_t>(item)] = static_cast<int>(s);
                itemAt_[static_cast<size_t>(item)] = j;
            }
        // Each subselect's query and branch, and each query in parentheses'
        // query and branch.
        for (size_t q = 0; q < tree.queries.size(); ++q)
            for (size_t b = 0; b < tree.queries[q].branches.size(); ++b) {
                const TreeBranch& branch = tree.queries[q].branches[b];
                if (branch.scope >= 0 && static_cast<size_t>(branch.scope) < scopeQuery_.size())
                    scopeQuery_[static_cast<size_t>(branch.scope)] = {static_cast<int>(q), b};
                if (branch.query >= 0 && static_cast<size_t>(branch.query) < queryParent_.size())
                    queryParent_[static_cast<size_t>(branch.query)] = {static_cast<int>(q), b};
            }
        // The query whose value a scalar subquery, IN or a quantified
        // comparison is: its select item fills that value.
        for (size_t n = 0; n < tree.nodes.size(); ++n) {
            const TreeNode& x = tree.nodes[n];
            const bool holds = x.kind == Kind::Subquery || x.kind == Kind::Quantified || x.kind == Kind::In;
            if (holds && x.body >= 0 && static_cast<size_t>(x.body) < holder_.size())
                holder_[static_cast<size_t>(x.body)] = static_cast<int>(n);
        }
    }

    ExprType place(int n, int depth = 0) const {
        if (depth > kMaxTreeNesting) return {};
        if (types_[static_cast<size_t>(n)].kind || types_[static_cast<size_t>(n)].binary)
            return types_[static_cast<size_t>(n)];
        const int p = parent_[static_cast<size_t>(n)];
        if (p < 0) {
            // A select item: the type of its column, from the other
            // branches of its set operation or from where its query stands.
            const int s = itemScope_[static_cast<size_t>(n)];
            if (s < 0) return {};
            const auto [q, b] = scopeQuery_[static_cast<size_t>(s)];
            if (q < 0) return {};
            return column(q, itemAt_[static_cast<size_t>(n)], b, depth + 1);
        }
        const TreeNode& x = tree_.nodes[static_cast<size_t>(p)];
        switch (x.kind) {
            case Kind::Parenthesized: return x.predicate ? ExprType{} : place(p, depth + 1);
            // A subquery (or a value of no type of its own) compared: the
            // other operand's type.
            case Kind::Comparison:
            case Kind::Distinct:
                return x.kids.size() == 2 ? types_[static_cast<size_t>(x.kids[0] == n ? x.kids[1] : x.kids[0])]
                                          : ExprType{};
            case Kind::In:
                return x.kids.size() == 2 && x.kids[1] == n ? types_[static_cast<size_t>(x.kids[0])] : ExprType{};
            case Kind::Row: {
                // An item of IN's list: IN's operand's type.
                const int in = parent_[static_cast<size_t>(p)];
                if (in < 0) return {};
                const TreeNode& y = tree_.nodes[static_cast<size_t>(in)];
                return y.kind == Kind::In && y.kids.size() == 2 && y.kids[1] == p
                           ? types_[static_cast<size_t>(y.kids[0])]
                           : ExprType{};
            }
            case Kind::Case: {
                // Its results (THEN, ELSE) join the CASE's value.
                const bool searched = t_[x.token + 1].is("WHEN");
                const size_t first = searched ? 0 : 1;
                size_t at = 0;
                while (at < x.kids.size() && x.kids[at] != n) ++at;
                if (at == x.kids.size()) return {};
                const bool result = at >= first && ((at - first) % 2 == 1 ||
                                                    (at + 1 == x.kids.size() && (x.kids.size() - first) % 2 == 1));
                if (result) return joined(p, n, depth);
                if (searched) return {};
                // A simple CASE's operand and its WHEN values are compared:
                // each takes the type of the first of the others that has one.
                for (size_t k = 0; k < x.kids.size(); ++k) {
                    const bool compared = k == 0 || ((k - 1) % 2 == 0 && k + 1 < x.kids.size());
                    if (!compared || k == at) continue;
                    const ExprType& other = types_[static_cast<size_t>(x.kids[k])];
                    if (other.kind || other.binary) return other;
                }
                return {};
            }
            case Kind::Call: {
                const std::string& name = t_[x.token].text;
                // (MAX and MIN of one argument, the column functions, have
                // its value too.)
                if (name == "COALESCE" || name == "VALUE" || name == "NVL" || name == "IFNULL" || name == "NULLIF" ||
                    name == "MAX" || name == "MIN") {
                    for (int k : x.kids)
                        if (k != n && (types_[static_cast<size_t>(k)].kind || types_[static_cast<size_t>(k)].binary))
                            return types_[static_cast<size_t>(k)];
                    return joined(p, n, depth);
                }
                // The string that SUBSTR, LEFT and RIGHT take part of: a
                // character string, or binary data where their value meets it.
                if ((name == "SUBSTR" || name == "SUBSTRING" || name == "LEFT" || name == "RIGHT") &&
                    !x.kids.empty() && x.kids[0] == n) {
                    const ExprType around = place(p, depth + 1);
                    if (around.binary || around.kind == 'G') return around;
                    ExprType v;
                    v.kind = 'V';
                    return v;
                }
                return {};
            }
            default: return {};
        }
    }

    // Whether node n meets the value of its place itself: an operand of a
    // comparison, BETWEEN, IN or an item of IN's list, a simple CASE's
    // operand or WHEN value.
    bool meets(int n) const {
        int p = parent_[static_cast<size_t>(n)];
        while (p >= 0 && tree_.nodes[static_cast<size_t>(p)].kind == Kind::Parenthesized &&
               !tree_.nodes[static_cast<size_t>(p)].predicate) {
            n = p;
            p = parent_[static_cast<size_t>(p)];
        }
        if (p < 0) return false;
        const TreeNode& x = tree_.nodes[static_cast<size_t>(p)];
        switch (x.kind) {
            case Kind::Comparison: case Kind::Distinct: case Kind::Between: case Kind::In: return true;
            case Kind::Row: {
                const int in = parent_[static_cast<size_t>(p)];
                return in >= 0 && tree_.nodes[static_cast<size_t>(in)].kind == Kind::In;
            }
            case Kind::Case: {
                if (t_[x.token + 1].is("WHEN")) return false;
                size_t at = 0;
                while (at < x.kids.size() && x.kids[at] != n) ++at;
                return at == 0 || (at < x.kids.size() && (at - 1) % 2 == 0 && at + 1 < x.kids.size());
            }
            default: return false;
        }
    }

private:
    using Kind = TreeNode::Kind;
    // The type of the value that node n joins as a result of p (CASE,
    // COALESCE, ...): p's own, else what p's place gives it.
    ExprType joined(int p, int n, int depth) const {
        (void)n;
        if (types_[static_cast<size_t>(p)].kind || types_[static_cast<size_t>(p)].binary)
            return types_[static_cast<size_t>(p)];
        return place(p, depth + 1);
    }
    static bool typed(const ExprType& x) { return x.kind || x.binary; }
    // The type of column j of branch b of query q, where it has one.
    ExprType branchColumn(const TreeBranch& b, size_t j, int depth) const {
        if (depth > kMaxTreeNesting) return {};
        if (b.scope >= 0) {
            const TreeScope& s = tree_.scopes[static_cast<size_t>(b.scope)];
            if (s.star || j >= s.items.size() || s.items[j] < 0) return {};
            return types_[static_cast<size_t>(s.items[j])];
        }
        if (b.query >= 0)
            for (const TreeBranch& inner : tree_.queries[static_cast<size_t>(b.query)].branches)
                if (const ExprType x = branchColumn(inner, j, depth + 1); typed(x)) return x;
        if (j < b.values.size() && b.values[j] >= 0) return types_[static_cast<size_t>(b.values[j])];
        return {};
    }
    // The type that column j of query q takes from where it stands: the
    // same column of q's other branches (than branch own), else of the set
    // operation q is a branch of, else the value q fills (a scalar subquery,
    // IN's operand, a quantified comparison's), else the places where the
    // column of a derived table or common table expression q is read by
    // its name.
    ExprType column(int q, size_t j, size_t own, int depth) const {
        if (depth > kMaxTreeNesting || q < 0) return {};
        const TreeQuery& query = tree_.queries[static_cast<size_t>(q)];
        for (size_t b = 0; b < query.branches.size(); ++b)
            if (b != own)
                if (const ExprType x = branchColumn(query.branches[b], j, depth + 1); typed(x)) return x;
        const auto [outer, branch] = queryParent_[static_cast<size_t>(q)];
        if (outer >= 0) return column(outer, j, branch, depth + 1);
        const int holder = holder_[static_cast<size_t>(q)];
        if (holder >= 0) {
            const TreeNode& h = tree_.nodes[static_cast<size_t>(holder)];
            if (h.kind == Kind::Subquery) return j == 0 ? place(holder, depth + 1) : ExprType{};
            if (h.kids.empty()) return {};
            const TreeNode& operand = tree_.nodes[static_cast<size_t>(h.kids[0])];
            if (operand.kind == Kind::Row)
                return j < operand.kids.size() ? types_[static_cast<size_t>(operand.kids[j])] : ExprType{};
            return j == 0 ? types_[static_cast<size_t>(h.kids[0])] : ExprType{};
        }
        return readByName(q, j, depth + 1);
    }
    // The name of column j of query q: its name in names when given, else
    // that of its first subselect's item j (0: none).
    size_t columnName(int q, size_t j, const std::vector<size_t>& names) const {
        if (!names.empty()) return j < names.size() ? names[j] : 0;
        const TreeQuery& query = tree_.queries[static_cast<size_t>(q)];
        if (query.branches.empty() || query.branches[0].scope < 0) return 0;
        const TreeScope& s = tree_.scopes[static_cast<size_t>(query.branches[0].scope)];
        if (s.star || j >= s.itemNames.size()) return 0;
        return s.itemNames[j];
    }
    // Whether scope s is scope outer or one within it.
    bool within(int s, int outer) const {
        for (int depth = 0; s >= 0 && depth <= kMaxTreeNesting; ++depth) {
            if (s == outer) return true;
            s = tree_.scopes[static_cast<size_t>(s)].parent;
        }
        return false;
    }
    // The type that the first reference by name to column j of query q, a
    // derived table's or a common table expression's, takes from its place.
    ExprType readByName(int q, size_t j, int depth) const {
        if (depth > kMaxTreeNesting) return {};
        auto referenced = [&](int scope, const TreeTable& table, size_t name) -> ExprType {
            if (!name) return {};
            const Token& qualifier = t_[table.correlation ? table.correlation : table.name];
            for (size_t n = 0; n < tree_.nodes.size(); ++n) {
                const TreeNode& c = tree_.nodes[n];
                if (c.kind != Kind::Column || !within(c.scope, scope)) continue;
                if (t_[c.op].text != t_[name].text || t_[c.op].kind != t_[name].kind) continue;
                if (c.op >= c.token + 2 && t_[c.op - 2].text != qualifier.text) continue;
                if (const ExprType x = place(static_cast<int>(n), depth + 1); typed(x)) return x;
            }
            return {};
        };
        for (size_t s = 0; s < tree_.scopes.size(); ++s)
            for (const TreeTable& table : tree_.scopes[s].tables) {
                ExprType x;
                if (table.body == q) {
                    x = referenced(static_cast<int>(s), table, columnName(q, j, table.renamed ? table.columnNames
                                                                                              : std::vector<size_t>()));
                } else if (table.named && table.schema == table.name) {
                    for (size_t c = 0; c < tree_.commonBodies.size() && c < tree_.commonTables.size(); ++c)
                        if (tree_.commonBodies[c] == q && t_[tree_.commonTables[c].first].text == t_[table.name].text) {
                            const std::vector<size_t> none;
                            const std::vector<size_t>& names =
                                table.renamed ? table.columnNames
                                              : (c < tree_.commonColumns.size() ? tree_.commonColumns[c] : none);
                            x = referenced(static_cast<int>(s), table, columnName(q, j, names));
                        }
                }
                if (typed(x)) return x;
            }
        return {};
    }
    const std::vector<Token>& t_;
    const StatementTree& tree_;
    const std::vector<ExprType>& types_;
    std::vector<int> parent_;
    std::vector<int> itemScope_;  // a select item's subselect (-1: no select item)
    std::vector<size_t> itemAt_;  // a select item's place among its subselect's items
    std::vector<std::pair<int, size_t>> scopeQuery_;   // a subselect's query and branch
    std::vector<std::pair<int, size_t>> queryParent_;  // a query in parentheses' query and branch
    std::vector<int> holder_;  // a query's scalar subquery, IN or quantified comparison node (-1: none)
};

}  // namespace

std::vector<ExprType> markerPlaceTypes(const std::vector<Token>& t, const StatementTree& tree,
                                       const std::vector<ExprType>& types, std::vector<bool>* met) {
    if (met) met->clear();
    std::vector<ExprType> out;
    if (types.size() != tree.nodes.size()) return out;
    const MarkerPlaces places(t, tree, types);
    const std::vector<int> numbers = inputMarkerNumbers(t);
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        const TreeNode& x = tree.nodes[n];
        if (x.kind != TreeNode::Kind::Marker || x.token >= numbers.size()) continue;
        const size_t number = static_cast<size_t>(numbers[x.token]);
        if (number == 0) continue;
        if (out.size() < number) out.resize(number);
        out[number - 1] = places.place(static_cast<int>(n));
        if (met) {
            if (met->size() < number) met->resize(number);
            (*met)[number - 1] = places.meets(static_cast<int>(n));
        }
    }
    return out;
}

bool typeStatementTree(const std::vector<Token>& t, const StatementTree& tree, const TreeCatalogue& catalogue,
                       std::vector<ExprType>& types, SqlError& err, std::vector<int>* columnScopes) {
    return typeStatementTree(t, tree, catalogue, types, err, columnScopes, nullptr);
}

bool typeStatementTree(const std::vector<Token>& t, const StatementTree& tree, const TreeCatalogue& catalogue,
                       std::vector<ExprType>& types, SqlError& err, std::vector<int>* columnScopes,
                       TreeQualifiers* qualifiers, std::vector<ExprType>* resultColumns) {
    Typer typer(t, tree, catalogue, types, columnScopes, qualifiers);
    if (!typer.run(err)) return false;
    if (resultColumns && !typer.resultColumns(*resultColumns)) resultColumns->clear();
    return true;
}

}  // namespace zur
