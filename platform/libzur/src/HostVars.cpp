// HostVars.cpp - host variables in and out of SQLite values.
//
// The conversions follow the host-variable type the program declares, not
// the value's storage class: a number fetched into CHAR becomes its text (a
// double its character form, 2.5E0), a text fetched into INTEGER is parsed
// (-420 when it is not a number).
// Character values are copied as bytes; nothing is converted between code
// pages.  DECIMAL host variables are packed decimal.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "Decimal.h"
#include "Engine.h"

namespace zur {

namespace {

SqlError err(int code, const std::string& tokens = "") { return SqlError(code, tokens); }

// Packed decimal of precision p, scale s from a decimal text.
bool packDecimal(const std::string& text, int p, int s, unsigned char* out, SqlError& e) {
    bool neg = false;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    std::string ip, fp;
    bool dot = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) (dot ? fp : ip) += c;
        else if (c == '.' && !dot) dot = true;
        else if (c == ' ') continue;
        else { e = err(-420, text); return false; }
    }
    while (ip.size() > 1 && ip[0] == '0') ip.erase(0, 1);
    if (ip == "0") ip.clear();
    if (fp.size() > static_cast<size_t>(s)) fp.resize(s);
    while (fp.size() < static_cast<size_t>(s)) fp += '0';
    if (static_cast<int>(ip.size()) > p - s) { e = err(-413); return false; }
    std::string digits = ip + fp;
    int bytes = p / 2 + 1;
    int nibbles = bytes * 2 - 1;
    std::string all(nibbles - digits.size(), '0');
    all += digits;
    std::memset(out, 0, bytes);
    for (int k = 0; k < nibbles; ++k) {
        int v = all[k] - '0';
        if (k % 2 == 0) out[k / 2] |= static_cast<unsigned char>(v << 4);
        else out[k / 2] |= static_cast<unsigned char>(v);
    }
    out[bytes - 1] |= neg ? 0x0D : 0x0C;
    return true;
}

std::string unpackDecimal(const unsigned char* in, int p, int s) {
    int bytes = p / 2 + 1;
    int nibbles = bytes * 2 - 1;
    std::string digits;
    for (int k = 0; k < nibbles; ++k) {
        int v = (k % 2 == 0) ? (in[k / 2] >> 4) : (in[k / 2] & 0x0F);
        digits += static_cast<char>('0' + (v > 9 ? 9 : v));
    }
    bool neg = (in[bytes - 1] & 0x0F) == 0x0D || (in[bytes - 1] & 0x0F) == 0x0B;
    std::string ip = digits.substr(0, nibbles - s), fp = digits.substr(nibbles - s);
    while (ip.size() > 1 && ip[0] == '0') ip.erase(0, 1);
    std::string r = (neg ? "-" : "") + ip;
    if (s > 0) r += "." + fp;
    return r;
}

std::string valueText(sqlite3_stmt* st, int col) {
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(st, col));
        case SQLITE_FLOAT: return floatText(sqlite3_column_double(st, col));
        default: {
            const void* p = sqlite3_column_blob(st, col);
            int n = sqlite3_column_bytes(st, col);
            return std::string(static_cast<const char*>(p ? p : ""), n);
        }
    }
}

// The integer value of a column for an integer host variable of the range
// [lo, hi]: the fraction dropped (a decimal text exactly, a double toward
// zero; a double fits 64 bits only when -2^63 <= d < 2^63); -304 (22003)
// beyond the range, -420 a text of no number.
bool valueInt(sqlite3_stmt* st, int col, int64_t lo, int64_t hi, int64_t& v, SqlError& e) {
    int t = sqlite3_column_type(st, col);
    int r;
    if (t == SQLITE_INTEGER) {
        v = sqlite3_column_int64(st, col);
        r = v < lo || v > hi ? 1 : 0;
        if (r) { e = err(-304, std::to_string(v)); return false; }
        return true;
    }
    if (t == SQLITE_FLOAT) r = doubleIntegerPart(sqlite3_column_double(st, col), lo, hi, v);
    else r = integerPart(valueText(st, col), lo, hi, v);
    if (r) {
        e = err(r < 0 ? -420 : -304, valueText(st, col));
        return false;
    }
    return true;
}

