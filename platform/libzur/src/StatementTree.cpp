// StatementTree.cpp - the dialect's statements read into a tree of typed
// predicates and values (StatementTree.h).
//
// The reader is a recursive descent over the statement's tokens, in three
// divisions: the statements (query, INSERT, UPDATE, DELETE) and their
// clauses; the FROM lists; and the expressions, from OR down to a primary.
// Each expression node is typed a predicate or a value as it is made, and
// each position checks the one it takes (value(), predicate()), so a form
// out of its place is refused where it stands, whatever the clause.  A
// refusal is thrown (Refusal) and answered by readStatementTree; where the
// grammar has two readings of a "(" (a query in parentheses, or a
// parenthesized expression or joined table that begins with one), both are
// tried, and the refusal met further into the text is the one answered.
#include "StatementTree.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>
#include <unordered_set>

namespace zur {

namespace {

// Words that start no primary: a clause, an operator or a part of a
// predicate or CASE.
const std::unordered_set<std::string> kNoPrimary = {
    "SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "BY",  "UNION", "EXCEPT", "INTERSECT", "ON",   "USING",
    "SET",    "JOIN", "INNER", "CROSS", "OUTER",  "NATURAL", "VALUES", "AS", "INTO",  "AND",    "OR",        "NOT",
    "IN",     "IS",   "LIKE",  "BETWEEN", "WHEN", "THEN",  "ELSE", "END", "ALL",   "DISTINCT", "ESCAPE", "FOR", "WITH"};

// Words of kNoPrimary that a "(" after does not make a function's name.
const std::unordered_set<std::string> kNoCall = {
    "SELECT", "FROM", "WHERE", "ON",  "USING", "SET",  "VALUES", "AS",   "INTO", "AND",  "OR",     "NOT",
    "IN",     "IS",   "BETWEEN", "WHEN", "THEN", "ELSE", "END",  "ALL", "DISTINCT", "ESCAPE", "BY", "FOR", "WITH",
    "UNION",  "EXCEPT", "INTERSECT", "JOIN"};

// Words that are no correlation name of a table or select item: the
// clauses and joins that may follow one.
const std::unordered_set<std::string> kNoAlias = {
    "SELECT", "FROM",  "WHERE", "GROUP",   "HAVING",  "ORDER", "BY",      "UNION",    "EXCEPT", "INTERSECT",
    "ON",     "USING", "SET",   "JOIN",    "INNER",   "LEFT",  "RIGHT",   "FULL",     "CROSS",  "OUTER",
    "NATURAL", "VALUES", "AS",  "INTO",    "AND",     "OR",    "NOT",     "IN",       "IS",     "LIKE",
    "BETWEEN", "WHEN", "THEN",  "ELSE",    "END",     "ALL",   "DISTINCT", "ESCAPE",  "LIMIT",  "OFFSET",
    "FETCH",  "QUERYNO", "OPTIMIZE", "WINDOW", "OVER", "ASC",  "DESC",    "NULLS",    "FOR",    "WITH",
    "SKIP",   "RETURNING", "CASE", "EXISTS", "WHEN"};

// The units of a labelled duration (3 DAYS).
const std::unordered_set<std::string> kDurationUnits = {
    "YEAR", "YEARS", "MONTH", "MONTHS", "DAY", "DAYS", "HOUR", "HOURS", "MINUTE", "MINUTES",
    "SECOND", "SECONDS", "MICROSECOND", "MICROSECONDS"};

// The special registers read after CURRENT.
const std::unordered_set<std::string> kRegisters = {
    "TIMESTAMP", "DATE", "TIME", "SERVER", "SCHEMA", "SQLID", "USER", "PACKAGESET", "TIMEZONE", "PATH",
    "ISOLATION", "DEGREE"};

// The prefixes of a graphic, national or Unicode string literal (G'ab').
const std::unordered_set<std::string> kLiteralPrefixes = {"G", "N", "GX", "UX", "BX"};

// The primaries read (backtracking included) beyond which a statement is
// too complex: a bound on the reading's time for any text.
constexpr size_t kMaxSteps = 200000;

bool nameToken(const Token& t) { return t.kind == Tok::Ident || t.kind == Tok::Delim; }

struct Refusal {
    SqlError err;
    size_t at = 0;  // the token where it was met
};

using Kind = TreeNode::Kind;

class Reader {
public:
    Reader(const std::string& text, const std::vector<Token>& t, size_t end, StatementTree& tree)
        : text_(text), t_(t), end_(end), tree_(tree) {}

    void statement() {
        if (word("INSERT")) insert();
        else if (word("UPDATE")) update();
        else if (word("DELETE")) remove();
        else {
            query();
            tree_.top = body_;
        }
        if (i_ < end_) fail(i_);
        rowsInTheirPlaces();
    }

private:
    const std::string& text_;
    const std::vector<Token>& t_;
    const size_t end_;
    StatementTree& tree_;
    size_t i_ = 0;
    int depth_ = 0;
    int scope_ = -1;  // the subselect being read
    int body_ = -1;   // the query (tree_.queries) that query() read last
    int orderScope_ = -1;  // the subselect whose ORDER BY tail() reads (-1: none, or a set operation's)
    size_t steps_ = 0;
    const Token end{Tok::End, "", 0};
    // A row of values stands only as an operand of IN and as a row of
    // VALUES or of UPDATE's SET: the "(" of each of those of VALUES and SET.
    // (Keyed by tokens, not nodes: a reading undone by either() leaves
    // entries of no node, which no row of the tree then matches.)
    std::unordered_set<size_t> rowsTaken_;

