// HostVariableMatrixTest.cpp - every column type of the comparison matrix
// (numbers, CHAR and VARCHAR, DATE, TIME, TIMESTAMP) compared with every
// host-variable type that can carry the other side's values (SMALLINT,
// INTEGER, BIGINT, DOUBLE, REAL, packed DECIMAL, CHAR, VARCHAR and
// NUL-terminated texts of numbers, of strings and of dates/times in each
// accepted form, DATE, TIME and TIMESTAMP host variables), under the
// comparison forms that take a host variable (= and the marker on the
// left, <>, <, >=, BETWEEN, NOT BETWEEN, IN and NOT IN of a list, a simple
// CASE, IS [NOT] DISTINCT FROM), over the column's table without and with
// an index on it.  Every
// outcome equals the one this test computes from the values' meaning:
// numbers exactly by their decimal digits (a double or real host variable
// holds values that it holds exactly, and met with a DECFLOAT the nearest
// double of each value, read by its shortest digits as the DECFLOAT that
// an assignment of it stores), character strings blank-padded, texts met
// with a number read as numbers, a DECFLOAT(34) (a DOUBLE or REAL met with
// one by its shortest digits; a text of no number -420), texts met with a
// date/time read as one in its normalised form (a text of no date/time
// value -180, one whose parts are out of range -181), a number met with a
// date/time -401.  The call-level interface's parameters are checked on
// a table of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>

#include "CliCalls.h"
#include "UtilityCalls.h"
#include "ValueMeaning.h"

namespace {

using namespace meaning;

// ---------------------------------------------------------------- values

enum class Kind { Number, Char, Date, Time, Timestamp };

bool isDateTime(Kind k) { return k == Kind::Date || k == Kind::Time || k == Kind::Timestamp; }

// The date/time texts of a kind (ValueMeaning.h).
const std::vector<DateText>& dateTexts(Kind k) {
    return meaning::dateTexts(k == Kind::Date ? 'D' : k == Kind::Time ? 'T' : 'Z');
}

// A value's meaning: a number's exact decimal digits ("-12.5"), a string's
// characters, a date/time's normalised form.
struct Value {
    std::string literal;  // of a column's row: the SQL literal that writes it ("NULL" a null)
    Kind kind;
    std::string meaning;
    bool null() const { return literal == "NULL"; }
};

// Two values of one kind (a column's and a host variable's).
int compareValues(const Value& a, const Value& b) {
    if (a.kind == Kind::Number) return compareNumbers(a.meaning, b.meaning);
    if (a.kind == Kind::Char) return comparePadded(a.meaning, b.meaning);
    return a.meaning < b.meaning ? -1 : a.meaning > b.meaning ? 1 : 0;
}

// The exact decimal digits of a double (every double is a finite decimal).
std::string exactDigits(double d) {
    char text[1200];
    std::snprintf(text, sizeof text, "%.1100f", d);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

// ----------------------------------------------------------------- pools

bool inRange(const std::string& v, const char* low, const char* high) {
    return digitsOf(v).fraction == 0 && compareNumbers(v, low) >= 0 && compareNumbers(v, high) <= 0;
}

struct ColumnType {
    std::string name;
    Kind kind;
    std::function<bool(const PoolNumber&)> holds;  // of a number type
};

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
        {"SMALLINT", Kind::Number, [](const PoolNumber& p) { return inRange(p.value, "-32768", "32767"); }},
        {"INTEGER", Kind::Number, [](const PoolNumber& p) { return inRange(p.value, "-2147483648", "2147483647"); }},
        {"BIGINT", Kind::Number,
         [](const PoolNumber& p) { return inRange(p.value, "-9223372036854775808", "9223372036854775807"); }},
        {"DECIMAL(5,2)", Kind::Number, decimalType(5, 2)},
        {"DECIMAL(19,0)", Kind::Number, decimalType(19, 0)},
        {"DECIMAL(31,2)", Kind::Number, decimalType(31, 2)},
        {"DECIMAL(31,31)", Kind::Number, decimalType(31, 31)},
        {"DOUBLE", Kind::Number, [](const PoolNumber& p) { return p.isDouble; }},
        {"REAL", Kind::Number, [](const PoolNumber& p) { return p.isReal; }},
        {"DECFLOAT(16)", Kind::Number, decfloatType(16)},
        {"DECFLOAT(34)", Kind::Number, decfloatType(34)},
        {"CHAR(26)", Kind::Char, nullptr},
        {"VARCHAR(32)", Kind::Char, nullptr},
        {"DATE", Kind::Date, nullptr},
        {"TIME", Kind::Time, nullptr},
        {"TIMESTAMP", Kind::Timestamp, nullptr},
    };
    return types;
}

