// TreeEmit.cpp - the SQLite text of the statement tree's typed nodes
// (TreeEmit.h).
#include "TreeEmit.h"

#include <algorithm>

namespace zur {

namespace {

using Kind = TreeNode::Kind;

// The kinds whose text the rewrite still writes: a subtree that holds one
// is not emitted from the tree (its operators and predicates outside it
// are, as operands of their own).
constexpr Kind kRewrittenKinds[] = {
    Kind::Null, Kind::Marker, Kind::Register, Kind::Default, Kind::Duration, Kind::Subquery, Kind::Row,
    Kind::Quantified, Kind::Exists,
};

bool rewritten(Kind k) {
    return std::find(std::begin(kRewrittenKinds), std::end(kRewrittenKinds), k) != std::end(kRewrittenKinds);
}

constexpr size_t npos = static_cast<size_t>(-1);

class TreeEmitter : private ExprEmitter {
public:
    TreeEmitter(const std::vector<Token>& t, const StatementTree& tree, const std::vector<ExprType>& types,
                const std::vector<size_t>& tokenPiece, const std::vector<std::string>& walked,
                const std::vector<std::string>& pieces, std::vector<TypeRefusal>& refusals)
        : ExprEmitter(refusals), t_(t), tree_(tree), types_(types), tokenPiece_(tokenPiece), walked_(walked),
          pieces_(pieces) {}

    // What the closing of the FROM lists appended to piece p (an AS that
    // names a derived table's item), "" when nothing was.
    std::string appended(size_t p) const {
        if (p >= walked_.size() || pieces_[p].size() <= walked_[p].size() ||
            pieces_[p].compare(0, walked_[p].size(), walked_[p]) != 0)
            return std::string();
        return pieces_[p].substr(walked_[p].size());
    }

    // The token after node n's text.
    size_t end(int n) const {
        const TreeNode& x = tree_.nodes[static_cast<size_t>(n)];
        switch (x.kind) {
            case Kind::Literal: return x.token + 1;
            case Kind::Column: return x.op + 1;
            case Kind::Parenthesized: return end(x.kids[0]) + 1;  // its ")"
            case Kind::IsNull: return x.op + (t_[x.op + 1].is("NOT") ? 3 : 2);
            case Kind::Case: return end(x.kids.back()) + 1;  // its END
            case Kind::Row: return end(x.kids.back()) + 1;   // its ")"
            case Kind::Call: return x.kids.empty() ? x.token + 3 : end(x.kids.back()) + 1;  // its ")"
            case Kind::Cast: {  // after the ")" that closes its type
                size_t k = end(x.kids[0]);
                for (int depth = 0; t_[k].kind != Tok::End; ++k) {
                    if (t_[k].punct("(")) ++depth;
                    else if (t_[k].punct(")") && depth-- == 0) return k + 1;
                }
                return k;
            }
            default: return x.kids.empty() ? x.token + 1 : end(x.kids.back());
        }
    }

    // The pieces that the walk wrote for tokens [from, to): their range, or
    // false where the walk wrote them otherwise.
    bool pieceRange(size_t from, size_t to, size_t& p0, size_t& p1) const {
        if (to >= tokenPiece_.size()) return false;
        p0 = tokenPiece_[from];
        p1 = tokenPiece_[to];
        if (p0 == npos || p1 == npos || p0 >= p1 || p1 > pieces_.size()) return false;
        // (Only its last piece may have something appended.)
        for (size_t p = p0; p + 1 < p1; ++p)
            if (!appended(p).empty()) return false;
        return true;
    }

