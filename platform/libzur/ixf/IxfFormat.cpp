// IxfFormat.cpp - column checks, row layout and the coding of single cells.
//
// This file is organised in three divisions: type names and column checks;
// the row layout; the cells (fixed-width coding, variable bytes, packed
// decimals).  Numbers are stored big-endian throughout.
#include "IxfFormat.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zurixf {

// ---------------------------------------------------------------------------
// Type names and column checks
// ---------------------------------------------------------------------------

namespace {

// Turns table columns and their values into the cells of IXF data records and back. The steps
// build on each other: normalizeColumn first brings a column description to one canonical form,
// computeLayout then assigns each column a record, a position and a width, and the cell coders
// rely on both results. Fixed-width values go through encodeFixed and decodeFixed, with
// packDecimal and unpackDecimal for DECIMAL, while variableBytes and decodeVariable handle values
// whose length varies. The coders switch on type codes with the low bit clear, so a column that
// has not been normalized can miss its case. Failures come back as an IxfStatus or a false result,
// and no state is kept between calls.
struct TypeInfo {
    uint16_t code;
    const char* name;
};

// The codes here are the ones with the low bit clear, because findType clears that bit before
// comparing. A type missing from this table counts as unsupported and is refused by
// normalizeColumn.
constexpr TypeInfo kTypes[] = {
    {kTypeDate, "DATE"},          {kTypeTime, "TIME"},
    {kTypeTimestamp, "TIMESTAMP"}, {kTypeDatalink, "DATALINK"},
    {kTypeBlob, "BLOB"},          {kTypeClob, "CLOB"},
    {kTypeDbclob, "DBCLOB"},      {kTypeVarchar, "VARCHAR"},
    {kTypeChar, "CHAR"},          {kTypeLongVarchar, "LONG VARCHAR"},
    {kTypeVargraphic, "VARGRAPHIC"}, {kTypeGraphic, "GRAPHIC"},
    {kTypeLongVargraphic, "LONG VARGRAPHIC"}, {kTypeFloat, "FLOAT"},
    {kTypeDecimal, "DECIMAL"},    {kTypeBigint, "BIGINT"},
    {kTypeInteger, "INTEGER"},    {kTypeSmallint, "SMALLINT"},
    {kTypeXml, "XML"},            {kTypeDecfloat, "DECFLOAT"},
};

// The low bit of an SQL type code marks a nullable column, so a code and its odd neighbour find
// the same entry. Returns null for an unknown type.
const TypeInfo* findType(uint16_t sqlType) {
    for (const TypeInfo& t : kTypes)
        if (t.code == (sqlType & ~1u))
            return &t;
    return nullptr;
}

bool isGraphic(uint16_t t) {
    return t == kTypeGraphic || t == kTypeVargraphic || t == kTypeLongVargraphic || t == kTypeDbclob;
}

}  // namespace

// An unknown code still gives a usable text for messages, with the number as passed in, nullable
// bit included.
std::string ixfTypeName(uint16_t sqlType) {
    const TypeInfo* t = findType(sqlType);
    return t ? t->name : "type " + std::to_string(sqlType);
}

bool ixfTypeSupported(uint16_t sqlType) { return findType(sqlType) != nullptr; }

// XML counts as a LOB here, so it shares the LOB rules for file storage, length fields and
// unlimited maximum length.
bool ixfIsLob(uint16_t sqlType) {
    uint16_t t = sqlType & ~1u;
    return t == kTypeBlob || t == kTypeClob || t == kTypeDbclob || t == kTypeXml;
}

// Values of different kinds are unequal even when they denote the same number: the integer 1
// differs from the real 1.0 and from the bytes "1".
bool IxfValue::operator==(const IxfValue& o) const {
    if (kind_ != o.kind_)
        return false;
    switch (kind_) {
    case Kind::null:
        return true;
    case Kind::integer:
        return integer_ == o.integer_;
    case Kind::real:
        // Compares the bit patterns, not the numbers: a NaN equals a NaN with the same bits, while
        // 0.0 and -0.0 differ.
        return std::memcmp(&real_, &o.real_, sizeof real_) == 0;
    case Kind::bytes:
        return bytes_ == o.bytes_;
    }
    return false;
}

