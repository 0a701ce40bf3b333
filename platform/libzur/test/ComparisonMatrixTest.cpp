// ComparisonMatrixTest.cpp - every ordered pair of the engine's column
// types, each filled with values of its type that meet the other side's
// edges (one value in several forms, trailing blanks, bounds, nulls, dates
// as texts in each accepted form), compared by every comparison form (=,
// <>, <, >= in WHERE, inner and LEFT JOIN ... ON, IN and NOT IN of a
// subquery, a correlated EXISTS, BETWEEN, UNION, DISTINCT and GROUP BY of
// the two columns, ORDER BY, MAX and MIN, a view over the join), each over
// plain tables, an index on the left, on the right, on both, and unique
// indexes on tables of distinct values.  Every outcome equals the one this
// test computes from the values' meaning: numbers compared exactly by their
// decimal digits, character and graphic strings blank-padded, dates, times
// and timestamps (and texts met with them) in their normalised forms,
// texts of numbers met with a number read as numbers, a number met with a
// graphic string or a date/time -401, a graphic string met with a
// date/time -401, a TIME met with a DATE or TIMESTAMP -401 (in a set
// operation each of these, and a number with a character string, -415), a
// text of no date/time value -180.  A wrong answer that every index
// placement shares fails as an inconsistent one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <cctype>
#include <iostream>

#include "UtilityCalls.h"
#include "ValueMeaning.h"

