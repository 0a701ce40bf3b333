// kivload_lexer.cpp - the select-text lexer of the load utility.
//
// The lexer is a state machine over the text (SELECT, expression, after an
// expression, expression after a comma, owner, dot, table, rest).  Each state
// records its token from the position where the state began, blanks
// included; all tokens are trimmed of their outer blanks at the end.  Blanks
// are spaces only: tabs and other white space are ordinary characters.
#include "kivload_lexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kivload {

namespace {

// Cuts a SELECT text into tokens with a state machine of fixed order and joins tokens back into
// one text. lexer drives the recognisers; each moves the shared position forward on a match, and
// newToken records the span between the old and the new position. Growing the token array puts it
// at a new address, so the functions that create, grow or free it take the caller's pointer by
// reference. The tokens point into the input text, so that buffer has to stay in place until
// stringify has copied from it.
inline bool isBlank(char c) { return c == ' '; }

char* skipBlanks(char* p) {
    while (isBlank(*p))
        ++p;
    return p;
}

// A text shorter than word fails at its terminator, so nothing past its end is read. The casts are
// needed because toupper is undefined for negative char values.
bool startsWithNoCase(const char* text, const char* word) {
    for (; *word; ++text, ++word) {
        if (*text == '\0' ||
            std::toupper(static_cast<unsigned char>(*text)) !=
                std::toupper(static_cast<unsigned char>(*word)))
            return false;
    }
    return true;
}

size_t streamBytes(int32_t capacity) {
    return offsetof(tokStream, tokens) + sizeof(token) * static_cast<size_t>(capacity);
}

}  // namespace

// Capacity goes 0, 30, 60 and so on. The caller's pointer changes only once the new block exists,
// so after a failure the old stream is still complete and still has to be released.
int allocate(tokStream*& stream) {
    int32_t capacity = (stream ? stream->capacity : 0) + kTokStreamStep;
    auto* grown = static_cast<tokStream*>(std::calloc(1, streamBytes(capacity)));
    if (grown == nullptr)
        return -1;
    if (stream) {
        grown->count = stream->count;
        std::memcpy(grown->tokens, stream->tokens, sizeof(token) * static_cast<size_t>(stream->count));
        // The plain free is right here: the copied tokens now hold the owned texts, which
        // release() would free along with the old block.
        std::free(stream);
    }
    grown->capacity = capacity;
    stream = grown;
    return 0;
}

int newToken(tokStream*& stream, tokType kind, char* text, int length, int blankFlag) {
    // A null stream counts as a full one, so the first token creates the array.
    if ((stream == nullptr || stream->count >= stream->capacity) && allocate(stream) != 0)
        return -1;
    // The reference holds only until the next growth, which moves the tokens.
    token& t = stream->tokens[stream->count++];
    t.kind = kind;
    t.text = text;
    t.length = length;
    t.blank = blankFlag;
    t.owned = 0;
    return 0;
}

// Blanks are skipped on a local pointer, which leaves pos alone on a mismatch. The lexer also
// passes "," and "." as keywords of one character.
int recKeyword(char*& pos, const char* keyword) {
    char* p = skipBlanks(pos);
    if (*p == '\0' || !startsWithNoCase(p, keyword))
        return kRecNoMatch;
    pos = p + std::strlen(keyword);
    return kRecMatch;
}

// Scans to a comma or FROM outside quotes and brackets, or to the end of the text. In "COALESCE(A,
// 0), B" the first comma lies at depth 1, so pos ends on the second one.
int recExpr(char*& pos) {
    char* p = skipBlanks(pos);
    if (*p == '\0')
        return kRecNoMatch;
    if (*p == ',')
        return kRecEmptyExpr;
    char* start = p;
    int depth = 0;
    bool inDouble = false;   // inside a delimited identifier
    bool inSingle = false;   // inside a string literal
    for (; *p; ++p) {
        char c = *p;
        if (inSingle) {
            // A doubled quote inside a literal toggles twice and so stays inside.
            if (c == '\'')
                inSingle = false;
            continue;
        }
        if (inDouble) {
            if (c == '"')
                inDouble = false;
            continue;
        }
        // The first character is consumed whatever it is, so a match moves pos forward by at least
        // one character.
        if (p != start && depth == 0) {
            if (c == ',')
                break;
            // Looking over the blanks ahead ends the expression early: in "A  FROM S.T" the scan
            // stops right after A, and the blanks go to the FROM token.
            if (startsWithNoCase(skipBlanks(p), "FROM"))
                break;
        }
        switch (c) {
        case '"': inDouble = true; break;
        case '\'': inSingle = true; break;
        case '(': case '[': case '{': ++depth; break;
        case ')': case ']': case '}': --depth; break;
        default: break;
        }
    }
    pos = p;
    return kRecMatch;
}

