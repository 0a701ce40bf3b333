// Decimal.cpp - exact DECIMAL values, checked arithmetic and the SQL
// functions that compute them.
//
// Result precision and scale:
// - + and -: scale max(s1, s2);
// - *: scale s1 + s2 (at most 31, further fraction digits truncated);
// - /: two integers give an integer quotient (truncated); otherwise scale
//   31 - p1 + s1 - s2 (at least 0), where p1 is the number of digits of the
//   dividend's value (a value carries its scale but not the precision of the
//   column it came from); the quotient is truncated;
// - SUM: the exact sum with the largest scale of its values; AVG of decimal
//   values: that sum divided by the count, truncated to the same scale.
// A decimal result of more than 31 digits is an overflow (-802), so is an
// integer result outside 64 bits (SMALLINT and INTEGER values compute in 64
// bits; a result too large for the column or host variable it is assigned
// to is refused there, also with SQLSTATE 22003).  A zero divisor is -801.
// A double operand makes the result a double, as in SQLite.
#include "Decimal.h"

#include <gmp.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zur {

namespace {

// ---- the value ------------------------------------------------------------

// unscaled / 10^scale
struct Dec {
    mpz_t v;
    int scale = 0;
    Dec() { mpz_init(v); }
    ~Dec() { mpz_clear(v); }
    Dec(const Dec&) = delete;
    Dec& operator=(const Dec&) = delete;
};

// The parts of a number text: sign, integer digits without leading zeros,
// fraction digits as written, exponent.
struct Parts {
    bool negative = false;
    std::string_view ip, fp;
    long exponent = 0;
    bool hasExponent = false;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool split(std::string_view s, Parts& p) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) p.negative = s[i++] == '-';
    size_t a = i;
    while (i < n && isDigit(s[i])) ++i;
    p.ip = s.substr(a, i - a);
    if (i < n && s[i] == '.') {
        size_t b = ++i;
        while (i < n && isDigit(s[i])) ++i;
        p.fp = s.substr(b, i - b);
    }
    if (p.ip.empty() && p.fp.empty()) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = ++i;
        bool neg = false;
        if (i < n && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
        size_t d = i;
        long x = 0;
        while (i < n && isDigit(s[i])) {
            if (x < 100000) x = x * 10 + (s[i] - '0');
            ++i;
        }
        if (i == d || e == 0) return false;
        p.exponent = neg ? -x : x;
        p.hasExponent = true;
    }
    while (i < n && s[i] == ' ') ++i;
    if (i != n) return false;
    while (!p.ip.empty() && p.ip[0] == '0') p.ip.remove_prefix(1);
    return true;
}

void pow10(mpz_t out, unsigned long k) { mpz_ui_pow_ui(out, 10, k); }

// Exponents beyond this are not DECIMAL values of any precision.
constexpr long kExponentLimit = 400;

bool parse(std::string_view s, Dec& d) {
    Parts p;
    if (!split(s, p) || p.exponent > kExponentLimit || p.exponent < -kExponentLimit) return false;
    std::string digits;
    digits.reserve(p.ip.size() + p.fp.size());
    digits.append(p.ip).append(p.fp);
    size_t nz = digits.find_first_not_of('0');
    if (nz == std::string::npos) mpz_set_ui(d.v, 0);
    else mpz_set_str(d.v, digits.c_str() + nz, 10);
    long scale = static_cast<long>(p.fp.size()) - p.exponent;
    if (scale < 0) {
        mpz_t f;
        mpz_init(f);
        pow10(f, static_cast<unsigned long>(-scale));
        mpz_mul(d.v, d.v, f);
        mpz_clear(f);
        scale = 0;
    }
    d.scale = static_cast<int>(scale);
    if (p.negative) mpz_neg(d.v, d.v);
    return true;
}

// Digits of |x| (0 for zero).
int digitCount(const mpz_t x) {
    if (mpz_sgn(x) == 0) return 0;
    int n = static_cast<int>(mpz_sizeinbase(x, 10));
    // sizeinbase may be one too large: compare with 10^(n-1).
    mpz_t f;
    mpz_init(f);
    pow10(f, static_cast<unsigned long>(n - 1));
    if (mpz_cmpabs(x, f) < 0) --n;
    mpz_clear(f);
    return n;
}

// Sets the scale to s, truncating digits or appending zeros.
void rescale(Dec& d, int s) {
    if (s == d.scale) return;
    mpz_t f;
    mpz_init(f);
    if (s > d.scale) {
        pow10(f, static_cast<unsigned long>(s - d.scale));
        mpz_mul(d.v, d.v, f);
    } else {
        pow10(f, static_cast<unsigned long>(d.scale - s));
        mpz_tdiv_q(d.v, d.v, f);
    }
    mpz_clear(f);
    d.scale = s;
}

std::string format(const Dec& d) {
    char* raw = mpz_get_str(nullptr, 10, d.v);
    std::string s = raw;
    void (*freeFn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFn);
    freeFn(raw, std::strlen(raw) + 1);
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    if (d.scale > 0) {
        if (s.size() <= static_cast<size_t>(d.scale)) s.insert(0, static_cast<size_t>(d.scale) + 1 - s.size(), '0');
        s.insert(s.size() - static_cast<size_t>(d.scale), 1, '.');
    }
    return neg ? "-" + s : s;
}

int compare(Dec& a, Dec& b) {
    int s = a.scale > b.scale ? a.scale : b.scale;
    rescale(a, s);
    rescale(b, s);
    return mpz_cmp(a.v, b.v);
}

// Compares the parts of two number texts without an exponent.
int compareParts(const Parts& a, const Parts& b) {
    auto fracZero = [](std::string_view f) { return f.find_first_not_of('0') == std::string_view::npos; };
    bool za = a.ip.empty() && fracZero(a.fp), zb = b.ip.empty() && fracZero(b.fp);
    int sa = za ? 0 : (a.negative ? -1 : 1), sb = zb ? 0 : (b.negative ? -1 : 1);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int mag = 0;
    if (a.ip.size() != b.ip.size()) mag = a.ip.size() < b.ip.size() ? -1 : 1;
    else if (int c = a.ip.compare(b.ip)) mag = c < 0 ? -1 : 1;
    else {
        size_t n = a.fp.size() > b.fp.size() ? a.fp.size() : b.fp.size();
        for (size_t k = 0; k < n && !mag; ++k) {
            char x = k < a.fp.size() ? a.fp[k] : '0', y = k < b.fp.size() ? b.fp[k] : '0';
            if (x != y) mag = x < y ? -1 : 1;
        }
    }
    return sa < 0 ? -mag : mag;
}

// A number text as its sign, its significant digits (no leading or
// trailing zeros; empty for zero) and the exponent of its first one, which
// orders and places numbers of any exponent without building them.
struct Normal {
    bool negative = false;
    std::string sig;
    long adjusted = 0;
};

bool normalize(std::string_view s, Normal& n) {
    Parts p;
    if (!split(s, p)) return false;
    n.negative = p.negative;
    std::string digits;
    digits.append(p.ip).append(p.fp);
    const size_t first = digits.find_first_not_of('0');
    n.sig.clear();
    if (first == std::string::npos) return true;
    const size_t last = digits.find_last_not_of('0');
    n.sig = digits.substr(first, last - first + 1);
    n.adjusted = p.exponent - static_cast<long>(p.fp.size()) + static_cast<long>(digits.size() - first) - 1;
    return true;
}

int compareNormal(const Normal& a, const Normal& b) {
    const int sa = a.sig.empty() ? 0 : a.negative ? -1 : 1, sb = b.sig.empty() ? 0 : b.negative ? -1 : 1;
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int mag = 0;
    if (a.adjusted != b.adjusted) mag = a.adjusted < b.adjusted ? -1 : 1;
    else if (int c = a.sig.compare(b.sig)) mag = c < 0 ? -1 : 1;  // no trailing zeros: the longer is larger
    return sa < 0 ? -mag : mag;
}

// The range of a DECFLOAT's exponent (of its coefficient's last digit):
// 16 digits -398 to 369, 34 digits -6176 to 6111.
struct DecfloatRange {
    long qmin, qmax;
};
DecfloatRange decfloatRange(int digits) {
    return digits == kDecfloatShortDigits ? DecfloatRange{-398, 369} : DecfloatRange{-6176, 6111};
}

}  // namespace

