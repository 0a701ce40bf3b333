// StatementTree.h - a query, INSERT, UPDATE or DELETE of the dialect read
// into a tree of its clauses' expressions, each node typed as a predicate or
// a value.
//
// The tree is read from the statement's own tokens (before the translation
// to SQLite's text), by the dialect's grammar: a query's WITH list, select
// lists, FROM lists with their joins, WHERE, GROUP BY, HAVING, ORDER BY,
// FETCH FIRST, set operations, VALUES rows and the trailing clauses
// (isolation, FOR READ ONLY / FOR UPDATE, OPTIMIZE FOR, QUERYNO); INSERT's
// column list and rows or query; UPDATE's assignments; the WHERE of UPDATE
// and DELETE; and in every position an expression of literals, columns,
// markers and host variables, special registers, unary and binary
// operators, labelled durations, function calls (with a window), CAST,
// CASE, scalar subqueries and rows, and the predicates (comparisons,
// quantified comparisons, BETWEEN, IN, LIKE, IS [NOT] NULL, IS [NOT]
// DISTINCT FROM, EXISTS, NOT, AND, OR).
//
// Each node is a predicate or a value, and each position takes one of them:
// WHERE, ON, HAVING, a searched CASE's WHEN and the operands of AND, OR and
// NOT take a predicate; every other position (a select item, an operand of
// an operator or predicate, a function's argument, a CASE's result, a
// GROUP BY or ORDER BY key, a row of VALUES, an assigned value) a value.
// A predicate where a value stands is -104 naming its operator (`SELECT K =
// 1`, `COALESCE(K IN (1, 2), 0)`); a value where a predicate stands -104
// naming the token after it (`WHERE K`, `CASE WHEN K THEN`, `HAVING 1`),
// as the dialect's parser finds them.  What the grammar does not have is
// -104 naming the token where it is met: SQLite's forms that the dialect
// lacks (LIMIT and OFFSET, a select list without FROM, a hexadecimal
// integer 0x10) included, so that none reaches SQLite to be read in
// SQLite's way.  Nesting beyond what the typing reads is -101.
#ifndef ZUR_LIBZUR_STATEMENTTREE_H
#define ZUR_LIBZUR_STATEMENTTREE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tokenizer.h"
#include "Translate.h"