// A doubled quote toggles twice and so stays inside the name. For "A.B".T the scan stops at the
// second dot, because the first one is quoted.
int recIdentifier(char*& pos) {
    char* p = skipBlanks(pos);
    if (*p == '\0')
        return kRecNoMatch;
    bool quoted = false;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (!quoted && (*p == '.' || isBlank(*p)))
            break;
    }
    pos = p;
    return kRecMatch;
}

int stringify(tokStream*& stream, char* out, int size) {
    if (size <= 0)
        return 0;
    out[0] = '\0';
    if (stream == nullptr)
        return 0;
    long used = 0;
    for (int32_t i = 0; i < stream->count; ++i) {
        const token& t = stream->tokens[i];
        // The spare byte covers the blank that may follow. With size 10 and 6 bytes used, a token
        // of 2 gives 9 and fits, even with a blank and the terminator; a token of 3 gives 10 and
        // ends the join.
        if (used + t.length + 1 >= size)
            break;
        std::memcpy(out + used, t.text, static_cast<size_t>(t.length));
        used += t.length;
        // Commas and dots carry the flag 0, so A,B and S.T are joined without gaps. An empty rest
        // still has the flag 1, so the text then ends with a blank.
        if (i + 1 < stream->count && t.blank && stream->tokens[i + 1].blank)
            out[used++] = ' ';
        out[used] = '\0';
    }
    return 0;
}

int release(tokStream*& stream) {
    if (stream) {
        for (int32_t i = 0; i < stream->count; ++i) {
            if (stream->tokens[i].owned)
                std::free(stream->tokens[i].text);
        }
        std::free(stream);
        stream = nullptr;
    }
    return 0;
}

// Works on a local stream and hands it over only at the end. Success overwrites the caller's
// pointer without freeing anything, so a stream held from before must be released first.
int lexer(char* text, tokStream*& stream) {
    enum State { SELECT, EXPR, AFTER_EXPR, EXPR_AFTER_COMMA, OWNER, DOT, TABLE, REST, DONE };
    if (text == nullptr)
        return -1;
    tokStream* s = nullptr;
    char* pos = text;
    State state = SELECT;
    // Records one token from begin to the current position; the outer blanks
    // are trimmed afterwards.
    auto add = [&](tokType kind, char* begin, int blank) {
        return newToken(s, kind, begin, static_cast<int>(pos - begin), blank) == 0;
    };
    bool ok = true;
    while (ok && state != DONE) {
        char* begin = pos;
        switch (state) {
        case SELECT:
            // The order of the two calls matters: add measures from begin to pos, so the
            // recogniser must have moved pos already.
            ok = recKeyword(pos, "SELECT") == kRecMatch && add(TOK_SELECT, begin, 1);
            state = EXPR;
            break;
        case EXPR:
        case EXPR_AFTER_COMMA:
            ok = recExpr(pos) == kRecMatch && add(TOK_EXPR, begin, 1);
            state = AFTER_EXPR;
            break;
        case AFTER_EXPR:
            if (recKeyword(pos, "FROM") == kRecMatch) {
                ok = add(TOK_FROM, begin, 1);
                state = OWNER;
            } else if (recKeyword(pos, ",") == kRecMatch) {
                ok = add(TOK_COMMA, begin, 0);
                state = EXPR_AFTER_COMMA;
            } else {
                ok = false;
            }
            break;
        case OWNER:
            ok = recIdentifier(pos) == kRecMatch && add(TOK_OWNER, begin, 1);
            state = DOT;
            break;
        case DOT:
            ok = recKeyword(pos, ".") == kRecMatch && add(TOK_DOT, begin, 0);
            state = TABLE;
            break;
        case TABLE:
            ok = recIdentifier(pos) == kRecMatch && add(TOK_TABLE, begin, 1);
            state = REST;
            break;
        case REST:
            // The rest is taken unread and may be empty; its token is recorded either way.
            pos += std::strlen(pos);
            ok = add(TOK_REST, begin, 1);
            state = DONE;
            break;
        case DONE:
            break;
        }
    }
    if (!ok) {
        release(s);
        return -1;
    }
    // The stream cannot be null here, since DONE is reached only after at least seven tokens.
    // Trimming moves the pointer and the length only and leaves the lexed text unchanged.
    for (int32_t i = 0; i < s->count; ++i) {
        token& t = s->tokens[i];
        while (t.length > 0 && isBlank(t.text[0])) {
            ++t.text;
            --t.length;
        }
        while (t.length > 0 && isBlank(t.text[t.length - 1]))
            --t.length;
    }
    stream = s;
    return 0;
}

}  // namespace kivload