    // Whether node n and all below it are of the kinds the tree emits (ok:
    // of each node before n, whether it is).
    bool emittable(int n, const std::vector<char>& ok) const {
        const TreeNode& x = tree_.nodes[static_cast<size_t>(n)];
        if (rewritten(x.kind)) return false;
        size_t p0 = 0, p1 = 0;
        switch (x.kind) {
            case Kind::Literal: {
                const Token& k = t_[x.token];
                return k.kind == Tok::Number || (k.kind == Tok::String && !k.text.empty() && k.text[0] == '\'');
            }
            case Kind::Column:
                return types_[static_cast<size_t>(n)].kind != 0 && pieceRange(x.token, x.op + 1, p0, p1);
            case Kind::Parenthesized:
                if (!t_[end(x.kids[0])].punct(")")) return false;
                break;
            case Kind::Case:
                if (x.kids.empty() || !t_[end(x.kids.back())].is("END")) return false;
                break;
            case Kind::Cast:
                if (castTarget(x).empty()) return false;
                break;
            case Kind::Call:
                if (numericFunction(x).empty()) return false;
                break;
            case Kind::In: {
                // a [NOT] IN (x, y, ...) or IN (x): its list's items (the
                // list is no value of its own).
                const TreeNode& list = tree_.nodes[static_cast<size_t>(x.kids[1])];
                if (!ok[static_cast<size_t>(x.kids[0])]) return false;
                if (list.kind == Kind::Parenthesized) return ok[static_cast<size_t>(x.kids[1])] != 0;
                if (list.kind != Kind::Row || list.kids.empty() || !t_[list.token].punct("(") ||
                    !t_[end(list.kids.back())].punct(")"))
                    return false;
                for (int item : list.kids)
                    if (!ok[static_cast<size_t>(item)]) return false;
                return true;
            }
            default:
                break;
        }
        for (int k : x.kids)
            if (!ok[static_cast<size_t>(k)]) return false;
        return !x.kids.empty();
    }