int decfloatText(std::string_view text, int digits, std::string& out) {
    Parts p;
    if (!split(text, p)) return -1;
    // coefficient * 10^q
    std::string c;
    c.append(p.ip).append(p.fp);
    const size_t first = c.find_first_not_of('0');
    c.erase(0, first == std::string::npos ? c.size() : first);
    long q = p.exponent - static_cast<long>(p.fp.size());
    const DecfloatRange range = decfloatRange(digits);
    if (c.empty()) {
        // Zero keeps its sign and exponent, within the range.
        c = "0";
        q = q < range.qmin ? range.qmin : q > range.qmax ? range.qmax : q;
    } else {
        if (c.size() > static_cast<size_t>(digits)) {
            // Rounded half-even to `digits` digits.
            const size_t keep = static_cast<size_t>(digits);
            const char next = c[keep];
            const bool rest = c.find_first_not_of('0', keep + 1) != std::string::npos;
            const bool up = next > '5' || (next == '5' && (rest || (c[keep - 1] - '0') % 2 == 1));
            q += static_cast<long>(c.size() - keep);
            c.resize(keep);
            if (up) {
                size_t k = keep;
                while (k > 0 && c[k - 1] == '9') c[--k] = '0';
                if (k == 0) {
                    c.insert(0, 1, '1');  // 99..9 became 100..0: one digit more
                    c.pop_back();
                    ++q;
                } else {
                    ++c[k - 1];
                }
            }
        }
        const long adjusted = q + static_cast<long>(c.size()) - 1;
        if (adjusted > range.qmax + digits - 1) return 1;
        if (q > range.qmax) {
            c.append(static_cast<size_t>(q - range.qmax), '0');  // within the digits: adjusted fits
            q = range.qmax;
        }
        while (q < range.qmin && c.size() > 1 && c.back() == '0') {
            c.pop_back();
            ++q;
        }
        if (q < range.qmin) return 1;
    }
    // The type's writing: plain digits for an exponent of at most 0 whose
    // first digit is no further than 10^-6 (adjusted >= -6), else one digit
    // before the point and the adjusted exponent.
    const long adjusted = q + static_cast<long>(c.size()) - 1;
    out.clear();
    if (p.negative) out += '-';
    if (q <= 0 && adjusted >= -6) {
        const size_t fraction = static_cast<size_t>(-q);
        if (fraction == 0) out += c;
        else if (c.size() > fraction) out.append(c, 0, c.size() - fraction).append(1, '.').append(c, c.size() - fraction);
        else out.append("0.").append(fraction - c.size(), '0').append(c);
    } else {
        out += c[0];
        if (c.size() > 1) out.append(1, '.').append(c, 1);
        out += adjusted < 0 ? "E-" : "E+";
        out += std::to_string(adjusted < 0 ? -adjusted : adjusted);
    }
    return 0;
}

int scaledText(std::string_view text, int scale, int maxIntegerDigits, std::string& out) {
    Normal n;
    if (!normalize(text, n)) return -1;
    std::string ip, fp;
    if (!n.sig.empty()) {
        if (n.adjusted >= maxIntegerDigits) return 1;
        if (n.adjusted >= 0) {
            const size_t intDigits = static_cast<size_t>(n.adjusted) + 1;
            ip = n.sig.substr(0, intDigits);
            ip.append(intDigits - ip.size(), '0');
            if (n.sig.size() > intDigits) fp = n.sig.substr(intDigits, static_cast<size_t>(scale));
        } else if (-n.adjusted - 1 < scale) {
            fp.assign(static_cast<size_t>(-n.adjusted - 1), '0');
            fp.append(n.sig, 0, static_cast<size_t>(scale) - fp.size());
        }
    }
    fp.append(static_cast<size_t>(scale) - fp.size(), '0');
    const bool zero = ip.empty() && fp.find_first_not_of('0') == std::string::npos;
    out = zero || !n.negative ? "" : "-";
    out += ip.empty() ? "0" : ip;
    if (scale > 0) out.append(1, '.').append(fp);
    return 0;
}

std::string doubleText(double d) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, d);
    return std::string(b, r.ptr);
}

double realValue(double d) {
    if (!(std::fabs(d) <= FLT_MAX)) return d;
    const float f = static_cast<float>(d);
    return f == 0 && d != 0 ? d : f;
}

std::string floatText(double d, bool single) {
    if (d == 0) return "0.0E0";  // -0.0 too: one zero
    char b[64];
    auto r = single ? std::to_chars(b, b + sizeof b, static_cast<float>(d), std::chars_format::scientific)
                    : std::to_chars(b, b + sizeof b, d, std::chars_format::scientific);
    std::string s(b, r.ptr);  // "-2.5e+00", "1e-05", "inf"
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += ".0";
    const int exponent = std::atoi(s.c_str() + e + 1);
    return mantissa + "E" + std::to_string(exponent);
}

bool decimalText(std::string_view text, int scale, std::string& out) {
    Dec d;
    if (!parse(text, d)) return false;
    rescale(d, scale);
    out = format(d);
    return true;
}

int integerPart(std::string_view text, int64_t lo, int64_t hi, int64_t& out) {
    Dec d;
    if (!parse(text, d)) {
        // A number whose exponent lies beyond any DECIMAL: zero when its
        // digits are zeros or the exponent is negative, else beyond.
        Parts p;
        if (!split(text, p)) return -1;
        bool zero = p.ip.empty() && p.fp.find_first_not_of('0') == std::string_view::npos;
        if (zero || p.exponent < 0) {
            out = 0;
            return lo <= 0 && 0 <= hi ? 0 : 1;
        }
        return 1;
    }
    rescale(d, 0);
    static_assert(sizeof(long) == 8, "64-bit long expected");
    if (!mpz_fits_slong_p(d.v)) return 1;
    const long v = mpz_get_si(d.v);
    if (v < lo || v > hi) return 1;
    out = v;
    return 0;
}

int doubleIntegerPart(double d, int64_t lo, int64_t hi, int64_t& out) {
    // -2^63 and 2^63 are exact doubles; a NaN fails both comparisons.
    constexpr double kLow = -9223372036854775808.0, kHigh = 9223372036854775808.0;
    if (!(d >= kLow && d < kHigh)) return 1;
    const int64_t v = static_cast<int64_t>(d);  // defined: the truncated value fits
    if (v < lo || v > hi) return 1;
    out = v;
    return 0;
}

int decimalCompareText(std::string_view a, std::string_view b) {
    Parts pa, pb;
    bool na = split(a, pa), nb = split(b, pb);
    if (na && nb) {
        if (!pa.hasExponent && !pb.hasExponent) return compareParts(pa, pb);
        // With an exponent (a DECFLOAT's, of any size): by the first
        // significant digit's place, then the digits.
        Normal x, y;
        normalize(a, x);
        normalize(b, y);
        return compareNormal(x, y);
    }
    if (na != nb) return na ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// ---- SQL functions ----------------------------------------------------------

namespace {

enum class Kind { null, integer, real, decimal };

struct Operand {
    Kind kind = Kind::null;
    int64_t i = 0;
    double r = 0;
    Dec d;
};

// The bytes of a value as text.  A blob is read in place: SQLite's text
// of it would make the value itself a text, so that a function that hands
// on one of its arguments (zur_max, zur_nullif) would give binary data as
// a text, which SQLite then compares with no blob as equal.
std::string_view valueText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_BLOB) {
        const void* b = sqlite3_value_blob(v);
        // (A blob of no bytes has no pointer: it is the empty string, whose
        // data is never null, since SQLite makes a text of a null pointer
        // SQL NULL.)
        return b ? std::string_view(static_cast<const char*>(b), static_cast<size_t>(sqlite3_value_bytes(v)))
                 : std::string_view("", 0);
    }
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// The operand's kind: integers and doubles as SQLite holds them, a text that
// is a number as a decimal, any other text or blob as SQLite's own
// arithmetic takes it.
void classify(sqlite3_value* v, Operand& o) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: o.kind = Kind::null; return;
        case SQLITE_INTEGER: o.kind = Kind::integer; o.i = sqlite3_value_int64(v); return;
        case SQLITE_FLOAT: o.kind = Kind::real; o.r = sqlite3_value_double(v); return;
        default: break;
    }
    if (parse(valueText(v), o.d)) {
        o.kind = Kind::decimal;
        return;
    }
    o.r = sqlite3_value_double(v);
    o.i = sqlite3_value_int64(v);
    o.kind = static_cast<double>(o.i) == o.r ? Kind::integer : Kind::real;
}

double asDouble(const Operand& o) {
    if (o.kind == Kind::integer) return static_cast<double>(o.i);
    if (o.kind == Kind::real) return o.r;
    return std::strtod(format(o.d).c_str(), nullptr);
}

// Makes an integer operand a decimal of scale 0.
void toDecimal(Operand& o) {
    if (o.kind != Kind::integer) return;
    // mpz_set_si takes a long, which holds 64 bits on the platforms built.
    static_assert(sizeof(long) == 8, "64-bit long expected");
    mpz_set_si(o.d.v, static_cast<long>(o.i));
    o.d.scale = 0;
    o.kind = Kind::decimal;
}

void fail(sqlite3_context* ctx, int sqlcode, const std::string& tokens = std::string()) {
    std::string m = std::string(kArithmeticPrefix) + std::to_string(sqlcode);
    if (!tokens.empty()) m += " " + tokens;
    sqlite3_result_error(ctx, m.c_str(), static_cast<int>(m.size()));
}

// A text of no number where a number is wanted: -420 (22018) naming it.
void failNotNumber(sqlite3_context* ctx, sqlite3_value* v) {
    std::string t(valueText(v).substr(0, 60));
    fail(ctx, -420, t);
}

// A text or blob that classify did not read as a decimal: no number, which
// arithmetic refuses rather than take as SQLite's double of its text.
bool notNumber(sqlite3_value* v, const Operand& o) {
    const int type = sqlite3_value_type(v);
    return (type == SQLITE_TEXT || type == SQLITE_BLOB) && o.kind != Kind::decimal;
}

