// StringFunctions.cpp - the dialect's string functions whose SQLite
// namesakes give another value: SQLite's upper() and lower() change ASCII
// letters only, length() counts characters where the dialect counts the
// bytes of the UTF-8 string, trim(x, y) takes y as a set of characters, and
// each of them writes a double as "2.5" where the dialect's character form
// is "2.5E0".
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <random>
#include <string>

#include "Decimal.h"
#include "Engine.h"
#include "sqlca.h"

namespace zur {

namespace {

// Appends a character as a graphic string holds it: its UTF-16 code units,
// big-endian.
void appendGraphic(std::string& out, UChar32 c) {
    UChar units[U16_MAX_LENGTH];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    for (int32_t k = 0; k < n; ++k) {
        out += static_cast<char>(units[k] >> 8);
        out += static_cast<char>(units[k] & 0xFF);
    }
}

}  // namespace

std::string hexDigits(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(bytes.size() * 2, '0');
    for (size_t k = 0; k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        out[2 * k] = digits[b >> 4];
        out[2 * k + 1] = digits[b & 15];
    }
    return out;
}

std::string graphicOfCharacters(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto bytes = static_cast<int32_t>(text.size());
    std::string out;
    out.reserve(text.size() * 2);
    for (int32_t i = 0; i < bytes;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(p, i, bytes, c);
        if (c < 0) c = p[start], i = start + 1;
        appendGraphic(out, c);
    }
    return out;
}

namespace {

// The string an argument stands for: a text's bytes, an integer's digits, a
// double's character form.  False for null, and for a binary or graphic
// string (a double-byte one, held as bytes), which these functions do not
// take: -171 naming the argument and the function.
bool stringOf(sqlite3_context* ctx, sqlite3_value* v, int argument, const char* function, std::string& out) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) return false;
    if (type == SQLITE_BLOB || sqlite3_value_subtype(v) == 'G') {
        const std::string m = std::string(kArithmeticPrefix) + "-171 " + std::to_string(argument) +
                              SQL_TOKEN_SEPARATOR + function;
        sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
        return false;
    }
    if (type == SQLITE_FLOAT) out = floatText(sqlite3_value_double(v));
    else if (type == SQLITE_INTEGER) out = std::to_string(sqlite3_value_int64(v));
    else out.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
    return true;
}