    Expr emit(int n) const {
        const TreeNode& x = tree_.nodes[static_cast<size_t>(n)];
        const ExprType& type = types_[static_cast<size_t>(n)];
        auto kid = [&](size_t k) { return emit(x.kids[k]); };
        switch (x.kind) {
            case Kind::Literal: {
                const Token& k = t_[x.token];
                Expr e = k.kind == Tok::Number ? number(k.text, false) : character(k.text);
                if (type.kind) e.type = type;
                return e;
            }
            case Kind::Column: {
                size_t p0 = 0, p1 = 0;
                pieceRange(x.token, x.op + 1, p0, p1);
                Expr e;
                for (size_t p = p0; p < p1; ++p) e.text += pieces_[p].substr(0, pieces_[p].size() - appended(p).size());
                e.type = type;
                e.column = true;  // it carries its column's collation
                return e;
            }
            case Kind::Parenthesized: {
                // The operand in parentheses, an exact result still one
                // (ordered, grouped and compared as a number).
                const Expr inner = kid(0);
                Expr e;
                e.text = "(" + inner.text + ")";
                e.type = inner.type;
                e.exact = inner.exact;
                return e;
            }
            case Kind::Negate: {
                if (t_[x.op].punct("+")) return plus(kid(0));
                const TreeNode& operand = tree_.nodes[static_cast<size_t>(x.kids[0])];
                if (operand.kind == Kind::Literal && t_[operand.token].kind == Tok::Number)
                    return number(t_[operand.token].text, true);  // a signed literal
                return negate(kid(0));
            }
            case Kind::Arithmetic: return arithmetic(t_[x.op].text, kid(0), kid(1));
            case Kind::Concat: return concatenation(kid(0), kid(1));
            case Kind::Comparison: {
                std::string op = t_[x.op].text;
                if (op == "!=" || op == "^=") op = "<>";
                else if (op == "!<") op = ">=";
                else if (op == "!>") op = "<=";
                return comparison(op, false, kid(0), kid(1));
            }
            case Kind::Distinct:  // (IS NOT DISTINCT FROM is SQLite's IS, IS DISTINCT FROM its IS NOT.)
                return comparison(t_[x.op + 1].is("NOT") ? "IS" : "IS NOT", true, kid(0), kid(1));
            case Kind::Between: return between(t_[x.op].is("NOT"), kid(0), kid(1), kid(2));
            case Kind::Case: return caseExpression(x);
            case Kind::Cast: return cast(kid(0), castTarget(x), false);
            case Kind::Call: {
                std::vector<Expr> args;
                for (size_t k = 0; k < x.kids.size(); ++k) args.push_back(kid(k));
                Expr e;
                numericCall(numericFunction(x), args, e);
                return e;
            }
            case Kind::Like: {
                const Expr escape = x.kids.size() > 2 ? kid(2) : Expr{};
                return like(t_[x.op].is("NOT"), kid(0), kid(1), x.kids.size() > 2 ? &escape : nullptr);
            }
            case Kind::In: {
                const TreeNode& list = tree_.nodes[static_cast<size_t>(x.kids[1])];
                std::vector<Expr> items;
                for (int item : list.kids) items.push_back(emit(item));
                return in(t_[x.op].is("NOT"), kid(0), items);
            }
            case Kind::IsNull: {
                Expr e;
                e.text = kid(0).text + (t_[x.op + 1].is("NOT") ? " IS NOT NULL" : " IS NULL");
                return e;
            }
            case Kind::Not: {
                Expr e;
                e.text = "NOT " + kid(0).text;
                return e;
            }
            case Kind::And:
            case Kind::Or: {
                Expr e;
                e.text = kid(0).text + (x.kind == Kind::And ? " AND " : " OR ") + kid(1).text;
                return e;
            }
            default: return Expr{};  // (not reached: emittable refuses every other kind)
        }
    }

private:
    // CASE ... END: its kids the operand of a simple CASE, then each WHEN's
    // value or condition and its THEN's result, then the ELSE's result.
    // Its results read as a TIMESTAMP, DATE or TIME where one of them is
    // one (the first of them; a TIMESTAMP where a DATE meets one), as the
    // rewrite reads the results of a CASE it writes, and the CASE written
    // by the one function of its kind (caseOf).
    Expr caseExpression(const TreeNode& x) const {
        const bool simple = !t_[x.token + 1].is("WHEN");
        std::vector<CasePart> parts;
        size_t k = 0;
        auto add = [&](const char* word) {
            CasePart p;
            p.word = word;
            p.value = emit(x.kids[k++]);
            p.one = true;
            p.literal = tree_.nodes[static_cast<size_t>(x.kids[k - 1])].kind == Kind::Literal &&
                        t_[tree_.nodes[static_cast<size_t>(x.kids[k - 1])].token].kind == Tok::String;
            parts.push_back(std::move(p));
        };
        if (simple) add("");
        while (k + 1 < x.kids.size()) {
            add("WHEN");
            add("THEN");
        }
        if (k < x.kids.size()) add("ELSE");
        ExprType dateTime;
        for (const CasePart& p : parts)
            if ((p.word == "THEN" || p.word == "ELSE") && isDateTime(p.value.type)) {
                dateTime = p.value.type;
                break;
            }
        if (dateTime.kind == 'D')
            for (const CasePart& p : parts)
                if ((p.word == "THEN" || p.word == "ELSE") && p.value.type.kind == 'Z') {
                    dateTime = p.value.type;
                    break;
                }
        if (dateTime.kind)
            for (CasePart& p : parts) {
                if (p.word != "THEN" && p.word != "ELSE") continue;
                const ExprType& type = p.value.type;
                if ((isDateTime(type) && !(type.kind == 'D' && dateTime.kind == 'Z')) || isNumber(type)) continue;
                p.value = dateTimeOperand(p.value, dateTime);
            }
        return caseOf(parts, dateTime, simple, true);
    }
    // The target type of CAST(x AS type) as the walk marked it in its text
    // (CAST ( x AS ZUR_... )), where it is one that ExprEmitter::cast
    // writes from x's type alone: a number but DECFLOAT (whose refusal the
    // rewrite names), a character string.  "" for another (DATE, TIME and
    // TIMESTAMP, which the walk writes as their functions; a graphic
    // string, which it marks around the CAST; a type SQLite names).
    std::string castTarget(const TreeNode& x) const {
        size_t p0 = 0, p1 = 0, k0 = 0, k1 = 0;
        if (!pieceRange(x.token, end(static_cast<int>(&x - tree_.nodes.data())), p0, p1) ||
            !pieceRange(tree_.nodes[static_cast<size_t>(x.kids[0])].token, end(x.kids[0]), k0, k1))
            return std::string();
        // CAST ( x AS target )
        if (p1 - p0 < 6 || pieces_[p0] != "CAST" || pieces_[p0 + 1] != "(" || k0 != p0 + 2 || k1 + 3 != p1 ||
            pieces_[k1] != "AS" || pieces_[p1 - 1] != ")")
            return std::string();
        const std::string& target = pieces_[k1 + 1];
        for (const char* mark : {"ZUR_DECIMAL_", "ZUR_INT_", "ZUR_DOUBLE_", "ZUR_CHAR_", "ZUR_VARCHAR_", "ZUR_BITCHAR_",
                                 "ZUR_BITVARCHAR_"})
            if (target.rfind(mark, 0) == 0) return target;
        return std::string();
    }
    // The name, as the walk translated it, of a call of a function of
    // numbers that the engine computes (numericCall) with arguments of
    // numbers (no DECFLOAT, whose refusal the rewrite names), written as
    // name ( x , y ) and no window function's; "" for another call (whose
    // arguments' checks, conversions and result the rewrite writes).
    std::string numericFunction(const TreeNode& x) const {
        static const char* const kNames[] = {
            "zur_abs",  "zur_sign", "zur_round", "zur_trunc", "zur_floor",   "zur_ceil",    "zur_mod",  "zur_power",
            "zur_exp",  "zur_ln",   "zur_log10", "zur_sqrt",  "zur_sin",     "zur_cos",     "zur_tan",  "zur_asin",
            "zur_acos", "zur_atan", "zur_atan2", "zur_sinh",  "zur_cosh",    "zur_tanh",    "zur_cot",  "zur_degrees",
            "zur_radians"};
        if (x.kids.empty() || t_[x.token].kind != Tok::Ident || !t_[x.token + 1].punct("(")) return std::string();
        const size_t close = end(x.kids.back());
        if (!t_[close].punct(")") || t_[close + 1].is("OVER") || t_[close + 1].is("FILTER")) return std::string();
        size_t p0 = 0, p1 = 0;
        if (!pieceRange(x.token, close + 1, p0, p1) || p1 - p0 < 4) return std::string();
        const std::string& name = pieces_[p0];
        if (std::find_if(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; }) ==
                std::end(kNames) ||
            pieces_[p0 + 1] != "(" || pieces_[p1 - 1] != ")")
            return std::string();
        // name ( x , y ): each argument's pieces, a comma between them.
        size_t at = p0 + 2;
        std::vector<Expr> args;
        for (size_t k = 0; k < x.kids.size(); ++k) {
            const TreeNode& arg = tree_.nodes[static_cast<size_t>(x.kids[k])];
            size_t a0 = 0, a1 = 0;
            if (!pieceRange(arg.token, end(x.kids[k]), a0, a1) || a0 != at) return std::string();
            at = a1;
            if (k + 1 < x.kids.size() && pieces_[at++] != ",") return std::string();
            Expr a;
            a.type = types_[static_cast<size_t>(x.kids[k])];
            a.text = "x";
            if (!isNumber(a.type)) return std::string();
            args.push_back(a);
        }
        Expr e;
        if (at + 1 != p1 || !numericCall(name, args, e)) return std::string();
        return name;
    }
    static bool isDateTime(const ExprType& t) { return t.kind == 'Z' || t.kind == 'D' || t.kind == 'T'; }
    static bool isNumber(const ExprType& t) {
        return t.kind == 'S' || t.kind == 'I' || t.kind == 'B' || t.kind == 'N' || t.kind == 'F';
    }

