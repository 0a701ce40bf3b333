// kivload_lexer.h - splits the load utility's own SELECT text into tokens.
//
// The lexer knows exactly one shape: SELECT list FROM owner.table rest.  It
// exists so that the load-type choice can put a nickname's owner and name in
// place of the source owner and table and join the tokens into a statement
// again.  Token texts point into the lexed string (they are not copies), so
// that string must outlive the stream.
//
// A single-quoted string literal inside an expression is always kept inside
// one token: commas, brackets, double quotes and the word FROM inside it have
// no meaning to the scan, so joining the tokens never changes a literal.
#ifndef KIV_LOAD_KIVLOAD_LEXER_H
#define KIV_LOAD_KIVLOAD_LEXER_H

#include <cstddef>
#include <cstdint>

namespace kivload {

// Token kinds, by value.  The value 4 is never produced.
enum tokType : int32_t {
    TOK_SELECT = 0,  // the keyword SELECT
    TOK_FROM = 1,    // the keyword FROM
    TOK_REST = 2,    // all text after the table name
    TOK_EXPR = 3,    // one expression of the select list
    TOK_COMMA = 5,   // a comma between two expressions
    TOK_DOT = 6,     // the dot between owner and table
    TOK_OWNER = 7,   // the owner (schema) of the table
    TOK_TABLE = 8,   // the table name
};

struct token {
    tokType kind;
    char* text;      // points into the lexed string unless owned is 1
    int32_t length;
    int32_t blank;   // 1: a blank separates it from a following token whose flag is 1 too
    int32_t owned;   // 1: text belongs to the token and is freed by release(); the lexer sets 0
};

// A growable array of tokens: count, capacity, then the tokens.  Created with
// room for 30 and grown by 30; the operations replace the caller's pointer.
struct tokStream {
    int32_t count;
    int32_t capacity;
    token tokens[];
};

constexpr int32_t kTokStreamStep = 30;

// Result codes of the recognisers.
constexpr int kRecMatch = 101;     // recognised; the position was advanced
constexpr int kRecNoMatch = 1;     // no match, or only blanks remain
constexpr int kRecEmptyExpr = -1;  // recExpr: the expression is empty

// Splits text into a new stream.  Returns 0 and sets stream, or -1 when the
// text does not have the expected shape or memory runs out (stream is then
// left as it was).
int lexer(char* text, tokStream*& stream);

// 101 when the text at pos, after blanks, begins with keyword (compared
// without regard to case); pos is then advanced past it.  1 otherwise, with
// pos unchanged.  There is no end-of-word test: SELECTED matches SELECT.
int recKeyword(char*& pos, const char* keyword);

// 101 and pos advanced to the end of one expression; 1 when only blanks
// remain; -1 when the expression is empty (its first non-blank is a comma).
int recExpr(char*& pos);

// 101 and pos advanced over one identifier (a double quote toggles the
// quoted state; a dot or blank outside quotes ends it); 1 when only blanks
// remain.
int recIdentifier(char*& pos);

// Appends a token (owned flag 0), creating or growing the stream; 0 or -1.
int newToken(tokStream*& stream, tokType kind, char* text, int length, int blankFlag);

// Creates a stream with room for 30 tokens, or grows a full one by 30; 0 or -1.
int allocate(tokStream*& stream);

// Joins the tokens into out (size bytes including the terminator): a token
// is appended only while the text, the token and one more byte stay below
// size; the first token that does not fit ends the join.  One blank goes
// between two tokens that both have the blank flag.  Returns 0.
int stringify(tokStream*& stream, char* out, int size);

// Frees the texts of owned tokens, then the stream; sets stream to null.
// Returns 0.
int release(tokStream*& stream);

}  // namespace kivload

#endif