void truncated(sqlca* ca) {
    ca->sqlwarn[0] = 'W';
    ca->sqlwarn[1] = 'W';
}

}  // namespace

void hostVarsFromSqlda(const sqlda* da, std::vector<HostVar>& out) {
    if (!da || da->sqld <= 0) {
        out.clear();
        return;
    }
    const size_t n = static_cast<size_t>(da->sqld);
    // Filled in place: a fetch loop passes the same descriptor on every
    // row, and the entries of the last row are overwritten, not freed and
    // appended again.
    if (out.size() != n) out.resize(n);
    HostVar* h = out.data();
    for (size_t i = 0; i < n; ++i) {
        const sqlvar& v = da->sqlvar[i];
        h[i] = HostVar{v.sqldata, (v.sqltype & 1) ? v.sqlind : nullptr, v.sqltype, static_cast<uint16_t>(v.sqllen)};
    }
    // The marks of the descriptor's id, looked at only when it carries one:
    // a doubled descriptor gives a LOB its long length and returned-length
    // word, and a binary mark passes a character value without character
    // treatment.
    const bool doubled = da->sqldaid[6] == '2';
    const bool binaryMark = da->sqldaid[5] == '+';
    if (!doubled && !binaryMark) return;
    for (size_t i = 0; i < n; ++i) {
        const sqlvar& v = da->sqlvar[i];
        const int base = v.sqltype & ~1;
        if (doubled && (base == SQL_TYP_BLOB || base == SQL_TYP_CLOB || base == SQL_TYP_DBCLOB)) {
            const sqlvar2* ext = reinterpret_cast<const sqlvar2*>(&da->sqlvar[n + i]);
            h[i].len = static_cast<uint32_t>(ext->sqllonglen);
            h[i].retLen = reinterpret_cast<uint32_t*>(ext->sqldatalen);
        }
        if (binaryMark && v.sqlname.length == 8) {
            static const char zeros[8] = {};
            h[i].binary = std::memcmp(v.sqlname.data, zeros, 8) == 0;
        }
    }
}