void fail(sqlite3_context* ctx, int sqlcode, const std::string& tokens) {
    const std::string m = std::string(kArithmeticPrefix) + std::to_string(sqlcode) + " " + tokens;
    sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// UPPER and LOWER: each character's simple case mapping of Unicode (one
// character for one: the length in characters stays); bytes that are no
// UTF-8 character pass unchanged.  A graphic string's characters are its
// UTF-16 code units.
void fnCase(sqlite3_context* ctx, int, sqlite3_value** a) {
    std::string s;
    // The user data: 'U' UPPER, none LOWER; 'G' and 'g' the two of a
    // graphic column (zur_gupper, zur_glower).
    const char* tag = static_cast<const char*>(sqlite3_user_data(ctx));
    const bool upper = tag && (*tag == 'U' || *tag == 'G');
    const bool graphic = tag && (*tag == 'G' || *tag == 'g');
    if (graphic || (sqlite3_value_type(a[0]) == SQLITE_TEXT && sqlite3_value_subtype(a[0]) == 'G')) {
        // A graphic string (of a graphic column, or a value marked by
        // CAST): its UTF-16 characters, big-endian, stay such.
        if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
        const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(a[0]));
        const int32_t units = sqlite3_value_bytes(a[0]) / 2;
        std::u16string text(static_cast<size_t>(units), u'\0');
        for (int32_t k = 0; k < units; ++k) text[static_cast<size_t>(k)] = static_cast<char16_t>(p[2 * k] << 8 | p[2 * k + 1]);
        std::string out;
        for (int32_t i = 0; i < units;) {
            UChar32 c = 0;
            U16_NEXT(text.data(), i, units, c);
            appendGraphic(out, upper ? u_toupper(c) : u_tolower(c));
        }
        resultText(ctx, out);
        sqlite3_result_subtype(ctx, 'G');
        return;
    }
    if (!stringOf(ctx, a[0], 1, upper ? "UPPER" : "LOWER", s)) return;
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t bytes = static_cast<int32_t>(s.size());
    for (int32_t i = 0; i < bytes;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(p, i, bytes, c);
        if (c < 0) {
            out.append(s, static_cast<size_t>(start), static_cast<size_t>(i - start));
            continue;
        }
        const UChar32 mapped = upper ? u_toupper(c) : u_tolower(c);
        uint8_t buf[U8_MAX_LENGTH];
        int32_t len = 0;
        U8_APPEND_UNSAFE(buf, len, mapped);  // a code point that u_toupper gives is valid
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
    resultText(ctx, out);
}

// LENGTH of a string: the bytes of its UTF-8 text (of a binary string its
// bytes).  A number whose type the rewrite knew was answered there (its
// type's length); of one whose type it did not know (SMALLINT or INTEGER,
// REAL or DOUBLE) the length is not known: -171 rather than a guess.
void fnLength(sqlite3_context* ctx, int, sqlite3_value** a) {
    switch (sqlite3_value_type(a[0])) {
        case SQLITE_NULL:
            return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            fail(ctx, -171, std::string("1") + SQL_TOKEN_SEPARATOR + "LENGTH");
            return;
        default:
            sqlite3_result_int64(ctx, sqlite3_value_bytes(a[0]));
    }
}

// A graphic string argument (the rewrite marks each, graphicArgument): its
// UTF-16 bytes; false with -171 naming the argument and the function for a
// value of an odd number of bytes, which is no graphic string.
bool graphicOf(sqlite3_context* ctx, sqlite3_value* v, int argument, const char* function, std::string& out) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return false;
    out.assign(static_cast<const char*>(sqlite3_value_blob(v)) ? static_cast<const char*>(sqlite3_value_blob(v)) : "",
               static_cast<size_t>(sqlite3_value_bytes(v)));
    if (out.size() % 2 == 0) return true;
    fail(ctx, -171, std::to_string(argument) + SQL_TOKEN_SEPARATOR + function);
    return false;
}

void resultGraphic(sqlite3_context* ctx, const std::string& s) {
    resultText(ctx, s);
    sqlite3_result_subtype(ctx, 'G');
}

bool isGraphic(sqlite3_value* v) { return sqlite3_value_subtype(v) == 'G'; }

