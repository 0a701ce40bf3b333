// UtilityTarget.cpp - the target table of import and load: column checks,
// value conversion and the insert.
//
// A source column fits a target column of the same family: numbers (SMALLINT,
// INTEGER, BIGINT, DECIMAL, REAL, DOUBLE, DECFLOAT), character strings (CHAR,
// VARCHAR, LONG VARCHAR, CLOB), graphic strings (GRAPHIC, VARGRAPHIC, LONG
// VARGRAPHIC, DBCLOB), DATE, TIME, TIMESTAMP, BLOB, XML.  A column of another
// family ends the utility before any row is read.  Single values that the
// target column cannot hold (out of range, too long, NULL for NOT NULL) and
// rows that a constraint refuses reject their row only.
//
// Values are stored as the engine stores the same values from host
// variables: integers as integers, DECIMAL(p,0) up to 18 digits as an
// integer and other decimals as their text, character data as text (FOR BIT
// DATA and BLOB as bytes).
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Decimal.h"
#include "TypeRules.h"
#include "Utility.h"

namespace zur::util {

using zurixf::IxfColumn;
using zurixf::IxfValue;

namespace {

enum class Family { number, character, graphic, date, time, timestamp, blob, xml, datalink, none };

Family sourceFamily(uint16_t sqlType) {
    switch (sqlType & ~1) {
        case zurixf::kTypeSmallint: case zurixf::kTypeInteger: case zurixf::kTypeBigint:
        case zurixf::kTypeDecimal: case zurixf::kTypeFloat: case zurixf::kTypeDecfloat:
            return Family::number;
        case zurixf::kTypeChar: case zurixf::kTypeVarchar: case zurixf::kTypeLongVarchar: case zurixf::kTypeClob:
            return Family::character;
        case zurixf::kTypeGraphic: case zurixf::kTypeVargraphic: case zurixf::kTypeLongVargraphic:
        case zurixf::kTypeDbclob:
            return Family::graphic;
        case zurixf::kTypeDate: return Family::date;
        case zurixf::kTypeTime: return Family::time;
        case zurixf::kTypeTimestamp: return Family::timestamp;
        case zurixf::kTypeBlob: return Family::blob;
        case zurixf::kTypeXml: return Family::xml;
        case zurixf::kTypeDatalink: return Family::datalink;
        default: return Family::none;
    }
}

Family targetFamily(const std::string& t) {
    if (t == "SMALLINT" || t == "INTEGER" || t == "BIGINT" || t == "DECIMAL" || t == "REAL" || t == "DOUBLE" ||
        t == "DECFLOAT")
        return Family::number;
    if (t == "CHARACTER" || t == "VARCHAR" || t == "LONG VARCHAR" || t == "CLOB") return Family::character;
    if (t == "GRAPHIC" || t == "VARGRAPHIC" || t == "DBCLOB") return Family::graphic;
    if (t == "DATE") return Family::date;
    if (t == "TIME") return Family::time;
    if (t == "TIMESTAMP") return Family::timestamp;
    if (t == "BLOB") return Family::blob;
    if (t == "XML") return Family::xml;
    if (t == "DATALINK") return Family::datalink;
    return Family::none;
}

std::string targetTypeText(const TableColumn& t) {
    if (t.typeName == "DECIMAL") return "DECIMAL(" + std::to_string(t.length) + "," + std::to_string(t.scale) + ")";
    if (t.typeName == "CHARACTER" || t.typeName == "VARCHAR" || t.typeName == "GRAPHIC" || t.typeName == "VARGRAPHIC" ||
        t.typeName == "DATALINK")
        return t.typeName + "(" + std::to_string(t.length) + ")";
    return t.typeName;
}

// A number as [-]digits[.digits] from an integer, a real or a text.
bool numberText(const IxfValue& v, std::string& out) {
    switch (v.kind()) {
        case IxfValue::Kind::integer: out = std::to_string(v.integer()); return true;
        case IxfValue::Kind::real: {
            if (!std::isfinite(v.real())) return false;
            out = doubleText(v.real());  // its shortest digits, as every road takes a double
            return true;
        }
        case IxfValue::Kind::bytes: out = v.bytes(); return true;
        default: return false;
    }
}

// Splits a decimal text into sign, integer digits (no leading zeros) and
// fraction digits; an exponent is resolved.  False for anything else.
bool splitDecimal(const std::string& text, bool& negative, std::string& ip, std::string& fp) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    ip.clear();
    fp.clear();
    bool dot = false, any = false;
    for (; i < text.size(); ++i) {
        char ch = text[i];
        if (ch >= '0' && ch <= '9') { (dot ? fp : ip) += ch; any = true; }
        else if (ch == '.' && !dot) dot = true;
        else break;
    }
    if (!any) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        char* end = nullptr;
        long exp = std::strtol(text.c_str() + i + 1, &end, 10);
        if (end == text.c_str() + i + 1 || exp > 400 || exp < -400) return false;
        i = static_cast<size_t>(end - text.c_str());
        std::string digits = ip + fp;
        long point = static_cast<long>(ip.size()) + exp;
        if (point <= 0) { ip.clear(); fp = std::string(static_cast<size_t>(-point), '0') + digits; }
        else if (point >= static_cast<long>(digits.size())) { ip = digits + std::string(point - digits.size(), '0'); fp.clear(); }
        else { ip = digits.substr(0, static_cast<size_t>(point)); fp = digits.substr(static_cast<size_t>(point)); }
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size()) return false;
    size_t nz = ip.find_first_not_of('0');
    ip = nz == std::string::npos ? std::string() : ip.substr(nz);
    return true;
}