// Texts that are no value of a date/time kind, and their codes: -181 for
// one of the kind's form whose parts are out of range, -180 for another.
std::vector<std::pair<std::string, int>> noDateTexts(Kind k) {
    if (k == Kind::Date) return {{"2024-02-30", -181}, {"abc", -180}};
    if (k == Kind::Time) return {{"25.00.00", -181}, {"abc", -180}};
    return {{"2024-02-30-00.00.00", -181}, {"abc", -180}};
}


// The rows of a column of type t whose values meet values of kind `other`:
// a character column met with numbers holds texts of numbers, met with a
// date/time texts of that kind.  Nulls at both ends.
std::vector<Value> valuesOf(const ColumnType& t, Kind other) {
    std::vector<Value> v;
    const Value null{"NULL", t.kind, ""};
    v.push_back(null);
    if (t.kind == Kind::Number) {
        for (const PoolNumber& p : numberPool())
            if (t.holds(p))
                for (const std::string& f : p.forms) v.push_back({f, Kind::Number, p.value});
    } else if (t.kind == Kind::Char && other == Kind::Number) {
        for (const PoolNumber& p : numberPool())
            for (const std::string& f : p.forms)
                if (f.size() + 1 <= 26) v.push_back({quoted(" " + f), Kind::Number, p.value});
    } else if (t.kind == Kind::Char && isDateTime(other)) {
        for (const DateText& d : dateTexts(other)) v.push_back({quoted(d.text), other, d.meaning});
    } else if (t.kind == Kind::Char) {
        for (const std::string& s : stringPool()) v.push_back({quoted(s), Kind::Char, s});
    } else {
        for (const DateText& d : dateTexts(t.kind)) v.push_back({quoted(d.text), t.kind, d.meaning});
    }
    v.push_back(null);
    return v;
}

bool decfloatColumn(const ColumnType& t) { return t.name.rfind("DECFLOAT", 0) == 0; }

// ---------------------------------------------------------- host values

// One host variable's value: its type, length and bytes as a program
// passes them, the kind and meaning of the value it carries, and the code
// that meeting the column's values answers instead (0 none).
struct HostValue {
    std::string label;
    int16_t type;
    uint32_t len;
    std::string bytes;
    Value value;
    int code = 0;
    bool binaryFloat = false;  // a DOUBLE or REAL host variable: met with a DECFLOAT by its shortest digits
    double dbl = 0;
    bool text = false;  // a character host variable: met with a number, read as a DECFLOAT(34)
};

template <typename T>
std::string bytesOf(T x) {
    return std::string(reinterpret_cast<const char*>(&x), sizeof x);
}

HostValue textHost(int16_t type, const std::string& text, Value meaning, int code = 0) {
    HostValue h{"", type, 0, "", std::move(meaning), code};
    h.text = type == SQL_TYP_CHAR || type == SQL_TYP_VARCHAR || type == SQL_TYP_CSTR;
    switch (type) {
        case SQL_TYP_VARCHAR:
            h.label = "VARCHAR '" + text + "'";
            h.bytes = bytesOf(static_cast<uint16_t>(text.size())) + text;
            h.len = 64;
            break;
        case SQL_TYP_CSTR:
            h.label = "NUL-terminated '" + text + "'";
            h.bytes = text + '\0';
            h.len = static_cast<uint32_t>(h.bytes.size());
            break;
        default:  // CHAR, DATE, TIME, TIMESTAMP: fixed length, padded with blanks
            h.label = std::string(type == SQL_TYP_CHAR ? "CHAR" : type == SQL_TYP_DATE ? "DATE" : type == SQL_TYP_TIME ? "TIME" : "TIMESTAMP") +
                      " '" + text + "'";
            h.bytes = text;
            h.len = static_cast<uint32_t>(text.size());
    }
    return h;
}

// The host variables of one family that meet a column of kind `column`:
// families 0 SMALLINT, 1 INTEGER, 2 BIGINT, 3 DOUBLE, 4 REAL, 5 DECIMAL,
// 6 CHAR, 7 VARCHAR, 8 NUL-terminated, 9 DATE, 10 TIME, 11 TIMESTAMP.
constexpr int kFamilies = 12;
const char* const kFamilyNames[kFamilies] = {"SMALLINT", "INTEGER", "BIGINT", "DOUBLE", "REAL", "DECIMAL",
                                             "CHAR",     "VARCHAR", "NUL-terminated", "DATE", "TIME", "TIMESTAMP"};

bool numberFamily(int f) { return f <= 5; }
Kind dateFamilyKind(int f) { return f == 9 ? Kind::Date : f == 10 ? Kind::Time : Kind::Timestamp; }

