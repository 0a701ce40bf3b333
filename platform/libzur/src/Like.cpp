// Like.cpp - the LIKE predicate of the dialect (Like.h).
#include "Like.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Decimal.h"

namespace zur {

namespace {

// What a character of the operands is: a UTF-8 character of text, a byte
// of binary data, a double-byte character (two bytes of UTF-16) of a
// graphic string.
enum class Unit { Text, Byte, Graphic };

// The length in bytes of the character that starts at s[i]: a UTF-8 lead
// byte and the continuation bytes after it (one byte of binary data, two
// of a graphic string).
size_t charLength(std::string_view s, size_t i, Unit unit) {
    if (unit == Unit::Graphic) return i + 2 <= s.size() ? 2 : s.size() - i;
    size_t n = 1;
    if (unit == Unit::Text)
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    return n;
}

// One element of a pattern: a character to compare, '_' or '%'.
struct Element {
    enum Kind { Literal, One, Any } kind;
    std::string_view text;  // of a Literal
};

// The elements of pattern; the SQLSTATE of -130 when it is not valid.
const char* compile(std::string_view pattern, std::string_view escape, bool hasEscape, Unit unit,
                    std::vector<Element>& out) {
    // '_' and '%' of a graphic pattern are double-byte: 00 5F and 00 25.
    const std::string_view one = unit == Unit::Graphic ? std::string_view("\0_", 2) : "_";
    const std::string_view any = unit == Unit::Graphic ? std::string_view("\0%", 2) : "%";
    if (hasEscape && (escape.empty() || charLength(escape, 0, unit) != escape.size())) return kLikeEscapeLengthState;
    for (size_t i = 0; i < pattern.size();) {
        const size_t n = charLength(pattern, i, unit);
        const std::string_view c = pattern.substr(i, n);
        if (hasEscape && c == escape) {
            // The escape character stands before '_', '%' or itself, which
            // is then compared as it is.
            if (i + n >= pattern.size()) return kLikeEscapeSequenceState;
            const size_t m = charLength(pattern, i + n, unit);
            const std::string_view next = pattern.substr(i + n, m);
            if (next != one && next != any && next != escape) return kLikeEscapeSequenceState;
            out.push_back({Element::Literal, next});
            i += n + m;
            continue;
        }
        if (c == one) out.push_back({Element::One, {}});
        else if (c == any) out.push_back({Element::Any, {}});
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

bool match(std::string_view value, std::string_view pattern, std::string_view escape, bool hasEscape, Unit unit,
           bool& matched, const char*& state) {
    std::vector<Element> p;
    if ((state = compile(pattern, escape, hasEscape, unit, p))) return false;
    // The value's characters against the elements; after a '%' that did
    // not lead to a match, it takes one character more.
    size_t e = 0, v = 0, anyAt = std::string::npos, anyFrom = 0;
    while (v < value.size()) {
        const size_t n = charLength(value, v, unit);
        if (e < p.size() && (p[e].kind == Element::One || (p[e].kind == Element::Literal && p[e].text == value.substr(v, n)))) {
            ++e;
            v += n;
        } else if (e < p.size() && p[e].kind == Element::Any) {
            anyAt = e++;
            anyFrom = v;
        } else if (anyAt != std::string::npos) {
            e = anyAt + 1;
            anyFrom += charLength(value, anyFrom, unit);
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

// zur_glike(pattern, value[, escape]): LIKE of graphic strings (the
// rewrite gives a character operand as the graphic string of its
// characters): '_' one double-byte character (00 5F), '%' any number of
// them (00 25), the escape one double-byte character.  An operand of an
// odd number of bytes is no graphic string: -132.
void fnGraphicLike(sqlite3_context* ctx, int n, sqlite3_value** a) {
    for (int k = 0; k < n; ++k)
        if (sqlite3_value_type(a[k]) == SQLITE_NULL) return;
    std::string_view v[3];
    for (int k = 0; k < n; ++k) {
        const void* p = sqlite3_value_blob(a[k]);
        v[k] = std::string_view(static_cast<const char*>(p), p ? static_cast<size_t>(sqlite3_value_bytes(a[k])) : 0);
        if (v[k].size() % 2) {
            sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-132").c_str(), -1);
            return;
        }
    }
    bool matched = false;
    const char* state = nullptr;
    if (!match(v[1], v[0], v[2], n > 2, Unit::Graphic, matched, state)) {
        sqlite3_result_error(ctx, (std::string(kArithmeticPrefix) + "-130/" + state).c_str(), -1);
        return;
    }
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

}  // namespace

bool likeMatch(std::string_view value, std::string_view pattern, std::string_view escape, bool hasEscape, bool bytes,
               bool& matched, const char*& state) {
    return match(value, pattern, escape, hasEscape, bytes ? Unit::Byte : Unit::Text, matched, state);
}

const char* likePatternFault(std::string_view pattern, std::string_view escape, bool bytes) {
    std::vector<Element> p;
    return compile(pattern, escape, true, bytes ? Unit::Byte : Unit::Text, p);
}

void registerLike(sqlite3* db) {
    for (int n = 2; n <= 3; ++n)
    {
        sqlite3_create_function(db, "like", n, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnLike, nullptr, nullptr);
        sqlite3_create_function(db, "zur_glike", n, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, fnGraphicLike, nullptr,
                                nullptr);
    }
}

}  // namespace zur