// Results of more than 31 digits overflow; scales beyond 31 are truncated.
void resultDecimal(sqlite3_context* ctx, Dec& d) {
    if (d.scale > kMaxDecimalPrecision) rescale(d, kMaxDecimalPrecision);
    if (digitCount(d.v) > kMaxDecimalPrecision) { fail(ctx, -802); return; }
    std::string s = format(d);
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

enum Op { kAdd, kSub, kMul, kDiv };

// zur_add, zur_sub, zur_mul, zur_div (a, b): exact arithmetic; zur_div(a, b,
// s) divides at the scale s that the operands' declared types give.
void arithmetic(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const Op op = static_cast<Op>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
    Operand a, b;
    classify(argv[0], a);
    classify(argv[1], b);
    if (a.kind == Kind::null || b.kind == Kind::null) { sqlite3_result_null(ctx); return; }
    for (int k = 0; k < 2; ++k)
        if (notNumber(argv[k], k ? b : a)) { failNotNumber(ctx, argv[k]); return; }
    if (a.kind == Kind::real || b.kind == Kind::real) {
        double x = asDouble(a), y = asDouble(b);
        if (op == kDiv && y == 0) { fail(ctx, -801); return; }
        double r = op == kAdd ? x + y : op == kSub ? x - y : op == kMul ? x * y : x / y;
        if (std::isinf(r) && !std::isinf(x) && !std::isinf(y)) { fail(ctx, -802); return; }
        sqlite3_result_double(ctx, r);
        return;
    }
    if (a.kind == Kind::integer && b.kind == Kind::integer) {
        int64_t r = 0;
        bool over = false;
        switch (op) {
            case kAdd: over = __builtin_add_overflow(a.i, b.i, &r); break;
            case kSub: over = __builtin_sub_overflow(a.i, b.i, &r); break;
            case kMul: over = __builtin_mul_overflow(a.i, b.i, &r); break;
            case kDiv:
                if (b.i == 0) { fail(ctx, -801); return; }
                if (a.i == INT64_MIN && b.i == -1) over = true;
                else r = a.i / b.i;
                break;
        }
        if (over) { fail(ctx, -802); return; }
        sqlite3_result_int64(ctx, r);
        return;
    }
    toDecimal(a);
    toDecimal(b);
    Dec r;
    switch (op) {
        case kAdd: case kSub: {
            int s = a.d.scale > b.d.scale ? a.d.scale : b.d.scale;
            rescale(a.d, s);
            rescale(b.d, s);
            if (op == kAdd) mpz_add(r.v, a.d.v, b.d.v);
            else mpz_sub(r.v, a.d.v, b.d.v);
            r.scale = s;
            break;
        }
        case kMul:
            mpz_mul(r.v, a.d.v, b.d.v);
            r.scale = a.d.scale + b.d.scale;
            break;
        case kDiv: {
            if (mpz_sgn(b.d.v) == 0) { fail(ctx, -801); return; }
            int s;
            if (argc == 3) {
                s = sqlite3_value_int(argv[2]);
            } else {
                int p1 = digitCount(a.d.v);
                if (p1 < a.d.scale + 1) p1 = a.d.scale + 1;
                s = kMaxDecimalPrecision - p1 + a.d.scale - b.d.scale;
            }
            if (s < 0) s = 0;
            if (s > kMaxDecimalPrecision) s = kMaxDecimalPrecision;
            // a / b at scale s: a.v * 10^(s - sa + sb) / b.v
            long shift = static_cast<long>(s) - a.d.scale + b.d.scale;
            mpz_t f, num, den;
            mpz_inits(f, num, den, nullptr);
            mpz_set(num, a.d.v);
            mpz_set(den, b.d.v);
            pow10(f, static_cast<unsigned long>(shift < 0 ? -shift : shift));
            if (shift >= 0) mpz_mul(num, num, f);
            else mpz_mul(den, den, f);
            mpz_tdiv_q(r.v, num, den);
            mpz_clears(f, num, den, nullptr);
            r.scale = s;
            break;
        }
    }
    resultDecimal(ctx, r);
}

// zur_neg(x [, 'S']): -x, of the operand's type.  With the kind 'S' the
// operand is a SMALLINT and so is the result: -(-32768) is -802 (22003), as
// -(-2147483648) of an INTEGER is (zur_i32) and -(-2^63) of a BIGINT.
void negate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Operand a;
    classify(argv[0], a);
    if (a.kind != Kind::null && notNumber(argv[0], a)) { failNotNumber(ctx, argv[0]); return; }
    const unsigned char* kind = argc > 1 ? sqlite3_value_text(argv[1]) : nullptr;
    const bool small = kind && kind[0] == 'S';
    switch (a.kind) {
        case Kind::null: sqlite3_result_null(ctx); return;
        case Kind::real: sqlite3_result_double(ctx, -a.r); return;
        case Kind::integer:
            if (a.i == INT64_MIN || (small && -a.i > INT16_MAX)) { fail(ctx, -802); return; }
            sqlite3_result_int64(ctx, -a.i);
            return;
        case Kind::decimal:
            mpz_neg(a.d.v, a.d.v);
            resultDecimal(ctx, a.d);
            return;
    }
}

// A text that is a number whose exponent lies beyond any DECIMAL's (a
// DECFLOAT(34) value such as 1E+5000), which classify did not read.
bool beyondDecimal(sqlite3_value* v, const Operand& o) {
    Parts p;
    return sqlite3_value_type(v) == SQLITE_TEXT && o.kind != Kind::decimal && split(valueText(v), p);
}

// The number text of an operand: an integer's digits, a double's shortest
// digits, a text as it is.
std::string numberTextOf(sqlite3_value* v, const Operand& o) {
    if (o.kind == Kind::integer && sqlite3_value_type(v) == SQLITE_INTEGER) return std::to_string(o.i);
    if (o.kind == Kind::real && sqlite3_value_type(v) == SQLITE_FLOAT) return doubleText(o.r);
    return std::string(valueText(v));
}

// The numeric comparison of x and y: c -1, 0 or 1, kNullComparison when
// either is null; false (after failing ctx: -420 for a text of no number)
// when it cannot be made.
constexpr int kNullComparison = 2;

bool compareValues(sqlite3_context* ctx, sqlite3_value* x, sqlite3_value* y, int& c) {
    sqlite3_value* argv[2] = {x, y};
    Operand a, b;
    classify(argv[0], a);
    classify(argv[1], b);
    if (a.kind == Kind::null || b.kind == Kind::null) { c = kNullComparison; return true; }
    if (beyondDecimal(argv[0], a) || beyondDecimal(argv[1], b)) {
        // A DECFLOAT beyond the exponents of any DECIMAL: compared by the
        // digits' places, a double by its shortest digits.
        std::string tx = numberTextOf(argv[0], a), ty = numberTextOf(argv[1], b);
        for (int k = 0; k < 2; ++k) {
            Parts p;
            if (!split(k ? ty : tx, p)) { failNotNumber(ctx, argv[k]); return false; }
        }
        c = decimalCompareText(tx, ty);
        return true;
    }
    for (int k = 0; k < 2; ++k)
        if (notNumber(argv[k], k ? b : a)) { failNotNumber(ctx, argv[k]); return false; }
    if (a.kind == Kind::real || b.kind == Kind::real) {
        double dx = asDouble(a), dy = asDouble(b);
        c = dx < dy ? -1 : dx > dy ? 1 : 0;
    } else if (a.kind == Kind::integer && b.kind == Kind::integer) {
        c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    } else {
        toDecimal(a);
        toDecimal(b);
        c = compare(a.d, b.d);
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return true;
}

// The result of a comparison that was made: -1, 0 or 1, null when either
// operand is null.
void resultComparison(sqlite3_context* ctx, int c) {
    if (c == kNullComparison) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, c);
}

// zur_cmp(a, b): -1, 0 or 1 numerically; null when either is null.
void compareFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int c;
    if (compareValues(ctx, argv[0], argv[1], c)) resultComparison(ctx, c);
}

// zur_i32(x): an INTEGER result (of SMALLINT and INTEGER operands) as it
// is, -802 when it leaves 32 bits.
void int32Fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        int64_t v = sqlite3_value_int64(argv[0]);
        if (v < INT32_MIN || v > INT32_MAX) { fail(ctx, -802); return; }
    }
    sqlite3_result_value(ctx, argv[0]);
}

// zur_onerow(n): the guard of a scalar subquery, which the translator
// writes as (SELECT * FROM (subquery) GROUP BY NULL HAVING
// zur_onerow(COUNT(*))): true of its one row, -811 (21000) when the
// subquery gave more than one (no row gives no group, the NULL).  The
// value is the subquery's own column, its type and collation unchanged.
void oneRowFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_int64(argv[0]) > 1) { fail(ctx, -811); return; }
    sqlite3_result_int(ctx, 1);
}