    const Token& at(size_t k) const { return k < end_ ? t_[k] : end; }
    const Token& cur() const { return at(i_); }
    bool word(const char* w, size_t ahead = 0) const { return at(i_ + ahead).is(w); }
    bool punct(const char* p, size_t ahead = 0) const { return at(i_ + ahead).punct(p); }
    bool acceptWord(const char* w) {
        if (!word(w)) return false;
        ++i_;
        return true;
    }
    bool acceptPunct(const char* p) {
        if (!punct(p)) return false;
        ++i_;
        return true;
    }
    void expectWord(const char* w) {
        if (!acceptWord(w)) fail(i_);
    }
    void expectPunct(const char* p) {
        if (!acceptPunct(p)) fail(i_);
    }
    void expectName() {
        if (!nameToken(cur())) fail(i_);
        ++i_;
    }
    [[noreturn]] void fail(size_t k) const {
        const Token& x = at(k);
        throw Refusal{SqlError{-104, x.kind == Tok::End ? std::string("END OF STATEMENT") : x.text}, k};
    }
    [[noreturn]] void tooComplex() const { throw Refusal{SqlError{-101}, i_}; }
    // One more level of nesting (a parenthesis, a CASE, a sign, a NOT).
    void enter() {
        if (++depth_ > kMaxTreeNesting) tooComplex();
    }
    void leave() { --depth_; }

    int add(Kind kind, size_t token, size_t op, std::vector<int> kids, bool predicate) {
        TreeNode n;
        n.kind = kind;
        n.token = token;
        n.op = op;
        n.kids = std::move(kids);
        n.predicate = predicate;
        n.scope = scope_;
        tree_.nodes.push_back(std::move(n));
        return static_cast<int>(tree_.nodes.size() - 1);
    }
    const TreeNode& node(int n) const { return tree_.nodes[static_cast<size_t>(n)]; }
    // n where a value stands: a predicate there is refused naming its
    // operator.
    int value(int n) const {
        if (node(n).predicate) fail(node(n).op);
        return n;
    }
    // n where a predicate stands: a value there is refused naming the
    // token after it.
    int predicate(int n, size_t after) const {
        if (!node(n).predicate) fail(after);
        return n;
    }
    int root(int n) {
        tree_.roots.push_back(n);
        return n;
    }
    int valueAt() { return root(value(orExpr())); }
    // A value, or a row of values (VALUES, UPDATE's SET).
    int valueOrRowAt() {
        const int n = valueAt();
        if (node(n).kind == Kind::Row) rowsTaken_.insert(node(n).token);
        return n;
    }
    // A row of values anywhere else (a comparison's operand, a select item,
    // a key, an argument) is no form of the dialect: refused, the first in
    // the text, naming the token where the text stops being one.  Of a row
    // that is the first operand of an operator, that operator (until it
    // is read, the row may yet be IN's); of any other, the "," after its
    // first value (until then it is a value in parentheses).
    void rowsInTheirPlaces() const {
        const std::vector<TreeNode>& nodes = tree_.nodes;
        std::vector<int> parent(nodes.size(), -1);
        for (size_t k = 0; k < nodes.size(); ++k)
            for (int kid : nodes[k].kids) parent[static_cast<size_t>(kid)] = static_cast<int>(k);
        size_t worst = end_ + 1;
        for (size_t k = 0; k < nodes.size(); ++k) {
            const TreeNode& x = nodes[k];
            if (x.kind != Kind::Row || x.kids.size() < 2) continue;
            const int up = parent[k];
            if (up < 0 && rowsTaken_.count(x.token)) continue;
            if (up >= 0 && node(up).kind == Kind::In) continue;
            size_t at = node(x.kids[1]).token - 1;  // the "," after its first value
            if (up >= 0 && node(up).kids.front() == static_cast<int>(k) && node(up).kind != Kind::Call &&
                node(up).kind != Kind::Cast && node(up).kind != Kind::Case && node(up).op > x.token)
                at = node(up).op;
            worst = std::min(worst, at);
        }
        if (worst <= end_) fail(worst);
    }
    int predicateAt() {
        const int n = orExpr();
        return root(predicate(n, i_));
    }