// The trailing bytes from `keep` on are pad characters of the type.
bool onlyPadding(const std::string& b, size_t keep, bool graphic) {
    if (!graphic) {
        for (size_t i = keep; i < b.size(); ++i)
            if (b[i] != ' ') return false;
        return true;
    }
    for (size_t i = keep; i + 1 < b.size(); i += 2)
        if (!(b[i] == 0 && b[i + 1] == ' ')) return false;
    return true;
}

// Target column types, by the way values are converted and stored (the
// fixed-length CHARACTER and GRAPHIC are padded to their length).
enum Kind {
    kSmall, kInt, kBig, kDec, kReal, kDouble, kDecfloat, kChars, kCharFixed, kGraphic, kGraphicFixed, kDate, kTime,
    kTimestamp, kBlob, kXml
};

int kindOf(const std::string& t) {
    static const std::pair<const char*, int> kinds[] = {
        {"SMALLINT", kSmall}, {"INTEGER", kInt}, {"BIGINT", kBig}, {"DECIMAL", kDec}, {"REAL", kReal},
        {"DOUBLE", kDouble}, {"DECFLOAT", kDecfloat}, {"CHARACTER", kCharFixed}, {"GRAPHIC", kGraphicFixed},
        {"VARGRAPHIC", kGraphic}, {"DBCLOB", kGraphic}, {"DATE", kDate}, {"TIME", kTime},
        {"TIMESTAMP", kTimestamp}, {"BLOB", kBlob}, {"XML", kXml}};
    for (const auto& k : kinds)
        if (t == k.first) return k.second;
    return kChars;  // VARCHAR, LONG VARCHAR, CLOB
}

// True when text is a DECIMAL(p,s) value exactly as bindValue would write
// it: an optional '-' (never before zero), the integer digits without
// leading zeros ("0" for none, at most p - s), and for s > 0 a '.' and s
// fraction digits.  Such a value is bound as it stands.
bool canonicalDecimal(const std::string& text, int p, int s) {
    const char* c = text.data();
    const size_t n = text.size();
    size_t i = 0;
    bool negative = n > 0 && c[0] == '-';
    if (negative) ++i;
    const size_t start = i;
    while (i < n && c[i] >= '0' && c[i] <= '9') ++i;
    const size_t intDigits = i - start;
    if (intDigits == 0 || (intDigits > 1 && c[start] == '0')) return false;
    const bool intZero = c[start] == '0';
    if (!intZero && static_cast<long>(intDigits) > p - s) return false;
    bool fracZero = true;
    if (s > 0) {
        if (i >= n || c[i] != '.') return false;
        const size_t frac = ++i;
        for (; i < n && c[i] >= '0' && c[i] <= '9'; ++i)
            if (c[i] != '0') fracZero = false;
        if (i - frac != static_cast<size_t>(s)) return false;
    }
    return i == n && !(negative && intZero && fracZero);
}

}  // namespace

