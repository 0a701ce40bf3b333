// CatalogSql.h - the helpers that the catalogue's DDL code shares: one
// SQLite statement with bound arguments, the catalogue's time stamps and
// the syntax error of a token.
#ifndef ZUR_LIBZUR_CATALOGSQL_H
#define ZUR_LIBZUR_CATALOGSQL_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Engine.h"

namespace zur {

// One bound argument: null, an integer or a text.
struct Arg {
    enum { Null, Int, Text } kind;
    int64_t i = 0;
    std::string s;
    Arg(std::nullptr_t) : kind(Null) {}
    Arg(int v) : kind(Int), i(v) {}
    Arg(int64_t v) : kind(Int), i(v) {}
    Arg(const std::string& v) : kind(Text), s(v) {}
    Arg(const char* v) : kind(Text), s(v) {}
};

// Runs one SQLite statement (SQLite names, not the dialect) with the
// arguments bound in order; *value receives the first column of the first
// row when there is one.  Returns the SQLite failure as an SQLCODE.
SqlError run(Connection& c, const std::string& sql, const std::vector<Arg>& args = {}, int64_t* value = nullptr);
// The current time in the catalogue's timestamp form.
std::string nowStamp();
// -104 with the token (or "END OF STATEMENT").
SqlError syntaxAt(const Token& t);

// Reads a built-in data type at t[i] (advancing i): its catalogue name,
// length and scale.  False with -204 for a name that is not a built-in type.
bool readDataType(const std::vector<Token>& t, size_t& i, std::string& typeName, int64_t& length, int& scale,
                  SqlError& e);

// One grantee of a GRANT or REVOKE: PUBLIC, or a user, group or role.
struct Grantee {
    std::string name;
    char type = 'U';  // 'U' user, 'G' group (and PUBLIC), 'R' role
};
// Reads "PUBLIC | [USER|GROUP|ROLE] name, ..." at t[i].  An unknown role
// is -204.  False with e set.
bool readGrantees(Connection& c, const std::vector<Token>& t, size_t& i, std::vector<Grantee>& out, SqlError& e);

// The statements of routines, modules, roles, public aliases, CALL, and
// GRANT and REVOKE of EXECUTE, DBADM and roles (Routines.cpp).  True when
// the statement is one of these, with its outcome in e.
bool routineDdl(Connection& c, const std::string& text, const std::vector<Token>& t, SqlError& e);

// Rebuilds each table that an older build made with DECFLOAT columns held
// as doubles into the exact form (LegacyDecfloat.cpp), in one transaction;
// -1032 naming the table when its rows cannot be converted (nothing is
// changed then).  Nothing to do costs one query of the schema.
SqlError upgradeDecfloatTables(Connection& c);

}  // namespace zur

#endif