// The kind of the values of the character column that meets family f
// (its texts of numbers, of dates/times or strings).
Kind characterVariant(int f) {
    if (numberFamily(f)) return Kind::Number;
    if (f >= 9) return dateFamilyKind(f);
    return Kind::Char;
}

std::vector<HostValue> hostValues(int f, Kind column, bool decfloat) {
    std::vector<HostValue> out;
    const int16_t textTypes[3] = {SQL_TYP_CHAR, SQL_TYP_VARCHAR, SQL_TYP_CSTR};
    // A number met with a date/time: -401.
    if (isDateTime(column) && numberFamily(f)) {
        const Value two{"", Kind::Number, "2"};
        switch (f) {
            case 0: out.push_back({"SMALLINT 2", SQL_TYP_SMALL, 2, bytesOf(int16_t{2}), two, -401}); break;
            case 1: out.push_back({"INTEGER 2", SQL_TYP_INTEGER, 4, bytesOf(int32_t{2}), two, -401}); break;
            case 2: out.push_back({"BIGINT 2", SQL_TYP_BIGINT, 8, bytesOf(int64_t{2}), two, -401}); break;
            case 3: out.push_back({"DOUBLE 2", SQL_TYP_FLOAT, 8, bytesOf(2.0), two, -401}); break;
            case 4: out.push_back({"REAL 2", SQL_TYP_FLOAT, 4, bytesOf(2.0f), two, -401}); break;
            default: out.push_back({"DECIMAL(3,2) 2.00", SQL_TYP_DECIMAL, 3 | 2 << 8, utiltest::packed("2.00", 3, 2), two, -401});
        }
        return out;
    }
    if (f >= 9) {
        const Kind k = dateFamilyKind(f);
        if (column == Kind::Number) {
            out.push_back(textHost(f == 9 ? SQL_TYP_DATE : f == 10 ? SQL_TYP_TIME : SQL_TYP_STAMP,
                                   dateTexts(k)[0].text, {"", k, dateTexts(k)[0].meaning}, -401));
            return out;
        }
        if (column != k && column != Kind::Char) return out;
        const int16_t type = f == 9 ? SQL_TYP_DATE : f == 10 ? SQL_TYP_TIME : SQL_TYP_STAMP;
        for (const DateText& d : dateTexts(k)) out.push_back(textHost(type, d.text, {"", k, d.meaning}));
        return out;
    }
    if (f >= 6) {
        const int16_t type = textTypes[f - 6];
        if (column == Kind::Number) {
            // Texts of numbers, with blanks around them; a text of no number -420.
            for (const PoolNumber& p : numberPool())
                for (const std::string& form : p.forms) {
                    const std::string text = type == SQL_TYP_CHAR ? " " + form + "  " : type == SQL_TYP_VARCHAR ? form + " " : form;
                    out.push_back(textHost(type, text, {"", Kind::Number, p.value}));
                    if (type != SQL_TYP_CHAR) break;
                }
            out.push_back(textHost(type, "12abc", {"", Kind::Number, "0"}, -420));
        } else if (column == Kind::Char) {
            for (const std::string& s : stringPool())
                if (type != SQL_TYP_CSTR || !s.empty()) out.push_back(textHost(type, s, {"", Kind::Char, s}));
        } else {
            for (const DateText& d : dateTexts(column)) out.push_back(textHost(type, d.text, {"", column, d.meaning}));
            for (const auto& [t, code] : noDateTexts(column)) out.push_back(textHost(type, t, {"", column, ""}, code));
        }
        return out;
    }
    // Numbers met with a number or a character column's texts of numbers.
    for (const PoolNumber& p : numberPool()) {
        const Value exactValue{"", Kind::Number, p.value};
        switch (f) {
            case 0:
                if (inRange(p.value, "-32768", "32767"))
                    out.push_back({"SMALLINT " + p.value, SQL_TYP_SMALL, 2,
                                   bytesOf(static_cast<int16_t>(std::stoll(p.value))), exactValue});
                break;
            case 1:
                if (inRange(p.value, "-2147483648", "2147483647"))
                    out.push_back({"INTEGER " + p.value, SQL_TYP_INTEGER, 4,
                                   bytesOf(static_cast<int32_t>(std::stoll(p.value))), exactValue});
                break;
            case 2:
                if (inRange(p.value, "-9223372036854775808", "9223372036854775807"))
                    out.push_back({"BIGINT " + p.value, SQL_TYP_BIGINT, 8, bytesOf(static_cast<int64_t>(std::stoll(p.value))),
                                   exactValue});
                break;
            case 3: {
                // A value that a double holds exactly (where the number's
                // digits and the number converted to a double compare
                // alike), and met with a DECFLOAT the nearest double of
                // every value, which is then its shortest digits.
                if (!p.isDouble && !decfloat) break;
                const double d = std::strtod(p.value.c_str(), nullptr);
                HostValue h{"DOUBLE " + p.value, SQL_TYP_FLOAT, 8, bytesOf(d), {"", Kind::Number, exactDigits(d)}};
                h.binaryFloat = true;
                h.dbl = d;
                out.push_back(h);
                break;
            }
            case 4: {
                const float x = std::strtof(p.value.c_str(), nullptr);
                if ((!p.isReal && !decfloat) || std::isinf(x)) break;
                HostValue h{"REAL " + p.value, SQL_TYP_FLOAT, 4, bytesOf(x), {"", Kind::Number, exactDigits(x)}};
                h.binaryFloat = true;
                h.dbl = x;
                out.push_back(h);
                break;
            }
            default:
                // Packed of the digits of each form without an exponent, at
                // the form's own scale.
                for (const std::string& form : p.forms) {
                    if (form.find('E') != std::string::npos) continue;
                    const Digits d = digitsOf(form);
                    const size_t point = form.find('.');
                    const int scale = point == std::string::npos ? 0 : static_cast<int>(form.size() - point - 1);
                    const int precision = std::max(1, static_cast<int>(d.whole) + scale);
                    if (precision > 31) continue;
                    out.push_back({"DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ") " + form,
                                   SQL_TYP_DECIMAL, static_cast<uint32_t>(precision | scale << 8),
                                   utiltest::packed(form, precision, scale), exactValue});
                }
        }
    }
    return out;
}