TargetTable::~TargetTable() {
    if (insert_) sqlite3_finalize(insert_);
    if (batch_) sqlite3_finalize(batch_);
    if (target_ && checksOff_) {
        sqlite3_exec(target_->db, "PRAGMA ignore_check_constraints = 0", nullptr, nullptr, nullptr);
        sqlite3_db_config(target_->db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    }
}

SqlError TargetTable::open(Connection& c, const Action& a, const std::vector<IxfColumn>& source, bool allowNickname) {
    target_ = &c;
    schema_ = a.schema;
    table_ = a.table;
    RemoteTable remote;
    if (findNickname(c, a.schema, a.table, remote)) {
        if (!allowNickname) return SqlError{-150, a.schema + "." + a.table};
        SqlError e;
        remote_ = connectAlias(remote.alias, c.authid, e);
        if (!remote_) return e;
        target_ = remote_.get();
        schema_ = remote.schema;
        table_ = remote.table;
    }
    display_ = "\"" + schema_ + "\".\"" + table_ + "\"";
    if (remote_) display_ += " on " + target_->alias;
    std::vector<TableColumn> all;
    char type = 'T';
    SqlError e = describeTable(*target_, schema_, table_, all, type);
    if (e.sqlcode) return e;
    if (type != 'T') return SqlError{-150, schema_ + "." + table_};
    // Import and load insert rows: the INSERT privilege on the target.
    if (!remote_ && (e = authorizeTable(c, schema_, table_, "INSERTAUTH", "INSERT")).sqlcode) return e;
    columns_.clear();
    if (a.columns.empty()) {
        columns_ = all;
    } else {
        for (const auto& name : a.columns) {
            const TableColumn* found = nullptr;
            for (const auto& t : all)
                if (t.name == name) found = &t;
            if (!found) return SqlError{-206, name};
            for (const auto& t : columns_)
                if (t.name == name) return SqlError{kBadParameter, "column " + name + " named twice"};
            columns_.push_back(*found);
        }
    }
    if (source.size() != columns_.size())
        return SqlError{kColumnMismatch, "the file has " + std::to_string(source.size()) + " columns, the target list " +
                                             std::to_string(columns_.size())};
    for (size_t k = 0; k < source.size(); ++k) {
        Family f = sourceFamily(source[k].sqlType);
        if (f == Family::none || f != targetFamily(columns_[k].typeName))
            return SqlError{kColumnMismatch, tokenJoin({std::to_string(k + 1) + " " + zurixf::ixfTypeName(source[k].sqlType),
                                                        columns_[k].name + " " + targetTypeText(columns_[k])})};
    }
    source_ = source;
    kinds_.clear();
    for (const auto& t : columns_) kinds_.push_back(kindOf(t.typeName));
    std::string sql = "INSERT INTO " + quoteIdent(tableKey(schema_, table_)) + " (";
    std::string values;
    for (size_t k = 0; k < columns_.size(); ++k) {
        if (k) { sql += ", "; values += ", "; }
        sql += quoteIdent(columns_[k].name);
        values += "?";
    }
    sql += ") VALUES (" + values + ")";
    // bindValue checks every value against its column's type rules and
    // gives character values their stored form, so the insert leaves out
    // SQLite's CHECKs and the length triggers that do the same.
    checksOff_ = sqlite3_exec(target_->db, "PRAGMA ignore_check_constraints = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (checksOff_) sqlite3_db_config(target_->db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    int rc = sqlite3_prepare_v3(target_->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(target_->db, rc);
    // The same insert of a batch of rows: one statement run for many rows
    // keeps the table's cursor open instead of opening it for every row.
    batchRows_ = columns_.empty() ? 1 : std::min<size_t>(kBatchRows, kBatchParameters / columns_.size());
    if (batchRows_ > 1) {
        std::string row = "(" + values + ")";
        std::string many = sql.substr(0, sql.size() - row.size());
        for (size_t r = 0; r < batchRows_; ++r) {
            if (r) many += ", ";
            many += row;
        }
        if (sqlite3_prepare_v3(target_->db, many.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &batch_, nullptr) != SQLITE_OK)
            batchRows_ = 1;
    } else {
        batchRows_ = 1;
    }
    held_.assign(batchRows_ * columns_.size() + columns_.size(), std::string());
    return {};
}

void TargetTable::bindHeld(int idx, const char* p, size_t n, bool bytes) {
    // The single-row insert's parameters follow the batch's.
    const size_t at = static_cast<size_t>(idx - 1) + (bindTo_ == insert_ ? batchRows_ * columns_.size() : 0);
    std::string& h = held_[at];
    h.assign(p, n);
    if (bytes) sqlite3_bind_blob(bindTo_, idx, h.data(), static_cast<int>(n), SQLITE_STATIC);
    else sqlite3_bind_text(bindTo_, idx, h.data(), static_cast<int>(n), SQLITE_STATIC);
}

SqlError TargetTable::deleteAll(uint64_t& deleted) {
    deleted = 0;
    std::string sql = "DELETE FROM " + quoteIdent(tableKey(schema_, table_));
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(target_->db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) return fromSqlite(target_->db, rc);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fromSqlite(target_->db, rc);
    deleted = static_cast<uint64_t>(sqlite3_changes64(target_->db));
    return {};
}

int TargetTable::bindValue(size_t k, const IxfValue& v, std::string& reason) {
    const TableColumn& t = columns_[k];
    int idx = bindBase_ + static_cast<int>(k + 1);
    auto reject = [&](int code, const std::string& tokens) {
        reason = sqlText(code, tokens);
        return 1;
    };
    if (v.isNull()) {
        if (!t.nullable) return reject(-407, t.name);
        sqlite3_bind_null(bindTo_, idx);
        return 0;
    }
    const int kind = kinds_[k];
    switch (kind) {
        case kSmall: case kInt: case kBig: {
            int64_t x = 0;
            if (v.kind() == IxfValue::Kind::integer) {
                x = v.integer();
            } else if (v.kind() == IxfValue::Kind::real) {
                // Fits only when -2^63 <= d < 2^63; truncated toward zero.
                if (doubleIntegerPart(v.real(), INT64_MIN, INT64_MAX, x)) return reject(-302, t.name);
            } else {
                bool neg;
                std::string ip, fp;
                if (!numberText(v, scratch_) || !splitDecimal(scratch_, neg, ip, fp)) return reject(-420, scratch_);
                if (ip.size() > 19) return reject(-302, t.name);
                errno = 0;
                unsigned long long u = ip.empty() ? 0 : std::strtoull(ip.c_str(), nullptr, 10);
                if (errno == ERANGE || u > (neg ? 9223372036854775808ull : 9223372036854775807ull))
                    return reject(-302, t.name);
                x = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
            }
            if ((kind == kSmall && (x < INT16_MIN || x > INT16_MAX)) || (kind == kInt && (x < INT32_MIN || x > INT32_MAX)))
                return reject(-302, t.name);
            sqlite3_bind_int64(bindTo_, idx, x);
            return 0;
        }
        case kDec: {
            int p = static_cast<int>(t.length), s = t.scale;
            if (v.kind() == IxfValue::Kind::bytes && !(s == 0 && p <= 18) && canonicalDecimal(v.bytes(), p, s)) {
                // Already the stored form: no need to take it apart (the
                // value stays in place until the statement has run).
                const std::string& b = v.bytes();
                sqlite3_bind_text(bindTo_, idx, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
                return 0;
            }
            bool neg;
            std::string ip, fp;
            if (!numberText(v, scratch_)) return reject(-420, scratch_);
            if (!splitDecimal(scratch_, neg, ip, fp)) {
                // A DECFLOAT's exponent beyond any DECIMAL's: its digits at
                // scale s first.
                std::string plain;
                const int r = scaledText(scratch_, s, p - s + 1, plain);
                if (r < 0) return reject(-420, scratch_);
                if (r > 0) return reject(-413, "");
                scratch_ = plain;
                if (!splitDecimal(scratch_, neg, ip, fp)) return reject(-420, scratch_);
            }
            if (static_cast<int>(ip.size()) > p - s) return reject(-413, "");
            if (fp.size() > static_cast<size_t>(s)) fp.resize(static_cast<size_t>(s));  // assignment truncates
            while (fp.size() < static_cast<size_t>(s)) fp += '0';
            if (s == 0 && p <= 18) {
                int64_t x = ip.empty() ? 0 : std::strtoll(ip.c_str(), nullptr, 10);
                sqlite3_bind_int64(bindTo_, idx, neg ? -x : x);
            } else {
                bool zero = ip.find_first_not_of('0') == std::string::npos && fp.find_first_not_of('0') == std::string::npos;
                scratch_.clear();
                if (neg && !zero) scratch_ += '-';
                scratch_ += ip.empty() ? std::string("0") : ip;
                if (s > 0) { scratch_ += '.'; scratch_ += fp; }
                bindHeld(idx, scratch_.data(), scratch_.size());
            }
            return 0;
        }
        case kDecfloat: {
            // The stored form of every other road (zur_asdecfloat): exact,
            // rounded half-even to the column's digits; beyond the exponent
            // range the row is rejected.
            if (v.kind() == IxfValue::Kind::real && !std::isfinite(v.real())) return reject(-302, t.name);
            if (!numberText(v, scratch_)) return reject(-420, scratch_);
            std::string stored;
            const int r = decfloatText(scratch_, t.length == 8 ? kDecfloatShortDigits : kDecfloatLongDigits, stored);
            if (r < 0) return reject(-420, scratch_);
            if (r > 0) return reject(-302, t.name);
            bindHeld(idx, stored.data(), stored.size());
            return 0;
        }
        case kReal: case kDouble: {
            double d;
            if (v.kind() == IxfValue::Kind::real) {
                d = v.real();
            } else if (v.kind() == IxfValue::Kind::integer) {
                d = static_cast<double>(v.integer());
            } else {
                // A text must be a number as a whole ("12abc" is none).
                const std::string& b = v.bytes();
                bool negative = false;
                std::string ip, fp;
                if (!splitDecimal(b, negative, ip, fp)) return reject(-420, b);
                d = std::strtod(b.c_str(), nullptr);
            }
            // Infinity and NaN are no values of the floating types.
            if (!std::isfinite(d) || (kind == kReal && std::fabs(d) > FLT_MAX)) return reject(-302, t.name);
            sqlite3_bind_double(bindTo_, idx, kind == kReal ? realValue(d) : d);
            return 0;
        }
        default:
            break;
    }
    if (v.kind() != IxfValue::Kind::bytes) return reject(-302, t.name);
    const std::string& b = v.bytes();
    size_t n = b.size();
    const bool dateTime = kind == kDate || kind == kTime || kind == kTimestamp;
    if (dateTime) {
        // The one stored form, as every other road writes it.
        std::string_view stored;
        int r = dateTimeStoredForm(kind == kDate ? 'D' : kind == kTime ? 'T' : 'Z', b.data(), n, scratch_, stored);
        if (r) return reject(r, "");
        // Mostly the value is its stored form already (without any blanks
        // after it): bound where it stands, as the row's other texts are.
        if (stored.data() == b.data())
            sqlite3_bind_text(bindTo_, idx, b.data(), static_cast<int>(stored.size()), SQLITE_STATIC);
        else
            bindHeld(idx, stored.data(), stored.size());
        return 0;
    }
    bool graphic = kind == kGraphic || kind == kGraphicFixed;
    bool binary = kind == kBlob || t.bitData;
    if (graphic && n % 2) return reject(-408, t.name);  // no string of double-byte characters
    if (t.length > 0 && !dateTime && kind != kXml) {
        size_t limit = static_cast<size_t>(t.length) * (graphic ? 2 : 1);
        if (n > limit) {
            // Blanks beyond the column's length are dropped, as assignment
            // to a string column does; anything else does not fit.
            if (binary || !onlyPadding(b, limit, graphic)) return reject(-302, t.name);
            n = limit;
        }
    }
    if (binary && kind == kCharFixed && n < static_cast<size_t>(t.length)) {
        // A CHAR FOR BIT DATA value is stored padded with X'20' to the
        // column's length, as an assignment stores it.
        scratch_.assign(b.data(), n);
        scratch_.append(static_cast<size_t>(t.length) - n, ' ');
        bindHeld(idx, scratch_.data(), scratch_.size(), true);
    } else if (binary) sqlite3_bind_blob(bindTo_, idx, b.data(), static_cast<int>(n), SQLITE_STATIC);
    else if (kind == kCharFixed && n < static_cast<size_t>(t.length)) {
        // A CHAR value is stored blank-padded to the column's length.
        scratch_.assign(b.data(), n);
        scratch_.append(static_cast<size_t>(t.length) - n, ' ');
        bindHeld(idx, scratch_.data(), scratch_.size());
    } else if (kind == kGraphicFixed && n < 2 * static_cast<size_t>(t.length)) {
        // A GRAPHIC value is stored padded with double-byte blanks.
        scratch_.assign(b.data(), n);
        while (scratch_.size() < 2 * static_cast<size_t>(t.length)) scratch_.append("\0 ", 2);
        bindHeld(idx, scratch_.data(), scratch_.size());
    } else sqlite3_bind_text(bindTo_, idx, b.data(), static_cast<int>(n), SQLITE_STATIC);
    return 0;
}

int TargetTable::insert(const std::vector<IxfValue>& row, std::string& reason, SqlError& e) {
    sqlite3_reset(insert_);
    bindTo_ = insert_;
    bindBase_ = 0;
    for (size_t k = 0; k < columns_.size(); ++k) {
        if (bindValue(k, row[k], reason) != 0) {
            sqlite3_clear_bindings(insert_);
            return 1;
        }
    }
    int rc = sqlite3_step(insert_);
    if (rc == SQLITE_DONE) return 0;
    SqlError f = fromSqlite(target_->db, rc);
    sqlite3_reset(insert_);
    if ((rc & 0xFF) == SQLITE_CONSTRAINT || (rc & 0xFF) == SQLITE_TOOBIG || (rc & 0xFF) == SQLITE_MISMATCH) {
        reason = sqlText(f.sqlcode, f.tokens);
        return 1;
    }
    e = f;
    return -1;
}

int TargetTable::bindBatchRow(size_t slot, const std::vector<IxfValue>& row, std::string& reason) {
    if (slot == 0) sqlite3_reset(batch_);
    bindTo_ = batch_;
    bindBase_ = static_cast<int>(slot * columns_.size());
    for (size_t k = 0; k < columns_.size(); ++k)
        if (bindValue(k, row[k], reason) != 0) return 1;
    return 0;
}

int TargetTable::insertBatch(SqlError& e) {
    int rc = sqlite3_step(batch_);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(batch_);
        return 0;
    }
    SqlError f = fromSqlite(target_->db, rc);
    sqlite3_reset(batch_);
    // A refused row backs out the whole statement; the caller inserts the
    // rows one by one to find it.
    if ((rc & 0xFF) == SQLITE_CONSTRAINT || (rc & 0xFF) == SQLITE_TOOBIG || (rc & 0xFF) == SQLITE_MISMATCH) return 1;
    e = f;
    return -1;
}

}  // namespace zur::util

namespace zur::util {

SqlError pumpRows(TargetTable& target, const NextRow& next, const PumpOptions& options, Counts& counts,
                  MessageFile& msg) {
    Connection& tc = target.connection();
    SqlError e = tc.begin();
    if (e.sqlcode) return e;
    uint64_t deleted = 0;
    if (options.replace) {
        if ((e = target.deleteAll(deleted)).sqlcode) {
            tc.rollback();
            return e;
        }
        counts.deleted = deleted;
    }
    std::vector<IxfValue> row;
    std::string reason;
    uint64_t sinceCommit = 0, insertedUncommitted = 0;
    bool checked = false;
    auto fail = [&](const SqlError& err) {
        tc.rollback();
        counts.inserted -= insertedUncommitted;
        if (counts.committed == 0) counts.deleted = 0;  // the delete was rolled back too
        return err;
    };
    // Rows read and not yet inserted, in order: each refused already (with
    // its reason) or waiting in the next slot of the batch.  A full batch
    // goes in by one statement; a partial one, or a batch that the table
    // refuses, row by row, so that only the refused rows are rejected.
    struct Waiting {
        uint64_t row;
        bool refused;
        std::string reason;
    };
    const size_t batchRows = target.batchRows();
    std::vector<std::vector<IxfValue>> slots(batchRows);
    std::vector<Waiting> waiting;
    size_t filled = 0;
    auto reject = [&](uint64_t n, const std::string& why) {
        ++counts.rejected;
        msg.line("Row " + std::to_string(n) + " was rejected: " + why);
    };
    auto flush = [&]() -> bool {  // false: failure of the unit of work, e set
        int refused = 1;
        if (batchRows > 1 && filled == batchRows && (refused = target.insertBatch(e)) < 0) return false;
        size_t slot = 0;
        for (const Waiting& w : waiting) {
            if (w.refused) {
                reject(w.row, w.reason);
                continue;
            }
            const std::vector<IxfValue>& values = slots[slot++];
            if (refused) {
                int r = target.insert(values, reason, e);
                if (r < 0) return false;
                if (r > 0) {
                    reject(w.row, reason);
                    continue;
                }
            }
            ++counts.inserted;
            ++insertedUncommitted;
            if (options.onInserted && (e = options.onInserted(values)).sqlcode) return false;
        }
        waiting.clear();
        filled = 0;
        return true;
    };
    // A row read ahead: whether the source has more after a commit point.
    bool held = false;
    int heldGot = 0;
    for (;;) {
        if (options.limit && counts.read - counts.skipped >= options.limit) break;
        int got = held ? heldGot : next(row, e);
        held = false;
        if (got < 0) return fail(e);
        if (got == 0) break;
        ++counts.read;
        if (counts.read <= options.skip) {
            ++counts.skipped;
            continue;
        }
        Waiting w{counts.read, false, std::string()};
        if (batchRows > 1 && target.bindBatchRow(filled, row, w.reason) != 0) w.refused = true;
        else std::swap(row, slots[filled++]);
        waiting.push_back(std::move(w));
        if ((filled == batchRows || waiting.size() >= 4 * batchRows) && !flush()) return fail(e);
        if (options.commitEvery && ++sinceCommit >= options.commitEvery) {
            if (!flush()) return fail(e);
            if (!checked && options.beforeFirstCommit) {
                // Only when rows follow is the rest of the source checked.
                heldGot = next(row, e);
                held = true;
                if (heldGot < 0) return fail(e);
                if (heldGot > 0 && (e = options.beforeFirstCommit()).sqlcode) return fail(e);
            }
            checked = true;
            if ((e = tc.commit()).sqlcode) return fail(e);
            counts.committed += insertedUncommitted;
            insertedUncommitted = 0;
            sinceCommit = 0;
            msg.line("Commit point: " + std::to_string(counts.read) + " rows read, " +
                     std::to_string(counts.committed) + " rows committed.");
            if ((e = tc.begin()).sqlcode) return fail(e);
        }
    }
    if (!flush()) return fail(e);
    if (options.beforeLastCommit && (e = options.beforeLastCommit()).sqlcode) return fail(e);
    if ((e = tc.commit()).sqlcode) return fail(e);
    counts.committed += insertedUncommitted;
    return {};
}

void writeCounts(MessageFile& msg, const Counts& counts, const char* insertedLabel) {
    msg.line("Rows read: " + std::to_string(counts.read));
    msg.line("Rows skipped: " + std::to_string(counts.skipped));
    msg.line(std::string(insertedLabel) + ": " + std::to_string(counts.inserted));
    msg.line("Rows rejected: " + std::to_string(counts.rejected));
    msg.line("Rows deleted: " + std::to_string(counts.deleted));
    msg.line("Rows committed: " + std::to_string(counts.committed));
}

}  // namespace zur::util