// zur_charpad(x, n [, pad]): CAST(x AS CHAR(n)), the text cut to at most n
// bytes where a character ends (characterCut) and padded with blanks to n
// bytes; with pad 0 CAST(x AS VARCHAR(n)), cut alone.
void charPadFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int n = sqlite3_value_int(argv[1]);
    const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    std::string t(valueText(argv[0]));
    t.resize(characterCut(t, length));
    if (argc < 3 || sqlite3_value_int(argv[2]) != 0) t.resize(length, ' ');
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// zur_bytepad(x, n, pad): CAST(x AS CHAR(n) FOR BIT DATA) with pad 1, the
// bytes of x cut to n and padded with blanks (X'20') to n, as a CHAR(n) FOR
// BIT DATA column holds them; with pad 0 CAST(x AS VARCHAR(n) FOR BIT
// DATA), cut alone.  The result is the bytes (a blob).
void bytePadFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int n = sqlite3_value_int(argv[1]);
    const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[0]));
    std::string b(bytes ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    if (b.size() > length || sqlite3_value_int(argv[2]) != 0) b.resize(length, ' ');
    sqlite3_result_blob(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

// An operand as a decimal: a double by the shortest digits that read back
// as the same double (doubleText), as every road takes a double.
bool operandDecimal(sqlite3_value* v, Operand& o) {
    classify(v, o);
    if (o.kind == Kind::null) return false;
    // A text (or blob) is a number only when it reads as one as a whole.
    const int type = sqlite3_value_type(v);
    if ((type == SQLITE_TEXT || type == SQLITE_BLOB) && o.kind != Kind::decimal) return false;
    if (o.kind == Kind::real) {
        if (!std::isfinite(o.r) || !parse(doubleText(o.r), o.d)) return false;
        o.kind = Kind::decimal;
    }
    toDecimal(o);
    return true;
}

// zur_dec(x [, p [, s]]): DECIMAL(x, p, s), the fraction truncated; -413
// when the integer part does not fit.  The precision left out is 31 for a
// decimal, 19 for an integer and 15 for other values.
void decFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    Operand o;
    int original = sqlite3_value_type(argv[0]);
    classify(argv[0], o);
    int p = o.kind == Kind::decimal ? kMaxDecimalPrecision : original == SQLITE_INTEGER ? 19 : 15;
    // (Read whole: a precision or scale beyond 32 bits is no smaller one.)
    const int64_t wantP = argc >= 2 ? sqlite3_value_int64(argv[1]) : p, wantS = argc >= 3 ? sqlite3_value_int64(argv[2]) : 0;
    // A precision or scale out of range is -171 naming it, as an argument
    // of a function that is not valid.
    if (wantP < 1 || wantP > kMaxDecimalPrecision) { fail(ctx, -171, std::string("2") + '\xFF' + "DECIMAL"); return; }
    if (wantS < 0 || wantS > wantP) { fail(ctx, -171, std::string("3") + '\xFF' + "DECIMAL"); return; }
    p = static_cast<int>(wantP);
    const int s = static_cast<int>(wantS);
    if (!operandDecimal(argv[0], o)) {
        // A text of no number is -420; an infinite double fits no DECIMAL.
        if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) fail(ctx, -413);
        else failNotNumber(ctx, argv[0]);
        return;
    }
    rescale(o.d, s);
    if (digitCount(o.d.v) > p) { fail(ctx, -413); return; }
    std::string t = format(o.d);
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// zur_deckey(x): the one text of x's numeric value (its decimal digits
// without trailing zeros after the point), so that SQLite's equality of
// two keys is the exact numeric equality of zur_cmp: a simple CASE on a
// decimal compares its operand with each WHEN value by their keys, the
// operand evaluated once.  A double is read by its shortest digits (as
// every road takes one; an infinite one stays a double, equal to no
// decimal); a text of no number is -420.
void decKeyFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Operand o;
    if (!operandDecimal(argv[0], o)) {
        if (o.kind == Kind::null) sqlite3_result_null(ctx);
        else if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) sqlite3_result_value(ctx, argv[0]);
        else failNotNumber(ctx, argv[0]);
        return;
    }
    mpz_t q;
    mpz_init(q);
    while (o.d.scale > 0 && mpz_divisible_ui_p(o.d.v, 10)) {
        mpz_divexact_ui(q, o.d.v, 10);
        mpz_swap(q, o.d.v);
        --o.d.scale;
    }
    mpz_clear(q);
    const std::string t = format(o.d);
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// ---- numeric scalar functions ------------------------------------------------
//
// The dialect's numeric functions computed as the engine types them, never
// through SQLite's own functions (which make a double of a decimal text):
// an integer argument gives an integer result checked against its type
// (the kind 'S', 'I', 'B' the translator passes: -802 beyond it), a decimal
// an exact decimal, a double a double.  A text of no number is -420
// (22018), a value that the function does not take -171 (42815).

// A numeric argument: false (after failing ctx) for a text of no number or
// a blob; null leaves kind null.
bool numericArgument(sqlite3_context* ctx, sqlite3_value* v, Operand& o) {
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) { o.kind = Kind::null; return true; }
    if (type == SQLITE_INTEGER) { o.kind = Kind::integer; o.i = sqlite3_value_int64(v); return true; }
    if (type == SQLITE_FLOAT) { o.kind = Kind::real; o.r = sqlite3_value_double(v); return true; }
    if (type == SQLITE_TEXT && parse(valueText(v), o.d)) { o.kind = Kind::decimal; return true; }
    failNotNumber(ctx, v);
    return false;
}

// The kind letter of argument k ('S', 'I', 'B', or 0 when not given).
char kindArgument(int argc, sqlite3_value** argv, int k) {
    if (argc <= k) return 0;
    const unsigned char* t = sqlite3_value_text(argv[k]);
    return t && *t ? static_cast<char>(*t) : 0;
}

// An integer result of the kind: -802 beyond its range.
void resultIntegerOfKind(sqlite3_context* ctx, __int128 v, char kind) {
    const int64_t lo = kind == 'S' ? INT16_MIN : kind == 'I' ? INT32_MIN : INT64_MIN;
    const int64_t hi = kind == 'S' ? INT16_MAX : kind == 'I' ? INT32_MAX : INT64_MAX;
    if (v < lo || v > hi) { fail(ctx, -802); return; }
    sqlite3_result_int64(ctx, static_cast<int64_t>(v));
}

// A double result: -802 for an infinite result of finite arguments, -171
// for one that is not a number (an argument outside the function's domain).
void resultReal(sqlite3_context* ctx, double r, const char* name) {
    if (std::isnan(r)) { fail(ctx, -171, std::string("1") + '\xFF' + name); return; }
    if (std::isinf(r)) { fail(ctx, -802); return; }
    sqlite3_result_double(ctx, r);
}

double realOf(const Operand& o) { return asDouble(o); }

// zur_abs(x [, kind]): ABS, of the argument's type.
void absFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Operand a;
    if (!numericArgument(ctx, argv[0], a)) return;
    switch (a.kind) {
        case Kind::null: sqlite3_result_null(ctx); return;
        case Kind::integer: {
            __int128 v = a.i;
            resultIntegerOfKind(ctx, v < 0 ? -v : v, kindArgument(argc, argv, 1));
            return;
        }
        case Kind::real: sqlite3_result_double(ctx, std::fabs(a.r)); return;
        case Kind::decimal: mpz_abs(a.d.v, a.d.v); resultDecimal(ctx, a.d); return;
    }
}

// zur_sign(x): -1, 0 or 1 of the argument's type (a decimal at its scale).
void signFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Operand a;
    if (!numericArgument(ctx, argv[0], a)) return;
    switch (a.kind) {
        case Kind::null: sqlite3_result_null(ctx); return;
        case Kind::integer: sqlite3_result_int64(ctx, a.i < 0 ? -1 : a.i > 0 ? 1 : 0); return;
        case Kind::real: sqlite3_result_double(ctx, a.r < 0 ? -1.0 : a.r > 0 ? 1.0 : 0.0); return;
        case Kind::decimal: {
            const int sg = mpz_sgn(a.d.v);
            const int scale = a.d.scale;
            mpz_set_si(a.d.v, sg);
            a.d.scale = 0;
            rescale(a.d, scale);
            resultDecimal(ctx, a.d);
            return;
        }
    }
}

// Rounds (half away from zero) or truncates the unscaled v at 10^k (k > 0).
void roundAt(mpz_t v, unsigned long k, bool round) {
    mpz_t f, q, r;
    mpz_inits(f, q, r, nullptr);
    pow10(f, k);
    mpz_tdiv_qr(q, r, v, f);
    if (round) {
        mpz_mul_2exp(r, r, 1);
        if (mpz_cmpabs(r, f) >= 0) {
            if (mpz_sgn(v) < 0) mpz_sub_ui(q, q, 1);
            else mpz_add_ui(q, q, 1);
        }
    }
    mpz_mul(v, q, f);
    mpz_clears(f, q, r, nullptr);
}