// ----------------------------------------------------------------- forms

struct Form {
    std::string name;
    std::string condition;  // of V and the markers ?
    int markers;            // 1, or 2 (the host value and the next one)
    std::function<bool(int c1, int c2)> keep;  // of the column's value compared with each
};

const std::vector<Form>& forms() {
    static const std::vector<Form> f = {
        {"=", "V = ?", 1, [](int c, int) { return c == 0; }},
        {"marker on the left", "? = V", 1, [](int c, int) { return c == 0; }},
        {"<>", "V <> ?", 1, [](int c, int) { return c != 0; }},
        {"<", "V < ?", 1, [](int c, int) { return c < 0; }},
        {"> with the marker on the left", "? > V", 1, [](int c, int) { return c < 0; }},
        {">=", "V >= ?", 1, [](int c, int) { return c >= 0; }},
        {"BETWEEN", "V BETWEEN ? AND ?", 2, [](int lo, int hi) { return lo >= 0 && hi <= 0; }},
        {"NOT BETWEEN", "V NOT BETWEEN ? AND ?", 2, [](int lo, int hi) { return lo < 0 || hi > 0; }},
        {"IN", "V IN (?, ?)", 2, [](int a, int b) { return a == 0 || b == 0; }},
        {"NOT IN", "V NOT IN (?, ?)", 2, [](int a, int b) { return a != 0 && b != 0; }},
        {"simple CASE", "CASE V WHEN ? THEN 1 ELSE 0 END = 1", 1, [](int c, int) { return c == 0; }},
        {"IS NOT DISTINCT FROM", "V IS NOT DISTINCT FROM ?", 1, [](int c, int) { return c == 0; }},
        // (The null rows, distinct from every value, are left out as the
        // other forms leave them.)
        {"IS DISTINCT FROM", "V IS DISTINCT FROM ? AND V IS NOT NULL", 1, [](int c, int) { return c != 0; }},
    };
    return f;
}

// ------------------------------------------------------------------ runs

// The first column of a query's rows, the markers given the host values;
// "SQL<code>" alone when it fails.
std::vector<std::string> rowsWith(esql::Module& m, const std::string& query, std::vector<const HostValue*> hosts) {
    std::vector<std::string> buffers;
    for (const HostValue* h : hosts) buffers.push_back(h->bytes);
    std::vector<sqla_setdata_list> in;
    for (size_t k = 0; k < hosts.size(); ++k) in.push_back(esql::var(buffers[k].data(), hosts[k]->type, hosts[k]->len));
    sqlca ca = m.prepare(4, query);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    ca = m.open(4, in);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    std::vector<std::string> rows;
    esql::VarChar v;
    int16_t ind = 0;
    for (;;) {
        ca = m.fetch(4, {esql::var(&v, SQL_TYP_VARCHAR, 250, &ind)});
        if (ca.sqlcode != 0) break;
        rows.push_back(ind < 0 ? "-" : v.str());
    }
    m.close(4);
    if (ca.sqlcode < 0) return {"SQL" + std::to_string(ca.sqlcode)};
    return rows;
}

