// LegacyDecfloat.cpp - the DECFLOAT columns of tables made by an older
// build, rebuilt into the exact form when a connection opens the database.
//
// An older build declared a DECFLOAT(16) or DECFLOAT(34) column as SQLite
// "DECFLOAT" (REAL affinity): its values are doubles, which a query would
// give as they are.  The columns of this build are DECFLOAT_TEXT(16|34)
// COLLATE ZURDEC with the column's type rule.  At connect, each table that
// still has a column of the old declaration is rebuilt in one transaction:
// a table of the new declaration (the old CREATE text with each such
// column's type, collation, default and rule replaced), its rows copied
// with each double converted as a double assigned to a DECFLOAT is
// (zur_asdecfloat: its shortest digits, rounded half-even to the column's
// digits), the old table dropped, the new one renamed to its name, and the
// old table's indexes and triggers made again from their own texts.  Views
// stay (their texts name the table); the catalogue rows of the table stay
// (they already say DECFLOAT), those of views that read such a column are
// set to DECFLOAT.  A table whose rows cannot be converted (a text of no
// number that the old build kept) is left as it was and the connect is
// refused, naming it, rather than a double given as a DECFLOAT.
#include <cstdlib>
#include <map>
#include <set>

#include "CatalogSql.h"
#include "Decimal.h"
#include "TypeRules.h"

namespace zur {

namespace {

// A prepared statement that finalizes itself.
struct Statement {
    sqlite3_stmt* st = nullptr;
    Statement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr); }
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    std::string text(int k) const {
        const unsigned char* s = sqlite3_column_text(st, k);
        return s ? reinterpret_cast<const char*>(s) : "";
    }
};

// The old-form DECFLOAT columns of every table: table -> columns.
std::map<std::string, std::set<std::string>> legacyColumns(sqlite3* db) {
    std::map<std::string, std::set<std::string>> found;
    Statement q(db,
                "SELECT s.name, p.name FROM sqlite_schema s JOIN pragma_table_info(s.name) p "
                "WHERE s.type = 'table' AND s.sql LIKE '%DECFLOAT%' AND upper(p.type) = 'DECFLOAT'");
    while (q.st && sqlite3_step(q.st) == SQLITE_ROW) found[q.text(0)].insert(q.text(1));
    return found;
}

// The digits of DECFLOAT column `column` of table key (its catalogue
// length: 8 bytes DECFLOAT(16), 16 DECFLOAT(34)).
int columnDigits(Connection& c, const std::string& key, const std::string& column) {
    int64_t length = 16;
    run(c,
        "SELECT LENGTH FROM \"RURORU.SYSCOLUMNS\" WHERE TBCREATOR || '.' || TBNAME = ? AND NAME = ? "
        "AND TYPENAME = 'DECFLOAT'",
        {key, column}, &length);
    return length == 8 ? kDecfloatShortDigits : kDecfloatLongDigits;
}

// The CREATE TABLE text of the new declaration, named `name`: each old
// DECFLOAT column (digits) with the new type and collation, a numeric
// default in the stored form, and the column's type rule.  False when the
// old text is not of the form this engine wrote.
bool newDeclaration(const std::string& old, const std::string& name, const std::map<std::string, int>& digits,
                    std::string& out) {
    std::vector<Token> t;
    size_t bad = 0;
    if (!tokenize(old, t, bad) || !t[0].is("CREATE") || !t[1].is("TABLE") || !t[3].punct("(")) return false;
    out = "CREATE TABLE " + quoteIdent(name) + " ";
    size_t copied = t[3].pos;  // old[copied, ...) not yet written
    auto copyTo = [&](size_t pos) {
        out += old.substr(copied, pos - copied);
        copied = pos;
    };
    int depth = 0;
    std::string column;  // the old DECFLOAT column being declared
    for (size_t i = 3; t[i].kind != Tok::End; ++i) {
        if (t[i].punct("(")) { ++depth; continue; }
        const bool end = depth == 1 && (t[i].punct(",") || t[i].punct(")"));
        if (t[i].punct(")")) --depth;
        if (end && !column.empty()) {
            copyTo(t[i].pos);
            out += typeRuleCheck(column, "DECFLOAT", digits.at(column) == kDecfloatShortDigits ? 8 : 16, 0, false);
            column.clear();
            continue;
        }
        if (depth != 1 || !(t[i - 1].punct("(") || t[i - 1].punct(",")) ||
            !(t[i].kind == Tok::Delim || t[i].kind == Tok::Ident) || !t[i + 1].is("DECFLOAT"))
            continue;
        auto d = digits.find(t[i].text);
        if (d == digits.end()) continue;
        column = t[i].text;
        copyTo(t[i + 1].pos);
        out += "DECFLOAT_TEXT(" + std::to_string(d->second) + ") COLLATE ZURDEC";
        copied = t[i + 1].pos + t[i + 1].text.size();
        // A numeric default (DEFAULT [-]n) in the stored form.
        size_t k = i + 2;
        while (t[k].kind != Tok::End && !t[k].is("DEFAULT") && !t[k].punct(",") && !t[k].punct(")")) ++k;
        if (!t[k].is("DEFAULT")) continue;
        const bool sign = t[k + 1].punct("-") || t[k + 1].punct("+");
        const Token& n = t[k + 1 + (sign ? 1 : 0)];
        if (n.kind != Tok::Number) continue;
        std::string number = (t[k + 1].punct("-") ? "-" : "") + n.text, form;
        if (number.find_first_of("eE") != std::string::npos) number = doubleText(std::strtod(number.c_str(), nullptr));
        if (decfloatText(number, d->second, form) != 0) return false;
        copyTo(t[k + 1].pos);
        out += "'" + form + "'";
        copied = n.pos + n.text.size();
        i = k + 1 + (sign ? 1 : 0);
    }
    out += old.substr(copied);
    return true;
}

