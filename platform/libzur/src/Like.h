// Like.h - the LIKE predicate of the dialect.
//
// LIKE compares characters exactly: no case folding, no blank padding (a
// CHAR value keeps the blanks it is stored with), '_' is one character (of
// UTF-8 text; one byte of binary data), '%' any number of them.  An ESCAPE
// value is one character; in the pattern it must stand before '_', '%' or
// itself.  The engine's function like(pattern, value[, escape]) replaces
// SQLite's, which folds ASCII case, reads numbers as texts and passes an
// escape character that escapes nothing.
#ifndef ZUR_LIBZUR_LIKE_H
#define ZUR_LIBZUR_LIKE_H

#include <string>
#include <string_view>

struct sqlite3;

namespace zur {

// The SQLSTATEs of -130: an ESCAPE value of another length than one
// character, a pattern whose escape character escapes nothing.
inline constexpr const char* kLikeEscapeLengthState = "22019";
inline constexpr const char* kLikeEscapeSequenceState = "22025";

// Whether pattern (with escape, empty for none) matches value; bytes
// counts one byte as a character (binary data).  False with state set to
// the SQLSTATE of -130 when the escape or the pattern is not valid.
bool likeMatch(std::string_view value, std::string_view pattern, std::string_view escape, bool hasEscape, bool bytes,
               bool& matched, const char*& state);

// The -130 check alone, of a pattern and an escape known when the
// statement is translated: nullptr when valid, else the SQLSTATE.
const char* likePatternFault(std::string_view pattern, std::string_view escape, bool bytes);

// Registers like() with two and three arguments on db, over SQLite's.
void registerLike(sqlite3* db);

}  // namespace zur

#endif