// The value that a host value carries where it meets a column of type t:
// a DOUBLE or REAL host variable met with a DECFLOAT is the DECFLOAT(34)
// that an assignment of it stores, its shortest digits; a packed DECIMAL
// met with a DOUBLE or REAL is the nearest double, as a DECIMAL column is
// (DECIMAL 2.0000000000000000000000000001 equals a DOUBLE 2).
Value metWith(const HostValue& h, const ColumnType& t) {
    Value v = h.value;
    if (h.binaryFloat && decfloatColumn(t)) v.meaning = shortestDigits(h.dbl);
    if (h.type == SQL_TYP_DECIMAL && (t.name == "DOUBLE" || t.name == "REAL") && h.code == 0)
        v.meaning = exactDigits(std::strtod(v.meaning.c_str(), nullptr));
    return v;
}

// The value of a column's row where it meets a host value: a DOUBLE or
// REAL met with a character host variable's number (a DECFLOAT(34)) is
// the DECFLOAT that an assignment of it stores, its shortest digits (a
// DOUBLE 2^100 is 1267650600228229400000000000000).
Value columnMetWith(const Value& row, const ColumnType& t, const HostValue& h) {
    Value v = row;
    if (h.text && row.kind == Kind::Number && (t.name == "DOUBLE" || t.name == "REAL"))
        v.meaning = shortestDigits(std::strtod(row.meaning.c_str(), nullptr));
    return v;
}

// Comparisons that the engine does not give as this kind of database does
// yet, by class (column type, host-variable family): their outcomes are
// run but not compared; a class none of whose outcomes differs any more
// fails the test, so that a mended class leaves the list.  Each is one
// cause: a host variable carries no type into the translated statement
// (it is translated before the values are bound), and its value is bound
// as SQLite holds it, so a comparison that depends on the host variable's
// type rather than on its value's storage is not known when the statement
// is translated.
struct Known {
    const char* why;
    std::function<bool(const ColumnType&, int family)> matches;
};

const std::vector<Known>& knownFaults() {
    static const std::vector<Known> k = {
    };
    return k;
}

using HostVariableMatrix = utiltest::ConnectedTwoDatabaseTest<size_t>;