    const std::vector<Token>& t_;
    const StatementTree& tree_;
    const std::vector<ExprType>& types_;
    const std::vector<size_t>& tokenPiece_;
    const std::vector<std::string>& walked_;
    const std::vector<std::string>& pieces_;
};

}  // namespace

void emitStatementTree(const std::vector<Token>& t, const StatementTree& tree, const std::vector<ExprType>& types,
                       const std::vector<size_t>& tokenPiece, const std::vector<std::string>& walked,
                       std::vector<std::string>& pieces, std::vector<Expr>& emitted,
                       std::vector<TypeRefusal>& refusals) {
    if (types.size() != tree.nodes.size()) return;
    const TreeEmitter emitter(t, tree, types, tokenPiece, walked, pieces, refusals);
    // Each node's parent (its kids come before it in the tree's list).
    std::vector<int> parent(tree.nodes.size(), -1);
    std::vector<char> ok(tree.nodes.size(), 0);
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        for (int k : tree.nodes[n].kids) parent[static_cast<size_t>(k)] = static_cast<int>(n);
        ok[n] = emitter.emittable(static_cast<int>(n), ok);
    }
    // Whether a node stands within an emitted one (an item of an IN list
    // within its IN, whose list is no emitted node).
    std::vector<char> covered(tree.nodes.size(), 0);
    for (size_t n = tree.nodes.size(); n-- > 0;) {
        const int p = parent[n];
        covered[n] = p >= 0 && (ok[static_cast<size_t>(p)] || covered[static_cast<size_t>(p)]);
    }
    // The largest emittable subtrees that hold an operator or predicate (a
    // lone column or literal is the rewrite's operand as it was).
    struct Span {
        size_t p0, p1;
        int node;
    };
    std::vector<Span> spans;
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        const TreeNode& x = tree.nodes[n];
        if (!ok[n] || covered[n]) continue;
        if (x.kind == Kind::Literal || x.kind == Kind::Column) continue;
        if (x.kind == Kind::Parenthesized) {
            const TreeNode* inner = &x;
            while (inner->kind == Kind::Parenthesized) inner = &tree.nodes[static_cast<size_t>(inner->kids[0])];
            if (inner->kind == Kind::Literal || inner->kind == Kind::Column) continue;
        }
        size_t p0 = 0, p1 = 0;
        if (!emitter.pieceRange(x.token, emitter.end(static_cast<int>(n)), p0, p1)) continue;
        spans.push_back(Span{p0, p1, static_cast<int>(n)});
    }
    // Emitted in the order of the text, replaced from the last.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.p0 < b.p0; });
    const size_t base = emitted.size();
    for (const Span& s : spans) emitted.push_back(emitter.emit(s.node));
    for (size_t k = spans.size(); k-- > 0;) {
        const Span& s = spans[k];
        const std::string after = emitter.appended(s.p1 - 1);
        pieces[s.p1 - 1].clear();
        pieces[s.p0] = "ZUR_NODE_" + std::to_string(base + k) + after;
        for (size_t p = s.p0 + 1; p < s.p1; ++p) pieces[p].clear();
    }
}

