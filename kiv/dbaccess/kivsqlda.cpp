// kivsqlda.cpp - the bounded dump buffer, its hex and SQLDA formatting, and
// the titled SQLDA print of the statement manager's debug output.
#include "kivsqlda.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "zursql.h"

namespace {

// One row of the type table: the name printed in the variable line, how the
// data length L is found and the length prefix P of the host variable.
enum class lenRule { sqllen, prefix2, prefix2Doubled, prefix4, doubledSqllen, decimal, none };
// type is the even SQL type code, without the nullable bit; dumpVariable strips that bit before
// the lookup.
struct typeInfo {
    int type;
    const char* name;
    lenRule rule;
};

// The rule decides how many bytes are read through sqldata, so a wrong one makes the dump read
// past the host variable. A new prefix4 type also belongs in isLob, a new prefix2 or
// prefix2Doubled type in hasShortPrefix.
constexpr typeInfo kTypes[] = {
    {SQL_TYP_DATE, "date", lenRule::sqllen},
    {SQL_TYP_TIME, "time", lenRule::sqllen},
    {SQL_TYP_STAMP, "timestamp", lenRule::sqllen},
    {SQL_TYP_BLOB, "blob", lenRule::prefix4},
    {SQL_TYP_CLOB, "clob", lenRule::prefix4},
    {SQL_TYP_DBCLOB, "dbclob", lenRule::prefix4},
    {SQL_TYP_VARCHAR, "varchar", lenRule::prefix2},
    {SQL_TYP_CHAR, "char", lenRule::sqllen},
    {SQL_TYP_LONG, "long varchar", lenRule::prefix2},
    {SQL_TYP_CSTR, "C string", lenRule::none},
    {SQL_TYP_VARGRAPH, "vargraphic", lenRule::prefix2Doubled},
    {SQL_TYP_GRAPHIC, "graphic", lenRule::doubledSqllen},
    {472, "long vargraphic", lenRule::prefix2Doubled},
    {SQL_TYP_FLOAT, "double", lenRule::sqllen},
    {SQL_TYP_DECIMAL, "decimal", lenRule::decimal},
    {SQL_TYP_BIGINT, "bigint", lenRule::sqllen},
    {SQL_TYP_INTEGER, "integer", lenRule::sqllen},
    {SQL_TYP_SMALL, "smallint", lenRule::sqllen},
    {SQL_TYP_BLOB_LOCATOR, "blob locator", lenRule::sqllen},
    {SQL_TYP_CLOB_LOCATOR, "clob locator", lenRule::sqllen},
    {SQL_TYP_DBCLOB_LOCATOR, "dbclob locator", lenRule::sqllen},
    {988, "xml", lenRule::none},
    {996, "decfloat", lenRule::sqllen},
    {2448, "timestamp with time zone", lenRule::sqllen},
};
// Rule none keeps the length at 0, so no data bytes of a type missing from the table are read.
constexpr typeInfo kUnknownType = {0, "unknown", lenRule::none};

const typeInfo& typeOf(int t) {
    for (const typeInfo& e : kTypes)
        if (e.type == t) return e;
    return kUnknownType;
}

bool isLob(int t) { return t == SQL_TYP_BLOB || t == SQL_TYP_CLOB || t == SQL_TYP_DBCLOB; }
bool hasShortPrefix(int t) {
    return t == SQL_TYP_VARCHAR || t == SQL_TYP_LONG || t == SQL_TYP_VARGRAPH || t == 472;
}

constexpr const char* kTruncated = "      ...truncated data...";
constexpr const char* kFirstBytes = "\n     sqlda first 2/4 bytes:\n";

}  // namespace

// The buffer keeps only pointers to the area and the length word, so both must outlive it.
StmtBuffer::StmtBuffer(char* area, uint16_t* lengthWord, int32_t capacity)
    : capacity_(capacity), fit_(1), length_(lengthWord), start_(area), write_(area) {
    errorText_[0] = '\0';
    *length_ = 0;
}

void StmtBuffer::append(const char* bytes, long n) {
    // This test must stay ahead of the read of *length_: after a refusal in addSqlda length_ is
    // null, and only fit_ being 0 keeps it from being used.
    if (!fit_) return;
    // The length word is read back as signed, which is why the capacity may not exceed 32,767.
    const long used = static_cast<int16_t>(*length_);
    // Strictly less, so one byte always stays unused: a capacity of 4000 holds at most 3999 bytes
    // of text.
    if (used + n < capacity_) {
        std::memcpy(write_, bytes, static_cast<size_t>(n));
        write_ += n;
        *length_ = static_cast<uint16_t>(used + n);
    } else {
        fit_ = 0;
    }
}

