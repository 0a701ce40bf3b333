// FunctionReview.cpp - which SQLite functions a statement may reach (see
// ReviewedFunctions.h): the translator's test of a name a user wrote, and
// the authorizer that every connection prepares its statements under.
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <set>

#include "Engine.h"
#include "ReviewedFunctions.h"
#include "SqliteOpen.h"

namespace zur {

namespace {

std::string lowerCase(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The names of the functions that the SQLite library has built in, lower
// case, read once from a connection of its own (no engine function there).
const std::set<std::string>& sqliteBuiltins() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        sqlite3* db = nullptr;
        if (sqliteOpen(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_function_list", -1, &st, nullptr) == SQLITE_OK) {
                while (sqlite3_step(st) == SQLITE_ROW)
                    if (const unsigned char* n = sqlite3_column_text(st, 0)) out.insert(lowerCase(reinterpret_cast<const char*>(n)));
            }
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }();
    return names;
}

template <size_t N>
bool listed(const ReviewedFunction (&list)[N], const std::string& lower, bool ownOnly) {
    for (const ReviewedFunction& f : list)
        if (lower == f.name && (!ownOnly || !*f.engine)) return true;
    return false;
}

}  // namespace

bool userMayCall(const std::string& upper) { return listed(kUserFunctions, lowerCase(upper), false); }

bool isSqliteOrEngineFunction(const std::string& name) {
    const std::string lower = lowerCase(name);
    return lower.rfind("zur_", 0) == 0 || sqliteBuiltins().count(lower) > 0;
}

bool sqliteFunctionAllowed(const char* name) {
    const std::string lower = lowerCase(name);
    return lower.rfind("zur_", 0) == 0 || listed(kUserFunctions, lower, true) || listed(kEngineFunctions, lower, false);
}

// The authorizer of every connection: the connection's fence (no file by a
// name of the statement's), and a function call only when the engine owns
// it or has reviewed it.
void registerFunctionAuthorizer(sqlite3* db) { sqliteSetStatementAuthorizer(db, sqliteFunctionAllowed); }

}  // namespace zur