    // What a failed reading leaves to be undone before another is tried.
    struct Mark {
        size_t i, nodes, columns, roots, scopes, tables, joins, commonTables, queries, orderKeys;
        int depth, scope, orderScope;
    };
    Mark mark() const {
        return {i_,
                tree_.nodes.size(),
                tree_.columnNames.size(),
                tree_.roots.size(),
                tree_.scopes.size(),
                scope_ >= 0 ? tree_.scopes[static_cast<size_t>(scope_)].tables.size() : 0,
                scope_ >= 0 ? tree_.scopes[static_cast<size_t>(scope_)].joins.size() : 0,
                tree_.commonTables.size(),
                tree_.queries.size(),
                tree_.orderKeys.size(),
                depth_,
                scope_,
                orderScope_};
    }
    void restore(const Mark& m) {
        i_ = m.i;
        tree_.nodes.resize(m.nodes);
        tree_.columnNames.resize(m.columns);
        tree_.roots.resize(m.roots);
        tree_.scopes.resize(m.scopes);
        tree_.commonTables.resize(m.commonTables);
        tree_.commonBodies.resize(m.commonTables);
        tree_.commonColumns.resize(m.commonTables);
        tree_.queries.resize(m.queries);
        tree_.orderKeys.resize(m.orderKeys);
        depth_ = m.depth;
        scope_ = m.scope;
        orderScope_ = m.orderScope;
        for (TreeScope& kept : tree_.scopes)
            kept.orderKeys.erase(std::remove_if(kept.orderKeys.begin(), kept.orderKeys.end(),
                                                [&](int key) { return static_cast<size_t>(key) >= m.nodes; }),
                                 kept.orderKeys.end());
        for (TreeScope& kept : tree_.scopes)
            kept.windowKeys.erase(std::remove_if(kept.windowKeys.begin(), kept.windowKeys.end(),
                                                 [&](const std::pair<int, bool>& key) {
                                                     return static_cast<size_t>(key.first) >= m.nodes;
                                                 }),
                                  kept.windowKeys.end());
        if (scope_ >= 0) {
            tree_.scopes[static_cast<size_t>(scope_)].tables.resize(m.tables);
            tree_.scopes[static_cast<size_t>(scope_)].joins.resize(m.joins);
        }
    }
    // A new subselect (or UPDATE, DELETE) inside the one being read.
    int newScope() {
        TreeScope s;
        s.parent = scope_;
        tree_.scopes.push_back(std::move(s));
        return static_cast<int>(tree_.scopes.size() - 1);
    }
    TreeScope& scope(int k) { return tree_.scopes[static_cast<size_t>(k)]; }
    void addTable(const TreeTable& table) {
        if (scope_ >= 0) scope(scope_).tables.push_back(table);
    }
    // Tries first, then (after undoing it) second; when both are refused,
    // the refusal met further into the text.
    template <typename F, typename G>
    void either(F first, G second) {
        const Mark m = mark();
        Refusal r1;
        try {
            first();
            return;
        } catch (Refusal& r) {
            if (r.err.sqlcode == -101) throw;
            r1 = std::move(r);
        }
        restore(m);
        try {
            second();
        } catch (Refusal& r2) {
            if (r2.err.sqlcode == -101 || r2.at >= r1.at) throw;
            throw r1;
        }
    }
    // Whether the "(" at i_ opens (through more of them) a query.
    bool opensQuery(size_t& first) const {
        size_t k = i_;
        while (at(k).punct("(")) ++k;
        first = k;
        return at(k).is("SELECT") || at(k).is("WITH") || at(k).is("VALUES");
    }

    // ---- statements and clauses ------------------------------------------

    // Its schema's and its name's tokens (the same one when not qualified).
    std::pair<size_t, size_t> qualifiedName() {
        const size_t first = i_;
        expectName();
        if (punct(".") && nameToken(at(i_ + 1))) i_ += 2;
        return {first, i_ - 1};
    }
    // (names, when given, receives their tokens.)
    void nameList(std::vector<size_t>* names = nullptr) {
        expectPunct("(");
        do {
            if (names) names->push_back(i_);
            expectName();
        } while (acceptPunct(","));
        expectPunct(")");
    }
    // [AS] name after a table or select item; with columns, a list of
    // column names may follow the name (X (A, B)).  The name's token (0:
    // none); renamed, when given, tells whether such a list followed.
    size_t correlation(bool columns, bool* renamed = nullptr, std::vector<size_t>* names = nullptr) {
        size_t named = 0;
        if (acceptWord("AS")) {
            named = i_;
            expectName();
        } else if (cur().kind == Tok::Delim || (cur().kind == Tok::Ident && !kNoAlias.count(cur().text))) {
            named = i_++;
        }
        if (named && columns && punct("(") && nameToken(at(i_ + 1))) {
            nameList(names);
            if (renamed) *renamed = true;
        }
        return named;
    }
    void hostVariable() {
        if (cur().kind != Tok::HostVar && cur().kind != Tok::Param) fail(i_);
        ++i_;
        if (word("INDICATOR") && at(i_ + 1).kind == Tok::HostVar) i_ += 2;
        else if (cur().kind == Tok::HostVar) ++i_;
    }
    void into() {
        if (!acceptWord("INTO")) return;
        hostVariable();
        while (acceptPunct(",")) hostVariable();
    }

