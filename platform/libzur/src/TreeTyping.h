// TreeTyping.h - the statement tree typed at prepare: names resolved, each
// value node given its type, and the dialect's type rules applied to the
// tree before a row is read (TreeTyping.cpp).
//
// Every column reference is resolved by the tree's scopes: a qualified name
// by the correlation name or table name of its subselect or an enclosing
// one, an unqualified one by the one table of the nearest subselect that has
// the column; a derived table's or common table expression's column by its
// select item.  A name that resolves to no table whose columns are known (a
// table function, a public alias, a column list after a correlation name, a
// name of two tables, a name of no column) is of no known type and left to
// the translation, which answers it as before.
//
// Each value node has a type: a literal its own (an integer within 32 bits
// INTEGER, within 64 BIGINT; a number with a point DECIMAL(p,s) of every
// digit written, 0.5 DECIMAL(2,1) and .01 DECIMAL(2,2); one with an
// exponent DOUBLE; a string VARCHAR of its bytes), a column its declared
// type, an operator, CAST, CASE or function of the dialect the type its
// operands give, a scalar subquery its select item's, a CAST FOR BIT DATA
// its character type.  Binary data stays binary data through a view's
// column, a set operation's or VALUES rows' column, CASE, COALESCE, NULLIF,
// MAX, MIN and the string functions that keep its bytes (SUBSTR, LEFT,
// RIGHT, REPEAT, CONCAT, CHAR, VARCHAR); UPPER, LOWER, STRIP, TRIM, LTRIM,
// RTRIM, REPLACE and the date/time functions refuse it (-171).  A
// parameter marker or host variable takes the type
// of where it stands (the other operand of a comparison, BETWEEN, IN or
// arithmetic, a string of ||, the target of CAST, the column it is
// assigned to); one that stands elsewhere, NULL, and a function or form the
// typing does not know have none: no rule is applied to them.  A * among a
// subselect's items gives its tables' columns with their types.  POWER of
// integers is an integer, of other numbers a DOUBLE.
//
// The rules applied are those the engine applies, with their codes and
// tokens: a comparison (=, <>, <, ..., BETWEEN, IN, IS DISTINCT FROM, a
// quantified comparison, a simple CASE's WHEN) of a number or graphic string
// with a date/time, of a TIME with a DATE or TIMESTAMP, of a number with a
// graphic string, of binary data with a number or date/time, of a BLOB with
// a character string that is not bit data (-401); arithmetic, a sign, SUM
// and AVG of a date/time, a graphic string or binary data (-402), a
// function of numbers of one or a count of a string function (-171);
// arithmetic on a DECFLOAT
// (-171); a labelled duration added to a number, to a DATE in hours,
// minutes, seconds or microseconds, or to a TIME in years, months, days or
// microseconds (-401); LIKE of a number or date/time (-132); a CASE with a
// number among character or date/time results (-581); CAST to DECFLOAT, and
// of an integer or double to DATE, TIME or TIMESTAMP (-461); COALESCE (VALUE,
// NVL, IFNULL), NULLIF and the scalar MAX and MIN of a number with a string
// or date/time, a date/time function of a number, ROUND and TRUNCATE of
// places that are no integer, RAND of a seed that is no integer, CHAR,
// VARCHAR and DECIMAL of a literal length, precision or scale out of range,
// STRIP of a literal that is not one character, || of a graphic string with
// a number or date/time (-171); a parameter marker that nothing types as
// both operands of one comparison or arithmetic operator, every operand of
// BETWEEN or IN (-418).  The first
// refusal in the order of the text, innermost first, is the statement's.
//
// Then the rules of the statement's forms, in this order: a column of a set
// operation or of VALUES rows whose values have no common type (-415); a
// USING or NATURAL JOIN column whose two sides = refuses to compare (-401);
// a value INSERT or UPDATE assigns to a column whose type does not take it
// (-408 naming the column; TypeRules.h, assignable).  A query's result
// columns have the common type of their branches' values, which a scalar
// subquery and a derived table's or common table expression's column over
// it then have.
#ifndef ZUR_LIBZUR_TREETYPING_H
#define ZUR_LIBZUR_TREETYPING_H