namespace {

using namespace meaning;

// ---------------------------------------------------------------- values

enum class Kind { Number, Char, Graphic, Date, Time, Timestamp };

bool isDateTime(Kind k) { return k == Kind::Date || k == Kind::Time || k == Kind::Timestamp; }

// The date/time texts of a kind (ValueMeaning.h).
const std::vector<DateText>& dateTexts(Kind k) {
    return meaning::dateTexts(k == Kind::Date ? 'D' : k == Kind::Time ? 'T' : 'Z');
}

// One row's value: the SQL literal that writes it, and its meaning: a
// number's exact decimal digits ("-12.5"), a string's characters, a
// date/time's normalised form.  A null has no meaning.
struct Value {
    std::string literal;
    Kind kind;
    std::string meaning;
    // Of a number's text in a character column: that text, by which the
    // column's own MAX and MIN order it.
    std::string text{};
    bool null() const { return literal == "NULL"; }
};

// The comparison of two non-null values of comparable kinds: a DATE met
// with a TIMESTAMP is that date at midnight.
int compareValues(const Value& a, const Value& b) {
    if (a.kind == Kind::Number) return compareNumbers(a.meaning, b.meaning);
    if (a.kind == Kind::Char || a.kind == Kind::Graphic) return comparePadded(a.meaning, b.meaning);
    auto stamp = [](const Value& v) { return v.kind == Kind::Date ? v.meaning + "-00.00.00.000000" : v.meaning; };
    const std::string x = a.kind == b.kind ? a.meaning : stamp(a), y = a.kind == b.kind ? b.meaning : stamp(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// ----------------------------------------------------------------- types

// A column type and the values it holds.  Numbers come from one pool of
// exact values, each written in its forms (2, 2.00, 2.0000, 2E0), held by
// every type that holds the value exactly; so every numeric column meets
// every other one's bounds, equal values in other forms and its own nulls.
struct ColumnType {
    std::string name;
    Kind kind;
    // Numbers: which pool values it holds.  Strings: their length.
    std::function<bool(const struct PoolNumber&)> holds;
};

std::function<bool(const PoolNumber&)> integerType(const char* low, const char* high) {
    return [=](const PoolNumber& p) {
        return digitsOf(p.value).fraction == 0 && compareNumbers(p.value, low) >= 0 && compareNumbers(p.value, high) <= 0;
    };
}

std::function<bool(const PoolNumber&)> decimalType(size_t precision, size_t scale) {
    return [=](const PoolNumber& p) {
        const Digits d = digitsOf(p.value);
        return d.fraction <= scale && d.whole <= precision - scale;
    };
}

std::function<bool(const PoolNumber&)> decfloatType(size_t digits) {
    return [=](const PoolNumber& p) { return digitsOf(p.value).significant <= digits; };
}

const std::vector<ColumnType>& columnTypes() {
    static const std::vector<ColumnType> types = {
        {"SMALLINT", Kind::Number, integerType("-32768", "32767")},
        {"INTEGER", Kind::Number, integerType("-2147483648", "2147483647")},
        {"BIGINT", Kind::Number, integerType("-9223372036854775808", "9223372036854775807")},
        {"DECIMAL(5,0)", Kind::Number, decimalType(5, 0)},
        {"DECIMAL(5,2)", Kind::Number, decimalType(5, 2)},
        {"DECIMAL(7,4)", Kind::Number, decimalType(7, 4)},
        {"DECIMAL(19,0)", Kind::Number, decimalType(19, 0)},
        {"DECIMAL(31,2)", Kind::Number, decimalType(31, 2)},
        {"DECIMAL(31,31)", Kind::Number, decimalType(31, 31)},
        {"DOUBLE", Kind::Number, [](const PoolNumber& p) { return p.isDouble; }},
        {"REAL", Kind::Number, [](const PoolNumber& p) { return p.isReal; }},
        {"DECFLOAT(16)", Kind::Number, decfloatType(16)},
        {"DECFLOAT(34)", Kind::Number, decfloatType(34)},
        {"CHAR(26)", Kind::Char, nullptr},
        {"VARCHAR(32)", Kind::Char, nullptr},
        {"GRAPHIC(6)", Kind::Graphic, nullptr},
        {"VARGRAPHIC(8)", Kind::Graphic, nullptr},
        {"DATE", Kind::Date, nullptr},
        {"TIME", Kind::Time, nullptr},
        {"TIMESTAMP", Kind::Timestamp, nullptr},
    };
    return types;
}


// A graphic literal: the UTF-16 (big-endian) bytes of an ASCII string.
std::string graphicLiteral(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : s) out += std::string("00") + hex[c >> 4] + hex[c & 15];
    return out + "'";
}

// The values of a column of a type that meets a column of kind `other`: a
// character column met with a date/time holds texts of that date/time kind.
std::vector<Value> valuesOf(const ColumnType& t, Kind other) {
    std::vector<Value> v;
    const Value null{"NULL", t.kind, ""};
    v.push_back(null);
    switch (t.kind) {
        case Kind::Number:
            for (const PoolNumber& p : numberPool())
                if (t.holds(p))
                    for (const std::string& f : p.forms) v.push_back({f, Kind::Number, p.value});
            break;
        case Kind::Char:
            if (isDateTime(other)) {
                for (const DateText& d : dateTexts(other)) v.push_back({quoted(d.text), other, d.meaning});
            } else if (other == Kind::Number) {
                // Texts of numbers, which a comparison with a number reads
                // as numbers (with blanks around them, of at most 26 bytes).
                for (const PoolNumber& p : numberPool())
                    for (const std::string& f : p.forms)
                        if (f.size() + 1 <= 26) v.push_back({quoted(" " + f), Kind::Number, p.value, " " + f});
            } else {
                for (const std::string& s : stringPool()) v.push_back({quoted(s), Kind::Char, s});
            }
            break;
        case Kind::Graphic:
            for (const std::string& s : stringPool())
                if (s.size() <= 6) v.push_back({graphicLiteral(s), Kind::Graphic, s});
            break;
        default:
            for (const DateText& d : dateTexts(t.kind)) v.push_back({quoted(d.text), t.kind, d.meaning});
    }
    v.push_back(null);
    return v;
}

// Values of distinct meanings (one null), for a unique index.
std::vector<Value> distinctValues(const std::vector<Value>& all) {
    std::vector<Value> out;
    for (const Value& v : all) {
        bool seen = false;
        for (const Value& o : out)
            seen = seen || (o.null() && v.null()) || (!o.null() && !v.null() && compareValues(o, v) == 0);
        if (!seen) out.push_back(v);
    }
    return out;
}

// The code a comparison of two kinds answers, 0 when they compare.
int comparisonCode(Kind a, Kind b) {
    auto family = [](Kind k) { return k == Kind::Char || k == Kind::Graphic ? 1 : isDateTime(k) ? 2 : 0; };
    if (a == Kind::Number || b == Kind::Number) return a == b ? 0 : -401;
    if (family(a) != family(b)) return -401;
    if ((a == Kind::Time) != (b == Kind::Time)) return -401;
    return 0;
}

// ----------------------------------------------------------------- forms

// One table of a comparison: its rows (ids from `base`), K the id and V
// the value.
struct Rows {
    std::vector<Value> values;
    int base;
};

using Oracle = std::function<std::vector<std::string>(const Rows& l, const Rows& r)>;

struct Form {
    std::string name;
    std::string text;  // {L} and {R} stand for the tables, correlation names L and R
    Oracle want;
    bool union_ = false;  // puts both columns into one (the union code for kinds that do not compare)
};

std::string id(const Rows& t, size_t i) { return std::to_string(t.base + static_cast<int>(i)); }

// The rows "L.K * 1000 + R.K" of each pair that meets a test, in order.
Oracle pairs(std::function<bool(int)> test) {
    return [=](const Rows& l, const Rows& r) {
        std::vector<int> out;
        for (size_t i = 0; i < l.values.size(); ++i)
            for (size_t j = 0; j < r.values.size(); ++j)
                if (!l.values[i].null() && !r.values[j].null() && test(compareValues(l.values[i], r.values[j])))
                    out.push_back((l.base + static_cast<int>(i)) * 1000 + r.base + static_cast<int>(j));
        std::sort(out.begin(), out.end());
        std::vector<std::string> s;
        for (int x : out) s.push_back(std::to_string(x));
        return s;
    };
}

// The rows "L.K * 1000 + R.K" of each pair that IS DISTINCT FROM (or IS NOT
// DISTINCT FROM) compares so: two nulls are not distinct, a null and a
// value are.
Oracle nullSafePairs(bool distinct) {
    return [=](const Rows& l, const Rows& r) {
        std::vector<int> out;
        for (size_t i = 0; i < l.values.size(); ++i)
            for (size_t j = 0; j < r.values.size(); ++j) {
                const Value &v = l.values[i], &w = r.values[j];
                const bool same = v.null() || w.null() ? v.null() && w.null() : compareValues(v, w) == 0;
                if (same != distinct) out.push_back((l.base + static_cast<int>(i)) * 1000 + r.base + static_cast<int>(j));
            }
        std::sort(out.begin(), out.end());
        std::vector<std::string> s;
        for (int x : out) s.push_back(std::to_string(x));
        return s;
    };
}

// The ids of the left rows for which `keep(row)` holds.
Oracle leftRows(std::function<bool(const Value&, const Rows&)> keep) {
    return [=](const Rows& l, const Rows& r) {
        std::vector<std::string> s;
        for (size_t i = 0; i < l.values.size(); ++i)
            if (keep(l.values[i], r)) s.push_back(id(l, i));
        return s;
    };
}

bool anyRow(const Value& v, const Rows& r, std::function<bool(int)> test) {
    if (v.null()) return false;
    for (const Value& w : r.values)
        if (!w.null() && test(compareValues(v, w))) return true;
    return false;
}

// The values of both columns, left first.
std::vector<std::pair<int, Value>> both(const Rows& l, const Rows& r) {
    std::vector<std::pair<int, Value>> all;
    for (size_t i = 0; i < l.values.size(); ++i) all.push_back({l.base + static_cast<int>(i), l.values[i]});
    for (size_t j = 0; j < r.values.size(); ++j) all.push_back({r.base + static_cast<int>(j), r.values[j]});
    return all;
}

// The number of groups of equal values (nulls one group) of both columns.
std::vector<std::string> groupCount(const Rows& l, const Rows& r) {
    std::vector<Value> all;
    for (auto& [k, v] : both(l, r)) all.push_back(v);
    return {std::to_string(distinctValues(all).size())};
}

// The ids of both columns' rows whose value is the largest (smallest).
Oracle extremeRows(int sign) {
    return [=](const Rows& l, const Rows& r) {
        const Value* best = nullptr;
        auto all = both(l, r);
        for (auto& [k, v] : all)
            if (!v.null() && (!best || sign * compareValues(v, *best) > 0)) best = &v;
        std::vector<int> ids;
        for (auto& [k, v] : all)
            if (best && !v.null() && compareValues(v, *best) == 0) ids.push_back(k);
        std::sort(ids.begin(), ids.end());
        std::vector<std::string> s;
        for (int k : ids) s.push_back(std::to_string(k));
        return s;
    };
}

// The left rows equal to the right column's largest (smallest) value.
Oracle equalToRightExtreme(int sign) {
    return leftRows([=](const Value& v, const Rows& r) {
        const Value* best = nullptr;
        for (const Value& w : r.values)
            if (!w.null() && (!best || sign * (w.text.empty() ? compareValues(w, *best) : comparePadded(w.text, best->text)) > 0))
                best = &w;
        return best && !v.null() && compareValues(v, *best) == 0;
    });
}

// The number of the left column's distinct values (nulls one) that the
// right column has (INTERSECT), or has not (EXCEPT).
Oracle sharedCount(bool shared) {
    return [=](const Rows& l, const Rows& r) {
        size_t n = 0;
        for (const Value& v : distinctValues(l.values)) {
            bool found = false;
            for (const Value& w : r.values)
                found = found || (v.null() && w.null()) || (!v.null() && !w.null() && compareValues(v, w) == 0);
            n += found == shared;
        }
        return std::vector<std::string>{std::to_string(n)};
    };
}

const std::string kUnionAll = "(SELECT L.K AS I, L.V AS X FROM {L} UNION ALL SELECT R.K, R.V FROM {R})";

const std::vector<Form>& forms() {
    static const std::vector<Form> f = {
        {"WHERE =", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V = R.V ORDER BY 1", pairs([](int c) { return c == 0; })},
        {"WHERE <>", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V <> R.V ORDER BY 1",
         pairs([](int c) { return c != 0; })},
        {"WHERE <", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V < R.V ORDER BY 1", pairs([](int c) { return c < 0; })},
        {"WHERE >=", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V >= R.V ORDER BY 1",
         pairs([](int c) { return c >= 0; })},
        {"JOIN ON =", "SELECT L.K * 1000 + R.K FROM {L} JOIN {R} ON L.V = R.V ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"JOIN ON = reversed", "SELECT L.K * 1000 + R.K FROM {R} INNER JOIN {L} ON R.V = L.V ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"JOIN ON <", "SELECT L.K * 1000 + R.K FROM {L} JOIN {R} ON L.V < R.V ORDER BY 1",
         pairs([](int c) { return c < 0; })},
        {"LEFT JOIN ON =", "SELECT L.K * 1000 + COALESCE(R.K, 0) FROM {L} LEFT JOIN {R} ON L.V = R.V ORDER BY 1",
         [](const Rows& l, const Rows& r) {
             std::vector<int> out;
             for (size_t i = 0; i < l.values.size(); ++i) {
                 bool matched = false;
                 for (size_t j = 0; j < r.values.size(); ++j)
                     if (!l.values[i].null() && !r.values[j].null() && compareValues(l.values[i], r.values[j]) == 0)
                         out.push_back((l.base + static_cast<int>(i)) * 1000 + r.base + static_cast<int>(j)),
                             matched = true;
                 if (!matched) out.push_back((l.base + static_cast<int>(i)) * 1000);
             }
             std::sort(out.begin(), out.end());
             std::vector<std::string> s;
             for (int x : out) s.push_back(std::to_string(x));
             return s;
         }},
        {"IS NOT DISTINCT FROM",
         "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V IS NOT DISTINCT FROM R.V ORDER BY 1", nullSafePairs(false)},
        {"IS DISTINCT FROM", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V IS DISTINCT FROM R.V ORDER BY 1",
         nullSafePairs(true)},
        {"JOIN USING", "SELECT L.K * 1000 + R.K FROM {L} JOIN {R} USING (V) ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"= of expressions", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE COALESCE(L.V, L.V) = COALESCE(R.V, R.V) ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"IN (list)", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V IN (R.V, R.V) ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"simple CASE", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE CASE L.V WHEN R.V THEN 1 ELSE 0 END = 1 ORDER BY 1",
         pairs([](int c) { return c == 0; })},
        {"IN (subquery)", "SELECT L.K FROM {L} WHERE L.V IN (SELECT R.V FROM {R}) ORDER BY 1",
         leftRows([](const Value& v, const Rows& r) { return anyRow(v, r, [](int c) { return c == 0; }); })},
        // NOT IN is true only when every comparison is false: a null on
        // the right makes it unknown.
        {"NOT IN (subquery)", "SELECT L.K FROM {L} WHERE L.V NOT IN (SELECT R.V FROM {R}) ORDER BY 1",
         leftRows([](const Value& v, const Rows& r) {
             if (v.null()) return false;
             for (const Value& w : r.values)
                 if (w.null() || compareValues(v, w) == 0) return false;
             return true;
         })},
        {"EXISTS correlated", "SELECT L.K FROM {L} WHERE EXISTS (SELECT 1 FROM {R} WHERE R.V = L.V) ORDER BY 1",
         leftRows([](const Value& v, const Rows& r) { return anyRow(v, r, [](int c) { return c == 0; }); })},
        {"EXISTS correlated <", "SELECT L.K FROM {L} WHERE EXISTS (SELECT 1 FROM {R} WHERE L.V < R.V) ORDER BY 1",
         leftRows([](const Value& v, const Rows& r) { return anyRow(v, r, [](int c) { return c < 0; }); })},
        {"BETWEEN", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE L.V BETWEEN R.V AND L.V ORDER BY 1",
         pairs([](int c) { return c >= 0; })},
        {"NOT BETWEEN", "SELECT L.K * 1000 + R.K FROM {L}, {R} WHERE R.V NOT BETWEEN L.V AND L.V ORDER BY 1",
         pairs([](int c) { return c != 0; })},
        {"MAX", "SELECT L.K FROM {L} WHERE L.V = (SELECT MAX(R.V) FROM {R}) ORDER BY 1", equalToRightExtreme(1)},
        {"MIN", "SELECT L.K FROM {L} WHERE L.V = (SELECT MIN(R.V) FROM {R}) ORDER BY 1", equalToRightExtreme(-1)},
        {"UNION", "SELECT COUNT(*) FROM (SELECT L.V AS X FROM {L} UNION SELECT R.V FROM {R}) S", groupCount, true},
        {"DISTINCT", "SELECT COUNT(*) FROM (SELECT DISTINCT S.X FROM " + kUnionAll + " S) D", groupCount, true},
        {"GROUP BY", "SELECT COUNT(*) FROM (SELECT S.X FROM " + kUnionAll + " S GROUP BY S.X) G", groupCount, true},
        {"MAX of the union", "SELECT S.I FROM " + kUnionAll + " S WHERE S.X = (SELECT MAX(T.X) FROM " + kUnionAll +
                                 " T) ORDER BY 1",
         extremeRows(1), true},
        {"MIN of the union", "SELECT S.I FROM " + kUnionAll + " S WHERE S.X = (SELECT MIN(T.X) FROM " + kUnionAll +
                                 " T) ORDER BY 1",
         extremeRows(-1), true},
        // Ascending order puts the nulls last.
        {"ORDER BY", "SELECT S.I FROM " + kUnionAll + " S ORDER BY S.X, S.I",
         [](const Rows& l, const Rows& r) {
             auto all = both(l, r);
             std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                 if (a.second.null() || b.second.null()) {
                     if (a.second.null() != b.second.null()) return b.second.null();
                     return a.first < b.first;
                 }
                 const int c = compareValues(a.second, b.second);
                 return c != 0 ? c < 0 : a.first < b.first;
             });
             std::vector<std::string> s;
             for (auto& [k, v] : all) s.push_back(std::to_string(k));
             return s;
         },
         true},
        {"ORDER BY an expression", "SELECT S.I FROM " + kUnionAll + " S ORDER BY COALESCE(S.X, S.X), S.I",
         [](const Rows& l, const Rows& r) {
             std::vector<std::string> s;
             for (const Form& f : forms())
                 if (f.name == "ORDER BY") s = f.want(l, r);
             return s;
         },
         true},
        {"GROUP BY an expression",
         "SELECT COUNT(*) FROM (SELECT COALESCE(S.X, S.X) AS G FROM " + kUnionAll + " S GROUP BY COALESCE(S.X, S.X)) G",
         groupCount, true},
        {"DISTINCT of an expression",
         "SELECT COUNT(*) FROM (SELECT DISTINCT COALESCE(S.X, S.X) AS G FROM " + kUnionAll + " S) D", groupCount, true},
        {"MAX of an expression", "SELECT S.I FROM " + kUnionAll + " S WHERE S.X = (SELECT MAX(COALESCE(T.X, T.X)) FROM " +
                                     kUnionAll + " T) ORDER BY 1",
         extremeRows(1), true},
        {"COUNT(DISTINCT) of an expression", "SELECT COUNT(DISTINCT COALESCE(S.X, S.X)) FROM " + kUnionAll + " S",
         [](const Rows& l, const Rows& r) {
             std::vector<Value> all;
             for (auto& [k, v] : both(l, r))
                 if (!v.null()) all.push_back(v);
             return std::vector<std::string>{std::to_string(distinctValues(all).size())};
         },
         true},
        {"PARTITION BY an expression",
         "SELECT S.I * 1000 + COUNT(*) OVER (PARTITION BY COALESCE(S.X, S.X)) FROM " + kUnionAll + " S ORDER BY 1",
         [](const Rows& l, const Rows& r) {
             const auto all = both(l, r);
             std::vector<int> out;
             for (auto& [k, v] : all) {
                 int n = 0;
                 for (auto& [j, w] : all) n += (v.null() && w.null()) || (!v.null() && !w.null() && compareValues(v, w) == 0);
                 out.push_back(k * 1000 + n);
             }
             std::sort(out.begin(), out.end());
             std::vector<std::string> s;
             for (int x : out) s.push_back(std::to_string(x));
             return s;
         },
         true},
        {"INTERSECT", "SELECT COUNT(*) FROM (SELECT L.V AS X FROM {L} INTERSECT SELECT R.V FROM {R}) S", sharedCount(true),
         true},
        {"EXCEPT", "SELECT COUNT(*) FROM (SELECT L.V AS X FROM {L} EXCEPT SELECT R.V FROM {R}) S", sharedCount(false), true},
        {"view over the join", "VIEW SELECT L.K * 1000 + R.K AS P FROM {L} JOIN {R} ON L.V = R.V",
         pairs([](int c) { return c == 0; })},
    };
    return f;
}

// ------------------------------------------------------------------ runs

constexpr auto outcome = utiltest::rowsOrCode;

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// The tables of one column type and its values: plain, with an index on V,
// and (distinct values) with a unique index on V; their rows' ids from base.
struct Tables {
    std::string plain, indexed, unique;
    Rows rows, distinct;
};

// An index placement: which table of each side.
struct Placement {
    const char* name;
    int left, right;  // 0 plain, 1 indexed, 2 unique
};

const Placement kPlacements[] = {
    {"no index", 0, 0}, {"index left", 1, 0}, {"index right", 0, 1}, {"index both", 1, 1}, {"unique both", 2, 2}};

// Comparisons that the engine does not give as this kind of database does
// yet, by class (form, left type, right type): their outcomes are run but
// not compared; a class none of whose outcomes differs any more fails the
// test, so that a mended class leaves the list.
struct Known {
    const char* why;
    std::function<bool(const Form&, const ColumnType&, const ColumnType&)> matches;
};

bool oneOf(const std::string& n, std::initializer_list<const char*> names) {
    for (const char* x : names)
        if (n == x) return true;
    return false;
}

// Not yet mended (none today); each entry one cause, with a statement that
// shows it.
const std::vector<Known>& knownFaults() {
    static const std::vector<Known> k = {
    };
    return k;
}

// A DOUBLE or REAL met with a DECFLOAT is compared as the DECFLOAT(34)
// that an assignment of it stores: its shortest digits, which read back as
// the same double (0.1E0 equals a DECFLOAT 0.1; a DOUBLE 2^100 is
// 1267650600228229400000000000000, a REAL 0.1 0.10000000149011612).
// Other values keep their meaning.
Rows metWith(const Rows& rows, const ColumnType& self, const ColumnType& other) {
    if (!oneOf(self.name, {"DOUBLE", "REAL"}) || other.name.rfind("DECFLOAT", 0) != 0) return rows;
    Rows out = rows;
    for (Value& v : out.values) {
        if (!v.null()) v.meaning = shortestDigits(std::strtod(v.meaning.c_str(), nullptr));
    }
    return out;
}

// The union of two numeric columns has their common type: of two exact
// types (integers as DECIMAL(5,0), (10,0), (19,0)) a decimal of the larger
// scale and the most integer digits, at most 31 digits, a value that it
// cannot hold -413; with a DOUBLE, REAL or DECFLOAT a type that holds every
// value of the pool.
bool unionOverflows(const ColumnType& a, const ColumnType& b, const Rows& l, const Rows& r) {
    auto exactType = [](const std::string& n, size_t& p, size_t& s) {
        s = 0;
        if (n == "SMALLINT") p = 5;
        else if (n == "INTEGER") p = 10;
        else if (n == "BIGINT") p = 19;
        else if (n.rfind("DECIMAL(", 0) == 0) p = std::stoul(n.substr(8)), s = std::stoul(n.substr(n.find(',') + 1));
        else return false;
        return true;
    };
    size_t p1, s1, p2, s2;
    if (!exactType(a.name, p1, s1) || !exactType(b.name, p2, s2)) return false;
    const size_t scale = std::max(s1, s2), whole = std::min<size_t>(std::max(p1 - s1, p2 - s2), 31 - scale);
    for (const Rows* t : {&l, &r})
        for (const Value& v : t->values)
            if (!v.null() && digitsOf(v.meaning).whole > whole) return true;
    return false;
}

using ComparisonMatrix = utiltest::ConnectedTwoDatabaseTest<size_t>;

// The left column's type is the test's parameter; the right one is every
// type in turn.
TEST_P(ComparisonMatrix, EveryPairGivesTheRowsOfTheValuesMeaningWithAndWithoutAnIndex) {
    std::map<std::string, Tables> made;
    int next = 1;
    // The tables of a type whose values meet kind `other`.
    auto tablesOf = [&](size_t t, Kind other) -> const Tables& {
        const ColumnType& type = columnTypes()[t];
        const Kind variant =
            type.kind == Kind::Char && (isDateTime(other) || other == Kind::Number) ? other : Kind::Char;
        const std::string key = std::to_string(t) + "_" + std::to_string(static_cast<int>(variant));
        auto found = made.find(key);
        if (found != made.end()) return found->second;
        Tables tb;
        tb.plain = "KIV.P" + key;
        tb.indexed = "KIV.I" + key;
        tb.unique = "KIV.U" + key;
        tb.rows = {valuesOf(type, other), next};
        tb.distinct = {distinctValues(tb.rows.values), next};
        next += 100;
        const std::string cols = " (K INTEGER, V " + type.name + ")";
        EXPECT_EQ(utiltest::runAll(m, {"CREATE TABLE " + tb.plain + cols, "CREATE TABLE " + tb.indexed + cols,
                                       "CREATE INDEX " + tb.indexed + "X ON " + tb.indexed + " (V)",
                                       "CREATE TABLE " + tb.unique + cols,
                                       "CREATE UNIQUE INDEX " + tb.unique + "X ON " + tb.unique + " (V)"})
                      .sqlcode,
                  0)
            << type.name;
        for (size_t i = 0; i < tb.rows.values.size(); ++i) {
            const std::string row = " (K, V) VALUES (" + id(tb.rows, i) + ", " + tb.rows.values[i].literal + ")";
            EXPECT_EQ(utiltest::runAll(m, {"INSERT INTO " + tb.plain + row, "INSERT INTO " + tb.indexed + row}).sqlcode, 0)
                << type.name << row;
        }
        for (size_t i = 0; i < tb.distinct.values.size(); ++i)
            EXPECT_EQ(m.immediate("INSERT INTO " + tb.unique + " (K, V) VALUES (" + id(tb.distinct, i) + ", " +
                                  tb.distinct.values[i].literal + ")")
                          .sqlcode,
                      0)
                << type.name;
        return made.emplace(key, tb).first->second;
    };

    std::vector<std::string> failures;
    std::map<const Known*, std::pair<size_t, size_t>> knownRuns;  // run, differing
    size_t queries = 0;
    const size_t a = GetParam();
    for (size_t b = 0; b < columnTypes().size(); ++b) {
        const ColumnType &lt = columnTypes()[a], &rt = columnTypes()[b];
        const Tables& left = tablesOf(a, rt.kind);
        const Tables& right = tablesOf(b, lt.kind);
        const Kind lk = left.rows.values[1].kind, rk = right.rows.values[1].kind;
        const int code = comparisonCode(lk, rk);
        // A set operation is of the columns' types: a character column of
        // number texts has none in common with a number column.
        const int unionCode = comparisonCode(lt.kind == Kind::Char && isDateTime(rt.kind) ? rt.kind : lt.kind,
                                             rt.kind == Kind::Char && isDateTime(lt.kind) ? lt.kind : rt.kind);
        for (const Form& form : forms()) {
            const Known* fault = nullptr;
            for (const Known& k : knownFaults())
                if (!fault && k.matches(form, lt, rt)) fault = &k;
            for (const Placement& p : kPlacements) {
                // A refusal is the statement's, whatever the tables' indexes:
                // kinds that do not compare are run without and with both.
                const int refusal = form.union_ ? unionCode : code;
                if (refusal && p.left != p.right) continue;
                const Tables* sides[2] = {&left, &right};
                const int which[2] = {p.left, p.right};
                std::string names[2];
                const Rows* rows[2];
                for (int s = 0; s < 2; ++s) {
                    const Tables& tb = *sides[s];
                    names[s] = which[s] == 0 ? tb.plain : which[s] == 1 ? tb.indexed : tb.unique;
                    rows[s] = which[s] == 2 ? &tb.distinct : &tb.rows;
                }
                const Rows met[2] = {metWith(*rows[0], lt, rt), metWith(*rows[1], rt, lt)};
                rows[0] = &met[0];
                rows[1] = &met[1];
                std::vector<std::string> want;
                if (refusal) want = {"SQL" + std::to_string(form.union_ ? -415 : code)};
                else if (form.union_ && unionOverflows(lt, rt, *rows[0], *rows[1])) want = {"SQL-413"};
                else want = form.want(*rows[0], *rows[1]);
                std::string text = replaced(replaced(form.text, "{L}", names[0] + " L"), "{R}", names[1] + " R");
                std::vector<std::string> got;
                ++queries;
                if (text.rfind("VIEW ", 0) == 0) {
                    const sqlca view = m.immediate("CREATE VIEW KIV.J AS " + text.substr(5));
                    got = view.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(view.sqlcode)}
                                           : outcome(m, "SELECT P FROM KIV.J ORDER BY 1");
                    if (view.sqlcode >= 0) {
                        EXPECT_EQ(m.immediate("DROP VIEW KIV.J").sqlcode, 0);
                    }
                } else {
                    got = outcome(m, text);
                }
                if (fault) ++knownRuns[fault].first;
                if (got == want) continue;
                if (fault) {
                    ++knownRuns[fault].second;
                    continue;
                }
                const std::string line = form.name + " | " + lt.name + " x " + rt.name + " | " + p.name + " | " + text +
                                         "\n    gives: " + joined(got) + "\n    wants: " + joined(want);
                failures.push_back(line);
            }
        }
    }
    std::string report;
    for (const std::string& f : failures) report += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << queries << " outcomes differ:\n" << report;
    for (const auto& [fault, runs] : knownRuns) {
        EXPECT_NE(runs.second, 0u) << "no outcome of \"" << fault->why << "\" differs: drop it from the list";
        std::cout << runs.second << " of " << runs.first << " outcomes of \"" << fault->why << "\" differ\n";
    }
}

std::string typeName(const ::testing::TestParamInfo<size_t>& info) {
    std::string n;
    for (char c : columnTypes()[info.param].name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(LeftType, ComparisonMatrix, ::testing::Range<size_t>(0, columnTypes().size()), typeName);

}  // namespace