void StmtBuffer::appendf(const char* format, ...) {
    char piece[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    // A formatter failure counts what was formatted; an over-long piece
    // what fitted (no piece of this file comes near the size).
    if (n < 0) n = static_cast<int>(std::strlen(piece));
    // vsnprintf returns the length the full text would have had; without the cap, append would
    // copy beyond piece. A result of 600 becomes 511.
    if (n >= static_cast<int>(sizeof piece)) n = sizeof piece - 1;
    append(piece, n);
}

int StmtBuffer::addHexDump(const void* address, long count) {
    if (!address) {
        appendf(" hex dump: null pointer\n");
        return fit_;
    }
    appendf(" \n");
    if (count <= 0) return fit_;
    const unsigned char* p = static_cast<const unsigned char*>(address);
    // 20 bytes make two rows, the second with four values and twelve blank columns, so the text
    // column stays aligned. The offset printed is the real memory address of the row.
    for (long off = 0; off < count; off += 16) {
        char line[160];
        int n = std::snprintf(line, sizeof line, "      +%4.4lx ",
                              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p + off)));
        char text[17];
        for (int k = 0; k < 16; ++k) {
            const char* sep = (k % 4 == 0) ? " " : "";
            if (off + k < count) {
                const unsigned char b = p[off + k];
                n += std::snprintf(line + n, sizeof line - n, "%s%.2x", sep, b);
                // Unprintable bytes become blanks, so data cannot break the line layout or end the
                // text early with a zero byte.
                text[k] = (std::isprint(b) && b != '\t') ? static_cast<char>(b) : ' ';
            } else {
                n += std::snprintf(line + n, sizeof line - n, "%s  ", sep);
                text[k] = ' ';
            }
        }
        text[16] = '\0';
        n += std::snprintf(line + n, sizeof line - n, "  |%.16s|\n", text);
        // The row is appended as one piece, so a full buffer loses whole rows and never part of
        // one.
        append(line, n);
    }
    return fit_;
}

int StmtBuffer::addSqlda(const sqlda* da, int first, int count) {
    if (first == 0) {
        appendf("--< start sqlda >--\n");
        // A null SQLDA with first 0 ends here with its own text and does not reach the refusal
        // below.
        if (!da) {
            appendf("null sqlda");
            return fit_;
        }
        appendf("sqlda[sqldabc=%d sqln=%d sqld=%d] dump:", da->sqldabc, da->sqln, da->sqld);
        // The 16 bytes are the fixed SQLDA header: sqldaid, sqldabc, sqln and sqld.
        addHexDump(da, 16);
    }
    // An SQLDA with sqld 0 is refused too, even with first 0, because no variable 0 exists; the
    // header appended above remains in the creator's area.
    if (!da || first < 0 || first > da->sqld - 1) {
        std::snprintf(errorText_, sizeof errorText_, "%s", "Invalid parameters in addSqlda.");
        // Closed: the creator's text and length so far stay as they are.
        fit_ = 0;
        length_ = nullptr;
        start_ = write_ = nullptr;
        return 0;
    }
    const int remaining = da->sqld - first;
    // With sqld 5 and first 2, three variables remain: count 2 dumps variables 2 and 3 without the
    // end line, while count 3 or -1 dumps 2 to 4 and adds it. Count 0 or another negative count
    // dumps none.
    const bool toEnd = count == -1 || count >= remaining;
    const int n = toEnd ? remaining : (count > 0 ? count : 0);
    for (int i = first; i < first + n; ++i)
        dumpVariable(*da, i);
    if (toEnd) appendf("--< end sqlda >--\n");
    return fit_;
}