namespace zur {

struct TreeNode {
    enum class Kind : uint8_t {
        // values
        Literal, Column, Marker, Register, Null, Default, Negate, Arithmetic, Concat, Duration, Call, Cast, Case,
        Subquery, Row, Parenthesized,
        // predicates
        Comparison, Quantified, Between, In, Like, IsNull, Distinct, Exists, Not, And, Or
    };
    Kind kind = Kind::Literal;
    size_t token = 0;  // its first token
    // The token that names it: a predicate's or operator's own, a labelled
    // duration's unit, a column's (last) name, a CAST's type name, another
    // value's first.
    size_t op = 0;
    bool predicate = false;  // typed a predicate (a parenthesized one too)
    std::vector<int> kids;   // its operands, in the order of the text
    int scope = -1;          // the subselect whose names it sees (-1: none, as in INSERT's VALUES)
    // Of a scalar subquery, EXISTS, a quantified comparison: the subselect
    // of its query when the query is one subselect (-1 otherwise).
    int query = -1;
    // Of the same: its query (StatementTree::queries), whatever its form.
    int body = -1;
};

// A table reference of a FROM list (or the target of UPDATE and DELETE).
struct TreeTable {
    size_t schema = 0, name = 0;  // the tokens of its name (schema == name when not qualified)
    size_t correlation = 0;       // its correlation name's token (0: none)
    bool named = false;           // a table or view named (else a derived table or table function)
    bool renamed = false;         // a list of column names follows its correlation name
    int derived = -1;             // a derived table's subselect (-1: none, or a set operation)
    int body = -1;                // a derived table's query (StatementTree::queries; -1: none)
    std::vector<size_t> columnNames;  // the list of column names after its correlation name
};

// A join's USING list or NATURAL JOIN: the tables of the scope before it
// (from `left`) and those it joins (from `right` to `end`), and the names
// of its USING list (none for NATURAL).
struct TreeJoin {
    size_t left = 0, right = 0, end = 0;
    std::vector<size_t> columns;
    bool natural = false;
};

// A query: its branches joined by UNION, EXCEPT or INTERSECT (one for a
// query of one subselect), each a subselect (scope), a query in parentheses
// (query) or a row of VALUES (values: its items' nodes).
struct TreeBranch {
    int scope = -1;
    int query = -1;
    std::vector<int> values;
};
struct TreeQuery {
    std::vector<TreeBranch> branches;
};

// A * or Q.* among a subselect's select items: the number of items before
// it, and the tokens of its qualifier's first and last names (0 for *).
struct TreeStar {
    size_t before = 0;
    size_t first = 0, last = 0;
};

// A subselect (or UPDATE, DELETE): its tables, its enclosing subselect and
// its select items.
struct TreeScope {
    int parent = -1;
    std::vector<TreeTable> tables;
    std::vector<int> items;       // the select items' roots
    std::vector<size_t> itemNames;  // each item's name token (its AS name, its column's name; 0: none)
    bool star = false;            // * or Q.* among the items
    bool distinct = false;        // SELECT DISTINCT
    std::vector<TreeStar> stars;  // each of them, in the order of the text
    std::vector<TreeJoin> joins;  // its joins by USING and NATURAL JOIN
    int where = -1;               // its WHERE's root (-1: none)
    std::vector<int> groupKeys;   // its GROUP BY keys' roots
    int having = -1;              // its HAVING's root (-1: none)
    // The ORDER BY keys of a query that is this one subselect (also in
    // StatementTree::orderKeys).
    std::vector<int> orderKeys;
    // The PARTITION BY and ORDER BY keys of the windows of its window
    // functions (in its select items or ORDER BY), each with whether its
    // function stands in the ORDER BY.
    std::vector<std::pair<int, bool>> windowKeys;
};

// The target of INSERT and UPDATE, the columns assigned (INSERT's list, or
// none for all the table's columns; UPDATE's SET names) and what is assigned
// to them: INSERT's query (its rows or query), UPDATE's values (a node per
// SET item: a value, a row or a subquery for a list of names, -1 for
// DEFAULT).
struct TreeAssignment {
    bool present = false;
    bool update = false;
    TreeTable table;
    std::vector<size_t> columns;
    std::vector<size_t> listed;  // UPDATE: the number of names of each SET item
    int query = -1;
    std::vector<int> values;
};

struct StatementTree {
    std::vector<TreeNode> nodes;
    // The column references, by their node: the token of their last name.
    std::vector<size_t> columnNames;
    // The expressions of each clause position, by their root node.
    std::vector<int> roots;
    std::vector<TreeScope> scopes;
    // The common table expressions by name token, with their subselect
    // (-1 where the query is no single subselect).
    std::vector<std::pair<size_t, int>> commonTables;
    // Each common table expression's query (queries) and its list of column
    // names, as commonTables.
    std::vector<int> commonBodies;
    std::vector<std::vector<size_t>> commonColumns;
    // Every query of the statement (the statement's own, subqueries, derived
    // tables, common table expressions), and the statement's own query (-1
    // for UPDATE and DELETE).
    std::vector<TreeQuery> queries;
    int top = -1;
    TreeAssignment assignment;
    // The roots of every ORDER BY key (of the statement's query and of the
    // queries in it), whose names may be those of the select items.
    std::vector<int> orderKeys;
};

// Reads the tokens t[0, end) of a query, INSERT, UPDATE or DELETE (a
// positioned one without its WHERE CURRENT OF) into tree.  False with err
// set: -104 naming the token where a form the grammar does not know (or a
// predicate or value out of its place) is met, -101 for nesting deeper than
// kMaxTreeNesting.  text is the statement's text, whose spelling a
// refusal of a hexadecimal integer names.
constexpr int kMaxTreeNesting = 200;
bool readStatementTree(const std::string& text, const std::vector<Token>& t, size_t end, StatementTree& tree,
                       SqlError& err);

// Whether the name (as the tree holds it: upper case, or as delimited) is
// one of SQLite's names of a row's id (ROWID, _ROWID_, OID), which SQLite
// reads as that id where no column has the name.
bool rowIdName(const std::string& name);

// Whether node (of t) is a call of a column function (an aggregate: COUNT,
// SUM, MAX of one argument, ...) without OVER, which makes its subselect a
// grouped one.
bool columnFunctionCall(const std::vector<Token>& t, const TreeNode& node);

}  // namespace zur

#endif
