// Tokenizer.h - splits ZUR-dialect SQL text into tokens.
//
// String literals, hexadecimal literals and delimited identifiers become one
// token each and are never looked into again; every rewrite of the dialect
// works on the token list, so a word inside a literal is never touched.
#ifndef ZUR_LIBZUR_TOKENIZER_H
#define ZUR_LIBZUR_TOKENIZER_H

#include <string>
#include <string_view>
#include <vector>

namespace zur {

enum class Tok {
    Ident,      // ordinary identifier or keyword; text is upper-cased
    Delim,      // "delimited identifier"; text is the name, quotes removed
    String,     // 'literal'; text is the source form, quotes included
    HexString,  // X'..'; text is the source form
    Number,     // 12, 1.5, 1E3
    HostVar,    // :name; text is the name
    Param,      // ?
    Punct,      // ( ) , . ; + - * / || = <> != < > <= >= ...
    End
};

struct Token {
    Tok kind;
    std::string text;
    size_t pos;  // offset in the source
    bool is(const char* word) const { return kind == Tok::Ident && text == word; }
    bool punct(const char* p) const { return kind == Tok::Punct && text == p; }
};

// Splits text; on an unterminated literal or identifier returns false and
// sets errorAt to the offending offset.  The list always ends with End.
bool tokenize(std::string_view text, std::vector<Token>& out, size_t& errorAt);

// Index of the first End token.
size_t endIndex(const std::vector<Token>& t);
// The number (from 1) of each of t's input markers, by token: its
// parameter markers and host variables in the order of the text, leaving
// out the output host variables of SELECT ... INTO (and their indicators),
// which the translation leaves out too, so that these numbers are those
// by which the values are bound.  0 for every other token.
std::vector<int> inputMarkerNumbers(const std::vector<Token>& t);
// Quotes name as an SQLite identifier ("...", inner quotes doubled).
std::string quoteIdent(std::string_view name);
// Whether each word of a -104's tokens (split at blanks) is a token of t,
// an ordinary identifier compared in upper case: the tokens name what the
// user wrote, rather than SQLite's words or the translated text.
bool ownTokens(const std::string& tokens, const std::vector<Token>& t);
// The value of a 'literal' token (quotes removed, doubled quotes undone).
std::string stringValue(const Token& t);

}  // namespace zur

#endif