std::string graphicCharacters(const char* p, size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    std::string out;
    out.reserve(n + n / 2);
    for (size_t k = 0; k + 1 < n; k += 2) {
        uint32_t c = static_cast<uint32_t>(b[k] << 8 | b[k + 1]);
        if (c >= 0xD800 && c <= 0xDBFF && k + 3 < n) {
            const uint32_t low = static_cast<uint32_t>(b[k + 2] << 8 | b[k + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                k += 2;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool graphicHostVar(const HostVar& v) {
    const int base = v.type & ~1;
    return !v.binary && (base == SQL_TYP_GRAPHIC || base == SQL_TYP_VARGRAPH || base == SQL_TYP_DBCLOB);
}

MarkerType hostVarType(const HostVar& v) {
    MarkerType m;
    if (graphicHostVar(v)) {
        m.kind = 'G';
        return m;
    }
    if (v.binary) return m;
    switch (v.type & ~1) {
        case SQL_TYP_SMALL: m.kind = 'S'; break;
        case SQL_TYP_INTEGER: m.kind = 'I'; break;
        case SQL_TYP_BIGINT: m.kind = 'B'; break;
        case SQL_TYP_FLOAT:
            m.kind = 'F';
            m.precision = v.len == 4 ? 4 : 8;  // its length in bytes, as a REAL or DOUBLE column's
            break;
        case SQL_TYP_DECIMAL: {
            const int p = static_cast<int>(v.len & 0xFF), s = static_cast<int>((v.len >> 8) & 0xFF);
            if (p >= 1 && p <= 31 && s <= p) {
                m.kind = 'N';
                m.precision = p;
                m.scale = s;
            }
            break;
        }
        case SQL_TYP_DATE: m.kind = 'D'; break;
        case SQL_TYP_TIME: m.kind = 'T'; break;
        case SQL_TYP_STAMP: m.kind = 'Z'; break;
        default: break;
    }
    return m;
}

bool characterMarker(const Translated& tr, int k) {
    return std::find(tr.characterMarkers.begin(), tr.characterMarkers.end(), k) != tr.characterMarkers.end();
}

SqlError bindHostVar(Connection& c, sqlite3_stmt* st, int idx, const HostVar& v, std::vector<LobValue>* pins,
                     bool characters) {
    if (v.ind && *v.ind < 0) {
        sqlite3_bind_null(st, idx);
        return {};
    }
    if (!v.data) return err(-804, "data");
    const char* d = static_cast<const char*>(v.data);
    int base = v.type & ~1;
    // Binary data is bound as its bytes, but where its marker meets a
    // character value it is the character string the marker is typed as,
    // the text of its bytes: so C = ? finds the row that the
    // same variable wrote into C, which holds texts (SQLite finds no blob
    // equal to a text).  Met with binary data the marker is read as its
    // bytes again (CAST(? AS BLOB)).
    auto bindBytes = [&](const char* p, size_t n) {
        return characters ? sqlite3_bind_text(st, idx, p, static_cast<int>(n), SQLITE_TRANSIENT)
                          : sqlite3_bind_blob(st, idx, p, static_cast<int>(n), SQLITE_TRANSIENT);
    };
    auto bindChars = [&](const char* p, size_t n) {
        return v.binary ? bindBytes(p, n) : sqlite3_bind_text(st, idx, p, static_cast<int>(n), SQLITE_TRANSIENT);
    };
    // A graphic value where a character string is met: its characters.
    auto bindGraphic = [&](const char* p, size_t n) {
        if (!characters || v.binary) return bindChars(p, n);
        const std::string text = graphicCharacters(p, n);
        return sqlite3_bind_text(st, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    };
    switch (base) {
        case SQL_TYP_SMALL: { int16_t x; std::memcpy(&x, d, 2); sqlite3_bind_int(st, idx, x); break; }
        case SQL_TYP_INTEGER: { int32_t x; std::memcpy(&x, d, 4); sqlite3_bind_int(st, idx, x); break; }
        case SQL_TYP_BIGINT: { int64_t x; std::memcpy(&x, d, 8); sqlite3_bind_int64(st, idx, x); break; }
        case SQL_TYP_FLOAT:
            if (v.len == 4) { float f; std::memcpy(&f, d, 4); sqlite3_bind_double(st, idx, f); }
            else { double f; std::memcpy(&f, d, 8); sqlite3_bind_double(st, idx, f); }
            break;
        case SQL_TYP_DECIMAL: {
            int p = v.len & 0xFF, s = (v.len >> 8) & 0xFF;
            std::string t = unpackDecimal(reinterpret_cast<const unsigned char*>(d), p, s);
            if (s == 0 && p <= 18) sqlite3_bind_int64(st, idx, std::strtoll(t.c_str(), nullptr, 10));
            else sqlite3_bind_text(st, idx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case SQL_TYP_CHAR: case SQL_TYP_DATE: case SQL_TYP_TIME: case SQL_TYP_STAMP:
            bindChars(d, v.len);
            break;
        case SQL_TYP_GRAPHIC:
            bindGraphic(d, static_cast<size_t>(v.len) * 2);
            break;
        case SQL_TYP_CSTR:
            bindChars(d, strnlen(d, v.len));
            break;
        case SQL_TYP_VARCHAR: case SQL_TYP_LONG: {
            uint16_t n; std::memcpy(&n, d, 2);
            bindChars(d + 2, n);
            break;
        }
        case SQL_TYP_VARGRAPH: {
            uint16_t n; std::memcpy(&n, d, 2);
            bindGraphic(d + 2, static_cast<size_t>(n) * 2);
            break;
        }
        case SQL_TYP_BLOB: case SQL_TYP_CLOB: case SQL_TYP_DBCLOB: {
            uint32_t n; std::memcpy(&n, d, 4);
            if (base == SQL_TYP_DBCLOB) n *= 2;  // the length word counts characters
            if (base == SQL_TYP_BLOB) bindBytes(d + 4, n);
            else if (base == SQL_TYP_DBCLOB) bindGraphic(d + 4, n);
            else sqlite3_bind_text(st, idx, d + 4, static_cast<int>(n), SQLITE_TRANSIENT);
            break;
        }
        case SQL_TYP_BLOB_LOCATOR: case SQL_TYP_CLOB_LOCATOR: case SQL_TYP_DBCLOB_LOCATOR: {
            uint32_t loc; std::memcpy(&loc, d, 4);
            auto it = c.locators.find(loc);
            if (it == c.locators.end()) return err(-423, std::to_string(loc));
            // Bound in place when the caller keeps the value alive while
            // the statement runs: a SUBSTR of a large value then copies
            // only the substring.
            const std::string& value = *it->second;
            auto keep = pins ? SQLITE_STATIC : SQLITE_TRANSIENT;
            if (pins) pins->push_back(it->second);
            if (base == SQL_TYP_BLOB_LOCATOR) sqlite3_bind_blob(st, idx, value.data(), static_cast<int>(value.size()), keep);
            else sqlite3_bind_text(st, idx, value.data(), static_cast<int>(value.size()), keep);
            break;
        }
        default:
            return err(-804, std::to_string(v.type));
    }
    return {};
}

// A LOB column into a LOB variable: a length word and the bytes, or, with a
// returned-length area, the bytes alone and their count there.  The
// capacity and length word of a DBCLOB count double-byte characters.
static SqlError fetchLob(sqlite3_stmt* st, int col, const HostVar& v, int base, sqlca* ca) {
    char* d = static_cast<char*>(v.data);
    const void* p = sqlite3_column_blob(st, col);
    size_t n = static_cast<size_t>(sqlite3_column_bytes(st, col));
    const size_t unit = base == SQL_TYP_DBCLOB ? 2 : 1;
    const size_t cap = static_cast<size_t>(v.len) * unit;
    if (n > cap) {
        truncated(ca);
        n = cap;
    }
    n -= n % unit;
    if (v.retLen) {
        if (n) std::memcpy(d, p, n);
        *v.retLen = static_cast<uint32_t>(n);
        return {};
    }
    uint32_t len = static_cast<uint32_t>(n / unit);
    std::memcpy(d, &len, 4);
    if (n) std::memcpy(d + 4, p, n);
    return {};
}

const char* resultDecl(sqlite3_stmt* st, int col, const std::vector<std::string>* resultTypes) {
    const char* derived = resultTypes && col >= 0 && static_cast<size_t>(col) < resultTypes->size() &&
                                  !(*resultTypes)[col].empty()
                              ? (*resultTypes)[col].c_str()
                              : nullptr;
    const char* decl = sqlite3_column_decltype(st, col);
    // (SQLite declares a set operation's column by its first branch's: the
    // rewrite's common type of the branches is a wider number.)
    static const std::set<std::string> wider = {"INTEGER", "BIGINT", "DOUBLE"};
    if (decl && derived && wider.count(derived) && std::strcmp(decl, derived) != 0 &&
        (std::strcmp(decl, "SMALLINT") == 0 || std::strcmp(decl, "INTEGER") == 0 || std::strcmp(decl, "REAL") == 0))
        return derived;
    if (decl || derived) return decl ? decl : derived;
    // A column without a name of its own: the type its name carries.
    const char* name = sqlite3_column_name(st, col);
    const size_t prefix = std::strlen(kUnnamedColumnPrefix);
    if (!name || std::strncmp(name, kUnnamedColumnPrefix, prefix) != 0) return nullptr;
    const char* type = std::strchr(name + prefix, '$');
    return type && type[1] ? type + 1 : nullptr;
}

std::string resultColumnName(sqlite3_stmt* st, int col) {
    const char* name = sqlite3_column_name(st, col);
    if (!name) return std::string();
    if (std::strncmp(name, kUnnamedColumnPrefix, std::strlen(kUnnamedColumnPrefix)) == 0) return std::to_string(col + 1);
    return name;
}

// Whether result column col of st holds REAL values: a column declared REAL
// (of a table, or of a view or derived table over one), or an expression
// that the engine types REAL (resultTypes: REAL(x), CAST(x AS REAL)).  The
// engine keeps a REAL's value as a double; its character form is that of
// its float value.
bool realColumn(sqlite3_stmt* st, int col, const std::vector<std::string>* resultTypes) {
    const char* decl = resultDecl(st, col, resultTypes);
    return decl && std::strcmp(decl, "REAL") == 0;
}

const void* characterBytes(sqlite3_stmt* st, int col, const std::vector<std::string>* resultTypes, std::string& form,
                           size_t& size, bool text) {
    const void* p = nullptr;
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_FLOAT:
            form = floatText(sqlite3_column_double(st, col), realColumn(st, col, resultTypes));
            size = form.size();
            return form.data();
        case SQLITE_BLOB:
            if (!text) { p = sqlite3_column_blob(st, col); break; }
            [[fallthrough]];
        default: p = sqlite3_column_text(st, col); break;
    }
    size = static_cast<size_t>(sqlite3_column_bytes(st, col));
    // (SQLite gives no pointer for a value of no bytes, an empty blob: the
    // callers copy size bytes from it.)
    return p ? p : "";
}

SqlError fetchColumn(Connection& c, sqlite3_stmt* st, int col, const HostVar& v, sqlca* ca,
                     const std::vector<std::string>* resultTypes) {
    int base = v.type & ~1;
    int ctype = sqlite3_column_type(st, col);
    if (ctype == SQLITE_NULL) {
        if (!v.ind) return err(-305, std::to_string(col + 1));
        *v.ind = -1;
        return {};
    }
    if (v.ind) *v.ind = 0;
    if (!v.data) return err(-804, "data");
    char* d = static_cast<char*>(v.data);
    SqlError e;
    switch (base) {
        case SQL_TYP_SMALL: case SQL_TYP_INTEGER: case SQL_TYP_BIGINT: {
            const int64_t lo = base == SQL_TYP_SMALL ? INT16_MIN : base == SQL_TYP_INTEGER ? INT32_MIN : INT64_MIN;
            const int64_t hi = base == SQL_TYP_SMALL ? INT16_MAX : base == SQL_TYP_INTEGER ? INT32_MAX : INT64_MAX;
            int64_t x;
            if (!valueInt(st, col, lo, hi, x, e)) return e;
            if (base == SQL_TYP_SMALL) {
                int16_t y = static_cast<int16_t>(x); std::memcpy(d, &y, 2);
            } else if (base == SQL_TYP_INTEGER) {
                int32_t y = static_cast<int32_t>(x); std::memcpy(d, &y, 4);
            } else {
                std::memcpy(d, &x, 8);
            }
            return {};
        }
        case SQL_TYP_FLOAT: {
            double x;
            if (ctype == SQLITE_INTEGER || ctype == SQLITE_FLOAT) x = sqlite3_column_double(st, col);
            else {
                // A text must be a number as a whole ("12abc" is none).
                std::string s = valueText(st, col), canonical;
                // (a DECFLOAT's exponent may lie beyond any DECIMAL's)
                if (scaledText(s, 0, 0, canonical) < 0) return err(-420, s);
                errno = 0;
                x = std::strtod(s.c_str(), nullptr);
                // A value nearer zero than any double is none of its values.
                if (x == 0 && errno == ERANGE) return err(-304, s);
            }
            // A REAL host variable holds no value beyond its largest one.
            if (!std::isfinite(x) || (v.len == 4 && std::fabs(x) > FLT_MAX)) return err(-304, valueText(st, col));
            if (v.len == 4) { float f = static_cast<float>(x); std::memcpy(d, &f, 4); }
            else std::memcpy(d, &x, 8);
            return {};
        }
        case SQL_TYP_DECIMAL: {
            int p = v.len & 0xFF, s = (v.len >> 8) & 0xFF;
            std::string text;
            if (sqlite3_column_type(st, col) == SQLITE_FLOAT) {
                // A double by its shortest digits, the extra fraction digits
                // cut (0.129 is 0.12 in a DECIMAL(5,2)), as every road that
                // assigns a double to a decimal takes it.
                const double x = sqlite3_column_double(st, col);
                if (!std::isfinite(x) || !decimalText(doubleText(x), s, text)) return err(-413);
            } else {
                text = valueText(st, col);
                // A DECFLOAT written with an exponent: its digits at scale s,
                // extra fraction digits cut.
                if (text.find_first_of("eE") != std::string::npos) {
                    std::string plain;
                    const int r = scaledText(text, s, p - s + 1, plain);
                    if (r < 0) return err(-420, text);
                    if (r > 0) return err(-413);
                    text = plain;
                }
            }
            if (!packDecimal(text, p, s, reinterpret_cast<unsigned char*>(d), e)) return e;
            return {};
        }
        case SQL_TYP_CHAR: case SQL_TYP_DATE: case SQL_TYP_TIME: case SQL_TYP_STAMP: case SQL_TYP_GRAPHIC: {
            size_t cap = base == SQL_TYP_GRAPHIC ? static_cast<size_t>(v.len) * 2 : v.len;
            std::string form;
            size_t n = 0;
            const void* p = characterBytes(st, col, resultTypes, form, n);
            if (n > cap) {
                truncated(ca);
                if (v.ind) *v.ind = static_cast<int16_t>(n > 32767 ? 32767 : n);
                n = cap;
            }
            std::memcpy(d, p, n);
            std::memset(d + n, ' ', cap - n);
            if (base == SQL_TYP_GRAPHIC)  // double-byte blanks 00 20
                for (size_t k = (n + 1) & ~static_cast<size_t>(1); k < cap; k += 2) d[k] = 0;
            return {};
        }
        case SQL_TYP_CSTR: {
            if (v.len == 0) return err(-804, "length");
            std::string form;
            size_t n = 0;
            const void* p = characterBytes(st, col, resultTypes, form, n, true);
            if (n > v.len - 1) {
                truncated(ca);
                if (v.ind) *v.ind = static_cast<int16_t>(n > 32767 ? 32767 : n);
                n = v.len - 1;
            }
            std::memcpy(d, p, n);
            d[n] = 0;
            return {};
        }
        case SQL_TYP_VARCHAR: case SQL_TYP_LONG: case SQL_TYP_VARGRAPH: {
            size_t cap = base == SQL_TYP_VARGRAPH ? static_cast<size_t>(v.len) * 2 : v.len;
            std::string form;
            size_t n = 0;
            const void* p = characterBytes(st, col, resultTypes, form, n);
            if (n > cap) {
                truncated(ca);
                if (v.ind) *v.ind = static_cast<int16_t>(n > 32767 ? 32767 : n);
                n = cap;
            }
            uint16_t len = static_cast<uint16_t>(base == SQL_TYP_VARGRAPH ? n / 2 : n);
            std::memcpy(d, &len, 2);
            std::memcpy(d + 2, p, n);
            return {};
        }
        case SQL_TYP_BLOB: case SQL_TYP_CLOB: case SQL_TYP_DBCLOB:
            return fetchLob(st, col, v, base, ca);
        case SQL_TYP_BLOB_LOCATOR: case SQL_TYP_CLOB_LOCATOR: case SQL_TYP_DBCLOB_LOCATOR: {
            const void* p = sqlite3_column_blob(st, col);
            size_t n = static_cast<size_t>(sqlite3_column_bytes(st, col));
            uint32_t loc = c.nextLocator++;
            if (c.nextLocator == 0) c.nextLocator = 1;
            c.locators[loc] = std::make_shared<const std::string>(static_cast<const char*>(p ? p : ""), n);
            std::memcpy(d, &loc, 4);
            return {};
        }
        default:
            return err(-804, std::to_string(v.type));
    }
}

}  // namespace zur
