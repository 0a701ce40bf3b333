// TypeRules.h - the type rules of user tables' columns (TypeRules.cpp).
#ifndef ZUR_LIBZUR_TYPERULES_H
#define ZUR_LIBZUR_TYPERULES_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "Translate.h"

namespace zur {

struct Connection;

// The start of the text of a value that breaks its column's rule, followed
// by "<SQLCODE> <tokens>"; fromSqlite maps it.
inline constexpr const char* kTypeRulePrefix = "type rule: ";

// The CHECK clause (with a leading blank) that keeps a column's rule, or ""
// for a type whose values SQLite keeps by itself.
std::string typeRuleCheck(const std::string& column, const std::string& typeName, int64_t length, int scale,
                          bool bitData);
// Creates the triggers that give a character column's values their one
// stored form (CHAR padded, blanks beyond the length cut).  Returns the
// failure of a CREATE TRIGGER.
SqlError typeRuleTriggers(Connection& c, const std::string& tableKey, const std::string& column,
                          const std::string& typeName, int64_t length, bool bitData);
// Registers zur_fits and zur_fixlen on a connection's handle.
void registerTypeRules(sqlite3* db);

}  // namespace zur

#endif