    // A query: its subselect when it is one (not a set operation nor
    // VALUES), else -1.
    int query() {
        if (word("WITH") && nameToken(at(i_ + 1))) {
            ++i_;
            do {
                const size_t name = i_;
                expectName();
                const bool renamed = punct("(");
                std::vector<size_t> names;
                if (renamed) nameList(&names);
                expectWord("AS");
                expectPunct("(");
                enter();
                const int q = query();
                tree_.commonTables.emplace_back(name, renamed ? -1 : q);
                tree_.commonBodies.push_back(body_);
                tree_.commonColumns.push_back(std::move(names));
                expectPunct(")");
                leave();
            } while (acceptPunct(","));
        }
        const int q = fullselect();
        const int body = body_;
        // ORDER BY of one subselect sees its names.
        const int outer = scope_, outerOrder = orderScope_;
        if (q >= 0) scope_ = q;
        orderScope_ = q;
        tail();
        scope_ = outer;
        orderScope_ = outerOrder;
        body_ = body;
        return q;
    }
    int fullselect() {
        const int b = static_cast<int>(tree_.queries.size());
        tree_.queries.emplace_back();
        const int q = term(b);
        bool more = false;
        while (word("UNION") || word("EXCEPT") || word("INTERSECT")) {
            ++i_;
            if (!acceptWord("ALL")) acceptWord("DISTINCT");
            term(b);
            more = true;
        }
        body_ = b;
        return more ? -1 : q;
    }
    // A branch of query b.
    TreeBranch& branch(int b) {
        auto& branches = tree_.queries[static_cast<size_t>(b)].branches;
        branches.emplace_back();
        return branches.back();
    }
    int term(int b) {
        if (word("SELECT")) {
            const int s = subselect();
            branch(b).scope = s;
            return s;
        }
        if (acceptWord("VALUES")) {
            do {
                const int row = valueOrRowAt();
                std::vector<int> values{row};
                if (node(row).kind == Kind::Row) values = node(row).kids;
                branch(b).values = std::move(values);
            } while (acceptPunct(","));
            into();
            return -1;
        }
        if (punct("(")) {
            ++i_;
            enter();
            const int q = query();
            branch(b).query = body_;
            expectPunct(")");
            leave();
            return q;
        }
        fail(i_);
    }
    int subselect() {
        const int outer = scope_, outerOrder = orderScope_;
        const int s = newScope();
        scope_ = s;
        orderScope_ = -1;
        expectWord("SELECT");
        if (!acceptWord("ALL")) scope(s).distinct = acceptWord("DISTINCT");
        do {
            if (acceptPunct("*")) {
                scope(s).star = true;
                scope(s).stars.push_back({scope(s).items.size(), 0, 0});
                continue;
            }
            if (nameToken(cur()) && punct(".", 1) && punct("*", 2)) {
                scope(s).stars.push_back({scope(s).items.size(), i_, i_});
                i_ += 3;
                scope(s).star = true;
                continue;
            }
            if (nameToken(cur()) && punct(".", 1) && nameToken(at(i_ + 2)) && punct(".", 3) && punct("*", 4)) {
                scope(s).stars.push_back({scope(s).items.size(), i_, i_ + 2});
                i_ += 5;
                scope(s).star = true;
                continue;
            }
            const int item = valueAt();
            const size_t alias = correlation(false);
            scope(s).items.push_back(item);
            scope(s).itemNames.push_back(alias ? alias : node(item).kind == Kind::Column ? node(item).op : 0);
        } while (acceptPunct(","));
        into();
        // A select list without FROM is SQLite's form, none of the dialect.
        expectWord("FROM");
        fromRef();
        while (acceptPunct(",")) fromRef();
        if (acceptWord("WHERE")) scope(s).where = predicateAt();
        if (word("GROUP") && word("BY", 1)) {
            i_ += 2;
            // The key is read first: a subquery in it adds scopes, which
            // may move the scope list and every reference into it.
            do {
                const int key = valueAt();
                scope(s).groupKeys.push_back(key);
            } while (acceptPunct(","));
        }
        if (acceptWord("HAVING")) scope(s).having = predicateAt();
        scope_ = outer;
        orderScope_ = outerOrder;
        return s;
    }
    void orderKeys() {
        do {
            const int key = valueAt();
            tree_.orderKeys.push_back(key);
            if (orderScope_ >= 0) scope(orderScope_).orderKeys.push_back(key);
            if (!acceptWord("ASC")) acceptWord("DESC");
            if (acceptWord("NULLS") && !acceptWord("FIRST")) expectWord("LAST");
        } while (acceptPunct(","));
    }
    // The clauses after a query, in any order.  LIMIT and OFFSET are none
    // of them: SQLite's, refused where they stand.
    void tail() {
        bool fetchFirst = false;
        for (;;) {
            // A clause's first word met: what does not follow it is refused
            // there (ORDER K names K).
            if ((word("ORDER") || word("GROUP")) && !word("BY", 1)) fail(i_ + 1);
            if (word("ORDER") && word("BY", 1)) {
                i_ += 2;
                orderKeys();
            } else if (word("FETCH") && (word("FIRST", 1) || word("NEXT", 1))) {
                // One FETCH FIRST clause, of a count that is an integer.
                if (fetchFirst) fail(i_);
                fetchFirst = true;
                i_ += 2;
                if (cur().kind == Tok::Number) {
                    if (cur().text.find_first_not_of("0123456789") != std::string::npos) fail(i_);
                    ++i_;
                }
                if (!acceptWord("ROW")) expectWord("ROWS");
                expectWord("ONLY");
            } else if (word("OPTIMIZE") && word("FOR", 1)) {
                i_ += 2;
                if (cur().kind == Tok::Number) ++i_;
                if (!acceptWord("ROW")) expectWord("ROWS");
            } else if (word("FOR") && (word("READ", 1) || word("FETCH", 1)) && word("ONLY", 2)) {
                i_ += 3;
            } else if (word("FOR") && word("UPDATE", 1)) {
                i_ += 2;
                if (acceptWord("OF")) {
                    expectName();
                    while (acceptPunct(",")) expectName();
                }
            } else if (word("WITH") && (word("UR", 1) || word("CS", 1) || word("RS", 1) || word("RR", 1))) {
                i_ += 2;
                if (word("USE") && word("AND", 1) && word("KEEP", 2)) {
                    i_ += 3;
                    if (!acceptWord("SHARE") && !acceptWord("UPDATE")) expectWord("EXCLUSIVE");
                    expectWord("LOCKS");
                }
            } else if (word("SKIP") && word("LOCKED", 1) && word("DATA", 2)) {
                i_ += 3;
            } else if (word("QUERYNO") && at(i_ + 1).kind == Tok::Number) {
                i_ += 2;
            } else {
                return;
            }
        }
    }
    // The target of UPDATE or DELETE, in a scope of its own.
    void target(bool columns) {
        scope_ = newScope();
        TreeTable table;
        std::tie(table.schema, table.name) = qualifiedName();
        table.named = true;
        table.correlation = correlation(columns);
        addTable(table);
    }
    void insert() {
        expectWord("INSERT");
        expectWord("INTO");
        TreeAssignment& a = tree_.assignment;
        a.present = true;
        std::tie(a.table.schema, a.table.name) = qualifiedName();
        a.table.named = true;
        size_t first = 0;
        if (punct("(") && !opensQuery(first)) nameList(&a.columns);
        if (!(word("VALUES") || word("SELECT") || word("WITH") || punct("("))) fail(i_);
        query();
        tree_.assignment.query = body_;
    }
    void update() {
        expectWord("UPDATE");
        target(false);
        TreeAssignment& a = tree_.assignment;
        a.present = true;
        a.update = true;
        a.table = scope(scope_).tables.front();
        expectWord("SET");
        do {
            const size_t before = a.columns.size();
            if (punct("(")) {
                nameList(&a.columns);
            } else {
                expectName();
                if (punct(".") && nameToken(at(i_ + 1))) i_ += 2;
                a.columns.push_back(i_ - 1);
            }
            a.listed.push_back(a.columns.size() - before);
            expectPunct("=");
            a.values.push_back(valueOrRowAt());
        } while (acceptPunct(","));
        if (acceptWord("WHERE")) scope(scope_).where = predicateAt();
        tail();
    }
    void remove() {
        expectWord("DELETE");
        acceptWord("FROM");
        target(false);
        if (acceptWord("WHERE")) scope(scope_).where = predicateAt();
        tail();
    }