void StmtBuffer::dumpVariable(const sqlda& da, int i) {
    const sqlvar& v = da.sqlvar[i];
    // An odd type code marks a nullable variable: 449 is looked up as 448.
    const int t = v.sqltype & ~1;
    const typeInfo& info = typeOf(t);
    const bool isNull = v.sqlind != nullptr && *v.sqlind < 0;
    // The seventh byte of sqldaid is '2' when the SQLDA has a second set of entries, which LOB
    // variables need for their long lengths.
    const bool doubled = da.sqldaid[6] == '2';
    long L = 0;
    long P = 0;
    bool lobMark = false;
    if (!isNull) {
        // L and P stay 0 here, so nothing is read through the missing pointer; the data part later
        // prints the null pointer text, or nothing more for a BLOB.
        if (!v.sqldata) {
            appendf("BAD NULL SQLDATA POINTER BUT NOT NULL DATA");
        } else {
            int16_t len2;
            int32_t len4;
            switch (info.rule) {
                case lenRule::sqllen: L = v.sqllen; break;
                case lenRule::doubledSqllen: L = 2L * v.sqllen; break;
                // Packed decimal holds two digits per byte plus a sign half-byte, and the low byte
                // of sqllen is taken as the precision: precision 15 gives 8 bytes.
                case lenRule::decimal: L = (v.sqllen & 0xFF) / 2 + 1; break;
                case lenRule::prefix2:
                    // Copied with memcpy because the host variable need not be aligned for an
                    // int16_t.
                    std::memcpy(&len2, v.sqldata, 2);
                    L = len2;
                    P = 2;
                    break;
                case lenRule::prefix2Doubled:
                    std::memcpy(&len2, v.sqldata, 2);
                    L = 2L * len2;
                    P = 2;
                    break;
                case lenRule::prefix4:
                    // Set before the checks, so that a bad length further down also shows the
                    // prefix bytes. If either check fails, L and P stay 0 and no LOB data is read.
                    lobMark = true;
                    if (!doubled) {
                        appendf("      Error: SQLID is not marked to be doubled for a LOB SQLDA (SQLDA2)\n");
                    } else if (da.sqln != 2 * da.sqld) {
                        appendf("      Error: sqln has to be twice as big as big as sqld\n");
                    } else {
                        std::memcpy(&len4, v.sqldata, 4);
                        L = len4;
                        P = 4;
                    }
                    break;
                case lenRule::none:
                    appendf("      UNKNOWN TYPE, DATA NOT REPRESENTED\n");
                    break;
            }
        }
    }
    // The length shown: a LOB's long length from the second half of a doubled
    // SQLDA (read only when that entry was allocated), otherwise sqllen.
    long shownLen = v.sqllen;
    // The partner of entry i sits at sqld + i: with sqld 3, variable 1 has its long length in
    // entry 4, which exists only if sqln is at least 5.
    if (isLob(t) && doubled && da.sqld + i < da.sqln) {
        int32_t longLen;
        std::memcpy(&longLen, &da.sqlvar[da.sqld + i], 4);
        shownLen = longLen;
    }
    appendf("  sqlvar[%d] sqlind=%s sqllen=%ld sqltype=%d (%s) sqldata (length:%ld) ", i,
            isNull ? "    NULL" : "NOT NULL", shownLen, v.sqltype, info.name, L);
    addHexDump(&v, sizeof(sqlvar));
    appendf("    Data:");
    // A DBCLOB's prefix counts two-byte characters. The line above has already shown that count,
    // so a prefix of 30 prints length 30 but dumps 4 + 60 bytes.
    if (t == SQL_TYP_DBCLOB) L *= 2;
    if (isNull) {
        appendf("\n      NULL VALUE\n");
        return;
    }
    if (t == SQL_TYP_BLOB) {
        if (!v.sqldata) return;
        // A negative length cannot bound a dump, so only the prefix itself is shown.
        if (L < 0) {
            appendf("%s", kFirstBytes);
            addHexDump(v.sqldata, P);
        } else if (L <= 100) {
            addHexDump(v.sqldata, P + L);
        } else {
            // The first 50 bytes include the 4-byte prefix. With L 200 the closing piece starts at
            // offset 154 and ends with the last data byte.
            addHexDump(v.sqldata, 50);
            appendf("%s", kTruncated);
            addHexDump(v.sqldata + P + L - 50, 50);
        }
        return;
    }
    if (L >= 0 && L <= 100) {
        addHexDump(v.sqldata, P + L);
    } else if (L >= 101 && L <= 65535) {
        addHexDump(v.sqldata, 50);
        appendf("%s", kTruncated);
        addHexDump(v.sqldata + L - 50, 50);
    } else {
        if (L > 65535)
            appendf("\n     bad sqllen, more than max of unsigned short, sqllen:\n");
        else
            appendf("\n     bad sqllen, negative: ");
        // The length is unusable, so the dump falls back to fields of known size: the two bytes of
        // sqllen and, for types with a prefix, the P bytes of that prefix.
        addHexDump(&v.sqllen, 2);
        if (hasShortPrefix(t) || lobMark) {
            appendf("%s", kFirstBytes);
            addHexDump(v.sqldata, P);
        }
    }
}

void kivPrintSqlda(FILE* stream, const char* title, const sqlda& da) {
    char area[kSqldaDumpCapacity];
    uint16_t length = 0;
    // The length word is a local here, so it stays readable even after a refusal has made the
    // buffer drop its own pointer to it.
    StmtBuffer buffer(area, &length, kSqldaDumpCapacity);
    buffer.addSqlda(&da, 0, -1);
    // The precision is required because the dump has no terminator; without it fprintf would read
    // on into unset bytes of area.
    std::fprintf(stream, "Dump of sqlda '%s':\n\n%.*s\n\n", title, static_cast<int>(length), area);
    std::fflush(stream);
}