// zur_round(x, n [, kind]) and zur_trunc(x, n [, kind]) (user data 1 and
// 0): x rounded half away from zero, or truncated, to n places right of
// the point (left of it for n < 0), of the argument's type: a decimal keeps
// its scale, an integer is checked against its kind, a double is rounded
// by its decimal digits.
void roundFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const bool round = sqlite3_user_data(ctx) != nullptr;
    Operand a;
    if (!numericArgument(ctx, argv[0], a)) return;
    Operand places;
    if (!numericArgument(ctx, argv[1], places)) return;
    if (a.kind == Kind::null || places.kind == Kind::null) { sqlite3_result_null(ctx); return; }
    if (places.kind != Kind::integer) { fail(ctx, -171, std::string("2") + '\xFF' + (round ? "ROUND" : "TRUNCATE")); return; }
    const int64_t n = places.i < -64 ? -64 : places.i > 64 ? 64 : places.i;
    if (a.kind == Kind::integer) {
        if (n >= 0) { resultIntegerOfKind(ctx, a.i, kindArgument(argc, argv, 2)); return; }
        toDecimal(a);
        roundAt(a.d.v, static_cast<unsigned long>(-n), round);
        if (!mpz_fits_slong_p(a.d.v)) { fail(ctx, -802); return; }
        resultIntegerOfKind(ctx, mpz_get_si(a.d.v), kindArgument(argc, argv, 2));
        return;
    }
    const bool real = a.kind == Kind::real;
    if (real) {
        if (!std::isfinite(a.r)) { sqlite3_result_double(ctx, a.r); return; }
        parse(doubleText(a.r), a.d);
    }
    const int64_t drop = a.d.scale - n;
    if (drop > 0) roundAt(a.d.v, static_cast<unsigned long>(drop), round);
    if (!real) { resultDecimal(ctx, a.d); return; }
    resultReal(ctx, std::strtod(format(a.d).c_str(), nullptr), round ? "ROUND" : "TRUNCATE");
}

// zur_floor(x), zur_ceil(x) (user data 0 and 1): a decimal's result has
// scale 0, an integer is itself, a double a double.
void floorCeilFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const bool ceil = sqlite3_user_data(ctx) != nullptr;
    Operand a;
    if (!numericArgument(ctx, argv[0], a)) return;
    switch (a.kind) {
        case Kind::null: sqlite3_result_null(ctx); return;
        case Kind::integer: sqlite3_result_int64(ctx, a.i); return;
        case Kind::real: sqlite3_result_double(ctx, ceil ? std::ceil(a.r) : std::floor(a.r)); return;
        case Kind::decimal: {
            mpz_t f;
            mpz_init(f);
            pow10(f, static_cast<unsigned long>(a.d.scale));
            if (ceil) mpz_cdiv_q(a.d.v, a.d.v, f);
            else mpz_fdiv_q(a.d.v, a.d.v, f);
            mpz_clear(f);
            a.d.scale = 0;
            resultDecimal(ctx, a.d);
            return;
        }
    }
}

// zur_mod(x, y): the remainder of x / y with the sign of x: of integers an
// integer (MOD(-2^63, -1) is 0), of decimals an exact decimal of the larger
// scale, of a double a double; a zero divisor is -801 (22012) as x / 0 is.
void modFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Operand a, b;
    if (!numericArgument(ctx, argv[0], a) || !numericArgument(ctx, argv[1], b)) return;
    if (a.kind == Kind::null || b.kind == Kind::null) { sqlite3_result_null(ctx); return; }
    if (a.kind == Kind::real || b.kind == Kind::real) {
        const double x = realOf(a), y = realOf(b);
        if (y == 0) { fail(ctx, -801); return; }
        resultReal(ctx, std::fmod(x, y), "MOD");
        return;
    }
    if (a.kind == Kind::integer && b.kind == Kind::integer) {
        if (b.i == 0) { fail(ctx, -801); return; }
        sqlite3_result_int64(ctx, b.i == -1 ? 0 : a.i % b.i);  // -2^63 % -1 traps
        return;
    }
    toDecimal(a);
    toDecimal(b);
    if (mpz_sgn(b.d.v) == 0) { fail(ctx, -801); return; }
    const int s = a.d.scale > b.d.scale ? a.d.scale : b.d.scale;
    rescale(a.d, s);
    rescale(b.d, s);
    Dec r;
    mpz_tdiv_r(r.v, a.d.v, b.d.v);
    r.scale = s;
    resultDecimal(ctx, r);
}

// zur_digits(x [, p, s]): DIGITS, the absolute value's digits without sign
// or point, p of them (the precision of x's type: 5, 10, 19 for the integer
// types, p for DECIMAL(p,s)); where the type is not known, 10 or 19 for an
// integer by its value and a decimal's own digits.  A double is -171.
void digitsFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Operand a;
    if (!numericArgument(ctx, argv[0], a)) return;
    int p = argc >= 2 ? sqlite3_value_int(argv[1]) : 0;
    const int s = argc >= 3 ? sqlite3_value_int(argv[2]) : -1;
    std::string digits;
    switch (a.kind) {
        case Kind::null: sqlite3_result_null(ctx); return;
        case Kind::real: fail(ctx, -171, std::string("1") + '\xFF' + "DIGITS"); return;
        case Kind::integer: {
            const uint64_t u = a.i < 0 ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
            digits = std::to_string(u);
            if (p <= 0) p = a.i >= INT32_MIN && a.i <= INT32_MAX ? 10 : 19;
            break;
        }
        case Kind::decimal: {
            if (s >= 0) rescale(a.d, s);
            mpz_abs(a.d.v, a.d.v);
            char* raw = mpz_get_str(nullptr, 10, a.d.v);
            digits = raw;
            void (*freeFn)(void*, size_t);
            mp_get_memory_functions(nullptr, nullptr, &freeFn);
            freeFn(raw, std::strlen(raw) + 1);
            if (p <= 0) {
                p = digitCount(a.d.v);
                if (p < a.d.scale + 1) p = a.d.scale + 1;
            }
            break;
        }
    }
    if (a.kind == Kind::integer && s > 0) digits.append(static_cast<size_t>(s), '0');
    if (digits.size() < static_cast<size_t>(p)) digits.insert(0, static_cast<size_t>(p) - digits.size(), '0');
    sqlite3_result_text(ctx, digits.data(), static_cast<int>(digits.size()), SQLITE_TRANSIENT);
}