// Rebuilds table key (its old DECFLOAT columns `columns`) as the file
// comment says, inside the caller's transaction.
SqlError rebuild(Connection& c, const std::string& key, const std::set<std::string>& columns) {
    std::string old;
    std::vector<std::string> dependents;  // the texts of its indexes and triggers
    {
        Statement q(c.db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?");
        sqlite3_bind_text(q.st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(q.st) == SQLITE_ROW) old = q.text(0);
        Statement d(c.db,
                    "SELECT sql FROM sqlite_schema WHERE tbl_name = ? AND type IN ('index', 'trigger') "
                    "AND sql IS NOT NULL ORDER BY rowid");
        sqlite3_bind_text(d.st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(d.st) == SQLITE_ROW) dependents.push_back(d.text(0));
    }
    std::map<std::string, int> digits;
    for (const std::string& col : columns) digits[col] = columnDigits(c, key, col);
    const std::string work = key + " zur_decfloat_rebuild";
    std::string create;
    if (!newDeclaration(old, work, digits, create)) return SqlError{-1032, "its declaration is not one this engine wrote"};
    std::string names, values;
    {
        Statement q(c.db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        sqlite3_bind_text(q.st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(q.st) == SQLITE_ROW) {
            const std::string col = q.text(0), quoted = quoteIdent(col);
            names += (names.empty() ? "" : ", ") + quoted;
            auto d = digits.find(col);
            values += (values.empty() ? "" : ", ") +
                      (d == digits.end() ? quoted : "zur_asdecfloat(" + quoted + ", " + std::to_string(d->second) + ")");
        }
    }
    SqlError e;
    if ((e = run(c, create)).sqlcode) return e;
    if ((e = run(c, "INSERT INTO " + quoteIdent(work) + " (" + names + ") SELECT " + values + " FROM " +
                        quoteIdent(key) + " ORDER BY rowid"))
            .sqlcode)
        return e;
    if ((e = run(c, "DROP TABLE " + quoteIdent(key))).sqlcode) return e;
    // The views that name the table keep naming it: the rename must not
    // rewrite or check them while the table is away.
    sqlite3_exec(c.db, "PRAGMA legacy_alter_table = ON", nullptr, nullptr, nullptr);
    e = run(c, "ALTER TABLE " + quoteIdent(work) + " RENAME TO " + quoteIdent(key));
    sqlite3_exec(c.db, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
    if (e.sqlcode) return e;
    for (const std::string& sql : dependents)
        if ((e = run(c, sql)).sqlcode) return e;
    return {};
}

// The catalogue rows of the views' columns that now read a DECFLOAT.
SqlError recordViewColumns(Connection& c) {
    std::vector<std::pair<std::string, std::string>> views;
    {
        Statement q(c.db, "SELECT CREATOR, NAME FROM \"RURORU.SYSTABLES\" WHERE TYPE = 'V'");
        while (q.st && sqlite3_step(q.st) == SQLITE_ROW) views.emplace_back(q.text(0), q.text(1));
    }
    for (const auto& [schema, name] : views) {
        Statement q(c.db, "SELECT * FROM " + quoteIdent(tableKey(schema, name)));
        if (!q.st) continue;
        for (int k = 0; k < sqlite3_column_count(q.st); ++k) {
            const char* decl = sqlite3_column_decltype(q.st, k);
            if (!decl || std::string(decl).rfind("DECFLOAT_TEXT(", 0) != 0) continue;
            const int64_t length = std::atoi(decl + 14) == kDecfloatShortDigits ? 8 : 16;
            SqlError e = run(c,
                             "UPDATE \"RURORU.SYSCOLUMNS\" SET COLTYPE = 'DECFLOAT', TYPENAME = 'DECFLOAT', "
                             "LENGTH = ?, SCALE = 0, CODEPAGE = 0 WHERE TBCREATOR = ? AND TBNAME = ? AND COLNO = ?",
                             {length, schema, name, k});
            if (e.sqlcode) return e;
        }
    }
    return {};
}

}  // namespace

SqlError upgradeDecfloatTables(Connection& c) {
    if (legacyColumns(c.db).empty()) return {};
    // Another connection may be rebuilding them: the write lock first,
    // then the tables that still need it.
    int rc = sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqlError{-1032, c.dbname + ".db: " + sqlite3_errmsg(c.db)};
    SqlError e;
    for (const auto& [key, columns] : legacyColumns(c.db)) {
        if ((e = rebuild(c, key, columns)).sqlcode) {
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
            // (The message tokens hold 70 bytes: the table first.)
            return SqlError{-1032, c.dbname + ".db: table " + key + ": old DECFLOAT form not rebuilt, SQLCODE " +
                                       std::to_string(e.sqlcode)};
        }
    }
    if ((e = recordViewColumns(c)).sqlcode || sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        return SqlError{-1032, c.dbname + ".db: old DECFLOAT form not rebuilt"};
    }
    return {};
}

}  // namespace zur