// STRIP(x [, B|L|T [, c]]) (the translator writes the word as a text),
// TRIM(x), LTRIM(x) and RTRIM(x): the character c (a blank when not given)
// removed from both ends, the start or the end.  The user data of LTRIM and
// RTRIM is their end; they take one argument.
void fnStrip(sqlite3_context* ctx, int n, sqlite3_value** a) {
    const auto fixed = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
    if (fixed && n != 1) {
        fail(ctx, -440, std::string(fixed == 'L' ? "LTRIM" : "RTRIM") + SQL_TOKEN_SEPARATOR + "FUNCTION");
        return;
    }
    if (n < 1 || n > 3) {
        fail(ctx, -440, std::string("STRIP") + SQL_TOKEN_SEPARATOR + "FUNCTION");
        return;
    }
    // Of a graphic string: the double-byte blank 00 20, or the one
    // double-byte character c (a surrogate pair), at character boundaries.
    const bool graphic = isGraphic(a[0]);
    const char* shown = fixed == 'L' ? "LTRIM" : fixed == 'T' ? "RTRIM" : "STRIP";
    std::string s;
    if (graphic ? !graphicOf(ctx, a[0], 1, shown, s) : !stringOf(ctx, a[0], 1, "STRIP", s)) return;
    char mode = fixed ? static_cast<char>(fixed) : 'B';
    if (n >= 2) {
        std::string m;
        if (!stringOf(ctx, a[1], 2, "STRIP", m)) return;
        if (m == "B" || m == "BOTH") mode = 'B';
        else if (m == "L" || m == "LEADING") mode = 'L';
        else if (m == "T" || m == "TRAILING") mode = 'T';
        else {
            fail(ctx, -171, std::string("2") + SQL_TOKEN_SEPARATOR + "STRIP");
            return;
        }
    }
    std::string c = graphic ? std::string("\0 ", 2) : " ";
    if (n == 3 && graphic) {
        if (!graphicOf(ctx, a[2], 3, "STRIP", c)) return;
        const bool pair = c.size() == 4 && (static_cast<unsigned char>(c[0]) & 0xFC) == 0xD8 &&
                          (static_cast<unsigned char>(c[2]) & 0xFC) == 0xDC;
        if (c.size() != 2 && !pair) {
            fail(ctx, -171, std::string("3") + SQL_TOKEN_SEPARATOR + "STRIP");
            return;
        }
    } else if (n == 3) {
        if (!stringOf(ctx, a[2], 3, "STRIP", c)) return;
        // One character: its UTF-8 bytes.
        int32_t i = 0;
        UChar32 ch = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(c.data());
        const int32_t len = static_cast<int32_t>(c.size());
        if (len > 0) U8_NEXT(p, i, len, ch);
        if (len == 0 || ch < 0 || i != len) {
            fail(ctx, -171, std::string("3") + SQL_TOKEN_SEPARATOR + "STRIP");
            return;
        }
    }
    size_t from = 0, to = s.size();
    if (mode != 'T')
        while (to - from >= c.size() && s.compare(from, c.size(), c) == 0) from += c.size();
    if (mode != 'L')
        while (to - from >= c.size() && s.compare(to - c.size(), c.size(), c) == 0) to -= c.size();
    if (graphic) resultGraphic(ctx, s.substr(from, to - from));
    else resultText(ctx, s.substr(from, to - from));
}

// REPLACE(x, from, to): every occurrence of from, left to right, replaced
// by to; an empty from changes nothing.
// Of graphic strings (the rewrite marks them all, graphicArgument) the
// occurrences that start at a double-byte character.
void fnReplace(sqlite3_context* ctx, int, sqlite3_value** a) {
    std::string s, from, to;
    const bool graphic = isGraphic(a[0]);
    if (graphic) {
        if (!graphicOf(ctx, a[0], 1, "REPLACE", s) || !graphicOf(ctx, a[1], 2, "REPLACE", from) ||
            !graphicOf(ctx, a[2], 3, "REPLACE", to))
            return;
        std::string out;
        size_t at = 0;
        for (size_t hit = from.empty() ? std::string::npos : s.find(from); hit != std::string::npos;
             hit = s.find(from, hit + 1)) {
            if (hit % 2 || hit < at) continue;
            out.append(s, at, hit - at);
            out += to;
            at = hit + from.size();
        }
        out.append(s, at, std::string::npos);
        resultGraphic(ctx, out);
        return;
    }
    if (!stringOf(ctx, a[0], 1, "REPLACE", s) || !stringOf(ctx, a[1], 2, "REPLACE", from) ||
        !stringOf(ctx, a[2], 3, "REPLACE", to))
        return;
    if (from.empty()) {
        resultText(ctx, s);
        return;
    }
    std::string out;
    size_t at = 0;
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out += to;
    }
    out.append(s, at, std::string::npos);
    resultText(ctx, out);
}