// Orders two non-null values: numbers (integers, doubles, decimal texts)
// numerically, before anything else; two blobs by their bytes; other
// values by their bytes, trailing blanks ignored.  numeric is set when
// both were numbers.
int orderValues(sqlite3_value* x, sqlite3_value* y, bool& numeric) {
    Operand a, b;
    auto number = [](sqlite3_value* v, Operand& o) {
        const int t = sqlite3_value_type(v);
        if (t == SQLITE_INTEGER) { o.kind = Kind::integer; o.i = sqlite3_value_int64(v); return true; }
        if (t == SQLITE_FLOAT) { o.kind = Kind::real; o.r = sqlite3_value_double(v); return true; }
        if (t == SQLITE_TEXT && parse(valueText(v), o.d)) { o.kind = Kind::decimal; return true; }
        return false;
    };
    const bool na = number(x, a), nb = number(y, b);
    numeric = na && nb;
    if (numeric) {
        if (a.kind == Kind::real || b.kind == Kind::real) {
            const double p = asDouble(a), q = asDouble(b);
            return p < q ? -1 : p > q ? 1 : 0;
        }
        if (a.kind == Kind::integer && b.kind == Kind::integer) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        toDecimal(a);
        toDecimal(b);
        const int c = compare(a.d, b.d);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (na != nb) return na ? -1 : 1;
    std::string_view p = valueText(x), q = valueText(y);
    // Binary data by its bytes, nothing padded: a value that is the start
    // of a longer one is the lesser (X'31' below X'3120').
    if (sqlite3_value_type(x) == SQLITE_BLOB && sqlite3_value_type(y) == SQLITE_BLOB) {
        const int c = p.compare(q);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    while (!q.empty() && q.back() == ' ') q.remove_suffix(1);
    const int c = p.compare(q);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Two texts in the order of character strings: the shorter compares as if
// padded with blanks (the collation ZURPAD).
int paddedOrder(std::string_view p, std::string_view q) {
    const size_t n = std::min(p.size(), q.size());
    const int c = std::memcmp(p.data(), q.data(), n);
    if (c) return c < 0 ? -1 : 1;
    for (size_t k = n; k < p.size(); ++k)
        if (p[k] != ' ') return static_cast<unsigned char>(p[k]) < ' ' ? -1 : 1;
    for (size_t k = n; k < q.size(); ++k)
        if (q[k] != ' ') return static_cast<unsigned char>(q[k]) < ' ' ? 1 : -1;
    return 0;
}

// zur_max(x, ...), zur_min(x, ...) (user data 1 and 0): the scalar MAX and
// MIN, null when an argument is null; numbers compare numerically, the
// translator gives the result its type.  zur_strmax and zur_strmin (user
// data 3 and 2): of character strings, which compare as strings (blank-
// padded) even where a text reads as a number ('5' is above '12').  Of equal
// values the first is the result.
void maxMinFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const intptr_t mode = reinterpret_cast<intptr_t>(sqlite3_user_data(ctx));
    const bool max = (mode & 1) != 0, strings = (mode & 2) != 0;
    int best = 0;
    for (int k = 0; k < argc; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    for (int k = 1; k < argc; ++k) {
        bool numeric = false;
        const int c = strings ? paddedOrder(valueText(argv[k]), valueText(argv[best]))
                              : orderValues(argv[k], argv[best], numeric);
        if (max ? c > 0 : c < 0) best = k;
    }
    sqlite3_result_value(ctx, argv[best]);
}

// zur_nullif(x, y [, numeric]): null when x equals y, else x.  With numeric
// 1 (an argument is of a numeric type) numbers compare numerically, 9.00
// equal to 9; otherwise values of SQLite's kinds compare as SQLite does, and
// texts without their trailing blanks.
void nullifFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) { sqlite3_result_value(ctx, argv[0]); return; }
    const bool numericTypes = argc >= 3 && sqlite3_value_int(argv[2]) != 0;
    const int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
    bool equal;
    if (numericTypes || ((ta == SQLITE_INTEGER || ta == SQLITE_FLOAT) && (tb == SQLITE_INTEGER || tb == SQLITE_FLOAT))) {
        bool numeric = false;
        equal = orderValues(argv[0], argv[1], numeric) == 0;
    } else if ((ta == SQLITE_TEXT || ta == SQLITE_BLOB) && ta == tb) {
        bool numeric = false;
        equal = ta == SQLITE_TEXT ? orderValues(argv[0], argv[1], numeric) == 0 && !numeric
                                  : sqlite3_value_bytes(argv[0]) == sqlite3_value_bytes(argv[1]) &&
                                        std::memcmp(sqlite3_value_blob(argv[0]), sqlite3_value_blob(argv[1]),
                                                    static_cast<size_t>(sqlite3_value_bytes(argv[0]))) == 0;
        if (ta == SQLITE_TEXT && numeric) equal = valueText(argv[0]) == valueText(argv[1]);
    } else {
        equal = false;
    }
    if (equal) sqlite3_result_null(ctx);
    else sqlite3_result_value(ctx, argv[0]);
}

// The floating-point functions: their arguments as doubles (a decimal by
// its digits), the result a double; an argument outside the function's
// domain is -171 (42815), an infinite result -802 (22003).
enum MathFn { kExp, kLn, kLog10, kSqrt, kPower, kSin, kCos, kTan, kAsin, kAcos, kAtan, kAtan2, kSinh, kCosh,
              kTanh, kCot, kDegrees, kRadians };
struct MathInfo {
    const char* sqlName;
    const char* name;
    int args;
};
constexpr MathInfo kMath[] = {
    {"zur_exp", "EXP", 1},   {"zur_ln", "LN", 1},       {"zur_log10", "LOG10", 1},  {"zur_sqrt", "SQRT", 1},
    {"zur_power", "POWER", 2}, {"zur_sin", "SIN", 1},   {"zur_cos", "COS", 1},      {"zur_tan", "TAN", 1},
    {"zur_asin", "ASIN", 1}, {"zur_acos", "ACOS", 1},   {"zur_atan", "ATAN", 1},    {"zur_atan2", "ATAN2", 2},
    {"zur_sinh", "SINH", 1}, {"zur_cosh", "COSH", 1},   {"zur_tanh", "TANH", 1},    {"zur_cot", "COT", 1},
    {"zur_degrees", "DEGREES", 1}, {"zur_radians", "RADIANS", 1}};

void mathFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto fn = static_cast<MathFn>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
    const char* name = kMath[fn].name;
    Operand a, b;
    if (!numericArgument(ctx, argv[0], a)) return;
    if (argc > 1 && !numericArgument(ctx, argv[1], b)) return;
    if (a.kind == Kind::null || (argc > 1 && b.kind == Kind::null)) { sqlite3_result_null(ctx); return; }
    const std::string first = std::string("1") + '\xFF' + name;
    if (fn == kPower && a.kind == Kind::integer && b.kind == Kind::integer) {
        // POWER of integers is an integer: exact, -802 beyond 64 bits.
        if (b.i < 0) {
            if (a.i == 0) { fail(ctx, -801); return; }
            sqlite3_result_int64(ctx, a.i == 1 ? 1 : a.i == -1 ? (b.i % 2 ? -1 : 1) : 0);
            return;
        }
        Dec r;
        mpz_set_si(r.v, static_cast<long>(a.i));
        if (b.i > 64 && mpz_cmpabs_ui(r.v, 1) > 0) { fail(ctx, -802); return; }
        mpz_pow_ui(r.v, r.v, static_cast<unsigned long>(b.i > 64 ? (b.i % 2 ? 1 : 2) : b.i));
        if (!mpz_fits_slong_p(r.v)) { fail(ctx, -802); return; }
        sqlite3_result_int64(ctx, mpz_get_si(r.v));
        return;
    }
    const double x = realOf(a), y = argc > 1 ? realOf(b) : 0;
    if (!std::isfinite(x) || !std::isfinite(y)) { fail(ctx, -171, first); return; }
    double r = 0;
    switch (fn) {
        case kExp: r = std::exp(x); break;
        case kLn: if (x <= 0) { fail(ctx, -171, first); return; } r = std::log(x); break;
        case kLog10: if (x <= 0) { fail(ctx, -171, first); return; } r = std::log10(x); break;
        case kSqrt: if (x < 0) { fail(ctx, -171, first); return; } r = std::sqrt(x); break;
        case kPower:
            if (x == 0 && y < 0) { fail(ctx, -801); return; }
            r = std::pow(x, y);
            break;
        case kSin: r = std::sin(x); break;
        case kCos: r = std::cos(x); break;
        case kTan: r = std::tan(x); break;
        case kAsin: r = std::asin(x); break;
        case kAcos: r = std::acos(x); break;
        case kAtan: r = std::atan(x); break;
        case kAtan2:
            if (x == 0 && y == 0) { fail(ctx, -171, first); return; }
            r = std::atan2(y, x);  // ATAN2(x, y) is the arc tangent of y / x
            break;
        case kSinh: r = std::sinh(x); break;
        case kCosh: r = std::cosh(x); break;
        case kTanh: r = std::tanh(x); break;
        case kCot: if (x == 0) { fail(ctx, -171, first); return; } r = 1 / std::tan(x); break;
        case kDegrees: r = x * 180 / M_PI; break;
        case kRadians: r = x * M_PI / 180; break;
    }
    resultReal(ctx, r, name);
}

// zur_double(x [, kind]): DOUBLE(x), FLOAT(x), CAST(x AS DOUBLE): a text
// must be a number as a whole (-420), a result beyond the type's range is
// -802; kind 'R' (REAL) ends at the largest single-precision value and is
// its nearest float (realValue).
void doubleFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    double d;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        d = sqlite3_value_double(argv[0]);
    } else {
        Parts p;
        std::string_view t = valueText(argv[0]);
        if (type != SQLITE_TEXT || !split(t, p)) { failNotNumber(ctx, argv[0]); return; }
        std::string s(t);
        d = std::strtod(s.c_str(), nullptr);
    }
    const bool real = kindArgument(argc, argv, 1) == 'R';
    if (!std::isfinite(d) || (real && std::fabs(d) > FLT_MAX)) { fail(ctx, -802); return; }
    sqlite3_result_double(ctx, real ? realValue(d) : d);
}

// zur_ftext(x, kind): the character form of a DOUBLE ('F') or REAL ('R')
// value (floatText); a text or binary value passes as it is.  zur_ftext(x):
// a value assigned to a character column (not bit data) or a CLOB, of
// which a double (a value stored as one) takes that form and binary data
// is the text of its bytes, as the column holds every value (SQLite would
// keep a blob, which no character string equals); integers and texts pass
// as they are.
void floatTextFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_BLOB && argc == 1) {
        const std::string_view b = valueText(argv[0]);
        sqlite3_result_text(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        return;
    }
    if ((type != SQLITE_INTEGER || argc < 2) && type != SQLITE_FLOAT) { sqlite3_result_value(ctx, argv[0]); return; }
    const std::string t = floatText(sqlite3_value_double(argv[0]), kindArgument(argc, argv, 1) == 'R');
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// zur_asbytes(x, n): a value assigned to a FOR BIT DATA column or a BLOB:
// its bytes, as a blob, as the column holds every value (SQLite would keep
// a text as a text, which compares with no blob as equal and orders before
// every blob): a text its bytes, a double its character form (as a
// character column takes it), an integer its digits.  With n > 0 (a
// CHAR(n) FOR BIT DATA column) a shorter value is padded with blanks
// (X'20') to n bytes; a longer one is left to the column's rule (-404).
void assignBytesFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int64_t n = sqlite3_value_int64(argv[1]);
    if (type == SQLITE_BLOB && sqlite3_value_bytes(argv[0]) >= n) { sqlite3_result_value(ctx, argv[0]); return; }
    if (type == SQLITE_TEXT && sqlite3_value_bytes(argv[0]) >= n) {
        // (The text's bytes copied once, as the blob.)
        const void* p = sqlite3_value_blob(argv[0]);
        sqlite3_result_blob64(ctx, p ? p : "", static_cast<sqlite3_uint64>(sqlite3_value_bytes(argv[0])),
                              SQLITE_TRANSIENT);
        return;
    }
    std::string b;
    if (type == SQLITE_FLOAT) b = floatText(sqlite3_value_double(argv[0]), false);
    else b.assign(valueText(argv[0]));
    if (n > 0 && b.size() < static_cast<uint64_t>(n)) b.resize(static_cast<size_t>(n), ' ');
    sqlite3_result_blob64(ctx, b.data(), b.size(), SQLITE_TRANSIENT);
}

