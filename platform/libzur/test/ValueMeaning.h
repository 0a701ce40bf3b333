// ValueMeaning.h - what the comparison tests read a value as: a number's
// exact decimal digits compared by their places, a string blank-padded,
// the shortest digits of a double, the pools of numbers, strings and
// date/time texts (in each accepted form, with their normalised meaning)
// that the column and host-variable comparison matrices fill their tables
// and host variables with.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

namespace meaning {

// A decimal number's parts: sign, integer digits without leading zeros,
// fraction digits without trailing zeros.
struct Exact {
    bool negative = false;
    std::string whole, fraction;
};

inline Exact exact(const std::string& s) {
    Exact e;
    size_t at = 0;
    if (s[0] == '-') e.negative = true, at = 1;
    const size_t point = s.find('.');
    e.whole = s.substr(at, point == std::string::npos ? std::string::npos : point - at);
    e.fraction = point == std::string::npos ? "" : s.substr(point + 1);
    e.whole.erase(0, std::min(e.whole.find_first_not_of('0'), e.whole.size()));
    while (!e.fraction.empty() && e.fraction.back() == '0') e.fraction.pop_back();
    if (e.whole.empty() && e.fraction.empty()) e.negative = false;  // -0 is 0
    return e;
}

// -1, 0 or 1: two numbers' exact digits compared.
inline int compareNumbers(const std::string& x, const std::string& y) {
    const Exact a = exact(x), b = exact(y);
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int c = 0;
    if (a.whole.size() != b.whole.size()) c = a.whole.size() < b.whole.size() ? -1 : 1;
    else if (int w = a.whole.compare(b.whole)) c = w < 0 ? -1 : 1;
    else if (int f = a.fraction.compare(b.fraction)) c = f < 0 ? -1 : 1;
    return a.negative ? -c : c;
}

// Strings compare as if the shorter were padded with blanks.
inline int comparePadded(std::string a, std::string b) {
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, ' ');
    b.resize(n, ' ');
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The plain decimal digits of a number written with an exponent
// ("1.2676506002282294e+30"): "1267650600228229400000000000000".
inline std::string plainDigits(const std::string& text) {
    const size_t e = text.find_first_of("eE");
    std::string mantissa = text.substr(0, e);
    int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    const size_t point = mantissa.find('.');
    std::string digits = mantissa;
    if (point != std::string::npos) {
        digits.erase(point, 1);
        exponent -= static_cast<int>(mantissa.size() - point - 1);
    }
    if (exponent >= 0) digits.append(static_cast<size_t>(exponent), '0');
    else {
        const size_t places = static_cast<size_t>(-exponent);
        if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
        digits.insert(digits.size() - places, ".");
    }
    return (negative ? "-" : "") + digits;
}

// The shortest digits that read back as the double: the DECFLOAT(34) that
// an assignment of it stores.
inline std::string shortestDigits(double d) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, d);
    return plainDigits(std::string(text, r.ptr));
}

// Numbers of one pool of exact values, each written in its forms (2, 2.00,
// 2.0000, 2E0), held by every type that holds the value exactly.
struct PoolNumber {
    std::string value;               // exact digits
    std::vector<std::string> forms;  // literals of that value
    bool isDouble, isReal;           // a DOUBLE (REAL) holds it exactly
};

inline const std::vector<PoolNumber>& numberPool() {
    static const std::vector<PoolNumber> pool = {
        {"0", {"0", "-0.00"}, true, true},
        {"2", {"2", "2.00", "2.0000", "2E0"}, true, true},
        {"-1", {"-1", "-1.0"}, true, true},
        {"2.5", {"2.5", "2.50", "25E-1"}, true, true},
        {"0.1", {"0.1"}, false, false},
        {"32767", {"32767"}, true, true},
        {"-32768", {"-32768"}, true, true},
        {"2147483647", {"2147483647"}, true, false},
        {"-2147483648", {"-2147483648"}, true, true},
        {"9223372036854775807", {"9223372036854775807"}, false, false},
        {"-9223372036854775808", {"-9223372036854775808"}, true, true},
        {"999.99", {"999.99"}, false, false},
        {"1234567890123456789012345678.91", {"1234567890123456789012345678.91"}, false, false},
        {"-0.0000000000000000000000000000001", {"-0.0000000000000000000000000000001"}, false, false},
        {"1267650600228229401496703205376", {"1267650600228229401496703205376"}, true, true},  // 2^100
        // A DECFLOAT(34) that the nearest double would make 2.
        {"2.0000000000000000000000000001", {"2.0000000000000000000000000001"}, false, false},
    };
    return pool;
}

// The digits of a pool value: integer digits, fraction digits, significant digits.
struct Digits {
    size_t whole, fraction, significant;
};

inline Digits digitsOf(const std::string& v) {
    const Exact e = exact(v);
    std::string all = e.whole + e.fraction;
    all.erase(0, std::min(all.find_first_not_of('0'), all.size()));
    return {e.whole.size(), e.fraction.size(), all.size()};
}

// Strings: equal with and without trailing blanks, empty and blank, a
// character below the blank after a prefix (padded, 'ab<tab>' is less than
// 'ab'), case.
inline const std::vector<std::string>& stringPool() {
    static const std::vector<std::string> pool = {"ab", "ab   ", "", " ", "a", "ab\t", "abc", "b", "AB"};
    return pool;
}

// Date/time values and texts that are them, in each accepted form, with
// their normalised meaning: of kind 'D' (DATE), 'T' (TIME), 'Z' (TIMESTAMP).
struct DateText {
    std::string text, meaning;
};

inline const std::vector<DateText>& dateTexts(char kind) {
    static const std::vector<DateText> dates = {{"2024-02-29", "2024-02-29"},
                                                {"2024-02-29   ", "2024-02-29"},
                                                {"2024-03-01", "2024-03-01"},
                                                {"0001-01-01", "0001-01-01"},
                                                {"9999-12-31", "9999-12-31"}};
    static const std::vector<DateText> times = {{"08:30:00", "08.30.00"},
                                                {"08.30.00", "08.30.00"},
                                                {"23.59.59 ", "23.59.59"},
                                                {"00:00:00", "00.00.00"},
                                                {"08.30.01", "08.30.01"}};
    static const std::vector<DateText> stamps = {
        {"2024-02-29 08:30:00", "2024-02-29-08.30.00.000000"},
        {"2024-02-29-08.30.00.000000", "2024-02-29-08.30.00.000000"},
        {"2024-02-29T08:30:00.0", "2024-02-29-08.30.00.000000"},
        {"2024-02-29 08:30:00.000001", "2024-02-29-08.30.00.000001"},
        {"2024-02-29", "2024-02-29-00.00.00.000000"},
        {"2024-02-29-00.00.00", "2024-02-29-00.00.00.000000"},
        {"2024-03-01 00:00:00  ", "2024-03-01-00.00.00.000000"},
        {"9999-12-31-23.59.59.999999", "9999-12-31-23.59.59.999999"},
        {"0001-01-01-00.00.00", "0001-01-01-00.00.00.000000"}};
    return kind == 'D' ? dates : kind == 'T' ? times : stamps;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Rows shown on one line, cut after 300 characters.
inline std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += (s.empty() ? "" : " ") + r;
    return s.size() > 300 ? s.substr(0, 300) + " ..." : s;
}

}  // namespace meaning