#include <string>
#include <vector>

#include "Decimal.h"
#include "StatementTree.h"

namespace zur {

// What the typing asks of the catalogue: a table's (SQLite name's) column
// (ColumnTypeLookup: 1 with its type, 0 no such column, -1 the table's
// columns not known), and the SQLite name of an unqualified table that the
// current schema lacks (a public alias's), false when there is none.
struct TreeCatalogue {
    ColumnTypeLookup column = nullptr;
    void* ctx = nullptr;
    std::string schema;  // the CURRENT SCHEMA
    bool (*unqualified)(void* ctx, const std::string& name, std::string& key) = nullptr;
    void* unqualifiedCtx = nullptr;
    // The names of a table's (SQLite name's) columns in their order, false
    // when they are not known (INSERT without a column list, NATURAL JOIN).
    bool (*columns)(void* ctx, const std::string& table, std::vector<std::string>& names) = nullptr;
    void* columnsCtx = nullptr;
};

// Types the nodes of tree (types receives one per node, kind 0 where none
// is known) and applies the type rules.  False with err set to the first
// refusal; true when the typing refuses nothing (the translation's typing
// then answers what the tree does not type).  With columnScopes, it
// receives for each column reference the subselect (scope) whose table
// has the column, -1 where that is not known (and for every other node).
bool typeStatementTree(const std::vector<Token>& t, const StatementTree& tree, const TreeCatalogue& catalogue,
                       std::vector<ExprType>& types, SqlError& err, std::vector<int>* columnScopes = nullptr);

// The names of select items are no columns outside ORDER BY: an unqualified
// reference that SQLite would read as a select item of the same name (in
// the item's own WHERE, GROUP BY or HAVING, or a subquery there) is written
// qualified.  Each such column reference (its node) with the correlation
// name, quoted, that its table has in the SQLite text.
struct TreeQualifiers {
    std::vector<std::pair<int, std::string>> columns;
};

// As above; besides, a name that reads no column of its scopes but a
// select item's is -206 naming it, and a column outside the GROUP BY keys
// and column functions of a grouped subselect -119 (-122 in a select list
// without GROUP BY); qualifiers (may be null) receives the references to
// write qualified.  resultColumns (may be null) receives the types of the
// statement's own query's result columns, each the common type of its
// branches' values (what a view records of its body); it is left empty
// where they are not known.
bool typeStatementTree(const std::vector<Token>& t, const StatementTree& tree, const TreeCatalogue& catalogue,
                       std::vector<ExprType>& types, SqlError& err, std::vector<int>* columnScopes,
                       TreeQualifiers* qualifiers, std::vector<ExprType>* resultColumns = nullptr);

// Of each parameter marker and host variable of a typed tree (by number,
// from 1, in the order of the text, input markers only: those of
// inputMarkerNumbers): the type its place gives it, the other operand it
// meets (as typed), the value of CASE, COALESCE (VALUE, NVL, IFNULL),
// NULLIF, MAX or MIN (the scalar functions and the column functions) that
// it is a result or argument of, the operand and WHEN values of a simple
// CASE, the string SUBSTR, LEFT or RIGHT takes part of (a character
// string), the value a subquery's select item fills, the same column of
// the other branches of a set operation (else where the set operation
// stands), the places where a derived table's or common table
// expression's column is read by its name; kind 0 and not binary where its
// place gives none.  A marker the tree does not hold has none either.
// With met, each marker's entry there says whether it meets the type
// itself (an operand of a comparison, BETWEEN, IN or its list, a simple
// CASE's operand or WHEN value) rather than joining or filling a value.
std::vector<ExprType> markerPlaceTypes(const std::vector<Token>& t, const StatementTree& tree,
                                       const std::vector<ExprType>& types, std::vector<bool>* met = nullptr);

}  // namespace zur

#endif