// zur_numchar(x, n, pad): the character form x of a number assigned to a
// CHAR(n) (pad 1: padded with blanks to n) or VARCHAR(n) string: -433
// (22001) when it has more than n characters, since cutting would give
// another number.
void numberCharFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int n = sqlite3_value_int(argv[1]);
    std::string t(valueText(argv[0]));
    if (t.size() > static_cast<size_t>(n > 0 ? n : 0)) { fail(ctx, -433, t); return; }
    if (sqlite3_value_int(argv[2])) t.resize(static_cast<size_t>(n), ' ');
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// zur_asnum(x, kind): a value assigned to a DOUBLE ('F') or REAL ('R')
// column: a text that is a number as a whole becomes its double, a REAL's
// number its nearest float (realValue); any other text passes, for the
// column's rules to refuse (-408).
void assignRealFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    const bool real = kindArgument(argc, argv, 1) == 'R';
    Parts p;
    if (type == SQLITE_TEXT && split(valueText(argv[0]), p)) {
        std::string s(valueText(argv[0]));
        const double d = std::strtod(s.c_str(), nullptr);
        sqlite3_result_double(ctx, real ? realValue(d) : d);
        return;
    }
    if (real && (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
        sqlite3_result_double(ctx, realValue(sqlite3_value_double(argv[0])));
        return;
    }
    sqlite3_result_value(ctx, argv[0]);
}

// zur_asdec(x, p, s): a value assigned to a DECIMAL(p,s) column: a number
// (a double by its shortest digits) at scale s, the extra fraction digits
// cut, -406 when its integer part has more than p - s digits; a text of no
// number passes, for the column's rules to refuse (-408).
void assignDecimalFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    Operand o;
    if (type == SQLITE_NULL || type == SQLITE_BLOB || (type == SQLITE_TEXT && !parse(valueText(argv[0]), o.d)) ||
        (type == SQLITE_FLOAT && !std::isfinite(sqlite3_value_double(argv[0])))) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    if (!operandDecimal(argv[0], o)) { sqlite3_result_value(ctx, argv[0]); return; }
    const int p = sqlite3_value_int(argv[1]), s = sqlite3_value_int(argv[2]);
    rescale(o.d, s);
    if (digitCount(o.d.v) > p) { fail(ctx, -406); return; }
    if (mpz_sgn(o.d.v) == 0) mpz_set_ui(o.d.v, 0);
    std::string t = format(o.d);
    sqlite3_result_text(ctx, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// zur_asdecfloat(x, digits): a value assigned to a DECFLOAT(16) or
// DECFLOAT(34) column: a number (an integer by its digits, a double by its
// shortest digits, a text as written) in the stored form of decfloatText,
// rounded half-even to the column's digits; -406 (22003) beyond the type's
// exponent range (an infinite double too).  A text of no number (NaN and
// Infinity among them) or a blob passes, for the column's rules to refuse
// (-408).
void assignDecfloatFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    std::string text;
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_INTEGER: text = std::to_string(sqlite3_value_int64(argv[0])); break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(argv[0]);
            if (!std::isfinite(d)) { fail(ctx, -406); return; }
            text = doubleText(d);
            break;
        }
        case SQLITE_TEXT: text = valueText(argv[0]); break;
        default: sqlite3_result_value(ctx, argv[0]); return;
    }
    std::string out;
    const int r = decfloatText(text, sqlite3_value_int(argv[1]), out);
    if (r < 0) { sqlite3_result_value(ctx, argv[0]); return; }
    if (r > 0) { fail(ctx, -406); return; }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// A host variable's or parameter marker's text met with a number: read as
// a DECFLOAT(34) (blanks around it dropped, more than 34 digits rounded);
// false (after failing ctx) for a text of no number (-420) or one beyond
// the DECFLOAT range (-406).
bool hostDecfloat(sqlite3_context* ctx, sqlite3_value* h, std::string& out) {
    const int r = decfloatText(valueText(h), kDecfloatLongDigits, out);
    if (r < 0) failNotNumber(ctx, h);
    else if (r > 0) fail(ctx, -406);
    return r == 0;
}

// The comparison (compareValues) of a number x and a host variable's or
// parameter marker's value h met with it.  A text h is read as a
// DECFLOAT(34), and a double x met with it as the DECFLOAT that an
// assignment of x stores, its shortest digits, as a character value and a
// DOUBLE compare; an integer or double h is compared as zur_cmp compares
// it.
bool hostCompare(sqlite3_context* ctx, sqlite3_value* x, sqlite3_value* h, int& c) {
    if (sqlite3_value_type(h) != SQLITE_TEXT) return compareValues(ctx, x, h, c);
    std::string dh;
    if (!hostDecfloat(ctx, h, dh)) return false;
    std::string dx;
    switch (sqlite3_value_type(x)) {
        case SQLITE_NULL: c = kNullComparison; return true;
        case SQLITE_INTEGER: dx = std::to_string(sqlite3_value_int64(x)); break;
        case SQLITE_FLOAT: {
            const double d = sqlite3_value_double(x);
            if (!std::isfinite(d)) { c = d < 0 ? -1 : 1; return true; }
            dx = doubleText(d);
            break;
        }
        default: {
            Parts p;
            dx = std::string(valueText(x));
            if (!split(dx, p)) { failNotNumber(ctx, x); return false; }
        }
    }
    c = decimalCompareText(dx, dh);
    return true;
}

// zur_cmpns(a, b [, host]): IS [NOT] DISTINCT FROM of numbers: 0 for two
// nulls, 1 for a null and a value, else -1, 0 or 1 numerically as zur_cmp
// compares them (with host 1, b a host variable's value met with the
// number a, as zur_hostcmp compares them).
void compareNullSafeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const bool nx = sqlite3_value_type(argv[0]) == SQLITE_NULL, ny = sqlite3_value_type(argv[1]) == SQLITE_NULL;
    if (nx || ny) {
        sqlite3_result_int(ctx, nx && ny ? 0 : 1);
        return;
    }
    int c;
    const bool host = argc == 3 && sqlite3_value_int(argv[2]) == 1;
    if (host ? hostCompare(ctx, argv[0], argv[1], c) : compareValues(ctx, argv[0], argv[1], c)) sqlite3_result_int(ctx, c);
}

// The comparison of a and x, with host a marker's value a met with the
// number x (hostCompare, turned round).
bool compareOnce(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* x, bool host, int& c) {
    if (!host) return compareValues(ctx, a, x, c);
    if (!hostCompare(ctx, x, a, c)) return false;
    if (c != kNullComparison) c = -c;
    return true;
}

// zur_between(a, lo, hi, host) and zur_inlist(a, host, x1, x2, ...): a
// BETWEEN lo AND hi and a IN (x1, x2, ...) compared numerically (zur_cmp,
// or with host 1 a marker's value met with numbers, zur_hostcmp), a read
// once: an operand that holds a marker is written once, so that the
// marker stays one parameter.  1, 0, or null where a comparison that
// decides is unknown.
void betweenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const bool host = sqlite3_value_int(argv[3]) == 1;
    int low, high;
    if (!compareOnce(ctx, argv[0], argv[1], host, low) || !compareOnce(ctx, argv[0], argv[2], host, high)) return;
    const bool lowFalse = low != kNullComparison && low < 0, highFalse = high != kNullComparison && high > 0;
    if (lowFalse || highFalse) sqlite3_result_int(ctx, 0);
    else if (low == kNullComparison || high == kNullComparison) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, 1);
}

void inListFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const bool host = sqlite3_value_int(argv[1]) == 1;
    bool unknown = false, found = false;
    for (int k = 2; k < argc; ++k) {
        int c;
        if (!compareOnce(ctx, argv[0], argv[k], host, c)) return;
        unknown = unknown || c == kNullComparison;
        found = found || c == 0;
    }
    if (found) sqlite3_result_int(ctx, 1);
    else if (unknown) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, 0);
}

// zur_hostcmp(x, h): hostCompare of a number x and a marker's value h:
// -1, 0 or 1, null when either is null.
void hostCompareFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int c;
    if (hostCompare(ctx, argv[0], argv[1], c)) resultComparison(ctx, c);
}

// zur_hostin(x, h1, h2, ...): x IN (h1, h2, ...) of a number x and
// markers' values, each compared by hostCompare: 1 when one is equal, null
// when none is and a comparison is unknown, else 0.  zur_hostbetween(x,
// lo, hi): x BETWEEN lo AND hi alike.  Every value is read whatever x is,
// so that a text of no number is -420 on every row, not only on those
// that reach its comparison.
void hostInFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    bool unknown = false, found = false;
    for (int k = 1; k < argc; ++k) {
        int c;
        if (!hostCompare(ctx, argv[0], argv[k], c)) return;
        unknown = unknown || c == kNullComparison;
        found = found || c == 0;
    }
    if (found) sqlite3_result_int(ctx, 1);
    else if (unknown) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, 0);
}

void hostBetweenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int low, high;
    if (!hostCompare(ctx, argv[0], argv[1], low) || !hostCompare(ctx, argv[0], argv[2], high)) return;
    const bool lowFalse = low != kNullComparison && low < 0, highFalse = high != kNullComparison && high > 0;
    if (lowFalse || highFalse) sqlite3_result_int(ctx, 0);
    else if (low == kNullComparison || high == kNullComparison) sqlite3_result_null(ctx);
    else sqlite3_result_int(ctx, 1);
}