    // ---- FROM lists ------------------------------------------------------

    void fromRef() {
        const size_t left = scope_ >= 0 ? scope(scope_).tables.size() : 0;
        fromPrimary();
        for (;;) {
            size_t k = i_;
            const bool natural = at(k).is("NATURAL");
            if (natural) ++k;
            if (at(k).is("INNER") || at(k).is("CROSS")) {
                ++k;
            } else if (at(k).is("LEFT") || at(k).is("RIGHT") || at(k).is("FULL")) {
                ++k;
                if (at(k).is("OUTER")) ++k;
            }
            if (!at(k).is("JOIN")) {
                if (k != i_) fail(k);
                return;
            }
            i_ = k + 1;
            TreeJoin join;
            join.left = left;
            join.right = scope_ >= 0 ? scope(scope_).tables.size() : 0;
            join.natural = natural;
            fromPrimary();
            join.end = scope_ >= 0 ? scope(scope_).tables.size() : 0;
            if (acceptWord("ON")) predicateAt();
            else if (word("USING")) {
                ++i_;
                nameList(&join.columns);
            }
            if (scope_ >= 0 && (natural || !join.columns.empty())) scope(scope_).joins.push_back(std::move(join));
        }
    }
    void fromPrimary() {
        TreeTable table;
        if (word("TABLE") && punct("(", 1)) {
            i_ += 2;
            enter();
            value(primary());
            expectPunct(")");
            leave();
            table.correlation = correlation(true, &table.renamed);
            addTable(table);
            return;
        }
        if (punct("(")) {
            size_t first = 0;
            const bool queryLike = opensQuery(first);
            // A derived table sees the names of the subselects around the
            // one whose FROM list holds it, never the other items of that
            // list (nor that subselect's own names): its query is read as
            // a subquery of the enclosing subselect.
            auto derived = [&] {
                ++i_;
                enter();
                const int outer = scope_;
                if (scope_ >= 0) scope_ = scope(scope_).parent;
                table.derived = query();
                table.body = body_;
                scope_ = outer;
                expectPunct(")");
                leave();
                table.correlation = correlation(true, &table.renamed, &table.columnNames);
                addTable(table);
            };
            auto joined = [&] {
                ++i_;
                enter();
                fromRef();
                expectPunct(")");
                leave();
                correlation(true);
            };
            if (queryLike && first == i_ + 1) derived();
            else if (queryLike) either(derived, joined);
            else joined();
            return;
        }
        std::tie(table.schema, table.name) = qualifiedName();
        table.named = true;
        table.correlation = correlation(true, &table.renamed);
        addTable(table);
    }