namespace format {

// The index counts from 0 in the code and from 1 in the message.
std::string columnLabel(const IxfColumn& c, size_t index) {
    return "column " + std::to_string(index + 1) + " (" + c.name + ")";
}

// Checks a column and rewrites it in place: nullability moves from the type code to its own flag,
// and missing lengths get their defaults. Running it again on an accepted column with the same
// lobsInFile changes nothing. After a refusal the column may already be partly rewritten, so it
// should not be used further.
IxfStatus normalizeColumn(IxfColumn& c, size_t index, bool lobsInFile) {
    auto bad = [&](const std::string& what) {
        return IxfStatus(IxfErrc::badArgument, columnLabel(c, index) + ": " + what);
    };
    if (c.name.size() > kNameWidth)
        return bad("the name is longer than 256 bytes");
    if (!ixfTypeSupported(c.sqlType))
        return bad("SQL type " + std::to_string(c.sqlType) + " is not supported");
    // Must come before the low bit is cleared on the next line, since an odd code may be the sole
    // sign that the column is nullable.
    c.nullable = c.nullable || (c.sqlType & 1);
    c.sqlType &= ~1u;
    c.lobInFile = lobsInFile && ixfIsLob(c.sqlType);
    // Precision and scale have a meaning for DECIMAL alone; clearing them elsewhere drops whatever
    // the caller left there.
    if (c.sqlType != kTypeDecimal)
        c.precision = c.scale = 0;
    const std::string typeName = ixfTypeName(c.sqlType);
    switch (c.sqlType) {
    case kTypeSmallint:
        c.length = 2;
        break;
    case kTypeInteger:
        c.length = 4;
        break;
    case kTypeBigint:
        c.length = 8;
        break;
    case kTypeFloat:
        if (c.length == 0)
            c.length = 8;
        if (c.length != 4 && c.length != 8)
            return bad("FLOAT length " + std::to_string(c.length) + " is not 4 or 8");
        break;
    // The length is 8 or 16 as for the database type, but it does not size the cell: the value is
    // stored as number text in a variable cell.
    case kTypeDecfloat:
        if (c.length == 0)
            c.length = 16;
        if (c.length != 8 && c.length != 16)
            return bad("DECFLOAT length " + std::to_string(c.length) + " is not 8 or 16");
        break;
    case kTypeDecimal:
        if (c.precision < 1 || c.precision > 31 || c.scale > c.precision)
            return bad("DECIMAL(" + std::to_string(c.precision) + "," + std::to_string(c.scale) +
                       ") is not a precision of 1 to 31 with a scale of 0 to the precision");
        // Packs both numbers into the length, precision in the low byte and scale in the next:
        // DECIMAL(5,2) gives 5 + 2 * 256 = 517.
        c.length = static_cast<uint32_t>(c.precision | (c.scale << 8));
        break;
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
        // The defaults are the lengths of the character forms: 10 for yyyy-mm-dd, 8 for hh.mm.ss
        // and 26 for a timestamp with six fraction digits.
        if (c.length == 0)
            c.length = c.sqlType == kTypeDate ? 10 : c.sqlType == kTypeTime ? 8 : 26;
        if (c.length > 64)
            return bad(typeName + " length " + std::to_string(c.length) + " is above 64");
        break;
    case kTypeChar:
    case kTypeGraphic:
        if (c.length < 1 || c.length > 32767)
            return bad(typeName + " length " + std::to_string(c.length) + " is not 1 to 32767");
        break;
    case kTypeVarchar:
    case kTypeLongVarchar:
    case kTypeDatalink:
        if (c.length < 1 || c.length > kMaxVarLength)
            return bad(typeName + " length " + std::to_string(c.length) + " is not 1 to 32767");
        break;
    case kTypeVargraphic:
    case kTypeLongVargraphic:
        // Graphic lengths count two-byte characters, so the limit is halved to keep the byte count
        // within that of the other variable types.
        if (c.length < 1 || c.length > kMaxVarLength / 2)
            return bad(typeName + " length " + std::to_string(c.length) + " is not 1 to 16383");
        break;
    default:  // LOBs: any maximum, 0 for none
        if (c.length > 2147483647u)
            return bad(typeName + " length is above 2147483647");
        break;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Row layout
// ---------------------------------------------------------------------------

namespace {

// Tells which columns get a length field and take the last place in a record. DECFLOAT belongs
// here because it is stored as text of varying length. This must agree with encodeFixed, which
// refuses these types.
bool isVariable(const IxfColumn& c) {
    switch (c.sqlType) {
    case kTypeVarchar:
    case kTypeLongVarchar:
    case kTypeVargraphic:
    case kTypeLongVargraphic:
    case kTypeDatalink:
    case kTypeDecfloat:
    case kTypeBlob:
    case kTypeClob:
    case kTypeDbclob:
    case kTypeXml:
        return true;
    default:
        return false;
    }
}

uint32_t fixedWidth(const IxfColumn& c) {
    switch (c.sqlType) {
    case kTypeDecimal:
        // Two digits fit in a byte and the sign takes half a byte: precision 5 needs 3 bytes,
        // precision 4 also 3 with one spare digit, and 31 needs 16.
        return c.precision / 2u + 1u;
    case kTypeGraphic:
        return 2 * c.length;
    default:
        return c.length;
    }
}

}  // namespace

// Puts the fixed-width cells into record 1 in column order, then the first variable cell behind
// them; each further variable cell opens a record of its own. A variable cell is therefore the
// last in its record, and its changing length moves no other cell. Three VARCHAR columns need
// three records, and a table without variable columns needs one. The layout is filled before the
// final checks, so it must not be used when the status is a failure.
IxfStatus computeLayout(const std::vector<IxfColumn>& columns, RowLayout& layout) {
    layout = RowLayout();
    layout.cells.resize(columns.size());
    // Positions count from 1 at the start of a record's column data. A nullable INTEGER followed
    // by a CHAR(3) that is not nullable gives positions 1 and 7, and leaves pos at 10.
    uint64_t pos = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
        const IxfColumn& c = columns[i];
        if (isVariable(c))
            continue;
        CellLayout& cell = layout.cells[i];
        cell.recordId = 1;
        cell.position = static_cast<uint32_t>(pos);
        cell.width = fixedWidth(c);
        // The position was taken before this step, so for a nullable column it includes the two
        // extra bytes that such a cell occupies.
        pos += (c.nullable ? 2 : 0) + cell.width;
    }
    // Converts the 1-based position into a byte count that includes the record head. With no fixed
    // cells pos is still 1 and the result is kDataHead, the same value that the later records get.
    layout.fixedEnd.push_back(static_cast<uint32_t>(kDataHead - 1 + pos));
    uint32_t record = 1;
    bool first = true;
    for (size_t i = 0; i < columns.size(); ++i) {
        const IxfColumn& c = columns[i];
        if (!isVariable(c))
            continue;
        CellLayout& cell = layout.cells[i];
        cell.variable = true;
        // A LOB held in the record itself can outgrow a 16-bit length and gets four bytes; the
        // other variable cells, LOB columns kept in files among them, get two.
        cell.lengthBytes = (ixfIsLob(c.sqlType) && !c.lobInFile) ? 4 : 2;
        if (!first) {
            ++record;
            layout.fixedEnd.push_back(kDataHead);
        }
        cell.recordId = record;
        // The first variable cell continues where the fixed cells of record 1 ended; the others
        // start their own record at position 1.
        cell.position = first ? static_cast<uint32_t>(pos) : 1;
        first = false;
    }
    layout.records = record;
    if (layout.records > kMaxRecordsPerRow)
        return IxfStatus(IxfErrc::badArgument, "the table needs " + std::to_string(layout.records) +
                                                   " data records per row, more than 999");
    // Record 1 must hold its fixed cells and the longest value of a
    // variable cell with a 16-bit length (LOB values are checked as they come).
    uint64_t need = layout.fixedEnd[0];
    for (size_t i = 0; i < columns.size(); ++i) {
        const CellLayout& cell = layout.cells[i];
        // At most one cell meets this test, since record 1 holds just the first variable cell. It
        // is counted at the largest length possible, not at the column's own, so a table is judged
        // by its fixed columns whatever its VARCHAR lengths are.
        if (cell.variable && cell.recordId == 1 && cell.lengthBytes == 2)
            need += (columns[i].nullable ? 2 : 0) + 2 + kMaxVarLength;
    }
    if (need > kLengthWidth + kMaxRecordLength)
        return IxfStatus(IxfErrc::badArgument, "the table's fixed-width columns need " +
                                                   std::to_string(need) +
                                                   " bytes per data record, more than a record holds");
    return {};
}

// Fills the field from the right and pads with zeros: 42 in width 3 becomes "042". Higher digits
// that do not fit are dropped (1234 would give "234"), so the width must suit the largest value.
void putDigits(char* at, size_t width, uint64_t value) {
    for (size_t i = width; i-- > 0; value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
}

// Accepts digits alone, so a blank or a sign makes it fail, and value is then left as it was.
// Widths up to 19 cannot overflow the 64-bit result; width 0 gives 0.
bool getDigits(const char* at, size_t width, uint64_t& value) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(at[i] - '0');
    }
    value = v;
    return true;
}

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

namespace {

IxfStatus badValue(const IxfColumn&, const std::string& what) {
    return IxfStatus(IxfErrc::badValue, what);
}

const char* kindName(IxfValue::Kind k) {
    switch (k) {
    case IxfValue::Kind::null:
        return "NULL";
    case IxfValue::Kind::integer:
        return "an integer";
    case IxfValue::Kind::real:
        return "a floating-point number";
    case IxfValue::Kind::bytes:
        return "a byte string";
    }
    return "?";
}

IxfStatus wrongKind(const IxfColumn& c, const IxfValue& v) {
    return badValue(c, std::string("cannot store ") + kindName(v.kind()) + " in " + ixfTypeName(c.sqlType));
}

// The text of a number value for DECIMAL and DECFLOAT cells.
IxfStatus numberText(const IxfColumn& c, const IxfValue& v, int fractionDigits,
                     std::string& scratch, std::string_view& text) {
    // Large enough for the longest fixed notation: a double has up to 309 integer digits, to which
    // a sign, a point and at most 31 fraction digits are added.
    char buf[400];
    switch (v.kind()) {
    case IxfValue::Kind::bytes:
        // The text is a view into the value itself here and into scratch in the number cases, so
        // both must outlive the use of text.
        text = v.bytes();
        return {};
    case IxfValue::Kind::integer:
        scratch = std::to_string(v.integer());
        break;
    case IxfValue::Kind::real:
        if (!std::isfinite(v.real()))
            return badValue(c, "a " + ixfTypeName(c.sqlType) + " value must be finite");
        if (fractionDigits >= 0) {
            // This rounds to the column's scale, whereas packDecimal cuts off surplus digits of a
            // text: for DECIMAL(5,2) the double 1.999 becomes 2.00, but the text "1.999" becomes
            // 1.99.
            std::snprintf(buf, sizeof buf, "%.*f", fractionDigits, v.real());
            scratch = buf;
        } else {
            // A DECFLOAT cell: the shortest digits that read back as the
            // double (0.1, not 0.10000000000000001), as the database takes
            // a double assigned to a DECFLOAT.
            const auto r = std::to_chars(buf, buf + sizeof buf, v.real());
            scratch.assign(buf, r.ptr);
        }
        break;
    default:
        return wrongKind(c, v);
    }
    text = scratch;
    return {};
}

// Copies b into a fixed field of width bytes, padded with the pad unit.
IxfStatus fitFixed(const IxfColumn& c, std::string_view b, uint32_t width, std::string_view pad,
                   char* out) {
    if (b.size() > width) {
        // Excess padding is dropped, as an assignment to a fixed-length column does.
        for (size_t i = width; i < b.size(); i += pad.size())
            if (b.substr(i, pad.size()) != pad)
                return badValue(c, ixfTypeName(c.sqlType) + " value of " + std::to_string(b.size()) +
                                       " bytes is longer than the column's " + std::to_string(width));
        b = b.substr(0, width);
    }
    // The padding loop below writes whole pad units, so the value's size and the width must both
    // be multiples of the unit. For GRAPHIC, encodeFixed checks the value for an even size and the
    // width is twice the length.
    std::memcpy(out, b.data(), b.size());
    for (size_t i = b.size(); i < width; i += pad.size())
        std::memcpy(out + i, pad.data(), pad.size());
    return {};
}

}  // namespace

// Writes exactly cell.width bytes at out when it succeeds. A null value ends in wrongKind, so the
// caller has to deal with nulls before calling.
IxfStatus encodeFixed(const IxfColumn& c, const CellLayout& cell, const IxfValue& v, char* out) {
    switch (c.sqlType) {
    case kTypeSmallint:
    case kTypeInteger:
    case kTypeBigint: {
        if (v.kind() != IxfValue::Kind::integer)
            return wrongKind(c, v);
        int64_t x = v.integer();
        // The range check has to precede the byte loop, which keeps just the low bytes and would
        // store 65537 in a SMALLINT as 1.
        if ((c.sqlType == kTypeSmallint && (x < INT16_MIN || x > INT16_MAX)) ||
            (c.sqlType == kTypeInteger && (x < INT32_MIN || x > INT32_MAX)))
            return badValue(c, std::to_string(x) + " is out of range for " + ixfTypeName(c.sqlType));
        uint64_t u = static_cast<uint64_t>(x);
        // Stores two's complement from the last byte backwards, which makes it big-endian on any
        // host: -2 as a SMALLINT becomes FF FE.
        for (uint32_t i = cell.width; i-- > 0; u >>= 8)
            out[i] = static_cast<char>(u);
        return {};
    }
    case kTypeFloat: {
        double d;
        if (v.kind() == IxfValue::Kind::real)
            d = v.real();
        else if (v.kind() == IxfValue::Kind::integer)
            d = static_cast<double>(v.integer());
        else
            return wrongKind(c, v);
        uint64_t u;
        if (c.length == 4) {
            float f = static_cast<float>(d);
            uint32_t w;
            // The bits are copied through an integer so that putU32 can set the byte order; a cast
            // would convert the number instead of keeping its bits.
            std::memcpy(&w, &f, 4);
            putU32(out, w);
            return {};
        }
        std::memcpy(&u, &d, 8);
        putU32(out, static_cast<uint32_t>(u >> 32));
        putU32(out + 4, static_cast<uint32_t>(u));
        return {};
    }
    case kTypeDecimal: {
        std::string scratch;
        std::string_view text;
        if (IxfStatus s = numberText(c, v, c.scale, scratch, text); !s.ok())
            return s;
        return packDecimal(text, c.precision, c.scale, out);
    }
    case kTypeChar:
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp:
        if (v.kind() != IxfValue::Kind::bytes)
            return wrongKind(c, v);
        return fitFixed(c, v.bytes(), cell.width, " ", out);
    case kTypeGraphic:
        if (v.kind() != IxfValue::Kind::bytes)
            return wrongKind(c, v);
        if (v.bytes().size() % 2)
            return badValue(c, "a GRAPHIC value has an even number of bytes");
        // The pad unit is a blank as a big-endian two-byte character, 00 20. The explicit length 2
        // is needed because the text begins with a zero byte.
        return fitFixed(c, v.bytes(), cell.width, std::string_view("\0 ", 2), out);
    default:
        return badValue(c, ixfTypeName(c.sqlType) + " is not a fixed-width type");
    }
}

// Checks the value and hands back a view of the bytes to store, without copying them into a
// record. The view may point into v or, for a DECFLOAT given as a number, into scratch, so both
// must stay unchanged until the bytes are written.
IxfStatus variableBytes(const IxfColumn& c, const IxfValue& v, std::string& scratch,
                        std::string_view& bytes) {
    if (c.sqlType == kTypeDecfloat) {
        // The -1 asks numberText for the shortest digits instead of a fixed number of fraction
        // digits.
        if (IxfStatus s = numberText(c, v, -1, scratch, bytes); !s.ok())
            return s;
        if (bytes.empty() || bytes.size() > 64)
            return badValue(c, "a DECFLOAT value is a number text of 1 to 64 characters");
        return {};
    }
    if (v.kind() != IxfValue::Kind::bytes)
        return wrongKind(c, v);
    bytes = v.bytes();
    const bool graphic = isGraphic(c.sqlType);
    if (graphic && bytes.size() % 2)
        return badValue(c, "a " + ixfTypeName(c.sqlType) + " value has an even number of bytes");
    // The column length counts characters for graphic types, so VARGRAPHIC(10) allows 20 bytes.
    // The cast comes first because doubling a large DBCLOB length would not fit in 32 bits.
    uint64_t limit = static_cast<uint64_t>(c.length) * (graphic ? 2 : 1);
    // Length 0 means a LOB without a declared maximum; the bound is then the largest count that a
    // four-byte length can hold.
    if (ixfIsLob(c.sqlType) && c.length == 0)
        limit = UINT32_MAX;
    if (bytes.size() > limit)
        return badValue(c, ixfTypeName(c.sqlType) + " value of " + std::to_string(bytes.size()) +
                               " bytes is longer than the column's " + std::to_string(limit));
    return {};
}

// Mirrors encodeFixed, but the kind of the value can change on the way: a DECIMAL comes back as
// text, even if it was stored from an integer or a double. A null cell cannot be recognised here
// and must be handled by the caller.
IxfStatus decodeFixed(const IxfColumn& c, const CellLayout& cell, const char* in, IxfValue& v) {
    switch (c.sqlType) {
    case kTypeSmallint:
        // The cast through the 16-bit signed type restores the sign: FF FE becomes -2, not 65534.
        v.setInteger(static_cast<int16_t>(getU16(in)));
        return {};
    case kTypeInteger:
        v.setInteger(static_cast<int32_t>(getU32(in)));
        return {};
    case kTypeBigint:
        v.setInteger(static_cast<int64_t>((static_cast<uint64_t>(getU32(in)) << 32) | getU32(in + 4)));
        return {};
    case kTypeFloat:
        if (c.length == 4) {
            uint32_t w = getU32(in);
            float f;
            std::memcpy(&f, &w, 4);
            v.setReal(f);
        } else {
            uint64_t u = (static_cast<uint64_t>(getU32(in)) << 32) | getU32(in + 4);
            double d;
            std::memcpy(&d, &u, 8);
            v.setReal(d);
        }
        return {};
    case kTypeDecimal:
        if (!unpackDecimal(in, c.precision, c.scale, v.mutableBytes()))
            return IxfStatus(IxfErrc::badFormat, "the packed decimal is malformed");
        return {};
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp: {
        // Written blank-padded; the blanks are not part of the value.
        size_t n = cell.width;
        while (n > 0 && in[n - 1] == ' ')
            --n;
        v.setBytes(std::string_view(in, n));
        return {};
    }
    default:  // CHAR, GRAPHIC: the padded value as a fixed-length column holds it
        v.setBytes(std::string_view(in, cell.width));
        return {};
    }
}

// DECFLOAT comes back as its number text, in the same way as the character types, and is not
// turned into a floating-point value.
void decodeVariable(const IxfColumn&, const char* in, size_t length, IxfValue& v) {
    v.setBytes(std::string_view(in, length));
}

// Takes an optional sign, digits and an optional point, and writes precision / 2 + 1 bytes. For
// DECIMAL(5,2) the text "-12.5" has its digits aligned at the point as 0 1 2 5 0, followed by the
// sign D, which gives 01 25 0D. The scale must not exceed the precision, as normalizeColumn
// ensures, or the unsigned subtractions would wrap.
IxfStatus packDecimal(std::string_view text, unsigned precision, unsigned scale, char* out) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    size_t intStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    std::string_view intDigits = text.substr(intStart, i - intStart);
    std::string_view fracDigits;
    if (i < text.size() && text[i] == '.') {
        size_t fracStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fracDigits = text.substr(fracStart, i - fracStart);
    }
    // Refuses leftover characters such as blanks or an exponent ("1E5"), and a text without
    // digits. "5." and ".5" are both accepted.
    if (i != text.size() || (intDigits.empty() && fracDigits.empty()))
        return IxfStatus(IxfErrc::badValue, "'" + std::string(text) + "' is not a decimal number");
    // Leading zeros are removed before the size check, so "000123" still fits DECIMAL(3,0).
    while (!intDigits.empty() && intDigits.front() == '0')
        intDigits.remove_prefix(1);
    if (intDigits.size() > precision - scale)
        return IxfStatus(IxfErrc::badValue, "'" + std::string(text) + "' does not fit DECIMAL(" +
                                                std::to_string(precision) + "," + std::to_string(scale) + ")");
    // Fraction digits beyond the scale are cut off, as an assignment does.
    if (fracDigits.size() > scale)
        fracDigits = fracDigits.substr(0, scale);

