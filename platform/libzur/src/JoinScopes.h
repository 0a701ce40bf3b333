// JoinScopes.h - the tables of a JOIN ... USING or NATURAL JOIN that is
// compared in another type, read as the join compares them and as they are.
//
// SQLite compares the columns of USING and NATURAL JOIN itself, by their
// stored values.  Where the engine compares them in another type (a text met
// with a TIMESTAMP, DATE or TIME, a DATE met with a TIMESTAMP, an integer met
// with a DECIMAL), the table on the side that converts is read through a
// derived table of its own name whose column of the join holds the value as
// the comparison reads it (another FROM item that converts, a derived table
// over it): so the rows, SELECT * and the unqualified column are those of
// the join as written.  A qualified reference to that column
// (R.C, R.*) is the table's own value: the derived table carries it too,
// under a name of its own (ownColumnName), and readOwnColumns points such
// references at it and writes out the * of the query, which would otherwise
// show that column.
#ifndef ZUR_LIBZUR_JOINSCOPES_H
#define ZUR_LIBZUR_JOINSCOPES_H

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zur {

// An item of the FROM list of one query: a table of the database, or (no
// key) a derived table, common table expression or table function.
struct JoinTable {
    std::string key;    // its SQLite name ("" for another item)
    std::string alias;  // its correlation name (the table's name when none is written)
    size_t piece = 0;   // the piece of the translated text that names it
    std::vector<std::string> columns;  // its columns, in their order (another item's learned by readOwnColumns)
    // The columns that a join compares in another type -> the expression
    // that reads the column as that comparison does.
    std::map<std::string, std::string> converted;
    // The columns that SQLite's * leaves out: those this table, on the right
    // of USING or NATURAL JOIN, shares with the tables before it.
    std::set<std::string> dropped;
    bool natural = false;  // it joins the items before it by NATURAL JOIN
};

// The FROM list of one query with a join that converts a column, or of a
// query whose select list has a * or Q.* (a set operation's branch writes
// them out).
struct JoinScope {
    size_t from = 0;  // the piece FROM
    std::vector<JoinTable> tables;
    std::set<std::string> joined;  // the columns of its USING lists and NATURAL JOINs
    bool starKnown = true;  // SQLite's * over the list can be written out
    bool outer = false;     // a RIGHT or FULL join: SQLite's * gives the joined columns coalesced
    bool converts = true;   // a join of it converts a column
};

// The query that reads FROM item t (no table of the database) of the
// translated pieces alone: SELECT * FROM it, after the statement's WITH
// list.
std::string itemQuery(const std::vector<std::string>& pieces, const JoinTable& t);

// Whether the select list of the query whose FROM is pieces[from] has a *
// or Q.* among its items.
bool selectsStar(const std::vector<std::string>& pieces, size_t from);

// The name under which a converted table carries its own value of column;
// another one for the table on the right of a NATURAL JOIN, so that the
// join does not compare the own values of a column that both sides
// convert (their names would be shared).
std::string ownColumnName(const std::string& column, bool naturalRight = false);
// The column whose own value name carries; false for any other name.
bool ownColumn(const std::string& name, std::string& column);

// The names of the result columns of an SQLite query, as SQLite names
// them; false when it does not prepare.
using QueryColumns = std::function<bool(const std::string& sql, std::vector<std::string>& columns)>;

// Makes each converted table of scopes a derived table in pieces (the
// translated text, one token or more a piece), and points each qualified
// reference to a converted column in its query (R.C, R.*, in any clause or
// correlated subquery that does not name R anew; bindings: each
// correlation name and the piece where a FROM list gives it) at the
// table's own value.  A * of such a query is written out as SQLite would
// expand it, the columns of its derived tables, common table expressions
// and table functions learned by preparing each one's query (learn).
// False when one cannot be learned: the query is not run, rather than show
// the value as compared for R.C.
// The * and Q.* of the select list of a branch of a UNION, EXCEPT or
// INTERSECT are written out too, each column named as SQLite names it,
// so that the rewrite of the arithmetic types each one and gives the
// branches' columns their common type as when the query names them; where
// the columns are not all known (an item's query that does not prepare, a
// name that SQLite takes from an expression's text) they are left as
// written.  Pieces are replaced in place, never added or removed.
// With writeOut (the query of a view being made), every select list's *
// and Q.* are written out so where the columns are known, so that the
// view keeps the columns it had when it was made.
bool readOwnColumns(std::vector<std::string>& pieces, std::vector<JoinScope>& scopes,
                    const std::vector<std::pair<size_t, std::string>>& bindings, const QueryColumns& learn,
                    bool writeOut = false);

}  // namespace zur

#endif