// HEX of a character or binary string: two hexadecimal digits, upper case,
// for each of its bytes (a number was refused by the rewrite, whose type it
// knows: HEX of a number shows the bytes of its machine form).
void fnHex(sqlite3_context* ctx, int, sqlite3_value** a) {
    const int type = sqlite3_value_type(a[0]);
    if (type == SQLITE_NULL) return;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        fail(ctx, -171, std::string("1") + SQL_TOKEN_SEPARATOR + "HEX");
        return;
    }
    const auto* p = static_cast<const char*>(sqlite3_value_blob(a[0]));
    resultText(ctx, hexDigits(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(a[0])))));
}

// RAND() and RAND(seed): a double from 0 to 1, the sequence of a seed the
// same each time it is given (the connection's generator).
void fnRand(sqlite3_context* ctx, int n, sqlite3_value** a) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    if (n == 1) {
        if (sqlite3_value_type(a[0]) != SQLITE_INTEGER) {
            fail(ctx, -171, std::string("1") + SQL_TOKEN_SEPARATOR + "RAND");
            return;
        }
        generator.seed(static_cast<uint64_t>(sqlite3_value_int64(a[0])));
    }
    sqlite3_result_double(ctx, std::uniform_real_distribution<double>(0.0, 1.0)(generator));
}

// zur_asgraphic(s): the graphic string of a character string's characters,
// their UTF-16 code units big-endian as graphic columns hold them, so that
// a character value compares with a graphic one by its characters.  A byte
// that is no UTF-8 character becomes the code unit of its value.
// zur_asgraphic(s, 1): the same of a character string, binary data (a blob)
// its bytes as they are.
void fnAsGraphic(sqlite3_context* ctx, int n, sqlite3_value** a) {
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return;
    if (n == 2 && sqlite3_value_int(a[1]) && sqlite3_value_type(a[0]) == SQLITE_BLOB) {
        sqlite3_result_value(ctx, a[0]);
        return;
    }
    const auto* p = sqlite3_value_text(a[0]);
    const int32_t bytes = sqlite3_value_bytes(a[0]);
    resultText(ctx, graphicOfCharacters(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(bytes))));
    sqlite3_result_subtype(ctx, 'G');
}

}  // namespace

void registerStringFunctions(sqlite3* db) {
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    static char upperTag = 'U', graphicTag = 'g';
    sqlite3_create_function(db, "zur_upper", 1, det, &upperTag, fnCase, nullptr, nullptr);
    sqlite3_create_function(db, "zur_lower", 1, det, nullptr, fnCase, nullptr, nullptr);
    static char graphicUpperTag = 'G';
    sqlite3_create_function(db, "zur_gupper", 1, det, &graphicUpperTag, fnCase, nullptr, nullptr);
    sqlite3_create_function(db, "zur_glower", 1, det, &graphicTag, fnCase, nullptr, nullptr);
    sqlite3_create_function(db, "zur_asgraphic", 1, det, nullptr, fnAsGraphic, nullptr, nullptr);
    sqlite3_create_function(db, "zur_asgraphic", 2, det, nullptr, fnAsGraphic, nullptr, nullptr);
    sqlite3_create_function(db, "zur_length", 1, det, nullptr, fnLength, nullptr, nullptr);
    sqlite3_create_function(db, "zur_strip", -1, det, nullptr, fnStrip, nullptr, nullptr);
    sqlite3_create_function(db, "zur_ltrim", -1, det, reinterpret_cast<void*>(intptr_t{'L'}), fnStrip, nullptr, nullptr);
    sqlite3_create_function(db, "zur_rtrim", -1, det, reinterpret_cast<void*>(intptr_t{'T'}), fnStrip, nullptr, nullptr);
    sqlite3_create_function(db, "zur_replace", 3, det, nullptr, fnReplace, nullptr, nullptr);
    sqlite3_create_function(db, "zur_hex", 1, det, nullptr, fnHex, nullptr, nullptr);
    for (int n = 0; n <= 1; ++n) sqlite3_create_function(db, "zur_rand", n, SQLITE_UTF8, nullptr, fnRand, nullptr, nullptr);
}

}  // namespace zur