    const unsigned bytes = precision / 2 + 1;
    const unsigned nibbles = 2 * bytes - 1;  // digit nibbles; the last one is the sign
    // The digits' values at their nibbles, zero where no digit is written.
    unsigned char digits[64] = {};
    const unsigned intEnd = nibbles - scale;  // index after the last integer digit
    unsigned any = 0;
    // Right-aligns the integer digits against the point; the size check above keeps the starting
    // index from going below zero.
    for (size_t k = 0, at = intEnd - intDigits.size(); k < intDigits.size(); ++k, ++at) {
        digits[at] = static_cast<unsigned char>(intDigits[k] - '0');
        any |= digits[at];
    }
    for (size_t k = 0; k < fracDigits.size(); ++k) {
        digits[intEnd + k] = static_cast<unsigned char>(fracDigits[k] - '0');
        any |= digits[intEnd + k];
    }
    // Zero is stored with the positive sign, also when cutting made it zero: "-0.004" with scale 2
    // is written as plain 0.00.
    digits[nibbles] = (negative && any) ? 0xD : 0xC;
    for (unsigned b = 0; b < bytes; ++b)
        out[b] = static_cast<char>((digits[2 * b] << 4) | digits[2 * b + 1]);
    return {};
}

// Gives the text with exactly scale fraction digits: 01 25 0D as DECIMAL(5,2) becomes "-12.50". On
// a false result text is left untouched, because it is written after the checks.
bool unpackDecimal(const char* in, unsigned precision, unsigned scale, std::string& text) {
    const unsigned bytes = precision / 2 + 1;
    const unsigned nibbles = 2 * bytes - 1;
    const unsigned sign = static_cast<unsigned char>(in[bytes - 1]) & 0x0F;
    // The sign half-byte must be A to F. B and D mean negative, and the others are taken as
    // positive.
    if (sign < 0xA)
        return false;
    // The digits as characters, two from each byte but the last, after
    // room for a sign and a zero before the point.
    char out[72];
    // Both spare characters are needed when precision and scale are equal and odd: there is no
    // integer digit then, so the zero and the minus sign go in front of the first digit.
    char* digits = out + 2;
    unsigned bad = 0;
    for (unsigned b = 0; b + 1 < bytes; ++b) {
        const unsigned x = static_cast<unsigned char>(in[b]);
        // Errors are collected and tested once after the loop; until then the buffer may hold
        // characters that are not digits.
        bad |= static_cast<unsigned>((x >> 4) > 9) | static_cast<unsigned>((x & 0x0F) > 9);
        digits[2 * b] = static_cast<char>('0' + (x >> 4));
        digits[2 * b + 1] = static_cast<char>('0' + (x & 0x0F));
    }
    const unsigned last = static_cast<unsigned char>(in[bytes - 1]) >> 4;
    bad |= static_cast<unsigned>(last > 9);
    digits[nibbles - 1] = static_cast<char>('0' + last);
    // An even precision leaves one extra leading digit, which must be zero.
    if (bad || (nibbles > precision && digits[0] != '0'))
        return false;
    const unsigned intEnd = nibbles - scale;
    unsigned first = 0;
    // Skips leading zeros but stops at the point, so zeros in the fraction are kept.
    while (first < intEnd && digits[first] == '0')
        ++first;
    bool zero = first == intEnd;
    for (unsigned k = intEnd; k < nibbles && zero; ++k)
        zero = digits[k] == '0';
    // At least one integer digit; the point moves the fraction one place on.
    char* start = digits + first;
    if (first == intEnd)
        *--start = '0';
    char* end = digits + nibbles;
    if (scale > 0) {
        // Runs from the right so that no digit is overwritten before it has been moved. In the
        // example "01250" becomes "012.50", and start already points past the leading zero.
        for (unsigned k = nibbles; k > intEnd; --k)
            digits[k] = digits[k - 1];
        digits[intEnd] = '.';
        ++end;
    }
    // A zero gets no minus sign whatever its sign half-byte says, so a stored negative zero reads
    // as "0.00" at scale 2.
    if ((sign == 0xD || sign == 0xB) && !zero)
        *--start = '-';
    // The value's buffer keeps its memory from row to row.
    const size_t n = static_cast<size_t>(end - start);
    text.resize(n);
    std::memcpy(text.data(), start, n);
    return true;
}

}  // namespace format
}  // namespace zurixf
