// Like.cpp - the LIKE predicate of the dialect (Like.h).
#include "Like.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Decimal.h"

namespace zur {

namespace {

// The length in bytes of the character that starts at s[i]: a UTF-8 lead
// byte and the continuation bytes after it (one byte of binary data).
size_t charLength(std::string_view s, size_t i, bool bytes) {
    size_t n = 1;
    if (!bytes)
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// One element of a pattern: a character to compare, '_' or '%'.
struct Element {
    enum Kind { Literal, One, Any } kind;
    std::string_view text;  // of a Literal
};

// The elements of pattern; the SQLSTATE of -130 when it is not valid.
const char* compile(std::string_view pattern, std::string_view escape, bool hasEscape, bool bytes,
                    std::vector<Element>& out) {
    if (hasEscape && (escape.empty() || charLength(escape, 0, bytes) != escape.size())) return kLikeEscapeLengthState;
    for (size_t i = 0; i < pattern.size();) {
        const size_t n = charLength(pattern, i, bytes);
        const std::string_view c = pattern.substr(i, n);
        if (hasEscape && c == escape) {
            // The escape character stands before '_', '%' or itself, which
            // is then compared as it is.
            if (i + n >= pattern.size()) return kLikeEscapeSequenceState;
            const size_t m = charLength(pattern, i + n, bytes);
            const std::string_view next = pattern.substr(i + n, m);
            if (next != "_" && next != "%" && next != escape) return kLikeEscapeSequenceState;
            out.push_back({Element::Literal, next});
            i += n + m;
            continue;
        }
        if (c == "_") out.push_back({Element::One, {}});
        else if (c == "%") out.push_back({Element::Any, {}});
        else out.push_back({Element::Literal, c});
        i += n;
    }
    return nullptr;
}

// like(pattern, value[, escape]): the operands are strings (a number is
// -132, as a server refuses it where the statement is prepared; a null
// gives null), the escape one character and the pattern's escapes valid
// (-130).  Binary data (a BLOB operand) is matched by bytes.
void fnLike(sqlite3_context* ctx, int n, sqlite3_value** a) {
    for (int k = 0; k < n; ++k) {
        const int type = sqlite3_value_type(a[k]);
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
            sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-132").c_str(), -1);
            return;
        }
    }
    for (int k = 0; k < n; ++k)
        if (sqlite3_value_type(a[k]) == SQLITE_NULL) return;
    bool bytes = false;
    auto view = [&](sqlite3_value* v) {
        if (sqlite3_value_type(v) == SQLITE_BLOB) {
            bytes = true;
            const void* p = sqlite3_value_blob(v);
            return std::string_view(static_cast<const char*>(p), p ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
        }
        const unsigned char* p = sqlite3_value_text(v);
        return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)));
    };
    const std::string_view pattern = view(a[0]), value = view(a[1]), escape = n > 2 ? view(a[2]) : std::string_view();
    bool matched = false;
    const char* state = nullptr;
    if (!likeMatch(value, pattern, escape, n > 2, bytes, matched, state)) {
        sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-130/" + state).c_str(), -1);
        return;
    }
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

}  // namespace

bool likeMatch(std::string_view value, std::string_view pattern, std::string_view escape, bool hasEscape, bool bytes,
               bool& matched, const char*& state) {
    std::vector<Element> p;
    if ((state = compile(pattern, escape, hasEscape, bytes, p))) return false;
    // The value's characters against the elements; after a '%' that did
    // not lead to a match, it takes one character more.
    size_t e = 0, v = 0, anyAt = std::string::npos, anyFrom = 0;
    while (v < value.size()) {
        const size_t n = charLength(value, v, bytes);
        if (e < p.size() && (p[e].kind == Element::One || (p[e].kind == Element::Literal && p[e].text == value.substr(v, n)))) {
            ++e;
            v += n;
        } else if (e < p.size() && p[e].kind == Element::Any) {
            anyAt = e++;
            anyFrom = v;
        } else if (anyAt != std::string::npos) {
            e = anyAt + 1;
            anyFrom += charLength(value, anyFrom, bytes);
            v = anyFrom;
        } else {
            matched = false;
            return true;
        }
    }
    while (e < p.size() && p[e].kind == Element::Any) ++e;
    matched = e == p.size();
    return true;
}

const char* likePatternFault(std::string_view pattern, std::string_view escape, bool bytes) {
    std::vector<Element> p;
    return compile(pattern, escape, true, bytes, p);
}

void registerLike(sqlite3* db) {
    for (int n = 2; n <= 3; ++n)
        sqlite3_create_function(db, "like", n, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnLike, nullptr, nullptr);
}

}  // namespace zur