// zur_hostnum(x): a marker's value met with a number where it is no
// operand of a comparison (a simple CASE's key): an integer or double as it
// is, a text read as a DECFLOAT(34) (-420 for a text of no number).
void hostNumberFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    std::string out;
    if (!hostDecfloat(ctx, argv[0], out)) return;
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

int collate(void*, int n1, const void* p1, int n2, const void* p2) {
    return decimalCompareText(std::string_view(static_cast<const char*>(p1), static_cast<size_t>(n1)),
                              std::string_view(static_cast<const char*>(p2), static_cast<size_t>(n2)));
}

// ---- SUM and AVG ------------------------------------------------------------

struct Sum {
    Kind kind = Kind::null;
    int64_t i = 0;
    double r = 0;
    Dec d;
    int64_t count = 0;
    bool failed = false;
    int failure = -802;  // the SQLCODE of the failed step
};

Sum* sumState(sqlite3_context* ctx, bool create) {
    auto** slot = static_cast<Sum**>(sqlite3_aggregate_context(ctx, create ? sizeof(Sum*) : 0));
    if (!slot) return nullptr;
    if (!*slot && create) *slot = new Sum;
    return *slot;
}

void sumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Sum* s = sumState(ctx, true);
    if (!s) { sqlite3_result_error_nomem(ctx); return; }
    if (s->failed) return;
    Operand o;
    classify(argv[0], o);
    if (o.kind == Kind::null) return;
    if (notNumber(argv[0], o)) {
        s->failed = true;
        s->failure = -420;
        failNotNumber(ctx, argv[0]);
        return;
    }
    ++s->count;
    if (s->kind == Kind::null) {
        s->kind = o.kind;
        s->i = o.i;
        s->r = o.r;
        if (o.kind == Kind::decimal) { mpz_set(s->d.v, o.d.v); s->d.scale = o.d.scale; }
        return;
    }
    if (s->kind == Kind::real || o.kind == Kind::real) {
        double x = s->kind == Kind::real ? s->r : s->kind == Kind::integer ? static_cast<double>(s->i)
                                                                          : std::strtod(format(s->d).c_str(), nullptr);
        s->r = x + asDouble(o);
        s->kind = Kind::real;
        // A sum beyond the double's range overflows, as + does.
        if (!std::isfinite(s->r)) {
            s->failed = true;
            fail(ctx, -802);
        }
        return;
    }
    if (s->kind == Kind::integer && o.kind == Kind::integer) {
        if (__builtin_add_overflow(s->i, o.i, &s->i)) {
            s->failed = true;
            fail(ctx, -802);
        }
        return;
    }
    if (s->kind == Kind::integer) {
        mpz_set_si(s->d.v, static_cast<long>(s->i));
        s->d.scale = 0;
        s->kind = Kind::decimal;
    }
    toDecimal(o);
    int sc = s->d.scale > o.d.scale ? s->d.scale : o.d.scale;
    rescale(s->d, sc);
    rescale(o.d, sc);
    mpz_add(s->d.v, s->d.v, o.d.v);
}

// average: 0 SUM, 1 AVG, 2 AVG of an integer type (the integer quotient).
void sumFinal(sqlite3_context* ctx, int average) {
    Sum* s = sumState(ctx, false);
    if (!s) { sqlite3_result_null(ctx); return; }
    if (s->failed) fail(ctx, s->failure);
    else if (s->kind == Kind::null) sqlite3_result_null(ctx);
    else if (s->kind == Kind::real) sqlite3_result_double(ctx, average ? s->r / static_cast<double>(s->count) : s->r);
    else if (s->kind == Kind::integer) {
        if (average == 2) sqlite3_result_int64(ctx, s->i / s->count);
        else if (average) sqlite3_result_double(ctx, static_cast<double>(s->i) / static_cast<double>(s->count));
        else sqlite3_result_int64(ctx, s->i);
    } else if (average == 2) {
        // An integer type's values summed beyond 64 bits: the quotient.
        mpz_tdiv_q_ui(s->d.v, s->d.v, static_cast<unsigned long>(s->count));
        rescale(s->d, 0);
        resultDecimal(ctx, s->d);
    } else {
        if (average) mpz_tdiv_q_ui(s->d.v, s->d.v, static_cast<unsigned long>(s->count));
        resultDecimal(ctx, s->d);
    }
    delete s;
    *static_cast<Sum**>(sqlite3_aggregate_context(ctx, sizeof(Sum*))) = nullptr;
}

void sumFinalFn(sqlite3_context* ctx) { sumFinal(ctx, 0); }
void avgFinalFn(sqlite3_context* ctx) { sumFinal(ctx, 1); }
void integerAvgFinalFn(sqlite3_context* ctx) { sumFinal(ctx, 2); }

}  // namespace

size_t characterCut(std::string_view s, size_t n) {
    if (s.size() <= n) return s.size();
    // s[n] is the first byte cut off: while it continues a character, that
    // character's start goes too.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

void registerDecimalFunctions(sqlite3* db) {
    sqlite3_create_collation(db, "ZURDEC", SQLITE_UTF8, nullptr, collate);
    const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    const char* names[] = {"zur_add", "zur_sub", "zur_mul", "zur_div"};
    for (intptr_t k = 0; k < 4; ++k)
        sqlite3_create_function(db, names[k], 2, det, reinterpret_cast<void*>(k), arithmetic, nullptr, nullptr);
    sqlite3_create_function(db, "zur_div", 3, det, reinterpret_cast<void*>(kDiv), arithmetic, nullptr, nullptr);
    sqlite3_create_function(db, "zur_i32", 1, det, nullptr, int32Fn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_onerow", 1, det, nullptr, oneRowFn, nullptr, nullptr);
    for (int n = 2; n <= 3; ++n) sqlite3_create_function(db, "zur_charpad", n, det, nullptr, charPadFn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_bytepad", 3, det, nullptr, bytePadFn, nullptr, nullptr);
    for (int n = 1; n <= 2; ++n) sqlite3_create_function(db, "zur_neg", n, det, nullptr, negate, nullptr, nullptr);
    sqlite3_create_function(db, "zur_cmp", 2, det, nullptr, compareFn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_cmpns", 2, det, nullptr, compareNullSafeFn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_cmpns", 3, det, nullptr, compareNullSafeFn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_deckey", 1, det, nullptr, decKeyFn, nullptr, nullptr);
    for (int n = 1; n <= 3; ++n) sqlite3_create_function(db, "zur_dec", n, det, nullptr, decFn, nullptr, nullptr);
    sqlite3_create_function(db, "zur_sum", 1, SQLITE_UTF8, nullptr, nullptr, sumStep, sumFinalFn);
    sqlite3_create_function(db, "zur_avg", 1, SQLITE_UTF8, nullptr, nullptr, sumStep, avgFinalFn);
    sqlite3_create_function(db, "zur_iavg", 1, SQLITE_UTF8, nullptr, nullptr, sumStep, integerAvgFinalFn);
    auto scalar = [&](const char* name, int args, void (*fn)(sqlite3_context*, int, sqlite3_value**),
                      intptr_t data = 0) {
        sqlite3_create_function(db, name, args, det, reinterpret_cast<void*>(data), fn, nullptr, nullptr);
    };
    for (int n = 1; n <= 2; ++n) scalar("zur_abs", n, absFn);
    scalar("zur_sign", 1, signFn);
    for (int n = 2; n <= 3; ++n) {
        scalar("zur_round", n, roundFn, 1);
        scalar("zur_trunc", n, roundFn, 0);
    }
    scalar("zur_floor", 1, floorCeilFn, 0);
    scalar("zur_ceil", 1, floorCeilFn, 1);
    scalar("zur_mod", 2, modFn);
    for (int n = 1; n <= 3; ++n) scalar("zur_digits", n, digitsFn);
    scalar("zur_max", -1, maxMinFn, 1);
    scalar("zur_min", -1, maxMinFn, 0);
    scalar("zur_strmax", -1, maxMinFn, 3);
    scalar("zur_strmin", -1, maxMinFn, 2);
    for (int n = 2; n <= 3; ++n) scalar("zur_nullif", n, nullifFn);
    for (intptr_t k = 0; k < static_cast<intptr_t>(sizeof kMath / sizeof kMath[0]); ++k)
        scalar(kMath[k].sqlName, kMath[k].args, mathFn, k);
    for (int n = 1; n <= 2; ++n) scalar("zur_double", n, doubleFn);
    scalar("zur_asnum", 2, assignRealFn);
    for (int n = 1; n <= 2; ++n) scalar("zur_ftext", n, floatTextFn);
    scalar("zur_asbytes", 2, assignBytesFn);
    scalar("zur_numchar", 3, numberCharFn);
    scalar("zur_asdec", 3, assignDecimalFn);
    scalar("zur_asdecfloat", 2, assignDecfloatFn);
    scalar("zur_hostnum", 1, hostNumberFn);
    scalar("zur_hostcmp", 2, hostCompareFn);
    scalar("zur_hostin", -1, hostInFn);
    scalar("zur_hostbetween", 3, hostBetweenFn);
    scalar("zur_between", 4, betweenFn);
    scalar("zur_inlist", -1, inListFn);
}

}  // namespace zur
