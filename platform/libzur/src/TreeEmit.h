// TreeEmit.h - the SQLite text of the statement tree's typed nodes.
//
// After the tree is typed (TreeTyping.h), each operator and predicate whose
// operands are all of the kinds below is written from the tree: its text
// comes from its node's kind and its operands' types, through the one
// function of ExprEmit.h for that kind, wherever the node stands (a select
// item, WHERE, ON, HAVING, a CASE, GROUP BY, ORDER BY, a row of VALUES, an
// assigned value, a subquery).  Each largest such subtree replaces the
// pieces of the statement's SQLite text that the walk over the tokens
// wrote for it with a placeholder, ZUR_NODE_n, which the rewrite of the
// rest of the text (ExactArithmetic.cpp) reads as one operand of the
// emitted text and type.
//
// Kinds emitted by the tree: a number or character literal, a column
// reference whose type the typing resolved (its text is the walk's, which
// names its table as the SQLite text does), parentheses, unary + and -,
// + - * / %, ||, the comparisons = <> < > <= >= (and the dialect's != ^= !<
// !>), IS [NOT] DISTINCT FROM, [NOT] BETWEEN, IS [NOT] NULL, NOT, AND, OR,
// CASE (searched and simple), CAST to a number but DECFLOAT or to a
// character string, [NOT] IN of a list, [NOT] LIKE [ESCAPE], a function of
// numbers that the engine computes (ABS, ROUND, MOD, POWER, SQRT, ...) of
// number arguments.
//
// Kinds still written by the rewrite, whose subtrees the tree does not emit
// (kRewrittenKinds in TreeEmit.cpp): NULL, markers and host variables,
// special registers, DEFAULT, hexadecimal and typed literals, labelled
// durations, other function calls, scalar subqueries, rows (but the list of an
// IN), quantified comparisons, EXISTS; CAST to DECFLOAT, a date/time, a
// graphic string or a type SQLite names; IN of a subquery; a column the
// typing does not resolve; and an operand of a labelled duration (the walk
// rewrites its pieces).
#ifndef ZUR_LIBZUR_TREEEMIT_H
#define ZUR_LIBZUR_TREEEMIT_H

#include <cstddef>
#include <string>
#include <vector>

#include "ExprEmit.h"
#include "StatementTree.h"

namespace zur {

// tokenPiece: for each token of the statement (and the end), the index of
// the first piece that the walk wrote for it, npos where the walk wrote it
// with tokens before it or rewrote its pieces afterwards.  walked: the
// pieces as the walk wrote them, before the FROM lists were closed (which
// may write a converted column's own value for a piece, or name a derived
// table's expression item by an AS after its last piece).  Replaces the
// pieces of each emitted subtree by its placeholder (followed by such an
// AS) and appends its operand to emitted; refusals receives what the
// emission refuses for the operands' types (the typing refuses it first).
void emitStatementTree(const std::vector<Token>& t, const StatementTree& tree, const std::vector<ExprType>& types,
                       const std::vector<size_t>& tokenPiece, const std::vector<std::string>& walked,
                       std::vector<std::string>& pieces, std::vector<Expr>& emitted,
                       std::vector<TypeRefusal>& refusals);

// Each scalar subquery (a Subquery node but the list of an IN: EXISTS and
// quantified comparisons are nodes of their own) that can give more than
// one row is guarded: its one row's value, with the type and affinity of
// its column, NULL of no row, -811 (21000) of more than one, where SQLite
// would take its first row.  A subquery of one column is written as
// (SELECT ZUR_NODE_V FROM (WITH ZUR_NODE_ROW(ZUR_NODE_V) AS (subquery)
// SELECT ZUR_NODE_V, COUNT(*) AS ZUR_NODE_N FROM ZUR_NODE_ROW) WHERE
// zur_onerow(ZUR_NODE_N)), an aggregate that keeps its one row's value as
// it reads the rows (and begins with SELECT as the subquery does, which a
// refusal of the place it stands in names); one whose columns are not known as (SELECT * FROM
// (subquery) GROUP BY NULL HAVING zur_onerow(COUNT(*))), which sorts its
// rows first.  A subquery that gives at most one row whatever the rows is
// written as it is: FETCH FIRST 1 ROW ONLY (or 0 rows) of its query, or a
// subselect without GROUP BY whose select items hold a column function
// (without OVER) of its own: of no column (COUNT(*)), or of one of its own
// tables' columns (columnScopes, from the typing), since a column
// function of the enclosing query's columns alone is that query's.
//
// With marked, its "(" is preceded by kScalarSubqueryMark (of one column
// kScalarSubqueryMarkOne), which the rewrite (ExactArithmetic.cpp) reads
// as the subquery's operand, typed by its select item, and writes guarded
// (scalarSubqueryGuard); without (a statement that spells a placeholder's
// name), the guard of unknown columns is written here.
constexpr const char* kScalarSubqueryMark = "ZUR_NODE_SCALAR";
constexpr const char* kScalarSubqueryMarkOne = "ZUR_NODE_SCALAR1";
constexpr const char* kScalarSubqueryGuardEnd = " GROUP BY NULL HAVING zur_onerow(COUNT(*)))";
void guardScalarSubqueries(const std::vector<Token>& t, const StatementTree& tree, const std::vector<int>& columnScopes,
                           const std::vector<size_t>& tokenPiece, std::vector<std::string>& pieces, bool marked);
std::string scalarSubqueryGuard(const std::string& subquery, bool oneColumn);

}  // namespace zur

#endif