// The column's type is the test's parameter; every host-variable family
// meets it in turn.
TEST_P(HostVariableMatrix, EveryHostVariableTypeGivesTheRowsOfTheValuesMeaningWithAndWithoutAnIndex) {
    const ColumnType& type = columnTypes()[GetParam()];
    std::map<int, std::pair<std::vector<Value>, std::string>> made;  // variant -> rows, table suffix
    // The table of the column's values that meet family f: plain (P) and
    // with an index on V (I).
    auto tableOf = [&](int f) -> const std::pair<std::vector<Value>, std::string>& {
        const int variant = type.kind == Kind::Char ? static_cast<int>(characterVariant(f)) : 0;
        auto found = made.find(variant);
        if (found != made.end()) return found->second;
        const std::vector<Value> rows = valuesOf(type, static_cast<Kind>(variant));
        const std::string suffix = std::to_string(variant);
        const std::string cols = " (K INTEGER, V " + type.name + ")";
        EXPECT_EQ(utiltest::runAll(m, {"CREATE TABLE HV.P" + suffix + cols, "CREATE TABLE HV.I" + suffix + cols,
                                       "CREATE INDEX HV.X" + suffix + " ON HV.I" + suffix + " (V)"})
                      .sqlcode,
                  0);
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string row = " (K, V) VALUES (" + std::to_string(i + 1) + ", " + rows[i].literal + ")";
            EXPECT_EQ(utiltest::runAll(m, {"INSERT INTO HV.P" + suffix + row, "INSERT INTO HV.I" + suffix + row}).sqlcode, 0)
                << type.name << row;
        }
        return made.emplace(variant, std::make_pair(rows, suffix)).first->second;
    };

    std::vector<std::string> failures;
    std::map<const Known*, std::pair<size_t, size_t>> knownRuns;  // run, differing
    size_t queries = 0;
    for (int f = 0; f < kFamilies; ++f) {
        const std::vector<HostValue> hosts = hostValues(f, type.kind, decfloatColumn(type));
        if (hosts.empty()) continue;
        const Known* fault = nullptr;
        for (const Known& k : knownFaults())
            if (!fault && k.matches(type, f)) fault = &k;
        const auto& [rows, suffix] = tableOf(f);
        for (const Form& form : forms()) {
            for (size_t i = 0; i < hosts.size(); ++i) {
                std::vector<const HostValue*> given = {&hosts[i]};
                if (form.markers == 2) given.push_back(&hosts[(i + 1) % hosts.size()]);
                int code = 0;
                for (const HostValue* h : given) code = code ? code : h->code;
                std::vector<std::string> want;
                if (code) {
                    want = {"SQL" + std::to_string(code)};
                } else {
                    for (size_t r = 0; r < rows.size(); ++r) {
                        if (rows[r].null()) continue;
                        const int c1 = compareValues(columnMetWith(rows[r], type, *given[0]), metWith(*given[0], type));
                        const int c2 = given.size() > 1 ? compareValues(columnMetWith(rows[r], type, *given[1]),
                                                                        metWith(*given[1], type))
                                                        : 0;
                        if (form.keep(c1, c2)) want.push_back(std::to_string(r + 1));
                    }
                }
                for (const char* table : {"HV.P", "HV.I"}) {
                    const std::string text =
                        "SELECT K FROM " + std::string(table) + suffix + " WHERE " + form.condition + " ORDER BY K";
                    ++queries;
                    const std::vector<std::string> got = rowsWith(m, text, given);
                    if (fault) ++knownRuns[fault].first;
                    if (got == want) continue;
                    if (fault) {
                        ++knownRuns[fault].second;
                        continue;
                    }
                    std::string hostText;
                    for (const HostValue* h : given) hostText += (hostText.empty() ? "" : ", ") + h->label;
                    failures.push_back(form.name + " | " + type.name + " x " + kFamilyNames[f] + " | " + text + " | " +
                                       hostText + "\n    gives: " + joined(got) + "\n    wants: " + joined(want));
                }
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

// A host variable is a value of its type where its marker is compared, on
// every road that compares it (a subquery, EXISTS, HAVING, a join's ON, a
// searched CASE, UPDATE and DELETE), and the same prepared statement is
// read anew when the types of the variables given change.  Where a marker
// is assigned (INSERT's values, UPDATE's SET) it takes the value as before.
class HostVariableRoads : public utiltest::TwoDatabaseTest {
protected:
    void SetUp() override {
        TwoDatabaseTest::SetUp();
        ASSERT_EQ(m.connect("TGT").sqlcode, 0);
        ASSERT_EQ(utiltest::runAll(m, {"CREATE TABLE HR.T (K INTEGER, C CHAR(10), N SMALLINT, D DATE, S VARCHAR(30), "
                                       "F DOUBLE)",
                                       "INSERT INTO HR.T VALUES (1, ' 2', 2, '2024-02-29', '2024-02-29 08:30:00', 2E0), "
                                       "(2, '2.50', 3, '2024-03-01', '2024-03-01-00.00.00', "
                                       "1267650600228229401496703205376E0)"})
                      .sqlcode,
                  0);
    }
    void TearDown() override {
        m.rollback();
        m.reset();
    }
    // A query's first column ("SQL<code>" when it fails), or of another
    // statement "" or "SQL<code>".
    std::vector<std::string> outcome(const std::string& text, const std::vector<const HostValue*>& hosts) {
        if (text.rfind("SELECT", 0) == 0) return rowsWith(m, text, hosts);
        std::vector<std::string> buffers;
        for (const HostValue* h : hosts) buffers.push_back(h->bytes);
        std::vector<sqla_setdata_list> in;
        for (size_t k = 0; k < hosts.size(); ++k) in.push_back(esql::var(buffers[k].data(), hosts[k]->type, hosts[k]->len));
        sqlca ca = m.prepare(6, text);
        if (ca.sqlcode >= 0) ca = m.execute(6, in);
        return ca.sqlcode < 0 ? std::vector<std::string>{"SQL" + std::to_string(ca.sqlcode)} : std::vector<std::string>{};
    }
    esql::Module m;
};

TEST_F(HostVariableRoads, AHostVariableIsAValueOfItsTypeOnEveryRoadThatComparesIt) {
    const HostValue int2{"INTEGER 2", SQL_TYP_INTEGER, 4, bytesOf(int32_t{2}), {}};
    const HostValue double25{"DOUBLE 2.5", SQL_TYP_FLOAT, 8, bytesOf(2.5), {}};
    const HostValue dec250{"DECIMAL(3,2) 2.50", SQL_TYP_DECIMAL, 3 | 2 << 8, utiltest::packed("2.50", 3, 2), {}};
    const std::string big = "1267650600228229401496703205376";
    const HostValue dec2p100{"DECIMAL(31,0) 2^100", SQL_TYP_DECIMAL, 31, utiltest::packed(big, 31, 0), {}};
    const HostValue stamp = textHost(SQL_TYP_STAMP, "2024-02-29-08.30.00.000000", {});
    const HostValue stampBlank = textHost(SQL_TYP_STAMP, "2024-03-01 00:00:00", {});
    const HostValue date = textHost(SQL_TYP_DATE, "2024-02-29", {});
    const HostValue char2 = textHost(SQL_TYP_CHAR, "2", {});
    struct Case {
        std::string text;
        std::vector<const HostValue*> hosts;
        std::vector<std::string> want;
        std::string then = "";  // a query whose rows show what the statement did
        std::vector<std::string> thenWant = {};
    };
    const Case cases[] = {
        {"SELECT K FROM HR.T WHERE K IN (SELECT K FROM HR.T WHERE C = ?) ORDER BY K", {&int2}, {"1"}},
        {"SELECT K FROM HR.T WHERE ? IN (SELECT C FROM HR.T) ORDER BY K", {&double25}, {"1", "2"}},
        {"SELECT K FROM HR.T A WHERE EXISTS (SELECT 1 FROM HR.T B WHERE B.C = ? AND B.K = A.K)", {&int2}, {"1"}},
        {"SELECT K FROM HR.T GROUP BY K, C HAVING C = ? ORDER BY K", {&double25}, {"2"}},
        {"SELECT A.K FROM HR.T A JOIN HR.T B ON A.K = B.K AND B.C = ? ORDER BY A.K", {&double25}, {"2"}},
        {"SELECT CASE WHEN C = ? THEN 'y' ELSE 'n' END FROM HR.T ORDER BY K", {&int2}, {"y", "n"}},
        {"SELECT K FROM HR.T WHERE S = ? ORDER BY K", {&stamp}, {"1"}},
        {"SELECT K FROM HR.T WHERE S <= ? ORDER BY K", {&stampBlank}, {"1", "2"}},
        {"SELECT K FROM HR.T WHERE N = ? ORDER BY K", {&date}, {"SQL-401"}},
        {"SELECT K FROM HR.T WHERE D = ? ORDER BY K", {&dec250}, {"SQL-401"}},
        {"SELECT K FROM HR.T WHERE F = ? ORDER BY K", {&dec2p100}, {"2"}},
        {"UPDATE HR.T SET N = N + 10 WHERE C = ?", {&int2}, {}, "SELECT N FROM HR.T ORDER BY K", {"12", "3"}},
        {"DELETE FROM HR.T WHERE S = ?", {&stampBlank}, {}, "SELECT K FROM HR.T ORDER BY K", {"1"}},
        // Assigned, a marker takes the value as the column's assignment
        // rules convert it.
        {"UPDATE HR.T SET C = ?, S = ? WHERE K = 1", {&int2, &date}, {}, "SELECT C || '|' || S FROM HR.T ORDER BY K",
         {"2         |2024-02-29", "2.50      |2024-03-01-00.00.00"}},
        {"INSERT INTO HR.T (K, C, D) VALUES (?, ?, ?)", {&int2, &dec250, &date}, {},
         "SELECT C || '|' || CHAR(D) FROM HR.T WHERE K = 2 ORDER BY C", {"2.50      |2024-03-01", "2.50      |2024-02-29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(outcome(c.text, c.hosts), c.want);
        if (!c.then.empty()) {
            EXPECT_EQ(outcome(c.then, {}), c.thenWant);
        }
        m.rollback();
    }
    // One prepared statement given a character, then an integer, then a
    // character variable again: each execute compares as its variable's
    // type (' 2' is no character '2', but is the number 2).
    const std::string query = "SELECT K FROM HR.T WHERE C = ? ORDER BY K";
    for (const HostValue* h : {&char2, &int2, &char2, &int2}) {
        SCOPED_TRACE(h->label);
        EXPECT_EQ(rowsWith(m, query, {h}), h == &int2 ? std::vector<std::string>{"1"} : std::vector<std::string>{});
    }
}

// The call-level interface binds its parameters on its own road: character,
// double and integer parameters compared with numbers are read the same
// way, without and with an index on the column.
TEST(HostVariableMatrixCli, ParametersComparedWithNumbersAreReadAsNumbers) {
    zurtest::TempInstance inst;
    inst.createDatabase("TGT");
    CliSession cli("TGT");
    for (const char* t : {"KIV.P", "KIV.I"}) {
        const std::string table = t;
        ASSERT_EQ(cli.exec("CREATE TABLE " + table + " (K INTEGER, B BIGINT, D DOUBLE, N DECIMAL(31,2), C CHAR(8))"),
                  SQL_SUCCESS);
        ASSERT_EQ(cli.exec("INSERT INTO " + table + " VALUES (1, 2, 2E0, 2.00, ' 2'), (2, -9223372036854775808, "
                           "-9223372036854775808E0, -1.5, '-1.50'), (3, 9223372036854775807, "
                           "1267650600228229401496703205376E0, 999.99, '999.99'), (4, NULL, NULL, NULL, NULL)"),
                  SQL_SUCCESS);
        if (table == "KIV.I") {
            for (const char* c : {"B", "D", "N", "C"}) {
                ASSERT_EQ(cli.exec("CREATE INDEX KIV.I" + std::string(c) + " ON KIV.I (" + c + ")"), SQL_SUCCESS);
            }
        }
    }
    // A parameter: a text (SQL_C_CHAR), or a double.
    struct Parameter {
        const char* text;
        double value;
    };
    struct Case {
        const char* condition;
        std::vector<Parameter> parameters;
        const char* want;  // the rows' K, or the SQLSTATE
    };
    const double low = -9223372036854775808.0;
    const Case cases[] = {
        {"B = ?", {{"2.0000000000000000000000000001", 0}}, ""},
        {"B = ?", {{" 2.00 ", 0}}, "1"},
        {"? = B", {{"9223372036854775807", 0}}, "3"},
        {"B = ?", {{"12abc", 0}}, "22018"},
        {"B = ?", {{nullptr, low}}, "2"},
        {"B < ?", {{"2.0000000000000000000000000001", 0}}, "1 2"},
        {"B IN (?, ?)", {{"9223372036854775807", 0}, {"2E0", 0}}, "1 3"},
        {"B NOT IN (?, ?)", {{"2", 0}, {"x", 0}}, "22018"},
        {"D = ?", {{"1267650600228229401496703205376", 0}}, ""},
        {"D = ?", {{"1.2676506002282294E30", 0}}, "3"},
        {"D = ?", {{nullptr, low}}, "2"},
        {"N BETWEEN ? AND ?", {{"-1.5", 0}, {"2", 0}}, "1 2"},
        {"N NOT BETWEEN ? AND ?", {{"-1.5", 0}, {"2", 0}}, "3"},
        {"N BETWEEN ? AND ?", {{"-2", 0}, {"x", 0}}, "22018"},
        {"? > N", {{"999.991", 0}}, "1 2 3"},
        {"CASE N WHEN ? THEN 1 ELSE 0 END = 1", {{"2", 0}}, "1"},
        // A marker compared more than once (BETWEEN of columns, an IN list
        // of columns, IS DISTINCT FROM) is still one parameter.
        {"? BETWEEN N AND B", {{"2", 0}}, "1"},
        {"? NOT BETWEEN N AND B", {{"2", 0}}, "2 3"},
        {"? IN (N, B)", {{"-9223372036854775808", 0}}, "2"},
        {"? BETWEEN N AND D", {{"1000", 0}}, "3"},
        {"? IN (N, B)", {{"-1.5", 0}}, "2"},
        {"? + 0.5 IN (N, D)", {{"1.5", 0}}, "1"},
        {"N IS NOT DISTINCT FROM ? + 0.50", {{"1.5", 0}}, "1"},
        // A double parameter met with a character column is a number, the
        // column's texts read as numbers; a character one is a character
        // string (' 2' is no '2').
        {"C = ?", {{nullptr, 2}}, "1"},
        {"C < ?", {{nullptr, 2}}, "2"},
        {"C IN (?, ?)", {{nullptr, -1.5}, {nullptr, 999.99}}, "2 3"},
        {"C = ?", {{"2", 0}}, ""},
        {"C = ?", {{"-1.50", 0}}, "2"},
    };
    for (const Case& c : cases)
        for (const char* table : {"KIV.P", "KIV.I"}) {
            std::string text = "SELECT K FROM " + std::string(table) + " WHERE " + c.condition + " ORDER BY K";
            SCOPED_TRACE(text);
            SQLHSTMT st = cli.stmt();
            ASSERT_EQ(SQLPrepare(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS);
            std::vector<double> values;
            for (const Parameter& p : c.parameters) values.push_back(p.value);
            for (size_t k = 0; k < c.parameters.size(); ++k) {
                const SQLUSMALLINT n = static_cast<SQLUSMALLINT>(k + 1);
                const Parameter& p = c.parameters[k];
                const SQLRETURN bound =
                    p.text ? SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                              const_cast<char*>(p.text), 0, nullptr)
                           : SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &values[k], 0, nullptr);
                ASSERT_EQ(bound, SQL_SUCCESS);
            }
            std::string got;
            SQLRETURN r = SQLExecute(st);
            char k[16] = {};
            SQLLEN ind = 0;
            if (r == SQL_SUCCESS) {
                SQLBindCol(st, 1, SQL_C_CHAR, k, sizeof k, &ind);
                while ((r = SQLFetch(st)) == SQL_SUCCESS) got += (got.empty() ? "" : " ") + std::string(k);
            }
            if (r == SQL_ERROR) got = diag(SQL_HANDLE_STMT, st).state;
            EXPECT_EQ(got, c.want);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
}

std::string typeName(const ::testing::TestParamInfo<size_t>& info) {
    std::string n;
    for (char c : columnTypes()[info.param].name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(ColumnType, HostVariableMatrix, ::testing::Range<size_t>(0, columnTypes().size()), typeName);

}  // namespace