    // ---- expressions -----------------------------------------------------

    int orExpr() {
        int l = andExpr();
        while (word("OR")) {
            const size_t op = i_++;
            predicate(l, op);
            const int r = andExpr();
            predicate(r, i_);
            l = add(Kind::Or, node(l).token, op, {l, r}, true);
        }
        return l;
    }
    int andExpr() {
        int l = notExpr();
        while (word("AND")) {
            const size_t op = i_++;
            predicate(l, op);
            const int r = notExpr();
            predicate(r, i_);
            l = add(Kind::And, node(l).token, op, {l, r}, true);
        }
        return l;
    }
    int notExpr() {
        if (!word("NOT")) return predicateExpr();
        const size_t op = i_++;
        enter();
        const int e = notExpr();
        leave();
        predicate(e, i_);
        return add(Kind::Not, op, op, {e}, true);
    }
    // Whether a predicate's operator stands at k.
    bool predicateOperator(size_t k) const {
        const Token& x = at(k);
        if (x.kind == Tok::Punct)
            return x.text == "=" || x.text == "<>" || x.text == "!=" || x.text == "^=" || x.text == "<" ||
                   x.text == ">" || x.text == "<=" || x.text == ">=" || x.text == "!<" || x.text == "!>";
        if (x.is("NOT")) return at(k + 1).is("BETWEEN") || at(k + 1).is("IN") || at(k + 1).is("LIKE");
        return x.is("BETWEEN") || x.is("IN") || x.is("LIKE") || x.is("IS");
    }
    int predicateExpr() {
        const int l = sumExpr();
        if (!predicateOperator(i_)) return l;
        // A predicate is no operand of another: (K = 1) IS NULL.
        if (node(l).predicate) fail(i_);
        const size_t op = i_;
        const size_t start = node(l).token;
        int p = -1;
        if (cur().kind == Tok::Punct) {
            ++i_;
            if ((word("ANY") || word("SOME") || word("ALL")) && punct("(", 1)) {
                i_ += 2;
                enter();
                const int q = query();
                expectPunct(")");
                leave();
                p = add(Kind::Quantified, start, op, {l}, true);
                tree_.nodes[static_cast<size_t>(p)].query = q;
                tree_.nodes[static_cast<size_t>(p)].body = body_;
            } else {
                const int r = value(sumExpr());
                p = add(Kind::Comparison, start, op, {l, r}, true);
            }
        } else {
            acceptWord("NOT");
            if (acceptWord("BETWEEN")) {
                const int lo = value(sumExpr());
                expectWord("AND");
                const int hi = value(sumExpr());
                p = add(Kind::Between, start, op, {l, lo, hi}, true);
            } else if (acceptWord("IN")) {
                // A subquery, a list (a row) or one value.
                const int r = value(sumExpr());
                p = add(Kind::In, start, op, {l, r}, true);
            } else if (acceptWord("LIKE")) {
                std::vector<int> kids{l, value(sumExpr())};
                if (acceptWord("ESCAPE")) kids.push_back(value(sumExpr()));
                p = add(Kind::Like, start, op, std::move(kids), true);
            } else {
                expectWord("IS");
                acceptWord("NOT");
                if (acceptWord("NULL")) {
                    p = add(Kind::IsNull, start, op, {l}, true);
                } else if (word("DISTINCT") && word("FROM", 1)) {
                    i_ += 2;
                    const int r = value(sumExpr());
                    p = add(Kind::Distinct, start, op, {l, r}, true);
                } else {
                    fail(i_);
                }
            }
        }
        // Nor is one predicate the operand of the next: K = 1 = 1.
        if (predicateOperator(i_)) fail(i_);
        return p;
    }
    int sumExpr() {
        int l = termExpr();
        while (punct("+") || punct("-") || punct("||")) {
            const size_t op = i_++;
            value(l);
            const int r = value(termExpr());
            l = add(at(op).text == "||" ? Kind::Concat : Kind::Arithmetic, node(l).token, op, {l, r}, false);
        }
        return l;
    }
    int termExpr() {
        int l = unaryExpr();
        while (punct("*") || punct("/") || punct("%")) {
            const size_t op = i_++;
            value(l);
            const int r = value(unaryExpr());
            l = add(Kind::Arithmetic, node(l).token, op, {l, r}, false);
        }
        return l;
    }
    int unaryExpr() {
        if (punct("+") || punct("-")) {
            const size_t op = i_++;
            enter();
            const int e = value(unaryExpr());
            leave();
            return add(Kind::Negate, op, op, {e}, false);
        }
        int p = primary();
        // A labelled duration: the value of the primary before its unit.
        while (cur().kind == Tok::Ident && kDurationUnits.count(cur().text) && !punct("(", 1)) {
            value(p);
            p = add(Kind::Duration, node(p).token, i_++, {p}, false);
        }
        return p;
    }
    int primary() {
        if (++steps_ > kMaxSteps) tooComplex();
        const size_t start = i_;
        const Token& x = cur();
        switch (x.kind) {
            case Tok::Number: {
                // A number written against a name (0x10, SQLite's
                // hexadecimal integer) is no literal of the dialect.
                const Token& next = at(i_ + 1);
                if ((next.kind == Tok::Ident || next.kind == Tok::Number) && next.pos == x.pos + x.text.size())
                    throw Refusal{SqlError{-104, text_.substr(x.pos, x.text.size() + next.text.size())}, i_};
                ++i_;
                return add(Kind::Literal, start, start, {}, false);
            }
            case Tok::String:
            case Tok::HexString:
                ++i_;
                return add(Kind::Literal, start, start, {}, false);
            case Tok::Param:
            case Tok::HostVar:
                hostVariable();
                return add(Kind::Marker, start, start, {}, false);
            case Tok::Punct:
                if (x.text == "(") return parenthesized();
                fail(i_);
            case Tok::Ident:
            case Tok::Delim:
                break;
            default:
                fail(i_);
        }
        if (x.kind == Tok::Ident) {
            const std::string& w = x.text;
            if (w == "NULL") {
                ++i_;
                return add(Kind::Null, start, start, {}, false);
            }
            if (w == "DEFAULT" && !punct("(", 1)) {
                ++i_;
                return add(Kind::Default, start, start, {}, false);
            }
            if (w == "CASE") return caseExpr();
            if (w == "CAST" && punct("(", 1)) return cast();
            if (w == "EXISTS" && punct("(", 1)) {
                i_ += 2;
                enter();
                const int q = query();
                expectPunct(")");
                leave();
                const int e = add(Kind::Exists, start, start, {}, true);
                tree_.nodes[static_cast<size_t>(e)].query = q;
                tree_.nodes[static_cast<size_t>(e)].body = body_;
                return e;
            }
            if (w == "CURRENT" && at(i_ + 1).kind == Tok::Ident && kRegisters.count(at(i_ + 1).text)) {
                i_ += 2;
                if (at(start + 1).is("TIMESTAMP") && punct("(") && at(i_ + 1).kind == Tok::Number && punct(")", 2))
                    i_ += 3;
                return add(Kind::Register, start, start, {}, false);
            }
            if (kLiteralPrefixes.count(w) && at(i_ + 1).kind == Tok::String && at(i_ + 1).pos == x.pos + w.size()) {
                i_ += 2;
                return add(Kind::Literal, start, start, {}, false);
            }
            // (A call of any other name, LIKE( too, is the translation's
            // to answer: a function the dialect does not have is -440.)
            if (kNoPrimary.count(w) && !(punct("(", 1) && !kNoCall.count(w))) fail(i_);
        }
        // A function (SCHEMA.NAME( too) or a column (Q.C, S.T.C).
        if (punct("(", 1)) return call(start);
        if (punct(".", 1) && nameToken(at(i_ + 2)) && punct("(", 3)) {
            i_ += 2;
            return call(start);
        }
        size_t last = i_;
        if (punct(".", 1) && nameToken(at(i_ + 2))) {
            last = i_ + 2;
            if (punct(".", 3) && nameToken(at(i_ + 4))) last = i_ + 4;
        }
        i_ = last + 1;
        tree_.columnNames.push_back(last);
        return add(Kind::Column, start, last, {}, false);
    }
    int call(size_t start) {
        ++i_;  // the name
        expectPunct("(");
        enter();
        std::vector<int> kids;
        if (!acceptPunct("*") && !punct(")")) {
            if (!acceptWord("ALL")) acceptWord("DISTINCT");
            kids.push_back(value(orExpr()));
            while (acceptPunct(",")) kids.push_back(value(orExpr()));
        }
        expectPunct(")");
        leave();
        if (word("OVER") && punct("(", 1)) window();
        return add(Kind::Call, start, start, std::move(kids), false);
    }
    void window() {
        i_ += 2;
        enter();
        // (A window's ORDER BY is no subselect's.)
        const int outerOrder = orderScope_;
        orderScope_ = -1;
        const size_t first = tree_.roots.size();
        if (word("PARTITION") && word("BY", 1)) {
            i_ += 2;
            valueAt();
            while (acceptPunct(",")) valueAt();
        }
        if (word("ORDER") && word("BY", 1)) {
            i_ += 2;
            orderKeys();
        }
        // (The keys are the roots read since; a subquery's own are none.)
        if (scope_ >= 0)
            for (size_t k = first; k < tree_.roots.size(); ++k)
                if (tree_.nodes[static_cast<size_t>(tree_.roots[k])].scope == scope_)
                    scope(scope_).windowKeys.emplace_back(tree_.roots[k], outerOrder >= 0);
        if (acceptWord("ROWS") || acceptWord("RANGE")) {
            if (acceptWord("BETWEEN")) {
                frameBound();
                expectWord("AND");
                frameBound();
            } else {
                frameBound();
            }
        }
        orderScope_ = outerOrder;
        expectPunct(")");
        leave();
    }
    void frameBound() {
        if (acceptWord("UNBOUNDED")) {
            if (!acceptWord("PRECEDING")) expectWord("FOLLOWING");
        } else if (word("CURRENT") && word("ROW", 1)) {
            i_ += 2;
        } else {
            root(value(sumExpr()));
            if (!acceptWord("PRECEDING")) expectWord("FOLLOWING");
        }
    }
    int cast() {
        const size_t start = i_;
        i_ += 2;
        enter();
        const int e = value(orExpr());
        expectWord("AS");
        const size_t type = i_;
        // The type: its name (of one or more words: LONG VARCHAR, DOUBLE
        // PRECISION, CHARACTER LARGE OBJECT; SCHEMA.NAME), its length or
        // precision and scale, FOR BIT|SBCS|MIXED DATA.  Whether the
        // dialect has it is the translation's to answer.
        expectName();
        while (cur().kind == Tok::Ident && !word("FOR")) ++i_;
        if (punct(".") && nameToken(at(i_ + 1))) i_ += 2;
        if (acceptPunct("(")) {
            if (cur().kind != Tok::Number) fail(i_);
            ++i_;
            if (cur().kind == Tok::Ident && cur().pos == at(i_ - 1).pos + at(i_ - 1).text.size()) ++i_;  // 1M
            if (acceptPunct(",")) {
                if (cur().kind != Tok::Number) fail(i_);
                ++i_;
            }
            expectPunct(")");
        }
        if (word("FOR") && word("DATA", 2)) i_ += 3;
        expectPunct(")");
        leave();
        return add(Kind::Cast, start, type, {e}, false);
    }
    int caseExpr() {
        const size_t start = i_++;
        enter();
        std::vector<int> kids;
        const bool searched = word("WHEN");
        if (!searched) kids.push_back(value(orExpr()));
        if (!word("WHEN")) fail(i_);
        while (acceptWord("WHEN")) {
            const int w = orExpr();
            kids.push_back(searched ? predicate(w, i_) : value(w));
            expectWord("THEN");
            kids.push_back(value(orExpr()));
        }
        if (acceptWord("ELSE")) kids.push_back(value(orExpr()));
        expectWord("END");
        leave();
        return add(Kind::Case, start, start, std::move(kids), false);
    }
    // "(": a scalar subquery, a parenthesized expression (a predicate
    // stays one) or a row of values.
    int parenthesized() {
        const size_t open = i_;
        size_t first = 0;
        const bool queryLike = opensQuery(first);
        int n = -1;
        auto subquery = [&] {
            ++i_;
            enter();
            const int q = query();
            expectPunct(")");
            leave();
            n = add(Kind::Subquery, open, open, {}, false);
            tree_.nodes[static_cast<size_t>(n)].query = q;
            tree_.nodes[static_cast<size_t>(n)].body = body_;
        };
        auto expression = [&] {
            ++i_;
            enter();
            std::vector<int> items{orExpr()};
            while (acceptPunct(",")) items.push_back(value(orExpr()));
            expectPunct(")");
            leave();
            if (items.size() == 1) {
                const TreeNode inner = node(items[0]);
                n = add(Kind::Parenthesized, open, inner.op, {items[0]}, inner.predicate);
            } else {
                value(items[0]);
                n = add(Kind::Row, open, open, std::move(items), false);
            }
        };
        if (queryLike && first == i_ + 1) subquery();
        else if (queryLike) either(subquery, expression);
        else expression();
        return n;
    }
};

}  // namespace

bool readStatementTree(const std::string& text, const std::vector<Token>& t, size_t end, StatementTree& tree,
                       SqlError& err) {
    tree = StatementTree{};
    Reader reader(text, t, end, tree);
    try {
        reader.statement();
    } catch (Refusal& r) {
        err = std::move(r.err);
        return false;
    }
    return true;
}

bool rowIdName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "ROWID" || upper == "_ROWID_" || upper == "OID";
}