namespace {

// The ")" of the "(" at token k (the end when there is none).
size_t closing(const std::vector<Token>& t, size_t k) {
    size_t c = k + 1;
    for (int depth = 0; t[c].kind != Tok::End; ++c) {
        if (t[c].punct("(")) ++depth;
        else if (t[c].punct(")") && depth-- == 0) break;
    }
    return c;
}

// Whether the scalar subquery x, whose query stands in t(from, close),
// gives at most one row whatever the rows (TreeEmit.h).
bool atMostOneRow(const std::vector<Token>& t, const StatementTree& tree, const std::vector<int>& columnScopes,
                  const TreeNode& x, size_t from, size_t close) {
    bool grouped = false;
    for (size_t k = from + 1, depth = 0; k < close; ++k) {
        if (t[k].punct("(")) ++depth;
        else if (t[k].punct(")")) --depth;
        else if (depth != 0) continue;
        else if (t[k].is("GROUP") && t[k + 1].is("BY")) grouped = true;
        else if (t[k].is("FETCH") && t[k + 1].is("FIRST")) {
            size_t n = k + 2;
            if (t[n].kind == Tok::Number) {
                if (t[n].text != "0" && t[n].text != "1") return false;
                ++n;
            }
            if ((t[n].is("ROW") || t[n].is("ROWS")) && t[n + 1].is("ONLY")) return true;
        }
    }
    if (grouped || x.query < 0 || static_cast<size_t>(x.query) >= tree.scopes.size()) return false;
    // A column function among the select items (a subquery's own items
    // are its own scope's), of the subselect's own rows.
    const int own = x.query;
    std::vector<int> pending(tree.scopes[static_cast<size_t>(own)].items);
    while (!pending.empty()) {
        const size_t n = static_cast<size_t>(pending.back());
        pending.pop_back();
        if (n >= tree.nodes.size()) continue;
        const TreeNode& node = tree.nodes[n];
        pending.insert(pending.end(), node.kids.begin(), node.kids.end());
        if (!columnFunctionCall(t, node)) continue;
        // Its arguments' column references: none, or one of its own.
        bool columns = false, ownColumn = false;
        std::vector<int> arguments(node.kids);
        while (!arguments.empty()) {
            const size_t a = static_cast<size_t>(arguments.back());
            arguments.pop_back();
            if (a >= tree.nodes.size()) continue;
            const TreeNode& argument = tree.nodes[a];
            arguments.insert(arguments.end(), argument.kids.begin(), argument.kids.end());
            if (argument.kind == Kind::Subquery || argument.kind == Kind::Exists || argument.kind == Kind::Quantified)
                columns = true;  // (what a subquery reads is not looked into)
            if (argument.kind != Kind::Column) continue;
            columns = true;
            if (a < columnScopes.size() && columnScopes[a] == own) ownColumn = true;
        }
        if (!columns || ownColumn) return true;
    }
    return false;
}

// Whether the query of scalar subquery x gives one column (its first
// branch one select item, no *, or one value of VALUES).
bool oneColumn(const StatementTree& tree, const TreeNode& x) {
    if (x.body < 0 || static_cast<size_t>(x.body) >= tree.queries.size()) return false;
    const TreeQuery& q = tree.queries[static_cast<size_t>(x.body)];
    if (q.branches.empty()) return false;
    const TreeBranch& b = q.branches[0];
    if (b.scope >= 0) {
        const TreeScope& s = tree.scopes[static_cast<size_t>(b.scope)];
        return !s.star && s.items.size() == 1;
    }
    return b.query < 0 && b.values.size() == 1;
}

}  // namespace

