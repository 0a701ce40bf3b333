// QueryScopes.cpp - the query blocks of a translated statement, their FROM
// items and select lists, and the resolution of a column reference by them
// (see QueryScopes.h).
//
// The reading is one walk over the tokens: a query is its common table
// expressions and the select lists joined by UNION, EXCEPT or INTERSECT;
// each SELECT opens a block whose parent is the block the query stands in
// (a subquery's block is the enclosing one, a derived table's the parent of
// the block whose FROM list holds it, since a derived table does not see
// its siblings); every token is marked with its innermost block.  What the
// walk does not recognise is passed over: a reference in it resolves to
// nothing, and the rewrite leaves it untyped.
#include "QueryScopes.h"

#include <set>

#include "JoinScopes.h"

namespace zur {

namespace {

// Words that are no correlation name or select item's name.
const std::set<std::string> kWords = {
    "SELECT", "FROM", "WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "OFFSET", "UNION", "EXCEPT", "INTERSECT",
    "WINDOW", "JOIN", "LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS", "NATURAL", "ON", "USING", "AS", "SET",
    "VALUES", "RETURNING", "INDEXED", "NOT", "NULL", "END", "AND", "OR", "IS", "IN", "BY", "DISTINCT", "ALL",
    "WITH", "RECURSIVE", "INTO", "ASC", "DESC", "ESCAPE", "COLLATE", "LIKE", "BETWEEN", "THEN", "ELSE", "WHEN"};
const std::set<std::string> kJoinWords = {"JOIN", "LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS", "NATURAL"};

// Where the walk of an expression stops at its depth.
enum Stop {
    kAll,     // at the ")" that closes what holds it
    kItem,    // a select list's item: at "," and the clauses after a select list
    kClause,  // the clauses of a block: at UNION, EXCEPT, INTERSECT
    kOn,      // a join's condition: at "," and the next join or clause
};

// Of derived tables read through for one reference, and of FROM items
// looked into for it (a * over items with * of their own multiplies them):
// beyond either the reference is not known.
constexpr int kMaxDepth = 32;
constexpr int kMaxItemsLookedInto = 512;

}  // namespace

QueryScopes::QueryScopes(const std::vector<Token>& t, HasColumn has) : t_(t), has_(std::move(has)) {
    blockAt_.assign(t_.size(), -1);
    statement();
}

bool QueryScopes::name(size_t i) const {
    return t_[i].kind == Tok::Delim || (t_[i].kind == Tok::Ident && !kWords.count(t_[i].text));
}

void QueryScopes::expression(size_t& i, int block, int stop) {
    int depth = 0;
    while (t_[i].kind != Tok::End) {
        const Token& k = t_[i];
        if (k.punct("(") && (word(i + 1, "SELECT") || word(i + 1, "WITH") || word(i + 1, "VALUES"))) {
            blockAt_[i++] = block;
            query(i, block);
            if (t_[i].punct(")")) blockAt_[i++] = block;
            continue;
        }
        if (k.punct(")")) {
            if (depth == 0) return;
            --depth;
        } else if (k.punct("(")) {
            ++depth;
        } else if (depth == 0 && stop != kAll) {
            const bool ident = k.kind == Tok::Ident;
            if (ident && (k.text == "UNION" || k.text == "EXCEPT" || k.text == "INTERSECT")) return;
            if (stop == kItem && (k.punct(",") || (ident && (k.text == "FROM" || k.text == "INTO" || k.text == "WHERE" ||
                                                              k.text == "GROUP" || k.text == "HAVING" || k.text == "ORDER" ||
                                                              k.text == "LIMIT" || k.text == "WINDOW"))))
                return;
            if (stop == kOn && (k.punct(",") || (ident && (kJoinWords.count(k.text) || k.text == "WHERE" ||
                                                            k.text == "GROUP" || k.text == "HAVING" || k.text == "ORDER" ||
                                                            k.text == "LIMIT" || k.text == "WINDOW"))))
                return;
        }
        blockAt_[i++] = block;
    }
}

// A query at t_[i] (WITH, SELECT, VALUES or a parenthesized query) up to
// the ")" that closes it; its body.
int QueryScopes::query(size_t& i, int parent) {
    const int body = static_cast<int>(bodies_.size());
    bodies_.emplace_back();
    const size_t scope = ctes_.size();
    if (word(i, "WITH")) {
        blockAt_[i++] = parent;
        if (word(i, "RECURSIVE")) blockAt_[i++] = parent;
        while (name(i)) {
            FromItem cte;
            cte.name = t_[i++].text;
            if (t_[i].punct("(")) {
                for (++i; name(i) || t_[i].punct(","); ++i)
                    if (!t_[i].punct(",")) cte.columns.push_back(t_[i].text);
                if (!t_[i].punct(")")) break;
                ++i;
            }
            if (!word(i, "AS") || !t_[i + 1].punct("(")) break;
            i += 2;
            // A recursive one reads itself: it is in scope in its own body.
            ctes_.emplace_back(cte.name, static_cast<int>(cteItems_.size()));
            cteItems_.push_back(cte);
            const size_t index = cteItems_.size() - 1;
            const int inner = query(i, parent);
            cteItems_[index].body = inner;
            if (!t_[i].punct(")")) break;
            ++i;
            if (!t_[i].punct(",")) break;
            ++i;
        }
    }
    for (;;) {
        if (t_[i].punct("(") && (word(i + 1, "SELECT") || word(i + 1, "WITH") || word(i + 1, "VALUES"))) {
            ++i;
            const int inner = query(i, parent);
            if (t_[i].punct(")")) ++i;
            for (int b : bodies_[inner].branches) bodies_[body].branches.push_back(b);
        } else if (word(i, "SELECT")) {
            const int block = core(i, parent);  // (it may add bodies: bodies_ moves)
            bodies_[body].branches.push_back(block);
        } else if (word(i, "VALUES")) {
            const int block = static_cast<int>(blocks_.size());
            blocks_.push_back(Block{parent, {}, {}, true, valuesRows(i)});
            bodies_[body].branches.push_back(block);
            expression(i, block, kClause);
        } else {
            break;
        }
        if (!(word(i, "UNION") || word(i, "EXCEPT") || word(i, "INTERSECT"))) break;
        ++i;
        if (word(i, "ALL")) ++i;
    }
    // ORDER BY and LIMIT after the branches: read with the last one.
    if (!bodies_[body].branches.empty()) expression(i, bodies_[body].branches.back(), kAll);
    ctes_.resize(scope);
    return body;
}

// Each row of a VALUES clause is a parenthesized list of values or one
// value; a row is read up to the comma or the end of the clause at its
// depth.  Empty when a row cannot be read so.
std::vector<std::vector<size_t>> QueryScopes::valuesRows(size_t i) const {
    std::vector<std::vector<size_t>> rows;
    size_t k = i + 1;
    auto endOfClause = [&](size_t at) {
        const Token& x = t_[at];
        return x.kind == Tok::End || x.punct(")") || word(at, "UNION") || word(at, "EXCEPT") ||
               word(at, "INTERSECT") || word(at, "ORDER") || word(at, "FETCH") || word(at, "LIMIT");
    };
    for (;;) {
        if (endOfClause(k)) return {};
        std::vector<size_t> row;
        if (t_[k].punct("(") && !(word(k + 1, "SELECT") || word(k + 1, "WITH") || word(k + 1, "VALUES"))) {
            int depth = 0;
            row.push_back(k + 1);
            for (;; ++k) {
                if (t_[k].kind == Tok::End) return {};
                if (t_[k].punct("(")) ++depth;
                else if (t_[k].punct(")") && --depth == 0) break;
                else if (t_[k].punct(",") && depth == 1) row.push_back(k + 1);
            }
            ++k;
            // A row that is a value of more than its parentheses
            // ((1) + 2) is read as no row of values.
            if (!t_[k].punct(",") && !endOfClause(k)) return {};
        } else {
            row.push_back(k);
            for (int depth = 0; !(depth == 0 && (t_[k].punct(",") || endOfClause(k))); ++k) {
                if (t_[k].kind == Tok::End) break;
                if (t_[k].punct("(")) ++depth;
                else if (t_[k].punct(")")) --depth;
            }
        }
        rows.push_back(std::move(row));
        if (!t_[k].punct(",")) return rows;
        ++k;
    }
}

// A SELECT at t_[i] and its clauses; its block.
int QueryScopes::core(size_t& i, int parent) {
    const int b = static_cast<int>(blocks_.size());
    blocks_.push_back(Block{parent, {}, {}, false, {}});
    blockAt_[i++] = b;
    if (word(i, "DISTINCT") || word(i, "ALL")) blockAt_[i++] = b;
    for (;;) {
        SelectItem item;
        item.start = i;
        expression(i, b, kItem);
        const size_t n = i - item.start;
        if (n == 1 && t_[item.start].punct("*")) {
            item.star = true;
        } else if (n >= 3 && t_[i - 1].punct("*") && t_[i - 2].punct(".") && name(i - 3)) {
            item.star = true;
            item.qualifier = t_[i - 3].text;
        } else if (n >= 3 && word(i - 2, "AS") && name(i - 1)) {
            item.name = t_[i - 1].text;
        } else if (n >= 1 && name(i - 1) && (n == 1 || t_[i - 2].punct("."))) {
            item.name = t_[i - 1].text;  // a column: its name
        } else if (n >= 2 && name(i - 1) &&
                   (name(i - 2) || t_[i - 2].punct(")") || word(i - 2, "END") || word(i - 2, "NULL") ||
                    t_[i - 2].kind == Tok::Number || t_[i - 2].kind == Tok::String)) {
            item.name = t_[i - 1].text;  // expression name
        }
        if (n > 0) blocks_[b].select.push_back(item);
        if (!t_[i].punct(",")) break;
        blockAt_[i++] = b;
    }
    if (word(i, "FROM")) {
        blockAt_[i++] = b;
        fromList(i, b);
    }
    expression(i, b, kClause);
    return b;
}

void QueryScopes::fromList(size_t& i, int block) {
    for (;;) {
        if (!fromItem(i, block)) return;
        for (;;) {
            if (word(i, "ON")) {
                blockAt_[i++] = block;
                expression(i, block, kOn);
            } else if (word(i, "USING") && t_[i + 1].punct("(")) {
                blockAt_[i++] = block;
                blockAt_[i++] = block;
                expression(i, block, kAll);
                if (t_[i].punct(")")) blockAt_[i++] = block;
            } else {
                break;
            }
        }
        if (!t_[i].punct(",") && !(t_[i].kind == Tok::Ident && kJoinWords.count(t_[i].text))) return;
        while (t_[i].punct(",") || (t_[i].kind == Tok::Ident && kJoinWords.count(t_[i].text))) blockAt_[i++] = block;
    }
}

// One item of a FROM list at t_[i]; false when none starts there.
bool QueryScopes::fromItem(size_t& i, int block) {
    FromItem item;
    if (t_[i].punct("(")) {
        blockAt_[i++] = block;
        if (word(i, "SELECT") || word(i, "WITH") || word(i, "VALUES")) {
            // A derived table sees the scopes around its block, not its siblings.
            item.body = query(i, blocks_[block].parent);
        } else {
            fromList(i, block);  // a parenthesized join: its tables are the block's
            if (t_[i].punct(")")) blockAt_[i++] = block;
            return true;
        }
        if (t_[i].punct(")")) blockAt_[i++] = block;
    } else if (name(i)) {
        item.name = t_[i].text;
        blockAt_[i++] = block;
        if (t_[i].punct("(")) {  // a table function: its arguments are the block's expressions
            item.opaque = true;
            blockAt_[i++] = block;
            expression(i, block, kAll);
            if (t_[i].punct(")")) blockAt_[i++] = block;
        } else {
            int cte = -1;
            for (auto c = ctes_.rbegin(); c != ctes_.rend() && cte < 0; ++c)
                if (c->first == item.name) cte = c->second;
            if (cte >= 0) {
                item.cte = cte;
            } else {
                item.table = item.name;
                const size_t dot = item.name.rfind('.');
                if (dot != std::string::npos) item.name = item.name.substr(dot + 1);
            }
        }
    } else {
        return false;
    }
    if (word(i, "AS") && name(i + 1)) {
        blockAt_[i++] = block;
        item.name = t_[i].text;
        blockAt_[i++] = block;
    } else if (name(i)) {
        item.name = t_[i].text;
        blockAt_[i++] = block;
    }
    blocks_[block].items.push_back(items_.size());
    items_.push_back(std::move(item));
    return true;
}

void QueryScopes::statement() {
    size_t i = 0;
    // The target of INSERT, UPDATE or DELETE: a block of that one table.
    auto target = [&](size_t& k) {
        const int b = static_cast<int>(blocks_.size());
        blocks_.push_back(Block{-1, {}, {}, false, {}});
        if (fromItem(k, b)) return b;
        return -1;
    };
    if (word(0, "INSERT")) {
        while (t_[i].kind != Tok::End && !word(i, "INTO")) ++i;
        if (t_[i].kind == Tok::End) return;
        ++i;
        const int b = target(i);
        if (b < 0) return;
        if (t_[i].punct("(") && !(word(i + 1, "SELECT") || word(i + 1, "WITH") || word(i + 1, "VALUES"))) {
            blockAt_[i++] = b;
            expression(i, b, kAll);  // its column list
            if (t_[i].punct(")")) blockAt_[i++] = b;
        }
        // The rows inserted do not see the target.  Rows of VALUES joined
        // to select lists by UNION, EXCEPT or INTERSECT are a query's
        // branches: each SELECT reads its own FROM items.
        bool compound = false;
        for (size_t k = i, depth = 0; t_[k].kind != Tok::End && !compound; ++k) {
            if (t_[k].punct("(")) ++depth;
            else if (t_[k].punct(")") && depth > 0) --depth;
            else if (depth == 0 && (word(k, "UNION") || word(k, "EXCEPT") || word(k, "INTERSECT"))) compound = true;
        }
        if (word(i, "VALUES") && !compound) {
            const int rows = static_cast<int>(blocks_.size());
            blocks_.push_back(Block{-1, {}, {}, true, {}});
            expression(i, rows, kAll);
        } else {
            query(i, -1);
        }
        return;
    }
    if (word(0, "UPDATE") || word(0, "DELETE")) {
        while (t_[i].kind != Tok::End && !(word(0, "UPDATE") ? i > 0 && name(i) : word(i, "FROM"))) ++i;
        if (word(i, "FROM")) ++i;
        const int b = target(i);
        if (b < 0) return;
        expression(i, b, kAll);  // SET, WHERE: the target's
        return;
    }
    query(i, -1);
}

int QueryScopes::bodyColumn(int body, const std::vector<std::string>& names, const std::string& column,
                            std::vector<ColumnLeaf>& out, int depth) const {
    if (body < 0 || bodies_[body].branches.empty()) return -1;
    const std::vector<int>& branches = bodies_[body].branches;
    const Block& first = blocks_[branches[0]];
    // Rows of VALUES first have no names but those a list gives.
    if (first.values && names.empty()) return -1;
    auto starBefore = [](const Block& b, size_t k) {
        for (size_t j = 0; j < k && j < b.select.size(); ++j)
            if (b.select[j].star) return true;
        return false;
    };
    size_t k = 0;
    bool found = false;
    if (!names.empty()) {
        for (; k < names.size() && !found; ++k) found = names[k] == column;
        if (!found) return 0;
        --k;
    } else {
        // The table that a USING or NATURAL join reads converted carries its
        // own value of the column too: the column is of that value's type.
        // (under either of its names: the right table of a NATURAL join
        // has one of its own).
        const std::string own = ownColumnName(column), ownRight = ownColumnName(column, true);
        for (; k < first.select.size() && !found; ++k)
            found = !first.select[k].star && (first.select[k].name == own || first.select[k].name == ownRight);
        for (k = found ? k : 0; k < first.select.size() && !found; ++k)
            found = !first.select[k].star && first.select[k].name == column;
        if (found) --k;
    }
    if (found) {
        // The k-th item of each branch gives the column (a * before it: the
        // position is not known).
        // (Of rows of VALUES, each row's k-th value.)
        for (int b : branches) {
            const Block& branch = blocks_[b];
            if (branch.values) {
                if (branch.rows.empty()) return -1;
                for (const auto& row : branch.rows) {
                    if (k >= row.size()) return -1;
                    out.push_back(ColumnLeaf{"", "", row[k], true});
                }
                continue;
            }
            if (starBefore(branch, k + 1) || k >= branch.select.size()) return -1;
            out.push_back(ColumnLeaf{"", "", branch.select[k].start, true});
        }
        return 1;
    }
    // A * of the first branch: the column of its FROM items.
    bool unknown = false;
    for (const SelectItem& item : first.select) {
        if (!item.star) continue;
        std::vector<ColumnLeaf> leaves;
        const int r = blockColumn(branches[0], item.qualifier, column, leaves, depth + 1);
        if (r == 1 && branches.size() == 1) {
            out.insert(out.end(), leaves.begin(), leaves.end());
            return 1;
        }
        if (r != 0) unknown = true;
    }
    return unknown ? -1 : 0;
}

int QueryScopes::itemColumn(const FromItem& item, const std::string& column, std::vector<ColumnLeaf>& out,
                            int depth) const {
    if (item.opaque || depth > kMaxDepth || ++looked_ > kMaxItemsLookedInto) return -1;
    if (!item.table.empty()) {
        const int r = has_(item.table, column);
        if (r == 1) out.push_back(ColumnLeaf{item.table, column, 0, false});
        return r;
    }
    if (item.cte >= 0) return bodyColumn(cteItems_[item.cte].body, cteItems_[item.cte].columns, column, out, depth);
    return bodyColumn(item.body, {}, column, out, depth);
}

int QueryScopes::blockColumn(int block, const std::string& qualifier, const std::string& column,
                             std::vector<ColumnLeaf>& out, int depth) const {
    const Block& b = blocks_[block];
    if (!qualifier.empty()) {
        for (size_t k : b.items)
            if (items_[k].name == qualifier || items_[k].table == qualifier)
                return itemColumn(items_[k], column, out, depth) == 1 ? 1 : -1;
        return 0;
    }
    // Each item that has the column (two: a column of USING or NATURAL
    // JOIN, or a name SQLite refuses as ambiguous).
    int found = 0;
    bool unknown = false;
    for (size_t k : b.items) {
        const int r = itemColumn(items_[k], column, out, depth);
        if (r == 1) ++found;
        if (r < 0) unknown = true;
    }
    return found ? 1 : unknown ? -1 : 0;
}

std::vector<ColumnLeaf> QueryScopes::resolve(size_t at, const std::string& qualifier, const std::string& column) const {
    std::vector<ColumnLeaf> out;
    looked_ = 0;
    const int innermost = at < blockAt_.size() ? blockAt_[at] : -1;
    for (int b = innermost; b >= 0; b = blocks_[b].parent) {
        const int r = blockColumn(b, qualifier, column, out, 0);
        if (r == 1) return out;
        out.clear();
        if (r < 0) return out;
    }
    // A name of the select list (ORDER BY X of SELECT ... AS X).
    if (qualifier.empty() && innermost >= 0)
        for (const SelectItem& item : blocks_[innermost].select)
            if (!item.star && item.name == column && item.start != at) {
                out.push_back(ColumnLeaf{"", "", item.start, true});
                break;
            }
    return out;
}

}  // namespace zur
