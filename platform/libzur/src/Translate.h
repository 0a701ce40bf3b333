// Translate.h - the ZUR dialect rewritten into SQLite's.
//
// Every database of the stand-in is one SQLite file; a table SCHEMA.NAME is
// the SQLite table "SCHEMA.NAME".  The translator maps table references by
// their position in the statement (after FROM, JOIN, INTO, UPDATE, ...),
// gives every unaliased table reference its own name as correlation name so
// that NAME.COLUMN and SCHEMA.NAME.COLUMN keep working, and rewrites the
// dialect's special registers, clauses and functions.  It works on tokens:
// string literals and delimited identifiers pass through unchanged.  A
// query, INSERT, UPDATE or DELETE is first read into the dialect's tree
// (StatementTree.h), which refuses a form the grammar does not have and a
// predicate or value out of its place before anything is translated.
#ifndef ZUR_LIBZUR_TRANSLATE_H
#define ZUR_LIBZUR_TRANSLATE_H

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "Tokenizer.h"

namespace zur {

// The name the translation gives a result column that has none of its own
// where its position ("1", "2", ...) cannot be its name in the SQLite text:
// its select list holds a * (the positions after it depend on the tables'
// columns), or another item of the list has that name (which the position
// would hide).  The prefix, a number unique in its select list, '$' and the
// type the typing gives it ("" when unknown): whoever reads a result column
// so named shows the column's position in its result (resultColumnName)
// and takes that type where SQLite declares none (resultDecl).
inline constexpr const char* kUnnamedColumnPrefix = "zur$col$";

enum class StmtKind {
    Query, Insert, Update, Delete, PositionedDelete, PositionedUpdate,
    Ddl, Lock, Set, Commit, Rollback, Connect
};

// A marker typed by the host variable given for it: kind 'G' a graphic
// string (GRAPHIC, VARGRAPHIC, DBCLOB) wherever the marker stands; a
// number (kind 'S' SMALLINT, 'I' INTEGER, 'B' BIGINT, 'F' DOUBLE or, with
// precision 4, REAL, 'N' DECIMAL(precision, scale)) or a date/time ('D'
// DATE, 'T' TIME, 'Z' TIMESTAMP) where the marker is compared with a value,
// as a column of that type is.
struct MarkerType {
    int marker = 0;  // its number, from 1
    char kind = 0;
    int precision = 0;
    int scale = 0;
    bool operator==(const MarkerType&) const = default;
    auto operator<=>(const MarkerType&) const = default;
};

struct Translated {
    StmtKind kind = StmtKind::Query;
    std::string sql;            // SQLite text (not for Ddl and Set)
    std::vector<Token> tokens;  // the source tokens (Ddl and Set use them)
    int markers = 0;            // parameter markers and host variables
    bool forUpdate = false;     // SELECT ... FOR UPDATE: a hidden rowid column ends the row
    std::string table;          // single target or FOR UPDATE table (SQLite name)
    // The name by which a FOR UPDATE cursor reads, and a positioned change
    // finds, the row id of table: the first of SQLite's names of it that no
    // column of table takes (a column of that name would hide it).
    std::string rowidName;
    // A FOR UPDATE cursor's columns named after OF (empty: every column may
    // be changed through it); a positioned UPDATE's target columns.
    std::vector<std::string> updateOf;
    std::vector<std::string> setColumns;
    // A query whose result table is read-only: its rows are not each one
    // row of the one table or changeable view of its outermost FROM.
    bool readOnly = false;
    // The same judged on the query alone: a view of this query is read-only
    // by itself, whatever the view of its FROM is (kept in the view's note).
    bool readOnlyQuery = false;
    std::string cursorName;     // WHERE CURRENT OF name
    // The declared types of a query's result columns that are expressions
    // ("INTEGER", "DECIMAL(31,2)", ...; "" when not known), one per column
    // of the top-level select list; empty when not derived.
    std::vector<std::string> resultTypes;
    // Of a query, each result column that the tree types as binary data (a
    // FOR BIT DATA string, a BLOB, a hexadecimal literal, an expression of
    // them: what a view records of such a column), one per column of the
    // top-level select list; empty when the columns are not known.
    struct BinaryColumn {
        bool binary = false;
        bool blob = false;
        int length = -1;  // its length attribute, -1 when not known
    };
    std::vector<BinaryColumn> binaryColumns;
    // The numbers (from 1) of the markers that meet a character column or
    // expression (C = ?): a graphic host variable given for one is bound as
    // the character string of its characters.
    std::vector<int> characterMarkers;
    // The numbers (from 1) of the markers that are compared with a value
    // (an operand of =, <>, <, ..., BETWEEN, IN, a simple CASE's operand or
    // WHEN): a number or date/time host variable given for one is typed as
    // a value of its type there (MarkerType).
    std::vector<int> comparedMarkers;
    // The numbers (from 1) of the markers that their place in the statement
    // types as a character or graphic string (the operand they meet, the
    // CASE, COALESCE, NULLIF, MAX or MIN value they join or fill, a simple
    // CASE's operand or WHEN value, the string SUBSTR reads, the subquery
    // value they fill, the column of a set operation or of a derived table
    // they are): binary data given for one is bound as the text of its
    // bytes, wherever the marker stands, as a hexadecimal literal there is.
    std::vector<int> textMarkers;
    // The markers for which binary data was given and checked
    // (bytesRefusal): each one's refusal (sqlcode 0: none), kept so that it
    // is looked for once per translation.
    struct BytesChecked {
        int marker = 0;
        int sqlcode = 0;
        std::string tokens;
    };
    std::vector<BytesChecked> bytesChecked;
    // The markers that the translation types by the host variables given
    // for them (TranslateHooks::markerTypes).
    std::vector<MarkerType> markerTypes;
    // The tables and views that the statement names (SQLite names), in the
    // order of the text: the target of an INSERT, UPDATE or DELETE first.
    std::vector<std::string> tables;
    // The schema generation of the connection it was made against
    // (Connection::schemaGeneration; 0 when not made for a connection).
    uint64_t schemaGeneration = 0;
};

struct SqlError {
    int sqlcode = 0;
    std::string tokens;         // separated by 0xFF
    std::string sqlstate;       // "" for the SQLCODE's own (sqlstateFor)
    SqlError() = default;
    SqlError(int code, std::string t = std::string()) : sqlcode(code), tokens(std::move(t)) {}
};

// Translates one statement.  schema is the CURRENT SCHEMA for unqualified
// table names.  Returns false with err set (-104 and the token).
bool translate(const std::string& text, const std::string& schema, Translated& out, SqlError& err);

// Whether the query of tokens t (to their end; text is their source) is
// read by the dialect's grammar and its rows are each one row of the one
// table or view its FROM names (no join, derived table, set operation,
// DISTINCT, grouping or column function among its items): the judgement
// of Translated::readOnlyQuery, made again on a view's kept SQLite text.
bool queryOfOneTable(const std::string& text, const std::vector<Token>& t);

// What the engine resolves while it translates for a connection (set per
// thread around each translation):
// - table: an unqualified table name that the current schema lacks; true
//   with key set to the SQLite name to use instead (a public alias's table);
// - function: a table function that the engine does not have built in,
//   TABLE([schema.]name(args)) with args arguments (schema empty when not
//   written); true with sql set to an SQLite subquery with the function's
//   result columns (a recorded routine whose body the engine cannot run).
// The end of a catalogue type name of a character column of bit data.
inline constexpr const char* kBitDataSuffix = " FOR BIT DATA";
using UnqualifiedResolver = bool (*)(void* ctx, const std::string& schema, const std::string& name, std::string& key);
using TableFunctionResolver = bool (*)(void* ctx, const std::string& schema, const std::string& name, int args,
                                       std::string& sql);
// - columnType: the catalogue's type of a column of `tables` (the rewrite
//   asks it of the one table that a reference resolves to): true with
//   typeName, length and scale when each table that has the column agrees
//   on them.  A character column of bit data has its type's name followed by
//   kBitDataSuffix ("VARCHAR FOR BIT DATA").
using ColumnTypeResolver = bool (*)(void* ctx, const std::vector<std::string>& tables, const std::string& column,
                                    std::string& typeName, int64_t& length, int& scale);
// - tableColumns: the names of the columns of table (its SQLite name), in
//   their order; false when it has none recorded.
using TableColumnsResolver = bool (*)(void* ctx, const std::string& table, std::vector<std::string>& columns);
// - columnDefault: the default of a column of table (its SQLite name) as
//   its declaration wrote it (a literal, a special register), "NULL" for a
//   column of no default; false when the table has no such column.
using ColumnDefaultResolver = bool (*)(void* ctx, const std::string& table, const std::string& column,
                                       std::string& text);
// - readOnlyView: true when table (its SQLite name) is a view whose query's
//   result table is read-only (Translated::readOnly, as judged when the
//   view was made).
using ReadOnlyViewResolver = bool (*)(void* ctx, const std::string& table);
// - queryColumns: the names of the result columns of an SQLite query, in
//   their order, as SQLite names them, and (origins, when given) the table
//   (its SQLite name) and column that each one reads as it is ("" for an
//   expression); false with err set when it does not prepare.
using QueryColumnsResolver = bool (*)(void* ctx, const std::string& sql, std::vector<std::string>& columns,
                                      std::vector<std::pair<std::string, std::string>>* origins, SqlError& err);
// - catalogued: whether the catalogue has a table or view of that schema
//   and name (as written, each part whole).
using CataloguedResolver = bool (*)(void* ctx, const std::string& schema, const std::string& name);
struct TranslateHooks {
    UnqualifiedResolver table = nullptr;
    TableFunctionResolver function = nullptr;
    void* ctx = nullptr;
    ColumnTypeResolver columnType = nullptr;
    TableColumnsResolver tableColumns = nullptr;
    QueryColumnsResolver queryColumns = nullptr;
    // The markers typed by the host variables given for them (null: none).
    const std::vector<MarkerType>* markerTypes = nullptr;
    ColumnDefaultResolver columnDefault = nullptr;
    ReadOnlyViewResolver readOnlyView = nullptr;
    CataloguedResolver catalogued = nullptr;
    // The query of a view being made: its * and Q.* written out.
    bool writeOutStars = false;
};
void setTranslateHooks(const TranslateHooks* hooks);

// The SQLite name of table `name` in `schema`.
inline std::string tableKey(const std::string& schema, const std::string& name) { return schema + "." + name; }

// Reads a possibly qualified name at t[i] (NAME, SCHEMA.NAME); advances i.
// Returns false when t[i] is not a name.
bool readQualifiedName(const std::vector<Token>& t, size_t& i, const std::string& defaultSchema,
                       std::string& schema, std::string& name);

std::string joinTokensSource(const std::string& text, const std::vector<Token>& t, size_t from, size_t to);

}  // namespace zur

#endif