void guardScalarSubqueries(const std::vector<Token>& t, const StatementTree& tree, const std::vector<int>& columnScopes,
                           const std::vector<size_t>& tokenPiece, std::vector<std::string>& pieces, bool marked) {
    // The subqueries that are the list of an IN are no scalar ones.
    std::vector<char> list(tree.nodes.size(), 0);
    for (const TreeNode& x : tree.nodes)
        if (x.kind == Kind::In && x.kids.size() == 2) list[static_cast<size_t>(x.kids[1])] = 1;
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        const TreeNode& x = tree.nodes[n];
        if (x.kind != Kind::Subquery || list[n] || x.token >= t.size() || !t[x.token].punct("(")) continue;
        // Its innermost parentheses that hold the whole query: ((SELECT
        // ...)) is guarded inside, so that a row of VALUES ((SELECT ...))
        // keeps its own parentheses.
        size_t from = x.token;
        size_t close = closing(t, from);
        while (t[close].kind != Tok::End && t[from + 1].punct("(") && closing(t, from + 1) + 1 == close) {
            ++from;
            --close;
        }
        if (t[close].kind == Tok::End || close + 1 >= tokenPiece.size()) continue;
        if (atMostOneRow(t, tree, columnScopes, x, from, close)) continue;
        const size_t open = tokenPiece[from];
        const size_t after = tokenPiece[close + 1];
        if (open == npos || after == npos || open >= after || after > pieces.size()) continue;
        if (marked) {
            pieces[open] =
                std::string(oneColumn(tree, x) ? kScalarSubqueryMarkOne : kScalarSubqueryMark) + " " + pieces[open];
            continue;
        }
        // (A statement that spells the mark itself is guarded here, its
        // subquery's text then untyped by the rewrite.)
        pieces[open] = "(SELECT * FROM " + pieces[open];
        const std::string guard = std::string(kScalarSubqueryGuardEnd);
        if (after < pieces.size()) pieces[after] = guard + " " + pieces[after];
        else pieces.back() += guard;
    }
}

std::string scalarSubqueryGuard(const std::string& subquery, bool oneColumn) {
    if (oneColumn)
        return "(SELECT ZUR_NODE_V FROM (WITH ZUR_NODE_ROW(ZUR_NODE_V) AS " + subquery +
               " SELECT ZUR_NODE_V, COUNT(*) AS ZUR_NODE_N FROM ZUR_NODE_ROW) WHERE zur_onerow(ZUR_NODE_N))";
    return "(SELECT * FROM " + subquery + kScalarSubqueryGuardEnd;
}

}  // namespace zur
