// QueryScopes.h - the query scopes of a translated statement: which FROM
// item each column reference of its text names.
//
// A column reference resolves as SQL resolves it: to the innermost query
// block (SELECT ... FROM ...) one of whose FROM items (a table, view,
// derived table, common table expression, table function, the tables of a
// join) has a column of that name, going outward for a correlated
// reference; a qualified reference Q.C to the FROM item named Q in the
// innermost block that has one.  INSERT's target column list, UPDATE's SET
// targets and the WHERE of UPDATE and DELETE resolve against the target
// table.  The rewrite of the arithmetic (ExactArithmetic.cpp) types every
// reference by the column it resolves to, never by a name looked up across
// the statement's tables.
#ifndef ZUR_LIBZUR_QUERYSCOPES_H
#define ZUR_LIBZUR_QUERYSCOPES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tokenizer.h"

namespace zur {

// A column that a reference reads: a base table's or view's column (table:
// its SQLite name), or the select item of a derived table or common table
// expression that gives the column (item: the token where that item's
// expression starts; one per branch of a UNION, EXCEPT or INTERSECT).
struct ColumnLeaf {
    std::string table;
    std::string column;
    size_t item = 0;
    bool isItem = false;
};

class QueryScopes {
public:
    // Whether a table (its SQLite name) has a column: 1 it has, 0 it has
    // none of that name, -1 its columns are not known.
    using HasColumn = std::function<int(const std::string& table, const std::string& column)>;
    // Reads the scopes of the statement's tokens t (SQLite text made by the
    // translator).
    QueryScopes(const std::vector<Token>& t, HasColumn has);
    // The columns that the reference whose first token is t[at] reads
    // (qualifier: the name before its column name, "" for an unqualified
    // one): one leaf, or one per branch of a derived table's compound query,
    // or one per FROM item of its block that has the column (a column of a
    // USING or NATURAL join).  Empty when the reference resolves to no
    // column the scopes know: a FROM item whose columns are not known, a
    // name of no FROM item, a select list's name used in ORDER BY.
    std::vector<ColumnLeaf> resolve(size_t at, const std::string& qualifier, const std::string& column) const;

private:
    struct SelectItem {
        size_t start = 0;       // where its expression starts
        std::string name;       // its name (AS name, or the column it is), "" when none
        bool star = false;      // * or Q.*
        std::string qualifier;  // Q of Q.*
    };
    struct Block {
        int parent = -1;
        std::vector<size_t> items;        // indexes into items_ (its FROM items)
        std::vector<SelectItem> select;   // its select list
        bool values = false;              // rows of VALUES: no select list to name the columns
        // Of rows of VALUES: each row's values (where each one's expression
        // starts), which give the columns by their places.
        std::vector<std::vector<size_t>> rows;
    };
    struct FromItem {
        std::string name;   // the correlation name (or the table's or CTE's name)
        std::string table;  // a base table or view: its SQLite name
        int body = -1;      // a derived table: its query (bodies_)
        int cte = -1;       // a common table expression: its definition (cteItems_)
        std::vector<std::string> columns;  // a CTE's column list
        bool opaque = false;  // a table function, or what the scopes cannot read
    };
    struct Body {
        std::vector<int> branches;  // the blocks of its select lists
    };

    const std::vector<Token>& t_;
    HasColumn has_;
    std::vector<Block> blocks_;
    std::vector<FromItem> items_;
    std::vector<Body> bodies_;
    std::vector<int> blockAt_;  // per token: its innermost block (-1 none)
    std::vector<FromItem> cteItems_;                 // the common table expressions defined
    std::vector<std::pair<std::string, int>> ctes_;  // those in scope: name, definition
    mutable int looked_ = 0;                          // FROM items looked into by one resolve

    bool word(size_t i, const char* w) const { return t_[i].is(w); }
    bool name(size_t i) const;
    int query(size_t& i, int parent);
    int core(size_t& i, int parent);
    void expression(size_t& i, int block, int stop);
    void fromList(size_t& i, int block);
    bool fromItem(size_t& i, int block);
    void statement();
    // The rows of the VALUES clause at t_[i] (the token VALUES).
    std::vector<std::vector<size_t>> valuesRows(size_t i) const;
    // The leaves of column in item; 1 it has the column, 0 not, -1 not known.
    int itemColumn(const FromItem& item, const std::string& column, std::vector<ColumnLeaf>& out, int depth) const;
    int bodyColumn(int body, const std::vector<std::string>& names, const std::string& column,
                   std::vector<ColumnLeaf>& out, int depth) const;
    int blockColumn(int block, const std::string& qualifier, const std::string& column, std::vector<ColumnLeaf>& out,
                    int depth) const;
};

}  // namespace zur

#endif