bool columnFunctionCall(const std::vector<Token>& t, const TreeNode& node) {
    static const std::unordered_set<std::string> columnFunctions = {
        "AVG",          "COUNT",       "COUNT_BIG",       "SUM",         "MAX",         "MIN",          "STDDEV",
        "STDDEV_POP",   "STDDEV_SAMP", "VARIANCE",        "VAR",         "VAR_POP",     "VAR_SAMP",     "VARIANCE_SAMP",
        "CORRELATION",  "CORR",        "COVARIANCE",      "COVAR",       "COVAR_POP",   "COVAR_SAMP",   "COVARIANCE_SAMP",
        "GROUPING",     "LISTAGG",     "MEDIAN",          "ARRAY_AGG",   "XMLAGG",      "REGR_AVGX",    "REGR_AVGY",
        "REGR_COUNT",   "REGR_ICPT",   "REGR_INTERCEPT",  "REGR_R2",     "REGR_SLOPE",  "REGR_SXX",     "REGR_SXY",
        "REGR_SYY",     "PERCENTILE_CONT", "PERCENTILE_DISC"};
    if (node.kind != TreeNode::Kind::Call) return false;
    size_t name = node.token;
    while (t[name + 1].punct(".") && t[name + 2].kind != Tok::End) name += 2;
    if (t[name].kind != Tok::Ident || !columnFunctions.count(t[name].text) || !t[name + 1].punct("(")) return false;
    // MAX and MIN of several arguments are scalar functions.
    if ((t[name].text == "MAX" || t[name].text == "MIN") && node.kids.size() > 1) return false;
    size_t close = name + 1;
    for (int open = 0; t[close].kind != Tok::End; ++close) {
        if (t[close].punct("(")) ++open;
        else if (t[close].punct(")") && --open == 0) break;
    }
    // With OVER a window function.
    return t[close].kind != Tok::End && !t[close + 1].is("OVER");
}

}  // namespace zur
